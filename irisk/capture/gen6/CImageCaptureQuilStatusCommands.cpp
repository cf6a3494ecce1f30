// The channel's status commands: the power supply's measurements, the status LED, the error
// counts by source, the devices' resets, the frame properties of a bracketed capture and the
// time-of-flight sequence's commands. Each runs at once in the filter's task and answers through
// its record; a command for a device or a sequence that the channel does not have fails.

#include <algorithm>
#include <iterator>

#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CLEDDriver.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/quil_args.h"
#include "irisk/capture/tof/tof_host.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/records/capture_replies.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

using quil::ArgsOf;
using quil::FilterArgsOf;
namespace service_cmd = quil::service_cmd;

namespace {

constexpr int kMissingDeviceLevel = 10;  // the missing-device messages, from this debug level
constexpr int kErrorCountLevel = 20;     // the error-count warnings, from this debug level
// Clears bit 31 of the throttle count before it is reported: a stored 0x80000005 answers as 5.
constexpr uint32_t kLastCountBits = 0x7FFFFFFF;

// The sources of the error counts.
constexpr uint32_t kCountMipi = 0;
// Sources 0, 1 and 8 are device counters. The values between them, 2 to 7, index the filter's own
// counts in ErrorCount, so a new device source must stay out of that range.
constexpr uint32_t kCountBus = 1;
constexpr uint32_t kCountStrobe = 8;

// The devices of the reset.
constexpr uint32_t kResetSensor = 0;
constexpr uint32_t kResetFocus = 1;
constexpr uint32_t kResetStrobe = 2;

}  // namespace

