// Guarded execution, which some coprocessors' cores have for code that the host must be able to
// trust: one gate enters it, with interrupts masked, on a stack and vectors of its own.
//
// Enter (the word 0x00201421), when enabled and not yet guarded, keeps the return address, DAIF
// and SP, masks DAIF, loads the guarded SP and jumps to the entry register. Exit (0x00201400)
// reverses that and keeps the SP for the next entry. Either word anywhere else is an undefined
// instruction. While guarded, exceptions go through the guarded vectors.
//
// Pages that the firmware maps read-only with the type that its tables give to guarded data are
// writable only while guarded: entering clears their descriptors' AP[2], leaving sets it again.
// The registers and the mode are lost with the power.
#pragma once

#include <cstdint>

#include "sim/core/cpu.h"

namespace sim {

class Core;

namespace guarded {
inline constexpr SystemRegister kEnable{3, 6, 15, 1, 2};  // bit 0
inline constexpr SystemRegister kEntry{3, 6, 15, 8, 1};
inline constexpr SystemRegister kAbortVector{3, 6, 15, 8, 2};
inline constexpr SystemRegister kVectors{3, 6, 15, 10, 2};
inline constexpr uint32_t kEnter = 0x0020'1421;
inline constexpr uint32_t kExit = 0x0020'1400;
}  // namespace guarded

class GuardedExecution {
 public:
  /// Takes the core's undefined-instruction and vector-base hooks.
  explicit GuardedExecution(Core& core);
  GuardedExecution(const GuardedExecution&) = delete;
  GuardedExecution& operator=(const GuardedExecution&) = delete;

  bool IsGuarded();
  uint64_t entries() const { return entries_; }

 private:
  struct Saved {
    uint64_t return_address;
    uint64_t sp;
    uint32_t daif;
  };

  bool OnUndefined(uint32_t instruction);
  void Enter(Cpu& cpu);
  void Exit(Cpu& cpu);
  /// Forgets the mode when the core has lost its power since it was last seen.
  void FollowPower();
  /// Sets or clears AP[2] of the guarded pages in both halves, then flushes the TLB.
  void ProtectGuardedPages(Cpu& cpu, bool read_only);

  Core& core_;
  uint64_t power_on_seen_ = 0;  // the core's count of power-ons when it was last seen, or 0
  bool guarded_ = false;
  Saved saved_{};
  uint64_t guarded_sp_ = 0;
  uint64_t entries_ = 0;
};

}  // namespace sim
