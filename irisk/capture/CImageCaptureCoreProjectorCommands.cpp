// The projector's commands: its watchdog, the permission to switch on, its look-up table and
// sequence, its calibration, the queries of its spec, temperature and usage, and the host's
// requests. Each runs at once on the serving task and answers through its record; without a
// projector they answer as the strobe they have, or nothing.

#include <algorithm>
#include <cstring>

#include "irisk/bases/CCommandProxy.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/capture/capture_devices.h"
#include "irisk/capture/command_args.h"
#include "irisk/capture/projector_words.h"
#include "irisk/capture/tof/CTofSequencer.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/records/capture_replies.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

using namespace projector;

namespace {

constexpr uint32_t kLaserKind = 12;        // the time-of-flight laser
constexpr uint32_t kLeastVersion = 0x101;  // specs up to this one may not be allowed on

}  // namespace

bool CImageCaptureCore::ProjectorCommand(uint64_t type, uint64_t length, uint8_t* record) {
  auto* strobe = static_cast<CStrobeDriver*>(devices_[kDeviceStrobe]);
  CStrobeDriver* projector = Projector();
  const uint32_t kind = strobe != nullptr ? strobe->GetLEDType() : 0;
  switch (type) {
    case ic_cmd::ProjectorWDTSet::code: {
      const auto* args = ArgsOf<ic_cmd::ProjectorWDTSet>(length, record);
      if (args == nullptr) {
        Refuse(1);
      } else if (strobe != nullptr && (IsProjectorKind(kind) || kind == kLaserKind)) {
        strobe->SetWDTInterval(WatchdogMs(args->value));
      }
      return true;
    }
    case ic_cmd::ProjectorForceOff::code:
      if (projector != nullptr) {
        ProjectorPowerOff();
        projector->LockDown();
      } else if (strobe != nullptr && kind == kLaserKind) {
        // The time-of-flight laser has no projector run to end; its lock-down stops it.
        strobe->LockDown();
      }
      return true;
    case ic_cmd::ProjectorAllowOn::code:
      ProjectorAllowOnCommand(strobe, kind);
      return true;
    case ic_cmd::ProjectorLUTSet::code: {
      auto* args = ArgsOf<ic_cmd::ProjectorLUTSet>(length, record);
      if (args == nullptr) {
        Refuse(1);
      } else if (args->mode.slot < kProjectorModes) {
        ProjectorLUTUpdate(&args->mode, args->mode.slot, args->index);
      }
      return true;
    }
    case ic_cmd::ProjectorSequenceSet::code: {
      const auto* args = ArgsOf<ic_cmd::ProjectorSequenceSet>(length, record);
      if (args == nullptr || args->first == nullptr || args->second == nullptr) {
        Refuse(1);
      } else if (projector != nullptr) {
        ProjectorSequenceTake(args->first, args->second);
      }
      return true;
    }
    case ic_cmd::ProjectorCalCurrentSet::code: {
      const auto* args = ArgsOf<ic_cmd::ProjectorCalCurrentSet>(length, record);
      if (args == nullptr || args->value == nullptr) {
        Refuse(1);
      } else if (projector != nullptr) {
        projector->SetCalCurrents(args->value);
      }
      return true;
    }
    case ic_cmd::ProjectorSerialNumSet::code: {
      const auto* args = ArgsOf<ic_cmd::ProjectorSerialNumSet>(length, record);
      if (args == nullptr) {
        Refuse(1);
      } else if (projector != nullptr && args->index == 0 && args->length != 0 &&
                 args->serial != nullptr) {
        projector->SetWirrelSN(static_cast<uint8_t*>(const_cast<void*>(args->serial)),
                               args->length);
      }
      return true;
    }
    case ic_cmd::ProjectorTemperatureGet::code: {
      const auto* args = ArgsOf<ic_cmd::ProjectorTemperatureGet>(length, record);
      if (args == nullptr || args->value == nullptr) {
        Refuse(1);
      } else {
        ProjectorTemperatureAnswer(strobe, kind, args->value);
      }
      return true;
    }
    case ic_cmd::ProjectorSpecGet::code: {
      const auto* args = ArgsOf<ic_cmd::ProjectorSpecGet>(length, record);
      if (args == nullptr) {
        Refuse(1);
      } else if (strobe != nullptr) {
        ProjectorSpec spec = {};
        strobe->GetProjectorSpec(&spec);
        if (args->first != nullptr) {
          *args->first = SpecType(spec);
        }
        if (args->second != nullptr) {
          *args->second = SpecVersion(spec);
        }
        for (int g = 0; g < 5; ++g) {
          if (args->third != nullptr) {
            args->third[g] = spec.defaultCurrent[g] * 1000;
          }
          if (args->fourth != nullptr) {
            args->fourth[g] = spec.maxCurrent[g] * 1000;
          }
        }
        if (args->fifth != nullptr) {
          *args->fifth = spec.floodPulseWidth;
        }
        if (args->sixth != nullptr) {
          *args->sixth = SpecLastWord(spec);
        }
      }
      return true;
    }
    case ic_cmd::ProjectorRequest::code: {
      auto* args = ArgsOf<ic_cmd::ProjectorRequest>(length, record);
      if (args == nullptr) {
        Refuse(1);
      } else {
        ProjectorRequestAnswer(strobe, kind, *args);
      }
      return true;
    }
    case ic_cmd::BrimselParamsSet::code: {
      const auto* args = ArgsOf<ic_cmd::BrimselParamsSet>(length, record);
      if (args == nullptr) {
        Refuse(1);
      } else if (strobe != nullptr && args->params != nullptr) {
        strobe->SetBrimselParams(args->params, args->length);
      }
      return true;
    }
    case ic_cmd::ProjectorUsageGet::code: {
      const auto* args = ArgsOf<ic_cmd::ProjectorUsageGet>(length, record);
      if (args == nullptr || args->value == nullptr) {
        Refuse(1);
        return true;
      }
      sProjectorUsage& usage = *args->value;
      usage = {};
      if (strobe != nullptr) {
        for (int i = 0; i < 8; ++i) {
          usage.totals[i] = static_cast<uint32_t>(std::min<uint64_t>(usage_[i], 0xFFFFFFFF));
        }
        for (int i = 0; i < 4; ++i) {
          usage.pauses[i] = pauseLengths_[i];
        }
      }
      return true;
    }
    case ic_cmd::ProjectorValidateConfig::code: {
      auto* args = ArgsOf<ic_cmd::ProjectorValidateConfig>(length, record);
      if (args == nullptr) {
        Refuse(1);
        return true;
      }
      args->result = 0;
      if (strobe != nullptr) {
        CTemporaryRails rails(channel_, {kRailSensor, kRailStrobe});
        args->result = static_cast<uint32_t>(strobe->ValidateConfig(args->index));
      }
      return true;
    }
    default:
      return false;
  }
}

