// Functions of the entry module that the rest of the engine calls.
#pragma once

#include <windows.h>

#include "packet_release.h"

class ConfParameters;

// Posts to the hidden window; false at once when no coordinator exists.
bool PostNativeMessage(UINT message, WPARAM first, LPARAM second);
void PostMenuMessage();
int QueryBandwidth();
// The parameter copy that NativeAppInit posted with HCM_CONF_PARAMETERS: ownership passes to
// the caller only when record is that very copy (anything else posted to the window is refused).
ConfParameters* TakePostedConfParameters(LPARAM record);
// The module whose resources the engine loads (host.dll; the program itself when linked in).
void SetHostModule(HINSTANCE instance);
