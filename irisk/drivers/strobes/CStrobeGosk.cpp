// The laser driver's discovery, bring-up, reset, power and debug entry.

#include "irisk/drivers/strobes/CStrobeGosk.h"

#include <cmath>

#include "base/arithmetic.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/strobes/gosk_registers.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

using namespace gosk;

namespace {

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
constexpr uint16_t kBaseAddress = 0x30;  // what the strobe base is given; the chip is at 0x33
constexpr int kCompanionSettleTicks = 6;
constexpr int kRecoveryTicks = 10;
constexpr uint64_t kPowerSupplyNoOp = 3500;

/// The register, value pairs written at every reset.
constexpr uint8_t kInitTable[] = {
    0x3E, 0xFF, 0x54, 0x00, 0x55, 0x00, 0x25, 0x7F, 0x26, 0x7F, 0x27, 0x7F, 0x28,      0x7F,
    0x29, 0x7F, 0x2A, 0x00, 0x2B, 0x00, 0x2C, 0x00, 0x2D, 0x00, 0x30, 0x00, 0x31,      0xFF,
    0x32, 0xFF, 0x33, 0xFF, 0x34, 0xFF, 0x35, 0xFF, 0x36, 0xFF, 0x37, 0xFF, 0x38,      0x00,
    0x39, 0x00, 0x3A, 0x00, 0x3B, 0x00, 0x3C, 0x60, 0x3D, 0x00, 0x3F, 0x00, kTableEnd, 0x00,
};
static_assert(sizeof kInitTable == 56);

/// The intensity codes that the bank fields select.
constexpr uint8_t kBankCodes[4] = {0xAA, 0xB2, 0xA1, 0x00};

constexpr const char* kOvpStates[] = {
    "GOSKOVP Fault Decode 0x14: State Reset\n",
    "GOSKOVP Fault Decode 0x14: State OVP CHECK 1\n",
    "GOSKOVP Fault Decode 0x14: State Auto BIST\n",
    nullptr,
    "GOSKOVP Fault Decode 0x14: State OVP Fault\n",
};

constexpr const char* kOvpFaultNames[8] = {
    "GOSKOVP Fault Decode 0x10 bit 0: FAULT_OVP_VDDA\n",
    "GOSKOVP Fault Decode 0x10 bit 1: FAULT_OVP_VDDIO\n",
    "GOSKOVP Fault Decode 0x10 bit 2: FAULT_OVP_VDDLASER\n",
    "GOSKOVP Fault Decode 0x10 bit 3: FAULT_OVP_BIST\n",
    "GOSKOVP Fault Decode 0x10 bit 4: FAULT_OVP_CLOCK\n",
    "GOSKOVP Fault Decode 0x10 bit 5: FAULT_OVP_BIST_POR\n",
    "GOSKOVP Fault Decode 0x10 bit 6: FAULT_OVP_BRICK\n",
    "GOSKOVP Fault Decode 0x10 bit 7: FAULT_OVP_NVM\n",
};

uint32_t ReadAt(CSMBusController* bus, uint16_t address, uint8_t reg, uint8_t* out,
                uint64_t length) {
  return bus->Read(address, &reg, 1, out, length, kTimeout);
}

/// A miss that the controller counted is taken back: a module without a laser is no bus error.
void TakeBackMiss(CSMBusController* bus) { bus->CounterAdd(static_cast<uint32_t>(-1)); }

/// The over-voltage companion's state, for the log only.
void OvpReport(CSMBusController* bus) {
  uint8_t state = 0;
  if (ReadAt(bus, kOvpAddress, kOvpState, &state, 1) != 0) {
    return;
  }
  vrm::CLogger::Print("Gosk OVP FSM State: %hhu\n", state);
  if (state == kOvpGood) {
    return;
  }
  if (state < sizeof kOvpStates / sizeof kOvpStates[0] && kOvpStates[state] != nullptr) {
    vrm::CLogger::Print(kOvpStates[state]);
  }
  uint8_t faults = 0;
  if (ReadAt(bus, kOvpAddress, kOvpFaults, &faults, 1) != 0) {
    return;
  }
  vrm::CLogger::Print("Gosk OVP FSM State is bad! Fault: %hhu\n", faults);
  for (int bit = 0; bit < 8; ++bit) {
    if ((faults >> bit & 1) != 0) {
      vrm::CLogger::Print(kOvpFaultNames[bit]);
    }
  }
}

void RevisionReport(const uint8_t* revision) {
  switch (revision[0]) {
    case 0:
      vrm::CLogger::Print("GOSK Revision is A%x\n", revision[1]);
      break;
    case 1:
      vrm::CLogger::Print("GOSK Revision is B%x\n", revision[1]);
      break;
    case 2:
      vrm::CLogger::Print("GOSK Revision is C%x\n", revision[1]);
      break;
    default:
      vrm::CLogger::Print("GOSK Revision is Unknown! %x%x\n", revision[0], revision[1]);
      break;
  }
}

}  // namespace

