// The generation-12 filter's signals that drive a time-of-flight sequence: the SDP of each frame
// hands the frame's raw buffer to the sequencer, and the sequencer's frame-sync timer raises the
// filter's own signal, whose processing runs the self-test's next round.

#include <gtest/gtest.h>

#include <cstring>

#include "irisk/capture/gen12/CImageCaptureWexa.h"
#include "irisk/capture/gen12/tests/isp_bus.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "irisk/capture/tof/CTofSequencerQuil.h"
#include "irisk/capture/tof/tests/tof_doubles.h"
#include "irisk/capture/tof/tests/tof_fixture.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// Drives the filter's signal processing by hand, with model sensor and laser devices in place of
// hardware. The fixture lends one pool buffer to the filter as its raw frame; the rig exposes that
// pointer, the signal processing and the semaphores. One test captures into the buffer, processes
// the SDP signal and reads back the metadata block. The other calls the timer callback, takes the
// semaphore it raised, then processes that signal directly and looks at what the sensor model
// recorded.
constexpr uint64_t kChannel = 5;

/// The filter without a task, with a time-of-flight sensor and laser, its signals processed here.
class CTofWexaRig : public CImageCaptureWexa {
 public:
  CTofWexaRig(CTOFSensor* sensor, CStrobeDriver* laser)
      : CImageCaptureWexa("IC", vrm::CRoot::Instance(), 60, kChannel, false) {
    // Both devices are attached before Initialization, so they are already in place when it runs.
    AttachDevice(kDeviceImageSensor, sensor);
    AttachDevice(kDeviceStrobe, laser);
    Initialization();
  }
  ~CTofWexaRig() override {
    raw_ = nullptr;
    AttachDevice(kDeviceStrobe, nullptr);  // the laser is the test's
  }
  void Raw(vrm::CBuffer* raw) { raw_ = raw; }
  int Process(eWexaSignal role) { return SignalProcessor(signals_[role]); }
  // A zero timeout polls: it returns true only if the signal was already raised, and takes it, so
  // the test never blocks.
  bool Take(eWexaSignal role) { return vrm::os::SemaphoreWait(signals_[role], 0); }
  using CImageCaptureQuil::TofFrameSeqConfigureHW;
};

class WexaTof : public ::testing::Test {
 protected:
  static constexpr uint64_t kSizes[] = {4096};
  static constexpr uint64_t kAlignments[] = {64};

  void SetUp() override {
    raw_ = pool_.Get(vrm::kNoWait);
    ASSERT_NE(raw_, nullptr);
    filter_.Raw(raw_);
  }
  void TearDown() override {
    // The filter's pointer is cleared before the release, so it never refers to a buffer that has
    // gone back to the pool.
    filter_.Raw(nullptr);
    raw_->Release();
  }

  vrm::CNativeRig rig_;
  CIspBus bus_;
  CKernelTimeCode timeCode_;
  testing::CTofSensorModel sensor_;
  testing::CTofLaserModel laser_;
  vrm::CBufferPoolStatic pool_{"Raw", nullptr, 1, 1, kSizes, kAlignments};
  vrm::CBuffer* raw_ = nullptr;
  // Declared last, so it is destroyed first, while the devices, pool and bus it was built on still
  // exist.
  CTofWexaRig filter_{&sensor_, &laser_};
};

TEST_F(WexaTof, EachSdpStampsTheFramesRawBuffer) {
  CTofSequencerQuil* tof = filter_.Tof();
  ASSERT_NE(tof, nullptr);
  for (uint32_t id = 0; id < 4; ++id) {
    const auto bank = testing::TofBank(static_cast<uint8_t>(id));
    const auto frame = testing::TofFrame(50000 + id, 25000);
    ASSERT_EQ(tof->TofFrameSeqAddFrame(&bank, &frame, id, false), 0);
  }
  const auto table = testing::TofSequences({{0, 3, 1}});
  ASSERT_EQ(tof->TofFrameSeqCreateSequence(&table), 0);
  filter_.TofFrameSeqConfigureHW();
  sensor_.streaming = 1;
  for (uint32_t n = 0; n < 5; ++n) {
    uint8_t* raw = raw_->Data<uint8_t>();
    // Clearing the one reused buffer keeps the previous frame's block from satisfying the checks
    // below.
    std::memset(raw, 0, raw_->Size());
    sensor_.Capture(raw);
    filter_.Process(kWexaSignalSdp);
    const auto* block = reinterpret_cast<const sTofFrameMetadata*>(raw + sensor_.metadataOffset);
    EXPECT_EQ(block->version, sTofFrameMetadata::kVersion) << "frame " << n;
    // Four frames are cycled, so n = 4 wraps to frame 0 and expects 50000 again.
    EXPECT_EQ(block->config.bank.periodCount, 50000 + n % 4) << "frame " << n;
  }
}

TEST_F(WexaTof, TheFrameSyncTimerRaisesTheFiltersSignalAndItsRoundRuns) {
  ASSERT_NE(filter_.Tof(), nullptr);
  CTofSequencer::TofTimerISRCallBack(0, filter_.Tof());
  EXPECT_TRUE(filter_.Take(kWexaSignalTofFakeFrameSync));
  sensor_.dnl = true;
  const uint32_t syncs = sensor_.manualSyncs;
  filter_.Process(kWexaSignalTofFakeFrameSync);
  EXPECT_EQ(sensor_.manualSyncs, syncs + 1);
  bool chose = false;
  for (const auto& call : sensor_.specials) {
    chose = chose || call[0] == 6;
  }
  EXPECT_TRUE(chose) << "the self-test's configuration is chosen";
}

}  // namespace
}  // namespace irisk
