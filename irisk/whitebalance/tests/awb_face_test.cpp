// The face assist: the tiles' face probability, the skin samples, the white estimate from the
// skin-to-white table, the template it adds to the chroma histogram and the strength's pace.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>

#include "irisk/whitebalance/CAWBAFEFDAssistWexa.h"

namespace irisk {
namespace {

/// One face of the sensor's coordinates on a 1:1 statistics grid of 16 x 16 tiles of 10 pixels.
void OneFace(fdAWBMetaData* fd, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  fd->faceCount = 1;
  fd->mainFace = 0;
  fd->face[0] = {x, y, w, h};
}

void Update(const CAWBAFEFDAssistWexa& a, fdAWBMetaData* fd) {
  a.UpdateFDTileProbTable(fd, 0, 0, 160, 160, 0, 0, 0x10000, 0x10000, 0, 0);
}

TEST(AWBFace, FaceCoveredTilesGainProbabilityAndBecomeSkinAbove192) {
  CAWBAFEFDAssistWexa a;
  auto fd = std::make_unique<fdAWBMetaData>();
  // The inner 80 % of a 50-pixel box from 25 covers pixels 30-70: tiles 3-6 whole.
  OneFace(fd.get(), 25, 25, 50, 50);
  for (unsigned t = 0; t < kFdAWBTiles; ++t) {
    fd->tileRGB[t][0] = static_cast<float>(t);
  }
  const struct {
    unsigned frames;
    uint8_t whole;
    uint16_t skin;
  } steps[] = {{1, 40, 0}, {5, 168, 0}, {6, 200, 16}, {8, 255, 16}, {9, 255, 16}};
  unsigned done = 0;
  for (const auto& s : steps) {
    for (; done < s.frames; ++done) {
      Update(a, fd.get());
    }
    EXPECT_EQ(fd->tileProb[4 * 16 + 4], s.whole) << s.frames;  // +40 then -8 a frame
    EXPECT_EQ(fd->skinCount, s.skin) << s.frames;
  }
  EXPECT_EQ(fd->faceFrames, 9u);
  EXPECT_EQ(fd->tileProb[2 * 16 + 4], 0);       // outside the box
  EXPECT_EQ(fd->skinRGB[0][0], 3 * 16 + 3.0f);  // skin tiles in order

  // Without a face the cells decay and the count of face frames restarts.
  fd->faceCount = 0;
  Update(a, fd.get());
  EXPECT_EQ(fd->tileProb[4 * 16 + 4], 247);
  EXPECT_EQ(fd->faceFrames, 0u);
}

TEST(AWBFace, PartlyCoveredCellsSmallFacesAndBoxesOffTheGridAddLittleOrNothing) {
  CAWBAFEFDAssistWexa a;
  auto fd = std::make_unique<fdAWBMetaData>();
  // Inner box 35-75: cell 3 is half covered, cell 7 half.
  OneFace(fd.get(), 30, 30, 50, 50);
  Update(a, fd.get());
  EXPECT_EQ(fd->tileProb[3 * 16 + 3], 10);  // a quarter of 40
  EXPECT_EQ(fd->tileProb[3 * 16 + 5], 20);
  EXPECT_EQ(fd->tileProb[5 * 16 + 5], 40);

  const struct {
    const char* what;
    sFdAWBFace second;
  } cases[] = {
      {"a quarter of the main face's area", {100, 100, 25, 25}},
      {"a box that ends before the grid", {0, 0, 30, 30}},  // grid origin 40 below
  };
  for (const auto& c : cases) {
    auto g = std::make_unique<fdAWBMetaData>();
    g->faceCount = 2;
    g->mainFace = 0;
    g->face[0] = {200, 200, 50, 50};  // off the grid
    g->face[1] = c.second;
    a.UpdateFDTileProbTable(g.get(), 40, 40, 160, 160, 0, 0, 0x10000, 0x10000, 0, 0);
    const unsigned sum = std::accumulate(std::begin(g->tileProb), std::end(g->tileProb), 0u);
    EXPECT_EQ(sum, 0u) << c.what;
  }
  // A main face past the table, or a grid of no size, adds nothing.
  auto g = std::make_unique<fdAWBMetaData>();
  OneFace(g.get(), 25, 25, 50, 50);
  g->mainFace = 10;
  Update(a, g.get());
  EXPECT_EQ(g->faceFrames, 0u);
  g->mainFace = 0;
  a.UpdateFDTileProbTable(g.get(), 0, 0, 0, 0, 0, 0, 0x10000, 0x10000, 0, 0);
  EXPECT_EQ(g->tileProb[4 * 16 + 4], 0);
}

/// A table whose skin lies 4 bins above its white, for whites along a line.
void DiagonalTable(uint16_t (*table)[4]) {
  for (unsigned e = 0; e < kFdSkinToWhiteEntries; ++e) {
    const float wx = 6.0f + 0.2f * static_cast<float>(e);
    const float wy = 12.0f;
    table[e][0] = static_cast<uint16_t>(wx * 256);
    table[e][1] = static_cast<uint16_t>(wy * 256);
    table[e][2] = static_cast<uint16_t>(wx * 256);
    table[e][3] = static_cast<uint16_t>((wy + 4.0f) * 256);
  }
}

TEST(AWBFace, SkinSamplesPullTheHistogramTowardTheirWhiteAtAPacedStrength) {
  CAWBAFEFDAssistWexa a;
  auto fd = std::make_unique<fdAWBMetaData>();
  uint16_t table[kFdSkinToWhiteEntries][4];
  DiagonalTable(table);
  fd->faceFrames = 1;
  fd->skinCount = 12;
  for (unsigned i = 0; i < 12; ++i) {
    fd->skinBin[i][0] = 14.0f + 0.05f * static_cast<float>(i % 3);
    fd->skinBin[i][1] = 16.0f + 0.05f * static_cast<float>(i % 4);
  }
  uint32_t hist[1024] = {};
  hist[12 * 32 + 14] = 5000;  // the scene's own whites, where the skin says
  hist[20 * 32 + 25] = 5000;  // and foliage elsewhere
  a.ModifyColorHistogramFD_fdProbApproach(fd.get(), table, hist, 0);
  EXPECT_EQ(fd->status, 0);
  EXPECT_EQ(a.mapStatus, 0);
  EXPECT_NEAR(fd->whiteX, 14.05f, 0.1f);
  EXPECT_NEAR(fd->whiteY, 12.0f, 0.1f);
  EXPECT_NEAR(fd->strength, 1.0f / 32, 1e-6f);  // the first step of the pace
  EXPECT_GT(hist[12 * 32 + 14], 5000u);
  EXPECT_EQ(hist[20 * 32 + 25], 5000u);  // the template does not reach it
  const unsigned templateSum = std::accumulate(&a.whiteHist[0][0], &a.whiteHist[0][0] + 1024, 0u);
  EXPECT_EQ(fd->templateTotal, templateSum);
  EXPECT_FLOAT_EQ(fd->insideFraction, 0.5f);

  // A second frame smooths the skin and the white with the first, and steps again.
  a.ModifyColorHistogramFD_fdProbApproach(fd.get(), table, hist, 0);
  EXPECT_NEAR(fd->strength, 2.0f / 32, 1e-6f);
  // A target within 1/32 of the strength leaves it: the same frame again from the same state.
  {
    CAWBAFEFDAssistWexa probe = a;
    auto f = std::make_unique<fdAWBMetaData>(*fd);
    uint32_t h[1024];
    std::copy(std::begin(hist), std::end(hist), h);
    probe.ModifyColorHistogramFD_fdProbApproach(f.get(), table, h, 0);
    const float target = f->targetStrength;
    ASSERT_LT(target, 0.9f);
    CAWBAFEFDAssistWexa again = a;
    f = std::make_unique<fdAWBMetaData>(*fd);
    f->strength = target - 0.01f;
    std::copy(std::begin(hist), std::end(hist), h);
    again.ModifyColorHistogramFD_fdProbApproach(f.get(), table, h, 0);
    EXPECT_FLOAT_EQ(f->targetStrength, target);
    EXPECT_FLOAT_EQ(f->strength, target - 0.01f);
  }

  // One sample is not enough: the histogram stays and the smoothed state is cleared.
  fd->skinCount = 1;
  uint32_t before[1024];
  std::copy(std::begin(hist), std::end(hist), before);
  a.ModifyColorHistogramFD_fdProbApproach(fd.get(), table, hist, 0);
  EXPECT_TRUE(std::equal(std::begin(hist), std::end(hist), before));
  EXPECT_EQ(fd->status, 1);
  EXPECT_EQ(fd->valid, 0);
  EXPECT_EQ(fd->strength, 0.0f);
  EXPECT_EQ(fd->whiteX, 0.0f);
}

TEST(AWBFace, SkinFarFromEveryEntryFallsBackToTheProbabilityMapping) {
  CAWBAFEFDAssistWexa a;
  auto fd = std::make_unique<fdAWBMetaData>();
  uint16_t table[kFdSkinToWhiteEntries][4];
  DiagonalTable(table);
  fd->skinCount = 2;
  fd->skinBin[0][0] = fd->skinBin[1][0] = 2.0f;  // x beyond every entry's reach of 3 bins
  fd->skinBin[0][1] = fd->skinBin[1][1] = 16.0f;
  uint32_t hist[1024] = {};
  a.ModifyColorHistogramFD_fdProbApproach(fd.get(), table, hist, 0);
  EXPECT_EQ(a.mapStatus, 2);
  EXPECT_FLOAT_EQ(fd->minTableDistance, 4.0f);
  // Entries weigh by their whole-bin distance: the nearest whites, at x from 6, dominate.
  EXPECT_GT(fd->whiteX, 6.0f);
  EXPECT_LT(fd->whiteX, 7.0f);
  EXPECT_NEAR(fd->whiteY, 12.0f, 1e-4f);
  EXPECT_EQ(fd->strength, 0.0f);  // no face frames: no step
}

TEST(AWBFace, TemplateSamplesOutsideTheHistogramAreDropped) {
  const struct {
    float x;
    float y;
  } whites[] = {{15.0f, 15.0f}, {31.5f, 15.0f}, {0.0f, 31.2f}, {-1.0f, 2.0f}};
  for (const auto& w : whites) {
    CAWBAFEFDAssistWexa a;
    a.whiteX = w.x;
    a.whiteY = w.y;
    a.calculateWhiteColorHist();
    // Nothing wraps into the first column from the far edge, and nothing lies more than the
    // kernel's reach from the white.
    for (unsigned y = 0; y < 32; ++y) {
      for (unsigned x = 0; x < 32; ++x) {
        if (a.whiteHist[y][x] != 0) {
          EXPECT_LE(std::fabs(static_cast<float>(x) - w.x), 3.5f) << w.x << " " << x;
          EXPECT_LE(std::fabs(static_cast<float>(y) - w.y), 9.5f) << w.y << " " << y;
        }
      }
    }
  }
  // Half a bin off the centres the samples fall on the kernel's own values: its centre, the
  // row below, and half of each on the centres themselves.
  CAWBAFEFDAssistWexa a;
  a.whiteX = 15.5f;
  a.whiteY = 15.5f;
  a.calculateWhiteColorHist();
  EXPECT_EQ(a.whiteHist[15][15], 3482u);
  EXPECT_EQ(a.whiteHist[16][15], 3819u);
  a.whiteX = 15.0f;
  a.whiteY = 15.0f;
  a.calculateWhiteColorHist();
  EXPECT_EQ(a.whiteHist[15][15], (3482u + 809 + 3819 + 291) / 4);
}

}  // namespace
}  // namespace irisk
