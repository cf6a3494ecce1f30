// The exposure commands of the base layer: the exposure filter's settings one by one, the
// frame-rate limits, manual exposure, flash parameters, bracketing and the exposure-gain tables.
// Offsets count from the start of the message. The generation's own exposure commands reach the
// exposure filter that the image flow makes for every channel of this generation.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/bases/proxies/CAFilterBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/exposure/CAEOrvak.h"
#include "irisk/lensshading/CLSC.h"
#include "irisk/tone/CLTM.h"
#include "irisk/whitebalance/CAWBOrvak.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

// The tone mapping's temporal strength after a change of the exposure speed.
constexpr uint32_t kLtmSpeedStrength = 0x80;

constexpr eContextSwitchConfiguration kNoContext{~0u};
// Frame rates in this file are fixed point with 8 fractional bits, so dividing this by a rate
// gives the frame time in µs. 30 fps is 30 * 256 = 7680, and 256,000,000 / 7680 = 33,333 µs.
constexpr uint32_t kMicrosecondsPerFrameAt1 = 256'000'000;  // µs of one frame at 1/256 fps
// Sizes the local arrays of both table commands. The set command refuses a larger count, and the
// get command stops copying at this many entries.
constexpr uint32_t kExpGainEntries = 16;
// Valid table types are 0 to 8; the set command refuses anything from 9 up.
constexpr uint32_t kExpGainTableTypes = 9;
// Entries are packed in the message, while the entry struct in memory may be padded for its u64.
// The table commands therefore copy field by field at this stride and never copy the array as a
// block.
constexpr uint32_t kExpGainEntryBytes = 12;  // on the wire: u64 ns, u32 gain
// Entry i starts at 0x14 + i * 12. Entry 2 has its exposure at 0x2C and its gain at 0x34, and the
// last of 16 entries ends at 0xD4.
constexpr uint32_t kExpGainEntriesAt = 0x14;
// Table exposures are in ns, unlike the manual exposure times in this file, which are in µs.
// 1,000,000,000 / 90 = 11,111,111.
constexpr uint64_t kFlickerFreeExposure = 11'111'111;  // ns, 1/90 s

// The plain settings: a u32 at +0x0C to the exposure filter.
struct sWordSetter {
  // The command id selects the row, so a new plain setting needs just a row here and the routing
  // of its id to AEWordSetCmd.
  uint32_t id;
  // Pointer to a member of the base filter class, called through the channel's own filter, so a
  // virtual setter still reaches the derived class's version.
  int (CAEBase::*set)(uint64_t, uint32_t, bool);
  // Used as a format string with exactly two arguments, the u32 value and then the outcome text. A
  // row must keep one %u and one %s in that order. The channel prefix is printed separately before
  // it.
  const char* trace;
};
constexpr sWordSetter kWordSetters[] = {
    {CISP_CMD_CH_AE_CLIP_SET, &CAEBase::OutlierClipCountSet, "AE Clip Set [%u] %s\n"},
    {CISP_CMD_CH_AE_STABILITY_SET, &CAEBase::StabilityToUnstableSet, "AE Stability Set [%u] %s\n"},
    {CISP_CMD_CH_AE_TARGET_SET, &CAEBase::TargetBrightnessSet, "AE Target Set [%u] %s\n"},
    {CISP_CMD_CH_AE_STABILITY_TO_STABLE_SET, &CAEBase::StabilityToStableSet,
     "AE Stability Set [%u] %s\n"},
    {CISP_CMD_CH_AE_GAIN_CAP_MIN_SET, &CAEBase::GainCapMinSet, "AE Gain Cap Min Set [%u] %s\n"},
    {CISP_CMD_CH_AE_GAIN_CAP_MAX_WITH_EXP_SET, &CAEBase::GainCapInIntegrationSet,
     "AE Gain Cap Max w/ EXP Set [%u] %s\n"},
    {CISP_CMD_CH_AE_GAIN_CAP_OFF_SET, &CAEBase::GainCapMinOffExpTimeSet,
     "AE Gain Cap Off Time Set [%u] %s\n"},
};

// The plain readings: a u32 at +0x0C from the exposure filter.
struct sWordGetter {
  uint32_t id;
  // Writes the value through the pointer; AEWordGetCmd sends it back only when this returns 0.
  int (CAEBase::*get)(uint64_t, uint32_t*);
};
constexpr sWordGetter kWordGetters[] = {
    {CISP_CMD_CH_AE_CLIP_GET, &CAEBase::OutlierClipCountGet},
    {CISP_CMD_CH_AE_GAIN_CAP_GET, &CAEBase::GainCapGet},
    {CISP_CMD_CH_AE_INTEGRATION_TIME_MAX_GET, &CAEBase::MaxIntegrationTimeGet},
    {CISP_CMD_CH_AE_STABILITY_GET, &CAEBase::StabilityToUnstableGet},
    {CISP_CMD_CH_AE_TARGET_GET, &CAEBase::TargetBrightnessGet},
    {CISP_CMD_CH_AE_STABILITY_TO_STABLE_GET, &CAEBase::StabilityToStableGet},
    {CISP_CMD_CH_AE_GAIN_CAP_MIN_GET, &CAEBase::GainCapMinGet},
    {CISP_CMD_CH_AE_GAIN_CAP_MAX_WITH_EXP_GET, &CAEBase::GainCapInIntegrationGet},
    {CISP_CMD_CH_AE_GAIN_CAP_OFF_GET, &CAEBase::GainCapMinOffExpTimeGet},
};

// The row count is deduced from the array, so adding a row needs no other change. The search is
// linear and the first match wins, so a second row with the same id would never be reached. An
// unknown id gives null.
template <typename Row, size_t kRows>
const Row* RowOf(const Row (&rows)[kRows], uint32_t id) {
  const auto row =
      std::find_if(std::begin(rows), std::end(rows), [id](const Row& r) { return r.id == id; });
  return row != std::end(rows) ? row : nullptr;
}

// Used by AEDigitalGainCapSetCmd, which fixes the ISP gain cap on these two boards.
bool OnBoard9091() {
  const uint32_t board = vrm::CEnvironment::instance->PlatformId();
  return board == 90 || board == 91;
}

/// The current configuration of a channel; 0 when read.
int CurrentConfiguration(const sDSCChannelInfo* info, sCICConfigurationGet* record) {
  *record = {};
  // The record is cleared first, so its fields hold zeros, not stack contents, if the filter fails
  // before filling it. Callers still have to check the result before they use the limits.
  return info->icFilter->ConfigurationGet(info->channel, info->configNum, record, kNoContext);
}

