// The feedback stage on a 216 x 256 depth map of 448-byte rows, as the depth camera delivers it:
// the face's distance is the median over a 28 x 28 grid across the face's middle, which the test
// lays out itself from the geometry, and the hint and status bits follow from distance, held
// depth status, obstruction, occlusion and pose.

#include "irisk/attention/ux_feedback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "irisk/attention/attention_config.h"
#include "irisk/attention/od_proc.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint64_t kT0 = 10000000;

struct Depth {
  explicit Depth(uint16_t distance = 0) : samples(256 * 224, static_cast<uint16_t>(distance << 3)) {
    view.data = samples.data();
    view.height = 256;
    view.width = 216;
    view.rowBytes = 448;
    view.pixelFormat = kFwDetectorFormat5;
  }
  uint16_t& at(uint32_t r, uint32_t c) { return samples[r * 224 + c]; }
  std::vector<uint16_t> samples;
  FwDetectorBuffer view;
};

sCIspFwDetectorFace Face(float x = 400, float y = 500, float w = 300, float h = 300) {
  sCIspFwDetectorFace f{};
  f.selected = 1;
  f.x = x;
  f.y = y;
  f.width = w;
  f.height = h;
  f.score = 0.99f;
  f.orientation = 1;
  f.z = 400;
  return f;
}

struct Ux {
  explicit Ux(bool single = false) { EXPECT_TRUE(ux.start(uxFeedbacktestCfg_bin, single, 2)); }
  /// One frame of a present face (or none) with `depth` taken `age` ticks before now.
  sCIspFwDetectorADResults Frame(const sCIspFwDetectorFace& face, const Depth* depth, uint64_t now,
                                 uint32_t status = 0, bool obstructed = false,
                                 uint32_t loStatus = 0, uint32_t engagement = 0) {
    sCIspFwDetectorADResults r{};
    r.present = face.selected;
    r.engaged = 1;
    r.loStatus = loStatus;
    r.engagementStatus = engagement;
    sCIspFwDetectorOdResults od{};
    od.detected = obstructed;
    FwDetectorBuffer none;
    EXPECT_TRUE(ux.process(depth ? depth->view : none, now - 1000, now, status, face, od, r));
    return r;
  }
  FwDetectorUxFeedbackProc ux;
};

/// The grid's depth samples, laid out from the face's middle 28.4 percent.
std::vector<uint16_t> GridSamples(Depth& d, const sCIspFwDetectorFace& f) {
  const double k = 0.3578125;
  const double sx = 216.0 / 1104;
  const double sy = 256.0 / 1312;
  std::vector<uint16_t> out;
  for (int i = 0; i < 28; ++i) {
    const double y = sy * (f.y + k * f.height + i * f.height * (1 - 2 * k) / 27);
    for (int j = 0; j < 28; ++j) {
      const double x = sx * (f.x + k * f.width + j * f.width * (1 - 2 * k) / 27);
      out.push_back(
          d.at(static_cast<uint32_t>(std::lround(y)), static_cast<uint32_t>(std::lround(x))));
    }
  }
  return out;
}

TEST(FwDetectorUxFeedbackProc, TheDistanceIsTheMedianOfTheGridAcrossTheFace) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    Ux u;
    Depth d;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(100, 900);
    for (uint16_t& s : d.samples) {
      s = static_cast<uint16_t>(value(random) << 3 | (seed & 7));
    }
    const sCIspFwDetectorFace face = Face(300 + 7 * seed, 420, 260, 300);
    std::vector<double> kept;
    for (uint16_t s : GridSamples(d, face)) {
      if ((s >> 3) >= 150 && (s >> 3) <= 800) {
        kept.push_back(s >> 3);
      }
    }
    std::sort(kept.begin(), kept.end());
    const size_t n = kept.size();
    const double median = n % 2 ? kept[n / 2] : (kept[n / 2 - 1] + kept[n / 2]) / 2;
    EXPECT_FLOAT_EQ(u.ux.computeDepthDistance(d.view, face), median) << seed << " n " << n;
  }
}

TEST(FwDetectorUxFeedbackProc, AFaceCloseByAskedToMoveBackAndOneTooFar) {
  Ux u;
  Depth near(180);
  sCIspFwDetectorADResults r = u.Frame(Face(), &near, kT0);
  EXPECT_EQ(r.uxMeta.distance, 180.0f);
  EXPECT_EQ(r.uxStatus, kUxClose);
  EXPECT_EQ(r.engaged, 1);
  EXPECT_EQ(r.engagementStatus, 0u);
  Ux v;
  Depth mid(250);
  sCIspFwDetectorFace far = Face();
  far.z = 700;
  EXPECT_EQ(v.Frame(far, &mid, kT0).uxStatus, kUxTooFar);
}

