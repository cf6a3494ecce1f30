// The chip side of the LM3566 driver: discovery, its reset and configuration, power and standby,
// the torch and pre-flash, the main flash, the current conversions and limits, and the fault
// flags.

#include "irisk/drivers/strobes/CStrobeLM3566.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/strobes/auxiliary_flash.h"
#include "irisk/drivers/strobes/lm3566_codes.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

namespace reg {
constexpr uint8_t kEnable = 0x01;
constexpr uint8_t kIvfm = 0x02;
// A two-byte write starting here fills both registers from one code pair, the cool code travelling
// in the high byte and so landing first. The torch pair at 0x05 and 0x06 works the same way.
constexpr uint8_t kFlashCodes = 0x03;  // cool, then warm at 0x04
constexpr uint8_t kTorchCodes = 0x05;  // cool, then warm at 0x06
constexpr uint8_t kBoard164 = 0x07;
constexpr uint8_t kConfiguration = 0x08;  // written with the NTC register after it
constexpr uint8_t kNtc = 0x09;
constexpr uint8_t kFlags = 0x0A;  // two bytes, cleared as they are read
constexpr uint8_t kRevision = 0x0C;
}  // namespace reg

// Values of the enable register.
constexpr uint8_t kPowerOnState = 0x80;  // what it reads until it is first written
// Written at the end of ConfigureChip and again on standby. It differs from kPowerOnState, so a
// configured chip that is merely idle is not configured a second time by Reset or PowerOn.
constexpr uint8_t kIdle = 0x20;
constexpr uint8_t kFlashBase = 0xB0;
constexpr uint8_t kLedBits = 0x03;
// Every enable value chosen for torch or flash has this bit set, so the code takes it away by
// subtraction when ntcEnable_ is 0: 0x1B becomes 0x0B and 0xB3 becomes 0xA3.
constexpr uint8_t kNtcBit = 0x10;
// Keeps bits 5, 4, 1 and 0 of a flash enable value. 0xB3 becomes 0x33, or 0x23 once the NTC bit
// has been taken off, so both LED bits survive while bit 7 is dropped.
constexpr uint8_t kFlashEnableMask = 0x33;
constexpr uint8_t kConfigurationValue = 0x0E;
constexpr uint8_t kBoard164Value = 0x0D;

constexpr uint32_t kTimeout = 0x7FFFFFFF;
constexpr uint32_t kUnity = 0x10000;            // 100 % as 16.16
// SetStrobe compares the stored limit with this exact value to decide whether codes may go out
// unscaled. The same number appears there in decimal, 62210, as the divisor of the scale.
constexpr uint32_t kMainFlashMaximum = 0xF302;  // 0.94925 A as 16.16
constexpr uint32_t k50mA = 50u << 16;
constexpr uint32_t k100mA = 100u << 16;
constexpr uint32_t kTorchLevelFull = 255;
constexpr uint32_t kPerDriverTorchMilliamps = 179;
constexpr uint16_t kKeepCurrents = 0xFFFE;
constexpr uint32_t kDuration[2] = {350, 10};

// Boards with their own rules.
bool NoMonitorBit(uint32_t board) { return board >= 80 && board <= 83; }
constexpr int32_t kFixedFlashBus = 3;
constexpr uint32_t kBoardAuxiliaryFlash = 174;
constexpr uint32_t kBoardSecondBoost = 164;

using lm3566::Board;

}  // namespace

namespace lm3566 {

// Without an environment the board number is 0, which lies in none of the numeric board ranges
// tested in this driver.
uint32_t Board() {
  return vrm::CEnvironment::instance != nullptr ? vrm::CEnvironment::instance->PlatformId() : 0;
}

// Adding 0.5 before truncating rounds to the nearest mA, whereas TorchCode truncates. A current
// turned into a code and back can therefore come out lower than it went in.
uint32_t TorchCodeToMilliamps(uint32_t code) {
  return static_cast<uint32_t>(std::trunc(code * kTorchStep + kTorchOffset + 0.5));
}

uint32_t FlashCodeToMilliamps(uint32_t code) {
  return static_cast<uint32_t>(std::trunc(code * kFlashStep + kFlashOffset + 0.5));
}

uint32_t TorchCode(double milliamps) {
  const double whole = std::trunc(milliamps);
  if (whole > 179) {
    vrm::CLogger::Print("Requested Torch Current > 179mA, val= %.1f mA\n", whole);
    return 0x7F;
  }
  if (whole < 1) {
    vrm::CLogger::Print("%s: inputmAmps: 0x%08x, value is < 1mA\n",
                        "LEDConvertCurrentToTorchRegister", static_cast<uint32_t>(whole * 65536));
    return 0;
  }
  const auto code = static_cast<uint32_t>(std::trunc((whole - kTorchOffset) / kTorchStep));
  return code == 0xFF ? 0 : code;
}

// Takes amperes, unlike TorchCode, which takes mA. For 1.0 A, (1.0 - 0.0109) / 0.011725 is 84.36,
// so the code is 84. At 1.5 A the formula gives 127, the same 0x7F that larger requests are
// clamped to, so the result fits in seven bits. Currents below the 0.0109 A offset give 0 instead
// of a negative quotient.
uint32_t FlashCode(double amps) {
  if (amps > 1.5) {
    vrm::CLogger::Print("Requested Strobe Curr (per driver)  > 1.5A, val= %f A\n", amps);
    return 0x7F;
  }
  if (amps < 0.0109) {
    return 0;
  }
  return static_cast<uint32_t>(std::trunc((amps - 0.0109) / 0.011725));
}

}  // namespace lm3566

