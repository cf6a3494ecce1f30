// The base layer's focus-actuator and stabilisation commands that the capture filter serves; the
// lens controller's own are in CDSControllerBaseCommandsLensControl.cpp.

#include <cstring>

#include "irisk/abi/channel_commands.h"
#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/lens/CLensController.h"
#include "irisk/records/capture_params.h"
#include "irisk/records/capture_replies.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kFocusMultiCameraProperty = 0x72B;
constexpr uint32_t kOisAbwcProperties = 0x510;  // 0x510 to 0x515, one per word
constexpr uint32_t kDacClampProperty = 0x558;
constexpr uint32_t kApsOffsetManualProperty = 0x559;

// A native focus limit shifted up by the calibration's bits, kept to 16 bits; a shift that would
// move every bit out gives 0.
uint16_t Shifted(uint16_t limit, uint8_t shift) {
  return shift >= 16 ? 0 : static_cast<uint16_t>(uint32_t{limit} << shift);
}

}  // namespace

int CDSControllerBase::FocusLimitsSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChHalfPair>();
  const int result =
      info->icFilter->FocusLimitsSet(info->channel, message.first, message.second, true);
  Print("[%s] CH = 0x%x   Focus Limit Set [%u, %u] %s\n", Name(), ChannelWordOf(call),
        message.first, message.second, TraceOutcome(result));
  return result;
}

// The focus configuration as the capture filter keeps it; zero when the query failed.
int CDSControllerBase::FocusConfigOf(const sDSCChannelInfo* info, sCICFocusConfig* config) {
  *config = {};
  return info->icFilter->FocusConfigGet(info->channel, config);
}

int CDSControllerBase::FocusLimitsGetCmd(const sCommandCall& call) {
  sCICFocusConfig config;
  const int result = FocusConfigOf(CommandRecord(call), &config);
  std::memcpy(&call.Message<sCIspCmdChWord>().value, config.limits, sizeof config.limits);
  return result;
}

int CDSControllerBase::FocusPositionSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  const auto& message = call.Message<sCIspCmdChFocusPosition>();
  const uint32_t word = ChannelWordOf(call);
  int result = -1;
  if (afPropertyValue != 0) {
    // Straight to the actuator, through the capture filter and the lens controller.
    if (info->icFilter != nullptr) {
      result =
          info->icFilter->FocusPositionSet(info->channel, message.value, message.position, true);
    }
    result |= lensControllers != nullptr ? lensControllers->FocusPositionSet(
                                               info->channel, message.value, message.position)
                                         : -1;
  } else if (info->afFilter != nullptr) {
    const uint32_t multi = IsGroupCommand(word) ? 1u : bMultiCamSession != 0 ? property9Value : 0u;
    info->afFilter->PropertyWrite(ChannelIndex(word), kFocusMultiCameraProperty, multi, -1);
    result =
        info->afFilter->ManualPositionSet(info->channel, message.value, message.position, true);
  }
  Print("[%s] CH = 0x%x   AF Focus Position Set [%u] %s\n", Name(), word, message.position,
        TraceOutcome(result));
  return result;
}

int CDSControllerBase::FocusPositionGetCmd(const sCommandCall& call) {
  sCICFocusConfig config;
  const int result = FocusConfigOf(CommandRecord(call), &config);
  auto& position = call.Message<sCIspCmdChBytes>().value[0];
  position = static_cast<uint8_t>(config.position);
  Print("[%s] CH = 0x%x   AF Focus Position Get [%u] %s\n", Name(), ChannelWordOf(call), position,
        TraceOutcome(result));
  return result;
}

int CDSControllerBase::FocusStepSizeSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const uint8_t size = call.Message<sCIspCmdChBytes>().value[0];
  const int result = info->icFilter->FocusStepSizeSet(info->channel, size, true);
  Print("[%s] CH = 0x%x   Focus Step size Set [%u] %s\n", Name(), ChannelWordOf(call), size,
        TraceOutcome(result));
  return result;
}

int CDSControllerBase::FocusStepSizeGetCmd(const sCommandCall& call) {
  sCICFocusConfig config;
  const int result = FocusConfigOf(CommandRecord(call), &config);
  auto& size = call.Message<sCIspCmdChBytes>().value[0];
  size = static_cast<uint8_t>(config.stepSize);
  Print("[%s] CH = 0x%x   Focus Step size Get [%u] %s\n", Name(), ChannelWordOf(call), size,
        TraceOutcome(result));
  return result;
}

