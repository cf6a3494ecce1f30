// Procedure calls: the engine request that a call becomes, its submission to the execution loop,
// and what the manager does as the loop reports the request's start, end or abort, or the
// engine's reset.

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "base/address.h"
#include "tensa/abi/server.h"
#include "tensa/checker/checker.h"
#include "tensa/debug/CTraceBuffer.h"
#include "tensa/engine/CTensaEngineExeLoop.h"
#include "tensa/program/CTensaProgramInfo.h"
#include "tensa/program/CTensaProgramManagerVorn.h"
#include "tensa/program/invariant.h"
#include "tensa/rpc/CRPCClient.h"
#include "vrm/bsp/mmu.h"
#include "vrm/bsp/processor.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"
#include "vrm/mmu/CMMU.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm/util/checksums.h"

namespace tensa {
namespace {

/// A call's priority 0 is the most urgent, the engine's 7.
constexpr uint8_t priorityMapping[] = {7, 6, 5, 4, 3, 2, 1, 0};
/// The light checksum of an output: at most this many words, one in kCrcStep.
constexpr size_t kCrcSamples = 512;
constexpr size_t kCrcStep = 8;
/// The call types that direct submission runs.
constexpr uint32_t kDirectCallTypes[] = {0, 3};
/// The three per-TD debug events, reported to the host as 0, 1 and 2.
constexpr eTensaTmEvent kReportedDebugEvents[] = {TENSA_TM_EVENT_TD_0, TENSA_TM_EVENT_TD_1,
                                                  TENSA_TM_EVENT_TD_2};

// Bars hold 32 bits, so an address has to fit in its low half: 0xFFFFFFFF passes and 0x100000000
// does not.
bool Below4G(uint64_t address) { return (address >> 32) == 0; }

/// Wires host memory for the firmware's own access; 0 on success.
int Wire(uint64_t address, uint64_t size) {
  return vrm::CMMU::instance->WireShared(base::ToPointer<void>(address), size, 0, 0, false);
}
// Each successful Wire needs one Unwire of the same range. ClearOutputs and OutputChecksum pair
// the two within one call, while a statistics buffer stays wired from PrepareStatsBuffer until
// UnwireStatsBuffer.
void Unwire(uint64_t address, uint64_t size) {
  vrm::CMMU::instance->UnwireShared(base::ToPointer<void>(address), size, 0, 0);
}
// This only gives the firmware's address for the host memory. The methods below Wire the range
// before they touch anything through the pointer.
uint8_t* Window(uint64_t address) {
  return base::ToPointer<uint8_t>(vrm::BSP_SHARED_CACHED_VIRTUAL_VP(address));
}

}  // namespace

void CTensaProgramManager::TracePost(uint32_t code, uint32_t a, uint32_t b, uint32_t c,
                                     uint32_t d) const {
  // Without an RPC client the trace is dropped silently. The codes come in pairs for entry and
  // exit: 26 and 27 for RunProc, 28 and 29 for RunProc2, 30 and 31 for Callback.
  if (CRPCClient::instance != nullptr) {
    CRPCClient::instance->TracePost2Host(2, code, a, b, c, d);
  }
}

void CTensaProgramManager::Trace(const char* format, ...) const {
  // The test comes before the argument list is opened, so a call with tracing off costs little
  // more than its arguments.
  if ((debugLevel_ & kTraceToBuffer) == 0 || CTraceBuffer::instance == nullptr) {
    return;
  }
  va_list arguments;
  va_start(arguments, format);
  CTraceBuffer::instance->addItemV(debugLevel_, format, arguments);
  va_end(arguments);
}

void CTensaProgramManager::Count(uint32_t type) { info_->reportProcedure(type); }

// Records the first output buffer of the call and stops there, so further outputs are not noted in
// the request. A call without an output is no error: the fields keep their zeros, and
// OutputChecksum then has nothing to do.
bool CTensaProgramManager::FindOutput(const sCPemvoCmdProcedureCall& call,
                                      _sEngineRequest& request) const {
  for (uint32_t j = 0; j < call.nbfOfbuffers; ++j) {
    const sCPemvoBufferDescriptor& buffer = call.buffers[j];
    if (buffer.type != kBufferOutput) {
      continue;
    }
    if (!Below4G(buffer.buffer) &&
        Violated("((uint32_t)(((size_t)(call->buffers[j].buffer) >> 32) & 0xFFFFFFFF)) == 0")) {
      return false;
    }
    request.outputBuffer = buffer.buffer;
    request.outputSize = static_cast<uint32_t>(buffer.size);
    request.outputIndex = buffer.bufferIndex;
    Trace("Found an output here 0x%llx with size %d for bufIndex %d",
          static_cast<unsigned long long>(buffer.buffer), request.outputSize, buffer.bufferIndex);
    return true;
  }
  return true;
}

// Turns the operation's bar list into addresses. Each bar names a buffer index, which is looked up
// in the call's buffers, then in the text section, then in the kernel section. For a bar with
// barIndex 2 and bufferIndex 5, and a call buffer of index 5 at 0x80001000, bars[2] becomes
// 0x80001000.
bool CTensaProgramManager::FillBars(const CTensaProgram& program,
                                    const sCPemvoCmdProgramOperationProperty& op,
                                    const sCPemvoCmdProcedureCall& call,
                                    _sEngineRequest& request) const {
  // The count is the bound of every loop over op.data.tensaOp.bar below, the logging one included,
  // so it is held to the array's size first.
  if (op.data.tensaOp.nbrOfLocalbarSetup > sCPemvoCmdProgramOperationProperty::kBarSlots &&
      Violated("pOpItem->data.tensaOp.nbrOfLocalbarSetup <= 8")) {
    return false;
  }
  const sCPemvoCmdProgramLoad& record = program.Record();
  uint32_t* bars = request.hwSetInfo.bars;
  for (uint32_t k = 0; k < op.data.tensaOp.nbrOfLocalbarSetup; ++k) {
    const uint32_t barIndex = op.data.tensaOp.bar[k].barIndex;
    const uint32_t index = op.data.tensaOp.bar[k].bufferIndex;
    if (barIndex >= engine::kBars && Violated("barIndex < 8")) {
      return false;
    }
    bool found = false;
    uint64_t address = 0;
    for (uint32_t j = 0; j < call.nbfOfbuffers; ++j) {
      if (call.buffers[j].bufferIndex == index) {
        address = call.buffers[j].buffer;  // the last such buffer wins
        found = true;
      }
    }
    // The program's own sections are tried only if the call named no such buffer, so a call can
    // take the place of either. The kernel section must also be valid, or the index left in an
    // absent section could match by chance.
    if (!found && record.textSection.bufferIndex == index) {
      Trace("BarIndex %d is for TD", barIndex);
      address = record.textSection.buffer;
      found = true;
    } else if (!found && record.kernelSection.Valid() &&
               record.kernelSection.bufferIndex == index) {
      Trace("BarIndex %d is for Kernel", barIndex);
      address = record.kernelSection.buffer;
      found = true;
    }
    // Both lists are logged in full, the operation's bars and the call's buffers, because the
    // missing index can come from either side.
    if (!found) {
      VRM_LOG_ERROR("Error! The bufIdx in the operation doesn't exist");
      VRM_LOG_ERROR("Total OP bar=%d, curr=%d, bufIdx=%d", op.data.tensaOp.nbrOfLocalbarSetup, k,
                    index);
      VRM_LOG_ERROR("Operation buffer, total=%d:", op.data.tensaOp.nbrOfLocalbarSetup);
      for (uint32_t n = 0; n < op.data.tensaOp.nbrOfLocalbarSetup; ++n) {
        VRM_LOG_ERROR("[%d] bufIdx=%d, barIdx=%d", n, op.data.tensaOp.bar[n].bufferIndex,
                      op.data.tensaOp.bar[n].barIndex);
      }
      VRM_LOG_ERROR("Procedure Call buffer, total=%d:", call.nbfOfbuffers);
      for (uint32_t n = 0; n < call.nbfOfbuffers; ++n) {
        VRM_LOG_ERROR("[%d] bufIdx=%d", n, call.buffers[n].bufferIndex);
      }
      VRM_LOG_ERROR("Kernel section: bufIdx=%d", record.kernelSection.bufferIndex);
      VRM_LOG_ERROR("TD section:     bufIdx=%d", record.textSection.bufferIndex);
      Violated("found == 1");
      return false;
    }
    // The test stands after the lookup, so it covers the address whichever of the three sources it
    // came from.
    if (!Below4G(address) && Violated("the buffer's address lies below 4 GB")) {
      return false;
    }
    bars[barIndex] = static_cast<uint32_t>(address);
    Trace("Bar[%d] has bufIndex %d with value 0x%x", barIndex, index, bars[barIndex]);
  }
  return true;
}

// Checks the call against its program and process and fills the request, all under the lock. A
// result of 0 means that the request holds a slot of its process. The caller must then submit it
// or give the slot back with ReturnRequest.
int CTensaProgramManager::RunProcInternal(const sCPemvoCmdProcedureCall& call,
                                          _sEngineRequest& request) {
  vrm::CScopedLock lock(lock_);
  const sProgramEntry* entry = GetProgInfo(call.programId);
  if (entry == nullptr && Violated("pProg")) {
    return -1;
  }
  const sProcessEntry* process = GetProcInfo(call.processId, call.programId);
  if ((process == nullptr && Violated("pProc")) ||
      (process->state != eProcessState_running &&
       Violated("pProc->state == eProcessState_running"))) {
    return -1;
  }
  const CTensaProgram& program = *entry->pProgram;
  const sCPemvoCmdProgramLoad& record = program.Record();
  if (!program.IsSet() && Violated("myProg")) {
    return -1;
  }
  if (!record.genericSection.Valid() && Violated("myGeneral")) {
    return -1;
  }
  // The checker reads the call's buffers up to their count; without it they are still bounded.
  if (call.nbfOfbuffers > sCPemvoCmdProcedureCall::kMaxBuffers &&
      Violated("call->nbfOfbuffers <= 64")) {
    return -1;
  }
  // The full check can be switched off with verify_, so the tests around it have to stand on their
  // own.
  if (verify_ && !verifyProcedure(&record, &call)) {
    return -1;
  }
  if (call.procedureId >= program.ProcedureCount() &&
      Violated("call->procedureId < pProg->pProgram->procNbr")) {
    return -1;
  }
  // A procedure runs one operation, and opId selects both its bar list and its column in the
  // process's descriptor copies.
  const uint32_t opId = program.OperationOf(call.procedureId);
  const sCPemvoCmdProgramOperationProperty* op = program.getOp(opId);
  if (op == nullptr && Violated("opId < pProg->pProgram->operationNbr")) {
    return -1;
  }
  // The priority indexes an eight-entry table further down, so 7 is the highest value allowed.
  if (call.priority >= std::size(priorityMapping) &&
      Violated("call->priority < sizeof(priorityMapping)/sizeof(uint8_t)")) {
    return -1;
  }
  const uint32_t type = program.getProcedureCallType(call.procedureId);
  if (type == kInvalidId) {
    return -1;
  }
  const bool typeTwo = type == eCPemvoCmdProgramProcedureContentType_2;
  // A type-2 call passes its buffers in the bind table. The count must stay below the table's 32
  // entries, so at least one blank row is left: 31 buffers fill rows 0 to 30, and row 31 is blank.
  if (typeTwo && ((opId != 0 && Violated("opId should be zero")) ||
                  (call.nbfOfbuffers >= _sEngineRequest::kBindEntries &&
                   Violated("call->nbfOfbuffers < (32)")))) {
    return -1;
  }
  if (!FindOutput(call, request) || !FillBars(program, *op, call, request)) {
    return -1;
  }
  // The slot is taken after the last check that can fail, so none of the returns above has one to
  // give back.
  const uint64_t slot = process->requests->Get();
  if (slot == vrm::CIndexPool::invalidIndex) {
    VRM_LOG_ERROR("No resource for new Procedure call.");
    return -1;
  }
  Count(eProgramProcedureEvent_requestBuilt);
  const auto r = static_cast<uint32_t>(slot);
  sTensaEngineRequest& hw = request.hwSetInfo;
  // The copies lie as one row for each request slot, with one column for each operation. With 3
  // operations, slot 2 and operation 1 give 2 * 3 + 1 = 7, so a slotSize of 0x400 puts the copy
  // 0x1C00 bytes past copyBase. The slot number is widened first, so the product is computed in
  // size_t.
  hw.tdAddress = reinterpret_cast<uintptr_t>(
      process->copyBase + (size_t{r} * program.OperationCount() + opId) * process->slotSize);
  hw.textSize = static_cast<uint32_t>(record.textSection.size);
  hw.totTdNbr = program.getNbrOfTd(call.procedureId);
  // A type-2 call states the whole slot as its first descriptor's length. Other calls state the
  // length of the descriptor at which the operation starts.
  hw.firstTdBytes = typeTwo ? process->slotSize : program.getTDSize(op->data.tensaOp.start);
  request.id = r;
  request.owner = this;
  request.programId = call.programId;
  request.processId = call.processId;
  request.procedureId = call.procedureId;
  request.userData = call.userData;
  // The table reverses the scale: a call priority of 0 becomes 7, and 5 becomes 2.
  request.priority = priorityMapping[call.priority];
  // The callback is a static function, so it finds its way back to this object through the owner
  // field set above.
  request.callback = TensaCallBack;
  request.result = _sEngineRequest::kNoResult;
  if (typeTwo) {
    // Every row is written, with the unused ones set to kInvalidId and an address of all ones.
    // updateReqBarTable searches the whole table by index, so a blank row must not look like
    // buffer 0.
    for (uint32_t j = 0; j < _sEngineRequest::kBindEntries; ++j) {
      request.bindTable[j] =
          j < call.nbfOfbuffers
              ? _sEngineRequest::sBind{call.buffers[j].bufferIndex, 0, call.buffers[j].buffer}
              : _sEngineRequest::sBind{kInvalidId, 0, ~uint64_t{0}};
    }
  }
  return 0;
}

// Does the work of FillBars for one operation, given as row, but with the request's bind table in
// place of the call's buffers. The values go into the caller's bars, which must have room for
// exactly engine::kBars entries.
bool CTensaProgramManager::updateReqBarTable(uint32_t programId, uint32_t row,
                                             const _sEngineRequest& request, uint32_t* bars,
                                             uint32_t maxNumOfBar) {
  const sProgramEntry* entry = GetProgInfo(programId);
  if ((entry == nullptr && Violated("pProg")) ||
      (row >= CTensaProgram::maxOperationPerProgram && Violated("row < 128")) ||
      (maxNumOfBar != engine::kBars && Violated("maxNumOfBar == 8"))) {
    return false;
  }
  const sCPemvoCmdProgramOperationProperty* op = entry->pProgram->getOp(row);
  if (op == nullptr) {
    return false;
  }
  if (op->data.tensaOp.nbrOfLocalbarSetup > sCPemvoCmdProgramOperationProperty::kBarSlots &&
      Violated("pOpItem->data.tensaOp.nbrOfLocalbarSetup <= 8")) {
    return false;
  }
  const sCPemvoCmdProgramLoad& record = entry->pProgram->Record();
  for (uint32_t k = 0; k < op->data.tensaOp.nbrOfLocalbarSetup; ++k) {
    const uint32_t barIndex = op->data.tensaOp.bar[k].barIndex;
    const uint32_t index = op->data.tensaOp.bar[k].bufferIndex;
    if (barIndex >= engine::kBars && Violated("barIndex < 8")) {
      return false;
    }
    bool found = false;
    uint64_t address = 0;
    // The search goes on after a match in order to find a second one. A repeated index is refused
    // here, whereas FillBars takes the last such buffer.
    for (const _sEngineRequest::sBind& bind : request.bindTable) {
      if (bind.bufferIndex != index) {
        continue;
      }
      if (found && Violated("found == 0")) {
        return false;
      }
      address = bind.baseAddr;
      found = true;
    }
    // The text follows the source of the address, so a failed range check names the table or
    // section that supplied it.
    const char* below4G =
        "((uint32_t)(((size_t)(pAuxInfo->bindTable[j].baseAddr) >> 32) & 0xFFFFFFFF)) == 0";
    if (!found && record.textSection.bufferIndex == index) {
      address = record.textSection.buffer;
      below4G = "((uint32_t)(((size_t)(pProgCmd->textSection.buffer) >> 32) & 0xFFFFFFFF)) == 0";
      found = true;
    } else if (!found && record.kernelSection.Valid() &&
               record.kernelSection.bufferIndex == index) {
      address = record.kernelSection.buffer;
      below4G = "((uint32_t)(((size_t)(pProgCmd->kernelSection.buffer) >> 32) & 0xFFFFFFFF)) == 0";
      found = true;
    }
    if ((!found && Violated("found == 1")) || (!Below4G(address) && Violated(below4G))) {
      return false;
    }
    bars[barIndex] = static_cast<uint32_t>(address);
    Trace("Bar[%d] has bufIndex %d with value 0x%x", barIndex, index, bars[barIndex]);
  }
  return true;
}

// Fills every output buffer of the call with zeros, not just the one that FindOutput recorded. It
// stops at the first buffer that cannot be wired, and those before it stay cleared.
bool CTensaProgramManager::ClearOutputs(const sCPemvoCmdProcedureCall& call) {
  for (uint32_t j = 0; j < call.nbfOfbuffers; ++j) {
    const sCPemvoBufferDescriptor& buffer = call.buffers[j];
    if (buffer.type != kBufferOutput || buffer.size == 0) {
      continue;
    }
    if (Wire(buffer.buffer, buffer.size) != 0) {
      VRM_LOG_ERROR("[Fail] Map output (addr:0x%llx, size:0x%llx)",
                    static_cast<unsigned long long>(buffer.buffer),
                    static_cast<unsigned long long>(buffer.size));
      return false;
    }
    std::memset(Window(buffer.buffer), 0, buffer.size);
    // The zeros may still sit in the data cache, so they are pushed out to memory while the range
    // is still wired. Dropping the lines as well keeps later reads from seeing old contents.
    vrm::WriteBackInvalidateDataCacheRange(Window(buffer.buffer), buffer.size);
    Unwire(buffer.buffer, buffer.size);
  }
  return true;
}

bool CTensaProgramManager::PrepareStatsBuffer(const sCPemvoCmdProcedureCall& call,
                                              _sEngineRequest& request) {
  // A call without a statistics buffer succeeds and leaves request.statsBuffer null, which
  // UnwireStatsBuffer takes as nothing to undo.
  if ((call.flags & sCPemvoCmdProcedureCall::kStatsBufferAttached) == 0 || call.statsBuffer == 0 ||
      call.statsBufferSize == 0) {
    return true;
  }
  // This bound also keeps the subtractions from size below from wrapping.
  if (call.statsBufferSize < kStatsBufferMinimum) {
    VRM_LOG_ERROR(
        "stats buffer size is not enough: size=%lld, statsData=%d, statsDescrptor=%d, "
        "statsDataDbgEvent=%d\n",
        static_cast<long long>(call.statsBufferSize), 32, 8, 12);
    return false;
  }
  // A buffer that cannot be wired cannot be written: the call is refused rather than run blind.
  if (Wire(call.statsBuffer, call.statsBufferSize) != 0) {
    VRM_LOG_ERROR("[Fail] Map StatsBuffer (addr:0x%llx, size:0x%llx)",
                  static_cast<unsigned long long>(call.statsBuffer),
                  static_cast<unsigned long long>(call.statsBufferSize));
    return false;
  }
  uint8_t* bytes = Window(call.statsBuffer);
  const uint64_t size = call.statsBufferSize;
  sCTensaStatsData header{};
  header.magic = sCTensaStatsData::kMagic;
  header.programId = call.programId;
  header.processId = call.processId;
  header.procedureId = call.procedureId;
  header.userData = call.userData;
  header.priority = call.priority;
  header.descriptors = sCTensaStatsData::kDescriptors;
  header.dbgEventOffset = sizeof(sCTensaStatsData);
  // This counts everything after the first header, so it includes the event header that is written
  // next.
  header.dbgEventBytes = static_cast<uint32_t>(size - sizeof(sCTensaStatsData));
  std::memcpy(bytes, &header, sizeof header);
  _sCTensaStatsDataDbgEvent events{};
  // Only whole records count, as the division rounds down. If 100 bytes were left and a record
  // took 24, totalSpace would be 4.
  events.totalSpace =
      static_cast<uint32_t>((size - kStatsBufferMinimum) / sizeof(sCTensaStatsDataDbgEventRecord));
  std::memcpy(bytes + sizeof header, &events, sizeof events);
  // Only the headers were written, so only their bytes are pushed out to memory. The rest of the
  // buffer keeps what it held.
  vrm::WriteBackInvalidateDataCacheRange(bytes, kStatsBufferMinimum);
  // The request gets the pointer only after the wiring worked, so a set statsBuffer means that
  // there is a range to unwire.
  request.statsBuffer = bytes;
  request.statsSize = static_cast<uint32_t>(size);
  request.dbgEventArea = bytes + sizeof header;
  return true;
}

void CTensaProgramManager::UnwireStatsBuffer(_sEngineRequest& request) {
  if (request.statsBuffer == nullptr) {
    return;
  }
  // The request keeps the firmware's pointer and not the host address, so the address to unwire is
  // taken from the pointer's low 32 bits.
  const uint64_t address = base::Low32(reinterpret_cast<uintptr_t>(request.statsBuffer));
  // This has to come before the unwire, while the firmware still has the range mapped.
  vrm::WriteBackInvalidateDataCacheRange(request.statsBuffer, request.statsSize);
  if (vrm::CMMU::instance->UnwireShared(base::ToPointer<void>(address), request.statsSize, 0, 0) !=
      0) {
    VRM_LOG_ERROR("[Fail] Unmap StatsBuffer (addr:0x%llx, size:0x%llx)",
                  static_cast<unsigned long long>(address),
                  static_cast<unsigned long long>(request.statsSize));
  }
  // Clearing the pointer makes a second call for the same request do nothing.
  request.statsBuffer = nullptr;
  request.dbgEventArea = nullptr;
}

bool CTensaProgramManager::Submit(const sCPemvoCmdProcedureCall& call, _sEngineRequest& request) {
  if ((debugFlags_ & kDirectSubmission) == 0) {
    // No graph engine runs in this image; the switch never leaves direct submission.
    VRM_LOG_ERROR("Allocate graph engine request failed");
    return false;
  }
  // The type is checked only now, after the request was built. A type-2 call therefore gets
  // through RunProcInternal and is turned away here, and the caller has to give its slot back.
  const uint32_t type = getProcedureCallType(call.programId, call.procedureId);
  if (std::find(std::begin(kDirectCallTypes), std::end(kDirectCallTypes), type) ==
      std::end(kDirectCallTypes)) {
    VRM_LOG_ERROR("bypass mode only works for type0 or type3\n");
    return false;
  }
  return client_->Request(request, call.processId, request.priority);
}

// Gives back a slot for a request that never reached the engine. It takes the lock itself, while
// Callback already holds the lock and returns the slot directly.
void CTensaProgramManager::ReturnRequest(const _sEngineRequest& request) {
  vrm::CScopedLock lock(lock_);
  // The lock was free between building the request and this point, so the process is looked up
  // again before its pool is used.
  if (request.processId < maxProc && processList[request.processId].used) {
    processList[request.processId].requests->Return(request.id);
  }
}

// Runs a call for the host: it builds the request, clears the outputs if asked, prepares the
// statistics buffer and submits. Any failure undoes what was done so far and is reported at once,
// and after a successful submission the rest happens in Callback.
int CTensaProgramManager::RunProc(const sCPemvoCmdProcedureCall& call, bool reportStart,
                                  bool reportEnd) {
  TracePost(26, call.programId, call.processId, call.procedureId);
  bool saving = false;
  bool clearOutputs = false;
  {
    vrm::CScopedLock lock(lock_);
    saving = (debugFlags_ & (kSaveProgram | kSaveStatsBuffer)) != 0 || dumpIndex_ != kFailed;
    clearOutputs = (debugFlags_ & kSaveProgram) != 0 || dumpIndex_ != kFailed;
    if (saving) {
      // The copy outlives this method, because Completed and the dump point need the call when the
      // engine reports back. There is room for one call, so the next one saved replaces it.
      currentCall_ = call;
      hasCurrentCall_ = true;
    }
  }
  // The request starts out zeroed, so an early failure finds no statistics buffer in it to unwire.
  _sEngineRequest request{};
  bool built = RunProcInternal(call, request) == 0;
  bool run = built;
  if (run) {
    // ReportToHost reads these bits later to decide whether the host hears of the start and the
    // end.
    request.report = (reportStart ? kReportStart : 0u) | (reportEnd ? kReportEnd : 0u);
    request.dbgEventMode = debugEventMode_;
    request.dumpIndex = dumpIndex_;
    // The outputs are cleared only once the checker has held the call's buffers to the program.
    run = (!clearOutputs || ClearOutputs(call)) && PrepareStatsBuffer(call, request) &&
          Submit(call, request);
  }
  if (!run) {
    // The slot goes back only if one was taken. Without a built request the id names no slot of
    // this call, and returning it could free one that another call is using.
    if (built) {
      UnwireStatsBuffer(request);
      ReturnRequest(request);
    }
    // A call that never started is reported as failed even when the host did not ask for its end,
    // since no later event will come.
    if (CRPCClient::instance != nullptr) {
      CRPCClient::instance->ProgramEvent(call.programId, call.processId, call.procedureId,
                                         call.userData, kProgramEventFailed);
    }
    Count(eProgramProcedureEvent_callFailed);
    TracePost(27, call.programId, call.processId, kFailed);
    return -1;
  }
  // The call is already with the engine, so the result of this diagnostic check is not used.
  info_->printCommandInfo(&call);
  TracePost(27, call.programId, call.processId, 0);
  return 0;
}

// Runs a call for a caller inside the firmware, whose callback takes the place of the host's
// events. Unlike RunProc it keeps no copy of the call, clears no outputs and prepares no
// statistics buffer.
int CTensaProgramManager::RunProc2(const sCPemvoCmdProcedureCall& call, CompletionCallback callback,
                                   void* context, void* argument, bool callParameters) {
  TracePost(28, call.programId, call.processId, call.procedureId);
  _sEngineRequest request{};
  const bool built = RunProcInternal(call, request) == 0;
  bool run = built;
  if (run) {
    // Only call parameters have room for the checksum.
    const bool check = callParameters && (debugFlags_ & kCheckOutputs) != 0;
    request.report = check ? uint32_t{kReportOutputCrc} : 0;
    request.dbgEventMode = debugEventMode_;
    request.dumpIndex = dumpIndex_;
    request.callbackKind = kCallbackCompletion;
    // Callback insists on this 1 before it calls the completion function.
    request.userWord = 1;
    request.completion = callback;
    request.context = context;
    request.argument = argument;
    request.result = _sEngineRequest::kNoResult;
    run = Submit(call, request);
  }
  if (!run) {
    if (built) {
      ReturnRequest(request);
    }
    Count(eProgramProcedureEvent_callFailed);
    // The callback runs before this method returns -1, so a caller sees the failure twice and
    // should clean up in one place only.
    if (callback != nullptr) {
      callback(call.programId, call.processId, call.procedureId, call.userData,
               kEngineRequestAborted, context, argument);
    }
    TracePost(29, call.programId, call.processId, kFailed);
    return -1;
  }
  info_->printCommandInfo(&call);
  TracePost(29, call.programId, call.processId, 0);
  return 0;
}

// The engine side knows only this static function. It recovers the manager from the request's
// owner, which RunProcInternal set.
void CTensaProgramManager::TensaCallBack(_sEngineRequest* request,
                                         eEngineRequestCallBackEvent event, void* extra) {
  if (request == nullptr || request->owner == nullptr) {
    Violated("pRequest && pRequest->owner");
    return;
  }
  static_cast<CTensaProgramManager*>(request->owner)->Callback(*request, event, extra);
}

// Saves the call and its statistics for debugging. Callback runs it under the lock and before
// ReportToHost unwires the statistics buffer, so the pointer can still be read here.
void CTensaProgramManager::Completed(_sEngineRequest& request) {
  if ((debugFlags_ & kSaveProgram) != 0 && hasCurrentCall_) {
    CTensaProgram::SaveProcedureCall(currentCall_);
  }
  if ((debugFlags_ & kSaveStatsBuffer) != 0) {
    CTensaProgram::SaveStatsBuffer(request.statsBuffer, request.statsSize, request.programId,
                                   request.processId, request.procedureId);
  }
}

// Works in two steps. The slot, the saved files and the dump state are handled under the lock. The
// lock is then released, and the event goes to the completion function or to the host.
void CTensaProgramManager::Callback(_sEngineRequest& request, eEngineRequestCallBackEvent event,
                                    void* extra) {
  TracePost(30, request.programId, request.processId, request.id, base::Low32(request.userData));
  if (event >= kEngineRequestEvents) {
    Violated("event < eEngineRequestCallBackEvent_max");
    return;
  }
  eEngineRequestCallBackEvent reported = event;
  {
    vrm::CScopedLock lock(lock_);
    // The slot pool belongs to the process entry, so the entry must still be in use before a slot
    // can go back to it.
    sProcessEntry* process = request.processId < maxProc && processList[request.processId].used
                                 ? &processList[request.processId]
                                 : nullptr;
    if ((process == nullptr && Violated("pProc")) ||
        (request.id >= maxProcTdSection && Violated("pRequest->id < maxProcTdSection"))) {
      return;
    }
    switch (event) {
      case kEngineRequestCompleted:
        // The request has ended and its slot is free for the next call. Start and reset events
        // leave the slot alone, because the request is still running or its end is still to come.
        process->requests->Return(request.id);
        Completed(request);
        break;
      case kEngineRequestAborted:
        process->requests->Return(request.id);
        break;
      case kEngineRequestReset:
        // ReportToHost reads extra as an array of running requests, so a reset without it goes no
        // further.
        if (extra == nullptr && Violated("extra")) {
          return;
        }
        break;
      case kEngineRequestDumpPoint:
        if (progList[request.programId].used) {
          progList[request.programId].pProgram->Dump(hasCurrentCall_ ? &currentCall_ : nullptr,
                                                     dumpIndex_);
        } else {
          Violated("progList[progId].used == 1");
        }
        // A dump index serves once. Clearing it keeps later calls from being saved and having
        // their outputs cleared on its account.
        dumpIndex_ = kFailed;
        process->requests->Return(request.id);
        // The request stops at the dump point and does not finish, so the caller or the host is
        // told that it was aborted.
        reported = kEngineRequestAborted;
        break;
      default:
        break;
    }
  }
  if (request.callbackKind == kCallbackCompletion) {
    if ((request.userWord != 1 && Violated("auxInfo->userData[0] == 1")) ||
        (request.completion == nullptr && Violated("auxInfo->userData[1]"))) {
      return;
    }
    // The checksum is stored before the completion function runs, so the receiver finds it in the
    // call parameters.
    if (reported == kEngineRequestCompleted && (request.report & kReportOutputCrc) != 0 &&
        !OutputChecksum(request)) {
      return;
    }
    // An aborted call reaches its caller too: a caller that waits for its end must have it.
    request.completion(request.programId, request.processId, request.procedureId, request.userData,
                       reported, request.context, request.argument);
  } else {
    ReportToHost(request, reported, extra);
  }
  if (event == kEngineRequestCompleted) {
    Count(eProgramProcedureEvent_done);
  }
  TracePost(31, request.programId, request.processId, request.id, base::Low32(request.userData));
}

// Samples the output and stores the result in the call's sub-packet. False means only that the
// argument held no call parameters.
bool CTensaProgramManager::OutputChecksum(_sEngineRequest& request) {
  auto* buffer = static_cast<vrm::CBuffer*>(request.argument);
  auto* pCallPara = buffer != nullptr ? buffer->Data<sTensaIpcProgramCallParam>() : nullptr;
  if (pCallPara == nullptr && Violated("__null != pCallPara")) {
    return false;
  }
  // With no output, or one that cannot be wired, outputCheck is left as it was and the completion
  // still goes ahead.
  if (request.outputBuffer == 0 || request.outputSize == 0 ||
      Wire(request.outputBuffer, request.outputSize) != 0) {
    return true;
  }
  size_t samples = kCrcSamples;
  const auto* words = reinterpret_cast<const uint32_t*>(Window(request.outputBuffer));
  // Cached lines from before the run could hide what the engine wrote, so they are dropped before
  // the words are read.
  vrm::WriteBackInvalidateDataCacheRange(words, request.outputSize);
  // samples goes in as the limit and is passed by address. It is read again below for the log and
  // the result.
  const uint16_t crc = vrm::CRC16Light(words, request.outputSize, &samples, kCrcStep);
  Unwire(request.outputBuffer, request.outputSize);
  vrm::CLogger::Print("Net steps %zu crc %d\n", samples, crc);
  // The sample count fills the upper 16 bits and the checksum the lower 16. With 512 samples and a
  // checksum of 0x1234 the result is 0x02001234, which fits the 32-bit outputCheck field.
  request.result = (uint64_t{samples & 0xFFFF} << 16) | crc;
  reinterpret_cast<sTensaSubPacket*>(pCallPara->subPacket)->outputCheck =
      static_cast<uint32_t>(request.result);
  return true;
}

// Start and reset return early, as neither ends the request and its statistics buffer must stay
// wired. Any other event is treated as the end.
void CTensaProgramManager::ReportToHost(_sEngineRequest& request, eEngineRequestCallBackEvent event,
                                        void* extra) {
  CRPCClient* rpc = CRPCClient::instance;
  switch (event) {
    case kEngineRequestStarted:
      if ((request.report & kReportStart) != 0 && rpc != nullptr) {
        rpc->ProgramEvent(request.programId, request.processId, request.procedureId,
                          request.userData, kProgramEventStarted);
      }
      return;
    case kEngineRequestReset: {
      uint16_t ids[sResetNotification::kMaxIds];
      // The array must have kMaxIds entries, with null where nothing runs. Each id keeps its
      // entry's position, and an empty one is sent as kNoId.
      const auto* running = static_cast<_sEngineRequest* const*>(extra);
      for (uint32_t i = 0; i < sResetNotification::kMaxIds; ++i) {
        ids[i] = running[i] != nullptr ? static_cast<uint16_t>(running[i]->programId)
                                       : sResetNotification::kNoId;
      }
      if (rpc != nullptr) {
        rpc->signalResetNotification(true, true, ids);
      }
      return;
    }
    default:
      break;
  }
  // The statistics buffer is given back at every end, whether or not the host hears of it.
  UnwireStatsBuffer(request);
  if ((request.report & kReportEnd) == 0 || rpc == nullptr) {
    return;
  }
  // These go out ahead of the end event. Each kind is sent at most once, with the first task id
  // recorded: five hits of the second kind give one message with kind 1.
  for (uint32_t kind = 0; kind < std::size(kReportedDebugEvents); ++kind) {
    const eTensaTmEvent type = kReportedDebugEvents[kind];
    if (request.dbgEventCount[type] != 0) {
      rpc->DbgEvent(request.programId, request.processId, request.procedureId,
                    request.dbgEventFirstTid[type], request.userData, kind);
    }
  }
  // Only a completed request is reported as such. An abort, or a dump point passed on as one,
  // reaches the host as a failure.
  rpc->ProgramEvent(
      request.programId, request.processId, request.procedureId, request.userData,
      event == kEngineRequestCompleted ? kProgramEventCompleted : kProgramEventFailed);
}

}  // namespace tensa
