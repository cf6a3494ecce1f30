// The IMX505 image sensor: the IMX405's register design and model (imx405.h) with the identity
// 0x05 0x05 at 0x0000, on I2C at 0x20.
#pragma once

#include <string>

#include "sim/devices/sensor/imx405.h"

namespace sim {

class Imx505 final : public Imx405 {
 public:
  Imx505(Clock& clock, std::string name);

  static SensorChip Chip();
};

}  // namespace sim
