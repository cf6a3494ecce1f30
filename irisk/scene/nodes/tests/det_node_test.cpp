// The detector node on synthetic int8 output tensors laid out as the network writes them: one
// face cell reached through every pooled copy of the objectness map, its square box, angles and
// confidence; the merge of overlapping faces; the threshold tables; objects; the candidate guard;
// the saliency box and its confidence; and the refusals of the handle interface.

#include "irisk/scene/nodes/det_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "irisk/pdaf/tests/log_capture.h"
#include "irisk/scene/nodes/det_node_core.h"
#include "irisk/scene/nodes/scene_node_blobs.h"

namespace irisk {
namespace {

using LogCapture = PDAF::testing::LogCapture;

constexpr double kClassScale = 0.035467;  // class output of level 0
constexpr double kOffsetScale = 0.014962;

// The detector's 42 outputs in one block, each channel-planar with rows padded to 64 bytes.
class Outputs {
 public:
  explicit Outputs(const AcDetParams& params) {
    uint32_t at = 0;
    for (uint32_t s = 0; s < kAcDetOutputSlots; ++s) {
      desc_[s] = params.outputs[0][s];
      offsets_[s] = at;
      at += Stride(s) * desc_[s].channels * desc_[s].height;
    }
    block_.assign(at, 0);
    for (uint32_t s = 24; s < kAcDetOutputSlots; ++s) {
      for (uint32_t i = offsets_[s]; i < (s + 1 < kAcDetOutputSlots ? offsets_[s + 1] : at); ++i) {
        block_[i] = -128;  // no objectness anywhere
      }
    }
  }

  int8_t& At(uint32_t slot, uint32_t channel, uint32_t x, uint32_t y) {
    return block_[offsets_[slot] + (channel * desc_[slot].height + y) * Stride(slot) + x];
  }

  // Makes anchor `a` of level-0 cell (x, y) pass the objectness search on every pooled copy.
  void Objectness(uint32_t a, uint32_t x, uint32_t y) {
    for (uint32_t m = 0; m < 7; ++m) {
      At(24 + m, a, x >> m, y >> m) = 127;
    }
  }

  // A level-0 cell whose anchor `a` scores `value` on foreground class index k (channel k + 1).
  void Cell(uint32_t a, uint32_t x, uint32_t y, uint32_t k, int8_t value) {
    Objectness(a, x, y);
    At(0, a * 7 + k + 1, x, y) = value;
  }

  size_t Size() const { return block_.size(); }

  AcDetNetBufferPointers Pointers() const {
    AcDetNetBufferPointers p{};
    p.base[0] = reinterpret_cast<uintptr_t>(block_.data());
    p.length[0] = static_cast<uint32_t>(block_.size());
    p.offsets[0] = offsets_;
    p.count[0] = kAcDetOutputSlots;
    return p;
  }

 private:
  uint32_t Stride(uint32_t s) const { return (desc_[s].width + 63) / 64 * 64; }

  AcDetTensorDesc desc_[kAcDetOutputSlots];
  uint32_t offsets_[kAcDetOutputSlots];
  std::vector<int8_t> block_;
};

// The class softmax's probability of one face channel of `value` against six zeros.
double FaceProbability(int8_t value) {
  const double e = std::exp(kClassScale * value);
  return e / (e + 6);
}

uint32_t Confidence(double p, double t) {
  return static_cast<uint32_t>((p - t) / (1 - t) * 1000 + 0.5);
}

class DetNode : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(AcDetCreate(&handle_, &createArg_, &state_), 0);
    ASSERT_EQ(AcDetGetParams(handle_, &state_, &params_), 0);
    ASSERT_EQ(AcDetUseLowThresholds(handle_, true), 0);
  }
  void TearDown() override { EXPECT_EQ(AcDetDestroy(handle_), 0); }

