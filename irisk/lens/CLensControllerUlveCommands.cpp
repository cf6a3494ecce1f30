// The lens controller's command processor, on the lens task: the lens command records of the
// posting front, each answered into its own record. A command for a channel without the driver
// it needs does nothing and answers 0; its query bodies stay as the poster cleared them.

#include <cstdio>
#include <cstring>

#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/COisDevice.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/lens/CLensCtrlAfDrv.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/lens/CLensController.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr uint32_t kAllChannels = 0xFFFFFFFF;
constexpr uint32_t kDriverRate = 1000;
constexpr uint32_t kFieldCalibrationRail = 3;
constexpr int kRailOnTicks = 20;
constexpr int kRailOffTicks = 10;
constexpr uint32_t kChipWithRail = 9;
constexpr uint32_t kChipPair = 10;

template <typename Record>
Record& As(void* record) {
  return *static_cast<Record*>(record);
}

// What a command needs of the channel before it acts.
enum eNeeds { kNeedsNothing, kNeedsDriver, kNeedsAfDriver };

eNeeds NeedsOf(uint32_t id) {
  if ((id >= kLCCmdOisRunModeSet && id <= kLCCmdApsOffsetCorrectionSchemeSet) ||
      (id >= kLCCmdZulpIdentCalibration && id <= kLCCmdZulpEndStopCalibrationSet) ||
      (id >= kLCCmdMoveToPosition && id <= kLCCmdRecover) || id == kLCCmdSuspend) {
    return kNeedsDriver;
  }
  if (id == kLCCmdFocusPositionSet || id == kLCCmdFocusGravityZOverride) {
    return kNeedsAfDriver;
  }
  return kNeedsNothing;
}

bool TakesNoChannel(uint32_t id) {
  return id == kLCCmdDynamicVoltageEnable || id == kLCCmdDynamicVoltageMarginSet ||
         id == kLCCmdSpecial1 || id == kLCCmdSpecial2;
}

}  // namespace

int CLensControllerUlve::CmdProcessor(uint64_t type, uint64_t /*length*/, uint64_t room,
                                      void* arguments) {
  const auto id = static_cast<uint32_t>(type);
  const uint64_t channel = static_cast<const sLCCmd*>(arguments)->channel;
  const int result = CmdProcessorCommon(id, channel, arguments);
  // The framework answers a command with 0; a failure reaches the poster as the status of its
  // command, acknowledged at once.
  if (result != 0 && room != 0) {
    CmdAcknowledge(CmdDeferringRequest(), result);
  }
  return result;
}

int CLensControllerUlve::CmdProcessorCommon(uint32_t id, uint64_t channel, void* record) {
  if (!TakesNoChannel(id) && channel >= kChannels) {
    return -1;
  }
  switch (id) {
    case kLCCmdReset:
      if (CLensCtrlDrv* driver = lensCtrlDrv_[channel]) {
        driver->Stop();
        driver->Start(false);
      }
      vrm::CLogger::Print("%s: %s: Reset unsupported!\n", Name(), "CmdProcessorCommon");
      return 0;
    case kLCCmdSetupLensDevice:
      return CmdSetup(channel, As<sLCCmdSetupLensDevice>(record));
    case kLCCmdPropertyWrite: {
      const auto& property = As<sLCCmdProperty>(record);
      return PropertyWriteExecute(channel, property.property, property.value);
    }
    case kLCCmdPropertyRead: {
      auto& property = As<sLCCmdProperty>(record);
      PropertyReadExecute(channel, property.property, &property.value);
      return 0;
    }
    case 4:
    case 5:
    case 7:
    case 8:
    case 9:
    case 57:
    case kLCCmdSpecial2:
    case kLCCmdSpecial1:
      return 0;
    case kLCCmdOisBoostModeSet: {
      const auto mode =
          static_cast<eLCOpticalImageStabilizationBoostMode>(As<sLCCmdWord>(record).value);
      if (CLensCtrlDrv* driver = lensCtrlDrv_[channel]) {
        driver->OisBoostModeSet(mode);
      }
      // The boost is the supply's, so it follows the host even without a driver.
      if (CPowerSupply::instance != nullptr) {
        CPowerSupply::instance->MiscOutputSet(kOutputActuatorPreset, 0.0f, static_cast<int>(mode),
                                              kAllChannels);
      }
      return 0;
    }
    case kLCCmdDynamicVoltageEnable:
      voltage_.enabled = As<sLCCmdFlag>(record).on;
      return 0;
    case kLCCmdDynamicVoltageMarginSet:
      voltage_.margin = As<sLCCmdDynamicVoltageMargin>(record).margin / 256.0f;
      return 0;
    case kLCCmdChannelPrepareToStop:
      if (startedCount_ != 0) {
        vrm::os::SemaphoreSignal(semaphores_[channel][kPrepareToStop]);
      }
      return 0;
    case kLCCmdApsMotionProcessStart:
      apsMotionProcessing_[channel] = As<sLCCmdFlag>(record).on;
      return 0;
    case kLCCmdOisMotionProcessStart:
      oisMotionProcessing_[channel] = As<sLCCmdFlag>(record).on;
      return 0;
    default:
      break;
  }
  if (id == 6 || id == 58 || id > kLCCmdLast) {
    vrm::CLogger::Print("%s: %s: Unsupported command %zu\n", Name(), "CmdProcessorCommon",
                        static_cast<size_t>(id));
    return -1;
  }
  switch (NeedsOf(id)) {
    case kNeedsDriver:
      if (CLensCtrlDrv* driver = lensCtrlDrv_[channel]) {
        return CmdDriver(id, *driver, record);
      }
      if (id == kLCCmdAfRingingControlSet) {
        vrm::CLogger::Print("LC_CMD_AF_RINGING_CONTROL_SET pCtrlDrvArray = null\n");
      } else if (id == kLCCmdAfRingingControlGet) {
        vrm::CLogger::Print("LC_CMD_AF_RINGING_CONTROL_GET pCtrlDrvArray = null\n");
      }
      return 0;
    case kNeedsAfDriver:
      if (CLensCtrlAfDrv* af = afDrv_[channel]) {
        if (id == kLCCmdFocusPositionSet) {
          const auto& move = As<sLCCmdFocusPositionSet>(record);
          af->FocusPositionSet(static_cast<uint32_t>(move.position), move.value);
        } else {
          const auto& override = As<sLCCmdFocusGravityZOverride>(record);
          af->FocusGravityZOverride(override.enable, override.value);
        }
      }
      return 0;
    case kNeedsNothing:
      break;
  }
  return 0;
}

