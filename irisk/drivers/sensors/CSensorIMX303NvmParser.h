// The table-driven parser of the IMX303's module memory: map entries that say where a value lies
// in the memory image, how wide it is, how its bits read as a number and where the number goes,
// the fixed-point conversions the maps and the calibration loaders use, and the distortion maps.
//
// The image is the driver's 4096-byte copy of the module memory; multi-byte values are
// big-endian. A raw value holds, from bit 0 upwards, o fraction bits F, then m integer bits I,
// then for the sign-and-magnitude forms one sign bit.

#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

/// One map entry (little-endian, 36 bytes).
struct sNvmDataMap {
  uint32_t sourceOffset;       // byte offset in the image
  uint32_t dataType;           // bytes of the raw value: 1, 2, 4 or 6 (8 reads nothing)
  uint32_t destinationOffset;  // byte offset in the destination record
  uint32_t conversion;         // eNvmConversion
  uint32_t integerBits;
  uint32_t fractionBits;
  uint32_t exponent;  // the value is divided by 2^exponent (two's-complement forms)
  float scale;
  float offset;
};
ASSERT_SIZE(sNvmDataMap, 36);

enum eNvmConversion : uint32_t {
  kNvmRaw = 0,             // float: the raw value as an unsigned number
  kNvmSignMagnitude = 1,   // float: ConvertAS
  kNvmTwosComplement = 2,  // float: ConvertQS
  kNvmUnsignedFixed = 3,   // float: offset + I + scale x (F - 1) / 2^o
  kNvmTwosComplementDouble = 4,
  kNvmSignMagnitudeDouble = 5,
};

/// Two's-complement fixed point: (I as a signed m-bit number + F / 2^o) / 2^H.
double ConvertQS64(uint64_t raw, uint32_t m, uint32_t o, uint32_t exponent);
/// Sign and magnitude, the sign bit set meaning positive: with m > 0, offset + scale x f + s x I,
/// else offset + s x scale x f, where f = (F - 1) / 2^o (F - 1 signed). Without fraction bits f
/// is 0.
double ConvertAS64(uint64_t raw, uint32_t m, uint32_t o, double scale, double offset);

float ConvertQS(uint32_t raw, uint32_t m, uint32_t o, uint32_t exponent);
float ConvertAS(uint32_t raw, uint32_t m, uint32_t o, float scale, float offset);
/// ((hi's low b bits) << c) | (the top c bits of lo), sign-extended from bit b + c - 1; unchanged
/// when b + c is 32.
uint32_t ConvertWord(uint16_t hi, uint8_t b, uint16_t lo, uint8_t c);

/// The distortion record's two layouts: C3 in doubles, C4 in floats.
enum class eDistortionLayout : uint8_t { kC3, kC4 };

inline constexpr uint32_t kDistortionCharts = 5;
inline constexpr uint32_t kDistortionChartDistances[kDistortionCharts] = {400, 700, 1000, 1500,
                                                                          2000};

/// A layout's map for a project (13 or 14) and block: chart -1 is the base block, 0-4 the charts.
/// Null with no entries for another project.
const sNvmDataMap* DistortionMap(eDistortionLayout layout, uint32_t project, int chart, int* count);
/// Where a block starts in the distortion record, and the size of one of its values.
uint32_t DistortionBlockOffset(eDistortionLayout layout, int chart);
uint32_t DistortionElementBytes(eDistortionLayout layout);
/// The name of value `slot` of a block (chart -1 the base) in record order, for the dumps; null
/// past the block. The torvi names are included for every project.
const char* DistortionFieldName(eDistortionLayout layout, int chart, uint32_t slot, char* buffer,
                                uint32_t size);
/// The number of values in a block, torvi fields included.
uint32_t DistortionBlockValues(eDistortionLayout layout, int chart);

}  // namespace irisk
