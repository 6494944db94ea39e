#include "version_compare.h"

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Cuts the next "."-separated part off text and returns its leading digits without leading zeros.
// Comparing the digit strings by length, then by text, orders them by value without overflow.
std::string_view takePartDigits(std::string_view& text) {
  const size_t dot = text.find('.');
  std::string_view part = text.substr(0, dot);
  text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  size_t digits = 0;
  while (digits < part.size() && isDigit(part[digits])) ++digits;
  part = part.substr(0, digits);
  while (!part.empty() && part.front() == '0') part.remove_prefix(1);
  return part;
}

void skipLeadingNonDigits(std::string_view& text) {
  while (!text.empty() && !isDigit(text.front())) text.remove_prefix(1);
}

}  // namespace

int compareVersions(std::string_view a, std::string_view b) {
  skipLeadingNonDigits(a);
  skipLeadingNonDigits(b);
  while (!a.empty() || !b.empty()) {
    const std::string_view partA = takePartDigits(a);
    const std::string_view partB = takePartDigits(b);
    if (partA.size() != partB.size()) return partA.size() < partB.size() ? -1 : 1;
    const int order = partA.compare(partB);
    if (order != 0) return order < 0 ? -1 : 1;
  }
  return 0;
}
