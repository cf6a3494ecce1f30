// What the capture core keeps of its commands: how the dispatch takes each one and the record of
// a deferred execution, the queues and pools that hold those executions until they run, and the
// deferred commands that wait for a boot, a preparation or a stop, each answered alone. All of it
// is used on the serving task.

#pragma once

#include <cstdint>

#include "vrm/io/sCIOObjectCmd.h"

namespace vrm {
class CMsgQueue;
class CPool;
}  // namespace vrm

namespace irisk {

class CImageCaptureCore;

/// The capture core's command state; the core takes it in as a base.
struct sCaptureCoreCommandState {
  // Command dispatch. Each command is answered at once, acknowledged with no effect, or turned
  // into a deferred execution that runs now or waits for the trigger (command 0).
  enum eCmdKind : uint8_t { kCmdImmediate, kCmdNone, kCmdDeferred };
  static constexpr uint64_t kCmdPayloadMax = 184;
  static constexpr uint64_t kCmdHeldMax = 8;
  using CmdHandler = int (CImageCaptureCore::*)(uint64_t length, uint8_t* record,
                                                vrm::sDeferredCmd& command);
  /// A deferred execution: the command's record, its handler and, for a command answered by its
  /// handler, the handle of that one command.
  struct sCmdBlock {
    CmdHandler handler;
    vrm::sDeferredCmd command;
    uint8_t record[kCmdPayloadMax];
  };

 protected:
  // The deferred commands, each answered alone.
  static constexpr int kStopWaiters = 4;
  vrm::sDeferredCmd stopCommands_[kStopWaiters];
  vrm::sDeferredCmd preparedCommand_;  // a streaming start waiting for the preparation
  static constexpr int kBootWaiters = 4;
  vrm::sDeferredCmd bootWaiters_[kBootWaiters];
  vrm::sDeferredCmd prepWaiters_[kBootWaiters];
  // The queues of deferred executions, and the pools of their entries.
  vrm::CPool* commandPool_ = nullptr;
  vrm::CMsgQueue* commandQueues_[2] = {};
  vrm::CPool* commandSetPool_ = nullptr;
};

}  // namespace irisk
