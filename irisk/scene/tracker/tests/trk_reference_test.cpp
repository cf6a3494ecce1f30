// One face followed over generated sequences, against a second reading of the tracker's rules:
// the template and search crops, each tracked frame's move from its score map (peak, window blend
// shifted by the crop's overhang, the five-sample parabolas and the step to the image), the
// reference map and the divergence that judge the frame, and the detection frames that re-anchor
// the track on its detection. The score maps are bumps of random height, width and sub-cell place
// over noise. The reference takes the built-in configuration's numbers from its table and shares
// no code with the tracker: its parabolas are least-squares fits in double, its window the Hann
// window worked out here.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "irisk/scene/tracker/tests/trk_bench.h"

namespace irisk {
namespace {

using test::Detection;
using test::TrackerBench;

constexpr int kSide = 17;             // score map
constexpr float kNetStride = 4;       // cell size in search-crop pixels
constexpr float kInstanceSize = 128;  // search crop side at the network
constexpr float kExemplarSize = 64;   // template side at the network
constexpr float kWindowWeight = 0.25f;
constexpr float kContext = 0.5f;  // template margin, of w + h
constexpr uint32_t kPeriod = 5;
constexpr uint32_t kMaxBad = 2;
// Loss thresholds of a face track.
constexpr float kPeakDrop = 0.25f, kRise = 0.05f, kLowPeak = 0.45f, kHighDivergence = 0.13f;
constexpr float kPeakLimit = 0.8f, kDivergenceLimit = 0.1f;

float Hann(int r, int c) {
  static std::vector<float> w = [] {
    std::vector<double> h(kSide);
    double total = 0;
    for (int n = 0; n < kSide; ++n) {
      h[n] = 0.5 - 0.5 * std::cos(2 * M_PI * n / 16);
    }
    std::vector<float> out(kSide * kSide);
    for (int i = 0; i < kSide * kSide; ++i) {
      total += h[i / kSide] * h[i % kSide];
    }
    for (int i = 0; i < kSide * kSide; ++i) {
      out[i] = static_cast<float>(h[i / kSide] * h[i % kSide] / total);
    }
    return out;
  }();
  return w[r * kSide + c];
}

// Vertex of the least-squares parabola over y[0..4] at x = 0..4, capped to the samples as the
// tracker caps it: a maximum past the last sample is 4, no maximum ahead of the peak 0, and a
// straight line 2.
float Vertex(const float* y) {
  // With x centred on 2, the fit's slope and curvature separate.
  double b1 = 0, c2 = 0, mean = 0;
  for (int x = 0; x < 5; ++x) {
    mean += y[x] / 5;
    b1 += (x - 2) * y[x] / 10;                    // sum (x-2)^2 = 10
    c2 += ((x - 2) * (x - 2) - 2.0) * y[x] / 14;  // sum ((x-2)^2 - 2)^2 = 14
  }
  // y = a + b1 (x - 2) + c2 ((x - 2)^2 - 2) in powers of x.
  const double c = c2, b = b1 - 4 * c2;
  if ((b > 0) != (c < 0)) {
    return 0;
  }
  const double v = b > -8 * c ? 4 : b / (-2 * c);
  if (!std::isfinite(v)) {
    return 2;  // a straight line has no vertex: no move
  }
  return static_cast<float>(std::clamp(v, 0.0, 4.0));
}

struct Track {
  AcFace face;
  float exX, exY, exSide;      // template crop
  float inW, padLeft, padTop;  // search crop
  float peakMax = -3.4028235e38f, minPeak = 0;
  uint32_t bad = 0, misses = 0;
  std::vector<float> reference = std::vector<float>(kSide * kSide);
  int refRow = 0, refCol = 0;
  float refDivergence = -1;
};

// The square template around a box with its context margin, the margin shrunk so that the
// template fits the smaller of the gate and twice the distance to the image's top or left; false
// when no margin makes it fit.
constexpr float kGate = (64 / 0.125f + 64 / 0.125f) - 0.01f;  // the smallest level is 1/8 size
bool TakeTemplate(Track& t) {
  const double w = t.face.w, h = t.face.h;
  const double cx = t.face.x + 0.5 * w, cy = t.face.y + 0.5 * h;
  const double limit = std::min<double>(kGate, 2 * std::min(cx, cy));
  if (0.3 * std::min(w, h) > limit) {
    return false;
  }
  double p = kContext * (w + h);
  if (std::sqrt((w + p) * (h + p)) > limit) {
    // (w + p)(h + p) = limit^2 for the larger root p.
    const double disc = (w + h) * (w + h) - 4 * (w * h - limit * limit);
    if (disc < -0.01) {
      return false;
    }
    p = std::min(p, (std::sqrt(std::max(0.0, disc)) - (w + h)) / 2);
    if (w + p < 0.01 || h + p < 0.01) {
      return false;
    }
  }
  const double s = std::sqrt((w + p) * (h + p));
  t.exSide = static_cast<float>(s);
  t.exX = static_cast<float>(std::max(0.0, cx - 0.5 * s));
  t.exY = static_cast<float>(std::max(0.0, cy - 0.5 * s));
  return true;
}

// The search crop twice the template's side, centred on the box; its overhang past the image.
void PlaceSearch(Track& t) {
  t.inW = t.exSide * (kInstanceSize / kExemplarSize);
  const float x = t.face.x + 0.5f * t.face.w - 0.5f * t.inW;
  const float y = t.face.y + 0.5f * t.face.h - 0.5f * t.inW;
  t.padLeft = std::max(0.0f, -x);
  t.padTop = std::max(0.0f, -y);
}

struct Peak {
  float value;
  int row, col;
};
Peak Max(const std::vector<float>& m) {
  Peak p{-3.4028235e38f, 0, 0};
  for (int i = 0; i < kSide * kSide; ++i) {
    if (m[i] > p.value) {
      p = {m[i], i / kSide, i % kSide};
    }
  }
  return p;
}

// One tracked frame; false when the track is lost.
bool Follow(Track& t, std::vector<float> m, uint32_t frameCounter) {
  const Peak first = Max(m);
  const float peak = 1 / (std::exp(-first.value) + 1);
  t.peakMax = std::max(t.peakMax, peak);
  const float low = *std::min_element(m.begin(), m.end());
  float total = 0;
  for (float& v : m) {
    v -= low;
    total += v;
  }
  if (total > 1e-7f) {
    for (float& v : m) {
      v /= total;
    }
  }
  float d = -1;
  const bool takesReference = frameCounter == 1 && t.misses == 0;
  if (takesReference) {
    t.reference = m;
    t.peakMax = peak;
    t.refRow = first.row;
    t.refCol = first.col;
    t.refDivergence = -1;
    t.minPeak = 0.5f;
  } else {
    double sum = 0;
    for (int dx = -8; dx <= 8; ++dx) {
      for (int dy = -8; dy <= 8; ++dy) {
        const int r = first.row + dy, c = first.col + dx;
        const int rr = t.refRow + dy, rc = t.refCol + dx;
        if (r < 0 || r >= kSide || c < 0 || c >= kSide || rr < 0 || rr >= kSide || rc < 0 ||
            rc >= kSide) {
          continue;
        }
        const float cur = m[r * kSide + c], ref = t.reference[rr * kSide + rc];
        if (cur >= 1e-6f && ref >= 1e-6f) {
          sum += ref * std::log(ref / cur);
        }
      }
    }
    d = std::max(static_cast<float>(sum), 0.0f);
    if (t.refDivergence < 0) {
      t.refDivergence = d;
    }
  }
  const bool drop = t.peakMax - peak > kPeakDrop;
  const bool rise = d - t.refDivergence > kRise;
  if (peak < t.minPeak || (peak < kPeakLimit && drop && rise)) {
    if (++t.bad > kMaxBad) {
      return false;
    }
  } else {
    t.bad = 0;
  }
  const float dp = std::max(d, 0.0f);
  if ((peak < kLowPeak && dp > kDivergenceLimit) || (dp > kHighDivergence && peak < kPeakLimit)) {
    return false;
  }
  // The window, shifted by the cells that the crop was pushed inside the image.
  const float perPixel = kInstanceSize / t.inW / kNetStride;
  const int px = static_cast<int>(std::lround(perPixel * -t.padLeft));
  const int py = static_cast<int>(std::lround(perPixel * -t.padTop));
  for (int r = 0; r < kSide; ++r) {
    for (int c = 0; c < kSide; ++c) {
      float& v = m[r * kSide + c];
      v = (1 - kWindowWeight) * v +
          kWindowWeight * Hann(std::clamp(r - py, 0, kSide - 1), std::clamp(c - px, 0, kSide - 1));
    }
  }
  const Peak second = Max(m);
  const int R = second.row, L = second.col;
  auto at = [&](int r, int c) {
    return r >= 0 && r < kSide && c >= 0 && c < kSide ? &m[r * kSide + c] : nullptr;
  };
  float cs[5], rs[5];
  for (int k = 0; k < 5; ++k) {
    cs[k] = at(R, L - 2 + k) ? *at(R, L - 2 + k) : 0;
    rs[k] = at(R - 2 + k, L) ? *at(R - 2 + k, L) : 0;
  }
  for (int k = 0; k < 2 - L; ++k) {
    cs[k] = at(R - 2 + k, L) ? (cs[4 - k] + rs[4 - k] + rs[k]) / 3 : (cs[4 - k] + rs[4 - k]) / 2;
  }
  for (int k = 0; k < 2 - R; ++k) {
    rs[k] = at(R, L - 2 + k) ? (rs[4 - k] + cs[4 - k] + cs[k]) / 3 : (rs[4 - k] + cs[4 - k]) / 2;
  }
  const float middle = (kSide - 1) * 0.5f;
  const float moveX = t.inW * ((Vertex(cs) - 2 + L) - middle) * kNetStride / kInstanceSize;
  const float moveY = t.inW * ((Vertex(rs) - 2 + R) - middle) * kNetStride / kInstanceSize;
  t.face.x += moveX + t.padLeft;
  t.face.y += moveY + t.padTop;
  return true;
}

TEST(TrkReference, GeneratedSequencesMoveAndReanchorAsASecondReadingSays) {
  std::mt19937 random(114);
  uint32_t moved = 0, anchored = 0, lost = 0;
  for (int sequence = 0; sequence < 60; ++sequence) {
    TrackerBench bench;
    // Half the sequences as the container runs them, with the detector's low thresholds: a face's
    // confidence is then mapped so that the normal threshold 0.59 lands on 0 and the low 0.4 below.
    const bool low = sequence % 2 == 1;
    ASSERT_EQ(AcTrkDetUseLowThresholds(bench.handle(), low ? 1 : 0), 0);
    uint32_t confidence = 900;
    if (low) {
      const float v = ((0.4f + ((1 - 0.4f) * 900) / 1000) - 0.59f) / (1 - 0.59f);
      confidence = std::clamp(static_cast<uint32_t>(v * 1000 + 0.5f), 1u, 1000u);
    }
    // A face that drifts, near enough to the left edge in some sequences for the search crop to
    // reach past it.
    const float side = static_cast<float>(60 + random() % 120);
    float ox = sequence % 3 == 0 ? 5.0f + random() % 40 : 300.0f + random() % 1200;
    float oy = sequence % 4 == 0 ? 5.0f + random() % 40 : 200.0f + random() % 600;
    const float vx = static_cast<float>(int(random() % 21) - 10);
    const float vy = static_cast<float>(int(random() % 13) - 6);
    Track t{};
    bool alive = false;
    for (uint32_t frame = 0; frame < 16; ++frame) {
      SCOPED_TRACE(::testing::Message() << "sequence " << sequence << " frame " << frame);
      const uint32_t counter = frame % kPeriod;
      const AcFace detection = Detection(ox, oy, side, side);
      // The map's bump: where the object went relative to the track, plus a sub-cell error.
      std::vector<float> map(kSide * kSide);
      const float height = static_cast<float>(random() % 60) / 10 - 1;
      const float spread = 0.8f + static_cast<float>(random() % 30) / 10;
      float cellX = 8, cellY = 8;
      if (alive) {
        const float perCell = t.inW * kNetStride / kInstanceSize;
        cellX = 8 + (ox - t.face.x) / perCell + static_cast<float>(int(random() % 11) - 5) / 10;
        cellY = 8 + (oy - t.face.y) / perCell + static_cast<float>(int(random() % 11) - 5) / 10;
      }
      for (int r = 0; r < kSide; ++r) {
        for (int c = 0; c < kSide; ++c) {
          const float d2 = (r - cellY) * (r - cellY) + (c - cellX) * (c - cellX);
          const float noise = static_cast<float>(int(random() % 41) - 20) / 100;
          map[r * kSide + c] = height * std::exp(-d2 / (2 * spread * spread)) - 2 + noise;
        }
      }
      // The map as the network hands it over, in half precision.
      std::vector<float> halves(map.size());
      for (size_t i = 0; i < map.size(); ++i) {
        halves[i] = static_cast<float>(static_cast<_Float16>(map[i]));
      }
      ASSERT_EQ(
          bench.Frame({detection}, [&](uint32_t r, uint32_t c) { return map[r * kSide + c]; }), 0);
      ASSERT_EQ(bench.ranDetector(), counter == 0);
      if (counter == 0) {
        // Matched, or born afresh: the track takes the detection's box and a new template.
        if (!alive) {
          t = Track{};
        }
        t.face = detection;
        t.misses = 0;
        alive = TakeTemplate(t);
        anchored += alive ? 1 : 0;
      } else if (alive) {
        PlaceSearch(t);
        alive = Follow(t, halves, counter);
        lost += alive ? 0 : 1;
        moved += alive ? 1 : 0;
      }
      const std::vector<AcFace> reported = bench.Reported();
      ASSERT_EQ(reported.size(), alive ? 1u : 0u);
      if (alive) {
        EXPECT_NEAR(reported[0].x, t.face.x, 2e-2);
        EXPECT_NEAR(reported[0].y, t.face.y, 2e-2);
        EXPECT_NEAR(reported[0].w, side, 1e-3);
        EXPECT_NEAR(reported[0].h, side, 1e-3);
        EXPECT_EQ(reported[0].confidence, confidence);
        if (counter == 0) {
          EXPECT_FLOAT_EQ(reported[0].x, ox);
          EXPECT_FLOAT_EQ(reported[0].y, oy);
        }
        const AcTrkObject& track = bench.state().tracks[0];
        EXPECT_NEAR(track.exemplarW, t.exSide, 1e-3);
        EXPECT_NEAR(track.exemplarX, t.exX, 1e-3);
        EXPECT_NEAR(track.exemplarY, t.exY, 1e-3);
        if (counter != 0) {
          EXPECT_NEAR(track.padLeft, t.padLeft, 1e-3);
          EXPECT_NEAR(track.padTop, t.padTop, 1e-3);
        }
        t.face = reported[0];  // carry on from the tracker's own box, not a drifted copy
      }
      ox += vx;
      oy += vy;
    }
  }
  EXPECT_GT(moved, 300u);
  EXPECT_GT(anchored, 150u);
  EXPECT_GT(lost, 5u);
}

}  // namespace
}  // namespace irisk
