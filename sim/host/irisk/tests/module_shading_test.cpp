// The host's lens-shading calibration: its even grid covers the whole image, down to the last row
// and column of pixels, whether or not the image divides into its cells.
#include "sim/host/irisk/module_shading.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace sim {
namespace {

// The message from the channel word on: the image size at 2 and 4, the first channel's grid
// steps at 8 and 10 (a grid point (c, r) lies at 2 step c, 2 step r).
uint32_t U16(const std::vector<uint8_t>& message, size_t at) {
  return message[at] | message[at + 1] << 8;
}

TEST(ModuleShadingCalibration, TheEvenGridReachesTheImagesFarEdges) {
  const ModuleShading flat{.columns = 2,
                           .rows = 2,
                           .column_places = {0, 1},
                           .row_places = {0, 1},
                           .gains = std::vector<uint8_t>(16, 0)};
  struct sCase {
    uint32_t width, height, stepX, stepY;
  };
  // 4224 x 3024 divides into the grid's 16 x 12 double cells; 3176 rows do not, and a step of 132
  // rows would leave the last 8 beyond the grid's last row.
  const sCase cases[] = {{4224, 3024, 132, 126}, {4224, 3176, 132, 133}, {2112, 1188, 66, 50}};
  for (const sCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    const std::vector<uint8_t> message =
        ShadingCalibration(flat, c.width, c.height, BayerOrder::kRggb);
    ASSERT_GE(message.size(), 12u);
    EXPECT_EQ(U16(message, 2), c.width);
    EXPECT_EQ(U16(message, 4), c.height);
    const uint32_t stepX = U16(message, 8), stepY = U16(message, 10);
    EXPECT_EQ(stepX, c.stepX);
    EXPECT_EQ(stepY, c.stepY);
    EXPECT_GE(2 * stepX * (kCalibrationColumns - 1), c.width - 1);
    EXPECT_GE(2 * stepY * (kCalibrationRows - 1), c.height - 1);
  }
}

}  // namespace
}  // namespace sim
