// The epipolar fitting of the wide and superwide pair on matches made from a synthetic scene: a
// point cloud seen by two cameras with barrel distortion, packed as the engine packs its matches.
// numpy's least squares (epipolar_fitting_judge.py) judges the answers; the true calibration must
// come out unchanged, and too few or crowded matches are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "irisk/depth/CPCEAlgoProcessor.h"
#include "irisk/depth/gms_epipolar_fitting.h"
#include "irisk/depth/gms_work_areas.h"
#include "irisk/depth/tests/depth_fixture.h"
#include "irisk/engine/blocks/tests/outside_judge.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/io/CPipe.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {

/// The calibration task's state as its own task sees it; the task is idle while a test calls.
struct CPCEAlgoProbe {
  CPCEAlgoProcessor* t = nullptr;
  void Message(std::vector<vrm::CBuffer*> buffers) {
    t->BufferProcessor(4, buffers.size(), buffers.data(), 0, nullptr);
  }
  CamParams* Pair() const { return t->cameraPair; }
  double& Ppx() { return t->totalPpx; }
  double& Ppy() { return t->totalPpy; }
  double& Efl() { return t->totalEfl; }
  uint16_t& Id() { return t->configId; }
  void Stopped(uint64_t channel) { t->ChannelStopped(channel); }
  void Kq8x(const sPCEAlgoRequest* r) {
    t->request = r;
    t->CPCEAlgoCalcRearCamCalib();
  }
  void Wq218(const sPCEAlgoRequest* r) {
    t->request = r;
    t->CPCEAlgoCalcRearCamCalibWq218();
  }
};

namespace {

constexpr int kRadii = 256;
constexpr double kLargestRadius = 1.0;

struct sCamera {
  std::vector<double> ideal = std::vector<double>(kRadii);
  std::vector<double> distorted = std::vector<double>(kRadii);
  CamParams p;

  sCamera(double f, double cx, double cy, double barrel) {
    for (int i = 0; i < kRadii; ++i) {
      const double r = kLargestRadius * i / (kRadii - 1);
      distorted[i] = r;
      ideal[i] = r * (1 + barrel * r * r);
    }
    p.f = f;
    p.cx = cx;
    p.cy = cy;
    p.pixelScale = 0.002;
    p.numRadii = kRadii;
    p.idealRadii = ideal.data();
    p.distortedRadii = distorted.data();
    p.R = kIdentity3;
    p.width = 640;
    p.height = 480;
  }
  sCamera(const sCamera& o) : ideal(o.ideal), distorted(o.distorted), p(o.p) {
    p.idealRadii = ideal.data();
    p.distortedRadii = distorted.data();
  }
  /// The distorted radius of an ideal one, by the tables read the other way.
  double Distort(double r) const {
    for (int i = 1; i < kRadii; ++i) {
      if (ideal[i] >= r) {
        const double t = (r - ideal[i - 1]) / (ideal[i] - ideal[i - 1]);
        return distorted[i - 1] + t * (distorted[i] - distorted[i - 1]);
      }
    }
    return distorted.back();
  }
  double Undistort(double r) const {
    for (int i = 1; i < kRadii; ++i) {
      if (distorted[i] >= r) {
        const double t = (r - distorted[i - 1]) / (distorted[i] - distorted[i - 1]);
        return ideal[i - 1] + t * (ideal[i] - ideal[i - 1]);
      }
    }
    return ideal.back();
  }
};

uint64_t Pack(uint32_t x, uint32_t y, uint32_t dx, uint32_t dy) {
  return uint64_t{x} | uint64_t{y} << 16 | uint64_t{dx} << 28 | uint64_t{dy} << 42;
}

constexpr int16_t kDxOffset = -20;

class EpipolarFitting : public ::testing::Test {
 protected:
  EpipolarFitting() {
    GMSLoopInit();
    // Camera 0 a little turned about y, 12 units beside camera 1.
    const double a = 0.01;
    wide_.p.R = Matrix3{{std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)}};
    wide_.p.T[0] = -12;
    wide_.p.T[1] = 0.3;
    wide_.p.T[2] = 0.2;
  }
  ~EpipolarFitting() override { GMSLoopDeInit(); }

