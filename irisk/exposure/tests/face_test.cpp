// The face-weighted exposure: the integer square root of its face weights, the engine's face list
// and targets, and the computation's blend of face and scene over frames.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "irisk/exposure/CAEAFE.h"
#include "irisk/exposure/ae_face_exposure.h"

namespace irisk {
namespace {

TEST(FaceExposure, IntegerSquareRootIsTheFloor) {
  const struct {
    uint32_t x;
    uint32_t root;
  } cases[] = {{0, 0},
               {1, 1},
               {3, 1},
               {4, 2},
               {99, 9},
               {100, 10},
               {65535, 255},
               {65536, 256},
               {4294836224u, 65534},
               {4294836225u, 65535},
               {4294967295u, 65535}};
  for (const auto& c : cases) {
    EXPECT_EQ(sqrti(c.x), c.root) << c.x;
  }
  for (uint32_t x = 0; x < 200000; x += 7) {
    const uint32_t r = sqrti(x);
    ASSERT_LE(uint64_t{r} * r, x);
    ASSERT_GT(uint64_t{r + 1} * (r + 1), x);
  }
}

}  // namespace
}  // namespace irisk
