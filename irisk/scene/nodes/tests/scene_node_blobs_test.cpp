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
  EXPECT_EQ(c.gridWidth[0] * c.gridHeight[0], 4256u);
  EXPECT_EQ(c.anchorsPerLevel[5], 5u);
  EXPECT_EQ(c.classId[5], 9u);
  EXPECT_FLOAT_EQ(c.scoreThreshold[1], 0.59f);
  EXPECT_FLOAT_EQ(c.lowScoreThreshold[3], 0.3f);
  EXPECT_EQ(c.rollBinAngle[3], 90);
  EXPECT_EQ(c.yawBinAngle[4], 90);
  EXPECT_EQ(c.numSplitLevels, 0u);
  EXPECT_EQ(c.mergeEnable, 0);
  EXPECT_FLOAT_EQ(c.objLogitThreshold[0], std::log(0.3f / 0.7f));
  EXPECT_FLOAT_EQ(c.objLogitThreshold[5], std::log(0.1f / 0.9f));
  EXPECT_FLOAT_EQ(c.outputScale[41], 0.036743f);

  // Level 0 begins 17.92 square, then 12.67135 x 25.34271, ..., and 26.88 square at anchor 5.
  const float level0W[] = {17.92f, 12.67135f, 25.34271f, 31.03835f, 10.34612f, 26.88f};
  const float level0H[] = {17.92f, 25.34271f, 12.67135f, 10.34612f, 31.03835f, 26.88f};
  for (int a = 0; a < 6; ++a) {
    EXPECT_NEAR(c.anchorWidth[0][a], level0W[a], 1e-4) << a;
    EXPECT_NEAR(c.anchorHeight[0][a], level0H[a], 1e-4) << a;
  }
  // Every level's anchors 0 and 5 are square; the last level has five anchors.
  const double sizeFactor[] = {1, 2.25, 5, 10, 15, 22.5};
  for (int j = 0; j < 6; ++j) {
    EXPECT_EQ(c.anchorWidth[j][0], c.anchorHeight[j][0]) << j;
    EXPECT_NEAR(c.anchorWidth[j][0], 17.92 * sizeFactor[j], 1e-3) << j;
    if (j < 5) {
      EXPECT_EQ(c.anchorWidth[j][5], c.anchorHeight[j][5]) << j;
    }
  }
  EXPECT_NEAR(c.anchorWidth[4][5], 329.2114f, 1e-3);
  EXPECT_EQ(c.anchorWidth[5][5], 0.0f);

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
  EXPECT_STREQ(a.procedureName[9], "procedure_10");
}

}  // namespace
}  // namespace irisk