  /// `count` matches of the scene over the part of the image that `coverage` (0 to 1) spans,
  /// packed as the engine would pack them for the two cameras.
  std::vector<sCIspGMSPoint> Scene(unsigned count, double coverage = 1.0) {
    std::mt19937 random(count);
    std::uniform_int_distribution<uint32_t> column(0, static_cast<uint32_t>(310 * coverage));
    std::uniform_int_distribution<uint32_t> row(0, static_cast<uint32_t>(230 * coverage));
    std::uniform_real_distribution<double> depth(500, 3000);
    std::vector<sCIspGMSPoint> points;
    const CamParams& c0 = wide_.p;
    const CamParams& c1 = superwide_.p;
    while (points.size() < count) {
      const uint32_t x = column(random);
      const uint32_t y = row(random);
      const double px = 2.0 * x + 8;
      const double py = 2.0 * y + 8;
      double ox = c0.pixelScale * px - c0.cx;
      double oy = c0.pixelScale * py - c0.cy;
      const double r = std::hypot(ox, oy);
      if (r > 0) {
        const double k = wide_.Undistort(r) / r;
        ox *= k;
        oy *= k;
      }
      const double z = depth(random);
      const double p0[3] = {ox / c0.f * z, oy / c0.f * z, z};
      double p1[3];
      for (int i = 0; i < 3; ++i) {
        p1[i] = c0.R(i, 0) * p0[0] + c0.R(i, 1) * p0[1] + c0.R(i, 2) * p0[2] + c0.T[i];
      }
      double qx = p1[0] / p1[2] * c1.f;
      double qy = p1[1] / p1[2] * c1.f;
      const double q = std::hypot(qx, qy);
      if (q > 0) {
        const double k = superwide_.Distort(q) / q;
        qx *= k;
        qy *= k;
      }
      const double u = (qx + c1.cx) / c1.pixelScale;
      const double v = (qy + c1.cy) / c1.pixelScale;
      const long dx = std::lround((u - px + 0.5 - kDxOffset) * 32);
      const double dyPixels = v - py + 0.5;
      const long dy = std::lround(std::fabs(dyPixels) * 32);
      if (dx < 0 || dx > 16383 || dy > 4095) {
        continue;
      }
      const auto dyRaw = static_cast<uint32_t>(dyPixels >= 0 ? dy : 8192 - dy);
      points.push_back({Pack(x, y, static_cast<uint32_t>(dx), dyRaw)});
    }
    return points;
  }

  struct sAnswer {
    double scale = 7;
    double ppx = 7;
    double ppy = 7;
    bool valid = false;
  };
  sAnswer Fit(const std::vector<sCIspGMSPoint>& points, const CamParams* pair) {
    sAnswer a;
    bool v[3] = {};
    GMSEpipolarConstraintFittingCalcScaleOffset(static_cast<unsigned>(points.size()), points.data(),
                                                pair, &a.scale, &a.ppx, &a.ppy, &v[0], &v[1], &v[2],
                                                kDxOffset);
    EXPECT_TRUE(v[0] == v[1] && v[1] == v[2]);
    a.valid = v[0];
    return a;
  }

