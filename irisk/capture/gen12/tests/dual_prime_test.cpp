// The dual-prime pair on placeholder sensors, on its wrapper's one task: synchronisation control
// arming both sensors, the slave started at the sync master's frame end with an exposure that
// keeps the pair's ratio, the slave's frame sync held until the sync master's, exposure results
// held or taken as capture requests, a bad role refused; and the exposure arithmetic of the
// follower's secondary exposure and flicker rounding, worked out by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "irisk/bases/CCommandProxy.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/capture/gen12/CImageCaptureWexaDualPrime.h"
#include "irisk/capture/gen12/CImageCaptureWexaStub.h"
#include "irisk/capture/gen12/tests/isp_bus.h"
#include "irisk/capture/gen6/quil_fsm.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "irisk/capture/thumbnail_parameters.h"
#include "irisk/records/af_metadata.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/core/CRoot.h"
#include "vrm/io/CPipe.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using Prime = CImageCaptureWexaDualPrime;

constexpr int kFrameMs = 500;  // the placeholder's frame period
constexpr uint64_t kRawSizes[] = {1024 * 1024};
constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
constexpr uint64_t kHostSizes[] = {32768};
constexpr uint64_t kResultSizes[] = {sizeof(sAEMetaDataExt)};
constexpr uint64_t kAlignments[] = {64};

struct sPins {
  vrm::CObject consumer{"Test", nullptr};
  vrm::CBufferPoolStatic raw{"Raw", nullptr, 4, 1, kRawSizes, kAlignments};
  vrm::CBufferPoolStatic meta{"Meta", nullptr, 6, 1, kMetaSizes, kAlignments};
  vrm::CBufferPoolStatic host{"Host", nullptr, 4, 1, kHostSizes, kAlignments};
  vrm::CPipe frames{"Frames", nullptr, 16};
  vrm::CPipe exposure{"Exposure", nullptr, 4};
};

/// A camera whose replay a test can arm as a host command would.
class CReplayStub : public CImageCaptureWexaStub {
 public:
  using CImageCaptureWexaStub::CImageCaptureWexaStub;
  void ReplayFramesSet(uint32_t frames) { replay_.frameCount = frames; }
  using CImageCaptureWexaStub::flashAFDone_;
  using CImageCaptureWexaStub::ReplayActive;
};

/// Sets a sensor's streaming flag, as its driver's own start and stop do.
struct CStreamingFlag : CImageSensor {
  static void Set(CImageSensor& sensor, bool on) {
    sensor.*(&CStreamingFlag::streaming) = on ? 1 : 0;
  }
};

/// The pair with test commands that run on its task: one camera's frame signal, and an exposure
/// result handed to a camera's input 0.
class CProbedPrime : public Prime {
 public:
  static constexpr int32_t kCmdSignal = -1000;
  static constexpr int32_t kCmdResult = -1001;
  struct sSignal {
    uint64_t camera;
    uint64_t role;
  };
  struct sResult {
    uint64_t camera;
    vrm::CBuffer* buffer;
    uint64_t pin = CImageCaptureQuil::kPinExposure;
    uint64_t bytes = sizeof(sAEMetaDataExt);
  };
  using Prime::Prime;
  uint64_t signalsSeen[kCameras][kQuilSignals] = {};
  /// The follower's record of the last set of a mirrored bracket.
  const sAEMetaData& BracketFollower() const { return workFollower_; }

 protected:
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override {
    if (static_cast<int32_t>(type) == kCmdSignal) {
      const auto& s = *static_cast<const sSignal*>(arguments);
      return SignalProcessor(cameras_[s.camera]->Signal(static_cast<eQuilSignal>(s.role)));
    }
    if (static_cast<int32_t>(type) == kCmdResult) {
      const auto& r = *static_cast<const sResult*>(arguments);
      // As the exposure and focus filters post theirs: the result in the buffer, no words in
      // the message.
      vrm::CBuffer* buffers[1] = {r.buffer};
      r.buffer->PayloadSet(static_cast<uint32_t>(r.bytes));
      BufferProcessor(r.camera * kInputsPerCamera + r.pin, 1, buffers, 0, nullptr);
      return 0;
    }
    return Prime::CmdProcessor(type, length, room, arguments);
  }
  CImageCaptureWexaStub* CameraCreate(const char* name, uint64_t channel,
                                      uint64_t sensorInterface) override {
    return new CReplayStub(name, this, 60, channel, sensorInterface, this);
  }
};

