// Registry scripts ("REGISTRY" resources with NoRemove, ForceRemove and %NAME% replacements,
// registry_script_parse.h) applied to the registry, as the COM class library's own registrar
// does when it is built into the module.
//
//   const com::ScriptReplacement names[] = {{L"MODULE", quotedPath.c_str()}};
//   HRESULT hr = com::runRegistryScript(path.c_str(), 126, com::ScriptMode::Register, names);
//
// The whole script is read before anything is written: a malformed script, or a replaced text
// its place cannot hold, changes nothing. Register mode creates the keys and writes the values
// (ForceRemove keys are emptied first, Delete keys removed); when a write fails, the script is
// run in unregister mode before the error is returned, so no half registration stays. Unregister
// mode removes ForceRemove keys with everything below them, other keys once nothing foreign is
// left below them, and the values the script names; NoRemove keys stay.
#pragma once

#include <windows.h>

#include <span>

#include "registry_script_parse.h"

namespace com {

enum class ScriptMode { Register, Unregister };

// Runs script resource `resourceId` (type "REGISTRY") of the module file `modulePath`.
HRESULT runRegistryScript(const wchar_t* modulePath, UINT resourceId, ScriptMode mode,
                          std::span<const ScriptReplacement> replacements) noexcept;

// Runs a script given as text. Errors: DISP_E_EXCEPTION for a malformed script (as the platform's
// registrar answers), E_INVALIDARG for a replaced text that cannot stand where the script puts
// it, the registry's own error for a failed write.
HRESULT runRegistryScriptText(const wchar_t* script, ScriptMode mode,
                              std::span<const ScriptReplacement> replacements) noexcept;

}  // namespace com
