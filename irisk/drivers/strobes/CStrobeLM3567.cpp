/*
 * Turns requested cool and warm codes into register writes for the torch, pre-flash, main flash
 * and flashlight. A requested code becomes milliamperes, is scaled by its mode's limit and becomes
 * a code again, so the limits act on current and not on raw register values. IsAttached probes the
 * chip; the constructor then sets the limits and enters standby before Reset writes the register
 * table. The current-limit register shows whether the chip is initialised, while powered_ holds
 * the driver's own view. The modes share the torch flags, limits and stored codes, from which
 * LEDTorchCurrentsGet reports.
 */
#include "irisk/drivers/strobes/CStrobeLM3567.h"

#include <algorithm>
#include <cmath>

#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/strobes/auxiliary_flash.h"
#include "irisk/drivers/strobes/lm3567_codes.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

namespace reg {
constexpr uint8_t kCurrentLimit = 0x00;  // 0x80 at the power-on state
constexpr uint8_t kEnable = 0x01;
constexpr uint8_t kFlashEnd = 0x02;
constexpr uint8_t kFlashCodes = 0x05;  // outputs 1, 2 cool; 3, 4 warm
constexpr uint8_t kTorchCodes = 0x09;  // likewise
constexpr uint8_t kNtcEnable = 0x0E;
constexpr uint8_t kNtcThreshold = 0x0F;
constexpr uint8_t kIvfm = 0x11;
constexpr uint8_t kFlags = 0x14;  // three bytes
constexpr uint8_t kIdentity = 0x1B;
}  // namespace reg

// The register table and the 2 A limit both replace this value in the current-limit register,
// which is how Reset and IsPowerOn tell an initialised chip from a fresh one.
constexpr uint8_t kPowerOnState = 0x80;
constexpr uint8_t kLimit2A = 0x62;
constexpr uint8_t kEnableBase = 0x50;
constexpr uint8_t kCoolOutputs = 0x03;
constexpr uint8_t kWarmOutputs = 0x0C;
constexpr uint8_t kAllOutputs = 0x5F;
constexpr uint8_t kMaskBit = 0x40;
constexpr uint32_t kTimeout = 0x7FFFFFFF;
// One in 16.16 fixed point, the format of all limits and percentages. The setters take 8.8 values
// and multiply by 256, so 0x0100 becomes 0x10000, which is 100 %.
constexpr uint32_t kUnity = 0x10000;
constexpr uint32_t k100mA = 100u << 16;
constexpr uint32_t k144mA = 144u << 16;
// The main flash limit is in amperes, the torch limits above in milliamperes; a ratio of limits
// must stay within one unit.
constexpr uint32_t kMainFlashMaximum = 0x28000;  // 2.5 A
constexpr uint16_t kArmNothing = 0xFFFE;
// One output carries code x step + offset milliamperes: torch code 35 is 49.875 mA, flash code 100
// is 787.325 mA.
constexpr double kTorchStep = 1.41;
constexpr double kTorchOffset = 0.525;
constexpr double kFlashStep = 7.8;
constexpr double kFlashOffset = 7.325;
constexpr double kTorchMaxPerOutput = 180.0;
constexpr double kFlashMaxPerOutput = 2000.0;
constexpr uint32_t kTorchLevelFull = 255;
constexpr uint32_t kNewRevision = 0x40;  // above it the IVFM steps are 50 mV

// The register table that Reset writes, in this order.
constexpr uint8_t kInitialisation[][2] = {
    {0x00, 0x7A}, {0x01, 0x50}, {0x02, 0x00}, {0x03, 0x0F}, {0x04, 0x0A},
    {0x05, 0x00}, {0x06, 0x00}, {0x07, 0x00}, {0x08, 0x00}, {0x09, 0x00},
    {0x0A, 0x00}, {0x0B, 0x00}, {0x0C, 0x00}, {0x0D, 0xE1}, {0x0E, 0x0F},
    {0x0F, 0x04}, {0x11, 0x92}, {0x12, 0x39}, {0x13, 0x0B},
};

uint32_t Board() {
  return vrm::CEnvironment::instance != nullptr ? vrm::CEnvironment::instance->PlatformId() : 0;
}

bool FlashBusBoard(uint32_t board) {
  return board == kBoardYq746 || board == kBoardKq8x || board == kBoardKq8xB ||
         board == kBoardWq218;
}

