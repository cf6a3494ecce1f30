/*
 * Describes the family's first chip and adds a serial link and a paged calibration memory to
 * RegisterSensor. Other members start from Member, which changes the identity and lens of Chip's
 * description, and pass the result to the protected constructor. Written hands each register write
 * to the link, then checks whether it starts a page load. The link and LoadPage both answer by
 * putting values into the registers.
 */
#include "sim/devices/sensor/imx343.h"

#include <algorithm>

namespace sim {

namespace reg = irisk::imx343;

SensorChip Imx343::Chip() {
  SensorChip chip{.name = "IMX343",
                  .fixed = {{reg::kChipId, reg::kChipIdHigh},
                            {reg::kChipId + 1, reg::kChipIdLow},
                            {reg::kRevisionSecond, kSecondRevision},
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
                  .lens = kLens,
                  .temperature = reg::kTemperature,
                  .temperature_start = 0,
                  .temperature_offset = 9,
                  .temperature_scale = 254.0 / 105,
                  .max_temperature_code = 254,
                  .access_codes = {},
                  .first_manufacturer_register = 0xFFFF};
  // The register holds the 8.8 gain without its low three bits, so 1x is 256 >> 3 = 32, which fits
  // its single byte.
  chip.ResetValue(reg::kDigitalGain, 256 >> 3, 1);
  // A reset line is 8256 clocks at 1584 MHz, or 5.21 us, so 3198 lines take 16.7 ms, about 60
  // frames a second.
  chip.ResetValue(reg::kFrameLength, kResetFrameLength, 3);
  chip.ResetValue(kLineLengthRegister, kResetLineLength, 2);
  chip.ResetValue(reg::kOutputWidth, kWidth, 2);
  chip.ResetValue(reg::kOutputHeight, kHeight, 2);
  chip.ResetValue(reg::kCoarseIntegration, kResetFrameLength - 14, 3);
  return chip;
}

// Starts from Chip so that reset values and register addresses stay common to the family. The
// whole fixed list is replaced, so a read-only byte added to Chip has to be added here too.
SensorChip Imx343::Member(std::string name, uint8_t chip_id_low, uint8_t fab_and_revision,
                          uint8_t revision) {
  SensorChip chip = Chip();
  chip.name = std::move(name);
  chip.fixed = {{reg::kChipId, reg::kChipIdHigh},
                {reg::kChipId + 1, chip_id_low},
                {reg::kRevisionSecond, fab_and_revision},
                {reg::kRevision, revision}};
  chip.lens = {};
  return chip;
}

Imx343::Imx343(Clock& clock, std::string name) : Imx343(clock, std::move(name), Chip()) {}

// The two callbacks hold this, so link_ works only while the sensor stays at the address where it
// was built.
Imx343::Imx343(Clock& clock, std::string name, SensorChip chip)
    : RegisterSensor(clock, std::move(name), std::move(chip)),
      link_(
          clock,
          {.link_enables = {reg::kLinkEnableA, reg::kLinkEnableB},
           .aux_address = reg::kAuxAddress,
           .aux_command = reg::kAuxCommand,
           .aux_status = reg::kAuxStatus,
           .aux_ready = reg::kAuxReady,
           .aux_data = reg::kAuxData,
           .training_result = reg::kTrainingResult},
          [this](uint16_t address) { return Register(address); },
          [this](uint16_t address, uint8_t value) { Put(address, value); }) {}

// The vector starts as zeros, so bytes 3 and 6 and everything from 8 up stay 0.
std::vector<uint8_t> Imx343::StandInModule() {
  std::vector<uint8_t> image(kMemoryBytes);
  image[0] = 0x01;  // the layout's format
  image[1] = 0x19;  // a ZQ module
  image[2] = 0x0E;  // of the ZQE kind
  image[4] = 0x10;  // configuration number, big-endian
  image[5] = 0x01;
  image[7] = 0x2A;
  return image;
}

void Imx343::SetMemory(std::span<const uint8_t> image) {
  // Clearing first keeps bytes of an earlier image from showing behind a shorter one. An image
  // over 4096 bytes is cut, and the window keeps its old page until the next load.
  std::ranges::fill(memory_, 0);
  std::copy_n(image.begin(), std::min<size_t>(image.size(), kMemoryBytes), memory_.begin());
}

// memory_ is left alone, so a loaded image outlives a reset.
void Imx343::AfterReset() { link_.Reset(); }

// Bit 0 is read back from the register, so the new value must be stored before this runs.
void Imx343::Written(uint16_t address) {
  link_.Written(address);
  if (address == reg::kNvmStart && (Register(address) & 1) != 0) {
    LoadPage();
  }
}

void Imx343::LoadPage() {
  // The modulo keeps the copy inside memory_: page 70 becomes 6, bytes 384 to 447.
  const uint32_t page = Register(reg::kNvmPage) % (kMemoryBytes / kPageBytes);
  // Valid drops before the window changes and rises only after the last byte, so it never stands
  // over a half-copied page.
  Put(reg::kNvmValid, 0);
  for (uint32_t n = 0; n < kPageBytes; ++n) {
    Put(static_cast<uint16_t>(reg::kNvmWindow + n), memory_[page * kPageBytes + n]);
  }
  Put(reg::kNvmValid, 1);
}

}  // namespace sim
