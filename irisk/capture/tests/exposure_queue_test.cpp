// Exposure results split into the frame sets of the frames on which each setting is written, by a
// sensor whose exposure takes two frames and whose gain one: which set carries what, judged by the
// sensor calls that each applied set makes and by the frame record that it leaves in the metadata;
// the sync at which sets apply; and the gain limits.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/capture/CImageCaptureMultiCamWrapper.h"
#include "irisk/exposure/ae_results.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;

constexpr int kPriority = 60;
constexpr uint32_t kLine = 2348;  // the placeholder's line length: exposures are whole lines

/// A placeholder sensor that takes two frames for an exposure and one for a gain, and notes each
/// write in the order it comes.
class CDelayedSensor : public CImageSensorDummy {
 public:
  CDelayedSensor() : CImageSensorDummy("DelayedSensor", nullptr) {}
  uint32_t ExposureUpdateDelayGet() const override { return 2; }
  uint32_t GainUpdateDelayGet() const override { return 1; }
  int ExposureUpdate(uint32_t exposure, uint32_t) override {
    writes.push_back("E" + std::to_string(exposure / kLine));
    return 0;
  }
  int ExposureWithTotalVUpdate(uint32_t, uint32_t, uint32_t exposure, uint32_t) override {
    writes.push_back("V" + std::to_string(exposure / kLine));
    return 0;
  }
  // Like the placeholder, it keeps its own frame length whatever it is sent.
  int TotalVSizeSet(uint32_t lines) override {
    writes.push_back("L" + std::to_string(lines));
    return 0;
  }
  int AnalogGainUpdate(uBTColorEntry16 gain, uBTColorEntry16) override {
    writes.push_back("G" + std::to_string(gain.channel.r));
    return 0;
  }
  int IsHDRConfiguration(uint32_t) override { return hdr ? 1 : 0; }
  int UpdateHdrRatio(uint16_t ratio) override {
    writes.push_back("H" + std::to_string(ratio));
    return 0;
  }
  bool UpdateTimedGet(eImageSensorUpdateType) override { return timed; }
  int IsUpdateAllowed(eImageSensorUpdateType, bool) override { return allowed ? 1 : 0; }

  std::vector<std::string> writes;
  bool timed = false;
  bool allowed = true;
  bool hdr = false;
};

/// A projector that notes every mode it is given and every device-control step.
class CNotingProjector final : public CStrobeDriver {
 public:
  explicit CNotingProjector(CSMBusController* bus)
      : CStrobeDriver("Projector", nullptr, nullptr, bus, 0x60) {}
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  void PowerOff() override {}
  int SetStrobe(uint32_t) override { return 0; }
  int DurationGet(uint32_t*, uint32_t*) override { return 0; }
  uint32_t GetLEDType() override { return 4; }
  int ProjectorModeControl(eStrobeType type, uint32_t parameter, uint32_t limit,
                           uint32_t exposureUs, ProjectorMode*) override {
    calls.push_back("S" + std::to_string(type) + "/" + std::to_string(parameter) + "/" +
                    std::to_string(limit) + "/" + std::to_string(exposureUs));
    return 0;
  }
  int ProjectorModeControl(const ProjectorMode* mode) override {
    calls.push_back("M" + std::to_string(mode->groups[0].current) + "/" +
                    std::to_string(mode->control) + "/" + std::to_string(mode->slot));
    return 0;
  }
  void LEDTorchControl(uint32_t state) override { calls.push_back("T" + std::to_string(state)); }

  std::vector<std::string> calls;
};

class CTestCore : public CImageCaptureCoreWexa {
 public:
  void ProjectorMinimumSet(uint32_t clocks) { specLines_ = clocks; }
  using CImageCaptureCoreWexa::AdjustAEGainsHelper;
  using CImageCaptureCoreWexa::AdjustExposure;
  using CImageCaptureCoreWexa::BufferProcessor;
  using CImageCaptureCoreWexa::CImageCaptureCoreWexa;
  using CImageCaptureCoreWexa::GetVBlankMargin;
  void ClockMasterSet(uint8_t on) { roleBlock.clockMaster = on; }
  void GainLimits(uint16_t analog, uint32_t isp, uint32_t digital) {
    maxAnalogGain_ = analog;
    ispGainLimit_ = isp;
    digitalGainLimit_ = digital;
  }
};

class CTestWrapper : public CImageCaptureMultiCamWrapper {
 public:
  explicit CTestWrapper(CImageSensor* sensor)
      : CImageCaptureMultiCamWrapper("ICWrapperTest", vrm::CRoot::Instance(), kPriority, 0, 1),
        bus_("SmbDummy", nullptr),
        sensor_(sensor) {}

