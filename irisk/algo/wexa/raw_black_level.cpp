// The raw scalers' black-level gains and linearisation tables.

#include "irisk/algo/wexa/raw_black_level.h"

#include <algorithm>

#include "base/arithmetic.h"

namespace irisk {
namespace {

// The deviation of the built-in table from the identity, in input steps of 256: a dip to -30 over
// the first dozen entries, a slow climb back to 0 by entry 169 and a rise to +16 by entry 253.
constexpr int32_t BuiltInDeviation(unsigned k) {
  if (k < 4) {
    return 0;
  }
  if (k < 9) {
    return -12 - static_cast<int32_t>((k - 4) * 18 / 5);  // -12 at 4, -26 at 8
  }
  if (k < 12) {
    return -30;
  }
  if (k < 169) {
    return -30 + static_cast<int32_t>(((k - 11) * 30 + 157) / 158);
  }
  if (k <= 172) {
    return 0;
  }
  return std::min(16, static_cast<int32_t>((k - 172) * 16 / 81));
}

struct sBuiltInTable {
  uint32_t entry[kLinearisationEntries];
  constexpr sBuiltInTable() : entry() {
    for (unsigned k = 0; k + 1 < kLinearisationEntries; ++k) {
      entry[k] = static_cast<uint32_t>(static_cast<int32_t>(256 * k) + BuiltInDeviation(k));
    }
    entry[kLinearisationEntries - 1] = 65535;
  }
};

constexpr sBuiltInTable kBuiltInTable;

}  // namespace

sRawBlackLevelPlan RawBlackLevelPlan(const sRawBlackLevelInput& in) {
  sRawBlackLevelPlan plan = {};
  for (unsigned c = 0; c < kRawBayerChannels; ++c) {
    const int64_t sum = int64_t{in.black[c]} + in.pedestal[c] + in.adjustment;
    int64_t gain = base::DivideOrZero<int64_t>(kRawBlackGainNumerator, 65535 - sum);
    plan.target[c] = in.target[c];
    if (in.extraGainOn) {
      gain = gain * in.extraGain >> 8;
      plan.overflow = gain >= 65536;  // the last channel's answer is the one kept
    }
    if (in.blackOverride) {
      plan.target[c] = 0;
      // 0xFFFF XOR 0xFFFF is 0: no range, gain 0, as a black sum of 65535 gives.
      gain = base::DivideOrZero<int64_t>(kRawBlackGainNumerator, in.black16 ^ 0xFFFF);
    }
    plan.gain[c] = gain;
    plan.gainSet[c] = static_cast<uint16_t>(gain < 0 ? kRawBlackGainLimit
                                                     : std::min<int64_t>(gain, kRawBlackGainLimit));
  }
  plan.offset = in.extraGainOn || in.blackOverride
                    ? int64_t{in.black16}
                    : int64_t{in.black[3]} + in.pedestal[3] + in.adjustment;
  return plan;
}

void RawGainLinearisationTable(int64_t gain, uint32_t (&table)[kLinearisationEntries]) {
  const int64_t scaled = std::max<int64_t>(gain, 0) * 256;
  for (unsigned k = 0; k < kLinearisationEntries; ++k) {
    table[k] = static_cast<uint32_t>(std::min<int64_t>(k * scaled / 65535, UINT32_MAX));
  }
}

const uint32_t (&BuiltInLinearisationTable())[kLinearisationEntries] { return kBuiltInTable.entry; }

}  // namespace irisk
