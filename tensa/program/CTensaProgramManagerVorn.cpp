#include "tensa/program/CTensaProgramManagerVorn.h"

#include <cstring>

#include "tensa/abi/back_channel.h"
#include "tensa/checker/checker.h"
#include "tensa/debug/CTraceBuffer.h"
#include "tensa/engine/CTensaEngineExeLoop.h"
#include "tensa/program/CTensaProgramInfo.h"
#include "tensa/program/invariant.h"
#include "tensa/rpc/CRPCClient.h"
#include "ulmex/kernel/scheduler.h"
#include "vrm/bsp/processor.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace tensa {
namespace {

/// How long a terminating process waits between asking the loop to end its requests.
constexpr uint32_t kTerminatePollUs = 2000;

}  // namespace

CTensaProgramManager* loadTensaProgramManager(uint32_t tag, uint32_t depth,
                                              uint32_t priorityOffset) {
  return new CTensaProgramManager(tag, depth, priorityOffset);
}

CTensaProgramManager* createTensaProgramManager(uint32_t tag, uint32_t depth,
                                                uint32_t priorityOffset) {
  return loadTensaProgramManager(tag, depth, priorityOffset);
}

CTensaProgramManager::CTensaProgramManager(uint32_t tag, uint32_t depth, uint32_t priorityOffset)
    : CWorkTask(tag, depth, priorityOffset) {
  VRM_ASSERT_TEXT(mInstance == nullptr, "__null == mInstance");
  TracePost(16);
  info_ = createCTensaProgramInfo();
  for (sProgramEntry& entry : progList) {
    entry.pProgram = createCTensaProgram("prog", nullptr);
  }
  client_ = new CTensaEngineClient("this", nullptr, CTensaEngineExeLoop::kMaxJobs,
                                   CTensaEngineExeLoop::kMaxPriorities, TensaCallBack);
  CTensaEngineExeLoop::abortReporter = [](uint32_t type, uint32_t count) {
    if (CTensaProgramInfo::instance != nullptr) {
      CTensaProgramInfo::instance->reportAbort(type, count);
    }
  };
  mInstance = this;
}

CTensaProgramManager::~CTensaProgramManager() {
  for (uint32_t i = 0; i < maxProc; ++i) {
    if (processList[i].used) {
      FreeProcess(i);
    }
  }
  for (sProgramEntry& entry : progList) {
    delete entry.pProgram;
  }
  CTensaEngineExeLoop::abortReporter = nullptr;
  delete client_;
  delete info_;
  TracePost(17);
  mInstance = nullptr;
}

void CTensaProgramManager::msgHandler(_sMessage&, uint32_t) {
  Trace("Received a Load Program request");
}

void CTensaProgramManager::loadProgram() {
  _sMessage message{};
  sendMsg(&message, false);
}

bool CTensaProgramManager::SetProgram(CTensaProgram& program, const sCPemvoCmdProgramLoad& record) {
  program.enableFullEvent(debugEventMode_ != 0 && debugEventMode_ != 5);
  program.enableTDReadOnly((debugFlags_ & kTdReadOnly) != 0, (debugFlags_ & kTdReadOnlyCheck) != 0);
  // The sections and their lists are checked once wired and before the firmware reads a
  // descriptor, the chains and base registers once the descriptors are as the engine sees them.
  if (!program.SetProgram(record, perTdEvents_, verify_ ? verifyProgramLayout : nullptr)) {
    return false;
  }
  if (verify_ && !verifyProgramChains(&program.Record())) {
    program.UnSetProgram();
    return false;
  }
  return true;
}

uint32_t CTensaProgramManager::AddProgram(sCPemvoCmdProgramLoad* record) {
  TracePost(22);
  const uint32_t id = AddProgramEntry(record);
  TracePost(23, id);
  return id;
}

