// A hold that a power callback takes on the way into a nap.

#include "ulmex/power/power.h"

#include "tests/images/ulmex_drivers/cases/cases.h"

namespace ulmex_drivers {
namespace {

struct Call {
  uintptr_t callback;
  uint32_t from;
  uint32_t to;
};

Call calls[8];
size_t call_count = 0;
bool takes_hold = true;

void Note(void* user, uint32_t from, uint32_t to) {
  if (call_count < std::size(calls)) {
    calls[call_count] = {reinterpret_cast<uintptr_t>(user), from, to};
  }
  ++call_count;
}

void NoteAndHold(void* user, uint32_t from, uint32_t to) {
  Note(user, from, to);
  if (takes_hold && to < from) {
    takes_hold = false;
    ULX_power_hold(true);
  }
}

}  // namespace

/// Reports the calls of the first nap's callbacks, and how many more come while the hold lasts.
void TakeHoldDuringNap() {
  TEST_CHECK_OK(ULX_power_register_callback(Note, reinterpret_cast<void*>(1)));
  TEST_CHECK_OK(ULX_power_register_callback(NoteAndHold, reinterpret_cast<void*>(2)));
  ULX_scheduler_pause(1000);  // the power thread naps, or tries to
  const size_t held_calls = call_count;
  ULX_scheduler_pause(1000);
  test_port::Report("calls", held_calls);
  test_port::Report("calls while held", call_count - held_calls);
  for (size_t i = 0; i < std::min(held_calls, size_t{2}); ++i) {
    const Call& call = calls[i];
    test_port::Report(i == 0 ? "first" : "second", call.callback << 32 | call.from << 16 | call.to);
  }
  ULX_power_hold(false);
  ULX_scheduler_pause(1000);
  test_port::Report("calls after", call_count - held_calls);
}

}  // namespace ulmex_drivers
