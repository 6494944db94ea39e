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
#include "options.h"
#include "platform_text.h"
#include "registry_names.h"

namespace {

// Cuts the executable's path at its last backslash. The result has no trailing backslash, so
// callers add one before a file name.
std::string moduleDirectory() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string directory(path, length);
  return directory.substr(0, directory.rfind('\\'));
}

// Creates the key when it is absent, parents included; a null name sets the key's default value. A
// failed ASSERT_EQ returns from this helper only: the test is marked as failed, but its caller
// carries on.
void setString(HKEY root, const char* subkey, const char* name, const std::string& value) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(root, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size counts the terminator, so the value is stored terminated.
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
}

// Remembers a string value (or its absence) and puts it back.
class SavedValue {
 public:
  // A null name means the key's default value. It is kept as an empty string here and turned back
  // into null when the value is restored.
  SavedValue(HKEY root, const char* subkey, const char* name)
      : root_(root), subkey_(subkey), name_(name ? name : "") {
    char buffer[1024];
    DWORD size = sizeof(buffer);
    present_ =
        RegGetValueA(root, subkey, name, RRF_RT_REG_SZ, nullptr, buffer, &size) == ERROR_SUCCESS;
    // RegGetValueA guarantees a terminated string, so the buffer can be read as a C string.
    if (present_) value_ = buffer;
  }
  // Runs at the end of the scope, also when a failed ASSERT leaves the test early. A value that
  // did not exist before is deleted again rather than left behind.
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

// Gives each test an empty current directory and a known registry: no data key, and "htmlfile" as
// the web page handler, which selects the IE list. A test writes its lists and modules with the
// helpers, calls run() inside this process and compares the returned text with one put together by
// header(), row() and missingRows().
class ChkPellixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // GetTempPathA ends its result with a backslash, so the folder name follows directly. The
    // test's name keeps the directories of different tests apart.
    dir_ = std::string(temp) + "chkpx_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A run that was broken off can leave this directory behind, and CreateDirectoryA fails when
    // it already exists.
    removeTree(dir_);
    ASSERT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr));
    GetCurrentDirectoryA(MAX_PATH, previousDirectory_);
    SetCurrentDirectoryA(dir_.c_str());
    // A "Data" value left over would take precedence over the current directory when the install
    // list is looked for.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kDataKey);
    setString(HKEY_CLASSES_ROOT, kHtmlKey, nullptr, "htmlfile");
  }
  void TearDown() override {
    // Windows does not remove a directory that is a process's current one, so the earlier
    // directory comes back before removeTree runs.
    SetCurrentDirectoryA(previousDirectory_);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kDataKey);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kDataKey);
    removeTree(dir_);
  }

  // Wide, so that folders named outside the ANSI code page go too.
  static void removeTree(const std::string& path) { removeTree(widen(path)); }
  // Works depth first, because RemoveDirectoryW takes only an empty directory. For a path that
  // does not exist the search and the final call both fail without effect, which SetUp relies on
  // when there is nothing to clear.
  static void removeTree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        // Following these two entries would lead the recursion back into the same folder or up
        // into its parent.
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          removeTree(path + L"\\" + name);
        } else {
          DeleteFileW((path + L"\\" + name).c_str());
        }
      } while (FindNextFileW(find, &found));
      // An open search handle would keep the directory from going away in the call below.
      FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
  }

  // Writes a file below the test directory (relative names) or at an absolute path.
  std::string writeFile(const std::string& name, const std::string& bytes) {
    // A colon is taken as the sign of a drive letter: "C:\x\a.dat" is used as it stands, while
    // "a.dat" or "data\a.dat" goes below dir_.
    const std::string path = name.find(':') == std::string::npos ? dir_ + "\\" + name : name;
    // Binary mode keeps line breaks, NULs and image bytes as given. The temporary stream closes at
    // the end of this statement, so the file is complete before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Makes one level only, so a parent has to be made before its child, as with "ns3" and then
  // "ns3\Program".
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

  // Puts the program name at argv[0], since options are parsed from argv[1] on. The tool runs in
  // this process and sees the current directory and registry that the test has prepared.
  RunResult run(std::initializer_list<const char*> args = {}) {
    std::vector<const char*> argv{"CHKPellix"};
    argv.insert(argv.end(), args);
    return runDiagnostics(static_cast<int>(argv.size()), argv.data());
  }

  // Members are built before SetUp and destroyed after TearDown, so this one captures the handler
  // before SetUp overwrites it and puts it back last.
  SavedValue htmlHandler_{HKEY_CLASSES_ROOT, kHtmlKey, nullptr};
  std::string dir_;
  char previousDirectory_[MAX_PATH] = {};
};

