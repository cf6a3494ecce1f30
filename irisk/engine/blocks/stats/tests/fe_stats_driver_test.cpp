#include <gtest/gtest.h>

#include "irisk/engine/blocks/stats/CISPFEStatsDrvWexa.h"
#include "irisk/engine/tests/register_image_fixture.h"

namespace irisk {
namespace {

class FEStatsDriver : public RegisterImage {};

TEST_F(FEStatsDriver, Builds) {
  CIspHWRegConfigWexa& shadow = NewShadow("Shadow");
  CISPFEStatsDrvWexa driver("FEStats", nullptr, &shadow, 0x20000);
  EXPECT_EQ(driver.Reset(), 0);
}

}  // namespace
}  // namespace irisk
