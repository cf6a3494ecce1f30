// What the host writes for a program: the load record, whose nine descriptors point at the
// sections in shared memory, the sections as far as the firmware reads them, the process and
// procedure-call records, and the statistics buffer that a call may bring.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "tensa/abi/commands.h"

namespace tensa {

/// A region of host memory: a section, a program buffer or a call's buffer.
struct sCPemvoBufferDescriptor {
  static constexpr uint32_t kValid = 1;

  uint32_t flags;
  uint32_t bufferIndex;  // the number by which operations and calls name the buffer
  uint32_t type;         // see eCPemvoBufferType
  uint32_t reserved0[3];
  uint64_t buffer;  // as the firmware sees it; below 4 GB wherever an engine register takes it
  uint64_t size;    // bytes
  uint32_t reserved1[2];

  bool Valid() const { return (flags & kValid) != 0; }
};
ASSERT_OFFSET(sCPemvoBufferDescriptor, type, 8);
ASSERT_OFFSET(sCPemvoBufferDescriptor, buffer, 24);
ASSERT_OFFSET(sCPemvoBufferDescriptor, size, 32);
ASSERT_SIZE(sCPemvoBufferDescriptor, 48);

enum eCPemvoBufferType : uint32_t {
  kBufferInput = 0,
  kBufferOutput = 1,  // in a call: the buffer whose address the request reports as output
  kBufferIntermediate = 2,
  kBufferKernelSection = 3,
  kBufferOtherSection = 4,
  kBufferTypeMax = 5,  // the checker accepts 0 to 5 in a generic section
};

struct sCPemvoCmdProgramLoad {
  static constexpr uint32_t kSections = 9;
  /// The part that the program object copies: all but programId and the reserved word.
  static constexpr uint32_t kCopiedBytes = 444;

  sCPemvoCmdHeader header;
  sCPemvoBufferDescriptor genericSection;
  sCPemvoBufferDescriptor kernelSection;  // weights and constants
  sCPemvoBufferDescriptor textSection;    // the task descriptors
  sCPemvoBufferDescriptor operationSection;
  sCPemvoBufferDescriptor procedureSection;
  sCPemvoBufferDescriptor kernelPropSection;
  sCPemvoBufferDescriptor textPropSection;  // one entry per task descriptor
  sCPemvoBufferDescriptor opDbgSection;
  sCPemvoBufferDescriptor procPropSection;
  uint32_t programId;  // written back: the id, or kInvalidId
  uint32_t reserved;

  const sCPemvoBufferDescriptor* Sections() const { return &genericSection; }
};
ASSERT_OFFSET(sCPemvoCmdProgramLoad, genericSection, 8);
ASSERT_OFFSET(sCPemvoCmdProgramLoad, kernelSection, 56);
ASSERT_OFFSET(sCPemvoCmdProgramLoad, textSection, 104);
ASSERT_OFFSET(sCPemvoCmdProgramLoad, operationSection, 152);
ASSERT_OFFSET(sCPemvoCmdProgramLoad, procedureSection, 200);
ASSERT_OFFSET(sCPemvoCmdProgramLoad, kernelPropSection, 248);
ASSERT_OFFSET(sCPemvoCmdProgramLoad, textPropSection, 296);
ASSERT_OFFSET(sCPemvoCmdProgramLoad, opDbgSection, 344);
ASSERT_OFFSET(sCPemvoCmdProgramLoad, procPropSection, 392);
ASSERT_OFFSET(sCPemvoCmdProgramLoad, programId, 440);
ASSERT_SIZE(sCPemvoCmdProgramLoad, 448);

/// CREATE_PROCESS and TERMINATE_PROCESS.
struct sCPemvoCmdCreateProcess {
  sCPemvoCmdHeader header;
  uint32_t programId;
  uint32_t processId;  // written back by CREATE_PROCESS, read by TERMINATE_PROCESS
};
ASSERT_OFFSET(sCPemvoCmdCreateProcess, processId, 12);
ASSERT_SIZE(sCPemvoCmdCreateProcess, 16);
using sCPemvoCmdTerminateProcess = sCPemvoCmdCreateProcess;

struct sCPemvoCmdProcedureCall {
  static constexpr uint32_t kMaxBuffers = 64;
  static constexpr uint8_t kStatsBufferAttached = 1;
  /// What a call uses of the record besides its buffers.
  static constexpr uint32_t kFixedBytes = 96;

  sCPemvoCmdHeader header;
  uint32_t programId;
  uint32_t processId;
  uint32_t procedureId;
  uint32_t reserved0;
  uint32_t priority;  // 0..7, 7 the least urgent: the engine's priority is 7 - priority
  uint32_t reserved1;
  uint64_t userData;  // returned with the call's events
  uint32_t nbfOfbuffers;
  uint32_t reserved2;
  uint8_t flags;
  uint8_t reserved3[23];
  uint64_t statsBuffer;
  uint64_t statsBufferSize;
  uint64_t reserved4;
  sCPemvoBufferDescriptor buffers[kMaxBuffers];

