/*
 * Carries out one complete run: chooses the dependency lists, reads them, judges the modules they
 * name and returns the text and exit status. runDiagnostics parses the options, then has one
 * Diagnostics object read up to three lists in turn. A usable entry passes from readList through
 * processEntry, either directly or by way of a browser's registry keys, to checkModule, which adds
 * one result to the report. Messages, results, product version and run status build up in that
 * object across the lists, so they are fetched only after the last list is read. An unusable list
 * or entry is skipped and the run goes on.
 */
#include "diagnostics_run.h"

#include <windows.h>

#include "dependency_list.h"
#include "module_check.h"
#include "module_report.h"
#include "options.h"
#include "platform_text.h"
#include "registry_lookup.h"
#include "registry_names.h"
#include "win/handles.h"
using win::ScopedHandle;
using win::ScopedKey;
using win::ScopedMapView;

namespace {

constexpr char kInstallList[] = "installed_depends.dat";
constexpr char kIeList[] = "ie_depends.dat";
constexpr char kNetscapeList[] = "netscape_depends.dat";

constexpr char kNetscapeExecutable[] = "\\Program\\NETSCAPE.EXE";
// The module whose version the report's first line names.
constexpr char kProductModule[] = "PELLIX.OCX";
// Lists whose size is not known are read in chunks of this size.
constexpr DWORD kReadChunk = 10000;
// MAX_PATH is 260 and includes the terminating NUL, which leaves 259 characters for the path
// itself.
constexpr size_t kMaxPathLength = MAX_PATH - 1;

// Path lengths count the platform's (wide) characters, not the bytes of their UTF-8 form.
bool pathTooLong(const std::string& path) {
  // A letter such as é takes two bytes in UTF-8 but counts once here, so a path is not refused for
  // its accents.
  return widen(path).size() > kMaxPathLength;
}

class Diagnostics {
 public:
  void readList(const char* name);
  int runStatus() const { return runStatus_; }
  const std::string& productVersion() const { return productVersion_; }
  const ModuleReport& report() const { return report_; }
  std::string& output() { return output_; }

 private:
  ScopedHandle openList(const char* name, std::string& path) const;
  bool readWholeFile(HANDLE file, std::string& data) const;
  void processEntry(const std::string& list, const DependencyEntry& entry);
  void checkBrowser(const std::string& list, const DependencyEntry& entry,
                    const std::string& directory, RegistryRead read);
  void checkNetscape4(const std::string& list, const DependencyEntry& entry);
  void checkModule(const std::string& name, const std::string& minimum, const std::string& maximum,
                   bool compareFileVersion);
  void skipEntry(const std::string& list, unsigned number, const char* why);

