// The focus actuator chips of camera modules, each a RegisterFileChip configured by a Kind row,
// driving the focus coil of a LensPlant.
//
// A chip turns what is written into a coil code and whether the coil is driven; the Kind's coil
// law turns the code into current: I = (code - zero) x ma_per_code, so a unipolar 10-bit chip has
// zero 0 and a bipolar 11-bit one zero 1024. Codes outside the law's bits cannot arrive: the
// decoder masks them as the chip's register does.
//
// Chips with position sensing answer on a second address, their Hall port: a read gives a frame of
// the two focus Hall sensors (the "West" and "East" sides of the lens) in the Kind's format, with
// the positions, the coil's own field and the temperature as they are at the start of the read. A
// write to the port is taken and ignored (a driver may send a register byte first).
//
// The rows (register use as the chips' descriptions give it; currents per code ours where a chip
// does not say):
//   AD5816   0x0E  one-byte registers; 0x00 reads 0x24, 0x01 the version; code 10 bits in 0x03-0x04
//   AD5820   0x0C  bare 16-bit words: bit 15 power down, bits 13-4 the code
//   AD5823   0x0C  one-byte registers; code 10 bits in 0x04-0x05
//   DW9712   0x0C  bare words: bit 15 power down, bits 13-4 the code
//   DW9717A  0x0C  as the DW9712; a word with bit 14 set is a setting, not a move
//   DW9718   0x0C  one-byte registers; 0x00 bit 0 power down; code 10 bits in 0x02-0x03
//   ROHM64241, ROHM64290, ROHM64742  0x0C  bare words: 0xC000 | code (bits 11-10 the move's mode,
//            3 a setting), 0x4000 power down, other words settings
//   ROHM64293 0x0C  bare words: 0xD000 | mode << 8 | code (10 bits, 512 no current), 0x5000 | ...
//            standby; reads the last word written, 0x000C at power-on
//   STAMFI   0x70  one-byte registers; 0x00-0x01 read 08 00; a write of 0x0A starts a pulse of
//            amplitude 10 x (0x11 & 0x7F) + 10 and length 100 x (n + 1) us, n from 0x12 and bit 0
//            of 0x13, charging the actuator (0x11 bit 7) or discharging it by amplitude x length /
//            100; the charge is the coil code
//   SX8750   0x0C  one-byte registers of 16-bit values; 0x00 reads 0x0140 until written, then the
//            10-bit code
//   ROHM64305 0x0C  one-byte registers of 16-bit values; 0x00 the identity 0x0005, 0x01 the
//   revision;
//            0x03 the 11-bit bipolar code (1024 no current); 0x02 = 0 stops the coil (ringing
//            control and drive off); 0x0A reads the coil voltage in mV; Hall port 0x0D, 6 bytes:
//            two 16-bit big-endian sensor codes, then two status bytes
//   ROHM64303 0x0C  as the 64305's registers, identity 0x0003; Hall port 0x0D, 5 bytes: two
//            12-bit two's-complement codes in 16-bit big-endian words, then a status byte
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/buses/register_file_chip.h"
#include "sim/devices/buses/targets.h"
#include "sim/devices/lens/hall_sensor.h"
#include "sim/devices/lens/lens_plant.h"

namespace sim {

class FocusChip {
 public:
  struct CoilLaw {
    unsigned bits;
    uint32_t zero;
    double ma_per_code;
  };

  /// What the chip drives now.
  struct Drive {
    bool on = true;
    uint32_t code = 0;
  };

  enum class HallFormat : uint8_t { kNone, kTwoWords, kTwoTwelveBitWords };

  struct Kind {
    std::string_view name;
    uint8_t address;
    RegisterFileChip::Layout layout;
    std::vector<RegisterFileChip::Identity> identity;
    std::vector<RegisterFileChip::Identity> reset_values;
    CoilLaw law;
    /// What a stored value does to the drive; a value that is no drive command leaves it.
    void (*decode)(const RegisterFileChip& registers, uint32_t reg, uint32_t value, Drive& drive);
    uint32_t reset_code = 0;  // the code at power-on
    HallFormat hall = HallFormat::kNone;
    uint8_t hall_address = 0;
    uint8_t coil_voltage_register = 0;  // 0: none
  };

  static const Kind kAd5816;
  static const Kind kAd5820;
  static const Kind kAd5823;
  static const Kind kDw9712;
  static const Kind kDw9717a;
  static const Kind kDw9718;
  static const Kind kRohm64241;  // also the 64290 and 64742: one word set
  static const Kind kRohm64293;
  static const Kind kStamfi;
  static const Kind kSx8750;
  static const Kind kRohm64305;
  static const Kind kRohm64303;

  FocusChip(Clock& clock, const Kind& kind, LensPlant& plant, std::string name = {});
  FocusChip(const FocusChip&) = delete;
  FocusChip& operator=(const FocusChip&) = delete;

  /// Attach at kind().address; the Hall port, when there is one, at kind().hall_address.
  I2cTarget& i2c() { return registers; }
  I2cTarget& hall_port() { return hall_port_; }

  /// The board's supply switch: without power the coil goes slack and the chip forgets.
  void SetPowered(bool on);

  const Kind& kind() const { return kind_; }
  const Drive& drive() const { return drive_; }
  /// The coil current that the drive gives, in mA.
  double Milliamps() const;

  /// The Hall codes that a frame would carry now, West then East.
  int32_t West();
  int32_t East();

  RegisterFileChip registers;
  /// The two focus sensors; their parameters are the module's. Ours by default: the West side
  /// reads +8 codes an um and the stabiliser's x pushes it, the East side reads a little less
  /// and sees x the other way.
  HallSensor west{.offset = -800, .gain = 8, .from_x = 0.6, .from_coil = 0.4};
  HallSensor east{.offset = -780, .gain = 7.8, .from_x = -0.6, .from_coil = 0.4};
  uint8_t hall_status = 0;

 private:
  class HallPort final : public I2cTarget {
   public:
    explicit HallPort(FocusChip& chip) : chip_(chip) {}
    bool Start(bool read) override;
    bool WriteByte(uint8_t) override { return true; }
    uint8_t ReadByte() override;

   private:
    FocusChip& chip_;
    std::vector<uint8_t> frame_;
    size_t place_ = 0;
  };

  void Written(uint32_t reg, uint32_t value);
  void Apply();
  std::vector<uint8_t> Frame();
  std::optional<uint32_t> Computed(uint32_t reg);

  Clock& clock_;
  const Kind& kind_;
  LensPlant& plant_;
  Drive drive_;
  HallPort hall_port_{*this};
};

}  // namespace sim
