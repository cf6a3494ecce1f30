// The landmark network's output for one face: landmark positions from the heat maps' peaks, the
// occlusion of the face's regions, the 12 x 12 grid in image orientation and the refined box.
// The outputs are laid out by hand, with the expected places worked out from where the peaks and
// the occluded cells were put.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "irisk/attention/ad_post_proc.h"
#include "irisk/attention/tests/ad_post_proc_fixture.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

FwDetectorMtPostProcConfig NoRefinement() {
  FwDetectorMtPostProcConfig c = adPosttestCfg_bin;
  c.refineFaceBox = 0;
  return c;
}

struct Lo : PostFixture {
  explicit Lo(FwDetectorMtPostProcConfig c = NoRefinement()) : PostFixture(2, c) {}
  void Block(uint32_t channel, uint32_t r0, uint32_t r1, uint32_t c0, uint32_t c1, int8_t q) {
    for (uint32_t r = r0; r <= r1; ++r) {
      for (uint32_t c = c0; c <= c1; ++c) {
        SetLandmark(channel, r, c, q);
      }
    }
  }
  /// The seven peaks of a face: eyes, nose and mouth corners.
  void FacePeaks() {
    for (uint32_t l = 0; l < 7; ++l) {
      SetLandmark(l, kPeaks[l].first, kPeaks[l].second, 127);
    }
  }
  float Pixel(uint32_t position, bool across) const {
    const float origin = across ? results.cropX : results.cropY;
    const float size = across ? results.cropWidth : results.cropHeight;
    return origin + size * (static_cast<float>(position) + 0.5f) / 16;
  }
  static constexpr std::pair<uint32_t, uint32_t> kPeaks[7] = {{5, 4}, {5, 6},  {5, 9},  {5, 11},
                                                              {8, 8}, {11, 6}, {11, 10}};
};

TEST(FwDetectorMtPostProcLandmarks, LandmarksLieAtTheirPeaksInTheCrop) {
  Lo f;
  f.FacePeaks();
  ASSERT_TRUE(f.Process(0, false, true));
  // A square of 266 from (367, 467) around the 200 x 200 face.
  ASSERT_EQ(f.results.cropX, 367);
  ASSERT_EQ(f.results.cropWidth, 266);
  for (uint32_t l = 0; l < 7; ++l) {
    const sCIspFwDetectorLandmark& p = f.results.landmarks.points[l];
    EXPECT_NEAR(p.x, f.Pixel(Lo::kPeaks[l].second, true), 1e-2) << l;
    EXPECT_NEAR(p.y, f.Pixel(Lo::kPeaks[l].first, false), 1e-2) << l;
    EXPECT_EQ(p.v, 1.0f);
  }
  EXPECT_EQ(f.results.loStatus, 0u);
  EXPECT_EQ(f.results.occluded, 0);
  EXPECT_EQ(f.results.adMeta.hasMeta1, 1);
}

TEST(FwDetectorMtPostProcLandmarks, AFlatMapPeaksAtItsFirstCellAndDecodesWithoutOffset) {
  // With the range [-13.19, 13.29] a byte of 0 is a logit of 0, a probability of one half.
  Lo f;
  f.FillChannel(0, 0);
  ASSERT_TRUE(f.Process(0, false, true));
  const sCIspFwDetectorLandmark& p = f.results.landmarks.points[0];
  EXPECT_NEAR(p.x, f.results.cropX + f.results.cropWidth * 0.09375f, 1e-3);
  EXPECT_NEAR(p.y, f.results.cropY + f.results.cropHeight * 0.09375f, 1e-3);
  EXPECT_NEAR(f.post.heatMaps.Row<float>(4)[8 * 4], 0.5f, 1e-6);
  // A skewed range keeps 0 at one half.
  FwDetectorMtPostProcConfig skewed = NoRefinement();
  skewed.landmarkMin = -10;
  skewed.landmarkMax = 20;
  Lo g(skewed);
  g.FillChannel(0, 0);
  ASSERT_TRUE(g.Process(0, false, true));
  EXPECT_NEAR(g.post.heatMaps.Row<float>(4)[8 * 4], 0.5f, 1e-6);
}

