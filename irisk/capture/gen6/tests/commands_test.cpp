// The filter's own command processors: which codes are answered at once, which are ignored or
// refused, and what the queued settings do once the machine runs them.

#include <gtest/gtest.h>

#include <vector>

#include "irisk/abi/host_metadata.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/gen6/tests/quil_fixture.h"
#include "irisk/capture/testing/host_memory.h"
#include "irisk/records/capture_info.h"
#include "irisk/records/capture_replies.h"
#include "irisk/records/zoom.h"
#include "vrm/pools/CTaskPool.h"

namespace irisk {
namespace {

class QuilCommands : public QuilFlow {
 protected:
  void SetUp() override {
    QuilFlow::SetUp();
    filter_->ownCommands = true;
  }
  /// Sends a code with a bare channel block and the apply-now flag set.
  int SendBare(uint64_t code) {
    const sChannelCommand<sNoArguments> block{kChannel, 1, 0};
    return filter_->CmdSend(code, block, vrm::kForever);
  }
};

TEST_F(QuilCommands, IgnoredUnsupportedAndUnknownCodes) {
  struct sCase {
    uint64_t code;
    int status;
  };
  // Ignored codes succeed with no effect; codes that only queueing could take, and those beyond
  // the table, are refused.
  const sCase cases[] = {{100, 0},  {106, 0},  {115, 0},  {116, 0},  {184, 0},
                         {215, 0},  {94, 0},   {120, 0},  {97, -1},  {104, -1},
                         {179, -1}, {209, -1}, {223, -1}, {1000, -1}};
  for (const sCase& c : cases) {
    EXPECT_EQ(SendBare(c.code), c.status) << "code " << c.code;
  }
}

TEST_F(QuilCommands, ConfigurationSetSizesTheOutputAndTheFrameRate) {
  UseDummySensor();
  const sCImageSensorConfig* mode = filter_->Dummy()->ConfigGet(0);
  ASSERT_NE(mode, nullptr);
  ASSERT_EQ(filter_->ConfigurationSet(kChannel, 0, true), 0);
  EXPECT_EQ(filter_->outputWidth_, mode->width);
  EXPECT_EQ(filter_->outputHeight_, mode->height);
  // At the sensor's current frame length.
  const CImageSensor* sensor = filter_->Dummy();
  EXPECT_EQ(filter_->currentFrameRate_, uint64_t{mode->pixelRate} * 256 /
                                            (uint64_t{mode->lineLength} * sensor->TotalVSizeGet()));
  // An index that the sensor lacks changes nothing.
  filter_->outputWidth_ = 7;
  ASSERT_EQ(filter_->ConfigurationSet(kChannel, 99, true), 0);
  EXPECT_EQ(filter_->outputWidth_, 7);
}

TEST_F(QuilCommands, StreamingModeSetIsAnsweredOnceItRan) {
  ASSERT_EQ(filter_->StreamingModeSet(kChannel, kStreamingOtf, true), 0);
  eStreamingMode mode = kStreamingDma;
  ASSERT_EQ(filter_->StreamingModeGet(kChannel, &mode, true), 0);
  EXPECT_EQ(mode, kStreamingOtf);
  EXPECT_EQ(filter_->StreamingMode(), kStreamingOtf);
}

TEST_F(QuilCommands, CapturePrepareWithoutFlashIsAnsweredAtOnce) {
  EXPECT_EQ(filter_->CapturePrepare(kChannel, eCICStillCapturePrepareType{0}), 0);
}

TEST_F(QuilCommands, StoredSettings) {
  ASSERT_EQ(filter_->InitFrameRateSet(kChannel, 30 * 256), 0);
  EXPECT_EQ(filter_->initialFrameRate_, 30 * 256);
  EXPECT_EQ(filter_->currentFrameRate_, 30 * 256);
  ASSERT_EQ(filter_->SetfileInfoSet(kChannel, 11, 12), 0);
  EXPECT_EQ(CQuilRig::setfileTable[kChannel][0], 11u);
  EXPECT_EQ(CQuilRig::setfileTable[kChannel][1], 12u);
  ASSERT_EQ(filter_->VHDREnable(kChannel, true), 0);
  EXPECT_TRUE(filter_->vhdrRequested_);
  EXPECT_TRUE(filter_->vhdrApplied_);
  ASSERT_EQ(filter_->TestPatternConfig(kChannel, 0, 5, true), 0);
  EXPECT_EQ(filter_->testPattern_, -1);
  ASSERT_EQ(filter_->TestPatternConfig(kChannel, 1, 5, true), 0);
  EXPECT_EQ(filter_->testPattern_, 5);
}

TEST_F(QuilCommands, FieldOfViewRatiosAndTheirInverses) {
  ASSERT_EQ(filter_->MultiCamFOVDeltaSet(kChannel, 2048, 512), 0);
  EXPECT_FLOAT_EQ(filter_->fovDelta_[0], 2.0f);
  EXPECT_FLOAT_EQ(filter_->fovDelta_[1], 0.5f);
  EXPECT_FLOAT_EQ(filter_->fovDelta_[2], 0.5f);
  EXPECT_FLOAT_EQ(filter_->fovDelta_[3], 2.0f);
  // A ratio of 0 has no inverse: the last good ratios stay.
  ASSERT_EQ(filter_->MultiCamFOVDeltaSet(kChannel, 0, 1024), 0);
  EXPECT_FLOAT_EQ(filter_->fovDelta_[0], 2.0f);
}

TEST_F(QuilCommands, ImmediateFailuresReachTheSender) {
  // No sensor to put in standby, and a boot sequence without a length or a selector.
  EXPECT_EQ(filter_->SensorStreamingStandby(kChannel, true), -1);
  EXPECT_EQ(filter_->SensorSecureBootSequenceSet(kChannel, 0, 3), -2);
  EXPECT_EQ(filter_->SensorSecureBootSequenceSet(kChannel, 16, 0), -2);
  EXPECT_EQ(filter_->SensorSecureBootSequenceSet(kChannel, 16, 3), 0);
}

/// A placeholder sensor that keeps the boot sequence handed to it.
class CBootSequenceSensor final : public CImageSensorDummy {
 public:
  CBootSequenceSensor() : CImageSensorDummy("BootSequenceSensor", nullptr) {}
  int SecureBootSeqSet(void* blob, uint32_t size) override {
    sequence = static_cast<const uint8_t*>(blob);
    sequenceSize = size;
    return 0;
  }
  const uint8_t* sequence = nullptr;
  uint32_t sequenceSize = 0;
};

class QuilBootSequence : public QuilCommands {
 protected:
  CBootSequenceSensor sensor_;  // made after the rig, and gone after the filter
};

TEST_F(QuilBootSequence, TheHostsBootSequenceReachesTheSensorWhole) {
  UseSensor(&sensor_);
  // A header with one section of two writes, and the writes.
  std::vector<uint8_t> upload(32, 0);
  upload[4] = 6;
  upload.insert(upload.end(), {0x01, 0x00, 0x01, 0x30, 0x40, 0x7F});
  const CHostMemory host(upload);
  ASSERT_EQ(filter_->SensorSecureBootSequenceSet(kChannel, host.Size(), CHostMemory::kAddress), 0);
  ASSERT_EQ(sensor_.sequenceSize, upload.size());
  EXPECT_EQ(sensor_.sequence, host.Data()) << "the host's bytes, not the argument block";
  EXPECT_EQ(std::vector<uint8_t>(sensor_.sequence, sensor_.sequence + upload.size()), upload);
}

TEST_F(QuilCommands, CaptureNowCountsRequestsAndStartsOne) {
  const sCICCaptureNowOptions options{1};
  ASSERT_EQ(filter_->CaptureNow(kChannel, &options), 0);
  ASSERT_EQ(filter_->CaptureNow(kChannel, &options), 0);
  EXPECT_EQ(filter_->stillRequestCounter_, 2u);
  EXPECT_EQ(filter_->stillRequestState_, 1);
}

TEST_F(QuilCommands, PropertiesThroughTheirCommands) {
  auto read = [this](uint32_t id) {
    uint32_t value = 0xBAD;
    EXPECT_EQ(filter_->PropertyRead(kChannel, id, &value), 0);
    return value;
  };
  struct sCase {
    uint32_t id;
    uint32_t written;
    uint32_t read;
  };
  const sCase cases[] = {
      {0x500, 0x13, 0x13},       // the data-path word
      {0x530, 0, 1},             // a statistics interval of 0 is 1
      {0x5A3, 5, 5},             // the Doppler lead, kept with its bias
      {0x503, 77, 77},           // a word kept for raw reprocessing
      {0x5A2, 1u << 19 | 3, 3},  // no torch bit without a projector
      {0x5C0, 9, 1},             // a switch
      {0x600, 5, 0},             // in the range, no such property
      {0x533, 5, 0},             // not supported
      {0x2000, 5, 0},            // outside every range
      {0x3101, 1, 0},            // strobe properties without a strobe
  };
  for (const sCase& c : cases) {
    ASSERT_EQ(filter_->PropertyWrite(kChannel, c.id, c.written), 0) << std::hex << c.id;
    EXPECT_EQ(read(c.id), c.read) << std::hex << c.id;
  }
  // The focus stepping switch is the one that the focus movement reads.
  EXPECT_EQ(read(0x5C1), 1u);
  filter_->PropertyWrite(kChannel, 0x5C1, 0);
  EXPECT_FALSE(filter_->steppingSwitch_);
  EXPECT_EQ(read(0x5C1), 0u);
  // The Doppler dump state: on unless it is 2, off unless it is 0.
  EXPECT_EQ(read(0x580), 0u);
  filter_->PropertyWrite(kChannel, 0x580, 0);
  EXPECT_EQ(read(0x580), 0u);
  filter_->PropertyWrite(kChannel, 0x580, 1);
  EXPECT_EQ(read(0x580), 3u);
  filter_->PropertyWrite(kChannel, 0x580, 0);
  EXPECT_EQ(read(0x580), 1u);
}

TEST_F(QuilCommands, SpecialFunctionDopplerWindowAndDumpState) {
  auto read = [this](uint32_t id) {
    uint32_t value = 0;
    filter_->PropertyRead(kChannel, id, &value);
    return value;
  };
  EXPECT_EQ(filter_->SpecialFn(0, 0x20180118, 0xDEADBEEF, 250), 0u);
  // The projector's reset leaves its options word at 0x400 (the flood checks).
  EXPECT_EQ(read(0x5A2), 0x400u | 3u << 16 | 1u << 28);
  // The projector's reset leaves a response lead of 1000 µs (2020 as stored).
  EXPECT_EQ(read(0x5A3) + 1020, 2020u | 7u << 28);
  // Enabled again: the window bits go, the next-lead bit stays.
  filter_->SpecialFn(0, 0x20171013, 0, 0);
  EXPECT_EQ(read(0x5A2), 0x400u | 1u << 28);
  EXPECT_EQ(read(0x5A3), 1000u);
  // The dump state, as its property moves it.
  filter_->SpecialFn(2, 1, 0, 0);
  EXPECT_EQ(read(0x580), 3u);
  filter_->SpecialFn(2, 0, 0, 0);
  EXPECT_EQ(read(0x580), 1u);
}

// The special functions of a simulated projector fault and of the pause counters.
TEST_F(QuilCommands, SpecialFunctionFaultAndPauseCounters) {
  filter_->SpecialFn(0, 0x20170616, 0, 0);
  vrm::os::TaskDelay(10);
  // The throttle flag, and the receiver error that the fault stands for.
  EXPECT_EQ(filter_->ErrorFlags() & 0x101, 0x101);
  filter_->pauseLengths_[0] = 1;
  filter_->pauseLengths_[1] = 2;
  filter_->pauseLengths_[2] = 3;
  filter_->pauseLengths_[3] = 4;
  EXPECT_EQ(filter_->SpecialFn(0, 0x20170705, 0, 0), uint64_t{1} << 32 | 2u << 16 | 3u);
}

// The host-metadata section table: property 0x502 reads an entry's enable byte and toggles it,
// and the sections after it move up or down by its size.
TEST_F(QuilCommands, SectionTablePropertyTogglesAnEntryAndPacksTheOffsets) {
  auto enabled = [this](uint32_t section) {
    uint32_t value = section;
    EXPECT_EQ(filter_->PropertyRead(kChannel, 0x502, &value), 0);
    return value;
  };
  auto offset = [this](uint32_t section) {
    return static_cast<uint32_t>(filter_->MetaDataOffsetGet(nullptr, section) -
                                 static_cast<uint8_t*>(nullptr));
  };
  constexpr uint32_t kSection = kHostMetaExposure;
  const uint32_t size = (kHostMetaSectionBytes[kSection] + 3) & ~3u;
  const uint32_t next = offset(kSection + 1);
  ASSERT_EQ(enabled(kSection), 1u);
  ASSERT_EQ(filter_->PropertyWrite(kChannel, 0x502, kSection), 0);
  EXPECT_EQ(enabled(kSection), 0u);
  EXPECT_EQ(offset(kSection + 1), next - size);
  filter_->PropertyWrite(kChannel, 0x502, kSection);
  EXPECT_EQ(enabled(kSection), 1u);
  EXPECT_EQ(offset(kSection + 1), next);
  // Past the 63 entries: nothing.
  filter_->PropertyWrite(kChannel, 0x502, 63);
  EXPECT_EQ(enabled(63), 0u);
  EXPECT_EQ(offset(kSection + 1), next);
}

// Properties of bring-up: a simulated receiver error without a focus device, and the biometric
// capture's replay set-up.
TEST_F(QuilCommands, ReceiverErrorBusAndBiometricCaptureProperties) {
  ASSERT_EQ(filter_->PropertyWrite(kChannel, 0x501, 1), 0);
  vrm::os::TaskDelay(10);
  EXPECT_EQ(filter_->ErrorFlags() & 1, 1) << "the receiver error was handled";

  // Not in the frame-done state: the replay is set up and the property answered at once.
  ASSERT_EQ(filter_->PropertyWrite(kChannel, 0x53E, 0), 0);
  EXPECT_STREQ(filter_->replay_.rawName, "/BioCap");
  EXPECT_EQ(filter_->replay_.frameCount, 10u);
  EXPECT_EQ(filter_->replay_.frameIndex, 0u);
  EXPECT_EQ(filter_->replay_.deferredAck, 0);
  filter_->replay_.frameCount = 0;
}

// Property 0x541 resets a device by its number: the bus and both receivers are the device slots
// of those numbers.
TEST_F(QuilCommands, DeviceResetByNumberReachesTheBusAndTheReceivers) {
  class CCountedReset final : public CSMBusControllerDummy {
   public:
    CCountedReset() : CSMBusControllerDummy("Counted", nullptr) {}
    int Reset() override {
      ++resets;
      return 0;
    }
    int resets = 0;
  };
  CCountedReset bus;
  CCountedReset mipi;
  CCountedReset lpdp;
  filter_->Attach(kDeviceI2CController, &bus);
  filter_->Attach(kDeviceMipiReceiver, &mipi);
  filter_->Attach(kDeviceLpdpReceiver, &lpdp);
  for (uint32_t device : {0u, 1u, 8u, 8u, 2u, 11u}) {
    ASSERT_EQ(filter_->PropertyWrite(kChannel, 0x541, device), 0);
  }
  EXPECT_EQ(bus.resets, 1);
  EXPECT_EQ(mipi.resets, 1);
  EXPECT_EQ(lpdp.resets, 2);
  for (eDeviceType slot : {kDeviceI2CController, kDeviceMipiReceiver, kDeviceLpdpReceiver}) {
    filter_->Attach(slot, nullptr);
  }
}

// A replay command held until its replay ends is answered, as failed, when a stop ends the
// replay first.
TEST_F(QuilCommands, AStopAnswersAReplayCommandHeldForTheReplaysEnd) {
  struct sSender {
    CQuilRig* filter;
    int answer = 99;
    bool done = false;
  } sender{filter_.get()};
  filter_->replay_.replayImmediate = 1;  // the command is answered when the replay ends
  vrm::CTaskPool::instance->Spawn(
      "ReplaySender", kPriority + 1, 8192,
      [](void* argument) {
        auto* s = static_cast<sSender*>(argument);
        s->answer = s->filter->Replay(kChannel, "/Stored", 3, false, eReplayInputOption{0}, "",
                                      nullptr, nullptr, "");
        s->done = true;
      },
      &sender);
  vrm::os::TaskDelay(20);
  EXPECT_FALSE(sender.done) << "held for the replay's end";
  filter_->CaptureStop(kChannel, 5000);
  for (int i = 0; i < 50 && !sender.done; ++i) {
    vrm::os::TaskDelay(10);
  }
  EXPECT_TRUE(sender.done);
  EXPECT_EQ(sender.answer, -1);
  filter_->replay_.replayImmediate = 0;
}

// What the controller asks of a channel as it sets it up: the sensor, its configurations and
// the hardware, and the host-metadata size. Without a sensor every reply is cleared.
TEST_F(QuilCommands, SensorQueriesAnswerFromTheInstalledSensorAndAreClearedWithoutOne) {
  sCICSensorInfo info{};
  info.kind = 9;
  ASSERT_EQ(filter_->SensorInfoGet(kChannel, &info), 0);
  EXPECT_EQ(info.kind, 0);
  sCICHwInfo hw{};
  hw.hw1 = 9;
  ASSERT_EQ(filter_->HwInfoGet(kChannel, &hw, false), 0);
  EXPECT_EQ(hw.hw1, 0u);
  sCICConfigurationGet config{};
  config.rawWidth = 9;
  ASSERT_EQ(filter_->ConfigurationGet(kChannel, 0, &config, eContextSwitchConfiguration{~0u}), 0);
  EXPECT_EQ(config.rawWidth, 0);

  ASSERT_EQ(filter_->SensorInstall(kChannel, CImageCaptureQuil::kFakeSensorPlaceholder, nullptr),
            0);
  ASSERT_EQ(filter_->SensorInfoGet(kChannel, &info), 0);
  EXPECT_EQ(info.kind, 1);
  EXPECT_EQ(info.capabilities, 0xBEEFu);
  ASSERT_EQ(filter_->HwInfoGet(kChannel, &hw, false), 0);
  EXPECT_EQ(hw.hw1, 1u);
  EXPECT_EQ(hw.sensorId, 0xBEEF);
  // The placeholder's first mode is 672 x 512, binned, at 2 frames a second.
  ASSERT_EQ(filter_->ConfigurationGet(kChannel, 0, &config, eContextSwitchConfiguration{~0u}), 0);
  EXPECT_EQ(config.rawWidth, 672);
  EXPECT_EQ(config.rawHeight, 512);
  EXPECT_EQ(config.outputHeight, 512);
  EXPECT_EQ(config.binningH, 1);
  EXPECT_EQ(config.maxFrameRate, 512);
  // A configuration that the sensor lacks is cleared.
  ASSERT_EQ(filter_->ConfigurationGet(kChannel, 9, &config, eContextSwitchConfiguration{~0u}), 0);
  EXPECT_EQ(config.rawWidth, 0);
  uint32_t current = 7;
  ASSERT_EQ(filter_->ConfigurationCurrentGet(kChannel, &current), 0);
  EXPECT_EQ(current, 0u);
  // The default sections end with section 29 at 16512.
  EXPECT_EQ(filter_->MetaDataSizeGet(kChannel),
            16512u + ((irisk::kHostMetaSectionBytes[29] + 3) & ~3u));
}

// A sensor install under a running capture would leave the frame loop on a destroyed sensor: it
// is refused until the channel has stopped, and taken again after the stop.
TEST_F(QuilFlow, SensorInstallIsRefusedWhileTheCaptureRuns) {
  UseDummySensor();
  auto install = [this] {
    filter_->ownCommands = true;
    const int status =
        filter_->SensorInstall(kChannel, CImageCaptureQuil::kFakeSensorPlaceholder, nullptr);
    filter_->ownCommands = false;
    return status;
  };
  ASSERT_EQ(filter_->CaptureStart(kChannel), 0);
  ASSERT_TRUE(filter_->IsStreaming());
  EXPECT_NE(install(), 0);
  EXPECT_TRUE(filter_->IsStreaming());
  vrm::os::TaskDelay(kFrameMs + 100);
  ASSERT_EQ(filter_->CaptureStop(kChannel, 5000), 0);
  EXPECT_EQ(install(), 0);
}

// A zoom update takes the groups it flags into the pending windows and marks the first six; a
// whole record waits for the next streaming start and then takes all of its groups.
TEST_F(QuilCommands, ZoomUpdatesReachThePendingWindows) {
  sZoomParam zoom = {};
  zoom.partChanged[kZoomPartSensorCrop] = 1;
  zoom.partChanged[kZoomPartCascadeSizes] = 1;
  zoom.sensorCrop = {8, 4, 640, 480};
  zoom.frontEndCrop = {1, 1, 1, 1};  // not flagged
  zoom.cascadeScaledSizes[2] = {320, 240};
  zoom.sequence = 17;
  ASSERT_EQ(filter_->ZoomUpdate(kChannel, &zoom), 0);
  const auto& state = filter_->zoom_;
  EXPECT_EQ(state.window[0][0], 8u);
  EXPECT_EQ(state.window[0][3], 480u);
  EXPECT_TRUE(state.changed[0]);
  EXPECT_EQ(state.window[1][2], 0u) << "a group that is not flagged stays";
  EXPECT_FALSE(state.changed[1]);
  EXPECT_EQ(state.backEndSize[2][0], 320u);
  EXPECT_EQ(filter_->zoomSequence_, 17u);

  sZoomParam whole = zoom;
  whole.wholeRecord = 1;
  whole.partChanged[kZoomPartSensorCrop] = 0;
  whole.frontEndCrop = {2, 3, 100, 50};
  ASSERT_EQ(filter_->ZoomUpdate(kChannel, &whole), 0);
  EXPECT_TRUE(state.saved);
  EXPECT_EQ(state.window[1][2], 0u) << "kept for the start";
  // Without a record the command fails.
  EXPECT_EQ(filter_->ZoomUpdate(kChannel, nullptr), -1);
}

TEST_F(QuilCommands, ScalerAndProcessingWindowsAreStored) {
  const sBTRect scaler{4, 2, 800, 600};
  ASSERT_EQ(filter_->FSCLSizeSet(kChannel, &scaler, 400, 300), 0);
  EXPECT_EQ(filter_->fsclRect_.width, 800u);
  EXPECT_EQ(filter_->zoom_.window[2][2], 800u) << "the pending scaler output";
  EXPECT_EQ(filter_->zoom_.procSize[1], 300u);

  const sBTRect rect{5, 6, 100, 50};
  const sRectSize size{80, 40};
  struct sCase {
    uint32_t window;
    sBTRect expected;
  };
  // Windows 1 to 3 start at the origin and take the size; 0 and 4 keep both; 5 and 6 only the
  // rectangle; window 7 does not exist.
  const sCase cases[] = {
      {0, {5, 6, 100, 50}}, {2, {0, 0, 80, 40}}, {4, {5, 6, 100, 50}}, {5, {5, 6, 100, 50}}};
  for (const sCase& c : cases) {
    ASSERT_EQ(filter_->ProcWindowSizeSet(kChannel, eProcWindow{c.window}, &rect, &size), 0);
    const auto& entry = filter_->procWindows_[c.window];
    EXPECT_EQ(entry.rect.x, c.expected.x) << c.window;
    EXPECT_EQ(entry.rect.width, c.expected.width) << c.window;
    EXPECT_EQ(entry.size.width, c.window <= 4 ? 80u : 0u) << c.window;
  }
  EXPECT_EQ(filter_->procWindows_[2].shadow.height, 40u);
  EXPECT_EQ(filter_->ProcWindowSizeSet(kChannel, eProcWindow{7}, &rect, &size), 0);
}

// A wait for the sensor is held while a capture is being started and the sensor's boot runs, and
// the boot's end answers it. A capture start for a sensor that needs no boot answers at once, as
// no boot would ever end the wait, and so does a boot that runs while no capture is started.
TEST_F(QuilCommands, AWaitForTheSensorIsHeldOnlyWhileItsBootRunsForACaptureStart) {
  UseDummySensor();
  const tChannelRecord<ic_cmd::WaitDeviceReady> record{kChannel, 1, 0, {eCICDevice{0}}};
  struct sCase {
    eQuilTaskState preparation;
    eQuilTaskState boot;
    bool held;
  };
  const sCase cases[] = {
      {kQuilTaskRunning, kQuilTaskIdle, false},
      {kQuilTaskIdle, kQuilTaskRunning, false},
      {kQuilTaskRunning, kQuilTaskRunning, true},
  };
  for (const sCase& c : cases) {
    filter_->capturePrep_ = c.preparation;
    filter_->sensorBoot_ = c.boot;
    if (!c.held) {
      EXPECT_EQ(filter_->CmdSend(ic_cmd::WaitDeviceReady::code, record, 2000), 0)
          << static_cast<int>(c.preparation) << " " << static_cast<int>(c.boot);
      continue;
    }
    EXPECT_NE(filter_->CmdSend(ic_cmd::WaitDeviceReady::code, record, 200), 0) << "still held";
    vrm::os::SemaphoreSignal(filter_->Signal(kQuilSignalSensorBootDone));
    vrm::os::TaskDelay(50);
    EXPECT_EQ(filter_->sensorBoot_, kQuilTaskDone);
  }
  filter_->capturePrep_ = kQuilTaskIdle;
}

// Raw reprocessing points the drivers at the dummy bus; the stop gives them their own back, or
// the next live capture would reach no device.
TEST_F(QuilCommands, StopAfterReprocessingGivesTheDriversTheirBusesBack) {
  UseDummySensor();
  CSMBusControllerDummy reprocessing("Reprocessing", nullptr);
  CImageSensor* sensor = filter_->Dummy();
  CIOController* own = sensor->IOControllerGet();
  sensor->IOControllerSet(&reprocessing);
  filter_->DummyBusesMark();
  ASSERT_EQ(filter_->CaptureStop(kChannel, 5000), 0);
  EXPECT_EQ(sensor->IOControllerGet(), own);
}

// A streaming start that waits for the preparation task is answered with failure when a stop or
// a new capture start means it will not run, and not left waiting.
TEST_F(QuilCommands, AStreamingStartWaitingForThePreparationIsAnsweredWhenItCannotRun) {
  filter_->PreparationRunning();
  vrm::CSender start([&] { return filter_->StreamingStart(kChannel); });
  vrm::os::TaskDelay(20);
  ASSERT_FALSE(start.done) << "the start waits for the preparation";
  filter_->FSMStopped();
  vrm::os::TaskDelay(20);
  ASSERT_TRUE(start.done) << "the stop answers it";
  EXPECT_EQ(start.result, -1);

  filter_->PreparationRunning();
  vrm::CSender again([&] { return filter_->StreamingStart(kChannel); });
  vrm::os::TaskDelay(20);
  ASSERT_FALSE(again.done);
  vrm::CSender capture([&] { return filter_->CaptureStart(kChannel); });
  vrm::os::TaskDelay(20);
  ASSERT_TRUE(again.done) << "a new capture start answers it";
  EXPECT_EQ(again.result, -1);
}

// The frame's end reads the capture input mode from the format word, so that it follows the mode.
TEST_F(QuilCommands, TheStreamingModeIsTheFormatWordsInputMode) {
  for (eStreamingMode mode : {kStreamingSifDma, kStreamingDma}) {
    ASSERT_EQ(filter_->StreamingModeSet(kChannel, mode, true), 0);
    EXPECT_EQ((filter_->formatWord_ >> format_word::kInputModeShift) & 0xFF, uint64_t{mode});
  }
}

}  // namespace
}  // namespace irisk
