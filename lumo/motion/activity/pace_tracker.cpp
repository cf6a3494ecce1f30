// The pace tracker: a candidate ring that must agree with itself before its entries join the
// accumulator whose means give the pace and cadence that the engine reports.

#include <cmath>

#include "lumo/motion/activity/pedometer.h"

namespace lumo::motion::activity {

template <size_t N>
VorpelPaceTracker::sEntry VorpelPaceTracker::MeanOf(const EntryRing<N>& ring) {
  // Pace is averaged entry by entry here, whereas Accept derives the reported pace from the mean
  // time and distance, so longer entries weigh more there. An empty ring gives zeros.
  sEntry mean{};
  for (size_t i = 0; i < ring.count(); ++i) {
    const sEntry& e = ring.At(i);
    mean.time += e.time;
    mean.steps += e.steps;
    mean.distance += e.distance;
    mean.pace += e.pace;
  }
  if (ring.count() > 0) {
    const float n = static_cast<float>(ring.count());
    mean.time /= n, mean.steps /= n, mean.distance /= n, mean.pace /= n;
  }
  return mean;
}

template <size_t N>
float VorpelPaceTracker::PaceDeviationOf(const EntryRing<N>& ring) {
  const float mean = MeanOf(ring).pace;
  float sum = 0;
  for (size_t i = 0; i < ring.count(); ++i) {
    sum += (ring.At(i).pace - mean) * (ring.At(i).pace - mean);
  }
  return ring.count() > 0 ? std::sqrt(sum / static_cast<float>(ring.count())) : 0;
}

// True when a, b, c move the same way by at least d / 2 each time: with d = 0.1, paces 0.50, 0.56,
// 0.62 pass, while 0.50, 0.56, 0.50 turn back and fail.
bool VorpelPaceTracker::Trend(float a, float b, float c, float d) {
  return std::fabs(c - b) >= d / 2 && std::fabs(b - a) >= d / 2 && (b - a) * (c - b) > 0;
}

// Works in stages: the first call empties both rings but leaves the reported pace, and two further
// calls in the idle state zero it. As Update lets two updates without distance pass first, the
// fifth in a row clears the pace.
void VorpelPaceTracker::Reset() {
  if (state_ != kIdleState) {
    unstable_ = 0;
    candidates_.Clear();
    accumulator_.Clear();
    state_ = kIdleState;
    countdown_ = 2;
    return;
  }
  if (countdown_-- <= 1) {
    pace_ = 0;
    cadence_ = 0;
  }
}

// Takes the newest u + 1 candidates, oldest first, so the accumulator keeps time order.
void VorpelPaceTracker::Accept(int u) {
  for (int i = u; i >= 0; --i) {
    if (static_cast<size_t>(i) < candidates_.count()) {
      accumulator_.Push(candidates_.Back(static_cast<size_t>(i)));
    }
  }
  const sEntry mean = MeanOf(accumulator_);
  state_ = kValid;
  if (mean.time > 0.04f && mean.steps > 0.04f && mean.distance > 0.04f) {
    cadence_ = mean.steps / mean.time;
    pace_ = mean.time / mean.distance;
  } else {
    cadence_ = pace_ = 0;
  }
  unstable_ = 0;
}

void VorpelPaceTracker::Update(float n, float a, float b) {
  if (b < 0.04f) {
    if (idle_++ >= 2) {
      Reset();
    }
    return;
  }
  idle_ = 0;
  if (state_ == kIdleState) {
    state_ = kCollecting;
  }
  if (unstable_ >= 4) {
    Reset();
    return;
  }
  if (a / b > 1.31f) {
    return;  // too slow to be a walk
  }
  const float d = state_ == kValid ? 0.1f * pace_ : 0.1f;
  // Mean and deviation are taken before the push, so the newest entry is compared with its
  // predecessors. Until four are held, sd equals d and cannot pass the 0.25 * d test below.
  const float e = MeanOf(candidates_).pace;
  const float sd = candidates_.count() == 4 ? PaceDeviationOf(candidates_) : d;
  const sEntry entry{a, n, b, a / b};
  candidates_.Push(entry);
  const size_t k = candidates_.count();
  if (k == 1) {
    ++unstable_;
    return;
  }
  if (k == 2) {
    if (std::fabs(candidates_.Back(0).pace - candidates_.Back(1).pace) < d) {
      Accept(1);
    }
    return;
  }
  const float o = candidates_.Back(2).pace;
  const float t = candidates_.Back(1).pace;
  const float v = candidates_.Back(0).pace;
  const float oldest = candidates_.Back(k - 1).pace;
  auto grow = [&] {
    if (++unstable_ > 3) {
      Reset();
    }
  };
  auto restart = [&] {
    Reset();
    candidates_.Push(entry);
    Accept(0);
  };
  if (unstable_ > 0) {
    if (sd < 0.25f * d && std::fabs(a / b - e) < 0.25f * d) {
      Accept(unstable_);
      return;
    }
    if (Trend(o, t, v, d)) {
      if (unstable_ == 1) {
        unstable_ = 2;
        return;
      }
      // The trend must also hold from the oldest candidate. If the reported pace lies well between
      // o and v, the entries are merely passing through it and no restart is made here.
      if (Trend(oldest, t, v, d) && !Trend(o, pace_, v, d)) {
        restart();
        return;
      }
    } else if (std::fabs(v - pace_) < d || (unstable_ == 1 && std::fabs(v - o) < d)) {
      // The newest is back on the pace; the unstable entries before it stay out.
      Accept(0);
      return;
    }
  }
  if (std::fabs(v - t) >= d) {
    grow();
    return;
  }
  // The last two entries agree again, but the first time this only raises unstable_ to 2 and waits
  // for one more entry.
  if (unstable_ > 0) {
    if (unstable_ == 1) {
      unstable_ = 2;
      return;
    }
    if (!Trend(oldest, o, t, d)) {
      const bool agree = std::fabs(o - t) < d && std::fabs(t - v) < d && std::fabs(o - v) < d;
      if (!agree && state_ != kCollecting && unstable_ < 4) {
        grow();
        return;
      }
    }
    restart();
    return;
  }
  Accept(0);
}

}  // namespace lumo::motion::activity