 protected:
  void InstallDevices() override {
    auto* core = new CTestCore("IC0", this, kPriority, 0, this, false);
    core->AttachDevice(kDeviceI2CController, &bus_);
    core->AttachDevice(kDeviceImageSensor, sensor_);
    cores_[0] = core;
  }

 private:
  CSMBusControllerDummy bus_;
  CImageSensor* sensor_;
};

class ExposureQueue : public testing::Test {
 protected:
  ExposureQueue() {
    wrapper_ = std::make_unique<CTestWrapper>(&sensor_);
    wrapper_->Run();
    EXPECT_EQ(Core().BindBufferPool(0, 0, CImageCaptureCore::kPoolMeta, &meta_), 0);
    wrapper_->ChannelStartAsync(0);
    EXPECT_EQ(wrapper_->WaitForAsyncStartDone(0), 0);
    // Captured but not streaming: the test applies the sets itself.
    EXPECT_EQ(Core().CaptureStart(0), 0);
    Core().GainLimits(16 * 256, 16 * 256, 8 * 256);
  }
  ~ExposureQueue() override {
    Core().CaptureStop(0, 2000);
    wrapper_.reset();
  }

  CTestCore& Core() const { return *static_cast<CTestCore*>(wrapper_->Core(0)); }

  /// A result that changes the exposure (in lines) and the analog gain; 0 leaves one unchanged.
  static sAEMetaData Result(uint32_t lines, uint16_t gain, uint16_t frame) {
    sAEMetaData result{};
    result.sequenceType = 258;
    result.frameNumber = frame;
    result.frameLengthLines = 2000;
    result.exposureClocks = lines * kLine;
    result.analogGain = gain;
    result.ispGain = 256;
    result.sensorDigitalGain = 256;
    result.flags = static_cast<uint16_t>((lines != 0 ? 0x2 : 0) | (gain != 0 ? 0x4 : 0));
    return result;
  }

  /// Queues `result` and applies every set that it leaves: the frames then have its values.
  void Settle(sAEMetaData result) {
    Core().AeControl(0, &result, false);
    while (Core().PendingUpdates() != 0) {
      Apply();
    }
  }

  /// A bracketed result of `entries` parameter sets, each changing the exposure.
  static sAEMetaDataExt Bracket(uint32_t lines, uint16_t frame, uint8_t entries) {
    sAEMetaDataExt result{};
    result.ae = Result(lines, 0, frame);
    result.ae.bracketing = 1;
    result.ae.eitEntryCount = entries;
    for (uint32_t i = 0; i < entries; ++i) {
      result.primary[i].updateMask = 0x2;
      result.primary[i].vFrameSize = 2000;
    }
    return result;
  }

  /// Applies the head set at the R-sync; what it wrote, and the metadata's exposure and gain.
  std::string Apply() {
    sensor_.writes.clear();
    Core().AEUpdateTrigger(true);
    std::string step;
    for (const std::string& write : sensor_.writes) {
      step += write + " ";
    }
    const sMetaData* meta = Core().CurrentMetaData();
    step += "m" + std::to_string(meta->ae.exposureClocks / kLine) + "/" +
            std::to_string(meta->ae.analogGain);
    return step;
  }

  vrm::CNativeRig rig_;
  CDelayedSensor sensor_;
  static constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
  static constexpr uint64_t kAlignments[] = {64};
  vrm::CBufferPoolStatic meta_{"Meta", nullptr, 4, 1, kMetaSizes, kAlignments};
  std::unique_ptr<CTestWrapper> wrapper_;
};

TEST_F(ExposureQueue, OnAnEmptyQueueTheExposureLeadsTheGainByAFrameAndTheRecordFollowsBoth) {
  sAEMetaData result = Result(10, 512, 7);
  Core().AeControl(0, &result, false);
  ASSERT_EQ(Core().PendingUpdates(), 3);
  EXPECT_EQ(Core().NextFrameNumber(), 8u);
  const uint32_t before = Core().CurrentMetaData()->ae.exposureClocks / kLine;
  const std::string unchanged =
      "m" + std::to_string(before) + "/" + std::to_string(Core().CurrentMetaData()->ae.analogGain);
  EXPECT_THAT((std::vector<std::string>{Apply(), Apply(), Apply()}),
              ElementsAre("E10 " + unchanged, "G512 " + unchanged, "m10/512"));
  EXPECT_EQ(Core().PendingUpdates(), 0);
}

