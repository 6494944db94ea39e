/*
 * Turns the browsers' replies and the command line into values, and builds page addresses, DDE
 * items and the RunOnce command from them. Nothing here keeps state, so each result depends on the
 * arguments alone. A window identifier goes from parseWindowList through windowItem into a
 * request, whose reply parseWindowInfoUrl and isServicePageUrl judge. An accepted URL then passes
 * through splitServer and fromFirstH into the page builders. Both outgoing texts share
 * percentEncode, each with its own set of characters to escape.
 */
#include "relay_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace urlrelay {
namespace {

// Changes ASCII letters alone and keeps the length, so the result depends on no locale.
std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Appends c, or %XX when needsEscape says it must not appear literally.
template <typename Predicate>
std::string percentEncode(std::string_view text, Predicate needsEscape) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Plain char may be signed: 0xE9 would then give a negative index into kHex.
    const auto byte = static_cast<unsigned char>(c);
    if (needsEscape(byte)) {
      out += '%';
      // High half first: a comma, 0x2C, becomes "%2C".
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

bool isControl(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

}  // namespace

std::vector<uint32_t> parseWindowList(const void* data, size_t size) {
  std::vector<uint32_t> windows;
  if (data == nullptr || size < kMinWindowListBytes) return windows;
  const auto* bytes = static_cast<const unsigned char*>(data);
  // With 11 bytes the offsets 0 and 4 are read; at 8 the sum 12 exceeds the size and the loop
  // ends.
  for (size_t offset = 0; offset + sizeof(uint32_t) <= size; offset += sizeof(uint32_t)) {
    uint32_t window;
    std::memcpy(&window, bytes + offset, sizeof window);  // replies need not be aligned
    if (window == 0) break;
    windows.push_back(window);
  }
  return windows;
}

std::optional<std::string> parseWindowInfoUrl(const void* data, size_t size) {
  if (data == nullptr) return std::nullopt;
  const auto* chars = static_cast<const char*>(data);
  const std::string_view text(chars, std::find(chars, chars + size, '\0') - chars);
  const size_t open = text.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = text.find('"', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(open + 1, close - open - 1));
}

bool isServicePageUrl(std::string_view url) {
  return lowerAscii(url).find(kServicePathMarker) != std::string::npos;
}

ServerSplit splitServer(std::string_view url) {
  static constexpr std::string_view kHttp = "http://";
  static constexpr std::string_view kHttps = "https://";
  ServerSplit split;
  size_t start;
  if (const size_t at = url.find(kHttp); at != std::string_view::npos) {
    split.scheme = kHttp;
    start = at + kHttp.size();
  } else {
    split.scheme = kHttps;
    const size_t secure = url.find(kHttps);
    // Without either scheme the server part is read from where "https://" would end had it
    // stood one place before the URL.
    start = secure == std::string_view::npos ? kHttps.size() - 1 : secure + kHttps.size();
  }
  if (start >= url.size()) return split;
  const size_t slash = url.find('/', start);
  if (slash != std::string_view::npos) split.server = url.substr(start, slash - start);
  return split;
}

// The result points into the caller's text, which must outlive it.
std::string_view fromFirstH(std::string_view url) {
  const size_t h = url.find('h');
  return h == std::string_view::npos ? url : url.substr(h);
}

std::string restartPage(std::string_view url) {
  const std::string lower = lowerAscii(url);
  const size_t marker = lower.find(kServicePathMarker);
  std::string page = marker == std::string::npos ? std::string() : lower.substr(0, marker);
  page += kRestartPagePath;
  return page;
}

std::string pluginTestPage(const ServerSplit& split, std::string_view url) {
  std::string page = split.scheme + split.server;
  page += kPluginTestPagePath;
  page += '?';
  // Added as it stands; openUrlItem later escapes the commas that would end the DDE argument.
  page += url;
  return page;
}

RelaySwitches parseSwitches(std::string_view commandLine) {
  static constexpr std::string_view kReboot = "/REBOOT";
  static constexpr std::string_view kBrowser = "/BROWSER";
  RelaySwitches switches;
  switches.reboot = commandLine.find(kReboot) != std::string_view::npos;
  if (const size_t at = commandLine.find(kBrowser); at != std::string_view::npos) {
    // The blanks that separate the switch from the template are not part of it: a command that
    // began with one would have an empty program name.
    std::string_view rest = commandLine.substr(at + kBrowser.size());
    // When only blanks follow, the search gives npos and min removes the whole rest: the template
    // is then present but empty.
    rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
    switches.browserTemplate = std::string(rest);
  }
  return switches;
}

// '%' itself is left alone, so a "%20" already in the URL is not encoded twice.
std::string encodeCommandArgument(std::string_view url) {
  return percentEncode(url, [](unsigned char byte) {
    return isControl(byte) || byte == ' ' || byte == '"' || byte == '\\';
  });
}

std::string buildRestartCommand(const RelaySwitches& switches, std::string_view url) {
  const std::string argument = encodeCommandArgument(url);
  if (!switches.browserTemplate) return argument;
  const std::string& pattern = *switches.browserTemplate;
  const std::string quoted = '"' + argument + '"';
  const size_t slot = pattern.find("%1");
  if (slot == std::string::npos) return pattern + ' ' + quoted;
  // An odd number of double quotes before "%1" means the template already quotes it.
  const bool insideQuotes = std::count(pattern.begin(), pattern.begin() + slot, '"') % 2 == 1;
  std::string command = pattern.substr(0, slot);
  // In "C:\ff.exe" "-url=%1" three quotes precede the slot, so the bare argument goes in; a second
  // pair would close the template's quotes.
  command += insideQuotes ? argument : quoted;
  command += pattern.substr(slot + 2);
  return command;
}

std::string windowItem(uint32_t window) {
  char item[16];
  // The width of 8 includes "0x": 0x10 gives "0x000010", and a full 32-bit value gives 10
  // characters plus the NUL.
  std::snprintf(item, sizeof item, "%#08lx", static_cast<unsigned long>(window));
  return item;
}

std::string openUrlItem(std::string_view page, uint32_t window) {
  // Blanks and backslashes stay literal here, unlike in the RunOnce argument, because commas
  // separate the arguments of a DDE item.
  std::string item = percentEncode(
      page, [](unsigned char byte) { return isControl(byte) || byte == ',' || byte == '"'; });
  char tail[32];
  std::snprintf(tail, sizeof tail, ",,%#08lx,%#1x", static_cast<unsigned long>(window), 1u);
  item += tail;
  return item;
}

}  // namespace urlrelay
