// The queue of zero-residual bitmaps from the controller to the static-area task. One entry always
// stays free, so that equal indices mean "full" to the producer and the entry after the consumer's
// index being the producer's means "empty" to the task.
#include "vexo/staticarea/static_area.h"

namespace vexo {
namespace {

constexpr uint32_t kEntries = _CavlcCbp0FlagBufQueueType::kEntries;

}  // namespace

void InitCbp0FlagBufQueue(_CavlcCbp0FlagBufQueueType* queue, StaticAreaMap* memory) {
  queue->producer = 0;
  queue->consumer = kEntries - 1;
  for (uint32_t k = 0; k < kEntries; ++k) {
    queue->entries[k] = {.startsPeriod = false, .frameValue = 0, .bitmap = memory[k]};
  }
}

sCbp0FlagBuf* TryGetEmptyCbp0FlagBufFromQueue(_CavlcCbp0FlagBufQueueType* queue) {
  if (queue->producer == queue->consumer) {
    return nullptr;
  }
  return &queue->entries[queue->producer];
}

int GetEmptyCbp0FlagBufFromQueueDone(_CavlcCbp0FlagBufQueueType* queue) {
  if (queue->producer == queue->consumer) {
    return -1;
  }
  queue->producer = (queue->producer + 1) % kEntries;
  return 0;
}

}  // namespace vexo