/// The longest exposure that the configuration's slowest frame allows, µs; none when it gives no
/// minimum rate (the clamp would otherwise take every exposure to 0).
uint32_t ClampToMinimumRate(uint32_t exposure, const sCICConfigurationGet& record) {
  // A minimum of 15 fps is 3840, which limits the exposure to 256,000,000 / 3840 = 66,666 µs: a
  // request for 100,000 comes back as 66,666 and one for 20,000 is unchanged.
  if (record.minFrameRate == 0) {
    return exposure;
  }
  return std::min(exposure, kMicrosecondsPerFrameAt1 / record.minFrameRate);
}

}  // namespace

// Start and stop differ only in the flag given to AEEnable, which takes the whole channel word
// from the message and not the channel number of the record.
int CDSControllerBase::AEStartCmd(const sCommandCall& call) {
  return AEEnable(ChannelWordOf(call), true);
}
int CDSControllerBase::AEStopCmd(const sCommandCall& call) {
  return AEEnable(ChannelWordOf(call), false);
}

// A manual analog gain goes to two filters in order: first the image filter, then the exposure
// filter, so that both work from the same value. If the image filter refuses, the exposure filter
// is not touched. A channel without an exposure filter reports -1, although the image filter has
// already accepted the gain by then.
int CDSControllerBase::AEAgcParamSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(ChannelWordOf(call));
  const auto gain = Field<uint16_t>(call, 0x0C);
  int result = info->icFilter->ManualAnalogGainSet(info->channel, gain, true);
  if (result == 0) {
    result = info->aeFilter != nullptr ? info->aeFilter->GainSet(info->channel, gain, true) : -1;
  }
  Print("[%s] CH = 0x%x   AE AGC param Set [%u] %s\n", Name(), ChannelWordOf(call), gain,
        TraceOutcome(result));
  return result;
}

// The reply field is written only on success, so on failure the message keeps what the host put
// there. The other read commands that ask a filter follow the same rule.
int CDSControllerBase::AEBiasGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  uint16_t bias = 0;
  const int result = info->aeFilter->ExposureBiasGet(info->channel, &bias);
  if (result == 0) {
    Reply(call, 0x0C, bias);
  }
  return result;
}

// The bias is a u16 at +0x0C, and a second u32 parameter follows at +0x10, not directly behind it;
// the two bytes between them are not read.
int CDSControllerBase::AEBiasSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  const auto bias = Field<uint16_t>(call, 0x0C);
  const int result =
      info->aeFilter->ExposureBiasSet(info->channel, bias, Field<uint32_t>(call, 0x10), true);
  Print("[%s] CH = 0x%x   AE Bias Exposure Set [%u] %s\n", Name(), ChannelWordOf(call), bias,
        TraceOutcome(result));
  return result;
}

// Serves every id in kWordSetters through one path: find the row, call its setter, then print the
// common prefix and the row's own text.
int CDSControllerBase::AEWordSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  // The row is used without a null check, so an id may be routed here only if kWordSetters has a
  // row for it.
  const sWordSetter* row = RowOf(kWordSetters, call.Id());
  const auto value = Field<uint32_t>(call, 0x0C);
  const int result = (info->aeFilter->*row->set)(info->channel, value, true);
  Print("[%s] CH = 0x%x   ", Name(), ChannelWordOf(call));
  Print(row->trace, value, TraceOutcome(result));
  return result;
}

// Counterpart of AEWordSetCmd for the ids in kWordGetters, under the same rule: every id routed
// here needs a row, because the lookup's result is dereferenced at once.
int CDSControllerBase::AEWordGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  uint32_t value = 0;
  const int result = (info->aeFilter->*RowOf(kWordGetters, call.Id())->get)(info->channel, &value);
  if (result == 0) {
    Reply(call, 0x0C, value);
  }
  return result;
}

// Answers from the limits that the two set commands stored in the channel record and asks no
// filter. The host therefore reads back the last accepted request, not the rate that the sensor
// currently runs at.
int CDSControllerBase::AEFrameRateGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  // The refusal travels in the message's status while the handler itself returns 0, so the return
  // value alone does not show that nothing was done. The frame-rate set commands refuse in the
  // same way.
  if (!ConfigurationSelected(info)) {
    *call.status = kCIspCmdStatusNotAccepted;
    return 0;
  }
  const bool max = call.Id() == CISP_CMD_CH_AE_FRAME_RATE_MAX_GET;
  const uint32_t rate = max ? info->maxFrameRateSet : info->minFrameRateSet;
  Reply(call, 0x0C, rate);
  Print(max ? "[%s] CH = 0x%x   AE Frame Rate Max Get [0x%x] %s\n"
            : "[%s] CH = 0x%x   AE Frame Rate Min Get [0x%x] %s\n",
        Name(), ChannelWordOf(call), rate, TraceOutcome(0));
  return 0;
}

// Applies the upper rate limit, then passes it to the image filter, and records it only if both
// steps succeed. Rate 0 skips the limit itself but still reaches InitFrameRateSet and is stored as
// 0.
int CDSControllerBase::AEFrameRateMaxSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(ChannelWordOf(call));
  const auto rate = Field<uint32_t>(call, 0x0C);
  // Channel 5 ignores a maximum and reports success. Its rate is set through the minimum command
  // instead, which hands the value directly to the image filter.
  if (info->channel == 5) {
    return 0;
  }
  if (!ConfigurationSelected(info)) {
    *call.status = kCIspCmdStatusNotAccepted;
    return 0;
  }
  int result = 0;
  if (rate != 0) {
    // The last argument chooses the limit: true for the maximum here, false for the minimum in
    // AEFrameRateMinSetCmd.
    result |= AEMinMaxFrameRateSet(info, rate, true);
  }
  // Runs even when the limit above was refused. The results are ORed, so a failure of either step
  // keeps the record unchanged.
  result |= info->icFilter->InitFrameRateSet(info->channel, rate);
  if (result == 0) {
    // The stored limit has 16 bits, which at 256 steps per fps covers rates just below 256 fps.
    info->maxFrameRateSet = static_cast<uint16_t>(rate);
    if (rate != 0) {
      // Both calls come after the record has been updated, and only for a real limit: a maximum of
      // 0 leaves frame skipping and the pipeline frequency as they were.
      SlaveCameraFrameSkippingControl(info);
      PipelineFrequencyRequest();
    }
  }
  Print("[%s] CH = 0x%x   AE Frame Rate Max Set [0x%x] %s\n", Name(), ChannelWordOf(call), rate,
        TraceOutcome(result));
  return result;
}