  static std::string Numbers(const double* v, size_t n) {
    std::string out = "[";
    for (size_t i = 0; i < n; ++i) {
      char text[32];
      std::snprintf(text, sizeof text, "%s%.17g", i ? ", " : "", v[i]);
      out += text;
    }
    return out + "]";
  }
  static std::string Camera(const CamParams& c) {
    char head[256];
    std::snprintf(head, sizeof head,
                  "{\"f\": %.17g, \"cx\": %.17g, \"cy\": %.17g, \"scale\": %.17g, \"width\": %u, "
                  "\"height\": %u, ",
                  c.f, c.cx, c.cy, c.pixelScale, c.width, c.height);
    return head + std::string("\"ideal\": ") + Numbers(c.idealRadii, kRadii) +
           ", \"distorted\": " + Numbers(c.distortedRadii, kRadii) +
           ", \"R\": " + Numbers(c.R.v, 9) + ", \"T\": " + Numbers(c.T.v, 3) + "}";
  }
  /// One case for the judge.
  static std::string Case(const char* name, const std::vector<sCIspGMSPoint>& points,
                          const CamParams* pair, const sAnswer& a) {
    std::string words = "[";
    for (size_t i = 0; i < points.size(); ++i) {
      words += (i ? ", " : "") + std::to_string(points[i].bits);
    }
    char tail[160];
    std::snprintf(tail, sizeof tail,
                  "\"dxOffset\": %d, \"valid\": %s, \"scale\": %.17g, \"ppx\": %.17g, "
                  "\"ppy\": %.17g}",
                  kDxOffset, a.valid ? "true" : "false", a.scale, a.ppx, a.ppy);
    return std::string("{\"name\": \"") + name + "\", \"cam0\": " + Camera(pair[0]) +
           ", \"cam1\": " + Camera(pair[1]) + ", \"points\": " + words + "], " + tail;
  }

  vrm::CNativeRig rig_{{.channels = true}};
  sCamera wide_{4.0, 0.64, 0.48, 0.02};
  sCamera superwide_{3.0, 0.60, 0.50, 0.05};
};

TEST_F(EpipolarFitting, TheTrueCalibrationStandsAndErrorsAreMeasuredAsNumpyMeasuresThem) {
  if (!judge::Available()) {
    GTEST_SKIP() << "no numpy and scipy for /usr/bin/python3";
  }
  const CamParams truth[2] = {wide_.p, superwide_.p};
  std::vector<std::string> cases;
  const std::vector<sCIspGMSPoint> many = Scene(1500);
  const sAnswer exact = Fit(many, truth);
  ASSERT_TRUE(exact.valid);
  EXPECT_NEAR(exact.scale, 1.0, 1e-3);
  EXPECT_NEAR(exact.ppx, 0.0, 1e-3);
  EXPECT_NEAR(exact.ppy, 0.0, 1e-3);
  cases.push_back(Case("true calibration", many, truth, exact));
  // The second camera's focal length and principal point a little off.
  CamParams off[2] = {wide_.p, superwide_.p};
  off[1].f *= 1.01;
  off[1].cy += 0.004;
  const sAnswer measured = Fit(many, off);
  EXPECT_TRUE(measured.valid);
  EXPECT_GT(std::fabs(measured.scale - 1) + std::fabs(measured.ppy), 1e-4);
  cases.push_back(Case("focal and centre off", many, off, measured));
  // Far off: the answer is held to its limits.
  off[1].f *= 1.2;
  off[1].cy += 0.05;
  const sAnswer limited = Fit(many, off);
  cases.push_back(Case("limited", many, off, limited));
  // Every point once, every second one, or 300 of 301.
  for (const unsigned n : {240u, 301u, 600u}) {
    const std::vector<sCIspGMSPoint> some = Scene(n);
    cases.push_back(Case(("count " + std::to_string(n)).c_str(), some, off, Fit(some, off)));
  }
  // Matches in one corner do not cover the image.
  const std::vector<sCIspGMSPoint> corner = Scene(800, 0.3);
  const sAnswer crowded = Fit(corner, truth);
  EXPECT_FALSE(crowded.valid);
  EXPECT_EQ(crowded.scale, 7.0);  // untouched
  cases.push_back(Case("one corner", corner, truth, crowded));
  std::string json = "[";
  for (size_t i = 0; i < cases.size(); ++i) {
    json += (i ? ", " : "") + cases[i];
  }
  judge::ExpectJudged(__FILE__, "epipolar_fitting_judge.py", json + "]");
}