// The value starts as `absent`, so that is the answer when there is no environment, or when the
// lookup leaves the variable alone.
uint32_t BootArg(uint64_t index, uint32_t absent) {
  uint32_t value = absent;
  if (vrm::CEnvironment::instance != nullptr) {
    vrm::CEnvironment::instance->BootArg(index, &value);
  }
  return value;
}

// Adding 0.5 before the cut rounds to whole milliamperes. Code 0 gives 1 mA here and 7 mA for the
// flash, not 0, because of the offsets.
double TorchMilliamps(uint32_t code) { return std::trunc(code * kTorchStep + kTorchOffset + 0.5); }
double FlashMilliamps(uint32_t code) { return std::trunc(code * kFlashStep + kFlashOffset + 0.5); }

}  // namespace

namespace lm3567 {

uint32_t TorchCode(double milliamps) {
  // 0xFF would be twice the 180 mA that an output is rated for in torch mode: the largest code
  // at or below it stands for any current above it.
  if (milliamps > kTorchMaxPerOutput) {
    return 127;
  }
  // Takes the nearest code: 50 mA gives 49.475 / 1.41 + 0.5 = 35.59, cut to 35. A current below
  // the offset has no code of its own and falls through to 0.
  if (milliamps >= kTorchOffset) {
    return static_cast<uint32_t>(std::trunc((milliamps - kTorchOffset) / kTorchStep + 0.5));
  }
  return 0;
}

// The inverse of FlashMilliamps, with the same rounding: 787 mA gives 779.675 / 7.8 + 0.5 =
// 100.46, so code 100 survives the round trip.
uint32_t FlashCode(double milliamps) {
  if (milliamps > kFlashMaxPerOutput) {
    return 0xFF;
  }
  if (milliamps >= kFlashOffset) {
    return static_cast<uint32_t>(std::trunc((milliamps - kFlashOffset) / kFlashStep + 0.5));
  }
  return 0;
}

}  // namespace lm3567

CStrobeDriver* CStrobeLM3567::Probe(CSMBusController* bus, const char* name,
                                    CSystemConfigurator* configurator, uint32_t channel) {
  return IsAttached(bus, name, configurator, channel);
}

CStrobeLM3567* CStrobeLM3567::IsAttached(CSMBusController* bus, const char* name,
                                         vrm::CObject* parent, uint64_t channel) {
  if (FlashBusBoard(Board())) {
    const connectivity* link =
        CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(channel));
    CSystemConfigurator* configurator = CSystemConfigurator::instance;
    // A negative bus number means that the channel names no flash bus. In that case, or when the
    // lookup yields null, the probe stays on the bus the caller passed.
    if (link != nullptr && link->strobeAI2C >= 0 && configurator != nullptr) {
      CSMBusController* flashBus =
          configurator->SMBInstanceGet(static_cast<uint32_t>(link->strobeAI2C));
      bus = flashBus != nullptr ? flashBus : bus;
    }
  }
  const uint8_t address = reg::kIdentity;
  uint8_t identity = 0;
  // Any answer counts as the chip: the byte is not compared with an expected identity but is kept
  // as the revision, which later selects the IVFM step size.
  if (bus == nullptr || bus->Read(kAddress, &address, 1, &identity, 1, kTimeout) != 0) {
    if (bus != nullptr) {
      bus->CounterAdd(static_cast<uint32_t>(-1));
    }
    return nullptr;
  }
  return new CStrobeLM3567(name, parent, bus, identity, channel);
}

CStrobeLM3567::CStrobeLM3567(const char* name, vrm::CObject* parent, CSMBusController* bus,
                             uint8_t revision, uint64_t channel)
    : CFlashColourStrobe(name, parent, bus, kAddress, kLM3567) {
  CameraChannelSet(channel);
  BuiltInTablesLoad();
  // These fields have to be set before PowerOff and Reset below, which already use the driver's
  // state and write to the chip.
  ntcEnable_ = 1;
  currentLimit_[kPreFlashMax] = k100mA;
  currentLimit_[kMainFlashMax] = kMainFlashMaximum;
  currentLimit_[kTorchMax] = k100mA;
  currentLimit_[kFlashlightMax] = k144mA;
  ntcThresholdOverride_ = 0;
  ivfmThresholdOverride_ = 0;
  flashEnableMask_ = 0;
  powered_ = 0;
  enableBase_ = kEnableBase;
  PowerOff();
  SetLEDType(static_cast<eFlashLEDType>(1), 0);
  extFlash_.enable = 0x0101;  // internal flash, auxiliary flash enabled
  // Must come before Reset, which compares the revision with kNewRevision to choose the IVFM
  // register value.
  ChipRevisionSet(revision);
  Reset();
}

