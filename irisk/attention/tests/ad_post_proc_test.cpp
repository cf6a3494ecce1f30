// The attention post-processing of one face: the scores from the quantised logits, the temporal
// filter, the platform rules and the engagement bits, worked out here from the logits and the
// tables of limits.

#include "irisk/attention/ad_post_proc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "irisk/attention/tests/ad_post_proc_fixture.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// Rows 0 and 1 hold the attention pair, rows 2 and 3 the glasses pair with the same bytes swapped,
// so the glasses score must come out as 1 - p. The pair (0, 0) sits at the limits: p = 0.5 misses
// the 0.51 for attention, while the same 0.5 just reaches the limit for glasses.
TEST(FwDetectorMtPostProc, TheAttentionScoreIsTheSoftmaxOfTheDequantisedPair) {
  struct Case {
    int8_t a, b;
  };
  for (const Case& c : {Case{-127, 127}, Case{10, -8}, Case{0, 0}, Case{40, 90}}) {
    PostFixture f;
    f.SetAttention(0, c.a);
    f.SetAttention(1, c.b);
    f.SetAttention(2, c.b);  // glasses the other way round
    f.SetAttention(3, c.a);
    ASSERT_TRUE(f.Process());
    // For (40, 90) the logits lie 50 x 11 / 255 = 2.157 apart, which makes p about 0.896.
    const double p = PostFixture::Softmax(PostFixture::Logit(c.a), PostFixture::Logit(c.b));
    EXPECT_NEAR(f.results.attentionScore, p, 1e-5) << int{c.a} << " " << int{c.b};
    EXPECT_EQ(f.results.attentive, p >= 0.51);
    EXPECT_NEAR(f.results.glassesScore, 1 - p, 1e-5);
    EXPECT_EQ(f.results.glasses, 1 - p >= 0.5);
    // The built-in output has four rows: no eyes-closed score.
    EXPECT_EQ(f.results.eyesClosedScore, -1.0f);
    EXPECT_EQ(f.results.gazeScore, -1.0f);
    EXPECT_EQ(f.results.present, 1u);
    EXPECT_EQ((f.results.engagementStatus & kEngageNoAttn) != 0, p < 0.51);
  }
  PostFixture f;
  f.SetAttention(0, -127);
  f.SetAttention(1, 127);
  ASSERT_TRUE(f.Process());
  EXPECT_NEAR(f.results.attentionScore, 0.99998, 1e-5);
  EXPECT_STREQ(f.results.procName, "11.9.3");
  EXPECT_EQ(std::memcmp(f.results.libVersion, "c353d3a", 8), 0);
}

// With both outputs absent the three scores read -1.0, yet the face counts as attentive and
// engaged: a missing attention output must not be taken for a face looking away.
TEST(FwDetectorMtPostProc, AFaceWithoutAttentionOutputIsAttentive) {
  PostFixture f;
  ASSERT_TRUE(f.Process(0, false, false));
  EXPECT_EQ(f.results.attentive, 1);
  EXPECT_EQ(f.results.attentionScore, -1.0f);
  EXPECT_EQ(f.results.glassesScore, -1.0f);
  EXPECT_EQ(f.results.eyesClosedScore, -1.0f);
  EXPECT_EQ(f.results.occluded, 0);
  EXPECT_EQ(f.results.engagementStatus, 0u);
  EXPECT_EQ(f.results.engaged, 1);
  EXPECT_EQ(f.results.adMeta.hasMeta0, 0);
  EXPECT_EQ(f.results.adMeta.hasMeta1, 0);
}

