// One client's queue of commands. With the firmware's rate control the queue puts each reference
// frame ahead of the B frames that are shown before it, and holds those back until it has come.
// Only the flow controller's task touches it.
#pragma once

#include <cstdint>

#include "vexo/abi/command_ids.h"
#include "vexo/abi/commands.h"
#include "vexo/abi/types.h"

namespace vexo {

/// What the frame-type decision said of an encode command, and what the queue learns of it.
struct FrameInfo {
  FrameInfo() = default;
  FrameInfo(uint32_t word0, uint32_t word1, uint32_t isLastPInGop)
      : word0(word0), word1(word1), isLastPInGop(isLastPInGop) {}

  uint32_t word0 = 0;
  uint32_t word1 = 0;  // the B frame's reorder level; lower goes first
  uint32_t isLastPInGop = 0;
  uint32_t frameNumber = 0;
  eFrameType frameType = kFrameI;
  uint32_t lastFrame = 0;  // a B frame made the stream's last reference
};

struct Command {
  uint32_t sequence;  // the flow controller's count of commands when it came
  eCVexoCmdID cmdID;
  void* pCmd;
  bool ready;
  FrameInfo frameInfo;
};

constexpr bool IsEncodeCmdID(eCVexoCmdID id) {
  return id == CVEXO_CMD_AVC_ENCODE || id == CVEXO_CMD_HEVC_ENCODE;
}

class CommandQueue {
 public:
  static constexpr uint32_t kSlots = 64;

  CommandQueue(uint32_t clientId, VEXO_VIDEO_CODEC_TYPE codec) : clientId(clientId), codec(codec) {}

  /// False when the queue is full. An encode command needs its `frameInfo`.
  bool Enqueue(eCVexoCmdID cmdID, uint32_t sequence, void* pCmd, const FrameInfo* frameInfo);
  /// Makes the frame the last reference if it is a queued B frame.
  void Complete(uint32_t frameNumber);
  /// After the reference frame `frameNumber` was dropped.
  void RestoreLastNonBFrameNumber(uint32_t frameNumber);

  bool IsEmpty() const { return write_ == read_; }
  const Command& Head() const { return slots_[read_ % kSlots]; }
  /// Takes the head out. The queue must not be empty.
  Command Take();

  uint32_t clientId;
  VEXO_VIDEO_CODEC_TYPE codec;
  int32_t priority = 0;
  _E_VEXO_WorkMode workMode = kWorkModeNormal;
  bool m_useFirmwareRC = false;

 private:
  Command& Slot(uint32_t index) { return slots_[index % kSlots]; }
  void ReorderFrames(uint32_t newIndex);
  /// Where the B frames of one group wait for each other and for the reference that follows.
  bool PassesOver(const Command& queued, const Command& arriving, uint32_t lastNonB) const;

  uint32_t write_ = 0;
  uint32_t read_ = 0;  // both free-running
  uint32_t lastNonBFrameNumber_ = 0;
  uint32_t previousLastNonBFrameNumber_ = 0;
  Command slots_[kSlots] = {};
};

/// Picks the queue whose head goes next: an overdue head, oldest first, or else the ready head of
/// the most urgent client, oldest first. -1 when no head may go. Null queues are skipped.
/// `nowMs` is the firmware's time base in milliseconds.
int SelectQueue(CommandQueue* const* queues, uint32_t count, uint64_t nowMs);

}  // namespace vexo
