// Sections and value names of the settings the engine and its user interface read, with their
// built-in defaults (the registry holds a value only where it differs from these).
#pragma once

#define HOM_REG_SECTION "Client\\HOM"
#define HOM_REG_TIME_ENTRY "Timer"         // output cycle in ms
#define HOM_REG_BUFFER_ENTRY "Buffer"      // largest screen-data message in bytes
#define HOM_REG_COMPRESS_ENTRY "Compress"  // compress pixel data
inline constexpr int HOM_DEFAULT_TIME = 80;
inline constexpr int HOM_DEFAULT_BUFFER = 32756;
inline constexpr int HOM_DEFAULT_COMPRESS = 1;

#define HMP_REG_SECTION "Client\\HMP"
#define HMP_REG_TIMER_ENTRY "Timer"  // pointer poll in ms
inline constexpr int HMP_DEFAULT_TIMER = 10;

#define HRS_REG_SECTION "Client\\HRS"
#define HRS_REG_MIN_SCAN_ENTRY "Min Gap"
#define HRS_REG_MAX_SCAN_ENTRY "Max Gap"
inline constexpr int HRS_DEFAULT_MIN_SCAN = 2;
inline constexpr int HRS_DEFAULT_MAX_SCAN = 5;

#define HIM_REG_SECTION "Client\\HIM"
#define HIM_REG_CONTROL_ENTRY "RemoteControl"
inline constexpr int HIM_DEFAULT_CONTROL = 0;

#define HI_REG_SECTION "Client\\HI"
#define HI_REG_PROGMAN_ENTRY "1"  // list the desktop among the applications
#define HI_REG_ZPOPUP_ENTRY "2"
inline constexpr int HI_DEFAULT_PROGMAN = 1;
inline constexpr int HI_DEFAULT_ZPOPUP = 0;