// Unlike the maximum, a minimum of 0 is passed on to AEMinMaxFrameRateSet like any other value,
// and a change here triggers neither frame skipping nor a new frequency request.
int CDSControllerBase::AEFrameRateMinSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(ChannelWordOf(call));
  const auto rate = Field<uint32_t>(call, 0x0C);
  if (info->channel == 5) {
    // Channel 5 returns here before the configuration check and before minFrameRateSet is written,
    // so its rate does not show up in the stored limit.
    return info->icFilter->InitFrameRateSet(5, rate);
  }
  if (!ConfigurationSelected(info)) {
    *call.status = kCIspCmdStatusNotAccepted;
    return 0;
  }
  const int result = AEMinMaxFrameRateSet(info, rate, false);
  if (result == 0) {
    info->minFrameRateSet = static_cast<uint16_t>(rate);
  }
  Print("[%s] CH = 0x%x   AE Frame Rate Min Set [0x%x] %s\n", Name(), ChannelWordOf(call), rate,
        TraceOutcome(result));
  return result;
}

// The cap has three holders: the exposure filter, the channel record and property 0x53A of the
// image filter. The exposure filter goes first, and if it refuses, the other two keep their old
// value.
int CDSControllerBase::AEGainCapSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(ChannelWordOf(call));
  if (info->aeFilter == nullptr) {
    return -1;  // the exposure filter takes these too
  }
  const auto value = Field<uint32_t>(call, 0x0C);
  int result = info->aeFilter->GainCapSet(info->channel, value, true);
  if (result == 0) {
    info->gainCap = value;
    // The image filter's PropertyWrite takes the full channel word from the message, whereas the
    // exposure filter's property calls in this file take info->channel. Keep the two apart when
    // adding a property.
    result = info->icFilter->PropertyWrite(ChannelWordOf(call), 0x53A, value);
  }
  Print("[%s] CH = 0x%x   AE Gain Cap Set [%u] %s\n", Name(), ChannelWordOf(call), value,
        TraceOutcome(result));
  return result;
}

// Unlike the gain cap, the image filter's property is written even when the exposure filter
// refuses, and the ORed result reports a failure of either.
int CDSControllerBase::AEIntegrationTimeMaxSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  if (info->aeFilter == nullptr) {
    return -1;  // the exposure filter takes these too
  }
  const auto value = Field<uint32_t>(call, 0x0C);
  int result = info->aeFilter->MaxIntegrationTimeSet(info->channel, value, true);
  result |= info->icFilter->PropertyWrite(ChannelWordOf(call), 0x53B, value);
  Print("[%s] CH = 0x%x   AE Integration Time Max Set [%u] %s\n", Name(), ChannelWordOf(call),
        value, TraceOutcome(result));
  return result;
}

// Sets one exposure time by hand. On an attached channel the time is first cut to what the slowest
// frame allows, and the trace shows the value after that cut.
int CDSControllerBase::AEIntegrationTimeSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  if (info->aeFilter == nullptr) {
    return -1;  // the exposure filter takes these too
  }
  uint32_t exposure = Field<uint32_t>(call, 0x0C);
  int result = 0;
  if (info->bAeAttached != 0) {
    sCICConfigurationGet record;
    // If the configuration can't be read, the error carries through the steps below: neither
    // filter gets the time, and only the trace is printed.
    result = CurrentConfiguration(info, &record);
    if (result == 0) {
      exposure = ClampToMinimumRate(exposure, record);
    }
  }
  // While automatic exposure is enabled and not suspended, it drives the sensor, so the image
  // filter gets no manual time. The exposure filter below still takes the value in that state.
  if (result == 0 && !(info->aeEnabled != 0 && info->bAeSuspended == 0)) {
    result = info->icFilter->ManualExposureTimeSet(info->channel, exposure, true);
  }
  if (result == 0) {
    result = info->aeFilter->IntegrationTimeSet(info->channel, exposure, true);
  }
  Print("[%s] CH = 0x%x   AE Integration Time Set [%u] %s\n", Name(), ChannelWordOf(call), exposure,
        TraceOutcome(result));
  return result;
}

// Replies with a fixed set of six u32 words from +0x0C to +0x23, not with the filter's own struct.
// The order of this array is the message layout: convergence speed at +0x0C, clip count at +0x14,
// flicker frequency at +0x20.
int CDSControllerBase::AEParamGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  sAEControlParam control{};
  const int result = info->aeFilter->ControlParamGet(info->channel, &control);
  if (result == 0) {
    const uint32_t words[6] = {
        control.brightnessConvSpeed, control.stableRangeGoOut, control.outlierClipCnt,
        control.maxEITOfOneFrame,    control.maxAGC,           control.flickerFreq};
    std::memcpy(Bytes(call, 0x0C), words, sizeof words);
  }
  return result;
}

// Both directions are read into the same byte, because this older single-value form expects them
// to be equal, as AESpeedSetCmd sets them. AETwoWaySpeedGetCmd returns them separately.
int CDSControllerBase::AESpeedGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  uint8_t speed = 0;
  const int result = info->aeFilter->ConvergenceSpeedGet(info->channel, &speed, &speed);
  if (result == 0) {
    Reply(call, 0x0C, speed);
  }
  return result;
}

// One speed byte is used for both directions of convergence. The tone mapping's strength is set
// whatever the filter answered, and its result does not enter the return value.
int CDSControllerBase::AESpeedSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  const auto speed = Field<uint8_t>(call, 0x0C);
  const int result = info->aeFilter->ConvergenceSpeedSet(info->channel, speed, speed, true);
  Print("[%s] CH = 0x%x   AE Speed Set [%u] %s", Name(), ChannelWordOf(call), speed,
        TraceOutcome(result));
  // The local tone mapping's temporal filter follows at its middle strength.
  if (info->ltmFilter != nullptr) {
    info->ltmFilter->FilterStrengthSet(kLtmSpeedStrength, true);
  }
  return result;
}

// The two speeds lie in neighbouring bytes, +0x0C and +0x0D, so each must be replied as a u8; a
// wider first reply would overwrite the second.
int CDSControllerBase::AETwoWaySpeedGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  uint8_t l2s = 0;
  uint8_t s2l = 0;
  const int result = info->aeFilter->ConvergenceSpeedGet(info->channel, &l2s, &s2l);
  if (result == 0) {
    Reply(call, 0x0C, l2s);
    Reply(call, 0x0D, s2l);
  }
  return result;
}

int CDSControllerBase::AETwoWaySpeedSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  const auto l2s = Field<uint8_t>(call, 0x0C);
  const auto s2l = Field<uint8_t>(call, 0x0D);
  const int result = info->aeFilter->ConvergenceSpeedSet(info->channel, l2s, s2l, true);
  Print("[%s] CH = 0x%x   AE Two Way Speed Set: l2s [%u], s2l [%u] %s\n", Name(),
        ChannelWordOf(call), l2s, s2l, TraceOutcome(result));
  // Same step as in AESpeedSetCmd, also taken when the exposure filter refused the speeds.
  if (info->ltmFilter != nullptr) {
    info->ltmFilter->FilterStrengthSet(kLtmSpeedStrength, true);
  }
  return result;
}