TEST_F(ExposureQueue, WithTwoSetsQueuedTheUnitsGoIntoThemAndOnlyTheRecordIsNew) {
  // A gain alone queues two sets: the gain, then its record.
  sAEMetaData gainOnly = Result(0, 384, 1);
  gainOnly.exposureClocks = Core().CurrentMetaData()->ae.exposureClocks;
  Core().AeControl(0, &gainOnly, false);
  ASSERT_EQ(Core().PendingUpdates(), 2);
  sAEMetaData both = Result(20, 768, 2);
  Core().AeControl(0, &both, false);
  ASSERT_EQ(Core().PendingUpdates(), 3) << "lead 0: one new set for the record";
  // The exposure goes into queued set 0 with the first gain, the second gain overwrites set 1's
  // place for the gain, and the record of the second result comes last.
  const std::string first = Apply();
  EXPECT_THAT(first, testing::StartsWith("E20 G384 "));
  const std::string second = Apply();
  EXPECT_THAT(second, testing::StartsWith("G768 "));
  EXPECT_THAT(second, testing::EndsWith("/384")) << "the first result's record";
  EXPECT_EQ(Apply(), "m20/768");
}

TEST_F(ExposureQueue, AnUnchangedExposureOnAnEmptyQueueQueuesNoExposureUnit) {
  sAEMetaData first = Result(10, 512, 3);
  Core().AeControl(0, &first, false);
  Apply();
  Apply();
  Apply();
  sAEMetaData same = Result(10, 640, 4);  // says that it changes the exposure, to what it is
  Core().AeControl(0, &same, false);
  ASSERT_EQ(Core().PendingUpdates(), 2) << "the gain's lead only";
  EXPECT_EQ(Apply(), "G640 m10/512");
  EXPECT_EQ(Apply(), "m10/640");
}

TEST_F(ExposureQueue, ANewHdrRatioIsWrittenWithTheExposureItAlreadyHas) {
  sensor_.hdr = true;
  sAEMetaData first = Result(10, 512, 3);
  first.hdrRatio = 256;
  Settle(first);
  // Only the ratio changes: it goes to the sensor, and the exposure is written again with it.
  sAEMetaData ratio = first;
  ratio.frameNumber = 4;
  ratio.hdrRatio = 1024;
  Core().AeControl(0, &ratio, false);
  ASSERT_EQ(Core().PendingUpdates(), 3);
  EXPECT_EQ(Apply(), "H1024 E10 m10/512");
  // The same ratio again with the same exposure writes neither.
  Apply();
  Apply();
  ratio.frameNumber = 5;
  ratio.flags = 0x2;
  Core().AeControl(0, &ratio, false);
  EXPECT_EQ(Core().PendingUpdates(), 1);
  EXPECT_EQ(Apply(), "m10/512");
}

TEST_F(ExposureQueue, AResultOfAnUnknownSequenceTypeQueuesNothingButCarriesTheLoopsState) {
  sAEMetaDataExt result{};
  result.ae = Result(10, 512, 5);
  result.ae.sequenceType = 7;
  result.ae.luxEstimate = 1234;
  result.ae.status = 0x55;
  vrm::CNativeRig::LogTake();
  Core().AeControl(0, &result, false);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), testing::HasSubstr("sequence type 7 is not supported"));
  EXPECT_EQ(Core().PendingUpdates(), 0);
  EXPECT_EQ(Core().RepeatPendingUpdates(), 0);
  EXPECT_EQ(Core().CurrentMetaData()->ae.luxEstimate, 1234.0f);
  EXPECT_EQ(Core().CurrentMetaData()->ae.status, 0x55u);
}

