/*
 * Filters power samples and derives a throttle level from their excess over the target. Prepare
 * must run before Add, as alpha and ki_per_sample are zero until then.
 */
#include "enrik/rules/power_window.h"

#include <algorithm>

#include "base/arithmetic.h"

namespace enrik {
namespace {

constexpr int kFractionBits = 16;

/// The host may set any gain, so the sum is formed where it cannot overflow.
int64_t AddWithinFullScale(int64_t sum, int64_t error, uint32_t gain) {
  return std::clamp<__int128>(sum + __int128{error} * gain, 0, int64_t{1} << 32);
}

}  // namespace

void PowerWindow::Prepare(uint32_t period_us) {
  // Just whole milliseconds count: 10000 us gives 655, a hundredth of a second.
  const uint64_t period = (uint64_t{period_us / 1000} << kFractionBits) / 1000;
  alpha = base::DivideOrZero(tau + period, period) << kFractionBits;
  ki_per_sample = ki * period >> kFractionBits;
}

PowerWindow::Result PowerWindow::Add(uint32_t milliwatts) {
  // 8192 / 125 equals 65536 / 1000, which takes milliwatts to 16.16 watts.
  accumulator += int64_t{milliwatts} * 8192 / 125 - static_cast<int64_t>(filtered);
  filtered = base::DivideOrZero(static_cast<uint64_t>(accumulator) << kFractionBits, alpha);
  const int64_t error = int64_t{static_cast<uint32_t>(filtered)} - target;
  integral = AddWithinFullScale(integral, error, ki_per_sample);
  return {static_cast<uint32_t>(filtered), error,
          static_cast<uint32_t>(AddWithinFullScale(integral, error, kp) >> kFractionBits)};
}

}  // namespace enrik
