// The settings store against the real registry (under Wine). Each test works in its own section
// below the store's root and removes it afterwards.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "registry_settings.h"
#include "registry_store.h"

namespace {

// Gives each test a section name made of the test's name and the process id, so tests and
// simultaneous runs do not see each other's sections. SetUp only composes the names; the key
// itself comes into being with the first write or putRaw.
class RegistrySettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    section_ = std::string("Test\\") + info->name() + "_" + std::to_string(GetCurrentProcessId());
    path_ = std::string(kSettingsRoot) + section_;
  }
  void TearDown() override {
    // Results are ignored because a test that stored nothing has no key to remove.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, path_.c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, path_.c_str());
  }
  // Stores a raw value, bypassing the store.
  void putRaw(const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key;
    // A failed ASSERT in this helper leaves only the helper, so the calling test would go on
    // without the value.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // Asks for no data, so only existence counts; it looks in the section itself, even for an
  // integer "multicast", which the store reads elsewhere.
  bool hasRaw(const char* name) {
    return RegGetValueA(HKEY_LOCAL_MACHINE, path_.c_str(), name, RRF_RT_ANY, nullptr, nullptr,
                        nullptr) == ERROR_SUCCESS;
  }
  const char* section() const { return section_.c_str(); }

  // Relative to the store's root, as the exported functions expect it; path_ is the full path for
  // direct registry calls.
  std::string section_;
  std::string path_;
};

// The section's key does not exist here, so each read fails at opening and takes the default.
TEST_F(RegistrySettingsTest, MissingValuesGiveTheDefaults) {
  char buffer[32] = "garbage";
  // Seven letters and the terminator make 8; a stored text would give 1.
  EXPECT_EQ(COM_ReadRegistryString(section(), "Name", "Default", buffer, sizeof(buffer)), 8);
  EXPECT_STREQ(buffer, "Default");
  EXPECT_EQ(COM_ReadRegistryString(section(), "Name", nullptr, buffer, sizeof(buffer)), 0);
  EXPECT_STREQ(buffer, "");
  // A default longer than the buffer is cut, terminated, and still counted whole.
  char small[4];
  EXPECT_EQ(COM_ReadRegistryString(section(), "Name", "Default", small, sizeof(small)), 8);
  EXPECT_STREQ(small, "Def");

  int value = -1;
  EXPECT_EQ(COM_ReadRegistryInt32(section(), "Timer", 80, &value), 0);
  EXPECT_EQ(value, 80);
  EXPECT_EQ(COM_ReadRegistryBool(section(), "Flag", 7, &value), 7);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(COM_ReadRegistryBool(section(), "Flag", 0, &value), 0);
  EXPECT_EQ(value, 0);
}

// Runs one setting through both writer branches: 120 differs from 80 and is stored, 80 equals it
// and removes the value.
TEST_F(RegistrySettingsTest, IntegersAreWrittenReadAndRemovedAtTheirDefault) {
  EXPECT_EQ(COM_WriteRegistryInt32(section(), "Timer", 80, 120), 1);
  int value = 0;
  EXPECT_EQ(COM_ReadRegistryInt32(section(), "Timer", 80, &value), 1);
  EXPECT_EQ(value, 120);
  EXPECT_EQ(COM_WriteRegistryInt32(section(), "Timer", 80, 80), 1);
  EXPECT_FALSE(hasRaw("Timer"));
  EXPECT_EQ(COM_ReadRegistryInt32(section(), "Timer", 80, &value), 0);
  EXPECT_EQ(value, 80);
  // Booleans are stored as given, not reduced to 0/1.
  EXPECT_EQ(COM_WriteRegistryBool(section(), "Flag", 0, 5), 1);
  EXPECT_EQ(COM_ReadRegistryInt32(section(), "Flag", 0, &value), 1);
  EXPECT_EQ(value, 5);
}

TEST_F(RegistrySettingsTest, StoredFiveReadsAsTrueAndReturnsFive) {
  DWORD five = 5;
  putRaw("Flag", REG_DWORD, &five, sizeof(five));
  int value = 0;
  EXPECT_EQ(COM_ReadRegistryBool(section(), "Flag", 0, &value), 5);
  EXPECT_EQ(value, 1);
}

