// A buffer in host memory with two halves behind a 64-byte header: the firmware writes each record
// into the half that the host is not reading, then names that half in the header.
#pragma once

#include <cstdint>

#include "lumo/kalp/KalpService.h"
#include "ulmex/kernel/mc.h"

namespace lumo {

class PingPongBuffer {
 public:
  ULX_mc_cookie cookie = ULX_MC_INVALID_COOKIE;
  uint8_t* mapped = nullptr;
  uint32_t payloadSize = 0;
  uint32_t half = 0;
  uint64_t counter = 0;
};

/// Maps the host's buffer. Room for less than two halves of round_up(payload + 12, 64) behind the
/// header, or a mapping that fails, stop the firmware; null only when the heap is out.
PingPongBuffer* PingPongBuffer_create(uint64_t address, uint32_t size, uint32_t payloadSize);
/// Unmaps and frees; nothing for null.
void PingPongBuffer_destroy(PingPongBuffer* buffer);

}  // namespace lumo