TEST(FwDetectorMtPostProcLandmarks, RegionsAreOccludedWhereTheOcclusionChannelIs) {
  struct Case {
    bool mouth;
    uint32_t status;
  };
  for (const Case& c : {Case{false, kLoRegionD}, Case{true, 0x1C}}) {
    Lo f;
    // The nose (4) in the middle of a block of landmark mass, the eye pairs in the corners.
    f.Block(4, 6, 10, 6, 10, 100);
    f.SetLandmark(4, 8, 8, 127);
    f.SetLandmark(2, 14, 1, 127);
    f.SetLandmark(0, 14, 3, 127);
    f.SetLandmark(1, 1, 14, 127);
    f.SetLandmark(3, 3, 14, 127);
    f.SetLandmark(5, 14, 12, 127);
    f.SetLandmark(6, 14, 14, 127);
    f.Block(7, 6, 10, 6, 10, 127);  // occlusion over the nose
    if (c.mouth) {
      f.Block(5, 11, 15, 10, 15, 100);
      f.SetLandmark(5, 14, 12, 127);
      f.Block(7, 11, 15, 10, 15, 127);
    }
    ASSERT_TRUE(f.Process(0, false, true));
    EXPECT_EQ(f.results.loStatus, c.status) << c.mouth;
    EXPECT_EQ(f.results.occluded, 1);
    EXPECT_GT(f.results.occlusion[2], 0.99f);  // D
    EXPECT_LT(f.results.occlusion[0], 0.01f);  // A
    EXPECT_LT(f.results.occlusion[1], 0.01f);  // B
    EXPECT_EQ(f.results.occlusion[3] > 0.99f, c.mouth);
  }
}

TEST(FwDetectorMtPostProcLandmarks, OcclusionOffTheFaceCountsForNothing) {
  Lo f;
  f.FacePeaks();
  f.FillChannel(7, 127);  // occlusion everywhere, landmark mass only at the seven peaks
  ASSERT_TRUE(f.Process(0, false, true));
  // What survives lies on the closed landmark mass: next to a peak.
  for (uint32_t i = 0; i < 144; ++i) {
    if (f.results.grid[i] > 0.5f) {
      const int r = static_cast<int>(i / 12) + 2;
      const int c = static_cast<int>(i % 12) + 2;
      bool near = false;
      for (auto [pr, pc] : Lo::kPeaks) {
        near = near ||
               (std::abs(r - static_cast<int>(pr)) <= 1 && std::abs(c - static_cast<int>(pc)) <= 1);
      }
      EXPECT_TRUE(near) << r << "," << c;
    }
  }
  EXPECT_GT(f.results.grid[(8 - 2) * 12 + (8 - 2)], 0.99f);  // the nose
  EXPECT_LT(f.results.grid[0], 0.01f);
  // Everywhere occluded at 0.79 on a face all of landmark mass: every region, not the top rows.
  Lo g;
  g.FillChannel(0, 0);
  g.FillChannel(7, 13);
  ASSERT_TRUE(g.Process(0, false, true));
  EXPECT_EQ(g.results.loStatus, 0x1Fu);
  EXPECT_EQ(g.results.occluded, 1);
  EXPECT_GT(g.results.occlusion[0], 0.7648f);
}

TEST(FwDetectorMtPostProcLandmarks, TheGridIsPublishedInImageOrientation) {
  // One occluded cell of the upright face's view, row 1 and column 5.
  struct Case {
    uint32_t orientation;
    uint32_t row, col;
  };
  for (const Case& c : {Case{1, 1, 5}, Case{2, 6, 1}, Case{3, 5, 10}, Case{4, 10, 6}}) {
    Lo f;
    f.face.orientation = c.orientation;
    f.FillChannel(0, 0);
    f.SetLandmark(7, 3, 7, 127);
    ASSERT_TRUE(f.Process(0, false, true));
    for (uint32_t i = 0; i < 144; ++i) {
      EXPECT_EQ(f.results.grid[i] > 0.99f, i == c.row * 12 + c.col) << c.orientation << " " << i;
    }
    EXPECT_NE(f.results.loStatus & kLoUpperFaceOccluded, 0u) << c.orientation;
  }
}

