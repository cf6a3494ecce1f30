// The GPU's register window. It renders nothing: its registers read back what was written, a
// command on the command register is done at once, and a kick on one of the data masters' slots
// runs for a while and ends as its script says (done, state stored, page fault, hang). A DM's
// progress counter advances while one of its kicks works, and stands still while it hangs; so do
// its performance counters and extended counter blocks. The model keeps a record of every command
// and kick, with when it ran.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/device.h"
#include "sim/core/signal.h"

namespace sim {

class GrennGpu : public RegisterFile {
 public:
  explicit GrennGpu(Clock& clock);

  /// Out of memory: a vertex kick that fills its parameter buffer half-way stops for more pages,
  /// and goes on when the firmware acknowledges the stage.
  enum class Outcome { kDone, kStored, kPageFault, kHang, kOutOfMemory };
  /// What a kick does, and after how long.
  struct Script {
    Outcome outcome = Outcome::kDone;
    Time duration = 20 * kMicrosecond;
    bool ignores_stops = false;  // a stop request leaves it running
  };
  struct Kick {
    unsigned dm;
    unsigned slot;
    uint32_t space;  // the address space of the kick-control register
    uint64_t tag;    // the first value of the DM's 64-bit register block, which the host chose
    Time start;
    Time end;  // kNever while it runs or hangs
    Outcome outcome;
    bool stopped;  // a stop request ended it
  };

  /// Chooses each kick's outcome and duration when it starts; by default every kick is done after
  /// 20 microseconds.
  std::function<Script(const Kick&)> script;
  /// A script under which every kick runs until it is stopped.
  static Script Hanging(const Kick&) { return {.outcome = Outcome::kHang}; }

  /// Every word written to the command register, in order.
  const std::vector<uint64_t>& commands() const { return commands_; }
  /// Every kick, in the order they started.
  const std::vector<Kick>& kicks() const { return kicks_; }
  /// The kicks running now, on any slot.
  unsigned running() const;

  /// The tags written to the sampler engine while it ran, one per sample.
  const std::vector<uint64_t>& engine_tags() const { return engine_tags_; }
  /// The timebase ticks of work that the DM's kicks have done, which its counters count.
  uint64_t Work(unsigned dm) const;

  /// The GPU's clock from now on, in MHz; its cycle counter counts at this rate and its reference
  /// counter at the timebase's. It starts at the timebase's 24 MHz.
  void SetClock(uint32_t mhz);

  /// What the GPU forgets when its power goes; running kicks are lost.
  void LosePower();

  /// Sets interrupt status bits; the line is up while an enabled one is set.
  void RaiseStatus(uint64_t bits);
  uint64_t status() const { return status_; }

  Signal interrupt;

 private:
  struct Slot {
    Slot(Clock& clock, std::function<void()> due) : timer(clock, std::move(due)) {}
    Timer timer;
    Outcome planned = Outcome::kDone;
    bool ignores_stops = false;
    Time rest = 0;  // of a kick that waits for memory
    bool starved = false;
    int kick = -1;
    bool stored = false;
    uint64_t usage = 0;     // timebase ticks that kicks ran on the slot
    Time moving_until = 0;  // the running kick does work until then; a hanging one never does
    uint64_t progress = 0;  // timebase ticks of work done by the slot's past kicks
  };

  void Start(unsigned dm, uint32_t value);
  void End(unsigned dm, unsigned slot, Outcome outcome, bool stopped);
  void Due(unsigned dm, unsigned slot);
  unsigned Selected(unsigned dm) const;
  Slot& slot(unsigned dm, unsigned index) { return *slots_[dm][index]; }
  uint64_t Usage(uint64_t selector) const;
  /// The work a slot has done, in timebase ticks; the DM's progress counter sums its slots.
  uint64_t Progress(const Slot& s) const;
  void UpdateLine();
  void ModelCounters();

  uint64_t Cycles() const;

  Clock& clock_;
  uint32_t mhz_ = 24;
  uint64_t cycles_at_change_ = 0;  // the cycle count when the clock last changed
  uint64_t ticks_at_change_ = 0;
  std::vector<uint64_t> commands_;
  std::vector<Kick> kicks_;
  std::vector<uint64_t> engine_tags_;
  std::vector<std::unique_ptr<Slot>> slots_[3];
  uint64_t status_ = 0;
};

}  // namespace sim
