// The bracketing tuning that the host loads for a channel (`CISP_CMD_CH_BRACKETING_TUNING_SET`):
// the bytes of its message from the bracket count on, 1100 of them. Per bracket of a bracketed
// still, the frame history takes the pass kind of its frames, and algorithm control what their
// noise reduction, highlight recovery, colour and tone curve use.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

inline constexpr unsigned kBracketEntries = 21;

/// One bracket's entry, 52 bytes.
struct sBracketEntry {
  uint32_t negativeBias;  // non-zero: the frame history's pass kind 3 when the bias is negative
  // Algorithm control's part.
  uint8_t hr;           // HR stays on for this bracket
  uint8_t mbnr;         // 1: noise reduction on
  uint8_t mbnrMode;     // 2: its hardware off
  uint8_t tuning[2];    // the two selectable tuning bytes
  uint8_t rnfStrength;  // 128 neutral
  uint8_t colour;
  uint8_t toneCurveOverride;
  uint8_t toneCurveType;
  uint8_t reserved0[3];
  uint8_t strength[12];  // the noise-reduction strength block, 128 neutral
  uint32_t hostMetaValue;
  uint8_t reserved1[8];
  // The frame history's part.
  uint8_t kind;   // pass kind 4 when set, else 3
  uint8_t apply;  // apply the entry's kind
  uint8_t reserved2[10];
};
ASSERT_OFFSET(sBracketEntry, negativeBias, 0);
ASSERT_OFFSET(sBracketEntry, hr, 4);
ASSERT_OFFSET(sBracketEntry, rnfStrength, 9);
ASSERT_OFFSET(sBracketEntry, strength, 16);
ASSERT_OFFSET(sBracketEntry, hostMetaValue, 28);
ASSERT_OFFSET(sBracketEntry, kind, 40);
ASSERT_OFFSET(sBracketEntry, apply, 41);
ASSERT_SIZE(sBracketEntry, 52);

/// The record: the number of brackets in use, one entry per bracket index (0-20) and the type of
/// the pre-bracketing buffer pool, as the host's message lays them out from its byte 0x0C.
struct sCIspBracketingTuningInfo {
  uint8_t bracketCount;  // the host's; the entries hold 21 at most
  uint8_t reserved[3];
  sBracketEntry bracket[kBracketEntries];
  uint32_t poolType;
};
ASSERT_OFFSET(sCIspBracketingTuningInfo, bracket, 4);
ASSERT_OFFSET(sCIspBracketingTuningInfo, poolType, 1096);
ASSERT_SIZE(sCIspBracketingTuningInfo, 1100);

}  // namespace irisk
