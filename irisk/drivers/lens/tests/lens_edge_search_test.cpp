// The edge search judged on sweeps whose end stop lies where the test puts it.
#include "irisk/drivers/lens/lens_edge_search.h"

#include <gtest/gtest.h>

#include <vector>

namespace irisk {
namespace {

/// A sweep that rises by `rate` a sample until `contact`, then rests on the stop, with an offset.
std::vector<float> Sweep(int count, int contact, float rate) {
  std::vector<float> v(count);
  for (int i = 0; i < count; ++i) {
    v[i] = 500.0f + rate * static_cast<float>(i < contact ? i : contact);
  }
  return v;
}

int pauses = 0;
void CountPause() { ++pauses; }

// The edge it reports lies within the filter's few samples of the sample where the lens met the
// stop, whatever the sweep's rate, its sign and the scale.
TEST(LensEdgeSearch, FindsWhereTheSweepMeetsTheStop) {
  const struct {
    int count, contact;
    float rate, scale;
  } cases[] = {
      {60, 30, 40.0f, 1.0f}, {60, 45, 40.0f, 256.0f}, {200, 120, -25.0f, 16.0f},
      {100, 20, 3.0f, 1.0f}, {401, 350, 12.0f, 4.0f},
  };
  for (const auto& c : cases) {
    std::vector<float> v = Sweep(c.count, c.contact, c.rate);
    const int edge = LensEdgeSearch(v.data(), c.count, c.scale, nullptr) - 10;
    EXPECT_GE(edge, c.contact - 3) << c.count << " " << c.contact;
    EXPECT_LE(edge, c.contact + 3) << c.count << " " << c.contact;
  }
}

// What is left in the buffer is the slope: about the rate while the lens moves, 0 at rest.
TEST(LensEdgeSearch, LeavesTheSweepsSlope) {
  std::vector<float> v = Sweep(80, 50, 10.0f);
  pauses = 0;
  LensEdgeSearch(v.data(), 80, 2.0f, CountPause);
  EXPECT_EQ(pauses, 80);
  EXPECT_NEAR(v[20], 10.0f * 1.00922f / 2.0f, 0.01f);
  EXPECT_NEAR(v[70], 0.0f, 1e-3f);
}

TEST(LensEdgeSearch, ShortOrFlatSweepsGiveTheFirstIndex) {
  std::vector<float> shortSweep = Sweep(13, 8, 40.0f);
  EXPECT_EQ(LensEdgeSearch(shortSweep.data(), 13, 1.0f, nullptr), 10);
  EXPECT_EQ(LensEdgeSearch(nullptr, 0, 1.0f, nullptr), 10);
  // No slope anywhere: the threshold is 0, met at once.
  std::vector<float> flat(40, 0.0f);
  EXPECT_EQ(LensEdgeSearch(flat.data(), 40, 1.0f, nullptr), 20);
}

}  // namespace
}  // namespace irisk
