// A window of configuration registers as a device: starting it maps the window.
#pragma once

#include "ulmex/kernel/device.h"

namespace lumo::devices {

enum RegisterWindowOperation : uint32_t {
  // ULX_DEV_INIT maps the window; stop, reset, idle and wake do nothing.
  kRegisterWindowGet = 8,  // argument: 0; out: the window's address
};

/// The always-on block's, the pads' and a third, in the order that bring-up maps them.
extern ULX_device config_windows[3];

}  // namespace lumo::devices
