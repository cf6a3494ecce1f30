// The black level of the two raw scalers, as numbers: the gain that stretches what is left above
// the black level back to the full 16-bit range, the offset that removes the black level, and the
// linearisation table that takes over the gain when it passes the gain register's 16 bits.
//
// The gain of Bayer channel c is 0xDEFF000 / (65535 - black), black being the sum of the frame's
// black level, the channel's pedestal and the tuning's adjustment: the smaller the range left above
// the black level, the larger the gain. A sum of 65535 leaves no range and gives gain 0; a larger
// one gives a negative quotient, which counts as past the register's limit.
//
// Pure functions; any task may use them.
#pragma once

#include <cstdint>

namespace irisk {

inline constexpr unsigned kRawBayerChannels = 4;
inline constexpr unsigned kLinearisationEntries = 257;
inline constexpr int64_t kRawBlackGainNumerator = 0xDEFF000;
inline constexpr uint32_t kRawBlackGainLimit = 65535;

/// What one frame gives the black-level computation.
struct sRawBlackLevelInput {
  int32_t black[kRawBayerChannels];      // b: the exposure record's black levels
  uint16_t pedestal[kRawBayerChannels];  // p
  uint16_t target[kRawBayerChannels];    // t: the black level the output keeps
  int16_t adjustment;                    // a: the tuning's adjustment at the frame's gain
  bool extraGainOn;                      // the frame's extra gain multiplies the gains
  uint16_t extraGain;                    // 8.8
  bool blackOverride;                    // the host's raw section overrides the black level
  uint16_t black16;                      // the frame's 16-bit black level
};

/// What the raw scalers' black-level stages are given.
struct sRawBlackLevelPlan {
  int64_t gain[kRawBayerChannels];      // before the register's limit
  uint16_t gainSet[kRawBayerChannels];  // what the gain registers take
  uint16_t target[kRawBayerChannels];   // 0 under the host's override
  int64_t offset;                       // m: the black level that the input loses
  bool overflow;                        // channel 3's gain needs the linearisation stage
};

sRawBlackLevelPlan RawBlackLevelPlan(const sRawBlackLevelInput& in);

/// The linearisation table that applies `gain` (13-bit fraction, past 65535): entry k is
/// k x gain x 256 / 65535, saturated to 32 bits.
void RawGainLinearisationTable(int64_t gain, uint32_t (&table)[kLinearisationEntries]);

/// The built-in linearisation table of the statistics and raw paths: entry k for input 256 k,
/// within 30 of the identity. It bows below it at the dark end (the deepest, 30 below, at entries 9
/// to 11), meets it again at entries 169 to 172, rises to 16 above it at 253 to 255 and ends at
/// 65535.
const uint32_t (&BuiltInLinearisationTable())[kLinearisationEntries];

/// A negative offset in the 17-bit two's complement of the offset registers.
constexpr uint32_t NegatedOffset17(int64_t value) {
  return static_cast<uint32_t>(-value) & 0x1FFFF;
}

}  // namespace irisk
