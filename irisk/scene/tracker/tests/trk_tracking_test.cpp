// The tracker over whole frame sequences: the detection schedule, stable identifiers, the boxes
// moved by stand-in score maps and re-anchored by the detector, and the ways a track is lost. The
// expected moves come from a least-squares parabola and a Hann window computed here in double.

#include <gtest/gtest.h>

#include <cmath>

#include "irisk/scene/tracker/tests/trk_bench.h"

namespace irisk {
namespace {

using test::Detection;
using test::Spike;
using test::TrackerBench;

// The Hann window's weight of cell (r, c) in the 17 x 17 map: sin^2 products over their sum, 64.
double Window(int r, int c) {
  return std::pow(std::sin(M_PI * r / 16), 2) * std::pow(std::sin(M_PI * c / 16), 2) / 64;
}

// Vertex of the least-squares parabola through y[0..4] at x = 0..4, by the normal equations.
double FittedVertex(const double* y) {
  double s[5] = {}, t[3] = {};
  for (int x = 0; x < 5; ++x) {
    for (int p = 0; p < 5; ++p) {
      s[p] += std::pow(x, p);
    }
    for (int p = 0; p < 3; ++p) {
      t[p] += y[x] * std::pow(x, p);
    }
  }
  const double m[3][3] = {{s[0], s[1], s[2]}, {s[1], s[2], s[3]}, {s[2], s[3], s[4]}};
  auto det = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  double mb[3][3], mc[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      mb[i][j] = j == 1 ? t[i] : m[i][j];
      mc[i][j] = j == 2 ? t[i] : m[i][j];
    }
  }
  return -(det(mb) / det(m)) / (2 * (det(mc) / det(m)));
}

// A normalised spike at (8, 9) blended a quarter with the window: the column samples around it.
double SpikeRightVertex() {
  double y[5];
  for (int k = 0; k < 5; ++k) {
    const int col = 7 + k;
    y[k] = 0.25 * Window(8, col) + (col == 9 ? 0.75 : 0);
  }
  return FittedVertex(y);
}

TEST(TrkTracking, TwelveFramesKeepTheirIdentifierAndMoveOneCellPerTrackedFrame) {
  TrackerBench bench;
  const AcFace face = Detection(400, 300, 100, 100);
  // The template of a 100-pixel face with its margin of half of w + h is 200 pixels wide, the
  // search crop twice that, and one score-map cell 4 of the crop's 128 network pixels.
  const float instanceW = 400;
  const double cell = 4.0 * instanceW / 128;
  const double moveX = cell * ((SpikeRightVertex() - 2) + 1);
  EXPECT_NEAR(moveX, cell, 0.02);  // the window's own slope shifts the fitted peak a little

  float expectedX = face.x;
  for (uint32_t frame = 0; frame < 12; ++frame) {
    SCOPED_TRACE(frame);
    ASSERT_EQ(bench.Frame({face}, Spike(8, 9)), 0);
    const bool detectionFrame = frame % 5 == 0;
    EXPECT_EQ(bench.ranDetector(), detectionFrame);
    const auto reported = bench.Reported();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].id, 1u);
    EXPECT_EQ(reported[0].trackStatus, frame == 0 ? 0u : 1u);
    EXPECT_EQ(reported[0].confidence, 900u);
    if (detectionFrame) {
      expectedX = face.x;  // the detection refreshes the track: back onto the detector's box
      EXPECT_EQ(bench.crops().exemplarCount, 1u);
      EXPECT_EQ(bench.crops().instanceCount, 0u);
    } else {
      expectedX += static_cast<float>(moveX);
      EXPECT_EQ(bench.crops().instanceCount, 1u);
      EXPECT_EQ(bench.crops().exemplarCount, 0u);
      EXPECT_FLOAT_EQ(bench.state().tracks[0].instanceW, instanceW);
    }
    EXPECT_NEAR(reported[0].x, expectedX, 1e-3);
    EXPECT_NEAR(reported[0].y, face.y, 1e-3);
    EXPECT_NEAR(reported[0].w, face.w, 1e-3);  // (w + x) - x in single precision
    EXPECT_NEAR(reported[0].h, face.h, 1e-3);
    EXPECT_EQ(bench.result().modelInfo.numModels, 1);
    EXPECT_STREQ(bench.result().modelInfo.modelName[0], "trk");
    EXPECT_STREQ(bench.result().modelInfo.modelVersion[0], "3.7");
    EXPECT_STREQ(bench.result().modelInfo.commitHash, "1ccfab15");
    bench.result().modelInfo.numModels = 0;
  }
  EXPECT_EQ(bench.state().nextTrackId, 2u);
}

