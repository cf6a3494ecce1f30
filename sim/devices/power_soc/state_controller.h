#pragma once

#include <deque>
#include <span>
#include <vector>

#include "enrik/hardware/soc_registers.h"
#include "sim/core/clock.h"
#include "sim/core/device.h"
#include "sim/core/signal.h"

namespace sim {

/// The power domains' levels. A domain takes a while to change, and can go only to a neighbouring
/// level, and only when it is not busy: anything else fails the run.
class StateController : public RegisterFile {
 public:
  using Record = enrik::state_controller::Domain;

  static constexpr Time kTransitionTime = 20 * kMicrosecond;

  struct Change {
    Time time;
    unsigned domain;
    unsigned level;
  };

  StateController(Clock& clock, std::span<const Record> records);

  unsigned level(unsigned domain) const { return domains_[domain].level; }
  Signal& interrupt(unsigned domain) { return domains_[domain].interrupt; }
  const std::vector<Change>& history() const { return history_; }
  /// All the time that a domain has spent at a level.
  Time TimeAt(unsigned domain, unsigned level) const;

  /// No transition ends.
  bool stuck = false;

 private:
  struct Domain {
    Domain(StateController& owner, const Record& record, unsigned index);

    const Record& record;
    unsigned index;
    unsigned level = 0;
    unsigned target = 0;
    Timer transition;
    Signal interrupt;
  };

  void Request(Domain& domain, uint32_t code);
  void Arrive(Domain& domain);
  void UpdateLine(Domain& domain);

  Clock& clock_;
  std::deque<Domain> domains_;
  std::vector<Change> history_;
};

}  // namespace sim
