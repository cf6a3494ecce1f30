// What the controller asks of the frame history: its properties, the host's quick still, a
// time-machine capture and the multi-camera sessions, judged by the state of a real history.
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>
#include <utility>

#include "irisk/abi/global_commands.h"
#include "irisk/controller/tests/base_commands_fixture.h"
#include "irisk/controller/tests/channel_lifecycle_fixture.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/flow/history/CTimeMachineTamb.h"

namespace irisk {
namespace {

using testing::kPriority;

std::unique_ptr<CTimeMachineTamb> History() {
  return std::make_unique<CTimeMachineTamb>("FlowTimeMachine", nullptr, kPriority + 4, 16, 16);
}

class FrameHistoryProperties : public testing::BaseCommands {
 protected:
  FrameHistoryProperties() { controller.timeMachine = history.get(); }
  ~FrameHistoryProperties() override { controller.timeMachine = nullptr; }
  std::unique_ptr<CTimeMachineTamb> history = History();
};

// Each history property that the host writes lands in the channel's history, and those that it
// reads come back from there.
TEST_F(FrameHistoryProperties, WritesAndReadsReachTheChannelsHistory) {
  const auto& d = history->Descriptor(2);
  const struct {
    uint32_t id, value;
    bool readable;
    uint32_t readBack;
  } cases[] = {
      {0xD00, 1, true, 1},  // the delayed frame
      {0xD02, 7, true, 7},  // the pass pause
      {0xD03, 5, true, 1},  // a flag
      {0xD04, 1, false, 0}, {0xD05, 1, false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(controller.PropertyWrite(2, c.id, c.value), 0) << std::hex << c.id;
    if (c.readable) {
      uint32_t value = 0xFFFF;
      EXPECT_EQ(controller.PropertyRead(2, c.id, &value), 0) << std::hex << c.id;
      EXPECT_EQ(value, c.readBack) << std::hex << c.id;
    }
  }
  EXPECT_EQ(d.bracketKind, 1);
  EXPECT_EQ(d.suspended, 1);
  EXPECT_EQ(history->Descriptor(1).delayedFrameOutput, 0);
}

// The quick still names no frames and no group, which a history of synchronised cameras takes
// without effect, and says so.
TEST_F(FrameHistoryProperties, TheQuickStillReachesTheHistory) {
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(controller.PropertyWrite(3, 0x506, 0), 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("numOfReqFrames zero but multibit is not set"),
            std::string::npos);
}

// The lens controller's, the lens devices' and the shading filter's properties are theirs, not
// the history's: while those receivers are missing a write lands nowhere and says so.
TEST_F(FrameHistoryProperties, LensPropertyWritesTakeNoSnapshot) {
  vrm::CNativeRig::LogTake();
  for (uint32_t id :
       {0x520u, 0x52Bu, 0x55Cu, 0x56Fu, 0x5C3u, 0x5C4u, 0x522u, 0x523u, 0x730u, 0x300u, 0x305u}) {
    EXPECT_EQ(controller.PropertyWrite(3, id, 1), -1) << std::hex << id;
  }
  EXPECT_EQ(vrm::CNativeRig::LogTake().find("numOfReqFrames"), std::string::npos);
  EXPECT_EQ(controller.PropertyWrite(3, 0x506, 0), 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("numOfReqFrames"), std::string::npos);
}

TEST_F(FrameHistoryProperties, WithoutAHistoryItsPropertiesFail) {
  controller.timeMachine = nullptr;
  uint32_t value = 0;
  for (uint32_t id : {0xD00u, 0xD05u, 0x506u}) {
    EXPECT_EQ(controller.PropertyWrite(0, id, 1), -1) << std::hex << id;
  }
  EXPECT_EQ(controller.PropertyRead(0, 0xD02, &value), -1);
}

class FrameHistoryOfTheController : public testing::ChannelLifecycle {
 protected:
  FrameHistoryOfTheController() : own(std::exchange(controller->timeMachine, history.get())) {}
  ~FrameHistoryOfTheController() override { controller->timeMachine = own; }
  std::unique_ptr<CTimeMachineTamb> history = History();
  CTimeMachine* own;
};

// A single camera's capture goes to its master's history with the channel's bracketing tag; a
// group's goes to the cameras of its word.
TEST_F(FrameHistoryOfTheController, ATimeMachineCaptureIsTheHistorysSnapshot) {
  sDSCChannelInfo* info = Info(1);
  // Bit 16 keeps the request's settings after a capture that found no frame.
  info->bracketingTag = kCaptureTagKeep | kCaptureTagLtmReference;
  uint8_t capture[64] = {};
  capture[12] = 1;  // retain
  capture[14] = 1;  // one frame
  capture[16] = kSelectNewest;
  const int32_t master = CSystemConfigurator::MasterChannelGet(1);
  const uint32_t target = master >= 0 ? static_cast<uint32_t>(master) : 1;
  controller->TimeMachineCapture(info, 0x0005'0001, capture);
  EXPECT_EQ(history->Descriptor(target).retain, 1);
  EXPECT_EQ(history->Descriptor(target).captureTag, kCaptureTagKeep | kCaptureTagLtmReference);
  EXPECT_EQ(history->Descriptor(target).selectionType, kSelectNewest);
  // Nine frames are refused before the history hears of them.
  capture[14] = 9;
  capture[16] = kSelectNearestTime;
  EXPECT_EQ(controller->TimeMachineCapture(info, 0x0005'0001, capture), -1);
  EXPECT_EQ(history->Descriptor(target).selectionType, kSelectNewest);
}

sCIspCmdMultiCamSessionCreate Session(uint16_t mask) {
  sCIspCmdMultiCamSessionCreate session{};
  session.streams = static_cast<uint16_t>(std::popcount(mask));
  session.streamMask = mask;
  session.groups = 1;
  session.group[0] = {session.streams, mask, 1};
  return session;
}

// A rear session makes the history's one synchronised group of those cameras; ending the
// sessions leaves it none.
TEST_F(FrameHistoryOfTheController, SessionsBecomeTheHistorysSynchronisedGroups) {
  const sCIspCmdMultiCamSessionCreate session = Session(0x3);
  EXPECT_EQ(controller->EnableMultiCamSession(true, &session), 0);
  EXPECT_EQ(history->GroupOf(0), 0);
  EXPECT_EQ(history->GroupOf(1), 0);
  EXPECT_EQ(history->GroupOf(2), CTimeMachineTamb::kNoGroup);
  EXPECT_EQ(history->Group(0).configuredMask, 0x3u);
  uint32_t active = 0;
  history->PropertyRead(0, kTMPropertyMultiCamActive, &active);
  EXPECT_EQ(active, 1u);

  controller->activeChMask = 0x3;
  EXPECT_EQ(controller->EnableMultiCamSession(false, nullptr), 0);
  EXPECT_EQ(history->GroupOf(0), CTimeMachineTamb::kNoGroup);
  EXPECT_EQ(history->Group(0).configuredMask, 0u);
  history->PropertyRead(0, kTMPropertyMultiCamActive, &active);
  EXPECT_EQ(active, 0u);
}

}  // namespace
}  // namespace irisk
