// The generation-6 capture filter's signal handling: the stream pause that the exposure filter's
// control word or the debug channel asks for and the minimum length that the sensor must then
// stay paused, SIF errors, time-outs before streaming, and the buffers of pins that nothing reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "irisk/capture/gen6/tests/quil_fixture.h"
#include "irisk/capture/gen6/tests/standby_sensor.h"
#include "irisk/lensshading/lsc_output.h"
#include "irisk/records/af_metadata.h"
#include "irisk/records/awb_metadata.h"
#include "irisk/records/ltm_metadata.h"
#include "irisk/services/motion_records.h"
#include "rtxc/rtxc.h"

namespace irisk {
namespace {

constexpr uint32_t kPauseRequest = 0x30000000;
constexpr uint32_t kPauseResume = 0x30000001;

TEST(QuilPause, MinimumCoversTheRestOfTheFrameOrOfTheNextOne) {
  struct sCase {
    int64_t since;  // µs from the frame's start
    int64_t period;
    int32_t minimum;  // 100 µs
  };
  constexpr sCase kCases[] = {
      {0, 33333, 343},      // early: to this frame's end, plus 1 ms
      {9999, 33333, 243},   // still early
      {10000, 33333, 576},  // later: to the next frame's end
      {32332, 33333, 353},  // the last moment that still gets a minimum
      {32333, 33333, -1},   // too late: the minimum stays as it was
      {5000, 2000, 0},      // a frame shorter than the time since its start: never below 0
      {500, 1000, 15},      // early in a short frame
      {0, 0, 10},           // no frame rate: only the margin
  };
  for (const sCase& c : kCases) {
    EXPECT_EQ(CQuilRig::PauseMinimumCompute(c.since, c.period), c.minimum)
        << c.since << " us into a frame of " << c.period << " us";
  }
}

/// The filter streaming from a sensor whose standby stops its frames.
class QuilPauseFlow : public QuilFlow {
 protected:
  /// Starts the stream and waits until it is 200 ms into its second frame.
  void StreamStart() {
    UseSensor(&sensor_);
    // A little under the sensor's 2 fps: the minimum follows the filter's frame period, not the
    // time between the sensor's frames.
    filter_->FrameRateSetDirect(500);
    EXPECT_EQ(filter_->CaptureStart(kChannel), 0);
    vrm::os::TaskDelay(kFrameMs + 200);
  }

