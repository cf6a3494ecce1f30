// The face decoder's suppression, selection and tracking, its angle filter, and the two geometric
// routines, judged against the rules as plain arithmetic and the circle area against a sampled
// count.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "irisk/faces/detector/fd_decoder.h"

namespace irisk {
namespace {

sCIspFwDetectorFace Face(float x, float y, float w, float h, float score, float roll = 0,
                         float z = 400) {
  sCIspFwDetectorFace f{};
  f.x = x;
  f.y = y;
  f.width = w;
  f.height = h;
  f.score = score;
  f.pose[2] = roll;
  f.z = z;
  return f;
}

struct Decoder {
  Decoder() {
    d.imageWidth = 1104;
    d.imageHeight = 1312;
    d.selectThreshold = 0.5f;
    d.sensitiveSelectThreshold = 0.3f;
    d.candidateThreshold = 0.35f;
    d.keptIndices = kept;
  }
  bool Run(std::vector<sCIspFwDetectorFace> faces, uint64_t time, uint32_t sensitivity = 0) {
    std::memset(&r, 0, sizeof r);
    return d.process({}, faces.data(), static_cast<uint32_t>(faces.size()), time, sensitivity, &r,
                     &used);
  }
  FwDetectorFdDecoder d;
  uint32_t kept[16] = {};
  sCIspFwDetectorFDResults r{};
  float used = 0;
};

TEST(FwDetectorFdDecoder, SuppressesByCentresAcrossAndDown) {
  struct Case {
    sCIspFwDetectorFace second;
    uint32_t kept;
  };
  // Against a 100 x 100 box at (100, 100): across, centres may be (w1 + w2) / 1.5 apart; down,
  // half the summed heights.
  const Case cases[] = {
      {Face(100 + 133, 100, 100, 100, 0.8f), 1},  // 133 <= 133.3: overlaps
      {Face(100 + 134, 100, 100, 100, 0.8f), 2},
      {Face(100, 100 + 100, 100, 100, 0.8f), 1},  // 100 <= 100
      {Face(100, 100 + 101, 100, 100, 0.8f), 2},
      {Face(60, 100, 180, 100, 0.8f), 1},  // same centre, much wider
  };
  for (const Case& c : cases) {
    Decoder t;
    ASSERT_TRUE(t.Run({c.second, Face(100, 100, 100, 100, 0.9f)}, 0));
    EXPECT_EQ(t.r.numFaces, c.kept);
    EXPECT_EQ(t.r.faces[0].score, 0.9f);  // the higher score goes first and is kept
    EXPECT_EQ(t.r.faces[0].selected, 1);
  }
}

TEST(FwDetectorFdDecoder, SelectsTheFirstFaceThatPasses) {
  Decoder t;
  // Too weak, off the image, then two that pass: the first of those is the frame's face.
  ASSERT_TRUE(t.Run({Face(10, 10, 50, 50, 0.4f), Face(1103, 500, 50, 50, 0.95f),
                     Face(300, 300, 50, 50, 0.7f), Face(600, 900, 50, 50, 0.6f)},
                    0));
  EXPECT_EQ(t.r.numFaces, 4u);
  EXPECT_EQ(t.r.numSelectable, 2u);
  EXPECT_EQ(t.r.faces[0].selected, 0);
  EXPECT_EQ(t.r.faces[1].selected, 1);
  EXPECT_EQ(t.r.faces[1].x, 300.0f);
  EXPECT_EQ(t.used, 0.5f);

  // Nothing passes 0.5; sensitivity 1 selects again at 0.3.
  ASSERT_TRUE(t.Run({Face(300, 300, 50, 50, 0.4f)}, 0, 0));
  EXPECT_EQ(t.r.numSelectable, 0u);
  EXPECT_FALSE(t.d.hasPrevious);
  ASSERT_TRUE(t.Run({Face(300, 300, 50, 50, 0.4f)}, 0, 1));
  EXPECT_EQ(t.r.numSelectable, 1u);
  EXPECT_EQ(t.used, 0.3f);

  // The field of view: at least half the box inside the circle; a radius of 0 restricts nothing.
  t.d.fov = {400, 400, 100};
  ASSERT_TRUE(t.Run({Face(350, 350, 100, 100, 0.9f)}, 0));
  EXPECT_EQ(t.r.numSelectable, 1u);
  ASSERT_TRUE(t.Run({Face(400, 300, 100, 200, 0.9f)}, 0));  // a half disc of 15708 >= 10000
  EXPECT_EQ(t.r.numSelectable, 1u);
  ASSERT_TRUE(t.Run({Face(480, 380, 100, 40, 0.9f)}, 0));
  EXPECT_EQ(t.r.numSelectable, 0u);
  t.d.fov.radius = 0;
  ASSERT_TRUE(t.Run({Face(480, 380, 100, 40, 0.9f)}, 0));
  EXPECT_EQ(t.r.numSelectable, 1u);
}

TEST(FwDetectorFdDecoder, TracksRestartsAndSmooths) {
  Decoder t;
  ASSERT_TRUE(t.Run({Face(300, 300, 100, 100, 0.9f, 179, 400)}, 1000));
  EXPECT_EQ(t.r.faces[0].isNew, 1);
  EXPECT_EQ(t.r.faces[0].orientation, 4u);
  // Gap exactly 600000: the track goes on; the roll unwraps to 181, smooths to 180 and reads -180.
  ASSERT_TRUE(t.Run({Face(310, 300, 100, 100, 0.9f, -179, 500)}, 601000));
  EXPECT_EQ(t.r.faces[0].isNew, 0);
  EXPECT_EQ(t.d.elapsed, 600000u);
  EXPECT_FLOAT_EQ(t.r.faces[0].pose[2], -180.0f);
  EXPECT_FLOAT_EQ(t.r.faces[0].z, 450.0f);
  // No candidates: nothing changes.
  ASSERT_TRUE(t.Run({}, 700000));
  EXPECT_TRUE(t.d.hasPrevious);
  // 600001 later: a new track, the filters start again from the sample.
  ASSERT_TRUE(t.Run({Face(310, 300, 100, 100, 0.9f, 10, 700)}, 1201001));
  EXPECT_EQ(t.r.faces[0].isNew, 1);
  EXPECT_FLOAT_EQ(t.r.faces[0].z, 700.0f);
  // A face that does not overlap the previous one restarts too.
  ASSERT_TRUE(t.Run({Face(800, 900, 100, 100, 0.9f, 10, 300)}, 1201002));
  EXPECT_EQ(t.r.faces[0].isNew, 1);
  EXPECT_FLOAT_EQ(t.r.faces[0].z, 300.0f);

  // The checkpoint brings the same state back.
  sCIspFwDetectorFdPostProcCheckpoint saved;
  t.d.saveCheckpoint(&saved);
  ASSERT_TRUE(t.Run({Face(810, 900, 100, 100, 0.9f, 12, 310)}, 1201003));
  const float z = t.r.faces[0].z;
  t.d.loadCheckpoint(saved);
  ASSERT_TRUE(t.Run({Face(810, 900, 100, 100, 0.9f, 12, 310)}, 1201003));
  EXPECT_EQ(t.r.faces[0].z, z);

  // Single-frame mode: every face new, nothing smoothed or stored.
  t.d.singleFrameMode = true;
  t.d.clearTemporalState();
  ASSERT_TRUE(t.Run({Face(810, 900, 100, 100, 0.9f, 12, 310)}, 1201004));
  EXPECT_EQ(t.r.faces[0].isNew, 1);
  EXPECT_FALSE(t.d.hasPrevious);
}

TEST(FwDetectorDblExpFilter, FollowsTheDoubleExponentialSteps) {
  FwDetectorDblExpFilter f;
  EXPECT_EQ(f.filter(10), 10.0f);  // first sample: level 10, trend 0
  EXPECT_EQ(f.filter(20), 15.0f);  // s = 0.5 20 + 0.5 10; trend 5
  // s = 0.5 20 + 0.5 (15 + 5) = 20; trend = 0.5 (20 - 15) + 0.5 5 = 5.
  EXPECT_EQ(f.filter(20), 20.0f);
  EXPECT_EQ(f.trend, 5.0f);

  FwDetectorDblExpTemporalDegreeAngleFilter a;
  EXPECT_EQ(a.filter(-170), -170.0f);
  // 170 unwraps to -190; the smoothed -180 is inside [-180, 180).
  EXPECT_EQ(a.filter(170), -180.0f);
  EXPECT_EQ(a.trend, -10.0f);
  // 540 unwraps to -180 and smooths to -185, which wraps to 175.
  EXPECT_EQ(a.filter(540), 175.0f);
  EXPECT_EQ(a.level, -185.0f);
}

TEST(FwDetectorGeometry, CircleAreaAgreesWithACountOfSamples) {
  struct Case {
    float x, y, w, h;
  };
  const float cx = 50, cy = 40, r = 20;
  const Case cases[] = {{0, 0, 100, 100}, {45, 35, 5, 5},   {50, 40, 30, 30}, {35, 30, 40, 5},
                        {55, 20, 30, 50}, {20, 45, 25, 30}, {60, 50, 5, 5},   {100, 0, 10, 10}};
  for (const Case& c : cases) {
    const int n = 1000;
    long inside = 0;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const double px = c.x + (i + 0.5) * c.w / n;
        const double py = c.y + (j + 0.5) * c.h / n;
        inside += (px - cx) * (px - cx) + (py - cy) * (py - cy) < r * r;
      }
    }
    const double sampled = static_cast<double>(inside) / (n * n) * c.w * c.h;
    EXPECT_NEAR(fwDetectorRectCircleIntersectArea(c.x, c.y, c.w, c.h, cx, cy, r), sampled,
                0.002 * M_PI * r * r + 1e-3)
        << c.x << " " << c.y;
  }
  EXPECT_NEAR(fwDetectorRectCircleIntersectArea(0, 0, 100, 100, cx, cy, r), M_PI * r * r, 0.01);
}

