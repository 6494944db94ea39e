// The engine's exports as linked into this program, in the form the driver takes.
#pragma once

#include "host_driver.h"

HostExports linkedExports();

// ShutDown, then pumps GetPacket on this thread until it returns -1; false if it never does.
bool shutDownEngine(int maxCalls = 200);

using PacketLog = std::vector<HostDriver::Packet>;

// One GetPacket without waiting on this (the application) thread; a packet is kept in log when
// given and its handle returned. Pulling without waiting marks the client urgent-only; the tests
// stand for a client that waits for packets, so non-urgent producers keep getting buffers.
int pullOnce(PacketLog* log = nullptr);
// Pulls until every message posted so far is handled and no packet waits.
void settleEngine(PacketLog* log = nullptr);
