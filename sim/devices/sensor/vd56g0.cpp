#include "sim/devices/sensor/vd56g0.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace reg = irisk::vd56g0;

namespace {

constexpr uint8_t kClockAccepted = 0x06;        // 0x00A9 bits 1 and 2
constexpr uint8_t kCertificateAccepted = 0x7B;  // 0x00A8, its bit 6 the acceptance
constexpr uint8_t kCertificateBit = reg::kCertificateTaken >> 8;
constexpr uint8_t kNvmReadyBit = 0x04;
constexpr uint8_t kEpochReadyBit = reg::kEpochReady;           // of 0x00A9
constexpr uint8_t kSharedSecretBit = reg::kSharedSecret >> 8;  // of 0x00A8
constexpr uint16_t kKeyCheckBytes = 3;

/// One 3-byte entry of a boot image's section.
void Entry(std::vector<uint8_t>& section, uint16_t address, uint8_t value) {
  section.push_back(static_cast<uint8_t>(address >> 8));
  section.push_back(static_cast<uint8_t>(address));
  section.push_back(value);
}

void Word(std::vector<uint8_t>& image, uint32_t value) {
  for (int n = 0; n < 4; ++n) {
    image.push_back(static_cast<uint8_t>(value >> (8 * n)));
  }
}

}  // namespace

SensorChip Vd56g0::Chip() {
  SensorChip chip{.name = "VD56G0",
                  .fixed = {{reg::kIdentity, reg::kDeviceIdB >> 8},
                            {reg::kIdentity + 1, reg::kDeviceIdB & 0xFF},
                            {reg::kIdentity + 2, kRevisionMajor},
                            {reg::kIdentity + 3, kRevisionMinor},
                            {reg::kPrebootHigh, kPrebootHighValue},
                            {reg::kPrebootLow, reg::kSensorUp},
                            {kLineLengthRegister, kLineLength >> 8},
                            {kLineLengthRegister + 1, kLineLength & 0xFF}},
                  .reset_values = {},
                  .width = kWidth,
                  .height = kHeight,
                  .bits = kBits,
                  .bayer = BayerOrder::kRggb,  // a monochrome array: every site alike
                  .pedestal = kPedestal,
                  .pixel_clock_hz = kPixelClockHz,
                  .latch_lines = kLatchLines,
                  .stream_registers = {},
                  .software_reset = 0,
                  .frame_counter = 0,
                  .coarse_integration = {reg::kExposure, 2},
                  .frame_length = {reg::kFrameLength, 2},
                  .line_length = {kLineLengthRegister, 2},
                  .analog_gain = {reg::kAnalogGain, 1},
                  .gain_numerator = 32,
                  .max_gain_code = kMaxGainCode,
                  .digital_gain = {reg::kDigitalGain, 2},
                  .digital_gain_shift = 0,
                  .output_width = {kOutputWidth, 2},
                  .output_height = {kOutputHeight, 2},
                  .test_pattern = {reg::kTestPattern, 2},
                  .solid_values = 0,
                  .temperature = 0,  // the model shows its two-byte reading itself
                  .access_codes = {},
                  .first_manufacturer_register = 0xFFFF};
  chip.ResetValue(reg::kSystemState, kPoweredState, 1);
  chip.ResetValue(reg::kDigitalGain, 0x0100, 2);
  chip.ResetValue(reg::kExposure, kResetFrameLength - 200, 2);
  chip.ResetValue(reg::kFrameLength, kResetFrameLength, 2);
  chip.ResetValue(kOutputWidth, kWidth, 2);
  chip.ResetValue(kOutputHeight, 1312, 2);
  return chip;
}

Vd56g0::Vd56g0(Clock& clock, std::string name) : RegisterSensor(clock, std::move(name), Chip()) {}

std::vector<uint8_t> Vd56g0::StandInModule() {
  std::vector<uint8_t> image(reg::kNvmBytes);
  image[416] = kStandInBuild;
  return image;
}

void Vd56g0::SetMemory(std::span<const uint8_t> image) {
  std::ranges::fill(memory_, 0);
  std::copy_n(image.begin(), std::min<size_t>(image.size(), memory_.size()), memory_.begin());
}

