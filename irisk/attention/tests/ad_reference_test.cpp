// Second, separately written judges of the landmark and occlusion decoding and of the engagement
// bits. Each judge is built from the rules alone: its own decoding, peak search, closing, sampling
// and grid placement, and the engagement limits as tables. The object under test is driven over
// generated heat maps and faces and compared field by field.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "irisk/attention/tests/ad_post_proc_fixture.h"

namespace irisk {
namespace {

// ---------------------------------------------------------------------------------------------
// Landmarks and occlusion.

struct Pt {
  double x, y, v;
};

struct LoExpected {
  Pt points[7];
  bool occluded;
  double scores[4];  // A, B, D, C
  double grid[144];
  bool gridWritten;
  uint32_t status;
  // Bits whose score lies too near its threshold for two float evaluations to agree on.
  uint32_t undecided;
};

struct LoInput {
  bool isFloat;
  std::vector<int8_t> q;      // [channel][row][column], 8 x 16 x 16
  std::vector<float> logits;  // [row][column][channel], 16 x 16 x 8
  float rangeMin, rangeMax, threshold;
  int16_t cropX, cropY;
  uint16_t cropW, cropH;
  uint32_t orientation;
};

// Heat map value of landmark position (row, column) and channel, after decoding.
using Heat = std::vector<float>;  // [row][column][channel]

Heat Decode(const LoInput& in) {
  Heat h(16 * 16 * 8);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c)
      for (int m = 0; m < 8; ++m) {
        const float logit =
            in.isFloat ? in.logits[(r * 16 + c) * 8 + m]
                       : in.q[(m * 16 + r) * 16 + c] * (in.rangeMax - in.rangeMin) / 255.0f;
        h[(r * 16 + c) * 8 + m] = 1.0f / (1.0f + std::exp(-logit));
      }
  return h;
}

// Bilinear sample of the 12 x 12 view at fractions (x, y); edge cells held.
double Sample(const Heat& h, double x, double y) {
  const int n = 12;
  auto cell = [](double f) { return std::clamp(f * n - 0.5, 0.0, n - 1.0); };
  const double u = cell(x), v = cell(y);
  const int i = std::min(static_cast<int>(u), n - 2);
  const int j = std::min(static_cast<int>(v), n - 2);
  const double fx = u - i, fy = v - j;
  // View position (p, q) is heat map row 2 + q, column 2 + p, channel 7.
  auto at = [&](int p, int q) { return double(h[((2 + q) * 16 + 2 + p) * 8 + 7]); };
  return (1 - fx) * (1 - fy) * at(i, j) + fx * (1 - fy) * at(i + 1, j) +
         (1 - fx) * fy * at(i, j + 1) + fx * fy * at(i + 1, j + 1);
}

LoExpected Judge(const LoInput& in) {
  LoExpected e{};
  Heat h = Decode(in);
  const double centre[16] = {0.03125, 0.09375, 0.15625, 0.21875, 0.28125, 0.34375,
                             0.40625, 0.46875, 0.53125, 0.59375, 0.65625, 0.71875,
                             0.78125, 0.84375, 0.90625, 0.96875};
  for (int l = 0; l < 7; ++l) {
    int pr = 0, pc = 0;
    float best = -INFINITY;
    for (int i = 0; i < 256; ++i)
      if (h[i * 8 + l] > best) {
        best = h[i * 8 + l];
        pr = i / 16;
        pc = i % 16;
      }
    double s = 0, sx = 0, sy = 0;
    for (int r = std::max(pr - 2, 0); r <= std::min(pr + 2, 15); ++r)
      for (int c = std::max(pc - 2, 0); c <= std::min(pc + 2, 15); ++c) {
        const double p = h[(r * 16 + c) * 8 + l];
        s += p;
        sx += p * centre[c];
        sy += p * centre[r];
      }
    e.points[l] = s < 1e-7 ? Pt{0, 0, 0} : Pt{sx / s, sy / s, 1.0};
  }
  // Landmark mass, closed by a 3 x 3 maximum then minimum with the border repeating its inner
  // neighbour; occlusion where the closed mass is below 0.2 is dropped.
  std::vector<float> mass(256), closed(256);
  for (int i = 0; i < 256; ++i) {
    float sum = 0;
    for (int m = 0; m < 7; ++m)
      sum += std::max(h[i * 8 + m], 0.0f);
    mass[i] = sum;
  }
  auto box = [](const std::vector<float>& a, bool maximum) {
    std::vector<float> b(256);
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c) {
        const int rr = std::clamp(r, 1, 14), cc = std::clamp(c, 1, 14);
        float v = a[rr * 16 + cc];
        for (int i = -1; i <= 1; ++i)
          for (int j = -1; j <= 1; ++j)
            v = maximum ? std::max(v, a[(rr + i) * 16 + cc + j])
                        : std::min(v, a[(rr + i) * 16 + cc + j]);
        b[r * 16 + c] = v;
      }
    return b;
  };
  closed = box(box(mass, true), false);
  for (int i = 0; i < 256; ++i)
    if (closed[i] < 0.2f)
      h[i * 8 + 7] = 0.0f;

