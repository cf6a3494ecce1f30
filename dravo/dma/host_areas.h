// The descriptor and response areas. A message that leads outside them stops the firmware.
#pragma once

#include <cstdint>
#include <span>

#include "dravo/abi/records.h"

namespace dravo {

bool dravo_has_descriptor_area();

/// So many bytes from a unit on, fresh from memory.
const void* dravo_descriptor_bytes(uint64_t unit, uint64_t bytes);

template <typename Record>
std::span<const Record> dravo_descriptor_records(uint64_t unit, uint32_t count = 1) {
  return {static_cast<const Record*>(dravo_descriptor_bytes(unit, count * sizeof(Record))), count};
}

/// Null without a response area.
ResponseSlot* dravo_response_slot(uint32_t endpoint, uint32_t tag);

}  // namespace dravo
