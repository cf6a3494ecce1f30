/*
 * Exercises threads, keys, pausing, locks and once-flags, mostly by letting threads append letters
 * to a string and comparing the order in which they ran. Most cases run on a main thread of
 * priority kMainPriority. A spawned thread above that priority runs inside Spawn itself, while one
 * at or below it waits until main blocks. A case can therefore prepare a low thread before its
 * first run, and has to pause, join or wait for a lock to let it go on.
 */
#include <string>

#include "ulmex/testing/ulmex_test.h"

namespace ulmex::testing {
namespace {

// A null thread asks about the caller. The value starts at 0, so a failed query reports a test
// failure and still returns something defined.
uintptr_t Attribute(ULX_thread* thread, ULX_thread_attribute type) {
  uintptr_t value = 0;
  EXPECT_EQ(ULX_thread_get_attribute(thread, type, &value), ULX_ST_OK);
  return value;
}

void LetOthersRun() { ULX_scheduler_pause(100); }

TEST(Thread, BootContextIsAPlaceholderUntilAdopted) {
  RunAsBootContext([] {
    EXPECT_EQ(ULX_thread_get_current_id(), ULX_THREAD_NO_ID);
    EXPECT_EQ(_ulx_thread_terminate_self(), ULX_ST_NO_THREAD);
    EXPECT_EQ(ULX_scheduler_pause(10), ULX_ST_NO_THREAD);
    bool ran = false;
    // The new thread only becomes runnable here. Adopting the boot context ends in a thread
    // switch, and that is where this more urgent thread gets to run, before BootKernel returns.
    Spawn(50, [&] { ran = true; });
    EXPECT_FALSE(ran);
    BootKernel();
    EXPECT_TRUE(ran);
    // A stack size of 0 asks to adopt the calling context, which is refused once the scheduler
    // runs.
    EXPECT_EQ(ULX_thread_create("again", nullptr, nullptr, nullptr, 0, 5), nullptr);
  });
}

// 'h' runs inside its Spawn, before main writes 'm'. The pause then lets 'e' run, and 'l' comes
// last as the least urgent.
ULMEX_TEST(Thread, OnlyAMoreUrgentThreadPreempts) {
  std::string order;
  Spawn(kMainPriority - 1, [&] { order += 'l'; });
  Spawn(kMainPriority, [&] { order += 'e'; });
  Spawn(kMainPriority + 1, [&] { order += 'h'; });
  order += 'm';
  LetOthersRun();
  EXPECT_EQ(order, "hmel");
}

ULMEX_TEST(Thread, FailedCreationsLeaveNothingBehind) {
  const size_t free_before = ULX_heap_free();
  const auto entry = [](void*) {};
  alignas(16) static uint8_t stack[256];
  // Priorities 0 and 63 lie outside the valid range. Below, stack + 8 breaks the 16-byte
  // alignment, and 1 << 30 bytes are more than the heap can give.
  EXPECT_EQ(ULX_thread_create("", entry, nullptr, nullptr, 256, 0), nullptr);
  EXPECT_EQ(ULX_thread_create("", entry, nullptr, nullptr, 256, 63), nullptr);
  EXPECT_EQ(ULX_thread_create("", entry, nullptr, stack + 8, 128, 5), nullptr);
  EXPECT_EQ(ULX_thread_create("", entry, nullptr, nullptr, 1 << 30, 5), nullptr);
  // Key 15 has not been created, so storing a value under it fails, and the whole creation fails
  // with it. The other attribute fails because a thread may start only as runnable or suspended.
  const ULX_thread_key_value unknown_key{15, stack};
  const ULX_thread_attribute types[] = {ULX_THRATTR_STATE, ULX_THRATTR_KEY_VALUE};
  const uintptr_t values[] = {ULX_THRSTATE_BLOCKED, reinterpret_cast<uintptr_t>(&unknown_key)};
  for (int i : {0, 1}) {
    EXPECT_EQ(ULX_thread_create_with_attributes("", entry, nullptr, nullptr, 256, 5, 1, types + i,
                                                values + i),
              nullptr);
  }
  EXPECT_EQ(ULX_heap_free(), free_before);
  EXPECT_EQ(ulx_thread_from_id(2), nullptr);
}

ULMEX_TEST(Thread, EndedThreadsGiveBackTheirIdsAndMemory) {
  // The thread table, the semaphores and the keys are set up before the first heap reading, so
  // that their growth does not look like memory lost by the threads.
  ULX_thread_preallocate_thread_lists(32);
  ULX_semaphore_preallocate(32, 1);
  ULX_thread_key key;
  for (int i = 0; i < 6; ++i) {
    ULX_thread_key_create(&key);
  }
  const size_t free_before = ULX_heap_free();
  for (int round = 0; round < 2; ++round) {
    std::vector<ULX_thread*> threads;
    for (int i = 0; i < 20; ++i) {
      threads.push_back(Spawn(5, [&] { ULX_thread_key_set(key, &key); }));
    }
    // With ids 0 and 1 taken, twenty threads get 2 to 21. None has run yet, since priority 5 has
    // to wait for main to block in the join. Seeing 21 again in the second round shows that the
    // ids were reused.
    EXPECT_EQ(ULX_thread_get_id_from_thread_pointer(threads.back()), 21u);
    for (ULX_thread* thread : threads) {
      EXPECT_EQ(ULX_thread_join(thread), ULX_ST_OK);
    }
    EXPECT_EQ(ULX_heap_free(), free_before);
  }
}

ULMEX_TEST(Thread, JoinerWakesAfterTheEndCallbackAndIsAlone) {
  // Static because the end callback is a plain function pointer and can capture nothing.
  static std::string order;
  ULX_thread* worker = Spawn(5, [] { order += 'w'; });
  const ULX_thread_end_callback callback{[](uint32_t, void*) { order += 'c'; }};
  // The worker is less urgent than main and has not run yet, so the callback is in place before it
  // can end.
  ULX_thread_set_attribute(worker, ULX_THRATTR_END_CALLBACK,
                           reinterpret_cast<uintptr_t>(&callback));
  // Runs at once and blocks in the join, so it is already the worker's one joiner when main tries
  // to join below.
  Spawn(ULX_THREAD_PRIORITY_MAX, [&] {
    ULX_thread_join(worker);
    order += 'j';
  });
  EXPECT_EQ(ULX_thread_join(worker), ULX_ST_IN_USE);
  EXPECT_EQ(ULX_thread_join(_ulx_thread_get_current_thread_pointer()), ULX_ST_INVALID_PARAMETER);
  ULX_scheduler_pause(5000);
  EXPECT_EQ(order, "wcj");
  EXPECT_EQ(ULX_thread_join(worker), ULX_ST_OK);
}

ULMEX_TEST(Thread, KeysArePerThreadAndRunOut) {
  ULX_thread_key key = 0;
  EXPECT_EQ(ULX_thread_key_set(9, &key), ULX_ST_NOT_ALLOCATED);
  while (ULX_thread_key_create(&key) == 0) {
  }
  EXPECT_EQ(key, 15);
  EXPECT_EQ(ULX_thread_key_create(&key), 3);
  const size_t free_before = ULX_heap_free();
  // Storing null under a key that this thread has not used yet must not allocate room for it.
  ULX_thread_key_set(9, nullptr);
  EXPECT_EQ(ULX_heap_free(), free_before);
  ULX_thread_key_set(9, &key);
  // Priority 40 preempts main, so the new thread looks at its own empty slot while main's value is
  // already set.
  Spawn(40, [] { EXPECT_EQ(ULX_thread_key_get(9), nullptr); });
  EXPECT_EQ(ULX_thread_key_get(9), &key);
  EXPECT_EQ(ULX_thread_key_get(16), nullptr);
}

ULMEX_TEST(Scheduler, ASleeperResumedEarlyLeavesNoTimer) {
  ULX_thread* sleeper = Spawn(40, [] {
    // Arms a timer one second ahead. When main makes the thread runnable, it preempts main,
    // returns from the pause early and suspends itself, so main goes on with no deadline left.
    ULX_scheduler_pause(1'000'000);
    ULX_thread_set_attribute(nullptr, ULX_THRATTR_STATE, ULX_THRSTATE_SUSPENDED);
  });
  uint64_t deadline;
  EXPECT_TRUE(ulx_timer_next_deadline(&deadline));
  ULX_thread_set_attribute(sleeper, ULX_THRATTR_STATE, ULX_THRSTATE_RUNNABLE);
  EXPECT_FALSE(ulx_timer_next_deadline(&deadline));
  EXPECT_EQ(ULX_scheduler_pause(0), ULX_ST_INVALID_PARAMETER);
}

ULMEX_TEST(Scheduler, AWakeUpBeforeTheBlockIsNotLost) {
  int channel;
  EXPECT_EQ(ulx_thread_wakeup(&channel), ULX_ST_NO_WAITER);
  // Announcing the wait object first closes the gap between deciding to wait and blocking. The
  // wake-up from the interrupt falls into that gap, and the block then returns at once instead of
  // sleeping for good.
  ulx_thread_set_wait_object(&channel);
  RunAsInterrupt([&] { EXPECT_EQ(ulx_thread_wakeup(&channel), ULX_ST_OK); });
  EXPECT_EQ(ulx_thread_block_current(), ULX_ST_OK);
}

ULMEX_TEST(Scheduler, LockDefersASwitchToTheOutermostUnlock) {
  bool ran = false;
  {
    ULX_scheduler_guard outer;
    {
      ULX_scheduler_guard inner;
      Spawn(40, [&] { ran = true; });
    }
    EXPECT_FALSE(ran);
  }
  EXPECT_TRUE(ran);
}

// Each thread is busy for 250 steps of 10 us, 2500 us in all. With slices of 1000 us it needs
// three turns, which gives "ababab"; without slicing, 'a' finishes before 'b' starts.
ULMEX_TEST(Scheduler, SlicedEqualsTakeTurnsAndOthersRunUntilTheyBlock) {
  _ulx_scheduler_init_quantum(0, 1000);
  for (auto [policy, expected] :
       {std::pair{ULX_POLICY_TIME_SLICED, "ababab"}, std::pair{ULX_POLICY_RUN_TO_BLOCK, "ab"}}) {
    std::string turns;
    for (char name : {'a', 'b'}) {
      ULX_thread* thread = Spawn(10, [&turns, name] {
        for (int step = 0; step < 250; ++step) {
          ULX_timebase_delay_us(10);
          // Adds the letter only when the other thread wrote last, so the string holds one letter
          // per turn and not one per step.
          turns += turns.ends_with(name) ? "" : std::string(1, name);
        }
      });
      ULX_thread_set_attribute(thread, ULX_THRATTR_POLICY, policy);
    }
    ULX_scheduler_pause(20'000);
    EXPECT_EQ(turns, expected);
  }
}

TEST(Scheduler, MisuseStopsTheFirmware) {
  ULX_lock lock;
  ULX_semaphore semaphore;
  // The second number in the message is 1 when interrupts are masked, the third when the scheduler
  // is locked, as in the next case.
  ULMEX_EXPECT_ABORT((ULX_disable_interrupts(), ULX_scheduler_pause(5)), "ThIntr:0,1,0,1");
  ULMEX_EXPECT_ABORT((ULX_scheduler_lock(), ULX_scheduler_pause(5)), "ThIntr:0,0,1,1");
  ULMEX_EXPECT_ABORT(RunAsInterrupt([&] { ULX_semaphore_wait(&semaphore); }), "ThIntr");
  // The thread takes the lock and then sleeps on the semaphore without releasing it, so the
  // interrupt finds the lock taken.
  const auto hold = [&] { ULX_lock_lock(&lock), ULX_semaphore_wait(&semaphore); };
  ULMEX_EXPECT_ABORT((Spawn(40, hold), RunAsInterrupt([&] { ULX_lock_lock(&lock); })), "ThLock:");
}

ULMEX_TEST(Lock, OwnerBorrowsTheWaitersPriorityUntilItUnlocks) {
  ULX_lock lock;
  std::string order;
  ULX_thread* low = Spawn(5, [&] {
    ULX_lock_lock(&lock);
    ULX_scheduler_pause(200);
    EXPECT_EQ(Attribute(nullptr, ULX_THRATTR_EFFECTIVE_PRIORITY), kMainPriority);
    order += 'l';
    ULX_lock_unlock(&lock);
    ULX_scheduler_pause(100'000);
  });
  LetOthersRun();
  // Busy for 5000 us between the two priorities. If the lock's owner did not borrow main's
  // priority, this thread would keep it from running, and 'm' would come before 'l'.
  Spawn(20, [&] { ULX_timebase_delay_us(5000), order += 'm'; });
  EXPECT_EQ(ULX_lock_try(&lock), ULX_ST_BUSY);
  EXPECT_EQ(ULX_lock_unlock(&lock), ULX_ST_BUSY);
  // Blocks main and lends its priority to the owner, which finishes its pause, writes 'l' and
  // unlocks. Main then takes over at once, before the owner's next statement and before 'm'.
  EXPECT_EQ(ULX_lock_lock(&lock), ULX_ST_OK);
  EXPECT_EQ(order, "l");
  EXPECT_EQ(Attribute(low, ULX_THRATTR_EFFECTIVE_PRIORITY), 5u);
  EXPECT_EQ(ULX_lock_lock(&lock), ULX_ST_ALREADY_OWNED);
  ULX_lock_unlock(&lock);
  EXPECT_EQ(ULX_lock_owner(&lock), nullptr);
}

ULMEX_TEST(Lock, WaitersAreServedByPriorityAndThenByArrival) {
  ULX_lock lock;
  std::string order;
  ULX_lock_lock(&lock);
  for (auto [priority, name] : {std::pair{10, 'a'}, {20, 'b'}, {20, 'c'}, {15, 'd'}}) {
    Spawn(priority, [&, name] {
      ULX_lock_guard guard(&lock);
      order += name;
    });
    // Lets the new thread reach the lock and queue up before the next one is spawned, so that 'b'
    // is known to arrive before 'c'.
    LetOthersRun();
  }
  ULX_lock_unlock(&lock);
  ULX_scheduler_pause(10'000);
  EXPECT_EQ(order, "bcda");
  // A word of 0 shows that neither an owner nor a mark for waiters is left behind.
  EXPECT_EQ(lock.word, 0u);
}

ULMEX_TEST(ThreadMutex, NestsOnlyIfRecursive) {
  ULX_thread_mutex recursive;
  ULX_thread_mutex plain{.recursion = ULX_MUTEX_NOT_RECURSIVE};
  EXPECT_EQ(ULX_thread_mutex_lock(&plain), 0);
  EXPECT_EQ(ULX_thread_mutex_lock(&plain), 3);
  ULX_thread_mutex_lock(&recursive);
  ULX_thread_mutex_lock(&recursive);
  ULX_thread_mutex_unlock(&recursive);
  // Two locks need two unlocks: after the first the mutex is still owned, and a third one is
  // refused with 3.
  EXPECT_NE(ULX_lock_owner(&recursive.lock), nullptr);
  ULX_thread_mutex_unlock(&recursive);
  EXPECT_EQ(ULX_thread_mutex_unlock(&recursive), 3);
}

ULMEX_TEST(ThreadMutex, OnceRunsOnceThoughASecondCallerArrivesMeanwhile) {
  static int runs = 0;
  ULX_once_flag flag;
  const auto call = [&] {
    ULX_call_once(&flag, [] { ULX_scheduler_pause(50), ++runs; });
    EXPECT_EQ(runs, 1);
  };
  // Priority 40 runs at once and pauses inside the function. Main then arrives at the same flag
  // and has to wait until the function has finished, or it would see runs at 0.
  Spawn(40, call);
  call();
}

}  // namespace
}  // namespace ulmex::testing