// Two ids share this handler: the SDGC id sets the sensor's digital gain, and any other id routed
// here sets the other digital gain. Both go to the image filter alone; the exposure filter is not
// told, unlike with the analog gain.
int CDSControllerBase::AECaptureGainSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  const auto gain = Field<uint16_t>(call, 0x0C);
  const bool sensor = call.Id() == CISP_CMD_CH_AE_SDGC_PARAM_SET;
  const int result = sensor ? info->icFilter->ManualSensorDigitalGainSet(info->channel, gain, true)
                            : info->icFilter->ManualDigitalGainSet(info->channel, gain, true);
  Print(sensor ? "[%s] CH = 0x%x   AE SDGC param Set [%u] %s\n"
               : "[%s] CH = 0x%x   AE DGC param Set [%u] %s\n",
        Name(), ChannelWordOf(call), gain, TraceOutcome(result));
  return result;
}

// The two u32 parameters are taken by position, +0x0C first, so their order must match the field
// order of sLuxCalcParams.
int CDSControllerBase::AELuxCalcParamsSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  const sLuxCalcParams params{Field<uint32_t>(call, 0x0C), Field<uint32_t>(call, 0x10)};
  return info->aeFilter->LuxCalcParamsSet(info->channel, &params, true);
}

// The filter takes its main flash parameters as one struct, so this reads the current ones,
// replaces just the preflash frames and writes everything back. Without the read, the other fields
// would be reset to zero.
int CDSControllerBase::AEPreflashParamSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  sAEMainFlashParams params{};
  int result = info->aeFilter->MainFlashParamsGet(info->channel, &params);
  if (result == 0) {
    std::memcpy(params.preflashFrames, Bytes(call, 0x0C), sizeof params.preflashFrames);
    result = info->aeFilter->MainFlashParamsSet(info->channel, &params, true);
  }
  return result;
}

// Suspends the exposure updates and notes it in bAeSuspended. AEIntegrationTimeSetCmd and
// AEIntegrationGainSetCmd read that flag to decide whether a manual exposure may take effect while
// automatic exposure is enabled.
int CDSControllerBase::AEUpdateSuspendCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(ChannelWordOf(call));
  uint8_t mask = 0;
  int result = info->aeFilter->suspendMaskGet(info->channel, &mask);
  // A non-zero mask means that the filter is holding the channel itself during startup. The
  // request is then dropped with a warning and still answered with 0, and bAeSuspended stays as it
  // was.
  if (result == 0 && mask != 0) {
    vrm::CLogger::Log(
        "WRN:AE suspend not supported during startup of slave channel (autoSuspendMask = 0x%x)\n",
        mask);
    return 0;
  }
  if (result == 0) {
    result = info->aeFilter->UpdateSuspend(info->channel, true);
  }
  if (result == 0) {
    // Set only after the filter has accepted the suspend, so that a refused one does not open the
    // way for manual exposure.
    info->bAeSuspended = 1;
  }
  return result;
}

// Checks the startup mask in the same way as the suspend command; a resume in that phase is
// dropped with a warning and returns 0.
int CDSControllerBase::AEUpdateResumeCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  uint8_t mask = 0;
  const int result = info->aeFilter->suspendMaskGet(info->channel, &mask);
  if (result == 0 && mask != 0) {
    vrm::CLogger::Log(
        "WRN:AE resume not supported during startup of slave channel (autoSuspendMask = 0x%x)\n",
        mask);
    return 0;
  }
  return result == 0 ? info->aeFilter->UpdateResume(info->channel, true) : result;
}

// The shortest exposure is one sensor line. With 4000 pixel clocks per line and a pixel clock of
// 400,000,000 Hz, 4000 * 1,000,000 / 400,000,000 gives 10 µs. The product is formed in 64 bits
// because it would pass 32 bits from 4295 clocks on. Fractions of a µs are cut off.
int CDSControllerBase::AESensorIntegrationMinGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  sCICConfigurationGet record;
  const int result = CurrentConfiguration(info, &record);
  if (result == 0) {
    // One line: its length in pixel clocks, in µs.
    Reply(call, 0x0C,
          static_cast<uint32_t>(
              base::DivideOrZero<uint64_t>(uint64_t{record.cfg1} * 1'000'000, record.pixelClock)));
  }
  return result;
}

// The longest exposure is the whole frame time at the configuration's minimum rate. A minimum of
// 7680 (30 fps) gives 33,333 µs. This is the same bound that ClampToMinimumRate applies to manual
// exposures.
int CDSControllerBase::AESensorIntegrationMaxGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  sCICConfigurationGet record;
  const int result = CurrentConfiguration(info, &record);
  if (result == 0) {
    Reply(call, 0x0C, base::DivideOrZero<uint32_t>(kMicrosecondsPerFrameAt1, record.minFrameRate));
  }
  return result;
}

// Only the value 1 turns manual mode on; 0 and every other byte select mode 0.
int CDSControllerBase::AEManualModeSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  return info->aeFilter->ManualModeSet(
      info->channel, eAEManualMode{Field<uint8_t>(call, 0x0C) == 1 ? 1u : 0u}, true);
}

// Stores two independent settings in the channel record and calls no filter. The exposure mode is
// signed and taken as it is, while the OIS mode is checked.
int CDSControllerBase::AEBracketingModeSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(ChannelWordOf(call));
  if (info == nullptr) {
    return -1;
  }
  const auto mode = Field<int16_t>(call, 0x0C);
  const auto ois = Field<uint32_t>(call, 0x10);
  info->bracketingMode = mode;
  // With synchronised cameras, the master channel's record gets the same mode, so that both
  // channels bracket alike. A negative master number means there is none, and a channel that is
  // its own master needs no second write.
  if (bMultiCamSyncActive != 0) {
    const int32_t master = CSystemConfigurator::MasterChannelGet(info->channel);
    sDSCChannelInfo* masterInfo = master >= 0 ? Record(static_cast<uint32_t>(master)) : nullptr;
    if (masterInfo != nullptr && masterInfo != info) {
      masterInfo->bracketingMode = mode;
    }
  }
  int result = 0;
  // Accepted OIS modes are 0 to 2 and 4 to 9. On a refusal the old OIS mode stays, but the
  // bracketing mode has already been stored above.
  if (ois == 3 || ois > 9) {
    VRM_ERROR("Invalid OIS bracketing mode  0x%08x\n", ois);
    result = -1;
  } else {
    info->oisBracketingMode = ois;
  }
  Print("[%s] CH = 0x%x   AE Bracketing Mode %d, TorviMode %d %s\n", Name(), ChannelWordOf(call),
        mode, static_cast<int>(ois), TraceOutcome(result));
  return result;
}

