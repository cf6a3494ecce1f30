// The program manager's tables and its program and process operations. Every table access is made
// under its one recursive lock.
#pragma once

#include <cstdint>

#include "tensa/port/CWorkTask.h"
#include "tensa/program/CTensaProgram.h"
#include "tensa/program/CTensaProgramManager.h"
#include "vrm/containers/CFifo.h"
#include "vrm/pools/pooled.h"

namespace tensa {

class CTensaEngineClient;
class CTensaProgramInfo;

class CTensaProgramManager : public CWorkTask, public CTensaProgramManagerInterface {
 public:
  static constexpr uint32_t maxProcTdSection = 32;  // requests in flight for one process
  static constexpr uint32_t kMaxOperations = CTensaProgram::maxOperationPerProgram;
  /// A process's copies of its head TDs start on this boundary, and each takes a multiple of it.
  static constexpr uint32_t kCopyAlignment = 1024;

  enum eProcessState : uint32_t {
    eProcessState_Idle = 0,
    eProcessState_running = 1,
    eProcessState_terminating = 2,
  };

  struct sProgramEntry {
    bool used = false;
    CTensaProgram* pProgram = nullptr;
    uint32_t processes = 0;
  };
  struct sProcessEntry {
    bool used = false;
    uint32_t progId = kFailed;
    vrm::CIndexPool* requests = nullptr;
    void* copyMemory = nullptr;   // as allocated
    uint8_t* copyBase = nullptr;  // rounded up to kCopyAlignment
    uint32_t slotSize = 0;
    uint32_t state = eProcessState_Idle;
  };

  static inline CTensaProgramManager* mInstance = nullptr;

  CTensaProgramManager(uint32_t tag, uint32_t depth, uint32_t priorityOffset);
  ~CTensaProgramManager() override;

  void msgHandler(_sMessage& message, uint32_t size) override;

  uint32_t AddProgram(sCPemvoCmdProgramLoad* record) override;
  int DeleteProgram(uint32_t programId) override;
  uint32_t CreateProcess(uint32_t programId, const sCPemvoCmdCreateProcess* record) override;
  int TerminateProcess(uint32_t programId, uint32_t processId) override;
  int RunProc(const sCPemvoCmdProcedureCall& call, bool reportStart, bool reportEnd) override;
  int RunProc2(const sCPemvoCmdProcedureCall& call, CompletionCallback callback, void* context,
               void* argument, bool callParameters) override;
  uint32_t statsBufferSizeGet(uint32_t programId, uint32_t events) override;
  void propertyWrite(uint32_t property, uint32_t value) override;
  void Counts(uint32_t* programs, uint32_t* processes) override;
  void loadProgram() override;

  /// Null unless the program is loaded.
  const sProgramEntry* GetProgInfo(uint32_t programId) const;
  /// Null unless the process is live and runs the program.
  const sProcessEntry* GetProcInfo(uint32_t processId, uint32_t programId) const;
  uint32_t getProcedureCallType(uint32_t programId, uint32_t procedureId) const;

  /// Builds the engine request of a call: its slot in the process, its head TD copy and its base
  /// registers. 0, or -1 with the reason logged and nothing taken.
  int RunProcInternal(const sCPemvoCmdProcedureCall& call, _sEngineRequest& request);
  /// Fills the base registers of one operation from the bind table that a request of type 2
  /// carries. False when a buffer it names is not in the table or the program.
  bool updateReqBarTable(uint32_t programId, uint32_t row, const _sEngineRequest& request,
                         uint32_t* bars, uint32_t maxNumOfBar);
  /// The engine client's callback, on the execution loop's task.
  static void TensaCallBack(_sEngineRequest* request, eEngineRequestCallBackEvent event,
                            void* extra);

 private:
  enum eDebugFlag : uint32_t {
    kSaveProgram = 1u << 0,
    kTdReadOnly = 1u << 1,
    kDirectSubmission = 1u << 2,
    kSaveStatsBuffer = 1u << 3,
    kTdReadOnlyCheck = 1u << 4,
    kCheckOutputs = 1u << 5,  // of the calls that hand over their call parameters
  };

  bool SetProgram(CTensaProgram& program, const sCPemvoCmdProgramLoad& record);
  uint32_t AddProgramEntry(sCPemvoCmdProgramLoad* record);
  uint32_t CreateProcessEntry(uint32_t programId);
  /// The largest head TD of the program's operations, rounded up to kCopyAlignment; 0 when the
  /// program has none that can be copied.
  uint32_t CopySlotSize(const CTensaProgram& program) const;
  bool CopyHeadDescriptors(const CTensaProgram& program, sProcessEntry& process);
  void FreeProcess(uint32_t processId);
  /// Asks the loop to end the process's requests, and waits until each one has come back.
  void DrainProcess(uint32_t processId);
  /// The base registers of the call's operation; false when a buffer index resolves to nothing.
  bool FillBars(const CTensaProgram& program, const sCPemvoCmdProgramOperationProperty& op,
                const sCPemvoCmdProcedureCall& call, _sEngineRequest& request) const;
  bool FindOutput(const sCPemvoCmdProcedureCall& call, _sEngineRequest& request) const;
  /// Wires the call's statistics buffer and writes its header; false when it cannot be used.
  bool PrepareStatsBuffer(const sCPemvoCmdProcedureCall& call, _sEngineRequest& request);
  void UnwireStatsBuffer(_sEngineRequest& request);
  /// Zeroes the call's outputs, for a saved call to show only what the engine wrote.
  bool ClearOutputs(const sCPemvoCmdProcedureCall& call);
  bool Submit(const sCPemvoCmdProcedureCall& call, _sEngineRequest& request);
  /// A built request that will not run: its slot goes back.
  void ReturnRequest(const _sEngineRequest& request);
  void Callback(_sEngineRequest& request, eEngineRequestCallBackEvent event, void* extra);
  void ReportToHost(_sEngineRequest& request, eEngineRequestCallBackEvent event, void* extra);
  /// The light checksum of the output, into the request's result word and the sub-packet of its
  /// call parameters; false when the request has no call parameters.
  bool OutputChecksum(_sEngineRequest& request);
  void Completed(_sEngineRequest& request);
  void TracePost(uint32_t code, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0,
                 uint32_t d = 0) const;
  void Trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void Count(uint32_t type);
  void SetFlag(uint32_t flag, bool on) {
    debugFlags_ = on ? debugFlags_ | flag : debugFlags_ & ~flag;
  }

  sProgramEntry progList[maxProg];
  sProcessEntry processList[maxProc];
  vrm::CIndexPool programIds_{maxProg};
  vrm::CIndexPool processIds_{maxProc};
  vrm::CPooledResource lock_;
  uint32_t debugLevel_ = 20;
  uint32_t debugFlags_ = kDirectSubmission;
  uint32_t debugEventMode_ = 0;
  uint32_t dumpIndex_ = kFailed;
  bool verify_ = true;
  bool perTdEvents_ = true;
  uint32_t counts_[4] = {};  // programs added and deleted, processes created and terminated
  CTensaProgramInfo* info_ = nullptr;
  CTensaEngineClient* client_ = nullptr;
  /// The last call submitted while saving or dumping, kept whole: the caller's record may be gone
  /// by the time its request ends.
  sCPemvoCmdProcedureCall currentCall_{};
  bool hasCurrentCall_ = false;
};

}  // namespace tensa
