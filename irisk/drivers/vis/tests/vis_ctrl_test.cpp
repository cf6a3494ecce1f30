// The vision control driver against a gyro signal whose integral is known in closed form: the
// motion time base of each environment setting, the still device's centred zoom, a shake about
// the optical axis held still, the waits at high frame rates, and the host sections.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <memory>
#include <vector>

#include "irisk/drivers/vis/CVisCtrlDrv.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"
#include "irisk/engine/tests/isp_bench.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/services/CMotionService.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint32_t kFrequency = 24'000'000;
constexpr uint64_t kTicksPerSample = 24'000;  // 1 kHz
constexpr double kEpoch = 10.0;  // seconds of ISP time before the test's timeline starts
constexpr double kShakeHz = 3.0;
constexpr double kShakeRate = 0.4;  // peak angular rate about the optical axis, rad/s

int delayTotal = 0;
int delayCalls = 0;
const sVisCtrlSources kSources = {[] { return kFrequency; },
                                  [](int ms) {
                                    delayTotal += ms;
                                    ++delayCalls;
                                  }};

/// The angle reached by a rate of kShakeRate·sin(2π f t) from t = 0: its integral.
double ShakeAngle(double t) {
  const double w = 2.0 * M_PI * kShakeHz;
  return kShakeRate / w * (1.0 - std::cos(w * t));
}

sQuaternion AboutZ(double angle) { return {std::cos(angle / 2), 0, 0, std::sin(angle / 2)}; }

class CWarperRecorder : public CISPBESProcDrvWexa {
 public:
  explicit CWarperRecorder(CIspHWRegConfigWexa* shadow)
      : CISPBESProcDrvWexa("BES", nullptr, shadow, nullptr) {}
  void SetWarperM3DmaBuffer(const float* matrices, uint32_t strips, uint32_t stripHeight, uint32_t,
                            uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, void*,
                            uint32_t capacity, uint32_t* words) override {
    last.assign(matrices, matrices + 9 * strips);
    height = stripHeight;
    *words = capacity / 2;
    ++calls;
  }
  std::vector<float> last;
  uint32_t height = 0;
  int calls = 0;
};

class VisCtrl : public testing::Test {
 protected:
  VisCtrl() {
    CIspHWRegConfigWexa::Init(3, 3);
    shadow_ = std::make_unique<CIspHWRegConfigWexa>("Shadow", nullptr, 0, 0);
    warperOwned_ = std::make_unique<CWarperRecorder>(shadow_.get());
    delayTotal = delayCalls = 0;
    vrm::CEnvironment::instance->motionTimeBase = -1;
    meta_ = std::make_unique<sMetaData>();
    meta_->frameRate = 30 << 8;
    meta_->ae.exposureTimeUs = 10'000;
    meta_->captureCore.readoutTime = 20'000;
    meta_->exposure.imageHeight = kHeight;
    meta_->backEnd.fesCropHeight = kHeight;
    meta_->backEnd.fesCropWidth = kWidth;
    host_.resize(1 << 17);
    present_ = (1ull << kVisReportSection) | (1ull << kVisMatricesSection) | 1ull;
    HostMetaLayOut(present_, kHostMetaSectionBytes, host_.size(),
                   reinterpret_cast<sCIspMetaDataShared*>(host_.data()));
  }

  /// Samples up to `until` seconds; the orientation follows `angle`.
  void Feed(double until, double (*angle)(double)) {
    for (; next_ * kTicksPerSample <= static_cast<uint64_t>(until * kFrequency); ++next_) {
      sMotionDataMeta s{};
      s.ispTime = static_cast<uint64_t>(kEpoch * kFrequency) + next_ * kTicksPerSample;
      s.lumoTime = 5'000'000 + next_ * 1000;
      s.kind = kMotionSampleConverted;
      s.attitude = AboutZ(angle(static_cast<double>(next_ * kTicksPerSample) / kFrequency));
      s.gravity = {0.0f, 0.0f, 1.0f};
      ASSERT_EQ(motion_.AddMotionData(&s), 0);
    }
  }

  ~VisCtrl() override {
    warperOwned_.reset();
    shadow_.reset();
    CIspHWRegConfigWexa::Destroy();
  }

  uint32_t Frame(double start, CVisCtrlDrv::_sVisProcessFrameInfo info = kInfo) {
    meta_->timestamp = static_cast<uint64_t>((kEpoch + start) * kFrequency);
    CHostMetaBuffer host(host_.data(), host_.size());
    uint32_t words = 7;
    drv_.Process(&host, meta_.get(), warperOwned_.get(), &info, dma_, kDmaWords, &words, nullptr,
                 nullptr, nullptr);
    return words;
  }

  template <typename T>
  T Section(unsigned section, size_t offset) {
    T value{};
    EXPECT_TRUE(CHostMetaBuffer(host_.data(), host_.size()).Get(section, offset, &value));
    return value;
  }