void CStrobeLM3567::Info() const {
  CStrobeDriver::Info();
  InfoPrint("  PowerOn = %s\n", powered_ != 0 ? "YES" : "NO");
}

uint32_t CStrobeLM3567::Read(uint8_t first, uint8_t* data, uint64_t length) const {
  CSMBusController* bus = Bus();
  if (bus == nullptr) {
    return CSMBusController::kFailed;
  }
  return bus->Read(deviceAddress_, &first, 1, data, length, kTimeout);
}

// A failed read looks like an uninitialised chip to callers that test the current-limit register:
// IsPowerOn answers 0, and Reset goes on to try its table.
uint8_t CStrobeLM3567::ReadRegister(uint8_t reg) const {
  uint8_t value = kPowerOnState;
  if (Read(reg, &value, 1) != 0) {
    return kPowerOnState;
  }
  return value;
}

// Sends the low `length` bytes of value to consecutive registers, the highest of them first.
// Nothing is returned, so callers update their state without knowing whether the chip took the
// write.
void CStrobeLM3567::Write(uint8_t first, uint32_t value, uint64_t length) const {
  CSMBusController* bus = Bus();
  if (bus == nullptr) {
    return;
  }
  bus->EnqueueQuickWrite(deviceAddress_, first, 1, value, length, kTimeout);
  bus->Trigger(false, kI2CUpdateNone, 0);
}

bool CStrobeLM3567::HasAuxiliaryFlash() const {
  const uint32_t board = Board();
  return board == kBoardKq8x || board == kBoardKq8xB || board == kBoardWq218;
}

bool CStrobeLM3567::CurrentLimit2A(uint32_t board) const {
  const uint32_t testVariant = BootArg(kBootArgTestEccVar, 0);
  const uint32_t boardRev = BootArg(kBootArgBoardRev, 0);
  // All ones marks an absent optical board id. Only then does board revision 1 count as a 2 A
  // board; with an id present, the id or the test flag decides. An id of 8 qualifies on
  // kBoardWq218, 6 or 10 on the two kBoardKq8x boards.
  const uint32_t optical = BootArg(kBootArgOpticalBoardId, 0xFFFFFFFF);
  const bool flagged = (testVariant & 1u << 20) != 0;
  const bool unknownFirst = optical == 0xFFFFFFFF && boardRev == 1;
  if (board == kBoardWq218) {
    return flagged || optical == 8 || unknownFirst;
  }
  if (board == kBoardKq8x || board == kBoardKq8xB) {
    return flagged || optical == 6 || optical == 10 || unknownFirst;
  }
  return false;
}

int CStrobeLM3567::Reset() {
  const uint32_t board = Board();
  // An initialised chip is left alone, so repeated calls, such as those from LEDIndicatorContrl,
  // cost one read and do not disturb a running output.
  if (ReadRegister(reg::kCurrentLimit) != kPowerOnState) {
    return 0;
  }
  chipCount_ = 1;
  const uint8_t enable = ReadRegister(reg::kEnable);
  // The table zeroes the torch and flash codes and disables the outputs, so it is held back while
  // the driver or the chip's low four enable bits say that something is lit.
  if (torchOn_ == 0 && (enable & 0x0F) == 0) {
    for (const auto& entry : kInitialisation) {
      Write(entry[0], entry[1], 1);
    }
    // Newer revisions count in 50 mV steps: 0xA2 holds step 8 where the table's 0x92 holds step 4
    // of 100 mV, 400 mV above the 2500 mV base in both cases.
    if (ChipRevisionGet() > kNewRevision) {
      Write(reg::kIvfm, 0xA2, 1);
    }
    if (CurrentLimit2A(board)) {
      // Has to follow the table, whose first entry writes 0x7A to this same register.
      Write(reg::kCurrentLimit, kLimit2A, 1);
      vrm::CLogger::Print("LM3567:%s P1 Board Rev Detected, ILIM=2A\n", "Reset");
    }
  }
  StrobeNTCStatusGet();
  powered_ = 1;
  return 0;
}

