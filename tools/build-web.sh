#!/bin/bash
# Builds the live viewer's web page into one folder: index.html, viewer.js, viewer.css and the
# decoder as WebAssembly (live_decoder.js, live_decoder.wasm), with the benchmark page in bench/.
# Nothing is rebuilt while the inputs are unchanged.
# usage: build-web.sh [outdir]   (default build/web)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/web}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$out.work  # stamp and logs, beside the served folder so that it holds only what is served
mkdir -p "$work"

fail() {
  echo "build-web.sh: $*" >&2
  exit 1
}
command -v em++ >/dev/null || fail "em++ not found (tools/setup.sh installs emscripten)"
command -v node >/dev/null || fail "node not found"

browser=$root/tools/browser
# npm ci again when the lock file changed since (npm keeps its own copy in node_modules).
if [ ! -d "$browser/node_modules" ] ||
  [ "$browser/package-lock.json" -nt "$browser/node_modules/.package-lock.json" ]; then
  echo "build-web.sh: npm ci in tools/browser"
  (cd "$browser" && npm ci --no-audit --no-fund >"$work/npm.log" 2>&1) ||
    { cat "$work/npm.log" >&2; fail "npm ci failed"; }
fi

web=$root/meeting/liveviewer/web
sources=(
  "$root/meeting/liveviewer/wasm/live_decoder.cpp"
  "$root/meeting/liveviewer/decode/live_session.cpp"
  "$root/meeting/liveviewer/decode/live_pointer.cpp"
  "$root/meeting/liveviewer/decode/live_tasks.cpp"
  "$root/meeting/viewer/viewer_picture.cpp"
  "$root/meeting/viewer/viewer_status.cpp"
  "$root/meeting/viewer/screen_data.cpp"
  "$root/meeting/viewer/undrawn_messages.cpp"
  "$root/host/vgp/vgp_messages.cpp"
  "$root/host/vgp/viewer_messages.cpp"
  "$root/host/vgp/text_encoding.cpp"
  "$root/host/vgp/system_code_page_other.cpp"
  "$root/host/vgp/codec/vgp_codec.cpp"
)
includes=(meeting/liveviewer/decode meeting/viewer host/vgp host/vgp/codec)
pages=(index.html viewer.js viewer.css)
bench=(bench/index.html bench/bench.js)
flags=(-std=c++20 -O2 -fno-exceptions -DNDEBUG -Wall -Wextra -Werror
  -sMODULARIZE=1 -sEXPORT_NAME=createLiveDecoder -sENVIRONMENT=web -sFILESYSTEM=0
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864 -sMAXIMUM_MEMORY=2147483648
  -sEXPORTED_RUNTIME_METHODS=UTF8ToString)

compiler=$(em++ --version 2>/dev/null) || fail "em++ --version failed"
# Everything the output depends on: sources, headers, page files, flags, this script, compiler.
stamp=$(
  {
    cat "${sources[@]}"
    for d in "${includes[@]}"; do cat "$root/$d"/*.h; done
    cat "$root/host/vgp/codec/vgp_codec_kernels.inc"
    for f in "${pages[@]}" "${bench[@]}"; do cat "$web/$f"; done
    echo "${flags[@]}"
    cat "$0"
    echo "${compiler%%$'\n'*}"
  } | sha256sum | cut -d' ' -f1
)
if [ -f "$work/stamp" ] && [ "$(cat "$work/stamp")" = "$stamp" ] &&
  [ -f "$out/live_decoder.wasm" ] && [ -f "$out/live_decoder.js" ]; then
  echo "build-web.sh: $out is up to date"
  exit 0
fi
rm -f "$work/stamp"

include_flags=()
for d in "${includes[@]}"; do include_flags+=(-I "$root/$d"); done
echo "build-web.sh: compiling the decoder to WebAssembly"
if ! NODE_PATH=$browser/node_modules em++ "${flags[@]}" "${include_flags[@]}" "${sources[@]}" \
  -o "$work/live_decoder.js" >"$work/em++.log" 2>&1; then
  cat "$work/em++.log" >&2
  fail "em++ failed"
fi
[ -s "$work/live_decoder.wasm" ] || fail "em++ wrote no live_decoder.wasm"

# The served folder holds exactly the five files the server serves, and the benchmark page.
rm -rf "$out/bench"
rm -f "$out"/{index.html,viewer.js,viewer.css,live_decoder.js,live_decoder.wasm}
others=$(ls -A "$out")
[ -z "$others" ] || echo "build-web.sh: warning: $out holds other files too: $others" >&2
cp "$work/live_decoder.js" "$work/live_decoder.wasm" "$out/"
for f in "${pages[@]}"; do cp "$web/$f" "$out/$f"; done
mkdir -p "$out/bench"
for f in "${bench[@]}"; do cp "$web/$f" "$out/$f"; done
echo "$stamp" >"$work/stamp"
echo "build-web.sh: $out: $(cd "$out" && ls | tr '\n' ' ')($(stat -c %s "$out/live_decoder.wasm") bytes of wasm)"
