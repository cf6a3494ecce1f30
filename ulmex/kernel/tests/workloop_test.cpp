/*
 * Checks work loops, which run signalled items on a thread of their own, and the pulse that
 * watches whether such a loop still gets to run. The priority of the loop decides how a case
 * proceeds: below main, signals pile up until main pauses; above main, an item runs inside the
 * call that signals or adds it.
 */
#include <string>

#include "ulmex/testing/ulmex_test.h"

namespace ulmex::testing {
namespace {

// Lets a capturing lambda serve as the body of an item. The loop keeps the item's address, so an
// Item must not move or go away while its loop can still run it.
struct Item : ULX_workitem {
  Item(ULX_workloop* loop, std::function<int()> work, uint8_t rank = ULX_WORK_NO_PRIORITY)
      : body(std::move(work)) {
    ULX_workloop_item_init(
        this, [](void* self) { return static_cast<Item*>(self)->body(); }, this);
    priority = rank;
    EXPECT_EQ(ulx_workloop_add_item(loop, this), ULX_ST_OK);
  }

  std::function<int()> body;
};

ULX_workloop* NewLoop(unsigned priority) {
  auto* loop = new ULX_workloop;
  EXPECT_EQ(ULX_workloop_create(loop, "loop", nullptr, 1024, priority), ULX_ST_OK);
  return loop;
}

// The loop is less urgent than main, so the three signals are pending together, and the two for
// plain merge into one run. A nonzero result asks for another run: slow returns 2, 1 and 0 and
// runs three times, each time signalling urgent, which goes first. That gives "p" and three times
// "su".
ULMEX_TEST(Workloop, RunsByPriorityAndAgainWhenAsked) {
  ULX_workloop* loop = NewLoop(10);
  std::string order;
  int repeats = 2;
  Item urgent(
      loop, [&] { return order += 'u', 0; }, 20);
  Item slow(
      loop, [&] { return order += 's', ulx_workitem_signal(&urgent), repeats--; }, 5);
  Item plain(loop, [&] { return order += 'p', ULX_timebase_delay_us(50), 0; });
  ULX_workitem_statistics statistics;
  plain.statistics = &statistics;
  for (Item* item : {&slow, &plain, &plain}) {
    ulx_workitem_signal(item);
  }
  ULX_scheduler_pause(1000);
  EXPECT_EQ(order, "psususu");
  EXPECT_EQ(statistics.run_count, 1u);
  EXPECT_NEAR(statistics.run_time, 53, 3);

  EXPECT_EQ(ulx_workloop_add_item(NewLoop(10), &plain), ULX_ST_IN_USE);
  ULX_workloop_item_enable(&plain, false);
  EXPECT_EQ(ulx_workitem_signal(&plain), ULX_ST_NOT_READY);
}

ULMEX_TEST(Workloop, ACallbackMayKeepItsLoopGoingAndThenFreeItsItem) {
  ULX_workloop* loop = NewLoop(40);
  static bool answered = false;
  Item answer(loop, [] { return answered = true, 0; });
  auto* call = new ULX_workitem;
  ULX_workloop_item_init(
      call,
      [](void* self) {
        while (!answered) {
          ULX_workloop_run_pending(ULX_workloop_current(), true);
        }
        ulx_workloop_remove_item(static_cast<ULX_workitem*>(self));
        delete static_cast<ULX_workitem*>(self);
        // The result asks for another run, but the item is already freed, so the loop must not
        // touch it after the callback returns.
        return 1;
      },
      call);
  ulx_workitem_signal(call);
  // The item was signalled before it had a loop, so its callback starts as soon as it is added,
  // and main continues when the callback waits for more work.
  ulx_workloop_add_item(loop, call);
  EXPECT_TRUE(loop->busy);
  EXPECT_EQ(ULX_workloop_run_action(
                loop, [](void*) { return ULX_ST_FULL; }, nullptr),
            ULX_ST_FULL);
  RunAsInterrupt([&] { ulx_workitem_signal(&answer); });
  EXPECT_FALSE(loop->busy);
  EXPECT_EQ(ULX_workloop_current(), nullptr);
}

ULMEX_TEST(Pulse, OnlyAStarvedLoopWithoutExcuseStopsTheFirmware) {
  static bool excused = false;
  ULX_pulse_record record;
  ULX_pulse_init(1000, [](void*) -> int { return excused; });
  ULX_pulse_add(&record, NewLoop(10), reinterpret_cast<void*>(0x1234));
  ULX_scheduler_pause(10'000);
  // Main is busy for more than two periods of 1000 us and keeps the less urgent loop from
  // answering. With the excuse set, or after the pulse is stopped, an even longer delay passes.
  ULMEX_EXPECT_ABORT(ULX_timebase_delay_us(2100), "No pulse on 0x1234");
  excused = true;
  ULX_timebase_delay_us(5000);
  ULX_pulse_stop();
  excused = false;
  ULX_timebase_delay_us(5000);
}

}  // namespace
}  // namespace ulmex::testing
