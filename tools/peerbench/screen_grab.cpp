/*
 * Reads the root window through a shared memory segment and uses damage reports to tell when
 * drawing has stopped. open() must succeed first; until then the other methods return false, zero
 * or an empty picture, or do nothing. The usual sequence is forgetDamage(), a change on the
 * screen, waitUntilStill() with afterDrawing, then grab(). The wait and the forgetting both drain
 * the same X event queue, so they are meant for one thread.
 */
#include "screen_grab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstring>

// Owns the X resources. The destructor tests each one, so open() can return early at any step. The
// display closes last because the other releases send requests over it.
struct ScreenGrab::X {
  Display* display = nullptr;
  Window root = 0;
  int width = 0, height = 0;
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  bool attached = false;
  int damageEvent = 0;
  Damage damage = 0;

  ~X() {
    if (damage) XDamageDestroy(display, damage);
    if (attached) XShmDetach(display, &shm);
    if (image) {
      image->data = nullptr;  // the shared segment, detached below
      XDestroyImage(image);
    }
    if (shm.shmaddr) shmdt(shm.shmaddr);
    if (display) XCloseDisplay(display);
  }
};

// Defaulted here, not in the header, because unique_ptr needs the complete X to delete it.
ScreenGrab::ScreenGrab() = default;
ScreenGrab::~ScreenGrab() = default;

bool ScreenGrab::open(std::string* error) {
  // Built in a local and moved into x_ only at the end, so a failed open() releases everything it
  // made and leaves x_ as it was.
  auto x = std::make_unique<X>();
  x->display = XOpenDisplay(nullptr);
  if (!x->display) {
    *error = "cannot open the X display";
    return false;
  }
  const int screen = DefaultScreen(x->display);
  x->root = RootWindow(x->display, screen);
  x->width = DisplayWidth(x->display, screen);
  x->height = DisplayHeight(x->display, screen);
  Visual* visual = DefaultVisual(x->display, screen);
  if (!XShmQueryExtension(x->display)) {
    *error = "the X server has no MIT-SHM";
    return false;
  }
  x->image = XShmCreateImage(x->display, visual, DefaultDepth(x->display, screen), ZPixmap, nullptr,
                             &x->shm, x->width, x->height);
  // grab() reads pixels as 32-bit words of 0xRRGGBB, so other layouts are refused.
  if (!x->image || x->image->bits_per_pixel != 32 || x->image->red_mask != 0xff0000 ||
      x->image->green_mask != 0xff00 || x->image->blue_mask != 0xff) {
    *error = "the root window is not 24-bit colour in 32-bit pixels";
    return false;
  }
  x->shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(x->image->bytes_per_line) * x->height,
                        IPC_CREAT | 0600);
  if (x->shm.shmid < 0) {
    *error = "shmget failed";
    return false;
  }
  x->shm.shmaddr = x->image->data = static_cast<char*>(shmat(x->shm.shmid, nullptr, 0));
  // Marked this early so that no later failure leaves a segment behind. Linux still lets the X
  // server attach to a marked segment while this process holds it.
  shmctl(x->shm.shmid, IPC_RMID, nullptr);  // gone once both sides detach
  // shmat reports failure as -1, not null; the pointer is cleared so that the destructor does not
  // detach it.
  if (x->shm.shmaddr == reinterpret_cast<char*>(-1)) {
    x->shm.shmaddr = nullptr;
    x->image->data = nullptr;
    *error = "shmat failed";
    return false;
  }
  x->shm.readOnly = False;
  x->attached = XShmAttach(x->display, &x->shm);
  // XShmAttach only queues a request; this waits until the server has processed it.
  XSync(x->display, False);
  if (!x->attached) {
    *error = "XShmAttach failed";
    return false;
  }
  int damageError = 0;
  if (!XDamageQueryExtension(x->display, &x->damageEvent, &damageError)) {
    *error = "the X server has no DAMAGE extension";
    return false;
  }
  x->damage = XDamageCreate(x->display, x->root, XDamageReportNonEmpty);
  XSync(x->display, False);
  x_ = std::move(x);
  return true;
}

void ScreenGrab::forgetDamage() {
  if (!x_) return;
  XDamageSubtract(x_->display, x_->damage, None, None);
  // The sync brings in reports of earlier drawing before the queue is drained. Without it, a late
  // one could pass for new drawing in waitUntilStill().
  XSync(x_->display, False);
  while (XPending(x_->display)) {
    XEvent event;
    XNextEvent(x_->display, &event);
  }
}

bool ScreenGrab::waitUntilStill(int stillMs, int maxMs, bool afterDrawing) {
  if (!x_) return false;
  // Widened before multiplying: 3000 ms is 3,000,000,000 ns, too much for a 32-bit int.
  const int64_t until = nowNs() + int64_t{maxMs} * 1000000;
  // INT64_MAX means nothing drawn yet, so the still time cannot begin. Otherwise it counts from
  // the call, and even an idle screen takes stillMs.
  int64_t lastDamage = afterDrawing ? INT64_MAX : nowNs();
  for (;;) {
    bool damaged = false;
    while (XPending(x_->display)) {
      XEvent event;
      XNextEvent(x_->display, &event);
      damaged = damaged || event.type == x_->damageEvent + XDamageNotify;
    }
    const int64_t now = nowNs();
    if (damaged) {
      // Reported once while not empty: emptied, the next drawing is reported again.
      XDamageSubtract(x_->display, x_->damage, None, None);
      XFlush(x_->display);
      lastDamage = now;
    }
    // With stillMs 50 and the last report read at 120 ms, this succeeds from 170 ms on. It is
    // tested before the deadline, so stillness found on the last pass counts.
    if (lastDamage != INT64_MAX && now - lastDamage >= int64_t{stillMs} * 1000000) return true;
    if (now > until) return false;
    pollfd fd{ConnectionNumber(x_->display), POLLIN, 0};
    // Wakes at once on X traffic, and after 5 ms at the latest to check the clock again.
    poll(&fd, 1, 5);
  }
}

int ScreenGrab::width() const {
  return x_ ? x_->width : 0;
}

int ScreenGrab::height() const {
  return x_ ? x_->height : 0;
}

Picture ScreenGrab::grab() {
  Picture p;
  if (!x_ || !XShmGetImage(x_->display, x_->root, x_->image, 0, 0, AllPlanes)) return p;
  p.width = x_->width;
  p.height = x_->height;
  p.pixels.resize(static_cast<size_t>(p.width) * p.height);
  for (int y = 0; y < p.height; ++y) {
    // Rows are bytes_per_line apart, which may exceed the visible width. The mask drops the unused
    // top byte, which would otherwise upset comparisons.
    const auto* row = reinterpret_cast<const uint32_t*>(
        x_->image->data + static_cast<size_t>(y) * x_->image->bytes_per_line);
    for (int x = 0; x < p.width; ++x)
      p.pixels[static_cast<size_t>(y) * p.width + x] = row[x] & 0xffffff;
  }
  return p;
}
