// The projector driver's probe and bring-up, its register access, reset, standby and power, the
// permission it is given, and the stop.

#include "irisk/drivers/strobes/CStrobeFenn.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "irisk/abi/projector_module.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/strobes/CJubo.h"
#include "irisk/drivers/strobes/CKelva.h"
#include "irisk/drivers/strobes/fenn_registers.h"
#include "vrm/bsp/heap.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {

using namespace fenn;

namespace {

/// The context registers as the constructor prepares them; `SetContext` patches the values.
constexpr sScriptEntry kContextTemplate[] = {
    {0x28, 0x00}, {0x4A, 0x00}, {0x4B, 0x00}, {0x4C, 0x09},    {0x4D, 0x00}, {0x4E, 0x00},
    {0x4F, 0x00}, {0x48, 0x00}, {0xE0, 0x00}, {0xE1, 0x00},    {0x54, 0x01}, {0x55, 0x1F},
    {0x56, 0x00}, {0x57, 0x00}, {0x58, 0x00}, {0x59, 0x00},    {0x61, 0x00}, {0x62, 0x00},
    {0x63, 0x00}, {0x5F, 0x06}, {0x60, 0x06}, {kScriptEnd, 0},
};

uint8_t MclkCode(uint32_t hz, const char* name) {
  if (hz < 6500000) {
    return 48;
  }
  if (hz <= 27499999) {
    return static_cast<uint8_t>(48 + 4 * ((hz - 6000000) / 500000));
  }
  vrm::CLogger::Print("%s: %d not exists\n", name, static_cast<int>(hz));
  return 0;
}

uint8_t IdleVoltageCode(uint32_t mv, const char* name) {
  if (mv < 900) {
    return 1;
  }
  if (mv <= 2349) {
    return static_cast<uint8_t>((mv - 800) / 50);
  }
  vrm::CLogger::Print("%s: %d not exists\n", name, static_cast<int>(mv));
  return 0;
}

/// The bus that carries the module's capacitance chip: the channel's second flash bus, or the
/// projector's own.
CSMBusController* KelvaBus(CSMBusController* bus, uint64_t channel) {
  const connectivity* link = CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(channel));
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (link == nullptr || configurator == nullptr || link->strobeBI2C < 0) {
    return bus;
  }
  CSMBusController* second = configurator->SMBInstanceGet(static_cast<uint32_t>(link->strobeBI2C));
  return second != nullptr ? second : bus;
}

}  // namespace

CStrobeFenn* CStrobeFenn::IsAttached(CSMBusController* bus, const char* name, vrm::CObject* parent,
                                     uint64_t channel) {
  if (bus == nullptr) {
    return nullptr;
  }
  sPowerRailInfo rails;
  const bool hasRails = StrobeRailsGet(static_cast<uint32_t>(channel), &rails);
  if (hasRails) {
    RailsSwitch(rails, true);
  }
  uint8_t id[3] = {};
  const uint8_t reg = kIdentity;
  if (bus->Read(kAddress, &reg, 1, id, sizeof id, kReadTimeoutTicks) != 0) {
    bus->CounterAdd(static_cast<uint32_t>(-1));  // a missing optional chip is no bus error
    std::memset(id, 0, sizeof id);
  }
  const uint16_t devid = static_cast<uint16_t>(id[0] << 8 | id[1]);
  if (devid == projector::fenn::kDevIdEarly && id[2] != projector::fenn::kEarlyRevision) {
    // Its rails stay as they are: a chip that no driver writes stays in standby.
    vrm::CLogger::Print("Unsupported Fenn version %02x%02x%02x\n", id[0], id[1], id[2]);
    return nullptr;
  }
  if (devid != projector::fenn::kDevIdCurrent && devid != projector::fenn::kDevIdEarly) {
    vrm::CLogger::Print("Unrecognized Fenn DEVID %02x%02x%02x\n", id[0], id[1], id[2]);
    if (hasRails) {
      RailsSwitch(rails, false);
    }
    return nullptr;
  }
  auto* driver =
      new CStrobeFenn(name, parent, bus, uint32_t{devid} << 16 | uint32_t{id[2]} << 8, channel);
  if (hasRails) {
    driver->PowerRailUpdate(&rails);
  }
  const uint32_t version = driver->HardwareVersionGet();
  if (version <= 0x101) {
    vrm::CLogger::Print("%s: Unsupported PROJ HW version %x\n", name, version);
    if (version != 0) {
      delete driver;
      if (hasRails) {
        RailsSwitch(rails, false);
      }
      return nullptr;
    }
  }
  return driver;
}

