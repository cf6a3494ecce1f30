// Pixel-format sizes, the chip's generation and revision, the sensor configuration mode, the
// tolerant integer parser and the camera modules' serial numbers.

#include "irisk/bases/isp_utilities.h"

#include <cstring>

#include "base/registers.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

/// The first register of the ISP's bank 0: the chip's generation above its revision.
constexpr uint64_t kChipIdentity = 0x2'2B80'0000;
constexpr base::Register32 kIdentity{0};
constexpr base::Field kGeneration{.shift = 16, .width = 16};
constexpr base::Field kRevision{.shift = 0, .width = 16};

uint32_t ChipIdentity() { return base::RegisterBlock(kChipIdentity).Read(kIdentity); }

uint32_t BigEndian(const uint8_t* bytes, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    value = value << 8 | bytes[i];
  }
  return value;
}

int Base34Index(char symbol) {
  const char* found = symbol != 0 ? std::strchr(kSerialAlphabet, symbol) : nullptr;
  return found != nullptr ? static_cast<int>(found - kSerialAlphabet) : -1;
}

}  // namespace

int BayerFirstPixelConvert(eFEFirstPixelType type) {
  switch (static_cast<uint32_t>(type)) {
    case 1:
      return 0;
    case 2:
      return 3;
    case 3:
      return 2;
    default:
      return 1;
  }
}

uint32_t RawPixelCountGet(eFEPixelFormat format) {
  switch (static_cast<uint32_t>(format)) {
    case 0:
      return 8;
    case 1:
      return 10;
    case 2:
      return 12;
    case 3:
      return 14;
    case 15:
      return 16;
    default:
      return 0;
  }
}

uint32_t PixelBitCountGet(uint32_t outputFormat) {
  switch (outputFormat) {
    case 0:
    case 1:
      return 8;
    case 18:
    case 19:
    case 25:
    case 26:
      return 10;
    default:
      return 0;
  }
}

uint32_t DMAPixelCountGet(eDMAPixelFormat format) {
  switch (static_cast<uint32_t>(format)) {
    case 0:
    case 16:
    case 18:
    case 20:
      return 8;
    case 1:
    case 17:
    case 19:
    case 21:
      return 10;
    case 2:
      return 12;
    case 3:
      return 14;
    case 4:
      return 16;
    default:
      return 0;
  }
}

uint64_t RawImageBufferSizeGet(uint32_t width, uint32_t height, eFEPixelFormat format,
                               eFEPixelPackType pack) {
  constexpr uint64_t kRowAlignment = 64;
  const uint64_t bits = RawPixelCountGet(format);
  uint64_t rowBytes = 0;
  if (static_cast<uint32_t>(pack) != 0) {
    // Every pixel in whole bytes.
    rowBytes = width * (bits / 8 + (bits % 8 != 0 ? 1 : 0));
  } else {
    rowBytes = (bits * width + 7) / 8;  // bit-packed
  }
  rowBytes = (rowBytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
  return rowBytes * height;
}

uint32_t ChipIDGet() {
  const uint32_t generation = kGeneration.Get(ChipIdentity());
  if (generation >= 8 && generation <= 11) {
    return generation + 1;
  }
  VRM_LOG_ERROR("Pre-Cutra is not supported !!!");
  return 2;
}

uint32_t ChipRevGet() {
  const uint32_t identity = ChipIdentity();
  const uint32_t revision = kRevision.Get(identity);
  switch (kGeneration.Get(identity)) {
    case 10:
    case 11:
      return 0;
    case 8:
      return revision == 0x1C9 ? 1 : 0;
    case 9:
      return revision != 0x1D4 ? 1 : 0;
    default:
      VRM_LOG_ERROR("Pre-Cutra is not supported !!!");
      return 0;
  }
}

eCIspCameraConfigModeEnum GetSensorConfigMode(uint16_t first, uint16_t second, uint8_t type,
                                              bool hdr, bool nonQuad, bool /*spare*/) {
  constexpr eCIspCameraConfigModeEnum kNone{0};
  constexpr eCIspCameraConfigModeEnum kHdr{10};
  constexpr eCIspCameraConfigModeEnum kNonQuad{11};
  constexpr eCIspCameraConfigModeEnum kOther{12};
  if (hdr) {
    return kHdr;
  }
  if (nonQuad) {
    return kNonQuad;
  }
  if (first == 0 && second == 0) {
    return kNone;
  }
  // Rows: (1, 1), (1, 0), (0, 1); columns: type 2, 1, 4.
  constexpr uint32_t kModes[3][3] = {{1, 4, 7}, {2, 5, 8}, {3, 6, 9}};
  int row = -1;
  if (first == 1 && second == 1) {
    row = 0;
  } else if (first == 1 && second == 0) {
    row = 1;
  } else if (first == 0 && second == 1) {
    row = 2;
  }
  const int column = type == 2 ? 0 : type == 1 ? 1 : type == 4 ? 2 : -1;
  return row >= 0 && column >= 0 ? eCIspCameraConfigModeEnum{kModes[row][column]} : kOther;
}

int NewAtoi(const char* text) {
  const bool negative = text[0] == '-';
  const char* p = text;
  while (*p == '+' || *p == '-') {
    ++p;
  }
  uint32_t value = 0;  // wraps, as 32-bit arithmetic does
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    for (p += 2;; ++p) {
      uint32_t digit = 0;
      if (*p >= '0' && *p <= '9') {
        digit = *p - '0';
      } else if (*p >= 'a' && *p <= 'f') {
        digit = *p - 'a' + 10;
      } else if (*p >= 'A' && *p <= 'F') {
        digit = *p - 'A' + 10;
      } else {
        break;
      }
      value = value * 16 + digit;
    }
  } else {
    for (; *p >= '0' && *p <= '9'; ++p) {
      value = value * 10 + static_cast<uint32_t>(*p - '0');
    }
  }
  return static_cast<int>(negative ? 0u - value : value);
}

