// The base layer's commands of the lens controller: the stabiliser, the focus position sensor,
// the ringing control, the actuator supply, the calibrations and the re-calibration. Each turns
// its message into one command operation of the lens controller, addressed with the channel.
// The stabiliser's commands need a channel with a stabiliser, the position sensor's a channel with
// the sensor type they name; otherwise they fail without a word.

#include <cstring>

#include "irisk/abi/channel_commands.h"
#include "irisk/abi/lens_channel_commands.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/lens/CLensController.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kOisModes = 10;
constexpr uint32_t kApsModes = 10;
constexpr uint32_t kClampingModes = 3;
constexpr uint32_t kOffsetSchemes = 5;
constexpr uint32_t kPropertyContactStop = 0x524;
constexpr uint32_t kPropertyModeSwitch = 0x560;
constexpr uint32_t kPropertyOffsetCalculation = 0x557;
constexpr uint32_t kPropertyOffsetCorrection = 0x561;

bool HasOis(const sDSCChannelInfo* info) { return info->oisType != 0; }
bool HasClosedLoopAps(const sDSCChannelInfo* info) { return info->apsType != 0; }
bool HasAnyAps(const sDSCChannelInfo* info) { return info->apsType != 0 || info->apsAltType != 0; }

// A mode as the host reads it back: those the host may set, else 0.
uint32_t Reported(uint32_t mode, uint32_t count) { return mode >= 1 && mode < count ? mode : 0; }

float Fixed(int32_t value) { return static_cast<float>(value) / 256.0f; }

// The channel's actuator rails, powered for a calibration read and put back as they were, in the
// reverse order. Without a power-supply driver the read runs unpowered.
class CRailsPowered {
 public:
  CRailsPowered(uint32_t channel, bool both) : channel_(channel), both_(both) {
    if (CPowerSupply* supply = CPowerSupply::instance) {
      if (both_) {
        supply->TurnOnRailTemporarily(&wasOn_[0], channel_, kRailSensor);
      }
      supply->TurnOnRailTemporarily(&wasOn_[1], channel_, kRailActuator);
    }
  }
  ~CRailsPowered() {
    if (CPowerSupply* supply = CPowerSupply::instance) {
      supply->RestoreTemporaryRailState(wasOn_[1], channel_, kRailActuator);
      if (both_) {
        supply->RestoreTemporaryRailState(wasOn_[0], channel_, kRailSensor);
      }
    }
  }
  CRailsPowered(const CRailsPowered&) = delete;
  CRailsPowered& operator=(const CRailsPowered&) = delete;

 private:
  uint32_t channel_;
  bool both_;
  bool wasOn_[2] = {};
};

// The field calibration travels in the record's own order, each field 12 bytes further on; the
// two pad bytes after the temperature and after the serial are the host's.
constexpr struct {
  uint32_t first;
  uint32_t end;
} kFieldCalibrationRuns[] = {{0, 10}, {12, 58}, {60, 120}};
constexpr uint32_t kFieldCalibrationWireEnd = 0x84;

}  // namespace

int CDSControllerBase::RingingControlSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  return lensControllers->EnableAFRingingControlSet(info->channel,
                                                    call.Message<sCIspCmdChBytes>().value[0]);
}

int CDSControllerBase::RingingControlGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  uint8_t enable = 0;
  const int result = lensControllers->EnableAFRingingControlGet(info->channel, &enable);
  call.Message<sCIspCmdChBytes>().value[0] = enable;
  return result;
}

int CDSControllerBase::DynamicVoltageEnableCmd(const sCommandCall& call) {
  const uint8_t value = call.Message<sCIspCmdChBytes>().value[0];
  const int result = lensControllers->DynamicVoltageEnable(value != 0);
  Print("[%s]  Enable Dynamic Voltage to [%d] %s\n", Name(), value, TraceOutcome(result));
  return result;
}

int CDSControllerBase::DynamicVoltageMarginSetCmd(const sCommandCall& call) {
  int16_t margin = 0;
  std::memcpy(&margin, call.Message<sCIspCmdChBytes>().value, sizeof margin);
  const int result = lensControllers->DynamicVoltageMarginSet(margin);
  Print("[%s]  Set Dynamic Voltage Margin to  [%f] %s\n", Name(),
        static_cast<double>(margin) / 256.0, TraceOutcome(result));
  return result;
}

