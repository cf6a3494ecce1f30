// The front pair on placeholder sensors, on its wrapper's one task: a stream of channel 2 with its
// records one frame apart and their host metadata, a stop that is answered only once it is done,
// and the synchronised pair: camera 1 started as a slave at camera 0's first synchronised frame,
// the watchdog of a slave that went silent, and a capture-now that lengthens both countdowns. The
// debug channel's pause and resume of a camera run on the pair's task.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "irisk/abi/host_metadata.h"
#include "irisk/bases/CCommandProxy.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/capture/CImageCaptureMultiQ.h"
#include "irisk/capture/distortion_calibration.h"
#include "irisk/capture/gen12/CImageCaptureWexaDualFront.h"
#include "irisk/capture/gen12/CImageCaptureWexaStub.h"
#include "irisk/capture/gen12/tests/isp_bus.h"
#include "irisk/capture/gen6/tests/standby_sensor.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/drivers/frontend/CSensorInterface.h"
#include "irisk/exposure/ae_results.h"
#include "irisk/geometry/distortion/CDistMultiDrv.h"
#include "irisk/geometry/distortion/tests/distortion_fixture.h"
#include "irisk/records/capture_params.h"
#include "irisk/services/CTuningParamService.h"
#include "rtxc/rtxc.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/core/CRoot.h"
#include "vrm/io/CPipe.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using Pair = CImageCaptureWexaDualFront;

constexpr uint64_t kFirstChannel = 2;
constexpr int kFrameMs = 500;  // the placeholder's frame period
constexpr uint64_t kTicksPerFrame = kFrameMs * CKernelTimeCode::kTicksPerMs;
constexpr uint64_t kRawSizes[] = {1024 * 1024};
constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
constexpr uint64_t kHostSizes[] = {32768};
constexpr uint64_t kAlignments[] = {64};

struct sPins {
  vrm::CObject consumer{"Test", nullptr};
  vrm::CBufferPoolStatic raw{"Raw", nullptr, 4, 1, kRawSizes, kAlignments};
  vrm::CBufferPoolStatic meta{"Meta", nullptr, 6, 1, kMetaSizes, kAlignments};
  vrm::CBufferPoolStatic host{"Host", nullptr, 4, 1, kHostSizes, kAlignments};
  vrm::CPipe frames{"Frames", nullptr, 16};
  vrm::CPipe exposure{"Exposure", nullptr, 4};
};

/// One frame as it left the camera: its record and the header of its host metadata.
struct sFrame {
  sMetaData record;
  uint32_t version;
  uint32_t sections[kHostMetaSections];
};

/// A camera that notes every exposure update it is asked to queue and counts its frame ends.
class CNotingStub : public CImageCaptureWexaStub {
 public:
  struct sUpdate {
    uint16_t flags;
    uint16_t frameNumber;
    uint8_t bracketMode;
    uint16_t irModeWord;  // the AE control mode of the record that the queue is given
    uint32_t frameLength;
    bool patternStep;  // given a running pattern's step to carry on
  };
  using CImageCaptureWexaStub::CImageCaptureWexaStub;
  std::vector<sUpdate> updates;
  /// A streaming start that waits for the capture preparation, or none.
  void StartDeferredSet(bool deferred) { deferredStreamingStart_ = deferred; }
  bool StartDeferred() const { return deferredStreamingStart_; }
  using CImageCaptureQuil::CmdStreamingStart;
  using CImageCaptureQuil::DeferredStreamingStartCancel;
  /// How often the camera has processed a frame end of its own.
  int frameEnds = 0;
  /// Starts a repeating pattern and runs its syncs, readout first.
  void PatternRun(const sAEMetaDataExt& pattern, int syncs) {
    sAEMetaDataExt start = pattern;
    AEUpdateSplitAndEnqueRepeatingIR(&start);
    for (int k = 0; k < syncs; ++k) {
      AEUpdateTrigger(k % 2 == 0);
    }
  }
  int PatternQueued() const { return updates2_->UpdateQueueSize(); }

 protected:
  int SignalProcessor(vrm::Semaphore signal) override {
    if (signal == Signal(kQuilSignalFallingVsync)) {
      ++frameEnds;
    }
    return CImageCaptureWexaStub::SignalProcessor(signal);
  }
  int AEUpdateSplitAndEnque(sAEMetaData* result, bool immediate, sUpdateUnit* flashUnit,
                            unsigned* tag, sUpdateUnit* strobeUnit) override {
    updates.push_back({result->flags, result->frameNumber, result->bracketMode,
                       static_cast<uint16_t>(result->aeControlMode), result->frameLengthLines,
                       flashUnit != nullptr && strobeUnit != nullptr && tag != nullptr});
    return CImageCaptureWexaStub::AEUpdateSplitAndEnque(result, immediate, flashUnit, tag,
                                                        strobeUnit);
  }
};

/// The pair with test commands that run camera 0's next frame done on the pair's machine and
/// hand camera 0 an exposure result, on the pair's task, as the exposure filter posts it: in a
/// buffer of its pool, the message carrying no words of its own.
class CSteppedPair : public Pair {
 public:
  static constexpr int32_t kCmdMasterFrameDone = -1000;
  static constexpr int32_t kCmdExposureResult = -1001;
  /// Camera 0's deferred streaming start runs: its flag clears and the start is answered.
  static constexpr int32_t kCmdDeferredStartDone = -1002;
  /// Camera 0's frame done seen by camera 1's waiting machine alone.
  static constexpr int32_t kCmdSlaveMasterDone = -1003;
  /// Camera 0's frame done seen by camera 1's synchronised machine alone.
  static constexpr int32_t kCmdSlaveMasterProcessed = -1004;
  /// Camera 0's streaming start, which waits for its capture preparation.
  static constexpr int32_t kCmdStreamingStart = -1005;
  using Pair::Pair;
  /// The exposure filter's results that are not back in its pool.
  uint64_t ResultsOut() const { return kResults - resultPool_.BufferInPoolGet(); }
  /// A stop gives camera 0's deferred start up as soon as a start wait is held for it.
  bool giveUpHeldStart = false;
  CNotingStub& Noting(uint64_t camera) const { return *static_cast<CNotingStub*>(Camera(camera)); }
  /// The camera's start, as its channel start signals it.
  void StartSignal(uint64_t camera) const { vrm::os::SemaphoreSignal(startSemaphores_[camera]); }

