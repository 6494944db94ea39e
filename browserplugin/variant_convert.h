// Value conversion between page script and COM, both directions.
#pragma once

#include <oaidl.h>
#include <windows.h>

#include "np_types.h"
#include "plugin_module.h"

// out must be an initialised (empty) VARIANT; the caller clears it.
void scriptToVariant(const NPVariant& in, VARIANT& out) noexcept;

// Leaves out as the caller prepared it for types without a script form; the caller releases
// what it receives with the browser's releasevariantvalue.
void variantToScript(NPP npp, QvPluginInstance* owner, const VARIANT& in, NPVariant& out) noexcept;

// UTF-16 to a UTF-8 string value in browser memory; false leaves out untouched.
bool makeScriptString(const wchar_t* text, UINT units, NPVariant& out) noexcept;