TEST_F(EpipolarFitting, TooFewMatchesOrNoWorkAreasGiveNothing) {
  const CamParams truth[2] = {wide_.p, superwide_.p};
  const std::vector<sCIspGMSPoint> few = Scene(99);
  const sAnswer a = Fit(few, truth);
  EXPECT_FALSE(a.valid);
  EXPECT_EQ(a.ppx, 7.0);
  EXPECT_TRUE(Fit(Scene(100), truth).valid);
  GMSLoopDeInit();
  EXPECT_FALSE(Fit(Scene(400), truth).valid);
}

TEST_F(EpipolarFitting, TheUndistortedPointsAreSortedStablyOnSaturatedMillionths) {
  double a[12];
  double b[12];
  for (int i = 0; i < 6; ++i) {
    a[i] = i;           // x
    a[6 + i] = 10 + i;  // y
    b[i] = 20 + i;
    b[6 + i] = 30 + i;
  }
  MatrixNxPts ma(a, 2, 6);
  MatrixNxPts mb(b, 2, 6);
  double values[6] = {3.5e-6, 1e-6, 5000, 4295, 2e-6, 1.2e-6};
  GMSRadixSort_UndistPoints(6, &ma, &mb, values, 0);
  // Keys 3, 1, saturated, saturated, 2, 1: equal keys keep their order.
  const int order[6] = {1, 5, 4, 0, 2, 3};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(a[i], order[i]) << i;
    EXPECT_EQ(a[6 + i], 10 + order[i]);
    EXPECT_EQ(b[i], 20 + order[i]);
    EXPECT_EQ(b[6 + i], 30 + order[i]);
  }
  EXPECT_EQ(values[0], 1e-6);
  EXPECT_EQ(values[4], 5000);
}

/// A buffer over memory of its own that counts its releases.
class CCountedBuffer : public vrm::CBuffer {
 public:
  explicit CCountedBuffer(size_t bytes) : CBuffer(nullptr, false), data_(bytes + 64) {
    const uintptr_t at = (reinterpret_cast<uintptr_t>(data_.data()) + 63) & ~uintptr_t{63};
    void* address[] = {reinterpret_cast<void*>(at)};
    const uint64_t sizes[] = {bytes};
    Assign(0, 1, address, sizes, nullptr);
  }
  void Release() override {
    ++released;
    if (reusedOnRelease) {
      // Its pool hands it out again at once, and the next owner writes it.
      std::memset(Data<uint8_t>(0), 0xEE, Size(0));
    }
  }
  int released = 0;
  bool reusedOnRelease = false;

 private:
  std::vector<uint8_t> data_;
};

class CalibrationTask : public EpipolarFitting {
 protected:
  CalibrationTask() {
    task_ = std::make_unique<CPCEAlgoProcessor>("PCEAlgoT", nullptr, 60, 0);
    probe_.t = task_.get();
    for (unsigned k = 0; k < 2; ++k) {
      pipes_[k].AttachFilter(&consumer_);
      EXPECT_EQ(task_->BindOutput(4, 0, k, &pipes_[k]), 0);
    }
    task_->Start();
  }
  ~CalibrationTask() override {
    task_->Stop();
    task_.reset();
  }
  /// The pair that the task fits with: copied, tables and all, into its own.
  void UsePair(const CamParams* pair) {
    for (unsigned k = 0; k < 2; ++k) {
      CamParams& own = probe_.Pair()[k];
      double* ideal = own.idealRadii;
      double* distorted = own.distortedRadii;
      std::memcpy(ideal, pair[k].idealRadii, kRadii * sizeof(double));
      std::memcpy(distorted, pair[k].distortedRadii, kRadii * sizeof(double));
      own = pair[k];
      own.idealRadii = ideal;
      own.distortedRadii = distorted;
    }
  }
  /// A request of frame `frame` with `points`; both buffers are kept for the release count.
  std::vector<vrm::CBuffer*> Request(uint32_t frame, const std::vector<sCIspGMSPoint>& points) {
    auto* request = held_.emplace_back(std::make_unique<CCountedBuffer>(13160)).get();
    auto* list = held_.emplace_back(std::make_unique<CCountedBuffer>(64 + 8 * 8000)).get();
    auto* r = request->Data<sPCEAlgoRequest>(0);
    r->frameNumber = frame;
    r->dxOffset = kDxOffset;
    const auto n = static_cast<uint16_t>(points.size());
    std::memcpy(list->Data<uint8_t>(0), &n, 2);
    std::memcpy(list->Data<uint8_t>(0) + 64, points.data(), points.size() * 8);
    return {request, list};
  }
  /// The records posted on output `k` of the rear channel.
  std::vector<sPDE_GMSOutputConfig> Posted(unsigned k) {
    std::vector<sPDE_GMSOutputConfig> all;
    vrm::vrmMsg m{};
    while (pipes_[k].Pend(&m, vrm::kNoWait) == 0) {
      sPDE_GMSOutputConfig c;
      std::memcpy(&c, m.data, sizeof c);
      all.push_back(c);
    }
    return all;
  }

