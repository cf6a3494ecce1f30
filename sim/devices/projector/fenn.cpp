/*
 * Models the chip as a register file with two inputs, the bus and the strobe. Bus bytes pass
 * through WriteByte() to Store() and through ReadByte() to Read(), which choose between the OTP
 * shadow, the test bank and the plain registers. Strobe edges may wait in a queue until RunEdges()
 * starts or ends a pulse, and the pulse feeds the heat model and the emission log. Faults enter by
 * Inject() or Latch() and can shut the chip down; ReadLatch() must then clear the groups
 * responsible before WriteEnable() takes effect.
 */
#include "sim/devices/projector/fenn.h"

#include <algorithm>
#include <cmath>

#include "irisk/abi/projector_module.h"
#include "sim/core/error.h"

namespace sim {
namespace {

namespace reg = irisk::projector::fenn;

/// Where each kind of fault latches: its group and bit.
struct FaultSite {
  Fenn::Fault fault;
  unsigned which;
  uint8_t group;
  uint8_t bit;
};
using enum Fenn::Fault;
// Each pair of fault and which must have one row, since Inject() takes the first match. A pair
// without a row fails there, except kDischarge, which Inject() handles before it searches.
constexpr FaultSite kFaultSites[] = {
    {kOverCurrent, 0, 0, 0},  {kOverCurrent, 1, 0, 1},    {kOverCurrent, 2, 0, 2},
    {kOverCurrent, 3, 0, 3},  {kOverCurrent, 4, 0, 4},    {kThrottle, 0, 1, 2},
    {kPhotoCurrent, 0, 1, 5}, {kCapacitance, 0, 1, 6},    {kTemperatureChip, 0, 1, 7},
    {kDutyCycle, 0, 2, 4},    {kDutyCycle, 1, 2, 6},      {kDutyCycle, 2, 3, 0},
    {kDutyCycle, 3, 3, 2},    {kSupplyThrottle, 0, 3, 4}, {kContinuity, 0, 4, 0},
    {kContinuity, 1, 4, 1},
};

constexpr bool IsLatch(uint8_t address) {
  return address >= reg::kFaultLatch0 && address < reg::kFaultLatch0 + 2 * reg::kFaultGroups &&
         (address - reg::kFaultLatch0) % 2 == 0;
}
constexpr bool IsMask(uint8_t address) {
  return address >= reg::kFaultMask0 && address < reg::kFaultMask0 + reg::kFaultGroups;
}
/// The identity, status and measurement registers below the page select.
constexpr bool IsReadOnly(uint8_t address) { return address < reg::kOtpPage || IsLatch(address); }

/// A 10-bit code, 0 for a reading that is not a number.
uint32_t Code(double value) {
  // NaN has to leave here, because converting it to an integer is undefined. The clamp below
  // starts at 1, so a real reading never yields the 0 that marks a missing one.
  if (std::isnan(value)) {
    return 0;
  }
  return static_cast<uint32_t>(std::clamp(std::round(value), 1.0, 1023.0));
}

/// The thermistor, 10 kOhm at 298 K with B = 3400, under its 8.5 kOhm pull-up.
uint32_t NtcCode(double celsius) {
  // Resistance falls as the temperature rises, and the code falls with it. At 25 degrees (298 K)
  // ohms is 10000, and 1024 * 10000 / 18500 = 553.51 rounds to 554.
  const double ohms = 10000 * std::exp(3400 * (1 / (celsius + 273) - 1.0 / 298));
  return Code(1024 * ohms / (ohms + 8500));
}
uint32_t DieCode(double celsius) { return Code(709 - 2.4213 * (celsius - 27)); }

/// Three codes packed at bits 0, 10 and 20 of a little-endian word.
uint8_t PackedByte(uint32_t first, uint32_t second, uint32_t third, unsigned byte) {
  // With first = 0x2C5 and second = 1 the word is 0x6C5: byte 0 is 0xC5, and byte 1 is 0x06, the
  // top two bits of first below the low six of second.
  const uint32_t word = first | second << 10 | third << 20;
  return static_cast<uint8_t>(word >> (8 * byte));
}

}  // namespace

std::array<uint8_t, 80> Fenn::DefaultOtp() {
  std::array<uint8_t, 80> otp{};
  SetLimitSteps(otp, 203, 203, 46);
  otp[63] = 0x03;
  constexpr uint8_t kSerial[] = {0x4A, 0x31, 0x52, 0x27, 0x10, 0x09, 0x64, 0x05, 0x19, 0x07};
  otp[10] = 0x80;
  otp[11] = kSerial[0];
  otp[24] = kSerial[1] & 0x3F;
  for (int i = 0; i < 8; ++i) {
    // These bytes run downwards: kSerial[2] lands in byte 23 and kSerial[9] in byte 16.
    otp[23 - i] = kSerial[2 + i];
  }
  return otp;
}

// Steps of 203 (0xCB), 203 and 46 (0x2E) on a zeroed image give 0xB0, 0xBC, 0xEC and 0x02 in bytes
// 53 to 56. The low nibble of byte 53 and the high nibble of byte 56 lie outside the three fields
// and are kept.
void Fenn::SetLimitSteps(std::array<uint8_t, 80>& otp, uint8_t m0, uint8_t m1, uint8_t k) {
  otp[53] = static_cast<uint8_t>((otp[53] & 0x0F) | (m0 & 0x0F) << 4);
  otp[54] = static_cast<uint8_t>(m0 >> 4 | (m1 & 0x0F) << 4);
  otp[55] = static_cast<uint8_t>(m1 >> 4 | (k & 0x0F) << 4);
  otp[56] = static_cast<uint8_t>((otp[56] & 0xF0) | k >> 4);
}

// Reads otp_ and not the shadow, so a change made through otp() counts here at once, without a
// reset.
std::array<double, 3> Fenn::LimitsMilliamps() const {
  const unsigned m0 = otp_[53] >> 4 | (otp_[54] & 0x0F) << 4;
  const unsigned m1 = otp_[54] >> 4 | (otp_[55] & 0x0F) << 4;
  const unsigned k = otp_[55] >> 4 | (otp_[56] & 0x0F) << 4;
  return {CurrentUa(0, static_cast<uint8_t>(m0)) / 1000.0,
          CurrentUa(1, static_cast<uint8_t>(m1)) / 1000.0,
          CurrentUa(2, static_cast<uint8_t>(k)) / 1000.0};
}

bool Fenn::Pulse::Lit() const {
  return std::ranges::any_of(current_ua, [](uint32_t current) { return current != 0; });
}

// wake_timer_ has nothing to do when it ends, because ready() only asks whether it is still
// running. Reset() runs with powered_ already true, so a new chip starts with its interrupt up.
Fenn::Fenn(Clock& clock, std::string name, Options options)
    : clock_(clock),
      name_(std::move(name)),
      options_(options),
      edge_timer_(clock, [this] { RunEdges(); }),
      wake_timer_(clock, [] {}),
      heat_(clock, options.heat) {
  strobe.OnChange([this](bool level) { Strobe(level); });
  Reset();
}

uint32_t Fenn::CurrentUa(unsigned channel, uint8_t code) {
  switch (channel) {
    case 0:
    case 1:
      return code * reg::kMainStepUa;
    case 2:
      // The comparison keeps the unsigned subtraction from wrapping: code 9 gives 74673, below the
      // offset of 81980, so the current is 0; code 10 gives 82970 - 81980 = 990 uA.
      return code * reg::kFloodStepUa > reg::kFloodOffsetUa
                 ? code * reg::kFloodStepUa - reg::kFloodOffsetUa
                 : 0;
    default:
      return code * reg::kAuxStepUa;
  }
}

void Fenn::Reset() {
  if (lit_) {
    EndPulse(true);
  }
  edges_.clear();
  edge_timer_.Cancel();
  wake_timer_.Cancel();
  registers_ = {};
  registers_[reg::kDevId] = static_cast<uint8_t>(options_.devid >> 8);
  registers_[reg::kDevId + 1] = static_cast<uint8_t>(options_.devid);
  registers_[reg::kDevId + 2] = options_.revision;
  registers_[reg::kOutputs] = 0x1F;
  test_bank_ = {};
  otp_shadow_ = otp_;
  // The masks were zeroed above, so this bit raises the interrupt at the end of the reset.
  // shut_by_ stays clear, so kEnable can be written without reading the latch first.
  latches_ = {reg::kPowerOnReset, 0, 0, 0, 0};
  shut_by_ = {};
  channel_pulses_ = {};
  enabled_ = false;
  halted_ = false;
  test_mode_ = false;
  strobes_ = 0;
  pointer_ = 0;
  written_ = 0;
  UpdateInterrupt();
}

void Fenn::SetPowered(bool on) {
  if (on == powered_) {
    return;
  }
  if (on) {
    // Must be set before Reset(), whose UpdateInterrupt() raises the line only when powered_ is
    // true.
    powered_ = true;
    writes_.clear();
    Reset();
    return;
  }
  if (lit_) {
    EndPulse(true);
  }
  edges_.clear();
  edge_timer_.Cancel();
  wake_timer_.Cancel();
  powered_ = false;
  interrupt.Lower();
}

uint8_t Fenn::device_state() const {
  // ShutDown() clears enabled_ as well, so without this test coming first a shut-down chip would
  // report kStandby.
  if (halted_) {
    return kShutDown;
  }
  if (!enabled_) {
    return kStandby;
  }
  if (!ready()) {
    return kWaking;
  }
  return lit_ ? kLit : kReady;
}

Time Fenn::Delay() const {
  // The count has 20 bits, low byte first; 12 counts at 12 MHz make 1 us.
  const uint32_t count = registers_[reg::kDelay] | registers_[reg::kDelay + 1] << 8 |
                         (registers_[reg::kDelay + 2] & 0x0F) << 16;
  return count * kSecond / options_.mclk_hz;
}

uint32_t Fenn::idle_voltage_mv() const { return 800 + 50 * registers_[reg::kIdleVoltage]; }

// The bus.

bool Fenn::Start(bool read) {
  if (!powered_) {
    return false;
  }
  if (!read) {
    written_ = 0;
  }
  return true;
}

bool Fenn::WriteByte(uint8_t byte) {
  if (written_++ == 0) {
    pointer_ = byte;
    return true;
  }
  Store(pointer_++, byte);
  return true;
}

uint8_t Fenn::ReadByte() { return Read(pointer_++); }

void Fenn::Stop() { written_ = 0; }

// Registers.

bool Fenn::ChannelSelected(unsigned channel) const {
  if (channel < 3) {
    return (registers_[reg::kChannelSelect] >> channel & 1) != 0;
  }
  const uint8_t bit = channel == 3 ? reg::kAuxSelectIout3 : reg::kAuxSelectIout4;
  return (registers_[reg::kAuxSelect] & bit) != 0;
}

uint8_t Fenn::Measurement(uint8_t address) const {
  const double rise = heat_.Rise();
  Temperatures t = temperatures_;
  for (double* reading :
       {&t.ntc_standby, &t.ntc_idle, &t.ntc_active, &t.die_standby, &t.die_idle, &t.die_active}) {
    *reading += rise;
  }
  if (address >= reg::kDieTemperature && address < reg::kDieTemperature + 4) {
    return PackedByte(DieCode(t.die_active), DieCode(t.die_standby), DieCode(t.die_idle),
                      address - reg::kDieTemperature);
  }
  if (address >= reg::kNtcTemperature && address < reg::kNtcTemperature + 4) {
    return PackedByte(NtcCode(t.ntc_standby), NtcCode(t.ntc_idle), NtcCode(t.ntc_active),
                      address - reg::kNtcTemperature);
  }
  if (address >= reg::kPulseCounts && address < reg::kPulseCounts + 3) {
    // Only six bits show, so the count reads 0 again at the 64th pulse. The stored byte wraps at
    // 256, a multiple of 64, which leaves the visible sequence unbroken.
    return channel_pulses_[address - reg::kPulseCounts] & 0x3F;
  }
  switch (address) {
    case reg::kDeviceState:
      return device_state();
    case reg::kStrobeCount:
      return static_cast<uint8_t>((strobes_ & 0x3F) << 2);
    default:
      return registers_[address];
  }
}

uint8_t Fenn::Read(uint8_t address) {
  // The OTP window and the test bank overlap from 0xC0 up; testing the page first lets the OTP win
  // when both are open.
  if (registers_[reg::kOtpPage] == 1 && address >= reg::kOtpWindow) {
    return otp_shadow_[address - reg::kOtpWindow];
  }
  if (test_mode_ && (registers_[reg::kTestBank] & 1) != 0 && address >= 0xC0) {
    return test_bank_[address - 0xC0];
  }
  if (IsLatch(address)) {
    return ReadLatch((address - reg::kFaultLatch0) / 2);
  }
  if (address == reg::kChannelSelectC) {
    const bool in_use = (registers_[reg::kContextAEnable] & 1) != 0;
    return registers_[address] | (in_use ? reg::kContextAInUse : 0);
  }
  if (address == reg::kTestAccess) {
    return 0;
  }
  return Measurement(address);
}

uint8_t Fenn::ReadLatch(unsigned group) {
  const uint8_t value = latches_[group];
  // Clearing shut_by_ with the latch is what lets WriteEnable() go ahead, but the chip stays
  // halted_ until that write comes.
  latches_[group] = 0;
  shut_by_[group] = false;
  UpdateInterrupt();
  return value;
}

void Fenn::Store(uint8_t address, uint8_t value) {
  // Such a write vanishes: it is neither logged in writes_ nor counted in refused_.
  if (IsReadOnly(address)) {
    return;
  }
  const bool otp_page = registers_[reg::kOtpPage] == 1 && address >= reg::kOtpWindow;
  if (otp_page && address != reg::kTestBank) {
    if (!test_mode_) {
      ++refused_;
      return;
    }
    otp_shadow_[address - reg::kOtpWindow] = value;
  } else if (address == reg::kTestAccess) {
    test_mode_ = value == reg::kTestModeCode;
  } else if (test_mode_ && (registers_[reg::kTestBank] & 1) != 0 && address >= 0xC0) {
    test_bank_[address - 0xC0] = value;
  } else if (address == reg::kEnable) {
    WriteEnable(value);
  } else {
    registers_[address] = value;
  }
  writes_.push_back({clock_.Now(), address, value});
  if (IsMask(address)) {
    // A mask write moves only the line. Unmasking a bit that is already latched raises the
    // interrupt but does not shut the chip down, which only Latch() does.
    UpdateInterrupt();
  }
  if (address == reg::kContextAEnable && (value & 1) == 0 && lit_) {
    EndPulse(true);
  }
}

void Fenn::WriteEnable(uint8_t value) {
  if (halted_ && std::ranges::any_of(shut_by_, [](bool shut) { return shut; })) {
    return;  // not taken until the faults have been read
  }
  // Any value taken here ends the shut-down state; one other than kEnableKey leaves the chip in
  // standby.
  halted_ = false;
  registers_[reg::kEnable] = value;
  const bool was_enabled = enabled_;
  enabled_ = value == reg::kEnableKey;
  // Writing the key again while enabled does not restart the wake time.
  if (enabled_ && !was_enabled) {
    wake_timer_.Start(kWakeTime);
  }
  if (!enabled_) {
    wake_timer_.Cancel();
    if (lit_) {
      EndPulse(true);
    }
  }
}

// Faults.

void Fenn::UpdateInterrupt() {
  bool raised = false;
  for (unsigned group = 0; group < reg::kFaultGroups; ++group) {
    raised = raised || (latches_[group] & ~registers_[reg::kFaultMask0 + group]) != 0;
  }
  interrupt.Set(powered_ && raised);
}

void Fenn::ShutDown() {
  halted_ = true;
  enabled_ = false;
  wake_timer_.Cancel();
  registers_[reg::kEnable] = 0;
  if (lit_) {
    EndPulse(true);
  }
}

void Fenn::Latch(unsigned group, uint8_t bits) {
  if (!powered_ || group >= reg::kFaultGroups || bits == 0) {
    return;
  }
  latches_[group] |= bits;
  // Only the bits passed in are tested, not those latched earlier. With mask 0x01, bits 0x03 leave
  // 0x02 and shut the chip down, even from standby, while bits 0x01 are only latched.
  if ((bits & ~registers_[reg::kFaultMask0 + group]) != 0) {
    shut_by_[group] = true;
    ShutDown();
  }
  UpdateInterrupt();
}

void Fenn::Inject(Fault fault, unsigned which, uint16_t detail) {
  if (!powered_) {
    return;
  }
  if (fault == Fault::kDischarge) {
    Reset();
    return;
  }
  const auto site = std::ranges::find_if(kFaultSites, [fault, which](const FaultSite& row) {
    return row.fault == fault && row.which == which;
  });
  if (site == std::end(kFaultSites)) {
    Fail("{}: no fault {} of kind {}", name_, which, static_cast<int>(fault));
  }
  const uint8_t bit = static_cast<uint8_t>(1u << site->bit);
  const auto word = [this](uint8_t address, uint16_t value) {
    registers_[address] = static_cast<uint8_t>(value);
    registers_[address + 1] = static_cast<uint8_t>(value >> 8);
  };
  if (fault == Fault::kThrottle) {
    word(reg::kStatusWordC, detail);
  } else if (fault == Fault::kSupplyThrottle) {
    word(reg::kStatusWordA, detail);
  } else if (fault == Fault::kContinuity) {
    registers_[reg::kCcState] = bit;
    registers_[reg::kCcDetail] = bit;
    registers_[reg::kCcStatus] = detail != 0 ? static_cast<uint8_t>(detail) : 1;
  }
  Latch(site->group, bit);
}

// Firing.

void Fenn::Strobe(bool level) {
  if (!powered_) {
    return;
  }
  const Time delay = Delay();
  // An edge without delay still queues behind any that are pending, because edges take effect in
  // the order they arrived.
  if (delay == 0 && edges_.empty()) {
    edges_.push_back({clock_.Now(), level});
    RunEdges();
    return;
  }
  // While kDelay stays the same, both edges shift equally and the width is kept: a strobe high
  // from 100 to 150 us with a 10 us delay fires from 110 to 160 us.
  edges_.push_back({clock_.Now() + delay, level});
  if (!edge_timer_.IsRunning()) {
    edge_timer_.StartAt(edges_.front().at);
  }
}

void Fenn::RunEdges() {
  const Time now = clock_.Now();
  while (!edges_.empty() && edges_.front().at <= now) {
    const Edge edge = edges_.front();
    edges_.pop_front();
    if (edge.rise) {
      BeginPulse();
    } else if (lit_) {
      EndPulse(false);
    }
  }
  if (!edges_.empty()) {
    edge_timer_.StartAt(edges_.front().at);
  }
}

void Fenn::BeginPulse() {
  // A rising edge refused here is lost, not held: if the chip becomes ready while the strobe is
  // still high, it waits for the next rise.
  if (lit_ || !ready() || (registers_[reg::kContextAEnable] & 1) == 0) {
    return;
  }
  pulse_ = {.start = clock_.Now(), .width = 0, .current_ua = {}, .code = {}, .cut = false};
  for (unsigned channel = 0; channel < kChannels; ++channel) {
    const uint8_t code = channel < 3 ? registers_[reg::kCurrentCode0 + channel]
                                     : registers_[reg::kAuxCode3 + channel - 3];
    const bool output = (registers_[reg::kOutputs] >> channel & 1) != 0;
    pulse_.code[channel] = code;
    pulse_.current_ua[channel] = ChannelSelected(channel) && output ? CurrentUa(channel, code) : 0;
    if (channel < 3 && pulse_.current_ua[channel] != 0) {
      ++channel_pulses_[channel];
    }
  }
  double watts = 0;
  for (unsigned channel = 0; channel < kChannels; ++channel) {
    const double amperes = pulse_.current_ua[channel] / 1e6;
    watts += amperes * kForwardVolts;
    // An id is stored only for a channel with current, and EndPulse() uses the same condition, so
    // each Begin() is paired with an End(). For that, emissions must keep pointing to the same log
    // while a pulse is lit.
    if (emissions != nullptr && amperes > 0) {
      emission_ids_[channel] = emissions->Begin(name_, channel, pulse_.code[channel],
                                                pulse_.current_ua[channel] / 1000.0);
    }
  }
  heat_.SetPower(watts);
  ++strobes_;
  lit_ = true;
  clock_.Trace(name_, "pulse {} {} {} {} {} uA", pulse_.current_ua[0], pulse_.current_ua[1],
               pulse_.current_ua[2], pulse_.current_ua[3], pulse_.current_ua[4]);
}

// Callers check lit_ first; without a pulse under way this would append the last one to pulses_
// again.
void Fenn::EndPulse(bool cut) {
  pulse_.width = clock_.Now() - pulse_.start;
  pulse_.cut = cut;
  pulses_.push_back(pulse_);
  lit_ = false;
  heat_.SetPower(0);
  for (unsigned channel = 0; channel < kChannels; ++channel) {
    if (emissions != nullptr && pulse_.current_ua[channel] != 0) {
      emissions->End(emission_ids_[channel]);
    }
  }
}

Fenn::Pulse Fenn::Current() const {
  Pulse pulse = pulse_;
  pulse.width = lit_ ? clock_.Now() - pulse_.start : 0;
  return pulse;
}

}  // namespace sim