  int Run(Outputs& outputs, AcDetControl control = {608, 448, 0}) {
    const AcDetNetBufferPointers pointers = outputs.Pointers();
    return AcDetPostProcess(handle_, &control, &pointers, &state_, &result_);
  }

  AcDetHandle* handle_ = nullptr;
  uint32_t createArg_ = 0;
  AcDetNodeState state_{};
  AcDetParams params_{};
  AcResult result_{};
};

TEST_F(DetNode, CreationStatesAndParameters) {
  EXPECT_EQ(state_.version, 1u);
  EXPECT_EQ(state_.state, 0xDE71u);
  EXPECT_EQ(state_.runCounter, 3559u);
  EXPECT_EQ(state_.saliency.state, 0xDE71u);
  EXPECT_EQ(params_.inputs[0].width, 608u);
  // Level 0's class output: 10 anchors of 7 channels over 76 x 56 cells.
  EXPECT_EQ(params_.outputs[0][0].channels, 70u);
  EXPECT_EQ(params_.outputs[0][0].height, 56u);
  EXPECT_EQ(params_.outputs[0][6].channels, 40u);
  EXPECT_EQ(params_.outputs[0][12].channels, 24u);  // two groups of 12 roll bins
  EXPECT_EQ(params_.outputs[0][18].channels, 10u);
  EXPECT_EQ(params_.outputs[0][23].channels, 5u);  // level 5: one group of 5 yaw bins
  // Level 0's most pooled objectness map is 2 x 1 cells; level 2's first copy rounds up.
  EXPECT_EQ(params_.outputs[0][30].width, 2u);
  EXPECT_EQ(params_.outputs[0][30].height, 1u);
  EXPECT_EQ(params_.outputs[0][37].width, 10u);
  EXPECT_EQ(params_.outputs[0][37].height, 7u);
  EXPECT_FLOAT_EQ(params_.outputs[0][41].scale, 0.036743f);
  EXPECT_STREQ(params_.outputNames[0][25], "MaxPool2D/MaxPool/MaxPool");
  EXPECT_EQ(params_.outputs[2][0].width, 76u);
  // Packed end to end the 42 outputs take 1,711,040 bytes, within the scene filter's
  // 2,150,784-byte output block.
  EXPECT_EQ(Outputs(params_).Size(), 1711040u);
  EXPECT_STREQ(params_.outputNames[2][0], "G_96/Conv_4/Conv2D/q");
}

TEST_F(DetNode, EmptyFrameStampsTheResult) {
  Outputs outputs(params_);
  ASSERT_EQ(Run(outputs), 0);
  EXPECT_EQ(result_.numFaces, 0u);
  EXPECT_EQ(result_.numObjects, 0u);
  EXPECT_EQ(result_.frameCounter, 3559u);
  EXPECT_EQ(state_.runCounter, 3560u);
  EXPECT_EQ(result_.modelInfo.numModels, 1);
  EXPECT_STREQ(result_.modelInfo.commitHash, "1ccfab15");
  EXPECT_STREQ(result_.modelInfo.modelName[0], "det");
  EXPECT_STREQ(result_.modelInfo.modelVersion[0], "8.7.2");
}

TEST_F(DetNode, OneCellGivesOneSquareFaceScaledToTheImage) {
  Outputs outputs(params_);
  const uint32_t x = 30, y = 20;
  outputs.Cell(0, x, y, 0, 100);
  outputs.At(12, 3, x, y) = 100;  // roll bin 3: 90 degrees
  outputs.At(18, 0, x, y) = 100;  // yaw bin 0: -90 degrees
  // 1280 x 720 against 608 x 448: the width limits, so boxes grow by 1280 / 608.
  ASSERT_EQ(Run(outputs, {1280, 720, 0}), 0);
  ASSERT_EQ(result_.numFaces, 1u);
  const AcFace& f = result_.faces[0];
  const double s = 1280.0 / 608.0;
  EXPECT_NEAR(f.x, (7.5 + 8 * x - 8.96) * s, 1e-3);
  EXPECT_NEAR(f.y, (7.5 + 8 * y - 8.96) * s, 1e-3);
  EXPECT_NEAR(f.w, 17.92 * s, 1e-3);
  EXPECT_NEAR(f.h, 17.92 * s, 1e-3);
  EXPECT_EQ(f.isFace, 1);
  EXPECT_EQ(f.valid, 1);
  EXPECT_EQ(f.id, 1u);
  EXPECT_EQ(f.objectClass, kAcClassFace);
  EXPECT_EQ(f.confidence, Confidence(FaceProbability(100), 0.4));
  EXPECT_EQ(f.angle1, 90);
  EXPECT_EQ(f.angle0, 270);  // above the normal threshold, so wrapped into 0..359
}

