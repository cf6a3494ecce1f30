// The IMX414, IMX514 and IMX614 image sensors: Bayer arrays of 10 bits sent over an LPDP serial
// link, with their registers on I2C at 0x10 (the IMX614 at 0x70; irisk/abi/sensor_imx414.h and
// sensor_imx614.h name them), each a RegisterSensor (register_sensor.h says what every such chip
// does) that starts its own firmware from register lists before a provisioned part will stream.
// The IMX414 modelled is the second engineering sample, the one with the secure start-up. All
// three have these registers:
//
//   0xFFC7-0xFFCE  identity: 04 14 (IMX414), 05 14 (IMX514) or 06 14 (IMX614), revision byte 0
//           at 0xFFC9 and revision byte 1 at 0xFFCE   0x1303  fuse type   0x1310-0x131F  the
//           part's unique id, zero on a part that is not provisioned (all read only)
//   0x0018  frames since streaming began, modulo 256 (read only)
//   0x0100  1 streams, 0 stops after the frame under way; a provisioned part streams only once
//           its firmware runs (below)
//   0x012C-0x012D  0x0101 starts the temperature readings, which 0x012E-0x012F then show as 16
//           bits: round((T + 10) x 2047 / 105), between 1 and 2047
//   0x0149  analogue gain code c: gain 256 / (256 - c), at most 224
//   0x014A  digital gain, 16 bits, 8.8
//   0x014D  coarse integration, 3 bytes, lines   0x0155  frame length, 3 bytes, lines
//   0x015A  line length, 2 bytes, in clocks of the chip's pixel clock
//   0x0170  horizontal binning: any value but 0 bins 2 x 2
//   0x0178, 0x017A  output width and height, 2 bytes each
//   0x0600  test pattern, 16 bits (0x0602-0x0609 the solid values)
// The IMX414's mosaic reads out red first, the IMX514's and IMX614's blue first (a B Gb / Gr R
// tile), in every mode. The group latches one line before the end of a frame. Every other
// register keeps what is written, the manufacturer's among them whether or not the access codes
// came first. The second exposure of the two-exposure modes (0x018A = 4, 0x0191-0x0197) is kept as
// written: every frame holds one exposure.
//
// The serial link (lpdp_link.h): the link enables 0x0500 and 0x0510, the auxiliary bridge at
// 0x05E0-0x05E8 and 0x05F0, the training result at 0x05C4; its fourth byte, 0x05C7, is the
// training phase, 0 whenever the link is not in a manual training step.
//
// The calibration memory: 80 pages of 64 bytes, loaded with SetMemory (0 until then). Writing bit
// 0 of 0xE000 copies page 0xE002 (modulo 80) into the window 0xE004-0xE043 at once and sets bit 0
// of 0xE001, which the next write of 0xE000 clears first. The ECC setting at 0xE100 is kept as
// written.
//
// The secure start-up. A part is provisioned when its unique id is not zero (Provision); its
// firmware then runs only after a boot image that the part accepts. The part keeps every byte of
// the image as written; what it looks at, each time the first and then the second boot trigger
// (0x1103, 0x1113) have been written 1, is:
//   - the certificate window (16 bytes: kCertificate, the IMX614's at 0x1200), which must hold the
//     part's unique id: the certificate names the part it was issued for;
//   - the host-key window from 0x1200 (64 bytes), which must hold the host public key that the
//     part was paired with.
// What it accepts stays accepted until a reset, so an image whose sections each end with the
// triggers (the IMX614's) is accepted once the certificate and the key were each right at one of
// them; once both are, the firmware starts, and later triggers change nothing.
// The state word's low bits are 0x1330-0x1333, most significant first (0x1334-0x1337 read 0), and
// its bit 49 is bit 1 of 0x1307 (0x1300-0x130B read 0 otherwise):
//   0x200  the triggers were taken: the part is loading the image
//   0x010  the firmware runs, kBootTime after the triggers (bit 49 with it)
//   0x002  the certificate was accepted   0x001  the host key was accepted
//   0x008  the certificate was refused    0x004  the host key was refused
// so a provisioned part that booted reads 0x213, and a refused one 0x200 with its refusals; a
// refused part does not run until triggers come with what it lacked. Once the firmware
// runs, the part's own public key reads from 0x1380 (64 bytes) and 0x13C0 (64 bytes); before, 0.
// A part that is not provisioned runs its own firmware from power-on and needs no image: what the
// drivers send it is kept as written, its state word reads 0 until triggers come (then 0x210,
// with no checks), and its keys read 0. A reset of the chip (power) forgets the boot.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "irisk/abi/sensor_imx414.h"
#include "sim/core/clock.h"
#include "sim/devices/sensor/lpdp_link.h"
#include "sim/devices/sensor/register_sensor.h"

