// The focus commands of the base layer. The validity check has let through only channels with a
// focus actuator, but for the one-shot, the contrast-statistics switches and the focus hint. The
// generation's own focus operations reach the focus filter that the image flow hands out for the
// channel; the focus pixels reach the controller's phase-detection filter.

#include <cstring>

#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/focus/CAFOrvak.h"
#include "irisk/pdaf/filter/CPDAF.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kAFPropertyHintsOff = 0x741;  // set: searches, matrix mode and hints do nothing
constexpr uint32_t kAFPropertyMultiCamera = 0x72B;
constexpr uint32_t kSearchPositionsAt = 0x10;
constexpr uint32_t kPdafPropertyTracking = 0x717;
constexpr uint32_t kAFPropertyTracking[] = {0x718, 0x719};

// The image flow makes every focus filter of this generation.
CAFOrvak* OrvakFocus(const sDSCChannelInfo* info) { return static_cast<CAFOrvak*>(info->afFilter); }

}  // namespace

int CDSControllerBase::AFStartCmd(const sCommandCall& call) {
  return AFEnable(ChannelWordOf(call), true);
}
int CDSControllerBase::AFStopCmd(const sCommandCall& call) {
  return AFEnable(ChannelWordOf(call), false);
}

int CDSControllerBase::AFEarlyOutGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  sAFEarlyOutParams params{};
  const int result = info->afFilter->EarlyOutParamGet(info->channel, &params);
  if (result == 0) {
    std::memcpy(Bytes(call, 0x0C), &params, sizeof params);
  }
  return result;
}

int CDSControllerBase::AFEarlyOutSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  sAFEarlyOutParams params;
  std::memcpy(&params, Bytes(call, 0x0C), sizeof params);
  return info->afFilter->EarlyOutParamSet(info->channel, &params, true);
}

int CDSControllerBase::AFSearchPosGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  sAFSearchPos positions{Bytes(call, kSearchPositionsAt), 0};
  const int result = info->afFilter->SearchPositionGet(info->channel, &positions);
  Reply(call, 0x0C, uint32_t{positions.count});
  return result;
}

int CDSControllerBase::AFSearchPosSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  if (FocusProperty(info, kAFPropertyHintsOff) != 0) {
    return 0;
  }
  const auto count = Field<uint32_t>(call, 0x0C);
  // The positions, a byte each, must lie in the message.
  if (count > 0xFFFF || kSearchPositionsAt + count > call.Extent()) {
    return -1;
  }
  const sAFSearchPos positions{Bytes(call, kSearchPositionsAt), static_cast<uint16_t>(count)};
  return info->afFilter->SearchPositionSet(info->channel, &positions, true);
}

int CDSControllerBase::AFOneShotCmd(const sCommandCall& call) {
  const uint32_t channel = ChannelWordOf(call) & 0xFFFF;
  const sDSCChannelInfo* info = Record(channel);
  const int result = info->afFilter->PropertyWrite(channel, kAFPropertyMultiCamera, 0, -1);
  return result | AFOneShot(channel);
}

int CDSControllerBase::AFUpdateSuspendCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  return info->afFilter->UpdateSuspend(info->channel, true);
}

int CDSControllerBase::AFUpdateResumeCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  return info->afFilter->UpdateResume(info->channel, true);
}

int CDSControllerBase::AFSoftLandingSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  sCICFocusSoftLandingConfig config;
  std::memcpy(&config, Bytes(call, 0x0C), sizeof config);
  return info->icFilter->FocusSoftLandingConfigSet(info->channel, &config);
}

int CDSControllerBase::AFSoftLandingGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  sCICFocusSoftLandingConfig config{};
  const int result = info->icFilter->FocusSoftLandingConfigGet(info->channel, &config);
  if (result == 0) {
    std::memcpy(Bytes(call, 0x0C), &config, sizeof config);
  }
  return result;
}

int CDSControllerBase::AFHighFrameRateEnableCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(ChannelWordOf(call));
  info->bHighFpsAf = Field<uint8_t>(call, 0x0C) != 0 ? 1 : 0;
  const int result = info->icFilter->HighFPSAFConfig(
      info->channel, info->bHighFpsAf != 0 && info->bContextSwitch != 0);
  Print("[%s] CH = 0x%x   High FrameRate AF Set [%s] %s\n", Name(), ChannelWordOf(call),
        info->bHighFpsAf != 0 ? "ON" : "OFF", TraceOutcome(result));
  return result;
}

