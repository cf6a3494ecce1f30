// The base layer's frame-history commands: depth, capture from the history, the delayed frame,
// suspension, the range of held time stamps and the skipping ratio's enqueueing.

#include <algorithm>

#include "irisk/abi/channel_commands.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/flow/history/CTimeMachine.h"

namespace irisk {
namespace {

constexpr uint32_t kGroupBits = 0xFFFF0000;  // bit 31 and the group's still mask
constexpr uint32_t kBracketingNone = 0xFFFFFFFF;
constexpr uint32_t kBracketingCapture = 1u << 17;
constexpr uint32_t kEnqueueRatio = 2;  // below it every frame enters the history

/// `CISP_CMD_CH_TIMEMACHINE_CAPTURE_NOW` as the host lays it out.
struct sCIspCmdChTimeMachineCapture {
  sCIspCmdChHeader header;
  uint16_t retain;
  uint16_t count;  // 0 to 8
  uint16_t mode;
  uint16_t reserved;
  uint32_t timeLow;
  uint32_t timeHigh;
  uint16_t type;
  struct {
    uint8_t index;
    uint8_t frameType;
  } frame[kSnapShotFrames];
};
ASSERT_OFFSET(sCIspCmdChTimeMachineCapture, retain, 0x0C);
ASSERT_OFFSET(sCIspCmdChTimeMachineCapture, mode, 0x10);
ASSERT_OFFSET(sCIspCmdChTimeMachineCapture, timeLow, 0x14);
ASSERT_OFFSET(sCIspCmdChTimeMachineCapture, type, 0x1C);
ASSERT_OFFSET(sCIspCmdChTimeMachineCapture, frame, 0x1E);

struct sCIspCmdChPtsRange {
  sCIspCmdChHeader header;
  uint32_t first[2];  // u64 at +0x0C, as two words
  uint32_t last[2];
};
ASSERT_OFFSET(sCIspCmdChPtsRange, last, 0x14);

}  // namespace

int CDSControllerBase::TimeMachineDepthSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChHalfPair>();
  const int result =
      timeMachine->DepthSet(static_cast<uint32_t>(info->channel), message.first, message.second);
  Print("[%s] CH = 0x%x   Time Machine Depth Set [%u %u] %s\n", Name(), ChannelWordOf(call),
        message.first, message.second, TraceOutcome(result));
  return result;
}

int CDSControllerBase::TimeMachineCaptureNowCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChTimeMachineCapture>();
  // More frames than the history's request holds, or than the message carries, are refused.
  const uint32_t room =
      (call.Extent() - offsetof(sCIspCmdChTimeMachineCapture, frame)) / sizeof(message.frame[0]);
  if (message.count > kSnapShotFrames || message.count > room) {
    info->bracketingMode = -1;
    return -1;
  }
  const auto bracketing = static_cast<uint32_t>(static_cast<int32_t>(info->bracketingMode));
  sTimeMachineSnapShot request{};
  request.retain = message.retain;
  request.count = message.count;
  request.selectionType = message.mode;
  request.presentationTime = uint64_t{message.timeHigh} << 32 | message.timeLow;
  request.bracketingMode = bracketing;
  request.captureTag = bracketing != kBracketingNone ? kBracketingCapture : 0;
  request.listMode = message.type;
  for (uint32_t i = 0; i < message.count; ++i) {
    request.queueIndices[i] = static_cast<int8_t>(message.frame[i].index);
    request.frameTypes[i] = message.frame[i].frameType;
  }
  const uint32_t word = (ChannelWordOf(call) & kGroupBits) | static_cast<uint32_t>(info->channel);
  const int result = timeMachine->SnapShot(word, &request);
  info->bracketingMode = -1;
  Print("[%s] CH = 0x%x TM retain %u Frames %u mode %u type %u %s\n", Name(), ChannelWordOf(call),
        message.retain, message.count, message.mode, message.type, TraceOutcome(result));
  return result;
}

int CDSControllerBase::TimeMachineAttachOldFrameCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const uint16_t value = call.Message<sCIspCmdChHalfPair>().first;
  const int result = timeMachine->PropertyWrite(static_cast<uint32_t>(info->channel),
                                                kTMPropertyDelayedFrame, value);
  Print("[%s] CH = 0x%x   Time Machine Attach Raw/Meta  [%u] %s\n", Name(), ChannelWordOf(call),
        value, TraceOutcome(result));
  return result;
}

int CDSControllerBase::TimeMachineSuspendQueueCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const uint16_t value = call.Message<sCIspCmdChHalfPair>().first;
  const int result = timeMachine->SuspendQueue(static_cast<uint32_t>(info->channel), value);
  Print("[%s] CH = 0x%x   Time Machine Suspend Queue [%u] %s\n", Name(), ChannelWordOf(call), value,
        TraceOutcome(result));
  return result;
}

int CDSControllerBase::TimeMachinePtsRangeGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  uint64_t first = 0;
  uint64_t last = 0;
  const int result = timeMachine->PTSRangeGet(static_cast<uint32_t>(info->channel), &first, &last);
  auto& reply = call.Message<sCIspCmdChPtsRange>();
  reply.first[0] = static_cast<uint32_t>(first);
  reply.first[1] = static_cast<uint32_t>(first >> 32);
  reply.last[0] = static_cast<uint32_t>(last);
  reply.last[1] = static_cast<uint32_t>(last >> 32);
  return result;
}

int CDSControllerBase::MinFrameSkippingRatioCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const uint32_t ratio = call.Message<sCIspCmdChWord>().value;
  info->streamDecimation = ratio;
  timeMachine->EnqueueFrameEnable(static_cast<uint32_t>(info->channel), ratio < kEnqueueRatio,
                                  (ChannelWordOf(call) >> 31) != 0);
  Print("[%s] CH = 0x%x Min Frame Skipping Ratio Master [%u] %s\n", Name(), ChannelWordOf(call),
        ratio, TraceOutcome(0));
  return 0;
}

}  // namespace irisk