TEST(TrkTracking, ThirdBadFrameInARowLosesTheTrack) {
  TrackerBench bench;
  ASSERT_EQ(bench.Frame({Detection(400, 300, 100, 100)}), 0);
  // A peak score of 1 / (1 + e) stays below the minimum of 0.5 that the reference frame sets.
  for (int frame = 1; frame <= 2; ++frame) {
    ASSERT_EQ(bench.Frame({}, Spike(8, 8, -1, -5)), 0);
    EXPECT_EQ(bench.Reported().size(), 1u) << frame;
    EXPECT_EQ(bench.state().tracks[0].lostFrameCount, static_cast<uint32_t>(frame));
  }
  ASSERT_EQ(bench.Frame({}, Spike(8, 8, -1, -5)), 0);
  EXPECT_TRUE(bench.Reported().empty());
  EXPECT_EQ(bench.state().trackCount, 0u);
}

TEST(TrkTracking, MapThatSpreadsFromItsReferenceLosesTheTrack) {
  TrackerBench bench;
  ASSERT_EQ(bench.Frame({Detection(400, 300, 100, 100)}), 0);
  // Peak 0.75 both times. The reference is a lone spike; the next map shares its mass with the
  // eight neighbours, so the divergence is ln(1 / (3.0986 / (3.0986 + 8 x 3))) = 2.17 > 0.13.
  const float k = std::log(3.0f);
  ASSERT_EQ(bench.Frame({}, Spike(8, 8, k, -2)), 0);
  EXPECT_EQ(bench.Reported().size(), 1u);
  EXPECT_FLOAT_EQ(bench.state().tracks[0].referenceDivergence, -1);
  const auto spread = [k](uint32_t r, uint32_t c) {
    const int dr = static_cast<int>(r) - 8, dc = static_cast<int>(c) - 8;
    return dr == 0 && dc == 0 ? k : (std::abs(dr) <= 1 && std::abs(dc) <= 1 ? 1.0f : -2.0f);
  };
  ASSERT_EQ(bench.Frame({}, spread), 0);
  EXPECT_TRUE(bench.Reported().empty());
}

TEST(TrkTracking, FlatMapLeavesTheBoxWhereItWas) {
  TrackerBench bench;
  ASSERT_EQ(bench.Frame({Detection(400, 300, 100, 100)}), 0);
  ASSERT_EQ(bench.Frame({}, Spike(8, 8, 2, 2)), 0);
  const auto reported = bench.Reported();
  ASSERT_EQ(reported.size(), 1u);
  // The window alone decides the peak: its centre, symmetric both ways.
  EXPECT_NEAR(reported[0].x, 400, 1e-3);
  EXPECT_NEAR(reported[0].y, 300, 1e-3);
}

TEST(TrkTracking, FollowedTrackYieldsToANewbornItOverlapsOnADetectionFrame) {
  TrackerBench bench;
  // An object of class 1 and, five frames later, a class-2 detection that may not take its track
  // (IoU 0.3 is below the class gate) but is born beside it: IoU 0.3 exceeds the 0.25 yield.
  ASSERT_EQ(bench.Frame({Detection(400, 300, 100, 100, 1)}), 0);
  for (int frame = 1; frame < 5; ++frame) {
    ASSERT_EQ(bench.Frame({}), 0);
  }
  // Boxes 100 x 100 shifted by d overlap with IoU (100 - d) / (100 + d): 0.3 at d = 700 / 13.
  const float d = 700.0f / 13;
  ASSERT_EQ(bench.Frame({Detection(400 + d, 300, 100, 100, 2)}), 0);
  const auto reported = bench.Reported();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].objectClass, 2u);
  EXPECT_EQ(reported[0].id, 2u);
  EXPECT_EQ(reported[0].trackStatus, 0u);
}