 protected:
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override {
    if (static_cast<int32_t>(type) == kCmdMasterFrameDone) {
      vrm::CFSM::PostCallback(master_, kEvMasterFrameDone);
      return 0;
    }
    if (static_cast<int32_t>(type) == kCmdSlaveMasterDone) {
      vrm::CFSM::PostCallback(records_[kSlave].machine, kEvMasterDoneSlaveWaits);
      return 0;
    }
    if (static_cast<int32_t>(type) == kCmdSlaveMasterProcessed) {
      vrm::CFSM::PostCallback(records_[kSlave].machine, kEvMasterProcessed);
      return 0;
    }
    if (static_cast<int32_t>(type) == kCmdStreamingStart) {
      return Noting(0).CmdStreamingStart();
    }
    if (static_cast<int32_t>(type) == kCmdWaitForStart && giveUpHeldStart) {
      const int status = Pair::CmdProcessor(type, length, room, arguments);
      Noting(0).DeferredStreamingStartCancel();
      return status;
    }
    if (static_cast<int32_t>(type) == kCmdDeferredStartDone) {
      Noting(0).StartDeferredSet(false);
      Noting(0).CmdAcknowledge();
      return 0;
    }
    if (static_cast<int32_t>(type) == kCmdExposureResult) {
      sAEMetaDataExt* result = nullptr;
      std::memcpy(&result, static_cast<uint8_t*>(arguments) + 8, sizeof result);
      vrm::CBuffer* buffer = resultPool_.Get(vrm::kNoWait);
      if (buffer == nullptr) {
        return -1;
      }
      buffer->PayloadSet(sizeof *result);
      std::memcpy(buffer->Data(), result, sizeof *result);
      vrm::CBuffer* message[] = {buffer};
      BufferProcessor(CImageCaptureQuil::kPinExposure, 1, message, 0, nullptr);
      return 0;
    }
    return Pair::CmdProcessor(type, length, room, arguments);
  }
  CImageCaptureWexaStub* CameraCreate(const char* name, uint64_t channel,
                                      uint64_t sensorInterface) override {
    return new CNotingStub(name, this, 60, channel, sensorInterface, this);
  }

 private:
  static constexpr uint64_t kResults = 2;
  static constexpr uint64_t kResultBytes[] = {sizeof(sAEMetaDataExt)};
  static constexpr uint64_t kResultAlignments[] = {64};
  vrm::CBufferPoolStatic resultPool_{"Results", nullptr,      kResults,
                                     1,         kResultBytes, kResultAlignments};
};

/// A bracketed result of type 5 with three frames and one leading frame, each frame longer than
/// the slave's shortest; the first frame is the bracket's first.
std::unique_ptr<sAEMetaDataExt> BracketResult() {
  auto result = std::make_unique<sAEMetaDataExt>();
  result->ae.bracketing = 1;
  result->ae.bracketMode = 5;
  result->ae.eitEntryCount = 3;
  result->stretchedFrames = 1;
  for (uint16_t k = 0; k < 3; ++k) {
    result->secondary[k].updateMask = 0x0006;
    result->secondary[k].vFrameSize = 4000 + 100 * k;
    result->secondary[k].exposure = 2000;
    result->secondary[k].analogGain = 512;
  }
  result->secondary[0].bracketFirst = 1;
  return result;
}

/// What the pair's exposure-result command takes.
struct sResultArgs {
  uint64_t camera;
  sAEMetaDataExt* result;
};

class DualFront : public ::testing::Test {
 protected:
  void Make(std::vector<uint64_t> start) {
    pair_ = std::make_unique<CSteppedPair>("ICWrapperDualFront", vrm::CRoot::Instance(), 60,
                                           kFirstChannel, 2);
    pair_->Run();
    for (uint64_t camera = 0; camera < 2; ++camera) {
      pins_[camera] = std::make_unique<sPins>();
      sPins& pins = *pins_[camera];
      pins.frames.AttachFilter(&pins.consumer);
      CImageCaptureWexaStub& stub = Camera(camera);
      const uint64_t channel = kFirstChannel + camera;
      EXPECT_EQ(stub.BindBufferPool(channel, 0, CImageCaptureQuil::kPoolRaw, &pins.raw), 0);
      EXPECT_EQ(stub.BindBufferPool(channel, 0, CImageCaptureQuil::kPoolMeta, &pins.meta), 0);
      EXPECT_EQ(stub.BindBufferPool(channel, 0, CImageCaptureQuil::kPoolHostMeta, &pins.host), 0);
      EXPECT_EQ(stub.BindOutput(channel, 0, 0, &pins.frames), 0);
      EXPECT_EQ(stub.BindInput(channel, 0, CImageCaptureQuil::kPinExposure, &pins.exposure), 0);
      stub.InstallFakeSensor(CImageCaptureQuil::kFakeSensorPlaceholder);
    }
    for (uint64_t camera : start) {
      pair_->ChannelStartAsync(camera);
      EXPECT_EQ(pair_->WaitForAsyncStartDone(camera), 0);
    }
  }

