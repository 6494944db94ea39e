#include "module_check.h"

#include <windows.h>

#include <vector>

#include "image_check.h"
#include "platform_text.h"
#include "version_resource.h"
#include "win/handles.h"
using win::ScopedHandle;
using win::ScopedKey;
using win::ScopedMapView;

namespace {

// 100-ns intervals from 1601-01-01 (FILETIME) to 1970-01-01 (image time stamps).
constexpr unsigned long long kUnixEpochAsFileTime = 116444736000000000ULL;
constexpr unsigned long long kFileTimeUnitsPerSecond = 10000000ULL;

bool toLocalTime(const FILETIME& utc, LocalTime& local) {
  SYSTEMTIME utcTime;
  SYSTEMTIME localTime;
  if (!FileTimeToSystemTime(&utc, &utcTime) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utcTime, &localTime)) {
    return false;
  }
  local = {localTime.wYear, localTime.wMonth,  localTime.wDay,
           localTime.wHour, localTime.wMinute, localTime.wSecond};
  return true;
}

FILETIME fromUnixTime(unsigned long seconds) {
  const unsigned long long units = kUnixEpochAsFileTime + seconds * kFileTimeUnitsPerSecond;
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(units);
  time.dwHighDateTime = static_cast<DWORD>(units >> 32);
  return time;
}

// The image check over a read-only view of exactly the file's size, so nothing past it is read.
void checkMappedImage(const std::string& path, ModuleFacts& facts) {
  const ScopedHandle file(CreateFileW(widen(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart < LONGLONG{kMinImageSize} ||
      static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX) {
    return;
  }
  // The mapping is made exactly as large as the size read: should the file have shrunk since,
  // the mapping fails instead of reaching past the file's end.
  const ScopedHandle mapping(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY,
                                                static_cast<DWORD>(size.QuadPart >> 32),
                                                static_cast<DWORD>(size.QuadPart), nullptr));
  if (!mapping) return;
  const ScopedMapView view(
      MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size.QuadPart)));
  if (view.data() == nullptr) return;
  const ImageCheck image = checkImage(view.data(), static_cast<size_t>(size.QuadPart));
  facts.validImage = image.valid;
  if (image.hasLinkTime)
    facts.hasLinkTime = toLocalTime(fromUnixTime(image.linkTime), facts.linkTime);
}

std::string toUtf8(const std::u16string& text) {
  return narrow(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

void readVersionResource(const std::string& path, bool compareFileVersion, ModuleFacts& facts) {
  DWORD ignored = 0;
  const std::wstring widePath = widen(path);
  const DWORD size = GetFileVersionInfoSizeW(widePath.c_str(), &ignored);
  if (size == 0) return;
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoW(widePath.c_str(), 0, size, data.data())) return;
  facts.hasVersionResource = true;
  const LANGID language = GetUserDefaultLangID();
  std::u16string value;
  const size_t first = compareFileVersion ? kFileVersionName : kProductVersionName;
  // Strings that cannot be read, because a block of the resource lies about its length or a text
  // lacks its terminator, count as absent: the version is then empty, as for a resource without
  // the name, and is compared with the bounds all the same. Only the image check makes a module
  // invalid.
  if (findFirstVersionName(data.data(), data.size(), language, first, value, nullptr) ==
      VersionLookup::found) {
    facts.version = toUtf8(value.substr(0, kMaxVersionLength));
  }
  size_t name = 0;
  if (findFirstVersionName(data.data(), data.size(), language, 0, value, &name) ==
      VersionLookup::found) {
    facts.verbose = {{std::string(kVersionNames[name]), toUtf8(value)}};
  }
}

}  // namespace

bool searchModule(const std::string& name, std::string& fullPath) {
  wchar_t buffer[MAX_PATH];
  const DWORD length =
      SearchPathW(nullptr, widen(name).c_str(), nullptr, MAX_PATH, buffer, nullptr);
  if (length == 0 || length >= MAX_PATH) return false;
  fullPath = narrow(buffer, length);
  return true;
}

ModuleFacts inspectModule(const std::string& fullPath, bool compareFileVersion) {
  ModuleFacts facts;
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (GetFileAttributesExW(widen(fullPath).c_str(), GetFileExInfoStandard, &attributes)) {
    facts.hasWriteTime = toLocalTime(attributes.ftLastWriteTime, facts.writeTime);
  }
  checkMappedImage(fullPath, facts);
  if (facts.validImage) readVersionResource(fullPath, compareFileVersion, facts);
  return facts;
}