namespace {

/// The bus of the channel's flash-bus entry, or `bus` for an entry of -1 or a bus that the
/// configurator does not have.
CSMBusController* FlashBus(CSMBusController* bus, int32_t index) {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (index < 0 || configurator == nullptr) {
    return bus;
  }
  CSMBusController* found = configurator->SMBInstanceGet(static_cast<uint32_t>(index));
  return found != nullptr ? found : bus;
}

/// Where a board puts the first chip.
CSMBusController* FirstChipBus(CSMBusController* bus, uint64_t channel) {
  const uint32_t board = Board();
  const connectivity* link = CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(channel));
  const int32_t flashBus = link != nullptr ? link->strobeAI2C : -1;
  const auto within = [board](uint32_t low, uint32_t high) {
    return board >= low && board <= high;
  };
  if (board == kBoardYq746 || board == kBoardWq218) {
    vrm::CLogger::Print(
        "LM3566 Hobrik for Wexa devices mapping: vcConnect->I2Cs[I2C_FLASH_STROBE0]: 0x%x\n",
        static_cast<uint32_t>(flashBus));
    return FlashBus(bus, flashBus);
  }
  if (within(80, 83) || within(167, 170)) {
    return FlashBus(bus, flashBus);
  }
  if (within(160, 162) || board == 164 || within(194, 196)) {
    return FlashBus(bus, kFixedFlashBus);
  }
  return bus;
}

/// The second chip's bus: the channel's flash-bus entry after the first, or none.
CSMBusController* SecondChipBus(uint64_t channel) {
  const connectivity* link = CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(channel));
  if (link == nullptr || link->strobeBI2C < 0) {
    return nullptr;
  }
  // Null is passed as the fallback so that a bus the configurator lacks means no second chip.
  // Falling back to the first chip's bus would make ChipPresent report a chip that the channel
  // does not describe.
  return FlashBus(nullptr, link->strobeBI2C);
}

}  // namespace

CStrobeDriver* CStrobeLM3566::Probe(CSMBusController* bus, const char* name,
                                    CSystemConfigurator* configurator, uint32_t channel) {
  return IsAttached(bus, name, configurator, channel);
}

// Only the first chip is probed. The second is taken as present when the channel names a bus for
// it, without a read at its address. The caller receives a newly allocated driver whose
// constructor has already run the reset, so a successful probe also writes to the chip if it was
// still at its power-on state.
CStrobeLM3566* CStrobeLM3566::IsAttached(CSMBusController* given, const char* name,
                                         vrm::CObject* parent, uint64_t channel) {
  CSMBusController* bus = FirstChipBus(given, channel);
  const uint8_t address = reg::kRevision;
  uint8_t revision = 0;
  if (bus == nullptr || bus->Read(kAddress, &address, 1, &revision, 1, kTimeout) != 0) {
    if (bus != nullptr) {
      // A chip that is not fitted is a normal outcome of probing, so the failed read is taken back
      // out of the bus's count. A null bus has no count to correct.
      bus->CounterAdd(static_cast<uint32_t>(-1));
    }
    return nullptr;
  }
  if (revision < kLowestRevision) {
    vrm::CLogger::Print("Hobrik Strobe Driver Revision < 3 Error. REV: %d\n", revision);
    return nullptr;
  }
  vrm::CLogger::Print("CStrobeLM3566::IsAttached Rev: %02x\n", revision);
  return new CStrobeLM3566(name, parent, bus, SecondChipBus(channel), channel);
}

CStrobeLM3566::CStrobeLM3566(const char* name, vrm::CObject* parent, CSMBusController* bus,
                             CSMBusController* secondBus, uint64_t channel)
    : CFlashColourStrobe(name, parent, bus, kAddress, kLM3566), secondBus_(secondBus) {
  CameraChannelSet(channel);
  BuiltInTablesLoad();
  static_cast<void>(ReadRegister(kChip1, reg::kRevision));  // read once; not used
  // The state that Reset reads has to be set before it runs. Reset configures the chip only while
  // torchOn_ is 0, and ntcEnable_ decides bit 0 of the NTC register. Virtual functions called from
  // a constructor resolve to this class's own versions, so an override in a derived class would
  // not take part here.
  torchOn_ = 0;
  currentLimit_[kMainFlashMax] = kMainFlashMaximum;
  currentLimit_[kPreFlashMax] = k50mA;
  currentLimit_[kTorchMax] = k50mA;
  currentLimit_[kFlashlightMax] = k100mA;
  ntcEnable_ = 1;
  flashEnableMask_ = 1;
  LedsClear();
  Reset();
  PowerOff();
  SetLEDType(static_cast<eFlashLEDType>(1), 0);
  extFlash_.enable = 0x0101;  // internal flash, auxiliary flash enabled
}

void CStrobeLM3566::Info() const {
  CStrobeDriver::Info();
  InfoPrint("  PowerOn = %s\n", powered_ != 0 ? "YES" : "NO");
}

CSMBusController* CStrobeLM3566::ChipBus(int chip) const {
  return chip == kChip1 ? Bus() : secondBus_;
}

