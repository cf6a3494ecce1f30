// Gosk, the laser-driver chip of the time-of-flight camera module, on I2C at 0x33 with one-byte
// registers at one-byte addresses; a read or a write steps the address after each byte.
//
// Identity and one-time-programmed data (read only unless said): 0x00-0x01 the identity 0E 75,
// 0x02-0x03 the revision (major 0 A, 1 B, 2 C; minor), 0x08 the die-sensor trim selector, 0x2E the
// laser-supply code (volts = code x 0.05 + 4.75), 0x2F-0x30 the bank intensity fields (their
// power-on values; they take writes, as the initialisation table overwrites 0x30), 0x3D the module
// type, 0x40 the arming status (bit 7 armed).
//
// Emission. The laser is lit while the chip is powered, 0x55 (enable) has bit 0 set, 0x54
// (intensity) is above 0, no fault is latched, and the strobe input is high: the time-of-flight
// sensor raises it while it integrates. On a board whose sensor gives no strobe
// (Options::strobe_wired false), an enabled laser counts as lit all along, the harsher judge. Its
// drive is intensity x kMilliampsPerCode; each steady light goes into the board's emission log,
// a change of intensity while lit ending one emission and beginning the next.
//
// Heat. The drive turns into heat at kForwardVolts into the module's thermal mass (ours); with no
// strobe wired, at the duty of Options::duty_without_strobe. The module's NTC and the die sensor
// read that mass.
//
// Faults: 0x43 (brick and hard faults, bits 0-5) and 0x44-0x46 hold what Latch() sets until power
// goes; while any is set the chip keeps the laser dark (its own protection), whatever 0x55 says.
// 0x57 reads the state machine (ours): kFsmStandby, kFsmEnabled, or kFsmFault while a fault holds.
//
// ADC (0x50): writing channel x 4 | 0x80 starts a conversion of kAdcTime; reading two bytes gives
// busy in bit 6 of the first and the 10-bit code in its bits 0-1 and the second byte, code = V /
// 1.6 x 1023. Channels: 0 the die sensor, V = offset + gain x T with the coefficients that the trim
// selector names (below 0x20: 0.7849 V and 5.04 mV/K, else 0.8122 V and 5.16 mV/K); 1 the tamper
// trace, V = 1.8 P / (R + P) with P = 60.4 kOhm on module revisions below 64, else 25 kOhm (an open
// trace reads 0 V); 3 a supply monitor at Options::monitor_volts; 4 the NTC, 10 kOhm at 25 C with
// B = 3350.5 K, V = 1.8 R / (R + 15 kOhm); 8 the laser supply over 5; others 0 V. The 1.6 V full
// scale clips. A stuck converter (adc_stuck_busy) reads busy for ever.
//
// Headroom sampler (0x52): the selection written is kept; reading two bytes gives (b0, b1) with
// the 10-bit code (b1 << 2) | (b0 & 3) = V x 0.75 / 1.6 x 1023 of Options::headroom_volts.
//
// The rest keeps what is written. Without power it answers nothing and forgets all but its OTP.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/core/clock.h"
#include "sim/core/signal.h"
#include "sim/devices/buses/register_file_chip.h"
#include "sim/devices/emission/emission_log.h"
#include "sim/devices/emission/thermal_body.h"

