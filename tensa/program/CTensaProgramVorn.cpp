#include "tensa/program/CTensaProgramVorn.h"

#include <cstring>

#include "base/address.h"
#include "tensa/checker/checker.h"
#include "tensa/debug/CTraceBuffer.h"
#include "tensa/drivers/CPemvoTDDrv.h"
#include "tensa/rpc/CRPCClient.h"
#include "vrm/bsp/processor.h"
#include "vrm/containers/CFifo.h"
#include "vrm/log/report.h"
#include "vrm/mmu/CMMU.h"
#include "vrm/pools/CScopedLock.h"

namespace tensa {
namespace {

struct sWiredSection {
  sCPemvoBufferDescriptor sCPemvoCmdProgramLoad::*section;
  bool required;        // else wired only when it has an address and a size
  const char* failure;  // the line logged when it cannot be wired: its address and size
};

constexpr sWiredSection kWiredSections[] = {
    {&sCPemvoCmdProgramLoad::genericSection, true,
     "Map genericSection failed (addr:0x%llx, size:0x%llx)\n"},
    {&sCPemvoCmdProgramLoad::textSection, true,
     "Map textSection failed (addr:0x%llx, size:0x%llx)\n"},
    {&sCPemvoCmdProgramLoad::textPropSection, true,
     "Map textPropSection failed (addr:0x%llx, size:0x%llx)\n"},
    {&sCPemvoCmdProgramLoad::operationSection, false,
     "Map operationSection failed (addr:0x%llx, size:0x%llx)\n"},
    {&sCPemvoCmdProgramLoad::procedureSection, false,
     "Map procedureSection failed (addr:0x%llx, size:0x%llx)\n"},
    {&sCPemvoCmdProgramLoad::kernelPropSection, false,
     "Map kernelPropSection failed (addr:0x%llx, size:0x%llx)\n"},
};

template <typename T>
const T* As(const sCPemvoBufferDescriptor& section) {
  return reinterpret_cast<const T*>(SectionBytes(section));
}

constexpr uint32_t kTraceConstructed = 48;  // group 2 trace codes of a program object
constexpr uint32_t kTraceDestroyed = 49;

void TracePost(uint32_t code) {
  if (CRPCClient::instance != nullptr) {
    CRPCClient::instance->TracePost2Host(2, code);
  }
}

/// An invariant of the host's record that does not hold: the load is refused with its text.
bool Refuse(const char* condition) {
  VRM_LOG_ERROR("ASSERT: %s", condition);
  return false;
}

}  // namespace

CTensaProgram* createCTensaProgram(const char* /*name*/, const void* /*parent*/) {
  return new CTensaProgramVorn();
}

CTensaProgramVorn::CTensaProgramVorn() {
  if (refCount++ == 0) {
    mutexGlobal = new vrm::CPooledResource("mutexGlobal != (VRMMUTEX)0");
    pTensaRegIdxPool = new vrm::CIndexPool(kImages);
  }
  TracePost(kTraceConstructed);
}

CTensaProgramVorn::~CTensaProgramVorn() {
  TracePost(kTraceDestroyed);
  UnSetProgram();
  if (--refCount == 0) {
    for (TENSARegs_t*& image : pOutTensa) {
      delete image;
      image = nullptr;
    }
    delete pTensaRegIdxPool;
    pTensaRegIdxPool = nullptr;
    delete mutexGlobal;
    mutexGlobal = nullptr;
  }
}

int CTensaProgramVorn::TakeImage() {
  uint64_t index = vrm::CIndexPool::invalidIndex;
  {
    vrm::CScopedLock lock(*mutexGlobal);
    index = pTensaRegIdxPool->Get();
  }
  if (index >= kImages) {
    Refuse("tensaPoolIdx < 2");
    return -1;
  }
  // An image is made when it is first needed, and kept until the last program object goes. No
  // other object holds this index, so the image is made outside the lock.
  if (pOutTensa[index] == nullptr) {
    pOutTensa[index] = new TENSARegs_t;
  }
  if (pOutTensa[index] == nullptr) {
    GiveImage(static_cast<int>(index));
    Refuse("__null != pOutTensa[i]");
    return -1;
  }
  return static_cast<int>(index);
}

void CTensaProgramVorn::GiveImage(int index) {
  vrm::CScopedLock lock(*mutexGlobal);
  pTensaRegIdxPool->Return(static_cast<uint64_t>(index));
  // With both back, image 0 comes first again: while no two loads overlap, one image serves.
  if (pTensaRegIdxPool->InUse() == 0) {
    pTensaRegIdxPool->Reset();
  }
}

bool CTensaProgramVorn::PrepareDescriptors() {
  const int index = TakeImage();
  if (index < 0) {
    return false;
  }
  // The host's descriptors are rewritten where they lie.
  auto* text = const_cast<uint8_t*>(SectionBytes(record_.textSection));
  const bool prepared = updateTdProp(text, *pOutTensa[index]);
  GiveImage(index);
  vrm::WriteBackInvalidateDataCacheRange(text, record_.textSection.size);
  return prepared;
}

bool CTensaProgramVorn::SetProgram(const sCPemvoCmdProgramLoad& record, bool perTdEvents,
                                   Check check) {
  UnSetProgram();
  std::memcpy(&record_, &record, sCPemvoCmdProgramLoad::kCopiedBytes);
  perTdEvents_ = perTdEvents;
  if (!MapProgram() || (check != nullptr && !check(&record_)) || !ParseOperations()) {
    UnMapProgram();
    return false;
  }
  tdProps_ = As<sCPemvoCmdProgramTDSectionListHeader>(record_.textPropSection);
  if (tdProps_ == nullptr && Refuse("__null != pTdProp")) {
    UnMapProgram();
    return false;
  }
  if (!PrepareDescriptors() || !ParseProcedures()) {
    UnMapProgram();
    return false;
  }
  set_ = true;
  return true;
}

void CTensaProgramVorn::UnSetProgram() {
  UnMapProgram();
  set_ = false;
  tdProps_ = nullptr;
  procNbr = 0;
  operationNbr = 0;
  totalDbgEvent_ = -1;
}

bool CTensaProgramVorn::MapProgram() {
  for (uint32_t i = 0; i < std::size(kWiredSections); ++i) {
    const sWiredSection& wired = kWiredSections[i];
    const sCPemvoBufferDescriptor& section = record_.*wired.section;
    if (wired.required && section.size == 0) {
      return Refuse("pbuf->size != 0");
    }
    if (!wired.required && (section.buffer == 0 || section.size == 0)) {
      continue;
    }
    // A section that cannot be wired would be read and given to the engine all the same.
    if (vrm::CMMU::instance->WireShared(base::ToPointer<void>(section.buffer), section.size, 0, 0,
                                        false) != 0) {
      VRM_LOG_ERROR(wired.failure, static_cast<unsigned long long>(section.buffer),
                    static_cast<unsigned long long>(section.size));
      return false;
    }
    wired_ |= 1u << i;
  }
  return true;
}

void CTensaProgramVorn::UnMapProgram() {
  for (uint32_t i = 0; i < std::size(kWiredSections); ++i) {
    if ((wired_ & (1u << i)) != 0) {
      const sCPemvoBufferDescriptor& section = record_.*kWiredSections[i].section;
      vrm::CMMU::instance->UnwireShared(section.buffer, section.size, 0, 0);
    }
  }
  wired_ = 0;
}

bool CTensaProgramVorn::ParseOperations() {
  const sCPemvoBufferDescriptor& section = record_.operationSection;
  if (!section.Valid() || section.buffer == 0 || section.size < 4) {
    return Refuse("pProg->operationSection.valid && pProg->operationSection.size >= 4");
  }
  // The host's section is read, and with no operation written, in place.
  auto* list = const_cast<sCPemvoCmdProgramOperationSectionListHeader*>(
      As<sCPemvoCmdProgramOperationSectionListHeader>(section));
  if (list->tot > maxOperationPerProgram) {
    return Refuse("pOpSection->tot <= maxOperationPerProgram");
  }
  if (section.size <
      sCPemvoCmdProgramOperationSectionListHeader::Bytes(list->tot == 0 ? 1 : list->tot)) {
    return Refuse("pProg->operationSection.size >= sizeof(operations)");
  }
  const auto* tdProps = As<sCPemvoCmdProgramTDSectionListHeader>(record_.textPropSection);
  if (record_.textPropSection.size < 4 || tdProps->tot == 0) {
    return Refuse("pTdProp && pTdProp->tot");
  }
  if (list->tot == 0) {
    list->tot = 1;
  }
  operationNbr = list->tot;
  if (operationNbr > 1) {
    if (CTraceBuffer::instance != nullptr) {
      CTraceBuffer::instance->addItem(
          kTraceToBuffer, "Received an program whose has more than 1 operation : %d", operationNbr);
    }
    for (uint32_t i = 0; i < operationNbr; ++i) {
      operations_[i] = &list->operations[i];
    }
    return true;
  }
  // The one operation spans every TD of the list, whatever its property says.
  std::memcpy(&ownOperation_, &list->operations[0], sizeof ownOperation_);
  ownOperation_.data.tensaOp.start = 0;
  ownOperation_.data.tensaOp.end = static_cast<uint16_t>(tdProps->tot - 1);
  operations_[0] = &ownOperation_;
  return true;
}

const sCPemvoCmdProgramProcedureItem* CTensaProgramVorn::Item(uint32_t procedureId) const {
  const auto* list = As<sCPemvoCmdProgramProcedureSectionListHeader>(record_.procedureSection);
  return reinterpret_cast<const sCPemvoCmdProgramProcedureItem*>(
      SectionBytes(record_.procedureSection) + list->procedures[procedureId].offset);
}

bool CTensaProgramVorn::ParseProcedures() {
  const sCPemvoBufferDescriptor& section = record_.procedureSection;
  if (!section.Valid() || section.buffer == 0) {
    return Refuse("pProg->procedureSection.valid");
  }
  const auto* list = As<sCPemvoCmdProgramProcedureSectionListHeader>(section);
  if (section.size < 8 || list->tot > maxProcPerProgram ||
      section.size < sCPemvoCmdProgramProcedureSectionListHeader::Bytes(list->tot)) {
    return Refuse("pProcSection->tot <= maxProcPerProgram");
  }
  for (uint32_t i = 0; i < list->tot; ++i) {
    const sCPemvoCmdProgramProcedureProperty& property = list->procedures[i];
    // The checker has held the item to the section; what is read of it must lie in the item.
    if (property.len < offsetof(sCPemvoCmdProgramProcedureItem, nbrOfEventMask) + 4) {
      return Refuse("pProcProp->len >= sizeof(pProcHdr->type)");
    }
    const sCPemvoCmdProgramProcedureItem* item = Item(i);
    uint32_t operation = procInfo[i];
    if (item->type == eCPemvoCmdProgramProcedureContentType_2) {
      operation = 0;
    } else if (item->type == eCPemvoCmdProgramProcedureContentType_0) {
      if (item->nbrOfEventMask != 1) {
        return Refuse("pProcHdr->nbrOfEventMask == 1");
      }
      // The event mask's offset is the host's: it must leave the entry inside the item.
      if (property.len < offsetof(sCPemvoCmdProgramProcedureItem, eventMaskOffset) + 8 ||
          item->eventMaskOffset > property.len ||
          property.len - item->eventMaskOffset < sizeof(sCPemvoProgramEventMaskEntry)) {
        VRM_LOG_ERROR("procedure[%d] event mask at 0x%llx lies outside its item (0x%llx bytes)", i,
                      static_cast<unsigned long long>(item->eventMaskOffset),
                      static_cast<unsigned long long>(property.len));
        return false;
      }
      const auto* entry = reinterpret_cast<const sCPemvoProgramEventMaskEntry*>(
          reinterpret_cast<const uint8_t*>(item) + item->eventMaskOffset);
      operation = entry->ops[0].operationIndex;
    }
    if (operationNbr == 1) {
      operation = 0;
    }
    if (operation >= operationNbr) {
      return Refuse("procInfo[i].operationIndex < operationNbr");
    }
    procInfo[i] = operation;
  }
  procNbr = list->tot;
  return true;
}

const sCPemvoCmdProgramOperationProperty* CTensaProgramVorn::getOp(uint32_t opId) const {
  if (opId >= operationNbr) {
    VRM_LOG_ERROR("getOpType(): invalid opId=%d, tot=%d\n", opId, operationNbr);
    return nullptr;
  }
  return operations_[opId];
}

uint32_t CTensaProgramVorn::getProcedureCallType(uint32_t procedureId) const {
  if (procedureId >= procNbr) {
    VRM_LOG_ERROR("getProcedureCallType(): invalid procedureId=%d, tot=%d\n", procedureId, procNbr);
    return kInvalidId;
  }
  const uint32_t type = Item(procedureId)->type;
  if (type != eCPemvoCmdProgramProcedureContentType_0 &&
      type != eCPemvoCmdProgramProcedureContentType_2) {
    VRM_LOG_ERROR("getProcedureCallType(): invalid procedureType=%d\n", type);
    return kInvalidId;
  }
  return type;
}

uint32_t CTensaProgramVorn::getNbrOfTd(uint32_t procedureId) const {
  if (procedureId >= procNbr) {
    return 0;
  }
  const sCPemvoCmdProgramOperationProperty* op = operations_[procInfo[procedureId]];
  return op->data.tensaOp.end >= op->data.tensaOp.start
             ? op->data.tensaOp.end - op->data.tensaOp.start + 1u
             : 0;
}

uint32_t CTensaProgramVorn::getTDSize(uint32_t index) const {
  if (tdProps_ == nullptr || index >= tdProps_->tot || tdProps_->prop[index].taskId != index) {
    VRM_LOG_ERROR("getSoftOpTaskDesc(): taskId is %d, tdAddr is %d\n",
                  tdProps_ != nullptr && index < tdProps_->tot ? tdProps_->prop[index].taskId : 0,
                  index);
    return 0;
  }
  return tdProps_->prop[index].len;
}

}  // namespace tensa
