// The attribute node: its batch sizes and views, the crop jobs of pre-processing, and smile, blink,
// angle gating and eye boxes from outputs whose logits are set by hand, both as the network's
// 8-bit memory through the handle and as float views of single faces.

#include "irisk/scene/nodes/attr_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "irisk/pdaf/tests/log_capture.h"

namespace irisk {
namespace {

using LogCapture = PDAF::testing::LogCapture;

constexpr uint32_t kChannels[kAcAttrOutputs] = {2, 3, 3, 4, 10, 10, 4};

AcInputPyramidInfo Pyramid() {
  AcInputPyramidInfo pyramid{};
  pyramid.numLevels = 3;
  for (uint32_t l = 0; l < 3; ++l) {
    pyramid.width[l] = 1280 >> l;
    pyramid.height[l] = 960 >> l;
    pyramid.stride[l] = {1280u >> l, 1280u >> l};
  }
  return pyramid;
}

AcFace Face(float x, float y, float side) {
  AcFace f{};
  f.x = x;
  f.y = y;
  f.w = f.h = side;
  return f;
}

class AttrNode : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(AcAttrCreate(&handle_, &createArg_, &state_), 0);
    ASSERT_EQ(AcAttrGetParams(handle_, &state_, &params_), 0);
    input_.resize(params_.inputBatchSize);
    output_.resize(params_.outputBatchSize);
    pointers_.inputBase = reinterpret_cast<uintptr_t>(input_.data());
    pointers_.inputSize = static_cast<int32_t>(input_.size());
    pointers_.outputBase = reinterpret_cast<uintptr_t>(output_.data());
    pointers_.outputSize = static_cast<int32_t>(output_.size());
    // Face by face; within a face the outputs one after the other, a 64-byte row per channel.
    pointers_.batchLayout = 1;
    uint32_t at = 0;
    for (uint32_t k = 0; k < kAcAttrOutputs; ++k) {
      pointers_.outputOffset[k] = at;
      at += 64 * kChannels[k];
    }
    control_.width = 1280;
    control_.height = 960;
    control_.pyramidInfo = Pyramid();
  }
  void TearDown() override { EXPECT_EQ(AcAttrDestroy(handle_), 0); }

  // Channel c of output k of face i in the network's memory.
  int8_t& Out(uint32_t i, uint32_t k, uint32_t c) {
    return reinterpret_cast<int8_t&>(output_[i * 2304 + pointers_.outputOffset[k] + 64 * c]);
  }

  AcAttrHandle* handle_ = nullptr;
  uint32_t createArg_ = 0;
  AcAttrNodeState state_{};
  AcAttrParams params_{};
  std::vector<uint8_t> input_;
  std::vector<uint8_t> output_;
  AcAttrNetBufferPointers pointers_{};
  AcAttrControl control_{};
  AcAttrNetInputCropControls crops_{};
  AcAttrNetBuffers buffers_{};
};

TEST_F(AttrNode, BatchSizesAndViews) {
  EXPECT_EQ(params_.inputBatchSize, 655360u);
  EXPECT_EQ(params_.outputBatchSize, 23040u);
  AcResult result{};
  result.numFaces = 2;
  result.faces[0] = Face(300, 200, 200);
  result.faces[1] = Face(0, 0, 100);  // the enlarged crop starts left of the frame
  ASSERT_EQ(AcAttrPreProcess(handle_, &control_, &result, &state_, &pointers_, &crops_, &buffers_),
            0);
  EXPECT_EQ(buffers_.input[1].data, pointers_.inputBase + 65536);
  EXPECT_EQ(buffers_.input[1].width, 512u);
  EXPECT_EQ(buffers_.output[1][6].data, pointers_.outputBase + 2304 + 2048);
  EXPECT_EQ(buffers_.output[0][4].rows, 10u);
  EXPECT_EQ(crops_.count, 2u);
  EXPECT_NEAR(crops_.cropRect[0].x, 290, 1e-4);
  EXPECT_NEAR(crops_.cropRect[0].w, 220, 1e-4);
  EXPECT_EQ(state_.cropValid[0], 1);
  EXPECT_EQ(crops_.cropCfg[0].dstWidth, 128);
  EXPECT_EQ(state_.cropValid[1], 0);

  // Output by output: output k of face i follows face i - 1's.
  pointers_.batchLayout = 0;
  ASSERT_EQ(AcAttrPreProcess(handle_, &control_, &result, &state_, &pointers_, &crops_, &buffers_),
            0);
  EXPECT_EQ(buffers_.output[1][6].data, pointers_.outputBase + 2048 + 256);
}

