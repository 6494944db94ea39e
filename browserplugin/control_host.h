// Creating the instance's control from its MIME row, activating it in the plug-in window and
// closing it.
#pragma once

#include <windows.h>

#include "plugin_module.h"

// Creates the control, sites it and, for rows with an event-sink property, connects the event
// receiver. Negative results fail the instance.
HRESULT createAndConnectControl(QvPluginInstance& instance) noexcept;

void activateControl(QvPluginInstance& instance, HWND window, const RECT& rect) noexcept;

void closeControl(QvPluginInstance& instance) noexcept;
