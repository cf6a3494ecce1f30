/*
 * Adds a serial link, a paged calibration memory, a two-byte temperature and a flash strobe to
 * RegisterSensor. Written passes each register write to the link, then may start a page load, a
 * temperature reading or the strobe. The first two leave their results in registers, while
 * FireStrobe works out a pulse from the next frame's timing and sets two timers that raise and
 * lower strobe_. The strobe's other registers have to be written before kFlashOut, whose write
 * sets the pulse.
 */
#include "sim/devices/sensor/imx403.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace reg = irisk::imx343;
namespace own = irisk::imx403;

SensorChip Imx403::Chip() {
  SensorChip chip{.name = "IMX403",
                  .fixed = {{reg::kChipId, own::kChipIdHigh},
                            {reg::kChipId + 1, own::kChipIdLow},
                            {own::kVariant, kVariant},
                            {reg::kRevision, kRevision}},
                  .reset_values = {},
                  .width = kWidth,
                  .height = kHeight,
                  .bits = kBits,
                  .bayer = BayerOrder::kRggb,
                  .pedestal = kPedestal,
                  .pixel_clock_hz = kPixelClockHz,
                  .latch_lines = 1,
                  .stream_registers = {reg::kModeSelect, reg::kStreamFirstRev},
                  .software_reset = reg::kSoftwareReset,
                  .frame_counter = reg::kFrameCounter,
                  .coarse_integration = {reg::kCoarseIntegration, 3},
                  .frame_length = {reg::kFrameLength, 3},
                  .line_length = {kLineLengthRegister, 2},
                  .analog_gain = {reg::kAnalogGain, 1},
                  .gain_numerator = 256,
                  .max_gain_code = kMaxGainCode,
                  .digital_gain = {reg::kDigitalGain, 1},
                  .digital_gain_shift = 3,
                  .output_width = {reg::kOutputWidth, 2},
                  .output_height = {reg::kOutputHeight, 2},
                  .test_pattern = {reg::kTestPattern, 2},
                  .solid_values = reg::kTestData,
                  // The template's one-register reading does not fit this chip's: the model shows
                  // its two-byte code itself.
                  .temperature = 0,
                  .access_codes = {},
                  .first_manufacturer_register = 0xFFFF};
  chip.ResetValue(reg::kDigitalGain, 256 >> 3, 1);
  chip.ResetValue(reg::kFrameLength, kResetFrameLength, 3);
  chip.ResetValue(kLineLengthRegister, kResetLineLength, 2);
  chip.ResetValue(reg::kOutputWidth, kWidth, 2);
  chip.ResetValue(reg::kOutputHeight, kHeight, 2);
  // Integration starts 14 lines short of the reset frame length, so the two should be changed
  // together.
  chip.ResetValue(reg::kCoarseIntegration, kResetFrameLength - 14, 3);
  return chip;
}

Imx403::Imx403(Clock& clock, std::string name)
    : Imx403(clock, std::move(name), Chip(), StandInModule()) {}

// The size of memory fixes the number of pages for good. It must hold at least one whole page,
// because LoadPage takes a remainder by the page count.
Imx403::Imx403(Clock& clock, std::string name, SensorChip chip, std::vector<uint8_t> memory)
    : RegisterSensor(clock, std::move(name), std::move(chip)),
      memory_(std::move(memory)),
      link_(
          clock,
          {.link_enables = {reg::kLinkEnableA, reg::kLinkEnableB},
           .aux_address = reg::kAuxAddress,
           .aux_command = reg::kAuxCommand,
           .aux_status = reg::kAuxStatus,
           .aux_ready = reg::kAuxReady,
           .aux_data = reg::kAuxData,
           .training_result = own::kTrainingResult},
          [this](uint16_t address) { return Register(address); },
          [this](uint16_t address, uint8_t value) { Put(address, value); }),
      strobe_rise_(clock, [this] { strobe_.Raise(); }),
      strobe_fall_(clock, [this] { strobe_.Lower(); }) {
  // The stream is given a pointer, not a copy, so the object behind it has to outlive the stream.
  stream().focus_pixels = &FocusPixels::Imx403();
}

std::vector<uint8_t> Imx403::StandInModule() {
  std::vector<uint8_t> image(kMemoryBytes);
  image[0] = 0x01;  // the layout's format
  image[1] = 0x19;  // a ZQ module
  image[2] = 0x0E;  // of the ZQE kind
  image[4] = 0x10;  // configuration number, big-endian
  image[5] = 0x01;
  image[7] = 0x2A;
  return image;
}

// The size never changes here: a shorter image leaves zeros behind it, a longer one is cut, and an
// empty one clears the memory.
void Imx403::SetMemory(std::span<const uint8_t> image) {
  std::ranges::fill(memory_, 0);
  std::copy_n(image.begin(), std::min(image.size(), memory_.size()), memory_.begin());
}

