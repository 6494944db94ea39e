#include "app_list.h"

#include <cstring>

#include "hcm_messages.h"
#include "hosting_window.h"
#include "panel_resources.h"
#include "panel_state.h"
#include "registry_names.h"
#include "registry_settings.h"
#include "window_binding.h"

namespace {

constexpr char kClassName[] = "AppList";
enum Site {
  kSiteUntitledName = 1,
  kSiteShellTitle,
  kSiteDialog,
  kSitePostSelection,
  kSiteEndDialog,
  kSiteForeground,
  kSiteInsertItem,
  kSiteRemoveItem,
  kSiteAddRow,
};

// A menu takes "&" as the mark of the next character's access key: doubled, a title shows as it
// is. Writes at most size - 1 bytes, never splitting a multi-byte character.
void menuTextOf(const char* title, char* text, int size) {
  int length = 0;
  for (const char* p = title; *p && length < size - 1;) {
    const char* next = CharNextA(p);
    if (next == p) break;
    int step = static_cast<int>(next - p);
    int room = *p == '&' ? 2 : step;
    if (length + room > size - 1) break;
    if (*p == '&') text[length++] = '&';
    memcpy(text + length, p, static_cast<size_t>(step));
    length += step;
    p = next;
  }
  text[length] = '\0';
}

}  // namespace

AppList::AppList(HCHIInterface* host, HMODULE resources)
    : host_(host), hostWindow_(host ? host->getHwnd() : nullptr), resources_(resources) {
  if (LoadStringA(resources_, HPR_STR_UNTITLED, untitledName_, sizeof(untitledName_)) <= 0) {
    panel::reportLastError(host_, kClassName, kSiteUntitledName);
    untitledName_[0] = '\0';
  }
  int filter = HI_DEFAULT_PROGMAN;
  COM_ReadRegistryBool(HI_REG_SECTION, HI_REG_PROGMAN_ENTRY, HI_DEFAULT_PROGMAN, &filter);
  filterShell_ = filter != 0;
  if (filterShell_ &&
      LoadStringA(resources_, HPR_STR_SHELL_TITLE, shellTitle_, sizeof(shellTitle_)) <= 0) {
    panel::reportLastError(host_, kClassName, kSiteShellTitle);
    shellTitle_[0] = '\0';
  }
}

AppList::~AppList() {
  // Rows that were prepared but never claimed by a dialog are still owned by the atomic pointer.
  delete pendingRows_.exchange(nullptr);
}

void AppList::refreshShareableList() {
  // One fetch serves until the next markStale(). Without a host the flag stays set and the list
  // stays null.
  if (!shareableStale_ || !host_) return;
  shareableStale_ = false;
  host_->retrieveShareableAppList(&shareableList_);
}

void AppList::refreshSharedList() {
  if (!sharedStale_ || !host_) return;
  sharedStale_ = false;
  host_->retrieveSharedAppList(&sharedList_);
}

bool AppList::isWindowForList(const HostingWindow& window) const {
  if (window.isShared() || !window.isTopLevel()) return false;
  if (!filterShell_) return true;
  const char* title = window.titleLength() > 0 && window.title() ? window.title() : "<NULL>";
  // shellTitle_ holds at most 31 characters and its terminator, so this compares whole strings: a
  // title that only begins with the shell title is still listed.
  return strncmp(title, shellTitle_, kShellTitleSize) != 0;
}

void AppList::prepareRows() {
  refreshShareableList();
  auto rows = std::make_unique<Rows>();
  if (shareableList_) {
    for (const HostingWindow* window : *shareableList_) {
      if (!window || !isWindowForList(*window)) continue;
      const char* title = window->titleLength() > 0 && window->title() ? window->title() : "<NULL>";
      char bounded[HostingWindow::kMaxTitle + 1];
      panel::copyBounded(bounded, sizeof(bounded), title);
      rows->push_back({window->window(), bounded});
    }
  }
  // exchange() gives back a batch that no dialog has claimed, if there is one, and it is freed
  // here. The new rows must not be touched after this line, because the menu thread may already
  // own them.
  delete pendingRows_.exchange(rows.release());
}

