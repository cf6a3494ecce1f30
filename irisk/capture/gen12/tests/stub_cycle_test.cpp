// The capture stub's frame cycle and held exposure updates inside the dual-front pair, and the
// pair's property table: full frames every n-th frame while synchronised, 8-line readouts
// between them, a skipped frame that restarts the cycle, and the sync-mode, master and
// sensor-interface properties.

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <vector>

#include "irisk/bases/CCommandProxy.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/gen12/CImageCaptureWexaDualFront.h"
#include "irisk/capture/gen12/CImageCaptureWexaStub.h"
#include "irisk/capture/gen12/tests/isp_bus.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "irisk/records/ae_metadata.h"
#include "irisk/records/zoom.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using Pair = CImageCaptureWexaDualFront;
constexpr uint64_t kFirstChannel = 2;

/// A placeholder sensor that keeps the readout windows it was given.
class CWindowSensor : public CImageSensorDummy {
 public:
  struct sWindow {
    uint16_t x0, x1, y0, y1, lines;
    bool slow;
  };
  CWindowSensor() : CImageSensorDummy("WindowSensor", nullptr) {}
  void ReadOutSizeSet(bool, uint16_t x0, uint16_t x1, uint16_t y0, uint16_t y1, uint16_t lines,
                      bool slow) override {
    windows.push_back({x0, x1, y0, y1, lines, slow});
  }
  void ReadOutOffsetGet(uint16_t* x, uint16_t* y, uint32_t) override {
    *x = 16;
    *y = 24;
  }
  void SensorDigitalCropGet(uint16_t* x, uint16_t* y) override {
    *x = 4;
    *y = 8;
  }
  std::vector<sWindow> windows;
};

/// A stub whose frame steps and exposure queue a test can call and see.
class CCycleStub : public CImageCaptureWexaStub {
 public:
  using CImageCaptureWexaStub::CImageCaptureWexaStub;
  void NewFrame() { NewFrameProcessing(kStreamingDma); }
  int Update(sAEMetaData* record, bool immediate) {
    return AEUpdateSplitAndEnque(record, immediate, nullptr, nullptr, nullptr);
  }
  std::vector<uint32_t> SensorCrop() const {
    const uint32_t(&w)[4] = zoom_.window[kWindowSensorCrop];
    return {w[0], w[1], w[2], w[3]};
  }
  /// The parts of the pending zoom state beyond the sensor crop: the scaler output size, the
  /// first back-end crop, the first thumbnail, the back-end change mark and the sequence word.
  std::vector<uint32_t> ZoomSeen() const {
    std::vector<uint32_t> seen(std::begin(zoom_.procSize), std::end(zoom_.procSize));
    seen.insert(seen.end(), std::begin(zoom_.backEndCrop[0]), std::end(zoom_.backEndCrop[0]));
    seen.insert(seen.end(), std::begin(zoom_.thumbnail[0]), std::end(zoom_.thumbnail[0]));
    seen.push_back(zoom_.changed[kZoomPartBesCrops]);
    seen.push_back(zoomSequence_);
    return seen;
  }
  void ProcessingWindowSet(uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    procWindow_[0] = x;
    procWindow_[1] = y;
    procWindow_[2] = w;
    procWindow_[3] = h;
  }
};

class CCyclePair : public Pair {
 public:
  CCyclePair() : Pair("ICWrapperDualFront", vrm::CRoot::Instance(), 60, kFirstChannel, 2) {}
  void SkipSet(uint64_t camera, uint8_t skip) { records_[camera].syncActive = skip; }

 protected:
  CImageCaptureWexaStub* CameraCreate(const char* name, uint64_t channel,
                                      uint64_t sensorInterface) override {
    return new CCycleStub(name, this, 60, channel, sensorInterface, this);
  }
};

class StubCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    pair_ = std::make_unique<CCyclePair>();
    pair_->Run();
    camera_ = static_cast<CCycleStub*>(pair_->Camera(0));
    camera_->AttachDevice(kDeviceImageSensor, &sensor_);
    camera_->ProcessingWindowSet(100, 50, 640, 480);
  }
  void TearDown() override {
    camera_->AttachDevice(kDeviceImageSensor, nullptr);
    pair_.reset();
  }
  int Property(uint64_t camera, uint32_t id, uint32_t value) {
    return pair_->Camera(camera)->PropertyWrite(kFirstChannel + camera, id, value);
  }
  /// Whether each of `frames` frames took the full window (true) or the 8-line readout.
  std::vector<bool> Frames(int frames) {
    sensor_.windows.clear();
    for (int i = 0; i < frames; ++i) {
      camera_->NewFrame();
    }
    std::vector<bool> full;
    for (const CWindowSensor::sWindow& window : sensor_.windows) {
      full.push_back(!window.slow);
    }
    return full;
  }

  vrm::CNativeRig rig_;
  CIspBus bus_;
  CKernelTimeCode timeCode_;
  CWindowSensor sensor_;
  std::unique_ptr<CCyclePair> pair_;
  CCycleStub* camera_ = nullptr;
};

TEST_F(StubCycle, FullFramesEveryNthFrameWhileSynchronised) {
  // Without sync no readout window is changed.
  EXPECT_TRUE(Frames(3).empty());

  ASSERT_EQ(Property(0, Pair::kPropSyncMode, 3), 0);
  camera_->CycleLengthSet(1);
  EXPECT_EQ(Frames(3), (std::vector<bool>{true, true, true})) << "a cycle of 1: every frame";
  EXPECT_EQ(camera_->CycleCounter(), 0);

  camera_->CycleLengthSet(3);
  EXPECT_EQ(Frames(6), (std::vector<bool>{true, false, false, true, false, false}));
  // The full window: the processing window moved by the readout offset, starting early by the
  // digital crop that the sensor takes off again and ending at the window's end; the others read
  // 8 lines at the offset's row.
  sensor_.windows.clear();
  camera_->NewFrame();
  camera_->NewFrame();
  ASSERT_EQ(sensor_.windows.size(), 2u);
  const CWindowSensor::sWindow& full = sensor_.windows[0];
  EXPECT_EQ(full.x0, 16 + 100 - 4);
  EXPECT_EQ(full.x1, 16 + 100 + 640 - 1);
  EXPECT_EQ(full.y0, 24 + 50 - 8);
  EXPECT_EQ(full.y1, 24 + 50 + 480 - 1);
  EXPECT_EQ(full.lines, 480);
  const CWindowSensor::sWindow& slow = sensor_.windows[1];
  EXPECT_EQ(slow.y0, 24);
  EXPECT_EQ(slow.y1, 24 + 7);
  EXPECT_EQ(slow.lines, 8);

  // A skipped frame restarts the cycle: it is its first, full frame, though the cycle was at its
  // last frame here.
  pair_->SkipSet(0, 1);
  EXPECT_EQ(Frames(1), (std::vector<bool>{true})) << "the skipped frame starts the cycle";
  pair_->SkipSet(0, 0);
  EXPECT_EQ(Frames(3), (std::vector<bool>{false, false, true}));
}

TEST_F(StubCycle, WhileSynchronisedAnUpdateIsHeldAndOneWithoutFlagsDropped) {
  ASSERT_EQ(Property(0, Pair::kPropSyncMode, 3), 0);
  sAEMetaData update = {};
  update.flags = 0;
  update.exposureClocks = 1111;
  EXPECT_EQ(camera_->Update(&update, false), 0);
  EXPECT_EQ(camera_->HeldExposure().exposureClocks, 0u) << "without flags: neither held";
  update.flags = kAEFlagBinning;
  update.exposureClocks = 2222;
  EXPECT_EQ(camera_->Update(&update, false), 0);
  EXPECT_EQ(camera_->HeldExposure().exposureClocks, 2222u);
  EXPECT_EQ(camera_->HeldExposure().flags, kAEFlagBinning);
}

TEST_F(StubCycle, ThePairsProperties) {
  struct sCase {
    uint32_t value;
    uint32_t mode;
  };
  // 3 and 4 select modes 1 and 2, 2 ends sync, anything else is refused and changes nothing.
  for (const sCase& test : {sCase{3, 1}, sCase{4, 2}, sCase{2, 0}, sCase{9, 0}, sCase{1, 3}}) {
    SCOPED_TRACE(test.value);
    EXPECT_EQ(Property(0, Pair::kPropSyncMode, test.value), 0);
    EXPECT_EQ(pair_->SyncMode(), test.mode);
  }
  EXPECT_EQ(Property(1, Pair::kPropExposureMaster, 3), 0);
  EXPECT_EQ(pair_->ExposureMaster(), 1u);
  EXPECT_EQ(Property(1, Pair::kPropExposureMaster, 2), 0);
  EXPECT_EQ(pair_->ExposureMaster(), 0u);
  uint32_t read = 99;
  EXPECT_EQ(pair_->Camera(1)->PropertyRead(kFirstChannel + 1, Pair::kPropSyncMode, &read), 0);
  EXPECT_EQ(read, 3u);
  // The sensor interface: types 0 to 4 while stopped; a larger one is refused.
  EXPECT_EQ(Property(1, Pair::kPropSifInterface, 4), 0);
  EXPECT_EQ(pair_->Camera(1)->SifIndex(), 4);
  EXPECT_NE(Property(1, Pair::kPropSifInterface, 5), 0);
  EXPECT_EQ(pair_->Camera(1)->SifIndex(), 4);
}