TEST_F(AttrNode, RefusesTooManyFacesAndShortMemory) {
  LogCapture log;
  AcResult result{};
  result.numFaces = 11;
  EXPECT_EQ(AcAttrPreProcess(handle_, &control_, &result, &state_, &pointers_, &crops_, &buffers_),
            -4);
  EXPECT_NE(log.Text().find("Too many faces (11)!"), std::string::npos);
  result.numFaces = 1;
  pointers_.outputSize -= 1;
  EXPECT_EQ(AcAttrPreProcess(handle_, &control_, &result, &state_, &pointers_, &crops_, &buffers_),
            -4);
  pointers_.outputSize += 1;
  pointers_.outputOffset[6] = 23040;  // past the memory
  EXPECT_EQ(AcAttrPostProcess(handle_, &control_, &pointers_, &state_, &result), -4);
  EXPECT_NE(
      log.Text().find("Incorrect output offsets, or output batches buffer (23040) too small!"),
      std::string::npos);
  EXPECT_NE(log.Text().find("AcAttrNode::setUpNetBuffers failed!"), std::string::npos);
  state_.version = 2;
  pointers_.outputOffset[6] = 2048;
  EXPECT_EQ(AcAttrPostProcess(handle_, &control_, &pointers_, &state_, &result), -7);
  EXPECT_NE(log.Text().find("Incorrect attr node state version (2 vs 1)"), std::string::npos);
}

TEST_F(AttrNode, SmilingFaceLookingAheadThroughTheHandle) {
  AcResult result{};
  result.numFaces = 2;
  result.faces[0] = Face(300, 200, 200);
  result.faces[1] = Face(0, 0, 100);
  result.faces[1].smileScore = 42;
  result.modelInfo.numModels = 1;
  ASSERT_EQ(AcAttrPreProcess(handle_, &control_, &result, &state_, &pointers_, &crops_, &buffers_),
            0);
  // Smile: class 1 far above class 0. Blinks: open (class 0) everywhere. Pitch and yaw: flat, so
  // 0. Eye points at (0.3, 0.4) and (0.7, 0.4) of the crop, in 1/296.8 steps.
  Out(0, 0, 1) = 100;
  Out(0, 1, 0) = 100;
  Out(0, 2, 0) = 100;
  const uint8_t eyes[] = {89, 119, 208, 119};
  for (uint32_t c = 0; c < 4; ++c) {
    Out(0, 6, c) = static_cast<int8_t>(eyes[c]);
  }
  ASSERT_EQ(AcAttrPostProcess(handle_, &control_, &pointers_, &state_, &result), 0);
  const AcFace& f = result.faces[0];
  const double p = 1 / (1 + std::exp(-100 * 0.063269));
  EXPECT_EQ(f.smileScore, static_cast<int>((p - 0.7) / 0.3 * 100 + 0.5));
  EXPECT_EQ(f.leftEyeBlink, -1);
  EXPECT_EQ(f.rightEyeBlink, -1);
  EXPECT_EQ(f.smileValid, 1);
  // The crop is 290, 190, 220 x 220; an eye box is 44 wide, centred on its point.
  EXPECT_NEAR(f.eyeBox0.x, 290 + 220 * 208 * 0.003369 - 22, 1e-3);
  EXPECT_NEAR(f.eyeBox0.y, 190 + 220 * 119 * 0.003369 - 22, 1e-3);
  EXPECT_NEAR(f.eyeBox0.w, 44, 1e-3);
  EXPECT_NEAR(f.eyeBox1.x, 290 + 220 * 89 * 0.003369 - 22, 1e-3);
  // The face without a crop keeps its values and loses its flags.
  EXPECT_EQ(result.faces[1].smileScore, 42);
  EXPECT_EQ(result.faces[1].smileValid, 0);
  EXPECT_EQ(result.modelInfo.numModels, 2);
  EXPECT_STREQ(result.modelInfo.modelName[1], "attr");
  EXPECT_STREQ(result.modelInfo.modelVersion[1], "1.7.3");
  EXPECT_STREQ(result.modelInfo.commitHash, "1ccfab15");

  // A full model table fails after every face has been done.
  result.modelInfo.numModels = 4;
  result.faces[0].smileScore = 0;
  EXPECT_EQ(AcAttrPostProcess(handle_, &control_, &pointers_, &state_, &result), -4);
  EXPECT_GT(result.faces[0].smileScore, 0);
}