int CStrobeGosk::ResetI2C(CSMBusController* bus, uint8_t* address) {
  *address = kAddress;
  uint8_t byte = 0;
  if (ReadAt(bus, kAddress, kIdentity, &byte, 1) != 0) {
    TakeBackMiss(bus);
  }
  OvpReport(bus);
  const uint8_t power[2] = {static_cast<uint8_t>(kCompanionPower >> 8),
                            static_cast<uint8_t>(kCompanionPower)};
  if (bus->Write(kCompanionAddress, kCompanionPower, kCompanionOn, kTimeout) != 0) {
    return 1;
  }
  vrm::os::TaskDelay(kCompanionSettleTicks);
  if (bus->Read(kCompanionAddress, power, sizeof power, &byte, 1, kTimeout) != 0) {
    return 1;
  }
  const uint8_t setup = kBusSetupValue;
  const uint8_t setupReg = kBusSetup;
  if (bus->Write(kAddress, &setupReg, 1, &setup, 1, kTimeout) != 0) {
    return 1;
  }
  if (bus->Write(kCompanionAddress, kCompanionControl, uint8_t{0}, kTimeout) != 0) {
    return 1;
  }
  uint8_t identity[2] = {};
  ReadAt(bus, kAddress, kIdentity, identity, sizeof identity);
  return 0;
}

CStrobeDriver* CStrobeGosk::IsAttached(CSMBusController* bus, const char* name,
                                       CSystemConfigurator* parent, uint32_t channel) {
  if (bus == nullptr) {
    return nullptr;
  }
  uint8_t address = kAddress;
  if (ResetI2C(bus, &address) != 0) {
    TakeBackMiss(bus);
    return nullptr;
  }
  uint8_t identity[2] = {};
  if (ReadAt(bus, address, kIdentity, identity, sizeof identity) != 0) {
    TakeBackMiss(bus);
    return nullptr;
  }
  vrm::CLogger::Print("GOSK (Addr=0x%x) ID=0x%x%x\n", address, identity[0], identity[1]);
  uint8_t revision[2] = {};
  if (ReadAt(bus, address, kRevision, revision, sizeof revision) == 0) {
    RevisionReport(revision);
  }
  if (identity[0] != kIdentityHigh || identity[1] != kIdentityLow) {
    return nullptr;
  }
  // The driver's lock comes from the pool; without one there is no safe driver to give.
  const vrm::Resource lock =
      vrm::CResourcePool::instance != nullptr ? vrm::CResourcePool::instance->Acquire() : 0;
  if (lock == 0) {
    VRM_LOG_ERROR("%s: no lock for the laser driver\n", name);
    return nullptr;
  }
  vrm::os::ResourceInit(lock);
  auto* driver = new CStrobeGosk(name, parent, bus, lock);
  driver->Reset();
  driver->CameraChannelSet(channel);
  return driver;
}

CStrobeGosk::CStrobeGosk(const char* name, vrm::CObject* parent, CSMBusController* bus,
                         vrm::Resource lock)
    : CStrobeDriver(name, parent, nullptr, bus, kBaseAddress), lock_(lock) {
  Powered(true);
}

