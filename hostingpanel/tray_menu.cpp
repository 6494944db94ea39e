#include "tray_menu.h"

#include "app_list.h"
#include "hcm_messages.h"
#include "panel_resources.h"
#include "panel_sites.h"

using namespace panel::sites;

TrayMenu::~TrayMenu() {
  removeIcon();
  icon_.reset();
  if (contextMenu_) {
    // The stop-sharing popup has an owner of its own: take it out before the menu goes.
    while (GetMenuItemCount(contextMenu_) > 0) RemoveMenu(contextMenu_, 0, MF_BYPOSITION);
  }
  contextMenu_ = nullptr;
  menu_.reset();
  unshareMenu_.reset();
}

bool TrayMenu::load(HMODULE resources, HWND hostWindow, bool showIcon) {
  record_.cbSize = NOTIFYICONDATAA_V1_SIZE;
  record_.hWnd = hostWindow;
  record_.uID = kHostingTrayIconId;
  record_.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
  record_.uCallbackMessage = HCM_USER_EVENT;
  icon_.reset(static_cast<HICON>(LoadImageA(resources, HPR_ICON, IMAGE_ICON, 0, 0, 0)));
  record_.hIcon = icon_.get();
  if (!icon_) report_(kSiteIcon);
  int tipLength = LoadStringA(resources, HPR_STR_TIP, record_.szTip, sizeof(record_.szTip));
  if (tipLength <= 0) report_(kSiteTip);
  if (!icon_ || tipLength <= 0) return false;
  menu_.reset(LoadMenuA(resources, MAKEINTRESOURCEA(HPR_MENU)));
  if (!menu_) report_(kSiteMenu);
  contextMenu_ = menu_ ? GetSubMenu(menu_.get(), 0) : nullptr;
  if (menu_ && !contextMenu_) report_(kSiteSubmenu);
  unshareMenu_.reset(CreatePopupMenu());
  if (showIcon) {
    if (Shell_NotifyIconA(NIM_ADD, &record_)) {
      iconShown_ = true;
    } else {
      report_(kSiteAddIcon);
    }
  }
  return true;
}

void TrayMenu::removeIcon() {
  if (!iconShown_) return;
  if (!Shell_NotifyIconA(NIM_DELETE, &record_)) report_(kSiteRemoveIcon);
  iconShown_ = false;
}

void TrayMenu::abandonMenus() {
  (void)menu_.release();
  (void)unshareMenu_.release();
  contextMenu_ = nullptr;
}

void TrayMenu::build(const ContextMenuState& state, HMODULE resources, AppList* appList) {
  while (GetMenuItemCount(contextMenu_) > 0) {
    // Removed, not deleted: the stop-sharing popup survives for the next time.
    RemoveMenu(contextMenu_, 0, MF_BYPOSITION);
  }
  UINT position = 0;
  for (const ContextMenuEntry& entry : contextMenuEntries(state)) {
    MENUITEMINFOA item{};
    item.cbSize = sizeof(item);
    char text[kMenuTextSize] = {};
    if (entry.kind == ContextMenuEntry::kSeparator) {
      item.fMask = MIIM_FTYPE | MIIM_ID;
      item.fType = MFT_SEPARATOR;
      item.wID = static_cast<UINT>(entry.commandId);
    } else {
      if (LoadStringA(resources, static_cast<UINT>(entry.stringId), text, sizeof(text)) <= 0) {
        report_(kSiteMenuText);
      }
      item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING | MIIM_STATE;
      item.fType = MFT_STRING;
      item.dwTypeData = text;
      item.fState = (entry.greyed ? MFS_GRAYED : 0u) | (entry.checked ? MFS_CHECKED : 0u);
      item.wID = static_cast<UINT>(entry.commandId);
      if (entry.kind == ContextMenuEntry::kSubmenu) {
        if (appList && unshareMenu_) appList->constructUnshareMenu(unshareMenu_.get());
        item.fMask |= MIIM_SUBMENU;
        item.hSubMenu = unshareMenu_.get();
      }
    }
    if (!InsertMenuItemA(contextMenu_, position, TRUE, &item)) {
      report_(kSiteInsertItem);
      continue;
    }
    ++position;
  }
}