void CImageCaptureCore::ProjectorAllowOnCommand(CStrobeDriver* strobe, uint32_t kind) {
  if (strobe == nullptr) {
    return;
  }
  if (kind == kLaserKind) {
    vrm::CLogger::Print("allow on projector.\n");
    strobe->AllowOn();
    return;
  }
  if (!IsProjectorKind(kind)) {
    return;
  }
  ProjectorSpec spec = {};
  const int status = ProjectorSpecGet(&spec);
  if (status != 0 || SpecVersion(spec) <= kLeastVersion) {
    vrm::CLogger::Print("Cannot allow on projector. %04x  %02x %04d\n", SpecVersion(spec),
                        SpecLastWord(spec), static_cast<int>(spec.floodPulseWidth));
    return;
  }
  vrm::CLogger::Print("allow on projector. %04x  %02x %04d\n", SpecVersion(spec),
                      SpecLastWord(spec), static_cast<int>(spec.floodPulseWidth));
  strobe->AllowOn();
  projectorAllowed_ = true;
}

void CImageCaptureCore::ProjectorSequenceTake(const uint16_t* modes, const uint16_t* counts) {
  // Each slot's mode gets a look-up update that also places it in the sequence; its control word
  // is rewritten as 0. The first mode index of 64 or more ends the sequence there.
  uint32_t slot = 0;
  for (; slot < kProjectorModes && modes[slot] < kProjectorModes; ++slot) {
    ProjectorMode mode = {};
    mode.control = kKeepValues | kPlaceInSequence;
    mode.slot = slot;
    ProjectorLUTUpdate(&mode, modes[slot], counts[slot]);
  }
  if (slot < kProjectorModes) {
    vrm::CScopedLock lock(ProjectorLock());
    sequence_[slot][0] = static_cast<uint16_t>(kProjectorModes);
    sequence_[slot][1] = 0;
  }
  ProjectorSeqCreate(false);
}

void CImageCaptureCore::ProjectorTemperatureAnswer(CStrobeDriver* strobe, uint32_t kind,
                                                   sCICProjectorTemp* answer) {
  std::memset(answer, 0, sizeof *answer);
  if (strobe == nullptr) {
    vrm::CLogger::Print("%s: Cannot get projector temperature. Exist?\n", Name());
    return;
  }
  if (!IsProjectorKind(kind) && kind != kLaserKind) {
    return;
  }
  sProjectorTemperature temperature = {};
  auto read = [&] {
    if (streaming_) {
      temperature.request = 1;
    } else {
      strobe->SpecialFn(2, 0xFFFFFFFF, 0, 0);
    }
    strobe->ProjectorTemperatureReadGet(&temperature);
  };
  if (kind == kLaserKind) {
    CTemporaryRails rails(channel_, {kRailSensor, kRailStrobe});
    read();
  } else {
    read();
  }
  std::copy_n(temperature.temperature, 6, answer->t);
}

