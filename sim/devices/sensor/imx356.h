// The IMX356 image sensor, a member of the IMX343 family: the same 4224 x 3024 Bayer array of
// 10-bit pixels, the same serial link and calibration-memory window, with its registers on I2C at
// 0x20. It is the chip of two modules: the plain IMX356 and the back tele camera of the Kq8x
// boards (the IMX356A), which differ in their modules, not in the chip. An Imx343 (imx343.h says
// what the family's registers do) but for these:
//
//   0x0000-0x0001  identity 0x03 0x56
//   0x0002  fab and revision byte: bits 7-6 the fab (0 the N variant, 2 O or D, 3 Y)
//   0x0008  chip revision, bits 0-3 (read only like the rest)
//   0x0100  bit 0 streams; the IMX343's first-revision stream register does nothing here, since
//           every IMX356 streams from its mode register
//   0x0129  temperature, always shown: round((T + 10) x 254 / 105), at most 254
//   0x0124 (2 bytes), 0x0304  the input clock in 1/256 MHz and its divider, kept as written: the
//           12 MHz module writes 0x0C00 and 1, the 24 MHz tele module 0x1800 and 2, and either
//           way the PLL sees 12 MHz, so the timing does not follow them
//   0x05D4  the link's lane-polarity swap, kept as written
// The line-length register counts clocks of kPixelClockHz, twice the 792 MHz timing clock of the
// modes' second table.
#pragma once

#include <cstdint>
#include <string>

#include "sim/devices/sensor/imx343.h"

namespace sim {

class Imx356 final : public Imx343 {
 public:
  static constexpr uint8_t kBusAddress = 0x20;
  static constexpr uint8_t kChipIdLow = 0x56;
  static constexpr uint16_t kInputClock = 0x0124;
  static constexpr uint16_t kInputClockDivider = 0x0304;
  static constexpr uint16_t kLanePolaritySwap = 0x05D4;
  // Ours: the N variant of the second revision, whose register sets need no patch list.
  static constexpr uint8_t kRevision = 0x02;
  static constexpr uint8_t kFabAndRevision = 0x00;

  Imx356(Clock& clock, std::string name);

  static SensorChip Chip();
};

}  // namespace sim
