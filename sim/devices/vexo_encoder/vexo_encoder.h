// The video encoder's register window, as far as the firmware has been brought up: every word
// reads back what was written, and the identification register reads the chip's version.
#pragma once

#include "sim/core/device.h"

namespace sim {

class VexoEncoder : public RegisterFile {
 public:
  /// The value of the identification register: version 12 of the encoder.
  static constexpr uint32_t kIdentification = 0x000C'0000;

  VexoEncoder();

  /// What the firmware has marked in its status register: bit 30 an assertion, bit 31 a crash.
  uint32_t Status() const;
};

}  // namespace sim