  std::unique_ptr<CPCEAlgoProcessor> task_;
  CPCEAlgoProbe probe_;
  vrm::CObject consumer_{"Consumer", nullptr};
  vrm::CPipe pipes_[2] = {vrm::CPipe("PCEALGO2IC", nullptr, 8),
                          vrm::CPipe("PCEALGO2PDE", nullptr, 8)};
  std::vector<std::unique_ptr<CCountedBuffer>> held_;
};

TEST_F(CalibrationTask, EachAcceptedFitIsFoldedIntoTheTotalsAndTheDepthFilterAlwaysHearsBack) {
  CamParams off[2] = {wide_.p, superwide_.p};
  off[1].f *= 1.02;
  UsePair(off);
  const std::vector<sCIspGMSPoint> scene = Scene(1500);
  const sAnswer fit = Fit(scene, off);
  ASSERT_TRUE(fit.valid);
  probe_.Message(Request(77, scene));
  // On this board the shifts are not mapped; the focal factor moves by 0.6 of the fit.
  const double efl = (fit.scale - 1) * 0.6 + 1;
  std::vector<sPDE_GMSOutputConfig> capture = Posted(0);
  std::vector<sPDE_GMSOutputConfig> depth = Posted(1);
  ASSERT_EQ(capture.size(), 1u);
  ASSERT_EQ(depth.size(), 1u);
  for (const sPDE_GMSOutputConfig& c : {capture[0], depth[0]}) {
    EXPECT_EQ(c.configId, 1);
    EXPECT_EQ(c.frameTag, 77u);
    EXPECT_EQ(c.fitKind, 1u);
    EXPECT_DOUBLE_EQ(c.scale, 1 / efl);
    EXPECT_EQ(c.offsetX, 0.0);
  }
  for (const auto& b : held_) {
    EXPECT_EQ(b->released, 1);
  }
  // A refused fit changes nothing, and still ends the request.
  probe_.Message(Request(78, Scene(99)));
  EXPECT_TRUE(Posted(0).empty());
  depth = Posted(1);
  ASSERT_EQ(depth.size(), 1u);
  EXPECT_EQ(depth[0].configId, 1);
  EXPECT_EQ(depth[0].frameTag, 78u);
  // The identifier skips 0, and the factor stays within its limits.
  probe_.Id() = 0xFFFF;
  probe_.Efl() = 1.09;
  off[1].f /= 1.02 * 1.02;  // a fit above 1
  UsePair(off);
  ASSERT_GT(Fit(scene, off).scale, 1.0);
  probe_.Message(Request(79, scene));
  capture = Posted(0);
  ASSERT_EQ(capture.size(), 1u);
  EXPECT_EQ(capture[0].configId, 1);
  EXPECT_EQ(probe_.Efl(), static_cast<double>(1.1f));
  EXPECT_EQ(Posted(1).size(), 1u);
  // A message without its request is given back and still ends the request.
  std::vector<vrm::CBuffer*> alone = {
      held_.emplace_back(std::make_unique<CCountedBuffer>(8)).get()};
  probe_.Message(alone);
  EXPECT_EQ(Posted(1).size(), 1u);
  for (const auto& b : held_) {
    EXPECT_EQ(b->released, 1);
  }
  // Channel 3 leaves the totals alone, channel 4 resets them.
  probe_.Ppx() = 3;
  probe_.Stopped(3);
  EXPECT_EQ(probe_.Ppx(), 3.0);
  probe_.Stopped(4);
  EXPECT_EQ(probe_.Ppx(), 0.0);
  EXPECT_EQ(probe_.Ppy(), 0.0);
  EXPECT_EQ(probe_.Efl(), 1.0);
  EXPECT_EQ(probe_.Id(), 0);
}

