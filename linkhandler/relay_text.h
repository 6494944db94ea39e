// The platform-free half of urlrelay: reading the browsers' DDE replies, splitting a page URL into
// scheme and server, and building the texts the program hands to the browser and to RunOnce.
// Every reader here takes an explicit size and never looks past it: the replies come from
// whatever program registered the browser's DDE service name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace urlrelay {

// Marks a page of the collaboration service (matched case-insensitively).
inline constexpr std::string_view kServicePathMarker = "/pellix/";
inline constexpr std::string_view kRestartPagePath = "/PellixSetup/needReboot.htm";
inline constexpr std::string_view kPluginTestPagePath = "/PellixASP/nsTest.asp";

// The smallest window list that can hold a window: one identifier and its terminating 0.
inline constexpr size_t kMinWindowListBytes = 8;

// The identifiers of a "WWW_ListWindows" reply, up to its terminating 0. A reply shorter than
// kMinWindowListBytes holds none. A list that lacks the 0 ends with its last whole identifier;
// trailing bytes that do not make a whole identifier are ignored.
std::vector<uint32_t> parseWindowList(const void* data, size_t size);

// The URL of a "WWW_GetWindowInfo" reply: the text between its first and second double quote.
// The text ends at the first NUL or at the end of the reply, whichever comes first; without two
// double quotes inside it there is no URL.
std::optional<std::string> parseWindowInfoUrl(const void* data, size_t size);

// Whether a lower-cased copy of the URL contains kServicePathMarker.
bool isServicePageUrl(std::string_view url);

struct ServerSplit {
  std::string scheme;  // "http://" or "https://"
  std::string server;  // host, and port when the URL has one; may be empty
};

// Scheme and server part. The scheme is "http://" when the URL contains it, otherwise "https://".
// The server part starts right after the scheme's first occurrence (at 7 when neither occurs,
// where a scheme would have ended) and stops before the next "/"; without that "/" it is empty.
ServerSplit splitServer(std::string_view url);

// The URL without whatever precedes its first 'h' (unchanged when it begins with 'h' or holds
// none).
std::string_view fromFirstH(std::string_view url);

// The server's restart page: the lower-cased URL up to its first kServicePathMarker (nothing when
// absent) followed by kRestartPagePath.
std::string restartPage(std::string_view url);

// The plug-in test page on the same server, carrying the URL as its query.
std::string pluginTestPage(const ServerSplit& split, std::string_view url);

// The switches of urlrelay's command line, which is searched whole and case-sensitively.
struct RelaySwitches {
  bool reboot = false;
  // Everything after "/BROWSER" and the blanks that follow it, to the end of the line, when
  // "/BROWSER" occurs.
  std::optional<std::string> browserTemplate;
};
RelaySwitches parseSwitches(std::string_view commandLine);

// The URL as a single command-line argument for RunOnce: the characters that could end the
// argument or split it ('"', '\\', blanks and control characters) are written as %XX, which the
// browser reads as the same URL.
std::string encodeCommandArgument(std::string_view url);

// The command stored under RunOnce: the URL alone without a template; the template with its first
// "%1" replaced by the URL, quoted unless that "%1" already stands inside double quotes; or the
// template followed by a blank and the quoted URL when it holds no "%1".
std::string buildRestartCommand(const RelaySwitches& switches, std::string_view url);

// The "WWW_GetWindowInfo" item of a window: "%#08lx".
std::string windowItem(uint32_t window);

// The "WWW_OpenURL" item "%s,,%#08lx,%#1x" (page, empty argument, window, flags 1). Commas,
// double quotes and control characters of the page are written as %XX so that the page stays
// the first argument.
std::string openUrlItem(std::string_view page, uint32_t window);

}  // namespace urlrelay
