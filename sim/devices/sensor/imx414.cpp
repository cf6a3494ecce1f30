#include "sim/devices/sensor/imx414.h"

#include <algorithm>
#include <cmath>

#include "irisk/abi/sensor_imx614.h"

namespace sim {

namespace reg = irisk::imx414;

namespace {

constexpr uint16_t kTemperatureStart = 0x0101;
constexpr uint16_t kStateBytes = 8;    // from 0x1330
constexpr uint16_t kStateABytes = 12;  // from 0x1300
constexpr uint16_t kSensorKeyBytes = 128;

bool Within(uint16_t address, uint16_t first, uint32_t count) {
  return address >= first && address < first + count;
}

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

Imx414Family::Imx414Family(Clock& clock, std::string name, SensorChip chip, uint16_t certificate)
    : RegisterSensor(clock, std::move(name), std::move(chip)),
      link_(
          clock,
          {.link_enables = {reg::kLinkStart, reg::kLinkControl},
           .aux_address = reg::kAuxAddress,
           .aux_command = reg::kAuxCommand,
           .aux_status = reg::kAuxStatus,
           .aux_ready = reg::kAuxReady,
           .aux_data = reg::kAuxData,
           .training_result = reg::kTrainingState},
          [this](uint16_t address) { return Register(address); },
          [this](uint16_t address, uint8_t value) { Put(address, value); }),
      certificate_(certificate),
      boot_timer_(clock, [this] { StartFirmware(); }) {}

void Imx414Family::FixIdentity(SensorChip& chip, uint8_t id_high, uint8_t revision0,
                               uint8_t revision1, uint8_t fuse_type) {
  const uint8_t identity[reg::kIdentityBytes] = {id_high, reg::kChipIdLow, revision0, 0, 0, 0,
                                                 0,       revision1};
  for (uint16_t n = 0; n < reg::kIdentityBytes; ++n) {
    chip.fixed.push_back({static_cast<uint16_t>(reg::kIdentity + n), identity[n]});
  }
  chip.fixed.push_back({reg::kFuseType, fuse_type});
}

void Imx414Family::FillShared(SensorChip& chip) {
  chip.bits = kBits;
  chip.latch_lines = 1;
  chip.frame_counter = reg::kFrameCount;
  chip.coarse_integration = {reg::kCoarseIntegration, 3};
  chip.frame_length = {reg::kFrameLength, 3};
  chip.line_length = {reg::kLineLength, 2};
  chip.analog_gain = {reg::kAnalogGain, 1};
  chip.gain_numerator = 256;
  chip.max_gain_code = kMaxGainCode;
  chip.digital_gain = {reg::kDigitalGain, 2};
  chip.digital_gain_shift = 0;
  chip.output_width = {reg::kOutputWidth, 2};
  chip.output_height = {reg::kOutputHeight, 2};
  chip.test_pattern = {reg::kTestPattern, 2};
  chip.solid_values = reg::kTestRed;
  chip.binning = {reg::kBinningH, 1};
  // The template's one-register reading does not fit this family's: the model shows its two-byte
  // code itself.
  chip.temperature = 0;
  chip.access_codes = {};
  chip.first_manufacturer_register = 0xFFFF;
  chip.ResetValue(reg::kDigitalGain, 0x0100, 2);
}

void Imx414Family::Provision(const SecureSensorIdentity& identity) {
  const bool zero = std::ranges::all_of(identity.unique_id, [](uint8_t b) { return b == 0; });
  identity_.reset();
  if (!zero) {
    identity_ = identity;
  }
}

void Imx414Family::SetMemory(std::span<const uint8_t> image) {
  std::ranges::fill(memory_, 0);
  std::copy_n(image.begin(), std::min<size_t>(image.size(), kMemoryBytes), memory_.begin());
}

void Imx414Family::AfterReset() {
  link_.Reset();
  boot_timer_.Cancel();
  state_ = 0;
  certified_ = false;
  paired_ = false;
  trigger_armed_ = false;
  temperature_running_ = false;
}

bool Imx414Family::Writable(uint16_t address) const {
  // The state, the unique id and the part's keys are its own.
  return !(Within(address, reg::kStateA, kStateABytes) ||
           Within(address, reg::kUniqueId, kUniqueIdBytes) ||
           Within(address, reg::kStateB, kStateBytes) ||
           Within(address, reg::kSensorKeyA, kSensorKeyBytes) ||
           Within(address, reg::kTemperature, 2));
}

std::optional<uint8_t> Imx414Family::Computed(uint16_t address) {
  if (Within(address, reg::kUniqueId, kUniqueIdBytes)) {
    return identity_ ? identity_->unique_id[address - reg::kUniqueId] : 0;
  }
  if (Within(address, kStateLow, kStateBytes)) {
    const uint16_t n = address - kStateLow;
    return n < 4 ? static_cast<uint8_t>(state_ >> (8 * (3 - n))) : 0;
  }
  if (address == kAlreadyBooted) {
    return running() ? 0x02 : 0;
  }
  if (Within(address, reg::kSensorKeyA, kSensorKeyBytes)) {
    const bool shown = identity_ && running();
    return shown ? identity_->sensor_key[address - reg::kSensorKeyA] : 0;
  }
  if (Within(address, reg::kTemperature, 2)) {
    if (!temperature_running_) {
      return 0;
    }
    const double code = std::round((celsius() + 10) * kMaxTemperatureCode / 105);
    const auto shown = static_cast<uint16_t>(std::clamp(code, 1.0, 1.0 * kMaxTemperatureCode));
    return static_cast<uint8_t>(address == reg::kTemperature ? shown >> 8 : shown);
  }
  return link_.Computed(address);
}

void Imx414Family::Written(uint16_t address) {
  link_.Written(address);
  if (address == reg::kModeSelect) {
    if ((Register(address) & 1) == 0) {
      StopStreaming();
    } else if (MayStream()) {
      StartStreaming();
    }
  } else if (address == reg::kNvmControl && (Register(address) & 1) != 0) {
    LoadPage();
  } else if (address == reg::kTemperatureRun + 1) {
    temperature_running_ = Register16(reg::kTemperatureRun) == kTemperatureStart;
  } else if (address == reg::kBootTriggerA) {
    trigger_armed_ = Register(address) == 1;
  } else if (address == reg::kBootTriggerB && Register(address) == 1 && trigger_armed_) {
    trigger_armed_ = false;
    TakeTriggers();
  }
}

void Imx414Family::LoadPage() {
  const uint32_t page = Register(reg::kNvmPage) % (kMemoryBytes / kPageBytes);
  Put(reg::kNvmStatus, 0);
  for (uint32_t n = 0; n < kPageBytes; ++n) {
    Put(static_cast<uint16_t>(reg::kNvmWindow + n), memory_[page * kPageBytes + n]);
  }
  Put(reg::kNvmStatus, 1);
}

void Imx414Family::TakeTriggers() {
  if (running() || boot_timer_.IsRunning()) {
    return;  // the image was taken: later sections patch the running firmware
  }
  if (identity_) {
    bool certified = true;
    for (uint32_t n = 0; n < kUniqueIdBytes; ++n) {
      certified =
          certified && Register(static_cast<uint16_t>(certificate_ + n)) == identity_->unique_id[n];
    }
    bool paired = true;
    for (uint32_t n = 0; n < kHostKeyBytes; ++n) {
      paired =
          paired && Register(static_cast<uint16_t>(reg::kHostKey + n)) == identity_->host_key[n];
    }
    certified_ = certified_ || certified;
    paired_ = paired_ || paired;
  }
  const bool accepted = !identity_ || (certified_ && paired_);
  state_ = kLoading;
  if (identity_) {
    state_ |= (certified_ ? kCertificateAccepted : kCertificateRefused) |
              (paired_ ? kHostKeyAccepted : kHostKeyRefused);
  }
  if (accepted) {
    boot_timer_.Start(kBootTime);
  }
}

void Imx414Family::StartFirmware() { state_ |= kRunning; }

std::vector<uint8_t> Imx414Family::BootImage(std::span<const uint8_t, 16> unique_id,
                                             uint16_t certificate, bool triggers_each) {
  // Ours: the clock set-up and the certificate, a patch that ends in the boot triggers, and a
  // patch for the running firmware; the registers of the patches are the part's patch memory.
  std::vector<uint8_t> first, second, third;
  const auto triggers = [](std::vector<uint8_t>& section) {
    Entry(section, reg::kBootTriggerA, 1);
    Entry(section, reg::kBootTriggerB, 1);
  };
  Entry(first, 0x0301, 0x05);
  Entry(first, 0x0303, 0x02);
  for (uint32_t n = 0; n < kUniqueIdBytes; ++n) {
    Entry(first, static_cast<uint16_t>(certificate + n), unique_id[n]);
  }
  for (uint8_t n = 0; n < 8; ++n) {
    Entry(second, static_cast<uint16_t>(0x3800 + n), static_cast<uint8_t>(0xA0 + n));
  }
  triggers(second);
  for (uint8_t n = 0; n < 4; ++n) {
    Entry(third, static_cast<uint16_t>(0x3900 + n), static_cast<uint8_t>(0x50 + n));
  }
  if (triggers_each) {
    triggers(first);
    triggers(third);
  }
  std::vector<uint8_t> image;
  Word(image, 0);
  Word(image, static_cast<uint32_t>(first.size()));
  Word(image, static_cast<uint32_t>(second.size()));
  Word(image, static_cast<uint32_t>(third.size()));
  image.resize(32, 0);
  image.insert(image.end(), first.begin(), first.end());
  image.insert(image.end(), second.begin(), second.end());
  image.insert(image.end(), third.begin(), third.end());
  return image;
}

SensorChip Imx414Family::FamilyChip(const Part& part) {
  SensorChip chip{.name = part.name,
                  .width = part.width,
                  .height = part.height,
                  .bayer = part.bayer,
                  .pedestal = part.pedestal,
                  .pixel_clock_hz = part.pixel_clock_hz};
  FixIdentity(chip, part.id_high, part.revision0, part.revision1, part.fuse_type);
  FillShared(chip);
  chip.ResetValue(reg::kFrameLength, part.frame_length, 3);
  chip.ResetValue(reg::kLineLength, part.line_length, 2);
  chip.ResetValue(reg::kOutputWidth, part.output_width, 2);
  chip.ResetValue(reg::kOutputHeight, part.output_height, 2);
  chip.ResetValue(reg::kCoarseIntegration, part.frame_length - part.exposure_margin, 3);
  return chip;
}

SensorChip Imx414::Chip() {
  return FamilyChip({.name = "IMX414",
                     .width = kWidth,
                     .height = kHeight,
                     .pedestal = kPedestal,
                     .bayer = BayerOrder::kRggb,
                     .pixel_clock_hz = kPixelClockHz,
                     .id_high = reg::kChipIdHigh414,
                     .revision0 = kRevision0,
                     .revision1 = kRevision1,
                     .fuse_type = kFuseType,
                     .line_length = kResetLineLength,
                     .frame_length = kResetFrameLength,
                     .output_width = 3392,
                     .output_height = 2324,
                     .exposure_margin = 16});
}

Imx414::Imx414(Clock& clock, std::string name) : Imx414Family(clock, std::move(name), Chip()) {}

SensorChip Imx514::Chip() {
  return FamilyChip({.name = "IMX514",
                     .width = kWidth,
                     .height = kHeight,
                     .pedestal = kPedestal,
                     .bayer = BayerOrder::kBggr,
                     .pixel_clock_hz = kPixelClockHz,
                     .id_high = reg::kChipIdHigh514,
                     .revision0 = kRevision0,
                     .revision1 = kRevision1,
                     .fuse_type = kFuseType,
                     .line_length = kResetLineLength,
                     .frame_length = kResetFrameLength,
                     .output_width = kWidth,
                     .output_height = kHeight,
                     .exposure_margin = 32});
}

Imx514::Imx514(Clock& clock, std::string name) : Imx414Family(clock, std::move(name), Chip()) {}

SensorChip Imx614::Chip() {
  return FamilyChip({.name = "IMX614",
                     .width = kWidth,
                     .height = kHeight,
                     .pedestal = kPedestal,
                     .bayer = BayerOrder::kBggr,
                     .pixel_clock_hz = kPixelClockHz,
                     .id_high = irisk::imx614::kChipIdHigh,
                     .revision0 = kRevision0,
                     .revision1 = kRevision1,
                     .fuse_type = 0,
                     .line_length = kResetLineLength,
                     .frame_length = kResetFrameLength,
                     .output_width = 3744,
                     .output_height = 3024,
                     .exposure_margin = 32});
}

Imx614::Imx614(Clock& clock, std::string name)
    : Imx414Family(clock, std::move(name), Chip(), irisk::imx614::kCertificate) {}

}  // namespace sim
