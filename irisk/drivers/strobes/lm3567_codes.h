// The LM3567's current codes: 8 bits, torch and flash each with its own step and offset.
#pragma once

#include <cstdint>

namespace irisk::lm3567 {

/// Torch code of a current in mA; none below the offset, and never past 180 mA per output.
uint32_t TorchCode(double milliamps);
/// Flash code of a current in mA; none below the offset, 0xFF above 2000 mA.
uint32_t FlashCode(double milliamps);

}  // namespace irisk::lm3567