// The mode goes to two places: the tone mapping learns through property 0x203 only whether it is
// mode 1, and the exposure filter gets the full value. A channel without attached exposure is
// refused through the status, with a return of 0.
int CDSControllerBase::AEModeSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  if (info->bAeAttached == 0) {
    *call.status = kCIspCmdStatusFailed;
    return 0;
  }
  const auto mode = Field<uint16_t>(call, 0x0C);
  int result = 0;
  // A stopped tone-mapping filter takes no command until it starts, and the write waits without
  // limit: the controller would never answer again.
  if (info->ltmFilter != nullptr && !info->ltmFilter->IsStopped()) {
    result = info->ltmFilter->PropertyWrite(0x203, mode == 1 ? 1 : 0, -1);
  }
  // ORed, not skipped: the exposure filter gets the new mode even if the tone mapping refused the
  // property.
  result |= info->aeFilter->OperationModeSet(info->channel, eAEMode{mode}, true);
  Print("[%s] CH = 0x%x   AE Mode %d %s\n", Name(), ChannelWordOf(call), mode,
        TraceOutcome(result));
  return result;
}

int CDSControllerBase::AEModeGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  eAEMode mode{};
  const int result = info->aeFilter->OperationModeGet(info->channel, &mode);
  if (result == 0) {
    // The reply is a u32 although AEModeSetCmd reads just a u16 at the same offset.
    Reply(call, 0x0C, static_cast<uint32_t>(mode));
  }
  return result;
}

// Both limits are signed 16-bit values packed next to each other, up at +0x0C and down at +0x0E.
int CDSControllerBase::AEPanoLimitSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  const auto up = Field<int16_t>(call, 0x0C);
  const auto down = Field<int16_t>(call, 0x0E);
  const int result = info->aeFilter->PanoAELimitSet(info->channel, up, down, true);
  Print("[%s] CH = 0x%x   Pano Limits [up %d, down %d] %s\n", Name(), ChannelWordOf(call), up, down,
        TraceOutcome(result));
  return result;
}

// Uses the exposure filter's property 0x103, which AEPanoMaxAdjustmentGetCmd reads back; the
// number must stay the same in both. The -1 is the timeout and means waiting without limit.
int CDSControllerBase::AEPanoMaxAdjustmentSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  const auto value = Field<uint32_t>(call, 0x0C);
  const int result = info->aeFilter->PropertyWrite(info->channel, 0x103, value, -1);
  Print("[%s] CH = 0x%x   Max Exposure Adjustment %d %s\n", Name(), ChannelWordOf(call),
        static_cast<int>(value), TraceOutcome(result));
  return result;
}

int CDSControllerBase::AEPanoMaxAdjustmentGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  uint32_t value = 0;
  const int result = info->aeFilter->PropertyRead(info->channel, 0x103, &value);
  if (result == 0) {
    Reply(call, 0x0C, value);
  }
  return result;
}

// Sets exposure time, three gains and frame rate together by hand. The request is checked against
// the configuration, then goes one of three ways: refused while automatic exposure is running,
// through the exposure filter while it is suspended on an attached channel, or directly to the
// image filter when it is off.
int CDSControllerBase::AEIntegrationGainSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  if (info->aeFilter == nullptr) {
    return -1;  // the exposure filter takes these too
  }
  uint32_t exposure = Field<uint32_t>(call, 0x0C);
  const auto analog = Field<uint16_t>(call, 0x10);
  const auto isp = Field<uint16_t>(call, 0x12);
  const auto digital = Field<uint16_t>(call, 0x14);
  const auto tag = Field<uint32_t>(call, 0x18);
  const auto rate = Field<uint32_t>(call, 0x1C);
  // Gains have 8 fractional bits, so 0x100 is 1.0 and each product is shifted back by 8. Analog
  // 0x200 (2.0), ISP 0x180 (1.5) and digital 0x100 give 0x300, a total of 3.0.
  const auto total = static_cast<uint16_t>(((uint32_t{analog} * isp) >> 8) * digital >> 8);
  Print(
      "[%s] CH = %u cfg %d, Manual AE  [EXP %d, GAIN 0x%x (AG: 0x%x, ISP: 0x%x DG: 0x%x), "
      "FRAMERATE %f fps, tag %u]\n",
      Name(), ChannelWordOf(call), static_cast<int>(info->configNum), static_cast<int>(exposure),
      total, analog, isp, digital, rate / 256.0, tag);
  int result = 0;
  if (info->bAeAttached != 0) {
    sCICConfigurationGet record;
    result = CurrentConfiguration(info, &record);
    // Rate 0 means that the host asks for no particular rate, so the range checks are skipped and
    // only the clamp below limits the exposure.
    if (result == 0 && rate != 0) {
      // Rounds the sensor's maximum to the nearest whole fps, because a sensor may report slightly
      // less than its nominal rate. 29.97 fps is 7672; adding 128 gives 7800, and clearing the low
      // byte gives 7680, so a request for 30 fps passes.
      const uint32_t roundedMax = (uint32_t{record.maxFrameRate} + 0x80) & 0xFF00;
      // The exposure must also fit into one frame at the requested rate: at 7680 anything above
      // 33,333 µs is refused, not shortened. The test for 0 above also protects this division.
      if (rate > roundedMax || rate < record.minFrameRate ||
          exposure > kMicrosecondsPerFrameAt1 / rate) {
        result = -1;
      }
    }
    if (result == 0) {
      // Changes nothing after a non-zero rate has passed the checks, since a frame at that rate is
      // no longer than one at the minimum rate. It matters for rate 0, where a too long exposure
      // is cut instead of refused.
      exposure = ClampToMinimumRate(exposure, record);
    }
  }
  const bool running = info->aeEnabled != 0;
  // Automatic exposure would overwrite manual values on its next update, so the host has to
  // suspend or stop it first.
  if (result == 0 && running && info->bAeSuspended == 0) {
    result = -1;
  } else if (result == 0 && running && info->bAeAttached != 0) {
    // Suspended but still attached: the exposure filter takes the complete set, and the image
    // filter is not called from here.
    result = info->aeFilter->ManualExposureGainSet(info->channel, exposure, analog, isp, digital,
                                                   rate, tag, true);
  } else if (result == 0) {
    // The image filter applies the values itself. Only after it accepts them is the exposure
    // filter given the time and the total gain, so that its state matches what the sensor was
    // told.
    result = info->icFilter->ManualExposureGainSet(info->channel, exposure, analog, isp, digital,
                                                   rate, tag, true);
    if (result == 0) {
      // A plain | and not ||, so both setters run even if one fails. Neither may depend on the
      // other, because the language does not fix which operand is evaluated first.
      result = info->aeFilter->IntegrationTimeSet(info->channel, exposure, true) |
               info->aeFilter->GainSet(info->channel, total, true);
    }
  }
  // Only a failure gets a second trace line; the request itself was already printed above, before
  // any check or clamp.
  if (result != 0) {
    Print("[%s] CH = 0x%x   Manual AE set %s\n", Name(), ChannelWordOf(call), TraceOutcome(result));
  }
  return result;
}