// The return value tells whether the code belongs to this group; success or failure goes through
// *status. The cases written out here store -1 on failure and otherwise leave *status alone, so on
// success it keeps what the caller put there. The time-of-flight path also stores the sequencer's
// result.
bool CImageCaptureQuil::CmdStatusDevice(uint64_t code, uint64_t size, void* args, int* status) {
  switch (code) {
    case ic_cmd::PowerSupplyInfoGet::code:
      if (const auto* a = ArgsOf<ic_cmd::PowerSupplyInfoGet>(size, args);
          a != nullptr && a->info != nullptr) {
        // False here means that there is no power supply object. A measurement that could not be
        // read still counts as success, and the record then carries the supply's state without new
        // readings.
        if (!PowerSupplyReport(a->info)) {
          *status = -1;
        }
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::StatusLEDBrightnessManSet::code:
      if (const auto* a = FilterArgsOf<ic_cmd::StatusLEDBrightnessManSet>(size, args);
          a != nullptr && led_ != nullptr) {
        led_->setManBrightness(a->value);
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::StatusLEDBrightnessManGet::code:
      if (const auto* a = FilterArgsOf<ic_cmd::StatusLEDBrightnessManGet>(size, args);
          a != nullptr && a->value != nullptr && led_ != nullptr) {
        *a->value = led_->getManBrightness();
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::StatusLEDDebugSet::code:
      if (const auto* a = FilterArgsOf<ic_cmd::StatusLEDDebugSet>(size, args);
          a != nullptr && led_ != nullptr) {
        led_->setDebugOverrides(a->mode, a->first, a->second);
      } else {
        *status = -1;
      }
      return true;
    case service_cmd::BusRead::code:
    case service_cmd::BusWrite::code:
      // Both directions use the same record, and the code alone picks read or write. Failure has
      // two levels: a record that does not fit sets *status, while a refused or failed transfer
      // leaves *status alone and is reported in the record's failed field.
      if (auto* a = ArgsOf<service_cmd::BusRead>(size, args); a != nullptr) {
        a->failed = BusAccess(code == service_cmd::BusWrite::code, a) ? 0 : 1;
      } else {
        *status = -1;
      }
      return true;
    case service_cmd::MiscOutputSet::code:
      if (const auto* a = ArgsOf<service_cmd::MiscOutputSet>(size, args); a != nullptr) {
        // The value is remembered before the supply is asked, so it stays recorded as set even
        // when the supply is absent or rejects it and the command fails.
        miscOutput_ = a->value;
        miscOutputSet_ = true;
        CPowerSupply* power = CPowerSupply::instance;
        if (power == nullptr || !power->MiscOutputSet(kOutputActuatorPreset, a->value, 0,
                                                      static_cast<uint32_t>(channel_))) {
          *status = -1;
        }
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::ErrorCountGet::code:
      if (const auto* a = ArgsOf<ic_cmd::ErrorCountGet>(size, args);
          a != nullptr && a->count != nullptr) {
        *a->count = ErrorCount(a->source);
      } else {
        *status = -1;
      }
      return true;
    // A known device, 0 to 2, that the channel lacks falls through to the last branch and fails. A
    // value above 2 matches no branch, so nothing is reset and the status is left as it was.
    case ic_cmd::DeviceReset::code:
      if (const auto* a = ArgsOf<ic_cmd::DeviceReset>(size, args); a == nullptr) {
        *status = -1;
      } else if (a->value == kResetSensor && sensor_ != nullptr) {
        sensor_->Reset();
      } else if (a->value == kResetFocus && focus_ != nullptr) {
        // The focus reset goes through the filter's own method, whereas the sensor and the strobe
        // are reset directly on their drivers.
        FocusDriverReset();
      } else if (a->value == kResetStrobe && strobe_ != nullptr) {
        strobe_->Reset();
      } else if (a->value <= kResetStrobe) {
        *status = -1;
      }
      return true;
    case ic_cmd::UBCaptureFramePropertySet::code:
      if (const auto* a = ArgsOf<ic_cmd::UBCaptureFramePropertySet>(size, args);
          a != nullptr && a->count <= kUBCaptureFrames) {
        // The count was checked against kUBCaptureFrames first because it decides how many entries
        // both copies write. Entries past the count keep their values from an earlier command, so
        // ubCount_ marks how many are current; a count of 0 copies nothing and leaves none
        // current.
        std::copy_n(a->values, a->count, ubValues_);
        std::copy_n(a->params, a->count, ubParams_);
        ubCount_ = a->count;
      } else {
        *status = -1;
      }
      return true;
    default:
      // A code that is neither listed above nor a time-of-flight command returns false with
      // *status untouched, which marks it as not handled here.
      if (!tof::IsCommand(code)) {
        return false;
      }
      // Without a time-of-flight sensor there is no sequence to take the frames.
      if (!TofCommand(code, size, args, status)) {
        VRM_ERROR_AT(DbgLevel(), "%s: no time-of-flight sequence for command %u", Name(),
                     static_cast<unsigned>(code));
        *status = -1;
      }
      return true;
  }
}

// Returns true when the driver reports 0. An oversized request is refused as a whole, not
// shortened, so nothing reaches the bus; lengths equal to the limits pass.
bool CImageCaptureQuil::BusAccess(bool write, quil::sBusAccessArgs* a) {
  auto* bus = static_cast<CSMBusController*>(devices_[kDeviceI2CController]);
  // Only what the record holds goes on the bus.
  if (bus == nullptr || a->registerBytes > sizeof a->registerAddress ||
      a->length > quil::sBusAccessArgs::kBytes) {
    return false;
  }
  constexpr uint32_t kTimeout = 0x7FFFFFFF;
  const uint32_t result = write ? bus->Write(a->address, a->registerAddress, a->registerBytes,
                                             a->data, a->length, kTimeout)
                                : bus->Read(a->address, a->registerAddress, a->registerBytes,
                                            a->data, a->length, kTimeout);
  return result == 0;
}

bool CImageCaptureQuil::PowerSupplyReport(sCICPowerSupplyInfo* info) const {
  CPowerSupply* power = CPowerSupply::instance;
  if (power == nullptr) {
    if (DbgLevel() >= kMissingDeviceLevel) {
      vrm::CLogger::Print("%s: Cannot get power supply info. Exist?\n", Name());
    }
    return false;
  }
  // Stored before the measurement so that the caller has the supply's state even if the reading
  // fails.
  info->status = power->GetState() ? 1 : 0;
  // Selector 0 asks for every rail.
  sPowerSupplyMeasurements measurements = {};
  measurements.request = info->selector == 0 ? sPowerSupplyMeasurements::kDumpGpio
                                             : static_cast<int32_t>(info->selector);
  if (!power->MeasurementsReadGet(&measurements)) {
    // The state is already in the record, so this is still a success; the temperatures and
    // voltages keep whatever the caller had in them.
    return true;
  }
  // The eight values come back in one array: 0 to 3 are the temperatures and 4 to 7 the voltages.
  std::copy_n(measurements.values, 4, info->temperatures);
  std::copy_n(measurements.values + 4, 4, info->voltages);
  // The state is read again so that the status belongs to the time after the measurement, not
  // before it.
  info->status = power->GetState() ? 1 : 0;
  return true;
}

// Answers any source number: device sources go through the switch, 2 to 7 through the table below,
// and everything else gives 0. A 0 can therefore mean no errors, an absent device or an unknown
// source.
uint32_t CImageCaptureQuil::ErrorCount(uint32_t source) const {
  // A device's count, or 0 with the warning when the device is absent.
  auto deviceCount = [this](const CDeviceDriver* device, const char* warning) -> uint32_t {
    if (device != nullptr) {
      return device->CounterGet();
    }
    if (warning != nullptr && DbgLevel() >= kErrorCountLevel) {
      vrm::CLogger::Print("%s", warning);
    }
    return 0;
  };
  switch (source) {
    case kCountMipi:
      return deviceCount(devices_[kDeviceMipiReceiver],
                         "src = 0 when MIPI is not available, return errorCount = 0!!!\n");
    case kCountBus:
      // The bus passes no warning text, so an absent controller gives 0 silently at every debug
      // level.
      return deviceCount(devices_[kDeviceI2CController], nullptr);
    case kCountStrobe:
      return deviceCount(strobe_,
                         "src = 0 when Strobe is not available, return errorCount = 0!!!\n");
    default:
      break;
  }
  // The filter's own: three frame-error counts, the dropped frames and two receiver counts.
  const uint32_t own[] = {sifErrors_,     motionErrors_, missedArmCount_,
                          droppedFrames_, lpdpErrors_,   throttleEvents_ & kLastCountBits};
  // Source 5 gives index 3, the dropped frames; source 7 gives index 5, the masked throttle count;
  // source 9 gives index 7, past the six entries, and answers 0. The order of the table is thus
  // part of the command's interface. The subtraction is unsigned and would wrap below 2, hence the
  // separate lower bound.
  const uint32_t index = source - 2;
  return source >= 2 && index < std::size(own) ? own[index] : 0;
}

}  // namespace irisk