void CStrobeLM3567::UpdateStrobeOverrides() {
  const uint32_t ivfmMap = CSystemConfigurator::GetDeviceStrobeIVFMVoltageMap();
  const uint32_t ntcMap = CSystemConfigurator::GetDeviceStrobeNTCVoltageMap();
  // With powered_ clear, an already initialised chip is skipped. TorchProgram sets powered_ before
  // calling here so that its overrides are written in any case.
  if (powered_ == 0 && ReadRegister(reg::kCurrentLimit) != kPowerOnState) {
    return;
  }
  Write(reg::kNtcEnable, ntcEnable_ != 0 ? 0x0F : 0x00, 1);
  enableBase_ = flashEnableMask_ == 0 ? (enableBase_ | kMaskBit) : (enableBase_ & ~kMaskBit);

  // The NTC override has two notations: 3 to 9 are hundreds of millivolts, with 2 standing for
  // 250, and 250 to 1000 are plain millivolts. Anything else is logged and replaced by the
  // configurator's value. Zero leaves the register untouched.
  const uint32_t n = ntcThresholdOverride_;
  if (n != 0) {
    uint32_t millivolts = ntcMap;
    if (n >= 3 && n <= 9) {
      millivolts = n * 100;
    } else if (n == 2) {
      millivolts = 250;
    } else if (n >= 250 && n <= 1000) {
      millivolts = n;
    } else {
      vrm::CLogger::Print("Error: Improper NTC Override value: %d\n", static_cast<int>(n));
    }
    // The register counts 50 mV steps from 250 mV: an override of 6 is 600 mV and writes 7. The
    // test keeps a smaller configurator value from wrapping below zero.
    Write(reg::kNtcThreshold, millivolts >= 250 ? (millivolts - 250) / 50 : 0, 1);
  }

  const bool fine = ChipRevisionGet() > kNewRevision;
  const uint32_t step = fine ? 50 : 100;
  // Both ranges end at step 15: 2500 + 15 x 50 = 3250 mV and 2500 + 15 x 100 = 4000 mV.
  const uint32_t upper = fine ? 3250 : 4000;
  const uint32_t o = ivfmThresholdOverride_;
  if (o == 0) {
    // Without an override the threshold is 2900 mV, giving 0x92 or 0xA2, the same values that
    // Reset writes.
    Write(reg::kIvfm, 0x82 | (400 / step) << 2, 1);
    return;
  }
  // Overrides 1 to 7 are steps above 2500 mV, larger ones plain millivolts. With 100 mV steps, 3
  // means 2800 mV and writes 0x82 | 3 << 2 = 0x8E.
  uint32_t millivolts = o <= 7 ? 2500 + step * o : o;
  if (millivolts < 2500 || millivolts > upper) {
    vrm::CLogger::Print("Error: Improper IVFM Override value: %d\n", static_cast<int>(o));
    // The floor of 2500 keeps the unsigned subtraction below from wrapping; the mask then holds
    // the step within its five bits.
    millivolts = std::max<uint32_t>(ivfmMap, 2500);
  }
  Write(reg::kIvfm, 0x82 | (((millivolts - 2500) / step) & 0x1F) << 2, 1);
}

// The enable register is written only on entering, but the auxiliary output is switched off and
// the torch flags are cleared for either argument.
int CStrobeLM3567::Standby(bool enter) {
  if (enter) {
    Write(reg::kEnable, kEnableBase, 1);
  }
  if (HasAuxiliaryFlash()) {
    AuxiliaryFlashOutputSet(0);
  }
  torchOn_ = 0;
  coolOn_ = 0;
  warmOn_ = 0;
  return 0;
}

uint8_t CStrobeLM3567::IsPowerOn() {
  if (Bus() == nullptr) {
    return 0;
  }
  // Asks the chip, not powered_. The two can differ: PowerOff clears powered_ but leaves the
  // current-limit register as it is.
  return ReadRegister(reg::kCurrentLimit) != kPowerOnState ? 1 : 0;
}

void CStrobeLM3567::PowerOn() {
  if (IsPowerOn() != 0) {
    return;
  }
  Reset();
  Standby(true);
  powered_ = 1;
}

