// The test that a host buffer passes before a DMA channel is pointed at it. A failure stops the
// firmware, and names the buffer by the expression that was tested.
#pragma once

#include <cstdint>

#include "vrm/log/report.h"

namespace vexo {

struct sBufferCheck {
  const char* file;
  uint32_t line;
  const char* name;
  uint32_t alignment;

  /// Returns the hardware's 32 bits of the address.
  uint32_t Present(uint64_t address) const;
};

}  // namespace vexo

/// The buffer must be there and aligned. The second form is for a name that is in a table.
#define VEXO_BUFFER(address, alignment) VEXO_NAMED_BUFFER(address, alignment, #address)
#define VEXO_NAMED_BUFFER(address, alignment, name) \
  (::vexo::sBufferCheck{VRM_SOURCE, __LINE__, name, alignment}.Present(address))
