#include "vexo/queue/CommandQueue.h"

#include <algorithm>

#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace vexo {
namespace {

/// Frame numbers wrap; a positive difference means later.
int32_t Difference(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

sPictureInfo& PictureOf(eCVexoCmdID cmdID, void* pCmd) {
  return cmdID == CVEXO_CMD_AVC_ENCODE
             ? static_cast<sCVexoCmdAvcEncode*>(pCmd)->picParams.sFrameInfo
             : static_cast<sCVexoCmdHevcEncode*>(pCmd)->picParams.sFrameInfo;
}

bool IsEncodedB(const Command& command) {
  return IsEncodeCmdID(command.cmdID) && IsBFrame(command.frameInfo.frameType);
}

}  // namespace

bool CommandQueue::Enqueue(eCVexoCmdID cmdID, uint32_t sequence, void* pCmd,
                           const FrameInfo* frameInfo) {
  if (write_ - read_ >= kSlots) {
    vrm::CLogger::Print("Enqueue failed: queue is full\n");
    return false;
  }
  const uint32_t index = write_++;
  Command& command = Slot(index);
  command = {.sequence = sequence, .cmdID = cmdID, .pCmd = pCmd, .ready = true, .frameInfo = {}};
  if (IsEncodeCmdID(cmdID)) {
    VRM_ASSERT(frameInfo);
    const sPictureInfo& picture = PictureOf(cmdID, pCmd);
    command.frameInfo = *frameInfo;
    command.frameInfo.frameNumber = picture.frameNumber;
    command.frameInfo.frameType = picture.frameType;
    if (m_useFirmwareRC) {
      command.ready = !IsBFrame(picture.frameType);
      ReorderFrames(index);
    }
  } else if (cmdID == CVEXO_CMD_LRME_STANDALONE) {
    const sPictureInfo& picture = PictureOf(CVEXO_CMD_HEVC_ENCODE, pCmd);
    command.frameInfo.frameNumber = picture.frameNumber;
    command.frameInfo.frameType = picture.frameType;
  }
  return true;
}

bool CommandQueue::PassesOver(const Command& queued, const Command& arriving,
                              uint32_t lastNonB) const {
  if (!IsBFrame(queued.frameInfo.frameType) ||
      Difference(queued.frameInfo.frameNumber, lastNonB) <= 0) {
    return false;
  }
  return !IsBFrame(arriving.frameInfo.frameType) ||
         queued.frameInfo.word1 > arriving.frameInfo.word1;
}

void CommandQueue::ReorderFrames(uint32_t newIndex) {
  const Command arriving = Slot(newIndex);
  VRM_ASSERT_TEXT(IsEncodeCmdID(arriving.cmdID), "command && IsEncodeCmdID(command->cmdID)");
  VRM_ASSERT(m_useFirmwareRC);
  const uint32_t lastNonB = lastNonBFrameNumber_;
  const bool reference = !IsBFrame(arriving.frameInfo.frameType);
  if (reference) {
    previousLastNonBFrameNumber_ = lastNonB;
    lastNonBFrameNumber_ = arriving.frameInfo.frameNumber;
  }
  uint32_t position = newIndex;
  while (position != read_ && IsEncodeCmdID(Slot(position - 1).cmdID) &&
         PassesOver(Slot(position - 1), arriving, lastNonB)) {
    Slot(position) = Slot(position - 1);
    --position;
  }
  Slot(position) = arriving;
  if (!reference) {
    return;
  }
  for (uint32_t index = position; index != write_; ++index) {
    Command& command = Slot(index);
    if (IsEncodedB(command) &&
        Difference(command.frameInfo.frameNumber, lastNonBFrameNumber_) <= 0) {
      command.ready = true;
    }
  }
}

void CommandQueue::Complete(uint32_t frameNumber) {
  if (IsEmpty() || !m_useFirmwareRC) {
    return;
  }
  for (uint32_t index = write_; index-- != read_;) {
    Command& command = Slot(index);
    if (!IsEncodeCmdID(command.cmdID) || command.frameInfo.frameNumber != frameNumber) {
      continue;
    }
    if (IsBFrame(command.frameInfo.frameType)) {
      command.frameInfo = {0, 0, 1};
      command.frameInfo.frameNumber = frameNumber;
      command.frameInfo.frameType = kFrameP;
      command.frameInfo.lastFrame = 1;
      PictureOf(command.cmdID, command.pCmd).frameType = kFrameP;
      command.ready = true;
      ReorderFrames(index);
    }
    return;
  }
}

void CommandQueue::RestoreLastNonBFrameNumber(uint32_t frameNumber) {
  if (IsEmpty()) {
    return;
  }
  if (Difference(frameNumber, lastNonBFrameNumber_) >= 0) {
    lastNonBFrameNumber_ = previousLastNonBFrameNumber_;
    return;
  }
  uint32_t smallest = frameNumber;
  for (uint32_t index = read_; index != write_; ++index) {
    const Command& command = Slot(index);
    if (IsEncodedB(command) && Difference(command.frameInfo.frameNumber, smallest) < 0) {
      smallest = command.frameInfo.frameNumber;
    }
  }
  lastNonBFrameNumber_ = smallest - 1;
}

Command CommandQueue::Take() {
  VRM_ASSERT(!IsEmpty());
  return Slot(read_++);
}

int SelectQueue(CommandQueue* const* queues, uint32_t count, uint64_t nowMs) {
  int byPriority = -1;
  int overdue = -1;
  for (uint32_t index = 0; index < count; ++index) {
    const CommandQueue* queue = queues[index];
    if (queue == nullptr || queue->IsEmpty()) {
      continue;
    }
    const Command& head = queue->Head();
    if (!head.ready || (queue->workMode != kWorkModeNormal && IsEncodeCmdID(head.cmdID))) {
      continue;
    }
    const auto older = [&](int other) {
      return Difference(head.sequence, queues[other]->Head().sequence) < 0;
    };
    if (byPriority < 0 || queue->priority > queues[byPriority]->priority ||
        (queue->priority == queues[byPriority]->priority && older(byPriority))) {
      byPriority = static_cast<int>(index);
    }
    VRM_ASSERT_TEXT(head.pCmd != nullptr, "cmd");
    const auto& header = *static_cast<const sCVexoCmdHeader*>(head.pCmd);
    if (header.submitTimeMs + header.latencyBudgetMs < nowMs && (overdue < 0 || older(overdue))) {
      overdue = static_cast<int>(index);
    }
  }
  return overdue >= 0 ? overdue : byPriority;
}

}  // namespace vexo