TEST_F(ExposureQueue, ARepeatingInfraredSequenceCyclesUntilCancelled) {
  sAEMetaDataExt result{};
  result.ae = Result(0, 0, 70);
  result.ae.flags = 0x406;  // exposure, gain and strobe reach the frames
  result.ae.sequenceType = 1;
  result.ae.eitEntryCount = 2;
  for (uint32_t i = 0; i < 2; ++i) {
    result.primary[i].vFrameSize = 2000;
    result.primary[i].exposure = (10 + 10 * i) * kLine;
    result.primary[i].analogGain = static_cast<uint16_t>(256 * (i + 1));
    result.entries[i].strobeType[0] = 3 + i;
  }
  // Each sync in turn: what the sensor was given and what the frame then reports.
  auto run = [&](int frames) {
    std::vector<std::string> steps;
    for (int frame = 0; frame < frames; ++frame) {
      for (const bool rSync : {true, false}) {
        sensor_.writes.clear();
        Core().AEUpdateTrigger(rSync);
        std::string step;
        for (const std::string& write : sensor_.writes) {
          step += write + " ";
        }
        const sAEMetaData& ae = Core().CurrentMetaData()->ae;
        steps.push_back(step + "m" + std::to_string(ae.exposureClocks / kLine) + "s" +
                        std::to_string(ae.strobe.strobeType));
      }
    }
    return steps;
  };
  Core().AeControl(0, &result, false);
  EXPECT_EQ(Core().NextFrameNumber(), 70u);
  ASSERT_EQ(Core().RepeatPendingUpdates(), 6) << "two lead-in sets, two for each entry";
  // The lead-in writes entry 0's exposure; then each R-sync writes the next entry's exposure and
  // each F-sync reports its own entry, round and round.
  std::vector<std::string> steps = run(5);
  const std::string was = steps[1].substr(steps[1].find('m'));
  EXPECT_THAT(steps,
              ElementsAre("V10 " + was, was, "V20 " + was, "G256 m10s3", "V10 m10s3", "G512 m20s4",
                          "V20 m20s4", "G256 m10s3", "V10 m10s3", "G512 m20s4"));
  EXPECT_EQ(Core().RepeatPendingUpdates(), 4) << "the cycle stays queued";

  // A new exposure for the strobe of entry 0 reaches the sets of that strobe.
  sAEMetaDataExt change = result;
  change.ae.sequenceType = 2;
  change.ae.exposureClocks = 30 * kLine;
  change.ae.strobe.strobeType = 3;
  Core().AeControl(0, &change, false);
  steps = run(3);
  EXPECT_THAT(steps, testing::Contains(testing::HasSubstr("m30s3")));

  // A cancel ends the cycle after its lead-out; the exposure queue then has the sensor again.
  sAEMetaDataExt cancel = result;
  cancel.ae.sequenceType = 6;
  Core().AeControl(0, &cancel, false);
  EXPECT_LE(Core().RepeatPendingUpdates(), 3);
  run(3);
  EXPECT_EQ(Core().RepeatPendingUpdates(), 0);
  sAEMetaData plain = Result(40, 0, 80);
  Core().AeControl(0, &plain, false);
  EXPECT_THAT(run(2), testing::Contains(testing::StartsWith("E40 ")));
}

TEST_F(ExposureQueue, SetsForTheRSyncWaitThroughTheFSync) {
  sAEMetaData result = Result(10, 512, 7);
  Core().AeControl(0, &result, false);
  sensor_.writes.clear();
  Core().AEUpdateTrigger(false);
  EXPECT_TRUE(sensor_.writes.empty());
  EXPECT_EQ(Core().PendingUpdates(), 3);
  Core().AEUpdateTrigger(true);
  EXPECT_THAT(sensor_.writes, ElementsAre("E10"));
}

TEST_F(ExposureQueue, FramesOfASkipCycleTakeNoSetAndTheHeldSetsKeepTheirOrder) {
  sAEMetaData result = Result(10, 512, 7);
  Core().AeControl(0, &result, false);
  Core().holdFlag = CImageCaptureCore::kHoldSkip;
  EXPECT_EQ(Apply().substr(0, 1), "m") << "no sensor write";
  EXPECT_EQ(Core().PendingUpdates(), 3);
  Core().holdFlag = CImageCaptureCore::kHoldTake;
  EXPECT_THAT((std::vector<std::string>{Apply(), Apply(), Apply()}),
              ElementsAre(testing::StartsWith("E10 "), testing::StartsWith("G512 "), "m10/512"));
}

TEST_F(ExposureQueue, GainsBeyondTheAnalogLimitMoveToTheIspAndThenTheSensorsDigitalGain) {
  struct sCase {
    uint16_t analog, isp, digital;
    uint16_t wantAnalog, wantIsp, wantDigital;
  };
  // Analog limit 16x, ISP limit 4x (so at most 4x - 1/256), digital limit 8x; 8.8 throughout.
  Core().GainLimits(16 * 256, 4 * 256, 8 * 256);
  const sCase cases[] = {
      {512, 256, 256, 512, 256, 256},              // within the analog range
      {100, 100, 100, 256, 256, 256},              // below unity: unity
      {32 * 256, 256, 256, 16 * 256, 512, 256},    // twice the analog limit: 2x in the ISP
      {128 * 256, 256, 256, 16 * 256, 1023, 512},  // the ISP full: the rest in the sensor
  };
  for (const sCase& c : cases) {
    uint16_t analog = c.analog;
    uint16_t isp = c.isp;
    uint16_t digital = c.digital;
    uint32_t residual = 0;
    Core().AdjustAEGainsHelper(&analog, &isp, &digital, 0, 0.0f, &residual);
    EXPECT_EQ(analog, c.wantAnalog) << c.analog;
    EXPECT_EQ(isp, c.wantIsp) << c.analog;
    EXPECT_EQ(digital, c.wantDigital) << c.analog;
  }
}

