// The default blobs read back through the configuration records: their lengths, and the values
// that the nodes depend on at the offsets where the records place them. The anchor sizes are
// worked out here from their rule apart from the script that packed them.

#include "irisk/scene/nodes/scene_node_blobs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "irisk/scene/nodes/scene_node_configs.h"

namespace irisk {
namespace {

// Copies the blob into a record and returns it, so the tests read fields by name instead of by
// byte offset. The copy asks no particular alignment of the byte array, but Config must be
// trivially copyable. A length mismatch is recorded without stopping the copy, so the blob must
// hold at least sizeof config bytes.
template <typename Config>
Config Read(const uint8_t* blob, uint32_t length) {
  Config config;
  EXPECT_EQ(length, sizeof config);
  std::memcpy(&config, blob, sizeof config);
  return config;
}

TEST(SceneNodeBlobs, DetectorBlobHoldsItsDefaults) {
  const auto c = Read<AcDetNodeConfig>(kAcDetFaceNodeConfigDefaultRawData,
                                       kAcDetFaceNodeConfigDefaultRawData_len);
  EXPECT_STREQ(c.version, "8.7.2");
  EXPECT_EQ(c.input.height, 448u);
  EXPECT_EQ(c.input.width, 608u);
  EXPECT_EQ(c.input.dataType, 1u);
  EXPECT_EQ(c.numClasses, 7u);
  EXPECT_EQ(c.maxCandidates, 500u);
  // 4256 is 76 x 56, the 608 x 448 input divided by 8 on both sides. The product does not tell
  // which of the two fields is 76.
  EXPECT_EQ(c.gridWidth[0] * c.gridHeight[0], 4256u);
  EXPECT_EQ(c.anchorsPerLevel[5], 5u);
  EXPECT_EQ(c.classId[5], 9u);
  EXPECT_FLOAT_EQ(c.scoreThreshold[1], 0.59f);
  EXPECT_FLOAT_EQ(c.lowScoreThreshold[3], 0.3f);
  EXPECT_EQ(c.rollBinAngle[3], 90);
  EXPECT_EQ(c.yawBinAngle[4], 90);
  EXPECT_EQ(c.numSplitLevels, 0u);
  EXPECT_EQ(c.mergeEnable, 0);
  // These thresholds are stored as log-odds, ln(p / (1 - p)): p = 0.3 gives about -0.847 and p =
  // 0.1 about -2.197.
  EXPECT_FLOAT_EQ(c.objLogitThreshold[0], std::log(0.3f / 0.7f));
  EXPECT_FLOAT_EQ(c.objLogitThreshold[5], std::log(0.1f / 0.9f));
  EXPECT_FLOAT_EQ(c.outputScale[41], 0.036743f);

  // Level 0 begins 17.92 square, then 12.67135 x 25.34271, ..., and 26.88 square at anchor 5.
  const float level0W[] = {17.92f, 12.67135f, 25.34271f, 31.03835f, 10.34612f, 26.88f};
  // Anchors 1 to 4 come in pairs with width and height swapped, at ratios 2 and 3, and keep the
  // area of anchor 0: 12.67135 x 25.34271 and 10.34612 x 31.03835 are both about 17.92 squared.
  const float level0H[] = {17.92f, 25.34271f, 12.67135f, 10.34612f, 31.03835f, 26.88f};
  for (int a = 0; a < 6; ++a) {
    // The expected sizes are written to five decimals, hence a tolerance instead of equality.
    EXPECT_NEAR(c.anchorWidth[0][a], level0W[a], 1e-4) << a;
    EXPECT_NEAR(c.anchorHeight[0][a], level0H[a], 1e-4) << a;
  }
  // Every level's anchors 0 and 5 are square; the last level has five anchors.
  const double sizeFactor[] = {1, 2.25, 5, 10, 15, 22.5};
  for (int j = 0; j < 6; ++j) {
    EXPECT_EQ(c.anchorWidth[j][0], c.anchorHeight[j][0]) << j;
    // The factors give squares of 17.92, 40.32, 89.6, 179.2, 268.8 and 403.2 for levels 0 to 5.
    EXPECT_NEAR(c.anchorWidth[j][0], 17.92 * sizeFactor[j], 1e-3) << j;
    if (j < 5) {
      EXPECT_EQ(c.anchorWidth[j][5], c.anchorHeight[j][5]) << j;
    }
  }
  // Anchor 5 is the geometric mean of its level's square and the next one: 17.92 x sqrt(15 x 22.5)
  // is 329.2114 here, and 17.92 x sqrt(1 x 2.25) is the 26.88 of level 0.
  EXPECT_NEAR(c.anchorWidth[4][5], 329.2114f, 1e-3);
  // Level 5 has no next square to average with, so its sixth slot stays zero, in line with
  // anchorsPerLevel[5] being 5.
  EXPECT_EQ(c.anchorWidth[5][5], 0.0f);

  // The names are sampled on both sides of the points where their kind changes, such as 24 to 25
  // and 30 to 31. A wrong entry size in the record would shift the later names furthest.
  EXPECT_STREQ(c.outputName[0], "block8_box/conv_cls/Conv2D");
  EXPECT_STREQ(c.outputName[11], "block11_box/conv_loc/Conv2D");
  EXPECT_STREQ(c.outputName[24], "block8_box/conv_obj/Conv2D");
  EXPECT_STREQ(c.outputName[25], "MaxPool2D/MaxPool/MaxPool");
  EXPECT_STREQ(c.outputName[30], "MaxPool2D_5/MaxPool/MaxPool");
  EXPECT_STREQ(c.outputName[31], "block7_box/conv_obj/Conv2D");
  EXPECT_STREQ(c.outputName[38], "MaxPool2D_11/MaxPool/MaxPool");
  EXPECT_STREQ(c.outputName[41], "block11_box/conv_obj/Conv2D");
}

TEST(SceneNodeBlobs, ObjectDetectorBlobIsNoDetectorRecord) {
  EXPECT_EQ(kAcODNodeConfigDefaultRawData_len, 2004u);
  // The version text starts at byte 0 and must end in a zero byte for this comparison.
  EXPECT_STREQ(reinterpret_cast<const char*>(kAcODNodeConfigDefaultRawData), "1.5");
}

TEST(SceneNodeBlobs, SaliencyAndAttributeBlobsHoldTheirDefaults) {
  const auto s = Read<AcSaliencyNodeConfig>(kAcSaliencyNodeConfigDefaultRawData,
                                            kAcSaliencyNodeConfigDefaultRawData_len);
  EXPECT_STREQ(s.version, "4");
  EXPECT_EQ(s.output.height, 56u);
  EXPECT_EQ(s.output.width, 76u);
  EXPECT_EQ(s.output.channels, 1u);
  EXPECT_FLOAT_EQ(s.mapScale, 0.007647f);
  EXPECT_STREQ(s.outputName, "G_96/Conv_4/Conv2D/q");
  EXPECT_EQ(s.regionThreshold, 63);
  EXPECT_EQ(s.strongPixelThreshold, 40);
  EXPECT_FLOAT_EQ(s.confidenceExponent, 0.2f);

  const auto a =
      Read<AcAttrNodeConfig>(kAcAttrNodeConfigDefaultRawData, kAcAttrNodeConfigDefaultRawData_len);
  EXPECT_STREQ(a.version, "1.7.3");
  EXPECT_EQ(a.smileThreshold, 70u);
  EXPECT_EQ(a.blinkRejectThreshold, 10u);
  EXPECT_FLOAT_EQ(a.pitchLimit, 20.0f);
  EXPECT_FLOAT_EQ(a.cropScale, 1.1f);
  EXPECT_EQ(a.outputChannels[4], 10u);
  EXPECT_EQ(a.outputDataType[6], 1u);
  EXPECT_FLOAT_EQ(a.outputScale[6], 0.003369f);
  EXPECT_STREQ(a.outputName[6], "conv2d_eye/convolution/q");
  EXPECT_STREQ(a.extraName, "");
  // The index counts from 0 and the name from 1, so entry 9 holds procedure_10.
  EXPECT_STREQ(a.procedureName[9], "procedure_10");
}

TEST(SceneNodeBlobs, TrackerBlobHoldsItsDefaultsAndAUnitHannWindow) {
  // Static storage keeps t, a record of 67672 bytes, out of the test's stack frame.
  static AcTrkNodeConfig t;
  t = Read<AcTrkNodeConfig>(kAcTrkNodeConfigDefaultRawData, kAcTrkNodeConfigDefaultRawData_len);
  EXPECT_EQ(kAcTrkNodeConfigDefaultRawData_len, 67672u);
  EXPECT_STREQ(t.version, "3.7");
  EXPECT_EQ(t.netStride, 4u);
  EXPECT_FLOAT_EQ(t.windowInfluence, 0.25f);
  EXPECT_EQ(t.numScales, 1u);
  EXPECT_EQ(t.instanceSize, 128u);
  EXPECT_EQ(t.exemplarSize, 64u);
  EXPECT_FLOAT_EQ(t.assocParams.minMatchSimilarity, 0.2f);
  EXPECT_FLOAT_EQ(t.assocParams.crossClassIoUGate, 0.7f);
  EXPECT_EQ(t.assocParams.maxMisses[2], 6u);
  EXPECT_EQ(t.assocParams.refreshBoxFromDetection, 1);
  EXPECT_FLOAT_EQ(t.lossThresholds[0].highDivergenceThreshold, 0.13f);
  EXPECT_EQ(t.lossThresholds[0].requireBoth, 1);
  EXPECT_FLOAT_EQ(t.lossThresholds[1].peakThreshold, 0.85f);
  EXPECT_EQ(t.lossThresholds[1].requireBoth, 0);
  EXPECT_FLOAT_EQ(t.lossThresholds[2].peakDropThreshold, 0.52f);
  EXPECT_FLOAT_EQ(t.lossThresholds[2].divergenceThreshold, 0.12f);
  EXPECT_EQ(t.maxBadFrames, 2u);
  EXPECT_EQ(t.maxResultCount, 10u);
  EXPECT_EQ(t.maxTrackCount, 10u);
  EXPECT_EQ(t.kernelChannels, 128u);
  EXPECT_EQ(t.scoreMapDataType, 7u);
  EXPECT_EQ(t.smScoreMapSize, 17u);
  EXPECT_EQ(t.detectionPeriod, 5u);
  EXPECT_FLOAT_EQ(t.detOverlapThreshold, 0.8f);
  EXPECT_FLOAT_EQ(t.class0NonFaceScoreThreshold, 0.6f);
  EXPECT_FLOAT_EQ(t.detScoreThreshold[4], 0.76f);
  EXPECT_FLOAT_EQ(t.detLowScoreThreshold[1], 0.3f);
  EXPECT_STREQ(t.instanceInputName, "instance_image/q");
  EXPECT_STREQ(t.kernelInputName, "cc_kernel_input");
  EXPECT_STREQ(t.procedureNames1[0], "procedure_1");
  EXPECT_STREQ(t.procedureNames2[9], "procedure_10");

  // The window: sin^2(pi n / 16) is the same Hann window, written apart; its 289 products add up
  // to 1 and nothing lies beyond them.
  double sum = 0;
  double norm = 0;
  for (int n = 0; n < 17; ++n) {
    // The seventeen terms add up to 8, as the first and last are zero up to rounding. Dividing by
    // norm once for each axis makes the two-dimensional window sum to 1.
    norm += std::pow(std::sin(M_PI * n / 16), 2);
  }
  for (int r = 0; r < 17; ++r) {
    for (int c = 0; c < 17; ++c) {
      const double expected =
          std::pow(std::sin(M_PI * r / 16), 2) * std::pow(std::sin(M_PI * c / 16), 2) / norm / norm;
      // The window is stored row by row, 17 entries to a row. Near the peak of 1/64, neighbouring
      // floats lie about 1.9e-9 apart, so 1e-8 leaves room for a few rounding steps.
      EXPECT_NEAR(t.window[r * 17 + c], expected, 1e-8) << r << "," << c;
      sum += t.window[r * 17 + c];
    }
  }
  EXPECT_NEAR(sum, 1.0, 1e-6);
  // At the centre both sines are 1, which leaves 1 / (8 x 8).
  EXPECT_FLOAT_EQ(t.window[8 * 17 + 8], 1.0f / 64);
  for (unsigned i = 289; i < kAcTrkWindowEntries; ++i) {
    // The assertion ends the test at the first non-zero entry, which avoids one failure message
    // per entry.
    ASSERT_EQ(t.window[i], 0.0f) << i;
  }
}

}  // namespace
}  // namespace irisk