  void TearDown() override {
    if (pair_ != nullptr) {
      for (uint64_t camera = 0; camera < 2; ++camera) {
        Camera(camera).CaptureStop(kFirstChannel + camera, 5000);
      }
    }
    Frames(0);
    Frames(1);
    pair_.reset();
    for (auto& pins : pins_) {
      pins.reset();
    }
  }

  CImageCaptureWexaStub& Camera(uint64_t camera) const { return *pair_->Camera(camera); }

  /// The frames that camera `camera` has sent since the last call; their buffers go back.
  std::vector<sFrame> Frames(uint64_t camera) {
    std::vector<sFrame> frames;
    if (pins_[camera] == nullptr) {
      return frames;
    }
    vrm::vrmMsg message;
    while (pins_[camera]->frames.Pend(&message, vrm::kNoWait) == 0) {
      sFrame frame = {};
      if (message.buffers.count > 1 && message.buffers.list[1] != nullptr) {
        frame.record = *message.buffers.list[1]->Data<sMetaData>();
      }
      if (message.buffers.count > 2 && message.buffers.list[2] != nullptr) {
        const auto* header = message.buffers.list[2]->Data<sCIspMetaDataShared>();
        frame.version = header->version;
        std::copy(std::begin(header->sectionOffset), std::end(header->sectionOffset),
                  frame.sections);
      }
      for (uint64_t i = 0; i < message.buffers.count; ++i) {
        if (message.buffers.list[i] != nullptr) {
          message.buffers.list[i]->Release();
        }
      }
      frames.push_back(frame);
    }
    return frames;
  }

  /// The host's start of a camera: the capture start, then the streaming start.
  int Start(uint64_t camera) {
    const int started = Camera(camera).CaptureStart(kFirstChannel + camera);
    return started != 0 ? started : Camera(camera).StreamingStart(kFirstChannel + camera);
  }

  /// The exposure filter's start values for camera `camera`: 10 ms at unity gain.
  void StartExposure(uint64_t camera) {
    constexpr uint32_t kStartValues = 2u << 28;
    constexpr uint32_t kUnity = 256;
    constexpr uint32_t kExposureUs = 10000;
    const uint32_t words[4] = {kStartValues | kUnity, kExposureUs, 0, 0};
    ASSERT_EQ(pins_[camera]->exposure.Post(vrm::vrmMsg::Data(words), vrm::kForever), 0);
    vrm::os::TaskDelay(1);
  }

  int SyncModeSet(uint32_t value) {
    return Camera(0).PropertyWrite(kFirstChannel, Pair::kPropSyncMode, value);
  }

  /// Both cameras streaming in sync for four frames.
  void Synchronised() {
    Make({0, 1});
    ASSERT_EQ(SyncModeSet(3), 0);
    StartExposure(1);
    ASSERT_EQ(Start(1), 0);
    ASSERT_EQ(Start(0), 0);
    vrm::os::TaskDelay(4 * kFrameMs);
  }

  /// Both cameras streaming in sync, then silenced, so that only a test's steps move the master
  /// machine, which is left in its synchronised state: camera 0's frame done leads there from the
  /// master-done and slave-first states.
  void SynchronisedAndSilenced() {
    ASSERT_NO_FATAL_FAILURE(Synchronised());
    for (uint64_t camera = 0; camera < 2; ++camera) {
      static_cast<CImageSensorDummy*>(Camera(camera).Sensor())->SimulatedCore()->StreamingStop();
    }
    vrm::os::TaskDelay(kFrameMs);
    for (int step = 0; step < 2 && pair_->MasterState() != Pair::kMasterSynchronised; ++step) {
      ASSERT_EQ(pair_->CmdSend(CSteppedPair::kCmdMasterFrameDone, vrm::kForever), 0);
    }
    ASSERT_EQ(pair_->MasterState(), Pair::kMasterSynchronised);
  }

  /// As SynchronisedAndSilenced, with camera 1's machine synchronised too and no end of camera 1's
  /// live frames left waiting: camera 0's frame end takes one that waits.
  void SynchronisedAndSettled() {
    ASSERT_NO_FATAL_FAILURE(SynchronisedAndSilenced());
    if (pair_->SlaveState(1) == Pair::kSlaveWaiting) {
      ASSERT_EQ(pair_->CmdSend(CSteppedPair::kCmdSlaveMasterDone, vrm::kForever), 0);
    }
    ASSERT_EQ(pair_->SlaveState(1), Pair::kSlaveSynchronised);
    FrameSignal(0, kQuilSignalFallingVsync);
    ASSERT_EQ(pair_->MasterState(), Pair::kMasterSynchronised);
    ASSERT_EQ(pair_->SlaveState(1), Pair::kSlaveSynchronised);
  }

  /// Camera `camera`'s frame event, taken by the pair's task.
  void FrameSignal(uint64_t camera, eQuilSignal role) {
    vrm::os::SemaphoreSignal(Camera(camera).Signal(role));
    vrm::os::TaskDelay(1);
  }

  /// Camera 0's frame done while camera 1's machine waits for it: both machines synchronised again.
  void MasterFrameDoneForTheWaitingSlave() {
    ASSERT_EQ(pair_->CmdSend(CSteppedPair::kCmdMasterFrameDone, vrm::kForever), 0);
    ASSERT_EQ(pair_->CmdSend(CSteppedPair::kCmdSlaveMasterDone, vrm::kForever), 0);
    ASSERT_EQ(pair_->MasterState(), Pair::kMasterSynchronised);
    ASSERT_EQ(pair_->SlaveState(1), Pair::kSlaveSynchronised);
  }

