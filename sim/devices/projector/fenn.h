// Fenn, the emitter chip of the dot and flood projector: a pulsed laser driver with three main
// current channels (iout0, iout1 dot; iout2 flood) and two auxiliary ones (iout3, iout4), on I2C at
// 0x55 with the registers of irisk/abi/projector_module.h.
//
// Firing. The chip is in standby until kEnable is written kEnableKey; any other value there sends
// it back. Enabled, it wakes for kWakeTime and is then ready: each rising edge of the strobe input
// starts a pulse kDelay MCLK counts later, and the pulse lasts as long as the strobe stayed high:
// the sensor's strobe output is high while it exposes, so the pulse width is the exposure. A pulse
// is fired only with context A enabled (kContextAEnable bit 0); its currents are taken from the
// registers at its start:
//   iout0, iout1  code x 9860 uA       when kChannelSelect bit 0, 1 is set
//   iout2         code x 8297 - 81980 uA (0 below)   when kChannelSelect bit 2 is set
//   iout3, iout4  code x 5254 uA       when kAuxSelect bit 5, 4 is set
// and each only when its bit of kOutputs is set. Every pulse fired counts in kStrobeCount (bits
// 2-7) and goes into the timeline, also one whose currents are all 0; each channel that lit counts
// in its kPulseCounts byte. Leaving the enabled state, by a write or a fault, ends a pulse at once.
//
// Device state (kDeviceState): 0x10 standby, 0x30 waking, 0x38 ready, 0x3C while a pulse is under
// way, 0x24 shut down by a fault. A shut-down chip stays so until kEnable is written again once
// every latch group that shut it down has been read; a write of kEnableKey before that is not
// taken.
//
// Faults. Five latch groups (kFaultLatch0 + 2i) keep their bits until read; a read returns and
// clears the group. A bit that is not masked (kFaultMask0 + i) raises the interrupt output and
// shuts the chip down; a masked one only latches. The interrupt stays up while an unmasked bit is
// latched. Each kind of fault that Inject() sets, and where (ours where the drivers do not say):
//   over-current on channel c     group 0 bit c (c = 0..4)
//   throttle                      group 1 bit 2, with status word 0x0C (low byte first)
//   photodiode current            group 1 bit 5
//   capacitance alarm             group 1 bit 6
//   temperature-chip alarm        group 1 bit 7
//   duty cycle, n = 0..3          group 2 bit 4, group 2 bit 6, group 3 bit 0, group 3 bit 2
//   supply throttle               group 3 bit 4, with status word 0x0A (low byte first)
//   continuity (open, short)      group 4 bit 0 or 1, with CC state, CC detail and CC status
//   electrostatic discharge       the chip resets, as at power-on
// Every reset of the chip (power-on, discharge) forgets the registers, masks included, and
// latches kPowerOnReset in group 0, so the interrupt is up until that bit is masked or read.
//
// Temperatures. kNtcTemperature holds three 10-bit codes of the module's thermistor (standby,
// idle, active; packed as b0 | b1 << 8 | b2 << 16 | b3 << 24 with code 0 in bits 0-9, 1 in 10-19
// and 2 in 20-29), the thermistor (10 kOhm at 298 K, B = 3400) under an 8.5 kOhm pull-up read on
// 1024 steps: code = 1024 R / (R + 8500). kDieTemperature holds the die's, in the order active,
// standby, idle, as code = 709 - 2.4213 (T - 27). A reading that is not a number gives code 0.
//
// Heating. Each reading is the temperature that SetTemperatures() gives it (the module in its
// surroundings) plus the module's rise: the emitters turn their drive into heat, every lit
// channel kForwardVolts x its current while it is lit, into one thermal mass (Options::heat, ours)
// that every sensor of the module shares. A pulse train heats by its mean power. Each lit channel
// also goes into the board's emission log, when one is given, as an emission of its current.
//
// The delay counts cycles of MCLK, the clock that the board gives the chip (Options::mclk_hz).
// The second delay and the idle voltage are kept and shown; they shape nothing in this model.
//
// OTP. Unless a test sets its own, the module's programmed data is DefaultOtp(): current limits of
// 2002, 2002 and 299 mA for iout0, iout1 and iout2 (bytes 53-56: the 8-bit step counts m0, m1 and
// k in nibbles, m0 low nibble in byte 53 bits 4-7 and high nibble in byte 54 bits 0-3, m1 in byte
// 54 bits 4-7 and byte 55 bits 0-3, k in byte 55 bits 4-7 and byte 56 bits 0-3; a limit is its
// steps' current, in the channel's own steps), hardware version 3 (byte 63) and
// a serial number in bytes 10, 11 and 16-24. With kOtpPage 1, registers 0xB0-0xFF read the 80
// programmed bytes. In the test mode (kTestModeCode at kTestAccess) writes there change them until
// the next reset, kTestBank aside, which is always the test-bank switch; outside the test mode such
// writes are refused. In the test mode with kTestBank bit 0 set, registers 0xC0-0xFF of page 0 are
// the chip's test registers, which keep what is written and shape nothing here.
//
// Registers below kOtpPage are read only; the rest of page 0 keeps what is written.
//
// The chip answers nothing while it has no power, and forgets everything but its OTP.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/signal.h"
#include "sim/devices/buses/targets.h"
#include "sim/devices/emission/emission_log.h"
#include "sim/devices/emission/thermal_body.h"

