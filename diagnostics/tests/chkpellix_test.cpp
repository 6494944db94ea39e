// The diagnostics tool against real files, real images and the real registry (under Wine). Each
// test works in its own directory, which it makes the current one, and restores the registry keys
// it touches. The fixture DLLs sit beside this test, the first place the module search looks.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "diagnostics_run.h"
#include "registry_names.h"

namespace {

std::string moduleDirectory() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string directory(path, length);
  return directory.substr(0, directory.rfind('\\'));
}

void setString(HKEY root, const char* subkey, const char* name, const std::string& value) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(root, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
}

// Remembers a string value (or its absence) and puts it back.
class SavedValue {
 public:
  SavedValue(HKEY root, const char* subkey, const char* name)
      : root_(root), subkey_(subkey), name_(name ? name : "") {
    char buffer[1024];
    DWORD size = sizeof(buffer);
    present_ =
        RegGetValueA(root, subkey, name, RRF_RT_REG_SZ, nullptr, buffer, &size) == ERROR_SUCCESS;
    if (present_) value_ = buffer;
  }
  ~SavedValue() {
    if (present_) {
      setString(root_, subkey_.c_str(), name_.empty() ? nullptr : name_.c_str(), value_);
    } else {
      RegDeleteKeyValueA(root_, subkey_.c_str(), name_.empty() ? nullptr : name_.c_str());
    }
  }

 private:
  HKEY root_;
  std::string subkey_;
  std::string name_;
  bool present_ = false;
  std::string value_;
};

class ChkPellixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    dir_ = std::string(temp) + "chkpx_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    removeTree(dir_);
    ASSERT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr));
    GetCurrentDirectoryA(MAX_PATH, previousDirectory_);
    SetCurrentDirectoryA(dir_.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kDataKey);
    setString(HKEY_CLASSES_ROOT, ".html", nullptr, "htmlfile");
  }
  void TearDown() override {
    SetCurrentDirectoryA(previousDirectory_);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kDataKey);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kDataKey);
    removeTree(dir_);
  }

  static void removeTree(const std::string& path) {
    WIN32_FIND_DATAA found;
    const HANDLE find = FindFirstFileA((path + "\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          removeTree(path + "\\" + name);
        } else {
          DeleteFileA((path + "\\" + name).c_str());
        }
      } while (FindNextFileA(find, &found));
      FindClose(find);
    }
    RemoveDirectoryA(path.c_str());
  }

  // Writes a file below the test directory (relative names) or at an absolute path.
  std::string writeFile(const std::string& name, const std::string& bytes) {
    const std::string path = name.find(':') == std::string::npos ? dir_ + "\\" + name : name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string makeDirectory(const std::string& name) {
    const std::string path = dir_ + "\\" + name;
    CreateDirectoryA(path.c_str(), nullptr);
    return path;
  }
  static std::string fixture(const char* name) { return moduleDirectory() + "\\" + name; }
  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  RunResult run(std::initializer_list<const char*> args = {}) {
    std::vector<const char*> argv{"CHKPellix"};
    argv.insert(argv.end(), args);
    return runDiagnostics(static_cast<int>(argv.size()), argv.data());
  }

  std::string dir_;
  char previousDirectory_[MAX_PATH] = {};
};

std::string padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// The two heading lines for a name column of nameWidth and version columns of versionWidth.
std::string header(size_t nameWidth = 7, size_t versionWidth = 11) {
  const size_t n = nameWidth + 3;
  const size_t v = versionWidth + 1;
  return padded("Module", n) + padded("Status", 10) + padded("Version", v) +
         padded("Min Version", v) + padded("Max Version", v) + "\n" + padded("======", n) +
         padded("======", 10) + padded("=======", v) + padded("===========", v) +
         padded("===========", v) + "\n";
}

