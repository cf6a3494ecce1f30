// The Harro camera power-management chip, an SPMI slave with 16-bit register addresses: 32 pins
// (0-3 and their clock outputs, 4-16 configurable with interrupts, 17-31 the rails' enables),
// programmable voltages on outputs 17-26, an ADC that measures what the outputs give, a test mode
// behind an access code that guards the power slots and the bridges' I2C configuration, and four
// I2C bridges.
//
// It is held in reset while its reset pin is low and answers nothing then. Released, it boots and
// reaches the idle state, which it reports on vector 228; writing 0 to the activity control makes
// it active, reported on vector 224. Its boot loads the pins' configuration from its
// one-time-programmed memory: the pins that a board drives from it among 4-16 come up as outputs,
// driven low, and the rest as inputs. The firmware reads that configuration and keeps it when it
// sets a level.
//
// Every change of a pin's level, an output's voltage code, a clock output and a power slot is
// recorded in order, with the time, so that a test can check a board's power sequence.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/harro/harro_bridge.h"
#include "sim/devices/spmi/spmi_block.h"

namespace sim {

class HarroPmu final : public SpmiSlave {
 public:
  /// Revision codes: 0x00 and 0x81 are A0, 0x10 and 0xC9 B0.
  static constexpr uint8_t kA0 = 0x00, kB0 = 0x10;
  static constexpr unsigned kSlave = 9;
  static constexpr unsigned kPins = 32;
  static constexpr unsigned kBridges = 4;
  static constexpr unsigned kIdleVector = 228, kActiveVector = 224;
  // Ours: how long it takes to boot out of reset, to become active, and to convert.
  static constexpr Time kBootTime = 2 * kMillisecond;
  static constexpr Time kActivationTime = kMillisecond;
  static constexpr Time kConversionTime = 200 * kMicrosecond;
  /// Ours: the ADC's trim word, which also sets the temperature channels' zero.
  static constexpr uint16_t kTrimWord = 0x0800;
  /// Ours: outputs 27 and 28 have no voltage register; they give this.
  static constexpr double kFixedOutputMillivolts = 1800;

  struct Change {
    enum Kind { kPin, kVoltage, kClock, kSlot };
    Time time;
    Kind kind;
    unsigned index;         // pin, output or clock output
    uint32_t value;         // level; voltage code; clock register; slot
    double millivolts = 0;  // of a voltage code
    /// "pin 21 on", "output 18 1950 mV", "clock 2 0x09", "pin 9 slot 1".
    std::string Text() const;
  };

  HarroPmu(Clock& clock, uint8_t revision, uint8_t otp_trim = 0);

  /// The chip raises a vector on its SPMI bus.
  std::function<void(unsigned vector)> raise_vector;
  /// Hears of each change as it is recorded.
  std::function<void(const Change&)> on_change;

  /// The pins among 4-16 that the one-time-programmed memory makes outputs, a bit for each pin.
  /// Set before the chip leaves reset; each boot configures them again.
  uint32_t otp_outputs = 0;

  /// The reset pin: low holds the chip in reset, and a rise boots it.
  void SetReset(bool released);
  bool IsB0() const { return revision_ == 0x10 || revision_ == 0xC9; }
  bool IsIdle() const { return state_ == State::kIdle; }
  bool IsActive() const { return state_ == State::kActive; }

  /// The level that the chip drives on a pin, or that is driven into an input.
  bool PinLevel(unsigned pin) const;
  /// An outside level on one of pins 4-16 set as inputs; a rise latches its interrupt.
  void SetInput(unsigned pin, bool level);
  /// What an output gives now: its voltage while its pin is on, else 0.
  double OutputMillivolts(unsigned output) const;

  /// What the ADC measures on its other channels, in millivolts, milliamperes or degrees.
  std::map<unsigned, double> inputs;
  /// The current that an output's load draws, in milliamperes.
  std::map<unsigned, double> loads;
  double temperature = 30;  // degrees Celsius
  /// The code that opens test mode. The same setting as the firmware's.
  std::string access_code = "KVJQ";

  HarroBridge& bridge(unsigned index) { return *bridges_[index]; }
  const std::vector<Change>& changes() const { return changes_; }
  bool InTestMode() const { return test_mode_; }

  uint8_t ReadRegister(uint16_t address) override;
  void WriteRegister(uint16_t address, uint8_t value) override;
  bool Answers() const override { return state_ != State::kReset && state_ != State::kBooting; }
  bool Increments(uint16_t address) const override;

 private:
  enum class State { kReset, kBooting, kIdle, kActive };

  void Raise(unsigned vector);
  void Arrive();
  void LoadPinConfiguration();
  void Record(Change::Kind kind, unsigned index, uint32_t value, double millivolts = 0);
  void Forget();
  void WritePin(uint16_t address, uint8_t value);
  void StartConversion(uint8_t channel);
  void FinishConversion();
  uint32_t Measure(unsigned channel, bool& valid) const;
  bool IsOutputPin(unsigned pin) const;

  Clock& clock_;
  uint8_t revision_;
  uint8_t otp_trim_;
  State state_ = State::kReset;
  Timer state_timer_;
  Timer conversion_timer_;
  uint8_t converting_ = 0;
  bool test_mode_ = false;
  std::array<bool, kPins> inputs_high_{};
  std::array<std::unique_ptr<HarroBridge>, kBridges> bridges_;
  std::vector<Change> changes_;
};

}  // namespace sim
