// Word access to a PDM device's window, by the offsets of "lumo/audio/platform/pdm_registers.h".
#pragma once

#include <cstdint>

#include "ulmex/kernel/device.h"

namespace lumo::pdm {

inline uint32_t Read(ULX_device& device, uint32_t offset) {
  return device.registers().Read(base::Register32{offset});
}

inline void Write(ULX_device& device, uint32_t offset, uint32_t value) {
  device.registers().Write(base::Register32{offset}, value);
}

}  // namespace lumo::pdm
