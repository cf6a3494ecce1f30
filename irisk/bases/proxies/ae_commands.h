// The exposure filter's commands as CAEBase posts them: each code with its argument record. The
// record follows the channel, the apply-now flag and the reserved word; a getter's record holds
// its results, which the executor writes in place.

#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/bases/proxies/algo_commands.h"
#include "irisk/records/ae_params.h"

namespace irisk {

struct sAEBracketingParams;
struct sAEUnifiedBracketingParams;
struct sAEMultiChUnifiedBracketingParams;
struct sAEProjectorRepeatSequenceParams;

struct sAEConvergenceSpeedArgs {
  uint8_t gainConvSpeedL2S;  // from long exposure to short
  uint8_t gainConvSpeedS2L;
};

struct sAEExposureBiasArgs {
  uint16_t bias;  // 256 = none
  uint32_t aux;
};
ASSERT_OFFSET(sAEExposureBiasArgs, aux, 4);

/// Four words that the engine takes in this order.
struct sAEFourWordsArgs {
  uint32_t words[4];
};

struct sAEEITBoundariesArgs {
  eContextSwitchConfiguration configuration;
  sEITParams params;
};
ASSERT_OFFSET(sAEEITBoundariesArgs, params, 4);
ASSERT_SIZE(sAEEITBoundariesArgs, 80);

/// The scalar head of an `sAEBracketingParams`, as the command reads it, and the addresses of its
/// three tables in the caller's record: the executor reads those when the command runs.
struct sAEBracketingArgs {
  uint32_t mode;
  uint16_t flags;  // the record's multi-camera and manual bytes
  uint8_t flag;
  uint32_t maxIntegrationTime;
  uint32_t gainAndBias;  // the record's maximum gain, then its bias
  uint8_t count;
  const void* perBracket;   // 192 bytes from byte 20
  const void* focusDeltas;  // 48 bytes from byte 212
  const void* projection;   // 96 bytes from byte 260
};
ASSERT_OFFSET(sAEBracketingArgs, flag, 6);
ASSERT_OFFSET(sAEBracketingArgs, maxIntegrationTime, 8);
ASSERT_OFFSET(sAEBracketingArgs, count, 16);
ASSERT_OFFSET(sAEBracketingArgs, perBracket, 24);
ASSERT_SIZE(sAEBracketingArgs, 48);

/// Shared by the setter and the getter, which fills `count` and `source` and the entries.
struct sAEExpGainTableArgs {
  eCAETableType type;
  uint16_t count;
  uint8_t source;
  sCAEExpGainEntry* entries;
};
ASSERT_OFFSET(sAEExpGainTableArgs, source, 6);
ASSERT_OFFSET(sAEExpGainTableArgs, entries, 8);

/// The infrared face-identification run.
struct sAEQeltStartArgs {
  uint8_t mode;
  uint32_t values[3];  // the second chooses a retry (1 or 2)
};
ASSERT_OFFSET(sAEQeltStartArgs, values, 4);

struct sAEConfigurationInfoArgs {
  uint16_t blanking;
  bool flag;
};

struct sAESuspendAutoResumeArgs {
  uint64_t master;
  uint64_t slave;
};

/// The exposure filter's property that the controller writes when it parks a channel's stream in
/// standby (1) and when it starts that stream again (0). No frame reaches the filter meanwhile, so
/// a lock asked then cannot wait for one: it takes effect at once.
constexpr uint32_t kAEPropertyStreamParked = 0x120;

namespace ae_cmd {
using algo_cmd::ProcessFreqSet;
using algo_cmd::PropertyRead;
using algo_cmd::PropertyWrite;
using algo_cmd::Reset;
using algo_cmd::UpdateResume;
using algo_cmd::UpdateSuspend;

using ConvergenceSpeedSet = sCommand<6, sAEConvergenceSpeedArgs>;
using ConvergenceSpeedGet = sCommand<7, sAEConvergenceSpeedArgs>;
using StabilityToUnstableSet = sCommand<10, sValueArgs<uint32_t>>;
using StabilityToUnstableGet = sCommand<11, sValueArgs<uint32_t>>;
using StabilityToStableSet = sCommand<12, sValueArgs<uint32_t>>;
using StabilityToStableGet = sCommand<13, sValueArgs<uint32_t>>;
using OutlierClipCountSet = sCommand<14, sValueArgs<uint32_t>>;
using OutlierClipCountGet = sCommand<15, sValueArgs<uint32_t>>;
using ExposureBiasSet = sCommand<16, sAEExposureBiasArgs>;
using ExposureBiasGet = sCommand<17, sValueArgs<uint16_t>>;
using PreFrameSet = sCommand<18, sValueArgs<uint32_t>>;
using PreFrameGet = sCommand<19, sValueArgs<uint32_t>>;
using MaxIntegrationTimeSet = sCommand<20, sValueArgs<uint32_t>>;
using MaxIntegrationTimeGet = sCommand<21, sValueArgs<uint32_t>>;
using GainCapSet = sCommand<22, sValueArgs<uint32_t>>;
using GainCapGet = sCommand<23, sValueArgs<uint32_t>>;
using AGCSet = sCommand<24, sValueArgs<uint32_t>>;
using AGCGet = sCommand<25, sValueArgs<uint32_t>>;
using InitialEITSet = sCommand<26, sValueArgs<uint32_t>>;
using TargetBrightnessSet = sCommand<27, sValueArgs<uint32_t>>;
using ConvSpeedSet = sCommand<28, sAEFourWordsArgs>;
using VirtualFrameSizeSet = sCommand<29, sAEFourWordsArgs>;
using AGCsSet = sCommand<30, sTwoValuesArgs<uint32_t>>;
using VirtualFrameOffsetsSet = sCommand<31, sTwoValuesArgs<uint32_t>>;
using MinimumEITSet = sCommand<32, sValueArgs<uint32_t>>;
using FlickerDetectionDataSet = sCommand<33, sTwoValuesArgs<uint32_t>>;
using MainFlashParamsSet = sCommand<34, sAEMainFlashParams>;
using Configure = sCommand<35>;
using EITBoundariesSet = sCommand<36, sAEEITBoundariesArgs>;
using EITBoundariesUpdate = sCommand<37, sValueArgs<eContextSwitchConfiguration>>;
using ControlParamGet = sCommand<38, sValueArgs<sAEControlParam*>>;
using LuxCalcParamsSet = sCommand<39, sLuxCalcParams>;
using BracketingParamsSet = sCommand<40, sAEBracketingArgs>;
using TargetBrightnessGet = sCommand<41, sValueArgs<uint32_t>>;
using ManualFlashExposureSet = sCommand<42, sAEFlashManualExposure>;
using MainFlashParamsGet = sCommand<43, sAEMainFlashParams>;
using ContextSwitchConfig = sCommand<44, sValueArgs<eContextSwitchMode>>;
using ConvergeAndSaveAEParams = sCommand<45, sValueArgs<bool>>;  // converge fast
using IntegrationTimeSet = sCommand<46, sValueArgs<uint32_t>>;
using GainSet = sCommand<47, sValueArgs<uint16_t>>;
using ManualModeSet = sCommand<48, sValueArgs<eAEManualMode>>;
using GainCapMinSet = sCommand<49, sValueArgs<uint32_t>>;
using GainCapMinGet = sCommand<50, sValueArgs<uint32_t>>;
using GainCapInIntegrationSet = sCommand<51, sValueArgs<uint32_t>>;
using GainCapInIntegrationGet = sCommand<52, sValueArgs<uint32_t>>;
using GainCapMinOffExpTimeSet = sCommand<53, sValueArgs<uint32_t>>;
using GainCapMinOffExpTimeGet = sCommand<54, sValueArgs<uint32_t>>;
using OperationModeSet = sCommand<55, sValueArgs<eAEMode>>;
using OperationModeGet = sCommand<56, sValueArgs<eAEMode>>;
using PanoAELimitSet = sCommand<57, sTwoValuesArgs<int16_t>>;  // EV high, then low
using EVMinusMinMaxSet = sCommand<58, sTwoValuesArgs<uint16_t>>;
using EVMinusMinMaxGet = sCommand<59, sTwoValuesArgs<uint16_t>>;
using ExpGainTableSet = sCommand<60, sAEExpGainTableArgs>;
using ExpGainTableGet = sCommand<61, sAEExpGainTableArgs>;
using QeltStart = sCommand<62, sAEQeltStartArgs>;
using QeltStop = sCommand<63>;
using StableGet = sCommand<66, sThreeValuesArgs<uint8_t>>;
using SlowSyncFlashSet = sCommand<67, sValueArgs<bool>>;
using SlowSyncFlashGet = sCommand<68, sValueArgs<bool>>;
using StageDetectEnableSet = sCommand<69, sValueArgs<uint8_t>>;  // 0 or 1
using StageDetectEnableGet = sCommand<70, sValueArgs<uint8_t>>;
using FdaeWeightMultiplierSet = sCommand<71, sValueArgs<int32_t>>;
using ProjectorRepeatParamsSet = sCommand<72, sValueArgs<const sAEProjectorRepeatSequenceParams*>>;
using UnifiedBracketingParamsSet = sCommand<73, sValueArgs<const sAEUnifiedBracketingParams*>>;
using ConfigurationInfoSet = sCommand<74, sAEConfigurationInfoArgs>;
using MultiCamSessionSet = sCommand<75, sMultiCamSessionArgs>;
using MultiChUnifiedBracketingParamsSet =
    sCommand<76, sValueArgs<const sAEMultiChUnifiedBracketingParams*>>;
using UpdateSuspendAutoResume = sCommand<77, sAESuspendAutoResumeArgs>;
using suspendMaskGet = sCommand<78, sValueArgs<uint8_t>>;
using ManualExposureGainSet = sCommand<79, CAEManualExposureGainSet>;
}  // namespace ae_cmd

}  // namespace irisk
