/*
 * Runs the fixed state-space controllers and maps a version and axis to one of them. Each run()
 * computes the drive from the stored state, then advances that state with the new target and
 * position. The state carries over between samples until reset() zeroes it, so run() must be
 * called once per sample.
 */
#include "irisk/drivers/lens/control/COisPositionController.h"

#include <cstring>

#include "irisk/drivers/lens/control/blaslite.h"

namespace irisk {

template <int kStates>
float COisPositionControllerN<kStates>::run(float r, float y) {
  if (!hasNumbers()) {
    return 0.0f;
  }
  const float in[2] = {r, y};
  const float* a = matrices_.a;
  const float* b = matrices_.b;
  float next[kStates] = {};
  float u = 0.0f;
  if (arithmetic_ == eOisPositionArithmetic::kBlaslite) {
    u = blaslite_dot<kStates>(matrices_.c, x_);
    blaslite_matrix_vector_mul_add<kStates, kStates>(kBlasliteNoTranspose, a, x_, next);
    blaslite_matrix_vector_mul_add<kStates, 2>(kBlasliteNoTranspose, b, in, next);
  } else {
    // The output must be summed before x_ moves on; the new state goes to `next` because every row
    // still needs the old one.
    for (int i = 0; i < kStates; ++i) {
      u += matrices_.c[i] * x_[i];
    }
    for (int i = 0; i < kStates; ++i) {
      float v = b[2 * i] * r + b[2 * i + 1] * y;
      for (int j = 0; j < kStates; ++j) {
        v += a[kStates * i + j] * x_[j];
      }
      next[i] = v;
    }
  }
  std::memcpy(x_, next, sizeof(x_));
  r_ = r;
  y_ = y;
  u_ = u;
  return u;
}

template <int kStates>
void COisPositionControllerN<kStates>::reset() {
  std::memset(x_, 0, sizeof(x_));
}

// These match the header's extern declarations; a new state count needs both.
template class COisPositionControllerN<5>;
template class COisPositionControllerN<9>;

COisPositionController* sOisPositionControllers::ForVersion(uint32_t version, int axis) {
  COisPositionController* pairs[][2] = {
      {&lqgV14X, &lqgV14Y},       {&lqgV15X, &lqgV15Y},     {&lqgV16X, &lqgV16Y},
      {&lqgV17X, &lqgV17Y},       {&lqgV18X, &lqgV18Y},     {&lqiVM3p05X, &lqiVM3p05Y},
      {&lqiVA3p11X, &lqiVA3p11Y}, {&lqiVA5p0X, &lqiVA5p0Y}, {&lqiVM4p1X, &lqiVM4p1Y},
  };
  if (version >= sizeof(pairs) / sizeof(pairs[0])) {
    return nullptr;
  }
  return pairs[version][axis == 0 ? 0 : 1];
}

}  // namespace irisk
