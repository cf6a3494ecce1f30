// An LED flash driver chip on I2C, as a camera module's strobe carries it: the LM3566, with two
// outputs (a cool and a warm LED), and the LM3567, with four (outputs 1 and 2 light the cool pair,
// 3 and 4 the warm pair). The two differ only in the rows of `FlashChip::Kind`.
//
// Registers are 8 bits at one-byte addresses; a write or a read steps the address after each
// byte, so that a burst reaches consecutive registers. Each written byte takes effect as it
// arrives, at the moment the bus delivers it.
//
// What the outputs do, from the registers:
// - An output is lit only while its bit in the enable register is set.
// - LM3566: the enable register's torch bit (0x08) puts every enabled output in torch mode; with
//   it clear, enabled outputs are in flash mode. LM3567: the mode register 0x02 holds two bits an
//   output (output 1 in bits 1..0): 0b10 torch, 0b11 flash, anything else off.
// - Torch mode lights at once and stays, at the output's torch code.
// - Flash mode lights at the output's flash code. With the strobe bit set (LM3566 0x20, LM3567
//   0x40 of the enable register) and no trigger, the flash is armed: a rising edge on STROBE
//   starts it and it lasts while STROBE stays high. Otherwise it starts as it is enabled (the
//   LM3566 needs its trigger bit 0x80 for that) and runs until the time-out; the chip then clears
//   the trigger bit and the outputs' enable bits.
// - Every flash ends at the time-out at the latest, which sets the time-out flag.
// - While TX is high a flash falls back to the outputs' torch currents and the TX flag is set.
// - Current in mA = code x step + offset (kind's torch and flash rows); code 0 on an enabled output
//   still gives the offset.
// Two monitors watch while any output is lit: NTC protection trips (as an NTC short) when the
// thermistor's voltage is below its threshold, as a hot LED pulls it down; the input-voltage
// flash monitor, while it is on, trips when the input is below its threshold during a flash.
// Faults set their flag bits and switch every output off, clearing the enable bits, as the chip
// drops to standby; the thermistor faults act only while NTC protection is enabled. The LM3566
// clears each flag byte as it is read; the LM3567 keeps its flags until power goes.
//
// Without power the chip answers nothing and forgets its registers; power brings the power-on
// values back (the power-on register reads 0x80 until written).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/signal.h"
#include "sim/devices/buses/targets.h"

namespace sim {

enum class Led : uint8_t { kCool, kWarm };
enum class LedMode : uint8_t { kOff, kTorch, kFlash };

/// What a test can make the chip suffer.
enum class FlashFault : uint8_t {
  kOverTemperature,  // the die's thermal shutdown
  kNtcShort,         // the LED thermistor below its threshold (hot) or shorted
  kNtcOpen,          // the LED thermistor open
  kLedShort,         // one output's LED shorted
  kOverVoltage,      // the boost output over its limit
  kTimeout,          // as if the flash time-out had run out
  kInputVoltage,     // the input-voltage flash monitor tripped
};

class FlashChip final : public I2cTarget {
 public:
  static constexpr unsigned kMaxOutputs = 4;
  static constexpr uint8_t kPowerOnValue = 0x80;

  /// Where a fault shows: a byte from the first flag register, and its bits. A per-output flag
  /// has its bits shifted left by the output's number.
  struct Flag {
    uint8_t byte = 0;
    uint8_t mask = 0;  // 0: the chip has no such flag
    bool per_output = false;
  };

  /// A voltage threshold in a register field: base + code x step, code = (value >> shift) & mask.
  struct Threshold {
    uint8_t reg;
    uint8_t shift;
    uint8_t mask;
    double base_mv;
    double step_mv;
  };

  /// One chip type: its registers and its rules as data.
  struct Kind {
    std::string_view name;
    uint8_t address;  // 7 bits
    uint8_t power_on_register;
    uint8_t identity_register;
    uint8_t identity;  // at power-on; the constructor can give another
    unsigned outputs;
    std::array<Led, kMaxOutputs> output_led;
    uint8_t enable_register;
    std::array<uint8_t, kMaxOutputs> output_enable;  // bits in the enable register
    std::array<uint8_t, kMaxOutputs> flash_code;     // registers
    std::array<uint8_t, kMaxOutputs> torch_code;
    uint8_t code_mask;
    double torch_step_ma, torch_offset_ma;
    double flash_step_ma, flash_offset_ma;
    uint8_t torch_bit;      // in the enable register; 0 when a mode register says
    uint8_t mode_register;  // two bits an output; 0 when the torch bit says
    uint8_t trigger_bit;    // in the enable register; 0: an unarmed flash starts as enabled
    uint8_t strobe_bit;     // in the enable register
    uint8_t ntc_register;
    uint8_t ntc_mask;  // NTC protection is on while any of these bits is set
    Threshold ntc_threshold;
    Threshold input_threshold;
    uint8_t input_monitor_mask;  // in the input threshold's register: the monitor is on
    uint8_t fine_input_from;     // identity from which the input monitor steps finer; 0 never
    double fine_input_step_mv;
    uint8_t timeout_register;
    uint8_t timeout_mask;
    Time timeout_step;  // flash time-out = code x step, code 0 counting as 1
    uint8_t flags_register;
    uint8_t flag_bytes;
    bool flags_clear_on_read;
    Flag tx_flag;
    std::array<Flag, 7> fault_flags;  // by FlashFault
  };
  static const Kind kLm3566;
  static const Kind kLm3567;