  CStandbySensor sensor_;  // made after the rig, and gone after the filter
};

TEST_F(QuilPauseFlow, PauseTakesThreeFrameStartsAndResumeWaitsOutTheMinimum) {
  StreamStart();
  filter_->ControlWord(kPauseRequest);
  EXPECT_EQ(filter_->PauseState(), kPauseRequested);
  // A second request while one runs changes nothing.
  filter_->ControlWord(kPauseRequest);
  EXPECT_EQ(filter_->PauseState(), kPauseRequested);
  vrm::os::TaskDelay(kFrameMs);
  EXPECT_EQ(filter_->PauseState(), kPauseCountdown1);
  vrm::os::TaskDelay(kFrameMs);
  EXPECT_EQ(filter_->PauseState(), kPauseCountdown2);
  vrm::os::TaskDelay(kFrameMs);
  ASSERT_EQ(filter_->PauseState(), kPausePaused);
  // Taken at the start of the frame that has just begun, in a frame of 512 ms: to the end of
  // that frame, plus 1 ms. The time since the frame before would be a whole frame and more,
  // which no pause is late by.
  EXPECT_EQ(filter_->PauseMinimum(), (512000 + 1000) / 100);
  const uint64_t asked = KS_inqtime();
  filter_->ControlWord(kPauseResume);
  EXPECT_EQ(filter_->PauseState(), kPauseStreaming);
  // The pause began some 200 ms before the resume and must last 513 ms.
  EXPECT_GE(KS_inqtime() - asked, 303u);
  EXPECT_LE(KS_inqtime() - asked, 323u);
  EXPECT_EQ(filter_->PauseMinimum(), 0);
  // It lasted more than 400 ms.
  EXPECT_EQ(filter_->PauseLengthCount(3), 1);
  EXPECT_EQ(
      filter_->PauseLengthCount(0) + filter_->PauseLengthCount(1) + filter_->PauseLengthCount(2),
      0);
  // The frames come again.
  const size_t sent = filter_->sent.size();
  vrm::os::TaskDelay(2 * kFrameMs);
  EXPECT_GT(filter_->sent.size(), sent);
  filter_->CaptureStop(kChannel, 5000);
}

TEST_F(QuilFlow, PauseAlreadyCutShortIsNotWaitedOutAgain) {
  vrm::os::TaskDelay(100);
  const uint64_t now = KS_inqtime() * CKernelTimeCode::kTicksPerMs;
  // 0xFFFF marks a minimum that a stop has already waited out: no second wait of 6.5 s.
  uint64_t before = KS_inqtime();
  filter_->PauseWait(now, CImageCaptureQuil::kPauseNoMinimum);
  EXPECT_EQ(KS_inqtime(), before);
  EXPECT_EQ(filter_->PauseMinimum(), CImageCaptureQuil::kPauseNoMinimum);
  // A minimum of 50 ms from now is waited out, and then marked as spent.
  before = KS_inqtime();
  filter_->PauseWait(now, 500);
  EXPECT_GE(KS_inqtime() - before, 50u);
  EXPECT_LE(KS_inqtime() - before, 52u);
  EXPECT_EQ(filter_->PauseMinimum(), CImageCaptureQuil::kPauseNoMinimum);
}

TEST_F(QuilFlow, ResumeWhileNotPausedOnlyClearsTheRequest) {
  UseDummySensor();
  ASSERT_EQ(filter_->CaptureStart(kChannel), 0);
  vrm::os::TaskDelay(kFrameMs);
  filter_->ControlWord(kPauseRequest);
  filter_->ControlWord(kPauseResume);
  EXPECT_EQ(filter_->PauseState(), kPauseStreaming);
  vrm::os::TaskDelay(3 * kFrameMs);
  EXPECT_EQ(filter_->PauseState(), kPauseStreaming);
}

TEST_F(QuilFlow, PauseRequestBeforeStreamingIsIgnored) {
  filter_->ControlWord(kPauseRequest);
  EXPECT_EQ(filter_->PauseState(), kPauseStreaming);
}

TEST_F(QuilPauseFlow, DebugChannelsPauseAndResumeRunOnTheFiltersTaskAndAnswerOnceDone) {
  StreamStart();
  vrm::CObject& object = *filter_;  // as the debug channel calls it
  // Only 0 (pause) and 1 (resume) are stream words.
  EXPECT_EQ(object.SpecialFn(1, 0, 2, 0), 0u);
  EXPECT_EQ(filter_->PauseState(), kPauseStreaming);
  EXPECT_EQ(object.SpecialFn(1, 0, 0, 0), 0u);
  EXPECT_EQ(filter_->PauseState(), kPauseRequested);
  vrm::os::TaskDelay(3 * kFrameMs);
  EXPECT_EQ(filter_->PauseState(), kPausePaused);
  // The resume comes back once it is done: the minimum waited out, the sensor streaming again.
  const uint64_t asked = KS_inqtime();
  EXPECT_EQ(object.SpecialFn(1, 0, 1, 0), 0u);
  EXPECT_GT(KS_inqtime(), asked);
  EXPECT_EQ(filter_->PauseState(), kPauseStreaming);
  EXPECT_EQ(filter_->PauseMinimum(), 0);
  // The start, the pause and the resume reached the sensor from the filter's own task only.
  ASSERT_EQ(sensor_.switches.size(), 3u);
  EXPECT_TRUE(sensor_.switches[0].on);
  EXPECT_FALSE(sensor_.switches[1].on);
  EXPECT_TRUE(sensor_.switches[2].on);
  for (const CStandbySensor::sSwitch& change : sensor_.switches) {
    EXPECT_EQ(change.task, filter_->TaskGet());
  }
  const size_t sent = filter_->sent.size();
  vrm::os::TaskDelay(2 * kFrameMs);
  EXPECT_GT(filter_->sent.size(), sent);
}

TEST_F(QuilFlow, EveryHundredAndTwentyEighthSifErrorCountsAsAReceiverError) {
  for (int i = 0; i < 127; ++i) {
    vrm::os::SemaphoreSignal(filter_->Signal(kQuilSignalSifError));
    vrm::os::TaskDelay(1);
  }
  EXPECT_EQ(filter_->SifErrors(), 127u);
  EXPECT_EQ(filter_->ErrorFlags() & 1, 0);
  vrm::os::SemaphoreSignal(filter_->Signal(kQuilSignalSifError));
  vrm::os::TaskDelay(1);
  EXPECT_EQ(filter_->SifErrors(), 128u);
  EXPECT_EQ(filter_->ErrorFlags() & 1, 1);
}

TEST_F(QuilFlow, FrameTimeoutBeforeStreamingOnlyLogs) {
  vrm::CNativeRig::LogTake();
  vrm::os::SemaphoreSignal(filter_->Signal(kQuilSignalFrameDoneTimeout));
  vrm::os::TaskDelay(1);
  EXPECT_NE(vrm::CNativeRig::LogTake().find(
                "Received frameDone Timeout when streaming is not started yet!"),
            std::string::npos);
  EXPECT_EQ(filter_->MainState(), quil::ResetDone);
}

TEST_F(QuilFlow, BuffersOfPinsThatNothingReadsGoBack) {
  const uint64_t free = raw_->BufferInPoolGet();
  for (uint64_t pin : {8u, 10u}) {
    vrm::CBuffer* buffer = raw_->Get(vrm::kNoWait);
    ASSERT_NE(buffer, nullptr);
    filter_->BufferIn(pin, buffer);
    EXPECT_EQ(raw_->BufferInPoolGet(), free) << "pin " << pin;
  }
}

TEST_F(QuilFlow, ShadingTableWhileStoppedIsReleased) {
  const uint64_t free = raw_->BufferInPoolGet();
  ASSERT_EQ(Send(1, true), 0);  // to Stopped
  filter_->BufferIn(CImageCaptureQuil::kPinLsc, raw_->Get(vrm::kNoWait));
  EXPECT_EQ(raw_->BufferInPoolGet(), free);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

TEST_F(QuilFlow, ShadingTablesAreHeldOnceAndOnceMoreWhilePending) {
  static constexpr uint64_t kSizes[] = {256};
  vrm::CBufferPoolStatic tables("Lsc", nullptr, 2, 1, kSizes, kAlignments);
  UseDummySensor();
  ASSERT_EQ(filter_->CaptureStart(kChannel), 0);
  vrm::CBuffer* first = tables.Get(vrm::kNoWait);
  filter_->BufferIn(CImageCaptureQuil::kPinLsc, first);
  EXPECT_EQ(first->GetRetain(), 2);
  // A message without a table applies the current one again: still held twice.
  filter_->BufferIn(CImageCaptureQuil::kPinLsc, nullptr);
  EXPECT_EQ(first->GetRetain(), 2);
  vrm::CBuffer* second = tables.Get(vrm::kNoWait);
  filter_->BufferIn(CImageCaptureQuil::kPinLsc, second);
  EXPECT_EQ(second->GetRetain(), 2);
  EXPECT_EQ(tables.BufferInPoolGet(), 1u);  // the first is back
  // The stop gives the pending table up with both references.
  filter_->CaptureStop(kChannel, 5000);
  EXPECT_EQ(tables.BufferInPoolGet(), 2u);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

// As the focus, white-balance, shading, tone-mapping and motion filters post their results: in a
// buffer, the message carrying no words of its own. Each pin reads its record from the buffer.
TEST_F(QuilFlow, AResultInItsBufferReachesThePinThatReadsIt) {
  constexpr uint64_t kLargest =
      std::max({sizeof(sAFMetaData), sizeof(sAWBMetaData), sizeof(sLSCOutput),
                sizeof(sLTMMetaDataBuffer), sizeof(sMotionDataMeta)});
  static constexpr uint64_t kSizes[] = {kLargest};
  vrm::CBufferPoolStatic results("Results", nullptr, 5, 1, kSizes, kAlignments);
  UseDummySensor();
  ASSERT_EQ(filter_->CaptureStart(kChannel), 0);
  vrm::os::TaskDelay(kFrameMs);
  ASSERT_NE(filter_->meta_, nullptr);
  // Each record in a buffer of its own, its payload the record's length.
  const auto post = [&](uint64_t pin, const auto& record) {
    vrm::CBuffer* buffer = results.Get(vrm::kNoWait);
    ASSERT_NE(buffer, nullptr);
    std::memcpy(buffer->Data(), &record, sizeof record);
    buffer->PayloadSet(sizeof record);
    filter_->BufferIn(pin, buffer);
  };

  auto focus = std::make_unique<sAFMetaData>();
  focus->afValid = 1;
  focus->positionCode = 321;
  post(CImageCaptureQuil::kPinFocus, *focus);
  EXPECT_EQ(filter_->meta_->af.positionCode, 321);

  // A white-balance result without a matrix leaves the frame's; one with a matrix for the light
  // gives the frame that matrix, which the colour processing applies.
  const auto frameMatrix = [this] {
    return std::vector<int16_t>(filter_->meta_->ae.ccm, filter_->meta_->ae.ccm + 9);
  };
  const std::vector<int16_t> before = frameMatrix();
  auto white = std::make_unique<sAWBMetaData>();
  const uint16_t gains[4] = {6100, 4096, 4096, 7300};
  std::memcpy(white->wbGain, gains, sizeof gains);
  post(CImageCaptureQuil::kPinWhiteBalance, *white);
  EXPECT_EQ(std::vector<uint16_t>(filter_->meta_->wbGain, filter_->meta_->wbGain + 4),
            std::vector<uint16_t>(gains, gains + 4));
  EXPECT_EQ(frameMatrix(), before);
  const int16_t matrix[9] = {4785, -642, -47, -438, 4983, -449, -59, -735, 4890};
  std::memcpy(white->ccm.value, matrix, sizeof matrix);
  post(CImageCaptureQuil::kPinWhiteBalance, *white);
  EXPECT_EQ(frameMatrix(), std::vector<int16_t>(matrix, matrix + 9));

  auto shading = std::make_unique<sLSCOutput>();
  shading->settingCounter = 17;
  post(CImageCaptureQuil::kPinLsc, *shading);
  EXPECT_EQ(filter_->lscCounter_, 17u);

  auto tone = std::make_unique<sLTMMetaDataBuffer>();
  tone->frameNumber = 23;
  post(CImageCaptureQuil::kPinLtm, *tone);
  EXPECT_EQ(filter_->ltmCounter_, 23u);

  sMotionDataMeta motion{};
  motion.packetErrCount = 5;
  post(CImageCaptureQuil::kPinMotion, motion);
  EXPECT_EQ(filter_->motionErrors_, 5u);

  filter_->CaptureStop(kChannel, 5000);
  EXPECT_EQ(results.BufferInPoolGet(), 5u) << "every result's buffer goes back";
}

}  // namespace
}  // namespace irisk
