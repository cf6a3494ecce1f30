// Powers the neural engine's domains up and down through the power-management unit, and carries
// the engine's saved registers and power-estimator counters across each cycle.
#pragma once

#include <cstdint>

#include "tensa/drivers/system.h"
#include "vrm/core/CObject.h"
#include "vrm/pools/pooled.h"

namespace tensa {

/// The power-management unit's domains; 1 to 4 hold the engine.
enum ePowerDomainId : uint32_t {
  PowerDomain_Id_Wexa_TENSA_START = 0,
  PowerDomain_Id_Wexa_TENSA_BASE = 1,
  PowerDomain_Id_Wexa_TENSA_SET1 = 2,
  PowerDomain_Id_Wexa_TENSA_SET2 = 3,
  PowerDomain_Id_Wexa_TENSA_SET3 = 4,
  PowerDomain_Id_Wexa_TENSA_END = 5,
};

class CPowerControlService : public vrm::CObject {
 public:
  /// The real service for the chips that have one, else a placeholder that always succeeds.
  static CPowerControlService* Create(uint32_t chipId, eChipRevision chipRevision,
                                      vrm::CObject* parent);
  static inline CPowerControlService* instance = nullptr;

  ~CPowerControlService() override;

  /// On the placeholder these do nothing and succeed; a real service must have its own.
  virtual void Reset();
  virtual void SetPMUBaseAddress(uint64_t address);
  virtual bool PowerUp();
  virtual bool PowerDown();
  virtual void TurnOnDPE() {}
  uint64_t PmuBase() const { return pmuBase_; }
  /// Properties 0x1700-0x17FF: none has an effect.
  virtual int PropertyWrite(uint32_t /*property*/, uint32_t /*value*/) { return 0; }

 protected:
  CPowerControlService(const char* name, vrm::CObject* parent, bool created);
  /// True, with the complaint logged, for a real service that left an operation to this base.
  bool NotOverloaded() const;

  vrm::CPooledResource mutex_{"mutex != (VRMMUTEX) 0"};
  bool mPowerControlServiceCreated;
  uint32_t powerOnCount_ = 0;
  uint32_t powerOffCount_ = 0;
  uint64_t pmuBase_ = 0;
  uint32_t pmuBaseSetCount_ = 0;
};

}  // namespace tensa