class DualPrime : public ::testing::Test {
 protected:
  void Make(uint64_t firstChannel) {
    first_ = firstChannel;
    pair_ = std::make_unique<CProbedPrime>("ICWrapperDualPrime", vrm::CRoot::Instance(), 60,
                                           firstChannel, 0);
    pair_->Run();
    for (uint64_t camera = 0; camera < 2; ++camera) {
      pins_[camera] = std::make_unique<sPins>();
      sPins& pins = *pins_[camera];
      pins.frames.AttachFilter(&pins.consumer);
      CImageCaptureWexaStub& stub = Camera(camera);
      const uint64_t channel = first_ + camera;
      EXPECT_EQ(stub.BindBufferPool(channel, 0, CImageCaptureQuil::kPoolRaw, &pins.raw), 0);
      EXPECT_EQ(stub.BindBufferPool(channel, 0, CImageCaptureQuil::kPoolMeta, &pins.meta), 0);
      EXPECT_EQ(stub.BindBufferPool(channel, 0, CImageCaptureQuil::kPoolHostMeta, &pins.host), 0);
      EXPECT_EQ(stub.BindOutput(channel, 0, 0, &pins.frames), 0);
      EXPECT_EQ(stub.BindInput(channel, 0, CImageCaptureQuil::kPinExposure, &pins.exposure), 0);
      stub.InstallFakeSensor(CImageCaptureQuil::kFakeSensorPlaceholder);
      pair_->ChannelStartAsync(camera);
      EXPECT_EQ(pair_->WaitForAsyncStartDone(camera), 0);
    }
  }

  void TearDown() override {
    if (pair_ != nullptr) {
      for (uint64_t camera = 0; camera < 2; ++camera) {
        if (CImageSensor* sensor = Camera(camera).Sensor()) {
          static_cast<CImageSensorDummy*>(sensor)->SimulatedCore()->StreamingStart();
        }
        Camera(camera).CaptureStop(first_ + camera, 5000);
      }
      Drain();
    }
    pair_.reset();
    for (auto& pins : pins_) {
      pins.reset();
    }
  }

  /// The sync tags of the frames that camera `only` (or every camera) sent since the last call;
  /// the buffers go back.
  std::vector<uint32_t> Drain(uint64_t only = 2) {
    std::vector<uint32_t> tags;
    for (uint64_t camera = 0; camera < 2; ++camera) {
      if (only < 2 && camera != only) {
        continue;
      }
      auto& pins = pins_[camera];
      vrm::vrmMsg message;
      while (pins != nullptr && pins->frames.Pend(&message, vrm::kNoWait) == 0) {
        if (camera == only && message.buffers.count > 1 && message.buffers.list[1] != nullptr) {
          tags.push_back(message.buffers.list[1]->Data<sMetaData>()->frameCountWord);
        }
        for (uint64_t i = 0; i < message.buffers.count; ++i) {
          if (message.buffers.list[i] != nullptr) {
            message.buffers.list[i]->Release();
          }
        }
      }
    }
    return tags;
  }

  CImageCaptureWexaStub& Camera(uint64_t camera) const { return *pair_->Camera(camera); }

  /// The events of one type that camera 1's filter has logged on its sensor since `from`.
  uint32_t SlaveEvents(evtType type, uint32_t from) const {
    const CImageSensor& sensor = *Camera(1).Sensor();
    uint32_t count = 0;
    for (uint32_t i = from; i < sensor.EventCounterGet(); ++i) {
      count += sensor.EventGet(static_cast<int>(i % CImageSensor::kEventLogEntries)).type == type;
    }
    return count;
  }

  /// The exposure filter's start values for a camera: 10 ms at unity gain.
  void StartExposure(uint64_t camera) {
    constexpr uint32_t kStartValues = 2u << 28;
    constexpr uint32_t kUnity = 256;
    constexpr uint32_t kExposureUs = 10000;
    const uint32_t words[4] = {kStartValues | kUnity, kExposureUs, 0, 0};
    ASSERT_EQ(pins_[camera]->exposure.Post(vrm::vrmMsg::Data(words), vrm::kForever), 0);
    vrm::os::TaskDelay(1);
  }

  int Start(uint64_t camera) {
    StartExposure(camera);
    const int started = Camera(camera).CaptureStart(first_ + camera);
    return started != 0 ? started : Camera(camera).StreamingStart(first_ + camera);
  }

  int Property(uint64_t camera, uint32_t id, uint32_t value) {
    return Camera(camera).PropertyWrite(first_ + camera, id, value);
  }

  int Signal(uint64_t camera, eQuilSignal role) {
    return pair_->CmdSend(CProbedPrime::kCmdSignal,
                          CProbedPrime::sSignal{camera, static_cast<uint64_t>(role)},
                          vrm::kForever);
  }

