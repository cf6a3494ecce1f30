// The exposure update queue of the generation-6 capture filter: how many sets one result takes
// and where its items go by the sensor's latencies, and the writes that each sync makes, judged
// by a sensor that logs every write with the frame on which it was made.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/CImageCaptureMultiQ.h"
#include "irisk/capture/gen6/quil_fsm.h"
#include "irisk/capture/gen6/tests/landing_lens.h"
#include "irisk/capture/gen6/tests/quil_rig.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "irisk/capture/tests/projector_doubles.h"
#include "irisk/exposure/ae_results.h"
#include "irisk/records/af_metadata.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

/// A placeholder sensor with chosen update latencies that logs its writes.
class CLatencySensor : public CImageSensorDummy {
 public:
  CLatencySensor() : CImageSensorDummy("Latency", nullptr) {}
  uint32_t exposureDelay = 2;
  uint32_t gainDelay = 1;
  int frame = 0;
  bool splitReadout = false;
  int IsSifrOnGet(uint32_t) override { return splitReadout ? 1 : 0; }
  void LineTimeSet(float microseconds) { lineTime = microseconds; }
  struct sWrite {
    std::string what;
    uint32_t value;
    int frame;
  };
  std::vector<sWrite> writes;
  uint32_t ExposureUpdateDelayGet() const override { return exposureDelay; }
  uint32_t GainUpdateDelayGet() const override { return gainDelay; }
  int ExposureUpdate(uint32_t exposure) override {
    writes.push_back({"exposure", exposure, frame});
    return 0;
  }
  int ExposureWithTotalVUpdate(uint32_t lines, uint32_t exposure) override {
    writes.push_back({"exposure", exposure, frame});
    writes.push_back({"length", lines, frame});
    frameLength = lines;
    return 0;
  }
  int TotalVSizeSet(uint32_t lines) override {
    writes.push_back({"length", lines, frame});
    frameLength = lines;
    return 0;
  }
  int AnalogGainUpdate(uBTColorEntry16 gain) override {
    writes.push_back({"gain", static_cast<uint32_t>(gain.all & 0xFFFF), frame});
    return 0;
  }
};

class CQueueRig : public CQuilRig {
 public:
  using CImageCaptureQuil::AEUpdateSplitAndEnque;
  using CImageCaptureQuil::AEUpdateTrigger;
  using CImageCaptureQuil::SaveEitParams;
  using CQuilRig::CQuilRig;
  void SensorUse(CImageSensor* sensor) { sensor_ = sensor; }
  void ResultTake(sAEMetaDataExt* result) { CImageCaptureQuil::AeControl(0, result, false); }
  void Record(sMetaData* record) { meta_ = record; }
  int Queued() const { return updates_->UpdateQueueSize(); }
  int RepeatQueued() const { return updates2_->UpdateQueueSize(); }
  using CImageCaptureQuil::AEUpdateRepeatingIRVsize;
  using CImageCaptureQuil::SplitAEIRLeadingBKT;
  CImageCaptureAEMultiQ* Queue() const { return updates_; }
  void Flush() {
    updates_->UpdateFlush();
    updates2_->UpdateFlush();
  }
  void Streaming(bool on) { streaming_ = on; }
  void StrobeUse(CStrobeDriver* strobe) { strobe_ = strobe; }
  /// The record that the last manual command queued.
  const sAEMetaData& Manual() const { return *manualRecord_; }
  using CImageCaptureQuil::ProjectorModeKeep;
  using CImageCaptureQuil::QueuedHandler;
  /// Runs a queued manual command as the machine would.
  template <typename Command>
  int RunManual(const typename Command::Arguments& args) {
    tChannelRecord<Command> record{2, 1, 0, args};
    QuilCmdHandler handler = QueuedHandler(Command::code);
    return handler != nullptr ? handler(this, Command::code, sizeof record, &record) : -99;
  }
  using CImageCaptureQuil::BufferProcessor;
  // Results that arrive on the exposure pin run the filter's own exposure control.
  void AeControl(uint64_t tag, sAEMetaDataExt* result, bool repeat) override {
    CImageCaptureQuil::AeControl(tag, result, repeat);
  }
  using CImageCaptureQuil::currentFrameRate_;
  using CImageCaptureQuil::Initialization;
  using CImageCaptureQuil::irBracket_;
  using CImageCaptureQuil::irMode_;
  using CImageCaptureQuil::manualExposureTime_;
  using CImageCaptureQuil::maxAnalogGain_;
};

class QuilAeQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    filter_ = std::make_unique<CQueueRig>(2, 60);
    filter_->SensorUse(&sensor_);
    applied_.ae.exposureClocks = 1000;
    applied_.ae.analogGain = 256;
    filter_->Record(&applied_);
  }
  void TearDown() override {
    filter_->Flush();
    filter_->Record(nullptr);
    filter_->SensorUse(nullptr);
  }
  static sAEMetaData Request(uint16_t flags, uint32_t exposure, uint16_t gain) {
    sAEMetaData request = {};
    request.flags = flags;
    request.exposureClocks = exposure;
    request.analogGain = gain;
    return request;
  }
  /// The start of a repeating pattern of two entries, of 9600 and 19200 clocks (whole lines of the
  /// placeholder sensor, which its shutter keeps as they are) at gains 1 and 2, lit by strobe
  /// types 3 and 4 at values 40 and 41.
  static sAEMetaDataExt TwoEntryPattern() {
    sAEMetaDataExt start{};
    start.ae.aeControlMode = 1;
    start.ae.flags = 0x0006;
    start.ae.eitEntryCount = 2;
    for (uint32_t i = 0; i < 2; ++i) {
      start.primary[i].vFrameSize = 2000;
      start.primary[i].exposure = 9600 * (i + 1);
      start.primary[i].analogGain = static_cast<uint16_t>(256 * (i + 1));
      start.entries[i].strobeType[0] = 3 + i;
      start.entries[i].strobeValue[0] = 40 + i;
    }
    return start;
  }
  /// The head set's units, by kind: which are filled.
  std::vector<bool> Head() const {
    sUpdateUnit* set[9] = {};
    std::vector<bool> filled(9, false);
    if (filter_->Queue()->UpdatePeek(set)) {
      for (uint32_t k = 0; k < 9; ++k) {
        filled[k] = set[k] != nullptr && set[k]->id == k;
      }
    }
    return filled;
  }

  vrm::CNativeRig rig_;
  CKernelTimeCode timeCode_;
  CLatencySensor sensor_;
  sMetaData applied_ = {};
  std::unique_ptr<CQueueRig> filter_;
};