  /// The frames come back, so that both cameras can stop at a frame end.
  void FramesResume() {
    for (uint64_t camera = 0; camera < 2; ++camera) {
      static_cast<CImageSensorDummy*>(Camera(camera).Sensor())->SimulatedCore()->StreamingStart();
    }
    vrm::os::TaskDelay(2 * kFrameMs);
  }

  vrm::CNativeRig rig_;
  CIspBus bus_;
  CKernelTimeCode timeCode_;
  std::unique_ptr<CStandbySensor> standby_;  // outlives the pair that may use it
  std::unique_ptr<sPins> pins_[2];
  std::unique_ptr<CSteppedPair> pair_;
};

TEST_F(DualFront, ChannelTwoStreamsFramesOnePeriodApartWithTheirHostMetadata) {
  Make({0});
  EXPECT_EQ(Camera(0).Channel(), kFirstChannel);
  EXPECT_EQ(Camera(1).Channel(), kFirstChannel + 1);
  ASSERT_EQ(Start(0), 0);
  EXPECT_TRUE(Camera(0).IsStreaming());
  vrm::os::TaskDelay(5 * kFrameMs + 100);
  const std::vector<sFrame> frames = Frames(0);
  ASSERT_GE(frames.size(), 4u);
  // The default layout of the host metadata: sections 0 to 10 one after the other, then 29.
  constexpr uint32_t kDefault[11] = {272,   1032,  5312,  10576, 14228, 15104,
                                     15128, 15152, 15548, 16320, 16508};
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].version, kHostMetaVersion);
    for (unsigned section = 0; section < 11; ++section) {
      EXPECT_EQ(frames[i].sections[section], kDefault[section]) << section;
    }
    EXPECT_EQ(frames[i].sections[29], 16512u);
    if (i > 0) {
      EXPECT_EQ(frames[i].record.frameCount, frames[i - 1].record.frameCount + 1);
      EXPECT_EQ(frames[i].record.timestamp - frames[i - 1].record.timestamp, kTicksPerFrame);
    }
  }
  EXPECT_TRUE(Frames(1).empty()) << "camera 1 was never started";

  // The stop is answered once the stream has stopped: no frame follows it.
  EXPECT_EQ(Camera(0).CaptureStop(kFirstChannel, 5000), 0);
  EXPECT_FALSE(Camera(0).IsStreaming());
  Frames(0);
  vrm::os::TaskDelay(2 * kFrameMs);
  EXPECT_TRUE(Frames(0).empty());
  // With the frames taken, every raw buffer is back: the one the output DMA was writing too.
  EXPECT_EQ(pins_[0]->raw.BufferInPoolGet(), pins_[0]->raw.BuffersMade());
}

TEST_F(DualFront, AStreamStartedAgainUsesTheThumbnailDmaOfItsOwnAttach) {
  Make({});
  // With an interface of its own, which gives it a front-end path at each start.
  ASSERT_EQ(Camera(0).PropertyWrite(kFirstChannel, Pair::kPropSifInterface, 2), 0);
  pair_->ChannelStartAsync(0);
  ASSERT_EQ(pair_->WaitForAsyncStartDone(0), 0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(Start(0), 0);
    vrm::os::TaskDelay(3 * kFrameMs);
    EXPECT_GE(Frames(0).size(), 2u);
    const auto* interface =
        static_cast<const CSensorInterface*>(Camera(0).Device(kDeviceSensorInterface));
    ASSERT_NE(interface, nullptr);
    ASSERT_NE(interface->ThumbOutputDMAGet(), nullptr);
    EXPECT_EQ(Camera(0).Device(kDeviceThumbnailDma), interface->ThumbOutputDMAGet());
    EXPECT_EQ(Camera(0).CaptureStop(kFirstChannel, 5000), 0);
    Frames(0);
  }
}

TEST_F(DualFront, TheDebugChannelsPauseAndResumeOfACameraRunOnThePairsTask) {
  Make({0});
  standby_ = std::make_unique<CStandbySensor>();
  CImageCaptureWexaStub& camera = Camera(0);
  camera.AttachDevice(kDeviceImageSensor, standby_.get());
  standby_->AttachSema(static_cast<uint64_t>(camera.Signal(kQuilSignalRisingVsync)),
                       static_cast<uint64_t>(camera.Signal(kQuilSignalFallingVsync)),
                       static_cast<uint64_t>(camera.Signal(kQuilSignalFrameDone)));
  ASSERT_EQ(Start(0), 0);
  vrm::os::TaskDelay(kFrameMs + 200);
  vrm::CObject& object = camera;  // as the debug channel calls it
  EXPECT_EQ(object.SpecialFn(1, 0, 0, 0), 0u);
  EXPECT_EQ(camera.PauseState(), kPauseRequested);
  vrm::os::TaskDelay(3 * kFrameMs);
  EXPECT_EQ(camera.PauseState(), kPausePaused);
  EXPECT_EQ(object.SpecialFn(1, 0, 1, 0), 0u);
  EXPECT_EQ(camera.PauseState(), kPauseStreaming);
  // Every start and stop of the sensor's frames came from the pair's task, the resume's too.
  ASSERT_GE(standby_->switches.size(), 3u);
  EXPECT_FALSE(standby_->switches[standby_->switches.size() - 2].on);
  EXPECT_TRUE(standby_->switches.back().on);
  for (const CStandbySensor::sSwitch& change : standby_->switches) {
    EXPECT_EQ(change.task, pair_->TaskGet());
  }
  // The frame set up while paused runs without capture; the next whole one is sent at its own
  // frame done, a little over two frames after the resume.
  Frames(0);
  vrm::os::TaskDelay(3 * kFrameMs);
  EXPECT_FALSE(Frames(0).empty()) << "the frames come again";
}