uint16_t CStrobeLM3566::ChipAddress(int chip) const {
  return chip == kChip1 ? deviceAddress_ : kSecondAddress;
}

uint32_t CStrobeLM3566::ReadRegisters(int chip, uint8_t first, uint8_t* data,
                                      uint64_t length) const {
  // A missing second chip reads as a failure, so callers need no separate check. `data` may be
  // left untouched on failure, which is why callers fill it beforehand or test the result.
  CSMBusController* bus = ChipBus(chip);
  if (bus == nullptr) {
    return CSMBusController::kFailed;
  }
  return bus->Read(ChipAddress(chip), &first, 1, data, length, kTimeout);
}

// Reset and PowerOn compare the result with 0x80, so the 0xFF of a failed read looks like a chip
// that is already running. An unreachable chip is therefore not configured, and no error is passed
// up.
uint8_t CStrobeLM3566::ReadRegister(int chip, uint8_t reg) const {
  uint8_t value = 0xFF;
  if (ReadRegisters(chip, reg, &value, 1) != 0) {
    return 0xFF;
  }
  return value;
}

// Without a bus for the chip the write is dropped silently. With a length of 2 the high byte goes
// to `first` and the low byte to the register after it: the value 0x0059 written from 0x01 puts
// 0x00 in the enable register and 0x59 in the monitor register.
void CStrobeLM3566::WriteRegisters(int chip, uint8_t first, uint32_t value, uint64_t length) const {
  CSMBusController* bus = ChipBus(chip);
  if (bus == nullptr) {
    return;
  }
  // Write failures are not looked at: the next configuration writes the same values again.
  bus->EnqueueQuickWrite(ChipAddress(chip), first, 1, value, length, kTimeout);
  bus->Trigger(false, kI2CUpdateNone, 0);
}

void CStrobeLM3566::WriteEach(uint8_t first, uint32_t value, uint64_t length) const {
  for (int chip = kChip1; chip < kChips; ++chip) {
    if (ChipPresent(chip)) {
      WriteRegisters(chip, first, value, length);
    }
  }
}

// Besides returning the value, this stores it in ivfmValue_, which ConfigureChip and SetStrobe
// write later. It must therefore run before either of them is to use a new threshold. An override
// of 5 gives 0x41 | 5 << 3 = 0x69, that is 3.1 V. A null `caller` logs the voltage, a name logs
// the register value.
uint8_t CStrobeLM3566::IvfmValue(bool withOverride, const char* caller) {
  const uint8_t base = NoMonitorBit(Board()) ? 0x01 : 0x41;
  const uint32_t threshold = ivfmThresholdOverride_;
  if (withOverride && threshold >= 1 && threshold <= 7) {
    // The override's code takes bits 5..3, the thresholds running from 2.6 V in 0.1 V steps.
    ivfmValue_ = static_cast<uint8_t>(base | threshold << 3);
    if (caller == nullptr) {
      vrm::CLogger::Print("IVFMThreshold Override: voltage value: %f V\n", 2.6 + 0.1 * threshold);
    } else {
      vrm::CLogger::Print("%s: IVFMThreshold Override: reg: 0x%x\n", caller, ivfmValue_);
    }
    return ivfmValue_;
  }
  if (withOverride && threshold != 0) {
    // The code has three bits: anything else would spill into the register's other bits.
    vrm::CLogger::Print("IVFMThreshold Override value must be between 1-7: %d\n",
                        static_cast<int>(threshold));
  }
  // Bits 5..3 hold (V - 2600) / 100 for the board's monitor voltage V in mV.
  const uint32_t millivolts = CSystemConfigurator::GetDeviceStrobeIVFMVoltageMap();
  // Adding 6 and taking the remainder by 8 equals subtracting 26 in three bits, without an
  // unsigned subtraction that could go below zero. For 2900 mV, (29 + 6) % 8 is 3, and 0x41 | 3 <<
  // 3 gives 0x59. Voltages outside 2600 to 3399 mV wrap round to another step and are not
  // rejected.
  ivfmValue_ = static_cast<uint8_t>(base | ((millivolts / 100 + 6) % 8) << 3);
  return ivfmValue_;
}

// The threshold code sits in bits 3..1 and the NTC enable in bit 0. With 800 mV and NTC on, the
// code is 6, so the value is 6 << 1 | 1 = 0x0D, or 0x4D on boards with the monitor bit. An
// override of n stands for n hundred mV: 2 gives code 0 and 9 gives code 7. An override outside 2
// to 9 is logged and the board's voltage stays in force.
uint8_t CStrobeLM3566::GetTEMPRegSettingVal(uint32_t millivolts, bool withOverride) const {
  uint32_t code = 4;  // 600 mV, for any voltage the chip has no step for
  switch (millivolts) {
    case 200:
    case 300:
    case 400:
    case 500:
    case 700:
    case 800:
    case 900:
      code = (millivolts - 200) / 100;
      break;
    default:
      break;
  }
  const uint32_t override = ntcThresholdOverride_;
  if (withOverride && override != 0) {
    if (override > 9 || override == 1) {
      vrm::CLogger::Print("NTCThreshold Override value must be between 2-9: %d\n",
                          static_cast<int>(override));
    } else {
      code = override - 2;
    }
  }
  uint8_t value = static_cast<uint8_t>(code << 1 | (ntcEnable_ != 0 ? 1 : 0));
  if (!NoMonitorBit(Board())) {
    value |= 0x40;
  }
  if (withOverride && override >= 2 && override <= 9) {
    vrm::CLogger::Print("NTCThreshold Override: reg value: 0x%x\n", value);
  }
  return value;
}

