/*
 * Runs a recursive filter one sample at a time over coefficients the caller keeps alive;
 * iir_filter_init clears the histories, and each iir_filter_step leaves them shifted for the next.
 */
#include "lumo/sensors/sensor/iir_filter.h"

#include <limits>

#include "base/arithmetic.h"
#include "lumo/kalp/log.h"

namespace lumo {

void iir_filter_init(IIRFilter& filter, const float* b, size_t nb, const float* a, uint32_t order,
                     uintptr_t user) {
  if (order > IIRFilter::kMaxOrder) {
    Kalp_assert_fail("IIRFilter", 31, order);
  }
  if (nb != order + 1) {
    Kalp_assert_fail("IIRFilter", 32, nb);
  }
  filter = {};
  filter.b = b;
  filter.a = a;
  filter.order = order;
  filter.user = user;
}

int32_t iir_filter_step(IIRFilter& filter, int32_t sample) {
  if (filter.samples != IIRFilter::kWrapped) {
    // Past the largest int32_t the counter stays at kWrapped, so it never overflows and
    // settledAfter goes on answering true.
    filter.samples = filter.samples == std::numeric_limits<int32_t>::max() ? IIRFilter::kWrapped
                                                                           : filter.samples + 1;
  }
  const uint32_t order = filter.order;
  if (order == 0) {
    return sample;
  }
  // The histories hold the earlier samples, newest first; the new one joins them at the end.
  const float x = static_cast<float>(sample) / 65536.0f;
  const float* __restrict b = filter.b;
  const float* __restrict a = filter.a;
  float* __restrict xs = filter.x;
  float* __restrict ys = filter.y;
  float y = b[0] * x;
  for (uint32_t i = 0; i < order; ++i) {
    y += b[i + 1] * xs[i] - a[i] * ys[i];
  }
  // Shifts from the oldest end; going upwards would copy the newest value into every place.
  for (uint32_t i = order - 1; i > 0; --i) {
    xs[i] = xs[i - 1];
    ys[i] = ys[i - 1];
  }
  xs[0] = x;
  ys[0] = y;
  return base::SaturatingCast<int32_t>(y * 65536.0f);
}

}  // namespace lumo