int CLensControllerUlve::CmdSetup(uint64_t channel, const sLCCmdSetupLensDevice& setup) {
  char name[24];
  std::snprintf(name, sizeof name, "LensDrv%zu", static_cast<size_t>(channel));
  CLensCtrlDrv::Semaphores own{semaphores_[channel][kDriverEvent],
                               semaphores_[channel][kModeSwitchSettle]};
  lensCtrlDrv_[channel] =
      new CLensCtrlDrv(name, this, setup.focus, setup.ois, setup.sensor, setup.context, own,
                       static_cast<uint32_t>(channel), kDriverRate, nullptr);
  if (setup.context != nullptr) {
    return 0;  // such a channel moves its focus without an AF movement driver
  }
  std::snprintf(name, sizeof name, "LensAfDrv%zu", static_cast<size_t>(channel));
  afDrv_[channel] = new CLensCtrlAfDrv(name, this, static_cast<uint32_t>(channel),
                                       lensCtrlDrv_[channel], semaphores_[channel][kAfStep]);
  return 0;
}

int CLensControllerUlve::CmdDriver(uint32_t id, CLensCtrlDrv& driver, void* record) {
  if (id >= kLCCmdOisRunModeSet && id <= kLCCmdOisActivePreviewLimit) {
    return CmdDriverOis(id, driver, record);
  }
  if (id >= kLCCmdLensTemperatureGet && id <= kLCCmdApsOffsetCorrectionSchemeSet &&
      id != kLCCmdApsFieldCalibration && id != kLCCmdApsFieldCalibrationSet) {
    return CmdDriverAps(id, driver, record);
  }
  const uint64_t channel = As<sLCCmd>(record).channel;
  switch (id) {
    case kLCCmdMoveToPosition:
      driver.MoveToPosition(&As<sLCCmdMoveToPosition>(record));
      return 0;
    case kLCCmdPflDacFitGet:
      if (driver.imageSensor != nullptr) {
        float* fit = As<sLCCmdPflDacGet>(record).fit.fit;
        driver.imageSensor->PFLDacFitGet(&fit[0], &fit[1], &fit[2]);
      }
      return 0;
    case kLCCmdAfRingingControlSet:
      driver.EnableAFRingingControlSet(As<sLCCmdAfRingingControl>(record).enable);
      return 0;
    case kLCCmdAfRingingControlGet:
      driver.EnableAFRingingControlGet(&As<sLCCmdAfRingingControl>(record).enable);
      return 0;
    case kLCCmdRecover:
      if (driver.SafeModeCount() != 0) {
        driver.RecoverFromSafeMode();
      }
      return 0;
    case kLCCmdSuspend:
      driver.Suspend();
      return 0;
    default:
      return CmdCalibration(id, channel, driver, record);
  }
}

