// What irisk keeps of a network on tensa, and the records through which its detector filters
// describe one and call it. The wire records themselves are tensa's (tensa/abi/server.h).
//
// Every request for a program carries that program's slot memory as buffer 0: tensa writes the
// description into its first bytes and the program context after it, and reads both back when it
// runs a call.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "tensa/abi/server.h"

namespace irisk {

using tensa::sTensaIpcProgramCallParam;
using tensa::sTensaProcedureDescription;
/// One procedure of a description: its I/O buffers.
using sTensaProcedureDesc = tensa::sTensaProcedureDescription;
using tensa::sTensaProgramDescription2;
using tensa::sTensaSubPacket;
/// One I/O buffer of a procedure; its `type` is the kind that says which of the caller's buffers
/// it is.
using sTensaIoBufferDesc = tensa::sCPemvoBufferDescriptor;

/// irisk keeps a program slot for each of these; tensa serves the first 23.
inline constexpr uint32_t kTensaBuiltinPrograms = 25;
/// A call carries buffer 0 and at most seven I/O buffers.
inline constexpr uint32_t kTensaMaxCallIoBuffers = sTensaIpcProgramCallParam::kMaxBuffers - 1;
/// I/O-buffer kinds that a description may give; kinds 0, 1 and 2 are placed by the network stage.
inline constexpr uint32_t kTensaIoBufferKinds = 6;

/// Sub-packet commands of the current protocol; 0 to 3 belong to an older description format
/// that irisk neither sends nor accepts.
enum eTensaSubPacketCmd : uint16_t {
  kTensaDescriptionDone = 4,
  kTensaLoadDone = 5,
  kTensaUnloadDone = 6,
  kTensaProcedureDone = 7,
  kTensaGetDescription = 8,
  kTensaLoadProgram = 9,
  kTensaUnloadProgram = 10,
  kTensaCallProcedure = 11,
};

/// tensa's handle of a loaded program as irisk holds it; tensa writes its first two words.
struct sTensaProgramContext {
  int32_t programId;  // both all-ones before a load
  int32_t processId;
  uint8_t reserved[128];
};
ASSERT_SIZE(sTensaProgramContext, 136);

/// The shared area of one program slot.
struct sTensaSlotMemory {
  sTensaProgramDescription2 description;  // written by tensa on a description request
  sTensaProgramContext context;           // written by tensa on a load
};
ASSERT_OFFSET(sTensaSlotMemory, context, 49424);
ASSERT_SIZE(sTensaSlotMemory, 49560);

/// The version word that irisk requires of each built-in network; 0 where it requires none.
struct kTensaModelContracts {
  static constexpr uint32_t versions[kTensaBuiltinPrograms] = {
      0x020D0000, 0,          0x020A0000, 0x010A0000, 0x01070002, 0x01020000, 0x01020000,
      0x01010703, 0x01020000, 0x01080700, 0x01030700, 0x01030700, 0x01010703, 0x01040000,
      0x01010500, 0,          0,          0,          0,          0,          0,
      0,          0,          0,          0};
};

/// One block of IPC shared memory.
struct CTensaSharedMemoryHandle {
  uint64_t address;
  uint64_t size;
  uint32_t handle;  // the media bus's item index of the block
};

/// One network as a filter holds it.
struct CTensaModelInfo {
  uint16_t builtinProgramId;
  uint16_t modelFlags;  // the owning filter's own bits
  uint32_t userId;      // the client user under which the filter registers
  sTensaProgramDescription2 desc;
  sTensaProgramContext ctx;  // its first 8 bytes set to all-ones by the owner before the load
  uint64_t maxIoSize0;       // the largest I/O buffer of kind 0 over all procedures
  uint64_t maxIoSize2;
  uint64_t maxIoSize1;
};

/// Whether a description from tensa can be used as it stands: at most 16 procedures, at most 64
/// I/O buffers a procedure and kinds below 6, so that nothing indexes past its arrays, and at
/// most seven I/O buffers in each procedure that irisk calls (`calledProcedures`, a bit each),
/// each of which exists.
bool TensaDescriptionUsable(const sTensaProgramDescription2& description,
                            uint32_t calledProcedures);

/// Writes the largest I/O buffer of kinds 0, 2 and 1 over all procedures into the model's
/// `maxIoSize0`, `maxIoSize2` and `maxIoSize1`; of an unusable one only what lies in bounds.
/// `level` selects
/// no further output.
void InfoProgramDesc(const sTensaProgramDescription2& description, CTensaModelInfo& modelInfo,
                     int level);

}  // namespace irisk
