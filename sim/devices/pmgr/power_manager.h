#pragma once

#include <map>

#include "sim/core/device.h"
#include "sim/core/signal.h"
#include "ulmex/drivers/pmgr/pmgr_registers.h"

namespace sim {

/// The power manager of the blocks in an image's table. A block reaches a requested state at once;
/// all start off.
class PowerManager : public RegisterFile {
 public:
  explicit PowerManager(const ULX_pmgr_entry* table);

  /// Up while the block is fully on and out of reset.
  Signal& running(ULX_pmgr_device block) { return running_[PowerState(block).offset]; }

  /// As another processor would request it. `state` is the hardware's value.
  void SetState(ULX_pmgr_device block, uint32_t state);
  base::Register32 PowerState(ULX_pmgr_device block) const;

  /// No block follows its request.
  bool stuck = false;

 private:
  void WritePowerState(base::Register32 reg, uint32_t value);

  const ULX_pmgr_entry* table_;
  std::map<uint64_t, Signal> running_;  // by register, which several blocks may share
};

}  // namespace sim
