/*
 * Turns a task-list message into window handles with UTF-8 titles, and writes such a list out
 * again as JSON. The parser walks the entries with one offset and hands each title's bytes to the
 * title decoder, which reads them as 16-bit units, joins or replaces surrogates, and encodes the
 * result as UTF-8. A list is built aside and swapped in only once the whole message has been read.
 * The JSON writer copies bytes from 0x80 up unchanged, so it relies on titles that are already
 * UTF-8.
 */
#include "live_tasks.h"

#include "vgp_messages.h"

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// What Windows-1252 means by the bytes 0x80-0x9F; 0 where it defines nothing (kept as is).
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Does not check for surrogates or values past 0x10FFFF, so the caller must have dealt with them.
// For example 0x20AC takes the three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string* out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(char(c));
  } else if (c < 0x800) {
    out->push_back(char(0xC0 | c >> 6));
    out->push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(char(0xE0 | c >> 12));
    out->push_back(char(0x80 | (c >> 6 & 0x3F)));
    out->push_back(char(0x80 | (c & 0x3F)));
  } else {
    out->push_back(char(0xF0 | c >> 18));
    out->push_back(char(0x80 | (c >> 12 & 0x3F)));
    out->push_back(char(0x80 | (c >> 6 & 0x3F)));
    out->push_back(char(0x80 | (c & 0x3F)));
  }
}

bool continuation(uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// One 16-bit unit as the host writes it; *used bytes taken (at least 1). kReplacement for a
// broken sequence, which then takes one byte.
uint32_t readUnit(const uint8_t* p, size_t left, size_t* used) {
  *used = 1;
  // Read without a length check: the caller must have at least one byte left.
  const uint8_t b = p[0];
  if (b < 0x80) return b;
  if ((b & 0xE0) == 0xC0 && left >= 2 && continuation(p[1])) {
    *used = 2;
    return uint32_t(b & 0x1F) << 6 | (p[1] & 0x3F);
  }
  if ((b & 0xF0) == 0xE0 && left >= 3 && continuation(p[1]) && continuation(p[2])) {
    *used = 3;
    // Surrogates are passed on as they are, for the caller to pair: ED A0 BD gives 0xD83D.
    return uint32_t(b & 0x0F) << 12 | uint32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
  }
  // Four-byte UTF-8 ends here too, since no unit takes more than three bytes: F0 9F 98 80 gives
  // four replacements, one for each byte.
  return kReplacement;
}

}  // namespace

std::string vgpTitleToUtf8(const uint8_t* text, size_t length) {
  std::string out;
  out.reserve(length);
  size_t at = 0;
  while (at < length) {
    size_t used;
    uint32_t unit = readUnit(text + at, length - at, &used);
    at += used;
    if (unit == 0) break;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      size_t nextUsed = 0;
      // Only a look ahead: the offset moves on just when this is a low surrogate, so anything else
      // is decoded again as a unit of its own. At the end of the text the 0 makes the high
      // surrogate a lone one.
      const uint32_t low = at < length ? readUnit(text + at, length - at, &nextUsed) : 0;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        at += nextUsed;
        // 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      } else {
        unit = kReplacement;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      unit = kReplacement;
    } else if (unit >= 0x80 && unit <= 0x9F && kWindows1252High[unit - 0x80] != 0) {
      unit = kWindows1252High[unit - 0x80];
    }
    appendUtf8(&out, unit);
  }
  return out;
}

ViewerStatus parseTaskList(const uint8_t* message, size_t length, std::vector<LiveTask>* tasks) {
  if (length < kVgpTaskListHeaderLength || message[0] != VGP_TASK_LIST) {
    return ViewerStatus::kBadLength;
  }
  const size_t count = vgpGet16(message + 1);
  if (count == 0) return ViewerStatus::kBadField;  // there is no empty task list
  // Every entry takes at least its header: a count the message cannot hold is refused unread.
  if (count > (length - kVgpTaskListHeaderLength) / kVgpTaskEntryHeaderLength) {
    return ViewerStatus::kBadLength;
  }
  std::vector<LiveTask> parsed;
  parsed.reserve(count);
  size_t at = kVgpTaskListHeaderLength;
  for (size_t i = 0; i < count; ++i) {
    // The count check above reckoned with headers alone, and earlier titles may have used up those
    // bytes. The offset never passes the length, so the subtraction cannot wrap.
    if (length - at < kVgpTaskEntryHeaderLength) return ViewerStatus::kBadLength;
    LiveTask task;
    task.window = vgpGet32(message + at);
    const size_t titleLength = vgpGet16(message + at + 4);
    at += kVgpTaskEntryHeaderLength;
    if (length - at < titleLength) return ViewerStatus::kBadLength;
    task.title = vgpTitleToUtf8(message + at, titleLength);
    at += titleLength;
    parsed.push_back(std::move(task));
  }
  // Bytes left over after the last entry refuse the whole message.
  if (at != length) return ViewerStatus::kBadLength;
  tasks->swap(parsed);
  return ViewerStatus::kIgnored;
}

namespace {

void appendJsonString(std::string* out, const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  out->push_back('"');
  for (const char ch : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters
    // in the test against 0x20.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(char(c));
    } else if (c < 0x20 || c == 0x7F) {
      *out += "\\u00";
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 15]);
    } else {
      out->push_back(char(c));
    }
  }
  out->push_back('"');
}

}  // namespace

std::string liveTasksJson(const std::vector<LiveTask>& tasks, uint32_t activeWindow) {
  std::string out = "{\"active\":" + std::to_string(activeWindow) + ",\"tasks\":[";
  for (size_t i = 0; i < tasks.size(); ++i) {
    if (i) out.push_back(',');
    out += "{\"window\":" + std::to_string(tasks[i].window) + ",\"title\":";
    appendJsonString(&out, tasks[i].title);
    out.push_back('}');
  }
  out += "]}";
  return out;
}
