// The NCP6904C power IC: its LDOs, clock output, LED PWM and GPIO, and the power sequence of the
// camera that it feeds.

#include "irisk/drivers/board/CPowerSupplyNCP6904C.h"

#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CLEDDriverNCP6904C.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

/// The platform whose LDOs 3 and 4 get their voltages when they are switched.
constexpr uint32_t kVoltagePlatform = 16;
constexpr uint8_t kLdo3Voltage = 0x28;
constexpr uint8_t kLdo4Voltage = 0x46;
constexpr uint8_t kClockEnable = 0x04;
constexpr int kClockSettleTicks = 2;
constexpr int kPowerSettleMs = 10;
/// The GPIO's states: 1 drives it high, 2 low.
constexpr uint32_t kGpioHigh = 1;
constexpr uint32_t kGpioLow = 2;
constexpr uint32_t kCameraClock = 2;

struct sClockRow {
  uint32_t from;  // requested Hz at or above this
  uint32_t output;
  uint8_t code;
};
constexpr sClockRow kClockRows[] = {
    {13000000, 24000000, 0},
    {7000000, 12000000, 1},
    {4000000, 6000000, 2},
    {0, 3000000, 3},
};

bool OnVoltagePlatform() {
  return vrm::CEnvironment::instance != nullptr &&
         vrm::CEnvironment::instance->PlatformId() == kVoltagePlatform;
}

}  // namespace

bool CPowerSupplyNCP6904C::IsAttached(CSMBusController* controller, const char*, uint16_t* variant,
                                      vrm::CObject*) {
  if (controller == nullptr) {
    return false;
  }
  const uint8_t reg = kId;
  uint8_t identity = 0;
  if (controller->Read(kAddress, &reg, 1, &identity, 1, CIOController::kDefaultTimeout) != 0) {
    // An absent optional chip is not a fault of the bus.
    controller->CounterAdd(static_cast<uint32_t>(-1));
    return false;
  }
  if (identity != kIdentity) {
    return false;
  }
  if (variant != nullptr) {
    *variant = kAddress;
  }
  return true;
}

CPowerSupplyNCP6904C::CPowerSupplyNCP6904C(const char* name, vrm::CObject* parent,
                                           CSMBusController* controller, uint16_t address)
    : CPowerSupply(name, parent, kChip), address_(address), bus_(controller) {
  clockDivider_ = 1;
  RegisterRead(kId, shadow_, kShadowRegisters);
}

CPowerSupplyNCP6904C::~CPowerSupplyNCP6904C() {
  delete ledDriver_;
  ledDriver_ = nullptr;
}

uint32_t CPowerSupplyNCP6904C::RegisterRead(uint8_t reg, uint8_t* data, uint64_t length) {
  if (bus_ == nullptr) {
    return CSMBusController::kFailed;
  }
  return bus_->Read(address_, &reg, 1, data, length, CIOController::kDefaultTimeout);
}

uint32_t CPowerSupplyNCP6904C::RegisterWrite(uint8_t reg, const uint8_t* data, uint64_t length) {
  if (bus_ == nullptr) {
    return CSMBusController::kFailed;
  }
  return bus_->Write(address_, &reg, 1, data, length, CIOController::kDefaultTimeout);
}

uint32_t CPowerSupplyNCP6904C::ShadowWrite(eRegister reg, uint8_t value) {
  shadow_[reg] = value;
  return RegisterWrite(reg, &shadow_[reg], 1);
}

void CPowerSupplyNCP6904C::configureLdo(uint32_t ldo, bool enable) {
  if (ldo < 1 || ldo > 4) {
    return;
  }
  const auto bit = static_cast<uint8_t>(1u << (ldo - 1));
  ShadowWrite(kLdoSettings, static_cast<uint8_t>(enable ? shadow_[kLdoSettings] | bit
                                                        : shadow_[kLdoSettings] & ~bit));
  if (OnVoltagePlatform()) {
    if (ldo == 3) {
      ShadowWrite(kLdo3Settings, kLdo3Voltage);
    } else if (ldo == 4) {
      ShadowWrite(kLdo4Settings, kLdo4Voltage);
    }
  }
}

