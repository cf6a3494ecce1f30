// The lists of a general-process request as the host lays them out in its buffers: the operation
// list (the records of the operations, by entry), the execution list (which operation runs, in
// which order, on which parts of the request's buffers) and their entries. Offsets inside a list
// are from the start of the list; the firmware checks each one against the buffer that holds it.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

/// Both lists begin with a count and that many entry offsets.
struct sCIspCmdChGeneralProcessListHeader {
  uint32_t entryCount;
  uint32_t entryOffsets[1];  // entryCount of them
};
ASSERT_OFFSET(sCIspCmdChGeneralProcessListHeader, entryOffsets, 4);

/// An entry of the operation list; the operation's record follows it.
struct sCIspGeneralProcessOperationEntry {
  static constexpr uint32_t kNoGlobalSlot = 0xFFFFFFFF;
  static constexpr uint32_t kKindResolutionKey = 9;

  uint32_t globalSlot;  // 0 to 255, or kNoGlobalSlot: built again for each request
  uint32_t kind;
  uint32_t reserved[2];
};
ASSERT_SIZE(sCIspGeneralProcessOperationEntry, 16);

/// Where an operation's buffer slot lies in one of the request's I/O buffers.
struct sCIspGeneralProcessBinding {
  /// Set: the slot covers the whole buffer, with the buffer's own stride.
  static constexpr uint32_t kWholeBuffer = 1u << 31;
  static constexpr uint32_t kIndexMask = 0x7FFFFFFF;

  uint32_t buffer;  // the I/O buffer's index, and kWholeBuffer
  uint32_t offset;  // bytes from the buffer's start
  uint16_t stride;  // bytes
  uint16_t height;  // lines
  uint16_t width;   // pixels
  uint16_t format;  // the operations' format numbering
  uint8_t reserved[68];
};
ASSERT_OFFSET(sCIspGeneralProcessBinding, stride, 8);
ASSERT_OFFSET(sCIspGeneralProcessBinding, format, 14);
ASSERT_SIZE(sCIspGeneralProcessBinding, 84);

/// An entry of the execution list. With a seventh binding, that binding's first word is also the
/// read-back index, as both lie at +656.
struct sCIspGeneralProcessExecutionEntry {
  static constexpr uint32_t kLocal = 1u << 31;  // else a global slot
  static constexpr uint32_t kMaxBindings = 7;

  uint32_t reserved0;
  uint32_t operation;  // kLocal | an operation-list entry index, or a global slot
  uint8_t reserved1[136];
  uint32_t bindingCount;  // at most kMaxBindings
  uint32_t reserved2;
  sCIspGeneralProcessBinding bindings[6];
  uint32_t readBackIndex;  // the slot index of the read-back
};
ASSERT_OFFSET(sCIspGeneralProcessExecutionEntry, bindingCount, 144);
ASSERT_OFFSET(sCIspGeneralProcessExecutionEntry, bindings, 152);
ASSERT_OFFSET(sCIspGeneralProcessExecutionEntry, readBackIndex, 656);
/// The bytes that an entry with n bindings reaches.
inline constexpr uint32_t ExecutionEntryBytes(uint32_t bindings) {
  const uint32_t end = 152 + bindings * sizeof(sCIspGeneralProcessBinding);
  return end > 660 ? end : 660;
}

}  // namespace irisk
