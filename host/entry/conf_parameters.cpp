/*
 * Turns the client's texts into typed preference fields once, at construction, and compares such
 * records field by field. The constructor sends each text through orEmpty, widen or readNumber, so
 * null or malformed input ends as an empty string or a number rather than an error. The record
 * overload of isEqual only unpacks the other record and forwards to the overload that takes single
 * values, which holds the actual comparison.
 */
#include "conf_parameters.h"

namespace {

const char* orEmpty(const char* text) {
  return text ? text : "";
}

std::u16string widen(const char* text) {
  std::u16string wide;
  // The cast stops sign extension where char is signed: byte 0xE9 becomes 0x00E9, not 0xFFE9.
  for (const char* p = text; *p; ++p) wide.push_back(static_cast<unsigned char>(*p));
  return wide;
}

bool isSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

uint32_t ConfParameters::readNumber(const char* text) {
  const char* p = orEmpty(text);
  while (isSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  uint64_t value = 0;
  bool overflow = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Accumulation stops at the first value above 32 bits, so the 64-bit product cannot wrap
    // however many digits follow. 4294967296 sets the flag on its last digit; later digits are
    // only skipped.
    if (!overflow) {
      value = value * 10 + static_cast<uint64_t>(*p - '0');
      overflow = value > UINT32_MAX;
    }
  }
  // Overflow is settled before the sign, so -4294967296 gives 4294967295 too.
  if (overflow) return UINT32_MAX;
  uint32_t number = static_cast<uint32_t>(value);
  // Unsigned subtraction wraps modulo 2^32: -1 gives 4294967295.
  return negative ? 0u - number : number;
}

ConfParameters::ConfParameters(const char* const (&texts)[kTextCount])
    : idText(orEmpty(texts[0])),
      idWideText(widen(orEmpty(texts[1]))),
      hostIdentifier(orEmpty(texts[2])),
      idValue4(readNumber(texts[3])),
      idValue5(readNumber(texts[4])),
      dynamicControl(readNumber(texts[5])),
      maximizeOnShare(readNumber(texts[6])),
      foregroundOnShare(readNumber(texts[7])),
      noMenuAtStart(readNumber(texts[8])),
      hideIcon(readNumber(texts[9])),
      overpaintObscured(readNumber(texts[10])),
      resourceDll(orEmpty(texts[11])),
      viewStatistics(readNumber(texts[12])),
      permitRemoteControl(readNumber(texts[13])),
      shareDesktopOrScreen(readNumber(texts[14])),
      colorDepth(readNumber(texts[15])) {}

bool ConfParameters::isEqual(const ConfParameters& other) const {
  return isEqual(other.idText.c_str(), other.idWideText.c_str(), other.hostIdentifier.c_str(),
                 other.idValue4, other.idValue5, other.dynamicControl, other.maximizeOnShare,
                 other.foregroundOnShare, other.noMenuAtStart, other.hideIcon,
                 other.overpaintObscured, other.permitRemoteControl, other.shareDesktopOrScreen,
                 other.colorDepth);
}

bool ConfParameters::isEqual(const char* otherIdText, const char16_t* otherIdWideText,
                             const char* otherHostIdentifier, uint32_t otherIdValue4,
                             uint32_t otherIdValue5, uint32_t otherDynamicControl,
                             uint32_t otherMaximizeOnShare, uint32_t otherForegroundOnShare,
                             uint32_t otherNoMenuAtStart, uint32_t otherHideIcon,
                             uint32_t otherOverpaintObscured, uint32_t otherPermitRemoteControl,
                             uint32_t otherShareDesktopOrScreen, uint32_t otherColorDepth) const {
  // resourceDll and viewStatistics take no part, so records that differ only there compare equal.
  // A null text matches an empty field, just as the constructor stores it.
  return idValue4 == otherIdValue4 && idValue5 == otherIdValue5 &&
         dynamicControl == otherDynamicControl && maximizeOnShare == otherMaximizeOnShare &&
         foregroundOnShare == otherForegroundOnShare && noMenuAtStart == otherNoMenuAtStart &&
         hideIcon == otherHideIcon && overpaintObscured == otherOverpaintObscured &&
         permitRemoteControl == otherPermitRemoteControl &&
         shareDesktopOrScreen == otherShareDesktopOrScreen && colorDepth == otherColorDepth &&
         idText == orEmpty(otherIdText) && hostIdentifier == orEmpty(otherHostIdentifier) &&
         idWideText == (otherIdWideText ? otherIdWideText : u"");
}
