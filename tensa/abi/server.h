// The protocol between irisk's neural-engine client and tensa's program server, carried as
// sub-packets on endpoint 0, service access point 0 of the media bus. Buffer 0 of every request is
// the client's program buffer.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "tensa/abi/program.h"

namespace tensa {

/// The built-in networks, by id.
inline constexpr uint32_t TENSA_NET_YQ352_FD2D = 0;
inline constexpr uint32_t TENSA_NET_TOT = 23;

enum eTensaSubPacketCommand : uint16_t {
  kSubPacketDescription = 0,
  kSubPacketLoad = 1,
  kSubPacketUnload = 2,
  kSubPacketProcedureCall = 3,
  kSubPacketDescriptionReply = 4,
  kSubPacketLoadReply = 5,
  kSubPacketUnloadReply = 6,
  kSubPacketProcedureCallDone = 7,
  kSubPacketDescription2 = 8,
  kSubPacketLoad2 = 9,
  kSubPacketUnload2 = 10,
  CTENSA_SUB_PACKET_CMD_PROCEDURE_CALL = 11,
};

/// Fields not named here come back unchanged in the reply.
struct sTensaSubPacket {
  static constexpr uint32_t kMaxSize = 68;
  static constexpr uint32_t kRequestSize = 48;
  static constexpr uint32_t kCallSize = 64;

  uint16_t zero;
  uint16_t cmd;
  uint32_t userId;  // the client matches replies by it
  uint32_t size;    // as the client states it
  uint32_t reserved0[7];
  uint32_t builtinProgramId;
  uint32_t callTag;  // calls: the caller's, carried back in the completion
  /// Completions, while tensa's property 0x10AA asks: (samples << 16) | the light checksum of the
  /// call's output, one 32-bit word in every 8, at most 512; 0 otherwise.
  uint32_t outputCheck;
  uint32_t reserved1;
  uint8_t procedureId;
  uint8_t reserved2[7];
};
ASSERT_OFFSET(sTensaSubPacket, size, 8);
ASSERT_OFFSET(sTensaSubPacket, builtinProgramId, 40);
ASSERT_OFFSET(sTensaSubPacket, callTag, 44);
ASSERT_OFFSET(sTensaSubPacket, outputCheck, 48);
ASSERT_OFFSET(sTensaSubPacket, procedureId, 56);
ASSERT_SIZE(sTensaSubPacket, 64);

struct sTensaProgramContext {
  uint32_t programId;  // both kInvalidId once unloaded
  uint32_t processId;
};
ASSERT_SIZE(sTensaProgramContext, 8);

/// Buffer 0 of a version-1 request: the description, then the context.
struct sTensaProgramDescription {
  static constexpr uint32_t kMaxIoBuffers = 63;

  uint32_t numIoBuffers;
  uint32_t zero;
  sCPemvoBufferDescriptor buffers[64];
  uint32_t programVersion;
  uint32_t reserved[33];
};
ASSERT_OFFSET(sTensaProgramDescription, programVersion, 3080);
ASSERT_SIZE(sTensaProgramDescription, 3216);

struct sTensaProcedureDescription {
  static constexpr uint32_t kMaxIoBuffers = 64;

  uint32_t numIoBuffers;
  uint32_t zero;
  sCPemvoBufferDescriptor buffers[kMaxIoBuffers];
};
ASSERT_SIZE(sTensaProcedureDescription, 3080);

/// Buffer 0 of a version-2 request.
struct sTensaProgramDescription2 {
  static constexpr uint32_t kMaxProcedures = 16;

  uint32_t numProcedures;
  uint32_t zero;
  sTensaProcedureDescription procedures[kMaxProcedures];
  uint32_t programVersion;
  uint32_t reserved[33];
};
ASSERT_OFFSET(sTensaProgramDescription2, procedures, 8);
ASSERT_OFFSET(sTensaProgramDescription2, programVersion, 49288);
ASSERT_SIZE(sTensaProgramDescription2, 49424);

/// A call's buffers as they arrived, kept until its completion, which carries it back.
struct sTensaIpcProgramCallParam {
  static constexpr uint32_t kMaxBuffers = 8;

  uint32_t bufNbr;  // buffer 0 and the I/O buffers
  uint32_t zero;
  uint64_t bufAddr[kMaxBuffers];
  uint64_t bufSize[kMaxBuffers];
  uint32_t bufHandle[kMaxBuffers];  // the media bus's item index of each buffer
  uint8_t subPacket[sTensaSubPacket::kCallSize];
};
ASSERT_OFFSET(sTensaIpcProgramCallParam, bufSize, 72);
ASSERT_OFFSET(sTensaIpcProgramCallParam, bufHandle, 136);
ASSERT_OFFSET(sTensaIpcProgramCallParam, subPacket, 168);
ASSERT_SIZE(sTensaIpcProgramCallParam, 232);

}  // namespace tensa
