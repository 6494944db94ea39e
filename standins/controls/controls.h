#pragma once

#include <unknwn.h>

namespace standin {
// New controls with one reference, or null.
IUnknown* createPageAddin();
IUnknown* createRichText();
}  // namespace standin