// The one-byte focus settings: the focus-now hint, the new contrast statistics, the focus range
// restriction and the Zarvo switch. Each record is its first byte.
int CDSControllerBase::AFByteParamSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  CAFBase* af = info->afFilter;
  const uint8_t value = Field<uint8_t>(call, 0x0C);
  const uint64_t c = info->channel;
  switch (call.Id()) {
    case CISP_CMD_CH_AF_FOCUSNOWHINTFW_SET: {
      const sAFFocusNowHintFWParams params{value};
      return af->FocusNowHintFWParamsSet(c, &params, true);
    }
    case CISP_CMD_CH_AF_NEWCBAFSTATS_SET: {
      const sAFNewCBAFStatsParams params{value};
      return af->NewCBAFStatsParamsSet(c, &params, true);
    }
    case CISP_CMD_CH_AF_FOCUS_RANGE_RESTRICTION_SET: {
      const sAFFocusRangeRestrictionModeParams params{value};
      return af->FocusRangeRestrictionModeSet(c, &params, true);
    }
    default: {
      const sAFZarvoParams params{value};
      return af->ZarvoParamsSet(c, &params, true);
    }
  }
}

int CDSControllerBase::AFByteParamGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  CAFBase* af = info->afFilter;
  const uint64_t c = info->channel;
  uint8_t value = 0;
  int result = -1;
  switch (call.Id()) {
    case CISP_CMD_CH_AF_FOCUSNOWHINTFW_GET: {
      sAFFocusNowHintFWParams params{};
      result = af->FocusNowHintFWParamsGet(c, &params);
      value = params.enable;
      break;
    }
    case CISP_CMD_CH_AF_NEWCBAFSTATS_GET: {
      sAFNewCBAFStatsParams params{};
      result = af->NewCBAFStatsParamsGet(c, &params);
      value = params.enable;
      break;
    }
    case CISP_CMD_CH_AF_FOCUS_RANGE_RESTRICTION_GET: {
      sAFFocusRangeRestrictionModeParams params{};
      result = af->FocusRangeRestrictionModeGet(c, &params);
      value = params.mode;
      break;
    }
    default: {
      sAFZarvoParams params{};
      result = af->ZarvoParamsGet(c, &params);
      value = params.enable;
      break;
    }
  }
  if (result == 0) {
    Reply(call, 0x0C, value);
  }
  return result;
}

int CDSControllerBase::AFNewCbafSearchSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  sAFNewCBAFSearchParams params;
  std::memcpy(&params, Bytes(call, 0x0C), sizeof params);  // the four bytes of +0x0C, then +0x10
  return info->afFilter->NewCBAFSearchParamsSet(info->channel, &params, true);
}

int CDSControllerBase::AFNewCbafSearchGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  sAFNewCBAFSearchParams params{};
  if (info->afFilter->NewCBAFSearchParamsGet(info->channel, &params) != 0) {
    return -1;
  }
  std::memcpy(Bytes(call, 0x0C), &params, sizeof params);
  return 0;
}

int CDSControllerBase::AFWindowWeightGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  return info->afFilter->WindowWeightGet(info->channel, Bytes(call, 0x0C));
}

int CDSControllerBase::AFPeakPredictEnableCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  return info->afFilter->PeakPredictEnable(info->channel, Field<uint8_t>(call, 0x0C) != 0, true);
}

int CDSControllerBase::AFFocusPosOverrideCmd(const sCommandCall& call) {
  return AFOverrideFocusPos(ChannelWordOf(call) & 0xFFFF, Field<uint16_t>(call, 0x0C));
}

int CDSControllerBase::AFPeakTrackingEnableCmd(const sCommandCall& call) {
  return AFPeakTrackingEnable(ChannelWordOf(call) & 0xFFFF, Field<uint32_t>(call, 0x0C) != 0);
}

int CDSControllerBase::AFPeakTrackingStartCmd(const sCommandCall& call) {
  const uint32_t channel = ChannelWordOf(call) & 0xFFFF;
  const sDSCChannelInfo* info = Record(channel);
  const int result = info->afFilter->PropertyWrite(channel, kAFPropertyMultiCamera, 0, -1);
  return result |
         AFPeakTrackingStart(channel, Field<uint32_t>(call, 0x0C), Field<uint32_t>(call, 0x10));
}

int CDSControllerBase::AFFocusModeSetCmd(const sCommandCall& call) {
  return AFFocusModeSet(ChannelWordOf(call) & 0xFFFF, Field<uint16_t>(call, 0x0C));
}