  /// The bytes that a call with `count` buffers uses.
  static constexpr uint32_t UsedBytes(uint32_t count) {
    return kFixedBytes + count * sizeof(sCPemvoBufferDescriptor);
  }
};
ASSERT_OFFSET(sCPemvoCmdProcedureCall, procedureId, 16);
ASSERT_OFFSET(sCPemvoCmdProcedureCall, priority, 24);
ASSERT_OFFSET(sCPemvoCmdProcedureCall, userData, 32);
ASSERT_OFFSET(sCPemvoCmdProcedureCall, nbfOfbuffers, 40);
ASSERT_OFFSET(sCPemvoCmdProcedureCall, flags, 48);
ASSERT_OFFSET(sCPemvoCmdProcedureCall, statsBuffer, 72);
ASSERT_OFFSET(sCPemvoCmdProcedureCall, statsBufferSize, 80);
ASSERT_OFFSET(sCPemvoCmdProcedureCall, buffers, 96);
ASSERT_SIZE(sCPemvoCmdProcedureCall, kSharedCommandAreaBytes);

// The sections.

/// The program-wide description and its table of buffers. Programs built in firmware from task
/// lists write 1 and 16 into the first two words, which the checker reads as the engine count and
/// engine 0's core count.
struct sCPemvoCmdProgramGenericSection {
  static constexpr uint32_t kMaxBuffers = 512;
  static constexpr uint32_t kHeaderBytes = 520;
  static constexpr uint32_t kMaxEngineWords = 128;

  uint32_t maxTensaUsed;  // must be 1
  /// The engines' records, of which only engine 0's core count is the firmware's to read.
  /// Linking keeps the largest value of each word.
  union {
    uint32_t engineWords[kMaxEngineWords];
    struct {
      uint32_t nbrOfNe;  // at most 8
    } engine0;
  };
  uint32_t totalBufferNbr;             // 1 to 512
  sCPemvoBufferDescriptor buffers[1];  // totalBufferNbr of them

  static constexpr uint64_t Bytes(uint64_t buffers) { return kHeaderBytes + 48 * buffers; }
};
ASSERT_OFFSET(sCPemvoCmdProgramGenericSection, engineWords, 4);
ASSERT_OFFSET(sCPemvoCmdProgramGenericSection, totalBufferNbr, 516);
ASSERT_OFFSET(sCPemvoCmdProgramGenericSection, buffers, 520);

enum eCPemvoOperationType : uint32_t {
  kOperationEngine = 0,  // its task descriptors run on the neural engine
  kOperationTypeMax = 3,
};

struct sCPemvoCmdProgramOperationProperty {
  static constexpr uint32_t kBarEntries = 32;
  static constexpr uint32_t kBarSlots = 8;  // the engine's base-address registers

  struct sBar {
    uint32_t barIndex;     // 0..7
    uint32_t bufferIndex;  // the buffer whose address goes into that register
  };

  /// An operation whose descriptors run on the engine.
  struct sTensaOp {
    uint16_t start;          // the first task descriptor, as an index in the text-property list
    uint16_t firstTdLength;  // written by the firmware's builders
    uint16_t end;            // the last, inclusive
    uint16_t nbrOfNe;        // at most 8
    uint32_t nbrOfLocalbarSetup;
    sBar bar[kBarEntries];
  };

  uint32_t opType;
  union {
    sTensaOp tensaOp;  // opType 0
    uint8_t bytes[268];
  } data;
};
ASSERT_OFFSET(sCPemvoCmdProgramOperationProperty, data, 4);
ASSERT_OFFSET(sCPemvoCmdProgramOperationProperty, data.tensaOp.end, 8);
ASSERT_OFFSET(sCPemvoCmdProgramOperationProperty, data.tensaOp.nbrOfLocalbarSetup, 12);
ASSERT_OFFSET(sCPemvoCmdProgramOperationProperty, data.tensaOp.bar, 16);
ASSERT_SIZE(sCPemvoCmdProgramOperationProperty, 272);

struct sCPemvoCmdProgramOperationSectionListHeader {
  static constexpr uint32_t kMaxOperations = 128;

  uint32_t tot;
  sCPemvoCmdProgramOperationProperty operations[1];  // tot of them

  static constexpr uint64_t Bytes(uint64_t tot) { return 4 + 272 * tot; }
};
ASSERT_OFFSET(sCPemvoCmdProgramOperationSectionListHeader, operations, 4);

struct sCPemvoCmdProgramProcedureProperty {
  uint64_t offset;  // of the procedure's item, from the section's start
  uint64_t len;
};
ASSERT_SIZE(sCPemvoCmdProgramProcedureProperty, 16);

struct sCPemvoCmdProgramProcedureSectionListHeader {
  static constexpr uint32_t kMaxProcedures = 128;

  uint32_t tot;
  uint32_t reserved;
  sCPemvoCmdProgramProcedureProperty procedures[1];  // tot of them

