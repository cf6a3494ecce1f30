// Inverse-noise words and the tables made of them, against values worked out from the block
// floating format: the exponent saturates at 31 with a full mantissa, never spilling into the bits
// above it, and values below 2^-32 are the zero word.

#include <gtest/gtest.h>

#include <cmath>

#include "irisk/algo/tests/reference_values.h"
#include "irisk/records/coefficients/AlgoMiscWexa.h"
#include "irisk/records/coefficients/inverse_noise_word.h"

namespace irisk {
namespace {

constexpr uint32_t kExponentBits = 0x3F0000;

// The value that a word stands for, for comparisons that allow the mantissa's last bit.
double Decode(uint32_t word, unsigned mantissaBits) {
  if (word == kInverseNoiseZero) {
    return 0;
  }
  auto e = static_cast<int>((word >> 16) & 0x3F);
  if (e >= 32) {
    e -= 64;
  }
  const uint32_t m = word & ((1u << mantissaBits) - 1);
  return std::ldexp(1 + std::ldexp(m, -static_cast<int>(mantissaBits)), e);
}

void ExpectWordsNear(const std::vector<uint32_t>& expected, const uint32_t* actual,
                     unsigned mantissaBits) {
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actual[i] & ~(kExponentBits | ((1u << mantissaBits) - 1)), 0u) << "stray bits";
    if (actual[i] == expected[i]) {
      continue;
    }
    const double want = Decode(expected[i], mantissaBits);
    EXPECT_NEAR(Decode(actual[i], mantissaBits), want, std::ldexp(want, -mantissaBits) * 1.01)
        << std::hex << actual[i] << " for " << expected[i];
  }
}

TEST(InverseNoiseWord, EncodesSaturatesAndStandsZeroForTheTinyAndTheInvalid) {
  for (const auto& c : reference::kWords) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(InverseNoiseWord(c.value, 7), c.sevenBitMantissa);
    EXPECT_EQ(InverseNoiseWord(c.value, 16), c.sixteenBitMantissa);
  }
  EXPECT_EQ(InverseNoiseWord(std::nan(""), 7), kInverseNoiseZero);
}

TEST(InverseNoiseTables, MultiScaleWordsMatchTheReference) {
  AlgoMiscWexa calculator;
  for (const auto& c : reference::kMsInverse) {
    SCOPED_TRACE(c.strength);
    uint32_t out[33];
    calculator.CalcMsMBNRinvStdMemValue(c.std.data(), out, static_cast<uint8_t>(c.strength));
    ExpectWordsNear(c.words, out, 7);
  }
}

TEST(InverseNoiseTables, RawProcessingWordsMatchTheReference) {
  AlgoMiscWexa calculator;
  for (const auto& c : reference::kWexaInverse) {
    SCOPED_TRACE(c.param);
    const uint16_t a[3] = {static_cast<uint16_t>(c.a[0]), static_cast<uint16_t>(c.a[1]),
                           static_cast<uint16_t>(c.a[2])};
    uint32_t out[33];
    calculator.CalcMBNRinvStdMemValue(c.std.data(), out, static_cast<uint8_t>(c.param), a, c.b);
    ExpectWordsNear(c.words, out, 7);
  }
}

TEST(InverseNoiseTables, BaseFormResamplesTheCurveAndUsesSixteenBits) {
  AlgoMisc calculator;
  for (const auto& c : reference::kBaseInverse) {
    SCOPED_TRACE(c.strength);
    uint32_t out[33];
    calculator.CalcMBNRinvStdMemValue(0, c.levels.data(), c.stds.data(),
                                      static_cast<int>(c.levels.size()), out,
                                      static_cast<uint8_t>(c.strength));
    ExpectWordsNear(c.words, out, 16);
  }
}

TEST(InverseNoiseTables, ScalePairsAreTheDocumentedWords) {
  AlgoMiscWexa calculator;
  const uint32_t* first = nullptr;
  const uint32_t* second = nullptr;
  calculator.GetMBNRInvStdScale(first, second);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first[0], 0x10CA1u);
  EXPECT_EQ(first[1], 0x10C89u);
  EXPECT_EQ(second[0], 0x263DBu);
  EXPECT_EQ(second[1], 0x2006Fu);

  // The base class has none to give, and leaves the pointers alone.
  AlgoMisc base;
  const uint32_t* untouched = first;
  base.GetMBNRInvStdScale(untouched, untouched);
  EXPECT_EQ(untouched, first);
}

}  // namespace
}  // namespace irisk