int CPowerSupplyNCP6904C::setLdoEnable(ePowerRail rail, bool enable) {
  if (rail != kRailSensor && rail != kRailSensorAlso && rail != kRailAll) {
    return 0;
  }
  const uint8_t bit0 = enable ? 1 : 0;
  ShadowWrite(kLdoSettings, static_cast<uint8_t>((shadow_[kLdoSettings] & ~1u) | bit0));
  if (OnVoltagePlatform()) {
    configureLdo(3, enable);
  } else {
    ShadowWrite(kLdoSettings, static_cast<uint8_t>((shadow_[kLdoSettings] & ~2u) | bit0 << 1));
    configureLdo(4, enable);
  }
  return 1;
}

void CPowerSupplyNCP6904C::setPwmDuty(uint16_t duty) {
  RegisterRead(kLedPwm1, &shadow_[kLedPwm1], 2);
  const uint16_t limited = duty < kMinimumDuty   ? kMinimumDuty
                           : duty > kMaximumDuty ? kMaximumDuty
                                                 : duty;
  // The duty's top bits go with the frequency's register, whose frequency bits this clears.
  shadow_[kLedPwm1] = static_cast<uint8_t>(limited);
  shadow_[kLedPwm2] = static_cast<uint8_t>(limited >> 8 & 3);
  RegisterWrite(kLedPwm1, &shadow_[kLedPwm1], 2);
}

void CPowerSupplyNCP6904C::setPwmFreq(eNCP6904C_PWMFrequency frequency) {
  RegisterRead(kLedPwm1, &shadow_[kLedPwm1], 2);
  if (frequency == kNCP6904CPwmFrequencyKeep) {
    return;
  }
  ShadowWrite(kLedPwm2, static_cast<uint8_t>(frequency << 2 | (shadow_[kLedPwm2] & 3)));
}

int CPowerSupplyNCP6904C::EnableClock(uint32_t) {
  const auto target = static_cast<uint8_t>(kClockEnable | clockDivider_);
  if (shadow_[kClkSettings] == target) {
    return 1;
  }
  ShadowWrite(kClkSettings, target);
  vrm::os::TaskDelay(kClockSettleTicks);
  return 1;
}

int CPowerSupplyNCP6904C::DisableClock(uint32_t) {
  if (shadow_[kClkSettings] != clockDivider_) {
    ShadowWrite(kClkSettings, clockDivider_);
  }
  return 1;
}

uint32_t CPowerSupplyNCP6904C::ClockFrequencySet(uint32_t, uint32_t hz) {
  const sClockRow* row = &kClockRows[0];
  for (const sClockRow& candidate : kClockRows) {
    row = &candidate;
    if (hz >= candidate.from) {
      break;
    }
  }
  clockDivider_ = row->code;
  const auto next = static_cast<uint8_t>((shadow_[kClkSettings] & kClockEnable) | row->code);
  if (next != shadow_[kClkSettings]) {
    ShadowWrite(kClkSettings, next);
    if ((next & kClockEnable) != 0) {
      vrm::os::TaskDelay(kClockSettleTicks);
    }
  }
  return row->output;
}

bool CPowerSupplyNCP6904C::GpioSet(uint32_t, uint32_t state) {
  if (state != kGpioHigh && state != kGpioLow) {
    return false;
  }
  ShadowWrite(kMisc, static_cast<uint8_t>((shadow_[kMisc] & 0xFE) | state));
  return true;
}

int CPowerSupplyNCP6904C::GpioRead(uint32_t) { return shadow_[kMisc] & 1; }

