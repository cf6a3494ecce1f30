// How the firmware tells the host that a command has finished, and that it is still alive.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "vexo/abi/command_ids.h"
#include "vexo/abi/types.h"

namespace vexo {

/// The host must return each notification before the next one is sent.
struct sCVexoNotification {
  uint32_t message;  // the framework's
  eCVexoCmdID id;
  uint16_t status;  // 0
  uint32_t client_id;
  uint32_t reserved0[2];
  uint32_t hostWord;  // of the command that has finished
  uint32_t reserved1[6];
  VEXO_FW_ERROR error;
  uint32_t reserved2;
};
ASSERT_OFFSET(sCVexoNotification, hostWord, 20);
ASSERT_OFFSET(sCVexoNotification, error, 48);
ASSERT_SIZE(sCVexoNotification, 56);

struct sCVexoSliceDoneNotification {
  sCVexoNotification header;
  uint32_t sliceNumber;
  uint32_t reserved;
};
ASSERT_SIZE(sCVexoSliceDoneNotification, 64);

union uCVexoNotification {
  sCVexoNotification done;
  sCVexoSliceDoneNotification sliceDone;
  uint8_t room[256];
};
ASSERT_SIZE(uCVexoNotification, 256);

/// A scratch register counts seconds in its low bits and flags stages that have stopped moving.
inline constexpr uint32_t kHeartBeatScratchRegister = 7;
inline constexpr uint32_t kHeartBeatCounterMask = 0x00FFFFFF;
inline constexpr uint32_t kHeartBeatLrmeHang = 0x01u << 24;
inline constexpr uint32_t kHeartBeatPipeHang = 0x04u << 24;
inline constexpr uint32_t kHeartBeatTranscodeHang = 0x08u << 24;

}  // namespace vexo
