// What every light source of the board has emitted: each emission's chip, output, drive and time,
// kept by the models as they light and go dark, so that a test judges an emitter by what it did
// rather than by what its driver says. One log serves the whole board; each chip names itself.
//
// An emission is one steady light: a chip that changes its drive while lit ends one emission and
// begins the next at the same moment. An emission that is still lit ends at kNever.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/clock.h"

namespace sim {

struct Emission {
  Time start;
  Time end;          // kNever while it lasts
  std::string chip;  // the model's name
  unsigned channel;  // the chip's output
  uint32_t code;     // the drive register's value
  double milliamps;  // the drive current
  bool Lasts() const { return end == kNever; }
  /// Whether it was lit at some moment of [from, to); one that ended as it began never was.
  bool Overlaps(Time from, Time to) const { return start < to && end > from && end > start; }
  bool operator==(const Emission&) const = default;
};

class EmissionLog {
 public:
  using Id = size_t;

  explicit EmissionLog(Clock& clock) : clock_(clock) {}
  EmissionLog(const EmissionLog&) = delete;
  EmissionLog& operator=(const EmissionLog&) = delete;

  /// A chip's output lights now. Returns what End() takes.
  Id Begin(std::string_view chip, unsigned channel, uint32_t code, double milliamps);
  /// It goes dark now. An emission that has ended stays as it was.
  void End(Id id);

  /// Every emission, in the order they began.
  const std::vector<Emission>& emissions() const { return emissions_; }
  /// Those of one chip, or of every chip for an empty name, lit at some moment of [from, to).
  std::vector<Emission> During(Time from, Time to, std::string_view chip = {}) const;
  /// Whether any output of the chip (or of any chip) is lit now.
  bool Emitting(std::string_view chip = {}) const;
  /// The moment the chip's (or any chip's) last light went out; 0 if it never lit, kNever while
  /// one is lit.
  Time DarkSince(std::string_view chip = {}) const;
  /// The highest drive current that an output of the chip has had.
  double PeakMilliamps(std::string_view chip, unsigned channel) const;
  /// Forgets the emissions that ended before the first one still lit, so that a long run keeps
  /// a short log; what is lit stays, and so does every Id that End() may still be given.
  void ClearEnded();

 private:
  static bool Matches(const Emission& emission, std::string_view chip) {
    return chip.empty() || emission.chip == chip;
  }

  Clock& clock_;
  std::vector<Emission> emissions_;
  size_t base_ = 0;  // the Id of emissions_[0]
};

}  // namespace sim
