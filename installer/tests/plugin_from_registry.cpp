// The browser stand-in as an installed browser finds a plug-in: through its MozillaPlugins
// registration alone (the user's keys first, then the machine's), for the page control's MIME
// type. It loads the module the registration names, embeds both controls in a page window and
// calls them from page script; the last line is PASS when all of that worked.
//   plugin_from_registry
#include <ole2.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "browser_host.h"
#include "win/handles.h"

using namespace browserhost;

namespace {

constexpr wchar_t kPluginsKey[] = L"Software\\MozillaPlugins";
constexpr char kPageType[] = "application/x-pellix7-page";
constexpr char kRichTextType[] = "application/x-pellix7-rte";

std::wstring readText(HKEY key, const wchar_t* subkey, const wchar_t* name) {
  wchar_t text[MAX_PATH] = {};
  // The size is in bytes. A value that is missing, not a string or too long for the buffer gives
  // an empty result, which findPlugin takes as no usable registration.
  DWORD size = sizeof text - sizeof(wchar_t);
  if (RegGetValueW(key, subkey, name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
    return {};
  return text;
}

// The module registered for the MIME type, and where its registration was found.
std::wstring findPlugin(const std::string& mimeType, std::string* where) {
  const struct {
    HKEY hive;
    const char* name;
  } hives[] = {{HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
               {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"}};
  for (const auto& hive : hives) {
    win::ScopedKey plugins;
    // A hive without the key is normal; the search goes on with the next one.
    if (RegOpenKeyExW(hive.hive, kPluginsKey, 0, KEY_READ, plugins.put()) != ERROR_SUCCESS)
      continue;
    wchar_t id[256];
    for (DWORD i = 0;; ++i) {
      // The call overwrites length with the length of the name it read, so the full capacity is
      // set again for each key.
      DWORD length = 256;
      // Running out of subkeys ends the loop for this hive, and so does any other error.
      if (RegEnumKeyExW(plugins.get(), i, id, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        break;
      // Only the backslash separates registry keys, so the slash inside a MIME type stays part of
      // one key name. Widening byte by byte suits the ASCII types used here.
      const std::wstring mimeKey =
          std::wstring(id) + L"\\MimeTypes\\" + std::wstring(mimeType.begin(), mimeType.end());
      win::ScopedKey mime;
      if (RegOpenKeyExW(plugins.get(), mimeKey.c_str(), 0, KEY_READ, mime.put()) != ERROR_SUCCESS)
        continue;
      // A plug-in that lists the type but has no readable Path is passed over, so a later one can
      // still match. The output where is written only together with a returned path.
      std::wstring path = readText(plugins.get(), id, L"Path");
      if (path.empty()) continue;
      *where = std::string(hive.name) + "\\Software\\MozillaPlugins\\" +
               std::string(id, id + wcslen(id));
      return path;
    }
  }
  return {};
}

// Converts character by character, which keeps ASCII only; the result is just printed, while
// loading uses the wide path.
std::string narrow(const std::wstring& text) {
  return std::string(text.begin(), text.end());
}

// Prints one result line and hands ok back, so that a caller can both report a step and fold it
// into its own verdict.
bool check(bool ok, const char* what, const std::string& detail = {}) {
  std::printf("%-36s %s %s\n", what, ok ? "ok  " : "FAIL", detail.c_str());
  return ok;
}

}  // namespace

int main() {
  // Unbuffered output keeps the lines already printed if the loaded module brings the process
  // down.
  setvbuf(stdout, nullptr, _IONBF, 0);
  OleInitialize(nullptr);
  std::string where;
  const std::wstring path = findPlugin(kPageType, &where);
  // Without a path, or when the module does not load, no later step can run, so these two checks
  // end the program at once.
  if (!check(!path.empty(), "registration for the page type", where)) return 1;
  check(true, "registered module", narrow(path));

  Plugin plugin;
  if (!check(plugin.load(path), "module loads")) return 1;
  bool ok = check(plugin.getEntryPoints() == NPERR_NO_ERROR, "NP_GetEntryPoints");
  // The check stands left of && so that it runs and prints even after an earlier failure; the
  // later steps keep this order.
  ok = check(plugin.initialize() == NPERR_NO_ERROR, "NP_Initialize") && ok;
  HWND page = createPageWindow(L"Pellix page - installed plug-in", 660, 480);
  {
    // The inner scope ends both instances before the page window is destroyed and the module is
    // unloaded.
    Instance pageControl(plugin, page, {10, 10, 630, 200});
    Instance richText(plugin, page, {10, 215, 630, 425});
    ok = check(pageControl.create(kPageType) == NPERR_NO_ERROR, "NPP_New page control") && ok;
    ok = check(richText.create(kRichTextType) == NPERR_NO_ERROR, "NPP_New rich text") && ok;
    ok = check(pageControl.setWindow() == NPERR_NO_ERROR && richText.setWindow() == NPERR_NO_ERROR,
               "NPP_SetWindow") &&
         ok;
    NPObject* pageObject = pageControl.scriptable();
    NPObject* textObject = richText.scriptable();
    // This result is not folded into ok here; the else branch does that, since the script calls
    // need both objects.
    if (check(pageObject != nullptr && textObject != nullptr, "scriptable objects")) {
      NPVariant v;
      std::string a = "installed", b = "plug-in";
      bool called = call(pageObject, "Concat", {stringValue(a), stringValue(b)}, &v);
      // The text is taken out before the variant is released, because v is used again for the next
      // call.
      std::string text = describe(v);
      release(v);
      ok = check(called && text == "'installed|plug-in'", "page.Concat(...)", text) && ok;
      std::string line = "Rich text through the registry.";
      // Length is asked for only once the text has been set. The line has 31 characters, so the
      // expected description is int:31.
      called = set(textObject, "Text", stringValue(line)) && get(textObject, "Length", &v);
      text = describe(v);
      release(v);
      ok = check(called && text == "int:" + std::to_string(line.size()), "rte.Text, rte.Length",
                 text) &&
           ok;
    } else {
      ok = false;
    }
    pump();
    ok = check(pageControl.destroy() == NPERR_NO_ERROR && richText.destroy() == NPERR_NO_ERROR,
               "NPP_Destroy") &&
         ok;
  }
  // Teardown runs backwards: the window, the plug-in's shutdown, its module, and OLE last.
  DestroyWindow(page);
  plugin.shutdown();
  plugin.unload();
  OleUninitialize();
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  // The exit code agrees with the last printed line, so a script can test either.
  return ok ? 0 : 1;
}
