// Projector scripts as the host loads them: misc scripts that step a frame rate and gain through
// the frames, projector scripts with a loop, texts with and without a last end of line, and the
// texts and lengths that are refused.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint32_t kAddress = 0x4000;

class CRecordingSensor : public CImageSensorDummy {
 public:
  CRecordingSensor() : CImageSensorDummy("Sensor", nullptr) {}
  int AnalogGainUpdate(uBTColorEntry16 gain) override {
    gains.push_back(gain.channel.r);
    return 0;
  }
  int FrameRateSet(uint16_t rate) override {
    rates.push_back(rate);
    return 0;
  }
  std::vector<uint16_t> gains;
  std::vector<uint16_t> rates;
};

/// A core whose host memory holds one script text at kAddress.
class CScriptCore : public CImageCaptureCoreWexa {
 public:
  CScriptCore() : CImageCaptureCoreWexa("IC0", vrm::CRoot::Instance(), 60, 0, nullptr, false) {}
  using CImageCaptureCore::manualAnalogGain_;
  using CImageCaptureCore::PropertyAccess;
  std::string host;

 protected:
  int ScriptTextCopy(uint32_t address, uint32_t length, char* text) override {
    if (address != kAddress || length > host.size()) {
      return -1;
    }
    std::memcpy(text, host.data(), length);
    return 0;
  }
};

class ProjectorScriptLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    core_ = std::make_unique<CScriptCore>();
    core_->AttachDevice(kDeviceImageSensor, &sensor_);
  }
  void TearDown() override { core_.reset(); }
  int Load(const std::string& text) {
    core_->host = text;
    return core_->CmdProjectorScriptSet(static_cast<uint32_t>(text.size()), kAddress);
  }

  vrm::CNativeRig rig_;
  CRecordingSensor sensor_;
  std::unique_ptr<CScriptCore> core_;
};

TEST_F(ProjectorScriptLoad, AMiscScriptHasOneEntryALineWithOrWithoutAFinalNewline) {
  for (const char* text : {"#!framelength\n1 7680 0 512\r\n1 3840 0 1024",
                           "#!framelength\n1 7680 0 512\r\n1 3840 0 1024\n"}) {
    ASSERT_EQ(Load(text), 0);
    ASSERT_EQ(core_->MiscEntries(), 2u) << text;
    EXPECT_EQ(core_->MiscTable()[0].frameRate, 7680);
    EXPECT_EQ(core_->MiscTable()[0].gain, 512);
    EXPECT_EQ(core_->MiscTable()[1].frameRate, 3840);
    EXPECT_EQ(core_->MiscTable()[1].gain, 1024);
    EXPECT_EQ(core_->MiscTable()[1].index, 1);
    EXPECT_EQ(core_->ScriptTable(), nullptr) << "a misc script makes no control table";
  }
}

TEST_F(ProjectorScriptLoad, AMiscScriptStepsTheSensorsGainAndRateFrameByFrame) {
  // The placeholder's first mode runs at most 2 frames per second (512 in 8.8).
  ASSERT_EQ(Load("#!framelength\n1 256 0 512\n1 7680 0 1024\n1 0 0 0"), 0);
  core_->TestMiscUpdate(true);
  EXPECT_EQ(core_->manualAnalogGain_, 512);
  for (int frame = 0; frame < 4; ++frame) {
    core_->TestMiscUpdate(false);
  }
  // Each frame applies its entry's gain (none for the third) and asks for the next one's rate,
  // held to the mode's maximum (none for the third, whose rate is 0).
  EXPECT_EQ(sensor_.gains, (std::vector<uint16_t>{512, 1024, 512}));
  EXPECT_EQ(sensor_.rates, (std::vector<uint16_t>{512, 256, 512}));
}

