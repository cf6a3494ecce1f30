// The depth projector's bias DAC: probing and unlocking it, its two output levels, and the
// bring-up ramp of the negative output.

#include "irisk/drivers/board/CCD3710.h"

#include <algorithm>

#include "base/arithmetic.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/board.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

// Turns levels in millivolts into DAC codes and moves them to the chip over bus_. Reset, which the
// constructor runs, reads the chip's limits and present codes into members; the setters clamp to
// those limits and build their writes on those bytes, so it has to come first. Setting a level
// takes two writes, the code and then the output-control byte. SpecialFn leads to the debugging
// paths: a state print, a reset and RampNegative, which raises the negative code step by step.
enum eRegister : uint8_t {
  kIdentity = 0x00,
  kMaxPositive = 0x1E,
  kPositiveCode = 0x1F,
  kMaxNegative = 0x23,
  kNegativeCode = 0x25,
  kUnlockA = 0x27,
  kOutputControl = 0x28,
  kState = 0x43,
  kReset = 0x4A,
  kAccess = 0x50,
};

constexpr uint8_t kUpdatePositive = 0x80;
constexpr uint8_t kUpdateNegative = 0x40;
// Bits 0 to 6 are set, which includes kUpdateNegative and leaves out kUpdatePositive.
constexpr uint8_t kRampControl = 0x7F;
constexpr int kProbeSettleMs = 20;
constexpr int kRampStepMs = 10;
/// The board GPIO row that reads low when the projector's supply has tripped.
constexpr uint32_t kSupplyGoodRow = 43;
constexpr uint16_t kMaxCode = 0x1FF;  // the negative code has 9 bits
// Registers 0x00 to 0x61, 98 bytes in all.
constexpr int kDumpBytes = 0x62;

// The level is 4750 + 50 x code, so 5000 mV is code 5.
constexpr float kPositiveFloor = 4750.0f;  // mV at code 0
constexpr float kPositiveStep = 50.0f;
// Higher codes go further below zero: the level is -16250 - 20 x code, so -17250 mV is code 50.
constexpr float kNegativeFloor = -16250.0f;
constexpr float kNegativeStep = 20.0f;

}  // namespace

// bus_ must be set before Reset runs, because Reset talks to the chip at once. Construction
// therefore also waits out the probe delay.
CCD3710::CCD3710(const char* name, vrm::CObject* parent, CSMBusController* controller)
    : CDeviceDriverPeripheral(name, parent, uint32_t{kAddress}), bus_(controller) {
  IOControllerSet(controller);
  Reset();
}

// Sends the register number as a one-byte address and then reads `length` bytes. Without a bus it
// returns kFailed and leaves `data` untouched.
uint32_t CCD3710::RegisterRead(uint8_t reg, uint8_t* data, uint64_t length) {
  if (bus_ == nullptr) {
    return CSMBusController::kFailed;
  }
  return bus_->Read(kAddress, &reg, 1, data, length, CIOController::kDefaultTimeout);
}

uint32_t CCD3710::RegisterWrite(uint8_t reg, const uint8_t* data, uint64_t length) {
  if (bus_ == nullptr) {
    return CSMBusController::kFailed;
  }
  return bus_->Write(kAddress, &reg, 1, data, length, CIOController::kDefaultTimeout);
}

int CCD3710::Reset() {
  uint8_t identity[2] = {};
  // The first look may find the chip still waking: it is not a fault of the bus.
  if (RegisterRead(kIdentity, identity, 2) != 0 && bus_ != nullptr) {
    // 0xFFFFFFFF is minus one modulo 2^32, so a 32-bit count goes down by one. The null test is
    // needed because RegisterRead also fails when there is no bus.
    bus_->CounterAdd(static_cast<uint32_t>(-1));
  }
  ISP_delay(0, kProbeSettleMs);
  // This second read decides what is reported. The sequence below runs either way, and the results
  // of its transfers are not checked.
  if (RegisterRead(kIdentity, identity, 2) == 0) {
    vrm::CLogger::Print("CD3710 OXTRA %s %02x%02x\n", Name(), identity[0], identity[1]);
  } else {
    VRM_WARNING("CD3710 OXTRA %s not detected!\n", Name());
  }
  const uint8_t unlock[2] = {0xFF, 0x3F};
  RegisterWrite(kUnlockA, unlock, 2);
  // Each byte goes to the same register in a transfer of its own, in table order. The reset value
  // has to be written between this opening and the closing write to kAccess.
  for (uint8_t byte : board::kCD3710AccessOpen) {
    RegisterWrite(kAccess, &byte, 1);
  }
  const uint8_t resetValue = 0x02;
  RegisterWrite(kReset, &resetValue, 1);
  RegisterWrite(kAccess, &board::kCD3710AccessClose, 1);
  const uint8_t state[2] = {0xFF, 0xFF};
  RegisterWrite(kState, state, 2);
  // The limits bound the codes in the two setters; a limit of 0 holds its output at code 0. The
  // negative code and output control are read so that later changes keep the chip's other bits.
  RegisterRead(kMaxPositive, &maxPositiveCode_, 1);
  RegisterRead(kMaxNegative, maxNegativeCode_, 2);
  RegisterRead(kNegativeCode, negativeCode_, 2);
  RegisterRead(kOutputControl, &outputControl_, 1);
  // SetPositiveLevel skips a level equal to the stored one. Clearing it here makes the next
  // nonzero request reach the chip even if it repeats the level set before the reset.
  positiveLevel_ = 0;
  negativeLevel_ = 0;
  return 0;
}

