// The registry-script parser on arbitrary UTF-16 text, with one replacement taken from the input:
// no crash, and a replaced value is always exactly the text it was given.
#include <cstddef>
#include <cstdint>
#include <string>

#include "com/registry_script_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring text;
  for (size_t i = 0; i + 1 < size; i += 2)
    text.push_back(static_cast<wchar_t>(data[i] | data[i + 1] << 8));
  // The first line is the replacement's value; the rest is the script.
  const size_t newline = text.find(L'\n');
  // A replacement is a C string: it ends at its first zero.
  const std::wstring line = newline == std::wstring::npos ? L"" : text.substr(0, newline);
  const std::wstring value(line.c_str());
  const std::wstring script = newline == std::wstring::npos ? text : text.substr(newline + 1);
  const com::ScriptReplacement names[] = {{L"V", value.c_str()}};
  (void)com::parseRegistryScript(script, names);

  // The value in a fixed script comes back whole.
  const std::wstring fixed = L"HKCU { K { val N = s '%V%' } }";
  com::ScriptParseResult r = com::parseRegistryScript(fixed, names);
  if (r.status != com::ScriptParseStatus::Ok || r.roots.size() != 1 ||
      r.roots[0].entries.size() != 1 || r.roots[0].entries[0].children.size() != 1 ||
      r.roots[0].entries[0].children[0].text != value) {
    __builtin_trap();
  }
  return 0;
}
