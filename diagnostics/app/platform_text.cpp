/*
 * Converts text between UTF-8, the ANSI code page and UTF-16, with UTF-16 in the middle: ANSI to
 * UTF-8 and back each take two steps through a wide string. Two private helpers ask the platform
 * for the needed size, then fill a string of exactly that size; the public functions choose the
 * code page. Printing tries the wide console call first and falls back to ANSI bytes on stdout.
 */
#include "platform_text.h"

#include <windows.h>

#include <climits>
#include <cstdio>

namespace {

// Texts here are bounded far below INT_MAX (lists at most kMaxListBytes, paths MAX_PATH); a
// longer one converts to nothing rather than overflow the platform's int lengths.
bool fitsInt(size_t length) {
  return length <= static_cast<size_t>(INT_MAX);
}

std::wstring toWide(UINT codePage, const std::string& text) {
  if (text.empty() || !fitsInt(text.size())) return {};
  const int length = static_cast<int>(text.size());
  // The explicit length keeps NULs inside the text and adds no terminator to the result.
  const int size = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), length, out.data(), size);
  return out;
}

std::string fromWide(UINT codePage, const wchar_t* wide, size_t count) {
  if (count == 0 || !fitsInt(count)) return {};
  const int length = static_cast<int>(count);
  const int size = WideCharToMultiByte(codePage, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(codePage, 0, wide, length, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

std::wstring widen(const std::string& utf8) {
  return toWide(CP_UTF8, utf8);
}

std::string narrow(const wchar_t* wide, size_t length) {
  return fromWide(CP_UTF8, wide, length);
}

std::string ansiToUtf8(const std::string& ansi) {
  return narrow(toWide(CP_ACP, ansi));
}

std::string utf8ToAnsi(const std::string& utf8) {
  const std::wstring wide = widen(utf8);
  return fromWide(CP_ACP, wide.data(), wide.size());
}

void writeToStandardOutput(const std::string& utf8) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode fails for a file or pipe, which sends redirected output to the byte path below.
  if (out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode)) {
    const std::wstring wide = widen(utf8);
    DWORD written = 0;
    if (WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) return;
  }
  const std::string ansi = utf8ToAnsi(utf8);
  std::fwrite(ansi.data(), 1, ansi.size(), stdout);
  std::fflush(stdout);
}
