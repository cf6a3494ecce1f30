/*
 * Builds the power service that suits the chip and revision and supplies its base behaviour.
 * Create stores the object in the static instance, which the destructor clears again. The
 * mPowerControlServiceCreated flag tells a real service from the placeholder: with it set, an
 * operation left to this base logs an error and fails; without it the same operation quietly
 * succeeds. SetPMUBaseAddress has to come before a real service can switch power.
 */
#include "tensa/power/CPowerControlService.h"

#include "tensa/debug/CTraceBuffer.h"
#include "tensa/power/CPowerControlServiceTensaWexa.h"
#include "ulmex/kernel/scheduler.h"
#include "vrm/log/report.h"

namespace tensa {
namespace {

/// The chip generations whose engines have a power service.
bool HasService(uint32_t chipId, eChipRevision chipRevision) {
  return chipId == 12 || chipId == 13 || chipId == 14 ||
         (chipId == 10 && chipRevision != kChipRevisionFirst);
}

/// What a chip without a service gets: the base's operations, which do nothing.
class CPowerControlPlaceholder : public CPowerControlService {
 public:
  CPowerControlPlaceholder() : CPowerControlService("dummy", nullptr, false) {}
};

constexpr uint32_t kBaseSettleUs = 1000;

}  // namespace

CPowerControlService* CPowerControlService::Create(uint32_t chipId, eChipRevision chipRevision,
                                                   vrm::CObject* parent) {
  VRM_ASSERT_TEXT(instance == nullptr, "instance == __null");
  if (HasService(chipId, chipRevision)) {
    instance = new CPowerControlServiceTensaWexa("PowerControl_Wexa", chipRevision, parent);
  } else {
    // The placeholder gets no parent, and its false flag makes PowerUp and PowerDown return true.
    instance = new CPowerControlPlaceholder;
  }
  return instance;
}

CPowerControlService::CPowerControlService(const char* name, vrm::CObject* parent, bool created)
    : CObject(name, parent), mPowerControlServiceCreated(created) {}

CPowerControlService::~CPowerControlService() {
  VRM_ASSERT_TEXT(instance != nullptr, "instance");
  instance = nullptr;
}

// PowerUp and PowerDown invert this result: true here means a failed operation there.
bool CPowerControlService::NotOverloaded() const {
  if (!mPowerControlServiceCreated) {
    return false;
  }
  VRM_ERROR("should be overloaded!");
  return true;
}

void CPowerControlService::Reset() { NotOverloaded(); }

bool CPowerControlService::PowerUp() { return !NotOverloaded(); }

bool CPowerControlService::PowerDown() { return !NotOverloaded(); }

void CPowerControlService::SetPMUBaseAddress(uint64_t address) {
  if (!mPowerControlServiceCreated) {
    return;
  }
  if (address == 0) {
    TENSA_TRACE(this, "PMU Address is NULL");
    return;
  }
  ++pmuBaseSetCount_;
  // A second address is reported but still taken: that call logs a count of 2 and replaces the
  // base.
  if (pmuBase_ != 0) {
    VRM_ERROR("PMU address already set %d", pmuBaseSetCount_);
  }
  pmuBase_ = address;
  TENSA_TRACE(this, "PowerControlSet: pAddr=%p", reinterpret_cast<void*>(address));
  ULX_scheduler_pause(kBaseSettleUs);
  TENSA_TRACE(this, "PowerControlSet: Delay 1ms, pPMUAddress %p", reinterpret_cast<void*>(address));
}

}  // namespace tensa
