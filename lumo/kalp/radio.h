// The two coexistence lines by which the radios learn how the device is moving.
#pragma once

#include <cstdint>

#include "lumo/abi/status.h"

namespace lumo {

/// Line A follows bit 0 and line B bit 1.
KalpStatus radio_set_state(uint32_t flags);

}  // namespace lumo
