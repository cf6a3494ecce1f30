// The IMX353 image sensor, a member of the IMX343 family: the same 4224 x 3024 Bayer array of
// 10-bit pixels, the same serial link, calibration-memory window and per-frame registers, with its
// registers on I2C at 0x20. An Imx343 (imx343.h says what the family's registers do) but for these:
//
//   0x0000-0x0001  identity 0x03 0x53
//   0x0002  fab and revision byte: bits 7-6 the fab (3 the Y variant, any other the N variant)
// Its module is another than the IMX343's, whose lens passes all light alike.
#pragma once

#include <cstdint>
#include <string>

#include "sim/devices/sensor/imx343.h"

namespace sim {

class Imx353 final : public Imx343 {
 public:
  static constexpr uint8_t kBusAddress = 0x20;
  static constexpr uint8_t kChipIdLow = 0x53;
  // Ours: the N variant of the second revision.
  static constexpr uint8_t kRevision = 0x02;
  static constexpr uint8_t kFabAndRevision = 0x00;

  Imx353(Clock& clock, std::string name);

  static SensorChip Chip();
};

}  // namespace sim