void CStrobeLM3567::PowerOff() {
  Standby(true);
  powered_ = 0;
  torchOn_ = 0;
  coolOn_ = 0;
  warmOn_ = 0;
  ivfmTripCount_ = 0;
}

void CStrobeLM3567::SetCCT(uint16_t cct, uint32_t level) {
  CFlashColourStrobe::SetCCT(cct, level);
  // Keeps a private copy because TorchProgram overwrites colour_.cpre with the scaled codes.
  // Starting from those, LEDTorchControl would apply its 1.44 boost again on each call.
  torchControl_ = colour_.cpre;
}

void CStrobeLM3567::TorchProgram(uint32_t codes, bool preflash) {
  if (preflash) {
    // Set before the call so that UpdateStrobeOverrides does not return early.
    powered_ = 1;
    UpdateStrobeOverrides();
    if (HasAuxiliaryFlash()) {
      AuxiliaryFlashOutputSet(kAuxiliaryFlashOn);
    }
    const uint8_t internal = extFlash_.enable & 0xFF;
    const uint8_t external = extFlash_.enable >> 8;
    vrm::CLogger::Print("%s: L:%d, IntFlashEnable: 0x%x, Ext: 0x%x\n", "SetPreFlash", __LINE__,
                        internal, external);
    // With the internal flash disabled, the pre-flash comes from the auxiliary output alone, and
    // the chip's codes and the torch flags stay as they were.
    if (internal == 0) {
      return;
    }
  } else if (IsPowerOn() == 0) {
    powered_ = 1;
    UpdateStrobeOverrides();
  }
  const uint32_t override = preflash ? totalOverride_[0] : 0;
  const uint32_t maximum = currentLimit_[preflash ? kPreFlashMax : kTorchMax];
  const uint32_t percentage = currentLimit_[preflash ? kPreFlashPercent : kTorchPercent];
  uint32_t cool = 0;
  uint32_t warm = 0;
  uint8_t enable = kEnableBase;
  // Enables a pair only if its current reaches the smallest one that a torch code can stand for.
  // Both outputs of a pair switch together.
  const auto usable = [&enable, this](double coolMilliamps, double warmMilliamps) {
    if (coolMilliamps >= kTorchOffset) {
      enable |= kCoolOutputs;
      coolOn_ = 1;
    }
    if (warmMilliamps >= kTorchOffset) {
      enable |= kWarmOutputs;
      warmOn_ = 1;
    }
  };
  if (override != 0) {
    // The override packs 8.8 milliamperes per output, cool in the upper half: 0x3200 is 12800 /
    // 256 = 50 mA, code 35. It bypasses the limits, though TorchCode still caps it at 127.
    const double c = (override >> 16) / 256.0;
    const double w = (override & 0xFFFF) / 256.0;
    cool = lm3567::TorchCode(c);
    warm = lm3567::TorchCode(w);
    usable(c, w);
  } else {
    const double c = TorchMilliamps(CoolCode(codes));
    const double w = TorchMilliamps(WarmCode(codes));
    // At default limits, a pair adding up to 50 mA passes unscaled, with all outputs on. The exact
    // comparison is sound because both currents are whole numbers.
    if (maximum == k100mA && percentage == kUnity && c + w == 50) {
      cool = std::min<uint32_t>(CoolCode(codes), 127);
      warm = std::min<uint32_t>(WarmCode(codes), 127);
      enable = kAllOutputs;
      coolOn_ = 1;
      warmOn_ = 1;
    } else {
      // The limit as a fraction of 100 mA, times the percentage. With a 100 mA maximum and 50 %,
      // code 35 goes 50 mA, 25 mA, code 17.
      const double k = maximum / static_cast<double>(k100mA) * (percentage / 65536.0);
      const double scaledCool = std::trunc(k * c);
      const double scaledWarm = std::trunc(k * w);
      cool = lm3567::TorchCode(scaledCool);
      warm = lm3567::TorchCode(scaledWarm);
      usable(scaledCool, scaledWarm);
    }
  }
  // One code per output, cool in registers 0x09 and 0x0A, warm in 0x0B and 0x0C. Writing them
  // before the enable register keeps the outputs from lighting with the previous codes.
  Write(reg::kTorchCodes, cool << 24 | cool << 16 | warm << 8 | warm, 4);
  // Three registers in one write: the enable byte to 0x01, 0xAA to 0x02 and 0x0F to 0x03.
  Write(reg::kEnable, uint32_t{static_cast<uint8_t>(enable & 0x7F)} << 16 | 0xAA0F, 3);
  const uint32_t programmed = Pair(cool, warm);
  torchCodes_ = programmed;
  colour_.cpre = programmed;
  torchOn_ = 1;
  if (!preflash) {
    coolOn_ = 1;
    warmOn_ = 1;
  }
}

