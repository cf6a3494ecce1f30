#include "lumo/sensors/values/values.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace lumo {
namespace {

constexpr float kSignedScale = 4.656612875245797e-10f;  // 2^-31
constexpr float kSmallestNormal = 1.1754944e-38f;
constexpr float kFixedOne = 65536.0f;

uint32_t seed = 0;

/// The second value of each pair that the transform gives.
struct GaussianCache {
  std::atomic_flag lock;
  float value = 0;
  bool valid = false;
};
GaussianCache cache;

float SignedUniform() {
  return static_cast<float>(static_cast<int32_t>(nextRandom())) * kSignedScale;
}

}  // namespace

void seedRandom(uint32_t s) { seed = s; }

uint32_t nextRandom() {
  seed = seed * 1103515245u + 12345u;
  return seed;
}

float gaussian(float mean, float sigma) {
  while (cache.lock.test_and_set(std::memory_order_acquire)) {
  }
  float value = 0;
  if (cache.valid) {
    value = cache.value;
    cache.valid = false;
  } else {
    float u1 = 0;
    float u2 = 0;
    do {
      u1 = SignedUniform();
      u2 = SignedUniform();
    } while (u1 <= kSmallestNormal);
    const float r = std::sqrt(-2.0f * std::log(u1));
    const float angle = 2.0f * std::numbers::pi_v<float> * u2;
    value = r * std::cos(angle);
    cache.value = r * std::sin(angle);
    cache.valid = true;
  }
  cache.lock.clear(std::memory_order_release);
  return value * sigma + mean;
}

float modifyValue(const ValueModifier& modifier, float x) {
  float g = 0;
  switch (modifier.kind) {
    case ValueModifier::kNone:
      return x;
    case ValueModifier::kUniformNoise:
      if (modifier.b != 0) {
        const auto b = static_cast<int64_t>(modifier.b);
        const int64_t n = std::abs(static_cast<int64_t>(static_cast<int32_t>(nextRandom())));
        g = static_cast<float>(-b / 2 + n % b) / kFixedOne + modifier.a;
      }
      break;
    case ValueModifier::kGaussianNoise:
      g = gaussian(modifier.a, std::bit_cast<float>(modifier.b));
      break;
    case ValueModifier::kConstant:
      g = modifier.a;
      break;
    default:
      return x;
  }
  switch (modifier.combination) {
    case ValueModifier::kReplace:
      return g;
    case ValueModifier::kAdd:
      return g + x;
    case ValueModifier::kMultiply:
      return g * x;
    default:
      return x;
  }
}

int32_t modifyFixed(const ValueModifier& modifier, int32_t v) {
  if (modifier.kind == ValueModifier::kNone) {
    return v;
  }
  return static_cast<int32_t>(modifyValue(modifier, static_cast<float>(v) / kFixedOne) * kFixedOne);
}

}  // namespace lumo
