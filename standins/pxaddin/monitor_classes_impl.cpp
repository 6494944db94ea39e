// What the monitor's classes do, in small: ExecuteCommand "edit" opens a file of a room and
// watches it, "open" only names the file; EditCleanup drops a room's watchers; the counts and
// the monitor's commands are recorded.
#include <string>
#include <string_view>
#include <vector>

#include "call_log.h"
#include "monitor_classes.h"

namespace {

// One entry per accepted "edit". The file is not kept, so a user who edits twice in a room has two
// entries and counts as two.
struct Watcher {
  ULONG user;
  std::wstring room;
};

// The classes are single-threaded and the server has one apartment: no lock needed.
std::vector<Watcher> gWatchers;

// Reads a null BSTR as an empty string. The view borrows the argument's memory, so whatever must
// outlast the call has to be copied, as ExecuteCommand does with the room.
std::wstring_view text(BSTR value) {
  return value ? std::wstring_view(value, SysStringLen(value)) : std::wstring_view();
}

// Either slash separates: "a/b\c.txt" gives "c.txt". A path without a slash comes back whole, and
// one ending in a slash gives an empty name, which ExecuteCommand refuses.
std::wstring_view fileNameOf(std::wstring_view path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

CPXVerbProcessor::~CPXVerbProcessor() {
  pxaddin::recordCall(L"~CPXVerbProcessor state=%ld", m_state);
}

HRESULT CPXVerbProcessor::ExecuteCommand(BSTR sCommand, BSTR sRoomGuid, BSTR sURL, BSTR sPath,
                                         LONG browserType, BSTR sSiteGuid, UINT userID, LONG hWnd,
                                         LONG fBrowserOffline, BSTR* bsFileName) {
  // Logged before the arguments are checked, so refused calls leave a line too. Each string is cut
  // to 64 characters, which keeps the numbers after it inside the line.
  pxaddin::recordCall(L"ExecuteCommand %.64ls|%.64ls|%.64ls|%.64ls|%ld|%.64ls|%u|%ld|%ld",
                      sCommand ? sCommand : L"", sRoomGuid ? sRoomGuid : L"", sURL ? sURL : L"",
                      sPath ? sPath : L"", browserType, sSiteGuid ? sSiteGuid : L"", userID, hWnd,
                      fBrowserOffline);
  if (bsFileName == nullptr) return E_POINTER;
  *bsFileName = nullptr;
  const std::wstring_view command = text(sCommand);
  if (command != L"edit" && command != L"open") return E_INVALIDARG;
  const std::wstring_view name = fileNameOf(text(sPath));
  if (name.empty()) return E_INVALIDARG;
  if (command == L"edit") {
    // Growing the vector or copying the room can throw; callers of this method expect an HRESULT,
    // not an exception.
    try {
      gWatchers.push_back(Watcher{userID, std::wstring(text(sRoomGuid))});
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  ++m_state;
  *bsFileName = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
  return *bsFileName ? S_OK : E_OUTOFMEMORY;
}

HRESULT CPXVerbProcessor::EditCleanup(BSTR roomUrl, BSTR roomGuid, LONG browserType, BSTR sSiteGuid,
                                      UINT userID) {
  pxaddin::recordCall(L"EditCleanup %.64ls|%.64ls|%ld|%.64ls|%u", roomUrl ? roomUrl : L"",
                      roomGuid ? roomGuid : L"", browserType, sSiteGuid ? sSiteGuid : L"", userID);
  // Drops all entries of this user and room at once, however many edits made them. A null roomGuid
  // matches entries stored with an empty room, and finding no match is still S_OK.
  std::erase_if(gWatchers,
                [&](const Watcher& w) { return w.user == userID && w.room == text(roomGuid); });
  return S_OK;
}

HRESULT CPXVerbProcessor::GetFileWatcherCount(ULONG userID, LONG* FileWatcherCount) {
  if (FileWatcherCount == nullptr) return E_POINTER;
  LONG count = 0;
  for (const Watcher& w : gWatchers) count += w.user == userID ? 1 : 0;
  *FileWatcherCount = count;
  pxaddin::recordCall(L"GetFileWatcherCount %lu -> %ld", userID, count);
  return S_OK;
}

HRESULT CPXClientMonitor::ShowPortalSettings() {
  pxaddin::recordCall(L"ShowPortalSettings");
  return S_OK;
}

HRESULT CPXClientMonitor::UpdateTrayIcon() {
  pxaddin::recordCall(L"UpdateTrayIcon");
  return S_OK;
}

HRESULT CPXClientMonitor::CheckUnread() {
  pxaddin::recordCall(L"CheckUnread");
  return S_OK;
}