TEST_F(CalibrationTask, TheFinishingRecordNamesTheRequestsFrameThoughItsBufferIsGoneBack) {
  CamParams off[2] = {wide_.p, superwide_.p};
  off[1].f *= 1.02;
  UsePair(off);
  const std::vector<sCIspGMSPoint> scene = Scene(1500);
  ASSERT_TRUE(Fit(scene, off).valid);
  for (const bool accepted : {true, false}) {
    SCOPED_TRACE(accepted ? "an accepted fit" : "a refused fit");
    std::vector<vrm::CBuffer*> message = Request(91, accepted ? scene : Scene(99));
    static_cast<CCountedBuffer*>(message[0])->reusedOnRelease = true;
    probe_.Message(message);
    std::vector<sPDE_GMSOutputConfig> depth = Posted(1);
    ASSERT_EQ(depth.size(), 1u);
    EXPECT_EQ(depth[0].frameTag, 91u);
    EXPECT_EQ(Posted(0).size(), accepted ? 1u : 0u);
  }
}

TEST_F(CalibrationTask, TheRearCamerasAreBuiltFromTheCalibrationForEachBoardFamily) {
  auto request = std::make_unique<sPCEAlgoRequest>();
  request->calibration = testing::SyntheticCalibration();
  const sCIspCmdChDrusaCalibration& c = request->calibration;
  request->rotatedWidth = 480;
  probe_.Kq8x(request.get());
  const CamParams& wide = probe_.Pair()[0];
  const CamParams& superwide = probe_.Pair()[1];
  // The pose turned a quarter about the optical axis: x becomes y.
  const double* r = c.irRotation;
  const double turned[9] = {r[4], -r[3], -r[5], -r[1], r[0], r[2], -r[7], r[6], r[8]};
  for (int k = 0; k < 9; ++k) {
    EXPECT_NEAR(wide.R.v[k], turned[k], 1e-15) << k;
  }
  EXPECT_EQ(wide.T[0], -c.irTranslation[1]);
  EXPECT_EQ(wide.T[1], c.irTranslation[0]);
  const double s1 = 640.0 / 1104;
  const double s2 = 480.0 / 1310;
  const double s = 2 * s1 * s2 / (s1 + s2);
  EXPECT_DOUBLE_EQ(wide.pixelScale, c.blockIR.pixelSize / s);
  EXPECT_EQ(wide.width, 480u);
  EXPECT_EQ(wide.height, 640u);
  // 480 + 40 and 640 + 40 of margins, rounded up to sixteens; the centre follows.
  EXPECT_EQ(superwide.width, 528u);
  EXPECT_EQ(superwide.calibHeight, 688u);
  EXPECT_DOUBLE_EQ(superwide.cx,
                   superwide.pixelScale * 520 - c.blockC.principalY + superwide.pixelScale * 8);
  EXPECT_EQ(superwide.maxRadius, c.blockC.distortedRadius[255]);
  // The other family: working sizes from the engine's scale, poses as calibrated.
  request->sensorScale = 0.5;
  probe_.Wq218(request.get());
  EXPECT_EQ(wide.width, 552u);
  EXPECT_EQ(wide.height, 656u);
  EXPECT_EQ(wide.calibWidth, 1104u);
  EXPECT_DOUBLE_EQ(wide.pixelScale, c.blockIR.pixelSize / 0.5);
  EXPECT_EQ(std::memcmp(wide.R.v, c.irRotation, sizeof wide.R.v), 0);
  EXPECT_EQ(superwide.T[0], 0.0);
}

}  // namespace
}  // namespace irisk