uint32_t CTensaProgramManager::AddProgramEntry(sCPemvoCmdProgramLoad* record) {
  if (record == nullptr && Violated("__null != prog")) {
    return kFailed;
  }
  if (!verifyProgramSection(record)) {
    return kFailed;
  }
  vrm::CScopedLock lock(lock_);
  if ((debugFlags_ & kSaveProgram) != 0) {
    CTensaProgram::SaveProgram(*record);
  }
  const uint64_t index = programIds_.Get();
  if (index == vrm::CIndexPool::invalidIndex || (index >= maxProg && Violated("index < maxProg"))) {
    return kFailed;
  }
  sProgramEntry& entry = progList[index];
  if (entry.used && Violated("progList[index].used == 0")) {
    return kFailed;
  }
  if (!SetProgram(*entry.pProgram, *record)) {
    programIds_.Return(index);
    return kFailed;
  }
  // With command checks on, a program whose sections fail them is refused after all.
  if (!info_->printCommandInfo(record)) {
    entry.pProgram->UnSetProgram();
    programIds_.Return(index);
    return kFailed;
  }
  entry.used = true;
  ++counts_[0];
  Count(eProgramProcedureEvent_programAdded);
  return static_cast<uint32_t>(index);
}

int CTensaProgramManager::DeleteProgram(uint32_t programId) {
  TracePost(24, programId);
  vrm::CScopedLock lock(lock_);
  if ((programId >= maxProg && Violated("progId < maxProg")) ||
      (!progList[programId].used && Violated("progList[progId].used == 1"))) {
    TracePost(25, programId, kFailed);
    return -1;
  }
  sProgramEntry& entry = progList[programId];
  if (entry.processes != 0) {
    VRM_LOG_ERROR("nbr of proc=%d\n", entry.processes);
    TracePost(25, programId, kFailed);
    return -1;
  }
  // The checks at deletion only report: the program goes whatever they find.
  info_->printInfo(entry.pProgram);
  entry.used = false;
  entry.pProgram->UnSetProgram();
  ++counts_[1];
  Count(eProgramProcedureEvent_programDeleted);
  const int result = programIds_.Return(programId);
  TracePost(25, programId, static_cast<uint32_t>(result));
  return result;
}

uint32_t CTensaProgramManager::CopySlotSize(const CTensaProgram& program) const {
  uint32_t largest = 0;
  for (uint32_t i = 0; i < program.OperationCount(); ++i) {
    const uint32_t length = program.getTDSize(program.getOp(i)->data.tensaOp.start);
    if (length == 0) {
      return 0;
    }
    largest = std::max(largest, length);
  }
  return (largest + kCopyAlignment - 1) / kCopyAlignment * kCopyAlignment;
}

bool CTensaProgramManager::CopyHeadDescriptors(const CTensaProgram& program,
                                               sProcessEntry& process) {
  const uint32_t operations = program.OperationCount();
  const size_t bytes = size_t{maxProcTdSection} * operations * process.slotSize + kCopyAlignment;
  process.copyMemory = vrm::CSharedMemory::instance->Malloc(bytes, MemoryTag("PROC"));
  if (process.copyMemory == nullptr) {
    VRM_LOG_ERROR("Create Process failed to allocate %zu bytes", bytes);
    return false;
  }
  const uintptr_t start = reinterpret_cast<uintptr_t>(process.copyMemory);
  process.copyBase =
      reinterpret_cast<uint8_t*>((start + kCopyAlignment - 1) & ~uintptr_t{kCopyAlignment - 1});
  const uint8_t* text = SectionBytes(program.Record().textSection);
  const sCPemvoCmdProgramTDSectionListHeader& tdProps = *program.TdProps();
  for (uint32_t r = 0; r < maxProcTdSection; ++r) {
    for (uint32_t i = 0; i < operations; ++i) {
      const sCPemvoCmdProgramTDProperty& head = tdProps.prop[program.getOp(i)->data.tensaOp.start];
      std::memcpy(process.copyBase + (r * operations + i) * process.slotSize, text + head.offset,
                  head.len);
    }
  }
  vrm::WriteBackInvalidateDataCacheRange(process.copyMemory, bytes);
  return true;
}

