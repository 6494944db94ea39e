// urlrelay: a windowless program; its exit status is the result of its last step.
#include <windows.h>

#include "link_relay.h"

int main() {
  return static_cast<int>(urlrelay::runRelay(GetCommandLineA()));
}
