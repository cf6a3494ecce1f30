/*
 * Checks the timer queue, the decrementer and timebase behind it, and the method tables through
 * which devices are called. The main case performs random operations on real timers and on a plain
 * list, and each callback checks that the list expected that very timer next. The remaining cases
 * fix single edges: long durations, rounding, conversions that could overflow, and empty method
 * slots. One tick is 1/24 us unless a case sets another frequency.
 */
#include <algorithm>
#include <random>

#include "ulmex/testing/ulmex_test.h"

namespace ulmex::testing {
namespace {

// The model holds one entry for each armed timer. Every change to a timer is made to the model
// under the same interrupt mask, so a callback sees the two in step.
ULMEX_TEST(Timer, AgreesWithASortedListUnderRandomOperations) {
  struct Entry {
    uint64_t deadline;
    uint64_t period;
    size_t index;
  };
  static std::vector<Entry> model;  // in the order of arming
  static _ulx_timer_call timers[16];
  static size_t fired = 0;
  const auto forget = [](size_t index) {
    std::erase_if(model, [=](const Entry& entry) { return entry.index == index; });
  };
  for (size_t i = 0; i < std::size(timers); ++i) {
    timers[i].user = reinterpret_cast<void*>(i);
    timers[i].callback = [](void* index) {
      ASSERT_FALSE(model.empty());
      // min_element returns the first of equal entries, so among equal deadlines the timer armed
      // earlier has to fire first.
      const auto first = std::ranges::min_element(model, {}, &Entry::deadline);
      const Entry due = *first;
      // The entry was copied before this, because erasing it and the push_back below both
      // invalidate the iterator.
      model.erase(first);
      EXPECT_EQ(reinterpret_cast<size_t>(index), due.index);
      // The difference is unsigned, so a timer that fires too early wraps to a huge number and
      // fails as well as one that is 500 ticks late.
      EXPECT_LT(ulx_timebase_get_ticks() - due.deadline, 500u);
      if (due.period != 0) {
        // The next deadline counts from the last one and not from now, so lateness does not add
        // up: deadline 4800 with period 2400 gives 7200, even if the callback ran at 4900. Going
        // to the back of the list matches being armed anew.
        model.push_back({due.deadline + due.period, due.period, due.index});
      }
      ++fired;
    };
  }

  // The fixed seed makes each run perform the same operations.
  std::mt19937 random(7);
  for (int step = 0; step < 5000 && !::testing::Test::HasFailure(); ++step) {
    {
      ULX_interrupt_guard masked;
      const size_t index = random() % std::size(timers);
      // Cancelling and arming anew both end the old entry. The timer may still be armed when it is
      // inserted again, which moves it.
      forget(index);
      if (random() % 4 == 0) {
        ULX_timer_cancel(&timers[index]);
      } else {
        // On a coarse grid, so that equal deadlines are common.
        timers[index].deadline = (ulx_timebase_get_ticks() / 2400 + 1 + random() % 8) * 2400;
        // One timer in four repeats, every 2400, 4800 or 7200 ticks. The deadline above lies one
        // to eight grid steps ahead: at tick 5000 it is between 7200 and 24000.
        timers[index].period = random() % 4 == 0 ? 2400 * (1 + random() % 3) : 0;
        model.push_back({timers[index].deadline, timers[index].period, index});
        ulx_timer_insert(&timers[index]);
      }
    }
    // Shorter than a grid step of 100 us, so changes keep falling between deadlines.
    ULX_scheduler_pause(1 + random() % 60);
    ULX_interrupt_guard masked;
    for (const Entry& entry : model) {
      // Catches a timer that never fires, which the checks in the callback cannot notice.
      // Interrupts stay masked so that the list does not change during the walk.
      EXPECT_GT(entry.deadline + 500, ulx_timebase_get_ticks());
    }
  }
  // Makes sure that the run did fire timers and did not pass merely because little happened.
  EXPECT_GT(fired, 2000u);
}

ULMEX_TEST(Timer, ADurationBeyondTheHardwareCountFiresOnceAndOnTime) {
  static std::vector<int64_t> times;
  _ulx_timer_call timer{.callback = [](void*) { times.push_back(ULX_timebase_get_time()); }};
  const int64_t start = ULX_timebase_get_time();
  // 200 s are 4,800,000,000 ticks, more than 32 bits can count, so the wait has to be made in
  // several parts without firing in between.
  ULX_timer_call_after(&timer, 200'000'000);
  ULX_scheduler_pause(500'000'000);
  ASSERT_EQ(times.size(), 1u);
  // Allows 0 to 20 us of lateness but no early firing.
  EXPECT_NEAR(times[0] - start, 200'000'010, 10);
}

ULMEX_TEST(Timer, TheDecrementerRunsOnlyWhileATimerIsArmed) {
  const ULX_oneshot_methods& methods = ulx_oneshot_methods(&armv8_decrementer);
  uint64_t left;
  _ulx_timer_call timer;
  ULX_timer_call_every(&timer, 1000);
  ASSERT_EQ(methods.ticks_left(&armv8_decrementer, &left), ULX_ST_OK);
  // 1000 us are 24000 ticks, less the few that passed since arming.
  EXPECT_NEAR(left, 23950, 50);
  ULX_timer_cancel(&timer);
  // Cancelling a timer that is no longer armed must do no harm.
  ULX_timer_cancel(&timer);
  EXPECT_EQ(methods.ticks_left(&armv8_decrementer, &left), ULX_ST_NOT_READY);
  // One tick is less than a microsecond and rounds up, so a wait computed from it is not zero.
  EXPECT_EQ(methods.ticks_to_us(&armv8_decrementer, 1), 1u);
}

ULMEX_TEST(Timebase, ConvertsAtAnOddFrequencyAndCanBeSet) {
  ulx_timebase_set_time(&armv8_timebase, 5'000'000);
  // A negative time is ignored, and the clock stays at the value set before.
  ulx_timebase_set_time(&armv8_timebase, -1);
  EXPECT_NEAR(ULX_timebase_get_time(), 5'000'000, 5);
  ULX_dev_control(&armv8_timebase, ULX_TIME_SET_FREQUENCY, 32768);
  EXPECT_EQ(ulx_timebase_us_to_ticks(500'000), 16384u);
  // The argument is 2^47 ticks. Multiplied by 1,000,000 before dividing, it would overflow 64
  // bits.
  EXPECT_EQ(ulx_timebase_ticks_to_us(uint64_t{32768} << 32), uint64_t{1'000'000} << 32);
}

ULMEX_TEST(Timebase, StartingItGivesATimerWithoutLinesExpiryLineFour) {
  const struct {
    uint32_t deferring, expiry, expected_expiry;
  } kCases[] = {{0, 0, 4}, {0, 9, 9}, {7, 0, 0}, {7, 9, 9}};
  // The decrementer is shared with the running kernel, so its lines are put back at the end.
  const ULX_decrementer configured = armv8_decrementer;
  for (const auto& [deferring, expiry, expected_expiry] : kCases) {
    armv8_decrementer.deferring_line = deferring;
    armv8_decrementer.expiry_line = expiry;
    EXPECT_EQ(ULX_dev_control(&armv8_timebase, ULX_DEV_INIT), ULX_ST_OK);
    EXPECT_EQ(armv8_decrementer.deferring_line, deferring);
    EXPECT_EQ(armv8_decrementer.expiry_line, expected_expiry) << deferring << " " << expiry;
  }
  armv8_decrementer.deferring_line = configured.deferring_line;
  armv8_decrementer.expiry_line = configured.expiry_line;
}

ULMEX_TEST(Device, AnEmptySlotIsTheBadMethod) {
  void (*method)(const void*);
  EXPECT_EQ(ULX_dev_control(&armv8_timebase, ULX_DEV_GET_METHOD, 1, &method), ULX_ST_OK);
  EXPECT_EQ(method, &_ulx_dev_bad_method);
  EXPECT_EQ(ULX_dev_control(&armv8_timebase, ULX_DEV_GET_METHOD, 7, &method),
            ULX_ST_INVALID_PARAMETER);
  ULMEX_EXPECT_ABORT(ULX_dev_transfer(&armv8_timebase, ULX_XFER_FILL, nullptr, nullptr), "!Mthd:");
}

// Shows how a driver handles its own operations and leaves the rest to the default, which needs
// the type of the method table to look up slots for ULX_DEV_GET_METHOD.
ULX_status InitOnlyControl(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  if (operation == ULX_DEV_INIT) {
    return ULX_ST_OK;
  }
  return ulx_dev_control_default<ULX_device_methods>(device, operation, argument, out);
}

ULMEX_TEST(Device, TheDefaultControlAcceptsTheSharedOperationsAndRefusesTheRest) {
  static constexpr ULX_device_methods kMethods{.control = InitOnlyControl};
  ULX_device device{.methods = &kMethods};
  for (const uint32_t operation : {ULX_DEV_STOP, ULX_DEV_RESET, ULX_DEV_IDLE, ULX_DEV_WAKE}) {
    EXPECT_EQ(ULX_dev_control(&device, operation), ULX_ST_OK) << operation;
  }
  for (const uint32_t operation : {0u, 6u, 7u, uint32_t{ULX_DEV_NOTIFY}, 20u}) {
    EXPECT_EQ(ULX_dev_control(&device, operation), ULX_ST_FAILED) << operation;
  }
  decltype(&InitOnlyControl) method = nullptr;
  EXPECT_EQ(ULX_dev_control(&device, ULX_DEV_GET_METHOD, 0, &method), ULX_ST_OK);
  EXPECT_EQ(method, &InitOnlyControl);
  // The table has slots 0 to 2, so 3 is the first index past its end.
  EXPECT_EQ(ULX_dev_control(&device, ULX_DEV_GET_METHOD, 3, &method), ULX_ST_INVALID_PARAMETER);
}

// A slot set to null, as a table filled in at run time may leave one, is caught before the call:
// this kernel checks its debug assertions. The lookup reads it, as a left-out one, as the bad
// method.
ULMEX_TEST(Device, ANullSlotFailsTheCheckBeforeTheCall) {
  static constexpr ULX_device_methods kMethods{.control = InitOnlyControl, .transfer = nullptr};
  ULX_device device{.methods = &kMethods};
  void (*method)(const void*) = nullptr;
  EXPECT_EQ(ULX_dev_control(&device, ULX_DEV_GET_METHOD, 1, &method), ULX_ST_OK);
  EXPECT_EQ(method, &_ulx_dev_bad_method);
  // Slot 2 was left out of the initializer, while slot 1 was set to null; the lookup answers the
  // same for both.
  EXPECT_EQ(ULX_dev_control(&device, ULX_DEV_GET_METHOD, 2, &method), ULX_ST_OK);
  EXPECT_EQ(method, &_ulx_dev_bad_method);
  ULMEX_EXPECT_ABORT(ULX_dev_transfer(&device, ULX_XFER_FILL, nullptr, nullptr), "_fn != 0");
}

}  // namespace
}  // namespace ulmex::testing
