// The video encoder's register window, as far as the firmware has been brought up: every word
// reads back what was written, the identification register reads the chip's version, the timer
// runs on the chip's 24 MHz time base, and each interrupt status word raises its source's line
// until the firmware clears its bits by writing them.
#pragma once

#include <map>
#include <vector>

#include "sim/core/chip.h"
#include "sim/core/device.h"
#include "sim/core/signal.h"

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

  /// Sets status bits, as the hardware does when something has happened.
  void Report(base::Register32 status, uint32_t bits);

  /// What the identification register reads.
  uint32_t identification = kIdentification;
  /// By interrupt source.
  std::map<uint32_t, Signal> lines;

 private:
  struct StatusWord {
    base::Register32 reg;
    std::map<uint32_t, uint32_t> sources;  // by the bits that raise each
  };

  void UpdateLines();

  std::vector<StatusWord> status_words_;
};

}  // namespace sim