// Float outputs of one face, channel after channel in 64-byte rows, handed to the node itself.
class Logits {
 public:
  Logits() : memory_(kAcAttrOutputs * 10 * 16, 0) {
    for (uint32_t k = 0; k < kAcAttrOutputs; ++k) {
      views_[k] = {reinterpret_cast<uintptr_t>(&memory_[k * 160]), kChannels[k], 1, 64, kBmFloat32};
    }
  }
  float& At(uint32_t k, uint32_t c) { return memory_[k * 160 + 16 * c]; }
  // Two bins hold the weight, b's `ratio` times a's; the rest have none.
  void Angle(uint32_t k, uint32_t a, uint32_t b, double ratio) {
    for (uint32_t c = 0; c < kChannels[k]; ++c) {
      At(k, c) = -100;
    }
    At(k, a) = 0;
    At(k, b) = static_cast<float>(std::log(ratio));
  }
  const BmBuffer* Views() const { return views_; }

 private:
  std::vector<float> memory_;
  BmBuffer views_[kAcAttrOutputs];
};

struct AngleCase {
  const char* what;
  // pitch bins are centred at -33.75, -11.25, 11.25, 33.75; yaw bins at -81, -63, ..., 81
  double pitchRatio;  // of bin 3 against bin 2
  double yawRatio;    // of bin 7 (45) against bin 6 (27)
  bool scored;
};

TEST(AttrNodeGating, PitchAndYawLimitsAreInclusive) {
  AcAttrNode node;
  AcAttrNodeState state{1, {1}};
  ASSERT_EQ(node.init(nullptr, &state), 0);
  const AngleCase cases[] = {
      {"pitch 20, yaw 27", 8.75 / 13.75, 1e-9, false},
      {"pitch 19, yaw 28", 7.75 / 14.75, 1.0 / 17, false},
      {"pitch 19, yaw 27", 7.75 / 14.75, 1e-9, true},
  };
  for (const AngleCase& test : cases) {
    Logits logits;
    logits.At(0, 1) = 5;
    logits.At(1, 0) = 5;
    logits.At(2, 0) = 5;
    logits.Angle(3, 2, 3, test.pitchRatio);
    logits.Angle(4, 6, 7, test.yawRatio);
    AcFace face = Face(100, 100, 100);
    ASSERT_EQ(node.postProcess(logits.Views(), kAcAttrOutputs, &state, &face, 0), 0);
    if (test.scored) {
      EXPECT_GT(face.smileScore, 0) << test.what;
      EXPECT_GT(face.eyeBox0.w, 0) << test.what;
    } else {
      EXPECT_EQ(face.smileScore, 0) << test.what;
      EXPECT_EQ(face.leftEyeBlink, 0) << test.what;
      EXPECT_EQ(face.eyeBox0.w, 0) << test.what;
    }
    EXPECT_EQ(face.smileValid, 1) << test.what;
  }
}