void CStrobeLM3567::LEDTorchControl(uint32_t level) {
  if (level == 0) {
    Standby(true);
    coolOn_ = 0;
    warmOn_ = 0;
    torchLevel_ = 0;
    return;
  }
  // The torch-control pair at 1.44 times its current.
  const auto boosted = [](uint32_t code) {
    // Integer arithmetic cuts the result: code 35 is 50 mA, boosted to 72 mA, which is code 51.
    return lm3567::TorchCode(
        static_cast<double>(static_cast<uint32_t>(TorchMilliamps(code)) * 144 / 100));
  };
  const uint32_t pair = Pair(boosted(CoolCode(torchControl_)), boosted(WarmCode(torchControl_)));
  if (level >= kTorchLevelFull) {
    SetTorch(pair);
  } else {
    const uint32_t percentage = currentLimit_[kTorchPercent];
    // SetTorch has no level parameter, so the level is lent to it as the torch percentage: 128
    // becomes 32896, about 50.2 %. The stored percentage is replaced for this call, not
    // multiplied, and must be put back for later torch requests.
    currentLimit_[kTorchPercent] = level * kUnity / kTorchLevelFull;
    SetTorch(pair);
    currentLimit_[kTorchPercent] = percentage;
  }
  torchLevel_ = static_cast<uint16_t>(level);
}

void CStrobeLM3567::LEDIndividualFlashlightControl(uint32_t levels) {
  uint8_t enable = enableBase_;
  UpdateStrobeOverrides();
  powered_ = 1;
  const uint32_t level[4] = {levels >> 24, levels >> 16 & 0xFF, levels >> 8 & 0xFF, levels & 0xFF};
  const uint32_t sum = level[0] + level[1] + level[2] + level[3];
  uint32_t divisor = kTorchLevelFull;
  // The four levels share one maximum. Up to a sum of 255 each is a fraction of 255; above that,
  // the sum becomes the divisor and the total stays at the maximum. Levels 200 and 200 with 144 mA
  // give 72 mA each.
  if (sum >= 256) {
    vrm::CLogger::Print(
        "Total Individual LED Flashlight currents > 100%%.  Forcing reduction in overall torch "
        "current to compensate.\n");
    divisor = sum;
  }
  coolOn_ = 0;
  warmOn_ = 0;
  const double maximum = currentLimit_[kFlashlightMax] / 65536.0;
  const auto milliamps = [maximum, divisor](uint32_t value) {
    return std::trunc(maximum * value / divisor);
  };
  const uint32_t cool = lm3567::TorchCode(milliamps(level[0]));
  const uint32_t warm = lm3567::TorchCode(milliamps(level[1]));
  if (sum != 0) {
    torchOn_ = 1;
  }
  // The third and fourth levels set no code of their own; they count in the sum and can switch
  // their pair on.
  if (milliamps(level[0]) + maximum * level[2] / divisor > 0) {
    coolOn_ = 1;
    enable |= kCoolOutputs;
  }
  if (milliamps(level[1]) + maximum * level[3] / divisor > 0) {
    warmOn_ = 1;
    enable |= kWarmOutputs;
  }
  Write(reg::kTorchCodes, cool << 24 | cool << 16 | warm << 8 | warm, 4);
  Write(reg::kEnable, uint32_t{enable} << 16 | 0xAA0F, 3);
  torchCodes_ = Pair(cool, warm);
  StrobeNTCStatusGet();
}

