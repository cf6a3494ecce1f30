#include "irisk/services/CPowerControlService.h"

#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

// Registers of the ISP that follow a domain's power: bit 0 of the first is set after every
// power-on, and the face-detection bank's word is set to 1 after its domain comes on.
constexpr uint64_t kBankPowerReady = 0x2'2B80'0008;
constexpr uint64_t kFaceBankPowerReady = 0x2'2BA1'E000;
constexpr base::Register32 kWord{0};

// The warp processor needs this long after its program is loaded, and after it is stopped.
constexpr int kWarpSettleTicks = 2;

}  // namespace

CPowerControlService::CPowerControlService(const char* name, vrm::CObject* parent)
    : CObject(name, parent) {
  instance = this;
}

CPowerControlService::~CPowerControlService() { instance = nullptr; }

void CPowerControlService::SetPMUBaseAddress(uint64_t address) {
  if (address == 0) {
    return;
  }
  ++baseSetCount_;
  if (IsPMUValid()) {
    VRM_ERROR("PMU address already set %d", static_cast<int>(baseSetCount_));
  }
  pmuBase = base::RegisterBlock(address);
  vrm::CLogger::Print("PowerControlSet: pPMUAddress %p\n", reinterpret_cast<void*>(address));
  vrm::os::TaskDelay(1);
  vrm::CLogger::Print("PowerControlSet: Delay 1ms\n");
  PowerControl(POWER_DOMAIN_FACE, false);
}

CPowerControlServiceWexa::CPowerControlServiceWexa(const char* name, vrm::CObject* parent)
    : CPowerControlService(name, parent) {
  for (bool& on : domainOn) {
    on = true;
  }
  DbgLevelSet(30);
}

uint32_t CPowerControlServiceWexa::StateRead(_ePowerDomainId domain) const {
  return pmuBase.Read(pmu::kDomain.At(domain, pmu::kDomainStride), pmu::kState);
}

void CPowerControlServiceWexa::SwitchOn(_ePowerDomainId domain) {
  ++powerOnCount;
  pmuBase.Write(pmu::kDomain.At(domain, pmu::kDomainStride), pmu::kOn);
  vrm::os::TaskDelay(1);
  while (StateRead(domain) != pmu::kStateOn) {
  }
  const base::RegisterBlock bankReady(kBankPowerReady);
  if (domain == POWER_DOMAIN_WARP) {
    if (warpProgramLoad != nullptr) {
      warpProgramLoad();
    }
    vrm::os::TaskDelay(kWarpSettleTicks);
  }
  bankReady.Write(kWord, bankReady.Read(kWord) | 1);
  if (domain == POWER_DOMAIN_FACE) {
    base::RegisterBlock(kFaceBankPowerReady).Write(kWord, 1);
  }
}

void CPowerControlServiceWexa::SwitchOff(_ePowerDomainId domain) {
  ++powerOffCount;
  pmuBase.Write(pmu::kDomain.At(domain, pmu::kDomainStride), pmu::kOff);
  while (StateRead(domain) != 0) {
    vrm::os::TaskDelay(1);
  }
  if (domain == POWER_DOMAIN_WARP) {
    if (warpProgramStop != nullptr) {
      warpProgramStop();
    }
    vrm::os::TaskDelay(kWarpSettleTicks);
  }
}

int CPowerControlServiceWexa::PowerControl(_ePowerDomainId domain, bool on) {
  if (Refuses(domain)) {
    return 0;
  }
  vrm::CScopedLock hold(lock_);
  VRM_ASSERT(domain < POWER_DOMAIN_COUNT);
  if (domainOn[domain] == on) {
    return 1;
  }
  if (on) {
    SwitchOn(domain);
  } else {
    SwitchOff(domain);
  }
  domainOn[domain] = on;
  return 1;
}

int CPowerControlServiceWexa::GetPowerStatus(_ePowerDomainId domain) {
  if (Refuses(domain)) {
    return 0;
  }
  vrm::CScopedLock hold(lock_);
  VRM_ASSERT(domain < POWER_DOMAIN_COUNT);
  return domainOn[domain] ? 1 : 0;
}

int CPowerControlServiceWexa::RegisterDomainClientPriv(_ePowerDomainId domain, bool registering) {
  if (Refuses(domain)) {
    return 0;
  }
  vrm::CScopedLock hold(lock_);
  VRM_ASSERT(domain < POWER_DOMAIN_COUNT);
  int32_t& count = clientCount[domain];
  if (registering) {
    if (count == 0) {
      PowerControl(domain, true);
    }
    ++count;
  } else if (count > 0) {
    // An unregister without a user would leave the count below 0, and the next user would then
    // find the domain counted as used and off.
    if (count == 1) {
      PowerControl(domain, false);
    }
    --count;
  }
  return 1;
}

int CPowerControlServiceWexa::Resume() {
  {
    vrm::CScopedLock hold(lock_);
    domainOn[POWER_DOMAIN_FACE] = true;
  }
  return PowerControl(POWER_DOMAIN_FACE, false);
}

void CPowerControlServiceWexa::Info() const {
  CObject::Info();
  InfoPrint("  PMU %#llx, service %s, on %u, off %u\n",
            static_cast<unsigned long long>(pmuBase.base()), vrm::YesNo(serviceEnable != 0),
            powerOnCount, powerOffCount);
  for (unsigned d = 0; d < POWER_DOMAIN_COUNT; ++d) {
    InfoPrint("  domain %u: %s, %d clients\n", d, vrm::YesNo(domainOn[d]), clientCount[d]);
  }
}

}  // namespace irisk
