/*
 * Turns raw samples into fields and packs them from bit 0 upwards. Append has Evaluate extract the
 * value and, if the format's operation asks for it, compare it with the previous sample, then
 * masks the result to the output width so that it cannot spill into the next field.
 */
#include "enrik/rules/sampler_record.h"

#include <cstdlib>

#include "base/arithmetic.h"
#include "enrik/abi/sampler.h"

namespace enrik {
namespace {

using namespace abi::sampler_format;
using base::DivideOrZero;

constexpr uint64_t kTicksPerSecond = 24'000'000;
constexpr int kLargestDecimalExponent = 10;

uint64_t Scale(uint32_t format, uint64_t value) {
  const int exponent = kExponent.GetSigned(format);
  if (kDecimal.Get(format) == 0) {
    return exponent > 0 ? value << exponent : value >> -exponent;
  }
  uint64_t power = 1;
  // An exponent beyond 10 either way leaves the power at 1, and the value unscaled.
  for (int i = std::abs(exponent) <= kLargestDecimalExponent ? std::abs(exponent) : 0; i > 0; --i) {
    power *= 10;
  }
  return exponent > 0 ? value * power : value / power;
}

uint64_t Evaluate(uint32_t format, uint64_t sample, uint64_t previous_sample,
                  uint32_t elapsed_ticks) {
  const auto extract = [format](uint64_t raw) {
    return raw >> kShift.Get(format) & base::LowBits(kSampleWidth.Get(format));
  };
  const uint64_t value = extract(sample);
  const uint64_t change = value - extract(previous_sample);
  switch (kOperation.Get(format)) {
    case kValue:
      return kDifference.Get(format) == 1 ? change : value;
    case kPerSecond:
      // A change of 240 in 2400 ticks is 2400000 per second; a decimal exponent of -2 makes it
      // 24000.
      return Scale(format, DivideOrZero(change * kTicksPerSecond, elapsed_ticks));
    case kPercentOfTime:
      return DivideOrZero(change * 100, elapsed_ticks);
    case kScaledRate:
      return DivideOrZero(change * 4'687'500 / 64, elapsed_ticks);
    default:
      return value;
  }
}

}  // namespace

void SamplerRecord::Append(uint32_t format, uint64_t sample, uint64_t previous_sample,
                           uint32_t elapsed_ticks) {
  const uint32_t width = kOutputWidth.Get(format);
  // Shifting by 128 or more would be undefined. The position still advances, so later fields are
  // dropped too.
  if (position_ < 8 * sizeof bits_) {
    const decltype(bits_) value =
        Evaluate(format, sample, previous_sample, elapsed_ticks) & base::LowBits(width);
    bits_ |= value << position_;
  }
  position_ += width;
}

}  // namespace enrik
