// The gain code of the sensors whose gain is 256 / (256 - code).

#include "irisk/drivers/sensors/sensor_gain.h"

#include <gtest/gtest.h>

#include <iterator>

namespace irisk {
namespace {

TEST(AnalogGainCode, TheLargestGainNotAboveTheRequest) {
  struct Case {
    uint16_t request;
    uint32_t maxCode;
    uint32_t code;
    uint16_t gain;
  };
  for (const Case& c : {
           Case{256, 224, 0, 256},
           Case{300, 224, 38, 300},
           Case{290, 224, 30, 289},
           Case{1000, 224, 190, 992},  // code 191 would give 1008
           Case{2048, 224, 224, 2048},
           Case{4096, 224, 224, 2048},
           Case{4096, 192, 192, 1024},
           // Below 1x, and nothing at all, is 1x: never the 8x of a wrapped code.
           Case{255, 224, 0, 256},
           Case{0, 224, 0, 256},
           // The widest code table still answers a gain that the 8.8 value can hold.
           Case{65535, 255, 254, 32768},
       }) {
    uint16_t gain = c.request;
    EXPECT_EQ(AnalogGainCodeQuery(gain, c.maxCode), c.code) << c.request;
    EXPECT_EQ(gain, c.gain) << c.request;
  }
}

// A measured table whose gains dip once, as real ones do: the walk stops at the first entry above
// the request, so the dip decides, not the nearest gain.
TEST(GainTable, TheEntryBeforeTheFirstGainAboveTheRequest) {
  constexpr sGainTableEntry kTable[] = {{0x00, 0x100}, {0x01, 0x10D}, {0x0E, 0x1ED},
                                        {0x0F, 0x1FB}, {0x10, 0x1F6}, {0x7F, 0xFFC}};
  struct Case {
    uint16_t request;
    uint32_t code;
    uint16_t gain;
  };
  for (const Case& c : {
           Case{0x50, 0x00, 0x100},  // below the first entry: the first
           Case{0x10C, 0x00, 0x100}, Case{0x10D, 0x01, 0x10D},
           Case{0x1F8, 0x0E, 0x1ED},   // entry 0x0F is above it
           Case{0x1FC, 0x10, 0x1F6},   // past the dip: its gain is below the request
           Case{0x2000, 0x7F, 0xFFC},  // none above: the last
       }) {
    uint16_t gain = c.request;
    EXPECT_EQ(GainTableQuery(kTable, std::size(kTable), gain), c.code) << c.request;
    EXPECT_EQ(gain, c.gain) << c.request;
  }
  uint16_t gain = 0x123;
  EXPECT_EQ(GainTableQuery(kTable, 0, gain), 0u);
  EXPECT_EQ(gain, 0x123);
}

}  // namespace
}  // namespace irisk