  ModuleReport report_;
  std::string output_;
  std::string productVersion_;
  // The latest event decides: checkModule sets success, and a list that opens nowhere sets file
  // not found. The starting value remains when lists open but no entry reaches checkModule, so
  // such a run ends as an error.
  int runStatus_ = kRunGeneralFailure;
};

// The list in the "Data" directory when it opens there, else in the current directory.
ScopedHandle Diagnostics::openList(const char* name, std::string& path) const {
  const auto open = [](const std::string& candidate) {
    return ScopedHandle(CreateFileW(widen(candidate).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  std::string directory;
  if (readRegistryString(HKEY_LOCAL_MACHINE, kDataKey, kDataValue, MAX_PATH, directory) ==
      RegistryRead::ok) {
    path = directory + "\\" + name;
    // A "Data" directory too long to hold the name counts as one where the list cannot open.
    if (!pathTooLong(path)) {
      ScopedHandle file = open(path);
      if (file) return file;
    }
  }
  // path always names the candidate tried last, so the messages of readList show which of the two
  // places the list came from.
  path = name;
  return open(path);
}

// Reads to the end in chunks, but no further than one chunk past the largest list accepted.
bool Diagnostics::readWholeFile(HANDLE file, std::string& data) const {
  data.clear();
  // Going on until the size exceeds the limit lets checkListText see that a list is too large.
  // Below the limit, a file of 25,000 bytes typically takes reads of 10,000, 10,000 and 5,000
  // bytes, then one of 0 bytes that ends the loop.
  while (data.size() <= kMaxListBytes) {
    const size_t used = data.size();
    data.resize(used + kReadChunk);
    DWORD got = 0;
    const BOOL ok = ReadFile(file, data.data() + used, kReadChunk, &got, nullptr);
    // Cuts off the zero bytes that the resize added beyond what was read. Left in, they would pass
    // for a NUL in the list's text, and the size would no longer mark where the next chunk goes.
    data.resize(used + got);
    if (!ok) return false;
    if (got == 0) break;
  }
  return true;
}

void Diagnostics::readList(const char* name) {
  std::string path;
  const ScopedHandle file = openList(name, path);
  if (!file) {
    runStatus_ = kRunFileNotFound;
    return;
  }
  std::string data;
  if (!readWholeFile(file.get(), data)) {
    // Unlike a list that cannot be opened, this leaves the run status alone; only the message
    // tells of it.
    output_ += "List \"" + path + "\": cannot be read; list skipped\n";
    return;
  }
  switch (checkListText(data)) {
    case ListTextCheck::tooLarge:
      output_ += "List \"" + path + "\": larger than " + std::to_string(kMaxListBytes) +
                 " bytes; list skipped\n";
      return;
    case ListTextCheck::ok:
      break;
  }
  const ListText text = listTextBeforeNul(data);
  if (text.cutAtNul) {
    output_ += "List \"" + path + "\": text ends at a NUL byte at offset " +
               std::to_string(text.text.size()) + "; the rest is ignored\n";
  }
  for (const DependencyEntry& entry : parseDependencyList(text.text)) processEntry(path, entry);
}

void Diagnostics::skipEntry(const std::string& list, unsigned number, const char* why) {
  output_ +=
      "List \"" + list + "\", entry " + std::to_string(number) + ": " + why + "; entry skipped\n";
}

void Diagnostics::processEntry(const std::string& list, const DependencyEntry& entry) {
  if (entry.tokenTooLong) {
    skipEntry(list, entry.number, "token longer than 259 characters");
    return;
  }
  const char* target = entry.target.c_str();
  if (lstrcmpiA(target, "Netscape3") == 0) {
    std::string directory;
    const RegistryRead read = readRegistryString(HKEY_CURRENT_USER, kNetscape3Key,
                                                 kInstallDirectoryValue, MAX_PATH, directory);
    checkBrowser(list, entry, directory, read);
  } else if (lstrcmpiA(target, "Netscape4") == 0) {
    checkNetscape4(list, entry);
  } else if (lstrcmpiA(target, "IExplorer3") == 0 || lstrcmpiA(target, "IExplorer4") == 0) {
    ScopedKey setup;
    const bool ie4 = setup.open(HKEY_LOCAL_MACHINE, kIe4SetupKey);
    // Only the entry for the installed generation goes on; the other is dropped without a message.
    // With the IE 4 setup key present, ie4 is true: "IExplorer3" gives true != false and returns,
    // while "IExplorer4" gives true != true and is checked.
    if (ie4 != (lstrcmpiA(target, "IExplorer4") == 0)) return;
    std::string path;
    const RegistryRead read =
        readRegistryString(HKEY_LOCAL_MACHINE, kIeAppPathKey, nullptr, MAX_PATH, path);
    if (read == RegistryRead::tooLong)
      skipEntry(list, entry.number, "path longer than 259 characters");
    if (read != RegistryRead::ok) return;
    // The browser's own version is its product version, whatever the list asks for.
    checkModule(path, entry.minimum, entry.maximum, false);
  } else {
    // The list holds ANSI text, while searchModule and the report work with UTF-8. A kind of
    // "File", in any case, selects the file version; any other kind selects the product version.
    checkModule(ansiToUtf8(entry.target), entry.minimum, entry.maximum,
                lstrcmpiA(entry.kind.c_str(), "File") == 0);
  }
}

// Netscape's executable below its install directory, when the registry names one.
void Diagnostics::checkBrowser(const std::string& list, const DependencyEntry& entry,
                               const std::string& directory, RegistryRead read) {
  std::string path = directory + kNetscapeExecutable;
  // The directory alone may fit while the whole path does not: the executable's part adds 21
  // characters, so a directory of 238 just reaches 259 and one of 239 is skipped. A missing
  // registry value returns below without a message, since that browser is simply not installed.
  if (read == RegistryRead::tooLong || (read == RegistryRead::ok && pathTooLong(path))) {
    skipEntry(list, entry.number, "path longer than 259 characters");
    return;
  }
  if (read != RegistryRead::ok) return;
  checkModule(path, entry.minimum, entry.maximum, lstrcmpiA(entry.kind.c_str(), "File") == 0);
}

// The first installed version (by subkey index) whose "Main" subkey opens decides.
void Diagnostics::checkNetscape4(const std::string& list, const DependencyEntry& entry) {
  ScopedKey versions;
  if (!versions.open(HKEY_LOCAL_MACHINE, kNetscape4Key)) return;
  for (DWORD index = 0;; ++index) {
    wchar_t subkey[MAX_PATH];
    // The call takes the buffer size in length and overwrites it with the name's length, so it
    // must be set afresh for each subkey.
    DWORD length = MAX_PATH;
    const LONG result =
        RegEnumKeyExW(versions.get(), index, subkey, &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_MORE_DATA) continue;  // no key name is this long; not one of ours
    if (result != ERROR_SUCCESS) return;
    ScopedKey main;
    const std::wstring mainKey = std::wstring(subkey, length) + L"\\Main";
    if (RegOpenKeyExW(versions.get(), mainKey.c_str(), 0, KEY_READ, main.put()) != ERROR_SUCCESS) {
      (void)main.release();
      continue;
    }
    std::string directory;
    const RegistryRead read =
        readRegistryString(main.get(), kInstallDirectoryValue, MAX_PATH, directory);
    // The search ends here even if this version's install directory could not be read; later
    // subkeys are not tried.
    checkBrowser(list, entry, directory, read);
    return;
  }
}

void Diagnostics::checkModule(const std::string& name, const std::string& minimum,
                              const std::string& maximum, bool compareFileVersion) {
  ModuleEntry entry;
  // These are the bounds as the report shows them; the comparison below uses the list's own text.
  entry.minimum = shownBound(minimum);
  entry.maximum = shownBound(maximum);
  entry.compareFileVersion = compareFileVersion;
  entry.found = searchModule(name, entry.fullPath);
  std::string version;
  if (!entry.found) {
    entry.fullPath = name;
    // A module that is not on the search path is reported under its listed name and shares the
    // status of one that is too old.
    entry.status = ModuleStatus::tooOld;
  } else {
    const ModuleFacts facts = inspectModule(entry.fullPath, compareFileVersion);
    if (facts.hasWriteTime) entry.writeTime = facts.writeTime;
    if (facts.validImage && facts.hasLinkTime) entry.linkTime = facts.linkTime;
    // This test has to come first: inspectModule reads the version resource only of a valid image,
    // so a broken file would otherwise be reported as having no version information.
    if (!facts.validImage) {
      entry.status = ModuleStatus::invalidFile;
    } else if (!facts.hasVersionResource) {
      entry.status = ModuleStatus::noVersionInformation;
    } else {
      entry.hasVersionResource = true;
      // The local copy is needed because entry is moved into the report before the product version
      // is taken.
      entry.version = version = facts.version;
      entry.verbose = facts.verbose;
      entry.status = report_.compareWithBounds(version, minimum, maximum);
    }
  }
  report_.add(std::move(entry));
  // One checked entry, even for a module that was not found, is enough for the report to be
  // printed, unless a later list fails to open.
  runStatus_ = kRunNoError;
  if (name == kProductModule) productVersion_ = version;
}

}  // namespace

RunResult runDiagnostics(int argc, const char* const* argv) {
  RunResult result;
  Options options;
  std::string usage;
  if (!parseOptions(argc, argv, options, usage)) {
    result.output = usage;
    result.exitStatus = 1;
    return result;
  }
  bool ieList = options.ieList;
  bool netscapeList = options.netscapeList;
  // With neither browser list requested, the registered handler for HTML decides. A handler that
  // cannot be read, or that lacks "Netscape" in exactly this spelling, selects the Internet
  // Explorer list.
  if (!ieList && !netscapeList) {
    std::string handler;
    const bool read = readRegistryString(HKEY_CLASSES_ROOT, kHtmlKey, nullptr, kHtmlHandlerBytes,
                                         handler) == RegistryRead::ok;
    netscapeList = read && handler.find("Netscape") != std::string::npos;
    ieList = !netscapeList;
  }
  Diagnostics diagnostics;
  if (!options.skipInstallList) diagnostics.readList(kInstallList);
  if (ieList) diagnostics.readList(kIeList);
  if (netscapeList) diagnostics.readList(kNetscapeList);

  // The buffer already holds the messages about skipped lists and entries, so they appear ahead of
  // the version line.
  std::string& out = diagnostics.output();
  out += "Pellix Version " + diagnostics.productVersion() + "\n\n";
  if (diagnostics.runStatus() != kRunNoError) {
    out += std::string("Error: ") + runStatusText(diagnostics.runStatus()) + "\n";
    // The report is left out in this case, and so is the wait for a key, even if the option asked
    // for it.
    result.exitStatus = 1;
  } else {
    out += diagnostics.report().format(options);
    if (options.waitForReturn) {
      out += "\nPress return to continue \n";
      result.waitForReturn = true;
    }
  }
  result.output = std::move(out);
  return result;
}
