// The program object of generation 11: the firmware's copy of the host's load record, its
// sections wired into the firmware's map, and the index of its operations and procedures. Its
// task descriptors are prepared, linked and built through one of two register images that all
// program objects share.
#pragma once

#include <cstdint>

#include "tensa/abi/program.h"
#include "tensa/abi/task_descriptor.h"
#include "tensa/program/CTensaProgram.h"
#include "vrm/pools/pooled.h"

namespace vrm {
class CIndexPool;
}  // namespace vrm

namespace tensa {

struct TENSARegs_t;

class CTensaProgramVorn : public CTensaProgram {
 public:
  /// The register images and their lock are made with the first object, or when first needed,
  /// and go with the last one.
  CTensaProgramVorn();
  ~CTensaProgramVorn() override;

  /// This generation keeps nothing for the dump index.
  int Dump(const sCPemvoCmdProcedureCall* /*call*/, uint32_t /*dumpIndex*/) const override {
    return 0;
  }
  bool SetProgram(const sCPemvoCmdProgramLoad& record, bool perTdEvents, Check check) override;
  sCPemvoCmdProgramLoad* linkPrograms(const sCPemvoCmdProgramLoad* const* programs,
                                      uint32_t count) override;
  void UnSetProgram() override;
  void enableFullEvent(bool on) override { fullEvent_ = on; }
  void enableTDReadOnly(bool readOnly, bool check) override {
    tdReadOnly_ = readOnly;
    readOnlyCheck_ = check;
  }
  int32_t getTotalDbgEvent() const override { return totalDbgEvent_; }
  const uint8_t* getActionProperty(uint32_t procedureId, uint32_t actionId) const override;
  uint32_t getNbrOfAction(uint32_t procedureId) const override;
  uint32_t getProcedureCallType(uint32_t procedureId) const override;
  const sCPemvoCmdProgramOperationProperty* getOp(uint32_t opId) const override;
  uint32_t getOpType(uint32_t opId) const override;
  uint32_t getOpTaskType(uint32_t opId, uint32_t task) const override;
  const uint8_t* getSoftOpTaskDesc(uint32_t opId, uint32_t task) const override;
  uint32_t getTDSize(uint32_t index) const override;
  int BuildAProgramFromScratch(sCPemvoCmdProgramLoad* program, sCPemvoCmdProcedureCall* call,
                               uint8_t* memory, uint64_t size, uint32_t count,
                               const _sBufListScratch* tds, const _sBufListScratch* kernels,
                               const _sBufListScratch* outputs, const _sBufListScratch* inputs,
                               const _sBufListScratch* intermediates) override;
  uint32_t getNbrOfTd(uint32_t procedureId) const override;

  bool IsSet() const override { return set_; }
  const sCPemvoCmdProgramLoad& Record() const override { return record_; }
  const sCPemvoCmdProgramTDSectionListHeader* TdProps() const override { return tdProps_; }
  uint32_t OperationCount() const override { return operationNbr; }
  uint32_t ProcedureCount() const override { return procNbr; }
  uint32_t OperationOf(uint32_t procedureId) const override { return procInfo[procedureId]; }

  /// `size` bytes at *pBufMemory, aligned to 2^alignment and within one block of 2^boundary; the
  /// pointer moves past them and the leftover shrinks. Null when they do not fit.
  static uint8_t* allocBufMemory(uint8_t** pBufMemory, uint64_t* pLeftOver, uint64_t size,
                                 uint32_t alignment, uint32_t boundary);
  /// linkPrograms in the caller's memory, of at least LinkedBytes.
  sCPemvoCmdProgramLoad* LinkInto(const sCPemvoCmdProgramLoad* const* programs, uint32_t count,
                                  uint8_t* memory, uint64_t size);
  static uint64_t LinkedBytes(const sCPemvoCmdProgramLoad* const* programs, uint32_t count);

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

  // Shared by all program objects: at most two of them prepare, link or build descriptors at a
  // time. The lock is held only while an image's index is taken or given back.
  static constexpr uint32_t kImages = 2;
  static inline vrm::CPooledResource* mutexGlobal = nullptr;
  static inline uint32_t refCount = 0;
  static inline TENSARegs_t* pOutTensa[kImages] = {};
  static inline vrm::CIndexPool* pTensaRegIdxPool = nullptr;

  sCPemvoCmdProgramLoad record_{};
  const sCPemvoCmdProgramTDSectionListHeader* tdProps_ = nullptr;
  uint32_t procNbr = 0;
  uint32_t operationNbr = 0;
  uint32_t procInfo[maxProcPerProgram] = {};  // the operation of each procedure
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