CStrobeGosk::~CStrobeGosk() { vrm::CResourcePool::instance->Return(lock_); }

void CStrobeGosk::Powered(bool on) {
  // Both of the base's power bytes: the capture asks IsPowerOn, the power sequence clears the
  // other before it powers the module again.
  powered_ = on ? 1 : 0;
  powerOn_ = powered_;
}

uint32_t CStrobeGosk::ReadRegs(uint8_t reg, uint8_t* out, uint64_t length) {
  return ReadAt(Bus(), busAddress_, reg, out, length);
}

uint32_t CStrobeGosk::WriteReg(uint8_t reg, uint8_t value) {
  return Bus()->Write(busAddress_, &reg, 1, &value, 1, kTimeout);
}

void CStrobeGosk::InitTableWrite() {
  for (size_t i = 0; i + 1 < sizeof kInitTable; i += 2) {
    const uint8_t reg = kInitTable[i];
    const uint8_t value = kInitTable[i + 1];
    if (reg == kTableEnd) {
      break;
    }
    if (reg == kTableWait) {
      vrm::os::TaskDelay(value);
    } else if (reg == kEnable) {
      // The enable goes through its own writers, so that its shadow stays true.
      if (value == 0) {
        LaserDisable("Reset");
      } else {
        LaserEnable();
      }
    } else {
      WriteReg(reg, value);
    }
  }
}

void CStrobeGosk::BanksRead() {
  uint8_t b[2] = {};
  ReadRegs(kBankFields, b, sizeof b);
  bank_[0] = kBankCodes[(b[0] >> 5) & 3];
  bank_[1] = kBankCodes[(b[0] >> 2) & 3];
  bank_[2] = kBankCodes[((b[0] & 1) << 1) | (b[1] >> 7)];
  bank_[3] = kBankCodes[(b[1] >> 4) & 3];
  vrm::CLogger::Print("Gosk OTP Bank intensity: B0=0x%x, B1=0x%x, B2=0x%x, B3=0x%x\n", bank_[0],
                      bank_[1], bank_[2], bank_[3]);
}

int CStrobeGosk::Reset() {
  // The watchdog is left as the host set it: a reset at a stream start must not drop it.
  Powered(true);
  vrm::CScopedLock lock(lock_);
  uint8_t address = busAddress_;
  if (ResetI2C(Bus(), &address) != 0) {
    return 1;
  }
  busAddress_ = address;
  const uint8_t revisionReg[2] = {static_cast<uint8_t>(kModuleRevision >> 8),
                                  static_cast<uint8_t>(kModuleRevision)};
  uint8_t revision = 0;
  Bus()->Read(kRevisionStore, revisionReg, sizeof revisionReg, &revision, 1, kTimeout);
  ChipRevisionSet(revision);
  state_ = kReady;
  TofSetLaserIntensity(0);
  uint8_t code = 0;
  ReadRegs(kSupplyCode, &code, 1);
  supplyVolts_ = static_cast<float>(code) * 0.05f + 4.75f;
  BanksRead();
  InitTableWrite();
  const uint32_t safety = GetProjectorStatus(eProjectorComponent{3}, false);
  if (safety != kUnknown) {
    static constexpr const char* kNames[] = {"UNARMED", "ARMED", "SOFT BRICKED", "HARD BRICKED"};
    vrm::CLogger::Print("Gosk state: %s\n", safety < 4 ? kNames[safety] : "?");
  }
  uint8_t trim = 0;
  ReadRegs(kDieTrim, &trim, 1);
  if (trim < 0x20) {
    dieGain_ = 0.00504f;
    dieOffset_ = 0.7849f;
  } else {
    dieGain_ = 0.00516f;
    dieOffset_ = 0.8122f;
  }
  ValidateTamperTrace(nullptr);
  return 0;
}

