// The saliency node through the detector's handle on a synthetic int8 map, and its box search on
// hand-made 8-bit maps: the previous box's reuse, connected regions that meet late, a map noisier
// than the label slots, and the map's two stored forms.

#include "irisk/scene/nodes/saliency_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "irisk/pdaf/tests/log_capture.h"
#include "irisk/scene/nodes/det_node.h"

namespace irisk {
namespace {

constexpr uint32_t kW = 76;
constexpr uint32_t kH = 56;
constexpr uint32_t kStride = 128;  // 76 rounded up to 64

class Saliency : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(AcDetCreate(&handle_, &createArg_, &state_), 0);
    map_.assign(kStride * kH, 0);
  }
  void TearDown() override { AcDetDestroy(handle_); }

  void Rectangle(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, int8_t value) {
    for (uint32_t y = y0; y < y0 + h; ++y) {
      for (uint32_t x = x0; x < x0 + w; ++x) {
        map_[y * kStride + x] = value;
      }
    }
  }

  int Run(bool search, AcDetControl control = {1280, 720, 0}) {
    AcDetNetBufferPointers p{};
    p.base[2] = reinterpret_cast<uintptr_t>(map_.data());
    p.length[2] = static_cast<uint32_t>(map_.size());
    p.offsets[2] = &offset_;
    p.count[2] = 1;
    EXPECT_EQ(AcDetSetRunSaliencyObjectDetection(handle_, search ? 1 : 0), 0);
    return AcDetPostProcess(handle_, &control, &p, &state_, &result_);
  }

  AcDetHandle* handle_ = nullptr;
  uint32_t createArg_ = 0;
  uint32_t offset_ = 0;
  AcDetNodeState state_{};
  std::vector<int8_t> map_;
  AcResult result_{};
};

TEST_F(Saliency, BrightRectangleBecomesTheSalientBox) {
  Rectangle(20, 10, 20, 15, 127);
  ASSERT_EQ(Run(true), 0);
  EXPECT_EQ(result_.saliencyMapValid, 1);
  ASSERT_EQ(result_.numSaliencyObjects, 1u);
  // The map keeps the image's shape at its own resolution: 1280 x 720 at 76 / 1280.
  const double r = 76.0 / 1280.0;
  const uint32_t width = static_cast<uint32_t>(r * 1279 + 1);
  const uint32_t height = static_cast<uint32_t>(r * 719 + 1);
  EXPECT_EQ(result_.saliencyMapWidth, width);
  EXPECT_EQ(result_.saliencyMapHeight, height);
  const AcObject& o = result_.saliencyObject;
  const double s = 1 / std::fmin(double(width) / 1280, double(height) / 720);
  EXPECT_NEAR(o.x, 20 * s, 1e-2);
  EXPECT_NEAR(o.y, 10 * s, 1e-2);
  EXPECT_NEAR(o.w, 20 * s, 1e-2);
  EXPECT_NEAR(o.h, 15 * s, 1e-2);
  EXPECT_EQ(o.objectClass, kAcClassSalient);
  // Every pixel of the rectangle is strong: 300 of the resized map's pixels.
  EXPECT_EQ(o.confidence, static_cast<uint32_t>(1000 * std::pow(300.0 / (width * height), 0.2)));
  // The stored map is stretched above its floor: 127 x 0.007647 = 0.971 becomes 240.
  EXPECT_EQ(result_.saliencyMap[10 * 80 + 20], 240);
  EXPECT_EQ(result_.saliencyMap[0], 0);

  // Next frame the same region is taken over from the previous box.
  ASSERT_EQ(Run(true), 0);
  ASSERT_EQ(result_.numSaliencyObjects, 1u);
  EXPECT_NEAR(result_.saliencyObject.x, 20 * s, 1e-2);
}

TEST_F(Saliency, StoredMapValuesAndAnEmptyMap) {
  map_[0] = 98;   // 0.749: half-way up from the floor, 127
  map_[1] = 65;   // 0.497: at or below the floor, 0
  map_[2] = -20;  // negative
  ASSERT_EQ(Run(false), 0);
  EXPECT_EQ(result_.saliencyMap[0], 127);
  EXPECT_EQ(result_.saliencyMap[1], 0);
  EXPECT_EQ(result_.saliencyMap[2], 0);
  EXPECT_EQ(result_.numSaliencyObjects, 0u);
  EXPECT_EQ(result_.saliencyMapStride, 80);

  map_.assign(map_.size(), 0);
  ASSERT_EQ(Run(true), 0);
  EXPECT_EQ(result_.saliencyMapValid, 1);
  EXPECT_EQ(result_.numSaliencyObjects, 0u);
}

TEST_F(Saliency, SearchOffGivesNoBox) {
  Rectangle(20, 10, 20, 15, 127);
  ASSERT_EQ(Run(false), 0);
  EXPECT_EQ(result_.numSaliencyObjects, 0u);
  EXPECT_EQ(result_.saliencyObject.w, 0);
}