  const Pt* p = e.points;
  auto segment = [&](const Pt& a, const Pt& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double ox = -0.5 * dy, oy = 0.5 * dx;
    const double at[6][2] = {{a.x, a.y},
                             {a.x + dx / 3, a.y + dy / 3},
                             {a.x + 2 * dx / 3, a.y + 2 * dy / 3},
                             {b.x, b.y},
                             {a.x + 0.33f * dx + ox, a.y + 0.33f * dy + oy},
                             {a.x + 0.66f * dx + ox, a.y + 0.66f * dy + oy}};
    double sum = 0;
    for (auto& q : at)
      sum += Sample(h, q[0], q[1]);
    return sum / 6;
  };
  const double A = segment(p[2], p[0]);
  const double B = segment(p[1], p[3]);
  double C = 0;
  for (double t : {0.0, 1.0 / 3, 2.0 / 3, 1.0})
    C += Sample(h, p[5].x + t * (p[6].x - p[5].x), p[5].y + t * (p[6].y - p[5].y)) / 4;
  const double step = 1.0 / 12;
  const double D = (Sample(h, p[4].x - step, p[4].y) + Sample(h, p[4].x, p[4].y) +
                    Sample(h, p[4].x + step, p[4].y) + Sample(h, p[4].x, p[4].y - step)) /
                   4;
  const double scores[4] = {A, B, D, C};
  const uint32_t bits[4] = {0x1, 0x2, 0x4, 0x8};
  for (int k = 0; k < 4; ++k) {
    e.scores[k] = scores[k];
    if (scores[k] > in.threshold)
      e.status |= bits[k];
    if (std::fabs(scores[k] - in.threshold) < 1e-5)
      e.undecided |= bits[k];
  }
  e.occluded = e.status != 0;
  if (C > 0.01 && D > 0.01)
    e.status |= 0x10;
  if (std::fabs(C - 0.01) < 1e-5 || std::fabs(D - 0.01) < 1e-5)
    e.undecided |= 0x10;

  // Into the image frame, keeping each point's found flag, and into pixels.
  for (Pt& q : e.points) {
    const double x = q.x, y = q.y;
    if (in.orientation == 2)
      q.x = y, q.y = 1 - x;
    else if (in.orientation == 3)
      q.x = 1 - y, q.y = x;
    else if (in.orientation == 4)
      q.x = 1 - x, q.y = 1 - y;
    q.x = q.x * in.cropW + in.cropX;
    q.y = q.y * in.cropH + in.cropY;
  }

  // The 12 x 12 grid: the upright view turned by the face's orientation.
  e.gridWritten = in.orientation >= 1 && in.orientation <= 4;
  if (e.gridWritten) {
    bool upper = false, near = false;
    for (int r = 0; r < 12; ++r)
      for (int c = 0; c < 12; ++c) {
        const double m = h[((2 + r) * 16 + 2 + c) * 8 + 7];
        int gr = r, gc = c;
        if (in.orientation == 2)
          gr = 11 - c, gc = r;
        else if (in.orientation == 3)
          gr = c, gc = 11 - r;
        else if (in.orientation == 4)
          gr = 11 - r, gc = 11 - c;
        e.grid[gr * 12 + gc] = m;
        if (r < 4) {
          upper = upper || m > 0.9;
          near = near || std::fabs(m - 0.9) < 1e-5;
        }
      }
    if (upper)
      e.status |= 0x20;
    if (near)
      e.undecided |= 0x20;
  }
  return e;
}

