// The focus actuator's device commands: its step size and limits, its configuration, the
// soft-landing configuration that the filter keeps, DAC limiting, its enable and gravity override,
// the stabilisation's extended stroke, and the high-frame-rate focus flags. Each runs at once in
// the filter's task; a command for a focus device that the module does not have fails.

#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/COisDevice.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/quil_args.h"
#include "irisk/records/capture_replies.h"

namespace irisk {

using quil::ArgsOf;
namespace service_cmd = quil::service_cmd;

namespace {

// The soft-landing keys.
constexpr uint32_t kDefaultKeys = 256;  // below: the default entry
constexpr uint32_t kEnableKeys = 304;
constexpr uint32_t kParameterKeys = 306;
constexpr uint32_t kWordKeys = 310;
constexpr uint32_t kSwitchKeys = 511;

}  // namespace

bool CImageCaptureQuil::CmdFocusDevice(uint64_t code, uint64_t size, void* args, int* status) {
  // Runs `apply` with the arguments of `Command` when there is a focus device; fails otherwise.
  auto run = [&](auto command, auto apply) {
    using Command = decltype(command);
    auto* a = ArgsOf<Command>(size, args);
    if (a == nullptr || focus_ == nullptr) {
      *status = -1;
      return true;
    }
    apply(*a);
    return true;
  };
  // The same for an actuator with a position sensor.
  auto runAps = [&](auto command, auto apply) {
    using Command = decltype(command);
    auto* a = ArgsOf<Command>(size, args);
    if (a == nullptr || focus_ == nullptr || focus_->ApsFlagGet() == 0) {
      *status = -1;
      return true;
    }
    apply(*a);
    return true;
  };
  // The OIS temperature, in a reply of its own.
  auto oisTemperature = [&](auto command) {
    using Command = decltype(command);
    auto* a = ArgsOf<Command>(size, args);
    if (a == nullptr || ois_ == nullptr || ois_->OisTemperatureGet(&a->value) != 0) {
      *status = -1;
    }
    return true;
  };
  switch (code) {
    case service_cmd::ClosedLoopSearchLimitsSet::code:
      return runAps(service_cmd::ClosedLoopSearchLimitsSet{}, [&](const auto& a) {
        focus_->ClosedLoopFocusSearchLimitsSet(a.first, a.second);
      });
    case service_cmd::OisTemperatureGet::code:
      return oisTemperature(service_cmd::OisTemperatureGet{});
    case service_cmd::OisTemperatureRead::code:
      return oisTemperature(service_cmd::OisTemperatureRead{});
    case service_cmd::RecalibratedBetaSet::code:
      return runAps(service_cmd::RecalibratedBetaSet{},
                    [&](const auto& a) { focus_->SetRecalibratedBetaValues(a.first, a.second); });
    case service_cmd::FocusPwmSet::code:
      return run(service_cmd::FocusPwmSet{},
                 [&](const auto& a) { focus_->SetPWM(a.first, a.second); });
    case service_cmd::FieldEndstopCalibrationGet::code:
    case service_cmd::FieldEndstopCalibrationSet::code:
      // The field end-stop calibration is kept by nothing here: accepted, and nothing changes.
      return true;
    case service_cmd::EndStopClampSet::code:
      return runAps(service_cmd::EndStopClampSet{},
                    [&](const auto& a) { focus_->setEndStopClampFlag(a.value); });
    case service_cmd::EndStopClampGet::code:
      // The query that follows the clamp's setter: the clamp mode that the device keeps.
      return runAps(service_cmd::EndStopClampGet{},
                    [&](auto& a) { a.value = focus_->ApsValueHGet(); });
    case service_cmd::ApsBiasSet::code:
      return run(service_cmd::ApsBiasSet{}, [&](const auto& a) { focus_->SetAPSBias(a.value); });
    case service_cmd::OisBiasSet::code:
      return run(service_cmd::OisBiasSet{}, [&](const auto& a) {
        if (ois_ == nullptr) {
          *status = -1;
          return;
        }
        focus_->SetOISBias(a.value);
      });
    case ic_cmd::FocusStepSizeSet::code:
      return run(ic_cmd::FocusStepSizeSet{}, [&](const auto& a) { focus_->StepSizeSet(a.value); });
    case ic_cmd::FocusLimitsSet::code:
      // Limits that the device refuses fail the command.
      return run(ic_cmd::FocusLimitsSet{}, [&](const auto& a) {
        if (focus_->FocusLimitsSet(a.first, a.second) != 0) {
          *status = -1;
        }
      });
    case ic_cmd::FocusConfigGet::code:
      return run(ic_cmd::FocusConfigGet{}, [&](const auto& a) {
        if (a.value == nullptr) {
          *status = -1;
          return;
        }
        sCICFocusConfig& config = *a.value;
        focus_->FocusLimitsGet(&config.limits[0], &config.limits[1]);
        config.stepSize = focus_->StepSizeGet();
        config.position = focus_->CurrentPositionGet();
        config.dacPosition = focus_->FocusDACPositionGet();
      });
    case ic_cmd::FocusSoftLandingConfigSet::code:
      if (const auto* a = ArgsOf<ic_cmd::FocusSoftLandingConfigSet>(size, args)) {
        SoftLandingSet(*a);
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::FocusSoftLandingConfigGet::code:
      if (const auto* a = ArgsOf<ic_cmd::FocusSoftLandingConfigGet>(size, args);
          a != nullptr && a->value != nullptr) {
        const sQuilSoftLanding& landing = softLanding_;
        a->value->values[0] = landing.defaultKey | uint32_t{landing.defaultValue} << 16;
        a->value->values[1] = landing.defaultWords[0];
        a->value->values[2] = landing.defaultWords[1];
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::FocusDACLimitingEnable::code:
      return run(ic_cmd::FocusDACLimitingEnable{},
                 [&](const auto& a) { focus_->FocusDACLimitingEnable(a.value); });
    case ic_cmd::FocusEnable::code:
      if (auto* a = ArgsOf<ic_cmd::FocusEnable>(size, args); a == nullptr) {
        *status = -1;
      } else if (focus_ == nullptr) {
        a->result = 1;  // the flag reply says the failure
      } else {
        a->result = focus_->FocusEnable(a->enable, a->position) != 0 ? 1 : 0;
      }
      return true;
    case ic_cmd::FocusGravityZOverride::code:
      return run(ic_cmd::FocusGravityZOverride{}, [&](const auto& a) {
        if (focus_->FocusGravityZOverride(a.enable, a.gravity) != 0) {
          *status = -1;
          return;
        }
        // The lens goes where the override puts its position, unless it is parking.
        StartMoveToPosition(focus_->CurrentPositionGet(), false);
      });
    case ic_cmd::CameraOisVideoExtendedStroke::code:
      if (const auto* a = ArgsOf<ic_cmd::CameraOisVideoExtendedStroke>(size, args)) {
        CameraOisExtendedStrokeSet(a->value);
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::NativeFocusLimitsSet::code:
      return run(ic_cmd::NativeFocusLimitsSet{}, [&](const auto& a) {
        if (focus_->NativeFocusLimitsSet(a.first, a.second) != 0) {
          *status = -1;
        }
      });
    case ic_cmd::NativeFocusLimitsGet::code:
      return run(ic_cmd::NativeFocusLimitsGet{}, [&](const auto& a) {
        if (a.minimum == nullptr || a.maximum == nullptr || a.third == nullptr) {
          *status = -1;
          return;
        }
        focus_->NativeFocusLimitsGet(a.minimum, a.maximum, a.third);
      });
    case ic_cmd::HighFPSAFConfig::code:
      if (const auto* a = ArgsOf<ic_cmd::HighFPSAFConfig>(size, args)) {
        highFpsAfConfigured_ = a->value;
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::HighFPSAFRestoreAEEnable::code:
      if (const auto* a = ArgsOf<ic_cmd::HighFPSAFRestoreAEEnable>(size, args)) {
        highFpsAfRestoreAe_ = a->value;
      } else {
        *status = -1;
      }
      return true;
    default:
      return false;
  }
}

void CImageCaptureQuil::SoftLandingSet(const sCICFocusSoftLandingConfig& entry) {
  // The first word holds the key in its low half and the key's value in its high half; two
  // words follow.
  const uint32_t key = entry.values[0] & 0xFFFF;
  const auto value = static_cast<uint16_t>(entry.values[0] >> 16);
  sQuilSoftLanding& landing = softLanding_;
  if (key < kDefaultKeys) {
    landing.defaultKey = key;
    landing.defaultValue = value;
    landing.defaultWords[0] = entry.values[1];
    landing.defaultWords[1] = entry.values[2];
  } else if (key >= sQuilSoftLanding::kFirstProfileKey && key < kEnableKeys) {
    sQuilSoftLanding::sProfile& profile =
        landing.profiles[key - sQuilSoftLanding::kFirstProfileKey];
    profile.value = value;
    profile.word = entry.values[1];
  } else if (key >= kEnableKeys && key < kParameterKeys) {
    landing.enables[key - kEnableKeys] = value != 0;
  } else if (key >= kParameterKeys && key < kWordKeys) {
    landing.parameters[key - kParameterKeys] = static_cast<uint8_t>(value);
  } else if (key >= kWordKeys && key < kWordKeys + 2) {
    landing.words[key - kWordKeys] = value;
  } else if (key >= kSwitchKeys && key < kSwitchKeys + 2) {
    landing.switches[key - kSwitchKeys] = static_cast<uint8_t>(value);
  }
}

}  // namespace irisk