// Fills up on the right and never cuts: "passed" at width 10 gets four blanks, while a text longer
// than the width is returned whole.
std::string padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// The two heading lines for a name column of nameWidth and version columns of versionWidth.
std::string header(size_t nameWidth = 7, size_t versionWidth = 11) {
  // Three blanks follow the widest name and one follows each version column. With the defaults the
  // columns are 10, 10, 12, 12 and 12 characters wide.
  const size_t n = nameWidth + 3;
  const size_t v = versionWidth + 1;
  return padded("Module", n) + padded("Status", 10) + padded("Version", v) +
         padded("Min Version", v) + padded("Max Version", v) + "\n" + padded("======", n) +
         padded("======", 10) + padded("=======", v) + padded("===========", v) +
         padded("===========", v) + "\n";
}

// One row of a module whose version was compared; a bound that was not given is passed as "---".
// Both widths must match those given to header() for the same report, or the columns will not line
// up.
std::string row(const std::string& name, const char* status, const std::string& version,
                const char* minimum, const char* maximum, size_t nameWidth = 7,
                size_t versionWidth = 11) {
  const size_t v = versionWidth + 1;
  return padded(name, nameWidth + 3) + padded(status, 10) + padded(version, v) +
         padded(minimum, v) + padded(maximum, v) + "\n";
}

// Expected when the report had no row to show. The blank before the line break is part of the
// text.
constexpr char kPassedAll[] = "The system passed all diagnostics \n";

// FileVersion of one of Wine's own DLLs, read through the platform's own look-up.
std::string wineFileVersion(const char* module) {
  const std::string path = std::string("C:\\windows\\system32\\") + module;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
  std::vector<char> data(size);
  GetFileVersionInfoA(path.c_str(), 0, size, data.data());
  char* value = nullptr;
  UINT length = 0;
  // The table name is the language 0409, US English, followed by code page 04b0, which is 1200 in
  // decimal, the Unicode one.
  if (!VerQueryValueA(data.data(), "\\StringFileInfo\\040904b0\\FileVersion",
                      reinterpret_cast<void**>(&value), &length)) {
    return "";
  }
  // value points into data, so the text has to be copied into the returned string before data is
  // destroyed, as happens here.
  return value;
}