uint32_t CTensaProgramManager::CreateProcess(uint32_t programId,
                                             const sCPemvoCmdCreateProcess* record) {
  TracePost(18, programId);
  const uint32_t id = CreateProcessEntry(programId);
  if (id != kFailed) {
    info_->printCommandInfo(record);
  }
  TracePost(19, programId, id);
  return id;
}

uint32_t CTensaProgramManager::CreateProcessEntry(uint32_t programId) {
  vrm::CScopedLock lock(lock_);
  if ((programId >= maxProg && Violated("progId < maxProg")) ||
      (!progList[programId].used && Violated("progList[progId].used == 1"))) {
    return kFailed;
  }
  const uint64_t index = processIds_.Get();
  if (index == vrm::CIndexPool::invalidIndex) {
    VRM_LOG_ERROR("Create Process failed to allocate from pool");
    return kFailed;
  }
  if (index >= maxProc && Violated("index < maxProc")) {
    return kFailed;
  }
  sProcessEntry& process = processList[index];
  const CTensaProgram& program = *progList[programId].pProgram;
  bool refused = (process.used && Violated("processList[index].used == 0")) ||
                 (process.state != eProcessState_Idle &&
                  Violated("processList[index].state == eProcessState_Idle")) ||
                 (program.Record().textSection.size == 0 &&
                  Violated("pProg->pProgram && pProgLoad && pProgLoad->textSection.size")) ||
                 ((program.TdProps() == nullptr || program.TdProps()->tot == 0) &&
                  Violated("pTdProp && pTdProp->tot"));
  if (!refused) {
    process = {};
    process.slotSize = CopySlotSize(program);
    refused =
        (process.slotSize == 0 && Violated("tdSize")) || !CopyHeadDescriptors(program, process);
  }
  if (refused) {
    process = {};
    processIds_.Return(index);
    return kFailed;
  }
  process.requests = new vrm::CIndexPool(maxProcTdSection);
  process.used = true;
  process.state = eProcessState_running;
  process.progId = programId;
  ++progList[programId].processes;
  ++counts_[2];
  Count(eProgramProcedureEvent_processCreated);
  return static_cast<uint32_t>(index);
}

void CTensaProgramManager::FreeProcess(uint32_t processId) {
  sProcessEntry& process = processList[processId];
  delete process.requests;
  if (process.copyMemory != nullptr) {
    vrm::CSharedMemory::instance->Free(process.copyMemory, MemoryTag("PROC"));
  }
  process = {};
}

int CTensaProgramManager::TerminateProcess(uint32_t programId, uint32_t processId) {
  TracePost(20, programId, processId);
  vrm::CScopedLock lock(lock_);
  if ((programId >= maxProg && Violated("progId < maxProg")) ||
      (!progList[programId].used && Violated("progList[progId].used == 1")) ||
      GetProcInfo(processId, programId) == nullptr) {
    return -1;
  }
  sProcessEntry& process = processList[processId];
  if (process.state != eProcessState_running && Violated("pProc->state == eProcessState_running")) {
    return -1;
  }
  process.state = eProcessState_terminating;
  DrainProcess(processId);
  FreeProcess(processId);
  --progList[programId].processes;
  ++counts_[3];
  Count(eProgramProcedureEvent_processTerminated);
  const int result = processIds_.Return(processId);
  TracePost(21, programId, processId);
  return result == 0 || !Violated("rc == 0") ? 0 : -1;
}

void CTensaProgramManager::DrainProcess(uint32_t processId) {
  // The lock is given up while the loop ends the requests: their callbacks take it.
  const sProcessEntry& process = processList[processId];
  while (process.requests->InUse() != 0) {
    vrm::os::ResourceUnlock(lock_);
    client_->RequestAbort(processId);
    ULX_scheduler_pause(kTerminatePollUs);
    vrm::os::ResourceLock(lock_);
  }
}

const CTensaProgramManager::sProgramEntry* CTensaProgramManager::GetProgInfo(
    uint32_t programId) const {
  return programId < maxProg && progList[programId].used ? &progList[programId] : nullptr;
}