void CStrobeGosk::PowerOn() {
  if (powered_ != 0) {
    return;
  }
  {
    vrm::CScopedLock lock(lock_);
    overheat_ = 0;
    overheatEvent_ = 0;
    onAtOverheat_ = 0;
    standby_ = 0;
    traceFault_ = 0;
    bypass_ = 0;
    intensity_ = 0;
    requested_ = 0;
    Powered(true);
    intensityScale_ = 1.0f;
    state_ = kPowered;
  }
  Reset();
  // The overheat went with the other holds; a module that is still hot is found so before its
  // laser comes back, not at the first frame's reading.
  ProjectorTemperatureReadGet(nullptr);
  // The start asks for the laser; when the heat holds it back, the cool-down brings it.
  if (overheat_ != 0) {
    onAtOverheat_ = 1;
  }
  Standby(true);
  Standby(false);
}

void CStrobeGosk::PowerOff() {
  if (powered_ == 0) {
    return;
  }
  vrm::CScopedLock lock(lock_);
  Standby(true);
  state_ = kOff;
  Powered(false);
  Bus()->Write(kCompanionAddress, kCompanionPower, uint8_t{0}, kTimeout);
}

int CStrobeGosk::RecoverESDFault(uint32_t) {
  bypass_ = 1;
  vrm::CLogger::Print("Gosk Fault recovery attempt.\n");
  PowerOff();
  if (CPowerSupply* power = CPowerSupply::instance) {
    power->SpecialFn(kPowerSupplyNoOp, 0, 0, 0);
    power->Init();
  }
  vrm::os::TaskDelay(kRecoveryTicks);
  Reset();
  PowerOn();
  Standby(true);
  Standby(false);
  bypass_ = 0;
  return 0;
}

int CStrobeGosk::DurationGet(uint32_t* first, uint32_t* second) {
  if (first != nullptr) {
    *first = 0;
  }
  if (second != nullptr) {
    *second = 0;
  }
  return 0;
}

int CStrobeGosk::ProjectorState(bool, uint8_t* state) {
  if (state != nullptr) {
    *state = static_cast<uint8_t>(state_);
  }
  return static_cast<int>(state_);
}

int CStrobeGosk::MiscOutputParamGet(eProjectorOutputParam param, float* out) {
  if (static_cast<uint32_t>(param) != 0 || ChipRevisionGet() >= kNewModuleRevision ||
      out == nullptr) {
    return 0;
  }
  *out = supplyVolts_ * 1000.0f;  // mV
  return 1;
}

int CStrobeGosk::SpecialFn(uint32_t type, uint32_t a, uint32_t b, uint32_t c) {
  return static_cast<int>(SpecialFn(uint64_t{type}, uint64_t{a}, uint64_t{b}, uint64_t{c}));
}

uint64_t CStrobeGosk::SpecialFn(uint64_t type, uint64_t a, uint64_t, uint64_t) {
  switch (type) {
    case 0:
      for (uint32_t code = 0; code <= 1008; code += 16) {
        const float volts = static_cast<float>(code) / kAdcCodes * kAdcFullScale;
        const float r = volts * 15000.0f / (1.8f - volts) / 10000.0f;
        const float t = 998951.575f / (298.15f * std::log(r) + 3350.5f) - 273.15f;
        vrm::CLogger::Print("GOSK NTC test - %04x,  %f.\n", code, static_cast<double>(t));
      }
      return 0;
    case 2: {
      // The ADC's channel field has five bits; a larger number measures nothing.
      const float volts = a < 32 ? ADCMeasurement(static_cast<eGoskAdcCh>(a)) : 0.0f;
      vrm::CLogger::Print("Gosk ADC Measurement: channel %llu, voltage: %f\n",
                          static_cast<unsigned long long>(a), static_cast<double>(volts));
      return 0;
    }
    case 3:
      bypass_ = a != 0 ? 1 : 0;
      vrm::CLogger::Print("Gosk bypassTemperatureRead=%u\n", static_cast<unsigned>(bypass_));
      return 0;
    case 4: {
      float resistance = 0.0f;
      ValidateTamperTrace(&resistance);
      return uint64_t{static_cast<uint32_t>(safetyState_)} << 32 |
             base::SaturatingCast<uint32_t>(resistance);
    }
    default:
      return 0;
  }
}

}  // namespace irisk
