// Where the panel's front end reports failed calls from: the site numbers it gives the host.
#pragma once

namespace panel::sites {

inline constexpr char kPanelClassName[] = "HostingPanelZELT";

enum PanelSite {
  kSiteModulePath = 1,
  kSiteLoadResources,
  kSiteLoadDefaultResources,
  kSiteIcon,
  kSiteTip,
  kSiteMenu,
  kSiteSubmenu,
  kSiteAddIcon,
  kSiteSsaTitle,
  kSiteDesktopTitle,
  kSiteNoticePrefix,
  kSiteContinuation,
  kSiteNoIconOrTip,
  kSitePostShareApp,
  kSiteMenuText,
  kSiteInsertItem,
  kSitePostShowMenu,
  kSiteStatsDialog,
  kSiteStatsForeground,
  kSitePostAppShared,
  kSiteNoticeDialog,
  kSitePostClose,
  kSiteMenuThreadEnd,
  kSiteRemoveIcon,
  kSiteDestroyStats,
  kSiteNoticeFont,
};

}  // namespace panel::sites
