// The video encoder's register window, as far as the firmware has been brought up: every word
// reads back what was written, the identification register reads the chip's version, and the
// timer runs on the chip's 24 MHz time base.
#pragma once

#include "sim/core/chip.h"
#include "sim/core/device.h"

namespace sim {

class VexoEncoder : public RegisterFile {
 public:
  /// The usual value of the identification register: version 12 of the encoder.
  static constexpr uint32_t kIdentification = 0x000C'0000;

  /// Of the time base, which the timer counts.
  static constexpr uint32_t kTicksPerMicrosecond = 24;

  explicit VexoEncoder(Chip& chip);

  /// What the firmware has marked in its status register: bit 30 an assertion, bit 31 a crash.
  uint32_t Status() const;

  /// What the identification register reads.
  uint32_t identification = kIdentification;
};

}  // namespace sim