  /// Ends the slave's frames between whole ones, the sync master's frame end first each time, until
  /// the slave has a whole frame set up; the hold is clear then.
  void SlaveToWholeFrame() {
    for (int frame = 0; frame < 3 && Camera(1).MainState() != quil::DMACapture; ++frame) {
      ASSERT_EQ(Signal(0, kQuilSignalFallingVsync), 0);
      ASSERT_EQ(Signal(1, kQuilSignalRisingVsync), 0);
      ASSERT_EQ(Signal(1, kQuilSignalFallingVsync), 0);
      ASSERT_EQ(Signal(1, kQuilSignalFrameDone), 0);
    }
    ASSERT_EQ(Camera(1).MainState(), quil::DMACapture);
    ASSERT_EQ(pair_->Record(1).holdCounter, 0);
  }

  void Silence() {
    for (uint64_t camera = 0; camera < 2; ++camera) {
      static_cast<CImageSensorDummy*>(Camera(camera).Sensor())->SimulatedCore()->StreamingStop();
    }
    vrm::os::TaskDelay(kFrameMs);
  }

  /// Synchronised, both started, the slave streaming after the sync master's first frame ends;
  /// left in the middle of a frame, well away from the pair's frame ends, a few ms apart.
  void Synchronised() {
    Make(0);
    ASSERT_EQ(Property(0, Prime::kPropSyncMode, 3), 0);
    ASSERT_EQ(Start(1), 0);
    ASSERT_EQ(Start(0), 0);
    vrm::os::TaskDelay(5 * kFrameMs + kFrameMs / 2);
    Drain();
  }

  vrm::CNativeRig rig_;
  CIspBus bus_;
  CKernelTimeCode timeCode_;
  uint64_t first_ = 0;
  std::unique_ptr<sPins> pins_[2];
  // Exposure results that the pair may hold: the pool outlives the pair.
  std::unique_ptr<vrm::CBufferPoolStatic> results_ =
      std::make_unique<vrm::CBufferPoolStatic>("Results", nullptr, 2, 1, kResultSizes, kAlignments);
  std::unique_ptr<CProbedPrime> pair_;
};

TEST_F(DualPrime, SynchronisationControlArmsBothSensorsAndTheChannelFourPairStaysFree) {
  // Channel 0: hardware-synchronised; channel 4: the sensors are triggered, the mode stays 0.
  for (const uint64_t first : {uint64_t{0}, uint64_t{4}}) {
    SCOPED_TRACE(first);
    Make(first);
    ASSERT_EQ(Property(0, Prime::kPropSyncMode, 3), 0);
    EXPECT_EQ(pair_->SyncMode(), first == 0 ? 1u : 0u);
    EXPECT_EQ(pair_->MasterState(), Prime::stSyncRunning);
    EXPECT_EQ(pair_->SlaveState(1), Prime::stSyncWaitRising);
    EXPECT_EQ(pair_->SlaveState(0), Prime::stSyncIdle) << "the sync master has no slave machine";
    EXPECT_EQ(Camera(0).Sensor()->SyncModeGet(), 1) << "the sync master drives the sync";
    EXPECT_EQ(Camera(1).Sensor()->SyncModeGet(), 2);
    // The exposure master runs every frame, the other camera every third.
    EXPECT_EQ(Camera(0).CycleCounter(), 0);

    // Control 2 returns everything to free running.
    ASSERT_EQ(Property(0, Prime::kPropSyncMode, 2), 0);
    EXPECT_EQ(pair_->SyncMode(), 0u);
    EXPECT_EQ(pair_->MasterState(), Prime::stSyncIdle);
    EXPECT_EQ(pair_->SlaveState(1), Prime::stSyncIdle);
    EXPECT_EQ(Camera(0).Sensor()->SyncModeGet(), 0);
    EXPECT_EQ(Camera(1).Sensor()->SyncModeGet(), 0);
    TearDown();
  }
}

TEST_F(DualPrime, RolesOutsideThePairAreRefusedAndTheRatioIsTaken) {
  Make(0);
  EXPECT_FLOAT_EQ(pair_->AERatio(), Prime::kDefaultAERatio);
  EXPECT_EQ(Property(0, Prime::kPropSyncMaster, 2), -1);
  EXPECT_EQ(Property(0, Prime::kPropAEMaster, 7), -1);
  EXPECT_EQ(pair_->SyncMaster(), 0u);
  EXPECT_EQ(pair_->AEMaster(), 0u);
  EXPECT_EQ(Property(0, Prime::kPropAEMaster, 1), 0);
  EXPECT_EQ(pair_->AEMaster(), 1u);
  EXPECT_EQ(Property(0, Prime::kPropAERatio, 512), 0);
  EXPECT_FLOAT_EQ(pair_->AERatio(), 2.0f);
  EXPECT_EQ(Property(0, Prime::kPropSifInterface, 5), -1) << "no sensor interface 5";
}

