// A registry subtree as sorted lines, one per key and one per value, for tests that compare what
// a registration wrote with what was there before:
//
//   key  HKCU\Software\Classes\CLSID\{...}
//   val  HKCU\Software\Classes\CLSID\{...}\LocalServer32 | (default) | sz | "C:\...\x.exe"
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace regtest {

using Listing = std::vector<std::wstring>;

inline void listKey(HKEY key, const std::wstring& path, Listing& out) {
  out.push_back(L"key  " + path);
  for (DWORD i = 0;; ++i) {
    wchar_t name[16384];
    DWORD nameLength = 16384;
    DWORD type = 0;
    DWORD size = 0;
    if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
      break;
    std::vector<BYTE> data(size + 2);
    nameLength = 16384;
    if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data.data(), &size) !=
        ERROR_SUCCESS)
      break;
    std::wstring line = L"val  " + path + L" | " + (nameLength ? name : L"(default)") + L" | ";
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
      line += L"sz | " + std::wstring(reinterpret_cast<const wchar_t*>(data.data()),
                                      wcsnlen(reinterpret_cast<const wchar_t*>(data.data()),
                                              size / sizeof(wchar_t)));
    } else {
      wchar_t hex[8];
      line += L"type " + std::to_wstring(type) + L" |";
      for (DWORD b = 0; b < size; ++b) {
        swprintf(hex, 8, L" %02x", data[b]);
        line += hex;
      }
    }
    out.push_back(line);
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256;
    if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    HKEY child = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &child) != ERROR_SUCCESS) {
      out.push_back(L"key  " + path + L"\\" + name + L" (unreadable)");
      continue;
    }
    listKey(child, path + L"\\" + name, out);
    RegCloseKey(child);
  }
}

// The subtree below root\path (nothing when it does not exist), sorted.
inline Listing listing(HKEY root, const wchar_t* rootName, const std::wstring& path) {
  Listing out;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
    listKey(key, std::wstring(rootName) + L"\\" + path, out);
    RegCloseKey(key);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Lines of `after` that are not in `before`.
inline Listing added(const Listing& before, const Listing& after) {
  Listing out;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::back_inserter(out));
  return out;
}

// Every occurrence of `from` in each line replaced by `to`.
inline Listing replaced(Listing lines, const std::wstring& from, const std::wstring& to) {
  for (std::wstring& line : lines) {
    for (size_t at = line.find(from); at != std::wstring::npos;
         at = line.find(from, at + to.size()))
      line.replace(at, from.size(), to);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

inline std::string printable(const Listing& lines) {
  std::string text;
  for (const std::wstring& line : lines) {
    for (wchar_t c : line) text += c < 128 ? static_cast<char>(c) : '?';
    text += '\n';
  }
  return text;
}

}  // namespace regtest