// A map with each landmark a blob somewhere in the grid, on a floor low enough that the closed
// mass drops occlusion off the face, and an occlusion channel of patches.
LoInput Generate(std::mt19937& rng, bool isFloat, uint32_t orientation) {
  LoInput in{};
  in.isFloat = isFloat;
  in.q.assign(8 * 256, -128);
  in.logits.assign(256 * 8, -9.0f);
  std::uniform_real_distribution<double> unit(0, 1);
  std::uniform_int_distribution<int> pos(0, 15);
  in.rangeMin = -13.19f;
  in.rangeMax = 13.29f;
  in.threshold = 0.7648f;
  const double scale = (in.rangeMax - in.rangeMin) / 255.0;
  auto put = [&](int m, int r, int c, double logit) {
    in.logits[(r * 16 + c) * 8 + m] = static_cast<float>(logit);
    in.q[(m * 16 + r) * 16 + c] =
        static_cast<int8_t>(std::clamp(std::lround(logit / scale), -128L, 127L));
  };
  for (int m = 0; m < 7; ++m) {
    const int pr = pos(rng), pc = pos(rng);
    const double width = 0.6 + 1.5 * unit(rng);
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c) {
        const double d2 = (r - pr) * (r - pr) + (c - pc) * (c - pc);
        const double logit = -9.0 + 15.0 * std::exp(-d2 / (2 * width * width)) + unit(rng) * 0.3;
        put(m, r, c, logit);
      }
  }
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c)
      put(7, r, c, unit(rng) < 0.5 ? 4.0 * unit(rng) - 2.0 : 6.0 * unit(rng));
  in.cropX = static_cast<int16_t>(std::uniform_int_distribution<int>(-40, 600)(rng));
  in.cropY = static_cast<int16_t>(std::uniform_int_distribution<int>(-40, 600)(rng));
  in.cropW = static_cast<uint16_t>(std::uniform_int_distribution<int>(1, 400)(rng));
  in.cropH = static_cast<uint16_t>(std::uniform_int_distribution<int>(1, 400)(rng));
  in.orientation = orientation;
  return in;
}

TEST(FwDetectorLandmarksReference, GeneratedMapsAgreeInEveryOrientationAndFormat) {
  std::mt19937 rng(2027);
  int compared = 0;
  for (bool isFloat : {false, true}) {
    for (uint32_t orientation : {1u, 2u, 3u, 4u, 5u}) {
      for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(::testing::Message() << (isFloat ? "float" : "8-bit") << " orientation "
                                          << orientation << " trial " << trial);
        const LoInput in = Generate(rng, isFloat, orientation);
        PostFixture f;
        f.post.refineFaceBox = 0;  // the box refinement has its own tests
        f.post.netPixelFormat = isFloat ? 6 : 1;
        f.post.landmarkMin = in.rangeMin;
        f.post.landmarkMax = in.rangeMax;
        f.post.occlusionThreshold = in.threshold;
        // Rows padded past what they hold, so that the decoding must step by rowBytes.
        std::vector<uint8_t> raw;
        FwDetectorBuffer view{};
        if (isFloat) {
          const uint32_t rowBytes = 512 + 64;
          raw.assign(16 * rowBytes, 0xFF);
          for (int r = 0; r < 16; ++r)
            std::memcpy(&raw[r * rowBytes], &in.logits[r * 128], 512);
          view = fwDetectorFloatView(raw.data(), 16, 128);
          view.rowBytes = rowBytes;
        } else {
          raw.assign(128 * 64, 0x55);
          for (int row = 0; row < 128; ++row)
            std::memcpy(&raw[row * 64], &in.q[row * 16], 16);
          view = fwDetectorFloatView(raw.data(), 128, 16);
          view.rowBytes = 64;
          view.pixelFormat = kFwDetectorSigned8;
        }
        sCIspFwDetectorADResults& res = f.results;
        res.cropX = static_cast<uint16_t>(in.cropX);
        res.cropY = static_cast<uint16_t>(in.cropY);
        res.cropWidth = in.cropW;
        res.cropHeight = in.cropH;
        res.loStatus = 0xFFFF0000u;
        std::fill(std::begin(res.grid), std::end(res.grid), -3.0f);
        sCIspFwDetectorFace face = PostFixture::UprightFace();
        face.orientation = orientation;
        ASSERT_TRUE(f.post.postProcessLO(face, &view, 1, res,
                                         static_cast<eCIspFwDetectorFaceOrientation>(orientation)));

        const LoExpected e = Judge(in);
        for (int l = 0; l < 7; ++l) {
          const double tol = 1e-5 * std::max<double>(in.cropW, in.cropH) + 1e-4;
          EXPECT_NEAR(res.landmarks.points[l].x, e.points[l].x, tol) << "landmark " << l;
          EXPECT_NEAR(res.landmarks.points[l].y, e.points[l].y, tol) << "landmark " << l;
          EXPECT_EQ(res.landmarks.points[l].v, e.points[l].v) << "landmark " << l;
        }
        for (int k = 0; k < 4; ++k)
          EXPECT_NEAR(res.occlusion[k], e.scores[k], 1e-5) << "region " << k;
        EXPECT_EQ(res.loStatus & ~e.undecided, e.status & ~e.undecided);
        if ((e.undecided & 0xF) == 0) {
          EXPECT_EQ(res.occluded, e.occluded ? 1 : 0);
        }
        for (int i = 0; i < 144; ++i)
          ASSERT_NEAR(res.grid[i], e.gridWritten ? e.grid[i] : -3.0, 1e-5) << "grid " << i;
        ++compared;
      }
    }
  }
  EXPECT_EQ(compared, 600);
}

