// The generation-6 capture filter on its own task with the placeholder sensor, whose simulator
// signals a frame every 500 ms of virtual time: the records that reach the output, the stop that
// is answered only once it is done, and the command queues that hold commands for the trigger or
// for the end of the frame.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/capture/gen6/tests/landing_lens.h"
#include "irisk/capture/gen6/tests/quil_fixture.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "irisk/records/af_metadata.h"
#include "rtxc/rtxc.h"
#include "vrm/fsm/CFSM.h"

namespace irisk {
namespace {

using namespace quil;

TEST_F(QuilFlow, SetUpLeavesTheMachineReadyToRunCommands) {
  EXPECT_TRUE(filter_->HasCalled("InstallDevices"));
  EXPECT_EQ(filter_->MainState(), ResetDone);
  // The first command that runs ends the reset.
  EXPECT_EQ(Send(7, true), 0);
  EXPECT_EQ(filter_->MainState(), quil::Stopped);
  EXPECT_EQ(filter_->ran, std::vector<uint32_t>{7});
}

TEST_F(QuilFlow, FramesGoDownstreamNumberedOneAfterAnother) {
  UseDummySensor();
  ASSERT_EQ(filter_->CaptureStart(kChannel), 0);
  EXPECT_TRUE(filter_->HasCalled("StartStreaming"));
  vrm::os::TaskDelay(5 * kFrameMs + 100);
  ASSERT_GE(filter_->sent.size(), 4u);
  for (size_t i = 0; i < filter_->sent.size(); ++i) {
    const sMetaData& record = filter_->sent[i];
    EXPECT_EQ(record.frameCount, i) << "frame " << i;
    EXPECT_EQ(record.valid, 1);
    EXPECT_EQ(record.channel, kChannel);
    EXPECT_EQ(record.ae.frameMode, 1u);
    // A memory frame carries input mode 1.
    EXPECT_EQ((record.formatWord >> format_word::kInputModeShift) & 0xFF, 1u);
  }
  // The first record is fresh, with the defaults of a module without calibration; the next ones
  // are copies that keep them.
  const sMetaData& first = filter_->sent[0];
  EXPECT_EQ(first.prepared, 1);
  EXPECT_EQ(first.ae.aeValueA, 60u);
  EXPECT_EQ(first.ae.aeLimitHigh, 200u);
  EXPECT_EQ(first.ae.unsetMarker, kAEUnsetMarker);
  EXPECT_EQ(first.ae.ccm[0], 6876);
  EXPECT_EQ(first.ae.wbCalGain[2][3], 3724);
  EXPECT_EQ(first.flash.aePhase, kFlashPhaseNone);
  EXPECT_EQ(filter_->sent[2].ae.ccm[8], 6996);
  EXPECT_EQ(filter_->OutputFrames() + 1, filter_->sent.size());
}

// What the engine reads the frame by: the raw DMA's own format (the placeholder streams 10 bits,
// which the DMA widens to its raw format), and the front scaler's output size that the host set
// before the start, from the first frame on.
TEST_F(QuilFlow, AMemoryFramesRecordNamesTheRawFormatAndTheFrontScalersOutput) {
  UseDummySensor();
  const sBTRect crop{0, 0, 1280, 720};
  filter_->ownCommands = true;
  ASSERT_EQ(filter_->FSCLSizeSet(kChannel, &crop, 640, 360), 0);
  filter_->ownCommands = false;
  ASSERT_EQ(filter_->CaptureStart(kChannel), 0);
  // The raw format index that a capture reset leaves, which the DMA writes as 14 bits.
  constexpr uint64_t kRaw14Index = 3;
  uint64_t& word = filter_->formatWord_;
  word = (word & ~(uint64_t{0xFF} << format_word::kPixelFormatShift)) |
         kRaw14Index << format_word::kPixelFormatShift;
  ASSERT_EQ(CImageCaptureQuil::DmaPixelFormatOf(kRaw14Index), kDMAPixelFormatRaw14);
  vrm::os::TaskDelay(3 * kFrameMs + 100);
  ASSERT_GE(filter_->sent.size(), 2u);
  for (const sMetaData& record : filter_->sent) {
    EXPECT_EQ((record.formatWord >> format_word::kPixelFormatShift) & 0xFF, kRaw14Index)
        << "frame " << record.frameCount;
    EXPECT_EQ(record.algo.frontScalerOutputSize, 640u | 360u << 16)
        << "frame " << record.frameCount;
  }
}

/// A placeholder whose integration must end 64 lines before its frame does.
class CMarginSensor final : public CImageSensorDummy {
 public:
  static constexpr uint32_t kMarginLines = 64;
  CMarginSensor() : CImageSensorDummy("MarginSensor", nullptr) {}
  uint32_t ExposureMarginGet() const override { return kMarginLines; }
};

/// The flow with a sensor of the test's, made after the rig and gone after the filter.
template <typename Sensor>
class QuilFlowWith : public QuilFlow {
 protected:
  Sensor sensor_;
};

using QuilFlowMargin = QuilFlowWith<CMarginSensor>;

// Each frame names the longest integration that its length leaves room for, which the infrared
// exposure keeps to: mode 0's line is 2348 clocks of 7.663872 MHz (306.37 us), and the sensor's
// integration ends 64 lines before its frame does.
TEST_F(QuilFlowMargin, EachFrameNamesTheLongestIntegrationThatItsLengthAllows) {
  UseSensor(&sensor_);
  ASSERT_EQ(filter_->CaptureStart(kChannel), 0);
  vrm::os::TaskDelay(3 * kFrameMs + 100);
  ASSERT_GE(filter_->sent.size(), 2u);
  constexpr double kLineUs = 2348 / 7.663872;
  for (const sMetaData& record : filter_->sent) {
    SCOPED_TRACE(testing::Message() << "frame " << record.frameCount);
    ASSERT_GT(record.ae.frameLengthLines, CMarginSensor::kMarginLines);
    EXPECT_NEAR(record.exposure.integrationLimitUs,
                (record.ae.frameLengthLines - CMarginSensor::kMarginLines) * kLineUs, 1.0);
  }
}

TEST_F(QuilFlow, FreshRecordStartsFromTheExposureFiltersStartValues) {
  UseDummySensor();
  // Kind 2: analog gain 2.0 (8.8) in the low half, the start exposure of 10 ms.
  uint32_t words[4] = {0x20000000 | 512, 10000, 0, 0};
  filter_->ControlWords(words);
  ASSERT_EQ(filter_->CaptureStart(kChannel), 0);
  vrm::os::TaskDelay(kFrameMs + 100);
  ASSERT_FALSE(filter_->sent.empty());
  EXPECT_EQ(filter_->sent[0].ae.analogGain, 512);
  EXPECT_EQ(filter_->sent[0].ae.exposureTimeUs, 10000u);
  EXPECT_EQ(filter_->sent[0].ae.sifrExposureTimeUs, 2500u);
}

TEST_F(QuilFlow, StopIsAnsweredOnlyWhenTheFrameIsOutAndTheLensParked) {
  UseDummySensor();
  ASSERT_EQ(filter_->CaptureStart(kChannel), 0);
  vrm::os::TaskDelay(kFrameMs + 100);
  const size_t before = filter_->sent.size();
  const uint64_t asked = KS_inqtime();
  EXPECT_EQ(filter_->CaptureStop(kChannel, 5000), 0);
  // The frame in flight went out, then the next end of frame finished the stop.
  EXPECT_GT(KS_inqtime(), asked);
  EXPECT_EQ(filter_->MainState(), quil::Stopped);
  EXPECT_EQ(filter_->sent.size(), before + 1);
  EXPECT_TRUE(filter_->HasCalled("CaptureDataStop"));
  EXPECT_TRUE(filter_->HasCalled("InterruptsUnregister"));
  EXPECT_FALSE(filter_->IsStreaming());
  // Nothing more comes after the stop.
  vrm::os::TaskDelay(2 * kFrameMs);
  EXPECT_EQ(filter_->sent.size(), before + 1);
}

/// A placeholder sensor whose driver keeps a streaming flag of its own and leaves the base's clear,
/// as some drivers do; its frames come all the same.
class COwnFlagSensor final : public CImageSensorDummy {
 public:
  COwnFlagSensor() : CImageSensorDummy("OwnFlagSensor", nullptr) {}
  int StreamingStart() override {
    CImageSensorDummy::StreamingStart();
    streaming = 0;
    return 0;
  }
};

using QuilOwnFlagFlow = QuilFlowWith<COwnFlagSensor>;

// The base's flag says nothing of the frame in flight: the stop waits for that frame's end, sends
// it out and only then is answered.
TEST_F(QuilOwnFlagFlow, AStopWaitsForTheFrameInFlightWhateverTheSensorsStreamingFlagSays) {
  UseSensor(&sensor_);
  ASSERT_EQ(filter_->CaptureStart(kChannel), 0);
  vrm::os::TaskDelay(kFrameMs / 2);
  ASSERT_FALSE(sensor_.IsStreamingGet());
  // The stop comes just after a frame went out, so the next one is a whole frame from its end.
  const size_t first = filter_->sent.size();
  for (int waited = 0; filter_->sent.size() == first; ++waited) {
    ASSERT_LT(waited, 2 * kFrameMs) << "no frame came";
    vrm::os::TaskDelay(1);
  }
  const size_t before = filter_->sent.size();
  CStopSender stop(*filter_);
  vrm::os::TaskDelay(kFrameMs / 4);
  EXPECT_FALSE(stop.done) << "answered while the frame was still coming";
  EXPECT_EQ(filter_->MainState(), quil::Stopping);
  EXPECT_EQ(filter_->sent.size(), before);
  vrm::os::TaskDelay(2 * kFrameMs);
  EXPECT_TRUE(stop.done);
  EXPECT_EQ(stop.result, 0);
  EXPECT_EQ(filter_->MainState(), quil::Stopped);
  EXPECT_EQ(filter_->sent.size(), before + 1) << "the frame in flight went out";
}

/// A lens that lands where it is told, and whose landing in standby takes one step of the timer.
class CParkingLens final : public CLandingLens {
 public:
  int InfinityToStandby(uint32_t* delay) override {
    *delay = landings++ == 0 ? 700 : 0;
    if (*delay == 0) {
      PowerStateSet(kPowerStandby);
    }
    return *delay == 0 ? 1 : 0;
  }
  int Standby(bool enter) override {
    PowerStateSet(enter ? kPowerStandby : kPowerActive);
    return 0;
  }
  int landings = 0;
};

// With a lens, the stop parks it: once the frame in flight is out, the answer waits for as long as
// the lens is on its way to 0 and landing, however many of the sensor's frames pass meanwhile, and
// comes only once the lens is at 0 and in standby.
TEST_F(QuilFlow, AStopWithALensIsAnsweredOnlyOnceTheLensHasParked) {
  UseDummySensor();
  CParkingLens lens;
  std::array<uint32_t, 8> registers{};
  CISPTimer timer("FocusTimer", nullptr, base::port::ToAddress(registers.data()), 8, 24000000);
  filter_->Attach(kDeviceFocusActuator, &lens);
  filter_->FocusTimerUse(&timer);
  ASSERT_EQ(filter_->CaptureStart(kChannel), 0);
  vrm::os::TaskDelay(kFrameMs + 100);
  lens.Standby(false);
  lens.At(140);
  const size_t moved = lens.moves.size();
  CStopSender stop(*filter_);
  for (int waited = 0; filter_->MainState() != quil::StoppingFocus; ++waited) {
    ASSERT_LT(waited, 2 * kFrameMs) << "the stop reached no park";
    vrm::os::TaskDelay(1);
  }
  // The timer never runs out by itself here: the park holds the stop through frames of the sensor.
  vrm::os::TaskDelay(2 * kFrameMs);
  EXPECT_FALSE(stop.done) << "answered before the lens parked";
  EXPECT_EQ(filter_->MainState(), quil::StoppingFocus);
  ASSERT_GT(lens.moves.size(), moved);
  EXPECT_EQ(lens.moves.back(), 0) << "sent to 0";
  EXPECT_NE(lens.PowerStateGet(), CDeviceDriver::kPowerStandby);
  // The timer's steps: the move's delay, then the landing's.
  for (int step = 0; step < 4 && lens.PowerStateGet() != CDeviceDriver::kPowerStandby; ++step) {
    EXPECT_FALSE(stop.done) << "step " << step;
    vrm::os::SemaphoreSignal(filter_->Signal(kQuilSignalFocusTimer));
    vrm::os::TaskDelay(2);
  }
  EXPECT_EQ(lens.CurrentPositionGet(), 0);
  EXPECT_EQ(lens.PowerStateGet(), CDeviceDriver::kPowerStandby);
  vrm::os::TaskDelay(2 * kFrameMs);
  EXPECT_TRUE(stop.done);
  EXPECT_EQ(stop.result, 0);
  EXPECT_EQ(filter_->MainState(), quil::Stopped);
  filter_->FocusTimerUse(nullptr);
  filter_->Attach(kDeviceFocusActuator, nullptr);
}

TEST_F(QuilFlow, StartWithoutSensorStopsAtOnce) {
  ASSERT_EQ(filter_->CaptureStart(kChannel), 0);
  EXPECT_EQ(filter_->MainState(), quil::Stopped);
  EXPECT_FALSE(filter_->HasCalled("CaptureDataStart"));
  EXPECT_TRUE(filter_->sent.empty());
}

TEST_F(QuilFlow, HeldCommandsWaitForTheTrigger) {
  ASSERT_EQ(Send(1, true), 0);  // ends the reset
  for (uint32_t word = 10; word < 17; ++word) {
    EXPECT_EQ(Send(word, false), 0);
  }
  EXPECT_EQ(filter_->DeferredQueueCount(), 7u);
  EXPECT_EQ(filter_->ran, std::vector<uint32_t>{1});
  EXPECT_EQ(Trigger(), 0);
  EXPECT_EQ(filter_->ran, (std::vector<uint32_t>{1, 10, 11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(filter_->DeferredQueueCount(), 0u);
  EXPECT_EQ(filter_->RunQueueCount(), 0u);
}

TEST_F(QuilFlow, ANinthHeldCommandIsRefusedAndNoneIsLost) {
  ASSERT_EQ(Send(1, true), 0);
  for (uint32_t word = 10; word < 18; ++word) {
    EXPECT_EQ(Send(word, false), 0);
  }
  EXPECT_EQ(Send(99, false), -1);
  // Eight held fill the run queue: the trigger's own entry finds no room and is refused, and so is
  // the next command; the eight stay queued, none dropped.
  EXPECT_EQ(Trigger(), -1);
  EXPECT_EQ(filter_->RunQueueCount(), 8u);
  EXPECT_EQ(Send(2, true), -1);
  EXPECT_EQ(filter_->ran, std::vector<uint32_t>{1});
}

TEST_F(QuilFlow, CommandsDuringAFrameRunWhenTheFrameIsDone) {
  UseDummySensor();
  ASSERT_EQ(filter_->CaptureStart(kChannel), 0);
  vrm::os::TaskDelay(kFrameMs / 2);
  const int state = filter_->MainState();
  ASSERT_TRUE(state == DMACapture || state == FrameWait) << state;
  EXPECT_EQ(Send(5, true), 0);
  EXPECT_TRUE(filter_->ran.empty());
  EXPECT_EQ(filter_->RunQueueCount(), 1u);
  vrm::os::TaskDelay(kFrameMs);
  EXPECT_EQ(filter_->ran, std::vector<uint32_t>{5});
}

TEST_F(QuilFlow, FullQueuesLeaveNoEntryForTheNextCommand) {
  UseDummySensor();
  ASSERT_EQ(filter_->CaptureStart(kChannel), 0);
  vrm::os::TaskDelay(kFrameMs / 2);
  for (uint32_t word = 0; word < 8; ++word) {
    EXPECT_EQ(Send(word, false), 0);
  }
  for (uint32_t word = 20; word < 24; ++word) {
    EXPECT_EQ(Send(word, true), 0);
  }
  // Eight held and four waiting for the end of the frame take all twelve entries.
  EXPECT_EQ(Send(30, true), -1);
  vrm::os::TaskDelay(kFrameMs);
  EXPECT_EQ(filter_->ran, (std::vector<uint32_t>{20, 21, 22, 23}));
}

TEST_F(QuilFlow, StopWhileArmingWaitsForTheAcknowledgementAndTheNextFrameEnd) {
  UseDummySensor();
  filter_->StreamingModeSetDirect(kStreamingOtf);
  ASSERT_EQ(filter_->CaptureStart(kChannel), 0);
  vrm::os::TaskDelay(kFrameMs);
  // An on-the-fly frame waits for the sensor interface's acknowledgement, whatever the sensor does.
  EXPECT_EQ(filter_->MainState(), OTFArming);
  CStopSender stop(*filter_);
  vrm::os::TaskDelay(10);
  EXPECT_EQ(filter_->MainState(), StopWaitAck);
  vrm::os::TaskDelay(2 * kFrameMs);
  EXPECT_FALSE(stop.done);
  vrm::os::SemaphoreSignal(filter_->Signal(kQuilSignalAckReady));
  vrm::os::TaskDelay(1);
  // Re-armed, the lens settled, and the stop ends at the next end of frame.
  EXPECT_TRUE(filter_->HasCalled("SensorInterfaceGo"));
  EXPECT_EQ(filter_->MainState(), StopFinish);
  EXPECT_FALSE(stop.done);
  // The sensor's stop takes a little longer than the frame end.
  vrm::os::TaskDelay(kFrameMs + 50);
  EXPECT_TRUE(stop.done);
  EXPECT_EQ(stop.result, 0);
  EXPECT_EQ(filter_->MainState(), quil::Stopped);
}

/// A slave's sensor, which sends nothing until its master starts it.
class CWaitingSlave final : public CImageSensorDummy {
 public:
  CWaitingSlave() : CImageSensorDummy("WaitingSlave", nullptr) {
    SetSyncMode(CQuilRig::kSyncSlave);
  }
};

using QuilWaitingSlave = QuilFlowWith<CWaitingSlave>;

// A slave whose master never started it acknowledges no arming and ends no frame: a stop while it
// arms does not wait for them, and is answered once the sensor has stopped (where a stop that
// waits for an acknowledgement is not answered in that time, above).
TEST_F(QuilWaitingSlave, AStopWhileArmingWaitsForNoAcknowledgement) {
  UseSensor(&sensor_);
  filter_->StreamingModeSetDirect(kStreamingOtf);
  ASSERT_EQ(filter_->CaptureStart(kChannel), 0);
  vrm::os::TaskDelay(10);
  ASSERT_EQ(filter_->MainState(), OTFArming);
  CStopSender stop(*filter_);
  vrm::os::TaskDelay(2 * kFrameMs);
  EXPECT_TRUE(stop.done);
  EXPECT_EQ(stop.result, 0);
  EXPECT_EQ(filter_->MainState(), quil::Stopped);
  EXPECT_FALSE(filter_->HasCalled("SensorInterfaceGo")) << "nothing re-armed for a frame";
}

TEST_F(QuilFlow, OnTheFlyFramesRunThroughTheAcknowledgement) {
  UseDummySensor();
  filter_->StreamingModeSetDirect(kStreamingOtf);
  ASSERT_EQ(filter_->CaptureStart(kChannel), 0);
  vrm::os::TaskDelay(kFrameMs / 2);
  ASSERT_EQ(filter_->MainState(), OTFArming);
  vrm::os::SemaphoreSignal(filter_->Signal(kQuilSignalAckReady));
  vrm::os::TaskDelay(1);
  EXPECT_EQ(filter_->MainState(), FrameWait);
  // The end of the frame completes it and the next one waits to be armed again.
  vrm::os::TaskDelay(kFrameMs);
  EXPECT_EQ(filter_->MainState(), OTFArming);
  EXPECT_EQ(filter_->ProcessedFrames(), 2u);
  CStopSender stop(*filter_);
  vrm::os::TaskDelay(10);
  vrm::os::SemaphoreSignal(filter_->Signal(kQuilSignalAckReady));
  vrm::os::TaskDelay(kFrameMs + 50);
  EXPECT_TRUE(stop.done);
}

// A focus result that comes while an on-the-fly frame waits for its end moves the lens; a replay,
// whose frames come from memory, moves none.
TEST_F(QuilFlow, AFocusResultMovesTheLensWhileTheFrameRunsButNotInAReplay) {
  UseDummySensor();
  CLandingLens lens;
  filter_->Attach(kDeviceFocusActuator, &lens);
  filter_->StreamingModeSetDirect(kStreamingOtf);
  ASSERT_EQ(filter_->CaptureStart(kChannel), 0);
  vrm::os::TaskDelay(kFrameMs / 2);
  vrm::os::SemaphoreSignal(filter_->Signal(kQuilSignalAckReady));
  vrm::os::TaskDelay(1);
  ASSERT_EQ(filter_->MainState(), FrameWait);
  sAFMetaData result = {};
  result.requestFlags = 1;
  result.soft = 1;
  result.targetPosition = 140;
  filter_->AfControl(0, &result);
  EXPECT_EQ(lens.moves, std::vector<uint16_t>{140});
  filter_->StreamingModeSetDirect(kStreamingRawInput5);
  result.targetPosition = 180;
  filter_->AfControl(0, &result);
  EXPECT_EQ(lens.moves, std::vector<uint16_t>{140}) << "a replayed frame has no lens";
  filter_->StreamingModeSetDirect(kStreamingOtf);
  filter_->Attach(kDeviceFocusActuator, nullptr);
  CStopSender stop(*filter_);
  vrm::os::TaskDelay(10);
  vrm::os::SemaphoreSignal(filter_->Signal(kQuilSignalAckReady));
  vrm::os::TaskDelay(2 * kFrameMs);
  EXPECT_TRUE(stop.done);
}

}  // namespace
}  // namespace irisk