// Each case replaces the same value N, and the default 9 differs from 42, so a rejected value
// cannot pass for an accepted one. The 8-byte cases do not fit the 4-byte number, the 3-byte
// binary fails the length check, and the text fails by its type because digits are not parsed.
TEST_F(RegistrySettingsTest, NumberTypesAccepted) {
  struct Case {
    const char* what;
    DWORD type;
    const char* bytes;
    DWORD size;
    int read;
    int value;
  } cases[] = {
      {"4-byte binary", REG_BINARY, "\x2a\0\0\0", 4, 1, 42},
      {"3-byte binary", REG_BINARY, "\x2a\0\0", 3, 0, 9},
      {"8-byte binary", REG_BINARY, "\x2a\0\0\0\0\0\0\0", 8, 0, 9},
      {"text", REG_SZ, "42", 3, 0, 9},
      {"qword", REG_QWORD, "\x2a\0\0\0\0\0\0\0", 8, 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    putRaw("N", c.type, c.bytes, c.size);
    int value = 0;
    EXPECT_EQ(COM_ReadRegistryInt32(section(), "N", 9, &value), c.read);
    EXPECT_EQ(value, c.value);
  }
}

TEST_F(RegistrySettingsTest, TextsAndTheirCaseInsensitiveDefault) {
  EXPECT_EQ(COM_WriteRegistryString(section(), "Name", "Default", "Other"), 1);
  char buffer[32];
  EXPECT_EQ(COM_ReadRegistryString(section(), "Name", "Default", buffer, sizeof(buffer)), 1);
  EXPECT_STREQ(buffer, "Other");
  // Stored with its terminator.
  DWORD size = 0;
  RegGetValueA(HKEY_LOCAL_MACHINE, path_.c_str(), "Name", RRF_RT_REG_SZ | RRF_NOEXPAND, nullptr,
               nullptr, &size);
  EXPECT_EQ(size, 6u);

  // Differs from the default in case only, so the stored "Other" is deleted.
  EXPECT_EQ(COM_WriteRegistryString(section(), "Name", "Default", "dEFAULT"), 1);
  EXPECT_FALSE(hasRaw("Name"));
  // Without a default nothing is deleted, whatever the text.
  EXPECT_EQ(COM_WriteRegistryString(section(), "Name", nullptr, ""), 1);
  EXPECT_TRUE(hasRaw("Name"));
  EXPECT_EQ(COM_WriteRegistryString(section(), "Name", "x", nullptr), 0);
}

TEST_F(RegistrySettingsTest, TextsWithoutTerminatorOrTooLongFallBackSafely) {
  putRaw("Bare", REG_SZ, "abcd", 4);  // no terminator stored
  char buffer[8];
  // Filled with a letter so that a terminator the reader failed to add would show in the
  // comparison.
  memset(buffer, 'Z', sizeof(buffer));
  EXPECT_EQ(COM_ReadRegistryString(section(), "Bare", "d", buffer, sizeof(buffer)), 1);
  EXPECT_STREQ(buffer, "abcd");
  // Exactly fills the buffer, no room for a terminator: not read.
  char four[4];
  // The 2 is the size of "d" with its terminator, which tells the fallback from the 1 of a stored
  // text.
  EXPECT_EQ(COM_ReadRegistryString(section(), "Bare", "d", four, sizeof(four)), 2);
  EXPECT_STREQ(four, "d");
  // Longer than the buffer.
  putRaw("Long", REG_SZ, "0123456789", 11);
  // Eleven bytes do not fit into 8, so the query itself fails and the default replaces whatever
  // the buffer held.
  EXPECT_EQ(COM_ReadRegistryString(section(), "Long", "d", buffer, sizeof(buffer)), 2);
  EXPECT_STREQ(buffer, "d");
  // Wrong type.
  DWORD one = 1;
  putRaw("Num", REG_DWORD, &one, sizeof(one));
  EXPECT_EQ(COM_ReadRegistryString(section(), "Num", nullptr, buffer, sizeof(buffer)), 0);
  EXPECT_STREQ(buffer, "");
  // No buffer at all: nothing written, result as for the default.
  EXPECT_EQ(COM_ReadRegistryString(section(), "Long", "d", nullptr, 0), 2);
}

// Shows that reading an integer "multicast" ignores the section while writing does not, so the 3
// written below does not come back through the reader.
TEST_F(RegistrySettingsTest, MulticastIsReadFromTheGatewayKeyButWrittenIntoTheSection) {
  HKEY gateway;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMulticastKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &gateway, nullptr),
            ERROR_SUCCESS);
  DWORD seven = 7;
  RegSetValueExA(gateway, "multicast", 0, REG_DWORD, reinterpret_cast<BYTE*>(&seven), 4);
  int value = 0;
  EXPECT_EQ(COM_ReadRegistryInt32(section(), "multicast", 0, &value), 1);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(COM_ReadRegistryInt32("Client\\HOM", "multicast", 0, &value), 1);
  EXPECT_EQ(value, 7);

  EXPECT_EQ(COM_WriteRegistryInt32(section(), "multicast", 0, 3), 1);
  EXPECT_TRUE(hasRaw("multicast"));
  EXPECT_EQ(COM_ReadRegistryInt32(section(), "multicast", 0, &value), 1);
  EXPECT_EQ(value, 7);  // still the gateway's

  // The gateway key lies outside the test's section, where TearDown does not reach, so the value
  // is removed here.
  RegDeleteValueA(gateway, "multicast");
  RegCloseKey(gateway);
  // A text named "multicast" has no exception.
  EXPECT_EQ(COM_WriteRegistryString(section(), "multicast", nullptr, "t"), 1);
  char text[8];
  EXPECT_EQ(COM_ReadRegistryString(section(), "multicast", nullptr, text, sizeof(text)), 1);
  EXPECT_STREQ(text, "t");
}

