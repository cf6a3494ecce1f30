// The box decoder on a one-level network of 5 x 3 cells and five anchors, whose outputs are each in
// an allocation of exactly their size, so that a read past a view is caught: the descent through
// odd pooled maps, the objectness threshold's edge, and a decode cut short by its output capacity.
// Only anchor 0, a square one, sees objects.

#include "irisk/scene/nodes/det_bbox_coder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "irisk/scene/nodes/scene_node_blobs.h"

namespace irisk {
namespace {

constexpr float kScale = 0.05f;

struct Tensor {
  Tensor(uint32_t width, uint32_t height, uint32_t channels, int8_t fill)
      : bytes(64 * height * channels, fill), height(height) {
    view = {reinterpret_cast<uintptr_t>(bytes.data()), height * channels, width, 64, kBmInt8};
  }
  int8_t& At(uint32_t ch, uint32_t x, uint32_t y) { return bytes[(ch * height + y) * 64 + x]; }
  std::vector<int8_t> bytes;
  uint32_t height;
  BmBuffer view;
};

class Decoder : public ::testing::Test {
 protected:
  Decoder()
      : cls_(5, 3, 35, 0),
        offsets_(5, 3, 20, 0),
        roll_(5, 3, 12, 0),
        yaw_(5, 3, 5, 0),
        obj_{{5, 3, 5, -128}, {3, 2, 5, -128}, {2, 1, 5, -128}} {
    std::memcpy(&c_, kAcDetFaceNodeConfigDefaultRawData, sizeof c_);
    c_.numLevels = 1;
    c_.gridWidth[0] = 5;
    c_.gridHeight[0] = 3;
    c_.anchorsPerLevel[0] = 5;
    c_.objOutputCount[0] = 3;
    c_.objOutputFirst[0] = 0;
    c_.objLogitThreshold[0] = 10 * kScale;
    for (uint32_t n = 0; n < kAcDetClassNumbers; ++n) {
      logits_[n] = -std::numeric_limits<float>::infinity();
    }
    for (uint32_t y = 0; y < 3; ++y) {
      for (uint32_t x = 0; x < 5; ++x) {
        cls_.At(1, x, y) = 100;  // a face in every cell
      }
    }
    v_.cls[0] = cls_.view;
    v_.offsets[0] = offsets_.view;
    v_.roll[0] = roll_.view;
    v_.yaw[0] = yaw_.view;
    for (uint32_t m = 0; m < 3; ++m) {
      for (uint32_t y = 0; y < obj_[m].height; ++y) {
        for (uint32_t x = 0; x < obj_[m].view.width; ++x) {
          obj_[m].At(0, x, y) = 100;
        }
      }
      v_.obj[m] = obj_[m].view;
      v_.objScale[m] = kScale;
    }
    v_.clsScale[0] = kScale;
    v_.offsetsScale[0] = kScale;
  }

  uint32_t Decode(uint32_t capacity) {
    return acDetBboxCoderDecodeAll(c_, logits_, v_, c_.anchorWidth[0], c_.anchorHeight[0], 5, true,
                                   out_, capacity, scratch_, scratch_, &stack_);
  }

  AcDetNodeConfig c_;
  float logits_[kAcDetClassNumbers];
  Tensor cls_, offsets_, roll_, yaw_;
  Tensor obj_[3];
  AcDetOutputViews v_{};
  float bins_[12] = {};
  BmBuffer scratch_{reinterpret_cast<uintptr_t>(bins_), 1, 12, 48, kBmFloat32};
  AcLocation entries_[15];
  AcLocationStack stack_{entries_, 15, -1};
  AcDetBboxCoderRect out_[32];
};

TEST_F(Decoder, DescendsThroughOddPooledMapsToEveryCell) {
  ASSERT_EQ(Decode(32), 15u);
  // Each cell once: the children that fall outside the 5 x 3 map are skipped.
  bool seen[3][5] = {};
  for (uint32_t i = 0; i < 15; ++i) {
    const int x = static_cast<int>((out_[i].x0 + out_[i].x1) / 2 * 608 - 7.5f + 0.5f) / 8;
    const int y = static_cast<int>((out_[i].y0 + out_[i].y1) / 2 * 448 - 7.5f + 0.5f) / 8;
    ASSERT_TRUE(x >= 0 && x < 5 && y >= 0 && y < 3) << i;
    EXPECT_FALSE(seen[y][x]) << x << "," << y;
    seen[y][x] = true;
    EXPECT_EQ(out_[i].classId, 1u);
    EXPECT_EQ(out_[i].squareAnchor, 1);
  }
}

TEST_F(Decoder, ObjectnessMustExceedItsThreshold) {
  obj_[0].At(0, 4, 2) = 10;  // exactly the threshold
  obj_[0].At(0, 3, 2) = 11;
  for (uint32_t y = 0; y < 3; ++y) {
    for (uint32_t x = 0; x < 3; ++x) {
      obj_[0].At(0, x, y) = y == 2 ? obj_[0].At(0, x, y) : -128;
    }
  }
  obj_[0].At(0, 3, 0) = obj_[0].At(0, 4, 0) = obj_[0].At(0, 3, 1) = obj_[0].At(0, 4, 1) = -128;
  obj_[0].At(0, 0, 2) = obj_[0].At(0, 1, 2) = obj_[0].At(0, 2, 2) = -128;
  ASSERT_EQ(Decode(32), 1u);
  EXPECT_NEAR((out_[0].x0 + out_[0].x1) / 2 * 608, 7.5 + 8 * 3, 1e-3);
}

TEST_F(Decoder, FullOutputEndsTheDecodeAndTheNextStartsAfresh) {
  EXPECT_EQ(Decode(4), 4u);
  EXPECT_EQ(Decode(32), 15u);
}

}  // namespace
}  // namespace irisk