TEST_F(DualPrime, TheSlaveStartsAtTheSyncMastersFrameEndWithTheRatioOfItsExposure) {
  Make(0);
  ASSERT_EQ(Property(0, Prime::kPropSyncMode, 3), 0);
  ASSERT_EQ(Start(1), 0);
  EXPECT_FALSE(Camera(1).Sensor()->IsStreamingGet()) << "the slave waits for the master";
  ASSERT_EQ(Start(0), 0);
  vrm::os::TaskDelay(5 * kFrameMs);
  EXPECT_TRUE(Camera(1).Sensor()->IsStreamingGet());
  EXPECT_EQ(pair_->SlaveState(1), Prime::stSyncRunning) << "after its first rising vsync";
  EXPECT_EQ(pair_->SlaveStartMark(), 0u) << "counted down by the slave's rising vsyncs";
  // The estimator started with the slave: one history entry.
  EXPECT_EQ(pair_->History(1).fill, 1u);
  EXPECT_EQ(pair_->History(1).newEntry, 1);

  // The slave's exposure x gain is the master's times the pair's ratio (same sensors).
  const sMetaData* master = Camera(0).CurrentMetaData();
  const sMetaData* slave = Camera(1).CurrentMetaData();
  ASSERT_NE(master, nullptr);
  ASSERT_NE(slave, nullptr);
  const double masterProduct = double(master->ae.exposureClocks) * master->ae.analogGain;
  const double slaveProduct = double(slave->ae.exposureClocks) * slave->ae.analogGain;
  ASSERT_GT(masterProduct, 0);
  EXPECT_NEAR(slaveProduct / masterProduct, Prime::kDefaultAERatio, 0.03);
  Drain();
}

TEST_F(DualPrime, ASlaveFrameSyncBeforeTheMastersIsHeldAndProcessedRightAfterIt) {
  Synchronised();
  ASSERT_EQ(pair_->SlaveState(1), Prime::stSyncRunning);
  Silence();
  ASSERT_EQ(pair_->Record(1).holdCounter, 0);

  ASSERT_NO_FATAL_FAILURE(SlaveToWholeFrame());

  // A whole frame of the slave's, begun: its end comes first and is held, with its frame done.
  const uint64_t framesBefore = Camera(1).OutputFrames();
  EXPECT_EQ(Signal(1, kQuilSignalRisingVsync), 0);
  EXPECT_EQ(Signal(1, kQuilSignalFallingVsync), 0);
  EXPECT_EQ(pair_->Record(1).holdCounter, 1);
  EXPECT_EQ(Signal(1, kQuilSignalFrameDone), 0);
  EXPECT_EQ(Camera(1).OutputFrames(), framesBefore) << "the frame done waits too";
  // The sync master's frame end releases both, in order.
  EXPECT_EQ(Signal(0, kQuilSignalFallingVsync), 0);
  EXPECT_EQ(pair_->Record(1).holdCounter, 0);
  EXPECT_EQ(Camera(1).OutputFrames(), framesBefore + 1) << "the held frame goes out then";

  // The other order: the master's first, then the slave's passes at once.
  EXPECT_EQ(Signal(0, kQuilSignalFallingVsync), 0);
  EXPECT_EQ(pair_->Record(1).holdCounter, 1);
  EXPECT_EQ(Signal(1, kQuilSignalFallingVsync), 0);
  EXPECT_EQ(pair_->Record(1).holdCounter, 0);

  // Synchronisation off: nothing is held.
  ASSERT_EQ(Property(0, Prime::kPropSyncMode, 2), 0);
  EXPECT_EQ(Signal(1, kQuilSignalFallingVsync), 0);
  EXPECT_EQ(pair_->Record(1).holdCounter, 0);
}

// The sync master's frame sync that comes first lets the slave's next one pass at once. When the
// slave misses that frame, the master's next frame sync keeps the way open: no slave frame sync
// is run that never came, and the slave's late one still passes at once, with its frame done.
TEST_F(DualPrime, AMasterFrameSyncWithoutItsSlaveFrameReleasesNothingAndKeepsTheWayOpen) {
  Synchronised();
  ASSERT_EQ(pair_->Record(1).firstRising, 1);
  Silence();
  ASSERT_EQ(pair_->Record(1).holdCounter, 0);
  const uint32_t mark = Camera(1).Sensor()->EventCounterGet();
  EXPECT_EQ(Signal(0, kQuilSignalFallingVsync), 0);
  EXPECT_EQ(pair_->Record(1).holdCounter, 1);
  EXPECT_EQ(Signal(0, kQuilSignalFallingVsync), 0);
  EXPECT_EQ(pair_->Record(1).holdCounter, 1);
  EXPECT_EQ(SlaveEvents(kEvtFVSync, mark), 0u) << "a slave frame sync that never came was run";
  EXPECT_EQ(Signal(1, kQuilSignalFallingVsync), 0);
  EXPECT_EQ(SlaveEvents(kEvtFVSync, mark), 1u) << "the slave's frame sync was held";
  EXPECT_EQ(pair_->Record(1).holdCounter, 0);
  EXPECT_EQ(Signal(1, kQuilSignalFrameDone), 0);
  EXPECT_EQ(SlaveEvents(kEvtDmaDone, mark), 1u) << "its frame done was deferred";
}

