#include "lumo/voicetrigger/queue/OrvakLumoVoiceTriggerULXQueue.h"

#include <cstring>

#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/stack_watermark.h"
#include "ulmex/kernel/thread.h"

namespace lumo {

void OrvakLumoVoiceTriggerULXQueue::build() {
  if (built_) {
    return;
  }
  if (const ULX_status status = ULX_queue_init(&queue_, kDepth, sizeof(Item));
      status != ULX_ST_OK) {
    ULX_abort("OrvakLumoVoiceTriggerULXQueue::ctor() failed to create ULX_queue, status: 0x%x",
              static_cast<unsigned>(status));
  }
  ulx_stack_fill(stack_, sizeof stack_);
  if (ULX_thread_create("voicetrigger", &Thread, this, stack_, sizeof stack_, kPriority) ==
      nullptr) {
    ULX_abort("OrvakLumoVoiceTriggerULXQueue::ctor() failed to create ULX_thread");
  }
  built_ = true;
}

void OrvakLumoVoiceTriggerULXQueue::setCallback(Handler handler, void* context) {
  handler_ = handler;
  context_ = context;
}

ULX_status OrvakLumoVoiceTriggerULXQueue::push(const void* packet, uint32_t length,
                                               uint64_t timeStamp, uint64_t sampleTime) {
  if (ULX_queue_count(&queue_) >= kDepth) {
    return ULX_ST_FULL;
  }
  uint8_t* copy = copies_[nextCopy_];
  const uint32_t kept = length < kPacketBytes ? length : static_cast<uint32_t>(kPacketBytes);
  if (packet != nullptr) {
    std::memcpy(copy, packet, kept);
  }
  const Item item{timeStamp, sampleTime, packet != nullptr ? copy : nullptr, kept};
  const ULX_status status = ULX_queue_try_add(&queue_, &item);
  if (status == ULX_ST_OK) {
    nextCopy_ = (nextCopy_ + 1) % (kDepth + 1);
  }
  return status;
}

void OrvakLumoVoiceTriggerULXQueue::Thread(void* self) {
  auto& queue = *static_cast<OrvakLumoVoiceTriggerULXQueue*>(self);
  for (;;) {
    Item item;
    if (ULX_queue_remove(&queue.queue_, &item) == ULX_ST_OK && queue.handler_ != nullptr) {
      queue.handler_(queue.context_, item);
    }
  }
}

}  // namespace lumo
