/*
 * Turns a snapshot of hosting state into the menu entries to show. A fixed table gives the order,
 * greying, check mark and visibility, and one pass copies the visible rows while dropping
 * separators that would divide nothing.
 */
#include "context_menu.h"

#include "hcm_messages.h"
#include "panel_resources.h"

std::vector<ContextMenuEntry> contextMenuEntries(const ContextMenuState& s) {
  using E = ContextMenuEntry;
  const bool started = s.hostingStarted;
  // With a plain screen area shared, remote control is greyed and loses its check mark even if
  // permitted; sharing the desktop leaves it usable.
  const bool remoteGreyed = s.ssaDefined && !s.ssaIsDesktop;
  struct Row {
    E entry;
    bool shown;
  };
  // The 7 and 9 added to the separators' ids repeat their positions in this table, so moving a
  // separator means changing its number.
  const Row table[] = {
      {{E::kCommand, HPR_STR_SHARE_APP_2, IDM_SHARE_APP_2, s.ssaDefined, false}, true},
      {{E::kCommand, HPR_STR_SHARE_DESKTOP, IDM_SHARE_DESKTOP, started, false},
       s.shareDesktopOrScreen},
      {{E::kCommand, HPR_STR_SHARE_SSA, IDM_SHARE_SSA, started, false}, s.shareDesktopOrScreen},
      {{E::kCommand, HPR_STR_SHARE_APP, IDM_SHARE_APP, s.ssaDefined, false}, true},
      {{E::kSubmenu, HPR_STR_UNSHARE_MENU, 0, false, false}, started},
      {{E::kCommand, HPR_STR_OVERPAINT, IDM_TOGGLE_OVERPAINT, false, s.overpaintObscured},
       started && !s.ssaDefined},
      {{E::kCommand, HPR_STR_COLOR_DEPTH, IDM_TOGGLE_COLOR_DEPTH, false, s.colorDepth == 24},
       started && (s.colorDepth == 8 || s.colorDepth == 24)},
      {{E::kSeparator, 0, IDM_SEPARATOR_BASE + 7, false, false}, true},
      {{E::kCommand, HPR_STR_REMOTE_CONTROL, IDM_TOGGLE_REMOTE_CONTROL, remoteGreyed,
        s.remoteControlPermitted && !remoteGreyed},
       s.permitRemoteControl && started},
      {{E::kSeparator, 0, IDM_SEPARATOR_BASE + 9, false, false}, true},
      {{E::kCommand, HPR_STR_STATISTICS, IDM_TOGGLE_STATS, false, s.statisticsOpen},
       s.viewStatistics},
      {{E::kCommand, HPR_STR_UNSHARE_ALL, IDM_UNSHARE_ALL, false, false}, started},
  };
  std::vector<E> entries;
  // With hosting stopped and statistics hidden, separator 7 follows the share commands, separator
  // 9 is dropped because nothing came between, and 7, now last, is popped after the loop.
  bool insertedSinceSeparator = false;
  for (const Row& row : table) {
    if (!row.shown) continue;
    if (row.entry.kind == E::kSeparator) {
      if (!insertedSinceSeparator) continue;
      insertedSinceSeparator = false;
    } else {
      insertedSinceSeparator = true;
    }
    entries.push_back(row.entry);
  }
  if (!entries.empty() && entries.back().kind == E::kSeparator) entries.pop_back();
  return entries;
}
