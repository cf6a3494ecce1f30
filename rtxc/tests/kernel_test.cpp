// The kernel's own calls on the build machine, where a task is a fiber and the clock ticks whenever
// every task waits.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "rtxc/native/interrupts.h"
#include "rtxc/rtxc.h"

namespace {

// What the kernel has reported of tasks that outgrew their stacks, and when.
struct sOverflowReports {
  int count;
  TASK first;
  uint64_t at;  // the tick of the first
};
sOverflowReports gReports;

}  // namespace

void rtxc_stack_overflow(TASK task) {
  if (gReports.count++ == 0) {
    gReports.first = task;
    gReports.at = KS_inqtime();
  }
}

namespace {

constexpr size_t kTimers = 48;
constexpr PRIORITY kUrgent = 10;
constexpr PRIORITY kLazy = 200;

class Kernel : public testing::Test {
 protected:
  Kernel() {
    rtxc_task_create(8);
    rtxc_semaphore_create(8);
    rtxc_resource_create(4);
    rtxc_queue_create(2);
    rtxc_mailbox_create(2);
    rtxc_timer_create(kTimers);
    rtxcinit();
  }

  /// Starts `entry` at once, on a stack of its own.
  TASK Start(PRIORITY priority, void (*entry)()) {
    const TASK task = KS_alloc_task();
    EXPECT_EQ(KS_deftask(task, priority, stacks_[task].data(), sizeof(stacks_[task]), entry),
              RC_GOOD);
    KS_execute(task);
    return task;
  }

  std::array<std::array<uint8_t, 16384>, 9> stacks_;
};

constexpr TASK kTasks = 8;

TEST_F(Kernel, PendClearsAndWaitingForAnyConsumesOne) {
  KS_signal(1);
  KS_signal(2);
  KS_pend(1);
  const SEMA list[] = {1, 2, 3, 0};
  EXPECT_EQ(KS_waitm(list), 2);
  EXPECT_EQ(KS_waitt(2, 0), RC_TIMEOUT);
  EXPECT_EQ(KS_waitt(1, 3), RC_TIMEOUT);
}

// The victim waits on semaphore 1 while holding resource 1.
TEST_F(Kernel, AnEndedTaskLeavesNoWaitAndNoLockBehind) {
  ASSERT_EQ(KS_defres(1, 1), RC_GOOD);
  const TASK victim = Start(kUrgent, [] {
    KS_lockw(1);
    KS_wait(1);
  });
  EXPECT_EQ(KS_inqsema(1), victim);
  EXPECT_EQ(KS_lock(1), RC_BUSY);
  KS_terminate(victim);
  EXPECT_EQ(KS_inqsema(1), SEMA_PENDING);
  KS_signal(1);
  EXPECT_EQ(KS_waitt(1, 0), RC_GOOD);
  EXPECT_EQ(KS_lock(1), RC_GOOD);
  EXPECT_EQ(KS_lock(1), RC_GOOD);
  EXPECT_EQ(KS_unlock(1), RC_GOOD);
  EXPECT_EQ(KS_unlock(1), RC_GOOD);
  EXPECT_EQ(KS_unlock(1), RC_NOT_OWNER);
}

TEST_F(Kernel, DelaysAndTimeOutsTakeNoTimer) {
  Start(kLazy, [] { KS_delay(0, 5); });
  Start(kLazy, [] { KS_waitt(3, 7); });
  for (size_t i = 0; i < kTimers; ++i) {
    EXPECT_NE(KS_alloc_timer(), 0);
  }
  EXPECT_EQ(KS_alloc_timer(), 0);
  const uint64_t start = KS_inqtime();
  KS_delay(0, 10);
  EXPECT_EQ(KS_inqtime() - start, 10u);
}

TEST_F(Kernel, AQueueSignalsWhileItsConditionHolds) {
  int storage[4] = {1, 2};
  ASSERT_EQ(KS_defqueue(1, sizeof(int), 4, storage, 2), RC_GOOD);
  KS_defqsema(1, 4, QNE);
  EXPECT_EQ(KS_waitt(4, 0), RC_GOOD);
  int entry = 0;
  EXPECT_EQ(KS_dequeue(1, &entry), RC_GOOD);
  EXPECT_EQ(entry, 1);
  EXPECT_EQ(KS_waitt(4, 0), RC_GOOD);  // one is left
  EXPECT_EQ(KS_dequeue(1, &entry), RC_GOOD);
  EXPECT_EQ(KS_waitt(4, 0), RC_TIMEOUT);
}

TEST_F(Kernel, AMailboxSignalsAgainWhileMessagesWait) {
  RTXCMSG first{};
  RTXCMSG second{};
  KS_send(1, &first, 5, 6);
  KS_send(1, &second, 5, 0);
  KS_defmboxsema(1, 5);
  EXPECT_EQ(KS_waitt(5, 0), RC_GOOD);
  EXPECT_EQ(KS_receive(1), &first);
  EXPECT_EQ(KS_waitt(5, 0), RC_GOOD);
  KS_ack(&first);
  EXPECT_EQ(KS_waitt(6, 0), RC_GOOD);
  EXPECT_EQ(KS_receive(1), &second);
  EXPECT_EQ(KS_waitt(5, 0), RC_TIMEOUT);
}

TEST_F(Kernel, ASignalGoesToTheWaiterThatIsMostUrgentNow) {
  static TASK woken;
  woken = 0;
  const auto entry = [] {
    static const SEMA list[] = {1, 2, 0};
    KS_waitm(list);
    if (woken == 0) {
      woken = KS_inqtask();
    }
  };
  Start(50, entry);
  const TASK overtaking = Start(60, entry);
  KS_defpriority(overtaking, 20);
  KS_signal(1);
  EXPECT_EQ(woken, overtaking);
  KS_signal(2);
}

// L holds resource 1, M holds 2 and waits for 1, H waits for 2: L runs at H's priority, so X,
// between the two, waits until H has had both resources.
TEST_F(Kernel, PriorityIsLentAlongAChainOfHolders) {
  static std::string trail;
  trail.clear();
  ASSERT_EQ(KS_defres(1, 1), RC_GOOD);
  ASSERT_EQ(KS_defres(2, 1), RC_GOOD);
  Start(30, [] {
    KS_lockw(1);
    KS_wait(1);
    KS_signal(2);
    trail += 'l';
    KS_unlock(1);
  });
  Start(20, [] {
    KS_lockw(2);
    KS_lockw(1);
    trail += 'm';
    KS_unlock(1);
    KS_unlock(2);
  });
  Start(10, [] {
    KS_lockw(2);
    trail += 'h';
    KS_unlock(2);
  });
  Start(15, [] {
    KS_wait(2);
    trail += 'x';
  });
  KS_signal(1);
  EXPECT_EQ(trail, "lmhx");
}

// A task writes one byte into its stack, counted from the stack's lowest address. A byte in the
// lowest 64, the guard, means that it has outgrown its stack, which the kernel reports once, and
// only then.
class KernelStackGuard : public Kernel, public testing::WithParamInterface<size_t> {
 protected:
  KernelStackGuard() {
    gReports = {};
    gStacks = &stacks_;
    gOffset = GetParam();
  }