std::string row(const std::string& name, const char* status, const std::string& version,
                const char* minimum, const char* maximum, size_t nameWidth = 7,
                size_t versionWidth = 11) {
  const size_t v = versionWidth + 1;
  return padded(name, nameWidth + 3) + padded(status, 10) + padded(version, v) +
         padded(minimum, v) + padded(maximum, v) + "\n";
}

constexpr char kPassedAll[] = "The system passed all diagnostics \n";

// FileVersion of one of Wine's own DLLs, read through the platform's own look-up.
std::string wineFileVersion(const char* module) {
  const std::string path = std::string("C:\\windows\\system32\\") + module;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
  std::vector<char> data(size);
  GetFileVersionInfoA(path.c_str(), 0, size, data.data());
  char* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.data(), "\\StringFileInfo\\040904b0\\FileVersion",
                      reinterpret_cast<void**>(&value), &length)) {
    return "";
  }
  return value;
}

TEST_F(ChkPellixTest, PassingModulesGiveOnlyTheClosingLineAndWithDTheirRows) {
  ASSERT_EQ(GetUserDefaultLangID(), 0x0409) << "the fixtures' tables assume English (US)";
  const std::string user32 = wineFileVersion("user32.dll");
  const std::string kernel32 = wineFileVersion("kernel32.dll");
  ASSERT_FALSE(user32.empty());
  // The install list comes from the "Data" directory, the IE list from the current directory.
  const std::string data = makeDirectory("data");
  setString(HKEY_LOCAL_MACHINE, kDataKey, "Data", data);
  writeFile("data\\installed_depends.dat", "user32.dll 5.0 0 File\r\nkernel32.dll,0,0,File\r\n");
  writeFile("ie_depends.dat", "chkfx_e4.dll 7.0 7.0.0.1 Product\n");

  // The version column is widened by every version read, shown or not.
  const size_t width = std::max<size_t>({11, user32.size(), kernel32.size()});
  RunResult result = run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_FALSE(result.waitForReturn);
  EXPECT_EQ(result.output, std::string("Pellix Version \n\n") + header(7, width) + kPassedAll);

  result = run({"/d"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output,
            std::string("Pellix Version \n\n") + header(12, width) +
                row("chkfx_e4.dll", "passed", "7.0.0.1", "7.0", "7.0.0.1", 12, width) +
                row("kernel32.dll", "passed", kernel32, "---", "---", 12, width) +
                row("user32.dll", "passed", user32, "5.0", "---", 12, width));
}

TEST_F(ChkPellixTest, VersionBoundsLookUpOrderAndMissingModules) {
  CopyFileA(fixture("chkfx_e4.dll").c_str(), (dir_ + "\\PELLIX.OCX").c_str(), FALSE);
  writeFile("ie_depends.dat",
            "PELLIX.OCX 0 0 Product\n"
            "chkfx_internal.dll 4.0 0 File\n"    // no FileVersion: InternalName 3.9.1
            "chkfx_internal.dll 0 5 Product\n"   // 5.0.0.1
            "chkfx_e4.dll 0 1.2.3.4 File\n"      // 040904E4
            "chkfx_cp0.dll 2.0 2 File\n"         // 04090000
            "chkfx_neutral.dll 0 3.4 Product\n"  // 000004E4: 3.5
            "chkfx_unicode.dll 4.1 0 File\n"     // 040904B0: 4.0
            "chkfx_nover.dll 9 9 File\n"
            "no_such_module.dll 1 2 File\n");
  RunResult result = run({"/i"});
  EXPECT_EQ(result.exitStatus, 0);
  // Without /d: missing modules and version failures, latest first; the name column is widened by
  // every module that did not pass ("chkfx_internal.dll").
  const size_t n = 18;
  EXPECT_EQ(result.output, "Pellix Version 7.0.0.1\n\n" + header(n) +
                               padded("no_such_module.dll", n + 3) + "MISSING \n" +
                               row("chkfx_unicode.dll", "TOO OLD", "4.0", "4.1", "---", n) +
                               row("chkfx_neutral.dll", "TOO NEW", "3.5", "---", "3.4", n) +
                               row("chkfx_internal.dll", "TOO NEW", "5.0.0.1", "---", "5", n) +
                               row("chkfx_internal.dll", "TOO OLD", "3.9.1", "4.0", "---", n));

  // With /d the passing rows and the module without a version resource appear too, and with /p
  // their paths; a missing module's row stays bare.
  result = run({"/i", "-D", "/p"});
  const std::string out = result.output;
  EXPECT_NE(out.find(padded("chkfx_nover.dll", n + 3) + "NO VERSION INFORMATION(" +
                     fixture("chkfx_nover.dll") + ")\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(padded("chkfx_cp0.dll", n + 3) + "passed    " + padded("2.0", 12) +
                     padded("2.0", 12) + padded("2", 12) + "(" + fixture("chkfx_cp0.dll") + ")\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(padded("no_such_module.dll", n + 3) + "MISSING \n"), std::string::npos);
  EXPECT_EQ(out.find("The system passed"), std::string::npos);
}

TEST_F(ChkPellixTest, InvalidImagesAndBrokenVersionResources) {
  std::string image(128, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  image[24] = 64;
  image[60] = 64;
  image.replace(64, 4, std::string("PE\0\0", 4));
  // Linked 2001-06-15 12:00:00 UTC: the same date in any time zone.
  image.replace(72, 4, std::string("\xc0\xf8\x29\x3b", 4));
  writeFile("good.dll", image);  // a valid image without a version resource
  const auto patched = [&image](size_t offset, std::string bytes) {
    std::string copy = image;
    copy.replace(offset, bytes.size(), bytes);
    return copy;
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"short.dll", image.substr(0, 63)},   {"nomz.dll", patched(0, "XZ")},
      {"reloc.dll", patched(24, "\x3f")},    // relocation table offset 63
      {"pastend.dll", patched(60, "\x7e")},  // new header at 126: its 4 bytes pass the end
      {"nope.dll", patched(64, "PX")},      {"empty.dll", ""},
  };
  std::string list;
  for (const Case& c : cases) {
    writeFile(c.name, c.bytes);
    list += std::string(c.name) + " 0 0 File\n";
  }
  makeDirectory("dir.dll");
  // A copy of a fixture whose FileVersion block claims to run past its string table.
  std::string broken = readFile(fixture("chkfx_e4.dll"));
  const std::string key("F\0i\0l\0e\0V\0e\0r\0s\0i\0o\0n\0\0\0", 24);
  const size_t at = broken.find(key);
  ASSERT_NE(at, std::string::npos);
  broken[at - 6] = '\xff';
  broken[at - 5] = '\x7f';
  writeFile("broken.dll", broken);
  writeFile("ie_depends.dat", list + "dir.dll 0 0 File\nbroken.dll 0 0 File\ngood.dll 1 0 File\n");

  const RunResult result = run({"/i", "/d", "/l"});
  for (const char* name :
       {"short.dll", "nomz.dll", "reloc.dll", "pastend.dll", "nope.dll", "empty.dll", "dir.dll"}) {
    EXPECT_NE(result.output.find(padded(name, 14) + "INVALID FILE\n"), std::string::npos)
        << name << "\n"
        << result.output;
  }
  // The broken version resource makes an otherwise valid image invalid; its link time still shows.
  EXPECT_NE(result.output.find(padded("broken.dll", 14) + "INVALID FILE"), std::string::npos);
  // A valid image shows its link time with /l.
  EXPECT_NE(result.output.find(padded("good.dll", 14) + "NO VERSION INFORMATION06/15/2001 "),
            std::string::npos)
      << result.output;
  // Without /d none of them is a failure of its bounds, so nothing is shown.
  EXPECT_NE(run({"/i"}).output.find(kPassedAll), std::string::npos);
}

}  // namespace
