// Resource numbers of PXClient7.exe.
#pragma once

#define IDR_PXCLIENT_APPID 126
#define IDR_CLIENT_MONITOR 148
#define IDR_VERB_PROCESSOR 222
#define IDI_PXCLIENT 222
#define IDS_PROJNAME 101