// Uses ivfmValue_ and ntcValue_ as they stand, so Reset computes both first. The enable register
// is 0x00 while the monitor, configuration and NTC registers are loaded, and goes to idle last.
void CStrobeLM3566::ConfigureChip(int chip) const {
  WriteRegisters(chip, reg::kEnable, ivfmValue_, 2);  // enable 0x00, then the monitor
  WriteRegisters(chip, reg::kConfiguration, uint32_t{kConfigurationValue} << 8 | ntcValue_, 2);
  WriteRegisters(chip, reg::kEnable, kIdle, 1);
}

// Returns 0 on every path, including when nothing was done, so the result does not tell whether
// the chip was configured. Only the first chip's enable register is examined; the second chip is
// configured along with it or not at all.
int CStrobeLM3566::Reset() {
  // Only a chip at its power-on state is configured; a running one is left as it is.
  if (ReadRegister(kChip1, reg::kEnable) != kPowerOnState) {
    return 0;
  }
  uint8_t flags[2] = {};
  // The read is made for its side effect: it clears flags left from before, so that the
  // StrobeNTCStatusGet call at the end reports what arose since. The second chip's flags are read
  // for the same reason before it is configured.
  ReadRegisters(kChip1, reg::kFlags, flags, 2);
  chipCount_ = 1;
  const uint8_t enable = ReadRegister(kChip1, reg::kEnable);
  if (torchOn_ == 0 && (enable & kLedBits) == 0) {
    WriteRegisters(kChip1, reg::kEnable, 0x00, 1);
    IvfmValue(true, nullptr);
    vrm::CLogger::Print("%s: ntcVoltage: %d mV\n", "Reset",
                        static_cast<int>(CSystemConfigurator::GetDeviceStrobeNTCVoltageMap()));
    ntcValue_ = GetTEMPRegSettingVal(CSystemConfigurator::GetDeviceStrobeNTCVoltageMap(), true);
    ConfigureChip(kChip1);
    if (ChipPresent(kChip2)) {
      ReadRegisters(kChip2, reg::kFlags, flags, 2);
      // LEDConvertStrobeRegisterToCurrents multiplies by this count, so the reported currents
      // double only after the second chip has been configured here.
      chipCount_ = 2;
      ConfigureChip(kChip2);
    }
  }
  powered_ = 1;
  StrobeNTCStatusGet();
  if (Board() == kBoardSecondBoost) {
    WriteEach(reg::kBoard164, kBoard164Value, 1);
  }
  return 0;
}

void CStrobeLM3566::AuxiliaryFlashOutput(uint32_t value) const {
  if (Board() == kBoardAuxiliaryFlash) {
    AuxiliaryFlashOutputSet(value);
  }
}

void CStrobeLM3566::LedsClear() {
  for (uint8_t& on : ledOn_) {
    on = 0;
  }
}

// With `enter` false no enable register is written, yet the auxiliary output still goes off and
// the torch state is still cleared.
int CStrobeLM3566::Standby(bool enter) {
  if (enter) {
    WriteEach(reg::kEnable, kIdle, 1);
  }
  AuxiliaryFlashOutput(0);
  torchOn_ = 0;
  LedsClear();
  return 0;
}

// For a chip that is no longer at its power-on state this returns at once and powered_ keeps its
// value. The torch paths set powered_ themselves, so they do not depend on this call.
void CStrobeLM3566::PowerOn() {
  if (ReadRegister(kChip1, reg::kEnable) != kPowerOnState) {
    return;
  }
  Reset();
  Standby(true);
  powered_ = 1;
}

// The chips are written only if powered_ is set. The torch state is cleared either way, so a
// repeated call costs no bus traffic.
void CStrobeLM3566::PowerOff() {
  if (powered_ != 0) {
    Standby(true);
    powered_ = 0;
  }
  torchOn_ = 0;
  LedsClear();
}

