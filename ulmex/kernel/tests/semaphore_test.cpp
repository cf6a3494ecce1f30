#include <deque>
#include <random>
#include <string>

#include "ulmex/testing/ulmex_test.h"

namespace ulmex::testing {
namespace {

ULMEX_TEST(Semaphore, SignalsAreNotCounted) {
  ULX_semaphore semaphore;
  EXPECT_EQ(ULX_semaphore_status(&semaphore), ULX_ST_NO_WAITER);
  EXPECT_EQ(ULX_semaphore_signal(&semaphore), ULX_ST_NO_WAITER);
  EXPECT_EQ(ULX_semaphore_signal(&semaphore), ULX_ST_NO_WAITER);
  EXPECT_EQ(ULX_semaphore_status(&semaphore), ULX_ST_SIGNALED);
  EXPECT_EQ(ULX_semaphore_wait(&semaphore), ULX_ST_OK);
  EXPECT_EQ(ULX_semaphore_try(&semaphore), ULX_ST_BUSY);
  EXPECT_EQ(ULX_semaphore_wait_timeout(&semaphore, 0), ULX_ST_TIMEOUT);
  EXPECT_EQ(ULX_semaphore_wait_timeout(&semaphore, -1), ULX_ST_INVALID_PARAMETER);
  const int64_t start = ULX_timebase_get_time();
  EXPECT_EQ(ULX_semaphore_wait_timeout(&semaphore, 700), ULX_ST_TIMEOUT);
  EXPECT_NEAR(ULX_timebase_get_time() - start, 705, 5);
  EXPECT_EQ(semaphore.word, 0u);
}

ULMEX_TEST(Semaphore, WaitersAreServedByTheirPresentPriority) {
  ULX_semaphore semaphore;
  std::string order;
  std::vector<ULX_thread*> threads;
  for (auto [priority, name] : {std::pair{40, 'a'}, {50, 'b'}, {50, 'c'}, {35, 'd'}}) {
    threads.push_back(
        Spawn(priority, [&, name] { ULX_semaphore_wait(&semaphore), order += name; }));
  }
  ULX_thread_set_attribute(threads[3], ULX_THRATTR_BASE_PRIORITY, 45);
  while (ULX_semaphore_signal(&semaphore) == ULX_ST_OK) {
  }
  EXPECT_EQ(order, "bcda");
}

ULMEX_TEST(Semaphore, AWaiterWhosePriorityChangesKeepsItsTurnAmongEquals) {
  // Each waiter, once its new priority is set, is still in order where it stands: none may pass
  // another of its priority that came after it.
  ULX_semaphore semaphore;
  std::string order;
  std::vector<ULX_thread*> threads;
  for (auto [priority, name] : {std::pair{50, 'a'}, {45, 'b'}, {45, 'c'}, {40, 'd'}}) {
    threads.push_back(
        Spawn(priority, [&, name] { ULX_semaphore_wait(&semaphore), order += name; }));
  }
  ULX_thread_set_attribute(threads[0], ULX_THRATTR_BASE_PRIORITY, 45);
  ULX_thread_set_attribute(threads[3], ULX_THRATTR_BASE_PRIORITY, 45);
  ULX_thread_set_attribute(threads[2], ULX_THRATTR_BASE_PRIORITY, 46);
  while (ULX_semaphore_signal(&semaphore) == ULX_ST_OK) {
  }
  EXPECT_EQ(order, "cabd");
}

ULMEX_TEST(Semaphore, AWaitOnSeveralLeavesNoTraceOnTheOthers) {
  ULX_semaphore first, second;
  ULX_semaphore* woken_by = nullptr;
  ULX_semaphore* const list[] = {&first, &second, nullptr};
  Spawn(40, [&] { ULX_semaphore_wait_multiple(&woken_by, list); });
  EXPECT_EQ(ULX_semaphore_status(&first), ULX_ST_WAITER_PRESENT);
  RunAsInterrupt([&] { ULX_semaphore_signal(&second); });
  EXPECT_EQ(woken_by, &second);
  EXPECT_EQ(first.word | second.word, 0u);
}

ULMEX_TEST(Semaphore, WaiterRecordsComeFromAHeapThatMayBeBusyOrEmpty) {
  std::vector<void*> blocks;
  for (size_t size = 1 << 22; size != 0; size /= 2) {
    while (void* block = ulx_malloc(size)) {
      blocks.push_back(block);
    }
  }
  ULX_semaphore semaphore;
  EXPECT_EQ(ULX_semaphore_wait_timeout(&semaphore, 10), ULX_ST_NO_MEMORY);
  uint64_t deadline;
  EXPECT_FALSE(ulx_timer_next_deadline(&deadline));
  ulx_free(blocks[0]);
  EXPECT_EQ(ULX_semaphore_wait_timeout(&semaphore, 10), ULX_ST_TIMEOUT);
}

ULMEX_TEST(Queue, AgreesWithADequeAcrossTheWrapOfItsIndices) {
  std::mt19937 random(1);
  for (uint32_t depth : {1, 2, 3, 6}) {
    ULX_queue queue;
    ASSERT_EQ(ULX_queue_init(&queue, depth, sizeof(uint32_t)), ULX_ST_OK);
    queue.read_index = queue.write_index = queue.index_limit - 100;
    std::deque<uint32_t> model;
    for (uint32_t item = 0; item < 1000; ++item) {
      if (random() % 2 == 0) {
        ASSERT_EQ(ULX_queue_try_add(&queue, &item), model.size() < depth ? ULX_ST_OK : ULX_ST_FULL);
        model.insert(model.end(), model.size() < depth, item);
      } else if (uint32_t out; model.empty()) {
        ASSERT_EQ(ULX_queue_try_remove(&queue, &out), ULX_ST_EMPTY);
      } else {
        ASSERT_EQ(ULX_queue_remove(&queue, &out), ULX_ST_OK);
        ASSERT_EQ(out, model.front());
        model.pop_front();
      }
      ASSERT_EQ(ULX_queue_count(&queue), model.size());
    }
    EXPECT_LT(queue.read_index, 1000u);
  }
}

ULMEX_TEST(Queue, OneSignalReachesEveryBlockedProducer) {
  ULX_queue queue;
  ULX_queue_init(&queue, 3, 1);
  for (const char* item : {"a", "b", "c"}) {
    ULX_queue_add(&queue, item);
  }
  EXPECT_EQ(ULX_queue_add_timeout(&queue, "x", 300), ULX_ST_TIMEOUT);
  for (const char* item : {"d", "e", "f"}) {
    Spawn(10, [&, item] { ULX_queue_add(&queue, item); });
  }
  ULX_scheduler_pause(100);
  std::string received;
  for (char item; ULX_queue_remove_timeout(&queue, &item, 5000) == ULX_ST_OK;) {
    received += item;
  }
  EXPECT_EQ(received, "abcdef");
}

ULMEX_TEST(Queue, ATimedWaitTriesOnceMoreAfterItsTimeOut) {
  ULX_queue queue;
  ULX_queue_init(&queue, 1, 1);
  ULX_status status = ULX_ST_FAILED;
  char item = 0;
  Spawn(40, [&] { status = ULX_queue_remove_timeout(&queue, &item, 300); });
  // The time-out wakes the consumer, but the item comes before it gets to run.
  const bool was_locked = ULX_scheduler_lock();
  ULX_timebase_delay_us(400);
  ULX_queue_try_add(&queue, "z");
  ULX_scheduler_unlock(was_locked);
  EXPECT_EQ(status, ULX_ST_OK);
  EXPECT_EQ(item, 'z');
}

ULMEX_TEST(SpinLock, OnlyTheOutermostTakerUnmasks) {
  ULX_spin_lock lock;
  EXPECT_EQ(ulx_spin_lock_irq(&lock), ULX_ST_OK);
  ulx_spin_unlock_irq_status(&lock, ulx_spin_lock_irq(&lock));
  EXPECT_FALSE(ULX_are_interrupts_enabled());
  ulx_spin_unlock_irq(&lock);
  EXPECT_TRUE(ULX_are_interrupts_enabled());

  ULX_interrupt_guard masked;
  EXPECT_EQ(ulx_spin_lock_irq(&lock), ULX_ST_ALREADY_OWNED);
  ulx_spin_unlock_irq(&lock);
  EXPECT_FALSE(ULX_are_interrupts_enabled());
  ULMEX_EXPECT_ABORT(ulx_spin_unlock_irq(&lock), "SpUlck!Own");
}

}  // namespace
}  // namespace ulmex::testing
