// The VD56G0 image sensor of its B0 revision: a monochrome global-shutter infrared array of 1104 x
// 1315 pixels of 10 bits on MIPI CSI-2, with its registers on I2C at 0x18
// (irisk/abi/sensor_vd56g0.h names them); a RegisterSensor (register_sensor.h says what every such
// chip does) that does not stream until its own firmware has been started from register lists:
//
//   0x0000-0x0001  device id 0x5060   0x0002, 0x0003  revision 0x0B 0x05   0x0026  preboot status
//   high byte (all read only)
//   0x00A7  bit 0 once the sensor is up (at power), bit 3 clear: not provisioned (read only)
//   0x00AC  system state (read only): 3 after power, 4 once the preboot list ended with
//           0x0100 = 0x01, 7 booted, 8 streaming
//   0x00A8-0x00A9  boot status (read only): 0x0100 = 0x04 in state 4 accepts the clock section
//           (0x00A9 bits 1 and 2); 0x0100 = 0x08 after it the certificate section (0x00A8 = 0x7B,
//           its bit 6 the acceptance); 0x0100 = 0x80 after both starts the firmware: state 7
//   0x0102  1 stops streaming (state 8 to 7), 2 streams (7 to 8; the first V-sync kWakeTime
//           later), whatever else is kept as written
//   0x00B0-0x00B1  temperature, always shown: 10-bit two's complement of half degrees
//   0x00B2  bit 2 while booted: the calibration memory reads through 0x0310-0x070F (1024 bytes)
//   0x00C1-0x00C2  frames since streaming began, modulo 65536
//   0x0146  exposure, 16 bits, lines   0x014A  analogue gain code c: gain 32 / (32 - c), at most 30
//   0x014B  digital gain, 16 bits, 256 for 1x   0x015E  frame length, 16 bits, lines
//   0x0162, 0x0166  output width and height, 16 bits each
//   0x012E  test pattern, 16 bits: any code shows the counting pattern
// The line is kLineLength clocks of kPixelClockHz, which no register of the drivers changes. The
// group latches kLatchLines before the end of a frame.
//
// A part as it comes is not provisioned: it boots its own sequence, and the writes of the key
// exchange and of the key derivation input (0x0100 = 0x10, 0x20, 0x40, 0x0722-0x0781), secure
// streaming (0x0102 = 4) and the epoch update (0x0102 = 0x10) are kept as written and change
// nothing. Provision makes it a provisioned part (0x00A7 bit 3), given at its factory a unique id,
// the host key it trusts, its own public key and its key-check status; then:
//   - the certificate section is accepted (0x0100 = 0x08) only when the certificate window
//     kCertificate (16 bytes) holds the part's unique id;
//   - 0x0100 = 0x10 then 0x20 publishes the part's key: 0x0037 shows its 56 bytes and 0x00B8 bit 2
//     is set;
//   - 0x0100 = 0x40 takes the host key in 0x072A-0x0761 once the certificate was accepted, when it
//     is the one the part trusts: 0x00B8 bit 4, the epoch-ready bit (0x00A9 bit 4) and the shared
//     secret (0x00A8 bit 7) are set; any other key, or a key before the certificate, sets nothing;
//   - once started (0x0100 = 0x80), 0x04AC and 0x07EC-0x07EE show the key-check status;
//   - with the host key taken, the epoch update (0x0102 = 0x10) is taken at once (0x0102 reads 0)
//     and 0x0102 = 4 streams as 2 does; without it both are kept as written and change nothing;
//   - attestation and the signature words of a secure stream's frames are not modelled: a start
//     leaves 0x07F0 at 0, and a secure stream's frames are its plain ones.
//
// The calibration memory holds StandInModule until SetMemory loads another: 1024 bytes of 0 but a
// module build of 80 (byte 416), which reads as a module without lens-shading calibration.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "irisk/abi/sensor_vd56g0.h"
#include "sim/devices/sensor/register_sensor.h"

namespace sim {

class Vd56g0 final : public RegisterSensor {
 public:
  static constexpr uint32_t kWidth = 1104;
  static constexpr uint32_t kHeight = 1315;
  static constexpr uint32_t kBits = 10;
  static constexpr uint32_t kPedestal = 64;
  static constexpr uint64_t kPixelClockHz = 162'000'000;
  static constexpr uint16_t kLineLength = 1368;
  static constexpr uint16_t kResetFrameLength = 1972;
  static constexpr uint32_t kLatchLines = 9;
  static constexpr uint8_t kMaxGainCode = 30;
  static constexpr uint8_t kRevisionMajor = irisk::vd56g0::kMajorB;
  // Ours: the B0 revision's minor number, the preboot status's high byte, the state after power,
  // a register that keeps the line length, and the stand-in module's build.
  static constexpr uint8_t kRevisionMinor = 0x05;
  static constexpr uint8_t kPrebootHighValue = 0x0B;
  static constexpr uint8_t kPoweredState = 3;
  static constexpr uint16_t kLineLengthRegister = 0x0820;
  static constexpr uint32_t kStandInBuild = 80;
  static constexpr uint16_t kOutputWidth = 0x0162;
  static constexpr uint16_t kOutputHeight = 0x0166;

  /// What a provisioned part was given at its factory. None of it lives in the model: whoever
  /// fits the part provides it.
  struct Identity {
    std::array<uint8_t, 16> unique_id{};
    std::array<uint8_t, irisk::vd56g0::kPublicKeyBytes> host_key{};
    std::array<uint8_t, irisk::vd56g0::kPublicKeyBytes> sensor_key{};
    std::array<uint8_t, 4> key_check{};  // 0x04AC, then 0x07EC-0x07EE
  };
  // Ours: where a boot image's certificate names its part.
  static constexpr uint16_t kCertificate = 0x0800;
  static constexpr uint32_t kUniqueIdBytes = 16;

  Vd56g0(Clock& clock, std::string name);

  /// The part's provisioning; a part never given one is not provisioned.
  void Provision(const Identity& identity);
  bool provisioned() const { return identity_.has_value(); }
  /// A boot image as the host uploads it, for a part of this unique id: a header of 32 bytes
  /// (section lengths at bytes 4, 8 and 12) and the clock, certificate and patch sections of
  /// 3-byte entries (register high byte, low byte, value). Stands in for the maker's images.
  static std::vector<uint8_t> BootImage(std::span<const uint8_t, 16> unique_id);

  static SensorChip Chip();
  static std::vector<uint8_t> StandInModule();
  /// The calibration memory's bytes; a shorter image leaves the rest 0.
  void SetMemory(std::span<const uint8_t> image);

  uint8_t state() const { return Register(irisk::vd56g0::kSystemState); }

 protected:
  void Written(uint16_t reg) override;
  void AfterReset() override;
  std::optional<uint8_t> Computed(uint16_t reg) override;
  bool Writable(uint16_t reg) const override;

 private:
  void BootCommand(uint8_t command);
  void StreamCommand(uint8_t command);
  void SetState(uint8_t state);
  bool Certified() const;
  void TakeHostKey();

  std::vector<uint8_t> memory_ = StandInModule();
  std::optional<Identity> identity_;
  bool publishing_ = false;  // 0x0100 = 0x10 came: 0x20 next publishes the key
  bool keys_published_ = false;
  bool host_key_taken_ = false;
};

}  // namespace sim
