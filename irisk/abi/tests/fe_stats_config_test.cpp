// The colour configuration records against the controller's default bytes, and what the settled
// chroma units mean for where a raw sensor white falls in the 32 x 32 histogram.
#include "irisk/abi/fe_stats_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "irisk/abi/fe_stats_view.h"

namespace irisk {
namespace {

// The controller's default colour-space conversion and colour histogram, byte for byte.
constexpr uint8_t kDefaultCsc[60] = {
    0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0xdd, 0x03, 0xb2, 0x0b, 0x71, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0xa5, 0x08, 0xd1, 0x04, 0x8a, 0xf2,
    0x76, 0x0d, 0xe4, 0xe9, 0xa5, 0x08, 0x00, 0x00, 0xb0, 0x6f, 0x5d, 0x42, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x20, 0x00, 0x20, 0x00, 0x00};
constexpr uint8_t kDefaultColorHist[60] = {
    0xdd, 0x00, 0xdf, 0x00, 0xe2, 0x00, 0xe4, 0x00, 0xe6, 0x00, 0xe8, 0x00, 0xea, 0x00, 0xed,
    0x00, 0xef, 0x00, 0xf2, 0x00, 0xf4, 0x00, 0xf6, 0x00, 0xf8, 0x00, 0xfb, 0x00, 0xfd, 0x00,
    0x00, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03,
    0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00};

template <typename Record>
Record Decode(const uint8_t (&bytes)[60]) {
  Record record;
  std::memcpy(&record, bytes, sizeof record);
  return record;
}

TEST(FEStatsColourConfig, DefaultBytesDecodeToTheirNamedFields) {
  const auto csc = Decode<sFEStatCSCConfig>(kDefaultCsc);
  EXPECT_EQ(csc.lumaWeight[0], 989);
  EXPECT_EQ(csc.lumaWeight[1], 2994);
  EXPECT_EQ(csc.lumaWeight[2], 113);
  EXPECT_EQ(csc.rotationCos, 2213);
  EXPECT_EQ(csc.rotationSin, 3446);
  // A rotation: cos^2 + sin^2 = 1 in Q12, to the rounding of the two words.
  EXPECT_NEAR(std::hypot(csc.rotationCos, csc.rotationSin), 4096.0, 1.0);
  EXPECT_EQ(csc.chromaOffset[0], 28592);
  EXPECT_EQ(csc.chromaOffset[1], 16989);

  const auto hist = Decode<sFEStatColorHistConfig>(kDefaultColorHist);
  EXPECT_EQ(hist.table[0], 221);
  EXPECT_EQ(hist.table[14], 253);
  EXPECT_EQ(hist.xScale, 16384u);
  EXPECT_EQ(hist.yScale, kChromaScaleOne);
  EXPECT_EQ(ChromaOffsetUnit(hist), 1u);
  sFEStatColorHistConfig fine = hist;
  fine.table[0] = 257;
  EXPECT_EQ(ChromaOffsetUnit(fine), 256u);
}

// The block's rule for the chroma coordinates, written out from the description of the units.
struct Chroma {
  double x;
  double y;
};

double Gamma(double v) {
  const auto entry = [](int i) {
    return i == 0 ? 0.0 : i == 1 ? 16.0 : std::min(255.0, std::round(32 * std::log2(i)));
  };
  v = std::clamp(v, 0.0, 255.0);
  const int i = static_cast<int>(v);
  const int j = std::min(i + 1, 255);
  const double f = j > i ? v - i : 0;
  return (1 - f) * entry(i) + f * entry(j);
}

Chroma ChromaOf(double r, double g, double b, const sFEStatCSCConfig& csc,
                const sFEStatColorHistConfig& hist) {
  const double wr = csc.lumaWeight[0], wg = csc.lumaWeight[1], wb = csc.lumaWeight[2];
  const double y = std::min(255.0, (wr * r + wg * g + wb * b) / (wr + wg + wb));
  const double dr = Gamma(r) - Gamma(y), db = Gamma(b) - Gamma(y);
  const double u = (dr * csc.rotationCos - db * csc.rotationSin) / 4096;
  const double v = (db * csc.rotationCos + dr * csc.rotationSin) / 4096;
  const double unit = ChromaOffsetUnit(hist);
  return {hist.xScale / 65536.0 * (u * unit + csc.chromaOffset[0]) - kChromaGridShift,
          hist.yScale / 65536.0 * (v * unit + csc.chromaOffset[1]) - kChromaGridShift};
}

bool OnTheGrid(Chroma c) { return c.x >= 0 && c.x < kChromaBins && c.y >= 0 && c.y < kChromaBins; }

// A raw white of a typical sensor before any gains: R/G 0.5, B/G 0.6.
constexpr double kRawWhite[3] = {100, 200, 120};

TEST(FEStatsColourConfig, TheKeptDefaultsPutARawWhiteInTheMiddleOfTheGrid) {
  auto csc = Decode<sFEStatCSCConfig>(kDefaultCsc);
  const auto hist = Decode<sFEStatColorHistConfig>(kDefaultColorHist);
  csc.chromaOffset[0] = 117;
  csc.chromaOffset[1] = 66;
  const Chroma white = ChromaOf(kRawWhite[0], kRawWhite[1], kRawWhite[2], csc, hist);
  EXPECT_GT(white.x, kChromaBins / 3.0);
  EXPECT_LT(white.x, 2 * kChromaBins / 3.0);
  EXPECT_GT(white.y, kChromaBins / 3.0);
  EXPECT_LT(white.y, 2 * kChromaBins / 3.0);
}

TEST(FEStatsColourConfig, DefaultsOffBy256MissTheGridUntilConverted) {
  const auto hist = Decode<sFEStatColorHistConfig>(kDefaultColorHist);
  auto csc = Decode<sFEStatCSCConfig>(kDefaultCsc);
  // The controller's offsets as it sends them: thousands of bins away.
  EXPECT_GT(ChromaOf(kRawWhite[0], kRawWhite[1], kRawWhite[2], csc, hist).x, 1000);
  // Converted to whole log steps they land on the grid.
  csc.chromaOffset[0] = 112;
  csc.chromaOffset[1] = 66;
  EXPECT_TRUE(OnTheGrid(ChromaOf(kRawWhite[0], kRawWhite[1], kRawWhite[2], csc, hist)));
  // The engine's reset scales, in 1/256 of the 16.16 unit, squeeze every colour off the grid.
  sFEStatColorHistConfig reset = hist;
  reset.xScale = 64;
  reset.yScale = 256;
  EXPECT_FALSE(OnTheGrid(ChromaOf(kRawWhite[0], kRawWhite[1], kRawWhite[2], csc, reset)));
}

}  // namespace
}  // namespace irisk