// Shared by SetTorch and SetPreFlash. The codes come from one of three places: a pre-flash
// override in mA, the caller's pair unchanged when it already adds up to the default 50 mA, or
// that pair scaled to the limit. The result goes to each chip present, and is kept in torchCodes_
// and in colour_.cpre, where LEDTorchControl picks it up. The thermistor override applies to the
// pre-flash only, the monitor override to both.
void CStrobeLM3566::TorchProgram(uint32_t codes, bool preflash) {
  powered_ = 1;
  const uint8_t ivfm = IvfmValue(true, preflash ? "SetPreFlash" : "SetTorch");
  const uint8_t ntc =
      GetTEMPRegSettingVal(CSystemConfigurator::GetDeviceStrobeNTCVoltageMap(), preflash);
  const uint32_t maximum = currentLimit_[preflash ? kPreFlashMax : kTorchMax];
  const uint32_t percentage = currentLimit_[preflash ? kPreFlashPercent : kTorchPercent];
  const uint32_t override = preflash ? totalOverride_[0] : 0;
  uint32_t cool = 0;
  uint32_t warm = 0;
  uint8_t enable = 0;
  if (override != 0) {
    // Cool and warm mA in 8.8, each half its own LED.
    cool = lm3566::TorchCode((override >> 16) / 256.0);
    warm = lm3566::TorchCode((override & 0xFFFF) / 256.0);
    const bool coolUsable = (override >> 16) >= 256;
    const bool warmUsable = (override & 0xFFFF) >= 256;
    enable = coolUsable && warmUsable ? 0x1B : coolUsable ? 0x19 : 0x1A;
  } else {
    const uint32_t c = lm3566::TorchCodeToMilliamps(CoolCode(codes));
    const uint32_t w = ledType_ == 0 ? 0 : lm3566::TorchCodeToMilliamps(WarmCode(codes));
    // Passing the codes straight through avoids the loss of a conversion to mA and back. An LED at
    // 1 mA or less is treated as off and its enable bit is left clear.
    if (maximum == k50mA && percentage == kUnity && c + w == 50) {
      cool = CoolCode(codes);
      warm = WarmCode(codes);
      enable = w <= 1 ? 0x19 : c > 1 ? 0x1B : 0x1A;
    } else {
      // The pair keeps its mix and is scaled to the share of the maximum; c is never 0.
      const double k = percentage / 65536.0 * (maximum / 65536.0) / (c + w);
      const double scaledCool = std::trunc(k * c);
      const double scaledWarm = std::trunc(k * w);
      cool = lm3566::TorchCode(scaledCool);
      warm = lm3566::TorchCode(scaledWarm);
      if (!preflash && scaledCool == 0 && scaledWarm == 0) {
        enable = 0x1B;
      } else {
        enable = scaledWarm == 0 ? 0x19 : scaledCool == 0 ? 0x1A : 0x1B;
      }
    }
  }
  if (ntcEnable_ == 0) {
    enable = static_cast<uint8_t>(enable - kNtcBit);
  }
  const uint32_t programmed = Pair(cool, warm);
  for (int chip = kChip1; chip < kChips; ++chip) {
    if (!ChipPresent(chip)) {
      continue;
    }
    // The currents are loaded before the enable register, so the LEDs do not light with the
    // previous pair. The NTC register is 0 while the monitor and enable registers change, and
    // receives its real value last.
    WriteRegisters(chip, reg::kTorchCodes, programmed, 2);
    WriteRegisters(chip, reg::kNtc, 0, 1);
    WriteRegisters(chip, reg::kIvfm, ivfm, 1);
    WriteRegisters(chip, reg::kEnable, enable, 1);
    if (preflash || chip == kChip2) {
      WriteRegisters(chip, reg::kNtc, 1, 1);
    }
    WriteRegisters(chip, reg::kNtc, ntc, 1);
    torchCodes_[chip] = programmed;
  }
  if (preflash) {
    AuxiliaryFlashOutput(kAuxiliaryFlashOn);
  }
  torchOn_ = 1;
  colour_.cpre = programmed;
  if (!preflash) {
    for (uint8_t& on : ledOn_) {
      on = 1;
    }
  }
}

// Programs the flash currents, then arms each chip present. An override in 8.8 A comes first, then
// the caller's codes unscaled while the limits are at their presets, and otherwise the codes
// scaled by those limits. The monitor value written is the one last stored by IvfmValue, in Reset
// or in a torch or pre-flash; it is not computed again here.
int CStrobeLM3566::SetStrobe(uint32_t codes) {
  if (Board() == kBoardSecondBoost) {
    WriteEach(reg::kBoard164, kBoard164Value, 1);
  }
  const bool keep = codes == kKeepCurrents;
  const uint32_t override = totalOverride_[1];
  uint32_t programmed = 0;
  uint8_t enable = 0;
  double overrideAmps[2] = {};
  if (override != 0) {
    overrideAmps[0] = (override >> 16) / 256.0;
    overrideAmps[1] = (override & 0xFFFF) / 256.0;
    const uint32_t cool = lm3566::FlashCode(overrideAmps[0]);
    const uint32_t warm = lm3566::FlashCode(overrideAmps[1]);
    programmed = Pair(cool, warm);
    WriteRegisters(kChip1, reg::kFlashCodes, programmed, 2);
    // The low two bits select the LEDs, 1 for cool and 2 for warm. An LED whose code came out as 0
    // is left out: cool alone gives 0xB1, warm alone 0xB2.
    enable = cool == 0 ? 0xB2 : warm != 0 ? 0xB3 : 0xB1;
  } else if (currentLimit_[kMainFlashMax] == kMainFlashMaximum &&
             currentLimit_[kMainFlashPercent] == kUnity) {
    programmed = codes & 0x7F7F;
    if (!keep) {
      WriteRegisters(kChip1, reg::kFlashCodes, programmed, 2);
    }
    enable = 0xB3;
  } else {
    // Limits relative to the presets, so k is 1 when both are untouched. At 50 % a cool code worth
    // 980 mA becomes 490 mA, and FlashCode(0.49) gives 40.
    const double k =
        currentLimit_[kMainFlashMax] / 62210.0 * (currentLimit_[kMainFlashPercent] / 65536.0);
    const double coolAmps = std::trunc(k * lm3566::FlashCodeToMilliamps(CoolCode(codes))) / 1000;
    const double warmAmps =
        ledType_ == 0 ? 0.0 : std::trunc(k * lm3566::FlashCodeToMilliamps(WarmCode(codes))) / 1000;
    const uint32_t cool = lm3566::FlashCode(coolAmps) & 0x7F;
    const uint32_t warm = lm3566::FlashCode(warmAmps) & 0x7F;
    programmed = Pair(cool, warm);
    if (!keep) {
      WriteRegisters(kChip1, reg::kFlashCodes, programmed, 2);
    }
    // A strong LED runs alone.
    enable = cool >= 94 ? 0xB1 : warm >= 94 ? 0xB2 : 0xB3;
  }
  if (ntcEnable_ == 0) {
    enable = static_cast<uint8_t>(enable - kNtcBit);
  }
  if (flashEnableMask_ == 1) {
    enable &= kFlashEnableMask;
  }
  for (int chip = kChip1; chip < kChips; ++chip) {
    if (!ChipPresent(chip)) {
      continue;
    }
    if (chip == kChip2 && !keep) {
      WriteRegisters(chip, reg::kFlashCodes, programmed, 2);
    }
    // Each chip first gets the flash mode with both LED bits clear, then the value that selects
    // the LEDs. The currents are already loaded by then, the first chip's above and the second's
    // just before this write.
    WriteRegisters(chip, reg::kEnable, kFlashBase, 1);
    WriteRegisters(chip, reg::kEnable, enable, 1);
    WriteRegisters(chip, reg::kIvfm, ivfmValue_, 1);
  }
  if (override != 0) {
    vrm::CLogger::Print("LM3566 Main Flash Override (per driver), cool: %.3f A, warm: %.3f A\n",
                        overrideAmps[0], overrideAmps[1]);
  }
  return 0;
}