// Two unsigned 16-bit bounds, the lower at +0x0C and the upper at +0x0E. Their order is not
// checked here; AEEvMinusGetCmd returns them at the same offsets.
int CDSControllerBase::AEEvMinusSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  const auto low = Field<uint16_t>(call, 0x0C);
  const auto high = Field<uint16_t>(call, 0x0E);
  const int result = info->aeFilter->EVMinusMinMaxSet(info->channel, low, high, true);
  Print("[%s] CH = 0x%x AE EVMinus Set [%u, %u] %s\n", Name(), ChannelWordOf(call), low, high,
        TraceOutcome(result));
  return result;
}

int CDSControllerBase::AEEvMinusGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  uint16_t low = 0;
  uint16_t high = 0;
  const int result = info->aeFilter->EVMinusMinMaxGet(info->channel, &low, &high);
  if (result == 0) {
    Reply(call, 0x0C, low);
    Reply(call, 0x0E, high);
  }
  return result;
}

// Loads one exposure-gain table into the filter. Type and count are checked before anything is
// read into the fixed array or stored, then the entries are unpacked, the filter is set, and the
// lens shading is told which modulation to use.
int CDSControllerBase::AEIntegrationTableSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(ChannelWordOf(call));
  const auto type = Field<uint32_t>(call, 0x0C);
  const auto count = Field<uint16_t>(call, 0x10);
  const auto flag = Field<uint8_t>(call, 0x12);
  if (type >= kExpGainTableTypes || count > kExpGainEntries) {
    // A count above the table's 16 entries would be read past the message.
    Print("[%s] CH = 0x%x AE ExpGainTable Set invalid type %u, count %u, %d, %s\n", Name(),
          ChannelWordOf(call), type, count, flag, TraceOutcome(-1));
    return -1;
  }
  sCAEExpGainEntry entries[kExpGainEntries] = {};
  // The message carries entries only with flag 1. For other flags the filter gets the same array
  // filled with zeros, together with the count and flag as sent.
  if (flag == 1) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t at = kExpGainEntriesAt + i * kExpGainEntryBytes;
      entries[i].exposure = Field<uint64_t>(call, at);
      entries[i].gain = Field<uint32_t>(call, at + 8);
      Print("[%s] CH = 0x%x AE ExpGainTable Set exp %llu,  gain 0x%x\n", Name(),
            ChannelWordOf(call), static_cast<unsigned long long>(entries[i].exposure),
            entries[i].gain);
    }
  }
  if (type == 4) {
    // Keeps the raw message from its first byte, so offsets into the copy are the same as message
    // offsets, with the type at +0x0C and the entries from +0x14. It is stored before the filter
    // answers, whatever the result.
    std::memcpy(info->aeIntegrationTable, call.message, sizeof info->aeIntegrationTable);
  }
  int result = info->aeFilter->ExpGainTableSet(info->channel, eCAETableType{type}, count, entries,
                                               flag, true);
  // The lens shading's modulation follows the table: a type-4 table with flag 3 selects its
  // second mode, any other table the first.
  if (info->lscFilter != nullptr) {
    info->lscFilter->LensShadingModulationModeSelect(
        eLSModulationMode{type == 4 && flag == 3 ? 1u : 0u});
  }
  if (count != 0 && entries[count - 1].exposure <= kFlickerFreeExposure) {
    Print(
        "[%s] CH = 0x%x AE ExpGainTable Set range too small to be flicker free!!! last entry exp "
        "%llu ns smaller than 1/90s\n",
        Name(), ChannelWordOf(call), static_cast<unsigned long long>(entries[count - 1].exposure));
  }
  Print("[%s] CH = 0x%x AE ExpGainTable Set type %u, count %u, %d, %s\n", Name(),
        ChannelWordOf(call), type, count, flag, TraceOutcome(result));
  return result;
}

// Mirrors the layout of the set command: the type is read at +0x0C, and count, flag and entries
// are written behind it, leaving the type in place for the host.
int CDSControllerBase::AEIntegrationTableGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  const auto type = Field<uint32_t>(call, 0x0C);
  sCAEExpGainEntry entries[kExpGainEntries] = {};
  uint16_t count = 0;
  uint8_t flag = 0;
  const int result =
      info->aeFilter->ExpGainTableGet(info->channel, eCAETableType{type}, &count, entries, &flag);
  if (result == 0) {
    Reply(call, 0x10, count);
    Reply(call, 0x12, flag);
    // The count comes from the filter, so the loop is bounded by the local array. The count in the
    // reply is the one the filter reported.
    for (uint32_t i = 0; i < std::min<uint32_t>(count, kExpGainEntries); ++i) {
      const uint32_t at = kExpGainEntriesAt + i * kExpGainEntryBytes;
      Reply(call, at, entries[i].exposure);
      Reply(call, at + 8, entries[i].gain);
    }
  }
  Print("[%s] CH = 0x%x AE ExpGainTable Get type %u, count %u, %d, %s\n", Name(),
        ChannelWordOf(call), type, count, flag, TraceOutcome(result));
  return result;
}

// Goes only to the image filter, as property 0x534 addressed by the full channel word; neither the
// exposure filter nor the channel record keeps a copy.
int CDSControllerBase::AEMsRatioSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  const auto value = Field<uint32_t>(call, 0x0C);
  const int result = info->icFilter->PropertyWrite(ChannelWordOf(call), 0x534, value);
  Print("[%s] CH = 0x%x   AE M/S ratio  [0x%x] %s\n", Name(), ChannelWordOf(call), value,
        TraceOutcome(result));
  return result;
}

int CDSControllerBase::AEStableGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  // The three bytes are stable, under and over, in that order, and are copied as a block to +0x0C
  // through +0x0E. On failure the trace shows zeros.
  uint8_t state[3] = {};
  const int result = info->aeFilter->StableGet(info->channel, &state[0], &state[1], &state[2]);
  if (result == 0) {
    std::memcpy(Bytes(call, 0x0C), state, sizeof state);
  }
  Print("[%s] CH = 0x%x   AE Stable Get [stable:%u under:%u over:%u]  %s\n", Name(),
        ChannelWordOf(call), state[0], state[1], state[2], TraceOutcome(result));
  return result;
}