TEST_F(DetNode, FaceBetweenTheThresholdTablesKeepsItsAngles) {
  Outputs outputs(params_);
  outputs.Cell(0, 10, 10, 0, 55);   // about 0.54: above 0.4, below 0.59
  outputs.At(18, 1, 10, 10) = 100;  // yaw bin 1: -45 degrees
  ASSERT_EQ(Run(outputs), 0);
  ASSERT_EQ(result_.numFaces, 1u);
  EXPECT_EQ(result_.faces[0].confidence, Confidence(FaceProbability(55), 0.4));
  EXPECT_EQ(result_.faces[0].angle0, -45);

  // Under the normal table the same face is not reported at all.
  ASSERT_EQ(AcDetUseLowThresholds(handle_, false), 0);
  ASSERT_EQ(Run(outputs), 0);
  EXPECT_EQ(result_.numFaces, 0u);
}

TEST_F(DetNode, NonSquareAnchorFaceHasNoAngles) {
  Outputs outputs(params_);
  outputs.Cell(1, 10, 10, 0, 100);  // anchor 1 is 12.67 x 25.34
  outputs.At(12, 3, 10, 10) = 100;
  ASSERT_EQ(Run(outputs), 0);
  ASSERT_EQ(result_.numFaces, 1u);
  EXPECT_EQ(result_.faces[0].angle0, 0);
  EXPECT_EQ(result_.faces[0].angle1, 0);
  EXPECT_EQ(result_.faces[0].isFace, 1);
}

TEST_F(DetNode, OverlappingFacesMergeAndDistantOnesStay) {
  {
    // Neighbouring cells alone overlap by 0.38; moving the second box 2.95 pixels towards the
    // first lifts that above 0.5, and only the stronger face stays.
    Outputs outputs(params_);
    outputs.Cell(0, 20, 20, 0, 100);
    outputs.Cell(0, 21, 20, 0, 80);
    outputs.At(6, 0, 21, 20) = -11;  // dx in anchor widths
    ASSERT_EQ(Run(outputs), 0);
    ASSERT_EQ(result_.numFaces, 1u);
    EXPECT_NEAR(result_.faces[0].x, 7.5 + 8 * 20 - 8.96, 1e-3);
    EXPECT_EQ(result_.faces[0].confidence, Confidence(FaceProbability(100), 0.4));
  }
  for (uint32_t apart : {1u, 5u}) {
    Outputs outputs(params_);
    outputs.Cell(0, 20, 20, 0, 100);
    outputs.Cell(0, 20 + apart, 20, 0, 80);
    ASSERT_EQ(Run(outputs), 0);
    ASSERT_EQ(result_.numFaces, 2u) << apart;
    EXPECT_NEAR(result_.faces[1].x - result_.faces[0].x, 8.0 * apart, 1e-3);
    EXPECT_EQ(result_.faces[1].id, 2u);
  }
}

