// Identifiers of the service's installed add-in controls and their type library, as the
// controls register them. The plug-in creates the controls by ProgID and needs only these.
#pragma once

#include <windows.h>

// {c7b2a9f5-6408-44ce-b0b2-6977b90c330d}
inline constexpr GUID LIBID_PXADDINLib = {
    0xc7b2a9f5, 0x6408, 0x44ce, {0xb0, 0xb2, 0x69, 0x77, 0xb9, 0x0c, 0x33, 0x0d}};
// {a6208934-163a-4a32-91a4-4dbe30585236}
inline constexpr GUID CLSID_PXPageAddin = {
    0xa6208934, 0x163a, 0x4a32, {0x91, 0xa4, 0x4d, 0xbe, 0x30, 0x58, 0x52, 0x36}};
// {72c27181-135e-440e-91b1-1fc26770d948}
inline constexpr GUID DIID__IPXPageAddinEvents = {
    0x72c27181, 0x135e, 0x440e, {0x91, 0xb1, 0x1f, 0xc2, 0x67, 0x70, 0xd9, 0x48}};
inline constexpr WORD kPXAddinLibMajor = 1;
inline constexpr WORD kPXAddinLibMinor = 0;
