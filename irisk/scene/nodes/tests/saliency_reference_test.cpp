// The saliency box against a second reading of its rules, on sequences of generated maps: the two
// stored maps, the starting box (the previous frame's while it still holds the peak, else the
// largest region, found here by a flood fill), the edge refinement over the squared map, the
// strong-pixel count, and the box and confidence in the original image. The maps hold separate
// elliptic blobs, whose regions a one-pass labelling and a flood fill agree on, over a background
// below the region threshold. The reference takes the default configuration's numbers from its
// table and shares no code with the node.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "irisk/scene/nodes/det_node.h"

namespace irisk {
namespace {

constexpr int kW = 76, kH = 56;
constexpr float kMapScale = 0.007647f;
constexpr int kRegionThreshold = 63;
constexpr int kStrongThreshold = 40;
constexpr float kFloor = 0.5f;
constexpr float kDensity = 0.15f, kTolerance = 0.1f;
constexpr float kExponent = 0.2f;

struct Rect {
  float x, y, w, h;
};

struct Frame {
  std::vector<int8_t> map;  // kH rows of kW
  float Value(int x, int y) const { return kMapScale * map[y * kW + x]; }
  int Byte(int x, int y) const {  // the first stored map
    const float v = Value(x, y);
    return v > 0 ? static_cast<int>(v * 255) : 0;
  }
};

// Box of the largest 4-connected region above the threshold; false when there is none or two
// regions tie for it.
bool LargestRegion(const Frame& f, Rect* box) {
  std::vector<int> seen(kW * kH, 0);
  int best = 0;
  bool tie = false;
  for (int y0 = 0; y0 < kH; ++y0) {
    for (int x0 = 0; x0 < kW; ++x0) {
      if (seen[y0 * kW + x0] || f.Byte(x0, y0) <= kRegionThreshold) {
        continue;
      }
      // Pixels of the region whose neighbours are still to be looked at.
      std::vector<std::pair<int, int>> frontier{{x0, y0}};
      seen[y0 * kW + x0] = 1;
      int count = 0, left = x0, right = x0, top = y0, bottom = y0;
      while (!frontier.empty()) {
        auto [x, y] = frontier.back();
        frontier.pop_back();
        ++count;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
        const int dx[] = {1, -1, 0, 0}, dy[] = {0, 0, 1, -1};
        for (int d = 0; d < 4; ++d) {
          const int nx = x + dx[d], ny = y + dy[d];
          if (nx >= 0 && nx < kW && ny >= 0 && ny < kH && !seen[ny * kW + nx] &&
              f.Byte(nx, ny) > kRegionThreshold) {
            seen[ny * kW + nx] = 1;
            frontier.push_back({nx, ny});
          }
        }
      }
      tie = tie || count == best;
      if (count > best) {
        best = count;
        tie = false;
        *box = {float(left), float(top), float(right - left + 1), float(bottom - top + 1)};
      }
    }
  }
  return best > 0 && !tie;
}

// The edges move a pixel at a time over the integral image of (pixel / 255)^2.
Rect Refine(const Frame& f, Rect b) {
  std::vector<float> I((kH + 1) * (kW + 1), 0.0f);
  for (int y = 0; y < kH; ++y) {
    float row = 0;
    for (int x = 0; x < kW; ++x) {
      const double q = f.Byte(x, y) / 255.0;
      row = static_cast<float>(row + q * q);
      I[(y + 1) * (kW + 1) + x + 1] = I[y * (kW + 1) + x + 1] + row;
    }
  }
  auto S = [&](int x0, int y0, int x1, int y1) {
    return I[y0 * (kW + 1) + x0] + I[y1 * (kW + 1) + x1] - I[y1 * (kW + 1) + x0] -
           I[y0 * (kW + 1) + x1];
  };
  auto cut = [](float v) { return v < 0 ? 0 : static_cast<int>(v); };
  for (int i = 0; i < 50 && b.w >= 1 && b.h >= 1; ++i) {
    const int X0 = cut(b.x), Y0 = cut(b.y), X1 = cut(b.x + b.w), Y1 = cut(b.y + b.h);
    const float mean = S(X0, Y0, X1, Y1) / (b.w * b.h);
    const float t = kDensity * mean;
    const float dL = S(X0, Y0, cut(b.x + 1), Y1) / b.h - t;
    const float dT = S(X0, Y0, X1, cut(b.y + 1)) / b.w - t;
    const float dR = S(cut(b.x + b.w - 1), Y0, X1, Y1) / b.h - t;
    const float dB = S(X0, cut(b.y + b.h - 1), X1, Y1) / b.w - t;
    const double tol = double(kTolerance) * mean;
    auto step = [tol](float d) { return std::fabs(double(d)) > tol ? (d > 0 ? 1 : -1) : 0; };
    const int right = std::min(X1 + step(dR), kW), bottom = std::min(Y1 + step(dB), kH);
    b.x = std::max(b.x - step(dL), 0.0f);
    b.y = std::max(b.y - step(dT), 0.0f);
    b.w = float(right) - b.x;
    b.h = float(bottom) - b.y;
  }
  return b;
}

struct Previous {
  Rect box{};
  uint32_t count = 0;  // strong pixels; 0 when there was no box
};

struct Expected {
  bool found;
  Rect box;
  uint32_t count;
  bool reused = false;  // started from the previous box
};

// One frame in map pixels; `ok` is false when the frame's regions tie.
Expected Search(const Frame& f, const Previous& previous, bool* ok) {
  *ok = true;
  int peak = 0, inside = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      peak = std::max(peak, f.Byte(x, y));
      const Rect& p = previous.box;
      if (p.x <= x && x < p.x + p.w && p.y <= y && y < p.y + p.h) {
        inside = std::max(inside, f.Byte(x, y));
      }
    }
  }
  Rect start;
  bool reused = false;
  if (peak == 0) {
    return {false, {}, 0};
  }
  const Rect& p = previous.box;
  if (previous.count != 0 && inside > peak / 2 && p.x + p.w <= kW && p.y + p.h <= kH) {
    start = p;
    reused = true;
  } else if (!LargestRegion(f, &start)) {
    *ok = false;
    return {false, {}, 0};
  }
  const Rect b = Refine(f, start);
  uint32_t strong = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      if (b.x <= x && x < b.x + b.w && b.y <= y && y < b.y + b.h &&
          f.Value(x, y) * 255 > kStrongThreshold) {
        ++strong;
      }
    }
  }
  return {strong > 0, b, strong, reused};
}

