/*
 * Builds one line in fixed stack buffers, prefixed with the process id, converts it to UTF-8 and
 * appends it through a handle opened for that call alone. If the file cannot be opened, the line
 * is dropped silently.
 */
#include "call_log.h"

#include <cstdarg>
#include <cstdio>

#include "win/handles.h"

namespace pxaddin {

void recordCall(const wchar_t* format, ...) noexcept {
  wchar_t path[MAX_PATH];
  const DWORD pathLength = GetEnvironmentVariableW(L"PXADDIN7_LOG", path, MAX_PATH);
  if (pathLength == 0 || pathLength >= MAX_PATH) return;

  wchar_t text[1024];
  int used = _snwprintf(text, 1024, L"%lu ", GetCurrentProcessId());
  va_list args;
  va_start(args, format);
  const int more = _vsnwprintf(text + used, 1024 - 3 - used, format, args);
  va_end(args);
  // A negative result means the text overran the 1021 characters allowed, so 1021 are kept; CR and
  // LF then fit within 1024.
  used = more < 0 ? 1024 - 3 : used + more;  // cut long lines
  text[used++] = L'\r';
  text[used++] = L'\n';

  char utf8[4096];
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, text, used, utf8, sizeof utf8, nullptr, nullptr);
  win::ScopedHandle file(CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (file && bytes > 0) WriteFile(file.get(), utf8, static_cast<DWORD>(bytes), &written, nullptr);
}

}  // namespace pxaddin
