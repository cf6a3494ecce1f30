// The sample pipeline: samples pass straight through consumers that take them, wait in bounded
// queues in front of those that do not, and come out at the sink in the order they went in.

#include "lumo/sensors/pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "lumo/kalp/log.h"

namespace lumo {

// The firmware stops here; the tests see an exception.
void Kalp_assert_fail(const char* file, int line, uint64_t) {
  // The throw also keeps control from returning to copyEvent, which would go on to write through a
  // null pointer.
  throw std::runtime_error(std::string(file) + ":" + std::to_string(line));
}

namespace {

struct Consumer final : PipelineConsumer {
  uint32_t slots = 4;
  bool taking = true;
  uint64_t batch = 1;
  uint64_t latency = 0;
  uint32_t recordSize = 0;
  std::vector<uint8_t> seen;  // the first payload byte of each event taken

  // Overwrites the running pair instead of combining with it, so a maximum over the chain can come
  // only from rebuild itself.
  void describe(uint64_t& count, uint64_t& runningLatency, uint32_t& size) override {
    count = batch;
    runningLatency = latency;
    size = recordSize;
  }
  uint32_t capacity() override { return slots; }
  uint32_t accept(const PipelineEvent& event) override {
    if (taking) {
      // A refused offer leaves no trace, so an event that is offered again while it waits still
      // shows up once.
      seen.push_back(event.payload[0]);
    }
    return taking ? 1 : 0;
  }
};

struct Pipeline : testing::Test {
  PipelineManager pipeline{20000};
  std::vector<uint8_t> sunk;
  // Kept for comparing addresses only: a queued copy is freed as soon as the sink returns, so
  // these must not be dereferenced later.
  std::vector<const PipelineEvent*> sunkEvents;
  uint8_t buffer[64] = {};

  void SetUp() override {
    pipeline.setSink({[](void* user, const PipelineEvent& event) {
                        auto* self = static_cast<Pipeline*>(user);
                        self->sunk.push_back(event.payload[0]);
                        self->sunkEvents.push_back(&event);
                      },
                      this});
  }

