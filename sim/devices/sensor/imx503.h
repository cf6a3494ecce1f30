// The IMX503 image sensor, the IMX403's successor: the same 4224 x 3176 Bayer array of 10-bit
// pixels, the same serial link, registers and calibration-memory window at I2C address 0x10. An
// Imx403 (imx403.h says what its registers do) but for these:
//
//   0x0000-0x0001  identity 0x05 0x03
//   0x0002  variant, bits 7-6: 0 the TN part, any other the TY part (read only)
//   The calibration memory: 128 pages of 64 bytes (8192 bytes) behind the same window; until
//   SetMemory it holds the IMX403's stand-in module, the rest 0.
// Its line-length register counts half clocks of its 1.02 GHz pixel clock, that is clocks of
// kPixelClockHz, where the IMX403's counts whole ones: its first mode, 2 x 2200 a line and 3864
// lines a frame, is its 120 frames a second. The strobe output, the split
// phase-detection stream (0xD60E and the luminance window) and the quiet-time registers are kept
// as written and drive nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/devices/sensor/imx403.h"

namespace sim {

class Imx503 final : public Imx403 {
 public:
  static constexpr uint8_t kChipIdHigh = 0x05;
  static constexpr uint8_t kChipIdLow = 0x03;
  static constexpr uint32_t kMemoryBytes = 8192;
  static constexpr uint64_t kPixelClockHz = 2 * Imx403::kPixelClockHz;
  static constexpr uint16_t kResetLineLength = 2 * 2200;
  static constexpr uint32_t kResetFrameLength = 3864;

  Imx503(Clock& clock, std::string name);

  static SensorChip Chip();
  static std::vector<uint8_t> StandInModule();

  sim::Signal* strobe_output() override { return nullptr; }
};

}  // namespace sim
