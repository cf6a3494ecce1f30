// The face post-processing against a second implementation written here from the rules alone:
// plain dense layers over weights this file packs itself, the angles of a rotation, the box of a
// cell, and a decoder (sort, suppression, selection with the field of view, tracking and the
// smoothing filters) run side by side with the library's over generated frames. Nothing here
// calls the library's helpers; the reference shares only the record layouts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "irisk/faces/detector/fd_post_proc.h"

namespace irisk {
namespace {

// ---- Packing of a dense layer (N outputs, K inputs) for the matrix-vector kernel. ----

/// Appends panel [o, o + width) of `w` (row-major N x K) in the kernel's order.
void PackPanel(const std::vector<float>& w, uint32_t K, uint32_t o, uint32_t width,
               std::vector<float>* out) {
  // Weights come in row-major, one row per output; n is the output and k the input. The size_t
  // cast keeps the index product from wrapping at 32 bits.
  auto at = [&](uint32_t n, uint32_t k) { return w[static_cast<size_t>(n) * K + k]; };
  auto inputMajor = [&](uint32_t k0, uint32_t k1, uint32_t n0, uint32_t n1) {
    for (uint32_t k = k0; k < k1; ++k)
      for (uint32_t n = n0; n < n1; ++n)
        out->push_back(at(o + n, k));
  };
  // Here one output's run of inputs lies together, while inputMajor puts all the outputs of one
  // input side by side.
  auto outputMajor = [&](uint32_t k0, uint32_t k1) {
    for (uint32_t n = 0; n < width; ++n)
      for (uint32_t k = k0; k < k1; ++k)
        out->push_back(at(o + n, k));
  };
  if (width == 16 || width == 4 || width == 1) {
    inputMajor(0, K, 0, width);
  } else if (width == 8) {
    // Inputs go in blocks of four, each block split into outputs 0-3 and then 4-7. With K = 6 that
    // is 16 floats, 16 floats, then inputs 4 and 5 with all eight outputs together.
    uint32_t k = 0;
    for (; k + 4 <= K; k += 4) {
      inputMajor(k, k + 4, 0, 4);
      inputMajor(k, k + 4, 4, 8);
    }
    inputMajor(k, K, 0, 8);
  } else {  // 3 or 2 wide
    // Whole blocks of four inputs come first, then at most one pair, then at most one single
    // input. K = 7 splits as 4 + 2 + 1; K = 50 as twelve fours and a pair.
    uint32_t k = 0;
    for (; k + 4 <= K; k += 4)
      outputMajor(k, k + 4);
    if (k + 2 <= K) {
      outputMajor(k, k + 2);
      k += 2;
    }
    if (k < K)
      outputMajor(k, K);
  }
}

// Cuts the outputs into panels of 16, then at most one of 8, one of 4 and a last one of 1 to 3. So
// 50 outputs give 16 + 16 + 16 + 2 and 9 give 8 + 1. Each weight is written exactly once, so the
// result holds N x K floats.
std::vector<float> Pack(const std::vector<float>& w, uint32_t N, uint32_t K) {
  std::vector<float> out;
  uint32_t o = 0;
  while (N - o >= 16) {
    PackPanel(w, K, o, 16, &out);
    o += 16;
  }
  // Fewer than 16 outputs are left here, so each of these widths can occur only once.
  for (uint32_t width : {8u, 4u}) {
    if (N - o >= width) {
      PackPanel(w, K, o, width, &out);
      o += width;
    }
  }
  if (o < N)
    PackPanel(w, K, o, N - o, &out);
  return out;
}

// The plain form of a layer: Apply reads w row by row in doubles, so it doesn't depend on the
// panel order that Pack produces for the library. x must hold at least k values.
struct Layer {
  uint32_t n, k;
  std::vector<float> w;  // row-major n x k
  std::vector<float> b;
  std::vector<double> Apply(const std::vector<double>& x, bool relu) const {
    std::vector<double> y(n);
    for (uint32_t i = 0; i < n; ++i) {
      double s = b[i];
      for (uint32_t j = 0; j < k; ++j)
        s += static_cast<double>(w[i * k + j]) * x[j];
      y[i] = relu ? std::max(0.0, s) : s;
    }
    return y;
  }
};

// Weights are drawn before biases, and all layers share one generator, so changing the order or
// number of draws changes every later layer of the test.
Layer RandomLayer(std::mt19937* g, uint32_t n, uint32_t k, float spread) {
  std::uniform_real_distribution<float> u(-spread, spread);
  Layer l{n, k, std::vector<float>(n * k), std::vector<float>(n)};
  for (float& v : l.w)
    v = u(*g);
  for (float& v : l.b)
    v = u(*g) * 4;  // enough bias that some units stay above zero
  return l;
}

// Starts from the synthetic configuration; each test overwrites the weights or biases it needs in
// config before calling Start.
struct PostProc {
  PostProc() : config(new FwDetectorFdPostProcConfig), state(kFdStateBytes / 8 + 1) {
    fwDetectorFdSyntheticConfig(config.get());
  }
  bool Start() {
    return post.start(config.get(), nullptr,
                      reinterpret_cast<FwDetectorFdPostProcState*>(state.data()), true,
                      sCIspFwDetectorFdFov{}, 2);
  }
  std::unique_ptr<FwDetectorFdPostProcConfig> config;
  // Words of 64 bits give the state its 8-byte alignment, and the extra word covers the remainder
  // when kFdStateBytes is not a multiple of 8.
  std::vector<uint64_t> state;
  FwDetectorFdPostProcFdSimple post;
};

// Copies the whole packed vector without a bound, so the target array must have room for N x K
// floats of its layer.
void Store(float* to, const std::vector<float>& packed) {
  std::memcpy(to, packed.data(), packed.size() * sizeof(float));
}

TEST(FdReference, PoseAndDistanceNetworksAgreeWithPlainLayers) {
  std::mt19937 g(60);
  for (int trial = 0; trial < 4; ++trial) {
    PostProc p;
    // Each layer's input count is the output count of the one before: 512 to 64, 128, 128 and 9
    // for the pose, 512 to 50, 50 and 1 for the distance. The braces guarantee that the layers are
    // drawn from left to right.
    const Layer pose[4] = {RandomLayer(&g, 64, 512, 0.08f), RandomLayer(&g, 128, 64, 0.2f),
                           RandomLayer(&g, 128, 128, 0.15f), RandomLayer(&g, 9, 128, 0.15f)};
    const Layer dist[3] = {RandomLayer(&g, 50, 512, 0.08f), RandomLayer(&g, 50, 50, 0.2f),
                           RandomLayer(&g, 1, 50, 0.2f)};
    Store(p.config->pose1, Pack(pose[0].w, 64, 512));
    Store(p.config->pose2, Pack(pose[1].w, 128, 64));
    Store(p.config->pose3, Pack(pose[2].w, 128, 128));
    Store(p.config->pose4, Pack(pose[3].w, 9, 128));
    Store(p.config->distance1, Pack(dist[0].w, 50, 512));
    Store(p.config->distance2, Pack(dist[1].w, 50, 50));
    // With a single output the packed order equals the row order, so this layer needs no packing.
    std::memcpy(p.config->distance3, dist[2].w.data(), 50 * sizeof(float));
    ASSERT_TRUE(p.Start());

    // All biases of a network form one block in layer order: 64 + 128 + 128 + 9 = 329 for the pose
    // and 50 + 50 + 1 = 101 for the distance.
    std::vector<float> poseBias, distBias;
    for (const Layer& l : pose)
      poseBias.insert(poseBias.end(), l.b.begin(), l.b.end());
    for (const Layer& l : dist)
      distBias.insert(distBias.end(), l.b.begin(), l.b.end());
    ASSERT_EQ(poseBias.size(), 329u);
    ASSERT_EQ(distBias.size(), 101u);

    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<float> f(512);
    for (float& v : f)
      v = trial == 0 ? 0.0f : u(g);  // all-zero features: biases only
    std::vector<double> x(f.begin(), f.end());

    p.post.poseDCNFeedForward(fwDetectorFloatView(f.data(), 1, 512),
                              fwDetectorFloatView(poseBias.data(), 1, 329));
    // Hidden layers clamp negatives to zero; the last one stays linear, since rotation entries and
    // the distance output may be negative.
    std::vector<double> r = x;
    for (int i = 0; i < 4; ++i)
      r = pose[i].Apply(r, i < 3);
    const auto* got = static_cast<const float*>(p.post.poseOutput.data);
    // The tolerance is absolute near zero and grows with the value: 1e-4 at 0, 1.1e-3 at 10.
    for (int i = 0; i < 9; ++i)
      EXPECT_NEAR(got[i], r[i], 1e-4 * (1 + std::fabs(r[i]))) << "trial " << trial << " R" << i;

    std::vector<double> d = x;
    for (int i = 0; i < 3; ++i)
      d = dist[i].Apply(d, i < 2);
    const float z = p.post.zDCNFeedForward(fwDetectorFloatView(f.data(), 1, 512),
                                           fwDetectorFloatView(distBias.data(), 1, 101));
    EXPECT_NEAR(z, d[0], 1e-4 * (1 + std::fabs(d[0]))) << "trial " << trial;
  }
}

// ---- Angles and box of a candidate. ----

struct Angles {
  double aboutX, aboutY, inPlane;  // degrees
};

Angles AnglesOf(const double R[9]) {
  // In Rotation's layout R6 is minus the sine of the pitch. Near R6 = -1 or 1 the cosine vanishes,
  // R0, R3, R7 and R8 carry no angle, and only a combination of the other two angles is left. The
  // in-plane angle is then set to 0 and the rest is read from R1 and R2.
  const double deg = 180.0 / M_PI;
  if (std::fabs(R[6] + 1) <= 1.001e-5)
    return {std::atan2(R[1], R[2]) * deg, 90.0, 0.0};
  if (std::fabs(R[6] - 1) <= 1.001e-5)
    return {std::atan2(-R[1], -R[2]) * deg, -90.0, 0.0};
  // The arcsine keeps p within -90 to 90 degrees, so c is positive here and dividing by it leaves
  // the quadrants of both atan2 calls unchanged.
  const double p = -std::asin(R[6]);
  const double c = std::cos(p);
  return {std::atan2(R[7] / c, R[8] / c) * deg, p * deg, std::atan2(R[3] / c, R[0] / c) * deg};
}

uint32_t OrientationOf(double a) {
  // This test comes first because 170 would also pass the one for 45. The bounds are strict: 45
  // gives 1, 135 gives 2, -135 gives 3.
  if (a < -135 || a > 135)
    return 4;
  if (a > 45)
    return 2;
  if (a < -45)
    return 3;
  return 1;
}

/// The rotation Rz(yaw) Ry(pitch) Rx(roll), row-major.
void Rotation(double roll, double pitch, double yaw, double R[9]) {
  const double cr = std::cos(roll), sr = std::sin(roll), cp = std::cos(pitch), sp = std::sin(pitch),
               cy = std::cos(yaw), sy = std::sin(yaw);
  const double m[9] = {cy * cp,
                       cy * sp * sr - sy * cr,
                       cy * sp * cr + sy * sr,
                       sy * cp,
                       sy * sp * sr + cy * cr,
                       sy * sp * cr - cy * sr,
                       -sp,
                       cp * sr,
                       cp * cr};
  std::copy(m, m + 9, R);
}

TEST(FdReference, CandidateAnglesBoxAndDistanceFollowTheCell) {
  struct Case {
    double R[9];
  };
  std::vector<Case> cases;
  auto add = [&](double roll, double pitch, double yaw) {
    Case c;
    Rotation(roll, pitch, yaw, c.R);
    cases.push_back(c);
  };
  // These in-plane angles reach all four orientations: 0 and 30 give 1, 60 and 120 give 2, -60
  // gives 3, -150 and 179 give 4.
  for (double yaw : {0.0, 30.0, 60.0, -60.0, 120.0, -150.0, 179.0})
    add(0.2, -0.3, yaw * M_PI / 180);
  add(1.0, 0.5, -2.0);
  add(-2.5, 1.2, 2.9);
  // R6 exactly -1 and 1, just inside and just outside the tolerance of the gimbal test.
  cases.push_back({{0, 0.6, 0.8, 0, 0.8, -0.6, -1, 0, 0}});
  // At R6 = 1 the signs flip: atan2(0.6, -0.8) gives 143.13 degrees about x, with -90 about y and
  // 0 in plane.
  cases.push_back({{0, -0.6, 0.8, 0, 0.8, 0.6, 1, 0, 0}});
  cases.push_back({{0.003, 0.6, 0.8, 0, 0.8, -0.6, -1 + 5e-6, 0, 0.003}});
  // Here R6 is 4e-5 away from -1, outside the tolerance, so the general formula applies: about
  // 89.49 degrees about y instead of exactly 90.
  cases.push_back({{0.006, 0.6, 0.8, 0, 0.8, -0.6, -1 + 4e-5, 0.01, 0.006}});

  std::mt19937 g(61);
  std::uniform_real_distribution<float> off(-12, 12), size(20, 90), zs(0.1f, 1.5f);
  std::uniform_int_distribution<uint32_t> row(0, 7), col(0, 6);
  for (const Case& c : cases) {
    PostProc p;
    // The pose network's first three layers give zeros, so the rotation is the last biases; the
    // distance is the last distance bias; the box offsets and size are the head's biases.
    std::memset(p.config->pose4, 0, sizeof p.config->pose4);
    std::memset(p.config->distance3, 0, sizeof p.config->distance3);
    float* bias = p.config->biases;
    const float dx = off(g), dy = off(g), w = size(g), h = size(g), zm = zs(g);
    // The first four head biases are the box centre's offset from the cell centre and the box
    // size, in network input pixels.
    bias[0] = dx;
    bias[1] = dy;
    bias[2] = w;
    bias[3] = h;
    for (int i = 0; i < 9; ++i)
      bias[6 + 64 + 128 + 128 + i] = static_cast<float>(c.R[i]);
    // The distance biases follow 6 head and 329 pose biases; index 100 among them is the single
    // output of the last distance layer.
    bias[6 + 329 + 100] = zm;
    ASSERT_TRUE(p.Start());

    const uint32_t t = row(g), k = col(g);
    std::vector<uint8_t> net(kFdNetOutputRows * 7, 0);
    net[t * 7 + k] = 255;
    FwDetectorBuffer b{};
    b.data = net.data();
    b.height = kFdNetOutputRows;
    b.width = 7;
    b.rowBytes = 7;
    b.pixelFormat = kFwDetectorUnsigned8;
    sCIspFwDetectorFDResults r{};
    ASSERT_TRUE(p.post.process(b, 0, 0, &r));
    ASSERT_GE(r.numFaces, 1u);
    const sCIspFwDetectorFace& f = r.faces[0];

    double R[9];
    for (int i = 0; i < 9; ++i)
      R[i] = static_cast<float>(c.R[i]);  // as the network gives it
    // The reference starts from the rotation rounded to float, because near the gimbal limits a
    // rounding step in R6 moves the angles noticeably.
    const Angles a = AnglesOf(R);
    EXPECT_NEAR(f.pose[0], a.aboutX, 1e-3);
    EXPECT_NEAR(f.pose[1], a.aboutY, 1e-3);
    EXPECT_NEAR(f.pose[2], a.inPlane, 1e-3);
    EXPECT_EQ(f.orientation, OrientationOf(a.inPlane));

    // The smaller of the two ratios, 256 / 1312 = 0.19512, maps the image into the network input,
    // and dividing by it maps back. For k = 2, dx = 4 and w = 40 the centre is at 79 and the left
    // edge at 59, which is 302.4 in the image.
    const double s = std::min(216.0 / 1104, 256.0 / 1312);
    EXPECT_NEAR(f.x, (30.0 * k + 15 + dx - w / 2.0) / s, 2e-3);
    EXPECT_NEAR(f.y, (32.0 * t + 16 + dy - h / 2.0) / s, 2e-3);
    EXPECT_NEAR(f.width, w / s, 2e-3);
    EXPECT_NEAR(f.height, h / s, 2e-3);
    EXPECT_NEAR(f.z, zm * 1000.0, 1e-2);
    EXPECT_EQ(f.isNew, 1);  // single-frame mode
  }
}

// ---- The decoder. ----

/// Area of the box inside the circle, by integrating the chord over x (Simpson's rule).
double BoxInCircle(double x, double y, double w, double h, double cx, double cy, double r) {
  // Only the part of the box within the circle's width is integrated. A box beside the circle or
  // without positive width leaves an empty range and an area of 0.
  const double a = std::max(x, cx - r), b = std::min(x + w, cx + r);
  if (a >= b)
    return 0;
  auto chord = [&](double u) {
    // At the ends of the circle rounding can make this slightly negative, which would turn the
    // square root into NaN.
    const double d = r * r - (u - cx) * (u - cx);
    if (d <= 0)
      return 0.0;
    const double half = std::sqrt(d);
    return std::max(0.0, std::min(y + h, cy + half) - std::max(y, cy - half));
  };
  // Simpson's rule needs an even number of steps; the weights run 1, 4, 2, 4, ..., 4, 1.
  const int n = 4000;
  const double step = (b - a) / n;
  double sum = chord(a) + chord(b);
  for (int i = 1; i < n; ++i)
    sum += chord(a + i * step) * (i % 2 ? 4 : 2);
  return sum * step / 3;
}

// Double exponential smoothing with both factors one half. State 0 means no sample, 1 one sample,
// 2 more than one; setting state to 0 is enough to restart, as Step then overwrites level and
// trend.
struct Smoother {
  float level = 0, trend = 0;
  uint32_t state = 0;
  float Step(float x) {
    if (state == 0) {
      level = x;
      trend = 0;
      state = 1;
      return x;
    }
    const float s = 0.5f * x + 0.5f * (level + trend);
    // This needs the old level, so it precedes the update. The second sample takes the whole
    // difference as trend, having none to blend with: 400 then 500 gives level 450 and trend 50.
    trend = state == 1 ? s - level : 0.5f * (s - level) + 0.5f * trend;
    state = 2;
    level = s;
    return s;
  }
  float Angle(float x) {
    // The sample is first moved by whole turns to within 180 of the level, so the filter doesn't
    // average across the jump at 180. With level 170 and trend 0, -170 becomes 190, smooths to 180
    // and is returned as -180. After a restart the old level is still read here, but it only picks
    // the turn, which the final wrap removes.
    const float L = level;
    if (x - L > 180) {
      x = static_cast<float>(std::fmod(static_cast<double>(x - L), 360.0)) + L;
      if (x - L > 180)
        x -= 360;
    } else if (L - x > 180) {
      x = L - static_cast<float>(std::fmod(static_cast<double>(L - x), 360.0));
      if (L - x > 180)
        x += 360;
    }
    // Step stores the unwrapped value in level; only the returned angle is wrapped.
    const float s = Step(x);
    if (s + 180 >= 360)
      return static_cast<float>(std::fmod(static_cast<double>(s + 180), 360.0)) - 180;
    if (s < -180)
      return 180 - static_cast<float>(std::fmod(static_cast<double>(-180 - s), 360.0));
    return s;
  }
};

struct Box {
  float x, y, w, h, score;
};

bool Overlap(const sCIspFwDetectorFace& a, const sCIspFwDetectorFace& b) {
  // Both limits include equality. Two boxes of 120 x 140 overlap with centres up to 160 apart
  // across and 140 down.
  return std::fabs((a.x + a.width / 2) - (b.x + b.width / 2)) <= (a.width + b.width) / 1.5f &&
         std::fabs((a.y + a.height / 2) - (b.y + b.height / 2)) <= (a.height + b.height) * 0.5f;
}

// Holds the track between frames: the last selected face, its time and four filters. Run must see
// frames in the same order as the library's decoder, since each result depends on the state left
// by the earlier ones.
struct ReferenceDecoder {
  float W = 1104, H = 1312, select = 0.5f, sensitive = 0.3f;
  double fovX = 0, fovY = 0, fovR = 0;
  bool singleFrame = false;
  bool hasPrevious = false;
  sCIspFwDetectorFace previous{};
  uint64_t previousTime = 0, elapsed = 0;
  Smoother p0, p1, roll, z;

