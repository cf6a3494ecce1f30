// The bracketing tuning that the host loads for a channel of algorithm control: per bracket of a
// bracketed still, what its noise reduction, highlight recovery, colour and tone curve use.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

inline constexpr unsigned kBracketEntries = 21;

/// One entry of the bracketing tuning table.
struct sBracketEntry {
  uint8_t hr;           // HR stays on for this bracket
  uint8_t mbnr;         // 1: noise reduction on
  uint8_t mbnrMode;     // 2: its hardware off
  uint8_t tuning[2];    // the two selectable tuning bytes
  uint8_t rnfStrength;  // 128 neutral
  uint8_t colour;
  uint8_t toneCurveOverride;
  uint8_t toneCurveType;
  uint8_t reserved[3];
  uint8_t strength[12];  // the noise-reduction strength block, 128 neutral
  uint32_t hostMetaValue;
};

ASSERT_SIZE(sBracketEntry, 28);

/// The bracketing tuning that the host loads (1100 bytes): the number of brackets in use and one
/// entry per bracket.
struct sCIspBracketingTuningInfo {
  uint8_t bracketCount;  // the host's, at most 21
  uint8_t reserved[3];
  sBracketEntry bracket[kBracketEntries];
  uint8_t reserved1[1100 - 4 - kBracketEntries * sizeof(sBracketEntry)];
};
ASSERT_SIZE(sCIspBracketingTuningInfo, 1100);

}  // namespace irisk
