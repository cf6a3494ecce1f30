// The capture core's immediate commands as their records arrive: a record too short for its
// command's arguments is refused before anything is touched, and the commands that answer a short
// record their own way keep their statuses.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "irisk/bases/CCommandProxy.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

/// A core without a wrapper or devices, whose answers the test reads.
class CImmediateCore : public CImageCaptureCoreWexa {
 public:
  CImmediateCore() : CImageCaptureCoreWexa("IC0", vrm::CRoot::Instance(), 60, 0, nullptr, false) {}
  using CImageCaptureCore::bankOpMode_;
  using CImageCaptureCore::controlRoi_;
  using CImageCaptureCore::fesCrop1x_;
  using CImageCaptureCore::sbsEnable_;

  /// Sends the record of `args` whole, or `cut` bytes short of it; the statuses of its refusals.
  template <typename Command>
  std::vector<int> Send(typename Command::Arguments args, size_t cut = 0) {
    tChannelRecord<Command> record{};
    if constexpr (!std::is_same_v<typename Command::Arguments, sNoArguments>) {
      record.args = args;
    }
    answers.clear();
    CmdProcessor(Command::code, sizeof record - cut, 0, &record);
    return answers;
  }

 protected:
  vrm::sDeferredCmd DeferCurrent() override { return {}; }
  void Answer(vrm::sDeferredCmd&, int status) override { answers.push_back(status); }

 private:
  std::vector<int> answers;
};

class CaptureImmediate : public ::testing::Test {
 protected:
  vrm::CNativeRig rig_;
  CImmediateCore core_;
};

TEST_F(CaptureImmediate, ARecordShortOfItsArgumentsIsRefusedAndKeepsNothing) {
  const sBTRect rect{1, 2, 3, 4};
  // One byte short, of a value the core keeps, a rectangle of the settings, one of the zoom.
  EXPECT_EQ(core_.Send<ic_cmd::RegisterBankOpModeSet>({eBankOpMode{3}}, 1), std::vector<int>{1});
  EXPECT_EQ(core_.bankOpMode_, 0u);
  EXPECT_EQ(core_.Send<ic_cmd::SBSEnable>({true}, 1), std::vector<int>{1});
  EXPECT_FALSE(core_.sbsEnable_);
  EXPECT_EQ(core_.Send<ic_cmd::CameraControlROISet>(rect, 4), std::vector<int>{1});
  EXPECT_EQ(core_.controlRoi_.width, 0u);
  EXPECT_EQ(core_.Send<ic_cmd::Zoom1xFESCropSet>(rect, 4), std::vector<int>{1});
  EXPECT_EQ(core_.fesCrop1x_.height, 0u);

  // Whole, each is kept and answered as done.
  EXPECT_TRUE(core_.Send<ic_cmd::RegisterBankOpModeSet>({eBankOpMode{3}}).empty());
  EXPECT_EQ(core_.bankOpMode_, 3u);
  EXPECT_TRUE(core_.Send<ic_cmd::SBSEnable>({true}).empty());
  EXPECT_TRUE(core_.sbsEnable_);
  EXPECT_TRUE(core_.Send<ic_cmd::CameraControlROISet>(rect).empty());
  EXPECT_EQ(core_.controlRoi_.width, 3u);
  EXPECT_TRUE(core_.Send<ic_cmd::Zoom1xFESCropSet>(rect).empty());
  EXPECT_EQ(core_.fesCrop1x_.height, 4u);
}

TEST_F(CaptureImmediate, TheScriptAndSecureBootCommandsAnswerAShortRecordTheirOwnWay) {
  EXPECT_EQ(core_.Send<ic_cmd::ProjectorScriptSet>({1, 2}, 4), std::vector<int>{-5});
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(core_.Send<ic_cmd::SensorSecureBootSequenceSet>({16, 0x1000}, 4), std::vector<int>{-2});
  EXPECT_NE(vrm::CNativeRig::LogTake().find("script parameters invalid 0 0"), std::string::npos);
  // Whole but empty, the sequence is refused alike; without a sensor a whole one does nothing.
  EXPECT_EQ(core_.Send<ic_cmd::SensorSecureBootSequenceSet>({0, 0x1000}), std::vector<int>{-2});
  EXPECT_TRUE(core_.Send<ic_cmd::SensorSecureBootSequenceSet>({16, 0x1000}).empty());
}

TEST_F(CaptureImmediate, ACommandWithoutArgumentsRunsWhateverItsLength) {
  // Sent as no more than their type: nothing of the record is read.
  constexpr size_t kWhole = sizeof(tChannelRecord<ic_cmd::LEDTurnOff>);
  EXPECT_TRUE(core_.Send<ic_cmd::SensorBLCUpdateSuspend>({}, kWhole).empty());
  EXPECT_TRUE(core_.Send<ic_cmd::LEDTurnOff>({}, kWhole).empty());
}

}  // namespace
}  // namespace irisk