CStrobeDriver* CStrobeFenn::Probe(CSMBusController* bus, const char* name,
                                  CSystemConfigurator* configurator, uint32_t channel) {
  return IsAttached(bus, name, configurator, channel);
}

CStrobeFenn::CStrobeFenn(const char* name, vrm::CObject* parent, CSMBusController* bus,
                         uint32_t identity, uint64_t channel)
    : CStrobeDriver(name, parent, nullptr, bus, kAddress), identity_(identity) {
  ChipRevisionSet(static_cast<uint8_t>(identity >> 8));
  CameraChannelSet(channel);
  char child[64];
  std::snprintf(child, sizeof child, "%sKV", name);
  kelva_ = CKelva::IsAttached(KelvaBus(bus, channel), child, this);
  if (kelva_ == nullptr) {
    vrm::CLogger::Log("No KV device detected.\n");
  }
  std::snprintf(child, sizeof child, "%sJB", name);
  jubo_ = CJubo::IsAttached(bus, child, this);
  if (jubo_ == nullptr) {
    vrm::CLogger::Print("No JB device detected.\n");
  }
  script_ = static_cast<sScriptEntry*>(vrm::VrmCalloc(kScriptEntries, sizeof(sScriptEntry)));
  if (script_ != nullptr) {
    static_assert(sizeof kContextTemplate <= kScriptEntries * sizeof(sScriptEntry));
    std::memcpy(script_, kContextTemplate, sizeof kContextTemplate);
  }
  mclkCode_ = MclkCode(mclkHz_, "LUTSearch");
  idleVoltageCode_ = IdleVoltageCode(idleVoltageMv_, "LUTSearch");
  powerOn_ = 1;
  powered_ = 1;
  std::memset(latched_, 0, sizeof latched_);
  Reset();
  ChipInit();
  SetContext();
  std::memset(otp_, 0, sizeof otp_);
  GetOTPVersion();
  Standby(false);
}

CStrobeFenn::~CStrobeFenn() {
  delete kelva_;
  delete jubo_;
  vrm::VrmFree(script_);
}

int CStrobeFenn::CacheIndex(uint8_t reg) {
  if (reg >= 0x28 && reg <= 0x75) {
    return reg - 0x28;
  }
  if (reg >= 0xE0 && reg <= 0xE5) {
    return 0x4E + (reg - 0xE0);
  }
  return -1;
}

bool CStrobeFenn::IsStopWrite(uint8_t reg, uint8_t value) {
  // Standby, the idle configuration and no channel selected: what puts the emitter dark.
  return (reg == kEnable && value != kFire) || (reg == kIdle && value == kIdleValue) ||
         (reg == kChannelSelectAB && value == 0);
}

bool CStrobeFenn::IsEnableWrite(uint8_t reg, uint8_t value) {
  // Leaving standby, or selecting a channel while out of it: either lets the next strobe fire.
  return (reg == kEnable && value == kFire) || (reg == kChannelSelectAB && value != 0);
}

void CStrobeFenn::OneByteUpdateQueue(uint8_t reg, uint8_t value) {
  if (IsStopWrite(reg, value)) {
    StopRegister(reg, value);
    return;
  }
  if (IsEnableWrite(reg, value)) {
    // The last word on every road to emission: whoever asks, a closed gate stops instead.
    if (const eEmitGate gate = EmitGate(); gate != kEmitOpen) {
      VRM_LOG_ERROR("%s: enable %02x = %02x refused: %s\n", Name(), reg, value, EmitGateName(gate));
      Stop();
      return;
    }
  }
  const int index = CacheIndex(reg);
  // The enable, the idle and the restore registers act on every write, whatever they hold.
  const bool skippable = index >= 0 && reg != kEnable && reg != kIdle && reg != kRestore46;
  if (skippable && cacheValid_[index] && cache_[index] == value) {
    return;
  }
  CSMBusController* bus = Bus();
  const bool sent = bus != nullptr &&
                    bus->EnqueueQuickWrite(kAddress, reg, 1, value, 1, kTimeout) == 0 &&
                    bus->Trigger(true, eDeviceI2CUpdateType{}, vrm::Semaphore{}) == 0;
  if (index >= 0) {
    // A write that never left must not be taken for the chip's value, or it would never be sent.
    cache_[index] = value;
    cacheValid_[index] = sent;
  }
  if (reg == kEnable) {
    projectorOn_ = sent ? 1 : 0;
  }
  if (sent) {
    Answered();
  }
}

