// Whole calibration images written from the layout tables, block by block: a header of offsets,
// the dual header, and each block at a place of the fixture's choosing. The values are chosen so
// that each field can be told from its neighbours.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace irisk::testing {

/// A little-endian image under construction.
struct sImage {
  std::vector<uint8_t> bytes;

  explicit sImage(size_t size) : bytes(size, 0) {}
  void U8(size_t at, uint8_t value) { bytes.at(at) = value; }
  void U16(size_t at, uint16_t value) {
    U8(at, static_cast<uint8_t>(value));
    U8(at + 1, static_cast<uint8_t>(value >> 8));
  }
  void U32(size_t at, uint32_t value) {
    U16(at, static_cast<uint16_t>(value));
    U16(at + 2, static_cast<uint16_t>(value >> 16));
  }
  void F32(size_t at, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    U32(at, bits);
  }
  void F64(size_t at, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    U32(at, static_cast<uint32_t>(bits));
    U32(at + 4, static_cast<uint32_t>(bits >> 32));
  }
  /// A 24-bit float given by its three bytes (mantissa low, mantissa high, sign and exponent).
  void F24(size_t at, uint8_t low, uint8_t high, uint8_t exponent) {
    U8(at, low);
    U8(at + 1, high);
    U8(at + 2, exponent);
  }
};

// Half floats and 24-bit floats by their bits, with their values.
inline constexpr uint16_t kHalfOne = 0x3C00;            // 1.0
inline constexpr uint16_t kHalfOneAndQuarter = 0x3D00;  // 1.25
inline constexpr uint16_t kHalfTwo = 0x4000;            // 2.0
inline constexpr uint16_t kHalfMinusThree = 0xC200;     // -3.0
// 1.5: mantissa 0x8000, exponent 63 (2^0).
inline constexpr uint8_t kF24OneAndHalf[3] = {0x00, 0x80, 0x3F};
// 3.0: mantissa 0x8000, exponent 64.
inline constexpr uint8_t kF24Three[3] = {0x00, 0x80, 0x40};
// +infinity: exponent 127.
inline constexpr uint8_t kF24Infinity[3] = {0x00, 0x00, 0x7F};

/// Where the fixtures put each block.
namespace place {
inline constexpr uint16_t kBuildInfo = 64;   // 28 bytes
inline constexpr uint16_t kColorAFCal = 96;  // 62
inline constexpr uint16_t kOverride = 160;   // 14
inline constexpr uint16_t kShading = 176;    // 664
inline constexpr uint16_t kDefectMap = 848;
inline constexpr uint16_t kFPCGain = 852;
inline constexpr uint16_t kFPCXTalk = 856;
inline constexpr uint16_t kTorviCal = 864;     // 134
inline constexpr uint16_t kDualHeader = 1008;  // fixed for builds above 63
inline constexpr uint16_t kTorviReCalV2 = 1104;
inline constexpr uint16_t kAPS = 1240;             // 298
inline constexpr uint16_t kFPDC = 1540;            // 58
inline constexpr uint16_t kDualCamera = 1600;      // 26
inline constexpr uint16_t kDualColorReCal = 1630;  // 14
inline constexpr uint16_t kOverrideColour = 1646;  // 10
inline constexpr uint16_t kTorviReCal = 1660;      // 60
inline constexpr uint16_t kExtrinsic = 1720;       // 80
inline constexpr uint16_t kDistortion = 2000;      // 442
inline constexpr size_t kImageSize = 2448;
}  // namespace place

/// The header of offsets and the build information that every layout shares.
inline void WriteHeader(sImage& image, uint8_t buildInfoRevision, uint8_t project, uint8_t build) {
  image.U8(0, 0xFE);
  image.U8(1, 0);
  image.U8(2, 0x21);  // the image's revision
  image.U16(6, place::kBuildInfo);
  image.U16(8, place::kColorAFCal);
  image.U16(10, place::kOverride);
  image.U16(12, place::kShading);
  image.U16(16, place::kDefectMap);
  image.U16(18, place::kFPCGain);
  image.U16(20, place::kFPCXTalk);
  image.U16(22, place::kTorviCal);
  image.U16(24, place::kAPS);
  image.U16(26, place::kDualHeader);
  image.U16(28, place::kFPDC);

  const size_t b = place::kBuildInfo;
  image.U8(b + 0, buildInfoRevision);
  image.U8(b + 2, project);
  image.U8(b + 3, 14);           // project version
  image.U8(b + 4, 2u << 3 | 5);  // plant code 2 in bits 7..3
  image.U8(b + 5, build);
  image.U8(b + 6, 0x95);  // configuration
  const uint8_t serial[11] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC,
                              0xDE, 0x01, 0x23, 0x45, 0x67};  // bytes 7 to 17
  std::memcpy(&image.bytes[b + 7], serial, sizeof serial);
  image.U8(b + 18, 0x44);     // IR-cut filter and substrate
  image.U8(b + 21, 3u << 5);  // actuator 3
  image.U8(b + 22, 5u << 5);  // lens 5
  image.U8(b + 23, 0x17);     // driver
  image.U8(b + 24, 0x18);
  image.U8(b + 25, 0x19);
  image.U8(b + 26, 0x1A);
  image.U8(b + 27, 0x1B);
}

/// The colour and focus block: ratios 0x0800 (A R/G), 0x0900, 0x0A00, 0x0B00 (D50 B/G), focus
/// limits 0xFF00 and 0x0123, peak limits 0x0010 and 0x0020.
inline void WriteColourFocus(sImage& image, size_t at, uint8_t revision) {
  image.U8(at, revision);
  image.U16(at + 2, 0x0800);
  image.U16(at + 4, 0x0900);
  image.U16(at + 6, 0x0A00);
  image.U16(at + 8, 0x0B00);
  image.U16(at + 10, 0xFF00);
  image.U16(at + 12, 0x0123);
  image.U16(at + 16, 0x0010);
  image.U16(at + 18, 0x0020);
}

/// The CRC-8 of the calibration data (generator 0xD5, no reflection), written out bit by bit.
inline uint8_t Crc8(const uint8_t* data, size_t length) {
  uint8_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0xD5 : crc << 1);
    }
  }
  return crc;
}

}  // namespace irisk::testing