int CDSControllerBase::AFFocusModeGetCmd(const sCommandCall& call) {
  uint16_t mode = 0;
  const int result = AFFocusModeGet(ChannelWordOf(call), &mode);
  if (result == 0) {
    Reply(call, 0x0C, mode);
  }
  return result;
}

int CDSControllerBase::AFMatrixModeConfigSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  if (FocusProperty(info, kAFPropertyHintsOff) != 0) {
    return 0;
  }
  return AFMatrixModeConfigSet(info->channel,
                               &call.Message<sCIspCmdOrvakChAFMatrixModeConfigSet>());
}

int CDSControllerBase::AFMatrixModeConfigGetCmd(const sCommandCall& call) {
  return AFMatrixModeConfigGet(ChannelWordOf(call),
                               &call.Message<sCIspCmdOrvakChAFMatrixModeConfigGet>());
}

int CDSControllerBase::AFMatrixModeDebugGetCmd(const sCommandCall& call) {
  return AFMatrixModeDebugGet(ChannelWordOf(call),
                              &call.Message<sCIspCmdOrvakChAFMatrixModeDebugGet>());
}

int CDSControllerBase::AFFocusHintCmd(const sCommandCall& call) {
  const uint32_t word = ChannelWordOf(call);
  const uint32_t channel = word & 0xFFFF;
  sDSCChannelInfo* info = Record(word);
  if (FocusProperty(info, kAFPropertyHintsOff) != 0) {
    return 0;
  }
  const uint32_t multi =
      (word >> 31) != 0 ? 1 : (bMultiCamSession != 0 ? uint32_t{property9Value} : 0);
  int result = 0;
  if (info->afFilter != nullptr) {
    info->afFilter->PropertyWrite(channel, kAFPropertyMultiCamera, multi, -1);
    CAFOrvak* af = OrvakFocus(info);
    if (pdaf != nullptr && pdaf->isEnabled(channel)) {
      result = af->FocusHint(channel);
    } else if (info->focusHintMode == 2) {
      result = af->PeakTrackingStart(channel, info->peakTrackingStart[0],
                                     info->peakTrackingStart[1], true);
    } else if (info->focusHintMode == 1) {
      const bool on = info->aeEnabled == 0 || info->bAeSuspended != 0;
      result =
          info->icFilter != nullptr ? info->icFilter->HighFPSAFRestoreAEEnable(channel, on) : -1;
      const int shot = af->OneShot(channel, true);
      result = result != 0 ? result : shot;
    }
  }
  if (result == 0 && pdaf != nullptr) {
    result = pdaf->focusHint(channel);
  }
  return result;
}

int CDSControllerBase::AFScanHistoryGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  uint32_t count = 0;
  const int result = OrvakFocus(info)->ScanHistoryGet(
      info->channel, &count, reinterpret_cast<uint16_t*>(Bytes(call, 0x10)),
      reinterpret_cast<sCIspAFScoreHistory*>(Bytes(call, 0x210)));
  if (result == 0) {
    Reply(call, 0x0C, count);
  }
  return result;
}

int CDSControllerBase::AFContinuousFocusEnableCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  return OrvakFocus(info)->ContinuousFocusEnable(
      info->channel, &call.Message<sCIspCmdOrvakChAFContinuousFocusEnable>());
}

int CDSControllerBase::AFFocusPixelsEnableCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  return OrvakFocus(info)->PDAFEnable(info->channel, Field<uint32_t>(call, 0x0C) != 0);
}

int CDSControllerBase::AFFocusPixelsControlCmd(const sCommandCall& call) {
  const uint32_t channel = ChannelWordOf(call) & 0xFFFF;
  return pdaf->control(channel, Field<uint32_t>(call, 0x0C), Bytes(call, 0x10));
}

int CDSControllerBase::AFFocusTrackingEnableCmd(const sCommandCall& call) {
  const uint32_t channel = ChannelWordOf(call) & 0xFFFF;
  const sDSCChannelInfo* info = Record(channel);
  const uint32_t enable = Field<uint8_t>(call, 0x0C);
  if (pdaf == nullptr) {
    VRM_ERROR("[%s] CH = 0x%x: no phase-detection filter for focus tracking\n", Name(), channel);
    return -1;
  }
  int result = pdaf->PropertyWrite(channel, kPdafPropertyTracking, enable, -1);
  for (const uint32_t property : kAFPropertyTracking) {
    if (result != 0) {
      break;
    }
    result = info->afFilter->PropertyWrite(channel, property, enable, -1);
  }
  return result;
}

}  // namespace irisk
