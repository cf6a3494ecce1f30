// What a loaded program answers about its operations, descriptors and actions, and the debug
// saves of a program, a call and a call's statistics.

#include <cstddef>

#include "base/address.h"
#include "tensa/checker/checker.h"
#include "tensa/debug/CDebugUtility.h"
#include "tensa/program/CTensaProgram.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/mmu/CMMU.h"

namespace tensa {
namespace {

constexpr const char* kSectionFiles[sCPemvoCmdProgramLoad::kSections] = {
    "./program/generic.bin",   "./program/kernel.bin",    "./program/td.bin",
    "./program/operation.bin", "./program/procedure.bin", "./program/kernelProp.bin",
    "./program/tdProp.bin",    "./program/opDbg.bin",     "./program/procProp.bin"};

/// Writes host memory to a file, wired for the time of the write.
void SaveRegion(uint64_t address, uint64_t size, const char* format, uint32_t a = 0, uint32_t b = 0,
                uint32_t c = 0, uint32_t d = 0) {
  CDebugUtility* utility = CDebugUtility::instance;
  if (utility == nullptr || size == 0 || size > UINT32_MAX) {
    return;
  }
  if (vrm::CMMU::instance->WireShared(base::ToPointer<void>(address), size, 0, 0, false) != 0) {
    VRM_LOG_ERROR("cannot wire 0x%llx (0x%llx bytes) to save it",
                  static_cast<unsigned long long>(address), static_cast<unsigned long long>(size));
    return;
  }
  sCPemvoBufferDescriptor region{};
  region.buffer = address;
  utility->fileWrite(SectionBytes(region), static_cast<uint32_t>(size), format, a, b, c, d);
  vrm::CMMU::instance->UnwireShared(base::ToPointer<void>(address), size, 0, 0);
}

}  // namespace

uint32_t CTensaProgram::getOpType(uint32_t opId) const {
  if (opId >= operationNbr_) {
    VRM_LOG_ERROR("getOpType(): invalid opId=%d, tot=%d\n", opId, operationNbr_);
    return kInvalidId;
  }
  const uint32_t type = operations_[opId]->opType;
  if (type > kOperationTypeMax) {
    VRM_LOG_ERROR("getOpType(): invalid opType=%d, max=%d\n", type, kOperationTypeMax + 1);
    return kInvalidId;
  }
  return type;
}

const uint8_t* CTensaProgram::getSoftOpTaskDesc(uint32_t opId, uint32_t task) const {
  if (opId >= operationNbr_) {
    VRM_LOG_ERROR("getSoftOpTaskDesc(): invalid opId=%d, tot=%d\n", opId, operationNbr_);
    return nullptr;
  }
  const uint32_t index = operations_[opId]->data.tensaOp.start + task;
  if (tdProps_ == nullptr || index >= tdProps_->tot || tdProps_->prop[index].taskId != index) {
    VRM_LOG_ERROR("getSoftOpTaskDesc(): taskId is %d, tdAddr is %d\n",
                  tdProps_ != nullptr && index < tdProps_->tot ? tdProps_->prop[index].taskId : 0,
                  index);
    return nullptr;
  }
  const sCPemvoCmdProgramTDProperty& prop = tdProps_->prop[index];
  if (record_.textSection.size < uint64_t{prop.offset} + prop.len) {
    VRM_LOG_ERROR("ASSERT: prog->textSection.size >= tdOffset + tdSize");
    return nullptr;
  }
  return SectionBytes(record_.textSection) + prop.offset;
}

uint32_t CTensaProgram::getOpTaskType(uint32_t opId, uint32_t task) const {
  const uint8_t* descriptor = getSoftOpTaskDesc(opId, task);
  if (descriptor == nullptr ||
      tdProps_->prop[operations_[opId]->data.tensaOp.start + task].len < 2 * sizeof(uint32_t)) {
    return kInvalidId;
  }
  return reinterpret_cast<const uint32_t*>(descriptor)[1];
}

uint32_t CTensaProgram::getNbrOfAction(uint32_t procedureId) const {
  if (getProcedureCallType(procedureId) != eCPemvoCmdProgramProcedureContentType_2) {
    return 0;
  }
  const auto* list = reinterpret_cast<const sCPemvoCmdProgramProcedureSectionListHeader*>(
      SectionBytes(record_.procedureSection));
  // The count is read only when the item holds it.
  if (list->procedures[procedureId].len < sizeof(sCPemvoCmdProgramProcedureItem)) {
    return 0;
  }
  return Item(procedureId)->numberOfActions;
}

const uint8_t* CTensaProgram::getActionProperty(uint32_t procedureId, uint32_t actionId) const {
  if (getProcedureCallType(procedureId) != eCPemvoCmdProgramProcedureContentType_2) {
    VRM_LOG_ERROR("ASSERT: eCPemvoCmdProgramProcedureContentType_2 == pProcHdr->type");
    return nullptr;
  }
  const uint32_t actions = getNbrOfAction(procedureId);
  if (actionId >= actions) {
    VRM_LOG_ERROR("getActionProperty(): invalid actionId=%d, tot=%d\n", actionId, actions);
    return nullptr;
  }
  const auto* list = reinterpret_cast<const sCPemvoCmdProgramProcedureSectionListHeader*>(
      SectionBytes(record_.procedureSection));
  const uint64_t length = list->procedures[procedureId].len;
  const uint64_t pair = sizeof(sCPemvoCmdProgramProcedureItem) +
                        uint64_t{actionId} * sizeof(sCPemvoCmdProgramProcedureItem::sAction);
  // Both the action's pair and what it points at must lie in the item.
  if (pair + sizeof(sCPemvoCmdProgramProcedureItem::sAction) > length) {
    VRM_LOG_ERROR("getActionProperty(): action %d lies outside its item", actionId);
    return nullptr;
  }
  const auto* item = reinterpret_cast<const uint8_t*>(Item(procedureId));
  const auto* action =
      reinterpret_cast<const sCPemvoCmdProgramProcedureItem::sAction*>(item + pair);
  if (action->offset >= length) {
    VRM_LOG_ERROR("getActionProperty(): action %d lies outside its item", actionId);
    return nullptr;
  }
  return item + action->offset;
}

void CTensaProgram::SaveProgram(const sCPemvoCmdProgramLoad& record) {
  CDebugUtility* utility = CDebugUtility::instance;
  if (utility == nullptr) {
    return;
  }
  utility->fileWrite(&record, sizeof record, "./program/program.bin");
  for (uint32_t i = 0; i < sCPemvoCmdProgramLoad::kSections; ++i) {
    const sCPemvoBufferDescriptor& section = record.Sections()[i];
    SaveRegion(section.buffer, section.size, kSectionFiles[i]);
  }
}

void CTensaProgram::SaveProcedureCall(const sCPemvoCmdProcedureCall& call) {
  CDebugUtility* utility = CDebugUtility::instance;
  if (utility == nullptr) {
    return;
  }
  utility->fileWrite(&call, sizeof call, "./program/procedure_%d/cmdprocedurecall.bin",
                     call.procedureId);
  for (uint32_t j = 0; j < call.nbfOfbuffers && j < sCPemvoCmdProcedureCall::kMaxBuffers; ++j) {
    const sCPemvoBufferDescriptor& buffer = call.buffers[j];
    SaveRegion(buffer.buffer, buffer.size, "./program/procedure_%d/iobuf%d-%d-%d.bin",
               call.procedureId, buffer.type, buffer.bufferIndex, j);
  }
}

void CTensaProgram::SaveStatsBuffer(const void* buffer, uint32_t size, uint32_t programId,
                                    uint32_t processId, uint32_t procedureId) {
  if (buffer == nullptr) {
    vrm::CLogger::Print("StatsBuf is null !!!\n");
    return;
  }
  if (CDebugUtility::instance != nullptr) {
    CDebugUtility::instance->fileWrite(buffer, size, "./program/statsbuf%d-%d-%d.bin", programId,
                                       processId, procedureId);
  }
}

}  // namespace tensa