int CDSControllerBase::AESlowSyncFlashGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  bool on = false;
  const int result = info->aeFilter->SlowSyncFlashGet(info->channel, &on);
  if (result == 0) {
    Reply(call, 0x0C, static_cast<uint8_t>(on ? 1 : 0));
  }
  return result;
}

int CDSControllerBase::AESlowSyncFlashSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  const auto value = Field<uint8_t>(call, 0x0C);
  // Any non-zero byte switches it on, while the get command always answers with exactly 0 or 1.
  const int result = info->aeFilter->SlowSyncFlashSet(info->channel, value != 0, true);
  Print("[%s] CH = 0x%x   Slow Sync Flash Set [%u] %s\n", Name(), ChannelWordOf(call), value,
        TraceOutcome(result));
  return result;
}

int CDSControllerBase::AEStageDetectSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  return info->aeFilter->StageDetectEnableSet(info->channel, Field<uint8_t>(call, 0x0C));
}

int CDSControllerBase::AEStageDetectGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  uint8_t value = 0;
  const int result = info->aeFilter->StageDetectEnableGet(info->channel, &value);
  if (result == 0) {
    Reply(call, 0x0C, value);
  }
  return result;
}

int CDSControllerBase::AEFdaeWeightSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  // The multiplier is signed for the filter, but the trace prints it unsigned: -1 appears as
  // 4294967295.
  const auto value = Field<int32_t>(call, 0x0C);
  const int result = info->aeFilter->FdaeWeightMultiplierSet(info->channel, value, true);
  Print("[%s] CH = 0x%x   Fdae Weight Multiplier Set [%u] %s\n", Name(), ChannelWordOf(call),
        static_cast<uint32_t>(value), TraceOutcome(result));
  return result;
}

// Writes two caps as image filter properties, 0x50F for the ISP and 0x52F for the sensor. Both
// writes are always tried, and the ORed result reports a failure of either.
int CDSControllerBase::AEDigitalGainCapSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  uint32_t ispCap = Field<uint32_t>(call, 0x0C);
  const auto sensorCap = Field<uint32_t>(call, 0x10);
  if (OnBoard9091()) {
    // 0x100 is a gain of 1.0, so these boards allow no digital gain in the ISP whatever the host
    // asks. The value is also written back into the message, so that the host sees the cap in
    // force. The sensor's cap is still taken from the request.
    ispCap = 0x100;
    Reply(call, 0x0C, ispCap);
  }
  int result = info->icFilter->PropertyWrite(ChannelWordOf(call), 0x50F, ispCap);
  result |= info->icFilter->PropertyWrite(ChannelWordOf(call), 0x52F, sensorCap);
  Print("[%s] CH = 0x%x  DGain Cap Set [ISP 0x%x Sensor 0x%x] %s\n", Name(), ChannelWordOf(call),
        ispCap, sensorCap, TraceOutcome(result));
  return result;
}

int CDSControllerBase::AEMeteringModeSetCmd(const sCommandCall& call) {
  const auto mode = Field<uint8_t>(call, 0x0C);
  // Modes 0 to 3 exist. The check comes before the cast, so that no other value reaches the filter
  // as a MeteringMode; a refusal shows in the status, with a return of 0.
  if (mode >= 4) {
    *call.status = kCIspCmdStatusNotAccepted;
    return 0;
  }
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  const int result =
      OrvakExposure(info)->MeteringModeSet(info->channel, static_cast<MeteringMode>(mode), true);
  Print("[%s] CH = 0x%x   AE Metering Mode Set [%u] %s\n", Name(), ChannelWordOf(call), mode,
        TraceOutcome(result));
  return result;
}

int CDSControllerBase::AEMeteringModeGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  sAEControlParam control{};
  const int result = info->aeFilter->ControlParamGet(info->channel, &control);
  // A mode outside 0 to 3 is not reported: the reply byte stays as the host sent it, and the
  // command still returns 0.
  if (result == 0 && control.meteringMode <= 3) {
    Reply(call, 0x0C, static_cast<uint8_t>(control.meteringMode));
  }
  return result;
}

// The cast is not checked at run time, so it holds only as long as every channel's exposure filter
// really is a CAEOrvak. A filter of another class would make each command that goes through here
// undefined.
CAEOrvak* CDSControllerBase::OrvakExposure(const sDSCChannelInfo* info) {
  // The image flow makes every exposure filter of this generation.
  return static_cast<CAEOrvak*>(info->aeFilter);
}

int CDSControllerBase::AEDynamicMeteringConfigSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  // Left uninitialised because the copy fills every byte. Copying, not casting the message
  // pointer, also avoids any demand on the message's alignment. The struct's layout is thus the
  // wire format, and changing a field changes the command.
  sCAESceneDynamicMeteringParams params;
  std::memcpy(&params, Bytes(call, 0x0C), sizeof params);
  return OrvakExposure(info)->DynamicSceneMeteringConfigSet(info->channel, &params, true);
}

// One handler for two ids: the start id starts the dynamic metering, and any other id routed here
// stops it.
int CDSControllerBase::AEDynamicMeteringSwitchCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  CAEOrvak* ae = OrvakExposure(info);
  return call.Id() == CISP_CMD_ORVAK_CH_AE_DYNAMIC_SCENE_METERING_START
             ? ae->DynamicSceneMeteringStart(info->channel, true)
             : ae->DynamicSceneMeteringStop(info->channel, true);
}

// The filter gets a pointer into the message itself, with no length, so the message must hold as
// many weights as the filter reads.
int CDSControllerBase::AEWindowWeightSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  return OrvakExposure(info)->WindowWeightSet(info->channel, Bytes(call, 0x0C), true);
}

int CDSControllerBase::AETileWeightSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  const auto across = Field<uint32_t>(call, 0x10);
  const auto down = Field<uint32_t>(call, 0x14);
  // The weights, a byte per tile, must lie in the message.
  constexpr uint32_t kWeightsAt = 0x18;
  // Multiplied in 64 bits, because 65,536 by 65,536 tiles would wrap to 0 in 32 bits and pass the
  // check below. A grid of 16 by 12 needs 192 bytes from +0x18.
  const uint64_t tiles = uint64_t{across} * down;
  if (tiles > call.Extent() - kWeightsAt) {
    return -1;
  }
  return OrvakExposure(info)->TileWeightsSet(info->channel, across, down, Bytes(call, kWeightsAt),
                                             true);
}