TEST_F(ProjectorScriptLoad, AScriptOfOnlyItsMarkHasNoEntriesAndStepsNothing) {
  ASSERT_EQ(Load("#!framelength"), 0);
  EXPECT_EQ(core_->MiscEntries(), 0u);
  core_->TestMiscUpdate(true);
  core_->TestMiscUpdate(false);
  EXPECT_TRUE(sensor_.gains.empty());
  EXPECT_TRUE(sensor_.rates.empty());
}

TEST_F(ProjectorScriptLoad, AProjectorScriptBuildsPulsesAndItsLoopBack) {
  ASSERT_EQ(Load("# a comment\n240\n5 100 200 70000 9 10\n241 3\n7 1 1 1 1 1"), 0);
  ASSERT_EQ(core_->ScriptEntries(), 3u);
  const IRProjectorControl* table = core_->ScriptTable();
  EXPECT_EQ(table[0].mode.groups[0].current, 100u);
  EXPECT_EQ(table[0].mode.groups[1].current, 200u);
  EXPECT_EQ(table[0].mode.groups[2].current, 0u) << "a current above 0xFFFE is 0";
  EXPECT_EQ(table[0].mode.groups[2].delay, 9u);
  EXPECT_EQ(table[0].mode.groups[2].width, 10u);
  EXPECT_EQ(table[1].mode.control, 0xA000u);
  EXPECT_EQ(table[1].repeat, 3);
  EXPECT_EQ(table[1].index, 0u);
  EXPECT_EQ(table[2].repeat, 1);

  // Enabled, it becomes the control table and the pending script is gone.
  core_->PropertyAccess(0x731, 1, true);
  EXPECT_EQ(core_->ControlEntries(), 3u);
  EXPECT_EQ(core_->ControlTable(), table);
  EXPECT_EQ(core_->ScriptTable(), nullptr);
}

TEST_F(ProjectorScriptLoad, ASecondTableLandsOnTheEntryInUseThroughItsEnd) {
  ASSERT_EQ(Load("5 1 2 3"), 0);
  core_->PropertyAccess(0x731, 1, true);
  ASSERT_EQ(core_->ControlEntries(), 1u);
  ASSERT_EQ(Load("5 4 5 6\n5 7 8 9"), 0);
  core_->PropertyAccess(0x731, 1, true);
  ASSERT_EQ(core_->ControlEntries(), 2u);
  // The entry after the new table's end closes the change with a loop back, and the loop starts
  // there: the new modes follow the one in use.
  EXPECT_EQ(core_->ControlTable()[2].repeat, -1);
  EXPECT_EQ(core_->ControlIndex(), 2u);
}

TEST_F(ProjectorScriptLoad, ALoopEndWithoutItsStartIsIgnoredAndALongRepeatLoopsForEver) {
  ASSERT_EQ(Load("241 2\n5 1 2 3"), 0);
  EXPECT_EQ(core_->ScriptEntries(), 1u);
  ASSERT_EQ(Load("240\n5 1 2 3\n241 16777215"), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), testing::HasSubstr("not cleared yet"));
  ASSERT_EQ(core_->ScriptEntries(), 2u);
  EXPECT_EQ(core_->ScriptTable()[1].repeat, -1) << "for ever";
}

TEST_F(ProjectorScriptLoad, TextsThatCannotBeReadAreRefused) {
  core_->host = "5 1 2 3";
  struct sCase {
    uint32_t length;
    uint32_t address;
  };
  constexpr sCase kCases[] = {{0, kAddress},
                              {7, 0},
                              {CImageCaptureCore::kScriptMaxBytes + 1, kAddress},
                              {0xFFFFFFF0, kAddress},
                              {7, kAddress + 64}};
  for (const sCase& c : kCases) {
    EXPECT_EQ(core_->CmdProjectorScriptSet(c.length, c.address), -5) << c.length;
  }
  EXPECT_EQ(core_->ScriptTable(), nullptr);
  EXPECT_EQ(core_->MiscTable(), nullptr);
}

}  // namespace
}  // namespace irisk