TEST(FwDetectorMtPostProc, TheRelaxedFrameLowersTheThreshold) {
  // Logits 0.41 and -0.37: a score of 0.315, under 0.51 but over 0.6 x 0.51.
  for (uint32_t frameArg : {0u, 1u}) {
    PostFixture f;
    f.SetAttention(0, 10);
    f.SetAttention(1, -8);
    ASSERT_TRUE(f.Process(frameArg));
    EXPECT_NEAR(f.results.attentionScore, 0.315, 1e-3);
    // frameArg is 0 or 1 here and so doubles as the expected flag: 0.315 misses 0.51 but passes
    // 0.306.
    EXPECT_EQ(f.results.attentive, frameArg);
    EXPECT_FLOAT_EQ(f.results.adMeta.attentionThreshold, frameArg ? 0.51f * 0.6f : 0.51f);
    EXPECT_EQ(f.results.adMeta.frameArg, frameArg);
  }
}

TEST(FwDetectorMtPostProc, WhereTheEyesDecideAttentionOnlyAScoredEyeCounts) {
  // Six rows: the eyes-closed pair (0, 9) scores about 0.6, over its threshold of 0.5.
  FwDetectorAdPreProcParams six = adPretestCfg_bin.config.params;
  six.attentionOutputs[0].channels = 6;
  {
    PostFixture f(7, adPosttestCfg_bin, six);
    f.attentionSize = 384;
    f.SetAttention(0, -127);
    f.SetAttention(1, 127);
    f.SetAttention(4, 0);
    f.SetAttention(5, 9);
    ASSERT_TRUE(f.Process());
    const double eyes = PostFixture::Softmax(PostFixture::Logit(0), PostFixture::Logit(9));
    EXPECT_NEAR(f.results.eyesClosedScore, eyes, 1e-5);
    EXPECT_EQ(f.results.eyesClosed, 1);
    EXPECT_EQ(f.results.attentive, 0);
    // The eyes-closed score of 0.596 takes over, so the attention score is 1 - 0.596 = 0.404,
    // although the attention pair alone would give 0.99998.
    EXPECT_NEAR(f.results.attentionScore, 1 - eyes, 1e-5);
  }
  // The built-in four rows give no eyes-closed score: the attention network decides.
  PostFixture g(7);
  g.SetAttention(0, -127);
  g.SetAttention(1, 127);
  ASSERT_TRUE(g.Process());
  EXPECT_EQ(g.results.eyesClosedScore, -1.0f);
  EXPECT_EQ(g.results.attentive, 1);
  EXPECT_NEAR(g.results.attentionScore, 0.99998, 1e-5);
  EXPECT_EQ(g.results.engagementStatus & kEngageNoAttn, 0u);
}

// The side is 1.33 times the longer edge of the face, 133 here. Around the centre (60, 45) the
// square runs from -6.5 to 126.5 across and from -21.5 to 111.5 down; clamping at 0 and rounding
// leave 127 x 112.
TEST(FwDetectorMtPostProc, TheCropIsASquareAroundTheFaceClampedToTheImage) {
  PostFixture f;
  f.face.x = 10;
  f.face.y = 20;
  f.face.width = 100;
  f.face.height = 50;
  ASSERT_TRUE(f.Process(0, false, false));
  EXPECT_EQ(f.results.cropX, 0);
  EXPECT_EQ(f.results.cropY, 0);
  EXPECT_EQ(f.results.cropWidth, 127);
  EXPECT_EQ(f.results.cropHeight, 112);
  // Now the far edges are cut: 1100 + 66.5 and 1275 + 66.5 lie beyond the image's 1104 x 1312.
  f.face.x = 1050;
  f.face.y = 1250;
  ASSERT_TRUE(f.Process(0, false, false));
  EXPECT_EQ(f.results.cropX, std::lround(1050 + 50 - 66.5));
  EXPECT_EQ(f.results.cropX + f.results.cropWidth, 1104);
  EXPECT_EQ(f.results.cropY + f.results.cropHeight, 1312);
}

