// urlrelay: a windowless program; its exit status is 0 when every step worked or there was nothing
// to do, else the error code of the first step that failed.
#include <windows.h>

#include "link_relay.h"

int main() {
  return static_cast<int>(urlrelay::runRelay(GetCommandLineA()));
}
