// The host's lists of a general-process request as the vision agent reads them: each list is a
// count and that many entry offsets, and no entry is read unless all of it lies inside the buffer
// that the host gave for the list.

#pragma once

#include <cstdint>
#include <cstring>

#include "irisk/abi/general_process_lists.h"
#include "irisk/engine/CIspOperationWexa.h"
#include "vrm/buffers/CBuffer.h"

namespace irisk {

struct sGeneralProcessList {
  const uint8_t* base = nullptr;
  uint32_t bytes = 0;
  uint32_t count = 0;

  explicit sGeneralProcessList(const vrm::CBuffer* buffer) {
    if (buffer == nullptr || buffer->Size() < sizeof(uint32_t)) {
      return;
    }
    base = buffer->Data<uint8_t>();
    bytes = buffer->Size();
    uint32_t entries = 0;
    std::memcpy(&entries, base, sizeof(entries));
    // A count whose offsets do not fit the buffer leaves no entry to trust.
    if (uint64_t{entries} * 4 + 4 <= bytes) {
      count = entries;
    }
  }
  /// Entry n when `need` bytes of it lie inside the buffer, else null.
  const uint8_t* At(uint32_t n, uint32_t need) const {
    if (n >= count) {
      return nullptr;
    }
    uint32_t offset = 0;
    std::memcpy(&offset, base + 4 + 4 * n, sizeof(offset));
    return uint64_t{offset} + need <= bytes ? base + offset : nullptr;
  }
};

/// The buffer slots of one execution entry.
struct sGeneralProcessSlots {
  static constexpr uint32_t kSlots = sCIspGeneralProcessExecutionEntry::kMaxBindings;
  CIspOperationWexa::_sBufferInfo slots[kSlots] = {};
  CIspOperationWexa::_sBufferInfo* list[kSlots] = {};
  uint64_t room[kSlots] = {};  // bytes from each slot's start to the end of its buffer
};

}  // namespace irisk
