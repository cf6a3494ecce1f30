/*
 * Moves samples down a linked chain of sources, each pairing a consumer with a queue in front of
 * it. A push first lets drain move waiting events on, then offers the new event to one consumer
 * after another until one refuses it or already has a queue, and there it waits. An event past the
 * last consumer goes to the sink and is then freed. Nothing here takes a lock, so calls on one
 * manager must not overlap.
 */
#include "lumo/sensors/pipeline/pipeline.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/bits.h"
#include "lumo/kalp/log.h"

namespace lumo {
namespace {

PipelineEvent* copyEvent(const PipelineEvent& event) {
  auto* copy = new (std::nothrow) PipelineEvent;
  if (copy == nullptr) {
    Kalp_assert_fail("PipelineEvent", __LINE__, event.payloadSize);
  }
  auto* payload = new (std::nothrow) uint8_t[event.payloadSize != 0 ? event.payloadSize : 1];
  if (payload == nullptr) {
    Kalp_assert_fail("PipelineEvent", __LINE__, event.payloadSize);
  }
  if (event.payloadSize != 0) {
    memcpy(payload, event.payload, event.payloadSize);
  }
  *copy = PipelineEvent_static(event.descriptor, payload, event.payloadSize);
  // PipelineEvent_static marks its result as static; clearing the mark lets freeEvent release this
  // copy and its payload.
  copy->isStatic = 0;
  return copy;
}

void freeEvent(PipelineEvent* event) {
  if (event->isStatic != 0) {
    return;
  }
  delete[] event->payload;
  delete event;
}

PipelineEvent* takeOldest(PipelineSource& source) {
  PipelineEvent* event = source.head;
  source.head = event->next;
  // With the last event gone, the tail must point back at the head, or the next append would write
  // into a freed event's link.
  if (source.head == nullptr) {
    source.tail = &source.head;
  }
  --source.queued;
  event->next = nullptr;
  return event;
}

}  // namespace

PipelineEvent PipelineEvent_static(const PipelineSampleDescriptor& descriptor, uint8_t* payload,
                                   uint32_t payloadSize) {
  return PipelineEvent{
      nullptr, descriptor, payloadSize,
      1,       payload,    payload + uint64_t{descriptor.count} * kPipelineSampleEntrySize};
}

PipelineManager::PipelineManager(uint64_t defaultLatency)
    : defaultLatency_(defaultLatency), maxLatency_(defaultLatency) {}

PipelineManager::~PipelineManager() {
  flush();
  while (first_ != nullptr) {
    PipelineSource* next = first_->next;
    delete first_;
    first_ = next;
  }
}

PipelineSource* PipelineManager::appendSource(PipelineConsumer& consumer) {
  auto* source = new (std::nothrow) PipelineSource{&consumer, nullptr, nullptr, 0, nullptr, last_};
  if (source == nullptr) {
    return nullptr;
  }
  source->tail = &source->head;
  *last_ = source;
  last_ = &source->next;
  // This calls describe on the new consumer at once, so it must be set up before it is appended.
  rebuild();
  return source;
}

void PipelineManager::rebuild() {
  maxCount_ = 1;
  maxLatency_ = defaultLatency_;
  totalRecordSize_ = 0;
  uint64_t count = 1;
  uint64_t latency = defaultLatency_;
  for (PipelineSource* source = first_; source != nullptr; source = source->next) {
    uint32_t recordSize = 0;
    source->consumer->describe(count, latency, recordSize);
    totalRecordSize_ += base::AlignUp<uint32_t>(recordSize, 4);
    maxCount_ = std::max(maxCount_, count);
    maxLatency_ = std::max(maxLatency_, latency);
  }
}

void PipelineManager::flush() {
  for (PipelineSource* source = first_; source != nullptr; source = source->next) {
    while (source->head != nullptr) {
      freeEvent(takeOldest(*source));
    }
    source->queued = 0;
  }
}

void PipelineManager::trim(PipelineSource& source) {
  const uint32_t capacity = source.consumer->capacity();
  if (capacity == 0) {
    Kalp_assert_fail("PipelineManager", __LINE__, 0);
  }
  // Makes room for one more: with capacity 3 and 3 queued, one event is dropped and the caller's
  // append brings the count back to 3.
  while (source.queued >= capacity && source.head != nullptr) {
    freeEvent(takeOldest(source));
  }
}

void PipelineManager::append(PipelineSource& source, PipelineEvent* event) {
  event->next = nullptr;
  *source.tail = event;
  source.tail = &event->next;
  ++source.queued;
}

void PipelineManager::finish(PipelineEvent* event) {
  if (sink_) {
    sink_(*event);
  }
  freeEvent(event);
}

void PipelineManager::drain() {
  bool moved = true;
  while (moved) {
    moved = false;
    for (PipelineSource* source = first_; source != nullptr; source = source->next) {
      while (source->head != nullptr && source->consumer->accept(*source->head) != 0) {
        PipelineEvent* event = takeOldest(*source);
        moved = true;
        // The event itself changes queues without a copy, and may push out the oldest event
        // waiting there.
        if (source->next != nullptr) {
          trim(*source->next);
          append(*source->next, event);
        } else {
          finish(event);
        }
      }
    }
  }
}

void PipelineManager::push(PipelineEvent& event) {
  drain();
  for (PipelineSource* source = first_; source != nullptr; source = source->next) {
    // A queue that is not empty is joined without asking the consumer, since the new event would
    // otherwise overtake those waiting.
    if (source->head == nullptr && source->consumer->accept(event) != 0) {
      continue;
    }
    trim(*source);
    // An event that is not static is queued as it is and later deleted here, so its producer gives
    // up ownership with the push.
    append(*source, event.isStatic != 0 ? copyEvent(event) : &event);
    return;
  }
  finish(&event);
}

}  // namespace lumo