TEST_F(ExposureQueue, AResultThatLeavesTheBracketIsReportedAtTheFSyncWithoutASensorWrite) {
  sAEMetaData result = Result(30, 300, 9);
  result.flags |= 0x2000;
  Core().AeControl(0, &result, false);
  ASSERT_EQ(Core().PendingUpdates(), 1);
  sensor_.writes.clear();
  Core().AEUpdateTrigger(true);
  EXPECT_EQ(Core().PendingUpdates(), 1) << "an F-sync set";
  Core().AEUpdateTrigger(false);
  EXPECT_EQ(Core().PendingUpdates(), 0);
  EXPECT_TRUE(sensor_.writes.empty());
  EXPECT_EQ(Core().CurrentMetaData()->ae.exposureClocks, 30 * kLine);
}

TEST_F(ExposureQueue, OnlyTheClockMastersTimedUpdatesAfterAnFSyncGetAMargin) {
  constexpr uint32_t kNone = 0xFFFFFFFF;
  void* core = &Core();
  EXPECT_EQ(CTestCore::GetVBlankMargin(core, kI2CUpdateExposure), kNone) << "untimed";
  sensor_.timed = true;
  Core().AEUpdateTrigger(false);  // the last sync was an F-sync
  EXPECT_NE(CTestCore::GetVBlankMargin(core, kI2CUpdateAnalogGain), kNone)
      << "a standalone camera is its own clock master";
  Core().ClockMasterSet(0);
  EXPECT_EQ(CTestCore::GetVBlankMargin(core, kI2CUpdateExposure), kNone) << "a slave";
  Core().ClockMasterSet(1);
  const uint32_t margin = CTestCore::GetVBlankMargin(core, kI2CUpdateAnalogGain);
  EXPECT_GT(margin, 0u);
  EXPECT_LT(margin, 2000000u) << "within the frame's 2 s at the placeholder's rate";
  EXPECT_EQ(CTestCore::GetVBlankMargin(core, kI2CUpdateDigitalGain), kNone);
  sensor_.allowed = false;
  EXPECT_EQ(CTestCore::GetVBlankMargin(core, kI2CUpdateAnalogGain), 0u);
}

