// The titles of windows the host has just shared, kept from the moment the host names them until
// the menu thread shows its notice: a window closed meanwhile is still named. Called from the
// host's threads (keep) and the menu thread (take).
#pragma once

#include <windows.h>

#include <cstring>
#include <mutex>

template <int TitleSize>
class NoticeTitles {
 public:
  // Keeps title for window; the oldest kept one makes room when all are taken.
  void keep(HWND window, const char* title) {
    std::lock_guard<std::mutex> hold(lock_);
    Entry& entry = entries_[next_];
    next_ = (next_ + 1) % kEntries;
    entry.window = window;
    size_t length = strnlen(title, TitleSize - 1);  // bounded by the caller already
    memcpy(entry.title, title, length);
    entry.title[length] = '\0';
  }
  // Copies the title kept for window into title (TitleSize bytes) and forgets it; false when
  // none is kept (a request that did not come from the host, or one long overtaken).
  bool take(HWND window, char* title) {
    std::lock_guard<std::mutex> hold(lock_);
    for (int i = 0; i < kEntries; ++i) {
      // Oldest first: the same window shared twice is named in order.
      Entry& entry = entries_[(next_ + i) % kEntries];
      if (!entry.window || entry.window != window) continue;
      memcpy(title, entry.title, TitleSize);
      entry = Entry{};
      return true;
    }
    return false;
  }
  void forget(HWND window) {
    char scratch[TitleSize];
    take(window, scratch);
  }

 private:
  // A notice is handled within moments; more than this many shares in between are not named.
  static constexpr int kEntries = 8;
  struct Entry {
    HWND window = nullptr;
    char title[TitleSize] = {};
  };
  std::mutex lock_;  // held only to copy a title, never around a call out
  Entry entries_[kEntries];
  int next_ = 0;
};
