/*
 * Converts ISP time codes to milliseconds or microseconds with the timer's reported frequency.
 */
#include "irisk/pdaf/filter/pdaf_clock.h"

#include "irisk/bases/isp_utilities.h"

namespace irisk::PDAF {

uint64_t TimeCodeTo(uint64_t code, uint32_t frequency, uint64_t perSecond) {
  if (frequency == 0) {
    return 0;
  }
  // At 24 MHz, 36000000 ticks in ms give 1 * 1000 + 12000000 * 1000 / 24000000 = 1500.
  return code / frequency * perSecond + code % frequency * perSecond / frequency;
}

uint64_t NowMs() { return TimeCodeTo(IspTimeCodeGet(), IspTimestampFrequency(), 1000); }
uint64_t NowUs() { return TimeCodeTo(IspTimeCodeGet(), IspTimestampFrequency(), 1000000); }
uint64_t TimeCodeToMs(uint64_t code) { return TimeCodeTo(code, IspTimestampFrequency(), 1000); }

}  // namespace irisk::PDAF
