// What the statistics pipe's driver reads back: the AE/AWB and AF result elements of a window, and
// the statistics header that says which windows, histograms and tiles a frame's buffer holds.

#include "irisk/drivers/festats/CFEStatsDrvWexa.h"
#include "irisk/drivers/festats/fe_stats_readback.h"

namespace irisk {

using namespace fe_stats;

int CFEStatsDrvWexa::AWBAEStatsGet(_AEAWB_Stat_Elem* element, uint16_t window) {
  if (window >= kAeAwbWindows) {
    return -1;
  }
  AeAwbElementRead(Reader(), window, element);
  return 0;
}

// The result elements.

int CFEStatsDrvWexa::AFStatsGet(_AF_Stat_Elem_Wexa* element, uint16_t window) {
  if (window >= kAfWindows) {
    return -1;
  }
  AfElementRead(Reader(), window, element);
  return 0;
}

int CFEStatsDrvWexa::AFStatsGet_8Bit(_AF_Stat_Elem_8Bit_Wexa* element, uint16_t window) {
  if (window >= kAfWindows) {
    return -1;
  }
  AfElement8BitRead(Reader(), window, element);
  return 0;
}

// The statistics header.

int CFEStatsDrvWexa::StatsHdrGet(_FE_3A_Stats_Wexa* stats) {
  stats->reserved15 = 0;
  HeaderFill(Reader(), stats);
  return 0;
}

int CFEStatsDrvWexa::StatsAFHdrUpdate(_FE_3A_Stats_Wexa* stats) {
  HeaderFocusUpdate(Reader(), stats);
  return 0;
}

}  // namespace irisk