TEST_F(ExposureQueue, WithAProjectorTheStrobeLeadsTheRecordAndReachesTheProjectorAtTheRSync) {
  CSMBusControllerDummy bus("SmbProjector", nullptr);
  CNotingProjector projector(&bus);
  Core().AttachDevice(kDeviceStrobe, &projector);
  const uint32_t clock = sensor_.MainClockGet();
  // Each sync in turn, R then F, as the frames bring them: what the sensor and the projector
  // were given at each, and the strobe that the metadata then reports.
  auto run = [&](int frames) {
    std::vector<std::string> steps;
    for (int frame = 0; frame < frames; ++frame) {
      for (const bool rSync : {true, false}) {
        sensor_.writes.clear();
        projector.calls.clear();
        Core().AEUpdateTrigger(rSync);
        std::string step = rSync ? "R:" : "F:";
        for (const std::string& write : sensor_.writes) {
          step += write + " ";
        }
        for (const std::string& call : projector.calls) {
          step += call + " ";
        }
        steps.push_back(step + "s" +
                        std::to_string(Core().CurrentMetaData()->ae.strobe.strobeType));
      }
    }
    return steps;
  };

  // The strobe alone: it goes one set ahead of its record, at the R-sync, and then the projector
  // is switched on for it.
  sAEMetaData strobe = Result(0, 0, 11);
  strobe.flags = 0x400;
  strobe.exposureClocks = 20 * kLine;
  strobe.strobe.strobeType = 3;
  strobe.strobe.strobeParameter = 7;
  Core().AeControl(0, &strobe, false);
  ASSERT_EQ(Core().PendingUpdates(), 2);
  const std::string us = std::to_string(uint64_t{20} * kLine * 1000000 / clock);
  EXPECT_THAT(run(2), ElementsAre("R:S3/7/255/" + us + " T1 s0", "F:s3", "R:s3", "F:s3"));

  // With the exposure the projector's delays add two frames to the exposure's lead: the exposure
  // in new set 0, the strobe in set 3, the record in set 4; the sets in between are the F-sync
  // halves of their frames.
  sAEMetaData both = Result(10, 0, 12);
  both.flags = 0x402;
  both.strobe.strobeType = 5;
  both.strobe.strobeParameter = 9;
  Core().AeControl(0, &both, false);
  ASSERT_EQ(Core().PendingUpdates(), 5);
  const std::string tenUs = std::to_string(uint64_t{10} * kLine * 1000000 / clock);
  EXPECT_THAT(run(3), ElementsAre("R:E10 s3", "F:s3", "R:s3", "F:s3",
                                  "R:S5/9/255/" + tenUs + " T1 s3", "F:s5"));
  EXPECT_EQ(Core().PendingUpdates(), 0);

  // A strobe that gives the mode the frames already have changes nothing: the set it leaves
  // carries no call.
  sAEMetaData same = strobe;
  same.strobe.strobeType = 5;
  Core().AeControl(0, &same, false);
  ASSERT_EQ(Core().PendingUpdates(), 1);
  EXPECT_THAT(run(1), ElementsAre("R:s5", "F:s5"));

  // A whole mode is handed to the driver marked for programming, with the frames' exposure as
  // its parameter, at the F-sync, and the metadata takes it.
  sAEMetaData mode = Result(0, 0, 13);
  mode.flags = 0x200;
  mode.projector.groups[0].current = 321;
  Core().AeControl(0, &mode, false);
  ASSERT_EQ(Core().PendingUpdates(), 2);
  EXPECT_THAT(run(1), ElementsAre("R:s5", "F:M321/268435456/" + tenUs + " T1 s268435456"));
  EXPECT_EQ(Core().CurrentMetaData()->ae.projector.groups[0].current, 321u);

  // No exposure shorter than the projector's own.
  Core().ProjectorMinimumSet(40 * kLine);
  EXPECT_EQ(Core().AdjustExposure(10 * kLine, 2000), 40 * kLine);
  Core().AttachDevice(kDeviceStrobe, nullptr);
  EXPECT_EQ(Core().AdjustExposure(10 * kLine, 2000), 10 * kLine);
}

TEST_F(ExposureQueue, ABracketQueuesEachOfItsFramesAndThenWhatTheFramesHadBefore) {
  // What the frames have before the bracket: 50 lines at twice the gain.
  Settle(Result(50, 512, 30));
  sAEMetaDataExt result = Bracket(10, 40, 3);
  for (uint32_t i = 0; i < 3; ++i) {
    EITUpdateParams& set = result.primary[i];
    set.exposure = (10 + 10 * i) * kLine;
    set.analogGain = 256;
    set.bracketKind = 5;
    set.bracketRatio = 100 + i;
  }
  result.primary[0].bracketFirst = 1;
  result.primary[2].bracketLast = 1;
  vrm::CNativeRig::LogTake();
  Core().AeControl(0, &result, false);
  EXPECT_EQ(Core().NextFrameNumber(), 43u);
  // The first frame marks the set before its record as where the bracket begins.
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, testing::HasSubstr("ch 0:BKTMETA preIdx 1, (1, 255, 0, X, X)"));
  EXPECT_THAT(log, testing::HasSubstr("ch 0:BKTMETA metaIDX 2, mode 5"));
  // Each frame's exposure two sets ahead of its record; after the last, the exposure the frames
  // had before the bracket.
  std::vector<std::string> steps;
  std::vector<uint32_t> ratios;
  // Each frame's place in the bracket as its metadata reports it: on, first, last.
  std::vector<std::string> places;
  while (Core().PendingUpdates() != 0 && steps.size() < 8) {
    steps.push_back(Apply());
    const sAEMetaData& ae = Core().CurrentMetaData()->ae;
    ratios.push_back(ae.bracketParameter1);
    places.push_back(std::to_string(ae.bracketing) + std::to_string(ae.bracketFirst) +
                     std::to_string(ae.bracketLast));
  }
  ASSERT_EQ(steps.size(), 6u);
  EXPECT_THAT(steps[0], testing::StartsWith("E10 m50/512"));
  EXPECT_THAT(steps[1], testing::StartsWith("E20 m50/512"));
  EXPECT_THAT(steps[2], testing::StartsWith("E30 m10/"));
  EXPECT_EQ(steps[3], "V50 m20/512") << "the restore's exposure goes with its frame length";
  EXPECT_EQ(steps[4], "G512 m30/512");
  EXPECT_EQ(steps[5], "m50/512");
  EXPECT_EQ(ratios[2], 100u) << "each frame carries its place in the bracket";
  EXPECT_EQ(ratios[4], 102u);
  EXPECT_THAT(places, ElementsAre("000", "000", "110", "100", "101", "000"))
      << "the three frames are the bracket's, the restore's frame is outside it";
  EXPECT_EQ(Core().CurrentMetaData()->ae.bracketMode, 255) << "the restore ends the bracket";
}