  /// Pushes a one-sample event whose first byte is `tag`, then spoils the producer's buffer as
  /// the next sample would.
  void Push(uint8_t tag) {
    buffer[0] = tag;
    PipelineEvent event = PipelineEvent_static({1, 6, {0, 0}}, buffer, sizeof(buffer));
    pipeline.push(event);
    // No test uses 0xEE as a tag, so a queued event that still shared this buffer would show up at
    // the sink as 0xEE.
    buffer[0] = 0xEE;
  }
};

TEST_F(Pipeline, EveryConsumerTakingPassesTheProducersEventStraightToTheSink) {
  Consumer first, second;
  pipeline.appendSource(first);
  pipeline.appendSource(second);
  buffer[0] = 7;
  PipelineEvent event = PipelineEvent_static({1, 6, {0, 0}}, buffer, sizeof(buffer));
  // Pushed directly and not through Push, whose event is a local that the test could not compare
  // with the sink's.
  pipeline.push(event);
  ASSERT_EQ(sunkEvents.size(), 1u);
  EXPECT_EQ(sunkEvents[0], &event);  // no copy was made
  EXPECT_EQ(first.seen, std::vector<uint8_t>{7});
  EXPECT_EQ(second.seen, std::vector<uint8_t>{7});
  EXPECT_EQ(pipeline.firstSource()->queued + pipeline.firstSource()->next->queued, 0u);
}

TEST_F(Pipeline, ARefusedSampleWaitsAsACopyAndComesOutInOrder) {
  Consumer first, second;
  pipeline.appendSource(first);
  PipelineSource* waiting = pipeline.appendSource(second);
  second.taking = false;
  Push(1);
  Push(2);
  // The first consumer took both samples as they were pushed; they now wait in front of the second
  // and are not offered to the first again.
  EXPECT_EQ(first.seen, (std::vector<uint8_t>{1, 2}));
  EXPECT_TRUE(sunk.empty());
  ASSERT_EQ(waiting->queued, 2u);
  EXPECT_EQ(waiting->head->isStatic, 0);
  EXPECT_NE(waiting->head->payload, buffer);
  EXPECT_EQ(waiting->head->sampleTable, waiting->head->payload + kPipelineSampleEntrySize);

  // The next push drains 1 and 2 through the second consumer to the sink, finds both queues empty,
  // and then takes 3 straight through.
  second.taking = true;
  Push(3);  // the queue drains before the new sample goes in
  EXPECT_EQ(sunk, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(waiting->queued, 0u);
  EXPECT_EQ(waiting->head, nullptr);
  // An emptied queue must have its tail back at its own head, ready for the next append.
  EXPECT_EQ(waiting->tail, &waiting->head);
}

TEST_F(Pipeline, AQueueBehindAWaitingEventIsJoinedWithoutAsking) {
  Consumer first;
  PipelineSource* source = pipeline.appendSource(first);
  first.taking = false;
  Push(1);
  first.taking = true;
  // The drain before this push moves the waiting event on, so the new one passes straight through.
  Push(2);
  EXPECT_EQ(sunk, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(source->queued, 0u);
}

TEST_F(Pipeline, AFullQueueDropsItsOldestEvent) {
  for (const uint32_t slots : {1u, 3u}) {
    SCOPED_TRACE(slots);
    // A fresh chain for each capacity, so nothing queued in one round reaches the next.
    PipelineManager chain{0};
    std::vector<uint8_t> out;
    chain.setSink({[](void* user, const PipelineEvent& event) {
                     static_cast<std::vector<uint8_t>*>(user)->push_back(event.payload[0]);
                   },
                   &out});
    // Destroyed before the chain, which is fine because the manager's destructor frees events and
    // sources without calling a consumer.
    Consumer consumer;
    consumer.slots = slots;
    consumer.taking = false;
    PipelineSource* source = chain.appendSource(consumer);
    for (uint8_t tag = 1; tag <= 5; ++tag) {
      buffer[0] = tag;
      PipelineEvent event = PipelineEvent_static({1, 6, {0, 0}}, buffer, sizeof(buffer));
      chain.push(event);
      EXPECT_LE(source->queued, slots);
    }
    consumer.taking = true;
    chain.drain();
    std::vector<uint8_t> newest;
    // The newest events survive: with 3 slots, tags 4 and 5 push out 1 and 2, which leaves 3, 4
    // and 5; with 1 slot only 5 is left.
    for (uint8_t tag = 6 - slots; tag <= 5; ++tag) {
      newest.push_back(tag);
    }
    EXPECT_EQ(out, newest);
  }
}

TEST_F(Pipeline, FlushEmptiesEveryQueue) {
  Consumer first, second;
  pipeline.appendSource(first);
  PipelineSource* waiting = pipeline.appendSource(second);
  second.taking = false;
  Push(1);
  Push(2);
  pipeline.flush();
  EXPECT_EQ(waiting->queued, 0u);
  // With the consumer taking again, an event that had outlived the flush would reach the sink in
  // this drain.
  second.taking = true;
  pipeline.drain();
  EXPECT_TRUE(sunk.empty());
}

TEST_F(Pipeline, AConsumerWithNoRoomStopsTheFirmware) {
  Consumer first;
  first.slots = 0;
  // The consumer must refuse, because capacity is looked at only when an event has to wait. The
  // assertion in trim then comes before the copy is made.
  first.taking = false;
  pipeline.appendSource(first);
  buffer[0] = 1;
  PipelineEvent event = PipelineEvent_static({1, 6, {0, 0}}, buffer, sizeof(buffer));
  EXPECT_THROW(pipeline.push(event), std::runtime_error);
}

TEST_F(Pipeline, RebuildTakesTheLargestBatchAndLatencyAndAddsRoundedRecordSizes) {
  // An empty chain falls back to a batch of 1 and the default latency given to the manager.
  pipeline.rebuild();
  EXPECT_EQ(pipeline.maxBatchCount(), 1u);
  EXPECT_EQ(pipeline.maxLatency(), 20000u);
  EXPECT_EQ(pipeline.totalRecordSize(), 0u);

  Consumer first, second;
  first.batch = 8;
  first.latency = 40000;
  first.recordSize = 6;
  // The second consumer's batch and latency are the smaller ones, so keeping the last values
  // instead of the largest would give 2 and 5000.
  second.batch = 2;
  second.latency = 5000;
  second.recordSize = 16;
  // The fields are set before this, since appendSource reads them through describe.
  pipeline.appendSource(first);
  pipeline.appendSource(second);
  EXPECT_EQ(pipeline.maxBatchCount(), 8u);
  EXPECT_EQ(pipeline.maxLatency(), 40000u);
  // The 6-byte record is rounded up to 8, the next multiple of 4, while 16 stays as it is.
  EXPECT_EQ(pipeline.totalRecordSize(), 8u + 16u);
}

}  // namespace
}  // namespace lumo
