// The host's shared applications as a viewer lists them: window handles and titles from
// VGP_TaskList, and the one in front from VGP_ActiveTask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "viewer_status.h"

struct LiveTask {
  uint32_t window = 0;
  std::string title;  // UTF-8
};

// Reads a whole task list; on a refusal *tasks is left as it was.
[[nodiscard]] ViewerStatus parseTaskList(const uint8_t* message, size_t length,
                                         std::vector<LiveTask>* tasks);

// A title as the host encodes it (its code page's text written unit by unit in one to three
// bytes) turned into proper UTF-8: units 0x80-0x9F are a Windows-1252 code page's bytes taken as
// Latin-1 and become the characters that code page means; surrogate pairs written one by one are
// joined. Broken sequences become U+FFFD; the text ends at a unit 0.
std::string vgpTitleToUtf8(const uint8_t* text, size_t length);

// {"active":<window>,"tasks":[{"window":<n>,"title":"..."},...]} with the titles escaped for
// JSON.
std::string liveTasksJson(const std::vector<LiveTask>& tasks, uint32_t activeWindow);