int CStrobeLM3566::DurationGet(uint32_t* first, uint32_t* second) {
  return DurationsGive(kDuration[0], kDuration[1], first, second);
}

void CStrobeLM3566::LEDConvertStrobeRegisterToCurrents(uint32_t codes, uint32_t* total,
                                                       uint32_t* cool) {
  // Both results cover all configured chips, and either pointer may be null. With ledType_ 0 the
  // warm half is ignored and the total equals the cool current.
  const uint32_t c = lm3566::FlashCodeToMilliamps(CoolCode(codes));
  const uint32_t w = ledType_ == 0 ? 0 : lm3566::FlashCodeToMilliamps(WarmCode(codes));
  if (total != nullptr) {
    *total = chipCount_ * (c + w);
  }
  if (cool != nullptr) {
    *cool = chipCount_ * c;
  }
}

uint32_t CStrobeLM3566::LEDMainFlashCurrentLimitSet(uint16_t isPercentage, uint16_t value) {
  static constexpr const char* kName = "LEDMainFlashCurrentLimitSet";
  if (isPercentage != 0) {
    // The argument is 8.8, so 256 is 100 % and 17 about 6.6 %. A lower value leaves the stored
    // percentage unchanged, which keeps a tiny share from scaling the flash down to nothing.
    if (value < 17) {
      vrm::CLogger::Print("%s: level too low: 0x%04x, ignoring value.\n", kName, value);
    } else {
      currentLimit_[kMainFlashPercent] = uint32_t{value} * 256;
      if (value >= 257) {
        vrm::CLogger::Print("%s: Exceeding preset 100%%: 0x%x\n", kName,
                            currentLimit_[kMainFlashPercent]);
      }
    }
  } else {
    // The 8.8 argument cannot express the preset exactly: 243 is stored as 0xF300, two less than
    // kMainFlashMaximum. Once a maximum has been set through here, SetStrobe therefore takes its
    // scaling branch even at 100 %.
    currentLimit_[kMainFlashMax] = uint32_t{value} * 256;
    if (value > 243) {
      vrm::CLogger::Print("%s: Exceeding preset Max: 0x%x\n", kName, currentLimit_[kMainFlashMax]);
    }
    currentLimit_[kMainFlashPercent] = kUnity;
  }
  // Only the low byte is returned, so 0x0100 yields 0. The other three limit setters return the
  // whole value.
  return value & 0xFF;
}

void CStrobeLM3566::ReportFaults(int chip, uint8_t a, uint8_t b) const {
  const bool first = chip == kChip1;
  if (first) {
    VRM_ERROR_AT(DbgLevel(), "Strobe Error: 0x%02X%02x\n", a, b);
  } else {
    VRM_ERROR_AT(DbgLevel(), "Strobe2 Error: 0x%02X%02x\n", a, b);
  }
  // Bits without a name here still show in the hex digits. Flags 0x01 and 0x04 log as "0x0104
  // StrobeTimeout IVFM_Trip".
  vrm::CLogger::Log(first ? "Strobe Error: 0x%02X%02X %s%s%s%s%s%s\n"
                          : "Strobe2 Error: 0x%02X%02X %s%s%s%s%s%s\n",
                    a, b, (a & 0x01) != 0 ? "StrobeTimeout" : "",
                    (a & 0x78) != 0 ? " LEDShort" : "", (a & 0x80) != 0 ? " GSMTxFault" : "",
                    (b & 0x18) != 0 ? " NTCOpen_Short" : "", (b & 0x04) != 0 ? " IVFM_Trip" : "",
                    (b & 0x01) != 0 ? " ThermalFault" : "");
}

