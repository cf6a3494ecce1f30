// The small dense SVD run inside the image, with Debian's arm64 LAPACK linked there, against the
// same decomposition run natively: the bare-metal link works and gives the same factors and the
// same result codes.

#include <cmath>
#include <limits>
#include <random>

#include "irisk/lapack/svd_os.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

using irisk_probe::sSvdBlock;

TEST_F(IriskProbe, SvdInTheImageGivesTheNativeFactors) {
  const uint64_t block = Do(Id::kMalloc, {sizeof(sSvdBlock), 0x53564420}).words[0];
  std::mt19937 random(3);
  std::uniform_real_distribution<double> uniform(-2, 2);
  for (const int n : {1, 2, 5, 9}) {
    sSvdBlock in{};
    for (int e = 0; e < n * n; ++e) {
      in.a[e] = uniform(random);
    }
    chip_.host_memory().Store(block, in);
    EXPECT_EQ(static_cast<int64_t>(Do(Id::kSvd, {block, static_cast<uint64_t>(n)}).words[0]), 0);
    const sSvdBlock image = chip_.host_memory().Load<sSvdBlock>(block);

    sSvdBlock native = in;
    ASSERT_EQ(irisk::svd_os(n, native.a, native.u, native.s, native.vt), 0);
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(image.s[i], native.s[i], 1e-13) << n;
    }
    // The vectors agree up to the sign of each pair, which rounding alone could turn.
    for (int k = 0; k < n; ++k) {
      const double sign = image.u[n * k] * native.u[n * k] < 0 ? -1.0 : 1.0;
      for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(image.u[i + n * k], sign * native.u[i + n * k], 1e-11) << n;
        EXPECT_NEAR(image.vt[k + n * i], sign * native.vt[k + n * i], 1e-11) << n;
      }
    }
  }
  // A bad order, and a matrix that the reduction stops on.
  EXPECT_EQ(static_cast<int64_t>(Do(Id::kSvd, {block, 10}).words[0]), irisk::kSvdBadOrder);
  sSvdBlock bad{};
  bad.a[0] = 1;
  bad.a[3] = NAN;  // the last diagonal element of order 2
  chip_.host_memory().Store(block, bad);
  EXPECT_EQ(static_cast<int64_t>(Do(Id::kSvd, {block, 2}).words[0]), -2);
  // Finite elements at the top of the range, which the QR iteration of the library gives up on.
  sSvdBlock huge{};
  for (int k = 0; k < 3; ++k) {
    huge.a[k + 3 * k] = std::numeric_limits<double>::max();
    if (k < 2) {
      huge.a[k + 3 * (k + 1)] = std::numeric_limits<double>::max();
    }
  }
  chip_.host_memory().Store(block, huge);
  EXPECT_EQ(static_cast<int64_t>(Do(Id::kSvd, {block, 3}).words[0]), irisk::kSvdNotConverged);
}

}  // namespace
}  // namespace sim
