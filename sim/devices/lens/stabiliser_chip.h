// The three-axis actuator chips (focus plus two stabilisation coils) of camera modules, driving a
// LensPlant: the AD5840 and AD5841 at 0x0E with their streaming port at 0x0F, and the AD5842 at
// 0x1C with its port at 0x1D. Registers are 16 bits (one-byte address, most significant byte
// first); rows of Kind hold what differs.
//
// Focus: the register `focus_register` holds an 11-bit two's-complement code s in bits 10-0
// (bits 12-11 the PWM mode); the coil carries s x focus_ma_per_code.
//
// Stabilisation: a 3-byte write to the streaming port, without register byte, is one drive pair:
// byte 0 holds bits 10-8 of x in bits 5-3 and of y in bits 2-0 (bits 7-6 the PWM mode), bytes 1
// and 2 the low bits of x and y; each coil carries its 11-bit two's-complement code x
// ois_ma_per_code.
//
// Reading the streaming port gives the Hall sensors as they are at the start of the read, 12-bit
// two's-complement values packed two to three bytes (h1 = b0 << 4 | b1 >> 4, h2 = (b1 & 0x0F) << 8
// | b2): the stabilisation pair x, y, then on the AD5840/41 a field t = 1948 + 7.2 x (T in C) in
// the low 12 bits of bytes 3-4, on the AD5842 the focus pair West, East in bytes 3-5.
//
// The AD5842's register 0x02 switches the sensors' biases: while bits 0x0110 are not both set
// its focus sensors read 0, while bits 0x00A0 are not both set its stabilisation sensors read 0.
// Its register 0x1D reads the coil's resistance, v = R x 4095 x 14.389051 / 2000.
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
  struct Kind {
    std::string_view name;
    uint8_t address;
    uint8_t stream_address;
    std::vector<RegisterFileChip::Identity> identity;
    uint8_t focus_register;
    double focus_ma_per_code;
    double ois_ma_per_code;
    bool focus_sensors;                // the stream carries West and East, not the temperature
    uint8_t bias_register;             // 0: the sensors need no bias
    uint8_t coil_resistance_register;  // 0: none
  };
  static const Kind kAd5840;
  static const Kind kAd5841;
  static const Kind kAd5842;

  /// The temperature field of the AD5840/41 stream, in codes.
  static constexpr double kTemperatureOffset = 1948;
  static constexpr double kTemperatureCodesPerKelvin = 7.2;

  StabiliserChip(Clock& clock, const Kind& kind, LensPlant& plant, std::string name = {});
  StabiliserChip(const StabiliserChip&) = delete;
  StabiliserChip& operator=(const StabiliserChip&) = delete;

  I2cTarget& i2c() { return registers; }
  I2cTarget& stream() { return stream_; }
  void SetPowered(bool on);

  const Kind& kind() const { return kind_; }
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
  // test says otherwise.
  HallSensor hall_x{.offset = 12, .gain = 8};
  HallSensor hall_y{.offset = -9, .gain = 8};
  // The focus pair sits on opposite sides in opposite senses, so that half their difference
  // counts about 7.9 an um and the fields they share mostly cancel in it.
  HallSensor west{.offset = 20, .gain = 8, .from_x = 0.6, .from_coil = 0.4};
  HallSensor east{.offset = -20, .gain = -7.8, .from_x = 0.5, .from_coil = 0.3};
  /// How far the focus height moves the stabilisation sensors, codes an um.
  double hall_from_focus = 0;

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
  std::vector<uint8_t> Frame();
  bool Biased(uint32_t bits) const;
  void Apply();

  Clock& clock_;
  const Kind& kind_;
  LensPlant& plant_;
  int32_t focus_code_ = 0;
  int32_t x_code_ = 0;
  int32_t y_code_ = 0;
  std::vector<DrivePair> drives_;
  Stream stream_{*this};
};

}  // namespace sim