// Bytes 01 2C give 0x12C, which is 300; the upper seven bits of the first byte are ignored.
uint16_t CCD3710::NegativeCodeGet() const {
  return static_cast<uint16_t>((negativeCode_[0] & 1) << 8 | negativeCode_[1]);
}

uint32_t CCD3710::NegativeCodeWrite(uint16_t code) {
  // Bit 0 of the high byte is the code's bit 8; its other bits stay as they were read.
  negativeCode_[0] = static_cast<uint8_t>((negativeCode_[0] & ~1u) | (code >> 8 & 1));
  negativeCode_[1] = static_cast<uint8_t>(code);
  return RegisterWrite(kNegativeCode, negativeCode_, 2);
}

// Division drops the fraction, so 5020 mV gives code 5, the same as 5000 mV. Requests at or below
// 4750 mV give code 0, and those above the chip's limit are quietly lowered to it.
int CCD3710::SetPositiveLevel(float millivolts) {
  if (millivolts == positiveLevel_) {
    return 1;
  }
  uint8_t code = 0;
  if (millivolts > kPositiveFloor) {
    const int steps = base::SaturatingCast<int>((millivolts - kPositiveFloor) / kPositiveStep);
    // The limit is applied while the count is still an int. Narrowing first would wrap: 300 steps
    // would become 44.
    code = static_cast<uint8_t>(std::min(steps, int{maxPositiveCode_}));
  }
  positiveCode_ = code;
  uint32_t result = RegisterWrite(kPositiveCode, &positiveCode_, 1);
  if (result == 0) {
    outputControl_ |= kUpdatePositive;
    result = RegisterWrite(kOutputControl, &outputControl_, 1);
  }
  if (result != 0) {
    VRM_ERROR("%s SetVPOSLevel failed\n", Name());
    return 0;
  }
  // Stored after both writes have succeeded, so repeating a failed request tries again instead of
  // returning early. It is the requested level, not the rounded or clamped one.
  positiveLevel_ = millivolts;
  return 1;
}

// Unlike the positive setter this one writes on each call, even for an unchanged level. Anything
// above -16250 mV gives code 0.
int CCD3710::SetNegativeLevel(float millivolts) {
  uint16_t code = 0;
  if (millivolts <= kNegativeFloor) {
    const int steps = base::SaturatingCast<int>((kNegativeFloor - millivolts) / kNegativeStep);
    const int maximum = (maxNegativeCode_[0] & 1) << 8 | maxNegativeCode_[1];
    code = static_cast<uint16_t>(std::min(steps, maximum));
  }
  uint32_t result = NegativeCodeWrite(code);
  if (result == 0) {
    outputControl_ |= kUpdateNegative;
    result = RegisterWrite(kOutputControl, &outputControl_, 1);
  }
  if (result != 0) {
    VRM_ERROR("%s SetVNEGLevel failed\n", Name());
    return 0;
  }
  negativeLevel_ = millivolts;
  return 1;
}

int CCD3710::SetVoutLevel(uint32_t output, float millivolts) {
  if (output == kPositiveOutput) {
    return SetPositiveLevel(millivolts);
  }
  if (output == kNegativeOutput) {
    return SetNegativeLevel(millivolts);
  }
  return 0;
}