TEST_F(DualFront, CameraOneStartsAsSlaveAtCameraZerosFirstSynchronisedFrame) {
  Make({0, 1});
  ASSERT_EQ(SyncModeSet(3), 0);
  EXPECT_EQ(pair_->SyncMode(), 1u);
  EXPECT_EQ(pair_->MasterState(), Pair::kMasterArmed);
  EXPECT_EQ(pair_->SlaveState(1), Pair::kSlaveArmed);
  EXPECT_EQ(Camera(0).Sensor()->SyncModeGet(), 1) << "camera 0 drives the frame sync";
  EXPECT_EQ(Camera(1).Sensor()->SyncModeGet(), 2) << "camera 1 follows it";

  // Camera 1's start waits for the master: its sensor does not stream yet.
  StartExposure(1);
  ASSERT_EQ(Start(1), 0);
  EXPECT_TRUE(Camera(1).IsStreaming());
  EXPECT_FALSE(Camera(1).Sensor()->IsStreamingGet());
  ASSERT_EQ(Start(0), 0);
  vrm::os::TaskDelay(kFrameMs / 2);
  EXPECT_FALSE(Camera(1).Sensor()->IsStreamingGet()) << "before camera 0's first frame done";
  vrm::os::TaskDelay(2 * kFrameMs);
  EXPECT_TRUE(Camera(1).Sensor()->IsStreamingGet()) << "started as slave";
  vrm::os::TaskDelay(3 * kFrameMs);
  EXPECT_FALSE(Frames(1).empty());
  EXPECT_EQ(pair_->SlaveStarting(), 0) << "cleared by the slave's rising vsync";
}

TEST_F(DualFront, SilencingTheSlaveFiresTheWatchdogAfterThreeOfItsFrames) {
  ASSERT_NO_FATAL_FAILURE(Synchronised());
  ASSERT_TRUE(Camera(1).Sensor()->IsStreamingGet());
  // Three of the slave's frame times, in whole milliseconds of one frame each.
  ASSERT_NE(Camera(1).FrameRate(), 0);
  const uint32_t period = pair_->WatchdogPeriod();
  EXPECT_EQ(period, 3 * (256000u / Camera(1).FrameRate()));
  // Each of the slave's frame ends restarts it, so a running slave never lets it run out.
  vrm::os::TaskDelay(static_cast<int>(period) + kFrameMs);
  EXPECT_EQ(pair_->WatchdogExpiries(), 0u);

  // Silenced: the slave's frames stop, and three frame times after its last frame end the
  // watchdog runs out, once.
  static_cast<CImageSensorDummy*>(Camera(1).Sensor())->SimulatedCore()->StreamingStop();
  vrm::os::TaskDelay(static_cast<int>(period) - kFrameMs);
  EXPECT_EQ(pair_->WatchdogExpiries(), 0u) << "before three frame times";
  vrm::os::TaskDelay(2 * kFrameMs);
  EXPECT_EQ(pair_->WatchdogExpiries(), 1u);
  vrm::os::TaskDelay(static_cast<int>(period));
  EXPECT_EQ(pair_->WatchdogExpiries(), 1u) << "one shot";
  // The slave's frames come back, so that it can stop at a frame end.
  static_cast<CImageSensorDummy*>(Camera(1).Sensor())->SimulatedCore()->StreamingStart();
  vrm::os::TaskDelay(2 * kFrameMs);
}

TEST_F(DualFront, CaptureNowLengthensBothCountdownsByOne) {
  ASSERT_NO_FATAL_FAILURE(SynchronisedAndSilenced());
  ASSERT_EQ(pair_->Record(0).countdown, 0u);
  ASSERT_EQ(pair_->Record(1).countdown, 0u);

  // The pair's own capture-now has a negative channel; option 1 asks for one synchronised frame.
  using sArgs = sChannelCommand<sCICCaptureNowOptions>;
  static_assert(offsetof(sArgs, args) == 16);
  ASSERT_EQ(pair_->CmdSend(static_cast<int32_t>(Pair::kCmdCaptureNow),
                           sArgs{~uint64_t{0}, 1, 0, {1}}, vrm::kForever),
            0);
  EXPECT_EQ(pair_->FramesPerCapture(), 1u);
  EXPECT_EQ(pair_->Record(0).captureFrame, 1);
  EXPECT_EQ(pair_->Record(1).captureFrame, 1);

  // Camera 0's frame done: both countdowns grow by one. The clock master's frame is the captured
  // one at once (it counts down again in the same step); the slave's waits for its own frame.
  ASSERT_EQ(pair_->CmdSend(CSteppedPair::kCmdMasterFrameDone, vrm::kForever), 0);
  EXPECT_EQ(pair_->Record(0).captureFrame, 0);
  EXPECT_EQ(pair_->Record(1).captureFrame, 0);
  EXPECT_EQ(pair_->Record(0).syncActive, 1);
  EXPECT_EQ(pair_->Record(0).countdown, 0u);
  EXPECT_EQ(pair_->Record(1).countdown, 1u);
  EXPECT_EQ(pair_->Record(1).syncActive, 1);

  // Without a further capture-now the next processed frame adds nothing.
  if (pair_->MasterState() == Pair::kMasterDone) {
    ASSERT_EQ(pair_->CmdSend(CSteppedPair::kCmdMasterFrameDone, vrm::kForever), 0);
  }
  ASSERT_EQ(pair_->CmdSend(CSteppedPair::kCmdMasterFrameDone, vrm::kForever), 0);
  EXPECT_EQ(pair_->Record(0).syncActive, 0);
  EXPECT_EQ(pair_->Record(0).countdown, 0u);
  FramesResume();
}