TEST_F(ExposureQueue, AStrobeBracketFrameWithTheExposureTheFramesHaveWritesNoExposure) {
  Settle(Result(50, 512, 30));
  // One frame of a strobe bracket that asks for the exposure the frames already have: only its
  // strobe and its record are queued, in one set, and the sensor is not written.
  sAEMetaDataExt result = Bracket(50, 31, 1);
  EITUpdateParams& set = result.primary[0];
  set.updateMask = 0x402;
  set.exposure = 50 * kLine;
  set.analogGain = 512;
  set.bracketKind = 12;
  result.entries[0].strobeType[0] = 3;
  Core().AeControl(0, &result, false);
  ASSERT_EQ(Core().PendingUpdates(), 1);
  EXPECT_EQ(Apply(), "m50/512");
  EXPECT_EQ(Core().CurrentMetaData()->ae.strobe.strobeType, 3u);
}

TEST_F(ExposureQueue, ABracketedResultWithoutItsParameterSetsIsOneFrameOfItsOwnType) {
  static constexpr uint64_t kSizes[] = {sizeof(sAEMetaDataExt)};
  vrm::CBufferPoolStatic results{"Results", nullptr, 1, 1, kSizes, kAlignments};
  // Types 0 and 257 hand the ISP gain to the sensor's digital gain; 258 keeps it in the ISP.
  for (const int32_t type : {0, 257, 258}) {
    SCOPED_TRACE(type);
    vrm::CBuffer* buffer = results.Get(0);
    ASSERT_NE(buffer, nullptr);
    auto* result = buffer->Data<sAEMetaData>();
    *result = Result(50, 512, 30);
    result->sequenceType = type;
    result->bracketing = 1;
    result->eitEntryCount = 3;
    result->ispGain = 384;
    result->flags |= 0x8;
    buffer->PayloadSet(sizeof(sAEMetaData));
    vrm::CNativeRig::LogTake();
    Core().BufferProcessor(CImageCaptureCore::kInputAE, 1, &buffer, 0, nullptr);
    EXPECT_THAT(vrm::CNativeRig::LogTake(), testing::HasSubstr("without its parameter sets"));
    while (Core().PendingUpdates() != 0) {
      Apply();
    }
    const sAEMetaData& ae = Core().CurrentMetaData()->ae;
    EXPECT_EQ(ae.frameNumber, 30u) << "one frame";
    EXPECT_EQ(ae.bracketing, 0);
    EXPECT_EQ(ae.sensorDigitalGain, type == 258 ? 256 : 384);
    EXPECT_EQ(ae.ispGain, type == 258 ? 384 : 256);
  }
}

TEST_F(ExposureQueue, ASequenceQueuesOneFrameForEachParameterSet) {
  sAEMetaDataExt result{};
  result.ae = Result(0, 0, 60);
  result.ae.sequenceType = 256;
  result.ae.eitEntryCount = 2;
  for (uint32_t i = 0; i < 2; ++i) {
    result.primary[i].updateMask = 0x6;
    result.primary[i].vFrameSize = 2000;
    result.primary[i].exposure = (10 + 10 * i) * kLine;
    result.primary[i].analogGain = static_cast<uint16_t>(512 + 256 * i);
  }
  Core().AeControl(0, &result, false);
  EXPECT_EQ(Core().NextFrameNumber(), 61u) << "the last frame of the sequence";
  std::vector<std::string> steps;
  while (Core().PendingUpdates() != 0 && steps.size() < 6) {
    steps.push_back(Apply());
  }
  EXPECT_THAT(steps, testing::Contains(testing::HasSubstr("m10/512")));
  EXPECT_THAT(steps.back(), testing::EndsWith("m20/768"));
  EXPECT_EQ(Core().CurrentMetaData()->ae.frameNumber, 61u);
}

