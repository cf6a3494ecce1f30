// What the program manager asks of one loaded program: its copy of the host's load record, its
// operations and procedures, its task descriptors, and the programs that it can build. Each
// engine generation has its own class behind this one; the manager keeps one object for each of
// its 256 slots and uses them under its lock.
#pragma once

#include <cstdint>

#include "tensa/abi/program.h"

namespace tensa {

/// One task descriptor's piece of a program built from a list: its bytes, or none (size 0).
struct _sBufListScratch {
  const void* buffer;
  uint64_t size;
};

class CTensaProgram;
/// An empty program object of this generation; the name and the parent are not kept.
CTensaProgram* createCTensaProgram(const char* name, const void* parent);

class CTensaProgram {
 public:
  static constexpr uint32_t maxOperationPerProgram =
      sCPemvoCmdProgramOperationSectionListHeader::kMaxOperations;
  static constexpr uint32_t maxProcPerProgram =
      sCPemvoCmdProgramProcedureSectionListHeader::kMaxProcedures;

  virtual ~CTensaProgram() = default;

  /// A check of the host's sections, run once they are wired and before any is read here.
  using Check = bool (*)(const sCPemvoCmdProgramLoad* record);

  /// Where a request that reached the dump index would be saved.
  virtual int Dump(const sCPemvoCmdProcedureCall* call, uint32_t dumpIndex) const = 0;
  /// Copies the record, wires its sections, runs `check` (when given) and indexes the operations
  /// and procedures. False, with the reason logged and nothing left wired, when a section cannot
  /// be wired, fails the check or does not hold what its counts say.
  virtual bool SetProgram(const sCPemvoCmdProgramLoad& record, bool perTdEvents, Check check) = 0;
  /// The programs one after the other as one, in shared memory that the host gives; null when
  /// one cannot be joined.
  virtual sCPemvoCmdProgramLoad* linkPrograms(const sCPemvoCmdProgramLoad* const* programs,
                                              uint32_t count) = 0;
  /// Unwires what SetProgram wired. Harmless on an empty object.
  virtual void UnSetProgram() = 0;
  virtual void enableFullEvent(bool on) = 0;
  virtual void enableTDReadOnly(bool readOnly, bool check) = 0;
  virtual int32_t getTotalDbgEvent() const = 0;
  /// Null for another type or an action out of range.
  virtual const uint8_t* getActionProperty(uint32_t procedureId, uint32_t actionId) const = 0;
  /// The actions of a type-2 procedure; 0 for any other.
  virtual uint32_t getNbrOfAction(uint32_t procedureId) const = 0;
  /// 0 or 2; kInvalidId for an unknown procedure or type.
  virtual uint32_t getProcedureCallType(uint32_t procedureId) const = 0;
  /// Null for an id out of range.
  virtual const sCPemvoCmdProgramOperationProperty* getOp(uint32_t opId) const = 0;
  /// The operation's type; kInvalidId for an unknown operation or a type above 3.
  virtual uint32_t getOpType(uint32_t opId) const = 0;
  /// Word 1 of the operation's TD `task`; kInvalidId without one.
  virtual uint32_t getOpTaskType(uint32_t opId, uint32_t task) const = 0;
  /// The operation's TD `task` in the text section; null when its entry does not name it or it
  /// does not lie whole in the section.
  virtual const uint8_t* getSoftOpTaskDesc(uint32_t opId, uint32_t task) const = 0;
  /// The length of TD `index` of the list, 0 when its entry does not name it.
  virtual uint32_t getTDSize(uint32_t index) const = 0;
  /// A one-operation, one-procedure program from `count` descriptors, each with its kernel data,
  /// output, input and intermediate (any may be empty), carved from `memory`; and the call that
  /// runs it. 1, or 0 when the memory is too small or a descriptor cannot be rewritten.
  virtual int BuildAProgramFromScratch(sCPemvoCmdProgramLoad* program,
                                       sCPemvoCmdProcedureCall* call, uint8_t* memory,
                                       uint64_t size, uint32_t count, const _sBufListScratch* tds,
                                       const _sBufListScratch* kernels,
                                       const _sBufListScratch* outputs,
                                       const _sBufListScratch* inputs,
                                       const _sBufListScratch* intermediates) = 0;
  /// The TDs of the procedure's operation; 0 for an unknown procedure.
  virtual uint32_t getNbrOfTd(uint32_t procedureId) const = 0;

  // The state that SetProgram leaves, as the manager and the information object read it.
  virtual bool IsSet() const = 0;
  virtual const sCPemvoCmdProgramLoad& Record() const = 0;
  virtual const sCPemvoCmdProgramTDSectionListHeader* TdProps() const = 0;
  virtual uint32_t OperationCount() const = 0;
  virtual uint32_t ProcedureCount() const = 0;
  /// The operation that a procedure runs.
  virtual uint32_t OperationOf(uint32_t procedureId) const = 0;

  // Debug saving through the debug utility, as files on the host.
  static void SaveProgram(const sCPemvoCmdProgramLoad& record);
  static void SaveProcedureCall(const sCPemvoCmdProcedureCall& call);
  /// `buffer` is the firmware's view of the buffer; null says there is none.
  static void SaveStatsBuffer(const void* buffer, uint32_t size, uint32_t programId,
                              uint32_t processId, uint32_t procedureId);

 protected:
  CTensaProgram() = default;
  CTensaProgram(const CTensaProgram&) = delete;
  CTensaProgram& operator=(const CTensaProgram&) = delete;
};

}  // namespace tensa