TEST(TrkTracking, DetectionAssociationOnlyModeDetectsEveryFrameAndDropsAtTheFirstMiss) {
  TrackerBench bench(1);
  ASSERT_EQ(bench.Frame({Detection(400, 300, 100, 100)}), 0);
  ASSERT_EQ(bench.Frame({Detection(402, 300, 100, 100)}), 0);
  EXPECT_TRUE(bench.ranDetector());
  EXPECT_EQ(bench.Reported().size(), 1u);
  EXPECT_EQ(bench.crops().instanceCount, 0u);
  ASSERT_EQ(bench.Frame({}), 0);
  EXPECT_TRUE(bench.ranDetector());
  EXPECT_TRUE(bench.Reported().empty());
}

TEST(TrkTracking, SearchCropPushedInsideTheImageKeepsItsOverhang) {
  TrackerBench bench;
  ASSERT_EQ(bench.Frame({Detection(20, 300, 100, 100)}), 0);
  const AcTrkObject& born = bench.state().tracks[0];
  // The centre at x = 70 limits the template to 140 pixels; the search crop of 280 would start at
  // -70.
  EXPECT_NEAR(born.exemplarW, 140, 1e-3);
  EXPECT_FLOAT_EQ(born.exemplarX, 0);
  bench.result() = {};
  ASSERT_EQ(bench.PreProcess(), 0);
  const AcTrkObject& followed = bench.state().tracks[0];
  EXPECT_NEAR(followed.instanceW, 280, 1e-3);
  EXPECT_NEAR(followed.padLeft, 70, 1e-3);
  EXPECT_FLOAT_EQ(followed.instanceX, 0);
  EXPECT_EQ(bench.crops().instanceCount, 1u);
}

TEST(TrkTracking, LowThresholdsRescoreTheDetectionsBeforeTheyStartTracks) {
  TrackerBench bench;
  ASSERT_EQ(AcTrkDetUseLowThresholds(bench.handle(), 1), 0);
  // Faces of class 0 under (0.59, 0.4): 590 -> 400, 800 -> 707, 1000 stays, 200 -> 1 (starts no
  // track); a class beyond the tables keeps its confidence.
  ASSERT_EQ(bench.Frame({Detection(100, 100, 80, 80, 0, 590), Detection(300, 100, 80, 80, 0, 800),
                         Detection(500, 100, 80, 80, 0, 1000), Detection(700, 100, 80, 80, 0, 200),
                         Detection(900, 100, 80, 80, 8, 555)}),
            0);
  std::vector<uint32_t> confidences;
  for (const AcFace& f : bench.Reported()) {
    confidences.push_back(f.confidence);
  }
  std::sort(confidences.begin(), confidences.end());
  EXPECT_EQ(confidences, (std::vector<uint32_t>{400, 555, 707, 1000}));
}

TEST(TrkTracking, OverlappingFirstDetectionsStartOneTrack) {
  TrackerBench bench;
  ASSERT_EQ(
      bench.Frame({Detection(100, 100, 100, 100, 0, 700), Detection(102, 100, 100, 100, 0, 800)}),
      0);
  const auto reported = bench.Reported();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].confidence, 800u);
}

TEST(TrkTracking, TrackAllGivesNewTracksBothCrops) {
  TrackerBench bench;
  bench.control().trackAllInstances = 1;
  bench.result() = {};
  bench.result().numFaces = 1;
  bench.result().faces[0] = Detection(400, 300, 100, 100);
  ASSERT_EQ(bench.PreProcess(), 0);
  EXPECT_EQ(bench.crops().exemplarCount, 1u);
  EXPECT_EQ(bench.crops().instanceCount, 1u);
  EXPECT_EQ(bench.state().instanceValid[0], 1);
}

}  // namespace
}  // namespace irisk