  /// An output's light from `time` on, until its next entry.
  struct Level {
    Time time;
    unsigned output;
    Led led;
    LedMode mode;
    double milliamps;
    bool operator==(const Level&) const = default;
  };
  /// One flash, from its start to its end (kNever while it lasts).
  struct Flash {
    Time start;
    Time end;
    bool by_strobe;  // started by a STROBE edge, not by the enable write
    bool timed_out;
  };
  /// One byte that a write stored, with the moment it arrived.
  struct Write {
    Time time;
    uint8_t reg;
    uint8_t value;
    bool operator==(const Write&) const = default;
  };

  /// `address` 0 takes the kind's; `identity` 0 takes the kind's.
  FlashChip(Clock& clock, const Kind& kind, uint8_t address = 0, uint8_t identity = 0);

  // On I2C.
  bool Start(bool read) override;
  bool WriteByte(uint8_t byte) override;
  uint8_t ReadByte() override;
  void Stop() override;

  const Kind& kind() const { return kind_; }
  uint8_t address() const { return address_; }

  /// The chip's inputs: connect the sensor's strobe output to `strobe()`, a modem's transmit
  /// line to `tx()`.
  Signal& strobe() { return strobe_; }
  Signal& tx() { return tx_; }

  /// Without power it answers nothing, goes dark and forgets its registers. On at construction.
  void SetPowered(bool on);
  bool powered() const { return powered_; }

  /// Sets the fault's flag bits and switches the outputs off. `output` names the shorted LED.
  void InjectFault(FlashFault fault, unsigned output = 0);
  /// What the monitors see: the battery's voltage at the chip's input, and the voltage across
  /// the LED's thermistor, which falls as the LED heats.
  void SetInputVoltage(double millivolts);
  void SetNtcVoltage(double millivolts);
  /// The thresholds that the registers hold, in mV.
  double NtcThreshold() const;
  double InputThreshold() const;

  /// The register as it stands, without the side effects of a read.
  uint8_t Register(uint8_t reg) const { return registers_[reg]; }
  /// The flash time-out that the registers hold.
  Time FlashTimeout() const;

  /// Every change of an output's light since construction, in order.
  const std::vector<Level>& timeline() const { return timeline_; }
  const std::vector<Flash>& flashes() const { return flashes_; }
  /// What the LEDs of one colour emit together at a moment, from the timeline.
  double CurrentAt(Time time, Led led) const;
  /// The brightest mode among the LEDs of one colour at a moment.
  LedMode ModeAt(Time time, Led led) const;
  /// The highest current that one output has carried in a mode, in mA; 0 if never in it. The
  /// judge of a driver's per-output limits, such as the torch's.
  double PeakMilliamps(unsigned output, LedMode mode) const;
  /// What all the outputs carried together from one moment to another, in mA s: the light that
  /// the LEDs gave meanwhile, from the timeline.
  double MilliampSeconds(Time from, Time to) const;
  /// Every byte that a write stored since power came, in order.
  const std::vector<Write>& writes() const { return writes_; }

 private:
  struct Output {
    LedMode mode = LedMode::kOff;
    double milliamps = 0;
  };

  void PowerOnValues();
  void Store(uint8_t reg, uint8_t value);
  /// What the registers and the flash's state give each output now; logs every change.
  void Update();
  LedMode RequestedMode(unsigned output) const;
  bool FlashIsArmed() const;
  void StartFlash(bool by_strobe);
  void EndFlash(bool timed_out);
  void StrobeChanged(bool level);
  void TxChanged(bool level);
  void Fault(FlashFault fault, unsigned output);
  /// Trips a monitor whose voltage is under its threshold while the LEDs are lit.
  void Watch();
  void SetFlag(const Flag& flag, unsigned output);
  /// The chip drops to standby: enable bits clear, any flash over.
  void SwitchOff();

  Clock& clock_;
  const Kind& kind_;
  uint8_t address_;
  uint8_t identity_;
  std::array<uint8_t, 256> registers_{};
  bool powered_ = true;
  unsigned written_ = 0;  // bytes since a write's start
  uint8_t pointer_ = 0;
  bool flashing_ = false;
  double input_mv_ = 3800;  // ours: a charged cell
  double ntc_mv_ = 1000;    // ours: a cool LED, above every threshold the registers can hold
  Signal strobe_;
  Signal tx_;
  Timer timeout_timer_;
  std::array<Output, kMaxOutputs> outputs_{};
  std::vector<Level> timeline_;
  std::vector<Flash> flashes_;
  std::vector<Write> writes_;
};

}  // namespace sim