bool CStrobeFenn::StopRegister(uint8_t reg, uint8_t value) {
  // A module whose rails PowerOff cut answers nothing and has nothing lit: the stop still goes,
  // once, and a refusal is no failed stop. Retried, with a report at the end, it would lock a
  // sound projector down for good only because it had no power.
  const bool unpowered = railsOff_ != 0;
  const bool taken = (unpowered ? OneWrite(reg, value) : StopWrite(&reg, 1, value)) == 0;
  if (const int index = CacheIndex(reg); index >= 0) {
    cache_[index] = value;
    cacheValid_[index] = taken;
  }
  if (reg == kEnable) {
    projectorOn_ = 0;
  }
  if (taken) {
    Answered();
    return true;
  }
  if (unpowered) {
    return true;
  }
  static const char* const kWhat[] = {"standby", "idle", "channel select"};
  EmitStopFailed(kWhat[reg == kEnable ? 0 : reg == kIdle ? 1 : 2]);
  PowerDown();
  return false;
}

uint32_t CStrobeFenn::OneWrite(uint8_t reg, uint8_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Write(kAddress, &reg, 1, &value, 1, kTimeout) : 1;
}

void CStrobeFenn::Answered() {
  // Whatever the chip takes or gives, it has power: from now on a stop that it refuses fails.
  railsOff_ = 0;
}

void CStrobeFenn::Stop() {
  if (StopRegister(kEnable, 0)) {
    StopRegister(kIdle, kIdleValue);
  }
}

uint32_t CStrobeFenn::ReadRegisters(uint8_t reg, uint8_t* data, uint64_t length) {
  CSMBusController* bus = useDummyBus_ != 0 && CSystemConfigurator::instance != nullptr
                              ? CSystemConfigurator::instance->DummyInstanceGet()
                              : Bus();
  if (bus == nullptr) {
    return 1;
  }
  const uint32_t result = bus->Read(kAddress, &reg, 1, data, length, kReadTimeoutTicks);
  if (result == 0) {
    Answered();
  }
  return result;
}

void CStrobeFenn::ChipInit() {
  if ((flags_ & kFlagDebugEntry) != 0) {
    SetDebugEntry(1);
  }
  if ((flags_ & kFlagSkipCcDisable) == 0) {
    vrm::os::TaskDelay(1);
    OneByteUpdateQueue(kTestAccess, projector::fenn::kTestModeCode);
    OneByteUpdateQueue(kTestBank, 0x01);
    OneByteUpdateQueue(0xE4, 0xFF);
    OneByteUpdateQueue(0xE5, 0xFF);
    OneByteUpdateQueue(0xE6, 0xE1);
    OneByteUpdateQueue(kTestBank, 0x00);
    vrm::os::TaskDelay(1);
    vrm::CLogger::Print("FENN: %s - CC disabled\n", "ChipInit");
  }
  temperatureReads_ = 254;
  std::fill(std::begin(ntc_), std::end(ntc_), kNoReading);
  std::fill(std::begin(die_), std::end(die_), kNoReading);
  std::fill(std::begin(earlierNtc_), std::end(earlierNtc_), kNoReading);
  reportedNtc_ = kNoReading;
  juboTemperature_ = kNoReading;
  ntcRead_ = true;
}

int CStrobeFenn::Reset() {
  std::fill(std::begin(cacheValid_), std::end(cacheValid_), false);
  // The watchdog stays as the host set it, its interval and its last feed alike: it is there for a
  // host that stops, and only the host feeds it. A reset at each projector start neither switches
  // it off nor gives an expired one a new interval.
  if (kelva_ != nullptr) {
    kelva_->PowerOn();
  }
  if (jubo_ != nullptr) {
    jubo_->PowerOn();
  }
  constexpr struct {
    uint8_t reg;
    uint8_t value;
  } kResetWrites[] = {
      {kIdle, kIdleValue},
      {0x32, 0x04},
      {0x73, 0x06},
      {0x74, 0x00},
      {kChannelSelectAB, 0},
      {kChannelSelectC, 0},
      {kFaultMask, 0x40},
      {0x86, 0},
      {0x87, 0},
      {0x88, 0},
      {0x89, 0},
      {kPowerDown, 0},
  };
  for (const auto& write : kResetWrites) {
    OneByteUpdateQueue(write.reg, write.value);
  }
  // An overheat outlives the reset: only a cool reading ends it, so a hot module that is reset
  // (the host's allow after a resume does it) fires no full pulse before its next reading.
  overheatEvent_ = protection_ = projectorOn_ = 0;
  sel34_ = 0;
  temperatureReads_ = 254;
  fireCounter_ = 1;
  mode_.iout0 = mode_.iout1 = mode_.iout2 = mode_.iout3 = mode_.iout4 = 0;
  channelSelectValue_ = 0;
  resetDone_ = 1;
  return 0;
}

