// The generation-12 SPMI controller: master 0, its routing bit in the CSR block, a bus lock, and
// its records made and its registers set up at construction.

#include "irisk/drivers/buses/CSpmiControllerWexa.h"

#include "irisk/drivers/buses/spmi_registers.h"
#include "vrm/log/report.h"
#include "vrm/pools/CRTOSObjectPool.h"

namespace irisk {

CSpmiControllerWexa::CSpmiControllerWexa(const char* name, vrm::CObject* parent,
                                         uint64_t configBase, uint64_t registerBase, uint32_t line,
                                         int priority)
    : CSpmiControllerVorn(name, parent, 0, configBase, registerBase, line, priority) {
  if (task_ == 0) {
    return;
  }
  busLock_ = vrm::CResourcePool::instance->Acquire();
  VRM_ASSERT(busLock_ != 0);
  interruptMode_ = 1;
  const bool routed = line >= kFirstLine && line < kFirstLine + kLines;
  csrGroup_ = routed ? static_cast<uint8_t>(line - kFirstLine) : kNoRoute;
  csrIndex_ = csrGroup_;
  RequestRecordsCreate();
  ConfigAndBaseAddressSet(configBase, registerBase);
}

// The pool, the pending list and the records go with the Vorn part.
CSpmiControllerWexa::~CSpmiControllerWexa() = default;

uint32_t CSpmiControllerWexa::ConfigAndBaseAddressSet(uint64_t configBase, uint64_t registerBase) {
  return BasesApply(configBase, registerBase, "Wexa", spmi::kRouteWexa.offset);
}

}  // namespace irisk
