// Registry scripts as the COM class library writes them ("REGISTRY" resources):
//
//   HKCU { NoRemove Software { ForceRemove 'Key' = s 'default' { val Name = s '%MODULE%' } } }
//
// Root keys (HKCR, HKCU, HKLM, HKU, HKCC or their long names), keys with the modifiers NoRemove,
// ForceRemove and Delete, values with "val", value types s (text), d (number) and b (hex bytes),
// quoted texts in which '' stands for one apostrophe, and %NAME% replacements (%% for a percent
// sign).
//
// Replacements are made inside each token after the script has been split into tokens, so a
// replaced text is always exactly one name or one value, whatever characters it holds: a module
// path with apostrophes, braces, percent signs or "val" in it can't change what the script does.
// A replaced text that a key or value name can't hold (empty, or with a backslash, which would
// lead into other keys) is refused.
//
// Platform-free: parsing only; registry_script.h applies the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace com {

struct ScriptReplacement {
  const wchar_t* name;  // without the percent signs; matched without regard to case
  const wchar_t* value;
};

enum class ScriptRootKey { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };

struct ScriptEntry {
  enum class Kind { Key, NoRemoveKey, ForceRemoveKey, DeleteKey, Value };
  enum class Type { None, Text, Number, Bytes };
  Kind kind = Kind::Key;
  std::wstring name;
  Type type = Type::None;  // a key's default value, or the value's data
  std::wstring text;
  uint32_t number = 0;
  std::vector<uint8_t> bytes;
  std::vector<ScriptEntry> children;  // keys only
};

struct ScriptRoot {
  ScriptRootKey key;
  std::vector<ScriptEntry> entries;
};

enum class ScriptParseStatus {
  Ok,
  Malformed,           // the script itself is wrong
  RefusedReplacement,  // a replaced text that its place cannot hold
  TooLarge,            // longer or deeper than any script of ours
};

struct ScriptParseResult {
  ScriptParseStatus status = ScriptParseStatus::Ok;
  size_t offset = 0;  // where parsing stopped, for messages
  std::vector<ScriptRoot> roots;
};

inline constexpr size_t kMaxScriptLength = 256 * 1024;
inline constexpr int kMaxScriptDepth = 32;

ScriptParseResult parseRegistryScript(std::wstring_view script,
                                      std::span<const ScriptReplacement> replacements);

}  // namespace com