int CLensControllerUlve::CmdDriverOis(uint32_t id, CLensCtrlDrv& driver, void* record) {
  switch (id) {
    case kLCCmdOisRunModeSet:
      return driver.OisModeSet(
          static_cast<eLCOpticalImageStabilizationMode>(As<sLCCmdWord>(record).value));
    case kLCCmdOisRunModeGet:
      As<sLCCmdOisRunModeGet>(record).mode = driver.OisModeGet();
      break;
    case kLCCmdOisPositionSet:
      driver.OisPositionSet(&As<sLCCmdOisPositionSet>(record));
      break;
    case kLCCmdOisPositionGet:
      driver.OisPositionGet(&As<sLCCmdOisPositionGet>(record));
      break;
    case kLCCmdOisActuatorSet:
      driver.OisActuatorSet(&As<sLCCmdOisActuator>(record));
      break;
    case kLCCmdOisActuatorGet:
      driver.OisActuatorGet(&As<sLCCmdOisActuator>(record));
      break;
    case kLCCmdOisBoostModeGet:
      As<sLCCmdOisBoostModeGet>(record).mode = driver.OisBoostModeGet();
      break;
    case kLCCmdOisAfeOn:
      driver.OisAfeBiasOn(As<sLCCmdFlag>(record).on != 0);
      break;
    case kLCCmdOisTemperatureGet:
      As<sLCCmdOisTemperatureGet>(record).temperature =
          static_cast<uint16_t>(driver.OisTemperatureGet());
      break;
    case kLCCmdOisEndstopGet:
      driver.OisEndstopGet(&As<sLCCmdOisEndstopGet>(record));
      break;
    case kLCCmdOisActivePreviewLimit:
      // A limit below 0 is refused, and the host hears so.
      return driver.OisActivePreviewLimitSet(As<sLCCmdWord>(record).value);
    default:
      break;
  }
  return 0;
}

int CLensControllerUlve::CmdDriverAps(uint32_t id, CLensCtrlDrv& driver, void* record) {
  switch (id) {
    case kLCCmdLensTemperatureGet:
      return driver.LensTemperatureGet(&As<sLCCmdLensTemperatureGet>(record).temperature);
    case kLCCmdApsRunModeSet:
      driver.ApsModeSet(static_cast<eLCAbsolutePositionSystemMode>(As<sLCCmdWord>(record).value));
      return 0;
    case kLCCmdApsRunModeGet:
      As<sLCCmdApsRunModeGet>(record).mode = driver.ApsRequestedModeGet();
      return 0;
    case kLCCmdApsRunModeInUseGet:
      As<sLCCmdApsRunModeInUseGet>(record).mode = driver.ApsModeGet();
      return 0;
    case kLCCmdApsPositionSet:
      driver.ApsPositionSet(&As<sLCCmdApsPositionSet>(record));
      return 0;
    case kLCCmdApsPositionGet:
      driver.ApsPositionGet(&As<sLCCmdApsPositionGet>(record));
      return 0;
    case kLCCmdApsActuatorSet:
      driver.ApsActuatorSet(&As<sLCCmdApsActuator>(record));
      return 0;
    case kLCCmdApsActuatorGet:
      driver.ApsActuatorGet(&As<sLCCmdApsActuator>(record));
      return 0;
    case kLCCmdPwmModeSet: {
      const auto& pwm = As<sLCCmdPwmMode>(record);
      driver.PWMModeset(pwm.a, pwm.b);
      return 0;
    }
    case kLCCmdApsAfeOn:
      driver.ApsAfeBiasOn(As<sLCCmdFlag>(record).on != 0);
      return 0;
    case kLCCmdApsDistanceSet:
      // A distance too small to divide by is refused and reported.
      return driver.ApsDistanceSet(As<sLCCmdWord>(record).value);
    case kLCCmdApsDistanceGet:
      driver.ApsDistanceGet(&As<sLCCmdApsDistanceGet>(record));
      return 0;
    case kLCCmdApsGetEfl:
      driver.ApsGetEFL(&As<sLCCmdApsGetEFL>(record));
      return 0;
    case kLCCmdApsFocusOffsetOverwrite:
      driver.ApsFocusOffsetOverwrite(&As<sLCCmdApsFocusOffsetOverwrite>(record));
      return 0;
    case kLCCmdApsReCalSet:
      // A record shorter than its layout is refused and reported.
      return driver.ApsReCalSet(&As<sLCCmdAPSRecalibrationSet>(record));
    case kLCCmdApsRawOffset:
      driver.ApsRawOffset(&As<sLCCmdApsRawOffset>(record));
      return 0;
    case kLCCmdAfSearchLimitsSet:
      driver.AFSearchLimitsSet(&As<sLCCmdAFSearchLimitsSet>(record));
      return 0;
    case kLCCmdApsClampingModeSet:
      driver.APSClampingModeSet(static_cast<eLCAPSClampingMode>(As<sLCCmdWord>(record).value));
      return 0;
    case kLCCmdApsClampingModeGet:
      driver.APSClampingModeGet(&As<sLCCmdApsClampingModeGet>(record));
      return 0;
    case kLCCmdApsOffsetEstCalibrationSet:
      driver.ApsOffsetCalParamSet(&As<sLCCmdChApsOffsetEstCal>(record));
      return 0;
    case kLCCmdApsOffsetEstCalibrationGet:
      driver.ApsOffsetCalParamGet(&As<sLCCmdChApsOffsetEstCalP>(record));
      return 0;
    case kLCCmdApsStartupCalibrationGet:
      driver.ApsStartupCalStatsGet(&As<sLCCmdChApsStartupCalStatsP>(record));
      return 0;
    case kLCCmdApsOffsetCorrectionSchemeSet:
      driver.ApsOffsetCorrModeSet(&As<sLCCmdChApsOffsetCorrScehmeP>(record));
      return 0;
    default:
      return 0;
  }
}