bool CPowerSupplyNCP6904C::TurnOnPower(uint32_t clock, ePowerRail rail) {
  vrm::CLogger::Log("%s %ld %d\n",
                    "virtual bool CPowerSupplyNCP6904C::TurnOnPower(size_t, enum ePowerRail)",
                    static_cast<long>(clock), static_cast<int>(rail));
  GpioSet(0, kGpioLow);
  if (setLdoEnable(rail, true) == 0 || EnableClock(clock) == 0) {
    return false;
  }
  const bool result = GpioSet(0, kGpioHigh);
  ISP_delay(0, kPowerSettleMs);
  powerOn_ = true;
  return result;
}

bool CPowerSupplyNCP6904C::TurnOffPower(uint32_t clock, ePowerRail rail) {
  vrm::CLogger::Log("%s %ld %d\n",
                    "virtual bool CPowerSupplyNCP6904C::TurnOffPower(size_t, enum ePowerRail)",
                    static_cast<long>(clock), static_cast<int>(rail));
  if (!GpioSet(0, kGpioLow)) {
    return false;
  }
  ISP_delay(0, kPowerSettleMs);
  if (DisableClock(clock) == 0) {
    return false;
  }
  const int result = setLdoEnable(rail, false);
  powerOn_ = false;
  return result != 0;
}

bool CPowerSupplyNCP6904C::IsPowerOn(uint32_t, ePowerRail) { return powerOn_; }

int CPowerSupplyNCP6904C::TurnOnAllRail() {
  vrm::CLogger::Print(
      "%s: TS: %f \n", "TurnOnAllRail",
      static_cast<double>(ClockToSecondConvert(static_cast<uint32_t>(IspTimeCodeGet()))));
  vrm::CLogger::Log("%s\n", "virtual void CPowerSupplyNCP6904C::TurnOnAllRail()");
  return TurnOnPower(kCameraClock, kRailAll) ? 0 : 1;
}

bool CPowerSupplyNCP6904C::CmdTurnOnDevicePower(uint32_t) {
  TurnOnPower(kCameraClock, kRailAll);
  return true;
}

bool CPowerSupplyNCP6904C::CmdTurnOffDevicePower(uint32_t) {
  TurnOffPower(kCameraClock, kRailAll);
  return true;
}

int CPowerSupplyNCP6904C::CmdInit(bool) {
  BoardTracePoint(438);
  vrm::CLogger::Print(
      "%s: TS: %f \n", "CmdInit",
      static_cast<double>(ClockToSecondConvert(static_cast<uint32_t>(IspTimeCodeGet()))));
  return 0;
}

CLEDDriver* CPowerSupplyNCP6904C::LedDriver() {
  vrm::CLogger::Log("%s\n", "virtual CLEDDriver* CPowerSupplyNCP6904C::LedDriver()");
  if (ledDriver_ == nullptr) {
    char name[kNameSize];
    ledDriver_ = new CLEDDriverNCP6904C(NameAppend(name, "LEDDrv"), this);
  }
  return ledDriver_;
}

void CPowerSupplyNCP6904C::Info() const {
  CPowerSupply::Info();
  InfoPrint("  Class: CPowerSupplyNCP6904C\n");
  InfoPrint("   I2C Address = 0x%02X\n", address_);
  InfoPrint("   Shadow Registers:\n");
  static constexpr const char* kLines[kShadowRegisters] = {
      "     id                  0x%02X\n", "     ldo_settings        0x%02X\n",
      "     ldo1_settings       0x%02X\n", "     ldo2_settings       0x%02X\n",
      "     ldo3_settings       0x%02X\n", "     ldo4_settings       0x%02X\n",
      "     clk_settings        0x%02X\n", "     led_minontime       0x%02X\n",
      "     led_pwm1            0x%02X\n", "     led_pwm2            0x%02X\n",
      "     misc                0x%02X\n", "     status_sen          0x%02X\n",
      "     status_ack          0x%02X\n",
  };
  for (int i = 0; i < kShadowRegisters; ++i) {
    InfoPrint(kLines[i], shadow_[i]);
  }
}

}  // namespace irisk