int CStrobeLM3567::SetStrobe(uint32_t codes) {
  if ((extFlash_.enable & 0xFF) == 0) {
    return 0;
  }
  const uint32_t override = totalOverride_[1];
  // This override is in 8.8 amperes, unlike the torch one: 0x0180 is 1.5 A, or 1500 mA, code 191.
  // The flash limits are not applied to it.
  if (override != 0) {
    const uint32_t cool = lm3567::FlashCode((override >> 16) / 256.0 * 1000);
    const uint32_t warm = lm3567::FlashCode((override & 0xFFFF) / 256.0 * 1000);
    Write(reg::kFlashCodes, cool, 1);
    Write(reg::kFlashCodes + 1, cool, 1);
    Write(reg::kFlashCodes + 2, warm, 1);
    Write(reg::kFlashCodes + 3, warm, 1);
    colour_.cstr = Pair(cool, warm);
    return 0;
  }
  const uint32_t maximum = currentLimit_[kMainFlashMax];
  const uint32_t percentage = currentLimit_[kMainFlashPercent];
  const auto code = [maximum, percentage](uint32_t requested) {
    const double milliamps = FlashMilliamps(requested);
    if (maximum == kMainFlashMaximum && percentage == kUnity) {
      // Through amperes in 16.16, as the limits are kept.
      const double amps = std::trunc(milliamps / 1000 * 65536) / 65536;
      return lm3567::FlashCode(amps * 1000);
    }
    // Away from the defaults the current is scaled against 2.5 A and cut to whole milliamperes:
    // code 100 at 50 % goes 787 mA, 393 mA, code 49.
    const double k = maximum / static_cast<double>(kMainFlashMaximum) * (percentage / 65536.0);
    return lm3567::FlashCode(std::trunc(k * milliamps));
  };
  const uint32_t cool = code(CoolCode(codes));
  const uint32_t warm = code(WarmCode(codes));
  colour_.cstr = Pair(cool, warm);
  // The marker is compared as a whole pair, before scaling. The outputs go off and the code
  // registers keep their contents, yet colour_.cstr is still updated from the marker's two bytes.
  if (codes == kArmNothing) {
    Write(reg::kEnable, kEnableBase, 1);
  } else {
    Write(reg::kFlashCodes, cool, 1);
    Write(reg::kFlashCodes + 1, cool, 1);
    Write(reg::kFlashCodes + 2, warm, 1);
    Write(reg::kFlashCodes + 3, warm, 1);
    // Comes after the four codes, so the outputs are not enabled with those of an earlier flash.
    Write(reg::kEnable, kAllOutputs, 1);
  }
  Write(reg::kFlashEnd, 0xFF, 1);
  return 0;
}

int CStrobeLM3567::DurationGet(uint32_t* first, uint32_t* second) {
  return DurationsGive(150, 10, first, second);
}

void CStrobeLM3567::LEDConvertStrobeRegisterToCurrents(uint32_t codes, uint32_t* total,
                                                       uint32_t* cool) {
  const auto c = static_cast<uint32_t>(FlashMilliamps(CoolCode(codes)));
  const auto w = static_cast<uint32_t>(FlashMilliamps(WarmCode(codes)));
  // Each code drives two outputs, hence the doubling: 0x6464 is 787 mA per output, so the total is
  // 3148 and the cool share 1574. Either pointer may be null.
  if (total != nullptr) {
    *total = 2 * (c + w);
  }
  if (cool != nullptr) {
    *cool = 2 * c;
  }
}

void CStrobeLM3567::LEDTorchCurrentsGet(uint16_t* cool, uint16_t* warm) {
  const auto c = static_cast<uint32_t>(TorchMilliamps(CoolCode(torchCodes_)));
  const auto w = static_cast<uint32_t>(TorchMilliamps(WarmCode(torchCodes_)));
  const uint32_t cap = static_cast<uint32_t>(kTorchMaxPerOutput);
  uint32_t reportedCool = 0;
  uint32_t reportedWarm = 0;
  // Reports the current of a pair, twice that of an output, so at most 360 mA. Torch code 35 reads
  // as 100; a pair whose flag is clear reads as 0.
  if (torchOn_ != 0 && totalOverride_[0] == 0) {
    reportedCool = coolOn_ != 0 ? (c >= cap ? 2 * cap : 2 * c) : 0;
    reportedWarm = warmOn_ != 0 ? (w >= cap ? 2 * cap : 2 * w) : 0;
  } else if (torchOn_ != 0) {
    // The pre-flash override's own currents, 8.8 mA per output pair.
    reportedCool = 2 * (totalOverride_[0] >> 16) / 256;
    reportedWarm = 2 * (totalOverride_[0] & 0xFFFF) / 256;
  } else if (coolOn_ != 0 || warmOn_ != 0) {
    reportedCool = std::min(c, cap);
    reportedWarm = std::min(w, cap);
  }
  if (cool != nullptr) {
    *cool = static_cast<uint16_t>(reportedCool);
  }
  if (warm != nullptr) {
    *warm = static_cast<uint16_t>(reportedWarm);
  }
}