// ---------------------------------------------------------------------------------------------
// Engagement.

struct Engagement {
  uint32_t status;
  bool engaged;
  uint8_t attentive;
};

bool In(uint32_t id, std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
  for (auto [lo, hi] : ranges)
    if (id >= lo && id <= hi)
      return true;
  return false;
}

Engagement JudgeEngagement(uint32_t platform, const sCIspFwDetectorFace& face, bool occluded,
                           uint8_t attentive, uint32_t frameArg, bool tight) {
  const bool groupA = In(platform, {{5, 18}, {24, 25}});
  const bool groupB = In(platform, {{1, 4}, {19, 23}, {26, 26}});
  double nearLimit = 200, farLimit = 600;
  if (groupA) {
    nearLimit = tight ? 250 : 200;
    farLimit = tight ? 500 : 600;
  } else if (groupB) {
    nearLimit = tight ? 250 : 200;
    farLimit = tight ? 500 : 650;
  }
  double pitchLow;
  if (tight)
    pitchLow = -45;
  else if (In(platform, {{5, 18}}))
    pitchLow = -45;
  else if (In(platform, {{19, 23}}))
    pitchLow = -55;
  else if (In(platform, {{24, 25}}))
    pitchLow = -45;
  else
    pitchLow = -55;

  uint32_t status = face.selected ? 0 : 0x1;
  if (occluded)
    status |= 0x20;
  if (face.z < nearLimit)
    status |= 0x2;
  else if (face.z > farLimit)
    status |= 0x4;
  if (groupB && face.orientation != 1)
    status |= 0x8;
  if (attentive == 0)
    status |= 0x10;
  const bool offPose =
      !(face.pose[1] >= -25 && face.pose[1] <= 25) || face.pose[0] < pitchLow || face.pose[0] > 5;
  if (offPose) {
    status |= 0x8;
    if (groupA && (frameArg & 1) == 0)
      attentive = 0;
  }
  return {status, (status & (tight ? 0x3Fu : 0x1Fu)) == 0, attentive};
}

TEST(FwDetectorEngagementReference, EveryPlatformAgreesOverTheLimits) {
  PostFixture f;
  const float distances[] = {NAN, 150, 199.9f, 200, 225, 250, 499, 500,
                             501, 599, 600,    601, 640, 650, 651, 900};
  const float poses[][2] = {{0, 0},      {-44.9f, 0}, {-45, 0},     {-45.1f, 0}, {-50, 0},
                            {-55, 0},    {-55.1f, 0}, {5, 0},       {5.1f, 0},   {0, 25},
                            {0, 25.01f}, {0, -25},    {0, -25.01f}, {NAN, 0}};
  int cases = 0;
  for (uint32_t platform = 0; platform <= 28; ++platform) {
    f.post.platformId = static_cast<SysPlatformId>(platform);
    for (uint32_t frameArg = 0; frameArg < 4; ++frameArg) {
      const bool tight = (frameArg & 2) != 0;
      for (uint8_t selected : {0, 1})
        for (float z : distances)
          for (auto& pose : poses)
            for (uint32_t orientation : {1u, 3u})
              for (uint8_t occluded : {0, 1})
                for (uint8_t attentive : {0, 1}) {
                  sCIspFwDetectorFace face = PostFixture::UprightFace();
                  face.selected = selected;
                  face.z = z;
                  face.pose[0] = pose[0];
                  face.pose[1] = pose[1];
                  face.orientation = orientation;
                  sCIspFwDetectorADResults res{};
                  res.occluded = occluded;
                  res.attentive = attentive;
                  res.adMeta.frameArg = frameArg;
                  res.uxStatus = 77;
                  f.post.setEngagementStatus(face, res, tight);
                  const Engagement e =
                      JudgeEngagement(platform, face, occluded, attentive, frameArg, tight);
                  ASSERT_EQ(res.engagementStatus, e.status)
                      << "platform " << platform << " frameArg " << frameArg << " z " << z
                      << " pose " << pose[0] << "," << pose[1] << " orientation " << orientation;
                  ASSERT_EQ(res.engaged, e.engaged ? 1 : 0) << "platform " << platform;
                  ASSERT_EQ(res.attentive, e.attentive) << "platform " << platform;
                  ASSERT_EQ(res.uxStatus, 0u);
                  ++cases;
                }
    }
  }
  EXPECT_GT(cases, 100000);
}

}  // namespace
}  // namespace irisk
