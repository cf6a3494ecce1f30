#include "lumo/sensors/sensor/iir_filter.h"

#include <algorithm>
#include <limits>

#include "base/arithmetic.h"
#include "lumo/kalp/log.h"

namespace lumo {

IIRFilter::IIRFilter(std::span<const float> b, std::span<const float> a)
    : order_(static_cast<uint32_t>(a.size())) {
  if (a.size() > kMaxOrder || b.size() != a.size() + 1) {
    Kalp_assert_fail_msg("IIRFilter", __LINE__, "filter order");
  }
  std::ranges::copy(b, b_.begin());
  std::ranges::copy(a, a_.begin());
}

int32_t IIRFilter::step(int32_t sample) {
  const float x = static_cast<float>(sample) / 65536.0f;
  float y = b_[0] * x;
  for (uint32_t i = 0; i < order_; ++i) {
    y += b_[i + 1] * x_[i] - a_[i] * y_[i];
  }
  for (uint32_t i = order_; i-- > 1;) {
    x_[i] = x_[i - 1];
    y_[i] = y_[i - 1];
  }
  if (order_ != 0) {
    x_[0] = x;
    y_[0] = y;
  }
  if (samples_ != std::numeric_limits<uint32_t>::max()) {
    ++samples_;
  }
  return base::SaturatingCast<int32_t>(y * 65536.0f);
}

void IIRFilter::reset() {
  x_ = {};
  y_ = {};
  samples_ = 0;
}

}  // namespace lumo