TEST_F(DualFront, AStartWaitIsHeldWhileTheCamerasStreamingStartIsDeferred) {
  Make({});
  using sWaitArgs = sChannelCommand<sNoArguments>;
  constexpr int kWaitMs = 200;
  // A started camera without a deferred streaming start: the wait is answered at once.
  pair_->StartSignal(0);
  EXPECT_EQ(pair_->CmdSend(Pair::kCmdWaitForStart, sWaitArgs{0, 1, 0}, kWaitMs), 0);

  // With its streaming start deferred the wait is held (the sender gives up here) until the
  // deferred start has run; its answer then finds no sender, and nothing breaks.
  pair_->Noting(0).StartDeferredSet(true);
  pair_->StartSignal(0);
  EXPECT_NE(pair_->CmdSend(Pair::kCmdWaitForStart, sWaitArgs{0, 1, 0}, kWaitMs), 0);
  EXPECT_EQ(pair_->CmdSend(CSteppedPair::kCmdDeferredStartDone, vrm::kForever), 0);
  pair_->StartSignal(0);
  EXPECT_EQ(pair_->CmdSend(Pair::kCmdWaitForStart, sWaitArgs{0, 1, 0}, kWaitMs), 0)
      << "the start is over: a wait is answered at once again";
}

// A start wait held for a deferred streaming start that is then given up hears of the failure.
TEST_F(DualFront, AStartWaitHeldForAStartThatIsGivenUpFails) {
  Make({});
  using sWaitArgs = sChannelCommand<sNoArguments>;
  // The start waits for the capture preparation; its own sender gives up waiting for it.
  EXPECT_NE(pair_->CmdSend(CSteppedPair::kCmdStreamingStart, 50), 0);
  ASSERT_TRUE(pair_->Noting(0).StartDeferred());
  pair_->giveUpHeldStart = true;
  pair_->StartSignal(0);
  const uint64_t before = KS_inqtime();
  EXPECT_EQ(pair_->CmdSend(Pair::kCmdWaitForStart, sWaitArgs{0, 1, 0}, 2000), -1);
  EXPECT_LT(KS_inqtime() - before, 1000u) << "answered, not timed out";
  EXPECT_FALSE(pair_->Noting(0).StartDeferred());
  pair_->giveUpHeldStart = false;
}

// Camera 1's frame end that comes while its machine waits for camera 0's frame is held and
// processed once, after camera 0's next frame end; one that camera 1 processed itself is not run
// again there.
TEST_F(DualFront, ASlaveFrameEndBeforeTheMastersFrameIsProcessedOnceAfterIt) {
  ASSERT_NO_FATAL_FAILURE(SynchronisedAndSilenced());
  CNotingStub& a = pair_->Noting(0);
  CNotingStub& b = pair_->Noting(1);
  auto frameEnd = [](CNotingStub& camera) {
    vrm::os::SemaphoreSignal(camera.Signal(kQuilSignalFallingVsync));
    vrm::os::TaskDelay(1);
  };
  if (pair_->SlaveState(1) == Pair::kSlaveWaiting) {
    ASSERT_EQ(pair_->CmdSend(CSteppedPair::kCmdSlaveMasterDone, vrm::kForever), 0);
  }
  ASSERT_EQ(pair_->SlaveState(1), Pair::kSlaveSynchronised);
  // Camera 1's frame begins.
  vrm::os::SemaphoreSignal(b.Signal(kQuilSignalRisingVsync));
  vrm::os::TaskDelay(1);
  b.frameEnds = 0;
  frameEnd(b);
  EXPECT_EQ(pair_->SlaveState(1), Pair::kSlaveWaiting);
  EXPECT_EQ(pair_->MasterState(), Pair::kMasterSlaveFirst);
  EXPECT_EQ(b.frameEnds, 0) << "held";
  frameEnd(a);
  EXPECT_EQ(b.frameEnds, 1) << "processed after camera 0's frame end";
  frameEnd(a);
  EXPECT_EQ(b.frameEnds, 1) << "once";
  FramesResume();
}

// Camera 1's frame ends with camera 0's frame end, once a frame, in either order of the two
// frame ends and of camera 0's frame done.
TEST_F(DualFront, ASlaveFrameEndRunsOnceAFrameWhicheverCameraEndsFirst) {
  ASSERT_NO_FATAL_FAILURE(SynchronisedAndSettled());
  CNotingStub& b = pair_->Noting(1);
  FrameSignal(1, kQuilSignalRisingVsync);
  b.frameEnds = 0;

  // Camera 0's frame end first: camera 1's frame ends with it, and its own end later is taken by
  // its machine alone.
  FrameSignal(0, kQuilSignalFallingVsync);
  EXPECT_EQ(b.frameEnds, 1) << "with camera 0's frame end";
  FrameSignal(1, kQuilSignalFallingVsync);
  EXPECT_EQ(pair_->MasterState(), Pair::kMasterSlaveFirst);
  EXPECT_EQ(b.frameEnds, 1) << "not again at its own";
  ASSERT_NO_FATAL_FAILURE(MasterFrameDoneForTheWaitingSlave());

  // Next frame, camera 0's frame done before camera 1's frame end: that end is not run twice.
  FrameSignal(1, kQuilSignalRisingVsync);
  FrameSignal(0, kQuilSignalFallingVsync);
  EXPECT_EQ(b.frameEnds, 2);
  ASSERT_EQ(pair_->CmdSend(CSteppedPair::kCmdMasterFrameDone, vrm::kForever), 0);
  ASSERT_EQ(pair_->CmdSend(CSteppedPair::kCmdSlaveMasterProcessed, vrm::kForever), 0);
  ASSERT_EQ(pair_->MasterState(), Pair::kMasterDone);
  FrameSignal(1, kQuilSignalFallingVsync);
  EXPECT_EQ(b.frameEnds, 2) << "once";
  EXPECT_EQ(pair_->MasterState(), Pair::kMasterSynchronised);
  EXPECT_EQ(pair_->SlaveState(1), Pair::kSlaveSynchronised);
  FramesResume();
}

