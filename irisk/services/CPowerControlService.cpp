#include "irisk/services/CPowerControlService.h"

#include "irisk/board.h"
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

// How long a domain's switch may take before the unit is given up on, a second (ours): a unit that
// never acknowledges must not hold the caller, the service's lock and every later switch for ever.
constexpr int kAcknowledgeTicks = 1000;

}  // namespace

CPowerControlService::CPowerControlService(const char* name, vrm::CObject* parent)
    : CObject(name, parent) {
  instance = this;
}

CPowerControlService::~CPowerControlService() { instance = nullptr; }

bool CPowerControlService::SetPMUBaseAddress(uint64_t address) {
  if (address == 0) {
    return true;
  }
  // The host names the unit, but the board has only one: any other address would have the
  // firmware write and poll wherever the host pointed.
  if (address != board::kIspPowerManager) {
    VRM_ERROR("PMU address %#llx is not the power unit's",
              static_cast<unsigned long long>(address));
    return false;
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
  return true;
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

bool CPowerControlServiceWexa::SwitchOn(_ePowerDomainId domain) {
  ++powerOnCount;
  pmuBase.Write(pmu::kDomain.At(domain, pmu::kDomainStride), pmu::kOn);
  vrm::os::TaskDelay(1);
  if (!Acknowledged(domain, pmu::kStateOn)) {
    return false;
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
  return true;
}

bool CPowerControlServiceWexa::SwitchOff(_ePowerDomainId domain) {
  ++powerOffCount;
  pmuBase.Write(pmu::kDomain.At(domain, pmu::kDomainStride), pmu::kOff);
  if (!Acknowledged(domain, 0)) {
    return false;
  }
  if (domain == POWER_DOMAIN_WARP) {
    if (warpProgramStop != nullptr) {
      warpProgramStop();
    }
    vrm::os::TaskDelay(kWarpSettleTicks);
  }
  return true;
}

bool CPowerControlServiceWexa::Acknowledged(_ePowerDomainId domain, uint32_t state) const {
  for (int waited = 0; StateRead(domain) != state; ++waited) {
    if (waited == kAcknowledgeTicks) {
      VRM_ERROR("power domain %d did not reach state %#x", static_cast<int>(domain), state);
      return false;
    }
    vrm::os::TaskDelay(1);
  }
  return true;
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
  // A unit that did not acknowledge leaves the domain as it was known.
  if (!(on ? SwitchOn(domain) : SwitchOff(domain))) {
    return 0;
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