void CStrobeFenn::ZeroMode() {
  const ProjectorMode zero = {};
  ProjectorModeControl(&zero);
}

int CStrobeFenn::Standby(bool enter) {
  ZeroMode();
  if (enter) {
    LEDTorchControl(1);
    overheatEvent_ = 0;
  } else {
    std::memset(latched_, 0, sizeof latched_);
    LEDTorchControl(6);
  }
  return 0;
}

bool CStrobeFenn::StrobeRailsGet(uint32_t channel, sPowerRailInfo* rails) {
  std::memset(rails, 0xFF, sizeof *rails);
  CPowerSupply* supply = CPowerSupply::instance;
  const sPowerRailDescr* descriptor = nullptr;
  if (supply == nullptr || !supply->GetPowerRail(channel, kRailStrobe, &descriptor) ||
      descriptor == nullptr) {
    return false;
  }
  supply->PowerRailMapping(descriptor, rails);
  return true;
}

void CStrobeFenn::RailsSwitch(const sPowerRailInfo& rails, bool on) {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (configurator == nullptr) {
    return;
  }
  // The rail record's GPIOs at byte offsets 6, 8, 16 and 18.
  constexpr int kFirst = 3, kSecond = 4, kLast = 8, kThird = 9;
  const auto set = [&](int which) {
    if (rails.gpio[which] != sPowerRailInfo::kNone) {
      configurator->GpioSet(rails.gpio[which], on);
    }
  };
  if (on) {
    set(kFirst);
    set(kSecond);
    set(kThird);
    set(kLast);
    ISP_delay(0, 10);
  } else {
    set(kLast);
    set(kThird);
    set(kSecond);
    set(kFirst);
  }
}

void CStrobeFenn::RailsSet(bool on) {
  RailsSwitch(railInfo_, on);
  // Only rails that the driver switches take the module's power away.
  const bool switched = std::any_of(std::begin(railInfo_.gpio), std::end(railInfo_.gpio),
                                    [](uint16_t gpio) { return gpio != sPowerRailInfo::kNone; });
  railsOff_ = !on && switched ? 1 : 0;
}

void CStrobeFenn::PowerOn() {
  RailsSet(true);
  Reset();
}

void CStrobeFenn::PowerOff() {
  // Dark before the rails go, checked as every stop: one that the chip refuses while it still
  // has its power is a failed stop, whatever the rails do next, which may be shared or none.
  const uint8_t reg = kEnable;
  if (railsOff_ != 0) {
    OneWrite(reg, 0);  // still without power since the last power-off: nothing that can fail
  } else if (StopWrite(&reg, 1, 0) != 0) {
    EmitStopFailed("power off");
  }
  PowerDown();
}

void CStrobeFenn::PowerDown() {
  projectorOn_ = 0;
  if (const int index = CacheIndex(kEnable); index >= 0) {
    cacheValid_[index] = false;
  }
  if (kelva_ != nullptr) {
    kelva_->PowerOff();
  }
  if (jubo_ != nullptr) {
    jubo_->PowerOff();
  }
  RailsSet(false);
}

int CStrobeFenn::DurationGet(uint32_t* first, uint32_t* second) {
  if (first != nullptr) {
    *first = 350;
  }
  if (second != nullptr) {
    *second = 10;
  }
  return 0;
}

void CStrobeFenn::LockDown() {
  CStrobeDriver::LockDown();
  Stop();
}

void CStrobeFenn::DenyOn() {
  CStrobeDriver::DenyOn();
  // A withdrawn permission stops the projector now, not at the next mode change.
  Stop();
  ClearFiringState();
}

void CStrobeFenn::AllowOn() {
  if (resetDone_ == 0) {
    Reset();
  }
  CStrobeDriver::AllowOn();
}

void CStrobeFenn::SetErrorRecovery(bool on) {
  flags_ = on ? flags_ | kFlagErrorRecovery : flags_ & ~kFlagErrorRecovery;
}

int CStrobeFenn::EnterProtectionMode(bool on, uint32_t) {
  protection_ = on ? 1 : 0;
  // Counting from 1, as after a reset, the first request after entering is already paced: a
  // projector put into protection for a hazard must not fire its full pulse once more.
  fireCounter_ = on ? 1 : 0;
  return on ? 1 : 0;
}

}  // namespace irisk