// Runs the same two lists twice. Without options the passing modules are hidden and the closing
// line stands in their place; with /d their rows appear and the closing line goes.
TEST_F(ChkPellixTest, PassingModulesGiveOnlyTheClosingLineAndWithDTheirRows) {
  // The version look-ups try string tables under the user's language, so with another language the
  // expected strings would not be found.
  ASSERT_EQ(GetUserDefaultLangID(), 0x0409) << "the fixtures' tables assume English (US)";
  const std::string user32 = wineFileVersion("user32.dll");
  const std::string kernel32 = wineFileVersion("kernel32.dll");
  ASSERT_FALSE(user32.empty());
  // The install list comes from the "Data" directory, the IE list from the current directory.
  const std::string data = makeDirectory("data");
  setString(HKEY_LOCAL_MACHINE, kDataKey, "Data", data);
  // One entry is split by blanks and the other by commas, with CR LF after each; the parser takes
  // them all as separators. A bound of 0 means none and is shown as "---".
  writeFile("data\\installed_depends.dat", "user32.dll 5.0 0 File\r\nkernel32.dll,0,0,File\r\n");
  writeFile("ie_depends.dat", "chkfx_e4.dll 7.0 7.0.0.1 Product\n");

  // The version column is widened by every version read, shown or not.
  const size_t width = std::max<size_t>({11, user32.size(), kernel32.size()});
  // No module failed, so the name column keeps its starting width of 7.
  RunResult result = run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_FALSE(result.waitForReturn);
  EXPECT_EQ(result.output, std::string("Pellix Version \n\n") + header(7, width) + kPassedAll);

  // Now the names of passing modules count too: "kernel32.dll" has 12 characters. The install list
  // is checked before the IE list, and the rows run from the latest module to the first.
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
  // /i leaves out the install list, so ie_depends.dat is the only list read.
  RunResult result = run({"/i"});
  EXPECT_EQ(result.exitStatus, 0);
  // Without /d: missing modules and version failures, latest first; the name column is widened by
  // every module that did not pass ("chkfx_internal.dll").
  const size_t n = 18;
  // chkfx_nover.dll has no row here although both its bounds are 9: without a version resource
  // nothing is compared, and that status is shown only with /d.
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
  // The status text has 22 characters and overruns its column of 10, so the path follows it
  // without a blank.
  EXPECT_NE(out.find(padded("chkfx_nover.dll", n + 3) + "NO VERSION INFORMATION(" +
                     fixture("chkfx_nover.dll") + ")\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(padded("chkfx_cp0.dll", n + 3) + "passed    " + padded("2.0", 12) +
                     padded("2.0", 12) + padded("2", 12) + "(" + fixture("chkfx_cp0.dll") + ")\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(padded("no_such_module.dll", n + 3) + "MISSING \n"), std::string::npos);
  // The closing line belongs only to a report without rows.
  EXPECT_EQ(out.find("The system passed"), std::string::npos);
}

// Most cases change one thing in a good 128-byte image, so that a failure points to one check in
// checkImage. An empty file and a directory are listed as well.
TEST_F(ChkPellixTest, ImagesFailingTheHeaderChecksAreInvalidFiles) {
  // Only the fields that checkImage reads are filled in: "MZ", the relocation table offset at 24,
  // where 64 is the lowest accepted, the new header's offset at 60, and the signature at 64 to
  // which it points. The time stamp lies 8 bytes further, at 72.
  std::string image(128, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  // The fields are little-endian and the rest of the image is zero, so writing the lowest byte
  // sets the whole number.
  image[24] = 64;
  image[60] = 64;
  // The explicit length keeps the two NULs, at which a plain C string would end.
  image.replace(64, 4, std::string("PE\0\0", 4));
  // Linked 2001-06-15 12:00:00 UTC: the same date in any time zone.
  image.replace(72, 4, std::string("\xc0\xf8\x29\x3b", 4));
  writeFile("good.dll", image);  // a valid image without a version resource
  // Returns a changed copy and leaves image as it was. As many bytes are replaced as are put in,
  // so the size and the other offsets hold.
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
  // A directory under a listed name has to be reported as an invalid file, not as missing.
  makeDirectory("dir.dll");
  writeFile("ie_depends.dat", list + "dir.dll 0 0 File\ngood.dll 1 0 File\n");

  // /d is needed for good.dll, because a module without version information is otherwise left out,
  // and /l adds the link time.
  const RunResult result = run({"/i", "/d", "/l"});
  for (const char* name :
       {"short.dll", "nomz.dll", "reloc.dll", "pastend.dll", "nope.dll", "empty.dll", "dir.dll"}) {
    // The longest name, "pastend.dll", has 11 characters; with three blanks the column is 14 wide.
    EXPECT_NE(result.output.find(padded(name, 14) + "INVALID FILE\n"), std::string::npos)
        << name << "\n"
        << result.output;
  }
  // A valid image shows its link time with /l.
  EXPECT_NE(result.output.find(padded("good.dll", 14) + "NO VERSION INFORMATION06/15/2001 "),
            std::string::npos)
      << result.output;
}

// The whole report when every listed module is missing. Names are given in the order shown, latest
// first. The column starts at 7 and grows to the longest name: "from_installed.dll" has 18
// characters, so MISSING begins after 21.
std::string missingRows(const std::vector<std::string>& names) {
  size_t width = 7;
  for (const std::string& name : names) width = std::max(width, name.size());
  std::string rows = header(width);
  for (const std::string& name : names) rows += padded(name, width + 3) + "MISSING \n";
  return rows;
}

// Each list names one module that does not exist, so the MISSING rows tell which lists were read
// and in what order.
TEST_F(ChkPellixTest, ListSelectionFollowsOptionsAndTheWebPageHandler) {
  writeFile("installed_depends.dat", "from_installed.dll 1 0 File\n");
  writeFile("ie_depends.dat", "from_ie.dll 1 0 File\n");
  writeFile("netscape_depends.dat", "from_netscape.dll 1 0 File\n");
  struct Case {
    const char* handler;  // nullptr: no default value
    std::initializer_list<const char*> args;
    std::vector<std::string> rows;  // latest list first
  };
  // Without /n or /e the handler decides: "NetscapeMarkup" in exactly this spelling gives the
  // Netscape list, while the others tried here, or no handler, give the IE list. Either option
  // overrides the handler. Both together read both lists, the IE list first, so its row comes
  // second.
  const Case cases[] = {
      {"htmlfile", {}, {"from_ie.dll", "from_installed.dll"}},
      {"NetscapeMarkup", {}, {"from_netscape.dll", "from_installed.dll"}},
      {"netscapemarkup", {}, {"from_ie.dll", "from_installed.dll"}},  // case-sensitive
      {nullptr, {}, {"from_ie.dll", "from_installed.dll"}},
      {"htmlfile", {"/n"}, {"from_netscape.dll", "from_installed.dll"}},
      {"NetscapeMarkup", {"-e"}, {"from_ie.dll", "from_installed.dll"}},
      {"htmlfile", {"/N", "/e", "/i"}, {"from_netscape.dll", "from_ie.dll"}},
  };
  for (const Case& c : cases) {
    if (c.handler != nullptr) {
      setString(HKEY_CLASSES_ROOT, kHtmlKey, nullptr, c.handler);
    } else {
      // The handler set by the case before would otherwise still decide.
      RegDeleteKeyValueA(HKEY_CLASSES_ROOT, kHtmlKey, nullptr);
    }
    const RunResult result = run(c.args);
    EXPECT_EQ(result.output, "Pellix Version \n\n" + missingRows(c.rows))
        << (c.handler ? c.handler : "(none)");
    EXPECT_EQ(result.exitStatus, 0);
  }
}

// A list that is not found makes the run fail only when no later check follows it. The cases
// differ in which lists exist, where they lie and what comes after a missing one.
TEST_F(ChkPellixTest, DataDirectoryFirstAndMissingListsDecideTheError) {
  const std::string data = makeDirectory("data");
  struct Case {
    const char* what;
    const char* dataValue;  // nullptr: no "Data" value
    std::vector<std::pair<std::string, std::string>> files;
    std::initializer_list<const char*> args;
    std::string expected;  // after the version line
    int exitStatus;
  };
  // This path is absolute, so writeFile puts the file into the Data directory without adding dir_
  // again.
  const std::string inData = data + "\\installed_depends.dat";
  // In the second case the empty ie_depends.dat counts as found, so no error is reported. The list
  // " 1 2 File" holds three tokens; a group of fewer than four is dropped, so nothing is checked
  // and the run ends in a general failure rather than a missing file.
  const Case cases[] = {
      {"the Data directory wins over the current one",
       data.c_str(),
       {{inData, "from_data.dll 1 0 File"},
        {"installed_depends.dat", "from_cwd.dll 1 0 File"},
        {"ie_depends.dat", "from_ie.dll 1 0 File"}},
       {},
       missingRows({"from_ie.dll", "from_data.dll"}),
       0},
      {"a Data directory without the list falls back",
       "C:\\no\\such\\directory",
       {{"installed_depends.dat", "from_cwd.dll 1 0 File"}, {"ie_depends.dat", ""}},
       {},
       missingRows({"from_cwd.dll"}),
       0},
      {"the last list missing after checks",
       nullptr,
       {{"installed_depends.dat", "from_cwd.dll 1 0 File"}},
       {"/e"},
       "Error: File not found\n",
       1},
      {"a missing list followed by a check",
       nullptr,
       {{"ie_depends.dat", "from_ie.dll 1 0 File"}},
       {},
       missingRows({"from_ie.dll"}),
       0},
      {"no entry at all",
       nullptr,
       {{"ie_depends.dat", " 1 2 File"}},
       {"/i"},
       "Error: General failure\n",
       1},
      {"no list at all", nullptr, {}, {}, "Error: File not found\n", 1},
  };
  for (const Case& c : cases) {
    if (c.dataValue != nullptr) setString(HKEY_LOCAL_MACHINE, kDataKey, kDataValue, c.dataValue);
    std::vector<std::string> written;
    // The paths are kept because each case has to start without the lists and the "Data" value of
    // the one before; both are removed at the end of the loop.
    for (const auto& [name, text] : c.files) written.push_back(writeFile(name, text));
    const RunResult result = run(c.args);
    EXPECT_EQ(result.output, "Pellix Version \n\n" + c.expected) << c.what;
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.what;
    for (const std::string& path : written) DeleteFileA(path.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kDataKey);
  }
}

// The keywords in this list stand for browsers, not files: each is resolved through the registry
// to an executable, which is then checked against the entry's bounds. The executables are copies
// of fixtures, so their versions are known. The list has "netscape3" in small letters and another
// test has "Netscape3"; both work.
TEST_F(ChkPellixTest, BrowserKeywordsFindTheBrowsersThroughTheRegistry) {
  // This key may belong to the Wine installation itself, so its default value is put back at the
  // end of the test, after being deleted and replaced below.
  const SavedValue appPath(HKEY_LOCAL_MACHINE, kIeAppPathKey, nullptr);
  // Success would mean that the key was there before. It decides which of the two IExplorer
  // keywords applies, and the first half of the test needs it absent.
  ASSERT_NE(RegDeleteTreeA(HKEY_LOCAL_MACHINE, kIe4SetupKey), ERROR_SUCCESS)
      << "the prefix should have no IE4 setup key";
  // Builds a browser folder below dir_ with a Program subfolder, copies a fixture to the given
  // file in it and returns the folder. For Netscape that folder becomes the "Install Directory"
  // value, below which Program\NETSCAPE.EXE is expected.
  const auto install = [&](const char* folder, const char* fixtureName, const char* file) {
    makeDirectory(folder);
    makeDirectory(std::string(folder) + "\\Program");
    const std::string target = dir_ + "\\" + folder + "\\" + file;
    CopyFileA(fixture(fixtureName).c_str(), target.c_str(), FALSE);
    return dir_ + "\\" + folder;
  };
  const std::string ns3 = install("ns3", "chkfx_e4.dll", "Program\\NETSCAPE.EXE");        // 1.2.3.4
  const std::string ns4 = install("ns4", "chkfx_internal.dll", "Program\\NETSCAPE.EXE");  // 3.9.1
  // Not named IEXPLORE.EXE: Wine answers version queries for that name from its own browser.
  install("ie", "chkfx_neutral.dll", "browser.exe");  // file 3.0, product 3.5
  // The bound 3.2 tells the two versions of the IE fixture apart: the file version 3.0 would pass,
  // and the product version 3.5 is too new.
  writeFile("ie_depends.dat",
            "netscape3 0 1.0 File\n"
            "Netscape4 6 0 File\n"
            "IExplorer3 0 3.2 File\n"  // compares the product version all the same
            "IExplorer4 0 0.1 File\n");

  // Without the browsers' keys every keyword does nothing, and nothing counts as checked.
  RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kIeAppPathKey, nullptr);
  EXPECT_EQ(run({"/i"}).output, "Pellix Version \n\nError: General failure\n");

  setString(HKEY_CURRENT_USER, kNetscape3Key, kInstallDirectoryValue, ns3);
  // Netscape 4: the first version whose "Main" subkey opens decides.
  setString(HKEY_LOCAL_MACHINE, (std::string(kNetscape4Key) + "\\4.01 (en)").c_str(), "Other", "");
  // 4.01 has no Main subkey and is passed over, so 4.5 decides and leads to version 3.9.1. Taking
  // 4.7 instead would lead to the ns3 folder and show 1.2.3.4.
  setString(HKEY_LOCAL_MACHINE, (std::string(kNetscape4Key) + "\\4.5 (en)\\Main").c_str(),
            kInstallDirectoryValue, ns4);
  setString(HKEY_LOCAL_MACHINE, (std::string(kNetscape4Key) + "\\4.7 (en)\\Main").c_str(),
            kInstallDirectoryValue, ns3);
  setString(HKEY_LOCAL_MACHINE, kIeAppPathKey, nullptr, dir_ + "\\ie\\browser.exe");
  const size_t n = 12;
  RunResult result = run({"/i"});
  // Four entries give three rows, since "IExplorer4" does nothing while the IE4 setup key is
  // absent.
  EXPECT_EQ(result.output, "Pellix Version \n\n" + header(n) +
                               row("browser.exe", "TOO NEW", "3.5", "---", "3.2", n) +
                               row("NETSCAPE.EXE", "TOO OLD", "3.9.1", "6", "---", n) +
                               row("NETSCAPE.EXE", "TOO NEW", "1.2.3.4", "---", "1.0", n));
  // With the IE4 setup key only "IExplorer4" checks Internet Explorer.
  setString(HKEY_LOCAL_MACHINE, kIe4SetupKey, "Marker", "");
  result = run({"/i"});
  // Cutting at the first Netscape row leaves the heading and whatever precedes that row. The
  // maximum 0.1 belongs to the "IExplorer4" entry, and a second row for browser.exe would make the
  // comparison fail.
  EXPECT_EQ(
      result.output.substr(0, result.output.find("NETSCAPE")),
      "Pellix Version \n\n" + header(n) + row("browser.exe", "TOO NEW", "3.5", "---", "0.1", n));

  // TearDown removes only the data key, so the keys made here are deleted here. An IE4 setup key
  // left behind would fail the assertion at the start of the next run.
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, kIe4SetupKey);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kIe4SetupKey);
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, kNetscape4Key);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kNetscape4Key);
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Netscape");
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Netscape");
}

