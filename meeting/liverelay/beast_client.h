// Boost.Beast for code that speaks to the relay as a WebSocket client (its tests and benches).
// GCC 12 at -O3 for i686 reports writes past arrays in Beast's close-frame UTF-8 check and its
// inflate tables, on paths its own bounds checks rule out; a client reads close frames, so the
// warnings are silenced here, at Beast's includes, for GCC only.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
