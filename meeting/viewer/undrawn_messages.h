// Messages viewers receive but do not draw into the picture (pointer, active task, task list,
// host identifier, control status): their layouts are checked, their contents are not used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "viewer_status.h"

// kIgnored when the message is sound; a refusal otherwise. Types it does not know are refused as
// unknown, types that travel only from viewers to the host as such.
ViewerStatus checkUndrawnMessage(const uint8_t* message, size_t length);