namespace sim {

namespace gosk {
inline constexpr uint8_t kBusAddress = 0x33;
inline constexpr uint8_t kIdentity = 0x00;  // 2 bytes
inline constexpr uint8_t kRevision = 0x02;  // 2 bytes
inline constexpr uint8_t kTrimSelect = 0x08;
inline constexpr uint8_t kSupplyCode = 0x2E;
inline constexpr uint8_t kBankFields = 0x2F;  // 2 bytes
inline constexpr uint8_t kModuleType = 0x3D;
inline constexpr uint8_t kArming = 0x40;
inline constexpr uint8_t kArmed = 0x80;
inline constexpr uint8_t kBrick = 0x43;
inline constexpr uint8_t kFaults = 0x44;  // 0x44, 0x45, 0x46
inline constexpr uint8_t kAdc = 0x50;
inline constexpr uint8_t kAdcStart = 0x80;
inline constexpr uint8_t kAdcBusy = 0x40;
inline constexpr uint8_t kHeadroom = 0x52;
inline constexpr uint8_t kIntensity = 0x54;
inline constexpr uint8_t kEnable = 0x55;
inline constexpr uint8_t kFsm = 0x57;
// The state machine's codes. Ours.
inline constexpr uint8_t kFsmStandby = 0x03;
inline constexpr uint8_t kFsmEnabled = 0x06;
inline constexpr uint8_t kFsmFault = 0x09;
}  // namespace gosk

class Gosk {
 public:
  static constexpr double kMilliampsPerCode = 12;      // ours: 3.06 A at 255
  static constexpr double kForwardVolts = 2.5;         // ours
  static constexpr Time kAdcTime = 10 * kMicrosecond;  // ours
  static constexpr double kFullScaleVolts = 1.6;

  struct Options {
    std::array<uint8_t, 2> revision{1, 1};  // B1
    uint8_t trim_select = 0x10;
    uint8_t supply_code = 5;                         // 5.0 V
    std::array<uint8_t, 2> bank_fields{0x25, 0x90};  // banks B2, B2, 00, B2
    uint8_t module_type = 0x27;
    bool armed = true;
    /// The module revision that the revision store holds; it picks the trace's pull-up.
    uint8_t module_revision = 0x30;
    bool strobe_wired = true;
    double duty_without_strobe = 0.2;  // ours
    double trace_ohms = 20000;         // ours; infinite for an open trace
    double monitor_volts = 0.9;        // ours
    double headroom_volts = 0.6;       // ours
    /// The module's thermal mass. Ours: 20 K for a steady watt, settling over a second.
    ThermalBody::Parameters heat = {
        .ambient_celsius = 30, .kelvin_per_watt = 20, .time_constant = kSecond};
  };

  Gosk(Clock& clock, std::string name, Options options);
  Gosk(Clock& clock, std::string name) : Gosk(clock, std::move(name), Options()) {}

  I2cTarget& i2c() { return chip_; }
  /// The register file under the chip, with its write log and its faults to inject.
  RegisterFileChip& chip() { return chip_; }
  const RegisterFileChip& chip() const { return chip_; }

  /// Input: high while the time-of-flight sensor integrates.
  Signal strobe;
  /// Where each light goes; none when null.
  EmissionLog* emissions = nullptr;

  void SetPowered(bool on);
  bool powered() const { return chip_.powered(); }

  /// Latches fault bits: register 0x43 (bits 0-5), 0x44, 0x45 or 0x46.
  void Latch(uint8_t reg, uint8_t bits);
  void SetTraceOhms(double ohms) { options_.trace_ohms = ohms; }
  bool adc_stuck_busy = false;

  // What it does.
  bool lit() const { return lit_; }
  bool enabled() const { return (chip_.Value(gosk::kEnable) & 1) != 0; }
  uint8_t intensity() const { return static_cast<uint8_t>(chip_.Value(gosk::kIntensity)); }
  bool faulted() const;
  uint8_t headroom_selection() const { return headroom_selection_; }
  ThermalBody& heat() { return heat_; }
  /// The voltage that an ADC channel sees now.
  double ChannelVolts(unsigned channel) const;
  static double NtcOhms(double celsius);

 private:
  std::optional<uint32_t> Read(uint32_t reg);
  void Written(uint32_t reg, uint32_t value);
  void Update();
  void Light(bool on);
  uint16_t AdcCode() const;

  Clock& clock_;
  std::string name_;
  Options options_;
  RegisterFileChip chip_;
  ThermalBody heat_;
  std::array<uint8_t, 4> faults_{};  // 0x43-0x46
  unsigned adc_channel_ = 0;
  Time adc_ready_ = 0;
  uint8_t headroom_selection_ = 0;
  bool lit_ = false;
  EmissionLog::Id emission_ = 0;
  uint8_t lit_code_ = 0;
};

}  // namespace sim
