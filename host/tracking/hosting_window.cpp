/*
 * Holds one window as a snapshot of its handle, rectangle, title, thread and shared state, and
 * tells whether two snapshots differ and whether the window is worth tracking. A record comes from
 * a bare handle, from facts the enumeration has already read, or as the pseudo window of a screen
 * area. Facts passed in serve isTrackable once; other visibility and parent questions go to the
 * live window, so their answers can change after the snapshot.
 */
#include "hosting_window.h"

#include <cstring>

#include "../entry/critical_section_lock.h"
#include "../regions/region.h"
#include "hosting_contract.h"

namespace {

constexpr char kModuleText[] = "HostingWindow";
constexpr int kSiteRectFailed = 118;
constexpr int kSiteStyleFailed = 160;
constexpr int kSiteParentRectFailed = 397;

void report(HCHIInterface* errors, int site) {
  if (errors) errors->setHCError(static_cast<int>(GetLastError()), kModuleText, site);
}

bool isIMEClassName(const char* name) {
  return strcmp(name, "msime97mode") == 0 || strcmp(name, "msime98toolbar") == 0;
}

char* copyText(const char* text) {
  size_t length = strlen(text);
  char* copy = new char[length + 1];
  memcpy(copy, text, length + 1);
  return copy;
}

}  // namespace

// GetWindowLongA returns 0 both for a failure and for a real 0, so two zeros are taken as a failed
// read. Clearing the last error first keeps an older code out of the report, and a window that has
// simply gone is not reported.
bool WindowIsVisible(HWND window, HCHIInterface* errors) {
  SetLastError(0);
  LONG style = GetWindowLongA(window, GWL_STYLE);
  LONG exStyle = GetWindowLongA(window, GWL_EXSTYLE);
  if (style == 0 && exStyle == 0) {
    if (IsWindow(window)) report(errors, kSiteStyleFailed);
    return false;
  }
  return (style & WS_VISIBLE) && !(exStyle & WS_EX_TRANSPARENT);
}

HostingWindow::HostingWindow(HWND window, const uint32_t* taskThreads, int taskCount,
                             HCHIInterface* errors)
    : window_(window), errors_(errors), rect_(std::make_unique<XRect>()) {
  if (!IsWindow(window)) return;
  if (!GetWindowRect(window, rect_.get())) {
    *rect_ = XRect();
    report(errors_, kSiteRectFailed);
  }
  readTitleAndThreads(taskThreads, taskCount);
}

HostingWindow::HostingWindow(HWND window, const WindowFacts& facts, const uint32_t* taskThreads,
                             int taskCount, HCHIInterface* errors)
    : window_(window), errors_(errors), rect_(std::make_unique<XRect>(facts.rect)) {
  known_.visible = (facts.style & WS_VISIBLE) && !(facts.exStyle & WS_EX_TRANSPARENT);
  known_.imeWindow = isIMEClassName(facts.className);
  // GetParent returns null for a window with neither style, so isTrackable can skip the call.
  known_.mayHaveParent = (facts.style & (WS_CHILD | WS_POPUP)) != 0;
  factsKnown_ = true;
  readTitleAndThreads(taskThreads, taskCount);
}

void HostingWindow::readTitleAndThreads(const uint32_t* taskThreads, int taskCount) {
  {
    // A title read may wait on the window's thread: never hold the engine's lock meanwhile. One
    // read into a buffer of the longest title kept: under Wine asking for the length first is a
    // message to the window's thread, which costs as much as the whole check of a window.
    AllCriticalReleased unlocked;
    char text[kMaxTitle + 1] = {};
    int read = GetWindowTextA(window_, text, kMaxTitle + 1);
    if (read > 0) {
      text[read < kMaxTitle + 1 ? read : kMaxTitle] = '\0';
      titleLength_ = static_cast<int>(strlen(text)) + 1;
      title_ = copyText(text);
    }
  }

  thread_ = GetWindowThreadProcessId(window_, nullptr);
  if (taskCount <= 0 || !taskThreads) return;  // nothing is shared: the owner cannot matter
  HWND owner = GetWindow(window_, GW_OWNER);
  uint32_t ownerThread = owner ? GetWindowThreadProcessId(owner, nullptr) : 0;
  for (int i = 0; i < taskCount; ++i) {
    // A window owned by a shared thread's window is shared too, such as a dialog run by another
    // thread. The test for 0 keeps a window without an owner from matching an id of 0 in the list.
    if (taskThreads[i] == thread_ || (ownerThread && taskThreads[i] == ownerThread)) {
      shared_ = true;
      break;
    }
  }
}

