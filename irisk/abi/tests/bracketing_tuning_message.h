// One bracketing-tuning message as the host writes it, byte by byte at the message's own offsets,
// for the tests of the record and of its readers.
#pragma once

#include <cstdint>
#include <cstring>

#include "irisk/abi/bracketing_tuning.h"

namespace irisk::testing {

struct sBracketingTuningMessage {
  static constexpr uint32_t kCount = 0x0C;
  static constexpr uint32_t kEntries = 0x10;
  static constexpr uint32_t kEntryBytes = 52;
  static constexpr uint32_t kPoolType = 0x454;

  alignas(8) uint8_t bytes[0x458] = {};

  /// Three brackets; bracket 1 asks the history for pass kind 4 and algorithm control for RNF
  /// strength 77, the hardware noise reduction off and a host-metadata value; the pool type 9.
  sBracketingTuningMessage() {
    bytes[kCount] = 3;
    uint8_t* entry = bytes + kEntries + kEntryBytes;
    entry[40] = 1;  // pass kind 4
    entry[41] = 1;  // applied
    entry[6] = 2;   // noise reduction's hardware off
    entry[9] = 77;  // RNF strength
    const uint32_t value = 0x12345678;
    std::memcpy(entry + 28, &value, sizeof value);
    const uint32_t pool = 9;
    std::memcpy(bytes + kPoolType, &pool, sizeof pool);
  }
  /// The record: the message from its bracket count on.
  sCIspBracketingTuningInfo Record() const {
    sCIspBracketingTuningInfo record;
    std::memcpy(&record, bytes + kCount, sizeof record);
    return record;
  }
};

}  // namespace irisk::testing
