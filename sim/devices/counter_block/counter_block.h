#pragma once

#include <array>

#include "sim/core/core.h"
#include "vrm/abi/counter_registers.h"

namespace sim {

/// A core's performance-monitor block. It counts cycles and instructions; the simulator has no
/// caches or predictors, so every other event stays at 0.
class CounterBlock : public RegisterFile {
 public:
  static constexpr uint32_t kInstructionEvent = 0x08;
  static constexpr uint32_t kCycleEvent = 0x11;

  explicit CounterBlock(Core& core);

  uint64_t Read(uint64_t offset, unsigned bytes) override;
  void Write(uint64_t offset, unsigned bytes, uint64_t value) override;

 private:
  /// Adds what has happened since the last access to the counters that were running.
  void CatchUp();

  Core& core_;
  Time seen_time_ = 0;
  uint64_t seen_instructions_ = 0;
};

}  // namespace sim
