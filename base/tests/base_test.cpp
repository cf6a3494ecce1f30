#include <gtest/gtest.h>

#include <cmath>

#include "base/address.h"
#include "base/arithmetic.h"
#include "base/fourcc.h"
#include "base/registers.h"

namespace base {
namespace {

TEST(Arithmetic, FollowsArm64WhereTheLanguageIsSilent) {
  EXPECT_EQ(DivideOrZero(7, 0), 0);
  EXPECT_EQ(DivideOrZero(INT32_MIN, -1), INT32_MIN);
  EXPECT_EQ(DivideOrZero(7u, UINT32_MAX), 0u);
  EXPECT_EQ(RemainderOrSelf(-7, 0), -7);
  EXPECT_EQ(RemainderOrSelf(-7, 4), -3);
  EXPECT_EQ(SaturatingCast<int32_t>(2147483648.0f), INT32_MAX);
  EXPECT_EQ(SaturatingCast<uint32_t>(-1.5), 0u);
  EXPECT_EQ(SaturatingCast<int64_t>(std::nan("")), 0);
  EXPECT_EQ(SaturatingCast<int32_t>(-2.9f), -2);
  EXPECT_EQ(SaturatingCast<int16_t>(-40000.0f), INT16_MIN);
  EXPECT_EQ(SaturatingCast<int16_t>(std::nanf("")), 0);
  EXPECT_EQ(ShiftLeft(1u, 33), 2u);
  EXPECT_EQ(ShiftRight(int64_t{-8}, 65), -4);
}

TEST(Registers, UpdatingAFieldLeavesItsNeighbours) {
  constexpr Register32 kChannel{4};
  constexpr Field kGain{.shift = 4, .width = 4};
  uint32_t words[3] = {1, 2, 0xffff'ffff};
  const RegisterBlock block(ToAddress(words));

  block.Update(kChannel[1], kGain, 0x1a);

  EXPECT_EQ(words[2], 0xffff'ffafu);
  EXPECT_EQ(kGain.GetSigned(words[2]), -6);
  EXPECT_EQ(block.Read(kChannel), 2u);
}

TEST(Bits, RangeCheckSurvivesAWrappingSum) {
  EXPECT_TRUE(FitsWithin(8, 8, 16));
  EXPECT_FALSE(FitsWithin(8, UINT64_MAX - 3, 16));
}

TEST(FourCc, FirstCharacterIsTheTopByte) {
  EXPECT_EQ(FourCc("abcd"), 0x61626364u);
  EXPECT_STREQ(FourCcText(0x61626364).text, "abcd");
}

}  // namespace
}  // namespace base
