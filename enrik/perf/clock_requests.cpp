// A block asks for a clock, and gets the level, or the mix of two levels, that gives it.

#include "enrik/perf/peer_requests.h"
#include "enrik/report/events.h"
#include "enrik/soc.h"
#include "enrik/threads.h"
#include "ulmex/kernel/timebase.h"

namespace enrik {
namespace {

// A stay of 0 arms no timer, so the level then holds until the next request. The level is stored
// first because UpdateWishes gets nothing but the driver to work from.
void MoveTo(Driver& driver, uint8_t level, uint16_t stay_us) {
  driver.clock.level = level;
  if (stay_us != 0) {
    ULX_timer_call_after(&driver.clock.timer, stay_us);
  }
  enrik_arbitrate(UpdateWishes(driver));
}

void enrik_clock_request_work(Driver& driver) {
  using namespace abi::clock_request;
  const DriverRecord& record = driver.record();
  if (!AreDriversActive() || !record.has_clocks()) {
    return;
  }
  const uint32_t request = soc::gates.registers().Read(InputRequestRegister(driver.clock.input));
  const TracedScope scope(abi::event::kClockRequest,
                          {driver.index(), kMegahertz.Get(request), kDitherPeriod.Get(request)});
  // Stops the old mix before its grant is replaced, so that its timer cannot cut short the first
  // stay of the new one.
  ULX_timer_cancel(&driver.clock.timer);
  const ClockGrant& grant = driver.clock.grant =
      GrantClock(record.clocks, kMegahertz.Get(request), kDitherPeriod.Get(request));
  MoveTo(driver, grant.level, grant.upper_us);
  if (record.clock_histogram != nullptr) {
    enrik_histogram_set_state(*record.clock_histogram, grant.megahertz, ulx_timebase_get_ticks());
  }
}

// Mixes two neighbouring levels by taking turns: upper_us at the granted level, then lower_us one
// level below. With 300 and 700, the driver spends 30 percent of the time at the upper level. An
// upper_us of 0 means that there is no mix.
void enrik_clock_timer(Driver& driver) {
  const Driver::Clock& clock = driver.clock;
  // An armed timer means that this signal is from before the latest request.
  if (!AreDriversActive() || clock.grant.upper_us == 0 || ulx_timer_is_armed(&clock.timer)) {
    return;
  }
  const TracedScope scope(abi::event::kClockDither, {driver.index(), clock.level});
  if (clock.level == clock.grant.level) {
    MoveTo(driver, clock.grant.level - 1, clock.grant.lower_us);
  } else {
    MoveTo(driver, clock.grant.level, clock.grant.upper_us);
  }
}

}  // namespace

// Gives false if the driver has a clock input already or the number lies below the peers' range.
// An input that is already taken gives true, although nothing is registered.
bool RegisterClockRequest(Driver& driver, uint32_t input) {
  Driver::Clock& clock = driver.clock;
  if (clock.input != 0 || input < board::kFirstPeerInput) {
    return false;
  }
  if (!IsInputFree(input)) {
    return true;
  }
  clock.input = input;
  clock.timer = {SignalWork, &clock.timer_work};
  AddWork<enrik_clock_request_work>(performance_loop, clock.request_work, &driver);
  AddWork<enrik_clock_timer>(performance_loop, clock.timer_work, &driver);
  // The timer and both work items are ready before the input is claimed, and the input is enabled
  // last, so an early request finds everything in place.
  ClaimInput(driver, abi::RequestKind::kClock, input, SignalWork, &clock.request_work);
  if (const Histogram* histogram = driver.record().clock_histogram) {
    RegisterHistogramUnlocked(*histogram, "Clock Req.");
  }
  EnableInput(input, AreDriversActive());
  return true;
}

void EnableClockRequests(Driver& driver, bool on) {
  Driver::Clock& clock = driver.clock;
  if (clock.input == 0) {
    return;
  }
  EnableInput(clock.input, on);
  ULX_timer_cancel(&clock.timer);
  // An empty grant also makes enrik_clock_timer ignore a signal that was already queued when the
  // timer was cancelled. After switching on, the level stays 0 until the next request.
  clock.grant = {};
  clock.level = 0;
}

}  // namespace enrik