TEST(FwDetectorUxFeedbackProc, AFaceWithoutAcceptedDepthIsObstructedIn3D) {
  Ux u;
  Depth tooNear(100);  // below the accepted range
  const sCIspFwDetectorADResults r = u.Frame(Face(), &tooNear, kT0);
  EXPECT_EQ(r.uxMeta.distance, 0.0f);
  EXPECT_EQ(r.engagementStatus, kEngage3DObs);
  EXPECT_EQ(r.uxStatus, kUxCameraObstructed);
  EXPECT_EQ(r.engaged, 0);
}

TEST(FwDetectorUxFeedbackProc, ADepthStatusOfTwoHoldsForThreeMillionTicks) {
  Ux u;
  Depth d(400);
  EXPECT_EQ(u.Frame(Face(), &d, kT0, kFpdStatusOther).engagementStatus, kEngageDepthStatusHeld);
  for (uint64_t later : {1000000ull, 3000000ull}) {
    const sCIspFwDetectorADResults r = u.Frame(Face(), &d, kT0 + later);
    EXPECT_EQ(r.engagementStatus, kEngageDepthStatusHeld) << later;
    EXPECT_EQ(r.uxStatus, kUxCameraObstructed);
    EXPECT_EQ(r.engaged, 0);
    EXPECT_EQ(r.uxMeta.checkpoint.heldStatus, 2u);
  }
  const sCIspFwDetectorADResults after = u.Frame(Face(), &d, kT0 + 3000001);
  EXPECT_EQ(after.engagementStatus, 0u);
  EXPECT_EQ(after.engaged, 1);
  // Held too when no depth map comes with the face, and without a face.
  Ux v;
  v.Frame(Face(), &d, kT0, kFpdStatusOther);
  EXPECT_EQ(v.Frame(Face(), nullptr, kT0 + 10).engagementStatus & kEngageDepthStatusHeld,
            kEngageDepthStatusHeld);
  sCIspFwDetectorFace none{};
  EXPECT_EQ(v.Frame(none, &d, kT0 + 20).engagementStatus & kEngageDepthStatusHeld,
            kEngageDepthStatusHeld);
}

TEST(FwDetectorUxFeedbackProc, NoFaceWhileObjectDetectionSeesCoverIsACameraObstruction) {
  Ux u;
  sCIspFwDetectorFace none{};
  const sCIspFwDetectorADResults covered = u.Frame(none, nullptr, kT0, 0, true);
  EXPECT_EQ(covered.engagementStatus, kEngageCamObs);
  EXPECT_EQ(covered.uxStatus, kUxCameraObstructed);
  const sCIspFwDetectorADResults clear = u.Frame(none, nullptr, kT0 + 1, 0, false);
  EXPECT_EQ(clear.engagementStatus, 0u);
  EXPECT_EQ(clear.uxStatus, kUxNone);
}

TEST(FwDetectorUxFeedbackProc, TheObstructionVerdictOfEachFaceLessFrameReachesTheHint) {
  // Object detection's verdict over frames without a face: a covered grid, an open one twice, a
  // covered one again; the smoothing carries the score between.
  FwDetectorOdPostProc od;
  ASSERT_TRUE(od.start(odPostProcCfg_bin, false, 9));
  FwDetectorUxFeedbackProc ux;
  ASSERT_TRUE(ux.start(uxFeedbacktestCfg_bin, false, 9));
  struct Case {
    int8_t q;
    uint32_t status, hint;
  };
  std::vector<int8_t> grid(32 * 64);
  FwDetectorBuffer view;
  view.data = grid.data();
  view.height = 32;
  view.width = 32;
  view.rowBytes = 64;
  uint64_t now = kT0;
  const sCIspFwDetectorFace none{};
  // Scores 1, 0.5 (carried), 0 and 0.25 (the trend still falling, yet over 0.2496).
  for (const Case& c :
       {Case{0, kEngageCamObs, kUxCameraObstructed}, Case{-128, kEngageCamObs, kUxCameraObstructed},
        Case{-128, 0, kUxNone}, Case{0, kEngageCamObs, kUxCameraObstructed}}) {
    std::fill(grid.begin(), grid.end(), c.q);
    sCIspFwDetectorOdResults odResults{};
    ASSERT_TRUE(od.process(view, now, odResults));
    sCIspFwDetectorADResults r{};
    ASSERT_TRUE(ux.process(FwDetectorBuffer{}, 0, now, 0, none, odResults, r));
    EXPECT_EQ(r.engagementStatus, c.status) << now - kT0 << " score " << odResults.score;
    EXPECT_EQ(r.uxStatus, c.hint) << now - kT0;
    now += 11000;
  }
}