/// The float configuration, whose attention pair can be set to any probability.
struct FloatFixture : PostFixture {
  static FwDetectorMtPostProcConfig Config() {
    FwDetectorMtPostProcConfig c = adPosttestCfg_bin;
    c.netPixelFormat = kFwDetectorFloat;
    return c;
  }
  static FwDetectorAdPreProcParams Params() {
    FwDetectorAdPreProcParams p = adPretestCfg_bin.config.params;
    p.attentionOutputs[0] = {1, 16, 3, kFwDetectorFloat, 1.0f, 0.0f};  // 3 rows of 64 bytes
    return p;
  }
  FloatFixture() : PostFixture(2, Config(), Params()) {}
  float Frame(double p, bool isNew = false) {
    float* v = reinterpret_cast<float*>(attention.data());
    v[0] = 0.0f;
    // Against a logit of 0, the log-odds of p give a softmax of p: for p = 0.8 this is ln 4 =
    // 1.386.
    v[1] = static_cast<float>(std::log(p / (1 - p)));
    face.isNew = isNew;
    EXPECT_TRUE(Process(0, true, false));
    return results.attentionScore;
  }
};

TEST(FwDetectorMtPostProc, TheAttentionFilterFollowsLevelAndTrend) {
  FloatFixture f;
  EXPECT_NEAR(f.Frame(0.2, true), 0.2, 1e-6);
  EXPECT_NEAR(f.Frame(0.8), 0.5, 1e-6);
  EXPECT_NEAR(f.Frame(0.8), 0.8, 1e-6);
  EXPECT_NEAR(f.post.attentionLevel, 0.8, 1e-6);
  EXPECT_NEAR(f.post.attentionTrend, 0.3, 1e-6);
  // A new face starts again from its own score.
  EXPECT_NEAR(f.Frame(0.4, true), 0.4, 1e-6);
}

TEST(FwDetectorMtPostProc, ACheckpointReplaysItsFrame) {
  FloatFixture f;
  f.Frame(0.2, true);
  f.Frame(0.9);
  const float third = f.Frame(0.6);
  // A copy, because the frames that follow overwrite the results. The checkpoint describes the
  // filter before the third frame, hence a state of 2 after two frames.
  const sCIspFwDetectorAdPostProcCheckpoint before = f.results.adMeta.checkpoint;
  EXPECT_EQ(before.filterState, 2u);
  f.Frame(0.1);
  f.Frame(0.3);
  f.post.resumeAttentionFromCheckpoint(before);
  // Compared exactly: the same state and input must repeat the same arithmetic, and the frames of
  // 0.1 and 0.3 in between must leave no trace.
  EXPECT_EQ(f.Frame(0.6), third);
}

TEST(FwDetectorMtPostProc, OnlineCustomisationRestoresTheConfiguredThreshold) {
  PostFixture f;
  // A value other than the configured 0.51 is planted before each call, so that the check fails if
  // the call leaves the threshold alone.
  f.post.attentionThreshold = 0.9f;
  FwDetectorOcStorage storage;
  std::memset(&storage, 0x5A, sizeof storage);
  f.post.setAttentionOnlineCustomization(storage);
  EXPECT_EQ(f.post.attentionThreshold, 0.51f);
  f.post.attentionThreshold = 0.2f;
  f.post.clearAttentionOnlineCustomization();
  EXPECT_EQ(f.post.attentionThreshold, 0.51f);
}

