// Time and chip identity for the rest of tensa. The time functions go through the configuration
// driver, which the first call makes. Any task may call them.
#pragma once

#include <cstdint>

namespace tensa {

/// The free-running time code: the low word is read first, then the high one.
uint64_t IspTimeCodeGet();
/// The timer's frequency, in MHz.
uint32_t IspTimestampFrequency();
/// Ticks to microseconds; 0 while the frequency reads 0.
uint32_t ClockToMicroSecondConvert(uint32_t ticks);

/// Which revision of its generation the chip is.
enum eChipRevision : uint32_t {
  kChipRevisionFirst = 0,
  kChipRevisionLater = 1,
};

/// An unknown chip stops the firmware.
eChipRevision ChipRevGet();
uint32_t ChipIDGet();
/// The engine's version, 0 to 26, which chooses the tunables.
uint32_t TensaVersionGet();

}  // namespace tensa
