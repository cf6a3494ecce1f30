// The wrapper's interrupt controller. Interrupt numbers come from ulmex::kic::ExternalInterrupt and
// its neighbours.
//
// The hardware masks a line as it is acknowledged, and dispatch unmasks it after the handler. A
// line without a handler, or whose handler disables it, therefore stays masked.
#pragma once

#include <cstdint>

#include "ulmex/abi/wrapper_registers.h"
#include "ulmex/kernel/hashmap.h"
#include "ulmex/kernel/interrupt_controller.h"

struct ULX_dev_kic : ULX_device {
  ulx_hashmap handlers = {};
  uint32_t current = ULX_INTERRUPT_NONE;
  bool unmask_after_handler = false;
  uint32_t saved_masks[ulmex::kic::kMaskWords] = {};
};

extern ULX_dev_kic ULX_dev_wrapper_icu;