TEST(FwDetectorUxFeedbackProc, SmoothsTheDistanceUntilTheFaceJumps) {
  Ux u;
  Depth d300(300);
  Depth d400(400);
  EXPECT_EQ(u.Frame(Face(), &d300, kT0).uxMeta.distance, 300.0f);
  // 0.5 x 400 + 0.5 x (300 + 0).
  const sCIspFwDetectorADResults second = u.Frame(Face(410), &d400, kT0 + 33000);
  EXPECT_EQ(second.uxMeta.distance, 350.0f);
  EXPECT_EQ(second.uxMeta.checkpoint.filterState, 1u);
  // A jump of more than (300 + 300) / 1.5 across restarts with the raw value.
  EXPECT_EQ(u.Frame(Face(820), &d400, kT0 + 66000).uxMeta.distance, 400.0f);
  EXPECT_EQ(u.ux.distanceFilter.state, 1u);
  // A depth map older than 600000 ticks is not measured: the held distance stays.
  FwDetectorBuffer none;
  sCIspFwDetectorADResults r{};
  r.present = 1;
  sCIspFwDetectorOdResults od{};
  ASSERT_TRUE(u.ux.process(d300.view, kT0, kT0 + 700000, 0, Face(820), od, r));
  EXPECT_EQ(r.uxMeta.distance, -1.0f);
  EXPECT_EQ(u.ux.heldDistance, 400.0f);
}

TEST(FwDetectorUxFeedbackProc, SingleFrameModeHoldsNothing) {
  Ux u(true);
  Depth d300(300);
  Depth d400(400);
  EXPECT_EQ(u.Frame(Face(), &d300, kT0, kFpdStatusOther).uxMeta.distance, 300.0f);
  const sCIspFwDetectorADResults r = u.Frame(Face(410), &d400, kT0 + 1000);
  EXPECT_EQ(r.uxMeta.distance, 400.0f);
  EXPECT_EQ(r.engagementStatus, 0u);
  EXPECT_EQ(r.uxMeta.singleFrameMode, 1);
}

TEST(FwDetectorUxFeedbackProc, HintsForLowerFaceOcclusionAndForPose) {
  Depth d(400);
  struct Case {
    float pitch, yaw;
    uint32_t loStatus, engagement, eyesClosed, hint;
  };
  for (const Case& c : {
           Case{0, 0, 0x10, 0, 0, kUxLowerFaceOccluded},
           Case{0, 0, 0x10, kEngagePoseOfR, 0, kUxNone},
           Case{-50, 0, 0, kEngagePoseOfR, 0, kUxPose},
           Case{10, 49, 0, kEngagePoseOfR, 0, kUxPose},
           Case{0, 30, 0, kEngagePoseOfR, 0, kUxPose},
           Case{0, 50, 0, kEngagePoseOfR, 0, kUxNone},  // the windows are open
           Case{-45, 0, 0, kEngagePoseOfR, 0, kUxNone},
           Case{-50, 0, 0, kEngagePoseOfR, 1, kUxNone},
           Case{-50, 0, 0, 0, 0, kUxNone},
       }) {
    Ux u;
    sCIspFwDetectorFace face = Face();
    face.pose[0] = c.pitch;
    face.pose[1] = c.yaw;
    sCIspFwDetectorADResults r{};
    r.present = 1;
    r.loStatus = c.loStatus;
    r.engagementStatus = c.engagement;
    r.eyesClosed = static_cast<uint8_t>(c.eyesClosed);
    sCIspFwDetectorOdResults od{};
    ASSERT_TRUE(u.ux.process(d.view, kT0, kT0, 0, face, od, r));
    EXPECT_EQ(r.uxStatus, c.hint) << c.pitch << " " << c.yaw << " " << c.loStatus;
  }
}

TEST(FwDetectorUxFeedbackProc, RecordsItsStateBeforeTheFrameAndRefusesBadRecords) {
  Ux u;
  Depth d(300);
  u.Frame(Face(), &d, kT0, kFpdStatusDepthMode1);
  const sCIspFwDetectorADResults r = u.Frame(Face(), &d, kT0 + 5000);
  const sCIspFwDetectorUxFeedbackMetaData& m = r.uxMeta;
  EXPECT_EQ(m.now, kT0 + 5000);
  EXPECT_EQ(m.depthTime, kT0 + 4000);
  EXPECT_FLOAT_EQ(m.minValidFraction, 0.35f);
  EXPECT_EQ(m.checkpoint.haveLastFace, 1);
  EXPECT_EQ(m.checkpoint.lastFaceTime, kT0 - 1000);
  EXPECT_EQ(m.checkpoint.heldDistance, 300.0f);
  EXPECT_EQ(m.checkpoint.heldStatus, 1u);
  EXPECT_EQ(m.checkpoint.lastStatusTime, kT0);

  vrm::CNativeRig rig;
  FwDetectorUxFeedbackProc ux;
  FwDetectorUxFeedbackProcConfig bad = uxFeedbacktestCfg_bin;
  EXPECT_FALSE(ux.start(bad, false, 0));
  bad.imageWidth = 0;
  EXPECT_FALSE(ux.start(bad, false, 2));
  bad = uxFeedbacktestCfg_bin;
  bad.depthMax = 100;
  EXPECT_FALSE(ux.start(bad, false, 2));
  const std::string log = vrm::CNativeRig::LogTake();
  for (const char* text : {"Unknown platform ID!", "Invalid original image width or height!",
                           "Invalid depth value range!"}) {
    EXPECT_NE(log.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace irisk
