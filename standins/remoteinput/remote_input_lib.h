// RemoteInputLib: the host engine's input library. It runs one input thread that owns the
// low-level keyboard and mouse hooks, works through a queue of numbered requests from the engine,
// hands inbound input messages back to the engine on that thread, and posts notifications of the
// local user's activity to the engine's window.
#pragma once

#include <windows.h>

#ifdef REMOTEINPUTLIB_BUILDING_DLL
#define REMOTEINPUTLIB_API __declspec(dllexport)
#else
#define REMOTEINPUTLIB_API __declspec(dllimport)
#endif

// Requests (passMessage's first argument).
enum RemoteInputRequest : UINT {
  RIL_START_LISTENING = 0x8001,  // 0, 0: install the hooks, report the local user's activity
  RIL_STOP_LISTENING = 0x8002,   // 0, 0: remove the hooks
  RIL_START_INJECTING = 0x8003,  // 0, 0: a viewer has control; the engine injects its input
  RIL_STOP_INJECTING = 0x8004,   // 0, 0
  RIL_PERMIT_CONTROL = 0x800A,   // dynamic control, 0
  RIL_REFUSE_CONTROL = 0x800B,   // 0, 0
  RIL_END_THREAD = 0x800C,       // 0, 0: the input thread ends once it reaches this request
  RIL_INBOUND_MESSAGE = 0x800E,  // length, message: handed back through the packet callback
};

// Extra-information value that marks the engine's own injected mouse events ("PXRI"); injected
// key events carry 0 and are announced with incrementKeyCount instead.
#define RIL_INJECTED_MOUSE_TAG 0x50585249u

#ifdef __cplusplus
extern "C" {
#endif

// Receives each message passed with RIL_INBOUND_MESSAGE, once, on the input thread (or, for
// messages still queued when the library is ended without its thread, on termHIMLib's thread).
// The receiver owns the message from then on and releases it.
typedef void(CALLBACK* RemoteInputPacketCallback)(const unsigned char* message);

// Prepares the library; call before anything else. FALSE when the request queue cannot be made.
REMOTEINPUTLIB_API BOOL WINAPI initHIMLib(void);

// Ends the library: asks a running input thread to end and waits for it (a few seconds at most),
// then hands every inbound message still queued to the packet callback. Call last.
REMOTEINPUTLIB_API void WINAPI termHIMLib(void);

// Thread routine (CreateThread); the argument is the engine's window. Returns 0 when the thread
// ended on RIL_END_THREAD, 1 when the library is not ready or another input thread runs.
REMOTEINPUTLIB_API DWORD WINAPI InputThread(LPVOID window);

// Queues one request for the input thread; never waits. TRUE when queued. FALSE for an unknown
// request, before initHIMLib or after the input thread has ended, and for RIL_INBOUND_MESSAGE
// with no message or before any packet callback was registered: the caller then still owns the
// message and releases it itself.
REMOTEINPUTLIB_API BOOL WINAPI passMessage(UINT request, WPARAM first, LPARAM second);

// The window that receives the notifications, the packet callback (null: none; messages are then
// still handed to the last callback registered, so that each one is released), whether to post
// notifications at all, and the dynamic-control value. The value is kept but changes nothing:
// the local user's first action while a viewer controls always takes control back.
//
// Notifications, posted while listening (RIL_START_LISTENING to RIL_STOP_LISTENING):
//   HCM_LOCAL_MOUSE (0, x << 16 | y)  the local user moved the mouse, pressed or released a
//                                     button or turned the wheel;
//   HCM_LOCAL_MOUSE (1, x << 16 | y)  the local user's first mouse action (a move too) while a
//                                     viewer controls;
//   HCM_LOCAL_INPUT (0, 0)            the local user's first key while a viewer controls;
//   HCM_REMOTE_INPUT (0, 0)           the first of the engine's own injected events while a viewer
//                                     controls.
// "A viewer controls": between RIL_START_INJECTING and RIL_STOP_INJECTING, with the control state
// remote (setControlState (FALSE)). Each of the last three comes once until control changes hands
// again. The engine's own events are mouse events carrying RIL_INJECTED_MOUSE_TAG and key events
// announced with incrementKeyCount; other injected events are nobody's and are not reported.
REMOTEINPUTLIB_API void WINAPI setParameters(HWND window, RemoteInputPacketCallback callback,
                                             BOOL notify, int dynamicControl);

// TRUE: the local user has the keyboard and mouse; FALSE: a viewer's input is being injected.
REMOTEINPUTLIB_API void WINAPI setControlState(BOOL localControl);

// Announces one key event that the engine is about to inject (virtual key in the low byte), so
// that the hook can tell it from the local user's typing.
REMOTEINPUTLIB_API void WINAPI incrementKeyCount(UINT keyCode);

#ifdef __cplusplus
}
#endif