void Vd56g0::Provision(const Identity& identity) {
  const bool zero = std::ranges::all_of(identity.unique_id, [](uint8_t b) { return b == 0; });
  identity_.reset();
  keys_published_ = false;
  host_key_taken_ = false;
  if (!zero) {
    identity_ = identity;
  }
}

std::vector<uint8_t> Vd56g0::BootImage(std::span<const uint8_t, 16> unique_id) {
  // Ours: the link clock and the end of the clock section, the certificate naming its part, and
  // a patch of two words.
  std::vector<uint8_t> clock, certificate, patch;
  Entry(clock, reg::kClockPll, 0x01);
  Entry(clock, reg::kClockPll + 1, 0x3E);
  Entry(clock, reg::kBootCommand, reg::kBootClockDone);
  for (uint32_t n = 0; n < kUniqueIdBytes; ++n) {
    Entry(certificate, static_cast<uint16_t>(kCertificate + n), unique_id[n]);
  }
  Entry(certificate, reg::kBootCommand, reg::kBootCertificateDone);
  Entry(patch, 0x0900, 0x5A);
  Entry(patch, 0x0901, 0xA5);
  Entry(patch, reg::kBootCommand, reg::kBootPatchDone);
  std::vector<uint8_t> image;
  Word(image, 0);
  Word(image, static_cast<uint32_t>(clock.size()));
  Word(image, static_cast<uint32_t>(certificate.size()));
  Word(image, static_cast<uint32_t>(patch.size()));
  image.resize(32, 0);
  image.insert(image.end(), clock.begin(), clock.end());
  image.insert(image.end(), certificate.begin(), certificate.end());
  image.insert(image.end(), patch.begin(), patch.end());
  return image;
}

void Vd56g0::AfterReset() {
  Put(reg::kSystemState, kPoweredState);
  publishing_ = false;
  keys_published_ = false;
  host_key_taken_ = false;
}

bool Vd56g0::Writable(uint16_t address) const {
  // The status registers and the calibration memory's window are the sensor's own.
  return !(WithinRegisters(address, reg::kPrebootLow, 1) ||
           WithinRegisters(address, reg::kBootStatus, 2) ||
           WithinRegisters(address, reg::kSystemState, 1) ||
           WithinRegisters(address, reg::kTemperature, 3) ||
           WithinRegisters(address, reg::kFrameCount, 2) ||
           WithinRegisters(address, reg::kNvmWindow, reg::kNvmBytes) ||
           WithinRegisters(address, reg::kKeyStatus, 1) ||
           WithinRegisters(address, reg::kSensorKey, reg::kPublicKeyBytes) ||
           WithinRegisters(address, reg::kNvmRevision, 1) ||
           WithinRegisters(address, reg::kKeyCheck, kKeyCheckBytes));
}

std::optional<uint8_t> Vd56g0::Computed(uint16_t address) {
  if (address == reg::kPrebootLow) {
    return static_cast<uint8_t>(reg::kSensorUp | (provisioned() ? reg::kProvisioned : 0));
  }
  if (address == reg::kKeyStatus) {
    return static_cast<uint8_t>((keys_published_ ? reg::kSensorKeysReady : 0) |
                                (host_key_taken_ ? reg::kHostKeysTaken : 0));
  }
  if (WithinRegisters(address, reg::kSensorKey, reg::kPublicKeyBytes)) {
    return keys_published_ ? identity_->sensor_key[address - reg::kSensorKey] : 0;
  }
  const bool started = provisioned() && state() >= reg::kStateStandby;
  if (address == reg::kNvmRevision) {
    return started ? identity_->key_check[0] : 0;
  }
  if (WithinRegisters(address, reg::kKeyCheck, kKeyCheckBytes)) {
    return started ? identity_->key_check[1 + address - reg::kKeyCheck] : 0;
  }
  if (WithinRegisters(address, reg::kTemperature, 2)) {
    const auto halves = static_cast<int32_t>(std::lround(celsius() * 2));
    const uint32_t code = static_cast<uint32_t>(std::clamp(halves, -512, 511)) & 0x3FF;
    return static_cast<uint8_t>(address == reg::kTemperature ? code >> 8 : code);
  }
  if (address == reg::kNvmReady) {
    return state() >= reg::kStateStandby ? kNvmReadyBit : 0;
  }
  if (WithinRegisters(address, reg::kFrameCount, 2)) {
    const uint32_t count = frames() & 0xFFFF;
    return static_cast<uint8_t>(address == reg::kFrameCount ? count >> 8 : count);
  }
  if (WithinRegisters(address, reg::kNvmWindow, reg::kNvmBytes)) {
    return memory_[address - reg::kNvmWindow];
  }
  return std::nullopt;
}