// Hands one flicker measurement to two filters. The exposure filter gets the photometer status and
// the reports; the white balance, if the channel has one, gets the flicker status, its own values
// from +0x20 and parts of the same reports.
int CDSControllerBase::AEFlickerFreqSetCmd(const sCommandCall& call) {
  const uint32_t word = ChannelWordOf(call);
  const sDSCChannelInfo* info = Record(word);
  const auto photometer = Field<uint8_t>(call, 0x0C);
  const auto flicker = Field<uint8_t>(call, 0x0D);
  const auto count = Field<uint16_t>(call, 0x0E);
  uint32_t frequencies[kAEFlickerReports];
  uint16_t first[kAEFlickerReports];
  uint16_t second[kAEFlickerReports];
  // The arrays lie back to back in the message: u32 frequencies at +0x10, then two u16 arrays at
  // +0x18 and +0x1C. These offsets leave room for two reports, so a larger kAEFlickerReports would
  // make the copies overlap.
  std::memcpy(frequencies, Bytes(call, 0x10), sizeof frequencies);
  std::memcpy(first, Bytes(call, 0x18), sizeof first);
  std::memcpy(second, Bytes(call, 0x1C), sizeof second);
  // Only 1 to 4 are passed on as a status; any other byte becomes 0 before the cast, so the filter
  // never sees a value outside that range.
  const auto status =
      static_cast<eAEPhotometerDataStatus>(photometer >= 1 && photometer <= 4 ? photometer : 0);
  const int result = OrvakExposure(info)->FlickerFreqSet(info->channel, status, count, frequencies,
                                                         first, second, true, true);
  if (info->awbFilter == nullptr) {
    return result;
  }
  int32_t values[2];
  std::memcpy(values, Bytes(call, 0x20), sizeof values);
  // Same treatment with a smaller range: a flicker byte of 1 to 3 is kept, and anything else
  // counts as 0.
  const uint32_t wbStatus = flicker >= 1 && flicker <= 3 ? flicker : 0;
  const int wbResult =
      static_cast<CAWBOrvak*>(info->awbFilter)
          ->FlickerDetectionResultSet(word, wbStatus, values, Field<int32_t>(call, 0x28), first[0],
                                      second[0], first[1]);
  // The exposure's refusal is not lost behind the white balance's success.
  return result != 0 ? result : wbResult;
}

// Feeds a frequency chosen by the host through the same filter call as a measured one: a single
// report marked valid, with zeros for the two other readings. The last argument is false here and
// true for measured reports, and the white balance is not informed.
int CDSControllerBase::AEFlickerFreqUpdateCurrentSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  const uint32_t frequency = Field<uint32_t>(call, 0x0C);
  const uint16_t none = 0;
  const int result = OrvakExposure(info)->FlickerFreqSet(info->channel, kAEPhotometerValid, 1,
                                                         &frequency, &none, &none, true, false);
  Print("[%s] CH = 0x%x AE FlickerFreqUpdateCurrentSet freq=%d %s \n", Name(), ChannelWordOf(call),
        static_cast<int>(frequency), TraceOutcome(result));
  return result;
}

int CDSControllerBase::AEMaxFrameRateGainLimitSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  return OrvakExposure(info)->MaxFrameRateGainLimitSet(info->channel, Field<uint32_t>(call, 0x0C),
                                                       true);
}

int CDSControllerBase::AEMaxFrameRateGainLimitGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  uint32_t gain = 0;
  const int result = OrvakExposure(info)->MaxFrameRateGainLimitGet(info->channel, &gain);
  if (result == 0) {
    Reply(call, 0x0C, gain);
  }
  return result;
}

int CDSControllerBase::AETilesMatrixMetaDataEnableCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  return OrvakExposure(info)->TilesMatrixMetaDataEnable(info->channel, Field<uint32_t>(call, 0x0C));
}

// This command and the pseudo-Y and gain-normalisation ones below pass the full channel word to
// the filter, whereas most calls here pass info->channel.
int CDSControllerBase::AEBinningGainLuxThresholdSetCmd(const sCommandCall& call) {
  const uint32_t word = ChannelWordOf(call);
  return OrvakExposure(Record(word))
      ->BinningGainLuxThresholdSet(word, Field<uint32_t>(call, 0x0C), Field<uint32_t>(call, 0x10));
}

// Scales three weights so that they add up to about 4096, whatever scale the host uses. Weights
// 77, 150 and 29 add up to 256 and become 1232, 2400 and 464. Fractions are cut, so 1, 1, 1 gives
// 1365 each and a sum of 4095.
int CDSControllerBase::AEPseudoYWeightSetCmd(const sCommandCall& call) {
  const uint32_t word = ChannelWordOf(call);
  uint32_t weights[3] = {Field<uint16_t>(call, 0x0C), Field<uint16_t>(call, 0x0E),
                         Field<uint16_t>(call, 0x10)};
  // Added up before the loop, since the loop overwrites the weights in place.
  const uint32_t sum = weights[0] + weights[1] + weights[2];
  for (uint32_t& w : weights) {
    // All-zero weights stay zero instead of dividing by 0. The largest product, 65,535 * 4096,
    // fits in 32 bits, and no scaled weight exceeds 4096, so the later casts to 16 bits lose
    // nothing.
    w = sum == 0 ? 0 : w * 4096 / sum;
  }
  return OrvakExposure(Record(word))
      ->PseudoYWeightSet(word, static_cast<uint16_t>(weights[0]), static_cast<uint16_t>(weights[1]),
                         static_cast<uint16_t>(weights[2]));
}

// The face-weighted metering's parameters travel as the host lays them out, from +0x0C.
int CDSControllerBase::AEFDSceneMeteringConfigSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  sCAEFDExposureParameters params;
  std::memcpy(&params, Bytes(call, 0x0C), sizeof params);
  return OrvakExposure(info)->FDMeteringConfigSet(info->channel, &params, true);
}

int CDSControllerBase::AEFDSceneMeteringConfigGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  // Cleared before the read, because the whole struct is copied into the reply; fields that the
  // filter leaves alone then go out as zeros and not as stack contents.
  sCAEFDExposureParameters params{};
  const int result = OrvakExposure(info)->FDMeteringConfigGet(info->channel, &params);
  if (result == 0) {
    std::memcpy(Bytes(call, 0x0C), &params, sizeof params);
  }
  return result;
}

// The byte is handed over as it is, without reducing it to 0 or 1, and
// AEGainConvergenceNormalizationGetCmd returns the filter's byte in the same place.
int CDSControllerBase::AEGainConvergenceNormalizationSetCmd(const sCommandCall& call) {
  const uint32_t word = ChannelWordOf(call);
  return OrvakExposure(Record(word))
      ->GainConvergenceNormalizationSet(word, Field<uint8_t>(call, 0x0C));
}

int CDSControllerBase::AEGainConvergenceNormalizationGetCmd(const sCommandCall& call) {
  const uint32_t word = ChannelWordOf(call);
  uint8_t value = 0;
  const int result = OrvakExposure(Record(word))->GainConvergenceNormalizationGet(word, &value);
  if (result == 0) {
    Reply(call, 0x0C, value);
  }
  return result;
}

}  // namespace irisk
