// Everything a live viewer page shows, fed one VGP message at a time: the picture (kept by
// ViewerPicture) mirrored as RGBA for a canvas with the area changed since the page last drew,
// the host's pointer, the shared applications, and who may control the host's desktop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "live_pointer.h"
#include "live_tasks.h"
#include "viewer_picture.h"

struct LiveRect {
  int left = 0, top = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
};

// Remote control as this viewer sees it. The relay tells each viewer whether it may take control
// (VGP_RemoteControlStatus: the host permits it and no other viewer holds it) and whether some
// viewer holds it (VGP_LocalControl), "remote side has it" before "refused" when another does.
struct LiveControl {
  bool statusKnown = false;       // a VGP_RemoteControlStatus has come
  bool permitted = false;         // this viewer may take control, or holds it
  bool remoteHasControl = false;  // last VGP_LocalControl: some viewer has it
  bool wanted = false;            // this viewer asked for control and has not given it back
  uint32_t regained = 0;          // times the local user took control back
  uint32_t refusals = 0;          // requests refused because another viewer has control
  bool inControl() const { return wanted && permitted; }
};

class LiveSession {
 public:
  explicit LiveSession(ViewerLimits limits = {});

  // One whole message, type byte first. A refused message changes nothing.
  [[nodiscard]] ViewerStatus feed(const uint8_t* message, size_t length);
  // A new connection: nothing is known until the server sends the picture again.
  void reset();

  int width() const { return picture_.width(); }
  int height() const { return picture_.height(); }
  int bitsPerPixel() const { return picture_.bitsPerPixel(); }
  // width x height x 4 bytes: red, green, blue, 255; not-shared and obscured areas hatched.
  const uint8_t* rgba() const { return rgba_.data(); }
  // The area changed since the last call, and forgets it.
  LiveRect takeDirty();
  // width x height bytes, 1 where the pixel shows the host's shared pixels.
  const std::vector<uint8_t>& hostedMask();

  const LivePointer& pointer() const { return pointer_; }
  const std::vector<LiveTask>& tasks() const { return tasks_; }
  uint32_t activeTask() const { return activeTask_; }
  // Changes whenever the task list or the active task changed.
  uint32_t tasksSerial() const { return tasksSerial_; }
  std::string tasksJson() const { return liveTasksJson(tasks_, activeTask_); }

  const LiveControl& control() const { return control_; }
  // The user asks to take control: true when a request is to be sent (the host permits it).
  bool takeControl();
  // The user gives control back: true when a request is to be sent (this viewer had asked).
  bool giveBackControl();

  uint64_t messages() const { return messages_; }
  uint64_t refused() const { return refused_; }

 private:
  ViewerStatus dispatch(const uint8_t* message, size_t length);
  ViewerStatus configure(const uint8_t* message, size_t length);
  ViewerStatus drawScreenData(const uint8_t* message, size_t length);
  ViewerStatus takeControlMessage(const uint8_t* message, size_t length);
  void hostingStopped();
  void copyToRgba(int left, int top, int width, int height);
  void addDirty(int left, int top, int width, int height);

  ViewerLimits limits_;
  ViewerPicture picture_;
  std::vector<uint8_t> rgba_;
  std::vector<uint8_t> mask_;
  LiveRect dirty_;
  LivePointer pointer_;
  std::vector<LiveTask> tasks_;
  uint32_t activeTask_ = 0;
  uint32_t tasksSerial_ = 0;
  LiveControl control_;
  uint64_t messages_ = 0;
  uint64_t refused_ = 0;
  std::vector<ScreenDataEntry> entries_;
};