void Vd56g0::Written(uint16_t address) {
  if (address == reg::kBootCommand) {
    BootCommand(Register(address));
  } else if (address == reg::kStreamCommand) {
    StreamCommand(Register(address));
  }
}

void Vd56g0::SetState(uint8_t value) { Put(reg::kSystemState, value); }

void Vd56g0::BootCommand(uint8_t command) {
  const uint8_t now = state();
  const uint8_t low = Register(reg::kBootStatus + 1);
  const uint8_t high = Register(reg::kBootStatus);
  switch (command) {
    case reg::kBootPreboot:
      if (now <= kPoweredState) {
        SetState(reg::kStatePrebootDone);
      }
      break;
    case reg::kBootClockDone:
      if (now == reg::kStatePrebootDone) {
        Put(reg::kBootStatus + 1, static_cast<uint8_t>(low | kClockAccepted));
      }
      break;
    case reg::kBootCertificateDone:
      if (now == reg::kStatePrebootDone && (low & kClockAccepted) == kClockAccepted &&
          Certified()) {
        Put(reg::kBootStatus, static_cast<uint8_t>(high | kCertificateAccepted));
      }
      break;
    case reg::kBootPatchDone:
      publishing_ = true;
      return;
    case reg::kBootPublishKeys:
      keys_published_ = keys_published_ || (publishing_ && provisioned());
      break;
    case reg::kBootHostKey:
      TakeHostKey();
      break;
    case reg::kBootStart:
      if (now == reg::kStatePrebootDone && (low & kClockAccepted) == kClockAccepted &&
          (high & kCertificateBit) != 0) {
        SetState(reg::kStateStandby);
      }
      break;
    default:
      break;
  }
  publishing_ = false;
}

bool Vd56g0::Certified() const {
  if (!identity_) {
    return true;
  }
  for (uint32_t n = 0; n < kUniqueIdBytes; ++n) {
    if (Register(static_cast<uint16_t>(kCertificate + n)) != identity_->unique_id[n]) {
      return false;
    }
  }
  return true;
}

void Vd56g0::TakeHostKey() {
  if (!identity_ || (Register(reg::kBootStatus) & kCertificateBit) == 0) {
    return;
  }
  for (uint32_t n = 0; n < reg::kPublicKeyBytes; ++n) {
    if (Register(static_cast<uint16_t>(reg::kHostKey + n)) != identity_->host_key[n]) {
      return;
    }
  }
  host_key_taken_ = true;
  Put(reg::kBootStatus, static_cast<uint8_t>(Register(reg::kBootStatus) | kSharedSecretBit));
  Put(reg::kBootStatus + 1, static_cast<uint8_t>(Register(reg::kBootStatus + 1) | kEpochReadyBit));
}

void Vd56g0::StreamCommand(uint8_t command) {
  const bool armed = provisioned() && host_key_taken_;
  if (command == reg::kStreamEpochUpdate && armed) {
    Put(reg::kStreamCommand, 0);  // the epoch in 0x0722-0x0729 is taken at once
    return;
  }
  const bool secure = command == reg::kStreamSecure && armed;
  if ((command == reg::kStreamPlain || secure) && state() == reg::kStateStandby) {
    SetState(reg::kStateStreaming);
    StartStreaming();
  } else if (command == reg::kStreamStop && state() == reg::kStateStreaming) {
    SetState(reg::kStateStandby);
    StopStreaming();
  }
}

}  // namespace sim
