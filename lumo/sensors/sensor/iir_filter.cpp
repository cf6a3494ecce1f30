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
    filter.samples = filter.samples == std::numeric_limits<int32_t>::max() ? IIRFilter::kWrapped
                                                                           : filter.samples + 1;
  }
  if (filter.order == 0) {
    return sample;
  }
  for (uint32_t i = filter.order; i > 0; --i) {
    filter.x[i] = filter.x[i - 1];
  }
  filter.x[0] = static_cast<float>(sample) / 65536.0f;
  float y = 0;
  for (uint32_t i = 0; i <= filter.order; ++i) {
    y += filter.b[i] * filter.x[i];
  }
  for (uint32_t j = 0; j < filter.order; ++j) {
    y -= filter.a[j] * filter.y[j];
  }
  for (uint32_t j = filter.order - 1; j > 0; --j) {
    filter.y[j] = filter.y[j - 1];
  }
  filter.y[0] = y;
  return base::SaturatingCast<int32_t>(y * 65536.0f);
}

}  // namespace lumo