void Imx403::AfterReset() {
  link_.Reset();
  // Both timers are cancelled before the line is lowered, since a rise still pending would light
  // the strobe after the reset.
  strobe_rise_.Cancel();
  strobe_fall_.Cancel();
  strobe_.Lower();
}

void Imx403::FireStrobe() {
  const bool on = (Register(kFlashOut) & 1) != 0 && (Register(own::kFlashEnable) & 1) != 0 &&
                  (Register(own::kFlashArm) & 1) != 0;
  const std::optional<Time> vsync = stream().NextVsync();
  // With any of the three enable bits clear, or no V-sync to come, a pulse that is waiting or
  // already lit ends at once.
  if (!on || !vsync) {
    strobe_rise_.Cancel();
    strobe_fall_.Cancel();
    strobe_.Lower();
    return;
  }
  const VirtualSensor& frames = stream();
  const SensorSettings settings = frames.SettingsFor(frames.frames());
  const SensorMode& mode = frames.mode();
  const Time line = VirtualSensor::LineTime(mode, settings);
  // Its first row is read after the embedded lines, and began to integrate its exposure before.
  const Time read = *vsync + (mode.embedded_lines + 1) * line;
  const Time integration = settings.exposure_lines * line;
  // Joins three registers with the high byte first: 0x01, 0x02, 0x03 give 0x010203.
  const auto value = [this](uint16_t reg) {
    return uint32_t{Register(reg)} << 16 | uint32_t{Register(uint16_t(reg + 1))} << 8 |
           Register(uint16_t(reg + 2));
  };
  // The delay's 21 bits are signed.
  const int64_t delay =
      static_cast<int64_t>((value(own::kFlashDelay) & 0x1FFFFF) ^ 0x100000) - 0x100000;
  // The sum is signed because the start can lie far before the V-sync. With 2 embedded lines, 1000
  // lines of exposure and a delay of 10, it is 3 - 1000 + 10, or 987 lines before it. A delay
  // field of 0x1FFFFF counts as -1 and starts one line earlier than 0 does.
  const int64_t begins = static_cast<int64_t>(read) - static_cast<int64_t>(integration) +
                         delay * static_cast<int64_t>(line);
  const Time now = clock().Now();
  // A start already past is moved up to now, but the end is still counted from the planned start,
  // so a late pulse is shortened and not shifted.
  const Time rise = std::max<int64_t>(begins, static_cast<int64_t>(now));
  const int64_t ends = begins + static_cast<int64_t>(value(own::kFlashWidth)) * line;
  // A width of 0, or a pulse wholly in the past, sets no timer. Beyond this point the rise comes
  // strictly before the fall.
  if (ends <= static_cast<int64_t>(rise)) {
    return;
  }
  strobe_rise_.StartAt(rise);
  strobe_fall_.StartAt(static_cast<Time>(ends));
}

// Each write of kFlashOut works the strobe out afresh, even one that clears its bit, which turns
// it off. Writing kFlashEnable matters at once only when it clears the bit; setting it waits for
// the next kFlashOut.
void Imx403::Written(uint16_t address) {
  link_.Written(address);
  if (address == reg::kNvmStart && (Register(address) & 1) != 0) {
    LoadPage();
  } else if (address == own::kThermalControl && (Register(address) & 1) != 0) {
    ShowTemperature();
  } else if (address == kFlashOut ||
             (address == own::kFlashEnable && (Register(address) & 1) == 0)) {
    FireStrobe();
  }
}

// The code is clamped before the cast, as a negative double does not convert to uint16_t. The
// floor of 1 means that 0 is never shown, however cold the die.
void Imx403::ShowTemperature() {
  const double code =
      std::round((celsius() + chip().temperature_offset) * kMaxTemperatureCode / 105);
  const auto shown = static_cast<uint16_t>(std::clamp(code, 1.0, 1.0 * kMaxTemperatureCode));
  Put(own::kTemperature, static_cast<uint8_t>(shown >> 8));
  Put(own::kTemperature + 1, static_cast<uint8_t>(shown));
}

void Imx403::LoadPage() {
  // The page count comes from memory_ itself, since the constructor accepts other sizes, and the
  // remainder keeps any page number within it.
  const uint32_t page = Register(reg::kNvmPage) % (memory_.size() / kPageBytes);
  Put(reg::kNvmValid, 0);
  for (uint32_t n = 0; n < kPageBytes; ++n) {
    Put(static_cast<uint16_t>(reg::kNvmWindow + n), memory_[page * kPageBytes + n]);
  }
  Put(reg::kNvmValid, 1);
}

}  // namespace sim