TEST(FwDetectorGeometry, BoxRegressionBlendsAndRefuses) {
  // Seven landmarks of a face around (100, 120).
  const float lm[14] = {80, 100, 120, 100, 100, 120, 85, 140, 115, 140, 70, 110, 130, 110};
  float x = 60, y = 70, w = 80, h = 100;
  // Refusals leave the box alone.
  EXPECT_FALSE(fwDetectorFaceBBoxRegress(lm, 55, 0.9f, 0.5f, &x, &y, &w, &h));
  EXPECT_FALSE(fwDetectorFaceBBoxRegress(lm, 56, 0.9f, 0.0f, &x, &y, &w, &h));
  EXPECT_FALSE(fwDetectorFaceBBoxRegress(lm, 56, 0.9f, 1.0f, &x, &y, &w, &h));
  const float point[14] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  EXPECT_FALSE(fwDetectorFaceBBoxRegress(point, 56, 0.9f, 0.5f, &x, &y, &w, &h));
  EXPECT_EQ(x, 60.0f);

  // The regression worked out here in doubles from the coefficient table.
  static const double kLeft[15] = {-0.58479977,  -0.05886741,  -0.075221539, -0.0129902,
                                   -0.19269113,  0.21084143,   0.12542754,   0.0046876599,
                                   0.20200357,   -0.057675909, -0.047254879, -0.02198172,
                                   -0.050036229, -0.064013854, 0.03777267};
  double mx = 0, my = 0;
  for (int i = 0; i < 7; ++i) {
    mx += lm[2 * i] / 7.0;
    my += lm[2 * i + 1] / 7.0;
  }
  double e = 0;
  double feature[15];
  for (int i = 0; i < 7; ++i) {
    feature[1 + 2 * i] = lm[2 * i] - mx;
    feature[2 + 2 * i] = lm[2 * i + 1] - my;
    e += feature[1 + 2 * i] * feature[1 + 2 * i] + feature[2 + 2 * i] * feature[2 + 2 * i];
  }
  feature[0] = std::sqrt(e);
  double left = 0;
  for (int i = 0; i < 15; ++i)
    left += kLeft[i] * feature[i];
  // Score at the floor: t = 0 and the box is the regressed one.
  ASSERT_TRUE(fwDetectorFaceBBoxRegress(lm, 56, 0.5f, 0.5f, &x, &y, &w, &h));
  EXPECT_NEAR(x, mx + left, 1e-3);
  // Score high, landmarks well inside the box: t = 1 keeps the box, and the call says so.
  float bx = 50, by = 50, bw = 100, bh = 200;
  EXPECT_FALSE(fwDetectorFaceBBoxRegress(lm, 56, 1.0f, 0.5f, &bx, &by, &bw, &bh));
  EXPECT_EQ(bx, 50.0f);
}

TEST(FwDetectorGeometry, ComparatorsPutTheLargestFirst) {
  sCIspFwDetectorFace a = Face(0, 0, 1, 1, 0.2f), b = Face(0, 0, 1, 1, 0.8f);
  EXPECT_EQ(FdFaceScoreLess(&a, &b), 1);
  EXPECT_EQ(FdFaceScoreLess(&b, &a), 0);
  const uint16_t p = 3, q = 9;
  EXPECT_EQ(FdDepthLess(&p, &q), 1);
  EXPECT_EQ(FdDepthLess(&q, &p), 0);
  EXPECT_EQ(fwDetectorOrientationOf(45), 1u);
  EXPECT_EQ(fwDetectorOrientationOf(46), 2u);
  EXPECT_EQ(fwDetectorOrientationOf(-46), 3u);
  EXPECT_EQ(fwDetectorOrientationOf(-136), 4u);
}

}  // namespace
}  // namespace irisk
