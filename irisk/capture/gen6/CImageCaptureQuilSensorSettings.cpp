// The image sensor's clock and link settings (MIPI, charge-pump, agile, pixel and LPDP
// frequencies), the noise models and ISO values of its configurations, and the black level: the
// host's dynamic correction switches and the sensor's level. Each runs at once in the filter's
// task; without a sensor the queries answer nothing and the sensor's settings change nothing.

#include <algorithm>
#include <cstring>

#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/quil_args.h"
#include "irisk/records/capture_replies.h"
#include "vrm/log/CLogger.h"

namespace irisk {

using quil::ArgsOf;

// Dispatches a command code to the one case that handles it and returns true for each code it
// knows, even when the command fails; failure shows only as -1 in `status`, which is left
// unwritten on success. Three local helpers carry the frequency commands: `answer` fills a record
// behind a pointer, `entry` looks up by index, and `select` applies a choice and reports a
// refusal. The remaining cases keep state in the filter itself: the noise model table, which
// `IsoBase` later reads, and the black level switches and history.
bool CImageCaptureQuil::CmdSensorSettings(uint64_t code, uint64_t size, void* args, int* status) {
  // Fills the sensor's answer into the record that `Command` points at; a short record or a null
  // pointer fails.
  auto answer = [&](auto command, auto fill) {
    using Command = decltype(command);
    // The command object is passed for its type alone, which picks the argument layout; its value
    // is never read.
    auto* a = ArgsOf<Command>(size, args);
    // The arguments are checked before the sensor, so a bad record fails even with no sensor. A
    // good record without a sensor leaves both the record and `status` as they were.
    if (a == nullptr || a->value == nullptr) {
      *status = -1;
    } else if (sensor_ != nullptr) {
      fill(*a->value);
    }
    return true;
  };
  // The same for a table entry by index.
  auto entry = [&](auto command, auto fill) {
    using Command = decltype(command);
    auto* a = ArgsOf<Command>(size, args);
    if (a == nullptr || a->frequency == nullptr) {
      *status = -1;
    } else if (sensor_ != nullptr) {
      a->frequency->frequency = fill(a->index);
    }
    return true;
  };
  // A selection whose flag reply is 1 when the sensor refused it.
  auto select = [&](auto command, auto apply) {
    using Command = decltype(command);
    auto* a = ArgsOf<Command>(size, args);
    if (a == nullptr) {
      *status = -1;
    } else if (sensor_ != nullptr) {
      // Any nonzero result collapses to 1, so -1 and 5 both read as refused. A refusal does not
      // touch `status`: the host has to look at the flag.
      a->result = apply(*a) != 0 ? 1 : 0;
    }
    return true;
  };
  switch (code) {
    case ic_cmd::SensorCurrentMipiFreqGet::code:
      return answer(ic_cmd::SensorCurrentMipiFreqGet{},
                    [&](auto& r) { r.frequency = sensor_->MipiFreqIndexGet(); });
    case ic_cmd::SensorMipiFrequencyGet::code:
      return entry(ic_cmd::SensorMipiFrequencyGet{},
                   [&](uint32_t index) { return sensor_->MipiFreqGet(index); });
    case ic_cmd::SensorMipiFreqSet::code:
      return select(ic_cmd::SensorMipiFreqSet{},
                    [&](const auto& a) { return sensor_->MipiFreqConfigSet(a.index); });
    case ic_cmd::SensorCurrentMipiFrequencyTotalGet::code:
      return answer(ic_cmd::SensorCurrentMipiFrequencyTotalGet{},
                    [&](auto& r) { r.total = sensor_->MipiFreqCountGet(); });
    case ic_cmd::SensorCurrentChargePumpFreqGet::code:
      return answer(ic_cmd::SensorCurrentChargePumpFreqGet{},
                    [&](auto& r) { r.frequency = sensor_->ChargePumpIndexGet(); });
    case ic_cmd::SensorChargePumpFrequencyGet::code:
      return entry(ic_cmd::SensorChargePumpFrequencyGet{},
                   [&](uint32_t index) { return sensor_->ChargePumpFreqGet(index); });
    case ic_cmd::SensorChargePumpFreqSet::code:
      return select(ic_cmd::SensorChargePumpFreqSet{},
                    [&](const auto& a) { return sensor_->ChargePumpFreqConfigSet(a.index); });
    case ic_cmd::SensorCurrentChargePumpFrequencyTotalGet::code:
      return answer(ic_cmd::SensorCurrentChargePumpFrequencyTotalGet{},
                    [&](auto& r) { r.total = sensor_->ChargePumpCountGet(); });
    case ic_cmd::SensorCurrentAgileFreqArrayGet::code:
      return answer(ic_cmd::SensorCurrentAgileFreqArrayGet{},
                    [&](auto& r) { r.index = sensor_->AgileFreqIndexGet(); });
    case ic_cmd::SensorCurrentAgileFreqArraySet::code:
      // With the time-of-flight laser the arrays belong to the sequence; otherwise the sensor's.
      return select(ic_cmd::SensorCurrentAgileFreqArraySet{}, [&](const auto& a) {
        // The return value tells whether the sequence took the array, and `result` how that went.
        // A taken array may thus still be reported as refused, and it never reaches the sensor.
        // `select` calls this only when a sensor exists, so the laser's path needs one too.
        if (int result = 0; TofAgileArraySet(a.frequencies, a.count, &result)) {
          return result;
        }
        // The record is read as const here while the sensor's method takes a non-const pointer,
        // hence the cast.
        return sensor_->CurrAgileFreqArraySet(a.index, const_cast<uint32_t*>(a.frequencies),
                                              a.count);
      });
    case ic_cmd::SensorAgileFreqArrayTotalGet::code:
      vrm::CLogger::Print("%s:  CIC_CMD_SENSOR_AGILE_CURRENT_FREQUENCY_ARRAY_TOTAL_GET  LINE:%d\n",
                          Name(), __LINE__);
      return answer(ic_cmd::SensorAgileFreqArrayTotalGet{},
                    [&](auto& r) { r.total = sensor_->AgileFreqCountGet(); });
    case ic_cmd::SensorCurrentPixFreqGet::code:
      return answer(ic_cmd::SensorCurrentPixFreqGet{},
                    [&](auto& r) { r.frequency = sensor_->PixFreqIndexGet(); });
    case ic_cmd::SensorPixFrequencyGet::code:
      return entry(ic_cmd::SensorPixFrequencyGet{},
                   [&](uint32_t index) { return sensor_->PixFreqGet(index); });
    case ic_cmd::SensorPixFreqSet::code:
      // Unlike the MIPI and charge-pump selections, nothing about the sensor's outcome goes back
      // to the host.
      if (const auto* a = ArgsOf<ic_cmd::SensorPixFreqSet>(size, args); a == nullptr) {
        *status = -1;
      } else if (sensor_ != nullptr) {
        sensor_->PixFreqConfigSet(a->value);
      }
      return true;
    case ic_cmd::SensorLpdpFrequencyGet::code:
      return entry(ic_cmd::SensorLpdpFrequencyGet{},
                   [&](uint32_t index) { return sensor_->LpdpFreqGet(index); });
    case ic_cmd::SensorChareterizationSet::code:
      // The table belongs to the filter, so it can be filled before any sensor is there. The index
      // is checked before the table is touched.
      if (const auto* a = ArgsOf<ic_cmd::SensorChareterizationSet>(size, args);
          a != nullptr && a->index < kNoiseModels) {
        noiseModels_[a->index].model = a->model;
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::ISOChareterizationSet::code:
      if (const auto* a = ArgsOf<ic_cmd::ISOChareterizationSet>(size, args);
          a != nullptr && a->index < kNoiseModels) {
        // Only the ISO pair of the entry changes and the model stays, so the two commands that
        // fill an entry may come in either order.
        noiseModels_[a->index].isoBase = a->first;
        noiseModels_[a->index].isoSecond = a->second;
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::ISOBaseGet::code:
      if (auto* a = ArgsOf<ic_cmd::ISOBaseGet>(size, args); a != nullptr) {
        // This query succeeds without a sensor too and then answers 0.
        a->answer = IsoBase(a->question);
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::SensorBLCUpdateSuspend::code:
      if (sensor_ != nullptr) {
        sensor_->BLCUpdateSuspend();
      }
      return true;
    case ic_cmd::SensorBLCUpdateResume::code:
      if (sensor_ != nullptr) {
        sensor_->BLCUpdateResume();
      }
      return true;
    case ic_cmd::DynamicBLCEnable::code:
      if (const auto* a = ArgsOf<ic_cmd::DynamicBLCEnable>(size, args); a != nullptr) {
        // History, write position and count are reset together, so that black levels gathered
        // under the earlier setting don't mix with new ones.
        BlackHistoryClear();
        blcWrite_ = 0;
        blcCount_ = 0;
        dynamicBlcEnable_ = a->value;
        if (sensor_ != nullptr) {
          // The sensor's own clamp is the inverse of the host's correction: enabling with 1 passes
          // false here, so the two don't both correct the level.
          sensor_->BlackLevelClampEnable(!a->value);
        }
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::DynamicBLCConfig::code:
      if (const auto* a = ArgsOf<ic_cmd::DynamicBLCConfig>(size, args); a != nullptr) {
        dynamicBlcMode_ = a->enable;
        // An out-of-range count is no error: 0 becomes 1 and anything above the maximum becomes
        // `kMaxBlcFrames`.
        dynamicBlcFrames_ = std::clamp<uint8_t>(a->value, 1, kMaxBlcFrames);
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::SensorBLCReadEnable::code:
      if (const auto* a = ArgsOf<ic_cmd::SensorBLCReadEnable>(size, args); a != nullptr) {
        blcReadEnable_ = a->value;
        BlackHistoryClear();
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::SensorBlackLevelUpdate::code:
      if (const auto* a = ArgsOf<ic_cmd::SensorBlackLevelUpdate>(size, args); a != nullptr) {
        const sCImageSensorConfig* mode = SensorConfig();
        // The result serves as the format's bit depth. With no current mode 16 is assumed, which
        // stores the level unshifted.
        const uint32_t bits =
            mode != nullptr ? RawPixelCountGet(static_cast<eFEPixelFormat>(mode->pixelFormat)) : 16;
        // The level is kept twice: as given, and scaled to 16 bits. With a 10-bit format a level
        // of 64 is shifted by 6 and stored as 4096. The scale is that of the mode current at this
        // command; a later mode change does not recompute it here.
        blackOverride_ = a->value;
        // A format of 16 bits or more has no room to shift into.
        blackLevel16_ =
            bits < 16 ? static_cast<uint16_t>(uint32_t{a->value} << (16 - bits)) : a->value;
      } else {
        *status = -1;
      }
      return true;
    default:
      return false;
  }
}

// The index names a sensor configuration, not a noise model: the configuration is first classified
// into a kind, and that kind selects the table entry. A result of 0 can mean no sensor, no such
// configuration or a kind beyond the table.
uint32_t CImageCaptureQuil::IsoBase(uint32_t index) const {
  const sCImageSensorConfig* mode = sensor_ != nullptr ? sensor_->ConfigGet(index) : nullptr;
  if (mode == nullptr) {
    return 0;
  }
  // The filter's current binning mode takes part in the classification, so the same index can give
  // a different answer after that mode changes.
  const uint32_t kind = GetSensorConfigMode(
      mode->binH, mode->binV, static_cast<uint8_t>(sensor_->ConfigBinningModeGet(index)),
      sensor_->IsHDRConfiguration(index) != 0, sensor_->IsNonQudraConfiguration(index) != 0,
      binningMode_ != 0);
  return kind < kNoiseModels ? noiseModels_[kind].isoBase : 0;
}

// `sizeof` covers the whole history only while the member is an array; as a pointer it would clear
// just a few bytes. The write position and count are left to the caller.
void CImageCaptureQuil::BlackHistoryClear() { std::memset(blcHistory_, 0, sizeof blcHistory_); }

}  // namespace irisk