// Exceeds three limits in one run: the size of a list, the length of a token and the length of a
// path built from the registry. What is over its limit gets a line and is skipped, while the other
// entries are still checked.
TEST_F(ChkPellixTest, BadListsAndOverlongNamesGetALineNamingListAndEntry) {
  // One byte more than kMaxListBytes.
  writeFile("netscape_depends.dat", std::string(1024 * 1024 + 1, ' '));
  // The overlong entry keeps its number, so the Netscape3 entry after it is reported as entry 3
  // and last.dll is still read as four tokens of its own.
  writeFile("ie_depends.dat", "first.dll 1 0 File\n" + std::string(300, 'x') +
                                  " 1 0 File\n"
                                  "Netscape3 1 0 File\n"
                                  "last.dll 1 0 File\n");
  // The folder alone has 243 characters and fits. With "\Program\NETSCAPE.EXE", another 21, the
  // path comes to 264 and passes the limit of 259.
  setString(HKEY_CURRENT_USER, kNetscape3Key, kInstallDirectoryValue,
            "C:\\" + std::string(240, 'd'));
  const RunResult result = run({"/i", "/e", "/n"});
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Netscape");
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Netscape");
  // The messages come before the version line, in the order of reading, whereas the rows run from
  // the latest module to the first. The skipped entries leave no row.
  EXPECT_EQ(result.output,
            "List \"ie_depends.dat\", entry 2: token longer than 259 characters; entry skipped\n"
            "List \"ie_depends.dat\", entry 3: path longer than 259 characters; entry skipped\n"
            "List \"netscape_depends.dat\": larger than 1048576 bytes; list skipped\n"
            "Pellix Version \n\n" +
                missingRows({"last.dll", "first.dll"}));
  EXPECT_EQ(result.exitStatus, 0);
}

