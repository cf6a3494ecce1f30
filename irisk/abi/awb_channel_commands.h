// The payloads and replies of the generation's own white-balance channel commands. The entry
// records that the table commands carry belong to the white-balance filter; here they are only
// counted bytes from +0x10 (or +0x0C for a single entry).
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/commands.h"

namespace irisk {

/// Where a table command's entries start, after its count.
inline constexpr uint32_t kCIspCmdAWBEntriesAt = 0x10;
/// Where a single-entry command's entry starts.
inline constexpr uint32_t kCIspCmdAWBEntryAt = 0x0C;
/// The flash projection configuration entry: its last field ends at byte 442.
inline constexpr uint32_t kCIspCmdAWBFlashProjectionConfigBytes = 442;

/// CISP_CMD_ORVAK_CH_AWB_HISTOGRAM_WEIGHT_SET: a one-byte count of lux zones; the zones follow at
/// +0x10.
struct sCIspCmdOrvakChAWBHistogramWeightSet {
  sCIspCmdChHeader header;
  uint8_t count;
  uint8_t reserved[3];
};
ASSERT_OFFSET(sCIspCmdOrvakChAWBHistogramWeightSet, count, 12);
ASSERT_SIZE(sCIspCmdOrvakChAWBHistogramWeightSet, kCIspCmdAWBEntriesAt);

/// The projection points, temperature table, post tint, skin table and colour-matching list: a
/// 32-bit count, the entries at +0x10.
struct sCIspCmdOrvakChAWBEntriesSet {
  sCIspCmdChHeader header;
  uint32_t count;
};
ASSERT_OFFSET(sCIspCmdOrvakChAWBEntriesSet, count, 12);
ASSERT_SIZE(sCIspCmdOrvakChAWBEntriesSet, kCIspCmdAWBEntriesAt);

/// CISP_CMD_ORVAK_CH_AWB_2D_CCM_SET: six colour-correction base sets of nine values.
struct sCIspCmdOrvakChAWB2DCCMSet {
  sCIspCmdChHeader header;
  int16_t coef[6][9];
};
ASSERT_OFFSET(sCIspCmdOrvakChAWB2DCCMSet, coef, 0x0C);
ASSERT_OFFSET(sCIspCmdOrvakChAWB2DCCMSet, coef[1], 0x1E);
ASSERT_OFFSET(sCIspCmdOrvakChAWB2DCCMSet, coef[5], 0x66);
ASSERT_SIZE(sCIspCmdOrvakChAWB2DCCMSet, 0x78);

/// CISP_CMD_ORVAK_CH_AWB_PRE_CCM_GAIN_GET's reply.
struct sCIspCmdOrvakChAWBPreCCMGain {
  sCIspCmdChHeader header;
  uint32_t r;
  uint32_t g;
  uint32_t b;
};
ASSERT_OFFSET(sCIspCmdOrvakChAWBPreCCMGain, b, 0x14);
ASSERT_SIZE(sCIspCmdOrvakChAWBPreCCMGain, 0x18);

/// CISP_CMD_ORVAK_CH_AWB_CCM_GET's reply: the 3 x 3 matrix, row by row.
struct sCIspCmdOrvakChAWBCCM {
  sCIspCmdChHeader header;
  int32_t ccm[9];
};
ASSERT_OFFSET(sCIspCmdOrvakChAWBCCM, ccm, 0x0C);
ASSERT_SIZE(sCIspCmdOrvakChAWBCCM, 0x30);

/// CISP_CMD_ORVAK_CH_AWB_CALIBRATION_MATRIX_GET's reply: two temperatures and their matrices.
struct sCIspCmdOrvakChAWBCalibrationMatrix {
  sCIspCmdChHeader header;
  uint32_t kelvin1;
  uint32_t kelvin2;
  int32_t matrix1[9];
  int32_t matrix2[9];
};
ASSERT_OFFSET(sCIspCmdOrvakChAWBCalibrationMatrix, kelvin2, 0x10);
ASSERT_OFFSET(sCIspCmdOrvakChAWBCalibrationMatrix, matrix1, 0x14);
ASSERT_OFFSET(sCIspCmdOrvakChAWBCalibrationMatrix, matrix2, 0x38);
ASSERT_SIZE(sCIspCmdOrvakChAWBCalibrationMatrix, 0x5C);

/// The tables of fixed length from +0x0C: N 16-bit values, nothing after them.
template <typename T, unsigned N>
struct PACKED sCIspCmdOrvakChAWBTable {
  sCIspCmdChHeader header;
  T value[N];
};
using sCIspCmdOrvakChAWBMixLightingXLoc = sCIspCmdOrvakChAWBTable<uint16_t, 3>;
using sCIspCmdOrvakChAWBMixLightingCCM = sCIspCmdOrvakChAWBTable<int16_t, 9>;
using sCIspCmdOrvakChAWBTileStatsYThreshold = sCIspCmdOrvakChAWBTable<uint16_t, 2>;
using sCIspCmdOrvakChAWBRatioSpace2ndGainThreshold = sCIspCmdOrvakChAWBTable<uint16_t, 2>;
using sCIspCmdOrvakChAWBHistogramTrimFilterV = sCIspCmdOrvakChAWBTable<uint16_t, 13>;
using sCIspCmdOrvakChAWBHistogramTrimFilterH = sCIspCmdOrvakChAWBTable<uint16_t, 3>;
using sCIspCmdOrvakChAWBHistogramTrimScaleProfile = sCIspCmdOrvakChAWBTable<uint16_t, 32>;
ASSERT_OFFSET(sCIspCmdOrvakChAWBMixLightingXLoc, value, 0x0C);
ASSERT_SIZE(sCIspCmdOrvakChAWBMixLightingXLoc, 0x12);
ASSERT_SIZE(sCIspCmdOrvakChAWBMixLightingCCM, 0x1E);
ASSERT_SIZE(sCIspCmdOrvakChAWBTileStatsYThreshold, 0x10);
ASSERT_SIZE(sCIspCmdOrvakChAWBHistogramTrimFilterV, 0x26);
ASSERT_SIZE(sCIspCmdOrvakChAWBHistogramTrimFilterH, 0x12);
ASSERT_SIZE(sCIspCmdOrvakChAWBHistogramTrimScaleProfile, 0x4C);

}  // namespace irisk
