#pragma once

#include <unknwn.h>
#include <windows.h>

namespace standin {
// New controls, aggregated when outer is given.
HRESULT createPageAddin(IUnknown* outer, REFIID iid, void** out);
HRESULT createRichText(IUnknown* outer, REFIID iid, void** out);
}  // namespace standin
