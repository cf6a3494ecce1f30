// A sensor's samples pass through a chain of consumers before they reach the sensor's sink. A
// consumer that cannot take a sample at once does not hold up the producer: the sample is copied
// into an event and queued in front of that consumer, in a bounded queue that drops its oldest
// event when full.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "lumo/kalp/callback.h"

namespace lumo {

/// What the producer says of the samples in an event; the pipeline copies it unchanged.
struct PipelineSampleDescriptor {
  uint32_t count;
  uint32_t sampleSize;
  uint32_t timing[2];
};
ASSERT_SIZE(PipelineSampleDescriptor, 16);

/// Each sample has a 24-byte entry in the table that follows the samples in the payload.
inline constexpr uint32_t kPipelineSampleEntrySize = 24;

struct PipelineEvent {
  PipelineEvent* next;
  PipelineSampleDescriptor descriptor;
  uint32_t payloadSize;
  uint8_t isStatic;  // lives in the producer's frame and is never freed
  uint8_t* payload;
  uint8_t* sampleTable;
};
ASSERT_SIZE(PipelineEvent, 48);

/// An event in the producer's frame for `payload`, which holds `descriptor.count` samples and
/// then their table.
PipelineEvent PipelineEvent_static(const PipelineSampleDescriptor& descriptor, uint8_t* payload,
                                   uint32_t payloadSize);

class PipelineConsumer {
 public:
  /// Takes the running (count, latency) pair of the consumers before this one and leaves this
  /// one's; gives the size of one record.
  virtual void describe(uint64_t& count, uint64_t& latency, uint32_t& recordSize) = 0;
  /// How many events may wait in front of this consumer; never 0.
  virtual uint32_t capacity() = 0;
  /// Non-zero when the event was taken; the consumer copies what it keeps.
  virtual uint32_t accept(const PipelineEvent& event) = 0;

 protected:
  ~PipelineConsumer() = default;
};

struct PipelineSource {
  PipelineConsumer* consumer;
  PipelineEvent* head;
  PipelineEvent** tail;  // the last event's link, or `head`
  uint32_t queued;
  PipelineSource* next;
  PipelineSource** link;  // the field that points to this source
};
ASSERT_SIZE(PipelineSource, 48);

class PipelineManager {
 public:
  explicit PipelineManager(uint64_t defaultLatency);
  ~PipelineManager();
  PipelineManager(const PipelineManager&) = delete;
  PipelineManager& operator=(const PipelineManager&) = delete;

  /// Adds a consumer at the end of the chain and rebuilds; null when the heap is out.
  PipelineSource* appendSource(PipelineConsumer& consumer);
  /// Where events go once the last consumer has taken them.
  void setSink(Callback<void(const PipelineEvent&)> sink) { sink_ = sink; }

  /// Works the chain's batch, latency and record size out again from the consumers.
  void rebuild();
  /// Frees every queued event.
  void flush();
  /// Drops the oldest events until one more fits in front of the source's consumer.
  void trim(PipelineSource& source);
  /// Moves queued events on as far as their consumers take them.
  void drain();
  /// Offers a new sample to the chain; a copy waits in front of the first consumer that cannot
  /// take it.
  void push(PipelineEvent& event);

  uint64_t defaultLatency() const { return defaultLatency_; }
  uint64_t maxBatchCount() const { return maxCount_; }
  uint64_t maxLatency() const { return maxLatency_; }
  uint32_t totalRecordSize() const { return totalRecordSize_; }
  PipelineSource* firstSource() const { return first_; }

 private:
  /// Links the event at the end of the source's queue; the caller has trimmed it.
  void append(PipelineSource& source, PipelineEvent* event);
  void finish(PipelineEvent* event);

  uint64_t defaultLatency_;
  uint64_t maxCount_ = 1;
  uint64_t maxLatency_;
  uint32_t totalRecordSize_ = 0;
  PipelineSource* first_ = nullptr;
  PipelineSource** last_ = &first_;
  Callback<void(const PipelineEvent&)> sink_;
};

}  // namespace lumo