TEST_F(DetNode, ObjectClassNeedsTheLowTable) {
  // Class index 3 is class number 4, threshold 0.76 normally and 0.3 in the low table.
  Outputs outputs(params_);
  outputs.Cell(0, 40, 30, 3, 80);  // about 0.74
  ASSERT_EQ(Run(outputs), 0);
  ASSERT_EQ(result_.numObjects, 1u);
  EXPECT_EQ(result_.numFaces, 0u);
  EXPECT_EQ(result_.objects[0].objectClass, 2u);
  EXPECT_EQ(result_.objects[0].confidence, Confidence(FaceProbability(80), 0.3));
  // Objects keep the anchor's shape: 17.92 square here, not re-squared.
  EXPECT_NEAR(result_.objects[0].w, 17.92, 1e-3);

  ASSERT_EQ(AcDetUseLowThresholds(handle_, false), 0);
  ASSERT_EQ(Run(outputs), 0);
  EXPECT_EQ(result_.numObjects, 0u);
}

TEST_F(DetNode, ElevenFacesKeepTheFirstTenAndNoObject) {
  Outputs outputs(params_);
  for (uint32_t i = 0; i < 11; ++i) {
    outputs.Cell(0, 4 + 6 * i, 10, 0, static_cast<int8_t>(127 - i));
  }
  outputs.Cell(0, 40, 40, 3, 100);
  ASSERT_EQ(Run(outputs), 0);
  ASSERT_EQ(result_.numFaces, 10u);
  EXPECT_EQ(result_.numObjects, 0u);
  // The strongest first: the eleventh, weakest face is the one left out.
  for (uint32_t i = 0; i < 10; ++i) {
    EXPECT_NEAR(result_.faces[i].x, 7.5 + 8 * (4 + 6 * i) - 8.96, 1e-3) << i;
  }
}

TEST_F(DetNode, CandidateGuardDropsANoisyFrame) {
  // 8 rows of 76 cells give 608 candidates of one score; the 501st decides.
  for (const auto& [value, faces] : {std::pair<int8_t, uint32_t>{45, 0}, {30, 9}}) {
    // 45 gives about 0.45 (at least 0.4: dropped); 30 gives 0.33, above class 4's 0.3 (kept).
    Outputs outputs(params_);
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 76; ++x) {
        outputs.Cell(0, x, y, 3, value);
      }
    }
    ASSERT_EQ(Run(outputs), 0);
    EXPECT_EQ(result_.numFaces, 0u);
    EXPECT_EQ(result_.numObjects, faces) << int(value);
    EXPECT_EQ(result_.modelInfo.numModels, 1);
  }
}

TEST_F(DetNode, RefusesBadBuffersSizesAndStates) {
  LogCapture log;
  Outputs outputs(params_);
  AcDetNetBufferPointers pointers = outputs.Pointers();
  AcDetControl control{608, 448, 0};

  pointers.length[0] -= 1;
  EXPECT_EQ(AcDetPostProcess(handle_, &control, &pointers, &state_, &result_), -4);
  EXPECT_NE(log.Text().find("Incorrect netOutput length"), std::string::npos);
  pointers = outputs.Pointers();
  pointers.count[0] = 41;
  EXPECT_EQ(AcDetPostProcess(handle_, &control, &pointers, &state_, &result_), -4);
  pointers.count[0] = 42;
  pointers.count[2] = 1;  // saliency output without memory
  EXPECT_EQ(AcDetPostProcess(handle_, &control, &pointers, &state_, &result_), -4);

  pointers = outputs.Pointers();
  control = {0, 448, 0};
  EXPECT_EQ(AcDetPostProcess(handle_, &control, &pointers, &state_, &result_), -4);
  EXPECT_NE(log.Text().find("Invalid original image size (0 x 448)!"), std::string::npos);

  control = {608, 448, 0};
  state_.version = 2;
  EXPECT_EQ(AcDetPostProcess(handle_, &control, &pointers, &state_, &result_), -7);
  EXPECT_EQ(AcDetGetParams(handle_, &state_, &params_), -7);
  EXPECT_NE(log.Text().find("Incorrect det node state version (2 vs 1)"), std::string::npos);
  state_.version = 1;
  state_.state = 0xDE7C;
  EXPECT_EQ(AcDetGetParams(handle_, &state_, &params_), -4);
  state_.state = 0xDE71;
  state_.saliency.version = 3;
  EXPECT_EQ(AcDetGetParams(handle_, &state_, &params_), -7);
  EXPECT_NE(log.Text().find("Incorrect saliency node state version (3 vs 1)"), std::string::npos);
  state_.saliency.version = 1;

  AcDetHandle* other = nullptr;
  AcDetNodeState state{};
  EXPECT_EQ(AcDetCreate(&other, nullptr, &state), -4);
  EXPECT_EQ(AcDetStart(nullptr, &state), -4);
  EXPECT_EQ(AcDetStart(handle_, nullptr), 0);
  EXPECT_EQ(AcDetDestroy(nullptr), -4);
}

