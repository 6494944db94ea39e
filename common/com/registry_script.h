// Registry scripts ("REGISTRY" resources with NoRemove, ForceRemove and %NAME% replacements) run
// through the platform's own registrar, the ATL runtime's Registrar class (provided by Windows'
// and Wine's atl.dll).
//
//   const com::ScriptReplacement names[] = {{L"MODULE", quotedPath.c_str()}};
//   HRESULT hr = com::runRegistryScript(path.c_str(), 126, com::ScriptMode::Register, names);
//
// The calling thread must have initialised COM. Replacement names match without regard to case.
// A script that fails part-way leaves what it wrote so far: callers that must not leave a half
// registration run the same script in unregister mode afterwards. Run only the module's own,
// built-in scripts: Wine's registrar never returns from a script whose braces are left open.
#pragma once

#include <windows.h>

#include <span>

namespace com {

struct ScriptReplacement {
  const wchar_t* name;  // without the percent signs
  const wchar_t* value;
};

enum class ScriptMode { Register, Unregister };

// Runs script resource `resourceId` (type "REGISTRY") of the module file `modulePath`.
HRESULT runRegistryScript(const wchar_t* modulePath, UINT resourceId, ScriptMode mode,
                          std::span<const ScriptReplacement> replacements) noexcept;

// Runs a script given as text.
HRESULT runRegistryScriptText(const wchar_t* script, ScriptMode mode,
                              std::span<const ScriptReplacement> replacements) noexcept;

}  // namespace com
