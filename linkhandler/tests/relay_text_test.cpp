// The platform-free texts of urlrelay: reply parsing, URL splitting and the built commands.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "relay_text.h"

namespace urlrelay {
namespace {

using Ids = std::vector<uint32_t>;

// Lays the identifiers out in the machine's own byte order, which is how parseWindowList copies
// them back. The extra bytes are 0xAB rather than 0, so that reading a partial identifier could
// not pass for a terminator. listBytes({0x10}, 3) gives 7 bytes.
std::vector<unsigned char> listBytes(const Ids& ids, size_t extraBytes = 0) {
  std::vector<unsigned char> bytes(ids.size() * 4 + extraBytes, 0xAB);
  std::memcpy(bytes.data(), ids.data(), ids.size() * 4);
  return bytes;
}

// The cases sit on both sides of the 8-byte minimum: replies of 4 and 7 bytes hold one whole
// identifier and still yield none, while 8 bytes without a 0 yield two. With an odd tail the reply
// has 11 bytes, and the last three are dropped.
TEST(WindowListTest, ReadsIdentifiersUpToTheZeroAndNeverPastTheReply) {
  struct Case {
    const char* name;
    std::vector<unsigned char> reply;
    Ids expected;
  } cases[] = {
      {"one window", listBytes({0x10, 0}), {0x10}},
      {"stops at the zero", listBytes({0x10, 0x20, 0, 0x30}), {0x10, 0x20}},
      {"shorter than 8 bytes", listBytes({0x10}), {}},
      {"7 bytes", listBytes({0x10}, 3), {}},
      {"zero first", listBytes({0, 0x10}), {}},
      {"no zero", listBytes({0x10, 0x20}), {0x10, 0x20}},
      {"no zero, odd tail", listBytes({0x10, 0x20}, 3), {0x10, 0x20}},
  };
  for (const Case& c : cases) {
    // An exactly sized heap copy, so that the sanitizers see any read past the reply.
    auto reply = std::make_unique<unsigned char[]>(c.reply.size());
    std::memcpy(reply.get(), c.reply.data(), c.reply.size());
    EXPECT_EQ(parseWindowList(reply.get(), c.reply.size()), c.expected) << c.name;
  }
  // The null check comes before any read, so the claimed size of 64 does not matter.
  EXPECT_TRUE(parseWindowList(nullptr, 64).empty());
}

// The list starts one byte into the buffer, where reading it through a uint32_t pointer would be
// misaligned. 0xFFFFFFFF must come back as an ordinary identifier, since 0 alone ends the list.
TEST(WindowListTest, ReadsAnUnalignedReply) {
  std::vector<unsigned char> buffer(1 + 12);
  const Ids ids = {0x12345678, 0xFFFFFFFF, 0};
  std::memcpy(buffer.data() + 1, ids.data(), 12);
  EXPECT_EQ(parseWindowList(buffer.data() + 1, 12), (Ids{0x12345678, 0xFFFFFFFF}));
}

// An empty pair of quotes gives a URL that is present but empty, which differs from the nullopt of
// a reply without two quotes. The case with a NUL passes its length, 21, because a string built
// from the literal alone would stop there: one quote, 18 characters of URL, the NUL and the second
// quote.
TEST(WindowInfoTest, TheUrlLiesBetweenTheFirstTwoDoubleQuotes) {
  struct Case {
    std::string reply;  // sent without a terminator unless it holds one
    std::optional<std::string> url;
  } cases[] = {
      {"\"http://srv/pellix/a\",\"Title\",\"\"", "http://srv/pellix/a"},
      {"\"http://srv/x\"", "http://srv/x"},
      {"\"\",\"Title\"", ""},
      {"no quotes at all", std::nullopt},
      {"\"http://srv/pellix/ never closed", std::nullopt},
      {std::string("\"http://srv/pellix/\0\"", 21), std::nullopt},  // the NUL ends the text
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // Even for the empty reply this pointer is not null, so that case tests a size of 0 and not
    // the null check.
    auto reply = std::make_unique<char[]>(c.reply.size());
    std::memcpy(reply.get(), c.reply.data(), c.reply.size());
    EXPECT_EQ(parseWindowInfoUrl(reply.get(), c.reply.size()), c.url) << c.reply;
  }
  EXPECT_EQ(parseWindowInfoUrl(nullptr, 10), std::nullopt);
}

// Both slashes belong to the marker, so a URL that ends in "/pellix", or goes on with another
// letter or a dot, does not match.
TEST(ServicePageTest, MarkerMatchesInAnyCase) {
  EXPECT_TRUE(isServicePageUrl("http://srv/pellix/page.asp"));
  EXPECT_TRUE(isServicePageUrl("http://SRV/PELLIX/PAGE.ASP"));
  EXPECT_TRUE(isServicePageUrl("http://srv/PeLLiX/"));
  EXPECT_FALSE(isServicePageUrl("http://srv/pellix"));
  EXPECT_FALSE(isServicePageUrl("http://srv/pellixx/"));
  EXPECT_FALSE(isServicePageUrl("http://srv/pellix.htm"));
}

TEST(SplitServerTest, SchemeAndServerPart) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* server;
  } cases[] = {
      {"http://srv.example.com/pellix/x", "http://", "srv.example.com"},
      {"https://srv:8443/pellix/x", "https://", "srv:8443"},
      {"http://srv", "http://", ""},  // no "/" after the server: empty
      {"http://", "http://", ""},
      {"view-source:https://srv/pellix/", "https://", "srv"},
      // "http://" anywhere wins over an earlier "https://".
      {"https://a/pellix/?back=http://b/", "http://", "b"},
      // Neither scheme: read from where "https://" would end one place before the URL.
      {"ftp://host/pellix/", "https://", "ost"},
      {"short", "https://", ""},
  };
  for (const Case& c : cases) {
    const ServerSplit split = splitServer(c.url);
    EXPECT_EQ(split.scheme, c.scheme) << c.url;
    EXPECT_EQ(split.server, c.server) << c.url;
  }
}