const CTensaProgramManager::sProcessEntry* CTensaProgramManager::GetProcInfo(
    uint32_t processId, uint32_t programId) const {
  if ((processId >= maxProc && Violated("procId < maxProc")) ||
      (!processList[processId].used && Violated("processList[procId].used == 1"))) {
    return nullptr;
  }
  if (processList[processId].progId != programId) {
    VRM_LOG_ERROR("processList[%d].progId %d vs. %d", processId, processList[processId].progId,
                  programId);
    VRM_LOG_ERROR("Rsvd Inconsistent programId in TENSA request.");
    return nullptr;
  }
  return &processList[processId];
}

uint32_t CTensaProgramManager::getProcedureCallType(uint32_t programId,
                                                    uint32_t procedureId) const {
  const sProgramEntry* entry = GetProgInfo(programId);
  return entry != nullptr ? entry->pProgram->getProcedureCallType(procedureId) : kFailed;
}

uint32_t CTensaProgramManager::statsBufferSizeGet(uint32_t programId, uint32_t events) {
  vrm::CScopedLock lock(lock_);
  if (programId >= maxProg) {
    VRM_LOG_ERROR("The program ID is out of range: progId=%d", programId);
    return 0;
  }
  if (!progList[programId].used) {
    VRM_LOG_ERROR("The program ID passed from driver is not used: progId=%d", programId);
    return 0;
  }
  if (events == kFailed) {
    const int32_t total = progList[programId].pProgram->getTotalDbgEvent();
    if (total < 0) {
      VRM_LOG_ERROR("totDbgEvent is invalid\n");
      return 0;
    }
    events = static_cast<uint32_t>(total);
  }
  return static_cast<uint32_t>(kStatsBufferMinimum) +
         events * sizeof(sCTensaStatsDataDbgEventRecord);
}

void CTensaProgramManager::propertyWrite(uint32_t property, uint32_t value) {
  vrm::CScopedLock lock(lock_);
  switch (property) {
    case 0x10A0:
      debugLevel_ = value;
      return;
    case 0x10A1:
      debugEventMode_ = value;
      return;
    case 0x10A2:
      CTensaEngineExeLoop::dbgEventPrintOn = value != 0;
      return;
    case 0x10A3:
      SetFlag(kSaveProgram, value != 0);
      return;
    case 0x10A4:
      SetFlag(kTdReadOnly, value != 0);
      return;
    case 0x10A5:
      info_->print(value);
      return;
    case 0x10A6:
      verify_ = value != 0;
      return;
    case 0x10A7:
      SetFlag(kSaveStatsBuffer, value != 0);
      return;
    case 0x10A8:
      dumpIndex_ = value;
      return;
    case 0x10A9:
      SetFlag(kTdReadOnlyCheck, value != 0);
      return;
    case 0x10AA:
      SetFlag(kCheckOutputs, value != 0);
      return;
    case 0x10B0:
      perTdEvents_ = value != 0;
      return;
    case 0x10C0:
      // Without a graph engine in this image, submission stays direct whatever the value.
      SetFlag(kDirectSubmission, true);
      return;
  }
  CTensaEngineExeLoop* loop = CTensaEngineExeLoop::mInstance;
  if ((property == 0x1201 || property == 0x1202 || property == 0x1203) && loop == nullptr) {
    Violated("mInstance");
    return;
  }
  switch (property) {
    case 0x1201:
      loop->setAbortMode(static_cast<uint8_t>(value));
      return;
    case 0x1202:
      loop->setResetMode(static_cast<uint8_t>(value));
      return;
    case 0x1203:
      loop->setTaskSwitchEventDisp(static_cast<uint8_t>(value));
      return;
  }
  if (debugLevel_ >= 10) {
    VRM_LOG_ERROR("Unknown property");
  }
}

void CTensaProgramManager::Counts(uint32_t* programs, uint32_t* processes) {
  vrm::CScopedLock lock(lock_);
  *programs = counts_[0] - counts_[1];
  *processes = counts_[2] - counts_[3];
}

}  // namespace tensa