// A held slave frame sync can be dropped: by the slave's next one, which passes when the sync
// master's frame sync has not come between them, or when the slave stops. Nothing is held then,
// so the sync master's later frame syncs, one that the slave misses too, run no slave frame sync
// that never came, and the slave's next one still passes at once.
TEST_F(DualPrime, AHeldSlaveFrameSyncThatIsDroppedLeavesNothingToRelease) {
  for (const bool stops : {false, true}) {
    SCOPED_TRACE(stops ? "the slave stops" : "the slave's next frame sync");
    Synchronised();
    Silence();
    ASSERT_EQ(pair_->Record(1).holdCounter, 0);
    const uint32_t mark = Camera(1).Sensor()->EventCounterGet();
    EXPECT_EQ(Signal(1, kQuilSignalFallingVsync), 0);
    ASSERT_EQ(pair_->Record(1).holdCounter, 1) << "held";
    uint32_t passed = 0;
    if (stops) {
      CStreamingFlag::Set(*Camera(1).Sensor(), false);
      EXPECT_EQ(Signal(0, kQuilSignalFallingVsync), 0);
      CStreamingFlag::Set(*Camera(1).Sensor(), true);
      // Synchronised again, the slave's first rising vsync seen.
      ASSERT_EQ(Property(0, Prime::kPropSyncMode, 2), 0);
      ASSERT_EQ(Property(0, Prime::kPropSyncMode, 3), 0);
      EXPECT_EQ(Signal(1, kQuilSignalRisingVsync), 0);
      ASSERT_EQ(pair_->Record(1).firstRising, 1);
      ASSERT_EQ(pair_->Record(1).holdCounter, 1);
    } else {
      EXPECT_EQ(Signal(1, kQuilSignalFallingVsync), 0);
      passed = 1;
      EXPECT_EQ(pair_->Record(1).holdCounter, 0);
      EXPECT_EQ(Signal(0, kQuilSignalFallingVsync), 0);
    }
    EXPECT_EQ(SlaveEvents(kEvtFVSync, mark), passed);
    EXPECT_EQ(Signal(0, kQuilSignalFallingVsync), 0);
    EXPECT_EQ(SlaveEvents(kEvtFVSync, mark), passed)
        << "a slave frame sync that never came was run";
    EXPECT_EQ(Signal(1, kQuilSignalFallingVsync), 0);
    EXPECT_EQ(SlaveEvents(kEvtFVSync, mark), passed + 1) << "the slave's frame sync was held";
    TearDown();
  }
}

// In a replay nothing of the slave's is held, so nothing is kept to be run again: its frame done
// that comes while the way is open for its frame sync is passed on once, and the sync master's
// next frame sync runs neither it nor a frame sync of the slave's.
TEST_F(DualPrime, InAReplayTheSlavesFrameDoneIsPassedOnOnceAndNotRunAgain) {
  Synchronised();
  Silence();
  ASSERT_EQ(pair_->Record(1).holdCounter, 0);
  auto& slave = static_cast<CReplayStub&>(Camera(1));
  slave.ReplayFramesSet(1);
  ASSERT_TRUE(slave.ReplayActive());
  const uint32_t mark = slave.Sensor()->EventCounterGet();
  EXPECT_EQ(Signal(0, kQuilSignalFallingVsync), 0);
  EXPECT_EQ(Signal(1, kQuilSignalFrameDone), 0);
  EXPECT_EQ(SlaveEvents(kEvtDmaDone, mark), 1u);
  EXPECT_EQ(Signal(0, kQuilSignalFallingVsync), 0);
  EXPECT_EQ(SlaveEvents(kEvtDmaDone, mark), 1u) << "the frame done was run again";
  EXPECT_EQ(SlaveEvents(kEvtFVSync, mark), 0u);
  slave.ReplayFramesSet(0);
}