TEST(FwDetectorMtPostProcLandmarks, TheUpperFaceBitNeedsMoreThanNineTenths) {
  struct Case {
    int8_t q;
    uint32_t orientation;
    bool upper;
  };
  // Bytes 17 and 28 are probabilities of 0.854 and 0.948.
  for (const Case& c : {Case{17, 1, false}, Case{28, 1, true}, Case{28, 2, true}}) {
    Lo f;
    f.face.orientation = c.orientation;
    f.FillChannel(0, 0);
    f.Block(7, 2, 5, 0, 15, c.q);  // the view's top four rows
    ASSERT_TRUE(f.Process(0, false, true));
    EXPECT_EQ((f.results.loStatus & kLoUpperFaceOccluded) != 0, c.upper) << int{c.q};
    if (c.orientation == 2) {
      for (uint32_t i = 0; i < 144; ++i) {
        EXPECT_EQ(f.results.grid[i] > 0.9f, i % 12 < 4) << i;  // columns 0 to 3
      }
    }
  }
}

TEST(FwDetectorMtPostProcLandmarks, RotatedFacesKeepTheirLandmarksFound) {
  Lo up;
  up.FacePeaks();
  ASSERT_TRUE(up.Process(0, false, true));
  Lo turned;
  turned.FacePeaks();
  turned.face.orientation = 2;
  ASSERT_TRUE(turned.Process(0, false, true));
  for (uint32_t l = 0; l < 7; ++l) {
    const sCIspFwDetectorLandmark& p = turned.results.landmarks.points[l];
    // (x, y) of the upright crop becomes (y, 1 - x).
    EXPECT_NEAR(p.x, turned.Pixel(Lo::kPeaks[l].first, true), 1e-2) << l;
    EXPECT_NEAR(p.y,
                turned.results.cropY + turned.results.cropHeight -
                    (turned.Pixel(Lo::kPeaks[l].second, false) - turned.results.cropY),
                1e-2)
        << l;
    EXPECT_EQ(p.v, 1.0f) << l;
  }
}

TEST(FwDetectorMtPostProcLandmarks, AnUnknownOrientationMapsWithoutTurningAndWritesNoGrid) {
  Lo f;
  f.face.orientation = 5;
  f.FacePeaks();
  f.FillChannel(7, 127);
  f.results.grid[0] = -5.0f;
  ASSERT_TRUE(f.Process(0, false, true));
  EXPECT_NEAR(f.results.landmarks.points[4].x, f.Pixel(8, true), 1e-2);
  EXPECT_EQ(f.results.grid[0], -5.0f);
  EXPECT_EQ(f.results.loStatus & ~0x1Fu, 0u);
}

TEST(FwDetectorMtPostProcLandmarks, AnAbsentOutputReportsNoOcclusionAndKeepsTheRest) {
  vrm::CNativeRig rig;
  Lo f;
  f.results.occluded = 1;
  f.results.loStatus = 0x5;
  f.results.grid[3] = 0.25f;
  f.results.landmarks.points[2].x = 77.0f;
  ASSERT_TRUE(f.Process(0, false, false));
  EXPECT_EQ(f.results.occluded, 0);
  EXPECT_EQ(f.results.loStatus, 0x5u);
  EXPECT_EQ(f.results.grid[3], 0.25f);
  EXPECT_EQ(f.results.landmarks.points[2].x, 77.0f);
  FwDetectorMtPostProcConfig off = NoRefinement();
  off.landmarkMax = off.landmarkMin;
  Lo g(off);
  EXPECT_FALSE(g.Process(0, false, true));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Landmark/occlusion disabled"), std::string::npos);
}

