// Four-character codes, with the first character in the top byte: FourCc("abcd") is 0x61626364.
#pragma once

#include <cstdint>

namespace base {

constexpr uint32_t FourCc(const char (&text)[5]) {
  uint32_t code = 0;
  for (int i = 0; i < 4; ++i) {
    code = code << 8 | static_cast<uint8_t>(text[i]);
  }
  return code;
}

/// A code spelt out for a message: `printf("%s", FourCcText(code).text)`.
struct FourCcText {
  constexpr explicit FourCcText(uint32_t code)
      : text{static_cast<char>(code >> 24), static_cast<char>(code >> 16),
             static_cast<char>(code >> 8), static_cast<char>(code), '\0'} {}

  char text[5];
};

}  // namespace base
