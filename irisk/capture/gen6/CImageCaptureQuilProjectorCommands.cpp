// The projector's device commands: its script, watchdog, permission to switch on and lock-down,
// its look-up table and sequence, its calibration, serial number and hardware parameters, the
// queries of its specification, temperature and use, the host's requests, its test pages and the
// validation of its configuration. Each runs at once in the filter's task and answers through its
// record. A command that needs a projector which the module does not have fails.

#include <algorithm>
#include <cstring>

#include "base/address.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/capture_devices.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/quil_args.h"
#include "irisk/capture/gen6/quil_projector_control.h"
#include "irisk/capture/projector_words.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/records/capture_replies.h"
#include "vrm/log/CLogger.h"

namespace irisk {

using quil::ArgsOf;

namespace {

constexpr uint16_t kLeastAllowedVersion = 258;  // an older specification is never allowed on
constexpr uint32_t kUnanswered = 0xFFFFFFFF;
constexpr uint32_t kWakeFunction = 2;  // the strobe's special function that wakes the projector
constexpr uint32_t kWakeAll = 0xFFFFFFFF;
constexpr uint32_t kSeventhSensor = 6;  // its reading of the seventh temperature
constexpr int kTemperatureWords = 6;

void Answer(uint32_t* where, uint32_t value) {
  if (where != nullptr) {
    *where = value;
  }
}

}  // namespace

bool CImageCaptureQuil::CmdProjectorDevice(uint64_t code, uint64_t size, void* args, int* status) {
  const bool projector = ProjectorPresent();
  const bool tof = strobe_ != nullptr && strobe_->GetLEDType() == kStrobeTof;
  // Commands that only a projector answers.
  auto needProjector = [&]() {
    if (!projector) {
      *status = -1;
    }
    return projector;
  };
  switch (code) {
    case ic_cmd::ProjectorScriptSet::code:
      if (const auto* a = ArgsOf<ic_cmd::ProjectorScriptSet>(size, args); a != nullptr) {
        // The text lies in the host's memory: its length, then its address.
        *status = CmdProjectorScriptSet(a->first, base::ToPointer<const char>(a->second));
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::ProjectorWDTSet::code:
      if (const auto* a = ArgsOf<ic_cmd::ProjectorWDTSet>(size, args);
          a != nullptr && (projector || tof)) {
        strobe_->SetWDTInterval(projector::WatchdogMs(a->value));
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::ProjectorForceOff::code:
      if (tof) {
        // The time-of-flight laser has no projector run to end; its lock-down stops it.
        strobe_->LockDown();
      } else if (needProjector()) {
        ProjectorPowerOff();
        strobe_->LockDown();
      }
      return true;
    case ic_cmd::ProjectorAllowOn::code:
      if (projector || tof) {
        ProjectorAllowOn();
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::ProjectorLUTSet::code:
      if (const auto* a = ArgsOf<ic_cmd::ProjectorLUTSet>(size, args); a == nullptr) {
        *status = -1;
      } else if (needProjector() && a->mode.slot < kProjectorModes) {
        // The mode's third word names the table entry; the command's word goes with it.
        ProjectorLUTUpdate(&a->mode, a->mode.slot, a->index);
      }
      return true;
    case ic_cmd::ProjectorSequenceSet::code:
      if (const auto* a = ArgsOf<ic_cmd::ProjectorSequenceSet>(size, args);
          a == nullptr || a->first == nullptr || a->second == nullptr) {
        *status = -1;
      } else if (needProjector()) {
        ProjectorPatternSet(a->first, a->second, kProjectorModes);
        ProjectorSeqCreate(false);
      }
      return true;
    case ic_cmd::ProjectorCalCurrentSet::code:
      if (const auto* a = ArgsOf<ic_cmd::ProjectorCalCurrentSet>(size, args);
          a == nullptr || a->value == nullptr) {
        *status = -1;
      } else if (needProjector()) {
        strobe_->SetCalCurrents(a->value);
      }
      return true;
    case ic_cmd::ProjectorSerialNumSet::code:
      if (const auto* a = ArgsOf<ic_cmd::ProjectorSerialNumSet>(size, args); a == nullptr) {
        *status = -1;
      } else if (needProjector() && a->index == 0 && a->length != 0 && a->serial != nullptr) {
        strobe_->SetWirrelSN(static_cast<uint8_t*>(const_cast<void*>(a->serial)), a->length);
      }
      return true;
    case ic_cmd::BrimselParamsSet::code:
      if (const auto* a = ArgsOf<ic_cmd::BrimselParamsSet>(size, args);
          a == nullptr || a->params == nullptr) {
        *status = -1;
      } else if (needProjector()) {
        strobe_->SetBrimselParams(a->params, a->length);
      }
      return true;
    case ic_cmd::ProjectorHWTypeSet::code:
      if (const auto* a = ArgsOf<ic_cmd::ProjectorHWTypeSet>(size, args); a == nullptr) {
        *status = -1;
      } else if (needProjector()) {
        strobe_->ProjectorHWTypeSet(a->value);
      }
      return true;
    case ic_cmd::ProjectorTemperatureGet::code:
      if (const auto* a = ArgsOf<ic_cmd::ProjectorTemperatureGet>(size, args);
          a != nullptr && a->value != nullptr) {
        ProjectorTemperatureAnswer(a->value);
        if (!projector && !tof) {
          *status = -1;
        }
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::ProjectorSpecGet::code:
      if (const auto* a = ArgsOf<ic_cmd::ProjectorSpecGet>(size, args); a == nullptr) {
        *status = -1;
      } else if (needProjector()) {
        const int read = ProjectorSpecGet(&projectorSpec_);
        const ProjectorSpec& spec = projectorSpec_;
        if (a->first != nullptr) {
          *a->first = projector::SpecType(spec);
        }
        if (a->second != nullptr) {
          *a->second = projector::SpecVersion(spec);
        }
        for (int g = 0; g < 5; ++g) {
          Answer(a->third != nullptr ? &a->third[g] : nullptr, spec.defaultCurrent[g] * 1000);
          Answer(a->fourth != nullptr ? &a->fourth[g] : nullptr, spec.maxCurrent[g] * 1000);
        }
        Answer(a->fifth, spec.floodPulseWidth);
        if (a->sixth != nullptr) {
          *a->sixth = projector::SpecLastWord(spec);
        }
        if (read != 0) {
          *status = -1;
        }
      }
      return true;
    case ic_cmd::ProjectorRequest::code:
      if (auto* a = ArgsOf<ic_cmd::ProjectorRequest>(size, args); a != nullptr) {
        ProjectorRequestAnswer(*a);
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::ProjectorUsageGet::code:
      if (const auto* a = ArgsOf<ic_cmd::ProjectorUsageGet>(size, args);
          a != nullptr && a->value != nullptr) {
        sProjectorUsage& usage = *a->value;
        usage = {};
        if (strobe_ == nullptr) {
          *status = -1;
          return true;
        }
        for (int i = 0; i < 8; ++i) {
          usage.totals[i] = static_cast<uint32_t>(std::min<uint64_t>(onTime_[i], 0xFFFFFFFF));
        }
        std::copy_n(pauseLengths_, 4, usage.pauses);
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::ProjectorChangeOTPPage::code:
    case ic_cmd::ProjectorEnableTestMode::code: {
      // Both records hold their value first and the result after it.
      auto* page = ArgsOf<ic_cmd::ProjectorChangeOTPPage>(size, args);
      auto* test = ArgsOf<ic_cmd::ProjectorEnableTestMode>(size, args);
      if (page == nullptr || test == nullptr) {
        *status = -1;
        return true;
      }
      const bool otp = code == ic_cmd::ProjectorChangeOTPPage::code;
      uint32_t& result = otp ? page->result : test->result;
      if (strobe_ == nullptr) {
        vrm::CLogger::Print("%s: CIC_CMD_PROJECTOR_CHANGE_OTP_PAGE - There is no device", Name());
        result = 1;  // the reply says the failure
        return true;
      }
      result = static_cast<uint32_t>(otp ? strobe_->ChangeOTPPage(page->value)
                                         : strobe_->EnableTestMode(test->value));
      return true;
    }
    case ic_cmd::ProjectorValidateConfig::code:
      if (auto* a = ArgsOf<ic_cmd::ProjectorValidateConfig>(size, args); a == nullptr) {
        *status = -1;
      } else if (strobe_ == nullptr) {
        a->result = 0;
        *status = -1;
      } else {
        const CTemporaryRails rails(channel_, {kRailSensor, kRailStrobe});
        a->result = static_cast<uint32_t>(strobe_->ValidateConfig(a->index));
      }
      return true;
    case ic_cmd::PowerSupplyValidateConfig::code:
      if (auto* a = ArgsOf<ic_cmd::PowerSupplyValidateConfig>(size, args); a == nullptr) {
        *status = -1;
      } else if (CPowerSupply* power = CPowerSupply::instance; tof && power != nullptr) {
        const CTemporaryRails rails(channel_, {kRailSensor, kRailStrobe});
        a->value = power->ValidateConfig();
      } else {
        *status = -1;
      }
      return true;
    default:
      return false;
  }
}

void CImageCaptureQuil::ProjectorAllowOn() {
  if (strobe_->GetLEDType() == kStrobeTof) {
    vrm::CLogger::Print("allow on projector.\n");
    strobe_->AllowOn();
    return;
  }
  const int read = ProjectorSpecGet(&projectorSpec_);
  const ProjectorSpec& spec = projectorSpec_;
  const bool allowed = read == 0 && projector::SpecVersion(spec) >= kLeastAllowedVersion;
  vrm::CLogger::Print(allowed ? "allow on projector. %04x  %02x %04d\n"
                              : "Cannot allow on projector. %04x  %02x %04d\n",
                      projector::SpecVersion(spec), projector::SpecLastWord(spec),
                      static_cast<int>(spec.floodPulseWidth));
  if (allowed) {
    strobe_->AllowOn();
  }
}

void CImageCaptureQuil::ProjectorTemperatureAnswer(sCICProjectorTemp* answer) {
  *answer = {};
  const uint32_t type = strobe_ != nullptr ? strobe_->GetLEDType() : 0;
  if (strobe_ == nullptr || (!ProjectorPresent() && type != kStrobeTof)) {
    vrm::CLogger::Print("%s: Cannot get projector temperature. Exist?\n", Name());
    return;
  }
  sProjectorTemperature temperature = {};
  if (type == kStrobeTof) {
    const CTemporaryRails rails(channel_, {kRailSensor, kRailStrobe});
    strobe_->ProjectorTemperatureReadGet(&temperature);
    std::copy_n(temperature.temperature, kTemperatureWords, answer->t);
    return;
  }
  float seventh = 0.0f;
  if (!streaming_) {
    // A stopped projector sleeps: it is woken for the read, and gives its seventh sensor apart.
    strobe_->SpecialFn(kWakeFunction, kWakeAll, 0, 0);
    seventh = static_cast<float>(strobe_->SpecialFn(kWakeFunction, kSeventhSensor, 0, 0));
    strobe_->ProjectorTemperatureReadGet(&temperature);
  } else {
    strobe_->ProjectorTemperatureReadGet(&temperature);
    seventh = temperature.temperature[kTemperatureWords];
  }
  std::copy_n(temperature.temperature, kTemperatureWords, answer->t);
  answer->t[kTemperatureWords] = seventh;
}

void CImageCaptureQuil::ProjectorRequestAnswer(const ic_cmd::ProjectorRequest::Arguments& a) {
  Answer(a.first, kUnanswered);
  Answer(a.second, kUnanswered);
  const bool both = a.first != nullptr && a.second != nullptr;
  const uint32_t pair = a.request << 8 | a.value;
  const uint32_t type = strobe_ != nullptr ? strobe_->GetLEDType() : 0;
  if (strobe_ != nullptr && type == kStrobeTof) {
    const CTemporaryRails rails(channel_, {kRailSensor, kRailStrobe});
    switch (pair) {
      case 0x0507: {
        unsigned value = 0;
        CPowerSupply* power = CPowerSupply::instance;
        if (power == nullptr || !power->MiscOutputParamGet(ePowerOutputParam{0}, &value)) {
          vrm::CLogger::Print("Error: Oxtra projector request failed.\n");
        } else {
          Answer(a.first, value);
        }
        break;
      }
      case 0x0406: {
        ProjectorError errors = {};
        if (strobe_->GetProjectorErrors(&errors) != 0) {
          vrm::CLogger::Print("Error: Gosk projector request failed.\n");
        } else if (a.first != nullptr) {
          std::memcpy(a.first, errors.bytes, sizeof(uint32_t));
        }
        break;
      }
      case 0x0409:
        if (both) {
          const auto word = static_cast<uint64_t>(strobe_->SpecialFn(4, 0, 0, 0));
          *a.first = static_cast<uint32_t>(word);
          *a.second = static_cast<uint32_t>(word >> 32);
        }
        break;
      default:
        break;
    }
    return;
  }
  if (!ProjectorPresent()) {
    if (pair == 0x0105 && both) {
      *a.first = 0;
      *a.second = static_cast<uint32_t>(lastKvStatus_);
    }
    return;
  }
  const CTemporaryRails rails(channel_, {kRailStrobe});
  switch (pair) {
    case 0x0008:
      Answer(a.first, static_cast<uint32_t>(strobe_->SpecialFn(3, 3, 0, 0)));
      break;
    case 0x0001:
      if (both) {
        const auto word = static_cast<uint64_t>(strobe_->SpecialFn(3, streaming_ ? 2 : 1, 0, 0));
        *a.first = static_cast<uint32_t>(word >> 32);
        *a.second = static_cast<uint32_t>(word);
      }
      break;
    case 0x0100:
      if (both) {
        *a.first = static_cast<uint32_t>(strobe_->SpecialFn(9, 3, 0, 0));
        *a.second = strobe_->GetProjectorStatus(quil_projector::kKvComponent, false);
        vrm::CLogger::Print("KV Status: %x\n", *a.second);
      }
      break;
    case 0x0105:
      if (both) {
        *a.first = static_cast<uint32_t>(strobe_->SpecialFn(9, 3, 0, 0));
        *a.second = static_cast<uint32_t>(lastKvStatus_);
        vrm::CLogger::Print("Last KV Status: %x\n", *a.second);
      }
      break;
    case 0x0202:
      Answer(a.first, static_cast<uint32_t>(strobe_->SpecialFn(8, 4, 0, 0)));
      break;
    case 0x0304:
      // The safety query: its state, the off count and seven words of detections and times.
      if (both && a.third != nullptr && a.size >= sizeof(uint32_t[7])) {
        uint32_t out[7] = {};
        ProjectorSafetyQuery(a.first, a.second, out);
        std::memcpy(a.third, out, sizeof out);
      }
      break;
    default:
      break;
  }
}

}  // namespace irisk
