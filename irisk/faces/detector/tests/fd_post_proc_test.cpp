// The face post-processing on our synthetic configuration: a bright feature 0 in a grid cell is a
// face whose box, score, pose and distance follow from that configuration's few weights, worked
// out here apart from the code; and the post-processor's start, checks and state handling.

#include "irisk/faces/detector/fd_post_proc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace irisk {
namespace {

constexpr double kScale = 256.0 / 1312.0;  // min(216 / 1104, 256 / 1312)

struct Fixture {
  Fixture() : config(new FwDetectorFdPostProcConfig), state(kFdStateBytes / 8 + 1) {
    fwDetectorFdSyntheticConfig(config.get());
  }
  bool Start(const FwDetectorOcStorage* oc = nullptr, SysPlatformId platform = 2) {
    return post.start(config.get(), oc, State(), false, sCIspFwDetectorFdFov{}, platform);
  }
  FwDetectorFdPostProcState* State() {
    return reinterpret_cast<FwDetectorFdPostProcState*>(state.data());
  }
  /// The network's output with feature 0 of the listed cells bright.
  FwDetectorBuffer Output(std::initializer_list<std::pair<uint32_t, uint32_t>> cells,
                          uint8_t level = 255) {
    net.assign(kFdNetOutputRows * 7, 0);
    for (auto [t, k] : cells)
      net[t * 7 + k] = level;  // row 8 x 0 + t, column k
    FwDetectorBuffer b;
    b.data = net.data();
    b.height = kFdNetOutputRows;
    b.width = 7;
    b.rowBytes = 7;
    b.pixelFormat = kFwDetectorUnsigned8;
    return b;
  }
  std::unique_ptr<FwDetectorFdPostProcConfig> config;
  std::vector<uint64_t> state;  // 8-byte aligned
  std::vector<uint8_t> net;
  FwDetectorFdPostProcFdSimple post;
  sCIspFwDetectorFDResults r{};
};

/// The score of a cell whose feature 0 is `q`, from the configuration's weights.
double Score(uint8_t q) {
  const double x = q * (11.1248131 / 255.0);
  const double z = 1 / (1 + std::exp(20.0));
  const double h0 = (1 - z) * std::tanh(x - 5.56);
  return 1 / (1 + std::exp(-8 * h0));
}

void ExpectBoxOfCell(const sCIspFwDetectorFace& f, uint32_t t, uint32_t k) {
  EXPECT_NEAR(f.x, (30.0 * k + 15 - 20) / kScale, 1e-3);
  EXPECT_NEAR(f.y, (32.0 * t + 16 - 24) / kScale, 1e-3);
  EXPECT_NEAR(f.width, 40 / kScale, 1e-3);
  EXPECT_NEAR(f.height, 48 / kScale, 1e-3);
}

TEST(FwDetectorFdPostProc, ABrightCellIsAnUprightFaceAtItsPlace) {
  Fixture s;
  ASSERT_TRUE(s.Start());
  ASSERT_TRUE(s.post.process(s.Output({{3, 2}}), 1000, 0, &s.r));
  ASSERT_EQ(s.r.numFaces, 1u);
  const sCIspFwDetectorFace& f = s.r.faces[0];
  ExpectBoxOfCell(f, 3, 2);
  EXPECT_NEAR(f.score, Score(255), 1e-5);
  EXPECT_EQ(f.selected, 1);
  EXPECT_EQ(f.isNew, 1);
  EXPECT_EQ(f.orientation, 1u);
  EXPECT_FLOAT_EQ(f.z, 400.0f);
  EXPECT_EQ(f.pose[0], 0.0f);
  EXPECT_EQ(f.pose[1], 0.0f);
  EXPECT_EQ(f.pose[2], 0.0f);
  EXPECT_STREQ(s.r.procName, "syn-1.0");
  EXPECT_STREQ(s.r.libVersion, "c353d3a");
  EXPECT_EQ(s.r.fddMeta.checkpoint.hasPrevious, 0);  // the state before this frame

  // The next frame the face moves one column: the same track, smoothed, and the checkpoint that
  // the frame carries holds the first face.
  ASSERT_TRUE(s.post.process(s.Output({{3, 3}}), 2000, 0, &s.r));
  ASSERT_EQ(s.r.numFaces, 1u);
  ExpectBoxOfCell(s.r.faces[0], 3, 3);
  EXPECT_EQ(s.r.faces[0].isNew, 0);
  EXPECT_EQ(s.r.fddMeta.checkpoint.hasPrevious, 1);
  EXPECT_EQ(s.r.fddMeta.checkpoint.previousTime, 1000u);

  // Processing that frame again from its checkpoint gives the same face.
  const sCIspFwDetectorFDResults first = s.r;
  s.post.resumeFromCheckpoint(first.fddMeta.checkpoint);
  ASSERT_TRUE(s.post.process(s.Output({{3, 3}}), 2000, 0, &s.r));
  EXPECT_EQ(std::memcmp(&s.r.faces[0], &first.faces[0], sizeof first.faces[0]), 0);
}

TEST(FwDetectorFdPostProc, KeepsFarFacesAndSuppressesNeighbours) {
  Fixture s;
  ASSERT_TRUE(s.Start());
  ASSERT_TRUE(s.post.process(s.Output({{0, 0}, {7, 6}}), 0, 0, &s.r));
  EXPECT_EQ(s.r.numFaces, 2u);
  EXPECT_EQ(s.r.numSelectable, 2u);
  // Cells one column apart: centres 30 / s apart, within (w1 + w2) / 1.5.
  ASSERT_TRUE(s.post.process(s.Output({{4, 3}, {4, 4}}), 10, 0, &s.r));
  EXPECT_EQ(s.r.numFaces, 1u);
  // A dim cell: a score below the candidate threshold gives no candidate, and a frame without
  // candidates leaves the track as it was.
  ASSERT_LT(Score(100), 0.35);
  ASSERT_TRUE(s.post.process(s.Output({{4, 3}}, 100), 20, 0, &s.r));
  EXPECT_EQ(s.r.numFaces, 0u);
  EXPECT_TRUE(s.post.decoder.hasPrevious);
  // A candidate that no selection passes ends it.
  s.post.decoder.selectThreshold = 0.99999f;
  ASSERT_TRUE(s.post.process(s.Output({{4, 3}}), 30, 0, &s.r));
  EXPECT_EQ(s.r.numFaces, 1u);
  EXPECT_EQ(s.r.numSelectable, 0u);
  EXPECT_FALSE(s.post.decoder.hasPrevious);
}

TEST(FwDetectorFdPostProc, OnlineCustomisationScalesTheDistance) {
  Fixture s;
  FwDetectorOcStorage oc{};
  oc.version = 0x200;
  oc.distanceScale = 2.0f;
  oc.distanceOffset = 10.0f;
  ASSERT_TRUE(s.Start(&oc));
  ASSERT_TRUE(s.post.process(s.Output({{2, 2}}), 0, 0, &s.r));
  EXPECT_FLOAT_EQ(s.r.faces[0].z, 810.0f);
  EXPECT_EQ(s.r.fddMeta.ocDistanceScale, 2.0f);
  oc.version = 0x201;  // not the record the face side reads
  s.post.setOnlineCustomization(&oc);
  ASSERT_TRUE(s.post.process(s.Output({{2, 2}}), 10, 0, &s.r));
  EXPECT_FLOAT_EQ(s.r.faces[0].z, 400.0f);
}

/// The rotation about z by `a`, then y by `p`, then x by `b` (degrees), row-major.
void Rotation(double b, double p, double a, float* r) {
  const double d = M_PI / 180;
  const double ca = std::cos(a * d), sa = std::sin(a * d), cp = std::cos(p * d),
               sp = std::sin(p * d), cb = std::cos(b * d), sb = std::sin(b * d);
  const double m[9] = {ca * cp,
                       ca * sp * sb - sa * cb,
                       ca * sp * cb + sa * sb,
                       sa * cp,
                       sa * sp * sb + ca * cb,
                       sa * sp * cb - ca * sb,
                       -sp,
                       cp * sb,
                       cp * cb};
  for (int i = 0; i < 9; ++i)
    r[i] = static_cast<float>(m[i]);
}

TEST(FwDetectorFdPostProc, PoseAnglesAndDistanceFollowTheirNetworks) {
  struct Case {
    double b, p, a;
    uint32_t orientation;
  };
  // The last pose layer's biases are the rotation, since every pose weight is 0. Pitch -90 is the
  // rotation whose R6 is 1; pitch 90 (R6 = -1) reads as roll 0, in-plane 0.
  const Case cases[] = {{10, 20, 30, 1}, {-40, 5, 100, 2}, {0, -30, -60, 3}, {5, 10, 170, 4}};
  for (const Case& c : cases) {
    Fixture s;
    Rotation(c.b, c.p, c.a, s.config->biases + kFdHeadOutputs + 64 + 128 + 128);
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.post.process(s.Output({{1, 1}}), 0, 0, &s.r));
    ASSERT_EQ(s.r.numFaces, 1u);
    EXPECT_NEAR(s.r.faces[0].pose[0], c.b, 1e-3);
    EXPECT_NEAR(s.r.faces[0].pose[1], c.p, 1e-3);
    EXPECT_NEAR(s.r.faces[0].pose[2], c.a, 1e-3);
    EXPECT_EQ(s.r.faces[0].orientation, c.orientation);
  }
  Fixture s;
  float* rotation = s.config->biases + kFdHeadOutputs + 64 + 128 + 128;
  Rotation(0, 90, 0, rotation);
  rotation[6] = -1.0f;
  // The distance network 512 -> 50 -> 50 -> 1 through all three layers: output 0 of the first
  // reads hidden unit 0 (the first float of its 16-wide input-major panel) with bias 1; output 49
  // of the second reads output 0 (the last panel holds outputs 48 and 49, its inputs four at a
  // time output-major: 50 x 48 floats before it, then output 48's four, then output 49's); the
  // last takes a quarter of it.
  s.config->distance1[0] = 1.0f;
  s.config->biases[kFdHeadOutputs + kFdPoseBiases] = 1.0f;
  s.config->distance2[50 * 48 + 4] = 1.0f;
  s.config->distance3[49] = 0.25f;
  ASSERT_TRUE(s.Start());
  ASSERT_TRUE(s.post.process(s.Output({{1, 1}}), 0, 0, &s.r));
  ASSERT_EQ(s.r.numFaces, 1u);
  EXPECT_NEAR(s.r.faces[0].pose[1], 90.0, 1e-4);
  EXPECT_EQ(s.r.faces[0].pose[2], 0.0f);
  EXPECT_EQ(s.r.faces[0].orientation, 1u);
  const double h0 = std::tanh(11.1248131 - 5.56);
  EXPECT_NEAR(s.r.faces[0].z, (0.4 + 0.25 * (h0 + 1)) * 1000, 2e-2);
}