TEST_F(StubCycle, ZoomUpdatesWaitForTheSynchronisedBoundaryOnlyWhileInSync) {
  auto zoom = [&](uint8_t channel, uint32_t x) {
    sMultiCamZoomCmdParam entry = {};
    entry.channel = channel;
    entry.zoom.partChanged[kZoomPartSensorCrop] = 1;
    entry.zoom.sensorCrop = {x, 2, 300, 200};
    const sChannelCommand<sICMultiCamZoomArgs> command{0, 1, 0, {1, &entry}};
    return pair_->CmdSend(Pair::kCmdMultiCamZoom, command, vrm::kForever);
  };
  auto* second = static_cast<CCycleStub*>(pair_->Camera(1));
  // Free running: at once, and only on the camera of the entry's channel.
  EXPECT_EQ(zoom(2, 10), 0);
  EXPECT_EQ(camera_->SensorCrop(), (std::vector<uint32_t>{10, 2, 300, 200}));
  EXPECT_EQ(second->SensorCrop(), (std::vector<uint32_t>{0, 0, 0, 0}));
  EXPECT_EQ(zoom(7, 20), 0) << "a channel that no camera serves";
  EXPECT_EQ(camera_->SensorCrop()[0], 10u);
  // In sync: held until the synchronised boundary applies it.
  ASSERT_EQ(Property(0, Pair::kPropSyncMode, 3), 0);
  EXPECT_EQ(zoom(3, 30), 0);
  EXPECT_EQ(second->SensorCrop()[0], 0u);
  pair_->ApplySynchronizedZoom();
  EXPECT_EQ(second->SensorCrop(), (std::vector<uint32_t>{30, 2, 300, 200}));
}

TEST_F(StubCycle, AGroupZoomReachesEveryPartOfTheCamerasZoomState) {
  // The scaler output size, the back-end crops, the thumbnails and the sequence word, not only the
  // first three windows; deferred entries take the same path at the synchronised boundary.
  auto zoom = [&](uint8_t channel, uint32_t sequence) {
    sMultiCamZoomCmdParam entry = {};
    entry.channel = channel;
    entry.zoom.partChanged[kZoomPartFesCrop] = 1;
    entry.zoom.partChanged[kZoomPartBesCrops] = 1;
    entry.zoom.partChanged[kZoomPartYccCrops] = 1;
    entry.zoom.fesCrop = {8, 4, 1280, 720};
    entry.zoom.fesOutputWidth = 960;
    entry.zoom.fesOutputHeight = 540;
    entry.zoom.besCrops[0] = {16, 9, 640, 360};
    entry.zoom.yccCrop = {2, 1, 320, 180};
    entry.zoom.sequence = sequence;
    const sChannelCommand<sICMultiCamZoomArgs> command{0, 1, 0, {1, &entry}};
    return pair_->CmdSend(Pair::kCmdMultiCamZoom, command, vrm::kForever);
  };
  auto want = [](uint32_t sequence) {
    return std::vector<uint32_t>{960, 540, 16, 9, 640, 360, 2, 1, 320, 180, 1, sequence};
  };
  auto* second = static_cast<CCycleStub*>(pair_->Camera(1));
  ASSERT_EQ(zoom(2, 5), 0);
  EXPECT_EQ(camera_->ZoomSeen(), want(5));
  ASSERT_EQ(Property(0, Pair::kPropSyncMode, 3), 0);
  ASSERT_EQ(zoom(3, 6), 0);
  EXPECT_EQ(second->ZoomSeen().back(), 0u) << "held while in sync";
  pair_->ApplySynchronizedZoom();
  EXPECT_EQ(second->ZoomSeen(), want(6));
}

}  // namespace
}  // namespace irisk
