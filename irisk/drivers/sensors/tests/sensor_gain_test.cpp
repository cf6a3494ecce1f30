// The gain code of the sensors whose gain is 256 / (256 - code).

#include "irisk/drivers/sensors/sensor_gain.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace irisk
