// The noise-filter kernels against Gaussian weights worked out independently, in each of their
// forms, with the bytes that an operation must leave alone checked to be left alone.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "irisk/algo/tests/reference_values.h"
#include "irisk/records/coefficients/AlgoMiscWexa.h"

namespace irisk {
namespace {

constexpr int8_t kUntouched = 0x5A;

std::vector<int> Bytes(const int8_t* kernel, size_t count) {
  return std::vector<int>(kernel, kernel + count);
}

void ExpectUntouchedFrom(const int8_t* kernel, size_t from) {
  for (size_t i = from; i < 25; ++i) {
    EXPECT_EQ(kernel[i], kUntouched) << "byte " << i;
  }
}

// The kernel's first bytes are `expected` and the rest of its 25 are as they were; with nothing
// expected, all 25 are.
void ExpectKernel(const int8_t* kernel, const std::optional<std::vector<int>>& expected) {
  const size_t written = expected ? expected->size() : 0;
  if (expected) {
    EXPECT_EQ(Bytes(kernel, written), *expected);
  }
  ExpectUntouchedFrom(kernel, written);
}

TEST(NoiseKernels, BaseFormGivesFullKernelsWithACentreOf64) {
  AlgoMisc calculator;
  for (const auto& c : reference::kBaseKernels) {
    SCOPED_TRACE(testing::Message() << "gain " << c.gain << " strengths " << c.strength1 << ", "
                                    << c.strength2 << " mode " << c.mode);
    int8_t kernel1[25];
    int8_t kernel2[25];
    std::fill(kernel2, kernel2 + 25, kUntouched);
    calculator.CalcMBNRNFCoeff(c.gain, static_cast<uint8_t>(c.strength1),
                               static_cast<uint8_t>(c.strength2), 0, c.mode, false, kernel1,
                               kernel2);
    EXPECT_EQ(Bytes(kernel1, 25), c.kernel1);
    ExpectKernel(kernel2, c.kernel2);
  }
}

TEST(NoiseKernels, FiveByFiveFormsMatchTheReference) {
  AlgoMiscWexa calculator;
  for (const auto& c : reference::kFiveByFive) {
    SCOPED_TRACE(testing::Message() << "sigmas " << c.sigma1 << ", " << c.sigma2 << " both "
                                    << c.both << " compact " << c.compact);
    int8_t kernel1[25];
    int8_t kernel2[25];
    std::fill(kernel1, kernel1 + 25, kUntouched);
    std::fill(kernel2, kernel2 + 25, kUntouched);
    calculator.Calc5x5Coeff(c.sigma1, c.sigma2, c.both, kernel1, kernel2, c.compact);
    ExpectKernel(kernel1, c.kernel1);
    ExpectKernel(kernel2, c.kernel2);
  }
}

TEST(NoiseKernels, GenerationTwelveFormFollowsGainNoiseAndStrength) {
  AlgoMiscWexa calculator;
  for (const auto& c : reference::kWexaKernels) {
    SCOPED_TRACE(testing::Message() << "gain " << c.gain << " noise " << c.noise << " mode "
                                    << c.mode << " half " << c.halfStrength);
    int8_t kernel1[25];
    int8_t kernel2[25];
    std::fill(kernel1, kernel1 + 25, kUntouched);
    std::fill(kernel2, kernel2 + 25, kUntouched);
    calculator.CalcMBNRNFCoeff(c.gain, static_cast<uint8_t>(c.strength1),
                               static_cast<uint8_t>(c.strength2), c.noise, c.mode, c.halfStrength,
                               kernel1, kernel2);
    ExpectKernel(kernel1, c.kernel1);
    ExpectKernel(kernel2, c.kernel2);
  }
}

// With no noise the spread never falls below 0.475, whatever the gain; a negative noise, whose
// root is NaN, is taken the same way.
TEST(NoiseKernels, SpreadHasAFloorAtAnyGain) {
  AlgoMiscWexa calculator;
  int8_t reference1[3];
  int8_t kernel2[3];
  calculator.Calc5x5Coeff(0.475f, 0, false, reference1, kernel2, true);
  for (uint32_t gain : {0u, 256u, 0x4000u, 0x100000u}) {
    for (float noise : {0.0f, -1.0f}) {
      int8_t kernel1[3];
      calculator.CalcMBNRNFCoeff(gain, 128, 0, noise, 0, false, kernel1, kernel2);
      EXPECT_EQ(Bytes(kernel1, 3), Bytes(reference1, 3)) << gain << " " << noise;
    }
  }
}

}  // namespace
}  // namespace irisk