  static constexpr uint64_t Bytes(uint64_t tot) { return 8 + 16 * tot; }
};
ASSERT_OFFSET(sCPemvoCmdProgramProcedureSectionListHeader, procedures, 8);

enum eCPemvoCmdProgramProcedureContentType : uint32_t {
  eCPemvoCmdProgramProcedureContentType_0 = 0,  // runs the operation its event mask names
  eCPemvoCmdProgramProcedureContentType_2 = 2,  // a list of actions; runs operation 0
};

enum eCPemvoProgramActionType : uint8_t {
  eCPemvoProgramActionType_start_operation = 0,
};

struct sCPemvoProgramEventMaskEntry {
  static constexpr uint32_t kMaxOperations = 16;

  struct sOperation {
    uint8_t actionType;
    uint8_t reserved[3];
    uint32_t argument;
    uint32_t operationIndex;
  };

  uint32_t count;
  sOperation ops[kMaxOperations];
  uint32_t reserved[3];
};
ASSERT_OFFSET(sCPemvoProgramEventMaskEntry, ops, 4);
ASSERT_SIZE(sCPemvoProgramEventMaskEntry, 208);

/// The start of a procedure's item. A type-2 item's actions follow at offset 144.
struct sCPemvoCmdProgramProcedureItem {
  struct sAction {
    uint32_t offset;  // of the action's property, from the item
    uint32_t argument;
  };

  uint32_t reserved0;
  uint32_t type;            // eCPemvoCmdProgramProcedureContentType
  uint32_t nbrOfEventMask;  // type 0: must be 1
  uint32_t reserved1[3];
  uint64_t eventMaskOffset;  // type 0: from the item to its sCPemvoProgramEventMaskEntry list
  uint32_t reserved2[27];
  uint32_t numberOfActions;  // type 2
};
ASSERT_OFFSET(sCPemvoCmdProgramProcedureItem, eventMaskOffset, 24);
ASSERT_OFFSET(sCPemvoCmdProgramProcedureItem, numberOfActions, 140);
ASSERT_SIZE(sCPemvoCmdProgramProcedureItem, 144);

struct sCPemvoCmdProgramKernelProperty {
  uint64_t reserved;
  uint64_t offset;
  uint64_t len;
};
ASSERT_SIZE(sCPemvoCmdProgramKernelProperty, 24);

struct sCPemvoCmdProgramKernelSectionListHeader {
  uint32_t tot;
  uint32_t reserved;
  sCPemvoCmdProgramKernelProperty kernels[1];  // tot of them

  static constexpr uint64_t Bytes(uint64_t tot) { return 8 + 24 * tot; }
};
ASSERT_OFFSET(sCPemvoCmdProgramKernelSectionListHeader, kernels, 8);

struct sCPemvoCmdProgramTDProperty {
  uint32_t taskId;
  uint32_t offset;  // in the text section
  uint32_t len;     // bytes
  uint32_t reserved[9];
};
ASSERT_SIZE(sCPemvoCmdProgramTDProperty, 48);

struct sCPemvoCmdProgramTDSectionListHeader {
  uint32_t tot;
  sCPemvoCmdProgramTDProperty prop[1];  // tot of them

  static constexpr uint64_t Bytes(uint64_t tot) { return 4 + 48 * tot; }
};
ASSERT_OFFSET(sCPemvoCmdProgramTDSectionListHeader, prop, 4);

// The statistics buffer that a call may bring, as the firmware fills it.

struct sCTensaStatsData {
  static constexpr uint16_t kMagic = 0x0101;
  static constexpr uint32_t kDescriptors = 1;

  uint16_t magic;
  uint16_t reserved;
  uint32_t programId;
  uint32_t processId;
  uint32_t procedureId;
  uint64_t userData;
  uint32_t priority;
  uint32_t descriptors;     // 1
  uint32_t dbgEventOffset;  // 40
  uint32_t dbgEventBytes;   // the buffer's size - 40
};
ASSERT_OFFSET(sCTensaStatsData, userData, 16);
ASSERT_OFFSET(sCTensaStatsData, dbgEventBytes, 36);
ASSERT_SIZE(sCTensaStatsData, 40);

/// At offset 40: the debug events of the call, as many as fit.
struct _sCTensaStatsDataDbgEvent {
  uint32_t totalSpace;  // records that fit
  uint32_t seen;
  uint32_t stored;
};
ASSERT_SIZE(_sCTensaStatsDataDbgEvent, 12);

struct PACKED sCTensaStatsDataDbgEventRecord {
  uint32_t tid;
  uint32_t nid;
  uint32_t type;  // bits 16-19: the event word's bits 28-31
  uint64_t tick;
};
ASSERT_OFFSET(sCTensaStatsDataDbgEventRecord, tick, 12);
ASSERT_SIZE(sCTensaStatsDataDbgEventRecord, 20);

/// The smallest statistics buffer: room for the header and no events.
inline constexpr uint64_t kStatsBufferMinimum =
    sizeof(sCTensaStatsData) + sizeof(_sCTensaStatsDataDbgEvent);

}  // namespace tensa