TEST_F(RegistrySettingsTest, EnumerationFitsOrReports) {
  ASSERT_EQ(COM_WriteRegistryInt32(section(), "a", 0, 1), 1);
  ASSERT_EQ(COM_WriteRegistryString(section(), "bc", nullptr, "x"), 1);
  const char expected[] = "a\0bc\0";  // the list ends with an empty name
  // The names need 2 and 3 bytes and the list's terminator 1, so 6 is the smallest size that fits.
  // With 5 the names fit but the terminator does not, with 4 "bc" fails, and with 1 already "a"
  // does. 63 leaves the last of the 64 bytes as a guard.
  struct Case {
    int size;
    int result;
  } cases[] = {{63, 0}, {6, 0}, {5, 123}, {4, 123}, {1, 123}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    char buffer[64];
    memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(COM_EnumRegistrySection(section(), buffer, c.size), c.result);
    if (c.result == 0) {
      EXPECT_EQ(memcmp(buffer, expected, sizeof(expected) - 1), 0);
    }
    EXPECT_EQ(buffer[c.size], '#') << "wrote past the buffer";
  }
  char buffer[8];
  EXPECT_EQ(COM_EnumRegistrySection("Test\\NoSuchSection", buffer, sizeof(buffer)), 124);
}

TEST_F(RegistrySettingsTest, DuplicateSkippingOverwritesRepeatedNames) {
  // The names start at offsets 0, 2 and 4: the last repeats the first, while "b" has only "a"
  // before it.
  char buffer[] = "a\0b\0a\0";
  EXPECT_TRUE(COMIsDuplicate(buffer, buffer + 4));
  EXPECT_FALSE(COMIsDuplicate(buffer, buffer + 2));
}

TEST_F(RegistrySettingsTest, EmptySectionListsOnlyTheFinalTerminator) {
  ASSERT_EQ(COM_WriteRegistryInt32(section(), "a", 0, 1), 1);
  // Deletes the value but leaves the section's key, so the listing opens it and finds nothing;
  // without the key it would give 124.
  ASSERT_EQ(COM_DeleteEntry(section(), "a"), 1);
  char buffer[4] = "###";
  EXPECT_EQ(COM_EnumRegistrySection(section(), buffer, 1), 0);
  EXPECT_EQ(buffer[0], '\0');
}

TEST_F(RegistrySettingsTest, DeleteEntryReportsWhetherTheSectionOpened) {
  ASSERT_EQ(COM_WriteRegistryInt32(section(), "a", 0, 1), 1);
  EXPECT_EQ(COM_DeleteEntry(section(), "a"), 1);
  EXPECT_EQ(COM_DeleteEntry(section(), "a"), 1);  // already gone: still 1
  EXPECT_EQ(COM_DeleteEntry("Test\\NoSuchSection", "a"), 0);
}

TEST_F(RegistrySettingsTest, NamesThatWouldNotFitTheKeyPathAreRefused) {
  const int rootLength = static_cast<int>(sizeof(kSettingsRoot) - 1);
  // With the 21-character root, 234 letters make a path of 255 and fit; tooLong has 235, one more
  // than there is room for.
  std::string fits(kKeyPathSize - 1 - rootLength, 's');
  std::string tooLong(kKeyPathSize - rootLength, 's');
  char path[kKeyPathSize];
  EXPECT_TRUE(COMBuildKeyPath(fits.c_str(), path));
  EXPECT_EQ(strlen(path), static_cast<size_t>(kKeyPathSize - 1));
  EXPECT_FALSE(COMBuildKeyPath(tooLong.c_str(), path));
  EXPECT_FALSE(COMBuildKeyPath(nullptr, path));

  std::string huge(5000, 'x');
  // A name just over the limit and one far over it must behave alike, and the integer reader must
  // still deliver its default.
  for (const std::string* name : {&tooLong, &huge}) {
    int value = 0;
    EXPECT_EQ(COM_WriteRegistryInt32(name->c_str(), "v", 0, 1), 0);
    EXPECT_EQ(COM_ReadRegistryInt32(name->c_str(), "v", 3, &value), 0);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(COM_DeleteEntry(name->c_str(), "v"), 0);
    char buffer[8];
    EXPECT_EQ(COM_EnumRegistrySection(name->c_str(), buffer, sizeof(buffer)), 124);
  }
  // One character more than the longest accepted name of 255.
  std::string longValueName(kValueNameSize, 'v');
  for (const std::string* name : {&longValueName, &huge}) {
    int value = 0;
    EXPECT_EQ(COM_WriteRegistryInt32(section(), name->c_str(), 0, 1), 0);
    EXPECT_EQ(COM_ReadRegistryInt32(section(), name->c_str(), 3, &value), 0);
    EXPECT_EQ(COM_WriteRegistryString(section(), name->c_str(), nullptr, "t"), 0);
    EXPECT_EQ(COM_DeleteEntry(section(), name->c_str()), 0);
  }
  int value = 0;
  // A null section or value name is refused like one that is too long, and the default is still
  // delivered.
  EXPECT_EQ(COM_ReadRegistryInt32(nullptr, "v", 4, &value), 0);
  EXPECT_EQ(value, 4);
  EXPECT_EQ(COM_ReadRegistryInt32(section(), nullptr, 4, &value), 0);
}

}  // namespace
