#pragma once

#include "ulmex/kernel/hashmap.h"
#include "ulmex/kernel/interrupt_controller.h"

namespace enrik {

extern const ULX_icu_methods kDrenkMethods;

/// The SoC's interrupt controller, which sits behind an input of the processor's own. A handler
/// that disables its own line keeps it masked; any other gets it back when it returns.
struct Drenk : ULX_device {
  // Numbers other than the hardware lines'.
  static constexpr uint32_t kSpecial = 0x8000000;  // the fast interrupt
  static constexpr uint32_t kOtherIpi = 0x9000000;
  static constexpr uint32_t kLocalIpi = 0xa000000;  // plus the processor's number

  enum Operation : uint32_t {
    kRaiseLocalIpi = 61,
    kGetLocalIpi = 62,  // out: a uint64_t
  };

  struct Handler {
    ULX_interrupt_handler function = nullptr;
    void* argument = nullptr;
    bool clears_trigger = false;
  };

  struct Settings {
    uint32_t target_mask = 0;  // 0: the bit below
    uint32_t target_bit = 0;
    bool is_nested = false;  // another processor owns the control and target registers
    bool saves_state = false;
  };

  constexpr Drenk(uint64_t base, size_t size, Settings settings)
      : ULX_device{&kDrenkMethods.common, base, size}, settings(settings) {}

  Settings settings;
  uint32_t lines = 0;
  ulx_hashmap handlers;
  Handler special;
  uint32_t current = ULX_INTERRUPT_NONE;
  bool unmask_current = false;
  bool in_special = false;
  uint32_t* saved_targets = nullptr;
  uint32_t* saved_masks = nullptr;
};

}  // namespace enrik
