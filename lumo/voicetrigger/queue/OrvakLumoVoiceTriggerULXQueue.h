// The audio packets' way from the audio graph's run loop to the thread "voicetrigger": a queue of
// eight, each packet copied on arrival so that the graph may reuse its slot at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ulmex/kernel/fifo.h"

namespace lumo {

/// The audio packets on their way to the thread "voicetrigger". Each is copied on arrival, so
/// the graph may reuse its slot at once.
class OrvakLumoVoiceTriggerULXQueue {
 public:
  static constexpr uint32_t kDepth = 8;
  static constexpr size_t kStackSize = 6144;
  static constexpr unsigned kPriority = 13;
  static constexpr size_t kPacketBytes = 36 + 1152;

  struct Item {
    uint64_t timeStamp;
    uint64_t sampleTime;
    const uint8_t* packet;
    uint64_t length;
  };
  static_assert(sizeof(Item) == 32);
  using Handler = void (*)(void* context, const Item& item);

  void build();
  void setCallback(Handler handler, void* context);
  uint32_t count() const { return ULX_queue_count(&queue_); }
  /// Copies the packet and queues it; ULX_ST_FULL, and nothing kept, when eight are waiting.
  ULX_status push(const void* packet, uint32_t length, uint64_t timeStamp, uint64_t sampleTime);

 private:
  static void Thread(void* self);

  ULX_queue queue_;
  Handler handler_ = nullptr;
  void* context_ = nullptr;
  bool built_ = false;
  // One more copy than the queue holds: the one being processed.
  alignas(8) uint8_t copies_[kDepth + 1][kPacketBytes] = {};
  uint32_t nextCopy_ = 0;
  alignas(16) uint8_t stack_[kStackSize] = {};
};

}  // namespace lumo