// Both network outputs are absent, so position, pose and orientation decide. In each row `engaged`
// is 1 exactly when the status is 0, whereas `attentive` falls to 0 in a single row, on platform
// 10 in a normal frame.
TEST(FwDetectorMtPostProc, EngagementFollowsThePlatformsLimits) {
  struct Case {
    SysPlatformId platform;
    float z, pitch, yaw;
    uint32_t orientation, frameArg, status;
    uint8_t attentive, engaged;
  };
  // Many values sit close to a limit, such as a yaw of 25 that passes and 25.01 that does not. The
  // frame argument is 0 for a normal frame, 1 for a relaxed and 2 for a tight one. A NaN distance
  // is expected to count as neither too close nor too far.
  const Case cases[] = {
      // Board 172's platform 2: 200 to 650, pitch from -55.
      {2, 400, 0, 0, 1, 0, 0, 1, 1},
      {2, 199, 0, 0, 1, 0, kEngageClose, 1, 0},
      {2, 651, 0, 0, 1, 0, kEngageTooFar, 1, 0},
      {2, 640, -54, 0, 1, 0, 0, 1, 1},
      {2, 400, -56, 0, 1, 0, kEngagePoseOfR, 1, 0},
      {2, 400, 0, 0, 2, 0, kEngagePoseOfR, 1, 0},
      {2, 400, 6, 0, 1, 0, kEngagePoseOfR, 1, 0},
      // Tight limits: 250 to 500 and -45.
      {2, 240, 0, 0, 1, 2, kEngageClose, 1, 0},
      {20, 640, 0, 0, 1, 0, 0, 1, 1},
      {20, 640, 0, 0, 1, 2, kEngageTooFar, 1, 0},
      {20, 400, 0, 25, 1, 0, 0, 1, 1},
      {20, 400, 0, 25.01f, 1, 0, kEngagePoseOfR, 1, 0},
      {20, 400, -50, 0, 1, 0, 0, 1, 1},
      {20, 400, -50, 0, 1, 2, kEngagePoseOfR, 1, 0},
      // The eyes platforms: far at 600, pitch from -45, and a face turned away is inattentive
      // unless the frame is relaxed; orientation alone does not count there.
      {10, 620, 0, 0, 1, 0, kEngageTooFar, 1, 0},
      {10, 400, -50, 0, 1, 0, kEngagePoseOfR, 0, 0},
      {10, 400, -50, 0, 1, 1, kEngagePoseOfR, 1, 0},
      {10, 400, 0, 0, 3, 0, 0, 1, 1},
      // Other platforms: 200 to 600, pitch from -55.
      {40, 620, 0, 0, 1, 0, kEngageTooFar, 1, 0},
      {40, 400, -50, 0, 4, 0, 0, 1, 1},
      {40, NAN, 0, 0, 1, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    PostFixture f(c.platform);
    f.face.z = c.z;
    f.face.pose[0] = c.pitch;
    f.face.pose[1] = c.yaw;
    f.face.orientation = c.orientation;
    ASSERT_TRUE(f.Process(c.frameArg, false, false));
    EXPECT_EQ(f.results.engagementStatus, c.status)
        << c.platform << " z " << c.z << " pitch " << c.pitch << " yaw " << c.yaw;
    EXPECT_EQ(f.results.attentive, c.attentive) << c.platform << " " << c.pitch;
    EXPECT_EQ(f.results.engaged, c.engaged) << c.platform << " z " << c.z;
    EXPECT_EQ(f.results.uxStatus, 0u);
  }
}

TEST(FwDetectorMtPostProc, OcclusionAndALostFaceInTheStatus) {
  {
    PostFixture f;
    f.face.selected = 0;
    ASSERT_TRUE(f.Process(0, false, false));
    EXPECT_EQ(f.results.engagementStatus, kEngageNoFace);
    EXPECT_EQ(f.results.engaged, 0);
  }
  for (uint32_t frameArg : {0u, 2u}) {
    PostFixture g;
    g.results.occluded = 1;
    g.results.attentive = 1;
    // Called directly, since `process` without a landmark output would reset `occluded` to 0; that
    // is why `attentive` is set by hand as well.
    g.post.setEngagementStatus(g.face, g.results, frameArg != 0);
    EXPECT_EQ(g.results.engagementStatus, kEngageFaceOcc);
    EXPECT_EQ(g.results.engaged, frameArg == 0);  // occlusion counts only when tight
  }
}

// Each row spoils one aspect of an otherwise good set of inputs; the checks that come earlier must
// still pass for the expected message to appear.
TEST(FwDetectorMtPostProc, FailuresKeepTheEngagementAndSayWhy) {
  struct Case {
    const char* text;
    void (*spoil)(PostFixture&, FwDetectorMetaBuffer&, FwDetectorMetaBuffer&);
  };
  const Case cases[] = {
      {"Invalid face orientation (0)!", [](PostFixture& f, FwDetectorMetaBuffer&,
                                           FwDetectorMetaBuffer&) { f.face.orientation = 0; }},
      {"Unexpected number of offsets: 2!",
       [](PostFixture&, FwDetectorMetaBuffer& a, FwDetectorMetaBuffer&) { a.count = 2; }},
      {"Detected overflow of attention network output!",
       [](PostFixture&, FwDetectorMetaBuffer& a, FwDetectorMetaBuffer&) { a.size = 200; }},
      {"Buffer has 0 size!",
       [](PostFixture& f, FwDetectorMetaBuffer&, FwDetectorMetaBuffer&) {
         f.post.params.landmarkOutputs[0].width = 0;
       }},
      {"Unexpected number of LO buffers provided(2)!",
       [](PostFixture& f, FwDetectorMetaBuffer&, FwDetectorMetaBuffer&) {
         f.post.params.landmarkOutputCount = 2;
         f.post.params.landmarkOutputs[1] = f.post.params.landmarkOutputs[0];
       }},
      {"AD: Unexpected number of network outputs: 2",
       [](PostFixture& f, FwDetectorMetaBuffer& a, FwDetectorMetaBuffer&) {
         // Count and size grow along with the second output, 2 x 256 = 512 bytes, so that the
         // offset and overflow checks let it through and the number of outputs itself is refused.
         f.post.params.attentionOutputCount = 2;
         f.post.params.attentionOutputs[1] = f.post.params.attentionOutputs[0];
         a.count = 2;
         a.size = 512;
       }},
      // Outputs too small for what the scores and the landmarks read.
      {"attention output of 3 rows",
       [](PostFixture& f, FwDetectorMetaBuffer&, FwDetectorMetaBuffer&) {
         // Three rows leave the glasses pair, rows 2 and 3, incomplete.
         f.post.params.attentionOutputs[0].channels = 3;
       }},
      {"Landmark output of 120 rows",
       [](PostFixture& f, FwDetectorMetaBuffer&, FwDetectorMetaBuffer&) {
         // Eight channels of 15 rows make 120, where the landmarks need 8 x 16 = 128.
         f.post.params.landmarkOutputs[0].rows = 15;
       }},
  };
  vrm::CNativeRig rig;
  for (const Case& c : cases) {
    PostFixture f;
    // Marker values that a successful run would not give, so an untouched result can be told from
    // one written anew.
    f.results.engagementStatus = 0x1234;
    f.results.engaged = 7;
    FwDetectorMetaBuffer a = f.AttentionMeta();
    FwDetectorMetaBuffer l = f.LandmarkMeta();
    c.spoil(f, a, l);
    // Drops what building the fixture may have logged, so the search below sees only this row's
    // message.
    vrm::CNativeRig::LogTake();
    EXPECT_FALSE(f.post.process(a, l, 0, 0, f.face, f.results)) << c.text;
    EXPECT_NE(vrm::CNativeRig::LogTake().find(c.text), std::string::npos) << c.text;
    EXPECT_EQ(f.results.engagementStatus, 0x1234u) << c.text;
    EXPECT_EQ(f.results.engaged, 7) << c.text;
    EXPECT_STREQ(f.results.procName, "11.9.3");
  }
}

TEST(FwDetectorMtPostProc, StartRefusesAnUnknownPlatformAndAnEmptyRange) {
  vrm::CNativeRig rig;
  FwDetectorMtPostProcAdSimple post;
  FwDetectorMtPostProcState state{};
  FwDetectorMtPostProcConfig config = adPosttestCfg_bin;
  EXPECT_FALSE(post.start(config, adPretestCfg_bin.config.params, {}, state, 0));
  // The first start failed on the platform; this one has a valid platform and fails on the range,
  // as equal limits span nothing. Both messages gather in the log until it is taken.
  config.attentionMax = config.attentionMin;
  EXPECT_FALSE(post.start(config, adPretestCfg_bin.config.params, {}, state, 2));
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("Unknown platform ID!"), std::string::npos);
  EXPECT_NE(log.find("Invalid FwDetectorMtPostProc input range!"), std::string::npos);
}

}  // namespace
}  // namespace irisk
