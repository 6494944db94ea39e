/*
 * Hands a packet's memory back through FreeArray, ignoring null.
 */
#include "packet_release.h"

#include "hostbridge.h"

void ReleasePacket(const unsigned char* data) {
  if (data) FreeArray(data);
}
