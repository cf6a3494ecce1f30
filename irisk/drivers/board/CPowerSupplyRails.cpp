// The power supply's rail bookkeeping, its task-side rail handlers, the script runner, the
// rail-descriptor walks and the operations that a board without them answers as unsupported;
// the Harro boards' time codes, and the SN657095 probe.

#include <algorithm>
#include <iterator>

#include "base/registers.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

/// Where each supply kind's token lands in sPowerRailInfo: tokens 3 to 10 fill entries 0 to 7,
/// tokens 1 and 2 entries 8 and 9.
constexpr int kInfoEntry[10] = {8, 9, 0, 1, 2, 3, 4, 5, 6, 7};

bool IsSupplyToken(uint32_t token) {
  return token >= sPowerRailDescr::kFirstToken && token <= sPowerRailDescr::kLastToken;
}

}  // namespace

CDeviceDriverPeripheral* CPowerSupply::DeviceAt(uint32_t channel, uint32_t rail) const {
  return channel < kChannels && rail < kRails ? devices_[channel][rail] : nullptr;
}

void CPowerSupply::ChannelRailsSet(uint32_t channel, ePowerRail rail, bool on) {
  VRM_ASSERT(channel < kChannels && rail <= kRailAll);
  if (rail == kRailAll) {
    std::fill(std::begin(railOn_[channel]), std::end(railOn_[channel]), on);
  } else {
    railOn_[channel][rail] = on;
  }
}

int CPowerSupply::CmdTurnOnPower(uint32_t channel, ePowerRail rail) {
  const uint32_t bitfield = ConvertPowerRailBitfields(channel, rail);
  const bool notified = RailStateNotify(bitfield, true);
  CmdTurnOnDevicePower(bitfield);
  ChannelRailsSet(channel, rail, true);
  return notified ? 1 : 0;
}

int CPowerSupply::CmdTurnOffPower(uint32_t channel, ePowerRail rail) {
  const uint32_t bitfield = ConvertPowerRailBitfields(channel, rail);
  CmdTurnOffDevicePower(bitfield);
  const bool notified = RailStateNotify(bitfield, false);
  ChannelRailsSet(channel, rail, false);
  return notified ? 1 : 0;
}

int CPowerSupply::CmdTurnOnAllRail() {
  CmdTurnOnDevicePower(kEveryRail);
  for (auto& channel : railOn_) {
    std::fill(std::begin(channel), std::end(channel), true);
  }
  return 0;
}

int CPowerSupply::CmdTurnOffAllRail() {
  for (uint32_t channel = 0; channel < kChannels; ++channel) {
    CmdTurnOffDevicePower(channel << kChannelShift |
                          (ConvertPowerRailBitfields(channel, kRailAll) & kRailBits));
    ChannelRailsSet(channel, kRailAll, false);
  }
  return 0;
}

int CPowerSupply::CmdTurnOffSelRail(uint32_t mask, uint64_t count) {
  const uint32_t channels = static_cast<uint32_t>(std::min<uint64_t>(count, 32));
  for (uint32_t channel = 0; channel < channels; ++channel) {
    if ((mask >> channel & 1) == 0) {
      continue;
    }
    VRM_ASSERT(channel < kChannels);
    CmdTurnOffDevicePower(channel << kChannelShift |
                          (ConvertPowerRailBitfields(channel, kRailAll) & kRailBits));
  }
  const bool notified = RailStateNotify(0, false);
  for (uint32_t channel = 0; channel < channels; ++channel) {
    if ((mask >> channel & 1) != 0) {
      ChannelRailsSet(channel, kRailAll, false);
    }
  }
  return notified ? 1 : 0;
}

bool CPowerSupply::IsPowerOn(uint32_t channel, ePowerRail rail) {
  VRM_ASSERT(channel < kChannels && rail <= kRailAll);
  if (rail == kRailAll) {
    return std::all_of(std::begin(railOn_[channel]), std::end(railOn_[channel]),
                       [](bool on) { return on; });
  }
  return railOn_[channel][rail];
}

uint64_t CPowerSupply::GetPowerOnTimeCode(uint32_t index) {
  VRM_ASSERT(index < kTimeCodes);
  return powerOnTimeCodes_[index];
}

int CPowerSupply::RegisterDevice(CDeviceDriverPeripheral* device, uint32_t channel,
                                 ePowerRail rail) {
  VRM_ASSERT(channel < kChannels && rail < kRails);
  devices_[channel][rail] = device;
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (configurator == nullptr || configurator->CheckSkipDeviceDiscovery() == 0) {
    railOn_[channel][rail] = true;
  }
  return 1;
}

void CPowerSupply::DeviceForget(const CDeviceDriver* device) {
  for (auto& rails : devices_) {
    for (CDeviceDriverPeripheral*& registered : rails) {
      if (registered == device) {
        registered = nullptr;
      }
    }
  }
}

