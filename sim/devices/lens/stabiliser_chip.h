// The three-axis actuator chips (focus plus two stabilisation coils) of camera modules, driving a
// LensPlant: the AD5840 and AD5841 at 0x0E with their streaming port at 0x0F, the AD5842 at 0x1C
// with its port at 0x1D, and the AD5843 and AD5844 at 0x3C with their port at 0x3D (or, by the
// constructor's address, 0x1C and 0x1D). Registers are 16 bits (one-byte address, most
// significant byte first); rows of Kind hold what differs.
//
// Focus: the register `focus_register` holds an 11-bit two's-complement code s in bits 10-0
// (bits 12-11 the PWM mode); the coil carries s x focus_ma_per_code.
//
// Stabilisation: a 3-byte write to the streaming port, without register byte, is one drive pair:
// byte 0 holds bits 10-8 of x in bits 5-3 and of y in bits 2-0 (bits 7-6 the PWM mode), bytes 1
// and 2 the low bits of x and y; the AD5842-44 take the same codes in registers 0x04 (x) and
// 0x05 (y) too. Each coil carries its 11-bit two's-complement code x ois_ma_per_code.
//
// Reading the streaming port gives a frame of the sensors as they are at the start of the read,
// 12-bit two's-complement values packed two to three bytes (h1 = b0 << 4 | b1 >> 4, h2 = (b1 &
// 0x0F) << 8 | b2): the stabilisation pair x, y first, then by Frame:
//   kTemperature (AD5840/41, 5 bytes): t = 1953.76 + 7.1917 x (T in C) on the AD5840 and
//   1948 + 7.2 x T on the AD5841, in the low 12 bits of bytes 3-4;
//   kFocus (AD5842, 6 bytes): the focus pair West, East in bytes 3-5;
//   kFocusAndTemperature (AD5843 9 bytes, AD5844 14): West, East in bytes 3-5, bytes 6 and 7's
//   high nibble 0, t = temperature_offset + temperature_per_kelvin x T in the low 12 bits of bytes
//   7-8, the rest 0.
//
// Register 0x02 of the AD5842-44 switches the sensors' biases: while the row's focus bias bits are
// not all set its focus sensors read 0, and likewise the stabilisation sensors. The AD5842's
// register 0x1D reads the coil's resistance, v = R x 4095 x 14.389051 / 2000.
//
// Thermal shutdown (SetThermalShutdown, as an overheated die does): the chip's output stage stops,
// so every coil goes slack, and its sensors read 0; the AD5843's 0x28 and the AD5844's 0xFF read
// bit 6. The codes it holds drive again once it has cooled.
//
// The AD5844's focus inner loop, open at power-on (0x55 = 0x0006, 0x56 = 0x0003): while 0x55 is not
// 0x0006 and bit 1 of 0x56 is clear, the chip holds the lens where its focus reading meets the
// target code t in 0x09: (West - East) / 2 x S / 2^18 = t, S the 20-bit sensor scale of 0x42 (bits
// 19-4) and 0x43 (bits 3-0 in bits 15-12). Ours: it settles on that height as the coil current that
// holds it there statically, set at each write of 0x09, 0x42, 0x43, 0x55 or 0x56; the spring-mass
// plant then rings toward it.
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

class StabiliserChip {
 public:
  enum class Frame : uint8_t { kTemperature, kFocus, kFocusAndTemperature };

  struct Kind {
    std::string_view name;
    uint8_t address;  // the register port; the streaming port follows it
    std::vector<RegisterFileChip::Identity> identity;
    std::vector<RegisterFileChip::Identity> reset_values;
    uint8_t focus_register;
    uint8_t drive_registers;  // x, then y at the next; 0: only the stream drives
    double focus_ma_per_code;
    double ois_ma_per_code;
    Frame frame;
    unsigned frame_bytes;
    double temperature_offset;
    double temperature_per_kelvin;
    uint8_t bias_register;  // 0: the sensors need no bias
    uint16_t focus_bias;
    uint16_t stabiliser_bias;
    uint8_t coil_resistance_register;  // 0: none
    uint8_t status_register;           // 0: none
    bool inner_loop;
  };
  static const Kind kAd5840;
  static const Kind kAd5841;
  static const Kind kAd5842;
  static const Kind kAd5843;
  static const Kind kAd5844;

  /// `address` 0 takes the row's; the AD5843 and AD5844 also answer at 0x1C.
  StabiliserChip(Clock& clock, const Kind& kind, LensPlant& plant, std::string name = {},
                 uint8_t address = 0);
  StabiliserChip(const StabiliserChip&) = delete;
  StabiliserChip& operator=(const StabiliserChip&) = delete;

  I2cTarget& i2c() { return registers; }
  I2cTarget& stream() { return stream_; }
  void SetPowered(bool on);

  const Kind& kind() const { return kind_; }
  uint8_t address() const { return address_; }
  uint8_t stream_address() const { return address_ + 1; }
  int32_t focus_code() const { return focus_code_; }
  int32_t x_code() const { return x_code_; }
  int32_t y_code() const { return y_code_; }
  /// Every drive pair the stream took, in order.
  struct DrivePair {
    Time time;
    int32_t x, y;
  };
  const std::vector<DrivePair>& drives() const { return drives_; }

  RegisterFileChip registers;
  // Ours: 8 codes an um on the stabilisation sensors, which see only their own axis unless a
  // test says otherwise. Their coil term is the field of their own axis's coil (mA).
  HallSensor hall_x{.offset = 12, .gain = 8};
  HallSensor hall_y{.offset = -9, .gain = 8};
  // The focus pair sits on opposite sides in opposite senses, so that half their difference
  // counts about 3.95 an um and the fields they share mostly cancel in it. Twice that half
  // difference still fits a 12-bit reading over the whole travel, as the difference model's
  // references, which go back through the West word doubled, need.
  HallSensor west{.offset = 20, .gain = 4, .from_x = 0.6, .from_coil = 0.4};
  HallSensor east{.offset = -20, .gain = -3.9, .from_x = 0.5, .from_coil = 0.3};
  /// How far the focus height moves the stabilisation sensors, codes an um.
  double hall_from_focus = 0;
  void SetThermalShutdown(bool on);
  bool thermal_shutdown() const { return thermal_shutdown_; }

 private:
  class Stream final : public I2cTarget {
   public:
    explicit Stream(StabiliserChip& chip) : chip_(chip) {}
    bool Start(bool read) override;
    bool WriteByte(uint8_t byte) override;
    uint8_t ReadByte() override;
    void Stop() override;

   private:
    StabiliserChip& chip_;
    std::vector<uint8_t> bytes_;
    size_t place_ = 0;
  };

  void Written(uint32_t reg, uint32_t value);
  std::optional<uint32_t> Computed(uint32_t reg);
  void DriveWord(const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> ReadFrame();
  bool InnerLoopClosed() const;
  double InnerLoopHeight() const;
  bool Biased(uint32_t bits) const;
  void Apply();

  Clock& clock_;
  const Kind& kind_;
  LensPlant& plant_;
  uint8_t address_;
  int32_t focus_code_ = 0;
  int32_t x_code_ = 0;
  int32_t y_code_ = 0;
  bool thermal_shutdown_ = false;
  std::vector<DrivePair> drives_;
  Stream stream_{*this};
};

}  // namespace sim