TEST(FwDetectorMtPostProcLandmarks, TheRefinedBoxTurnsWithTheFace) {
  Lo up(adPosttestCfg_bin);
  up.FacePeaks();
  ASSERT_TRUE(up.Process(0, false, true));
  const sCIspFwDetectorFace a = up.face;
  EXPECT_FALSE(a.x == 400 && a.y == 500 && a.width == 200 && a.height == 200);
  EXPECT_EQ(up.results.cropX, 367);  // the crop stays the one the network saw
  sCIspFwDetectorFace before{};
  std::memcpy(&before, a.orig, kFwDetectorFaceHead);  // the box as it came in
  EXPECT_EQ(before.x, 400.0f);
  EXPECT_EQ(before.width, 200.0f);
  // The same upright picture of a face lying on its side: the box, turned about the crop.
  Lo side(adPosttestCfg_bin);
  side.FacePeaks();
  side.face.orientation = 2;
  ASSERT_TRUE(side.Process(0, false, true));
  const sCIspFwDetectorFace& b = side.face;
  const float cropX = 367;
  const float cropY = 467;
  const float s = 266;
  EXPECT_NEAR(b.x, cropX + (a.y - cropY), 1e-2);
  EXPECT_NEAR(b.y, cropY + s - (a.x + a.width - cropX), 1e-2);
  EXPECT_NEAR(b.width, a.height, 1e-2);
  EXPECT_NEAR(b.height, a.width, 1e-2);
  // A refinement that cannot run leaves the box and takes the grid from the network's map.
  FwDetectorMtPostProcConfig noFloor = adPosttestCfg_bin;
  noFloor.boxRegressScoreFloor = 0.0f;
  Lo kept(noFloor);
  kept.FacePeaks();
  kept.Block(7, 2, 13, 2, 13, 127);
  ASSERT_TRUE(kept.Process(0, false, true));
  EXPECT_EQ(kept.face.x, 400.0f);
  EXPECT_EQ(kept.face.width, 200.0f);
  Lo plain;
  plain.FacePeaks();
  plain.Block(7, 2, 13, 2, 13, 127);
  ASSERT_TRUE(plain.Process(0, false, true));
  EXPECT_EQ(std::memcmp(kept.results.grid, plain.results.grid, sizeof plain.results.grid), 0);
}

TEST(FwDetectorMtPostProcLandmarks, SumAndOuterFilterOnAnInterleavedMap) {
  // Two rows of two positions of eight channels: negatives and NaN count as nothing, channel 7
  // is left out.
  std::vector<float> map(32, 0.0f);
  const float first[16] = {1, -2, 3, NAN, 0.5f, 0, 0, 100, 0.1f, 0.1f, 0, 0, 0, 0, 0, 9};
  std::copy(first, first + 16, map.begin());
  map[16 + 2] = 2.0f;
  float sums[4] = {};
  fwDetectorSumLandmarks(map.data(), 64, 2, 7, 7, 8, sums);
  EXPECT_FLOAT_EQ(sums[0], 4.5f);
  EXPECT_FLOAT_EQ(sums[1], 0.2f);
  EXPECT_FLOAT_EQ(sums[2], 2.0f);
  EXPECT_FLOAT_EQ(sums[3], 0.0f);
  map[16 + 7] = 5.0f;
  const float mask[4] = {0.1f, NAN, 1.0f, 0.0f};
  fwDetectorFilterOuterOcclusion(0.2f, mask, 8, 2, 8, 7, 64, map.data());
  EXPECT_EQ(map[7], 0.0f);
  EXPECT_EQ(map[15], 9.0f);  // a NaN mask keeps the element
  EXPECT_EQ(map[23], 5.0f);
  EXPECT_EQ(map[0], 1.0f);  // other channels untouched
}

}  // namespace
}  // namespace irisk