int CPowerSupply::sendScript(uint32_t count, const sConfigScript* script) {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  const base::RegisterBlock block(registerBase_);
  for (uint32_t n = 0; n < count; ++n) {
    const sConfigScript& step = script[n];
    switch (step.opcode) {
      case sConfigScript::kNothing:
      case sConfigScript::kNothingToo:
        break;
      case sConfigScript::kDelay:
        ISP_delay(0, step.value);
        break;
      case sConfigScript::kSensorReset:
        if (configurator != nullptr) {
          block.Write(base::Register32{configurator->GetDeviceSensorResetMap(step.operand)},
                      step.value);
        }
        break;
      case sConfigScript::kSensorClock:
        if (configurator != nullptr) {
          block.Write(base::Register32{configurator->GetDeviceSensorClockMap(step.operand)},
                      step.value);
        }
        break;
      case sConfigScript::kGpio:
        VRM_ASSERT(configurator != nullptr);
        configurator->GpioSet(step.operand, step.value != 0);
        break;
      case sConfigScript::kEnd:
        return 0;
      default:
        VRM_ERROR("%s: unknown script cmd %x\n", Name(), step.opcode);
        break;
    }
  }
  return 0;
}

void CPowerSupply::PowerRailMapping(const sPowerRailDescr* descriptor, sPowerRailInfo* out) {
  std::fill(std::begin(out->gpio), std::end(out->gpio), sPowerRailInfo::kNone);
  for (const sPowerRailDescr* pair = descriptor; pair->token != sPowerRailDescr::kEndToken;
       ++pair) {
    if (!IsSupplyToken(pair->token)) {
      vrm::CLogger::Print("Unsupported power rail token %x", pair->token);
      continue;
    }
    out->gpio[kInfoEntry[pair->token - sPowerRailDescr::kFirstToken]] =
        static_cast<uint16_t>(pair->gpio);
  }
}

int CPowerSupply::ForceTurnOnPowerRail(bool on, const sPowerRailDescr* descriptor) {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  VRM_ASSERT(configurator != nullptr);
  for (const sPowerRailDescr* pair = descriptor; pair->token != sPowerRailDescr::kEndToken;
       ++pair) {
    if (!IsSupplyToken(pair->token)) {
      vrm::CLogger::Print("Unsupported power rail token %x", pair->token);
      continue;
    }
    configurator->GpioSet(pair->gpio, on);
  }
  return 0;
}

bool CPowerSupply::NotSupported(const char* operation) const {
  vrm::CLogger::Print("%s: %s Not Supported\n", Name(), operation);
  return false;
}

bool CPowerSupply::GetState() { return NotSupported("GetState"); }

bool CPowerSupply::GetBoardInfo() { return NotSupported("GetBoardInfo"); }

bool CPowerSupply::MiscOutputSet(ePowerOutputSrc, float, int, uint32_t) {
  return NotSupported("MiscOutputSet");
}

bool CPowerSupply::MiscOutputParamGet(ePowerOutputParam, unsigned*) {
  return NotSupported("MiscOutputParamGet");
}

uint32_t CPowerSupply::ManualConversionRead(uint16_t, uint16_t) {
  NotSupported("ManualConversionRead");
  return 0;
}

bool CPowerSupply::GetPowerRail(uint32_t, uint32_t, const sPowerRailDescr**) {
  return NotSupported("GetPowerRail");
}

void CPowerSupply::TimeCodesStamp(uint32_t rails, bool on) {
  // The index is the rail bit, whatever the channel: the last power-on of that rail anywhere.
  const uint64_t stamp = on ? IspTimeCodeGet() : kOff;
  for (uint32_t bit = 0; bit < kRails; ++bit) {
    if ((rails >> bit & 1) != 0) {
      powerOnTimeCodes_[bit] = stamp;
    }
  }
}

void CPowerSupply::Info() const {
  CDeviceDriver::Info();
  InfoPrint("  Class: CPowerSupply\n");
  InfoPrint("   cameraPowerBitEnable = %08x\n", cameraPowerBitEnable_);
}

CPowerSupplyHarro::CPowerSupplyHarro(const char* name, vrm::CObject* parent, uint32_t deviceId)
    : CPowerSupply(name, parent, deviceId) {
  Run();
  instance = this;
}

void CPowerSupplyHarro::Info() const {
  CPowerSupply::Info();
  InfoPrint("  Class: CPowerSupplyHarro\n");
  InfoPrint("   cameraPowerBitEnable = %08x\n", cameraPowerBitEnable_);
}

bool CPowerSupplyHarro::CmdTurnOnDevicePower(uint32_t bitfield) {
  TimeCodesStamp(bitfield, true);
  return true;
}

bool CPowerSupplyHarro::CmdTurnOffDevicePower(uint32_t bitfield) {
  TimeCodesStamp(bitfield, false);
  return true;
}

bool CPowerSupplyHarro::GpioDumpRequest(const sPowerSupplyMeasurements* measurements) {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (configurator == nullptr || measurements == nullptr ||
      measurements->request != sPowerSupplyMeasurements::kDumpGpio) {
    return false;
  }
  configurator->GpioInfo();
  return true;
}

bool CPowerSupplyHarro::MeasurementsReadGet(sPowerSupplyMeasurements* measurements) {
  return GpioDumpRequest(measurements);
}

bool CPowerSupplySN657095::IsPresent(CIOController* controller, uint16_t* address) {
  constexpr uint8_t kIdentityRegister = 0x00;
  uint8_t identity = 0;
  if (controller->Read(kAddress, &kIdentityRegister, 1, &identity, 1,
                       CIOController::kDefaultTimeout) != 0) {
    controller->CounterAdd(static_cast<uint32_t>(-1));
    return false;
  }
  if (identity != kIdentity) {
    return false;
  }
  *address = kAddress;
  return true;
}

}  // namespace irisk
