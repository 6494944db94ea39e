// Inbound packets belong to HostBridge: whoever handles one hands it back exactly once.
#pragma once

void ReleasePacket(const unsigned char* data);