  static constexpr uint16_t kWidth = 1920, kHeight = 1080;
  static constexpr uint16_t kOutW = 1600, kOutH = 900;
  static constexpr CVisCtrlDrv::_sVisProcessFrameInfo kInfo = {kWidth, kHeight, kOutW,
                                                               kOutH,  kOutW,   kOutH};
  static constexpr uint32_t kDmaWords = 4096;

  vrm::CNativeRig rig_{{.channels = true}};
  bench::CIspBench bench_{rig_};
  CMotionService motion_{"motion", nullptr, 4096, 20};
  CVisCtrlDrv drv_{"vis", nullptr, 0, &kSources};
  std::unique_ptr<CIspHWRegConfigWexa> shadow_;
  std::unique_ptr<CWarperRecorder> warperOwned_;
  std::unique_ptr<sMetaData> meta_;
  std::vector<uint8_t> host_;
  uint64_t present_;
  uint32_t dma_[kDmaWords] = {};
  uint64_t next_ = 1;
};

TEST_F(VisCtrl, EachTimeBasePlacesTheSamplesWhereTheGyroIntegralSaysTheyWere) {
  struct {
    int8_t selector;
    uint64_t hostUs, ispTicks;
  } cases[] = {{-1, 0, 0}, {0, 5'000'000, 12'000}, {1, 5'040'000, 48'000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    auto* env = vrm::CEnvironment::instance;
    env->motionTimeBase = c.selector;
    const uint64_t pairTicks = static_cast<uint64_t>(kEpoch * kFrequency) + c.ispTicks;
    env->timeSyncPair[c.selector == 1 ? 1 : 0] = {c.hostUs, pairTicks};
    env->timeSyncPair[c.selector == 1 ? 0 : 1] = {999, 999'999};
    CVisCtrlDrv drv("vis", nullptr, 1, &kSources);
    Feed(0.2, ShakeAngle);
    CHostMetaBuffer host(host_.data(), host_.size());
    uint32_t words = 0;
    meta_->timestamp = static_cast<uint64_t>((kEpoch + 0.1) * kFrequency);
    drv.Process(&host, meta_.get(), warperOwned_.get(), &kInfo, dma_, kDmaWords, &words, nullptr,
                nullptr, nullptr);
    ASSERT_GT(drv.RingWriteIndex(), 50u);
    for (uint32_t i = 0; i < drv.RingWriteIndex(); ++i) {
      const CVisCtrlDrv::sMotionEntry& e = drv.RingEntry(i);
      ASSERT_TRUE(e.valid);
      // Each sample was taken at the instant its orientation says: invert the stamp rule.
      double ispSeconds = e.time - kEpoch;
      if (c.selector >= 0) {
        const double lumoUs = (e.time - pairTicks / double(kFrequency)) * 1e6 + c.hostUs;
        ispSeconds = (lumoUs - 5'000'000) / 1000 * kTicksPerSample / kFrequency;
      }
      const double angle = 2.0 * std::atan2(e.orientation.z, e.orientation.w);
      EXPECT_NEAR(angle, ShakeAngle(ispSeconds), 1e-9) << i;
    }
    // The ring starts one exposure and 6 ms before the frame, not at the service's oldest.
    const double earliest = 0.1 - 0.016;
    const double first = drv.RingEntry(0).time - kEpoch;  // in the chosen base
    EXPECT_LT(first, drv.RingEntry(1).time);
    if (c.selector < 0) {
      EXPECT_LT(first, earliest);
      EXPECT_GT(first, earliest - 0.0011);
    }
    motion_.Reset();
    next_ = 1;
  }
}

TEST_F(VisCtrl, AStillDeviceGetsTheCentredZoomInEveryBand) {
  drv_.SwitchesSet(1);
  Feed(0.5, [](double) { return 0.0; });
  for (int frame = 0; frame < 4; ++frame) {
    EXPECT_EQ(Frame(0.1 + frame / 30.0), kDmaWords / 2);
  }
  ASSERT_EQ(warperOwned_->calls, 4);
  EXPECT_EQ(warperOwned_->height, 32u);
  const uint32_t bands = warperOwned_->last.size() / 9;
  EXPECT_EQ(bands, std::min<uint32_t>((kOutH + 31) / 32, CVisCtrlDrv::kWarperBands));
  for (uint32_t b = 0; b < bands; ++b) {
    Eigen::Matrix3f h = Eigen::Map<const Eigen::Matrix<float, 3, 3, Eigen::RowMajor>>(
        warperOwned_->last.data() + 9 * b);
    const Eigen::Vector3f centre = h * Eigen::Vector3f(kOutW / 2.0f, kOutH / 2.0f, 1.0f);
    EXPECT_NEAR(centre.x() / centre.z(), kWidth / 2.0f, 2.0f) << b;
    EXPECT_NEAR(centre.y() / centre.z(), kHeight / 2.0f, 2.0f) << b;
    EXPECT_NEAR(h(0, 1), 0.0f, 1e-4f);
    EXPECT_NEAR(h(1, 0), 0.0f, 1e-4f);
    EXPECT_NEAR(h(0, 0), h(1, 1), 1e-4f);
  }
  EXPECT_EQ(Section<uint32_t>(kVisReportSection, 0), 4u);
  EXPECT_EQ(Section<uint32_t>(kVisReportSection, 4), 1u);
  EXPECT_EQ(Section<uint32_t>(kVisMatricesSection, 0), 4u);
  EXPECT_EQ(Section<uint32_t>(kVisMatricesSection, 4),
            std::min<uint32_t>((kOutH + 31) / 32, kVisReportMatrixCount));
  EXPECT_EQ(Section<int32_t>(kVisReportSection, kVisReportOptions + 8), 80);  // strength
}

TEST_F(VisCtrl, HighFrameRatesWaitForTheSamplesThatCoverTheFrame) {
  drv_.SwitchesSet(1);
  meta_->frameRate = 120 << 8;
  Feed(0.1, [](double) { return 0.0; });
  // The newest sample is 10 ms older than the frame start: no new samples come, so the driver
  // waits and polls, never more than 10 ms in all.
  Frame(0.11);
  EXPECT_GT(delayCalls, 0);
  EXPECT_LE(delayTotal, 10);
  EXPECT_EQ(drv_.LongestWaitMs(), static_cast<float>(delayTotal));
  EXPECT_EQ(drv_.Options().rows, 2);
  EXPECT_EQ(drv_.Options().rowStep, 128);

  // Below 115 frames per second nothing waits.
  delayTotal = delayCalls = 0;
  meta_->frameRate = 114 << 8;
  Frame(0.2);
  EXPECT_EQ(delayCalls, 0);
}

TEST_F(VisCtrl, SwitchesChannelStartAndRefusedFrames) {
  Feed(0.3, [](double) { return 0.0; });
  // Disabled: the samples are taken, nothing is programmed.
  EXPECT_EQ(Frame(0.1), 0u);
  EXPECT_GT(drv_.RingWriteIndex(), 0u);
  EXPECT_EQ(warperOwned_->calls, 0);
  EXPECT_EQ(Section<uint32_t>(kVisReportSection, 4), 0u);

  drv_.SwitchesSet(3);
  EXPECT_EQ(Frame(0.15), kDmaWords / 2);
  EXPECT_TRUE(drv_.Initialised());
  EXPECT_EQ(Section<uint32_t>(kVisReportSection, 4), 3u);

  // A zero aspect ends the frame before the warper.
  CVisCtrlDrv::_sVisProcessFrameInfo flat = kInfo;
  flat.outputWidth = 0;
  EXPECT_EQ(Frame(0.2, flat), 0u);
  EXPECT_EQ(warperOwned_->calls, 1);

  drv_.ChannelStarted();
  EXPECT_FALSE(drv_.Initialised());
  EXPECT_EQ(drv_.ForcedHall(), -1);
  Frame(0.25);
  EXPECT_TRUE(drv_.Initialised());
}

TEST_F(VisCtrl, AShakeAboutTheOpticalAxisIsHeldStill) {
  drv_.SwitchesSet(1);
  // The device shakes at 3 Hz about the optical axis, its angle the gyro rate's integral. With
  // the sensor's rows along the device's y axis the picture turns with the device, so what the
  // viewer sees turn is the device's angle less the warp's.
  double deviceLow = 1, deviceHigh = -1, seenLow = 1, seenHigh = -1;
  for (int frame = 0; frame < 60; ++frame) {
    const double start = 0.1 + frame / 30.0;
    Feed(start + 0.04, ShakeAngle);
    Frame(start);
    if (frame < 20) {
      continue;  // the strength ramps up over the first frames
    }
    const uint32_t mid = (warperOwned_->last.size() / 9) / 2;
    const Eigen::Matrix3f h = Eigen::Map<const Eigen::Matrix<float, 3, 3, Eigen::RowMajor>>(
        warperOwned_->last.data() + 9 * mid);
    const double device = ShakeAngle(start + 0.01);  // the middle row's exposure
    const double seen = device - std::atan2(h(1, 0), h(0, 0));
    deviceLow = std::min(deviceLow, device);
    deviceHigh = std::max(deviceHigh, device);
    seenLow = std::min(seenLow, seen);
    seenHigh = std::max(seenHigh, seen);
  }
  EXPECT_GT(deviceHigh - deviceLow, 0.04);
  EXPECT_LT(seenHigh - seenLow, 0.4 * (deviceHigh - deviceLow));
}

}  // namespace
}  // namespace irisk
