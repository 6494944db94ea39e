// The engine's exports as linked into this program, in the form the driver takes.
#pragma once

#include "host_driver.h"

HostExports linkedExports();

// ShutDown, then pumps GetPacket on this thread until it returns -1; false if it never does.
bool shutDownEngine(int maxCalls = 200);
