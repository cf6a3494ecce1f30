// The commands that only the exposure filter's own senders post, with their argument records. The
// rest of the set, and the record that every command follows, are the exposure proxy's.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/bases/proxies/ae_commands.h"
#include "irisk/exposure/ae_face_exposure.h"
#include "irisk/exposure/ae_update.h"

namespace irisk {

/// What a photometer's flicker report says of itself.
enum eAEPhotometerDataStatus : uint32_t {
  kAEPhotometerInvalid = 0,
  kAEPhotometerValid = 1,
  kAEPhotometerNotAvailable = 3,
};

inline constexpr unsigned kAEFlickerReports = 2;

struct sAEFlickerFreqArgs {
  eAEPhotometerDataStatus status;
  uint16_t count;
  uint32_t frequencies[kAEFlickerReports];  // 16.16 Hz
  uint16_t first[kAEFlickerReports];
  uint16_t second[kAEFlickerReports];
  uint8_t photometer;  // 0: the host's own setting
};
ASSERT_OFFSET(sAEFlickerFreqArgs, frequencies, 8);
ASSERT_OFFSET(sAEFlickerFreqArgs, photometer, 24);

/// The flicker detector's tuning.
struct sAntiFlickerTuningParamters {
  uint32_t consecutiveFrameThreshold;
  uint32_t toleranceValidFlickerBandCnt;
  uint8_t checkFlickerDataValidForFrameCount;
};

struct sAETileWeightsArgs {
  uint32_t across;
  uint32_t down;
  const uint8_t* weights;  // across x down bytes, row by row
};

struct sAEWindowWeightArgs {
  uint8_t weights[8];
};

namespace ae_cmd {
using DynamicSceneMeteringConfigSet = sCommand<80, sCAESceneDynamicMeteringParams>;
using DynamicSceneMeteringStart = sCommand<81>;
using DynamicSceneMeteringStop = sCommand<82>;
using TileWeightsSet = sCommand<83, sAETileWeightsArgs>;
using MeteringModeSet = sCommand<84, sValueArgs<MeteringMode>>;
using WindowWeightSet = sCommand<85, sAEWindowWeightArgs>;
using FlickerFreqSet = sCommand<86, sAEFlickerFreqArgs>;
using MaxFrameRateGainLimitSet = sCommand<87, sValueArgs<uint32_t>>;
using MaxFrameRateGainLimitGet = sCommand<88, sValueArgs<uint32_t>>;
using TilesMatrixMetaDataEnable = sCommand<89, sValueArgs<uint32_t>>;
using BinningGainLuxThresholdSet = sCommand<90, sTwoValuesArgs<uint32_t>>;
using PseudoYWeightSet = sCommand<91, sThreeValuesArgs<uint16_t>>;
using FDMeteringConfigSet = sCommand<92, sCAEFDExposureParameters>;
using FDMeteringConfigGet = sCommand<93, sValueArgs<sCAEFDExposureParameters*>>;
using GainConvergenceNormalizationSet = sCommand<94, sValueArgs<uint8_t>>;
using GainConvergenceNormalizationGet = sCommand<95, sValueArgs<uint8_t>>;
using MaxDGSet = sCommand<96, sValueArgs<uint32_t>>;
using FlickerDetecionTuningParamsSet = sCommand<97, sAntiFlickerTuningParamters>;
using ContextSwitchTransitionPointSet = sCommand<98, sValueArgs<uint32_t>>;
using AeBodytectionSet = sCommand<99, sValueArgs<uint8_t>>;
}  // namespace ae_cmd

inline constexpr int32_t kAELastCommand = 99;

}  // namespace irisk
