// Powers the neural engine's domains up and down through the power-management unit, and carries
// the engine's saved registers and power-estimator counters across each cycle.
#pragma once

#include <cstdint>

#include "vrm/core/CObject.h"
#include "vrm/pools/pooled.h"

namespace tensa {

class CPowerControlService : public vrm::CObject {
 public:
  /// The real service for the chips that have one, else a placeholder that always succeeds.
  static CPowerControlService* Create(uint32_t chipId, uint32_t chipRevision, vrm::CObject* parent);
  static inline CPowerControlService* instance = nullptr;

  ~CPowerControlService() override;

  /// On the placeholder these do nothing and succeed.
  virtual void Reset() {}
  virtual void SetPMUBaseAddress(uint64_t address);
  virtual bool PowerUp() { return true; }
  virtual bool PowerDown() { return true; }
  virtual void TurnOnDPE() {}
  uint64_t PmuBase() const { return pmuBase_; }
  /// Properties 0x1700-0x17FF: none has an effect.
  virtual int PropertyWrite(uint32_t /*property*/, uint32_t /*value*/) { return 0; }

 protected:
  CPowerControlService(const char* name, vrm::CObject* parent, bool created);

  vrm::CPooledResource mutex_;
  bool mPowerControlServiceCreated;
  uint32_t powerOnCount_ = 0;
  uint32_t powerOffCount_ = 0;
  uint64_t pmuBase_ = 0;
  uint32_t pmuBaseSetCount_ = 0;
};

}  // namespace tensa