// "wyciwyg" holds no 'h', so the cut falls on the inner "http". Text without any 'h' comes back
// whole.
TEST(SplitServerTest, TextBeforeTheFirstHIsDropped) {
  EXPECT_EQ(fromFirstH("http://srv/pellix/"), "http://srv/pellix/");
  EXPECT_EQ(fromFirstH("  \thttp://srv/"), "http://srv/");
  EXPECT_EQ(fromFirstH("wyciwyg://0/http://srv/"), "http://srv/");
  EXPECT_EQ(fromFirstH("none at all"), "none at all");
  EXPECT_EQ(fromFirstH(""), "");
}

// The port survives while everything from the marker on, query included, is dropped. The appended
// path keeps its capitals because it is added after lower-casing. With two markers the first one
// decides, and with none the result is the path alone.
TEST(PagesTest, RestartPageComesFromTheLowerCasedUrl) {
  EXPECT_EQ(restartPage("http://Srv.Example.COM:81/PELLIX/Meeting.asp?ID=AbC"),
            "http://srv.example.com:81/PellixSetup/needReboot.htm");
  EXPECT_EQ(restartPage("http://srv/a/pellix/b/pellix/"),
            "http://srv/a/PellixSetup/needReboot.htm");
  EXPECT_EQ(restartPage("http://srv/other/"), "/PellixSetup/needReboot.htm");
}

// The page keeps the case of the URL, unlike the restart page. In the second URL no slash follows
// the server, so its part is empty and the scheme's two slashes meet the one that begins the path.
TEST(PagesTest, PluginTestPageCarriesTheUrl) {
  const std::string url = "https://Srv:81/pellix/a?b=c";
  EXPECT_EQ(pluginTestPage(splitServer(url), url),
            "https://Srv:81/PellixASP/nsTest.asp?https://Srv:81/pellix/a?b=c");
  const std::string bare = "http://srv";
  EXPECT_EQ(pluginTestPage(splitServer(bare), bare), "http:///PellixASP/nsTest.asp?http://srv");
}

// A "/REBOOT" that follows "/BROWSER" counts twice: it sets the flag and stays in the template.
// "/REBOOT/BROWSER" gives an empty template, not a missing one, and buildRestartCommand treats the
// two differently.
TEST(SwitchesTest, WholeLineSearchedCaseSensitively) {
  struct Case {
    const char* line;
    bool reboot;
    std::optional<std::string> browserTemplate;
  } cases[] = {
      {"\"C:\\Program Files\\urlrelay.exe\"", false, std::nullopt},
      {"urlrelay.exe /REBOOT", true, std::nullopt},
      {"urlrelay.exe /reboot /browser x", false, std::nullopt},
      {"urlrelay.exe /BROWSER \"C:\\ff.exe\" -url %1", false, "\"C:\\ff.exe\" -url %1"},
      {"urlrelay.exe /BROWSER \t ff.exe /REBOOT", true, "ff.exe /REBOOT"},
      {"urlrelay.exe /REBOOT/BROWSER", true, ""},
      {"C:\\x/REBOOT\\urlrelay.exe", true, std::nullopt},  // the program path counts too
  };
  for (const Case& c : cases) {
    const RelaySwitches switches = parseSwitches(c.line);
    EXPECT_EQ(switches.reboot, c.reboot) << c.line;
    EXPECT_EQ(switches.browserTemplate, c.browserTemplate) << c.line;
  }
}