// --- The stabiliser -----------------------------------------------------------------------

int CDSControllerBase::OisPositionSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasOis(info)) {
    return -1;
  }
  const auto& message = call.Message<sCIspCmdChOisPosition>();
  const int result = lensControllers->OisPositionSet(info->channel, message.x, message.y);
  Print("[%s] CH = 0x%x   OIS POS SET [%f, %f] %s\n", Name(), ChannelWordOf(call),
        static_cast<double>(Fixed(message.x)), static_cast<double>(Fixed(message.y)),
        TraceOutcome(result));
  return result;
}

int CDSControllerBase::OisPositionGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasOis(info)) {
    return -1;
  }
  sLCOisPosition position{};
  const int result = lensControllers->OisPositionGet(info->channel, &position);
  auto& message = call.Message<sCIspCmdChOisPositionGet>();
  message.x = position.x;
  message.y = position.y;
  message.hall = position.hall;
  return result;
}

int CDSControllerBase::OisRunModeSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasOis(info)) {
    return -1;
  }
  const uint32_t mode = call.Message<sCIspCmdChWord>().value;
  if (mode >= kOisModes) {
    VRM_LOG_ERROR("Invalid OIS mode  0x%08x\n", mode);
    return -1;
  }
  const int result = lensControllers->OisRunModeSet(
      info->channel, static_cast<eLCOpticalImageStabilizationMode>(mode));
  Print("[%s] CH = 0x%x  Set OIS run mode [%u] %s\n", Name(), ChannelWordOf(call), mode,
        TraceOutcome(result));
  return result;
}

int CDSControllerBase::OisTemperatureGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasOis(info)) {
    return -1;
  }
  sLCCmdOisTemperatureGet record{};
  const int result = lensControllers->OisTemperatureGet(info->channel, &record);
  call.Message<sCIspCmdChHalfPair>().first = record.temperature;
  return result;
}

int CDSControllerBase::OisRunModeGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasOis(info)) {
    return -1;
  }
  sLCCmdOisRunModeGet record{};
  const int result = lensControllers->OisRunModeGet(info->channel, &record);
  call.Message<sCIspCmdChWord>().value = Reported(record.mode, kOisModes);
  return result;
}

int CDSControllerBase::OisActuatorSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasOis(info)) {
    return -1;
  }
  const auto& message = call.Message<sCIspCmdChOisActuator>();
  return lensControllers->OisActuatorSet(info->channel, message.x, message.y);
}

int CDSControllerBase::OisActuatorGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasOis(info)) {
    return -1;
  }
  auto& message = call.Message<sCIspCmdChOisActuator>();
  int16_t x = 0;
  int16_t y = 0;
  const int result = lensControllers->OisActuatorGet(info->channel, &x, &y);
  message.x = x;
  message.y = y;
  return result;
}

int CDSControllerBase::OisBoostModeCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasOis(info)) {
    return -1;
  }
  const uint32_t mode = call.Message<sCIspCmdChWord>().value;
  if (mode > OisBoostOn) {
    VRM_LOG_ERROR("Invalid OIS boost mode  0x%08x\n", mode);
    return -1;
  }
  const int result = lensControllers->OisBoostModeSet(
      info->channel, static_cast<eLCOpticalImageStabilizationBoostMode>(mode));
  Print("[%s] CH = 0x%x  Set OIS boost mode [%u] %s\n", Name(), ChannelWordOf(call), mode,
        TraceOutcome(result));
  return result;
}

int CDSControllerBase::OisBoostModeGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasOis(info)) {
    return -1;
  }
  sLCCmdOisBoostModeGet record{};
  const int result = lensControllers->OisBoostModeGet(info->channel, &record);
  call.Message<sCIspCmdChWord>().value = record.mode == OisBoostOn ? 1 : 0;
  return result;
}

int CDSControllerBase::OisEndstopGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasOis(info)) {
    return -1;
  }
  sLCCmdOisEndstopGet record{};
  const int result = lensControllers->OisEndstopGet(info->channel, &record);
  auto& message = call.Message<sCIspCmdChOisEndstops>();
  const int32_t stops[4] = {record.px, record.nx, record.py, record.ny};
  std::memcpy(message.stops, stops, sizeof stops);
  return result;
}

