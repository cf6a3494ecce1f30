// The power service of the engines that have one: the power-management unit's four domains of the
// engine, the engine registers that a power cycle loses, and the power estimator's counters.
//
// The service believes every domain on when it is made, so its first operation is a power-down;
// from then on power-up and power-down alternate. Called from the controller's task and the
// engine loop's; it takes no lock.
#pragma once

#include <cstdint>

#include "tensa/power/CPowerControlService.h"
#include "vrm/core/CHeapArray.h"

namespace tensa {

class CPowerControlServiceTensaWexa : public CPowerControlService {
 public:
  static constexpr uint32_t kDomains = 5;
  static constexpr uint32_t kFirstEngineDomain = 1;  // domains 1 to 4 hold the engine
  static constexpr uint32_t kDpeCounters = 242;

  CPowerControlServiceTensaWexa(const char* name, eChipRevision revision, vrm::CObject* parent);

  /// Marks every domain on, then powers down.
  void Reset() override;
  /// False without a PMU base; a domain that is already on is a consistency failure.
  bool PowerUp() override;
  bool PowerDown() override;
  void TurnOnDPE() override;

  /// The recorded state; false without a PMU base.
  bool GetPowerStatus(uint32_t domain);
  bool PowerControl(uint32_t domain, bool on);

 private:
  /// False, with the complaint logged, on a service made as a placeholder.
  bool Created() const;
  /// False when the register disagrees with the recorded state.
  bool StatusAgrees(uint32_t domain, uint32_t status) const;
  /// Whether a switch of the engine may go ahead: the service was created, knows the PMU and
  /// finds every engine domain `on` or off as asked. Logs the first thing that is not so.
  bool EngineDomainsAre(bool on);
  void SaveEngineRegisters();
  void RestoreEngineRegisters();
  void Read_DPE_counters();
  void Write_DPE_counters();

  uint32_t saved_[4 + 8 * 10] = {};
  bool domainOn_[kDomains];
  vrm::CHeapArray<uint32_t> counters_{kDpeCounters, "mDPECounter_table"};
};

}  // namespace tensa
