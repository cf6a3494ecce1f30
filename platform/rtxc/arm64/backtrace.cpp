// Walks the chain of frame records.

#include <cstdint>

#include "platform/rtxc/arm64/startup.h"
#include "vrm/bsp/exceptions.h"

namespace vrm {

namespace {

struct sFrameRecord {
  const sFrameRecord* previous;
  void* returnAddress;
};

/// The frames of the report's own callers.
constexpr int kSkippedRecords = 3;
constexpr uintptr_t kBootStackSpan = 0xFFF0;

bool IsAcceptable(const sFrameRecord* record) {
  const auto address = reinterpret_cast<uintptr_t>(record);
  if (address % 2 != 0) {
    return false;
  }
  const bool onBootStack = address >= reinterpret_cast<uintptr_t>(stack_el1) &&
                           address <= reinterpret_cast<uintptr_t>(stack_el0) + kBootStackSpan;
  const bool heapBounded = heapbot != 0 && heaptop != 0;
  return onBootStack || !heapBounded || (address >= heapbot && address <= heaptop);
}

/// Null at the end of the chain. Stacks grow downwards, so a caller's record lies higher.
const sFrameRecord* Caller(const sFrameRecord* record) {
  return record->previous > record && IsAcceptable(record->previous) ? record->previous : nullptr;
}

}  // namespace

[[gnu::noinline]] int backtrace(void** frames, int max) {
  const auto* record = static_cast<const sFrameRecord*>(__builtin_frame_address(0));
  if (!IsAcceptable(record)) {
    return 0;
  }
  for (int i = 0; i < kSkippedRecords && record != nullptr; ++i) {
    record = Caller(record);
  }
  int count = 0;
  for (; count < max && record != nullptr; record = Caller(record)) {
    frames[count++] = record->returnAddress;
  }
  while (count > 0 && frames[count - 1] == nullptr) {
    --count;
  }
  return count;
}

}  // namespace vrm