  void Clear() {
    hasPrevious = false;
    elapsed = 0;
    // The previous face may keep its old contents, because Run reads it only while hasPrevious is
    // set.
    p0.state = p1.state = roll.state = z.state = 0;
  }
  bool Passes(const sCIspFwDetectorFace& f, float threshold) const {
    // At least one pixel of the box must lie in the image: x = 1103 fails for a width of 1104,
    // while x = -49 with a box width of 50 passes. Writing the test as a negated conjunction also
    // rejects NaN.
    if (!(f.score >= threshold && f.width > 0 && f.height > 0 && f.x < W - 1 && f.y < H - 1 &&
          f.x + f.width - 1 >= 0 && f.y + f.height - 1 >= 0))
      return false;
    return fovR <= 0 ||
           BoxInCircle(f.x, f.y, f.width, f.height, fovX, fovY, fovR) >= f.width * f.height / 2.0;
  }
  // Returns the index of the first face that passes, or -1, but counts all that pass. Run hands
  // the faces over by falling score, so the first is also the best. The count restarts per call,
  // so a second selection replaces the first one's count.
  int Select(const std::vector<sCIspFwDetectorFace>& faces, float threshold, uint32_t* n) const {
    int chosen = -1;
    *n = 0;
    for (size_t i = 0; i < faces.size(); ++i) {
      if (Passes(faces[i], threshold)) {
        ++*n;
        if (chosen < 0)
          chosen = static_cast<int>(i);
      }
    }
    return chosen;
  }
  void Run(std::vector<sCIspFwDetectorFace> c, uint64_t time, uint32_t sensitivity,
           std::vector<sCIspFwDetectorFace>* out, uint32_t* numSelectable) {
    out->clear();
    *numSelectable = 0;
    // A frame without candidates returns before any state is touched, so the track survives it;
    // candidates of which none passes end the track further down.
    if (c.empty())
      return;
    std::stable_sort(c.begin(), c.end(),
                     [](const auto& a, const auto& b) { return a.score > b.score; });
    for (const auto& cand : c) {
      // At most 16 faces are kept, the strongest ones, as the list is sorted by then. A candidate
      // is compared only with kept faces, so one that was suppressed doesn't suppress others.
      if (out->size() == 16)
        break;
      bool over = false;
      for (const auto& k : *out)
        over = over || Overlap(cand, k);
      if (!over)
        out->push_back(cand);
    }
    int s = Select(*out, select, numSelectable);
    if (sensitivity == 1 && s < 0)
      s = Select(*out, sensitive, numSelectable);
    if (s < 0) {
      Clear();
      return;
    }
    // A reference into the output list, so the smoothing below changes the face the caller
    // receives.
    sCIspFwDetectorFace& f = (*out)[s];
    f.selected = 1;
    if (singleFrame) {
      f.isNew = 1;
      return;
    }
    if (hasPrevious) {
      // The subtraction is unsigned: a time earlier than the previous one wraps to a huge gap and
      // restarts the track. A gap of exactly 600000 still continues it.
      elapsed = time - previousTime;
      if (elapsed > 600000 || !Overlap(f, previous)) {
        elapsed = 0;
        p0.state = p1.state = roll.state = z.state = 0;
        f.isNew = 1;
      }
    } else {
      // The filters need no reset here: hasPrevious is false only before the first track or after
      // Clear, and both leave their states at 0.
      elapsed = 0;
      f.isNew = 1;
    }
    f.pose[0] = p0.Step(f.pose[0]);
    f.pose[1] = p1.Step(f.pose[1]);
    f.pose[2] = roll.Angle(f.pose[2]);
    f.z = z.Step(f.z);
    // The orientation follows the smoothed roll, so it must come after the filter and can differ
    // from the candidate's own value.
    f.orientation = OrientationOf(f.pose[2]);
    previous = f;
    previousTime = time;
    hasPrevious = true;
  }
};

TEST(FdReference, DecoderAgreesWithTheReferenceOverGeneratedFrames) {
  std::mt19937 g(62);
  // Sizes start below zero so that some boxes have no area: selection must reject them, yet they
  // still take part in sorting and suppression.
  std::uniform_real_distribution<float> pos(-60, 1150), size(-5, 260), score(0.2f, 1.0f),
      angle(-200, 200), zv(150, 900), drift(-40, 40), unit(0, 1);
  std::uniform_int_distribution<int> count(0, 20);
  // The gaps lie on both sides of the tracking limit, with 600000 and 600001 as its exact edge.
  const uint64_t gaps[] = {1, 33333, 600000, 600001, 2000000};
  for (int run = 0; run < 40; ++run) {
    FwDetectorFdDecoder d;
    uint32_t kept[16];
    d.keptIndices = kept;
    d.imageWidth = 1104;
    d.imageHeight = 1312;
    // These settings must equal the defaults of ReferenceDecoder, or the two would select by
    // different rules.
    d.selectThreshold = 0.5f;
    d.sensitiveSelectThreshold = 0.3f;
    ReferenceDecoder ref;
    // Runs 9, 19, 29 and 39 use single-frame mode; runs 1, 4, 7 and so on use the field of view.
    ref.singleFrame = d.singleFrameMode = run % 10 == 9;
    if (run % 3 == 1) {
      d.fov = {552, 656, 400};
      ref.fovX = 552, ref.fovY = 656, ref.fovR = 400;
    }
    uint64_t time = 0;
    float anchorX = pos(g), anchorY = pos(g), anchorRoll = angle(g);
    for (int frame = 0; frame < 30; ++frame) {
      time += gaps[std::uniform_int_distribution<int>(0, 4)(g)];
      std::vector<sCIspFwDetectorFace> faces(count(g));
      for (size_t i = 0; i < faces.size(); ++i) {
        sCIspFwDetectorFace& f = faces[i];
        f = {};
        // Half the candidates stay near a moving face so the track goes on; the rest scatter.
        const bool nearby = i < 2;
        // Only the first two candidates follow the anchor. Between consecutive frames such a box
        // moves at most 40 + 40 + 20 = 100 each way, within the overlap limits of 160 and 140 for
        // its size.
        f.x = nearby ? anchorX + drift(g) : pos(g);
        f.y = nearby ? anchorY + drift(g) : pos(g);
        f.width = nearby ? 120 : size(g);
        f.height = nearby ? 140 : size(g);
        f.score = score(g) + static_cast<float>(i) * 1e-6f;  // distinct scores
        f.pose[0] = angle(g) / 4;
        f.pose[1] = angle(g) / 4;
        f.pose[2] = nearby ? anchorRoll + drift(g) : angle(g);
        f.z = zv(g);
        f.orientation = OrientationOf(f.pose[2]);
        // A box whose share inside the circle is too near one half is left out: the reference's
        // area is a numeric one.
        if (ref.fovR > 0) {
          // Near one half a small numeric difference would flip the selection, and from there the
          // two tracks would drift apart. The box is widened by 7 to move its share, so the number
          // of candidates stays the same. For 120 x 140 the margin is 16.8.
          const double in = BoxInCircle(f.x, f.y, f.width, f.height, 552, 656, 400);
          if (f.width > 0 && f.height > 0 &&
              std::fabs(in - f.width * f.height / 2.0) < 1e-3 * f.width * f.height)
            f.width += 7;
        }
      }
      anchorX += drift(g) / 2;
      anchorY += drift(g) / 2;
      // The roll anchor wanders without being wrapped, so samples beyond 180 degrees reach the
      // angle filter's unwrapping.
      anchorRoll += drift(g);
      const uint32_t sensitivity = unit(g) < 0.3f ? 1 : 0;

      std::vector<sCIspFwDetectorFace> want;
      uint32_t wantSelectable;
      // The reference runs first and on its own copy, so both start from the same candidates
      // whatever process does to the array.
      ref.Run(faces, time, sensitivity, &want, &wantSelectable);

      sCIspFwDetectorFDResults r{};
      float used;
      ASSERT_TRUE(d.process({}, faces.data(), static_cast<uint32_t>(faces.size()), time,
                            sensitivity, &r, &used));
      SCOPED_TRACE(testing::Message() << "run " << run << " frame " << frame);
      // Stops the test on a mismatch, since the loop below indexes both lists by the reference's
      // length.
      ASSERT_EQ(r.numFaces, want.size());
      EXPECT_EQ(r.numSelectable, wantSelectable);
      for (size_t i = 0; i < want.size(); ++i) {
        const sCIspFwDetectorFace& a = r.faces[i];
        const sCIspFwDetectorFace& b = want[i];
        // Values passed through unchanged are compared exactly; pose and distance have gone
        // through the filters and get a tolerance.
        EXPECT_EQ(a.score, b.score) << i;
        EXPECT_EQ(a.x, b.x) << i;
        EXPECT_EQ(a.y, b.y) << i;
        EXPECT_EQ(a.selected, b.selected) << i;
        EXPECT_EQ(a.isNew, b.isNew) << i;
        EXPECT_EQ(a.orientation, b.orientation) << i;
        for (int j = 0; j < 3; ++j)
          EXPECT_NEAR(a.pose[j], b.pose[j], 1e-3) << i << " pose " << j;
        EXPECT_NEAR(a.z, b.z, 1e-3) << i;
      }
      // Comparing the state after each frame, empty ones included, shows a divergence where it
      // arises and not only when a later face is affected.
      EXPECT_EQ(d.hasPrevious, ref.hasPrevious);
      EXPECT_EQ(d.elapsed, ref.elapsed);
    }
  }
}

}  // namespace
}  // namespace irisk