// /v adds the first name from kVersionNames that the module holds. CompanyName heads that array,
// so it is shown wherever it exists. "-V" also checks the other prefix and the capital letter.
TEST_F(ChkPellixTest, VerboseLineFollowsEachShownModule) {
  writeFile("ie_depends.dat",
            "chkfx_cp0.dll 0 0 File\n"  // no CompanyName: its first name is FileVersion
            "chkfx_e4.dll 0 0 Product\n");
  const RunResult result = run({"/i", "/d", "-V"});
  const size_t n = 13;
  EXPECT_EQ(result.output, "Pellix Version \n\n" + header(n) +
                               row("chkfx_e4.dll", "passed", "7.0.0.1", "---", "---", n) +
                               "  CompanyName Tamsel Fixtures\n" +
                               row("chkfx_cp0.dll", "passed", "2.0", "---", "---", n) +
                               "  FileVersion 2.0\n");
}

// An installation folder may hold letters of several scripts, which no ANSI code page has together:
// the lists open from such a "Data" folder and a module is found, checked and shown in one.
TEST_F(ChkPellixTest, FoldersOutsideTheAnsiCodePageWork) {
  const std::wstring data = widen(dir_) + L"\\Пеликс Ωμέγα's Client";
  const std::wstring modules = data + L"\\модули";
  ASSERT_TRUE(CreateDirectoryW(data.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(modules.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW(widen(fixture("chkfx_e4.dll")).c_str(),
                        (modules + L"\\chkfx_wide.dll").c_str(), FALSE));
  // Opens the file through the wide call, because the narrow paths of writeFile cannot carry these
  // folder names. A failed ASSERT_NE leaves only the lambda, not the test.
  const auto write = [](const std::wstring& path, const std::string& text) {
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
  };
  write(data + L"\\installed_depends.dat", "chkfx_wide.dll 7.0 0 Product\n");
  // An empty list still counts as found; without it the run would end in "File not found" after
  // the install list.
  write(data + L"\\ie_depends.dat", "");
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDataKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  // The wide call stores the folder's letters unchanged. The size is in bytes and includes the
  // terminator, hence one more character times sizeof(wchar_t).
  RegSetValueExW(key, L"Data", 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                 static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  // The copied module lies in this folder alone, so the search has to find it through the current
  // directory.
  ASSERT_TRUE(SetCurrentDirectoryW(modules.c_str()));

  RunResult result = run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, "Pellix Version \n\n" + header(7) + kPassedAll);
  result = run({"/d", "/p"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.output.find(padded("chkfx_wide.dll", 17) + padded("passed", 10) + "7.0.0.1"),
            std::string::npos)
      << result.output;
  // The path has to come out in UTF-8 with its letters intact; a detour through the ANSI code page
  // would turn some of them into '?'.
  EXPECT_NE(result.output.find("(" + narrow(modules) + "\\chkfx_wide.dll)"), std::string::npos)
      << result.output;
  SetCurrentDirectoryA(dir_.c_str());
}

// A found module that cannot be used, or a list that cannot be read whole, must never end in the
// closing line that claims a pass.
TEST_F(ChkPellixTest, UnusableModulesAndCutListsAreNotReportedAsPasses) {
  // A copy of a fixture whose FileVersion block claims to run past its string table.
  std::string broken = readFile(fixture("chkfx_e4.dll"));
  // The key as it is stored in UTF-16: 11 letters of two bytes and a two-byte terminator make 24
  // bytes. The explicit length keeps the NULs in the search text.
  const std::string key("F\0i\0l\0e\0V\0e\0r\0s\0i\0o\0n\0\0\0", 24);
  const size_t at = broken.find(key);
  ASSERT_NE(at, std::string::npos);
  // A block's length field lies six bytes before its key. The bytes ff 7f make it 32767, more than
  // is left in the string table, so readBlock refuses the block and the look-up reports malformed.
  broken[at - 6] = '\xff';
  broken[at - 5] = '\x7f';
  writeFile("broken.dll", broken);
  // A hundred bytes hold the whole DOS header, so this copy fails only at the new header, which
  // lies past the cut.
  writeFile("truncated.dll", readFile(fixture("chkfx_e4.dll")).substr(0, 100));
  writeFile("text.dll", "not a module at all\r\n");
  const std::string garbage = "chkfx_garbage.dll";  // its version resource is plain text
  const std::string version = "Pellix Version \n\n";
  // "first.dll 1 0 File" in UTF-16 with its byte order mark.
  const char utf16List[] =
      "\xff\xfe"
      "f\0i\0r\0s\0t\0.\0d\0l\0l\0 \0"
      "1\0 \0"
      "0\0 \0F\0i\0l\0e\0";
  struct Case {
    const char* what;
    std::string list;  // as ie_depends.dat
    std::initializer_list<const char*> args;
    std::string output;
    int exitStatus;
  };
  // An unreadable version counts as empty, which compares as 0 and so falls below 1.0. In
  // broken.dll, CompanyName comes before the damaged block and is still found. In the NUL cases
  // the first line has 19 bytes, so the NUL is at offset 19. The UTF-16 list has two mark bytes
  // and an "f" before its first NUL, at offset 3; that single token makes no entry.
  const Case cases[] = {
      {"unreadable version strings are an empty version, below a minimum",
       garbage + " 1.0 0 File\n",
       {},
       version + header(17) + row(garbage, "TOO OLD", "", "1.0", "---", 17),
       0},
      {"unreadable version strings without bounds pass",
       garbage + " 0 0 Product\n",
       {"/d", "/v"},
       version + header(17) + row(garbage, "passed", "", "---", "---", 17),
       0},
      {"a block that lies hides the file version, not the names before it",
       "broken.dll 2.0 0 File\n",
       {"/v"},
       version + header(10) + row("broken.dll", "TOO OLD", "", "2.0", "---", 10) +
           "  CompanyName Tamsel Fixtures\n",
       0},
      {"invalid images show without /d",
       "truncated.dll 1 0 File\ntext.dll 0 0 File\nchkfx_e4.dll 0 0 File\n",
       {},
       version + header(13) + padded("text.dll", 16) + "INVALID FILE\n" +
           padded("truncated.dll", 16) + "INVALID FILE\n",
       0},
      {"a NUL ends the list with a warning",
       std::string("first.dll 1 0 File\n\0second.dll 1 0 File\n", 40),
       {},
       "List \"ie_depends.dat\": text ends at a NUL byte at offset 19; the rest is ignored\n" +
           version + missingRows({"first.dll"}),
       0},
      {"NULs that end the list lose nothing",
       std::string("first.dll 1 0 File\n\0\0", 21),
       {},
       version + missingRows({"first.dll"}),
       0},
      {"a UTF-16 list yields no entry",
       std::string(utf16List, sizeof utf16List - 1),
       {},
       "List \"ie_depends.dat\": text ends at a NUL byte at offset 3; the rest is ignored\n" +
           version + "Error: General failure\n",
       1},
  };
  for (const Case& c : cases) {
    writeFile("ie_depends.dat", c.list);
    // run() takes an initializer list, which cannot be joined with "/i", so the arguments are put
    // together here.
    std::vector<const char*> args{"CHKPellix", "/i"};
    args.insert(args.end(), c.args);
    const RunResult result = runDiagnostics(static_cast<int>(args.size()), args.data());
    EXPECT_EQ(result.output, c.output) << c.what;
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.what;
  }
}

// Runs the real executable with stdin from a file; returns its exit status and output.
int runProgram(const std::string& directory, const std::string& args, const std::string& input,
               std::string& output) {
  // The handles must be inheritable, and CreateProcessA must be told to pass them on, for the
  // program to read and write these files.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  const std::string inPath = directory + "\\stdin.txt";
  const std::string outPath = directory + "\\stdout.txt";
  std::ofstream(inPath, std::ios::binary) << input;
  HANDLE in = CreateFileA(inPath.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0,
                          nullptr);
  HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           0, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  // Without this flag the three handles set below would be ignored.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION process{};
  // The quotes keep a directory with blanks in its name from being split into several arguments.
  std::string commandLine = "\"" + moduleDirectory() + "\\CHKPellix.exe\" " + args;
  // Returned when the program cannot be started; the tests expect 0 or 1, so 99 shows up as a
  // failure.
  DWORD exitCode = 99;
  // The program starts in the given directory, where it looks for its lists. The command line has
  // to be a writable buffer, hence data() on a string that is not const.
  if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                     directory.c_str(), &startup, &process)) {
    // Waits 30 seconds at most. For a program still running then, the exit code reads as
    // STILL_ACTIVE, 259, which fails the comparison instead of blocking the tests.
    WaitForSingleObject(process.hProcess, 30000);
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(in);
  CloseHandle(out);
  // Binary mode keeps the CR LF pairs, which the expected texts get from crlf().
  std::ifstream read(outPath, std::ios::binary);
  output.assign(std::istreambuf_iterator<char>(read), {});
  return static_cast<int>(exitCode);
}

// Standard output is in text mode, so every line break reaches the file as CR LF.
std::string crlf(const std::string& text) {
  std::string out;
  for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// Covers what run() cannot show: the exit status of the process, the text as it reaches redirected
// output, and the wait at the end.
TEST_F(ChkPellixTest, ProgramExitStatusUsageAndWaitForReturn) {
  std::string output;
  // Parsing stops at the unknown "/x", so "/v" is not reached. The message names the letter
  // without its prefix.
  EXPECT_EQ(runProgram(dir_, "/d /x /v", "", output), 1);
  EXPECT_EQ(output, crlf(std::string("Unrecognized option: \"x\"\n") + kUsageText));
  // A request for help prints the usage alone, but it ends with status 1 as well.
  EXPECT_EQ(runProgram(dir_, "/?", "", output), 1);
  EXPECT_EQ(output, crlf(kUsageText));
  // The directory holds no list yet, so the run ends in the error for a missing file.
  EXPECT_EQ(runProgram(dir_, "/i", "", output), 1);
  EXPECT_EQ(output, crlf("Pellix Version \n\nError: File not found\n"));

  writeFile("ie_depends.dat", "chkfx_e4.dll 0 0 File\n");
  // The line break in the input file answers the prompt that /w prints after the report, so the
  // program ends by itself with status 0.
  EXPECT_EQ(runProgram(dir_, "/i /w", "\n", output), 0);
  EXPECT_EQ(output,
            crlf("Pellix Version \n\n" + header(7) + kPassedAll + "\nPress return to continue \n"));
}

}  // namespace
