/*
 * Turns register writes into timed level changes, with one Domain for each record. A status write
 * goes to Request(), whose timer calls Arrive(), which settles the level, logs it and sets kDone;
 * UpdateLine() then derives the line from the interrupt word and its enable word. While a change
 * is under way, level and target differ, and that difference is the busy flag.
 */
#include "sim/devices/power_soc/state_controller.h"

#include "sim/core/error.h"

namespace sim {

using namespace enrik::state_controller;

StateController::Domain::Domain(StateController& owner, const Record& record, unsigned index)
    : record(record),
      index(index),
      transition(owner.clock_, [this, &owner] { owner.Arrive(*this); }) {}

StateController::StateController(Clock& clock, std::span<const Record> records) : clock_(clock) {
  for (const Record& record : records) {
    // The domain's timer and the register handlers keep references to it, so it must not move; a
    // deque's emplace_back leaves the existing elements in place.
    Domain& domain = domains_.emplace_back(*this, record, domains_.size());
    OnRead(record.status(), [&] {
      return kCode(record.codes[domain.level]) | kTargetCode(record.codes[domain.target]) |
             kBusy(domain.level != domain.target);
    });
    OnWrite(record.status(), [&](uint64_t value) { Request(domain, kCode.Get(value)); });
    OnWrite(record.interrupt(), [&](uint64_t bits) {
      Word(record.interrupt()) &= ~bits;
      UpdateLine(domain);
    });
    AfterWrite(record.interrupt_enable(), [&](uint64_t) { UpdateLine(domain); });
  }
}

void StateController::Request(Domain& domain, uint32_t code) {
  const int level = std::ranges::find(domain.record.codes, code) - domain.record.codes;
  if (domain.level != domain.target || level >= domain.record.levels ||
      std::abs(level - static_cast<int>(domain.level)) > 1) {
    Fail("domain {} cannot take code {} now: it is at level {}, on its way to {}",
         domain.record.name, code, domain.level, domain.target);
  }
  domain.target = level;
  domain.transition.Start(kTransitionTime);
}

void StateController::Arrive(Domain& domain) {
  if (stuck) {
    return;
  }
  domain.level = domain.target;
  history_.push_back({clock_.Now(), domain.index, domain.level});
  Word(domain.record.interrupt()) |= kDone;
  UpdateLine(domain);
}

void StateController::UpdateLine(Domain& domain) {
  domain.interrupt.Set((Get(domain.record.interrupt()) & Get(domain.record.interrupt_enable())) !=
                       0);
}

Time StateController::TimeAt(unsigned domain, unsigned level) const {
  Time total = 0;
  // Counts from level 0 at time 0. After a change to level 1 at 20 us, a call at 50 us gives 20 us
  // for level 0 and 30 us for level 1.
  Change last{0, domain, 0};
  for (const Change& change : history_) {
    if (change.domain == domain) {
      total += last.level == level ? change.time - last.time : 0;
      last = change;
    }
  }
  return total + (last.level == level ? clock_.Now() - last.time : 0);
}

}  // namespace sim
