/*
 * Models the chip as an array of register bytes in which some addresses have side effects.
 * WriteRegister sorts each write by address: bridge blocks go to their HarroBridge, voltages,
 * slots, clock outputs and controls have their own rules, and what remains goes to WritePin. Pin
 * levels and output voltages are worked out from the registers when asked, so the ADC sees the
 * latest write. Record is the one path into the change history. Two timers carry the delayed work:
 * Arrive ends booting and activation, FinishConversion ends an ADC measurement.
 */
#include "sim/devices/harro/harro_pmu.h"

#include <fmt/format.h>

#include <cmath>

namespace sim {
namespace {

constexpr uint16_t kRevision = 0x0000, kOtpTrim = 0x0001;
constexpr uint16_t kEvent = 0x0034, kEventClear = 0x3400;  // a bit for each bridge's NACK
constexpr uint16_t kClockPause = 0x0103;
constexpr uint16_t kHighPins = 0x1200, kHighPinsEnd = 0x120E;  // pins 17-31
constexpr uint16_t kSlots = 0x1261, kSlotsEnd = 0x127C;
constexpr uint16_t kActivity = 0x1401;
// Each pin takes three consecutive registers in that order, so pin 6 has its configuration at
// 0x1D07 and its mirror at 0x1D08.
constexpr uint16_t kPinControls = 0x1D00;  // pins 4-16: second control, configuration, mirror
constexpr uint16_t kPinInterrupts = 0x1DC0, kPinInputs = 0x1DC2;  // pins 4-11, then 12-16
constexpr uint16_t kClockOutputs = 0x1F00, kLowPins = 0x1F04, kClockLock = 0x1FFF;
constexpr uint16_t kVoltage17 = 0x2300, kVoltages = 0x6100;  // outputs 18-26, 0x100 apart
constexpr uint16_t kBridgeBlocks = 0x3000, kBridgeBlocksEnd = 0x33FF;
constexpr uint16_t kAdcStart = 0x4000, kAdcResult = 0x4001, kAdcTrim = 0x4064;
constexpr uint16_t kAdcArm = 0x4085, kAdcStatus = 0x408A;
constexpr uint16_t kTestMode = 0x9000, kTestKey = 0x9001;

constexpr uint8_t kArmed = 3;
constexpr uint8_t kLocked = 0x04;
// Bit 0 of the same byte is the level: 0x40 is an output driven low, 0x41 one driven high, and
// 0x01 still an input.
constexpr uint8_t kOutputModes = 0x40;  // a configuration at or above this drives the pin

constexpr unsigned kFirstIoPin = 4, kLastIoPin = 16, kFirstRailPin = 17;

// The registers follow the pin numbers except that 28 and 29 are swapped: pin 27 is at 0x120A, 29
// at 0x120B, 28 at 0x120C and 30 at 0x120D.
uint16_t HighPinRegister(unsigned pin) {
  return pin == 28 ? 0x120C : pin == 29 ? 0x120B : static_cast<uint16_t>(kHighPins + pin - 17);
}

uint16_t ConfigurationRegister(unsigned pin) {
  return static_cast<uint16_t>(kPinControls + 3 * (pin - kFirstIoPin) + 1);
}

/// The pin whose power slot a register holds.
unsigned SlotPin(uint16_t address) {
  // Pins 4-16 sit in one run, so 0x1270 is pin 6. The default below covers 0x1261-0x126B, pins
  // 17-27, and holds only for addresses within kSlots to kSlotsEnd, which the caller has checked.
  if (address >= 0x126E && address <= 0x127A) {
    return kFirstIoPin + (address - 0x126E);
  }
  switch (address) {
    case 0x126D:
      return 28;
    case 0x126C:
      return 29;
    case 0x127B:
      return 30;
    case 0x127C:
      return 31;
    default:
      return kFirstRailPin + (address - 0x1261);
  }
}

/// The output whose voltage code a register holds, or 0.
unsigned VoltageOutput(uint16_t address) {
  if (address == kVoltage17) {
    return 17;
  }
  // Only the first register of each 0x100 block counts: 0x6700 gives output 24, while 0x6701 gives
  // 0 and is treated as an ordinary register.
  if (address >= kVoltages && address <= kVoltages + 8 * 0x100 && address % 0x100 == 0) {
    return 18 + (address - kVoltages) / 0x100;
  }
  return 0;
}

// Code 0 is the bottom of the range, not off: output 18 gives 1200 mV at code 0 and 1800 mV at
// code 60, output 25 gives 1400 mV at code 200.
double CodeMillivolts(unsigned output, uint8_t code) {
  if (output == 17) {
    return 1000 + 3.125 * code;
  }
  return output <= 24 ? 1200 + 10.0 * code : 400 + 5.0 * code;
}

// What the ADC's channels measure, and the size of one step of their result.
enum class Quantity { kMillivolts, kMilliamperes, kDegrees };
struct Channels {
  Quantity quantity;
  double step;  // a negative step for temperature, which falls as the code rises
  std::vector<unsigned> numbers;
};
// A channel number stands in one row only, as Measure stops at the first row that holds it.
const Channels kAdcChannels[] = {
    {Quantity::kMillivolts, 1.221, {0, 1, 4, 5, 6, 18, 20, 22, 24, 26, 28, 30, 38, 50, 153}},
    {Quantity::kMillivolts, 0.366, {2, 3, 32, 34, 36}},
    {Quantity::kDegrees, -0.0894, {88, 89, 90, 91, 92, 93, 112, 113, 114, 115, 116}},
    {Quantity::kMilliamperes, 26.862, {19, 21, 23}},
    {Quantity::kMilliamperes, 131.868, {25, 27, 29, 31}},
    {Quantity::kMilliamperes, 110.37, {33, 35}},
    {Quantity::kMilliamperes, 33.86, {37}},
    {Quantity::kMilliamperes, 48.84, {39}},
    {Quantity::kMilliamperes, 53.67, {154, 155}},
};
constexpr double kDegreesAtZero = 100;

/// The output that a channel watches: its voltage on one channel, its current on the next.
unsigned WatchedOutput(unsigned channel) {
  if (channel == 153 || channel == 154) {
    return 17;
  }
  // Even channels are voltages and odd ones currents, so 18 and 19 both give output 18, and 36 and
  // 37 give output 27. A result of 0 means that the reading comes from `inputs` instead.
  if (channel >= 18 && channel <= 37) {
    return 18 + (channel - 18) / 2;
  }
  return channel == 50 ? 28 : 0;
}

}  // namespace

std::string HarroPmu::Change::Text() const {
  switch (kind) {
    case kPin:
      return fmt::format("pin {} {}", index, value != 0 ? "on" : "off");
    case kVoltage:
      // The g format keeps six significant digits, so compare the millivolts field where a
      // fraction matters.
      return fmt::format("output {} {:g} mV", index, millivolts);
    case kClock:
      return fmt::format("clock {} {:#04x}", index, value);
    case kSlot:
      return fmt::format("pin {} slot {}", index, value);
  }
  return {};
}

HarroPmu::HarroPmu(Clock& clock, uint8_t revision, uint8_t otp_trim)
    : clock_(clock),
      revision_(revision),
      otp_trim_(otp_trim),
      state_timer_(clock, [this] { Arrive(); }),
      conversion_timer_(clock, [this] { FinishConversion(); }) {
  // The callbacks hold `this`, so the chip must stay at one address for as long as its bridges
  // live. The last one copies n, since the loop variable is gone by the time a bridge reports a
  // NACK. Test mode is asked for at each call, so opening or closing it takes effect in the
  // bridges at once.
  for (unsigned n = 0; n < kBridges; ++n) {
    bridges_[n] = std::make_unique<HarroBridge>(
        clock, n, IsB0(),
        HarroBridge::Wiring{.raise = [this](unsigned vector) { Raise(vector); },
                            .in_test_mode = [this] { return test_mode_; },
                            .nack_event = [this, n] { registers[kEvent] |= 1u << n; }});
  }
}

void HarroPmu::Raise(unsigned vector) {
  if (raise_vector) {
    raise_vector(vector);
  }
}

void HarroPmu::Record(Change::Kind kind, unsigned index, uint32_t value, double millivolts) {
  changes_.push_back({clock_.Now(), kind, index, value, millivolts});
  clock_.Trace("harro", "{}", changes_.back().Text());
  if (on_change) {
    // The listener gets a reference into changes_, which a later Record may move. It must copy the
    // change if it keeps it or causes another one.
    on_change(changes_.back());
  }
}

void HarroPmu::SetReset(bool released) {
  if (!released) {
    Forget();
    return;
  }
  // A release while already booting or running is ignored, so it neither restarts the boot nor
  // raises the idle vector again.
  if (state_ != State::kReset) {
    return;
  }
  state_ = State::kBooting;
  state_timer_.Start(kBootTime);
}

void HarroPmu::Arrive() {
  // Booting ends in idle; idle, once asked, becomes active.
  if (state_ == State::kBooting) {
    // The configuration has to be in place before the idle vector goes out, because a handler may
    // read it straight away.
    LoadPinConfiguration();
  }
  state_ = state_ == State::kBooting ? State::kIdle : State::kActive;
  Raise(state_ == State::kIdle ? kIdleVector : kActiveVector);
}

void HarroPmu::LoadPinConfiguration() {
  // An output that comes up low changes no level, so the record has nothing to say yet.
  for (unsigned pin = kFirstIoPin; pin <= kLastIoPin; ++pin) {
    if ((otp_outputs >> pin & 1) != 0) {
      registers[ConfigurationRegister(pin)] = kOutputModes;
      registers[ConfigurationRegister(pin) + 1] = kOutputModes;
    }
  }
}

// Changes are recorded first because they are found by reading the registers, which the fill then
// clears. The history and the outside levels in inputs_high_ survive a reset.
void HarroPmu::Forget() {
  for (unsigned pin = 0; pin < kPins; ++pin) {
    if (IsOutputPin(pin) && PinLevel(pin)) {
      Record(Change::kPin, pin, 0);
    }
  }
  for (unsigned output = 17; output <= 26; ++output) {
    const uint16_t address = output == 17 ? kVoltage17 : kVoltages + 0x100 * (output - 18);
    // An output whose code is already 0 has no change to record. For the others the recorded value
    // is the bottom of the range, such as 1200 mV for output 18.
    if (registers[address] != 0) {
      Record(Change::kVoltage, output, 0, CodeMillivolts(output, 0));
    }
  }
  std::fill(registers.begin(), registers.end(), 0);
  state_ = State::kReset;
  state_timer_.Cancel();
  conversion_timer_.Cancel();
  test_mode_ = false;
  for (auto& bridge : bridges_) {
    bridge->LosePower();
  }
}

bool HarroPmu::IsOutputPin(unsigned pin) const {
  // The range test must come first: ConfigurationRegister has a meaning only for pins 4-16.
  return pin < kFirstIoPin || pin > kLastIoPin ||
         registers[ConfigurationRegister(pin)] >= kOutputModes;
}

bool HarroPmu::PinLevel(unsigned pin) const {
  if (pin < kFirstIoPin) {
    return (registers[kLowPins] >> pin & 1) != 0;
  }
  if (pin <= kLastIoPin) {
    return IsOutputPin(pin) ? (registers[ConfigurationRegister(pin)] & 1) != 0 : inputs_high_[pin];
  }
  return (registers[HighPinRegister(pin)] & 1) != 0;
}

void HarroPmu::SetInput(unsigned pin, bool level) {
  // The old level is compared before it is overwritten, so driving a high pin high again latches
  // nothing.
  const bool rises = level && !inputs_high_[pin];
  inputs_high_[pin] = level;
  if (rises && pin >= kFirstIoPin && pin <= kLastIoPin && !IsOutputPin(pin)) {
    // Pins 4-11 use bits 0-7 of the first register and 12-16 bits 0-4 of the second. Pin 6 sets
    // bit 2 of 0x1DC0 and raises vector 10; pin 13 would set bit 1 of 0x1DC1 and raise 17.
    const unsigned bit = pin <= 11 ? pin - kFirstIoPin : pin - 12;
    registers[kPinInterrupts + (pin <= 11 ? 0 : 1)] |= static_cast<uint8_t>(1u << bit);
    Raise(pin + 4);
  }
}

double HarroPmu::OutputMillivolts(unsigned output) const {
  // An output shares its number with the pin that enables it, so a programmed voltage reads as 0
  // until that pin is on.
  if (output < 17 || output > 28 || !PinLevel(output)) {
    return 0;
  }
  if (output > 26) {
    return kFixedOutputMillivolts;
  }
  const uint16_t address = output == 17 ? kVoltage17 : kVoltages + 0x100 * (output - 18);
  return CodeMillivolts(output, registers[address]);
}

bool HarroPmu::Increments(uint16_t address) const {
  // The bridges' command and read FIFOs are ports.
  return !(address >= kBridgeBlocks && address <= kBridgeBlocksEnd && (address & 0xFC) == 0xE0);
}

uint8_t HarroPmu::ReadRegister(uint16_t address) {
  if (address >= kBridgeBlocks && address <= kBridgeBlocksEnd) {
    return bridges_[(address - kBridgeBlocks) >> 8]->Read(address & 0xFF);
  }
  switch (address) {
    case kRevision:
      return revision_;
    case kOtpTrim:
      return otp_trim_;
    case kClockPause:
      return 1;  // the chip runs
    case kActivity:
      return state_ == State::kActive ? 0 : 1;
    case kPinInputs:
    case kPinInputs + 1: {
      const unsigned first = address == kPinInputs ? 4 : 12, last = address == kPinInputs ? 11 : 16;
      uint8_t levels = 0;
      for (unsigned pin = first; pin <= last; ++pin) {
        // These are the levels driven from outside, also for a pin that is set as an output. Pin 6
        // shows in bit 2 of the first register.
        levels |= static_cast<uint8_t>(inputs_high_[pin] << (pin - first));
      }
      return levels;
    }
    case kAdcTrim:
      return kTrimWord >> 8;
    case kAdcTrim + 1:
      return kTrimWord & 0xFF;
    case kTestMode:
      return test_mode_ ? 1 : 0;
    default:
      return registers[address];
  }
}

void HarroPmu::WriteRegister(uint16_t address, uint8_t value) {
  if (address >= kBridgeBlocks && address <= kBridgeBlocksEnd) {
    bridges_[(address - kBridgeBlocks) >> 8]->Write(address & 0xFF, value);
    return;
  }
  if (const unsigned output = VoltageOutput(address); output != 0) {
    if (registers[address] != value) {
      registers[address] = value;
      Record(Change::kVoltage, output, value, CodeMillivolts(output, value));
    }
    return;
  }
  if (address >= kSlots && address <= kSlotsEnd) {
    if (!test_mode_) {
      clock_.Trace("harro", "power slot {:#x} written outside test mode", address);
      return;
    }
    if (registers[address] != value) {
      registers[address] = value;
      Record(Change::kSlot, SlotPin(address), value);
    }
    return;
  }
  if (address >= kClockOutputs && address < kLowPins) {
    // The lock drops the write silently; the lock register itself is an ordinary one and stays
    // writable.
    if ((registers[kClockLock] & kLocked) == 0 && registers[address] != value) {
      registers[address] = value;
      Record(Change::kClock, address - kClockOutputs, value);
    }
    return;
  }
  switch (address) {
    case kRevision:
    case kOtpTrim:
    case kClockPause:
    case kAdcStatus:
    case kAdcResult:
    case kAdcResult + 1:
      return;  // read only
    case kEventClear:
      // Writing a 1 clears that bridge's bit and leaves the others, and the value lands in kEvent
      // rather than at the address written.
      registers[kEvent] &= static_cast<uint8_t>(~value);
      return;
    case kPinInterrupts:
    case kPinInterrupts + 1:
      registers[address] &= static_cast<uint8_t>(~value);
      return;
    case kActivity:
      // The timer check keeps a repeated 0 from starting the activation delay over.
      if (value == 0 && state_ == State::kIdle && !state_timer_.IsRunning()) {
        state_timer_.Start(kActivationTime);
      } else if (value != 0 && state_ == State::kActive) {
        // Going back to idle takes effect at once and raises no vector, unlike the arrival after
        // boot.
        state_ = State::kIdle;
      }
      return;
    case kAdcStart:
      registers[address] = value;
      StartConversion(value);
      return;
    case kTestMode:
      // Only 0 does anything here. Test mode is opened by the key registers below.
      if (value == 0) {
        test_mode_ = false;
      }
      return;
    default:
      break;
  }
  if (address >= kTestKey && address < kTestKey + 4) {
    registers[address] = value;
    // The code is compared only when its fourth byte is written, so that byte goes last. A wrong
    // code leaves an open test mode open.
    test_mode_ = test_mode_ || (address == kTestKey + 3 &&
                                std::equal(access_code.begin(), access_code.end(),
                                           registers.begin() + kTestKey) &&
                                access_code.size() == 4);
    return;
  }
  WritePin(address, value);
}

// Compares all pins before and after, since one write can move several: 0x05 to 0x1F04 turns on
// pins 0 and 2. An input counts as off here, so making a pin an output with its level bit set
// records it as on.
void HarroPmu::WritePin(uint16_t address, uint8_t value) {
  std::array<bool, kPins> before;
  for (unsigned pin = 0; pin < kPins; ++pin) {
    before[pin] = IsOutputPin(pin) && PinLevel(pin);
  }
  registers[address] = value;
  for (unsigned pin = 0; pin < kPins; ++pin) {
    const bool now = IsOutputPin(pin) && PinLevel(pin);
    if (now != before[pin]) {
      Record(Change::kPin, pin, now);
    }
  }
}

void HarroPmu::StartConversion(uint8_t channel) {
  // An unarmed conversion gives an invalid result.
  converting_ = channel;
  registers[kAdcStatus] = 0;
  // The result register doubles as a flag until the timer fires: 0 tells FinishConversion to
  // measure, 0x80 to leave the invalid mark. Clearing the arm register makes each arming good for
  // one conversion.
  registers[kAdcResult] = registers[kAdcArm] == kArmed ? 0 : 0x80;
  registers[kAdcArm] = 0;
  conversion_timer_.Start(kConversionTime);
}

void HarroPmu::FinishConversion() {
  if (registers[kAdcResult] == 0) {
    bool valid = true;
    const uint32_t code = Measure(converting_, valid);
    const bool overflow = code > 0xFFF;
    const uint32_t shown = overflow ? 0xFFF : code;
    // The low 4 bits of the code go in the first register with the flags, the upper 8 in the
    // second. Code 1474 (0x5C2) gives 0x02 and 0x5C; anything past 0xFFF is shown as 0xFFF with
    // the overflow bit, 0x4F and 0xFF.
    registers[kAdcResult] =
        static_cast<uint8_t>((shown & 0xF) | (overflow ? 0x40 : 0) | (valid ? 0 : 0x80));
    registers[kAdcResult + 1] = static_cast<uint8_t>(shown >> 4);
  }
  // Set last, and for an invalid result too, so that a poll of the status always ends.
  registers[kAdcStatus] = 1;
}

// Clears `valid` for a channel in no row and otherwise leaves it alone, so the caller must set it
// to true first.
uint32_t HarroPmu::Measure(unsigned channel, bool& valid) const {
  for (const Channels& kind : kAdcChannels) {
    if (std::find(kind.numbers.begin(), kind.numbers.end(), channel) == kind.numbers.end()) {
      continue;
    }
    double steps = 0;
    const unsigned output = WatchedOutput(channel);
    if (kind.quantity == Quantity::kDegrees) {
      // At 30 degrees this is 2048 + (30 - 100) / -0.0894, or code 2831.
      steps = (kTrimWord & 0xFFF) + (temperature - kDegreesAtZero) / kind.step;
    } else if (output != 0 && kind.quantity == Quantity::kMillivolts) {
      steps = OutputMillivolts(output) / kind.step;
    } else if (output != 0) {
      const auto load = loads.find(output);
      // A load draws current only while its output's pin is on. For output 18 on channel 19, 100
      // mA is 3.72 steps and rounds to 4.
      steps = load != loads.end() && PinLevel(output) ? load->second / kind.step : 0;
    } else {
      const auto input = inputs.find(channel);
      steps = input != inputs.end() ? input->second / kind.step : 0;
    }
    // Negative values are raised to 0 before the cast, which would otherwise wrap them to huge
    // codes that read as overflow.
    return static_cast<uint32_t>(std::lround(std::max(steps, 0.0)));
  }
  valid = false;
  return 0;
}

}  // namespace sim