uint32_t CStrobeLM3567::StrobeNTCStatusGet() {
  uint8_t f[3] = {};
  if (Read(reg::kFlags, f, sizeof f) != 0) {
    // Nothing was read, so there is nothing new to report, nor a trip to count.
    vrm::CLogger::Log("%s: fault flags not read: bus error\n", "StrobeNTCStatusGet");
    return 0;
  }
  // The masks cover the bits named in the log below. Others do not count as a fault but can still
  // appear in the returned byte.
  if (f[1] == 0 && (f[0] & 0x3F) == 0 && (f[2] & 0x57) == 0) {
    return f[2];
  }
  if ((f[1] & 0x10) != 0) {
    // Adds up over calls until PowerOff sets it back to zero.
    ++ivfmTripCount_;
  }
  VRM_ERROR_AT(DbgLevel(), "Strobe Error: 0x%02X%02X%02X", f[0], f[1], f[2]);
  const auto bit = [](uint8_t value, uint8_t mask, const char* name) {
    return (value & mask) != 0 ? name : "";
  };
  vrm::CLogger::Log(
      "Strobe Error: 0x%02X%02X%02X %s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s\n", f[0], f[1], f[2],
      bit(f[0], 0x20, "GSMTxFault"), bit(f[0], 0x10, " IndCurrLmt"),
      bit(f[0], 0x0F, " StrobeTimeout"), bit(f[1], 0x80, " ULVO"), bit(f[1], 0x40, " OVP"),
      bit(f[1], 0x20, " BoostShort"), bit(f[1], 0x10, " IVFM_Trip"), bit(f[1], 0x08, " LED4Short"),
      bit(f[1], 0x04, " LED3Short"), bit(f[1], 0x02, " LED2Short"), bit(f[1], 0x01, " LED1Short"),
      bit(f[2], 0x40, " NTCShort"), bit(f[2], 0x10, " NTCOpen"), bit(f[2], 0x04, " ThermalFault"),
      bit(f[2], 0x02, " TSB"), bit(f[2], 0x01, " TSD"));
  return f[2];
}

uint32_t CStrobeLM3567::LEDPreFlashCurrentLimitSet(uint16_t isPercentage, uint16_t value) {
  // The value is 8.8, in milliamperes or as a fraction where 256 is 100 %. A new maximum leaves
  // the percentage in place, whereas the other three setters return it to 100 %.
  currentLimit_[isPercentage != 0 ? kPreFlashPercent : kPreFlashMax] = uint32_t{value} * 256;
  return value;
}

uint32_t CStrobeLM3567::LEDMainFlashCurrentLimitSet(uint16_t isPercentage, uint16_t value) {
  if (isPercentage == 0) {
    currentLimit_[kMainFlashMax] = uint32_t{value} * 256;
    currentLimit_[kMainFlashPercent] = kUnity;
  } else if (value > 16) {
    currentLimit_[kMainFlashPercent] = uint32_t{value} * 256;
  }
  return value & 0xFF;
}

uint32_t CStrobeLM3567::LEDTorchCurrentLimitSet(uint16_t isPercentage, uint16_t value) {
  if (isPercentage != 0) {
    currentLimit_[kTorchPercent] = uint32_t{value} * 256;
  } else {
    currentLimit_[kTorchMax] = uint32_t{value} * 256;
    currentLimit_[kTorchPercent] = kUnity;
  }
  return value;
}

uint32_t CStrobeLM3567::LEDFlashlightCurrentLimitSet(uint16_t isPercentage, uint16_t value) {
  if (isPercentage != 0) {
    currentLimit_[kFlashlightPercent] = uint32_t{value} * 256;
  } else {
    currentLimit_[kFlashlightMax] = uint32_t{value} * 256;
    currentLimit_[kFlashlightPercent] = kUnity;
  }
  return value;
}

}  // namespace irisk
