// What a loaded program answers about its operations, descriptors and actions.

#include <cstddef>

#include "tensa/checker/checker.h"
#include "tensa/program/CTensaProgramVorn.h"
#include "vrm/log/report.h"

namespace tensa {

// Answers questions about a loaded program by following indexes through its tables, testing them
// on the way and returning kInvalidId, null or 0 when one does not fit. Descriptor queries go from
// the operation to its first table index, then to the property entry and the bytes in the text
// section. Action queries first require a procedure of content type 2, and getActionProperty
// relies on getNbrOfAction for its bound.
uint32_t CTensaProgramVorn::getOpType(uint32_t opId) const {
  if (opId >= operationNbr) {
    VRM_LOG_ERROR("getOpType(): invalid opId=%d, tot=%d\n", opId, operationNbr);
    return kInvalidId;
  }
  const uint32_t type = operations_[opId]->opType;
  // kOperationTypeMax is itself a valid type, hence the strict comparison and the + 1 in the
  // logged total.
  if (type > kOperationTypeMax) {
    VRM_LOG_ERROR("getOpType(): invalid opType=%d, max=%d\n", type, kOperationTypeMax + 1);
    return kInvalidId;
  }
  return type;
}

const uint8_t* CTensaProgramVorn::getSoftOpTaskDesc(uint32_t opId, uint32_t task) const {
  if (opId >= operationNbr) {
    VRM_LOG_ERROR("getSoftOpTaskDesc(): invalid opId=%d, tot=%d\n", opId, operationNbr);
    return nullptr;
  }
  const uint32_t index = operations_[opId]->data.tensaOp.start + task;
  // The order matters: the table must exist and the index lie inside it before the entry is read.
  // The log call repeats both tests for the same reason and prints 0 when there is no entry.
  if (tdProps_ == nullptr || index >= tdProps_->tot || tdProps_->prop[index].taskId != index) {
    VRM_LOG_ERROR("getSoftOpTaskDesc(): taskId is %d, tdAddr is %d\n",
                  tdProps_ != nullptr && index < tdProps_->tot ? tdProps_->prop[index].taskId : 0,
                  index);
    return nullptr;
  }
  const sCPemvoCmdProgramTDProperty& prop = tdProps_->prop[index];
  // The sum is made in 64 bits. In 32 bits, offset 0xFFFFFFF0 with length 0x20 would wrap to 0x10
  // and pass.
  if (record_.textSection.size < uint64_t{prop.offset} + prop.len) {
    VRM_LOG_ERROR("ASSERT: prog->textSection.size >= tdOffset + tdSize");
    return nullptr;
  }
  return SectionBytes(record_.textSection) + prop.offset;
}

uint32_t CTensaProgramVorn::getOpTaskType(uint32_t opId, uint32_t task) const {
  const uint8_t* descriptor = getSoftOpTaskDesc(opId, task);
  // A non-null descriptor proves that opId and the table index are valid, so both are used again
  // here unchecked. Eight bytes are needed because the second word is read.
  if (descriptor == nullptr ||
      tdProps_->prop[operations_[opId]->data.tensaOp.start + task].len < 2 * sizeof(uint32_t)) {
    return kInvalidId;
  }
  return reinterpret_cast<const uint32_t*>(descriptor)[1];
}

uint32_t CTensaProgramVorn::getNbrOfAction(uint32_t procedureId) const {
  // Any other content type counts as having no actions, and nothing is logged.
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

const uint8_t* CTensaProgramVorn::getActionProperty(uint32_t procedureId, uint32_t actionId) const {
  if (getProcedureCallType(procedureId) != eCPemvoCmdProgramProcedureContentType_2) {
    VRM_LOG_ERROR("ASSERT: eCPemvoCmdProgramProcedureContentType_2 == pProcHdr->type");
    return nullptr;
  }
  // An item too short to hold its count yields 0 here, so every actionId is then refused.
  const uint32_t actions = getNbrOfAction(procedureId);
  if (actionId >= actions) {
    VRM_LOG_ERROR("getActionProperty(): invalid actionId=%d, tot=%d\n", actionId, actions);
    return nullptr;
  }
  const auto* list = reinterpret_cast<const sCPemvoCmdProgramProcedureSectionListHeader*>(
      SectionBytes(record_.procedureSection));
  const uint64_t length = list->procedures[procedureId].len;
  // The pairs follow the item's fixed part. The arithmetic is 64-bit, so a large actionId cannot
  // wrap round to a small position.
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
  // The offset counts from the start of the item, not from the pair. One equal to the length would
  // point just past the item, so it is refused too.
  if (action->offset >= length) {
    VRM_LOG_ERROR("getActionProperty(): action %d lies outside its item", actionId);
    return nullptr;
  }
  return item + action->offset;
}

}  // namespace tensa
