#include "command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pxclient::LaunchMode;
using pxclient::scanCommandLine;

struct Case {
  const wchar_t* line;
  LaunchMode mode;
};

TEST(CommandLineScan, SwitchFormsAndPositions) {
  const Case cases[] = {
      {L"PXClient7.exe", LaunchMode::Run},
      {L"\"C:\\Program Files\\Pellix\\PXClient7.exe\"", LaunchMode::Run},
      {L"PXClient7.exe /RegServer", LaunchMode::RegServer},
      {L"PXClient7.exe -regserver", LaunchMode::RegServer},
      {L"PXClient7.exe /REGSERVER", LaunchMode::RegServer},
      {L"PXClient7.exe -rEgSeRvEr", LaunchMode::RegServer},
      {L"PXClient7.exe /UnregServer", LaunchMode::UnregServer},
      {L"PXClient7.exe -unregserver", LaunchMode::UnregServer},
      {L"\"C:\\x\\PXClient7.exe\" -Embedding", LaunchMode::Embedding},
      {L"PXClient7.exe /embedding", LaunchMode::Embedding},
      // The text runs to the end of the line: a further switch or a trailing blank spoils it.
      {L"PXClient7.exe /RegServer /Embedding", LaunchMode::Embedding},
      {L"PXClient7.exe /RegServer -x", LaunchMode::Run},
      {L"PXClient7.exe /RegServer ", LaunchMode::Run},
      {L"PXClient7.exe /Reg Server", LaunchMode::Run},
      {L"PXClient7.exe RegServer", LaunchMode::Run},
      {L"PXClient7.exe //RegServer", LaunchMode::RegServer},
      {L"PXClient7.exe -/UnregServer", LaunchMode::UnregServer},
      // Separators inside the program path only move the scan on.
      {L"\"C:\\my-tools\\PXClient7.exe\" /RegServer", LaunchMode::RegServer},
      {L"C:/Program Files/Pellix/PXClient7.exe -Embedding", LaunchMode::Embedding},
      {L"\"C:\\a-RegServer\\PXClient7.exe\"", LaunchMode::Run},
      // A path that itself ends in a switch is taken for one: the text runs to the end of the line.
      {L"C:\\dir\\-RegServer", LaunchMode::RegServer},
      {L"C:\\dir\\x.exe -", LaunchMode::Run},
      {L"-RegServer", LaunchMode::RegServer},
      {L"", LaunchMode::Run},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scanCommandLine(c.line), c.mode) << std::wstring(c.line).size() << " chars";
  }
}

TEST(CommandLineScan, LongLinesStayWithinBoundsAndLinear) {
  std::wstring line(1 << 20, L'-');
  EXPECT_EQ(scanCommandLine(line), LaunchMode::Run);
  line += L"UnregServer";
  EXPECT_EQ(scanCommandLine(line), LaunchMode::UnregServer);
  std::wstring embedded(L"x /RegServer");
  embedded.push_back(L'\0');  // an embedded NUL is part of the text, not its end
  embedded += L"tail";
  EXPECT_EQ(scanCommandLine(embedded), LaunchMode::Run);
}

}  // namespace