TEST_F(QuilAeQueue, AGainChangeWithTwoFramesOfLatencyTakesThreeSets) {
  sensor_.gainDelay = 2;
  sAEMetaData request = Request(0x0004, 1000, 512);
  ASSERT_EQ(filter_->AEUpdateSplitAndEnque(&request, false, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(filter_->Queued(), 3);
  const std::vector<bool> head = Head();
  EXPECT_TRUE(head[UPDATE_UNIT_ANALOG_GAIN]);
  EXPECT_FALSE(head[UPDATE_UNIT_FRAME_RECORD]);
  // The third set holds the record: apply the first two at their frame syncs.
  for (int frame = 0; frame < 2; ++frame) {
    sensor_.frame = frame;
    EXPECT_EQ(filter_->AEUpdateTrigger(false), 0);
  }
  EXPECT_TRUE(Head()[UPDATE_UNIT_FRAME_RECORD]);
  EXPECT_FALSE(Head()[UPDATE_UNIT_ANALOG_GAIN]);
}

TEST_F(QuilAeQueue, QueuedSetsTakeTheExposureOfALaterResult) {
  sensor_.exposureDelay = 2;
  sensor_.gainDelay = 0;
  sAEMetaData first = Request(0x0004, 1000, 300);
  sensor_.gainDelay = 1;
  ASSERT_EQ(filter_->AEUpdateSplitAndEnque(&first, false, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(filter_->Queued(), 2);
  sAEMetaData second = Request(0x0002, 4000, 300);
  ASSERT_EQ(filter_->AEUpdateSplitAndEnque(&second, false, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(filter_->Queued(), 3) << "one set more";
  EXPECT_TRUE(Head()[UPDATE_UNIT_EXPOSURE]) << "the exposure went into the first queued set";
}

TEST_F(QuilAeQueue, AnUnchangedExposureQueuesNoExposureItem) {
  sAEMetaData request = Request(0x0006, 1000, 400);
  ASSERT_EQ(filter_->AEUpdateSplitAndEnque(&request, false, nullptr, nullptr, nullptr), 0);
  for (int frame = 0; filter_->Queued() > 0 && frame < 8; ++frame) {
    filter_->AEUpdateTrigger(false);
  }
  for (const auto& write : sensor_.writes) {
    EXPECT_NE(write.what, "exposure");
  }
  EXPECT_EQ(applied_.ae.analogGain, 400);
}

TEST_F(QuilAeQueue, ExposureAndGainLandTogetherAfterTheirLatencies) {
  sensor_.exposureDelay = 2;
  sensor_.gainDelay = 1;
  sAEMetaData request = Request(0x0006, 5000, 768);
  ASSERT_EQ(filter_->AEUpdateSplitAndEnque(&request, false, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(filter_->Queued(), 3);
  // A readout sync never runs a frame-sync set.
  EXPECT_EQ(filter_->AEUpdateTrigger(true), 0);
  EXPECT_TRUE(sensor_.writes.empty());
  for (int frame = 0; frame < 3; ++frame) {
    sensor_.frame = frame;
    filter_->AEUpdateTrigger(false);
  }
  ASSERT_EQ(sensor_.writes.size(), 2u);
  // Written two frames and one frame ahead of the frame that shows them both.
  EXPECT_EQ(sensor_.writes[0].what, "exposure");
  EXPECT_EQ(sensor_.writes[0].value, 5000u);
  EXPECT_EQ(sensor_.writes[0].frame + 2, 2);
  EXPECT_EQ(sensor_.writes[1].what, "gain");
  EXPECT_EQ(sensor_.writes[1].value, 768u);
  EXPECT_EQ(sensor_.writes[1].frame + 1, 2);
  EXPECT_EQ(applied_.ae.exposureClocks, 5000u) << "the record reports them on frame 2";
  EXPECT_EQ(applied_.ae.analogGain, 768);
  EXPECT_EQ(filter_->Queued(), 0);
}

// A frame length goes out with the exposure that needs it, two frames ahead of the frame that
// shows the exposure, but the sensor runs it as it runs a gain, a frame after the set that wrote
// it: the frames name it from there, not from the exposure's frame.
TEST_F(QuilAeQueue, AFrameLengthIsNamedFromTheFrameThatRunsItNotTheExposures) {
  sensor_.exposureDelay = 2;
  sensor_.gainDelay = 1;
  applied_.ae.frameLengthLines = 3000;
  sAEMetaData request = Request(0x0016, 5000, 768);
  request.frameLengthLines = 4000;
  ASSERT_EQ(filter_->AEUpdateSplitAndEnque(&request, false, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(filter_->Queued(), 3);
  const sCImageSensorConfig* mode = sensor_.ConfigGet(0);
  ASSERT_NE(mode, nullptr);
  const struct {
    uint32_t lines;
    uint32_t exposure;
    uint16_t gain;
  } frames[] = {{3000, 1000, 256}, {4000, 1000, 256}, {4000, 5000, 768}};
  for (int frame = 0; frame < 3; ++frame) {
    sensor_.frame = frame;
    filter_->AEUpdateTrigger(false);
    SCOPED_TRACE(::testing::Message() << "after set " << frame);
    EXPECT_EQ(applied_.ae.frameLengthLines, frames[frame].lines);
    EXPECT_EQ(applied_.ae.exposureClocks, frames[frame].exposure);
    EXPECT_EQ(applied_.ae.analogGain, frames[frame].gain);
  }
  ASSERT_EQ(sensor_.writes.size(), 3u);
  EXPECT_EQ(sensor_.writes[1].what, "length");
  EXPECT_EQ(sensor_.writes[1].frame, 0) << "written with its exposure, as before";
  // 4000 lines of the mode's line at its clock, in frames a second, 8.8.
  const double fps = double(mode->pixelRate) / (double(mode->lineLength) * 4000);
  EXPECT_NEAR(applied_.frameRate, fps * 256, 1.0);
}

TEST_F(QuilAeQueue, ASequenceQueuesEachOfItsSetsForAFrameOfItsOwn) {
  sensor_.exposureDelay = 0;
  sensor_.gainDelay = 0;
  auto result = std::make_unique<sAEMetaDataExt>();
  result->ae.aeControlMode = 256;
  result->ae.aeUpdateCounter = 40;  // the exposure loop's number for the first set
  result->ae.eitEntryCount = 3;
  result->contextRequest = -1;
  for (uint32_t i = 0; i < 3; ++i) {
    result->primary[i].updateMask = 0x0002;
    result->primary[i].vFrameSize = 3000;
    result->primary[i].exposure = 2560 + 1280 * i;  // whole steps of the sensor's shutter
    result->primary[i].analogGain = 256;
  }
  filter_->ResultTake(result.get());
  ASSERT_EQ(filter_->Queued(), 3);
  std::vector<uint32_t> exposures;
  for (int frame = 0; frame < 3; ++frame) {
    sensor_.frame = frame;
    ASSERT_EQ(filter_->AEUpdateTrigger(false), 0);
    // Each frame hands the loop back the number of the set it shows.
    EXPECT_EQ(applied_.ae.frameNumber, 40 + frame);
    EXPECT_EQ(applied_.ae.aeUpdateCounter, 40 + frame);
    EXPECT_EQ(applied_.aeUpdateCounter, 40 + frame);
  }
  for (const CLatencySensor::sWrite& write : sensor_.writes) {
    if (write.what == "exposure") {
      exposures.push_back(write.value);
    }
  }
  EXPECT_EQ(exposures, (std::vector<uint32_t>{2560, 3840, 5120}));
}

// As the exposure filter posts it: the result in its buffer, the message carrying no words of
// its own. The frames before the one that shows the new exposure still name the update they show.
TEST_F(QuilAeQueue, AResultInItsBufferReachesTheSensorAndItsNumberComesBackWithItsFrame) {
  sensor_.exposureDelay = 2;
  sensor_.gainDelay = 1;
  applied_.ae.aeUpdateCounter = 4;
  applied_.aeUpdateCounter = 4;
  const uint64_t sizes[] = {sizeof(sAEMetaDataExt)};
  constexpr uint64_t kAlignments[] = {64};
  vrm::CBufferPoolStatic pool("Results", nullptr, 1, 1, sizes, kAlignments);
  vrm::CBuffer* buffer = pool.Get(vrm::kNoWait);
  ASSERT_NE(buffer, nullptr);
  buffer->PayloadSet(sizeof(sAEMetaDataExt));
  auto* result = buffer->Data<sAEMetaDataExt>();
  *result = {};
  result->ae = Request(0x0006, 5120, 768);  // whole steps of the shutter
  result->ae.aeControlMode = 258;
  result->ae.aeUpdateCounter = 5;
  result->contextRequest = -1;
  uint8_t words[1] = {};
  vrm::CBuffer* message[] = {buffer};
  filter_->BufferProcessor(CImageCaptureQuil::kPinExposure, 1, message, 0, words);
  ASSERT_EQ(filter_->Queued(), 3);
  EXPECT_EQ(pool.BufferInPoolGet(), 1u) << "the result's buffer goes back to its pool";
  const struct {
    uint32_t exposure;
    uint16_t counter;
  } frames[] = {{1000, 4}, {1000, 4}, {5120, 5}};
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    sensor_.frame = frame;
    filter_->AEUpdateTrigger(false);
    EXPECT_EQ(applied_.ae.exposureClocks, frames[frame].exposure);
    EXPECT_EQ(applied_.ae.aeUpdateCounter, frames[frame].counter);
    EXPECT_EQ(applied_.aeUpdateCounter, frames[frame].counter);
  }
  EXPECT_EQ(sensor_.writes.front().what, "exposure");
  EXPECT_EQ(sensor_.writes.front().value, 5120u);
}

TEST_F(QuilAeQueue, ABracketQueuesEachOfItsFramesAndThenTheExposureItFound) {
  ASSERT_EQ(filter_->Channel(), 2u);
  sensor_.exposureDelay = 0;
  sensor_.gainDelay = 0;
  applied_.ae.frameLengthLines = 3000;
  const uint32_t restored = std::max(sensor_.SensorShutterValueQuery(1000), sensor_.MinEITGet(0));
  struct sCase {
    uint8_t type;
    std::vector<uint32_t> cameras;    // of a multi-camera bracket, each with frames of its own
    std::vector<uint32_t> exposures;  // as the sensor gets them, frame after frame
  };
  // Camera e's frame k is exposed for (2 + e + k) x 1280 clocks, whole steps of the shutter.
  const sCase cases[] = {
      {5, {}, {2560, 3840, 5120, restored}},
      // A cancelled bracket does not go back to the exposure it found.
      {101, {}, {2560, 3840, 5120}},
      // This camera's frames are the second camera's of the list.
      {17, {0, 2}, {3840, 5120, 6400, restored}},
      {17, {0, 4}, {}},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    sensor_.writes.clear();
    applied_.ae.exposureClocks = 1000;
    auto result = std::make_unique<sAEMetaDataExt>();
    result->ae.aeUpdateCounter = 40;
    result->ae.bracketing = 1;
    result->ae.bracketMode = c.type;
    result->ae.eitEntryCount = 3;
    result->contextRequest = -1;
    result->multiChannelCount = static_cast<uint32_t>(c.cameras.size());
    for (uint32_t e = 0; e < std::max<size_t>(c.cameras.size(), 1); ++e) {
      if (e < c.cameras.size()) {
        result->multiChannelIds[e] = c.cameras[e];
      }
      for (uint32_t k = 0; k < 3; ++k) {
        EITUpdateParams* set = result->MultiChannelSlot(e, k, 3);
        set->updateMask = 0x0002;
        set->vFrameSize = 3000;
        set->exposure = 1280 * (2 + e + k);
        set->analogGain = 256;
        set->bracketFirst = k == 0;
        set->bracketLast = k == 2;
      }
    }
    filter_->ResultTake(result.get());
    ASSERT_EQ(filter_->Queued(), static_cast<int>(c.exposures.size()));
    for (int frame = 0; frame < static_cast<int>(c.exposures.size()); ++frame) {
      sensor_.frame = frame;
      ASSERT_EQ(filter_->AEUpdateTrigger(false), 0);
      EXPECT_EQ(applied_.ae.frameNumber, 40 + frame);
      EXPECT_EQ(applied_.ae.aeUpdateCounter, 40 + frame);
    }
    std::vector<uint32_t> exposures;
    for (const CLatencySensor::sWrite& write : sensor_.writes) {
      if (write.what == "exposure") {
        exposures.push_back(write.value);
      }
    }
    EXPECT_EQ(exposures, c.exposures);
    EXPECT_EQ(filter_->Queued(), 0);
  }
}

TEST_F(QuilAeQueue, ARestoreRecordAsksForTheAppliedExposureAgain) {
  sAEMetaData source = Request(0x0002, 7000, 900);
  source.bracketing = 1;
  source.bracketLast = 1;
  source.strobe.projectorMode = 1;
  source.strobe.strobeType = 3;
  applied_.ae.focusPosition = 77;
  sAEMetaData restore = {};
  filter_->SaveEitParams(&restore, source, 0, 0);
  EXPECT_EQ(restore.flags, 0x017E);
  EXPECT_EQ(restore.exposureClocks, 7000u);
  EXPECT_EQ(restore.bracketing, 0);
  EXPECT_EQ(restore.bracketLast, 0);
  EXPECT_EQ(restore.focusPosition, 77);
  filter_->SaveEitParams(&restore, source, 1u << 10, 1234);
  EXPECT_EQ(restore.flags, 0x057E);
  EXPECT_EQ(restore.exposureClocks, 1234u);
  EXPECT_EQ(restore.strobe.strobeType, 3u);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

TEST_F(QuilAeQueue, ManualExposureIsKeptBeforeStreamingAndQueuedWhileStreaming) {
  ASSERT_EQ(filter_->RunManual<ic_cmd::ManualExposureTimeSet>({2000}), 0);
  EXPECT_EQ(filter_->manualExposureTime_, 2000u);
  EXPECT_EQ(filter_->Queued(), 0);

  filter_->Streaming(true);
  sensor_.exposureDelay = 2;
  ASSERT_EQ(filter_->RunManual<ic_cmd::ManualExposureTimeSet>({2000}), 0);
  ASSERT_GT(filter_->Queued(), 0);
  for (int frame = 0; frame < 3; ++frame) {
    sensor_.frame = frame;
    filter_->AEUpdateTrigger(false);
  }
  // 2 ms in pixel clocks, on the sensor's own exposure steps.
  const uint32_t clocks = sensor_.SensorShutterValueQuery(
      static_cast<uint32_t>(uint64_t{2000} * sensor_.MainClockGet() / 1000000));
  ASSERT_GT(clocks, 0u);
  bool written = false;
  for (const auto& write : sensor_.writes) {
    if (write.what == "exposure") {
      EXPECT_EQ(write.value, clocks);
      EXPECT_EQ(write.frame, 0) << "two frames ahead of the frame that shows it";
      written = true;
    }
  }
  EXPECT_TRUE(written);
  EXPECT_EQ(applied_.ae.exposureClocks, clocks);
}

TEST_F(QuilAeQueue, ManualAnalogGainLandsOnTheFrameAfterTheSensorsGainDelay) {
  filter_->Streaming(true);
  filter_->maxAnalogGain_ = 16 * 256;
  for (uint32_t delay : {0u, 1u, 2u}) {
    SCOPED_TRACE(delay);
    sensor_.writes.clear();
    sensor_.gainDelay = delay;
    const uint16_t gain = static_cast<uint16_t>(512 + 256 * delay);
    ASSERT_EQ(filter_->RunManual<ic_cmd::ManualAnalogGainSet>({gain}), 0);
    int shown = -1;
    for (int frame = 0; frame < 4 && shown < 0; ++frame) {
      sensor_.frame = frame;
      filter_->AEUpdateTrigger(false);
      if (applied_.ae.analogGain == gain) {
        shown = frame;
      }
    }
    ASSERT_EQ(sensor_.writes.size(), 1u);
    EXPECT_EQ(sensor_.writes[0].what, "gain");
    EXPECT_EQ(sensor_.writes[0].value, gain);
    // Written the sensor's delay ahead of the frame whose record reports it.
    EXPECT_EQ(sensor_.writes[0].frame + static_cast<int>(delay), shown);
    EXPECT_EQ(filter_->Queued(), 0);
  }
}

TEST_F(QuilAeQueue, ManualFrameRateBelowTheCurrentOneIsIgnoredAndZeroRefused) {
  filter_->Streaming(true);
  filter_->currentFrameRate_ = 30 * 256;
  EXPECT_EQ(filter_->RunManual<ic_cmd::ManualFrameRateSet>({15 * 256, eCICManualFrameRateMode{0}}),
            0);
  EXPECT_EQ(filter_->Queued(), 0);
  EXPECT_EQ(filter_->currentFrameRate_, 30 * 256);
  EXPECT_EQ(filter_->RunManual<ic_cmd::ManualFrameRateSet>({0, eCICManualFrameRateMode{1}}), -1);
  // Another mode takes a slower rate: the frame grows, and the rate is reported.
  EXPECT_EQ(filter_->RunManual<ic_cmd::ManualFrameRateSet>({15 * 256, eCICManualFrameRateMode{1}}),
            0);
  EXPECT_GT(filter_->Queued(), 0);
  EXPECT_EQ(filter_->currentFrameRate_, 15 * 256);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

TEST_F(QuilAeQueue, ManualExposureGainSplitsForASecondReadWhenTheFrameHasRoom) {
  filter_->Streaming(true);
  sensor_.LineTimeSet(10.0f);
  struct sCase {
    bool splitReadout;
    uint16_t currentRate;  // 8.8, picks the gap before the second read
    uint32_t exposureUs;
    uint32_t requestedRate;  // 8.8, 0 runs free
    uint32_t gapUs;          // 0: no split
  };
  const sCase cases[] = {
      {false, 30 * 256, 10000, 0, 0},            // no split readout in this configuration
      {true, 30 * 256, 10000, 0, 16086},         // a free frame always has room
      {true, 30 * 256, 10000, 30 * 256, 16086},  // 26086 us of a 33333 us frame
      {true, 30 * 256, 20000, 30 * 256, 0},      // 36086 us does not fit
      {true, 60 * 256, 8000, 60 * 256, 7800},    // the shorter gap from 59 fps on
      {true, 58 * 256, 8000, 60 * 256, 0},       // the longer one does not fit
  };
  for (const sCase& c : cases) {
    sensor_.splitReadout = c.splitReadout;
    filter_->currentFrameRate_ = c.currentRate;
    ASSERT_EQ(filter_->RunManual<ic_cmd::ManualExposureGainSet>(
                  {c.exposureUs, 256, 256, 256, c.requestedRate, 256}),
              0);
    const sAEMetaData& r = filter_->Manual();
    EXPECT_EQ(r.sifrRequested, c.gapUs != 0 ? 1 : 0) << c.exposureUs;
    EXPECT_EQ(r.sifrFrameBudget, c.gapUs / 10) << c.exposureUs;
    if (c.gapUs != 0) {
      // A quarter of the exposure, on the sensor's steps, with the same gains.
      const auto quarter =
          static_cast<uint32_t>(uint64_t{c.exposureUs} * sensor_.MainClockGet() / 1000000 / 4);
      EXPECT_EQ(r.sifrExposureClocks, sensor_.SensorShutterValueQuery(quarter)) << c.exposureUs;
      EXPECT_EQ(r.sifrAnalogGain, r.analogGain);
    } else {
      EXPECT_EQ(r.sifrExposureClocks, 0u) << c.exposureUs;
    }
    filter_->Flush();
  }
}

TEST_F(QuilAeQueue, ManualExposureGainTakesTheProjectorsExposureWhenAskedFor) {
  filter_->Streaming(true);
  CSMBusControllerDummy bus("Bus", nullptr);
  testing::CProjectorModel projector(&bus);
  projector.spec.minExposureUs = 1500;
  filter_->StrobeUse(&projector);
  tChannelRecord<ic_cmd::ManualExposureGainSet> record{2, 1, 0, {0xCA1B, 256, 256, 256, 0, 256}};
  QuilCmdHandler handler = filter_->QueuedHandler(ic_cmd::ManualExposureGainSet::code);
  ASSERT_EQ(handler(filter_.get(), ic_cmd::ManualExposureGainSet::code, sizeof record, &record), 0);
  // The sender reads back the exposure used.
  EXPECT_EQ(record.args.exposureTime, 1500u);
  EXPECT_EQ(filter_->Manual().exposureTimeUs, 1500u);
  // The total exposure is the product of the exposure and every gain.
  EXPECT_EQ(filter_->Manual().eit, filter_->Manual().exposureClocks);
  filter_->StrobeUse(nullptr);
}

// The last word of the manual exposure command is the host's tag for the request: it travels
// with the record and scales nothing, so the total exposure is the exposure times the gains,
// with the extra gain that the last frame carries (unity when it carries none).
TEST_F(QuilAeQueue, TheTagOfAManualExposureTravelsWithItAndScalesNothing) {
  filter_->Streaming(true);
  // Exposure, analog, sensor digital and ISP digital gain, and the extra gain, each gain 8.8.
  const auto product = [](const sAEMetaData& r) {
    const uint64_t sensor =
        ((uint64_t{r.exposureClocks} * r.analogGain) >> 8) * r.sensorDigitalGain;
    return ((sensor >> 8) * r.ispGain / 256 * r.extraGain) >> 8;
  };
  uint64_t untagged = 0;
  for (const uint32_t tag : {0u, 7u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(tag);
    ASSERT_EQ(filter_->RunManual<ic_cmd::ManualExposureGainSet>({4000, 512, 256, 256, 0, tag}), 0);
    const sAEMetaData& r = filter_->Manual();
    EXPECT_EQ(r.aeValueA, tag);
    EXPECT_EQ(r.extraGain, 256u);
    EXPECT_GT(r.eit, 0u);
    EXPECT_EQ(r.eit, product(r));
    untagged = tag == 0 ? r.eit : untagged;
    EXPECT_EQ(r.eit, untagged) << "the same whatever the tag";
    filter_->Flush();
  }
  applied_.ae.extraGain = 512;
  ASSERT_EQ(filter_->RunManual<ic_cmd::ManualExposureGainSet>({4000, 512, 256, 256, 0, 0}), 0);
  EXPECT_EQ(filter_->Manual().extraGain, 512u);
  EXPECT_EQ(filter_->Manual().eit, product(filter_->Manual()));
}

TEST_F(QuilAeQueue, ManualExposureWithAProjectorModeKeepsTheModeOfTheCommand) {
  filter_->Streaming(true);
  ProjectorMode mode = {};
  mode.control = 0x123;
  mode.groups[0].current = 77;
  // The entry that the command processor fills; the sender's mode is gone once it is answered.
  sQuilCmdEntry entry = {};
  const tChannelRecord<ic_cmd::ManualExposureGainProjectorSet> record{
      2, 1, 0, {4000, 512, 256, 256, 0, 0xABCD, &mode}};
  filter_->maxAnalogGain_ = 16 * 256;
  entry.id = ic_cmd::ManualExposureGainProjectorSet::code;
  entry.length = sizeof record;
  std::memcpy(entry.payload, &record, sizeof record);
  CQueueRig::ProjectorModeKeep(&entry);
  mode = {};
  entry.handler = filter_->QueuedHandler(entry.id);
  ASSERT_NE(entry.handler, nullptr);
  ASSERT_EQ(entry.handler(filter_.get(), entry.id, entry.length, entry.payload), 0);
  const sAEMetaData& r = filter_->Manual();
  EXPECT_EQ(r.flags & 0x23E, 0x23E);  // exposure, gains and the projector mode
  EXPECT_EQ(r.projector.control, 0x123u);
  EXPECT_EQ(r.projector.groups[0].current, 77u);
  EXPECT_EQ(r.projectorExposureReference, 0xABCDu);
  EXPECT_NEAR(r.analogGain, 512, 16);  // rescaled for the sensor's exposure steps
  EXPECT_GT(filter_->Queued(), 0);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

TEST_F(QuilAeQueue, ARepeatingInfraredSequenceCyclesOnTheSecondQueueUntilCancelled) {
  applied_.ae.exposureClocks = 500;
  sAEMetaDataExt start = TwoEntryPattern();
  start.ae.flags = 0x0406;
  start.ae.aeUpdateCounter = 70;
  // Each sync in turn, readout then frame: the sensor's writes, then what the frame reports.
  auto run = [&](int frames) {
    std::vector<std::string> steps;
    for (int frame = 0; frame < frames; ++frame) {
      for (const bool readout : {true, false}) {
        sensor_.writes.clear();
        filter_->AEUpdateTrigger(readout);
        std::string step;
        for (const auto& write : sensor_.writes) {
          step += write.what.substr(0, 1) + std::to_string(write.value) + " ";
        }
        steps.push_back(step + "m" + std::to_string(applied_.ae.exposureClocks) + "/" +
                        std::to_string(applied_.ae.analogGain));
      }
    }
    return steps;
  };
  filter_->ResultTake(&start);
  EXPECT_EQ(filter_->Queued(), 0) << "nothing on the exposure queue";
  ASSERT_EQ(filter_->RepeatQueued(), 6) << "two lead-in sets, two for each entry";
  // The lead-in writes entry 0's exposure; each readout sync then writes the next entry's
  // exposure while each frame sync reports its own entry, round and round.
  EXPECT_EQ(run(4),
            (std::vector<std::string>{"e9600 l2000 m500/256", "m500/256", "e19200 l2000 m500/256",
                                      "g256 m9600/256", "e9600 l2000 m9600/256", "g512 m19200/512",
                                      "e19200 l2000 m19200/512", "g256 m9600/256"}));
  EXPECT_EQ(filter_->RepeatQueued(), 4) << "the cycle stays queued";

  // A new frame length reaches every set of the running cycle, and nothing else is queued.
  sAEMetaData length = Request(0x0010, 0, 0);
  length.frameLengthLines = 2400;
  ASSERT_EQ(filter_->AEUpdateRepeatingIRVsize(&length), 0);
  EXPECT_EQ(filter_->Queued(), 0);
  EXPECT_EQ(run(1).front(), "e9600 l2400 m9600/256");

  // A new exposure for entry 0's strobe reaches the sets of that strobe only.
  sAEMetaDataExt change = start;
  change.ae.aeControlMode = 2;
  change.ae.exposureClocks = 28800;
  change.ae.frameLengthLines = 2000;
  change.ae.strobe.strobeType = 3;
  filter_->ResultTake(&change);
  std::vector<std::string> steps = run(4);
  EXPECT_NE(std::find(steps.begin(), steps.end(), "g256 m28800/256"), steps.end());
  EXPECT_NE(std::find(steps.begin(), steps.end(), "g512 m19200/512"), steps.end());

  // A cancel ends the cycle after its lead-out; the exposure queue then has the sensor again.
  sAEMetaDataExt cancel = start;
  cancel.ae.aeControlMode = 6;
  filter_->ResultTake(&cancel);
  EXPECT_LE(filter_->RepeatQueued(), 3);
  run(3);
  EXPECT_EQ(filter_->RepeatQueued(), 0);
  ASSERT_EQ(filter_->AEUpdateRepeatingIRVsize(&length), 0);
  EXPECT_GT(filter_->Queued(), 0) << "without a pattern the change is queued as any other";
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

TEST_F(QuilAeQueue, ATotalDigitalGainIsSplitBetweenTheSensorsStagesAndTheIsp) {
  filter_->maxAnalogGain_ = 1024;
  struct sCase {
    int16_t total;
    uint16_t analog, isp, digital;
  };
  // The ISP's gain stops below 16x; the sensor's digital gain takes what is left.
  for (const sCase& c :
       {sCase{512, 512, 256, 256}, sCase{2048, 1024, 512, 256}, sCase{32767, 1024, 4095, 512}}) {
    SCOPED_TRACE(c.total);
    sAEMetaData request = Request(0x8002, 9600, 256);
    request.gainAux = c.total;
    ASSERT_EQ(filter_->AEUpdateSplitAndEnque(&request, false, nullptr, nullptr, nullptr), 0);
    sensor_.writes.clear();
    for (int frame = 0; filter_->Queued() > 0 && frame < 8; ++frame) {
      filter_->AEUpdateTrigger(false);
    }
    ASSERT_FALSE(sensor_.writes.empty());
    EXPECT_EQ(sensor_.writes[0].what, "exposure");
    ASSERT_EQ(sensor_.writes.size(), 2u) << "the analog stage is written with the exposure";
    EXPECT_EQ(sensor_.writes[1].value, c.analog);
    EXPECT_EQ(applied_.ae.analogGain, c.analog);
    EXPECT_EQ(applied_.ae.ispGain, c.isp);
    EXPECT_EQ(applied_.ae.sensorDigitalGain, c.digital);
    EXPECT_EQ(applied_.ae.exposureClocks, 9600u);
    applied_.ae.exposureClocks = 1000;
  }
}

TEST_F(QuilAeQueue, AStrobeAlreadyLitIsNotQueuedAgain) {
  applied_.ae.strobe.strobeType = 3;
  for (const uint32_t type : {3u, 4u}) {
    SCOPED_TRACE(type);
    sAEMetaData request = Request(0x0400, 1000, 256);
    request.strobe.strobeType = type;
    ASSERT_EQ(filter_->AEUpdateSplitAndEnque(&request, false, nullptr, nullptr, nullptr), 0);
    bool strobed = false;
    for (int frame = 0; filter_->Queued() > 0 && frame < 8; ++frame) {
      strobed = strobed || Head()[UPDATE_UNIT_PROJECTOR];
      filter_->AEUpdateTrigger(false);
    }
    EXPECT_EQ(strobed, type != 3);
    filter_->Flush();
  }
}

TEST_F(QuilAeQueue, AnInfraredBracketRunsAheadOfARepeatingPatternUntilItsLastFrame) {
  sAEMetaDataExt pattern{};
  pattern.ae.aeControlMode = 1;
  pattern.ae.flags = 0x0006;
  pattern.ae.eitEntryCount = 1;
  pattern.primary[0].vFrameSize = 2000;
  pattern.primary[0].exposure = 9600;
  pattern.primary[0].analogGain = 256;
  filter_->ResultTake(&pattern);
  ASSERT_GT(filter_->RepeatQueued(), 0);
  filter_->irMode_ = true;
  sAEMetaData bracket = Request(0x0002, 19200, 256);
  bracket.bracketing = 1;
  bracket.bracketFirst = 1;
  bracket.bracketLast = 1;
  ASSERT_EQ(filter_->AEUpdateSplitAndEnque(&bracket, false, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(filter_->irBracket_);
  const int repeating = filter_->RepeatQueued();
  for (int frame = 0; filter_->Queued() > 0 && frame < 8; ++frame) {
    filter_->AEUpdateTrigger(false);
  }
  EXPECT_EQ(filter_->Queued(), 0) << "the bracket's sets ran";
  EXPECT_EQ(applied_.ae.exposureClocks, 19200u);
  EXPECT_EQ(filter_->RepeatQueued(), repeating) << "the pattern waited";
  EXPECT_FALSE(filter_->irBracket_) << "its last frame hands the sensor back to the pattern";
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

// A running pattern of two entries, lit by the projector, is showing entry 1's frame (the
// lead-in, entry 0's two syncs and entry 1's readout have run), and the step that a mirrored
// bracket's first frame takes over from it has been taken out.
class QuilMirroredBracket : public QuilAeQueue {
 protected:
  void SetUp() override {
    QuilAeQueue::SetUp();
    filter_->StrobeUse(&projector_);
    sAEMetaDataExt pattern = TwoEntryPattern();
    filter_->ResultTake(&pattern);
    filter_->irMode_ = true;
    for (const bool readout : {true, false, true, false, true}) {
      filter_->AEUpdateTrigger(readout);
    }
    ASSERT_EQ(filter_->RepeatQueued(), 4);
    ASSERT_TRUE(filter_->SplitAEIRLeadingBKT(&lead_, &tag_, &strobe_));
  }
  void TearDown() override {
    filter_->StrobeUse(nullptr);
    QuilAeQueue::TearDown();
  }

  /// `bracket` as a one-frame mirrored bracket (mode 4), queued with the pattern's step.
  int BracketQueue(sAEMetaData bracket) {
    bracket.aeControlMode = 4;
    bracket.bracketing = 1;
    bracket.bracketFirst = 1;
    bracket.bracketLast = 1;
    return filter_->AEUpdateSplitAndEnque(&bracket, true, &lead_, &tag_, &strobe_);
  }
  /// One frame sync: the sensor's writes (their kind's first letter and value), then the strobes
  /// lit (type and value).
  std::string SyncStep() {
    sensor_.writes.clear();
    projector_.strobes.clear();
    filter_->AEUpdateTrigger(false);
    std::string step;
    for (const auto& write : sensor_.writes) {
      step += write.what.substr(0, 1) + std::to_string(write.value) + " ";
    }
    for (const auto& lit : projector_.strobes) {
      step += "s" + std::to_string(lit[0]) + "/" + std::to_string(lit[1]) + " ";
    }
    return step;
  }

  CSMBusControllerDummy bus_{"Bus", nullptr};
  testing::CProjectorModel projector_{&bus_};
  sUpdateUnit lead_ = {};
  sUpdateUnit strobe_ = {};
  unsigned tag_ = 0;
};

// A mirrored bracket's first frame takes the sensor from a running pattern of two entries, lit by
// strobe types 3 and 4, while the pattern shows entry 1's frame: the pattern's step goes with the
// bracket. The set that writes the bracket's exposure lights entry 0's frame with its strobe, and
// carries no tag, as the bracket asks for no strobe of its own; entry 1's frame reports itself one
// frame before the bracket's strobe frame (the bracket's own), the frame before it keeps the record
// in force; and once the bracket's last frame hands the sensor back the pattern goes on with the
// step after the one handed over.
TEST_F(QuilMirroredBracket, TakesTheSensorFromAPatternWithTheStepItShows) {
  ASSERT_EQ(lead_.id, UPDATE_UNIT_FRAME_RECORD);
  ASSERT_EQ(strobe_.id, UPDATE_UNIT_FRAME_RECORD);
  EXPECT_EQ(lead_.frameRecord.integration, 19200u) << "entry 1's frame";
  EXPECT_EQ(strobe_.frameRecord.integration, 9600u) << "then entry 0's";
  EXPECT_EQ(tag_, 4u) << "the readout between them writes entry 1's exposure";
  EXPECT_EQ(filter_->RepeatQueued(), 4) << "the pattern's sets stay queued";

  ASSERT_EQ(BracketQueue(Request(0x0006, 4800, 256)), 0);
  ASSERT_EQ(filter_->Queued(), 3) << "the exposure's latency of two frames";
  sUpdateUnit* head[9] = {};
  ASSERT_TRUE(filter_->Queue()->UpdatePeek(head));
  EXPECT_EQ(head[UPDATE_UNIT_EXPOSURE]->exposure.integration, 4800u);
  EXPECT_EQ(head[UPDATE_UNIT_SYNC]->id, kUpdateUnitEmpty) << "no tag, no readout";

  // Each frame sync in turn: the sensor's writes, what the frame reports, the strobes lit.
  std::vector<std::string> steps;
  for (int frame = 0; filter_->Queued() > 0 && frame < 4; ++frame) {
    const std::string step = SyncStep();
    steps.push_back(step + "m" + std::to_string(applied_.ae.exposureClocks) + "/" +
                    std::to_string(applied_.ae.analogGain));
  }
  EXPECT_EQ(steps,
            (std::vector<std::string>{"e4800 s3/40 m9600/256", "g256 m19200/512", "m4800/256"}));
  EXPECT_FALSE(filter_->irBracket_);
  // The pattern again: entry 1's readout, which lights entry 1's frame and writes entry 0's
  // exposure.
  sensor_.writes.clear();
  projector_.strobes.clear();
  filter_->AEUpdateTrigger(true);
  ASSERT_FALSE(sensor_.writes.empty());
  EXPECT_EQ(sensor_.writes.front().value, 9600u);
  ASSERT_FALSE(projector_.strobes.empty());
  EXPECT_EQ(projector_.strobes.front()[0], 4u);
}

// A mirrored bracket that lights its own frame puts the pattern's tag on the set that writes its
// exposure, which the strobe's latency makes a readout set.
TEST_F(QuilMirroredBracket, WithItsOwnStrobeTagsItsExposureWithThePatternsStep) {
  ASSERT_EQ(tag_, 4u);

  sAEMetaData bracket = Request(0x0406, 4800, 256);
  bracket.strobe.strobeType = 5;
  bracket.strobe.strobeParameter = 60;
  ASSERT_EQ(BracketQueue(bracket), 0);
  sUpdateUnit* head[9] = {};
  ASSERT_TRUE(filter_->Queue()->UpdatePeek(head));
  ASSERT_EQ(head[UPDATE_UNIT_EXPOSURE]->id, UPDATE_UNIT_EXPOSURE);
  EXPECT_EQ(head[UPDATE_UNIT_EXPOSURE]->exposure.integration, 4800u);
  ASSERT_EQ(head[UPDATE_UNIT_SYNC]->id, UPDATE_UNIT_SYNC);
  EXPECT_EQ(head[UPDATE_UNIT_SYNC]->sync.strobeTypeOrTag, 4u);
  EXPECT_EQ(head[UPDATE_UNIT_SYNC]->sync.applyOnRSync, 1);
}

// Sets already queued take the bracket's exposure when their lead covers its latency; the one
// that writes it lights the pattern's next frame with the pattern's strobe, as a new set would.
TEST_F(QuilMirroredBracket, AQueuedSetThatTakesItsExposureAlsoTakesThePatternsStrobe) {
  // Four plain sets: a gain change with three frames of latency.
  sensor_.gainDelay = 3;
  sAEMetaData gain = Request(0x0004, 1000, 512);
  ASSERT_EQ(filter_->AEUpdateSplitAndEnque(&gain, false, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(filter_->Queued(), 4);
  sensor_.gainDelay = 1;

  ASSERT_EQ(BracketQueue(Request(0x0006, 4800, 256)), 0);
  ASSERT_EQ(filter_->Queued(), 5) << "the queued sets take both latencies";

  // Each frame sync in turn: the first plain set's gain, the bracket's exposure with the pattern's
  // strobe, the bracket's gain, and its record alone.
  std::vector<std::string> steps;
  for (int frame = 0; filter_->Queued() > 0 && frame < 6; ++frame) {
    steps.push_back(SyncStep());
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"g512 ", "", "e4800 s3/40 ", "g256 ", ""}));
}

TEST_F(QuilAeQueue, AQueuedProjectorModeOrStrobeReachesTheProjectorWhenItsSetIsApplied) {
  CSMBusControllerDummy bus("Bus", nullptr);
  testing::CProjectorModel projector(&bus);
  filter_->StrobeUse(&projector);
  auto run = [&] {
    for (int frame = 0; filter_->Queued() > 0 && frame < 8; ++frame) {
      filter_->AEUpdateTrigger(true);
      filter_->AEUpdateTrigger(false);
    }
  };
  sAEMetaData whole = Request(0x0200, 1000, 256);
  whole.projector.groups[0].current = 77;
  ASSERT_EQ(filter_->AEUpdateSplitAndEnque(&whole, false, nullptr, nullptr, nullptr), 0);
  run();
  EXPECT_EQ(projector.currents, std::vector<uint32_t>{77});
  EXPECT_EQ(applied_.ae.projector.groups[0].current, 77u);
  EXPECT_EQ(applied_.strobeType, 0u) << "the whole mode names no strobe type";

  // A strobe type goes to the projector with its value, its level limit and its duration.
  sAEMetaData strobe = Request(0x0400, 9600, 256);
  strobe.strobe.strobeType = 3;
  strobe.strobe.strobeParameter = 40;
  ASSERT_EQ(filter_->AEUpdateSplitAndEnque(&strobe, false, nullptr, nullptr, nullptr), 0);
  run();
  const auto lit = std::find_if(projector.strobes.begin(), projector.strobes.end(),
                                [](const auto& s) { return s[0] == 3 && s[1] == 40; });
  ASSERT_NE(lit, projector.strobes.end());
  EXPECT_EQ((*lit)[2], 255u) << "the flood's limit";
  EXPECT_GT((*lit)[3], 0u) << "lit for the strobe's exposure";
  // The frames say they are lit, which the infrared exposure reads them by.
  EXPECT_EQ(applied_.strobeType, 3u);
  sAEMetaData unlit = Request(0x0400, 9600, 256);
  ASSERT_EQ(filter_->AEUpdateSplitAndEnque(&unlit, false, nullptr, nullptr, nullptr), 0);
  run();
  EXPECT_EQ(applied_.strobeType, 0u);
  filter_->StrobeUse(nullptr);
}

// An exposure lit by the strobe or projector is written at the readout sync, never at a frame
// sync: in a set of its own on an empty queue, as in the first of two plain sets queued ahead of
// it. Every set still runs, and the frames end with the lit exposure.
TEST_F(QuilAeQueue, ALitExposureIsWrittenAtTheReadoutSyncInANewSetAsInAQueuedOne) {
  CSMBusControllerDummy bus("Bus", nullptr);
  testing::CProjectorModel projector(&bus);
  filter_->StrobeUse(&projector);
  for (const bool queuedAhead : {false, true}) {
    SCOPED_TRACE(queuedAhead ? "two plain sets queued ahead" : "an empty queue");
    sensor_.writes.clear();
    applied_.ae.exposureClocks = 1000;
    applied_.ae.strobe.strobeType = 0;
    if (queuedAhead) {
      sAEMetaData gain = Request(0x0004, 1000, 512);
      ASSERT_EQ(filter_->AEUpdateSplitAndEnque(&gain, false, nullptr, nullptr, nullptr), 0);
      ASSERT_EQ(filter_->Queued(), 2);
    }
    sAEMetaData lit = Request(0x0402, 5000, 256);
    lit.strobe.strobeType = 3;
    lit.strobe.strobeParameter = 40;
    ASSERT_EQ(filter_->AEUpdateSplitAndEnque(&lit, false, nullptr, nullptr, nullptr), 0);
    // Each frame's syncs in turn, readout then frame; the sensor notes which one wrote.
    for (int frame = 0; filter_->Queued() > 0 && frame < 12; ++frame) {
      for (const bool readout : {true, false}) {
        sensor_.frame = readout ? 1 : 0;
        filter_->AEUpdateTrigger(readout);
      }
    }
    EXPECT_EQ(filter_->Queued(), 0);
    const auto written = std::find_if(sensor_.writes.begin(), sensor_.writes.end(), [](auto& w) {
      return w.what == "exposure" && w.value == 5000;
    });
    ASSERT_NE(written, sensor_.writes.end());
    EXPECT_EQ(written->frame, 1) << "written at a frame sync";
    EXPECT_EQ(applied_.ae.exposureClocks, 5000u);
  }
  filter_->StrobeUse(nullptr);
}

// When the sets already queued use up a lit result's lead, its strobe or projector still lights
// the frame before the frame record's: the item goes into the last queued set, not into the
// record's own new one. Each set runs at the sync its trigger control names.
TEST_F(QuilAeQueue, ALightLitAheadOfTheRecordGoesIntoAQueuedSetWhenTheCreditTakesTheLead) {
  CSMBusControllerDummy bus("Bus", nullptr);
  testing::CProjectorModel projector(&bus);
  filter_->StrobeUse(&projector);
  const struct {
    uint16_t flags;
    const char* what;
  } cases[] = {{0x0402, "strobe"}, {0x0202, "projector mode"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Four plain sets: a gain change with three frames of latency.
    sensor_.gainDelay = 3;
    sAEMetaData gain = Request(0x0004, 1000, 512);
    ASSERT_EQ(filter_->AEUpdateSplitAndEnque(&gain, false, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(filter_->Queued(), 4);
    // A lit exposure leads by four frames (two of the sensor's, two for the light): the queued
    // pairs take all of it, so one new set holds the frame record.
    sAEMetaData lit = Request(c.flags, 5000, 256);
    lit.strobe.strobeType = 3;
    lit.strobe.strobeParameter = 40;
    lit.projector.groups[0].current = 77;
    ASSERT_EQ(filter_->AEUpdateSplitAndEnque(&lit, false, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(filter_->Queued(), 5);
    projector.strobes.clear();
    projector.currents.clear();
    int litAt = -1;
    int recordAt = -1;
    for (int set = 0; filter_->Queued() > 0 && set < 8; ++set) {
      sUpdateUnit* head[9] = {};
      ASSERT_TRUE(filter_->Queue()->UpdatePeek(head));
      const bool readout = head[UPDATE_UNIT_SYNC]->id == UPDATE_UNIT_SYNC &&
                           head[UPDATE_UNIT_SYNC]->sync.applyOnRSync;
      filter_->AEUpdateTrigger(readout);
      if (litAt < 0 && (!projector.strobes.empty() || !projector.currents.empty())) {
        litAt = set;
      }
      if (recordAt < 0 && applied_.ae.exposureClocks == 5000) {
        recordAt = set;
      }
    }
    EXPECT_EQ(filter_->Queued(), 0);
    EXPECT_EQ(recordAt, 4);
    EXPECT_EQ(litAt, 3) << "the frame before the record's";
    applied_.ae.exposureClocks = 1000;
  }
  sensor_.gainDelay = 1;
  filter_->StrobeUse(nullptr);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

TEST_F(QuilAeQueue, AResultShorterThanItsParameterSetsIsTakenAsOneFrameWithoutReadingPastIt) {
  // A bracket's record alone, in a buffer that ends where the record does.
  std::vector<uint8_t> payload(sizeof(sAEMetaData));
  sAEMetaData record = Request(0x0002, 9600, 256);
  record.bracketing = 1;
  record.eitEntryCount = 3;
  record.aeControlMode = 258;
  std::memcpy(payload.data(), &record, sizeof record);
  filter_->BufferProcessor(CImageCaptureQuil::kPinExposure, 0, nullptr, payload.size(),
                           payload.data());
  EXPECT_GT(filter_->Queued(), 0) << "its one frame is queued";
  for (int frame = 0; filter_->Queued() > 0 && frame < 8; ++frame) {
    filter_->AEUpdateTrigger(false);
  }
  EXPECT_EQ(applied_.ae.exposureClocks, 9600u);
  EXPECT_EQ(applied_.ae.bracketing, 0);
}

// A short result keeps the mode of its record unless that mode would read the missing sets: the
// modes that never queue on the exposure queue still do not, and a bracket of the mode that moves
// the ISP gain still moves it for its one frame.
TEST_F(QuilAeQueue, AShortResultKeepsTheModeOfItsRecord) {
  auto deliver = [&](const sAEMetaData& record) {
    std::vector<uint8_t> payload(sizeof(sAEMetaData));
    std::memcpy(payload.data(), &record, sizeof record);
    filter_->BufferProcessor(CImageCaptureQuil::kPinExposure, 0, nullptr, payload.size(),
                             payload.data());
  };
  for (const int32_t mode : {2, 5, 6}) {
    SCOPED_TRACE(mode);
    sAEMetaData record = Request(0x0002, 9600, 256);
    record.aeControlMode = mode;
    deliver(record);
    EXPECT_EQ(filter_->Queued(), 0);
    filter_->Flush();
  }
  sAEMetaData bracket = Request(0x0022, 9600, 256);
  bracket.aeControlMode = 0;
  bracket.bracketing = 1;
  bracket.eitEntryCount = 3;
  bracket.ispGain = 512;
  deliver(bracket);
  for (int frame = 0; filter_->Queued() > 0 && frame < 8; ++frame) {
    filter_->AEUpdateTrigger(false);
  }
  EXPECT_EQ(applied_.ae.exposureClocks, 9600u);
  EXPECT_EQ(applied_.ae.sensorDigitalGain, 512);
  EXPECT_EQ(applied_.ae.ispGain, 256);
}

// On the third camera the first frame of a readout bracket, with the bracket option bit 2, takes
// one more set and starts at the readout sync; other cameras, bracket types and options do not.
TEST_F(QuilAeQueue, TheThirdCamerasReadoutBracketStartsAtTheReadout) {
  struct sCase {
    uint64_t channel;
    uint8_t type;
    uint8_t option;
    bool readout;
  };
  constexpr sCase kCases[] = {
      {2, 5, 0x04, true},  {2, 17, 0x04, true}, {2, 5, 0x01, false},
      {2, 8, 0x04, false}, {3, 5, 0x04, false},
  };
  for (const sCase& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "channel " << c.channel << " type " << int{c.type}
                                      << " option " << int{c.option});
    CQueueRig filter(c.channel, 60);
    filter.SensorUse(&sensor_);
    filter.Record(&applied_);
    sAEMetaData request = Request(0x0002, 9600, 256);
    request.bracketing = 1;
    request.bracketFirst = 1;
    request.bracketMode = c.type;
    request.lensNotify = c.option;
    ASSERT_EQ(filter.AEUpdateSplitAndEnque(&request, false, nullptr, nullptr, nullptr), 0);
    // An exposure delay of 2 takes three sets.
    EXPECT_EQ(filter.Queued(), c.readout ? 4 : 3);
    filter.AEUpdateTrigger(false);
    EXPECT_EQ(filter.Queued(), c.readout ? 4 : 2) << "a readout set waits for the readout sync";
    filter.AEUpdateTrigger(true);
    EXPECT_EQ(filter.Queued(), c.readout ? 3 : 2);
    filter.Flush();
    filter.Record(nullptr);
    filter.SensorUse(nullptr);
  }
}

// A set that carries a focus item moves the lens with the exposure, and the focus result that
// comes next leaves the lens where the set put it; the one after that moves it as usual. Inside a
// bracket the set's move does not hold the next result back.
TEST_F(QuilAeQueue, ALensMovedWithTheExposureIsLeftByTheNextFocusResult) {
  CLandingLens lens;
  filter_->Attach(kDeviceFocusActuator, &lens);
  filter_->Initialization();
  for (const bool bracket : {false, true}) {
    SCOPED_TRACE(bracket ? "in a bracket" : "outside a bracket");
    lens.moves.clear();
    lens.At(100);
    sAEMetaData request = Request(0x0100, 1000, 256);
    request.focusPositionAtExposure = 120;
    request.bracketing = bracket ? 1 : 0;
    ASSERT_EQ(filter_->AEUpdateSplitAndEnque(&request, false, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(Head()[UPDATE_UNIT_BRACKET], bracket);
    ASSERT_EQ(filter_->AEUpdateTrigger(false), 0);
    EXPECT_EQ(lens.moves, std::vector<uint16_t>{120}) << "the set's move";
    sAFMetaData result = {};
    result.requestFlags = 1;
    result.soft = 1;
    result.targetPosition = 140;
    filter_->AfControl(0, &result);
    EXPECT_EQ(lens.moves, bracket ? (std::vector<uint16_t>{120, 140}) : std::vector<uint16_t>{120});
    filter_->AfControl(0, &result);
    EXPECT_EQ(lens.moves, (std::vector<uint16_t>{120, 140})) << "the next result moves it";
    filter_->Flush();
  }
  filter_->Attach(kDeviceFocusActuator, nullptr);
}

}  // namespace
}  // namespace irisk