namespace sim {

class Fenn final : public I2cTarget {
 public:
  static constexpr unsigned kChannels = 5;
  static constexpr uint8_t kStandby = 0x10;
  static constexpr uint8_t kWaking = 0x30;
  static constexpr uint8_t kReady = 0x38;
  static constexpr uint8_t kLit = 0x3C;
  static constexpr uint8_t kShutDown = 0x24;
  static constexpr Time kWakeTime = 2 * kMillisecond;  // ours

  struct Options {
    uint16_t devid = 0x01B6;
    uint8_t revision = 0x21;  // ours
    uint32_t mclk_hz = 12'000'000;
    /// The module's thermal mass, ours: 40 K for a steady watt, settling over seconds.
    ThermalBody::Parameters heat = {};
  };
  /// What a lit emitter turns into heat, per ampere of drive. Ours.
  static constexpr double kForwardVolts = 2.2;

  /// One pulse as the chip fired it.
  struct Pulse {
    Time start;
    Time width;
    std::array<uint32_t, kChannels> current_ua;  // iout0..iout4
    std::array<uint8_t, kChannels> code;         // the code register of each channel
    bool cut;                                    // ended early, by a disable or a fault
    bool Lit() const;
    bool operator==(const Pulse&) const = default;
  };

  /// One byte that a write stored, with the time it arrived.
  struct Write {
    Time time;
    uint8_t reg;
    uint8_t value;
    bool operator==(const Write&) const = default;
  };

  struct Temperatures {
    double ntc_standby = 30, ntc_idle = 31, ntc_active = 35;
    double die_standby = 30, die_idle = 31, die_active = 35;
  };

  enum class Fault {
    kOverCurrent,  // which = the channel, 0..4
    kThrottle,     // detail = status word 0x0C
    kPhotoCurrent,
    kCapacitance,
    kTemperatureChip,
    kDutyCycle,       // which = 0..3
    kSupplyThrottle,  // detail = status word 0x0A
    kContinuity,      // which = 0 open, 1 short; detail = CC status (1 when 0)
    kDischarge,
  };

  Fenn(Clock& clock, std::string name, Options options);
  Fenn(Clock& clock, std::string name) : Fenn(clock, name, Options()) {}

  // On I2C.
  bool Start(bool read) override;
  bool WriteByte(uint8_t byte) override;
  uint8_t ReadByte() override;
  void Stop() override;

  /// Input: the trigger, high while the sensor exposes.
  Signal strobe;
  /// Output: up while an unmasked fault is latched. On the board it reaches the platform's
  /// external line 14 through a GPIO input.
  Signal interrupt;

  /// Without power it answers nothing and forgets its registers; power brings the reset values.
  void SetPowered(bool on);
  bool powered() const { return powered_; }

