// The white-balance filter's own commands, 30 to 77, as its senders post them: each code with its
// argument record. Codes 0 to 29 are those of every white-balance filter (awb_commands.h).
//
// The arguments lie from the third 8-byte word of the payload, after the channel and the run-now
// flag; a getter's reply is written back over them. Records that carry a pointer refer to the
// sender's own entries, which the handler reads before the sender returns; such a command always
// runs at once, whatever its flag says.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/fe_stats_config.h"
#include "irisk/bases/CCommandProxy.h"
#include "irisk/records/awb_engine.h"

namespace irisk {

struct sCIspCmdOrvakChAWBFlashProjectionConfigSetEntry;
struct sCIspCmdOrvakChAWBSlaveCameraColorConfigSetEntry;

inline constexpr unsigned kAWBColorMatchingEntries = 4;

/// One per-module scale of the single colour-matching model.
struct sAWBColorMatchingScale {
  uint32_t key;     // the slave module's set-file version
  uint32_t scaleR;  // Q16
  uint32_t scaleB;
};
ASSERT_SIZE(sAWBColorMatchingScale, 12);

/// The single colour-matching model between two cameras (76 bytes).
struct sCIspCmdOrvakChAWBSlaveCameraColorMatchingModelSetEntry {
  int32_t a[3];
  int32_t b[3];
  uint32_t count;  // entries in use, 1 to 4
  sAWBColorMatchingScale entry[kAWBColorMatchingEntries];
};
ASSERT_OFFSET(sCIspCmdOrvakChAWBSlaveCameraColorMatchingModelSetEntry, count, 24);
ASSERT_SIZE(sCIspCmdOrvakChAWBSlaveCameraColorMatchingModelSetEntry, 76);

/// One complete model of the colour-matching list (28 bytes).
struct sCIspCmdOrvakChAWBSlaveCameraListColorMatchingModelSetEntry {
  uint32_t key;
  int32_t c[3];
  int32_t d[3];
};
ASSERT_SIZE(sCIspCmdOrvakChAWBSlaveCameraListColorMatchingModelSetEntry, 28);

/// Four 16-bit calibration values: two (R, B) pairs.
struct sAWBFourValuesArgs {
  uint16_t value[4];
};

/// A count and the sender's entries.
template <typename Count, typename Entry>
struct sAWBEntriesArgs {
  Count count;
  const Entry* entries;
};

/// A table of fixed length, copied into the message.
template <typename T, unsigned N>
struct sAWBTableArgs {
  T value[N];
};

/// The six colour-correction base sets, nine values each, by the sender's pointers.
struct sAWBCCM2DCoefficientArgs {
  const int16_t* coef[6];
};

struct sAWBCCMArgs {
  int32_t ccm[9];
};

struct sAWBCalibrationMatrixArgs {
  uint32_t kelvin1;
  uint32_t kelvin2;
  int32_t matrix1[9];
  int32_t matrix2[9];
};

/// The second colour-space configuration of the statistics block, which this filter ignores.
struct sAWBCSC2ConfigArgs {
  uint8_t config[42];
};

struct sAWBTrimScaleProfileArgs {
  const uint16_t* profile;  // 32 values
};

template <typename Entry>
struct sAWBEntryArgs {
  const Entry* entry;
};

struct sAWBFlickerDetectionArgs {
  uint32_t status;  // eAWBFlickerDetectionStatus
  int32_t value[2];
  int32_t count;
  uint32_t extra[3];
};

struct sAWBDesatForSkinArgs {
  uint8_t enable;
  uint16_t value;  // / 256
};

namespace awb_cmd {
using SensorCalBiasSet = sCommand<30, sAWBFourValuesArgs>;
using SchemeSet = sCommand<31, sValueArgs<uint32_t>>;
using SchemeGet = sCommand<32, sValueArgs<uint32_t>>;
using HistogramWeightSet =
    sCommand<33, sAWBEntriesArgs<uint8_t, sCIspCmdOrvakChAWBHistogramWeightEntry>>;
using CSCConfigUpdate = sCommand<34, sFEStatCSCConfig>;
using CSC2ConfigUpdate = sCommand<35, sAWBCSC2ConfigArgs>;
using ColorHistConfigUpdate = sCommand<36, sFEStatColorHistConfig>;
using ProjectionPointSet =
    sCommand<37, sAWBEntriesArgs<uint32_t, sCIspCmdOrvakChAWBProjectionPointEntry>>;
using DaylightProjectionPointSet =
    sCommand<38, sAWBEntriesArgs<uint32_t, sCIspCmdOrvakChAWBProjectionPointEntry>>;
using HistogramXToCCTLutSet =
    sCommand<39, sAWBEntriesArgs<uint32_t, sCIspCmdOrvakChAWBHistogramXToCCTLutEntry>>;
using CCM2DCoefficientSet = sCommand<40, sAWBCCM2DCoefficientArgs>;
using PreCCMGainGet = sCommand<41, sThreeValuesArgs<uint32_t>>;
using CCMGet = sCommand<42, sAWBCCMArgs>;
using TemporalCoherenceFilterSet = sCommand<43, sValueArgs<uint8_t>>;
using PostTintParamSet =
    sCommand<44, sAWBEntriesArgs<uint32_t, sCIspCmdOrvakChAWBPostTintParamEntry>>;
using MixLightingXLocSet = sCommand<45, sAWBTableArgs<uint16_t, 3>>;
using MixLightingCCMSet = sCommand<46, sAWBTableArgs<int16_t, 9>>;
using TileStatsYThresholdSet = sCommand<47, sAWBTableArgs<uint16_t, 2>>;
using RatioSpace2ndGainThresholdSet = sCommand<48, sAWBTableArgs<uint16_t, 2>>;
using HistogramTrimFilterVSet = sCommand<49, sAWBTableArgs<uint16_t, 13>>;
using HistogramTrimFilterHSet = sCommand<50, sAWBTableArgs<uint16_t, 3>>;
using HistogramTrimScaleProfileSet = sCommand<51, sAWBTrimScaleProfileArgs>;
using SensorClockFreqSet = sCommand<52, sValueArgs<uint32_t>>;
using CCMLuxClipSet = sCommand<53, sValueArgs<uint16_t>>;
using CCMDesatThresholdSet = sCommand<54, sAWBTableArgs<uint16_t, 3>>;
using PFMixThresholdSet = sCommand<55, sAWBTableArgs<uint16_t, 2>>;
using FDAWBEnableSet = sCommand<56, sValueArgs<uint8_t>>;
using SkinToWhiteLutSet =
    sCommand<57, sAWBEntriesArgs<uint32_t, sCIspCmdOrvakChAWBSkinToWhiteLUTEntry>>;
using CalibrationMatrixGet = sCommand<58, sAWBCalibrationMatrixArgs>;
using LowLightWPBlendingSet = sCommand<59, sTuningCurvePoint>;  // count, then 8 x and 8 y slots
using UnlockWPEnableSet = sCommand<60, sValueArgs<uint8_t>>;
using FlashProjectionConfigSet =
    sCommand<61, sAWBEntryArgs<sCIspCmdOrvakChAWBFlashProjectionConfigSetEntry>>;
using RgbColorspaceSet = sCommand<62, sValueArgs<uint32_t>>;
using RgbColorspaceGet = sCommand<63, sValueArgs<uint32_t>>;
using SlaveCameraColorMatchingModelSet =
    sCommand<64, sAWBEntryArgs<sCIspCmdOrvakChAWBSlaveCameraColorMatchingModelSetEntry>>;
using SlaveCameraListColorMatchingModelSet = sCommand<
    65, sAWBEntriesArgs<uint32_t, sCIspCmdOrvakChAWBSlaveCameraListColorMatchingModelSetEntry>>;
using SlaveCameraColorConfigSet =
    sCommand<66, sAWBEntryArgs<sCIspCmdOrvakChAWBSlaveCameraColorConfigSetEntry>>;
using SensorCalBiasChannelSet = sCommand<67, sAWBFourValuesArgs>;
using FlickerDetectionResultSet = sCommand<68, sAWBFlickerDetectionArgs>;
using SetFileVersionUpdate = sCommand<69, sTwoValuesArgs<uint32_t>>;
using SpatialCCMEnableSet = sCommand<70, sValueArgs<uint8_t>>;
using FlickerAWBEnableSet = sCommand<71, sValueArgs<uint8_t>>;
using SnowSceneProjectionPointSet =
    sCommand<72, sAWBEntriesArgs<uint32_t, sCIspCmdOrvakChAWBProjectionPointEntry>>;
using MultiSensorColorCalAbsSet = sCommand<73, sAWBFourValuesArgs>;
using StableGet = sCommand<74, sValueArgs<uint8_t>>;
using SensorCalIdealChannelSet = sCommand<75, sAWBFourValuesArgs>;
using CCMStrengthTuningTableSet = sCommand<76, sTuningCurvePoint>;
using CCMDesatForSkinEnableSet = sCommand<77, sAWBDesatForSkinArgs>;
/// The last code; higher codes have no handler.
inline constexpr int32_t kLastCode = 77;
}  // namespace awb_cmd

}  // namespace irisk
