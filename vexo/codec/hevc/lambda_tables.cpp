/*
 * Computes lambdas as a factor times 2^((QP - 12) / 3), scales them by 16 and converts them to
 * integers.
 */
#include "vexo/codec/hevc/lambda_tables.h"

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"

namespace vexo::hevc_lambda {
namespace {

constexpr double kRowFactor[kModeDecisionRows] = {0.57, 0.66, 0.73};
constexpr double kIntraFactor = 0.57;
constexpr double kInterFactor = 0.66;
constexpr uint32_t kLambdaMax = 0xFFFFF;  // 20 bits

double Lambda(double factor, int32_t qp) { return factor * std::pow(2.0, (qp - 12) / 3.0); }

uint32_t Truncated(double value) { return base::SaturatingCast<uint32_t>(value); }

}  // namespace

uint32_t ModeDecision(uint32_t row, uint32_t qp) {
  const double lambda = Lambda(kRowFactor[row], std::max<int32_t>(qp, 12));
  // The cap keeps the value within 20 bits: row 0 at QP 63 would give 1195376 and is held at
  // 1048575.
  return std::min(Truncated(16 * lambda), kLambdaMax);
}

uint32_t ModeDecisionRoot(uint32_t row, uint32_t qp) {
  return Truncated(16 * std::sqrt(Lambda(kRowFactor[row], std::max<int32_t>(qp, 12))));
}

uint32_t ReconstructionIntra(uint32_t qp) {
  // Adding a half rounds to nearest, where the inter value is truncated. At QP 30 the product is
  // about 96.6, so this returns 97.
  return Truncated(std::floor(16 * std::sqrt(Lambda(kIntraFactor, qp)) + 0.5));
}

uint32_t ReconstructionInter(uint32_t qp) {
  return Truncated(16 * std::sqrt(Lambda(kInterFactor, qp)));
}

uint32_t LoopFilter(uint32_t qp) {
  return std::min(Truncated(16 * Lambda(kIntraFactor, qp)), kLambdaMax);
}

}  // namespace vexo::hevc_lambda