sSerialNumbers SerialNumbersFromId(const uint8_t* id) {
  return {BigEndian(&id[0], 4), BigEndian(&id[4], 3), BigEndian(&id[7], 4)};
}

bool Base34DigitsWrite(uint32_t value, int digits, char* out) {
  uint32_t divisor = 1;
  for (int i = 1; i < digits; ++i) {
    divisor *= kSerialRadix;
  }
  bool fits = true;
  for (int i = 0; i < digits; ++i) {
    const uint32_t digit = value / divisor;
    if (digit >= kSerialRadix) {
      fits = false;
    }
    *out++ = digit < kSerialRadix ? kSerialAlphabet[digit] : '?';
    value %= divisor;
    divisor /= kSerialRadix;
  }
  return fits;
}

char Base34CheckCharacter(const char* text, int length) {
  uint32_t sum = 0;
  uint32_t weight = 3;
  for (int i = length - 1; i >= 0; --i) {
    const int index = Base34Index(text[i]);
    if (index < 0) {
      return 0;
    }
    sum += static_cast<uint32_t>(index) * weight;
    weight = weight == 3 ? 1 : 3;
  }
  const uint32_t r = sum % kSerialRadix;
  return r == 0 ? '0' : kSerialAlphabet[kSerialRadix - r];
}

int SerialTextBuild(const sSerialNumbers& numbers, char* out, uint32_t size,
                    eSerialOverflow overflow) {
  if (out == nullptr || size < static_cast<uint32_t>(kSerialFieldSize)) {
    return 1;
  }
  std::memset(out, 0, size);
  char text[kSerialTextLength];
  bool fits = Base34DigitsWrite(numbers.first, 6, &text[0]);
  fits = Base34DigitsWrite(numbers.second, 5, &text[6]) && fits;
  fits = Base34DigitsWrite(numbers.third, 6, &text[11]) && fits;
  if (!fits && overflow == eSerialOverflow::kEmptyText) {
    return 1;
  }
  std::memcpy(out, text, sizeof text);
  const char check = Base34CheckCharacter(text, kSerialTextLength - 1);
  return check != 0 && check == text[kSerialTextLength - 1] ? 0 : 1;
}

int Base34SNString(const uint8_t (&id)[11], char* out, int size) {
  if (size < kSerialFieldSize) {
    return 0;  // no room for the 17 characters and their terminator
  }
  return SerialTextBuild(SerialNumbersFromId(id), out, static_cast<uint32_t>(size),
                         eSerialOverflow::kQuestionMark) == 0
             ? 1
             : 0;
}

}  // namespace irisk
