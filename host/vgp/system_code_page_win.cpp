// The system's ANSI code page, through the platform's conversion.
#include <windows.h>

#include <vector>

#include "text_encoding.h"

namespace {

class WindowsCodePage final : public CodePage {
 public:
  WindowsCodePage() {
    CPINFO info{};
    multiByte_ = GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
  }
  bool isMultiByte() const override { return multiByte_; }
  size_t toUnits(const char* text, uint16_t* units, size_t maxUnits) const override {
    if (maxUnits == 0) return 0;
    units[0] = 0;
    int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (needed <= 0) return 0;
    // Convert whole, then cut: a partial conversion into a short buffer fails outright.
    std::vector<wchar_t> wide(static_cast<size_t>(needed));
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), needed) <= 0) return 0;
    size_t n = 0;
    for (; n + 1 < maxUnits && wide[n] != 0; ++n) units[n] = static_cast<uint16_t>(wide[n]);
    units[n] = 0;
    return n;
  }

 private:
  bool multiByte_ = false;
};

}  // namespace

const CodePage& systemCodePage() {
  static const WindowsCodePage codePage;
  return codePage;
}
