// The coordinator's module text and error-report sites, shared by its files.
#pragma once

inline constexpr char kCoordinatorModuleText[] = "HostingCoordinator";

inline constexpr int kSiteDrainRepostFailed = 891;
inline constexpr int kSiteMenuEntryUnreadable = 1298;
inline constexpr int kSiteRefusedKnownType = 1475;
inline constexpr int kSiteUnknownType = 1486;
inline constexpr int kSiteInboundTooShort = 1490;   // shorter than its type's fields
inline constexpr int kSiteInboundMalformed = 1541;  // no data, length 0 or less, or too long
inline constexpr int kSiteVgpPostFailed = 1546;
inline constexpr int kSiteShareNotAWindow = 2148;
inline constexpr int kSiteUnshareNotAWindow = 2202;
inline constexpr int kSiteDestroyPostFailed = 2642;
inline constexpr int kSiteDrainPostFailed = 2798;
inline constexpr int kSiteScreenSaverRead = 3109;
inline constexpr int kSiteScreenSaverOff = 3126;
inline constexpr int kSiteScreenSaverOn = 3173;
inline constexpr int kSiteToggleRemotePost = 3623;
inline constexpr int kSiteClosePostFailed = 3725;