TEST(AttrNodeGating, RejectedEyeClearsBothBlinksButNotTheSmile) {
  AcAttrNode node;
  AcAttrNodeState state{1, {1}};
  ASSERT_EQ(node.init(nullptr, &state), 0);
  Logits logits;
  logits.At(0, 1) = 5;
  logits.At(1, 1) = 5;  // left eye closed
  logits.At(2, 2) = 1;  // right eye: the third class at e / (e + 2) = 58 %
  AcFace face = Face(100, 100, 100);
  ASSERT_EQ(node.postProcess(logits.Views(), kAcAttrOutputs, &state, &face, 0), 0);
  EXPECT_EQ(face.leftEyeBlink, 0);
  EXPECT_EQ(face.rightEyeBlink, 0);
  EXPECT_GT(face.smileScore, 0);
  EXPECT_EQ(face.eyeBox0.w, 0);

  // Eye boxes from points (0.3, 0.4) and (0.7, 0.4) of the crop 95, 95, 110 x 110.
  logits.At(2, 2) = 0;
  logits.At(2, 0) = 5;
  logits.At(6, 0) = 0.3f;
  logits.At(6, 1) = 0.4f;
  logits.At(6, 2) = 0.7f;
  logits.At(6, 3) = 0.4f;
  ASSERT_EQ(node.postProcess(logits.Views(), kAcAttrOutputs, &state, &face, 0), 0);
  EXPECT_NEAR(face.eyeBox0.x, 161, 1e-4);
  EXPECT_NEAR(face.eyeBox0.y, 128, 1e-4);
  EXPECT_NEAR(face.eyeBox0.w, 22, 1e-4);
  EXPECT_NEAR(face.eyeBox1.x, 117, 1e-4);
  // A point outside the crop is held to its edge, and the box is cut there.
  logits.At(6, 0) = -0.5f;
  ASSERT_EQ(node.postProcess(logits.Views(), kAcAttrOutputs, &state, &face, 0), 0);
  EXPECT_NEAR(face.eyeBox1.x, 95, 1e-4);
  EXPECT_NEAR(face.eyeBox1.w, 11, 1e-4);
}

TEST(AttrNodeReductions, ScoresAndRoundedAngles) {
  Logits logits;
  const float centres[] = {-5, 0, 5};
  // Equal weight on -5 and 0: -2.5, rounded away from zero.
  logits.Angle(4, 0, 1, 1);
  EXPECT_EQ(acAttrReduceYaw(logits.Views()[4], centres, 3), -3);
  logits.Angle(4, 1, 2, 1);
  EXPECT_EQ(acAttrReduceYaw(logits.Views()[4], centres, 3), 3);
  EXPECT_EQ(acAttrReduceYaw(logits.Views()[4], centres, 0), 0);

  // A closed-eye probability just at the threshold scores 1, a certain one 100.
  bool rejected = true;
  logits.At(1, 0) = 0;
  logits.At(1, 1) = static_cast<float>(std::log(0.6001 / 0.3999));
  logits.At(1, 2) = -100;
  EXPECT_EQ(acAttrReduceBlink(logits.Views()[1], 60, 10, &rejected), 1);
  EXPECT_FALSE(rejected);
  logits.At(1, 1) = 100;
  EXPECT_EQ(acAttrReduceBlink(logits.Views()[1], 60, 10, &rejected), 100);
}

TEST(AttrNodeInit, RefusesOutputsItCannotConvert) {
  LogCapture log;
  AcAttrNodeConfig config;
  AcAttrNode node;
  AcAttrNodeState state{1, {}};
  ASSERT_EQ(node.init(nullptr, &state), 0);
  config = node.config();
  config.outputWidth[2] = 2;
  EXPECT_EQ(node.init(&config, &state), -4);
  EXPECT_NE(log.Text().find("Unsupported attr node configuration"), std::string::npos);
  config = node.config();
  config.outputChannels[6] = 3;
  EXPECT_EQ(node.init(&config, &state), -4);
  state.version = 0;
  EXPECT_EQ(node.init(nullptr, &state), -7);
}

}  // namespace
}  // namespace irisk
