// Copies the browser's proxy preferences into the current user's
// "Software\Pellix\Pellix Client\V7\Proxy" key, for the desktop components that read it.
#pragma once

#include "plugin_module.h"
#include "xpcom_types.h"

inline constexpr wchar_t kProxyKeyPath[] = L"Software\\Pellix\\Pellix Client\\V7\\Proxy";

// Reads the nine preferences through the core library's service manager and writes them.
void runProxyBridge(NS_GetServiceManagerFunc getServiceManager) noexcept;

// Writes a snapshot to the registry (creating the key path when missing).
void writeProxySettings(const QvProxySettings& settings) noexcept;
