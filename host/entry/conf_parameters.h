// The meeting and hosting preferences the Java client hands over as sixteen texts.
#pragma once

#include <cstdint>
#include <string>

class ConfParameters {
 public:
  static constexpr int kTextCount = 16;

  // texts[0..15] in the client's order; a null text reads as empty.
  explicit ConfParameters(const char* const (&texts)[kTextCount]);
  ConfParameters(const ConfParameters&) = default;
  ConfParameters& operator=(const ConfParameters&) = delete;
  ~ConfParameters() = default;

  bool isEqual(const ConfParameters& other) const;
  // The values of fields 1, 2, 3, then 4-11, 14, 15, 16 in that order.
  bool isEqual(const char* idText, const char16_t* idWideText, const char* hostIdentifier,
               uint32_t idValue4, uint32_t idValue5, uint32_t dynamicControl,
               uint32_t maximizeOnShare, uint32_t foregroundOnShare, uint32_t noMenuAtStart,
               uint32_t hideIcon, uint32_t overpaintObscured, uint32_t permitRemoteControl,
               uint32_t shareDesktopOrScreen, uint32_t colorDepth) const;

  // Reads a decimal number as the C library's unsigned conversion does: leading white space,
  // an optional sign (minus gives the two's complement), digits up to the first non-digit;
  // no digits give 0, a value beyond 32 bits gives 4294967295.
  static uint32_t readNumber(const char* text);

  std::string idText;
  std::u16string idWideText;  // each byte of text 2 widened, not converted
  std::string hostIdentifier;
  uint32_t idValue4 = 0;
  uint32_t idValue5 = 0;
  uint32_t dynamicControl = 0;
  uint32_t maximizeOnShare = 0;
  uint32_t foregroundOnShare = 0;
  uint32_t noMenuAtStart = 0;
  uint32_t hideIcon = 0;
  uint32_t overpaintObscured = 0;
  std::string resourceDll;
  uint32_t viewStatistics = 0;
  uint32_t permitRemoteControl = 0;
  uint32_t shareDesktopOrScreen = 0;
  uint32_t colorDepth = 0;
};
