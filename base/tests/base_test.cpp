#include <gtest/gtest.h>

#include <cmath>

#include "base/address.h"
#include "base/arithmetic.h"
#include "base/bounds.h"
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

TEST(Arithmetic, ClampedCastLimitsBeforeItConverts) {
  EXPECT_EQ((ClampedCast<uint16_t>(70000.0f, 2048, 65535, 7)), 65535);
  EXPECT_EQ((ClampedCast<uint16_t>(12.7f, 2048, 65535, 7)), 2048);
  EXPECT_EQ((ClampedCast<uint16_t>(3000.9f, 2048, 65535, 7)), 3000);
  EXPECT_EQ((ClampedCast<uint16_t>(std::nanf(""), 2048, 65535, 7)), 7);  // e.g. the previous gain
  EXPECT_EQ((ClampedCast<int32_t>(-1e30, -16383, 16383, 0)), -16383);
  EXPECT_EQ((ClampedCast<int32_t>(-2.5, -16383, 16383, 0)), -2);
}

TEST(Bounds, ASectionIsThereOnlyWhenItLiesWhollyInside) {
  uint8_t payload[100] = {};
  const std::span<uint8_t> all(payload);
  EXPECT_EQ(SectionWithin(all, 36, 64).size(), 64u);
  EXPECT_EQ(SectionWithin(all, 36, 64).data(), payload + 36);
  EXPECT_TRUE(SectionWithin(all, 0, 10).empty());              // offset 0: absent, not the header
  EXPECT_TRUE(SectionWithin(all, 37, 64).empty());             // one byte past the end
  EXPECT_TRUE(SectionWithin(all, UINT64_MAX - 4, 8).empty());  // a sum that would wrap
  EXPECT_TRUE(SectionWithin(all, 8, 0).empty());
  EXPECT_TRUE(RangeInside(100, 100, 0));
  EXPECT_FALSE(RangeInside(100, 101, 0));
  EXPECT_TRUE(CountWithin(3, 3, 6));
  EXPECT_FALSE(CountWithin(7, 3, 6));
}

TEST(Bounds, AByteViewReadsOnlyInsideItself) {
  const uint8_t bytes[6] = {0x34, 0x12, 0x78, 0x56, 0xAB, 0xCD};
  const ByteView view(bytes, sizeof bytes);
  EXPECT_EQ(view.U16(0), 0x1234);
  EXPECT_EQ(view.U32(1), 0xAB567812u);  // any alignment
  EXPECT_EQ(view.BigEndian(3, 3), 0x56ABCDu);
  EXPECT_EQ(view.U16(5), 0);  // one byte short
  EXPECT_EQ(view.U8(6), 0);
  EXPECT_EQ(view.BigEndian(4, 3), 0u);
  EXPECT_EQ(view.At(4, 2), bytes + 4);
  EXPECT_EQ(view.At(5, 2), nullptr);
  EXPECT_EQ(view.At(UINT64_MAX, 2), nullptr);  // a sum that would wrap

  // A block placed by an offset runs to the end of the image, when its layout fits there.
  EXPECT_EQ(view.From(2, 4).data(), bytes + 2);
  EXPECT_EQ(view.From(2, 4).size(), 4u);
  EXPECT_TRUE(view.From(2, 5).empty());
  EXPECT_EQ(view.Sub(1, 2).U16(0), 0x7812);
  EXPECT_EQ(view.Sub(1, 2).U16(1), 0);  // the sub-window's own end holds
  EXPECT_TRUE(view.Sub(5, 2).empty());
  EXPECT_TRUE(ByteView(static_cast<const uint8_t*>(nullptr), 10).empty());
  EXPECT_EQ(ByteView(static_cast<const uint8_t*>(nullptr), 10).size(), 0u);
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