int CDSControllerBase::OisActivePreviewLimitCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasOis(info)) {
    return -1;
  }
  return lensControllers->OisActivePreviewLimit(
      info->channel, static_cast<int32_t>(call.Message<sCIspCmdChWord>().value));
}

int CDSControllerBase::OisVideoContactStopSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasOis(info)) {
    return -1;
  }
  return lensControllers->PropertyWrite(info->channel, kPropertyContactStop,
                                        call.Message<sCIspCmdChWord>().value);
}

int CDSControllerBase::OisAfeOnCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasOis(info)) {
    return -1;
  }
  const bool on = call.Message<sCIspCmdChBytes>().value[0] != 0;
  const int result = lensControllers->OisAFEOn(info->channel, on);
  Print("[%s] CH = 0x%x   Set OIS AFE mode  [%s] %s\n", Name(), ChannelWordOf(call),
        on ? "ON" : "OFF", TraceOutcome(result));
  return result;
}

// --- The focus position sensor ------------------------------------------------------------

int CDSControllerBase::ApsPositionSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasAnyAps(info)) {
    return -1;
  }
  const auto position = static_cast<int32_t>(call.Message<sCIspCmdChWord>().value);
  const int result = lensControllers->ApsPositionSet(info->channel, position);
  Print("[%s] CH = 0x%x   APS POS SET [%f] %s\n", Name(), ChannelWordOf(call),
        static_cast<double>(Fixed(position)), TraceOutcome(result));
  return result;
}

int CDSControllerBase::ApsPositionGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasAnyAps(info)) {
    return -1;
  }
  sLCApsPosition position{};
  const int result = lensControllers->ApsPositionGet(info->channel, &position);
  static_assert(sizeof position == sizeof(sCIspCmdChApsPosition::words));
  std::memcpy(call.Message<sCIspCmdChApsPosition>().words, &position, sizeof position);
  return result;
}

int CDSControllerBase::ApsDistanceSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasAnyAps(info)) {
    return -1;
  }
  const auto distance = static_cast<int32_t>(call.Message<sCIspCmdChWord>().value);
  const int result = lensControllers->ApsDistanceSet(info->channel, distance);
  Print("[%s] CH = 0x%x   APS DIS SET [%f] %s\n", Name(), ChannelWordOf(call),
        static_cast<double>(Fixed(distance)), TraceOutcome(result));
  return result;
}

int CDSControllerBase::ApsDistanceGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasAnyAps(info)) {
    return -1;
  }
  sLCCmdApsDistanceGet record{};
  const int result = lensControllers->ApsDistanceGet(info->channel, &record);
  auto& message = call.Message<sCIspCmdChApsDistance>();
  message.distance = record.distance;
  message.opticalPosition = record.opticalPosition;
  return result;
}

int CDSControllerBase::ApsRunModeSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const uint32_t mode = call.Message<sCIspCmdChWord>().value;
  int result = -1;
  if (HasClosedLoopAps(info)) {
    if (mode >= kApsModes) {
      VRM_LOG_ERROR("Invalid APS mode  0x%08x\n", mode);
      return -1;
    }
    result = lensControllers->ApsRunModeSet(info->channel, mode);
  } else if (info->apsAltType != 0) {
    // The alternative sensor model runs only off, the distance loop, the open loop and automatic.
    if (mode != kApsModeOff && mode != kApsModeDistance && mode != kApsModeGcol &&
        mode != kApsModeAutomatic) {
      VRM_LOG_ERROR("Invalid APS mode  0x%08x\n", mode);
      return -1;
    }
    result = lensControllers->ApsRunModeSet(info->channel, mode);
  } else {
    return -1;
  }
  Print("[%s] CH = 0x%x  Set APS run mode [%u] %s\n", Name(), ChannelWordOf(call), mode,
        TraceOutcome(result));
  return result;
}

int CDSControllerBase::ApsRunModeGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasAnyAps(info)) {
    return -1;
  }
  sLCCmdApsRunModeGet record{};
  const int result = lensControllers->ApsRunModeGet(info->channel, &record);
  call.Message<sCIspCmdChWord>().value = Reported(record.mode, kApsModes);
  Print("CISP_CMD_CH_APS_RUN_MODE_GET ch %zu modeRequested %d\n",
        static_cast<size_t>(info->channel), static_cast<int>(record.mode));
  return result;
}

