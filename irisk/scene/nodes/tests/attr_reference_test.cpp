// The attribute node's post-processing against a second reading of its rules, on generated
// network memory: smile and blink scores, the pitch and yaw expectations over their bins, the
// gating that those angles and a rejected eye apply, and the eye boxes. The reference knows only
// the default configuration's numbers and the network's memory layout; it shares no code with the
// node.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "irisk/scene/nodes/attr_node.h"

namespace irisk {
namespace {

// The default configuration, as its table gives it.
constexpr uint32_t kOutputs = 7;
constexpr uint32_t kChannels[kOutputs] = {2, 3, 3, 4, 10, 10, 4};
constexpr float kScales[kOutputs] = {0.063269f, 0.047911f, 0.061097f, 0.141597f,
                                     0.253249f, 0.135982f, 0.003369f};
constexpr float kSmileThreshold = 70 / 100.0f;
constexpr float kBlinkThreshold = 60 / 100.0f;
constexpr float kRejectThreshold = 10 / 100.0f;
constexpr float kYawLimit = 28;
constexpr float kPitchLimit = 20;
constexpr float kCropScale = 1.1f;

struct Expected {
  int32_t smile;
  int32_t left;
  int32_t right;
  AcRect eye0;
  AcRect eye1;
};

// A probability above a threshold as a percentage score, never 0 or above 100.
int32_t Percent(float p, float t) {
  const float raw = (p - t) / (1 - t) * 100 + 0.5f;
  const int32_t s = raw >= 100 ? 100 : static_cast<int32_t>(raw);
  return s < 2 ? 1 : s;
}

// Bin centres from the bottom of the range, each one step above the last.
std::vector<float> Centres(uint32_t n, float low, float high) {
  std::vector<float> c(n);
  const float step = (high - low) / static_cast<float>(n);
  float at = low + step * 0.5f;
  for (uint32_t i = 0; i < n; ++i) {
    c[i] = at;
    at += step;
  }
  return c;
}

// The expectation of the bin centres under the softmax of the logits, rounded half away from 0.
int32_t Expectation(const std::vector<float>& logits, const std::vector<float>& centres) {
  const float top = *std::max_element(logits.begin(), logits.end());
  float total = 0;
  for (float l : logits) {
    total += std::exp(l - top);
  }
  float e = 0;
  for (size_t k = 0; k < logits.size(); ++k) {
    e += std::exp(logits[k] - top) / total * centres[k];
  }
  return static_cast<int32_t>(e > 0 ? e + 0.5f : e - 0.5f);
}

struct Blink {
  int32_t score;
  bool rejected;
};

Blink BlinkOf(const std::vector<float>& v) {
  const float top = std::max({v[0], v[1], v[2]});
  const float total = std::exp(v[0] - top) + std::exp(v[1] - top) + std::exp(v[2] - top);
  if (std::exp(v[2] - top) / total > kRejectThreshold) {
    return {0, true};
  }
  const float closed = std::exp(v[1] - top) / total;
  return {closed < kBlinkThreshold ? -1 : Percent(closed, kBlinkThreshold), false};
}

// values[k] holds output k's dequantised channels.
Expected Reference(const std::vector<std::vector<float>>& values, const AcFace& face) {
  Expected e{};
  const float a = values[0][0], b = values[0][1];
  const float top = std::max(a, b);
  const float smiling = std::exp(b - top) / (std::exp(a - top) + std::exp(b - top));
  e.smile = smiling >= kSmileThreshold ? Percent(smiling, kSmileThreshold) : -1;
  const Blink left = BlinkOf(values[1]);
  const Blink right = BlinkOf(values[2]);
  e.left = left.score;
  e.right = right.score;
  const int32_t pitch = Expectation(values[3], Centres(4, -45, 45));
  const int32_t yaw = Expectation(values[4], Centres(10, -90, 90));
  if (std::fabs(static_cast<float>(pitch)) >= kPitchLimit ||
      std::fabs(static_cast<float>(yaw)) >= kYawLimit) {
    e.smile = e.left = e.right = 0;
    return e;
  }
  if (left.rejected || right.rejected) {
    e.left = e.right = 0;
    return e;
  }
  const float cw = face.w * kCropScale, ch = face.h * kCropScale;
  const float cx = (face.w - cw) * 0.5f + face.x, cy = (face.h - ch) * 0.5f + face.y;
  auto unit = [](float v) { return v < 0 ? 0.0f : std::min(v, 1.0f); };
  auto eye = [&](float fx, float fy) {
    const float px = cx + cw * unit(fx), py = cy + ch * unit(fy);
    const float hw = cw * 0.2f * 0.5f, hh = ch * 0.2f * 0.5f;
    const float left = std::max(px - hw, cx), top = std::max(py - hh, cy);
    return AcRect{left, top, std::min(px + hw, cx + cw) - left, std::min(py + hh, cy + ch) - top};
  };
  const std::vector<float>& points = values[6];
  e.eye0 = eye(points[2], points[3]);
  e.eye1 = eye(points[0], points[1]);
  return e;
}

void ExpectRect(const AcRect& got, const AcRect& want) {
  EXPECT_FLOAT_EQ(got.x, want.x);
  EXPECT_FLOAT_EQ(got.y, want.y);
  EXPECT_FLOAT_EQ(got.w, want.w);
  EXPECT_FLOAT_EQ(got.h, want.h);
}

TEST(AttrReference, ScoresAndGatingAgreeOnGeneratedOutputs) {
  AcAttrHandle* handle = nullptr;
  uint32_t createArg = 0;
  AcAttrNodeState state{};
  ASSERT_EQ(AcAttrCreate(&handle, &createArg, &state), 0);
  AcAttrParams params{};
  ASSERT_EQ(AcAttrGetParams(handle, &state, &params), 0);

  std::mt19937 random(60);
  std::vector<uint8_t> memory(params.outputBatchSize);
  AcAttrNetBufferPointers pointers{};
  std::vector<uint8_t> input(params.inputBatchSize);
  pointers.inputBase = reinterpret_cast<uintptr_t>(input.data());
  pointers.inputSize = static_cast<int32_t>(input.size());
  pointers.outputBase = reinterpret_cast<uintptr_t>(memory.data());
  pointers.outputSize = static_cast<int32_t>(memory.size());
  AcAttrControl control{};
  uint32_t gated = 0, rejected = 0, boxed = 0;

  for (int frame = 0; frame < 400; ++frame) {
    // Every channel is one 64-byte row; face by face, or output by output for ten faces.
    const bool faceMajor = frame % 2 == 0;
    pointers.batchLayout = faceMajor ? 1 : 0;
    uint32_t at = 0;
    for (uint32_t k = 0; k < kOutputs; ++k) {
      pointers.outputOffset[k] = at;
      at += 64 * kChannels[k] * (faceMajor ? 1 : 10);
    }
    auto where = [&](uint32_t face, uint32_t k, uint32_t c) {
      const uint32_t faceBytes = at;  // face-major: one face's outputs
      return faceMajor ? face * faceBytes + pointers.outputOffset[k] + 64 * c
                       : pointers.outputOffset[k] + face * 64 * kChannels[k] + 64 * c;
    };

    AcResult result{};
    result.numFaces = 1 + random() % 10;
    std::vector<std::vector<std::vector<float>>> values(result.numFaces);
    std::vector<AcFace> before(result.numFaces);
    for (uint32_t i = 0; i < result.numFaces; ++i) {
      AcFace& f = result.faces[i];
      f.x = static_cast<float>(random() % 1000);
      f.y = static_cast<float>(random() % 700);
      f.w = f.h = static_cast<float>(20 + random() % 200);
      f.smileScore = 77;
      state.cropValid[i] = random() % 8 != 0 ? 1 : 0;
      before[i] = f;
      values[i].resize(kOutputs);
      for (uint32_t k = 0; k < kOutputs; ++k) {
        // Narrow logits for the angles, so that faces turned little are common.
        const int spread = k == 3 || k == 4 ? 24 : 256;
        for (uint32_t c = 0; c < kChannels[k]; ++c) {
          uint8_t& byte = memory[where(i, k, c)];
          float v;
          if (k == 6) {
            byte = static_cast<uint8_t>(random() % 256);
            v = kScales[k] * static_cast<float>(byte);
          } else {
            const int8_t s = static_cast<int8_t>(static_cast<int>(random() % spread) - spread / 2);
            byte = static_cast<uint8_t>(s);
            v = kScales[k] * static_cast<float>(s);
          }
          values[i][k].push_back(v);
        }
      }
    }
    ASSERT_EQ(AcAttrPostProcess(handle, &control, &pointers, &state, &result), 0);
    for (uint32_t i = 0; i < result.numFaces; ++i) {
      SCOPED_TRACE(::testing::Message() << "frame " << frame << " face " << i);
      const AcFace& f = result.faces[i];
      if (state.cropValid[i] == 0) {
        EXPECT_EQ(f.smileValid + f.leftEyeValid + f.rightEyeValid, 0);
        EXPECT_EQ(f.smileScore, 77);  // untouched
        continue;
      }
      const Expected e = Reference(values[i], before[i]);
      EXPECT_EQ(f.smileValid + f.leftEyeValid + f.rightEyeValid, 3);
      EXPECT_EQ(f.smileScore, e.smile);
      EXPECT_EQ(f.leftEyeBlink, e.left);
      EXPECT_EQ(f.rightEyeBlink, e.right);
      ExpectRect(f.eyeBox0, e.eye0);
      ExpectRect(f.eyeBox1, e.eye1);
      gated += e.smile == 0 && e.left == 0 ? 1 : 0;
      rejected += e.smile != 0 && e.left == 0 && e.right == 0 ? 1 : 0;
      boxed += e.eye0.w > 0 ? 1 : 0;
    }
  }
  // Every branch of the gating was taken many times.
  EXPECT_GT(gated, 100u);
  EXPECT_GT(rejected, 100u);
  EXPECT_GT(boxed, 100u);
  EXPECT_EQ(AcAttrDestroy(handle), 0);
}

}  // namespace
}  // namespace irisk
