/*
 * Listens for key presses on the focused window over its own display connection while an xdotool
 * child does the typing, and stamps each press with the clock as it is read. open() must have
 * succeeded before type(), which uses the connection unchecked. A run counts as good only if the
 * child exits with 0 and the presses seen equal the bytes of the text.
 */
#include "x_typing.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "picture_watch.h"

extern char** environ;

struct XTyping::X {
  Display* display = nullptr;
  ~X() {
    if (display) XCloseDisplay(display);
  }
};

XTyping::XTyping() : x_(new X) {}
XTyping::~XTyping() = default;

bool XTyping::open(std::string* error) {
  x_->display = XOpenDisplay(nullptr);
  if (!x_->display) *error = "cannot open the X display for typing";
  return x_->display != nullptr;
}

bool XTyping::type(const std::string& text, int gapMs, std::vector<int64_t>* pressedAt,
                   std::string* error) {
  pressedAt->clear();
  Display* d = x_->display;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  if (focus == None || focus == PointerRoot) {
    *error = "no window has the X input focus";
    return false;
  }
  // Wine's windows have no X children: the key events go to the focus window itself.
  XSelectInput(d, focus, KeyPressMask);
  // The selection is only buffered until this round trip; without it the child's first presses
  // could come before the server knows to report them.
  XSync(d, False);
  // "xdotool type" presses a key every half of its delay (measured: --delay 40 gives 21 ms
  // from press to press).
  const std::string delay = std::to_string(2 * gapMs);
  std::vector<std::string> argv = {"xdotool", "type", "--delay", delay, text};
  // "key" takes key names rather than text, so a blank has to be spelled out; gapMs then only
  // affects the deadline.
  if (text.size() == 1) argv = {"xdotool", "key", text == " " ? "space" : text};
  std::vector<char*> args;
  // These pointers lead into argv's strings, so argv must stay unchanged until the spawn.
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t child = -1;
  if (posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    XSelectInput(d, focus, NoEventMask);
    *error = "cannot start xdotool";
    return false;
  }
  bool ended = false;
  int status = 0;
  // Typing time plus 5 s of slack: 10 characters at 40 ms give 5400 ms.
  const int64_t until =
      nowNs() + (int64_t{gapMs} * static_cast<int64_t>(text.size()) + 5000) * 1000000;
  for (;;) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == KeyPress && e.xkey.window == focus) pressedAt->push_back(nowNs());
    }
    // Tested after the queue is drained, so presses fetched by the XSync below are still counted
    // on the last pass.
    if (ended || nowNs() > until) break;
    if (waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      XSync(d, False);  // the events it made are all here once the server has answered
      continue;
    }
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    // Wakes at once for X events, otherwise after 1 ms to look at the child again.
    poll(&p, 1, 1);
  }
  XSelectInput(d, focus, NoEventMask);
  XSync(d, False);
  if (!ended) {
    kill(child, SIGKILL);
    // Reaps the killed child so that no zombie stays behind.
    waitpid(child, &status, 0);
    *error = "xdotool did not end";
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = "xdotool failed";
    return false;
  }
  if (pressedAt->size() != text.size()) {
    *error = std::to_string(pressedAt->size()) + " of " + std::to_string(text.size()) +
             " key presses reached the focus window";
    return false;
  }
  return true;
}