int CDSControllerBase::ApsRunModeInUseGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasAnyAps(info)) {
    return -1;
  }
  sLCCmdApsRunModeInUseGet record{};
  const int result = lensControllers->ApsRunModeInUseGet(info->channel, &record);
  call.Message<sCIspCmdChWord>().value = record.mode;
  Print("CISP_CMD_CH_APS_RUN_MODE_INUSE_GET ch %zu modeInUse %d\n",
        static_cast<size_t>(info->channel), static_cast<int>(record.mode));
  return result;
}

int CDSControllerBase::ApsFocusOffsetOverwriteCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasAnyAps(info)) {
    return -1;
  }
  const auto& message = call.Message<sCIspCmdChApsFocusOffset>();
  const int result =
      lensControllers->ApsFocusOffsetOverwrite(info->channel, message.offset, message.flag);
  Print("[%s] CH = 0x%x   Overwrite Focus Offset with [%f] with flag %d %s\n", Name(),
        ChannelWordOf(call), static_cast<double>(Fixed(message.offset)), message.flag,
        TraceOutcome(result));
  return result;
}

int CDSControllerBase::ApsGetEflCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasAnyAps(info)) {
    return -1;
  }
  sLCApsGetEFL efl{};
  const int result = lensControllers->ApsGetEFL(info->channel, &efl);
  call.Message<sCIspCmdChWord>().value = efl.efl;
  return result;
}

int CDSControllerBase::ApsActuatorSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasAnyAps(info)) {
    return -1;
  }
  const auto value = static_cast<int16_t>(call.Message<sCIspCmdChHalfPair>().first);
  return lensControllers->ApsActuatorSet(info->channel, value);
}

int CDSControllerBase::ApsActuatorGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasAnyAps(info)) {
    return -1;
  }
  int16_t value = 0;
  const int result = lensControllers->ApsActuatorGet(info->channel, &value);
  call.Message<sCIspCmdChHalfPair>().first = static_cast<uint16_t>(value);
  return result;
}

int CDSControllerBase::ApsRawOffsetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasClosedLoopAps(info)) {
    return -1;
  }
  const auto& m = call.Message<sCIspCmdChApsRawOffset>();
  const int result =
      lensControllers->ApsRawOffset(info->channel, m.values[0], m.values[1], m.values[2],
                                    m.values[3], m.values[4], m.coefficients[0], m.coefficients[1]);
  Print("[%s] CH = 0x%x   Set APS Raw Offset with [%d %d %f %f %d %f %f] %s\n", Name(),
        ChannelWordOf(call), m.values[0], m.values[1], static_cast<double>(Fixed(m.values[2])),
        static_cast<double>(Fixed(m.values[3])), m.values[4],
        static_cast<double>(m.coefficients[0]) / 65536.0,
        static_cast<double>(m.coefficients[1]) / 65536.0, TraceOutcome(result));
  return result;
}

int CDSControllerBase::PwmModeSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasClosedLoopAps(info)) {
    return -1;
  }
  const auto& message = call.Message<sCIspCmdChPwmMode>();
  const int result = lensControllers->PWMModeSet(info->channel, message.a, message.b);
  Print("[%s] CH = 0x%x   Set PWM mode [%d %d] %s\n", Name(), ChannelWordOf(call), message.a,
        message.b, TraceOutcome(result));
  return result;
}

int CDSControllerBase::ApsSearchLimitsSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasAnyAps(info)) {
    return -1;
  }
  const auto& message = call.Message<sCIspCmdChWordPair>();
  const int result =
      lensControllers->AFSearchLimitsSet(info->channel, message.first, message.second);
  Print("[%s] CH = 0x%x   Set closed loop AF search limit with [ %f %f] %s\n", Name(),
        ChannelWordOf(call), static_cast<double>(Fixed(static_cast<int32_t>(message.first))),
        static_cast<double>(Fixed(static_cast<int32_t>(message.second))), TraceOutcome(result));
  return result;
}

