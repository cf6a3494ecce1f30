// What both capture wrappers send themselves from other tasks, and how their task reads it: the
// wrapper commands and their argument records. A sender waits until the wrapper's task has run
// the command; the first word of each record is the camera (or channel) it is for.
#pragma once

#include <cstdint>

#include "irisk/abi/multicam_session.h"
#include "irisk/bases/CCommandProxy.h"
#include "vrm/io/CIOObject.h"

namespace irisk::capture_group {

inline constexpr int32_t kCmdBindInput = -75;
inline constexpr int32_t kCmdBindBufferPool = -76;
inline constexpr int32_t kCmdBindOutput = -77;
inline constexpr int32_t kCmdWaitForStart = -78;
inline constexpr int32_t kCmdSessionStatus = -79;
inline constexpr int32_t kCmdMultiCamZoom = 97;

struct sPinBinding {
  uint64_t index;
  uint64_t port;
  void* object;
};

struct sStatusArgs {
  sCIspCmdMultiCamSessionStatus* status;
};

/// The arguments of a record that the task took.
template <typename Args>
Args& ArgsOf(void* arguments) {
  return static_cast<sChannelCommand<Args>*>(arguments)->args;
}

/// Binds pin `index` of port `port` of `camera` to `object` (a pipe or a pool) and waits.
inline int BindSend(vrm::CIOObject& wrapper, int32_t code, uint64_t camera, uint64_t port,
                    uint64_t index, void* object) {
  return wrapper.CmdSend(code, sChannelCommand<sPinBinding>{camera, 1, 0, {index, port, object}},
                         vrm::kForever);
}

inline int StartWaitSend(vrm::CIOObject& wrapper, uint64_t camera) {
  return wrapper.CmdSend(kCmdWaitForStart, sChannelCommand<sNoArguments>{camera, 1, 0},
                         vrm::kForever);
}

inline int SessionStatusSend(vrm::CIOObject& wrapper, sCIspCmdMultiCamSessionStatus* status) {
  return wrapper.CmdSend(kCmdSessionStatus, sChannelCommand<sStatusArgs>{0, 1, 0, {status}},
                         vrm::kForever);
}

}  // namespace irisk::capture_group