bool AppList::selectAppToShare() {
  chosen_ = false;
  rows_.reset(pendingRows_.exchange(nullptr));
  if (!rows_) rows_ = std::make_unique<Rows>();
  INT_PTR result = DialogBoxParamA(resources_, HPR_LIST_DLG, hostWindow_,
                                   panel::boundDialogProc<AppList>, reinterpret_cast<LPARAM>(this));
  if (result == -1 || result == 0) {
    panel::reportLastError(host_, kClassName, kSiteDialog);
    if (result == -1) {
      // The dialog never ran: the host still waits for its answer.
      if (!PostMessageA(hostWindow_, HCM_APP_SELECTION, 0, HostingAppShare)) {
        panel::reportLastError(host_, kClassName, kSitePostSelection);
      }
    }
  }
  dialog_ = nullptr;
  rows_.reset();
  return chosen_;
}

INT_PTR AppList::onDialogMessage(HWND dialog, UINT message, WPARAM first, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      dialog_ = dialog;
      HWND listBox = GetDlgItem(dialog, HPR_LIST_BOX);
      int k = 0;
      for (const Row& row : *rows_) {
        LRESULT index =
            SendMessageA(listBox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.title.c_str()));
        if (index == LB_ERR || index == LB_ERRSPACE) {
          panel::reportLastError(host_, kClassName, kSiteAddRow);
          continue;
        }
        SendMessageA(listBox, LB_SETITEMDATA, static_cast<WPARAM>(k),
                     reinterpret_cast<LPARAM>(row.window));
        ++k;
      }
      panel::centreOnDesktop(dialog, HWND_TOPMOST);
      SetFocus(listBox);
      chosen_ = false;
      return FALSE;  // the focus is set
    }
    case WM_COMMAND: {
      int id = LOWORD(first);
      int code = HIWORD(first);
      if (id == IDOK || (id == HPR_LIST_BOX && code == LBN_DBLCLK)) {
        HWND listBox = GetDlgItem(dialog, HPR_LIST_BOX);
        HWND window = nullptr;
        LRESULT selected = SendMessageA(listBox, LB_GETCURSEL, 0, 0);
        // OK with nothing selected still closes the dialog: window stays null, chosen_ stays
        // false, and a null handle is posted to the host.
        if (selected != LB_ERR) {
          LRESULT data = SendMessageA(listBox, LB_GETITEMDATA, static_cast<WPARAM>(selected), 0);
          if (data != LB_ERR) {
            window = reinterpret_cast<HWND>(data);
            chosen_ = true;
          }
        }
        endDialog(dialog, window);
        return TRUE;
      }
      if (id == IDCANCEL) {
        endDialog(dialog, nullptr);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

void AppList::endDialog(HWND dialog, HWND chosen) {
  if (!PostMessageA(hostWindow_, HCM_APP_SELECTION, reinterpret_cast<WPARAM>(chosen),
                    HostingAppShare)) {
    panel::reportLastError(host_, kClassName, kSitePostSelection);
  }
  // EndDialog() only marks the dialog for closing; the modal loop takes it down once the dialog
  // procedure returns.
  if (!EndDialog(dialog, 1)) panel::reportLastError(host_, kClassName, kSiteEndDialog);
  dialog_ = nullptr;
}

void AppList::constructUnshareMenu(HMENU menu) {
  refreshSharedList();
  for (int i = GetMenuItemCount(menu) - 1; i >= 0; --i) {
    if (!RemoveMenu(menu, static_cast<UINT>(i), MF_BYPOSITION)) {
      panel::reportLastError(host_, kClassName, kSiteRemoveItem);
    }
  }
  if (!sharedList_) return;
  UINT position = 0;
  for (const HostingWindow* window : *sharedList_) {
    if (!window) continue;
    char title[HostingWindow::kMaxTitle + 1];
    panel::copyBounded(
        title, sizeof(title),
        window->titleLength() > 0 && window->title() ? window->title() : untitledName_);
    char text[2 * sizeof(title)];
    menuTextOf(title, text, sizeof(text));
    MENUITEMINFOA item{};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_DATA | MIIM_STRING;
    item.fType = MFT_STRING;
    if (position > 0 && position % kColumnLength == 0) item.fType |= MFT_MENUBARBREAK;
    item.wID = position + 1;
    item.dwItemData = reinterpret_cast<ULONG_PTR>(window->window());
    item.dwTypeData = text;
    if (!InsertMenuItemA(menu, position, TRUE, &item)) {
      panel::reportLastError(host_, kClassName, kSiteInsertItem);
      continue;
    }
    ++position;
  }
}

void AppList::bringDialogToFront() {
  // One load serves both the test and the call, since the menu thread can clear dialog_ between
  // them.
  HWND dialog = dialog_.load();
  if (dialog && !SetForegroundWindow(dialog)) {
    panel::reportLastError(host_, kClassName, kSiteForeground);
  }
}