TEST_F(DualPrime, ABracketedResultBecomesTheCaptureRequestAndSkipsFramesOnBoth) {
  Synchronised();
  Silence();
  vrm::CBufferPoolStatic& results = *results_;
  vrm::CBuffer* buffer = results.Get(vrm::kForever);
  ASSERT_NE(buffer, nullptr);
  auto* request = buffer->Data<sAEMetaDataExt>();
  *request = {};
  request->ae.bracketing = 1;
  request->ae.bracketMode = 2;
  request->ae.eitEntryCount = 3;
  for (unsigned i = 0; i < 3; ++i) {
    request->primary[i] = {.updateMask = 0x5E,
                           .vFrameSize = 1000,
                           .exposure = 20000,
                           .analogGain = 256,
                           .digitalGain = 256};
  }
  ASSERT_EQ(
      pair_->CmdSend(CProbedPrime::kCmdResult, CProbedPrime::sResult{0, buffer}, vrm::kForever), 0);
  EXPECT_EQ(pair_->PendingCaptures(), 4u) << "its three sets, and one";
  EXPECT_EQ(results.BufferInPoolGet(), 1u) << "the request's buffer is kept";
  // A second request before the first was taken replaces it, and the first's buffer goes back.
  vrm::CBuffer* second = results.Get(vrm::kForever);
  ASSERT_NE(second, nullptr);
  *second->Data<sAEMetaDataExt>() = *request;
  ASSERT_EQ(
      pair_->CmdSend(CProbedPrime::kCmdResult, CProbedPrime::sResult{0, second}, vrm::kForever), 0);
  EXPECT_EQ(results.BufferInPoolGet(), 1u);

  // The sync master's frame end takes it: both cameras skip the capture's frames, and the
  // request's buffer goes back.
  EXPECT_EQ(Signal(0, kQuilSignalFallingVsync), 0);
  EXPECT_EQ(results.BufferInPoolGet(), 2u);
  EXPECT_EQ(pair_->Record(1).skipCounter, 4u);
  EXPECT_NE(pair_->Record(0).skipCounter + pair_->Record(0).skipping, 0u);
}

// The focus filter's result in its buffer tells both streaming cameras that the pre-flash focus is
// done.
TEST_F(DualPrime, AFocusResultInItsBufferTellsBothCamerasThePreflashFocusIsDone) {
  static_assert(sizeof(sAFMetaData) <= sizeof(sAEMetaDataExt));
  Synchronised();
  vrm::CBuffer* buffer = results_->Get(vrm::kForever);
  ASSERT_NE(buffer, nullptr);
  auto* result = buffer->Data<sAFMetaData>();
  *result = {};
  result->bAFDonePreflash = 1;
  ASSERT_EQ(pair_->CmdSend(
                CProbedPrime::kCmdResult,
                CProbedPrime::sResult{0, buffer, CImageCaptureQuil::kPinFocus, sizeof(sAFMetaData)},
                vrm::kForever),
            0);
  for (uint64_t camera = 0; camera < 2; ++camera) {
    EXPECT_TRUE(static_cast<CReplayStub&>(Camera(camera)).flashAFDone_) << "camera " << camera;
  }
}

TEST_F(DualPrime, BothCamerasFramesCarryTheSyncTagAndASilentSlaveDoesNotStopTheMaster) {
  Synchronised();
  vrm::os::TaskDelay(4 * kFrameMs);
  const std::vector<uint32_t> master = Drain(0);
  const std::vector<uint32_t> slave = Drain(1);
  ASSERT_GE(master.size(), 3u);
  ASSERT_FALSE(slave.empty());
  for (const uint32_t tag : master) {
    EXPECT_NE(tag & 0x80000000u, 0u) << "synchronised";
  }
  // Each of the slave's frames pairs with one of the master's by the tag's counter.
  for (const uint32_t tag : slave) {
    EXPECT_TRUE(std::any_of(master.begin(), master.end(),
                            [&](uint32_t m) { return (m & 0xFFFFFF) == (tag & 0xFFFFFF); }))
        << std::hex << tag;
  }

  // The slave falls silent: the master's frames go on, and its frame ends still count.
  static_cast<CImageSensorDummy*>(Camera(1).Sensor())->SimulatedCore()->StreamingStop();
  const uint32_t before = pair_->GroupFrameCounter();
  vrm::os::TaskDelay(4 * kFrameMs);
  EXPECT_GE(Drain(0).size(), 3u);
  EXPECT_GE(pair_->GroupFrameCounter(), before + 3);
}