  static void Touch() { (*gStacks)[KS_inqtask()][gOffset] = 0; }
  bool Reported() const { return GetParam() < 64; }

  static inline std::array<std::array<uint8_t, 16384>, 9>* gStacks;
  static inline size_t gOffset;
};

// Nothing here lets the idle task run, so only the tick looks: one task a tick, in turn.
TEST_P(KernelStackGuard, TheTickFindsItWithinATurnOfTheTable) {
  const TASK waiting = Start(kUrgent, [] {
    Touch();
    KS_wait(1);
  });
  const TASK other = Start(kUrgent, [] {
    Touch();
    KS_wait(2);
  });
  const uint64_t start = KS_inqtime();
  for (TASK tick = 0; tick < 2 * kTasks; ++tick) {
    rtxc::native::Interrupt(KS_ISRtick);
  }
  EXPECT_EQ(gReports.count, Reported() ? 1 : 0);
  if (Reported()) {
    EXPECT_EQ(gReports.first, waiting);
    EXPECT_LE(gReports.at - start, static_cast<uint64_t>(kTasks));
  }
  EXPECT_NE(rtxc_task_state(other), TASK_INACTIVE);
}

TEST_P(KernelStackGuard, TheIdleTaskFindsItBeforeTheNextTick) {
  const TASK task = Start(kUrgent, [] {
    Touch();
    KS_wait(1);
  });
  const uint64_t start = KS_inqtime();
  KS_delay(0, 1);
  EXPECT_EQ(gReports.count, Reported() ? 1 : 0);
  if (Reported()) {
    EXPECT_EQ(gReports.first, task);
    EXPECT_EQ(gReports.at, start);
  }
}

// The task ends before any tick or the idle task could see it.
TEST_P(KernelStackGuard, ATaskIsLookedAtAsItEnds) {
  const TASK task = Start(kUrgent, Touch);
  EXPECT_EQ(rtxc_task_state(task), TASK_INACTIVE);
  EXPECT_EQ(gReports.count, Reported() ? 1 : 0);
  if (Reported()) {
    EXPECT_EQ(gReports.first, task);
  }
}

INSTANTIATE_TEST_SUITE_P(BottomGuardTopAndAbove, KernelStackGuard,
                         testing::Values(size_t{0}, size_t{63}, size_t{64}, size_t{8192}));

// Its stack may be in other hands by now.
TEST_F(Kernel, TheStackOfAnEndedTaskIsNotLookedAt) {
  gReports = {};
  const TASK task = Start(kUrgent, [] {});
  stacks_[task].fill(0);
  for (TASK tick = 0; tick < 2 * kTasks; ++tick) {
    rtxc::native::Interrupt(KS_ISRtick);
  }
  KS_delay(0, 1);
  EXPECT_EQ(gReports.count, 0);
}

}  // namespace
