// One loaded program: the firmware's copy of the host's load record, its sections wired into the
// firmware's map, and the index of its operations and procedures. The program manager keeps one
// for each of its 256 slots and uses them under its lock.
#pragma once

#include <cstdint>

#include "tensa/abi/program.h"
#include "tensa/abi/task_descriptor.h"

namespace tensa {

struct TENSARegs_t;

/// One task descriptor's piece of a program built from a list: its bytes, or none (size 0).
struct _sBufListScratch {
  const void* buffer;
  uint64_t size;
};

class CTensaProgram;
/// An empty program object; the name and the parent are kept for the debug agent's listing only.
CTensaProgram* createCTensaProgram(const char* name, const void* parent);

class CTensaProgram {
 public:
  static constexpr uint32_t maxOperationPerProgram =
      sCPemvoCmdProgramOperationSectionListHeader::kMaxOperations;
  static constexpr uint32_t maxProcPerProgram =
      sCPemvoCmdProgramProcedureSectionListHeader::kMaxProcedures;

  /// The program objects share two register images that descriptors are parsed into: each is made
  /// when first needed, and the last object gives them back.
  CTensaProgram();
  ~CTensaProgram();
  CTensaProgram(const CTensaProgram&) = delete;
  CTensaProgram& operator=(const CTensaProgram&) = delete;

  /// A check of the host's sections, run once they are wired and before any is read here.
  using Check = bool (*)(const sCPemvoCmdProgramLoad* record);

  /// Copies the record, wires its sections, runs `check` (when given) and indexes the operations
  /// and procedures. False, with the reason logged and nothing left wired, when a section cannot
  /// be wired, fails the check or does not hold what its counts say.
  bool SetProgram(const sCPemvoCmdProgramLoad& record, bool perTdEvents, Check check);
  /// Unwires what SetProgram wired. Harmless on an empty object.
  void UnSetProgram();

  void enableFullEvent(bool on) { fullEvent_ = on; }
  void enableTDReadOnly(bool readOnly, bool check) {
    tdReadOnly_ = readOnly;
    readOnlyCheck_ = check;
  }

  bool IsSet() const { return set_; }
  const sCPemvoCmdProgramLoad& Record() const { return record_; }
  const sCPemvoCmdProgramTDSectionListHeader* TdProps() const { return tdProps_; }
  uint32_t OperationCount() const { return operationNbr_; }
  uint32_t ProcedureCount() const { return procNbr_; }
  /// Null for an id out of range.
  const sCPemvoCmdProgramOperationProperty* getOp(uint32_t opId) const;
  /// 0 or 2; kInvalidId for an unknown procedure or type.
  uint32_t getProcedureCallType(uint32_t procedureId) const;
  /// The TDs of the procedure's operation; 0 for an unknown procedure.
  uint32_t getNbrOfTd(uint32_t procedureId) const;
  /// The operation that a procedure runs.
  uint32_t OperationOf(uint32_t procedureId) const { return procInfo_[procedureId]; }
  /// The length of TD `index` of the list, 0 when its entry does not name it.
  uint32_t getTDSize(uint32_t index) const;
  int32_t getTotalDbgEvent() const { return totalDbgEvent_; }
  /// The operation's type; kInvalidId for an unknown operation or a type above 3.
  uint32_t getOpType(uint32_t opId) const;
  /// The operation's TD `task` in the text section; null when its entry does not name it or it
  /// does not lie whole in the section.
  const uint8_t* getSoftOpTaskDesc(uint32_t opId, uint32_t task) const;
  /// Word 1 of that TD; kInvalidId without one.
  uint32_t getOpTaskType(uint32_t opId, uint32_t task) const;
  /// The actions of a type-2 procedure; 0 for any other.
  uint32_t getNbrOfAction(uint32_t procedureId) const;
  /// Null for another type or an action out of range.
  const uint8_t* getActionProperty(uint32_t procedureId, uint32_t actionId) const;
  /// Where a request that reached the dump index would be saved: this generation keeps nothing.
  int Dump(const sCPemvoCmdProcedureCall* /*call*/, uint32_t /*dumpIndex*/) const { return 0; }

  /// `size` bytes at *pBufMemory, aligned to 2^alignment and within one block of 2^boundary; the
  /// pointer moves past them and the leftover shrinks. Null when they do not fit.
  static uint8_t* allocBufMemory(uint8_t** pBufMemory, uint64_t* pLeftOver, uint64_t size,
                                 uint32_t alignment, uint32_t boundary);
  /// A one-operation, one-procedure program from `count` descriptors, each with its kernel data,
  /// output, input and intermediate (any may be empty), carved from `memory`; and the call that
  /// runs it. 1, or 0 when the memory is too small or a descriptor cannot be rewritten.
  int BuildAProgramFromScratch(sCPemvoCmdProgramLoad* program, sCPemvoCmdProcedureCall* call,
                               uint8_t* memory, uint64_t size, uint32_t count,
                               const _sBufListScratch* tds, const _sBufListScratch* kernels,
                               const _sBufListScratch* outputs, const _sBufListScratch* inputs,
                               const _sBufListScratch* intermediates);
  /// The programs one after the other as one, in shared memory that the host gives; null when
  /// one cannot be joined.
  sCPemvoCmdProgramLoad* linkPrograms(const sCPemvoCmdProgramLoad* const* programs, uint32_t count);
  /// The same in the caller's memory, of at least LinkedBytes.
  sCPemvoCmdProgramLoad* LinkInto(const sCPemvoCmdProgramLoad* const* programs, uint32_t count,
                                  uint8_t* memory, uint64_t size);
  static uint64_t LinkedBytes(const sCPemvoCmdProgramLoad* const* programs, uint32_t count);