// The title is borrowed: the string must outlive the record, and the destructor leaves it alone. A
// null title becomes an empty one of length 1, the closing zero included.
HostingWindow::HostingWindow(HWND window, int left, int top, int right, int bottom,
                             const char* title)
    : window_(window),
      shared_(true),
      rect_(std::make_unique<XRect>(left, top, right, bottom)),
      screenArea_(true),
      topLevel_(true),
      borrowedTitle_(true) {
  title_ = title ? title : "";
  titleLength_ = static_cast<int>(strlen(title_)) + 1;
}

// The copy gets its own rectangle and title, even from a record that borrowed its title, so it can
// outlive the source. The error sink and the cached facts are not carried over.
HostingWindow::HostingWindow(const HostingWindow& other)
    : window_(other.window_),
      thread_(other.thread_),
      shared_(other.shared_),
      rect_(std::make_unique<XRect>(*other.rect_)),
      title_(other.title_ ? copyText(other.title_) : nullptr),
      titleLength_(other.titleLength_),
      screenArea_(other.screenArea_),
      topLevel_(other.topLevel_) {}

HostingWindow::~HostingWindow() {
  if (!borrowedTitle_) delete[] title_;
}

// A difference in handle, shared state, title or rectangle counts as a change; thread and
// top-level state are not compared. The cheap tests come first.
bool HostingWindow::isSame(const HostingWindow& other) const {
  if (window_ != other.window_ || shared_ != other.shared_ || titleLength_ != other.titleLength_) {
    return false;
  }
  if (titleLength_ > 0 && (!title_ || !other.title_ || strcmp(title_, other.title_) != 0)) {
    return false;
  }
  return EqualRect(rect_.get(), other.rect_.get()) != 0;
}

bool HostingWindow::addToRegion(Region* region) const {
  return region && region->addXRect(rect_->left, rect_->top, rect_->right, rect_->bottom);
}

bool HostingWindow::addIntersectToRegion(const ReadableRegion* limit, Region* target) const {
  return target && target->addIntersection(*rect_, limit);
}

bool HostingWindow::excludeFromRegion(Region* region) const {
  return region && region->excludeXRect(*rect_);
}

bool HostingWindow::isZeroSized() const {
  return rect_->right - rect_->left < 1 || rect_->bottom - rect_->top < 1;
}

bool HostingWindow::isVisible() const {
  return screenArea_ || WindowIsVisible(window_, errors_);
}

// GetParent also returns the owner of a popup, so a dialog of a visible window has a visible
// parent here and is not top-level.
bool HostingWindow::hasVisibleParent() const {
  HWND parent = GetParent(window_);
  if (!parent) return false;
  RECT rect;
  if (!GetWindowRect(parent, &rect)) {
    report(errors_, kSiteParentRectFailed);
    return false;
  }
  return rect.right - rect.left > 0 && rect.bottom - rect.top > 0 &&
         WindowIsVisible(parent, errors_);
}

bool HostingWindow::isIMEWindow() const {
  char name[kClassNameSize] = {};
  if (!GetClassNameA(window_, name, sizeof(name))) return false;
  return isIMEClassName(name);
}

// Decides whether the window goes into the list and sets topLevel_ on the way. An untitled window
// can be tracked but is not top-level.
bool HostingWindow::isTrackable() {
  topLevel_ = false;
  if (screenArea_) {
    topLevel_ = true;
    return true;
  }
  const bool visible = factsKnown_ ? known_.visible : isVisible();
  if (!visible || isZeroSized()) return false;
  if (title_) {
    const bool visibleParent =
        factsKnown_ ? known_.mayHaveParent && hasVisibleParent() : hasVisibleParent();
    topLevel_ = !visibleParent && !(factsKnown_ ? known_.imeWindow : isIMEWindow());
  }
  // The facts describe the moment of enumeration; a later call has to ask the system again.
  factsKnown_ = false;
  return true;
}

// Looks at the window as it is now instead of at topLevel_, which may be out of date.
bool HostingWindow::isTopLevelShared() const {
  if (screenArea_) return true;
  return shared_ && isVisible() && !isZeroSized() && !hasVisibleParent() && !isIMEWindow();
}
