/*
 * Drives virtual time for the clock and the cores. Each Step lets the busy cores run in turn from
 * the same moment, then advances the clock, which runs the timers that came due. The Run methods
 * repeat Step until a condition holds or a deadline passes.
 */
#include "sim/core/chip.h"

#include <filesystem>
#include <utility>

#include "base/scope_exit.h"
#include "sim/core/core.h"

namespace sim {
namespace {

constexpr Time kSlice = 50 * kMicrosecond;
/// Cores that run at once take turns this long, which bounds how far their views of time differ.
constexpr Time kSharedSlice = 5 * kMicrosecond;

}  // namespace

std::string DefaultFirmwareDirectory() {
  // For a program at /x/build/bin/sim this gives /x/build/firmware.
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "firmware";
}

Chip::Chip(ChipOptions options) : options_(std::move(options)) {
  clock_.SetTracing(options_.trace);
}

size_t Chip::CountBusyCores() const {
  return std::ranges::count_if(cores_, [](const Core* core) { return !core->IsIdle(); });
}

void Chip::Step(Time limit) {
  // The nested call fails before the guard below exists, so it leaves the flag of the outer step
  // set.
  if (std::exchange(stepping_, true)) {
    Fail("a model or a callback tried to wait for the chip");
  }
  const base::ScopeExit done([this] { stepping_ = false; });

  const Time start = clock_.Now();
  Time end = std::min(limit, clock_.NextEvent());
  if (const size_t busy = CountBusyCores(); busy > 0) {
    const Time slice_end = std::min(end, start + (busy > 1 ? kSharedSlice : kSlice));
    // Cores may stop early: if the only busy one goes idle after 2 us, the step ends there and not
    // at 50 us.
    end = start;
    for (Core* core : cores_) {
      if (!core->IsIdle()) {
        // NextEvent is read again for each core, since one that ran before may have started an
        // earlier timer.
        end = std::max(end, core->Run(start, std::min(slice_end, clock_.NextEvent())));
      }
    }
  }
  clock_.AdvanceTo(end);
}

void Chip::RunFor(Time duration) {
  TryRunUntil([] { return false; }, duration);
}

bool Chip::TryRunUntil(const std::function<bool()>& done, Time timeout) {
  const Time deadline = clock_.Now() + timeout;
  while (!done()) {
    if (clock_.Now() >= deadline) {
      return false;
    }
    Step(deadline);
  }
  return true;
}

void Chip::RunUntil(std::string_view what, const std::function<bool()>& done, Time timeout) {
  if (TryRunUntil(done, timeout)) {
    return;
  }
  std::string whereabouts;
  for (const Core* core : cores_) {
    whereabouts += "\n" + core->Whereabouts();
  }
  Fail("timed out waiting for {} ({:g} s of virtual time){}", what, ToSeconds(timeout),
       whereabouts);
}

void Chip::RunUntilIdle(Time timeout) {
  RunUntil(
      "the firmware to go idle",
      [this] { return CountBusyCores() == 0 && clock_.NextEvent() > clock_.Now(); }, timeout);
}

}  // namespace sim
