// The strobe's device commands: the torch and its rails, the indicator, the LED's type, colour and
// current limits, its calibration, an external flash, and the host's permission to reach the
// strobe's devices. Each runs at once in the filter's task and answers through its record. A
// command for a strobe that the module does not have, or of a kind that the command does not
// drive, fails.

#include <iterator>

#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/quil_args.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/records/frame_metadata.h"

namespace irisk {

using quil::ArgsOf;

namespace {

constexpr uint32_t kProtectedDevice = 85;  // reached only while the strobe allows it
// The strobe identifiers for which DevAccessAllowed asks the strobe for permission; with other
// strobes the protected device is open.
constexpr uint64_t kGuardedStrobes[] = {182, 438};

/// LED types whose torch takes the second colour temperature of the frame.
bool SecondTemperatureTorch(uint32_t type) { return type == 6 || type == 9; }

/// The torch's rails: the photometer's off and the strobe's on, or the photometer's back on.
void TorchRails(uint64_t channel, bool torch) {
  CPowerSupply* power = CPowerSupply::instance;
  if (power == nullptr) {
    return;
  }
  const auto camera = static_cast<uint32_t>(channel);
  if (torch) {
    // The photometer's rail goes off before the strobe's comes on, so this sequence does not
    // request both at once.
    power->TurnOffPower(camera, kRailPhotometer);
    power->TurnOnPower(camera, kRailStrobe);
  } else {
    // Only the photometer is restored here. The strobe's rail is not switched, so a caller that
    // ends the torch has to shut the strobe down itself, as LEDTurnOff does first.
    power->TurnOnPower(camera, kRailPhotometer);
  }
}

}  // namespace

bool CImageCaptureQuil::CmdStrobeDevice(uint64_t code, uint64_t size, void* args, int* status) {
  const uint32_t type = strobe_ != nullptr ? strobe_->GetLEDType() : 0;
  // True for a plain LED strobe only: a projector module or a time-of-flight strobe makes it
  // false, and the commands that pass it to run then fail.
  const bool led = strobe_ != nullptr && !ProjectorPresent() && type != kStrobeTof;
  // Runs `apply` with the arguments of `Command` on a strobe of the right kind; fails otherwise.
  auto run = [&](auto command, bool present, auto apply) {
    using Command = decltype(command);
    // The type of the empty command object selects the record's layout; its value is not used.
    auto* a = ArgsOf<Command>(size, args);
    if (a == nullptr || !present) {
      *status = -1;
      // A failure still returns true, because the code was recognised; false is kept for codes
      // outside this group.
      return true;
    }
    // Reached only with a valid record and the required presence. The callbacks run with any or
    // led may therefore use strobe_ without a check; those run with true must check it themselves.
    apply(*a);
    return true;
  };
  const bool any = strobe_ != nullptr;
  switch (code) {
    case ic_cmd::LEDTorchSet::code:
      return run(ic_cmd::LEDTorchSet{}, any, [&](const auto& a) {
        // On a projector module the torch command only powers the projector. It returns before the
        // torch state, its time and the rails are touched.
        if (ProjectorPresent()) {
          ProjectorPowerOn();
          return;
        }
        // The on-time is taken at the change from off to on. Setting a new level while the torch
        // is lit keeps the first time.
        if (!torchOn_) {
          torchOnTime_ = IspTimeCodeGet();
          torchOn_ = true;
        }
        // The colour temperatures come from the frame's metadata, so they are passed on only while
        // streaming and with a frame at hand.
        if (streaming_ && meta_ != nullptr) {
          const uint32_t* temperature = meta_->captureCore.colourTemperature;
          strobe_->SetCCT(static_cast<uint16_t>(temperature[0]), temperature[1]);
        }
        // A time-of-flight strobe gets just its own rail and the photometer stays powered; other
        // types swap the two rails.
        if (type != kStrobeTof) {
          TorchRails(channel_, true);
        } else if (CPowerSupply* power = CPowerSupply::instance) {
          power->TurnOnPower(static_cast<uint32_t>(channel_), kRailStrobe);
        }
        strobe_->LEDTorchControl(a.value);
      });
    case ic_cmd::LEDTurnOff::code:
      // The off-time is taken only if the torch was marked on, so a repeated turn-off keeps the
      // first one. This happens ahead of the device checks, and the command's arguments are not
      // read.
      if (torchOn_) {
        torchOffTime_ = IspTimeCodeGet();
        torchOn_ = false;
      }
      if (ProjectorPresent()) {
        ProjectorPowerOff();
      } else if (strobe_ != nullptr) {
        // The strobe is powered off before the photometer's rail comes back, the reverse of the
        // order for switching on.
        strobe_->PowerOff();
        TorchRails(channel_, false);
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::LEDTorchManualSet::code:
      return run(ic_cmd::LEDTorchManualSet{}, led, [&](const auto& a) {
        if (meta_ != nullptr) {
          const uint32_t* temperature = meta_->captureCore.colourTemperature;
          // With temperatures 3000 and 5000, type 6 or 9 sets 5000 and 5000, and other types set
          // 3000 and 5000. Unlike LEDTorchSet, this needs no running stream, and it changes
          // neither the rails nor the torch's on and off times.
          strobe_->SetCCT(static_cast<uint16_t>(temperature[SecondTemperatureTorch(type) ? 1 : 0]),
                          temperature[1]);
        }
        strobe_->LEDTorchControl(a.value);
      });
    case ic_cmd::LEDIndicatorSet::code:
      return run(ic_cmd::LEDIndicatorSet{}, any,
                 [&](const auto& a) { strobe_->LEDIndicatorContrl(a.first, a.second, a.third); });
    case ic_cmd::LEDParmsSet::code:
      return run(ic_cmd::LEDParmsSet{}, any, [&](const auto& a) {
        strobe_->SetLEDType(static_cast<eFlashLEDType>(a.first), a.second);
      });
    case ic_cmd::StrobeNTCStatusGet::code:
      return run(ic_cmd::StrobeNTCStatusGet{}, any,
                 [&](auto& a) { a.value = static_cast<uint8_t>(strobe_->StrobeNTCStatusGet()); });
    case ic_cmd::StrobeNTCStatusGetEnable::code:
      // Only a flag of the filter changes, so the command succeeds without a strobe too.
      return run(ic_cmd::StrobeNTCStatusGetEnable{}, true,
                 [&](const auto& a) { ntcReadEnable_ = a.value; });
    case ic_cmd::LEDTorchColorModeSet::code:
      return run(ic_cmd::LEDTorchColorModeSet{}, any,
                 [&](const auto& a) { strobe_->SetColorMode(a.mode, a.current); });
    case ic_cmd::LEDTorchCurrentsGet::code:
      // Handled without run because an absent strobe must also clear both currents in the reply,
      // not just fail.
      if (auto* a = ArgsOf<ic_cmd::LEDTorchCurrentsGet>(size, args); a == nullptr) {
        *status = -1;
      } else if (strobe_ == nullptr) {
        a->first = a->second = 0;
        *status = -1;
      } else {
        strobe_->LEDTorchCurrentsGet(&a->first, &a->second);
      }
      return true;
    case ic_cmd::LEDFlashlightSelectSet::code:
      return run(ic_cmd::LEDFlashlightSelectSet{}, led, [&](const auto& a) {
        // The rails are swapped first so that the strobe's supply has been requested before a
        // single light is driven.
        TorchRails(channel_, true);
        strobe_->LEDIndividualFlashlightControl(a.value);
      });
    case ic_cmd::LEDPreFlashCurrentSet::code:
      return run(ic_cmd::LEDPreFlashCurrentSet{}, led,
                 [&](const auto& a) { strobe_->LEDPreFlashCurrentLimitSet(a.first, a.second); });
    case ic_cmd::LEDMainFlashCurrentSet::code:
      return run(ic_cmd::LEDMainFlashCurrentSet{}, led,
                 [&](const auto& a) { strobe_->LEDMainFlashCurrentLimitSet(a.first, a.second); });
    case ic_cmd::LEDTorchCurrentSet::code:
      return run(ic_cmd::LEDTorchCurrentSet{}, led,
                 [&](const auto& a) { strobe_->LEDTorchCurrentLimitSet(a.first, a.second); });
    case ic_cmd::LEDTotalStrobeOverrideSet::code:
      return run(ic_cmd::LEDTotalStrobeOverrideSet{}, led,
                 [&](const auto& a) { strobe_->LEDTotalStrobeOverrideSet(a.first, a.second); });
    case ic_cmd::LEDFlashlightCurrentSet::code:
      return run(ic_cmd::LEDFlashlightCurrentSet{}, led,
                 [&](const auto& a) { strobe_->LEDFlashlightCurrentLimitSet(a.first, a.second); });
    case ic_cmd::LEDColorConfigParamsSet::code:
      return run(ic_cmd::LEDColorConfigParamsSet{}, any, [&](const auto& a) {
        strobe_->LEDColorParamsConfig(a.values[0], a.values[1], a.values[2], a.params);
      });
    case ic_cmd::LEDLumaConfigParamsSet::code:
      return run(ic_cmd::LEDLumaConfigParamsSet{}, any, [&](const auto& a) {
        strobe_->LEDLumaParamsConfig(a.values[0], a.values[1], a.params);
      });
    case ic_cmd::LEDPerModuleCalibDataSet::code:
      return run(ic_cmd::LEDPerModuleCalibDataSet{}, any, [&](const auto& a) {
        // The driver's parameter is a pointer to mutable bytes, while the record holds a const
        // one, hence the cast.
        strobe_->SetLEDPerModuleCalibData(static_cast<uint8_t*>(const_cast<void*>(a.data)), a.size);
      });
    case ic_cmd::ExternalStrobeParamGet::code:
      return run(ic_cmd::ExternalStrobeParamGet{}, any, [&](const auto& a) {
        if (a.value != nullptr) {
          strobe_->GetExtFlashParams(a.value);
        }
      });
    case ic_cmd::ExternalStrobeParamSet::code:
      return run(ic_cmd::ExternalStrobeParamSet{}, any,
                 [&](const auto& a) { strobe_->SetExtFlashParams(&a); });
    case ic_cmd::DevAccessAllowed::code:
      return run(ic_cmd::DevAccessAllowed{}, true, [&](auto& a) {
        bool guarded = false;
        // Refusal needs all three: device 85, a strobe with one of the two identifiers, and a
        // permission below 1. Device 85 on strobe 182 with permission 0 is refused; with
        // permission 1, or for device 84, it is allowed. Without a strobe nothing is guarded.
        if (a.device == kProtectedDevice && strobe_ != nullptr) {
          const uint64_t id = strobe_->IDGet();
          guarded = (id == kGuardedStrobes[0] || id == kGuardedStrobes[1]) &&
                    strobe_->OnPermissionGet() < 1;
        }
        // A refusal is an answer in the record, not a failed command, so *status stays as it was.
        a.allowed = !guarded;
      });
    default:
      return false;
  }
}

}  // namespace irisk