TEST_F(DualPrime, WithoutARatioTheFollowerTakesTheLeadersValuesRetimed) {
  Make(0);
  CImageCaptureWexaStub& follower = Camera(1);
  // Longer than the sensor's shortest frame, so that only the leader's frame time counts.
  constexpr uint32_t kLines = 5000;
  sAEMetaData leader = {};
  leader.exposureClocks = 40000;
  leader.analogGain = 700;
  leader.sensorDigitalGain = 256;
  leader.ispGain = 256;
  leader.frameLengthLines = kLines;
  // Free running, the follower's frame is the leader's and three lines; hardware-synchronised
  // behind the sync master, three lines shorter, so that the master's sync paces it. An exposure
  // longer than the follower's frame is cut to it, and the gain makes up what was cut.
  const double frameClocks = double(kLines - 3) * follower.Sensor()->TotalHSizeGet();
  for (const uint32_t control : {2u, 3u}) {
    for (const uint32_t exposure : {40000u, static_cast<uint32_t>(frameClocks * 1.5)}) {
      SCOPED_TRACE(testing::Message() << control << " " << exposure);
      ASSERT_EQ(Property(0, Prime::kPropSyncMode, control), 0);
      leader.exposureClocks = exposure;
      leader.analogGain = exposure == 40000u ? 700 : 256;
      sAEMetaData record = leader;
      pair_->AdjustSlaveExposure(0, &follower, &leader, &record);
      EXPECT_NEAR(record.frameLengthLines, control == 3 ? kLines - 3 : kLines + 3, 1);
      EXPECT_LE(record.exposureClocks,
                double(record.frameLengthLines) * follower.Sensor()->TotalHSizeGet());
      // Same sensors and no ratio: the exposure x gain of the leader, in the sensor's steps.
      const double product = double(record.exposureClocks) * record.analogGain;
      EXPECT_NEAR(product / (double(leader.exposureClocks) * leader.analogGain), 1.0, 0.01);
      EXPECT_EQ(record.flags, 0x01FE);
    }
  }
}

// The secondary exposure of a record with main exposure E and gain G, for a flicker period P and
// the fraction x = 0.25: each row worked out from the rule on paper.
TEST(DualPrimeSifr, SecondaryExposureFollowsTheFractionAndThePeriods) {
  struct sCase {
    uint32_t exposure;
    uint16_t gain;
    unsigned period;
    float limit;
    uint32_t sifrExposure;
    uint16_t sifrGain;
  } const kCases[] = {
      // d = 20000, f = 5000 >= P: s = 0.5, g' = 256, 0.5 E = 5000 in whole periods.
      {10000, 512, 1000, 1e9f, 5000, 256},
      // g' = 128 below 256: 0.25 E = 2512.5 rounds up to 2600, past f, so 2500; f / 2500.
      {10050, 256, 100, 1e9f, 2500, 257},
      // f = 750 below P, d = 3000 at least P: one period at unity.
      {3000, 256, 1000, 1e9f, 1000, 256},
      // d = 700 between P/2 and P: o = 0.4, 0.4 d + 0.6 f = 385.
      {700, 256, 1000, 1e9f, 385, 256},
      // d = 400 below P/2: f itself.
      {400, 256, 1000, 1e9f, 100, 256},
      // A limit of 2500 below 5000: two whole periods, the gain raised by 5000 / 2000.
      {10000, 512, 1000, 2500.0f, 2000, 640},
      // A limit shorter than a period is taken as it is.
      {10000, 512, 1000, 800.0f, 800, 1600},
  };
  for (const sCase& c : kCases) {
    SCOPED_TRACE(c.exposure);
    sAEMetaData record = {};
    record.exposureClocks = c.exposure;
    record.analogGain = c.gain;
    record.ispGain = 300;
    Prime::SetSifrParam(&record, c.limit, c.period, 0.25f);
    EXPECT_EQ(record.sifrExposureClocks, c.sifrExposure);
    EXPECT_EQ(record.sifrAnalogGain, c.sifrGain);
    EXPECT_EQ(record.sifrDigitalGain, 300) << "the ISP digital gain";
  }
}

// The follower's white balance is the master's matched one, and so is the clip value that its
// thumbnail's blend is limited by: the largest of the matched gains over the smallest.
TEST(DualPrimeWhiteBalance, TheFollowersThumbnailClipsAtTheWhiteBalanceMatchedToIt) {
  auto master = std::make_unique<sMetaData>();
  auto follower = std::make_unique<sMetaData>();
  follower->channel = 1;
  follower->ae.wbGainMaxRatio = 8192;  // the follower's own, from before the match
  sSlaveCameraAWBParam& entry = master->history.slaveWb[1];
  entry.gain[0] = entry.calibratedGain[0] = 6144;
  entry.gain[1] = entry.calibratedGain[1] = 4096;
  entry.gain[2] = entry.calibratedGain[2] = 12288;

  Prime::SlaveAWBMatching(follower.get(), master.get());
  EXPECT_EQ(follower->ae.wbGainMaxRatio, 8192) << "an entry not computed this frame is not taken";

  entry.valid = 1;
  Prime::SlaveAWBMatching(follower.get(), master.get());
  EXPECT_EQ(follower->matchedWhitePoint.ratio, 12288);
  EXPECT_EQ(follower->ae.wbGainMaxRatio, 12288);
  EXPECT_EQ(ThumbnailInputsOf(*follower, 1.0f).clipValue, 12288);
}