// The number of quotes before "%1" decides: two in front of -url=%1, so quotes are added; three in
// front of "-url=%1", so none are. An empty template still takes the branch without a slot, which
// explains the leading blank.
TEST(RestartCommandTest, TemplatesGetTheUrlAsOneQuotedArgument) {
  const std::string url = "http://Srv/Pellix/Page.asp?A=1";
  struct Case {
    std::optional<std::string> browserTemplate;
    std::string command;
  } cases[] = {
      {std::nullopt, url},
      {"ff.exe %1", "ff.exe \"" + url + "\""},
      {"ff.exe %1 %1", "ff.exe \"" + url + "\" %1"},  // only the first "%1"
      {"\"C:\\ff.exe\" -url \"%1\" -x", "\"C:\\ff.exe\" -url \"" + url + "\" -x"},
      {"\"C:\\ff.exe\" -url=%1", "\"C:\\ff.exe\" -url=\"" + url + "\""},
      {"\"C:\\ff.exe\" \"-url=%1\"", "\"C:\\ff.exe\" \"-url=" + url + "\""},
      {"\"C:\\ff.exe\"", "\"C:\\ff.exe\" \"" + url + "\""},
      {"", " \"" + url + "\""},
  };
  // The flag is set to true throughout, but buildRestartCommand does not read it.
  for (const auto& c : cases) {
    EXPECT_EQ(buildRestartCommand({true, c.browserTemplate}, url), c.command)
        << c.browserTemplate.value_or("(no template)");
  }
}

// The quote becomes %22, the blank %20, the backslash %5C, and tab, CR and LF become %09, %0D and
// %0A. The "%20" already in the text stays as it is. The same encoding applies without a template,
// where no quotes protect the argument.
TEST(RestartCommandTest, CharactersThatEndOrSplitTheArgumentAreEncoded) {
  const std::string hostile = "http://s/pellix/a\" -x \\\"b\t\r\nc%20d\x7F\\";
  const std::string encoded = "http://s/pellix/a%22%20-x%20%5C%22b%09%0D%0Ac%20d%7F%5C";
  EXPECT_EQ(encodeCommandArgument(hostile), encoded);
  EXPECT_EQ(buildRestartCommand({true, std::nullopt}, hostile), encoded);
  EXPECT_EQ(buildRestartCommand({true, "ff.exe %1 -y"}, hostile), "ff.exe \"" + encoded + "\" -y");
  // Bytes outside ASCII neither end nor split an argument: they pass unchanged.
  EXPECT_EQ(encodeCommandArgument("http://s/pellix/\xE9"), "http://s/pellix/\xE9");
}

// Small identifiers are padded to 8 characters, "0x" included, while 0x12345678 needs 10 and is
// not cut. An empty page leaves the item starting with its commas. In the last case the page's own
// commas become %2C, so the first literal comma still ends the page.
TEST(DdeItemsTest, ItemTexts) {
  EXPECT_EQ(windowItem(0x10), "0x000010");
  EXPECT_EQ(windowItem(0xABCDEF), "0xabcdef");
  EXPECT_EQ(windowItem(0x12345678), "0x12345678");
  EXPECT_EQ(openUrlItem("http://srv/PellixSetup/needReboot.htm", 0x10),
            "http://srv/PellixSetup/needReboot.htm,,0x000010,0x1");
  EXPECT_EQ(openUrlItem("", 0xFFFFFFFF), ",,0xffffffff,0x1");
  // The page stays the first argument whatever it holds.
  EXPECT_EQ(openUrlItem("http://s/a?x=1,,0x2,0x0\"\n", 0x10),
            "http://s/a?x=1%2C%2C0x2%2C0x0%22%0A,,0x000010,0x1");
}

}  // namespace
}  // namespace urlrelay
