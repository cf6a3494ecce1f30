// The frames in flight: a ring of five scheduled commands, and for each stage a cursor at the
// record that it works on next. Records enter at the write index when their command is taken from
// a client queue, and leave at the read index when their frame is complete. The LRME cursor leads
// the pipe's, which leads the transcode's.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "vexo/codec/controller_records.h"

namespace vexo {

struct sEncodeRing {
  static constexpr uint32_t kRecords = 5;

  uint32_t write = 0;  // both free-running
  uint32_t read = 0;
  sCmdInformation records[kRecords] = {};

  bool IsEmpty() const { return write == read; }
  bool IsFull() const { return write - read == kRecords; }
  sCmdInformation& At(uint32_t index) { return records[index % kRecords]; }
  const sCmdInformation& At(uint32_t index) const { return records[index % kRecords]; }
};

struct sRingCursor {
  uint32_t index = 0;

  bool Valid(const sEncodeRing& ring) const { return index != ring.write; }
  /// The record at the cursor, or null when the stage has caught up with the ring.
  sCmdInformation* Get(sEncodeRing& ring) const { return Valid(ring) ? &ring.At(index) : nullptr; }
};

/// Takes the record at `index` out of the ring, moving those behind it forward by one; cursors
/// behind it move with them.
inline void RemoveRecord(sEncodeRing* ring, uint32_t index,
                         std::initializer_list<sRingCursor*> cursors) {
  for (uint32_t at = index; at + 1 != ring->write; ++at) {
    ring->At(at) = ring->At(at + 1);
  }
  for (sRingCursor* cursor : cursors) {
    if (static_cast<int32_t>(cursor->index - index) > 0) {
      --cursor->index;
    }
  }
  --ring->write;
}

}  // namespace vexo