namespace sim {

/// What a provisioned part was given at its factory: its unique id, the host key it trusts, and
/// its own public key. None of it lives in the model: whoever fits the part provides it.
struct SecureSensorIdentity {
  std::array<uint8_t, 16> unique_id{};
  std::array<uint8_t, 64> host_key{};
  std::array<uint8_t, 128> sensor_key{};
};

class Imx414Family : public RegisterSensor {
 public:
  static constexpr uint32_t kBits = 10;
  static constexpr uint8_t kMaxGainCode = 224;
  static constexpr uint32_t kMemoryBytes = 5120;
  static constexpr uint32_t kPageBytes = 64;
  static constexpr uint16_t kMaxTemperatureCode = 2047;
  static constexpr uint32_t kUniqueIdBytes = 16;
  static constexpr uint32_t kHostKeyBytes = 64;
  static constexpr uint32_t kSensorKeyHalf = 64;
  // Ours: where the certificate of a boot image names its part, and how long the part takes to
  // check an image and start its firmware.
  static constexpr uint16_t kCertificate = 0x1400;
  static constexpr Time kBootTime = 30 * kMillisecond;
  // The state word's bits.
  static constexpr uint32_t kHostKeyAccepted = 0x001;
  static constexpr uint32_t kCertificateAccepted = 0x002;
  static constexpr uint32_t kHostKeyRefused = 0x004;
  static constexpr uint32_t kCertificateRefused = 0x008;
  static constexpr uint32_t kRunning = 0x010;
  static constexpr uint32_t kLoading = 0x200;
  static constexpr uint16_t kStateLow = irisk::imx414::kStateB;           // 4 bytes
  static constexpr uint16_t kAlreadyBooted = irisk::imx414::kStateA + 7;  // bit 1

  /// The part's provisioning; a part never given one is not provisioned.
  void Provision(const SecureSensorIdentity& identity);
  bool provisioned() const { return identity_.has_value(); }
  /// The state word's low 32 bits, as 0x1330 shows them.
  uint32_t boot_state() const { return state_; }
  bool running() const { return (state_ & kRunning) != 0; }

  /// A boot image as the host uploads it, for a part of this unique id: a header of 32 bytes
  /// (section lengths at bytes 4, 8 and 12) and three sections of 3-byte entries (register high
  /// byte, low byte, value): the clock and certificate, the patch ending with the two boot
  /// triggers, and a patch for after the start. Stands in for the maker's images.
  /// `certificate` is where the part reads its certificate; with `triggers_each` every section
  /// ends with the two triggers, as the IMX614's do.
  static std::vector<uint8_t> BootImage(std::span<const uint8_t, 16> unique_id,
                                        uint16_t certificate = kCertificate,
                                        bool triggers_each = false);

  /// The calibration memory's bytes; a shorter image leaves the rest 0.
  void SetMemory(std::span<const uint8_t> image);
  LpdpSensorLink& link() { return link_; }
  LpdpSensorLink* serial_link() override { return &link_; }

 protected:
  Imx414Family(Clock& clock, std::string name, SensorChip chip,
               uint16_t certificate = kCertificate);
  /// What sets one part of the family apart: its array, its mosaic, clock and identity, and what
  /// its registers hold after a reset (its first mode's lengths and output size, and an
  /// integration of the frame less the exposure margin).
  struct Part {
    const char* name;
    uint32_t width, height, pedestal;
    BayerOrder bayer;
    uint64_t pixel_clock_hz;
    uint8_t id_high, revision0, revision1, fuse_type;
    uint16_t line_length;
    uint32_t frame_length;
    uint16_t output_width, output_height;
    uint32_t exposure_margin;
  };
  static SensorChip FamilyChip(const Part& part);

