// The generation-12 filter's rising vsync applies the exposure sets that wait for the readout
// sync, on whichever camera they were queued: a set marked for it that no sync ever applied would
// hold its camera's sensor updates back for good.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/capture/CImageCaptureMultiQ.h"
#include "irisk/capture/gen12/CImageCaptureWexa.h"
#include "irisk/capture/gen12/tests/isp_bus.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

/// A sensor with two frames of exposure latency and one of gain, which notes at which sync each
/// exposure was written.
class CSyncSensor final : public CImageSensorDummy {
 public:
  CSyncSensor() : CImageSensorDummy("Sync", nullptr) {}
  uint32_t ExposureUpdateDelayGet() const override { return 2; }
  uint32_t GainUpdateDelayGet() const override { return 1; }
  int ExposureUpdate(uint32_t exposure) override {
    writes.push_back({exposure, atReadout});
    return 0;
  }
  int ExposureWithTotalVUpdate(uint32_t lines, uint32_t exposure) override {
    frameLength = lines;
    return ExposureUpdate(exposure);
  }
  struct sWrite {
    uint32_t exposure;
    bool atReadout;
  };
  std::vector<sWrite> writes;
  bool atReadout = false;
};

/// A plain LED flash: a strobe, not a projector.
class CLedStrobe final : public CStrobeDriver {
 public:
  CLedStrobe() : CStrobeDriver("Led", nullptr, nullptr, nullptr, 0x63) {}
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  void PowerOff() override {}
  int SetStrobe(uint32_t) override { return 0; }
  int DurationGet(uint32_t*, uint32_t*) override { return 0; }
  uint32_t GetLEDType() override { return 1; }
};

class CReadoutRig final : public CImageCaptureWexa {
 public:
  explicit CReadoutRig(uint64_t channel)
      : CImageCaptureWexa("IC", vrm::CRoot::Instance(), 60, channel, false) {}
  ~CReadoutRig() override {
    updates_->UpdateFlush();
    Use(nullptr, nullptr, nullptr);
  }
  void Use(CImageSensor* sensor, CStrobeDriver* strobe, sMetaData* record) {
    sensor_ = sensor;
    strobe_ = strobe;
    meta_ = record;
  }
  using CImageCaptureQuil::AEUpdateSplitAndEnque;
  using CImageCaptureQuil::AEUpdateTrigger;
  int Queued() const { return updates_->UpdateQueueSize(); }
  int Process(eQuilSignal role) { return SignalProcessor(signals_[role]); }
};

class WexaReadoutSync : public ::testing::Test {
 protected:
  vrm::CNativeRig rig_;
  CIspBus bus_;
  CKernelTimeCode timeCode_;
};

constexpr uint32_t kModeMoveIspGain = 257;  // a regular result that marks an empty queue's set

TEST_F(WexaReadoutSync, EverySetMarkedForTheReadoutSyncRunsOnEveryCamera) {
  const struct {
    const char* what;
    uint64_t channel;
    bool strobe;
    uint16_t bits;
    uint32_t mode;
    bool litAtReadout;  // the exposure itself waits for the readout sync
  } kCases[] = {
      {"channel 3, an exposure lit by its LED strobe", 3, true, 0x0402, 0, true},
      {"channel 3, the manual exposure with a projector mode", 3, true, 0x023E, 0, true},
      {"channel 0, an exposure lit by its LED strobe", 0, true, 0x0402, 0, true},
      // Only the empty first set waits for the readout sync; the exposure follows it.
      {"channel 3 without a strobe, a result that waits for the readout", 3, false, 0x0006,
       kModeMoveIspGain, false},
      {"channel 2, an exposure lit by its LED strobe", 2, true, 0x0402, 0, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    CSyncSensor sensor;
    CLedStrobe led;
    sMetaData applied = {};
    applied.ae.exposureClocks = 1000;
    applied.ae.analogGain = 256;
    CReadoutRig filter(c.channel);
    filter.Use(&sensor, c.strobe ? &led : nullptr, &applied);

    sAEMetaData request = {};
    request.flags = c.bits;
    request.aeControlMode = c.mode;
    request.exposureClocks = 5000;
    request.analogGain = 256;
    request.strobe.strobeType = 1;
    request.strobe.strobeParameter = 40;
    ASSERT_EQ(filter.AEUpdateSplitAndEnque(&request, false, nullptr, nullptr, nullptr), 0);
    ASSERT_GT(filter.Queued(), 0);

    // Each frame: its new-frame step at the frame sync, then its rising vsync.
    for (int frame = 0; frame < 12 && filter.Queued() > 0; ++frame) {
      sensor.atReadout = false;
      filter.AEUpdateTrigger(false);
      sensor.atReadout = true;
      EXPECT_EQ(filter.Process(kQuilSignalRisingVsync), 0);
    }
    EXPECT_EQ(filter.Queued(), 0) << "a set is left waiting";
    const auto written = std::find_if(sensor.writes.begin(), sensor.writes.end(),
                                      [](const auto& w) { return w.exposure == 5000; });
    if (written == sensor.writes.end()) {
      ADD_FAILURE() << "the exposure was never written";
      continue;
    }
    EXPECT_EQ(written->atReadout, c.litAtReadout);
    EXPECT_EQ(applied.ae.exposureClocks, 5000u);
  }
}

}  // namespace
}  // namespace irisk