int CDSControllerBase::ApsClampingModeSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  uint32_t mode = call.Message<sCIspCmdChWord>().value;
  if (mode >= kClampingModes) {
    VRM_LOG_ERROR("Invalid APS clamping mode  0x%08x\n", mode);
    mode = 0;
  }
  return lensControllers->APSClampingModeSet(info->channel, mode);
}

int CDSControllerBase::ApsClampingModeGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  sLCApsClampingMode mode{};
  const int result = lensControllers->APSClampingModeGet(info->channel, &mode);
  call.Message<sCIspCmdChWord>().value = Reported(mode.mode, kClampingModes);
  return result;
}

int CDSControllerBase::ApsAfeOnCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (!HasClosedLoopAps(info)) {
    return -1;
  }
  const bool on = call.Message<sCIspCmdChBytes>().value[0] != 0;
  const int result = lensControllers->ApsAFEOn(info->channel, on);
  Print("[%s] CH = 0x%x   Set APS AFE mode [%s] %s\n", Name(), ChannelWordOf(call),
        on ? "ON" : "OFF", TraceOutcome(result));
  return result;
}

int CDSControllerBase::PflDacFitGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  sLCPflDacGet fit{};
  const int result = lensControllers->PflDacFitGet(info->channel, &fit);
  std::memcpy(call.Message<sCIspCmdChPflDacFit>().fit, fit.fit, sizeof fit.fit);
  return result;
}

int CDSControllerBase::ApsSwitchPropertyCmd(const sCommandCall& call) {
  uint32_t property = kPropertyModeSwitch;
  if (call.Id() == CISP_CMD_CH_APS_OFFSET_CALCULATION_ENABLE_SET) {
    property = kPropertyOffsetCalculation;
  } else if (call.Id() == CISP_CMD_CH_APS_OFFSET_CORRECTION_ENABLE_SET) {
    property = kPropertyOffsetCorrection;
  }
  return lensControllers->PropertyWrite(CommandRecord(call)->channel, property,
                                        call.Message<sCIspCmdChBytes>().value[0]);
}

int CDSControllerBase::ApsOffsetEstCalibrationGetCmd(const sCommandCall& call) {
  sLCApsOffsetEstCal record{};
  const int result =
      lensControllers->ApsOffsetEstCalibrationGet(CommandRecord(call)->channel, &record);
  std::memcpy(call.Message<sCIspCmdChLensRecord>().data, &record, sizeof record);
  return result;
}

int CDSControllerBase::ApsOffsetEstCalibrationSetCmd(const sCommandCall& call) {
  sLCApsOffsetEstCal record{};
  std::memcpy(&record, call.Message<sCIspCmdChLensRecord>().data, sizeof record);
  return lensControllers->ApsOffsetEstCalibrationSet(CommandRecord(call)->channel, record);
}

int CDSControllerBase::ApsStartupCalStatsGetCmd(const sCommandCall& call) {
  sLCApsStartupCalStats record{};
  const int result =
      lensControllers->ApsStartupCalibrationGet(CommandRecord(call)->channel, &record);
  std::memcpy(call.Message<sCIspCmdChLensRecord>().data, &record, sizeof record);
  return result;
}

int CDSControllerBase::ApsOffsetCorrectionSchemeSetCmd(const sCommandCall& call) {
  uint32_t scheme = call.Message<sCIspCmdChWord>().value;
  if (scheme >= kOffsetSchemes) {
    VRM_LOG_ERROR("Invalid Offset correctins scheme  0x%08x\n", scheme);
    scheme = 0;
  }
  return lensControllers->ApsOffsetCorrectionSchemeSet(CommandRecord(call)->channel, scheme);
}

int CDSControllerBase::LensTemperatureGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info->bHasFocus == 0) {
    return -1;
  }
  sLCCmdLensTemperatureGet record{};
  const int result = lensControllers->LensTemperatureGet(info->channel, &record);
  call.Message<sCIspCmdChWord>().value = static_cast<uint32_t>(record.temperature);
  return result;
}

// --- Calibrations -------------------------------------------------------------------------

int CDSControllerBase::ApsFieldCalibrationGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  sLCApsFieldCalibration record{};
  int result = 0;
  {
    const CRailsPowered rails(info->channel, true);
    result = lensControllers->ApsFieldCalibration(info->channel, &record);
  }
  auto* wire = call.Message<sCIspCmdChLensRecord>().data;
  for (const auto& run : kFieldCalibrationRuns) {
    std::memcpy(wire + run.first, reinterpret_cast<const uint8_t*>(&record) + run.first,
                run.end - run.first);
  }
  return result;
}