uint64_t CCD3710::SpecialFn(uint64_t opcode, uint64_t a, uint64_t b, uint64_t c) {
  if (opcode == kOpcodeState) {
    // State and outputs are read into locals, so printing them leaves the cached codes and control
    // byte alone.
    uint8_t state[3] = {};
    RegisterRead(kState, state, 3);
    vrm::CLogger::Print("%s OXTRA State: %02x%02x%02x\n", Name(), state[0], state[1], state[2]);
    uint8_t negative[2] = {};
    uint8_t positive[2] = {};
    uint8_t control = 0;
    RegisterRead(kNegativeCode, negative, 2);
    RegisterRead(kPositiveCode, positive, 2);
    RegisterRead(kOutputControl, &control, 1);
    vrm::CLogger::Print("%s OXTRA Outputs: %02x%02x %02x%02x %02x\n", Name(), negative[0],
                        negative[1], positive[0], positive[1], control);
  } else if (opcode == kOpcodeReset) {
    Reset();
  } else if (opcode == kOpcodeRamp || opcode == kOpcodeRampFrom) {
    RampNegative(opcode, a, b, c);
  }
  return 0;
}

// Climbs towards the goal until the next step would pass it, the supply is not good or a state
// byte is nonzero, and stays at the last code written. From 0x10 to 0x20 in steps of 6 it writes
// 0x16 and 0x1C; 0x22 would overshoot, so it ends at 0x1C, below the goal, and the registers are
// dumped.
void CCD3710::RampNegative(uint64_t opcode, uint64_t target, uint64_t step, uint64_t start) {
  // No code above the register's 9 bits can be reached, so none is aimed at.
  const uint64_t goal = std::min<uint64_t>(target, kMaxCode);
  const uint8_t control = kRampControl;
  RegisterWrite(kOutputControl, &control, 1);
  if (opcode == kOpcodeRampFrom) {
    negativeCode_[0] = static_cast<uint8_t>((negativeCode_[0] & ~1u) | (start >> 8 & 1));
    negativeCode_[1] = static_cast<uint8_t>(-start);
    RegisterWrite(kNegativeCode, negativeCode_, 2);
  }
  RegisterRead(kNegativeCode, negativeCode_, 2);
  vrm::CLogger::Print("CD3710 init val: %02x%02x\n", negativeCode_[0], negativeCode_[1]);
  // Just the low byte of the step counts, and 0 becomes 1, as a zero increment would never bring
  // the code nearer to the goal.
  const auto increment = static_cast<uint8_t>(step) == 0 ? 1u : static_cast<uint8_t>(step);
  uint32_t code = NegativeCodeGet();
  while (code < goal) {
    // Waiting before the state is read gives the previous code time to show its effect before the
    // next one is written.
    ISP_delay(0, kRampStepMs);
    uint8_t state[3] = {};
    RegisterRead(kState, state, 3);
    CSystemConfigurator* configurator = CSystemConfigurator::instance;
    // With no configurator the supply cannot be checked, and that counts as not good.
    const bool supplyGood = configurator != nullptr && configurator->GpioRead(kSupplyGoodRow) != 0;
    if (!supplyGood || state[0] != 0 || state[1] != 0 || state[2] != 0) {
      VRM_ERROR("%s ramp up failed @ %x %02x%02x%02x\n", Name(), code, state[0], state[1],
                state[2]);
      break;
    }
    code += increment;
    if (code > goal) {
      break;
    }
    NegativeCodeWrite(static_cast<uint16_t>(code));
    vrm::CLogger::Print("CD3710 DAC: %02x%02x\n", negativeCode_[0], negativeCode_[1]);
    vrm::CLogger::Print("%s ramp up @ %x %02x%02x%02x\n", Name(), code, state[0], state[1],
                        state[2]);
  }
  RegisterRead(kNegativeCode, negativeCode_, 2);
  vrm::CLogger::Print("CD3710 end val: %02x%02x\n", negativeCode_[0], negativeCode_[1]);
  if (NegativeCodeGet() < goal) {
    RegisterDump();
  }
}

void CCD3710::RegisterDump() {
  uint8_t registers[0x68] = {};
  // Two reads, 50 bytes and then 48, fill one continuous image.
  RegisterRead(kIdentity, registers, 50);
  RegisterRead(50, registers + 50, kDumpBytes - 50);
  vrm::CLogger::Print("CD3710 reg dump:\n");
  // Thirteen rows of eight need 0x68 bytes, the size of the array. The last six were not read and
  // print as 00.
  for (int offset = 0; offset <= 0x60; offset += 8) {
    const uint8_t* r = registers + offset;
    vrm::CLogger::Print("    0x%04x: %02x %02x %02x %02x %02x %02x %02x %02x\n", offset, r[0], r[1],
                        r[2], r[3], r[4], r[5], r[6], r[7]);
  }
}

}  // namespace irisk
