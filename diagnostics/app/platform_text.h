// The tool keeps every text in UTF-8 and speaks to the platform through its wide calls, so that
// folders and names outside the ANSI code page work. Any thread; no state.
#pragma once

#include <cstddef>
#include <string>

// UTF-8 to UTF-16 and back; malformed input becomes replacement characters, never an error.
std::wstring widen(const std::string& utf8);
std::string narrow(const wchar_t* wide, size_t length);
inline std::string narrow(const std::wstring& wide) {
  return narrow(wide.data(), wide.size());
}

// Dependency lists are plain text in the ANSI code page; output that is not a console is written
// in it too, as the tool always wrote it (characters it lacks become '?').
std::string ansiToUtf8(const std::string& ansi);
std::string utf8ToAnsi(const std::string& utf8);

// Writes UTF-8 text to standard output: wide to a console, in the ANSI code page otherwise.
void writeToStandardOutput(const std::string& utf8);