AcDetNodeConfig DefaultConfig() {
  AcDetNodeConfig config;
  std::memcpy(&config, kAcDetFaceNodeConfigDefaultRawData, sizeof config);
  return config;
}

TEST(DetNodeInit, RefusesConfigurationsItCannotDecode) {
  LogCapture log;
  struct Case {
    const char* what;
    void (*edit)(AcDetNodeConfig*);
    const char* logged;
  };
  const Case cases[] = {
      {"unterminated name", [](AcDetNodeConfig* c) { c->outputName[17][30] = 'x'; },
       "Net output name 17 is not null-terminated"},
      {"eleven detections", [](AcDetNodeConfig* c) { c->maxDetections = 11; }, nullptr},
      {"split levels past slot 5", [](AcDetNodeConfig* c) { c->numSplitLevels = 1; },
       "class outputs past slot 5"},
      {"a seventh foreground channel",
       [](AcDetNodeConfig* c) {
         c->numClasses = 8;
         c->classChannel[2][5] = 6;
         c->classChannel[2][0] = 0;
       },
       "class channel after the sixth"},
      {"no foreground channel", [](AcDetNodeConfig* c) { c->classChannel[4][0] = 9; },
       "no foreground class channel"},
      {"class number 10", [](AcDetNodeConfig* c) { c->classId[2] = 10; }, "class number"},
      {"21 anchors", [](AcDetNodeConfig* c) { c->anchorsPerLevel[1] = 21; }, "anchors"},
      {"7 anchors", [](AcDetNodeConfig* c) { c->anchorsPerLevel[1] = 7; }, "groups of five"},
      {"objectness past slot 41", [](AcDetNodeConfig* c) { c->objOutputCount[5] = 2; },
       "objectness outputs"},
  };
  for (const Case& test : cases) {
    AcDetNodeConfig config = DefaultConfig();
    test.edit(&config);
    AcDetNode node;
    AcDetNodeState state{1, 0xDE7C, 0, {}};
    EXPECT_EQ(node.init(&config, &state, kAcDetNetFaceObject), -4) << test.what;
    EXPECT_EQ(state.state, 0xDE7Cu) << test.what;
    if (test.logged != nullptr) {
      EXPECT_NE(log.Text().find(test.logged), std::string::npos) << test.what;
    }
  }
  // The object detector's blob is never a detector record.
  AcDetNode node;
  AcDetNodeState state{1, 0xDE7C, 0, {}};
  EXPECT_EQ(node.init(nullptr, &state, kAcDetNetObject), -8);
  EXPECT_NE(log.Text().find("Incorrect kAcDetODNodeConfigDefaultRawData_len (expected 3168, "
                            "actual 2004)"),
            std::string::npos);
  // A split level that leaves the slot table consistent is taken.
  AcDetNodeConfig split = DefaultConfig();
  split.numLevels = 3;
  split.numSplitLevels = 2;
  EXPECT_EQ(node.init(&split, &state, kAcDetNetFaceObject), 0);
}

}  // namespace
}  // namespace irisk
