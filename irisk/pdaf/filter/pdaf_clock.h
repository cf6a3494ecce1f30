// The phase-detection path's clock: the ISP time code read as milliseconds or microseconds. A
// missing or zero frequency reads as time 0, and the conversion splits the product so that it does
// not overflow in the chip's lifetime.
#pragma once

#include <cstdint>

namespace irisk::PDAF {

/// `code` ticks of the ISP time code at `frequency` Hz, in units of 1/`perSecond` s; 0 at 0 Hz.
uint64_t TimeCodeTo(uint64_t code, uint32_t frequency, uint64_t perSecond);

/// Now, from the ISP time code. Any task.
uint64_t NowMs();
uint64_t NowUs();
/// A time code of the ISP timer in ms.
uint64_t TimeCodeToMs(uint64_t code);

}  // namespace irisk::PDAF