uint32_t CStrobeLM3566::StrobeNTCStatusGet() {
  uint32_t status = 0;
  for (int chip = kChip1; chip < kChips; ++chip) {
    if (!ChipPresent(chip)) {
      continue;
    }
    uint8_t flags[2] = {};
    if (ReadRegisters(chip, reg::kFlags, flags, 2) != 0) {
      // Nothing was read, so there is nothing new to report.
      vrm::CLogger::Log("%s: fault flags of chip %d not read: bus error\n", "StrobeNTCStatusGet",
                        chip + 1);
      continue;
    }
    if (flags[0] != 0 || flags[1] != 0) {
      ReportFaults(chip, flags[0], flags[1]);
    }
    // Only the second byte is returned, although the read cleared both, so the first byte's faults
    // survive nowhere but in the log. A chip that could not be read adds nothing, which makes a
    // result of 0 mean either no flags or no answer.
    status |= flags[1];
  }
  return status;
}

void CStrobeLM3566::LEDTorchControl(uint32_t level) {
  StrobeNTCStatusGet();
  if (level == 0) {
    Standby(true);
    LedsClear();
  } else if (level >= kTorchLevelFull) {
    SetTorch(colour_.cpre);
  } else {
    const uint32_t percentage = currentLimit_[kTorchPercent];
    // The level stands in for the configured percentage instead of multiplying it. Level 128 gives
    // 128 * 65536 / 255 = 32896, about 50.2 % of the torch maximum. SetTorch reads the limit from
    // the member, so it is swapped for the call and put back afterwards. SetTorch also overwrites
    // colour_.cpre with the dimmed pair, but TorchProgram scales by ratio, so repeated calls do
    // not dim further, apart from rounding.
    currentLimit_[kTorchPercent] = level * kUnity / kTorchLevelFull;
    SetTorch(colour_.cpre);
    currentLimit_[kTorchPercent] = percentage;
  }
  torchLevel_ = static_cast<uint16_t>(level);
}

void CStrobeLM3566::LEDIndividualFlashlightControl(uint32_t levels) {
  const uint32_t status = StrobeNTCStatusGet();
  const uint32_t maximum = currentLimit_[kFlashlightMax];
  vrm::CLogger::Print("torchIndv levels 0x%08x maxFlashlightCurrent %d mA, NTC status %d\n", levels,
                      static_cast<int>(maximum >> 16), static_cast<int>(status));
  powered_ = 1;
  const uint32_t level[4] = {levels >> 24, levels >> 16 & 0xFF, levels >> 8 & 0xFF, levels & 0xFF};
  const uint32_t sum = level[0] + level[1] + level[2] + level[3];
  uint32_t divisor = kTorchLevelFull;
  if (sum >= 256) {
    vrm::CLogger::Print(
        "Total Individual LED Flashlight currents > 100%%.  Forcing reduction in overall torch "
        "current to compensate.\n");
    // Dividing by the sum keeps the four LEDs together within twice the maximum. With a 100 mA
    // maximum and all levels at 64, the sum is 256 and each LED gets 200 * 64 / 256 = 50 mA. A
    // single LED at 255 would get 200 mA, which TorchCode clamps to its top code.
    divisor = sum;
  }
  uint32_t code[4] = {};
  for (int led = 0; led < 4; ++led) {
    // Twice the maximum (16.16 mA) times the level's share, in whole mA.
    const uint64_t milliamps = (uint64_t{2} * maximum * level[led] / divisor) >> 16;
    code[led] = lm3566::TorchCode(static_cast<double>(milliamps));
  }
  LedsClear();
  if (sum != 0) {
    torchOn_ = 1;
  }
  for (int led = 0; led < 4; ++led) {
    ledOn_[led] = level[led] != 0 ? 1 : 0;
  }
  const uint8_t ntc =
      GetTEMPRegSettingVal(CSystemConfigurator::GetDeviceStrobeNTCVoltageMap(), false);
  for (int chip = kChip1; chip < kChips; ++chip) {
    if (!ChipPresent(chip)) {
      continue;
    }
    // Chip 1 owns entries 0 and 1, chip 2 entries 2 and 3, in the same order as ledOn_. An LED at
    // level 0 is switched off by its enable bit, whatever its current code is.
    const int cool = 2 * chip;
    const auto enable =
        static_cast<uint8_t>((ntcEnable_ != 0 ? 0x18 : 0x08) | (level[cool] != 0 ? 1 : 0) |
                             (level[cool + 1] != 0 ? 2 : 0));
    const uint32_t programmed = Pair(code[cool], code[cool + 1]);
    WriteRegisters(chip, reg::kNtc, 0, 1);
    WriteRegisters(chip, reg::kTorchCodes, programmed, 2);
    WriteRegisters(chip, reg::kNtc, 1, 1);
    WriteRegisters(chip, reg::kNtc, ntc, 1);
    WriteRegisters(chip, reg::kEnable, enable, 1);
    torchCodes_[chip] = programmed;
  }
}