// Blobs keep a gap of two pixels between their bounding boxes, so that none touch.
struct Blob {
  float cx, cy, rx, ry;
  int level;
};

Frame Draw(std::mt19937& random, const std::vector<Blob>& blobs) {
  Frame f;
  f.map.resize(kW * kH);
  for (int8_t& v : f.map) {
    v = static_cast<int8_t>(int(random() % 60) - 27);  // at most 32: below the region threshold
  }
  for (const Blob& b : blobs) {
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const float u = (x - b.cx) / b.rx, v = (y - b.cy) / b.ry;
        if (u * u + v * v <= 1) {
          f.map[y * kW + x] = static_cast<int8_t>(std::min(127, b.level + int(random() % 20)));
        }
      }
    }
  }
  return f;
}

bool Apart(const Blob& a, const Blob& b) {
  return std::fabs(a.cx - b.cx) > a.rx + b.rx + 3 || std::fabs(a.cy - b.cy) > a.ry + b.ry + 3;
}

TEST(SaliencyReference, GeneratedSequencesAgreeWithASecondReading) {
  AcDetHandle* handle = nullptr;
  AcDetNodeState state{};
  const uint32_t creation = 0;
  ASSERT_EQ(AcDetCreate(&handle, &creation, &state), 0);
  std::mt19937 random(109);
  uint32_t reused = 0, found = 0, frames = 0;
  Previous previous;  // the node keeps its box from one frame to the next, across sequences too
  for (int sequence = 0; sequence < 80; ++sequence) {
    std::vector<Blob> blobs;
    const int wanted = 1 + random() % 3;
    for (int tries = 0; int(blobs.size()) < wanted && tries < 50; ++tries) {
      Blob b{float(random() % kW), float(random() % kH), 2.0f + random() % 12, 2.0f + random() % 9,
             40 + int(random() % 80)};
      bool apart = true;
      for (const Blob& o : blobs) {
        apart = apart && Apart(b, o);
      }
      if (apart) {
        blobs.push_back(b);
      }
    }
    const AcDetControl control =
        sequence % 2 ? AcDetControl{1280, 960, 0} : AcDetControl{640, 360, 0};
    for (int step = 0; step < 5; ++step) {
      const bool run = random() % 6 != 0;
      ASSERT_EQ(AcDetSetRunSaliencyObjectDetection(handle, run), 0);
      Frame f = Draw(random, blobs);
      bool ok = true;
      const Expected e = run ? Search(f, previous, &ok) : Expected{false, {}, 0};
      if (!ok) {
        // Two regions of one size: which one wins is the labelling's order, not checked here;
        // the node's box becomes the next frame's previous one, so the sequence ends.
        break;
      }
      BmBuffer view{reinterpret_cast<uintptr_t>(f.map.data()), kH, kW, kW, kBmInt8};
      const BmBuffer* views[3] = {nullptr, nullptr, &view};
      const uint32_t counts[3] = {0, 0, 1};
      AcResult result{};
      ASSERT_EQ(AcDetPostProcessMultiNetOutputs(handle, &control, views, counts, &state, &result),
                0);
      SCOPED_TRACE(::testing::Message() << "sequence " << sequence << " step " << step);
      ++frames;

      // The stored map: the network's map stretched above its floor.
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          const float n = std::clamp((f.Value(x, y) - kFloor) / (1 - kFloor), 0.0f, 1.0f);
          ASSERT_EQ(result.saliencyMap[y * 80 + x], static_cast<int>(n * 255));
        }
      }
      EXPECT_EQ(result.saliencyMapValid, 1);
      // The map's size and the box in the original image.
      const float r = std::min(float(kW) / control.width, float(kH) / control.height);
      const int mapW = int(r * (control.width - 1.0f) + 1),
                mapH = int(r * (control.height - 1.0f) + 1);
      EXPECT_EQ(result.saliencyMapWidth, mapW);
      EXPECT_EQ(result.saliencyMapHeight, mapH);
      ASSERT_EQ(result.numSaliencyObjects, e.found ? 1u : 0u);
      if (e.found) {
        const float s = 1 / std::min(float(mapW) / control.width, float(mapH) / control.height);
        const AcObject& o = result.saliencyObject;
        EXPECT_NEAR(o.x, e.box.x * s, 1e-3);
        EXPECT_NEAR(o.y, e.box.y * s, 1e-3);
        EXPECT_NEAR(o.w, (e.box.x + e.box.w) * s - e.box.x * s, 1e-3);
        EXPECT_NEAR(o.h, (e.box.y + e.box.h) * s - e.box.y * s, 1e-3);
        EXPECT_EQ(o.objectClass, 6u);
        const double share = double(e.count) / (double(mapW) * mapH);
        EXPECT_NEAR(double(o.confidence), std::trunc(1000 * std::pow(share, kExponent)), 1.0);
        ++found;
        reused += e.reused ? 1 : 0;
      }
      previous = e.found ? Previous{e.box, e.count} : Previous{};
      // The blobs drift together by a pixel, so that the previous box is often still on them.
      const float dx = float(int(random() % 3) - 1), dy = float(int(random() % 3) - 1);
      for (Blob& b : blobs) {
        b.cx += dx;
        b.cy += dy;
      }
    }
  }
  EXPECT_GT(frames, 250u);
  EXPECT_GT(found, 150u);
  EXPECT_GT(reused, 50u);
  EXPECT_EQ(AcDetDestroy(handle), 0);
}

}  // namespace
}  // namespace irisk
