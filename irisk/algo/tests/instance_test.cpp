// The one calculator, and the base table that the pipeline's gamma curves start from.

#include <gtest/gtest.h>

#include "irisk/algo/gamma_table.h"
#include "irisk/algo/tests/reference_values.h"
#include "irisk/records/coefficients/AlgoMiscWexa.h"

namespace irisk {
namespace {

TEST(AlgoMiscInstance, CreateInstanceMakesTheGenerationTwelveCalculator) {
  ASSERT_EQ(AlgoMisc::mpInstance, nullptr);
  AlgoMisc::CreateInstance();
  ASSERT_NE(AlgoMisc::mpInstance, nullptr);
  // The base class leaves the highlight curves alone; this one fills them.
  uint16_t lut[17] = {};
  AlgoMisc::mpInstance->CalcHRrcvLUT(lut, 0.6f);
  EXPECT_EQ(lut[16], 4096);
  EXPECT_NE(dynamic_cast<AlgoMiscWexa*>(AlgoMisc::mpInstance), nullptr);
  delete AlgoMisc::mpInstance;
  AlgoMisc::mpInstance = nullptr;
}

TEST(AlgoMiscInstance, BaseOperationsThatOnlyGenerationTwelveFillsLeaveTheirOutputs) {
  AlgoMisc base;
  uint16_t lut[325];
  std::fill(lut, lut + 325, 0x1234);
  base.CalcHRrcvLUT(lut, 0.6f);
  base.CalcHRInBlendLUT(lut, 0.6f);
  base.CalcHRSoftClipLUT(lut, 0.6f);
  uint32_t words[33];
  std::fill(words, words + 33, 0x1234);
  const uint32_t std[33] = {};
  base.CalcMsMBNRinvStdMemValue(std, words, 16);
  const float stdF[33] = {};
  const uint16_t a[3] = {4096, 4096, 4096};
  const int16_t b[3] = {4096, 4096, 4096};
  base.CalcMBNRinvStdMemValue(stdF, words, 128, a, b);
  int8_t kernel[25];
  std::fill(kernel, kernel + 25, 0x12);
  base.Calc5x5Coeff(1, 1, true, kernel, kernel, false);
  for (uint16_t v : lut) {
    EXPECT_EQ(v, 0x1234);
  }
  for (uint32_t w : words) {
    EXPECT_EQ(w, 0x1234u);
  }
  for (int8_t k : kernel) {
    EXPECT_EQ(k, 0x12);
  }
}

TEST(BaseGammaTable, IsTheBt709TransferFunction) {
  for (int i = 0; i < kGammaNodes; ++i) {
    EXPECT_EQ(baseGammaTable1[i], reference::kBt709Gamma[i]) << i;
  }
  EXPECT_EQ(baseGammaTable1[1], 1148);
  EXPECT_EQ(baseGammaTable1[128], 46056);
  EXPECT_EQ(baseGammaTable1[256], 65280);
}

}  // namespace
}  // namespace irisk
