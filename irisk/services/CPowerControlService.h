// Switches the ISP's power domains through the power-management unit, whose address the host
// sends by command. Each domain has one register at base + 8 x domain: writing kPmuOn or kPmuOff
// asks for a state, and the low byte reads 0xFF once the domain is on and 0 once it is off. Until
// the host has sent the base every request is refused, and the warp domain also needs the service
// switched on by property.
#pragma once

#include <cstdint>

#include "base/registers.h"
#include "vrm/core/CObject.h"
#include "vrm/pools/pooled.h"

namespace irisk {

enum _ePowerDomainId : uint32_t {
  POWER_DOMAIN_FACE = 6,  // switched off when the base arrives and on resume
  POWER_DOMAIN_WARP = 7,  // the back-end warp processor's
  POWER_DOMAIN_COUNT = 12,
};

namespace pmu {
inline constexpr base::Register32 kDomain{0};  // one per domain, kDomainStride apart
inline constexpr uint64_t kDomainStride = 8;
inline constexpr uint32_t kOn = 0x3FF;
inline constexpr uint32_t kOff = 0x3F0;
inline constexpr base::Field kState{.shift = 0, .width = 8};
inline constexpr uint32_t kStateOn = 0xFF;
}  // namespace pmu

class CPowerControlService : public vrm::CObject {
 public:
  static inline CPowerControlService* instance = nullptr;

  CPowerControlService(const char* name, vrm::CObject* parent);
  ~CPowerControlService() override;

  /// Takes the unit's address and switches the face domain off; a null address is ignored. Any
  /// address but the board's power unit is refused (false). Blocks for a tick and for the unit.
  bool SetPMUBaseAddress(uint64_t address);
  void PowerServiceEnable(uint8_t enable) { serviceEnable = enable; }
  bool IsPMUValid() const { return pmuBase.IsMapped(); }

  /// 1 done (or already so), 0 refused or not acknowledged. Blocks until the unit has switched,
  /// for a bounded time.
  virtual int PowerControl(_ePowerDomainId domain, bool on) = 0;
  /// 1 on, 0 off or refused.
  virtual int GetPowerStatus(_ePowerDomainId domain) = 0;
  /// Runs the face domain's switch-off whatever its recorded state.
  virtual int Resume() = 0;

 protected:
  /// Neither the unit's address nor, for the warp domain, the service switch: refuse.
  bool Refuses(_ePowerDomainId domain) const {
    return !IsPMUValid() || (serviceEnable == 0 && domain == POWER_DOMAIN_WARP);
  }

  base::RegisterBlock pmuBase;
  uint8_t serviceEnable = 0;

 private:
  uint32_t baseSetCount_ = 0;
};

class CPowerControlServiceWexa : public CPowerControlService {
 public:
  /// The warp processor's program is loaded after its domain comes on and stopped after it goes
  /// off. The warp driver, CISPBESProcDrvWexa, sets these to its LoadWarpM3 and StopWarpM3; while
  /// they are null there is nothing to load or stop.
  static inline void (*warpProgramLoad)() = nullptr;
  static inline void (*warpProgramStop)() = nullptr;

  CPowerControlServiceWexa(const char* name, vrm::CObject* parent);

  int PowerControl(_ePowerDomainId domain, bool on) override;
  int GetPowerStatus(_ePowerDomainId domain) override;
  int Resume() override;
  void Info() const override;

  /// Counts the users of a domain: the first powers it on, the last powers it off. 1 done, 0
  /// refused. Unregistering a domain without users does nothing.
  int RegisterDomainClientPriv(_ePowerDomainId domain, bool registering);

 private:
  /// False when the unit did not acknowledge in time.
  bool SwitchOn(_ePowerDomainId domain);
  bool SwitchOff(_ePowerDomainId domain);
  bool Acknowledged(_ePowerDomainId domain, uint32_t state) const;
  uint32_t StateRead(_ePowerDomainId domain) const;

  bool domainOn[POWER_DOMAIN_COUNT];
  int32_t clientCount[POWER_DOMAIN_COUNT] = {};
  vrm::CPooledResource lock_;
  uint32_t powerOnCount = 0;
  uint32_t powerOffCount = 0;
};

}  // namespace irisk
