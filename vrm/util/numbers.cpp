#include "vrm/util/numbers.h"

#include <string_view>

namespace vrm {

int stringDecodeBase34(const uint8_t* data, size_t length, char* out, size_t outLength) {
  constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
  constexpr int kTooLong = -2;

  __uint128_t value = 0;
  if (length > sizeof(value)) {
    return kTooLong;
  }
  for (size_t i = length; i-- > 0;) {
    value = (value << 8) | data[i];
  }
  size_t written = 0;
  for (; value != 0 && written < outLength; value /= kAlphabet.size()) {
    out[written++] = kAlphabet[static_cast<size_t>(value % kAlphabet.size())];
  }
  return static_cast<int>(written);
}

}  // namespace vrm