int CDSControllerBase::ApsFieldCalibrationSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  sLCApsFieldCalibration record{};
  const auto* wire = call.Message<sCIspCmdChLensRecord>().data;
  for (const auto& run : kFieldCalibrationRuns) {
    std::memcpy(reinterpret_cast<uint8_t*>(&record) + run.first, wire + run.first,
                run.end - run.first);
  }
  static_assert(sizeof(sCIspCmdChHeader) + sizeof record == kFieldCalibrationWireEnd);
  const CRailsPowered rails(info->channel, false);
  return lensControllers->ApsFieldCalibrationSet(info->channel, record);
}

// The identifications and the end-stop and interaction calibrations: a record read with the
// actuator rails powered, or the host's record handed over.
template <typename Calibration>
int CDSControllerBase::LensRecordGet(const sCommandCall& call,
                                     int (CLensController::*get)(uint64_t, Calibration*)) {
  sDSCChannelInfo* info = CommandRecord(call);
  Calibration record{};
  int result = 0;
  {
    const CRailsPowered rails(info->channel, true);
    result = (lensControllers->*get)(info->channel, &record);
  }
  std::memcpy(call.Message<sCIspCmdChLensRecord>().data, &record, sizeof record);
  return result;
}

template <typename Calibration>
int CDSControllerBase::LensRecordSet(const sCommandCall& call,
                                     int (CLensController::*set)(uint64_t, const Calibration&)) {
  Calibration record{};
  std::memcpy(&record, call.Message<sCIspCmdChLensRecord>().data, sizeof record);
  return (lensControllers->*set)(CommandRecord(call)->channel, record);
}

int CDSControllerBase::ZulpIdentCalibrationGetCmd(const sCommandCall& call) {
  return LensRecordGet<sLCZulpIdentCalibration>(call, &CLensController::ZulpIdentCalibration);
}
int CDSControllerBase::ZulpIdentCalibrationSetCmd(const sCommandCall& call) {
  return LensRecordSet<sLCZulpIdentCalibration>(call, &CLensController::ZulpIdentCalibrationSet);
}
int CDSControllerBase::AfIdentCalibrationGetCmd(const sCommandCall& call) {
  return LensRecordGet<sLCAfIdentCalibration>(call, &CLensController::AfIdentCalibration);
}
int CDSControllerBase::AfIdentCalibrationSetCmd(const sCommandCall& call) {
  return LensRecordSet<sLCAfIdentCalibration>(call, &CLensController::AfIdentCalibrationSet);
}
int CDSControllerBase::ApsZulpIntrCalibrationGetCmd(const sCommandCall& call) {
  return LensRecordGet<sLCApsZulpIntrCalibration>(call, &CLensController::ApsZulpIntrCalibration);
}
int CDSControllerBase::ApsZulpIntrCalibrationSetCmd(const sCommandCall& call) {
  return LensRecordSet<sLCApsZulpIntrCalibration>(call,
                                                  &CLensController::ApsZulpIntrCalibrationSet);
}
int CDSControllerBase::ZulpEndStopCalibrationGetCmd(const sCommandCall& call) {
  return LensRecordGet<sLCZulpEndStopCalibration>(call, &CLensController::ZulpEndStopCalibration);
}
int CDSControllerBase::ZulpEndStopCalibrationSetCmd(const sCommandCall& call) {
  return LensRecordSet<sLCZulpEndStopCalibration>(call,
                                                  &CLensController::ZulpEndStopCalibrationSet);
}

// The re-calibration's bytes stay in the host's message while the lens task reads them; the
// length is the host's and must lie inside what the message holds.
int CDSControllerBase::ApsRecalSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChApsRecal>();
  const uint64_t end = uint64_t{offsetof(sCIspCmdChApsRecal, data)} + message.length;
  if (end > call.Extent()) {
    return -1;
  }
  const CRailsPowered rails(info->channel, true);
  return lensControllers->ApsReCalSet(info->channel, message.data, message.length);
}

}  // namespace irisk