// Camera 1 ahead: its next frame begins while its last frame's end still waits for camera 0's
// frame end. The end that then runs is the last frame's, and the frame that runs now has an end of
// its own.
TEST_F(DualFront, ASlaveFrameThatBeginsBeforeItsHeldEndRunsStillHasItsOwnEnd) {
  ASSERT_NO_FATAL_FAILURE(SynchronisedAndSettled());
  CNotingStub& b = pair_->Noting(1);
  FrameSignal(1, kQuilSignalRisingVsync);
  b.frameEnds = 0;
  FrameSignal(1, kQuilSignalFallingVsync);
  ASSERT_EQ(pair_->MasterState(), Pair::kMasterSlaveFirst);
  FrameSignal(1, kQuilSignalRisingVsync);
  EXPECT_EQ(pair_->SlaveState(1), Pair::kSlaveError) << "a frame begun while it waits";
  EXPECT_EQ(b.frameEnds, 0) << "held";
  FrameSignal(0, kQuilSignalFallingVsync);
  EXPECT_EQ(b.frameEnds, 1) << "the held end, with camera 0's frame end";
  ASSERT_NO_FATAL_FAILURE(MasterFrameDoneForTheWaitingSlave());

  // The frame begun meanwhile ends first again: it waits, and runs with camera 0's frame end.
  FrameSignal(1, kQuilSignalFallingVsync);
  EXPECT_EQ(pair_->MasterState(), Pair::kMasterSlaveFirst);
  EXPECT_EQ(b.frameEnds, 1) << "held";
  FrameSignal(0, kQuilSignalFallingVsync);
  EXPECT_EQ(b.frameEnds, 2) << "its own end";
  FrameSignal(0, kQuilSignalFallingVsync);
  EXPECT_EQ(b.frameEnds, 2) << "once";
  FramesResume();
}

TEST_F(DualFront, ABracketedResultIsMirroredFrameByFrameOnTheSlave) {
  ASSERT_NO_FATAL_FAILURE(SynchronisedAndSilenced());

  // Three bracket frames of type 5 and one leading frame: five synchronised frames. The frames are
  // longer than the slave's shortest frame.
  const std::unique_ptr<sAEMetaDataExt> result = BracketResult();
  ASSERT_EQ(
      pair_->CmdSend(CSteppedPair::kCmdExposureResult, sResultArgs{0, result.get()}, vrm::kForever),
      0);
  EXPECT_TRUE(pair_->BracketRequestHeld()) << "held for the next synchronised frame";
  EXPECT_EQ(pair_->FramesPerCapture(), 5u);

  // Camera 0's next synchronised frame runs it: both countdowns cover the bracket, each bracket
  // frame goes to the slave as a bracket frame timed to camera 0, and the slave's infrared update
  // after them says a bracket runs.
  CNotingStub& slave = pair_->Noting(1);
  slave.updates.clear();
  ASSERT_EQ(pair_->CmdSend(CSteppedPair::kCmdMasterFrameDone, vrm::kForever), 0);
  EXPECT_FALSE(pair_->BracketRequestHeld()) << "handed out and given back";
  EXPECT_EQ(pair_->ResultsOut(), 0u);
  EXPECT_EQ(pair_->Record(1).countdown, 5u);
  EXPECT_EQ(pair_->Record(0).countdown, 4u) << "the clock master's first frame is this one";
  ASSERT_EQ(slave.updates.size(), 4u);
  for (uint16_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(slave.updates[k].frameNumber, k);
    EXPECT_EQ(slave.updates[k].bracketMode, 5);
    EXPECT_EQ(slave.updates[k].flags, 0x0006 | 0x10);
    EXPECT_EQ(slave.updates[k].irModeWord, 4);
    // The two placeholders share their line time: camera 0's frame less the margin.
    EXPECT_EQ(slave.updates[k].frameLength, 4000u + 100 * k - 3);
    EXPECT_FALSE(slave.updates[k].patternStep) << "no pattern runs";
  }
  EXPECT_EQ(slave.updates[3].flags, 0x100 | 0x2 | 0x10);
  EXPECT_EQ(slave.updates[3].irModeWord, 5);

  // A bracket that no synchronised frame takes is not run after the pair stops.
  ASSERT_EQ(
      pair_->CmdSend(CSteppedPair::kCmdExposureResult, sResultArgs{0, result.get()}, vrm::kForever),
      0);
  ASSERT_TRUE(pair_->BracketRequestHeld());
  ASSERT_EQ(SyncModeSet(2), 0);
  EXPECT_FALSE(pair_->BracketRequestHeld());
  EXPECT_EQ(pair_->ResultsOut(), 0u);
  FramesResume();
}

