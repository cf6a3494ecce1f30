#include "irisk/drivers/nvm/calibration_floats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace irisk {
namespace {

TEST(CalibrationFloats, HalfAnd24BitFloatsDecodeAsTheLayoutSays) {
  // numpy.float16 for the half floats; exponent 0 is a signed zero here, subnormals included.
  struct Half {
    uint16_t bits;
    float value;
  };
  for (const Half& h : {Half{0x3C00, 1.0f}, Half{0xC000, -2.0f}, Half{0x7BFF, 65504.0f},
                        Half{0x3555, 0.333251953125f}, Half{0x5E40, 400.0f}, Half{0x0001, 0.0f}}) {
    EXPECT_EQ(Float16ToFloat32(h.bits), h.value) << h.bits;
  }
  EXPECT_EQ(Float16ToFloat32(0x7C00), std::numeric_limits<float>::infinity());
  EXPECT_EQ(Float16ToFloat32(0xFC00), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::signbit(Float16ToFloat32(0x8000)));
  struct Wide {
    uint8_t bytes[3];
    float value;
  };
  for (const Wide& w :
       {Wide{{0, 0, 0x3F}, 1.0f}, Wide{{0, 0x80, 0x40}, 3.0f}, Wide{{0, 0x40, 0xBE}, -0.625f},
        Wide{{0x12, 0x34, 0x45}, 77.017578125f}, Wide{{0xFF, 0xFF, 0x00}, 0.0f}}) {
    EXPECT_EQ(Float24ToFloat32(w.bytes), w.value) << int{w.bytes[2]};
  }
  const uint8_t infinity[3] = {0, 0, 0xFF};
  EXPECT_EQ(Float24ToFloat32(infinity), -std::numeric_limits<float>::infinity());
}

TEST(CalibrationFloats, BoundedLoadsReadNothingPastTheView) {
  const uint8_t bytes[5] = {0x00, 0x3C, 0x00, 0x80, 0x3F};  // half 1.0, then 24-bit 1.5 at 2
  const base::ByteView view(bytes, sizeof bytes);
  EXPECT_EQ(LoadFloat16(view, 0), 1.0f);
  EXPECT_EQ(LoadFloat24(view, 2), 1.5f);
  EXPECT_EQ(LoadFloat24(view, 3), 0.0f);
  EXPECT_EQ(LoadFloat16(view, 4), 0.0f);
  EXPECT_EQ(LoadFloat32(view, 2), 0.0f);
  EXPECT_EQ(Fixed8_8ToFloat32(-384), -1.5f);
}

}  // namespace
}  // namespace irisk