// Works from the codes last programmed, not from a read of the chip. Each colour is added up over
// both chips and capped at 358 mA. Since code 0 does not convert to 0 mA, ledOn_ decides whether a
// colour is reported at all.
void CStrobeLM3566::LEDTorchCurrentsGet(uint16_t* cool, uint16_t* warm) {
  const bool second = ChipPresent(kChip2);
  uint32_t c = lm3566::TorchCodeToMilliamps(CoolCode(torchCodes_[kChip1]));
  uint32_t w = lm3566::TorchCodeToMilliamps(WarmCode(torchCodes_[kChip1]));
  if (second) {
    const uint32_t limit = 2 * kPerDriverTorchMilliamps;
    c = std::min(c + lm3566::TorchCodeToMilliamps(CoolCode(torchCodes_[kChip2])), limit);
    w = std::min(w + lm3566::TorchCodeToMilliamps(WarmCode(torchCodes_[kChip2])), limit);
  }
  const bool anyOn =
      std::any_of(std::begin(ledOn_), std::end(ledOn_), [](uint8_t on) { return on != 0; });
  uint32_t reportedCool = 0;
  uint32_t reportedWarm = 0;
  if (torchOn_ != 0 && totalOverride_[0] == 0) {
    if (c + w >= 2 * kPerDriverTorchMilliamps) {
      vrm::CLogger::Print("Max current of %d mA per driver exceeded.\n",
                          static_cast<int>(kPerDriverTorchMilliamps));
    }
    reportedCool = ledOn_[0] != 0 || ledOn_[2] != 0 ? c : 0;
    reportedWarm = ledOn_[1] != 0 || ledOn_[3] != 0 ? w : 0;
  } else if (torchOn_ == 0 && anyOn) {
    reportedCool = c;
    reportedWarm = w;
  } else if (torchOn_ != 0) {
    // A pre-flash override runs: its own currents, the cool and warm halves in 8.8 mA, on each
    // chip.
    const uint32_t chips = second ? 2 : 1;
    // Multiplying before dividing keeps the fraction: 0x3280 is 50.5 mA, and two chips report 101
    // mA instead of 100.
    reportedCool = chips * (totalOverride_[0] >> 16) / 256;
    reportedWarm = chips * (totalOverride_[0] & 0xFFFF) / 256;
  }
  if (cool != nullptr) {
    *cool = static_cast<uint16_t>(reportedCool);
  }
  if (warm != nullptr) {
    *warm = static_cast<uint16_t>(reportedWarm);
  }
}

namespace {

/// The two warnings of a limit, the operation's own, each taking the stored value.
struct sLimitTexts {
  // Each text is used as a format string and must hold exactly one conversion for a 32-bit
  // unsigned value.
  const char* overPercent;
  const char* overMax;
};

/// A torch-style limit: the percentage, or the maximum with the percentage back at 100 %.
uint32_t LimitStore(const sLimitTexts& texts, uint16_t isPercentage, uint16_t value,
                    uint32_t presetMax, uint32_t* maximum, uint32_t* percentage) {
  // Moves 8.8 to 16.16. A percentage of 256 becomes 0x10000, and a maximum of 12800 becomes 50 <<
  // 16, equal to k50mA, so setting the preset again brings back the unscaled path in TorchProgram.
  // The largest 16-bit argument still fits.
  const uint32_t stored = uint32_t{value} * 256;
  if (isPercentage != 0) {
    *percentage = stored;
    if (value >= 257) {
      vrm::CLogger::Print(texts.overPercent, stored);
    }
  } else {
    *maximum = stored;
    if (value > presetMax) {
      vrm::CLogger::Print(texts.overMax, stored);
    }
  }
  return value;
}

}  // namespace

uint32_t CStrobeLM3566::LEDPreFlashCurrentLimitSet(uint16_t isPercentage, uint16_t value) {
  // Only this one leaves the percentage as it is when the maximum changes.
  static constexpr sLimitTexts kTexts = {
      "LEDPreFlashCurrentLimitSet: Exceeding preset 100%%: 0x%x\n",
      "LEDPreFlashCurrentLimitSet: Exceeding preset Max: 0x%x\n",
  };
  // 12800 is 50 mA in 8.8. A reduced percentage stays in force across a new maximum, so a caller
  // that wants the full new maximum must also set the percentage to 256.
  return LimitStore(kTexts, isPercentage, value, 12800, &currentLimit_[kPreFlashMax],
                    &currentLimit_[kPreFlashPercent]);
}

uint32_t CStrobeLM3566::LEDTorchCurrentLimitSet(uint16_t isPercentage, uint16_t value) {
  // A new maximum starts at 100 %, so a share set for the old maximum does not carry over. To have
  // both, set the maximum first and the percentage after it.
  if (isPercentage == 0) {
    currentLimit_[kTorchPercent] = kUnity;
  }
  static constexpr sLimitTexts kTexts = {
      "LEDTorchCurrentLimitSet: Exceeding preset 100%%: 0x%x\n",
      "LEDTorchCurrentLimitSet: Exceeding preset Max: 0x%x\n",
  };
  return LimitStore(kTexts, isPercentage, value, 12800, &currentLimit_[kTorchMax],
                    &currentLimit_[kTorchPercent]);
}

uint32_t CStrobeLM3566::LEDFlashlightCurrentLimitSet(uint16_t isPercentage, uint16_t value) {
  if (isPercentage == 0) {
    currentLimit_[kFlashlightPercent] = kUnity;
  }
  static constexpr sLimitTexts kTexts = {
      "LEDFlashlightCurrentLimitSet: Exceeding preset 100%%: 0x%x\n",
      "LEDFlashlightCurrentLimitSet: Exceeding preset Max: 0x%x\n",
  };
  // 25600 is 100 mA in 8.8, matching the k100mA default. The maximum stored here is the one that
  // LEDIndividualFlashlightControl doubles and shares out among the LEDs.
  return LimitStore(kTexts, isPercentage, value, 25600, &currentLimit_[kFlashlightMax],
                    &currentLimit_[kFlashlightPercent]);
}

}  // namespace irisk