  void Written(uint16_t reg) override;
  void AfterReset() override;
  std::optional<uint8_t> Computed(uint16_t reg) override;
  bool Writable(uint16_t reg) const override;

 private:
  /// The bytes that every part of the family fixes: identity and fuse type.
  static void FixIdentity(SensorChip& chip, uint8_t id_high, uint8_t revision0, uint8_t revision1,
                          uint8_t fuse_type);
  /// The registers that every part of the family has, the pixel array and its clock aside.
  static void FillShared(SensorChip& chip);
  void LoadPage();
  void TakeTriggers();
  void StartFirmware();
  bool MayStream() const { return !provisioned() || running(); }

  std::vector<uint8_t> memory_ = std::vector<uint8_t>(kMemoryBytes);
  LpdpSensorLink link_;
  uint16_t certificate_;
  std::optional<SecureSensorIdentity> identity_;
  uint32_t state_ = 0;
  // What the part accepted since its reset: a later pair of triggers need not show it again.
  bool certified_ = false;
  bool paired_ = false;
  bool trigger_armed_ = false;  // the first trigger came since the last pair
  bool temperature_running_ = false;
  Timer boot_timer_;
};

/// The IMX414's second engineering sample: 3552 x 2440 sites read out red first, a pixel clock of
/// 820.8 MHz, black level 64; revision bytes 0x22 and 1 (the TN class), fuse type 8.
class Imx414 final : public Imx414Family {
 public:
  static constexpr uint32_t kWidth = 3552;
  static constexpr uint32_t kHeight = 2440;
  static constexpr uint32_t kPedestal = 64;
  static constexpr uint64_t kPixelClockHz = 820'800'000;
  static constexpr uint8_t kRevision0 = 0x22;
  static constexpr uint8_t kRevision1 = 0x01;
  static constexpr uint8_t kFuseType = 8;
  static constexpr uint16_t kResetLineLength = 3392;
  static constexpr uint32_t kResetFrameLength = 2324;

  Imx414(Clock& clock, std::string name);
  static SensorChip Chip();
};

/// The IMX514: 4032 x 3024 sites read out blue first, a pixel clock of 1.02 GHz, black level 16;
/// revision bytes 0 and 0 (the TN class), fuse type 8.
class Imx514 final : public Imx414Family {
 public:
  static constexpr uint32_t kWidth = 4032;
  static constexpr uint32_t kHeight = 3024;
  static constexpr uint32_t kPedestal = 16;
  static constexpr uint64_t kPixelClockHz = 1'020'000'000;
  static constexpr uint8_t kRevision0 = 0x00;
  static constexpr uint8_t kRevision1 = 0x00;
  static constexpr uint8_t kFuseType = 8;
  static constexpr uint16_t kResetLineLength = 4032;
  static constexpr uint32_t kResetFrameLength = 3024;

  Imx514(Clock& clock, std::string name);
  static SensorChip Chip();
};

/// The IMX614, at 0x70: 4032 x 3024 sites read out blue first, of which its modes read 3744
/// columns from an even one, a pixel clock of 1.02 GHz, black level 16; revision bytes 0 and 0
/// (the TN class). Its certificate lies at 0x1200,
/// so a boot image's certificate and the host key that follows it share those registers.
class Imx614 final : public Imx414Family {
 public:
  static constexpr uint32_t kWidth = 4032;
  static constexpr uint32_t kHeight = 3024;
  static constexpr uint32_t kPedestal = 16;
  static constexpr uint64_t kPixelClockHz = 1'020'000'000;
  static constexpr uint8_t kRevision0 = 0x00;
  static constexpr uint8_t kRevision1 = 0x00;
  static constexpr uint16_t kResetLineLength = 3744;
  static constexpr uint32_t kResetFrameLength = 3024;

  Imx614(Clock& clock, std::string name);
  static SensorChip Chip();
};

}  // namespace sim