TEST_F(DualPrime, AFollowerWithAnExposureLimitGetsWholeFlickerPeriods) {
  Make(0);
  CImageCaptureWexaStub& follower = Camera(1);
  CImageSensor* sensor = follower.Sensor();
  ASSERT_NE(sensor, nullptr);
  const double clock = sensor->MainClockGet();
  sAEMetaData master = {};
  master.exposureClocks = static_cast<uint32_t>(clock * 0.012);  // 12 ms
  master.analogGain = 256;
  master.sensorDigitalGain = 256;
  master.ispGain = 256;
  master.frameLengthLines = sensor->TotalVSizeGet();
  master.flickerFreq = 50u << 16;  // 50 Hz mains: the light flickers every 10 ms
  const double period = std::floor(clock * 32768.0 / master.flickerFreq);

  // Without a limit the ratio holds; with a 25 ms limit the exposure is whole periods.
  for (const uint32_t limitUs : {0u, 25000u}) {
    SCOPED_TRACE(limitUs);
    ASSERT_EQ(Property(1, Prime::kPropExposureLimit, limitUs), 0);
    sAEMetaData record = master;
    pair_->ExposureMatching(0, &follower, &master, &record, false, 1.0f);
    const double product = double(record.exposureClocks) * record.analogGain;
    const double expected = Prime::kDefaultAERatio * master.exposureClocks * master.analogGain;
    EXPECT_NEAR(product / expected, 1.0, 0.02);
    if (limitUs != 0) {
      EXPECT_LE(record.exposureClocks, clock * limitUs / 1e6);
      const double periods = record.exposureClocks / period;
      EXPECT_NEAR(periods, std::round(periods), 0.01) << record.exposureClocks;
    }
    EXPECT_EQ(record.flags & 0x00FE, 0x00FE);
  }
}

// A master record that carries its split gain over (request bits 0x8000 and 0x0002): the follower
// gets the mean of its applied and its new exposure x gain, over its applied exposure, as the total
// digital gain that the sensor-update queue splits, capped by its maximum gain when it has one.
TEST_F(DualPrime, ACarriedSplitGainBecomesTheFollowersTotalDigitalGain) {
  Synchronised();
  Silence();
  CImageCaptureWexaStub& follower = Camera(1);
  const sMetaData* frame = follower.CurrentMetaData();
  ASSERT_NE(frame, nullptr);
  const sAEMetaData applied = frame->ae;
  ASSERT_GT(applied.exposureClocks, 0u);
  auto product = [](const sAEMetaData& r) {
    return double(r.exposureClocks) * r.analogGain * r.sensorDigitalGain * r.ispGain / 16777216.0;
  };
  sAEMetaData master = {};
  master.flags = 0x8002;
  master.exposureClocks = applied.exposureClocks * 2;
  master.analogGain = 512;
  master.sensorDigitalGain = 256;
  master.ispGain = 256;
  master.frameLengthLines = follower.Sensor()->TotalVSizeGet() * 4;
  for (const uint32_t maxGain : {0u, 1024u}) {
    SCOPED_TRACE(maxGain);
    ASSERT_EQ(Property(1, Prime::kPropMaxGain, maxGain), 0);
    sAEMetaData record = master;
    pair_->ExposureMatching(0, &follower, &master, &record, false, 1.0f);
    ASSERT_NE(record.flags & 0x8000, 0);
    const double mean = (product(applied) + product(record)) / 2;
    const double expected = mean * 256 / applied.exposureClocks;
    ASSERT_GT(expected, maxGain);
    if (maxGain == 0) {
      EXPECT_NEAR(record.gainAux, expected, expected * 0.03);
    } else {
      EXPECT_EQ(record.gainAux, static_cast<int16_t>(maxGain));
    }
  }
}

// A bracket of the follower's own sets (type 5): each set's ISP digital gain becomes that frame's
// sensor digital gain, so every frame keeps the gain of its own set.
TEST_F(DualPrime, AMirroredBracketGivesEachFrameTheGainOfItsOwnSet) {
  Synchronised();
  Silence();
  sAEMetaDataExt request = {};
  request.ae.bracketing = 1;
  request.ae.bracketMode = 5;
  request.ae.eitEntryCount = 3;
  const uint32_t lines = Camera(1).Sensor()->TotalVSizeGet() * 2;
  for (unsigned i = 0; i < 3; ++i) {
    request.secondary[i] = {.updateMask = 0x5E,
                            .vFrameSize = lines,
                            .exposure = 20000,
                            .analogGain = 256,
                            .digitalGain = 384};
  }
  pair_->ProcessBracketingRequest(0, &Camera(1), &request);
  // Exposure x gain, as the sensor's steps leave it: the third set's 1.5, not three sets' 3.4.
  const sAEMetaData& last = pair_->BracketFollower();
  const double total = double(last.analogGain) * last.sensorDigitalGain * last.ispGain / 65536.0;
  EXPECT_NEAR(last.exposureClocks * total / (20000.0 * 384), 1.0, 0.02);
}

}  // namespace
}  // namespace irisk