TEST_F(Saliency, WrongMapSizeIsRefused) {
  PDAF::testing::LogCapture log;
  AcResult result{};
  result.saliencyMapWidth = 76;
  result.saliencyMapHeight = 56;
  const BmBuffer view{reinterpret_cast<uintptr_t>(map_.data()), 56, 77, kStride, kBmInt8};
  const BmBuffer* views[3] = {nullptr, nullptr, &view};
  const uint32_t counts[3] = {0, 0, 1};
  const AcDetControl control{1280, 720, 0};
  EXPECT_EQ(AcDetPostProcessMultiNetOutputs(handle_, &control, views, counts, &state_, &result),
            -4);
  EXPECT_EQ(result.saliencyMapValid, 0);
  EXPECT_NE(log.Text().find("Incorrectly sized saliency map output!"), std::string::npos);
}

// An 8-bit map in the result's layout, rows of 80.
struct Map8 {
  Map8() : pixels(80 * kH, 0) {}
  void Set(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint8_t v) {
    for (uint32_t y = y0; y < y0 + h; ++y) {
      for (uint32_t x = x0; x < x0 + w; ++x) {
        pixels[y * 80 + x] = v;
      }
    }
  }
  BmBuffer View() { return {reinterpret_cast<uintptr_t>(pixels.data()), kH, kW, 80, kBmUint8}; }
  std::vector<uint8_t> pixels;
};

TEST(SaliencyStart, PreviousBoxIsKeptWhileItHoldsHalfThePeak) {
  std::vector<uint8_t> scratch(51604);
  AcObject previous{};
  previous.x = 10;
  previous.y = 10;
  previous.w = 10;
  previous.h = 10;
  previous.confidence = 5;
  for (const auto& [peak, kept] : {std::pair<uint8_t, bool>{199, true}, {201, false}}) {
    Map8 map;
    map.Set(12, 12, 2, 2, 100);
    map.Set(40, 30, 8, 6, peak);
    AcRect box{};
    bool empty = true;
    ASSERT_EQ(getInitialPos(map.View(), previous, scratch.data(), 34048, 63, &box, &empty), 0);
    EXPECT_FALSE(empty);
    EXPECT_EQ(box.x, kept ? 10 : 40) << int(peak);
    EXPECT_EQ(box.w, kept ? 10 : 8) << int(peak);
  }
  // A previous box one pixel past the right edge is not reused.
  previous.x = 67;
  Map8 map;
  map.Set(70, 12, 2, 2, 150);
  map.Set(40, 30, 3, 3, 160);
  AcRect box{};
  bool empty = true;
  ASSERT_EQ(getInitialPos(map.View(), previous, scratch.data(), 34048, 63, &box, &empty), 0);
  EXPECT_EQ(box.x, 40);
  // Too little room for the region search.
  previous.confidence = 0;
  EXPECT_EQ(getInitialPos(map.View(), previous, scratch.data(), 34047, 63, &box, &empty), -5);
}

// Runs the region search with label arrays of exactly N slots.
AcRect Largest(Map8& map, uint8_t threshold) {
  const uint32_t slots = kW * kH / 4;
  std::vector<int32_t> counts(slots), parents(slots);
  std::vector<AcRect> boxes(slots);
  std::vector<uint16_t> labels(kW * kH, 0xFFFF);
  const BmBuffer labelView{reinterpret_cast<uintptr_t>(labels.data()), kH, kW, 2 * kW, 5};
  AcRect box{};
  EXPECT_EQ(getLargestConnectedRegion(map.View(), labelView, counts.data(), boxes.data(),
                                      parents.data(), slots, threshold, &box),
            0);
  return box;
}

TEST(SaliencyRegions, ArmsThatMeetBelowCountAsOneRegion) {
  // A U of 117 pixels, whose arms are labelled apart until its bottom joins them, against a
  // solid square of 100: only counting the arms together lets the U win.
  Map8 map;
  map.Set(10, 5, 3, 16, 200);
  map.Set(20, 5, 3, 16, 200);
  map.Set(13, 18, 7, 3, 200);
  map.Set(40, 30, 10, 10, 200);
  const AcRect box = Largest(map, 63);
  EXPECT_EQ(box.x, 10);
  EXPECT_EQ(box.y, 5);
  EXPECT_EQ(box.w, 13);
  EXPECT_EQ(box.h, 16);
  // Pixels at the threshold join nothing.
  Map8 flat;
  flat.Set(0, 0, 20, 20, 63);
  EXPECT_EQ(Largest(flat, 63).w, 0);
}

TEST(SaliencyRegions, NoisyMapOpensNoLabelBeyondTheSlots) {
  // A checkerboard wants 2128 labels of one pixel; the 1064 slots are full at the end of row 27,
  // and among equal regions the highest label wins: that row's last pixel.
  Map8 map;
  for (uint32_t y = 0; y < kH; ++y) {
    for (uint32_t x = 0; x < kW; ++x) {
      map.pixels[y * 80 + x] = (x + y) % 2 == 0 ? 200 : 0;
    }
  }
  const AcRect box = Largest(map, 63);
  EXPECT_EQ(box.x, 75);
  EXPECT_EQ(box.y, 27);
  EXPECT_EQ(box.w, 1);
  EXPECT_EQ(box.h, 1);
}

}  // namespace
}  // namespace irisk