TEST_F(ExposureQueue, ManualGainsAndFrameRatesReachTheFramesThroughTheQueue) {
  std::string steps;
  auto drain = [&] {
    int sets = 0;
    while (Core().PendingUpdates() != 0 && sets < 8) {
      steps += Apply();
      ++sets;
    }
    return sets;
  };
  sAEMetaData plain = Result(50, 512, 30);
  Core().AeControl(0, &plain, false);
  drain();
  const sMetaData& meta = *Core().CurrentMetaData();
  ASSERT_EQ(Core().ManualSensorDigitalGainSet(0, 640, true), 0);
  EXPECT_GT(drain(), 0);
  EXPECT_EQ(meta.ae.sensorDigitalGain, 640);
  ASSERT_EQ(Core().ManualDigitalGainSet(0, 384, true), 0);
  EXPECT_GT(drain(), 0);
  EXPECT_EQ(meta.ae.ispGain, 384);
  EXPECT_EQ(meta.ae.sensorDigitalGain, 640) << "the other gains come from the frames";
  // Half the placeholder's 2 fps: its 3264 lines are asked to become 6528. The frames name the
  // length that the sensor runs, and this one keeps its own.
  ASSERT_EQ(Core().ManualFrameRateSet(0, 256, eCICManualFrameRateMode{0}, true), 0);
  steps.clear();
  EXPECT_GT(drain(), 0);
  EXPECT_THAT(steps, testing::HasSubstr("L6528 "));
  EXPECT_EQ(meta.ae.frameLengthLines, sensor_.TotalVSizeGet());
  EXPECT_EQ(Core().FrameRate(), 256);
  // A rate the camera already reaches changes nothing unless forced.
  ASSERT_EQ(Core().ManualFrameRateSet(0, 256, eCICManualFrameRateMode{0}, true), 0);
  EXPECT_EQ(Core().PendingUpdates(), 0);
  ASSERT_EQ(Core().ManualFrameRateSet(0, 256, eCICManualFrameRateMode{1}, true), 0);
  EXPECT_GT(Core().PendingUpdates(), 0);
}

// A rate above the configuration's own cannot shorten its frames: the sensor keeps the
// configuration's length, and the core takes the configuration's rate at once, not only once a
// frame has taken the length, so that a watchdog started meanwhile (by a stop) waits long enough.
TEST_F(ExposureQueue, ARateAboveTheConfigurationsOwnRunsAtTheConfigurationsOwn) {
  ASSERT_EQ(Core().ManualFrameRateSet(0, 0xFFFF, eCICManualFrameRateMode{2}, true), 0);
  EXPECT_EQ(Core().FrameRate(), 512) << "the placeholder's 2 frames a second";
  std::string steps;
  for (int sets = 0; Core().PendingUpdates() != 0 && sets < 8; ++sets) {
    steps += Apply();
  }
  EXPECT_THAT(steps, testing::HasSubstr("L3264 "));
  EXPECT_EQ(sensor_.TotalVSizeGet(), 3264u);
}

// A frame whose record names no exposure (nothing was programmed at the start) holds the unset
// value where the integration goes: a frame rate set then takes the rate's frame length alone, and
// neither lengthens the frame by that value nor sends it to the sensor as an integration.
TEST_F(ExposureQueue, AFrameRateSetOverAnUnknownExposureTakesTheRatesFrameLengthAlone) {
  auto* meta = const_cast<sMetaData*>(Core().CurrentMetaData());
  meta->ae.exposureClocks = CImageCaptureCore::kNoValue;
  ASSERT_EQ(Core().ManualFrameRateSet(0, 256, eCICManualFrameRateMode{1}, true), 0);
  std::string steps;
  for (int sets = 0; Core().PendingUpdates() != 0 && sets < 8; ++sets) {
    steps += Apply();
  }
  EXPECT_THAT(steps, testing::HasSubstr("L6528 "));
  EXPECT_THAT(steps, testing::Not(testing::HasSubstr("E"))) << steps;
  EXPECT_THAT(steps, testing::Not(testing::HasSubstr("V"))) << steps;
  EXPECT_EQ(Core().FrameRate(), 256);
}

TEST(ExposureModes, StrobeTypesConvertToProjectorModes) {
  const std::pair<uint32_t, uint32_t> rows[] = {{3, 4096}, {4, 2}, {5, 1}, {6, 3},
                                                {7, 4},    {8, 0}, {0, 0}};
  for (const auto& [type, mode] : rows) {
    EXPECT_EQ(CImageCaptureCore::ProjectorModeConvert(type), mode) << type;
  }
}

}  // namespace
}  // namespace irisk