void CImageCaptureCore::ProjectorRequestAnswer(CStrobeDriver* strobe, uint32_t kind,
                                               sICProjectorRequestArgs& request) {
  // The first two answer words are the request's inputs too: only the time-of-flight bank
  // override reads them. Each answer starts as -1.
  const uint32_t inputs[2] = {request.first != nullptr ? *request.first : 0,
                              request.second != nullptr ? *request.second : 0};
  if (request.first != nullptr) {
    *request.first = 0xFFFFFFFF;
  }
  if (request.second != nullptr) {
    *request.second = 0xFFFFFFFF;
  }
  auto answer = [](uint32_t* where, uint32_t value) {
    if (where != nullptr) {
      *where = value;
    }
  };
  const uint32_t pair = request.request << 8 | request.value;
  if (strobe != nullptr && IsProjectorKind(kind)) {
    CTemporaryRails rails(channel_, {kRailStrobe});
    switch (pair) {
      case 0x0008:
        answer(request.first, static_cast<uint32_t>(strobe->SpecialFn(3, 3, 0, 0)));
        break;
      case 0x0001: {
        const auto value = static_cast<uint32_t>(strobe->SpecialFn(3, streaming_ ? 2 : 1, 0, 0));
        answer(request.first, value >> 16);
        answer(request.second, value & 0xFFFF);
        break;
      }
      case 0x0100: {
        answer(request.first, static_cast<uint32_t>(strobe->SpecialFn(9, 3, 0, 0)));
        const uint32_t status = strobe->GetProjectorStatus(eProjectorComponent{1}, false);
        lastStatus_ = static_cast<int32_t>(status);
        answer(request.second, status);
        vrm::CLogger::Print("MB Status: %x\n", status);
        break;
      }
      case 0x0105:
        answer(request.first, static_cast<uint32_t>(strobe->SpecialFn(9, 3, 0, 0)));
        answer(request.second, static_cast<uint32_t>(lastStatus_));
        vrm::CLogger::Print("Last MB Status: %x\n", static_cast<uint32_t>(lastStatus_));
        break;
      case 0x0202:
        answer(request.first, static_cast<uint32_t>(strobe->SpecialFn(8, 4, 0, 0)));
        break;
      case 0x0304:
        ProjectorSafetyQuery(request.first, request.second, request.third, request.size);
        break;
      default:
        break;
    }
    return;
  }
  if (strobe != nullptr && kind == kLaserKind) {
    CTemporaryRails rails(channel_, {kRailSensor, kRailStrobe});
    switch (pair) {
      case 0x0507: {
        unsigned value = 0;
        CPowerSupply* power = CPowerSupply::instance;
        if (power != nullptr) {
          power->MiscOutputParamGet(ePowerOutputParam{}, &value);
        }
        if (value == 0) {
          vrm::CLogger::Print("Error: Oxtra projector request failed.\n");
        }
        answer(request.first, value);
        break;
      }
      case 0x0406: {
        ProjectorError errors = {};
        const int result = strobe->GetProjectorErrors(&errors);
        uint32_t word = 0;
        std::memcpy(&word, errors.bytes, sizeof word);
        if (result != 0) {
          vrm::CLogger::Print("Error: Gosk projector request failed.\n");
        }
        answer(request.first, word);
        break;
      }
      case 0x0409: {
        const auto value =
            static_cast<uint64_t>(static_cast<uint32_t>(strobe->SpecialFn(4, 0, 0, 0)));
        answer(request.first, static_cast<uint32_t>(value));
        answer(request.second, static_cast<uint32_t>(value >> 32));
        break;
      }
      case 0x040C: {
        // The laser's per-bank switch, which the time-of-flight sequencer keeps.
        const auto result =
            static_cast<uint64_t>(static_cast<int64_t>(SetTofBankOverride(inputs[0], inputs[1])));
        answer(request.first, static_cast<uint32_t>(result));
        answer(request.second, static_cast<uint32_t>(result >> 32));
        break;
      }
      default:
        break;
    }
    return;
  }
  if (pair == 0x0105) {
    answer(request.first, 0);
    answer(request.second, static_cast<uint32_t>(lastStatus_));
  }
}

}  // namespace irisk
