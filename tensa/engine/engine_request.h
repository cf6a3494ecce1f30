// An engine request: one procedure call of one process, as a client hands it to the execution loop
// and the loop hands it back with each event. The loop keeps its own copy, so a client may build
// the request on its stack.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "tensa/abi/engine_registers.h"
#include "tensa/abi/task_descriptor.h"

namespace tensa {

/// The part that the task-manager driver reads when it enqueues the request.
struct sTensaEngineRequest {
  uint64_t reserved[2];
  uint64_t tdAddress;     // the process's copy of the head TD
  uint32_t textSize;      // of the program's text section
  uint32_t firstTdBytes;  // the head TD's length
  uint32_t totTdNbr;      // TDs in the operation, at most 0xFFFF
  uint32_t bars[engine::kBars];
};
ASSERT_OFFSET(sTensaEngineRequest, tdAddress, 16);
ASSERT_OFFSET(sTensaEngineRequest, textSize, 24);
ASSERT_OFFSET(sTensaEngineRequest, firstTdBytes, 28);
ASSERT_OFFSET(sTensaEngineRequest, totTdNbr, 32);
ASSERT_OFFSET(sTensaEngineRequest, bars, 36);

enum eEngineRequestCallBackEvent : uint32_t {
  kEngineRequestStarted = 0,  // pushed to the hardware
  kEngineRequestCompleted = 1,
  kEngineRequestAborted = 2,
  kEngineRequestReset = 3,  // the extra argument is the list of the 16 running requests
  kEngineRequestDumpPoint = 4,
  kEngineRequestEvents = 5,
};

struct _sEngineRequest;

/// Called on the execution loop's task.
using EngineCallback = void (*)(_sEngineRequest* request, eEngineRequestCallBackEvent event,
                                void* extra);
/// A caller inside the firmware that is told of its call's end.
using CompletionCallback = void (*)(uint32_t programId, uint32_t processId, uint32_t procedureId,
                                    uint64_t userData, uint32_t event, void* context,
                                    void* argument);

enum eRequestReport : uint32_t {
  kReportStart = 1,
  kReportEnd = 2,
  kReportOutputCrc = 4,
};

enum eRequestCallbackKind : uint32_t {
  kCallbackNone = 0,
  kCallbackCompletion = 5,
};

/// Zeroed before it is built.
struct _sEngineRequest {
  static constexpr uint32_t kMaxRequests = 32;  // per process: maxProcTdSection
  static constexpr uint32_t kBindEntries = 32;
  static constexpr uint64_t kNoResult = ~uint64_t{0};

  struct sBind {
    uint32_t bufferIndex;  // -1 past the call's buffers
    uint32_t reserved;
    uint64_t baseAddr;
  };

  uint32_t id;  // the request's slot in its process
  void* owner;  // the program manager
  sTensaEngineRequest hwSetInfo;
  uint32_t dbgEventMode;  // the debug-events manager's print type
  void* dbgEventArea;     // in the call's statistics buffer, or null
  uint32_t dbgEventCount[TENSA_TM_EVENT_MAX];
  uint32_t dbgEventFirstTid[TENSA_TM_EVENT_MAX];
  uint64_t userData;
  uint32_t programId;
  uint32_t processId;
  uint32_t procedureId;
  uint32_t priority;  // the engine's: 0..7, 7 the most urgent
  uint32_t dumpIndex;
  uint32_t callbackKind;  // eRequestCallbackKind
  /// For kCallbackCompletion: 1, the callback, its context and its argument.
  uint64_t userWord;
  CompletionCallback completion;
  void* context;
  void* argument;
  uint64_t result;
  uint32_t report;  // eRequestReport
  uint64_t outputBuffer;
  uint32_t outputSize;
  uint32_t outputIndex;
  void* statsBuffer;  // when it was wired for this request
  uint32_t statsSize;
  sBind bindTable[kBindEntries];
  EngineCallback callback;
};

}  // namespace tensa