  static std::array<uint8_t, 80> DefaultOtp();
  /// Programs the limit fields of an image: step counts for iout0, iout1 and iout2.
  static void SetLimitSteps(std::array<uint8_t, 80>& otp, uint8_t m0, uint8_t m1, uint8_t k);
  /// The currents, in milliamperes, that the programmed image rates iout0, iout1 and iout2 for.
  std::array<double, 3> LimitsMilliamps() const;

  /// Where each lit channel is logged; none when null.
  EmissionLog* emissions = nullptr;
  /// The module's thermal mass, which every temperature reading shares.
  ThermalBody& heat() { return heat_; }
  const ThermalBody& heat() const { return heat_; }

  /// The programmed OTP, registers 0xB0-0xFF of page 1. Kept without power; a change shows from
  /// the next reset.
  std::array<uint8_t, 80>& otp() { return otp_; }
  void SetTemperatures(const Temperatures& temperatures) { temperatures_ = temperatures; }

  /// Latches the fault's bits, with what it brings, as the table above says.
  void Inject(Fault fault, unsigned which = 0, uint16_t detail = 0);
  /// Latches any bits of one group.
  void Latch(unsigned group, uint8_t bits);

  // What it has done.

  /// Pulses that have ended, in order.
  const std::vector<Pulse>& pulses() const { return pulses_; }
  /// The pulse under way, if any (its width so far).
  bool lit() const { return lit_; }
  Pulse Current() const;
  /// Pulses fired since power came.
  uint32_t strobes() const { return strobes_; }
  /// Every byte that a write stored since power came, refused ones aside, in order.
  const std::vector<Write>& writes() const { return writes_; }
  uint64_t refused_writes() const { return refused_; }

  uint8_t device_state() const;
  bool enabled() const { return enabled_; }
  bool ready() const { return enabled_ && !wake_timer_.IsRunning(); }
  bool test_mode() const { return test_mode_; }
  /// A register of page 0 as it holds it, without the side effects of a read.
  uint8_t Register(uint8_t reg) const { return registers_[reg]; }
  uint8_t LatchedFaults(unsigned group) const { return latches_.at(group); }
  uint32_t idle_voltage_mv() const;
  /// The delay from a strobe's rising edge to its pulse.
  Time Delay() const;
  /// The current of a channel's code, in microamperes.
  static uint32_t CurrentUa(unsigned channel, uint8_t code);

 private:
  struct Edge {
    Time at;
    bool rise;
  };

  void Reset();
  uint8_t Read(uint8_t reg);
  void Store(uint8_t reg, uint8_t value);
  void Strobe(bool level);
  void RunEdges();
  void BeginPulse();
  void EndPulse(bool cut);
  void WriteEnable(uint8_t value);
  void ShutDown();
  uint8_t ReadLatch(unsigned group);
  void UpdateInterrupt();
  uint8_t Measurement(uint8_t reg) const;
  bool ChannelSelected(unsigned channel) const;

  Clock& clock_;
  std::string name_;
  Options options_;
  bool powered_ = true;
  std::array<uint8_t, 256> registers_{};
  std::array<uint8_t, 64> test_bank_{};  // 0xC0-0xFF in the test bank
  std::array<uint8_t, 80> otp_ = DefaultOtp();
  std::array<uint8_t, 80> otp_shadow_{};
  std::array<uint8_t, 5> latches_{};
  std::array<bool, 5> shut_by_{};  // groups whose latch shut the chip down, not yet read
  std::array<uint8_t, 3> channel_pulses_{};
  bool enabled_ = false;
  bool halted_ = false;  // shut down by a fault until enabled again
  bool test_mode_ = false;
  uint8_t pointer_ = 0;
  unsigned written_ = 0;
  Temperatures temperatures_;
  std::deque<Edge> edges_;
  Timer edge_timer_;
  Timer wake_timer_;
  bool lit_ = false;
  Pulse pulse_{};
  uint32_t strobes_ = 0;
  std::vector<Pulse> pulses_;
  std::array<EmissionLog::Id, kChannels> emission_ids_{};
  ThermalBody heat_;
  std::vector<Write> writes_;
  uint64_t refused_ = 0;
};

}  // namespace sim