  // Debug saving through the debug utility, as files on the host.
  static void SaveProgram(const sCPemvoCmdProgramLoad& record);
  static void SaveProcedureCall(const sCPemvoCmdProcedureCall& call);
  /// `buffer` is the firmware's view of the buffer; null says there is none.
  static void SaveStatsBuffer(const void* buffer, uint32_t size, uint32_t programId,
                              uint32_t processId, uint32_t procedureId);

 private:
  bool MapProgram();
  void UnMapProgram();
  bool ParseOperations();
  bool ParseProcedures();
  const sCPemvoCmdProgramProcedureItem* Item(uint32_t procedureId) const;
  /// Prepares, or checks, the TDs of every engine operation and counts their debug events.
  bool PrepareDescriptors();
  bool updateTdProp(uint8_t* text, TENSARegs_t& image);
  /// Brings the TDs of one operation into shape, in place.
  bool updateTdPropOneOperation(uint8_t* text, TENSARegs_t& image, uint32_t start, uint32_t end);
  /// Checks that the TDs of one operation, which the host keeps as they are, are in shape.
  bool updateReadOnlyTdPropOneOperation(uint8_t* text, TENSARegs_t& image, uint32_t start,
                                        uint32_t end);
  /// Parses each TD of an operation and hands it to `step`; false as soon as one fails.
  template <typename Step>
  bool ForEachTd(uint8_t* text, TENSARegs_t& image, uint32_t start, uint32_t end, Step step);
  bool CheckEnables(const tensa_TD_HEADER_t& header, const TENSARegs_t& image, uint32_t i,
                    uint32_t start, uint32_t end, bool readOnly) const;
  bool Rewrite(tensa_TD_HEADER_t& header, uint32_t i, uint32_t start, bool last);
  bool CheckShape(const tensa_TD_HEADER_t& header, uint32_t i, uint32_t start, uint32_t end) const;
  bool CheckTaskIds(const tensa_TD_HEADER_t& header, uint32_t i, uint32_t start) const;

  /// The area of one kind of a built program's buffers, and what has been carved of it.
  struct sArea {
    uint8_t* start = nullptr;
    uint8_t* next = nullptr;
    uint64_t left = 0;
  };
  struct sBuildState {
    TENSARegs_t* registers;
    uint8_t* memory;
    uint64_t left;
    uint32_t count;
    const _sBufListScratch* tds;
    const _sBufListScratch* kernels;
    const _sBufListScratch* outputs;
    const _sBufListScratch* inputs;
    sArea input{};
    sArea output{};
    sArea kernel{};
    sCPemvoCmdProgramTDSectionListHeader* tdProps = nullptr;
    uint8_t* text = nullptr;
    uint8_t* previous = nullptr;
    uint32_t previousLength = 0;
  };
  struct sLinkState {
    TENSARegs_t* registers;
    uint8_t* memory;
    uint64_t left;
    sCPemvoCmdProgramLoad* record = nullptr;
    uint8_t* sections[6] = {};  // generic, kernel, text, operations, procedures, TD properties
    uint64_t itemOffset = 0;
    uint64_t kernelOffset = 0;
    uint64_t textOffset = 0;
    uint32_t tdCount = 0;
    uint32_t operationCount = 0;
    uint32_t genericCount = 0;
  };
  static bool AreaTake(uint8_t** memory, uint64_t* leftOver, sArea& area, uint64_t bytes);
  static bool BuildInto(sBuildState& state, sCPemvoCmdProgramLoad& program,
                        sCPemvoCmdProcedureCall& call, const _sBufListScratch* intermediates);
  static bool BuildOneTd(sBuildState& state, uint32_t w);
  static bool ChainPrevious(sBuildState& state, const uint8_t* block, uint32_t length);
  static bool LinkCarve(sLinkState& state, const sCPemvoCmdProgramLoad* const* programs,
                        uint32_t count);
  static bool LinkOne(sLinkState& state, const sCPemvoCmdProgramLoad& program);
  static bool LinkDescriptors(sLinkState& state, const sCPemvoCmdProgramTDSectionListHeader& source,
                              uint64_t sourceTextBytes);
  static bool LinkProcedures(sLinkState& state, const sCPemvoCmdProgramLoad& program);
  /// One of the two register images, or -1 with the reason logged when both are in use.
  static int TakeImage();
  static void GiveImage(int index);

  // Shared by all program objects. The images are taken and given back under the program
  // manager's lock, which every SetProgram runs under.
  static constexpr uint32_t kImages = 2;
  static inline TENSARegs_t* pOutTensa[kImages] = {};
  static inline bool imageInUse[kImages] = {};
  static inline uint32_t refCount = 0;

  sCPemvoCmdProgramLoad record_{};
  const sCPemvoCmdProgramTDSectionListHeader* tdProps_ = nullptr;
  uint32_t procNbr_ = 0;
  uint32_t operationNbr_ = 0;
  uint32_t procInfo_[maxProcPerProgram] = {};
  /// A program of one operation runs it over all its TDs: this copy says so.
  sCPemvoCmdProgramOperationProperty ownOperation_{};
  const sCPemvoCmdProgramOperationProperty* operations_[maxOperationPerProgram] = {};
  int32_t totalDbgEvent_ = -1;
  /// Which of the sections SetProgram wired, in the record's order.
  uint32_t wired_ = 0;
  bool set_ = false;
  bool fullEvent_ = false;
  bool tdReadOnly_ = false;
  bool readOnlyCheck_ = false;
  bool perTdEvents_ = false;
};

}  // namespace tensa