TEST(FwDetectorFdPostProc, RefusesWhatItCannotProcess) {
  Fixture s;
  EXPECT_FALSE(s.Start(nullptr, 0));  // "Unknown platform ID!"
  ASSERT_TRUE(s.Start());
  // The state's view table: the bias block's width is the sum of the configuration's four words.
  FwDetectorBuffer bias;
  std::memcpy(&bias, s.State()->bytes + kFdStateViews + 17 * sizeof bias, sizeof bias);
  EXPECT_EQ(bias.width, 130u);
  EXPECT_EQ(s.post.biasBlock.data, s.State()->bytes + 0x52EB40);

  FwDetectorBuffer wrong = s.Output({{1, 1}});
  wrong.pixelFormat = kFwDetectorSigned8;
  std::memset(&s.r, 0xAA, sizeof s.r);
  EXPECT_FALSE(s.post.process(wrong, 0, 0, &s.r));
  EXPECT_STREQ(s.r.procName, "syn-1.0");  // filled before the checks
  EXPECT_EQ(s.r.fddMeta.selectThreshold, 0.35f);

  s.config->netOutputFormat = 3;
  FwDetectorFdPostProcFdSimple other;
  ASSERT_TRUE(other.start(s.config.get(), nullptr, s.State(), false, {}, 2));
  EXPECT_FALSE(other.process(s.Output({{1, 1}}), 0, 0, &s.r));

  s.post.stop();
  EXPECT_EQ(s.post.decoder.keptIndices, nullptr);
  EXPECT_EQ(s.post.headWeights.data, nullptr);
  EXPECT_EQ(s.post.headWeights.scale, 1.0f);
}

}  // namespace
}  // namespace irisk