int CLensControllerUlve::CmdCalibration(uint32_t id, uint64_t channel, CLensCtrlDrv& driver,
                                        void* record) {
  switch (id) {
    case kLCCmdApsFieldCalibration:
      FieldCalibration(channel, driver, As<sLCCmdChApsFieldCalibrationP>(record).result);
      break;
    case kLCCmdApsFieldCalibrationSet:
      driver.ApsFieldCalibrationSet(&As<sLCCmdChApsFieldCalibration>(record));
      break;
    case kLCCmdZulpIdentCalibration:
      driver.ZulpIdentCalibration(&As<sLCCmdChZulpIdentCalibrationP>(record));
      break;
    case kLCCmdZulpIdentCalibrationSet:
      driver.ZulpIdentCalibrationSet(&As<sLCCmdChZulpIdentCalibration>(record));
      break;
    case kLCCmdAfIdentCalibration:
      driver.AfIdentCalibration(&As<sLCCmdChAfIdentCalibrationP>(record));
      break;
    case kLCCmdAfIdentCalibrationSet:
      driver.AfIdentCalibrationSet(&As<sLCCmdChAfIdentCalibration>(record));
      break;
    case kLCCmdApsZulpIntrCalibration:
      driver.ApsZulpIntrCalibration(&As<sLCCmdChApsZulpIntrCalibrationP>(record));
      break;
    case kLCCmdApsZulpIntrCalibrationSet:
      driver.ApsZulpIntrCalibrationSet(&As<sLCCmdChApsZulpIntrCalibration>(record));
      break;
    case kLCCmdZulpEndStopCalibration:
      driver.ZulpEndStopCalibration(&As<sLCCmdChZulpEndStopCalibrationP>(record));
      break;
    case kLCCmdZulpEndStopCalibrationSet:
      driver.ZulpEndStopCalibrationSet(&As<sLCCmdChZulpEndStopCalibration>(record));
      break;
    default:
      break;
  }
  return 0;
}

// The field calibration of a camera pair's second module needs its neighbour's lens position and
// field value; on chip 9 the actuators' own rail is powered around the run.
void CLensControllerUlve::FieldCalibration(uint64_t channel, CLensCtrlDrv& driver,
                                           sLCApsFieldCalibration* record) {
  const uint32_t chip = ChipIDGet();
  CPowerSupply* supply = CPowerSupply::instance;
  if (chip == kChipWithRail && supply != nullptr) {
    supply->TurnOnDevicePower(kFieldCalibrationRail);
    vrm::os::TaskDelay(kRailOnTicks);
  }
  const bool pair = channel == 1 && (chip == kChipWithRail || chip == kChipPair);
  if (pair) {
    uint64_t position = 0;
    CLensCtrlDrv* first = lensCtrlDrv_[0];
    if (first != nullptr && first->oisDevice != nullptr) {
      position = first->GetLensPosition();
      driver.focusDevice->AdjacentModuleValueSet(first->focusDevice->AdjacentModuleValueGet());
    }
    driver.SetAdjacentLensPosition(
        {static_cast<int32_t>(position & 0xFFFFFFFF), static_cast<int32_t>(position >> 32)});
  }
  driver.ApsFieldCalibration(record);
  if (pair) {
    driver.focusDevice->AdjacentModuleValueSet(0.0f);
  }
  if (chip == kChipWithRail && supply != nullptr) {
    supply->TurnOffDevicePower(kFieldCalibrationRail);
    vrm::os::TaskDelay(kRailOffTicks);
  }
}

}  // namespace irisk
