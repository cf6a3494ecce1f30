/*
 * Describes the IMX229 to the generic register sensor and adds the one thing that needs code, its
 * paged one-time-programmable memory. Chip gathers the register map and reset values, and the
 * constructor hands the result to RegisterSensor. Reads in the memory window go through Computed,
 * which picks a byte of memory_ from the current enable and page registers. That memory starts as
 * StandInModule's image and can be replaced through SetMemory.
 */
#include "sim/devices/sensor/imx229.h"

#include <algorithm>

namespace sim {

namespace reg = irisk::imx229;

SensorChip Imx229::Chip() {
  SensorChip chip{.name = "IMX229",
                  .fixed = {{reg::kChipId, reg::kChipIdHigh},
                            {reg::kChipId + 1, reg::kChipIdLow},
                            {kRevisionRegister, kRevision}},
                  .reset_values = {},
                  .width = kWidth,
                  .height = kHeight,
                  .bits = kBits,
                  .bayer = BayerOrder::kRggb,
                  .pedestal = kPedestal,
                  .pixel_clock_hz = kPixelClockHz,
                  .latch_lines = 1,
                  .stream_registers = {reg::kModeSelect},
                  .software_reset = reg::kSoftwareReset,
                  .frame_counter = reg::kFrameCounter,
                  .coarse_integration = {reg::kCoarseIntegration, 2},
                  .frame_length = {reg::kFrameLength, 2},
                  .line_length = {kLineLengthRegister, 2},
                  .analog_gain = {reg::kAnalogGain, 1},
                  .gain_numerator = 256,
                  .max_gain_code = kMaxGainCode,
                  .digital_gain = {reg::kDigitalGain, 2},
                  .digital_gain_shift = 0,
                  .output_width = {reg::kOutputWidth, 2},
                  .output_height = {reg::kOutputHeight, 2},
                  .test_pattern = {reg::kTestPattern, 2},
                  .solid_values = kSolidValues,
                  .temperature = reg::kTemperature,
                  .temperature_start = 0x80,
                  .temperature_offset = 10,
                  .temperature_scale = 127.0 / 105,
                  .max_temperature_code = 127,
                  .access_codes = {},
                  .first_manufacturer_register = kManufacturerRegisters,
                  .context_select = reg::kContextSelect,
                  .context_stride = reg::kContextStride,
                  .binning = {kBinning, 2},
                  .window_x_start = {kWindowXStart, 2},
                  .window_x_end = {kWindowXEnd, 2},
                  .window_y_start = {kWindowYStart, 2},
                  .window_y_end = {kWindowYEnd, 2}};
  // The table's order is kept, because the codes have to be written in that order to open the
  // manufacturer registers.
  for (const reg::sRegisterByte& code : reg::kAccessCodes) {
    chip.access_codes.push_back({code.address, code.value});
  }
  // Both contexts get the same reset values, so switching before either is programmed changes
  // nothing. With the stride of 0x100, digital gain is seeded at 0x0158 and 0x0258.
  for (const uint16_t context : {uint16_t{0}, reg::kContextStride}) {
    const auto in = [context](uint16_t address) {
      return static_cast<uint16_t>(address + context);
    };
    chip.ResetValue(in(reg::kDigitalGain), 0x0100, 2);
    chip.ResetValue(in(reg::kCoarseIntegration), kResetFrameLength - 8, 2);
    chip.ResetValue(in(reg::kFrameLength), kResetFrameLength, 2);
    chip.ResetValue(in(reg::kOutputWidth), kPictureWidth, 2);
    chip.ResetValue(in(reg::kOutputHeight), kPictureHeight, 2);
  }
  // The line length and the window lie outside the loop because the two contexts share them. At
  // reset a frame takes 3448 x 2720 clocks of 280.8 MHz, about 29.9 frames per second.
  chip.ResetValue(kLineLengthRegister, kResetLineLength, 2);
  chip.ResetValue(kWindowXStart, kPictureOrigin, 2);
  // Window ends are inclusive, hence the - 1: columns run from 4 to 3267 and lines from 4 to 2459,
  // inside the 3280 x 2464 array.
  chip.ResetValue(kWindowXEnd, kPictureOrigin + kPictureWidth - 1, 2);
  chip.ResetValue(kWindowYStart, kPictureOrigin, 2);
  chip.ResetValue(kWindowYEnd, kPictureOrigin + kPictureHeight - 1, 2);
  return chip;
}

// Chip is static, so it can be called here before any part of the object exists.
Imx229::Imx229(Clock& clock, std::string name) : RegisterSensor(clock, std::move(name), Chip()) {}

std::vector<uint8_t> Imx229::StandInModule() {
  // The vector starts zeroed, and the image relies on that: whatever is not put below reads 0,
  // including the defect counts.
  std::vector<uint8_t> image(kMemoryBytes);
  // The copy has no bounds check, so an offset plus its bytes must stay within kMemoryBytes.
  const auto put = [&image](uint32_t at, std::initializer_list<uint8_t> bytes) {
    std::ranges::copy(bytes, image.begin() + at);
  };
  put(2, {0x31, 0x10, 0x20, 0x10, 0x01});         // integrator 3; actuator 1, lens 2; focus 21
  put(16, {0x12, 0x00});                          // configuration C1200
  put(18, {0x05, 0x1A, 0x03, 0x16, 0x0B, 0x21});  // the record's words and serial bytes
  put(32, {0x80, 0x40});                          // the two values (block bit 0 of 48 clear)
  put(36, {0x40, 0x60, 0x80, 0xA0, 0x12, 0x34});  // four 12-bit values
  // The serial's source, whose text "00WC1L0CKB90E9NRC" ends in its own check character.
  put(64, {0x00, 0x12, 0x34, 0x56, 0x07, 0x89, 0xAB, 0x01, 0x23, 0x45, 0x5E});
  return image;  // byte 96 0: no lens shading; counts at 512 and 544 0: no defects
}

void Imx229::SetMemory(std::span<const uint8_t> image) {
  // Clearing first keeps the old image from showing behind a shorter one. A longer one is cut at
  // kMemoryBytes, so memory_ never changes size and the bound in Computed holds.
  std::ranges::fill(memory_, 0);
  std::copy_n(image.begin(), std::min<size_t>(image.size(), kMemoryBytes), memory_.begin());
}

std::optional<uint8_t> Imx229::Computed(uint16_t address) {
  if (address < reg::kNvmWindow || address >= reg::kNvmWindow + reg::kNvmPageBytes) {
    return std::nullopt;
  }
  // The window still answers while the memory is closed, with 0 rather than with whatever was
  // written there.
  if ((Register(reg::kNvmEnable) & 1) == 0) {
    return 0;
  }
  // Page 2 at address 0x3210 gives 2 x 64 + 12 = byte 140. The 768 bytes fill pages 0 to 11; page
  // 12 starts at 768 and so reads 0.
  const uint32_t at = Register(reg::kNvmPage) * reg::kNvmPageBytes + (address - reg::kNvmWindow);
  return at < kMemoryBytes ? memory_[at] : 0;
}

}  // namespace sim