// While the slave runs a repeating pattern, the first frame of a mirrored bracket takes the
// pattern's step being shown on with it; the pattern's sets wait, and the infrared update after
// the bracket's frames goes into the pattern's frames instead of onto the exposure queue.
TEST_F(DualFront, ABracketsFirstFrameCarriesTheSlavesRunningPatternOn) {
  ASSERT_NO_FATAL_FAILURE(SynchronisedAndSilenced());
  CNotingStub& slave = pair_->Noting(1);
  auto pattern = std::make_unique<sAEMetaDataExt>();
  pattern->ae.aeControlMode = 1;
  pattern->ae.flags = 0x0006;
  pattern->ae.eitEntryCount = 2;
  for (uint16_t i = 0; i < 2; ++i) {
    pattern->primary[i].vFrameSize = 4000;
    pattern->primary[i].exposure = 2000 * (i + 1);
    pattern->primary[i].analogGain = 256;
    pattern->entries[i].strobeType[0] = 3 + i;
  }
  // Its lead-in, entry 0's two syncs and entry 1's readout: entry 1's frame is being shown.
  slave.PatternRun(*pattern, 5);
  ASSERT_EQ(slave.PatternQueued(), 4);

  const std::unique_ptr<sAEMetaDataExt> result = BracketResult();
  ASSERT_EQ(
      pair_->CmdSend(CSteppedPair::kCmdExposureResult, sResultArgs{0, result.get()}, vrm::kForever),
      0);
  slave.updates.clear();
  ASSERT_EQ(pair_->CmdSend(CSteppedPair::kCmdMasterFrameDone, vrm::kForever), 0);
  EXPECT_EQ(pair_->ResultsOut(), 0u);
  ASSERT_EQ(slave.updates.size(), 3u);
  for (uint16_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(slave.updates[k].irModeWord, 4);
    EXPECT_EQ(slave.updates[k].patternStep, k == 0);
  }
  EXPECT_EQ(slave.PatternQueued(), 4) << "the pattern waits to go on with its next step";
  FramesResume();
}

class CUltraWideTuning : public CSensorTuningParam {
 public:
  CUltraWideTuning() : CSensorTuningParam("Tuning", nullptr) {}
  int EnableUltraWideGDC() override { return 1; }
};

// With channel 2's tuning asking for the ultra-wide correction, camera 0's frames leave with the
// front lens model at the record's places: its own lens, and its lens of the front pair in full
// (the crop, focus distance and image distance too).
TEST_F(DualFront, CameraZerosFramesCarryTheFrontLensModel) {
  CDistMultiDrv* multi = CDistMultiDrv::CreateOnce(vrm::CRoot::Instance());
  CTuningParamService service("TuningParamService", nullptr);
  CUltraWideTuning tuning;
  Make({0});
  const sDistortionCalData cal =
      testing::Calibration(testing::sLensSpec{}, testing::eCoefficientPlace::kSingle);
  multi->AddLensPair(kLensPairWideSWideFrgb);
  for (auto cam : {kDistCamRgbSWide, kDistCamFrontPrimary}) {
    multi->SetCalibrationData(static_cast<eDistMultiDrvCam>(cam), &cal, nullptr);
    multi->SetSensorSize(static_cast<eDistMultiDrvCam>(cam), 4032, 3024);
    multi->SetImageSize(static_cast<eDistMultiDrvCam>(cam), 4032, 3024);
  }
  sExtBaseCalData ext = {};
  ext.version = 0xC400;
  for (uint32_t i = 0; i < 6; ++i) {
    testing::Put(&ext, 4 + 4 * i, static_cast<float>(i + 1));
  }
  multi->SetCalibrationData(kLensPairWideSWideFrgb,
                            static_cast<eDistMultiDrvCam>(kDistCamFrontPrimary), nullptr, &ext);
  ASSERT_EQ(Start(0), 0);
  // In place of the set that the camera's start registered.
  service.TuningParamRegister(kFirstChannel, &tuning);
  vrm::os::TaskDelay(3 * kFrameMs + 100);
  Camera(0).CaptureStop(kFirstChannel, 5000);
  const std::vector<sFrame> frames = Frames(0);
  service.TuningParamUnregister(kFirstChannel);

  sDistortion own = {};
  ASSERT_EQ(GetDistortionParamsByCam(multi, kDistCamRgbSWide, &own), 0);
  sDistortion paired = {};
  ASSERT_EQ(multi->PairDrvGet(kLensPairWideSWideFrgb)->GetDistortionParams(kDistLens1, &paired), 0);
  delete std::exchange(CDistMultiDrv::ms_distMultiDrv, nullptr);
  ASSERT_GE(frames.size(), 2u);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&frames.back().record);
  auto at = [bytes](uint32_t offset, auto value) {
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
  };
  EXPECT_FLOAT_EQ(at(8212, 0.0F), 0.00122F);  // pixel size, mm
  EXPECT_EQ(at(8196, 0.0F), own.centreCorr.x);
  EXPECT_EQ(at(8240, 0.0F), own.centreAdj.x + own.postureShift.x);
  EXPECT_EQ(at(8232, 1.0F), 0.0F) << "no focus device: no posture shift of its own";
  EXPECT_EQ(at(8272, uint8_t{9}), own.hasSecondary);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(at(8184 + 2 * i, uint16_t{}), static_cast<uint16_t>(paired.crop[i])) << i;
  }
  EXPECT_EQ(at(8192, 0.0F), paired.focusDistPx);
  EXPECT_EQ(at(8220, int32_t{}), paired.imageDistScaled);
  EXPECT_EQ(at(8300, 0.0F), paired.focalPx);
  EXPECT_NEAR(at(8300, 0.0F), 4.25 / 0.00122, 0.05);
}

}  // namespace
}  // namespace irisk