int CDSControllerBase::FocusCalBitShiftSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& shift = call.Message<sCIspCmdChBytes>().value;
  return info->icFilter->NativeFocusLimitsSet(info->channel, Shifted(info->focusLimitLow, shift[0]),
                                              Shifted(info->focusLimitHigh, shift[1]), true);
}

int CDSControllerBase::FocusDacLimitingEnableCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const uint8_t enable = call.Message<sCIspCmdChBytes>().value[0];
  const int result = info->icFilter->FocusDACLimitingEnable(info->channel, enable != 0, true);
  Print("[%s] CH = 0x%x   Focus DAC Limiting Enable [%u] %s\n", Name(), ChannelWordOf(call), enable,
        TraceOutcome(result));
  return result;
}

int CDSControllerBase::FocusDacPositionGetCmd(const sCommandCall& call) {
  sCICFocusConfig config;
  const int result = FocusConfigOf(CommandRecord(call), &config);
  call.Message<sCIspCmdChHalfPair>().first = config.dacPosition;
  return result;
}

int CDSControllerBase::FocusEnableCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  auto& message = call.Message<sCIspCmdChFocusEnable>();
  const int result = info->icFilter->FocusEnable(info->channel, message.enable != 0,
                                                 message.position, &message.supported, true);
  Print("[%s] CH = 0x%x   Focus Enable [%u, %u  %u] %s %s\n", Name(), ChannelWordOf(call),
        message.enable, message.position, message.supported,
        message.supported == 0 ? "Not Supported" : "", TraceOutcome(result));
  return result;
}

int CDSControllerBase::FocusGravityOverrideCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChFocusGravityOverride>();
  int result = info->icFilter->FocusGravityZOverride(info->channel, message.enable != 0,
                                                     message.gravity, true);
  // The lens controller takes the same override; without one the command fails.
  result |= lensControllers != nullptr ? lensControllers->FocusGravityZOverride(
                                             info->channel, message.enable != 0, message.gravity)
                                       : -1;
  Print("[%s] CH = 0x%x   Focus Gravity Z Override [%u %d] %s\n", Name(), ChannelWordOf(call),
        message.enable, message.gravity, TraceOutcome(result));
  return result;
}

int CDSControllerBase::NativeFocusLimitsSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChNativeFocusLimits>();
  const int result =
      info->icFilter->NativeFocusLimitsSet(info->channel, message.low, message.high, true);
  Print("[%s] CH = 0x%x   Native Focus Limit Set [%u, %u] %s\n", Name(), ChannelWordOf(call),
        message.low, message.high, TraceOutcome(result));
  return result;
}

int CDSControllerBase::NativeFocusLimitsGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  auto& message = call.Message<sCIspCmdChNativeFocusLimits>();
  const int result = info->icFilter->NativeFocusLimitsGet(info->channel, &message.low,
                                                          &message.high, &message.bits, true);
  Print("[%s] CH = 0x%x   Native Focus Limit Get [%u, %u  %u bits] %s\n", Name(),
        ChannelWordOf(call), message.low, message.high, message.bits, TraceOutcome(result));
  return result;
}

int CDSControllerBase::OisStatusGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info->oisType == 0) {
    return -1;
  }
  sCICOisStatus status{};
  const int result = info->icFilter->OisStatusGet(info->channel, &status);
  std::memcpy(&call.Message<sCIspCmdChWord>().value, status.status, sizeof status.status);
  return result;
}

int CDSControllerBase::OisAbwcParamSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info->oisType == 0) {
    return -1;
  }
  const auto& message = call.Message<sCIspCmdChOisAbwcParams>();
  int result = 0;
  for (uint32_t i = 0; i < 6 && result == 0; ++i) {
    result =
        info->icFilter->PropertyWrite(info->channel, kOisAbwcProperties + i, message.values[i]);
  }
  return result;
}

int CDSControllerBase::OisAbwcParamGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info->oisType == 0) {
    return -1;
  }
  auto& message = call.Message<sCIspCmdChOisAbwcParams>();
  int result = 0;
  for (uint32_t i = 0; i < 6 && result == 0; ++i) {
    result =
        info->icFilter->PropertyRead(info->channel, kOisAbwcProperties + i, &message.values[i]);
  }
  return result;
}

int CDSControllerBase::DacClampEnableSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  return info->icFilter->PropertyWrite(info->channel, kDacClampProperty,
                                       call.Message<sCIspCmdChBytes>().value[0]);
}

int CDSControllerBase::ApsOffsetManualSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  return info->icFilter->PropertyWrite(info->channel, kApsOffsetManualProperty,
                                       call.Message<sCIspCmdChWord>().value);
}

}  // namespace irisk
