/*
 * Models a flash LED driver chip as an I2C register file with strobe, transmit and voltage inputs.
 * A Kind table holds what differs between chips, and the methods read registers, masks and steps
 * from it. A change to a register or an input ends in Update, which starts or ends the flash,
 * works out each output's mode and current, logs changes in timeline_, and calls Watch to look for
 * faults. StartFlash, EndFlash and SwitchOff change the state but leave the outputs alone, so
 * Update has to follow them. The query methods at the end replay timeline_.
 */
#include "sim/devices/strobe/flash_chip.h"

#include <algorithm>

#include "sim/core/error.h"

namespace sim {
namespace {

constexpr size_t Index(FlashFault fault) { return static_cast<size_t>(fault); }

// Places each row by its fault's index, so the rows may stand in any order.
constexpr std::array<FlashChip::Flag, 7> FaultFlags(
    std::initializer_list<std::pair<FlashFault, FlashChip::Flag>> rows) {
  std::array<FlashChip::Flag, 7> flags{};
  for (const auto& [fault, flag] : rows) {
    flags[Index(fault)] = flag;
  }
  return flags;
}

bool IsThermistorFault(FlashFault fault) {
  return fault == FlashFault::kNtcShort || fault == FlashFault::kNtcOpen;
}

}  // namespace

// Flag bytes: LM3566 0x0A, 0x0B; LM3567 0x14, 0x15, 0x16. Where the chip's flag byte names a group
// of bits without saying which is which (the LM3566's LED shorts, its NTC open-or-short pair),
// and for its over-voltage flag, which it does not name, the bit is ours.
const FlashChip::Kind FlashChip::kLm3566{
    .name = "LM3566",
    .address = 0x63,
    .power_on_register = 0x01,
    .identity_register = 0x0C,
    .identity = 0x03,  // ours: the first revision that a driver takes
    .outputs = 2,
    .output_led = {Led::kCool, Led::kWarm, Led::kCool, Led::kWarm},
    .enable_register = 0x01,
    .output_enable = {0x01, 0x02, 0, 0},
    .flash_code = {0x03, 0x04, 0, 0},
    .torch_code = {0x05, 0x06, 0, 0},
    .code_mask = 0x7F,
    .torch_step_ma = 1.4,
    .torch_offset_ma = 0.977,
    .flash_step_ma = 11.725,
    .flash_offset_ma = 10.9,
    .torch_bit = 0x08,
    .mode_register = 0,
    .trigger_bit = 0x80,
    .strobe_bit = 0x20,
    .ntc_register = 0x01,
    .ntc_mask = 0x10,
    .ntc_threshold = {0x09, 1, 0x07, 200, 100},
    .input_threshold = {0x02, 3, 0x07, 2600, 100},
    .input_monitor_mask = 0x01,
    .fine_input_from = 0,
    .fine_input_step_mv = 0,
    .timeout_register = 0x08,
    .timeout_mask = 0x0F,
    .timeout_step = 25 * kMillisecond,  // ours: 0x0E gives the 350 ms a driver expects
    .flags_register = 0x0A,
    .flag_bytes = 2,
    .flags_clear_on_read = true,
    .tx_flag = {0, 0x80},
    .fault_flags = FaultFlags({
        {FlashFault::kOverTemperature, {1, 0x01}},
        {FlashFault::kNtcShort, {1, 0x08}},
        {FlashFault::kNtcOpen, {1, 0x10}},
        {FlashFault::kLedShort, {0, 0x08, true}},
        {FlashFault::kOverVoltage, {0, 0x02}},
        {FlashFault::kTimeout, {0, 0x01}},
        {FlashFault::kInputVoltage, {1, 0x04}},
    }),
};

// A torch_bit of 0 sends RequestedMode to the mode register, which has a field for each output,
// and a trigger_bit of 0 lets a flash start from the enable write alone. Currents follow code
// times step plus offset: torch code 80 gives 80 * 1.41 + 0.525 = 113.325 mA.
const FlashChip::Kind FlashChip::kLm3567{
    .name = "LM3567",
    .address = 0x65,
    .power_on_register = 0x00,
    .identity_register = 0x1B,
    .identity = 0x40,  // ours: an early revision, whose input monitor steps by 100 mV
    .outputs = 4,
    .output_led = {Led::kCool, Led::kCool, Led::kWarm, Led::kWarm},
    .enable_register = 0x01,
    .output_enable = {0x01, 0x02, 0x04, 0x08},
    .flash_code = {0x05, 0x06, 0x07, 0x08},
    .torch_code = {0x09, 0x0A, 0x0B, 0x0C},
    .code_mask = 0xFF,
    .torch_step_ma = 1.41,
    .torch_offset_ma = 0.525,
    .flash_step_ma = 7.8,
    .flash_offset_ma = 7.325,
    .torch_bit = 0,
    .mode_register = 0x02,
    .trigger_bit = 0,
    .strobe_bit = 0x40,
    .ntc_register = 0x0E,
    .ntc_mask = 0x0F,
    .ntc_threshold = {0x0F, 0, 0xFF, 250, 50},
    .input_threshold = {0x11, 2, 0x1F, 2500, 100},
    .input_monitor_mask = 0x80,  // ours: the bit that every value a driver writes has
    .fine_input_from = 0x41,
    .fine_input_step_mv = 50,
    .timeout_register = 0x04,
    .timeout_mask = 0x0F,
    .timeout_step = 15 * kMillisecond,  // ours: 0x0A gives the 150 ms a driver expects
    .flags_register = 0x14,
    .flag_bytes = 3,
    .flags_clear_on_read = false,
    .tx_flag = {0, 0x20},
    .fault_flags = FaultFlags({
        {FlashFault::kOverTemperature, {2, 0x01}},
        {FlashFault::kNtcShort, {2, 0x40}},
        {FlashFault::kNtcOpen, {2, 0x10}},
        {FlashFault::kLedShort, {1, 0x01, true}},
        {FlashFault::kOverVoltage, {1, 0x40}},
        {FlashFault::kTimeout, {0, 0x01, true}},
        {FlashFault::kInputVoltage, {1, 0x10}},
    }),
};

// An address or identity of 0 picks the kind's own.
FlashChip::FlashChip(Clock& clock, const Kind& kind, uint8_t address, uint8_t identity)
    : clock_(clock),
      kind_(kind),
      address_(address != 0 ? address : kind.address),
      identity_(identity != 0 ? identity : kind.identity),
      timeout_timer_(clock, [this] {
        // EndFlash does not touch the outputs; Update turns them off and logs it.
        EndFlash(true);
        Update();
      }) {
  if (kind.outputs == 0 || kind.outputs > kMaxOutputs) {
    Fail("{}: a flash chip has 1 to {} outputs, not {}", kind.name, kMaxOutputs, kind.outputs);
  }
  strobe_.OnChange([this](bool level) { StrobeChanged(level); });
  tx_.OnChange([this](bool level) { TxChanged(level); });
  PowerOnValues();
}

void FlashChip::PowerOnValues() {
  registers_.fill(0);
  registers_[kind_.power_on_register] = kPowerOnValue;
  registers_[kind_.identity_register] = identity_;
}

bool FlashChip::Start(bool read) {
  // Without power the chip does not acknowledge its address.
  if (!powered_) {
    return false;
  }
  // A read start keeps the pointer, so a driver can write a register number, start again and read
  // from there.
  if (!read) {
    written_ = 0;
  }
  return true;
}

bool FlashChip::WriteByte(uint8_t byte) {
  // The first byte after a write start sets the pointer and the rest are data. The bytes 0x05,
  // 0x10, 0x20 put 0x10 in register 5 and 0x20 in register 6.
  if (written_++ == 0) {
    pointer_ = byte;
    return true;
  }
  Store(pointer_++, byte);
  return true;
}

uint8_t FlashChip::ReadByte() {
  const uint8_t reg = pointer_++;
  const uint8_t value = registers_[reg];
  const bool is_flag = reg >= kind_.flags_register && reg < kind_.flags_register + kind_.flag_bytes;
  // Only the flag byte that was read is cleared; the others keep their bits until they are read
  // too.
  if (is_flag && kind_.flags_clear_on_read) {
    registers_[reg] = 0;
  }
  return value;
}

void FlashChip::Stop() { written_ = 0; }

// Each data byte takes effect at once, even in the middle of a burst, so the order of a driver's
// writes matters. Writes to read-only registers are not logged in writes_ either.
void FlashChip::Store(uint8_t reg, uint8_t value) {
  const bool is_flag = reg >= kind_.flags_register && reg < kind_.flags_register + kind_.flag_bytes;
  if (is_flag || reg == kind_.identity_register) {
    return;  // read only
  }
  registers_[reg] = value;
  writes_.push_back({clock_.Now(), reg, value});
  Update();
}

void FlashChip::SetPowered(bool on) {
  if (on == powered_) {
    return;
  }
  // Closes the flash record before the registers that describe it are lost.
  if (flashing_) {
    EndFlash(false);
  }
  powered_ = on;
  written_ = 0;
  if (on) {
    PowerOnValues();
  } else {
    registers_.fill(0);
  }
  // The write log starts afresh at each change of power, while timeline_ and flashes_ carry on.
  writes_.clear();
  Update();
}

Time FlashChip::FlashTimeout() const {
  const unsigned code = registers_[kind_.timeout_register] & kind_.timeout_mask;
  // Code 0 counts as one step, so the timeout is never zero.
  return std::max(code, 1u) * kind_.timeout_step;
}

// Tells what the registers ask for, not what the output does: an output may ask for flash while
// the chip still waits for the strobe.
LedMode FlashChip::RequestedMode(unsigned output) const {
  const uint8_t enable = registers_[kind_.enable_register];
  if (!powered_ || (enable & kind_.output_enable[output]) == 0) {
    return LedMode::kOff;
  }
  if (kind_.torch_bit != 0) {
    return (enable & kind_.torch_bit) != 0 ? LedMode::kTorch : LedMode::kFlash;
  }
  // Two bits for each output, lowest first: 0x0C asks for flash on output 1 and nothing on the
  // others.
  switch ((registers_[kind_.mode_register] >> (2 * output)) & 3) {
    case 0b10:
      return LedMode::kTorch;
    case 0b11:
      return LedMode::kFlash;
    default:
      return LedMode::kOff;
  }
}

// Armed means that a flash waits for the strobe. Where the chip has a trigger bit, setting it
// overrides the strobe and the flash starts at once.
bool FlashChip::FlashIsArmed() const {
  const uint8_t enable = registers_[kind_.enable_register];
  const bool triggered = kind_.trigger_bit != 0 && (enable & kind_.trigger_bit) != 0;
  return (enable & kind_.strobe_bit) != 0 && !triggered;
}

// Brings the flash and the outputs into line with the registers and inputs. The order matters: the
// flash state is settled first, because the currents below depend on flashing_, and Watch comes
// last, because it looks at the new outputs.
void FlashChip::Update() {
  bool wants_flash = false;
  for (unsigned output = 0; output < kind_.outputs; ++output) {
    wants_flash |= RequestedMode(output) == LedMode::kFlash;
  }
  // The flash is shared by the outputs, so it goes on until the last of them stops asking for it.
  if (flashing_ && !wants_flash) {
    EndFlash(false);
  }
  if (!flashing_ && wants_flash && !FlashIsArmed()) {
    // The LM3566 needs its trigger bit to start without the strobe; without it the outputs wait.
    if (kind_.trigger_bit == 0 || (registers_[kind_.enable_register] & kind_.trigger_bit) != 0) {
      StartFlash(false);
    }
  }
  for (unsigned output = 0; output < kind_.outputs; ++output) {
    Output now;
    now.mode = RequestedMode(output);
    const double torch =
        (registers_[kind_.torch_code[output]] & kind_.code_mask) * kind_.torch_step_ma +
        kind_.torch_offset_ma;
    // On the LM3566, code 84 gives 84 * 11.725 + 10.9 = 995.8 mA.
    const double flash =
        (registers_[kind_.flash_code[output]] & kind_.code_mask) * kind_.flash_step_ma +
        kind_.flash_offset_ma;
    if (now.mode == LedMode::kTorch) {
      now.milliamps = torch;
    } else if (now.mode == LedMode::kFlash && flashing_) {
      // A modem's transmit burst takes the current that a flash would draw from the battery.
      now.milliamps = tx_.IsRaised() ? torch : flash;
    } else {
      now.mode = LedMode::kOff;
    }
    Output& was = outputs_[output];
    // Logs changes only, so an entry in timeline_ holds until the next one for the same output.
    if (now.mode != was.mode || now.milliamps != was.milliamps) {
      was = now;
      timeline_.push_back(
          {clock_.Now(), output, kind_.output_led[output], now.mode, now.milliamps});
    }
  }
  // Watch may call Fault, which calls Update again. That ends after one more pass, because Fault
  // has cleared the output enables and Watch returns when nothing is lit.
  Watch();
}

// On the LM3566 a register value of 0x08 is code 4 after the shift, and 200 + 4 * 100 = 600 mV.
double FlashChip::NtcThreshold() const {
  const Threshold& field = kind_.ntc_threshold;
  const unsigned code = (registers_[field.reg] >> field.shift) & field.mask;
  return field.base_mv + code * field.step_mv;
}

double FlashChip::InputThreshold() const {
  const Threshold& field = kind_.input_threshold;
  const unsigned code = (registers_[field.reg] >> field.shift) & field.mask;
  // The identity decides the step. On the LM3567 code 4 means 2900 mV with identity 0x40, but 2700
  // mV from 0x41 on.
  const bool fine = kind_.fine_input_from != 0 && identity_ >= kind_.fine_input_from;
  return field.base_mv + code * (fine ? kind_.fine_input_step_mv : field.step_mv);
}

void FlashChip::SetInputVoltage(double millivolts) {
  input_mv_ = millivolts;
  // A new voltage can cross a threshold while an output is lit, so the check runs now and not at
  // the next register write.
  Update();
}

void FlashChip::SetNtcVoltage(double millivolts) {
  ntc_mv_ = millivolts;
  Update();
}

void FlashChip::Watch() {
  const bool lit = std::ranges::any_of(
      outputs_, [](const Output& output) { return output.mode != LedMode::kOff; });
  if (!lit) {
    return;
  }
  const bool protected_led = (registers_[kind_.ntc_register] & kind_.ntc_mask) != 0;
  const bool monitored = (registers_[kind_.input_threshold.reg] & kind_.input_monitor_mask) != 0;
  // At most one fault is raised in a pass, the thermistor's first. It counts in torch and flash
  // alike, while the input voltage counts only during a flash.
  if (protected_led && ntc_mv_ < NtcThreshold()) {
    Fault(FlashFault::kNtcShort, 0);
  } else if (flashing_ && monitored && input_mv_ < InputThreshold()) {
    Fault(FlashFault::kInputVoltage, 0);
  }
}

// Opens a record whose end stays kNever until the flash is over. The timeout is read here once, so
// a later write to its register does not change a flash already under way.
void FlashChip::StartFlash(bool by_strobe) {
  flashing_ = true;
  flashes_.push_back({clock_.Now(), kNever, by_strobe, false});
  timeout_timer_.Start(FlashTimeout());
  // TxChanged sees only edges, so a transmit line that was already high has to be flagged here.
  if (tx_.IsRaised()) {
    SetFlag(kind_.tx_flag, 0);
  }
}

void FlashChip::EndFlash(bool timed_out) {
  if (!flashing_) {
    return;
  }
  flashing_ = false;
  timeout_timer_.Cancel();
  Flash& flash = flashes_.back();
  flash.end = clock_.Now();
  flash.timed_out = timed_out;
  // A flash that ended for another reason leaves no timeout flag and keeps its enable bits.
  if (!timed_out) {
    return;
  }
  // This has to come before SwitchOff: once the enable bits are clear, RequestedMode reports off
  // and no output would be flagged.
  for (unsigned output = 0; output < kind_.outputs; ++output) {
    if (RequestedMode(output) == LedMode::kFlash) {
      SetFlag(kind_.fault_flags[Index(FlashFault::kTimeout)], output);
    }
  }
  if (!flash.by_strobe) {
    // A flash that the enable write started is done for good; one that the strobe started waits,
    // armed, for the next pulse.
    SwitchOff();
  }
}

void FlashChip::StrobeChanged(bool level) {
  if (!powered_) {
    return;
  }
  // Only a rising edge starts a flash, so after a timeout the strobe has to fall and rise again.
  // One flash serves all outputs, hence the break at the first that asks for it.
  if (level && !flashing_ && FlashIsArmed()) {
    for (unsigned output = 0; output < kind_.outputs; ++output) {
      if (RequestedMode(output) == LedMode::kFlash) {
        StartFlash(true);
        break;
      }
    }
  } else if (!level && flashing_ && flashes_.back().by_strobe) {
    EndFlash(false);
  }
  // Sets the outputs for either edge. It cannot start a second flash by itself while the chip is
  // armed.
  Update();
}

void FlashChip::TxChanged(bool level) {
  if (!powered_) {
    return;
  }
  // The flag records that a burst met a flash; Update then lowers the current, or restores it when
  // the line falls.
  if (level && flashing_) {
    SetFlag(kind_.tx_flag, 0);
  }
  Update();
}

void FlashChip::SetFlag(const Flag& flag, unsigned output) {
  // An empty mask means that the chip has no such flag.
  if (flag.mask == 0) {
    return;
  }
  // A flag kept for each output is shifted by the output's number: the LM3566's LED short on
  // output 1 is 0x08 << 1 = 0x10.
  const uint8_t bits = flag.per_output ? static_cast<uint8_t>(flag.mask << output) : flag.mask;
  registers_[kind_.flags_register + flag.byte] |= bits;
}

// Clears the output enables and the trigger in the register itself, as the chip does, so a driver
// reads them back as off and has to write them again. Torch and strobe bits stay: on the LM3566,
// 0x8B becomes 0x08. The change does not appear in writes_.
void FlashChip::SwitchOff() {
  uint8_t& enable = registers_[kind_.enable_register];
  for (unsigned output = 0; output < kind_.outputs; ++output) {
    enable &= static_cast<uint8_t>(~kind_.output_enable[output]);
  }
  enable &= static_cast<uint8_t>(~kind_.trigger_bit);
  // Closes the record of a flash that a fault cut short, with timed_out left false. After EndFlash
  // there is nothing left to close.
  if (flashing_) {
    flashing_ = false;
    timeout_timer_.Cancel();
    flashes_.back().end = clock_.Now();
  }
}

// Does nothing without power or for an output that the chip does not have.
void FlashChip::InjectFault(FlashFault fault, unsigned output) {
  if (!powered_ || output >= kind_.outputs) {
    return;
  }
  if (IsThermistorFault(fault) && (registers_[kind_.ntc_register] & kind_.ntc_mask) == 0) {
    return;  // the thermistor comparator is off
  }
  Fault(fault, output);
}

void FlashChip::Fault(FlashFault fault, unsigned output) {
  // During a flash a timeout goes through EndFlash, which marks the record and flags each flashing
  // output; otherwise just the flag of the given output is set.
  if (fault == FlashFault::kTimeout && flashing_) {
    EndFlash(true);
  } else {
    SetFlag(kind_.fault_flags[Index(fault)], output);
  }
  // Follows every kind of fault, so the light stays off until a driver enables an output again.
  SwitchOff();
  Update();
}

// Replays the log up to and including the given time, then adds up the outputs wired to that LED;
// the LM3567 has two for each.
double FlashChip::CurrentAt(Time time, Led led) const {
  std::array<double, kMaxOutputs> milliamps{};
  for (const Level& level : timeline_) {
    if (level.time > time) {
      break;
    }
    milliamps[level.output] = level.milliamps;
  }
  double sum = 0;
  for (unsigned output = 0; output < kind_.outputs; ++output) {
    if (kind_.output_led[output] == led) {
      sum += milliamps[output];
    }
  }
  return sum;
}

// Gives 0 if the output was never in that mode.
double FlashChip::PeakMilliamps(unsigned output, LedMode mode) const {
  double peak = 0;
  for (const Level& level : timeline_) {
    if (level.output == output && level.mode == mode) {
      peak = std::max(peak, level.milliamps);
    }
  }
  return peak;
}

// Adds up the current of all outputs over the time from `from` to `to`: 1000 mA held for 0.1 s
// gives 100. An empty or reversed span gives 0.
double FlashChip::MilliampSeconds(Time from, Time to) const {
  std::array<double, kMaxOutputs> milliamps{};
  Time at = from;
  double sum = 0;
  // Adds the present levels from `at` to `until`, then moves on. For entries before `from` it adds
  // nothing, yet the loop still takes their levels, so a light that was already on counts from the
  // start.
  const auto carried = [&](Time until) {
    if (until > at) {
      for (const double each : milliamps) {
        sum += each * ToSeconds(until - at);
      }
      at = until;
    }
  };
  for (const Level& level : timeline_) {
    if (level.time >= to) {
      break;
    }
    carried(level.time);
    milliamps[level.output] = level.milliamps;
  }
  // The last levels hold up to the end of the span.
  carried(to);
  return sum;
}

LedMode FlashChip::ModeAt(Time time, Led led) const {
  std::array<LedMode, kMaxOutputs> modes{};
  for (const Level& level : timeline_) {
    if (level.time > time) {
      break;
    }
    modes[level.output] = level.mode;
  }
  LedMode brightest = LedMode::kOff;
  for (unsigned output = 0; output < kind_.outputs; ++output) {
    if (kind_.output_led[output] == led) {
      // std::max compares the enum's values, so the order of LedMode decides which mode wins when
      // two outputs share an LED.
      brightest = std::max(brightest, modes[output]);
    }
  }
  return brightest;
}

}  // namespace sim
