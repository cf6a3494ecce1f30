/*
 * Begin appends an open entry to one vector and hands out its Id, with which End later closes it.
 * The queries scan that vector from the front. An Id is a position counted from the first emission
 * ever begun, so base_ has to grow by as many entries as ClearEnded removes.
 */
#include "sim/devices/emission/emission_log.h"

#include <algorithm>

#include "sim/core/error.h"

namespace sim {

EmissionLog::Id EmissionLog::Begin(std::string_view chip, unsigned channel, uint32_t code,
                                   double milliamps) {
  emissions_.push_back({.start = clock_.Now(),
                        .end = kNever,
                        .chip = std::string(chip),
                        .channel = channel,
                        .code = code,
                        .milliamps = milliamps});
  clock_.Trace(chip, "emits on {} at {} mA (code {})", channel, milliamps, code);
  return base_ + emissions_.size() - 1;
}

void EmissionLog::End(Id id) {
  // An Id below base_ belongs to a forgotten emission, and one past the last entry was never
  // handed out.
  if (id < base_ || id - base_ >= emissions_.size()) {
    Fail("emission {} was never begun or has been forgotten while lit", id);
  }
  Emission& emission = emissions_[id - base_];
  if (emission.Lasts()) {
    emission.end = clock_.Now();
    clock_.Trace(emission.chip, "dark on {}", emission.channel);
  }
}

std::vector<Emission> EmissionLog::During(Time from, Time to, std::string_view chip) const {
  std::vector<Emission> found;
  for (const Emission& emission : emissions_) {
    if (Matches(emission, chip) && emission.Overlaps(from, to)) {
      found.push_back(emission);
    }
  }
  return found;
}

bool EmissionLog::Emitting(std::string_view chip) const {
  return std::ranges::any_of(emissions_, [chip](const Emission& emission) {
    return Matches(emission, chip) && emission.Lasts();
  });
}

Time EmissionLog::DarkSince(std::string_view chip) const {
  Time since = 0;
  for (const Emission& emission : emissions_) {
    if (Matches(emission, chip)) {
      // An open emission ends at kNever, the latest time, so a single one decides the maximum.
      // Ends of 300 and 400 give 400.
      since = std::max(since, emission.end);
    }
  }
  return since;
}

double EmissionLog::PeakMilliamps(std::string_view chip, unsigned channel) const {
  double peak = 0;
  for (const Emission& emission : emissions_) {
    // An empty name does not stand for every chip here, as it does in Matches. Emissions that
    // ClearEnded has dropped no longer count.
    if (emission.chip == chip && emission.channel == channel) {
      peak = std::max(peak, emission.milliamps);
    }
  }
  return peak;
}

void EmissionLog::ClearEnded() {
  // Ids stay valid for what is lit: only a leading run of ended emissions can go.
  const auto lit = std::ranges::find_if(emissions_, &Emission::Lasts);
  // Counted before the erase, which invalidates the iterator. For ended, ended, lit, ended, two
  // entries go and base_ rises by 2, so the lit one keeps its Id; with nothing lit, all go.
  const size_t dropped = static_cast<size_t>(lit - emissions_.begin());
  emissions_.erase(emissions_.begin(), lit);
  base_ += dropped;
}

}  // namespace sim
