// Kelva, the capacitance chip of the projector module, on I2C at 0x66 with the registers of
// irisk/abi/projector_module.h: 16-bit addresses, high byte first, and 32-bit words, most
// significant byte first. It measures the capacitance of the module's optics (a cracked or missing
// diffuser changes it) and holds the module's 216-byte one-time-programmed memory.
//
// A write is the address and then one word; a read, after the address and a repeated start, gives
// the bytes of what lies at the address: a word, or a whole OTP page (64, 64, 64 and 24 bytes at
// 0x4000, 0x4200, 0x4400 and 0x4600), then zeros. Words that the chip does not use keep what is
// written.
//
// Arming state: bits 1-3 of the status. Unarmed (0), the chip runs on the control words: A then B
// at 0x88A0 and 0x88C0, taken when B arrives, and only after the unlock word has come to 0x8880
// since power came; (2, 2) powers the measuring part on, (2, 0) off, (3, 3) starts a measurement
// when it is on. Armed (any other state), it powers itself and ignores control words; the armed
// start words 1 and 2 at 0x8820 and 0x8840, in that order, start a measurement.
//
// A measurement takes kMeasureTime. It clears the done bit (0x88E0 bit 0) as it starts, and at its
// end sets it with the count N in 0x1800. The count stands for the capacitance through the
// chip's conversion trims x and y (0x0880): C = (0.04 x + (0.989 y - x) x 0.04 / 600 x 200) x
// 1.957842912754752 x N, so N is the capacitance over that scale, rounded (20 bits at most).
//
// Without power it answers nothing and forgets all but its OTP and its status.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/buses/targets.h"

namespace sim {

class Kelva final : public I2cTarget {
 public:
  static constexpr Time kMeasureTime = 2 * kMillisecond;  // ours
  static constexpr uint32_t kTrimX = 20, kTrimY = 30;     // ours

  Kelva(Clock& clock, std::string name);

  // On I2C.
  bool Start(bool read) override;
  bool WriteByte(uint8_t byte) override;
  uint8_t ReadByte() override;
  void Stop() override;

  void SetPowered(bool on);
  bool powered() const { return powered_; }

  /// The status word, bits 0-9: the arming state in bits 1-3, alarms in the others.
  uint32_t status = 0;
  /// What a measurement finds, in the unit of the conversion above.
  double capacitance = 1000;
  /// The four 20-bit thresholds, packed into the words at 0x0080, 0x00A0 and 0x00C0.
  std::array<uint32_t, 4> thresholds{0x12345, 0x23456, 0x34567, 0x45678};
  /// A version-6 image of build 0x50: a serial number, component codes and four emitter
  /// records, but no thermistor calibration (its coefficient fields are 0).
  static std::array<uint8_t, 216> DefaultOtp();

  /// The programmed memory. Kept without power.
  std::array<uint8_t, 216> otp = DefaultOtp();

  // What it has done.
  bool measuring_part_on() const { return on_; }
  bool unlocked() const { return unlocked_; }
  uint32_t measurements() const { return measurements_; }
  /// Every word written since power came, with its address, in order.
  struct Write {
    Time time;
    uint16_t address;
    uint32_t word;
    bool operator==(const Write&) const = default;
  };
  const std::vector<Write>& writes() const { return writes_; }
  /// The count that the capacitance gives.
  uint32_t Count() const;

 private:
  void Forget();
  void Written(uint16_t address, uint32_t word);
  void StartMeasurement();
  std::vector<uint8_t> Block(uint16_t address) const;
  bool armed() const { return ((status >> 1) & 7) != 0; }

  Clock& clock_;
  std::string name_;
  bool powered_ = true;
  bool on_ = false;
  bool unlocked_ = false;
  bool first_start_word_ = false;
  bool done_ = false;
  uint32_t count_ = 0;
  uint32_t control_a_ = 0;
  uint32_t measurements_ = 0;
  std::map<uint16_t, uint32_t> words_;
  std::vector<Write> writes_;
  // The transaction under way.
  unsigned written_ = 0;
  uint16_t address_ = 0;
  uint32_t word_ = 0;
  std::vector<uint8_t> reading_;
  size_t read_at_ = 0;
  Timer measurement_;
};

}  // namespace sim
