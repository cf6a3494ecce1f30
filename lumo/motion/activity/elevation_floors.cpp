// The step path of the elevation tracker: each step record joins the altitude track with the step
// count. The floor decisions look 5.12 s back and count a climb only when enough steps went with
// it; the ascent accumulator follows a slow level of the altitude and adds what the device rose
// above it while stepping.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lumo/motion/activity/elevation_tracker.h"
#include "lumo/motion/activity/messages.h"

namespace lumo::motion::activity {
namespace {

constexpr uint64_t kStale = 500'000;
constexpr uint64_t kBack5 = 5'120'000;
constexpr uint64_t kBack10 = 10'240'000;
constexpr uint64_t kBack7 = 7'680'000;
constexpr uint64_t kWakeGap = 180'000'000;
// Share of the remaining distance the level closes per pass: an offset of 10 m shrinks by about 7
// cm.
constexpr float kLevelGain = 0.006871376f;

}  // namespace

// Leaves the two queues, the counts and the accumulator alone. justCleared_ makes StepRecord skip
// its order checks until a new entry is in.
void ElevationTracker::ClearHistories() {
  elevation_.Clear();
  smoothed_.Clear();
  historyCount_ = historyNext_ = 0;
  justCleared_ = true;
}

// Fails when the track is empty or ends more than 0.5 s before t, which tells the callers to wait.
// Within that half second the newest value is held, and a time before the track gets the oldest
// value.
bool ElevationTracker::SmoothedAt(uint64_t t, float& out) const {
  if (smoothed_.count() == 0 || smoothed_.Newest().time + kStale < t) {
    return false;
  }
  if (t >= smoothed_.Newest().time) {
    out = smoothed_.Newest().value;
    return true;
  }
  if (t <= smoothed_.At(0).time) {
    out = smoothed_.At(0).value;
    return true;
  }
  for (size_t i = 1; i < smoothed_.count(); ++i) {
    const sTimed& b = smoothed_.At(i);
    if (b.time >= t) {
      const sTimed& a = smoothed_.At(i - 1);
      // Here a.time < t <= b.time, so the divisor is positive. Between 10 m at 4 s and 11 m at 5
      // s, 4.25 s gives 10.25 m.
      const float f = static_cast<float>(t - a.time) / static_cast<float>(b.time - a.time);
      out = a.value + (b.value - a.value) * f;
      return true;
    }
  }
  out = smoothed_.Newest().value;
  return true;
}

ElevationTracker::sStepAt ElevationTracker::StepsAt(uint64_t t) const {
  if (historyCount_ == 0) {
    return {false, 0, 0};
  }
  auto at = [&](size_t i) -> const sStepEntry& {
    // Index 0 is the oldest entry. Adding 7 first keeps the unsigned difference from wrapping:
    // with three entries and historyNext_ at 3, the oldest is at 7 % 7 = 0.
    return history_[(historyNext_ + 7 - historyCount_ + i) % 7];
  };
  const sStepEntry& newest = at(historyCount_ - 1);
  if (newest.time + kStale < t) {
    return {false, 0, 0};
  }
  const sStepEntry& oldest = at(0);
  // Before the oldest entry's steps began, the count is that entry's count less its own steps.
  if (t <= oldest.time && (oldest.start == 0 || oldest.start > t)) {
    return {true, static_cast<int64_t>(oldest.count) - oldest.steps, oldest.start};
  }
  if (t >= newest.time) {
    return {true, newest.count, newest.start};
  }
  for (size_t i = 0; i < historyCount_; ++i) {
    const sStepEntry& e = at(i);
    if (e.end <= t) {
      continue;
    }
    const int64_t n = e.count;
    const int64_t d = e.steps;
    if (e.start != 0 && e.start < e.end && d > 1) {
      if (t >= e.start) {
        // The d steps of an interval have d - 1 gaps, the first step falling on start and the last
        // on end. With a count of 110 and 5 steps from 10 s to 12 s, 11 s gives 110 - 1 * 4 / 2 =
        // 108.
        return {
            true,
            n - static_cast<int64_t>(e.end - t) * (d - 1) / static_cast<int64_t>(e.end - e.start),
            e.start};
      }
      return {true, n - d, e.start};
    }
    return {true, n, e.start};
  }
  return {true, newest.count, newest.start};
}

void ElevationTracker::StepRecord(const sStepRecord& s) {
  // A pressure of -1 marks that nothing has been published yet; until then a record only produces
  // a summary.
  const bool published = lastPublishedPressure_ > -1;
  if (published) {
    const float h = AltitudeOf(lastPublishedPressure_);
    if (haveLastAltitude_) {
      const float change = h - lastAltitude_;
      if (change > 0) {
        ascent_ += change;
      } else {
        descent_ -= change;
      }
    }
    lastAltitude_ = h;
    haveLastAltitude_ = true;

    // The lookups search for the first entry at or after a time, so entry times must increase. A
    // time that repeats or goes back restarts both histories.
    if (!justCleared_ && elevation_.count() > 0 && filteredTime_ <= elevation_.Newest().time) {
      Say(eMessage::kElevationNotForward, filteredTime_);
      ClearHistories();
    }
    if (!justCleared_ && historyCount_ > 0 &&
        s.recordTime <= history_[(historyNext_ + 6) % 7].time) {
      Say(eMessage::kStepHistoryNotForward, s.recordTime);
      ClearHistories();
    }
    history_[historyNext_] = {s.steps, s.recordTime, s.intervalStart, s.intervalEnd,
                              s.intervalSteps};
    historyNext_ = (historyNext_ + 1) % 7;
    historyCount_ = std::min<size_t>(historyCount_ + 1, 7);
    elevation_.Push({ascent_ - descent_, filteredTime_});
    Smooth();
    justCleared_ = false;

    // The vehicle mark runs out after a number of step records, unless a new activity sets the
    // countdown again.
    if (vehicleCountdown_ > 0 && --vehicleCountdown_ == 0) {
      vehicle_ = false;
    }
    const uint8_t t = activityType_;
    if (!(t == 0 || t == 15 || t == 17 || t == 24) && !(t == 14 && activityWord_ == 68)) {
      // This flag and the vehicle flag must be set before FloorDecisions, because Evaluate refuses
      // a climb on either. Summary clears them once they are sent.
      flags_ |= 0x4000;
    }
    if (vehicle_) {
      flags_ |= 0x2000;
    }
    // The smoothed altitude lags behind the step records, so each time waits in both queues until
    // the track reaches it.
    floorQueue_.Push(s.recordTime);
    ascentQueue_.Push(s.recordTime);
    FloorDecisions();
    AscentPass();
    Report();
  }
  Summary();
}

// Takes the median of four altitudes, the mean of the middle two, so that one outlier has little
// effect. The median belongs midway between the second and third entry, but the output is wanted
// at the second, so it is interpolated from the previous output.
void ElevationTracker::Smooth() {
  if (elevation_.count() < 4) {
    return;
  }
  float values[4];
  for (size_t i = 0; i < 4; ++i) {
    values[i] = elevation_.At(i).value;
  }
  std::sort(values, values + 4);
  const float m = (values[1] + values[2]) / 2;
  float a0;
  double t0;
  if (smoothed_.count() > 0) {
    a0 = smoothed_.Newest().value;
    t0 = static_cast<double>(smoothed_.Newest().time);
  } else {
    a0 = (elevation_.At(0).value + elevation_.At(1).value) / 2;
    t0 = (static_cast<double>(elevation_.At(0).time) + static_cast<double>(elevation_.At(1).time)) /
         2;
  }
  const double t1 = static_cast<double>(elevation_.At(1).time);
  const double tm =
      (static_cast<double>(elevation_.At(1).time) + static_cast<double>(elevation_.At(2).time)) / 2;
  // For the first output with entries at 0, 2, 4 and 6 s, t0 is 1, tm is 3 and t1 is 2, so the
  // result lies halfway between a0 and the median. Equal times would divide by zero, hence the
  // fallback.
  const float a = tm != t0 ? a0 + (m - a0) * static_cast<float>((t1 - t0) / (tm - t0)) : m;
  smoothed_.Push({a, elevation_.At(1).time});
}

bool ElevationTracker::FastRate() const {
  float largest = 0;
  for (size_t i = 0; i < rates_.count(); ++i) {
    largest = std::max(largest, rates_.At(i).value);
  }
  return rates_.count() > 0 && largest > 1.2f;
}

// Needs a track that isn't empty; FloorDecisions makes sure of it with its SmoothedAt checks.
float ElevationTracker::Extreme(bool largest) const {
  float value = smoothed_.At(0).value;
  for (size_t i = 1; i < smoothed_.count(); ++i) {
    value =
        largest ? std::max(value, smoothed_.At(i).value) : std::min(value, smoothed_.At(i).value);
  }
  return value;
}

void ElevationTracker::AlarmRecord(uint32_t code) {
  uint8_t record[16] = {5, static_cast<uint8_t>(port_->HostAwake() ? 1 : 0)};
  std::memcpy(record + 4, &code, sizeof code);
  port_->SendRecord(record, sizeof record);
}

// Starts at two decisions because the start altitude lies 5.12 s before the look-back point, which
// is two of the 2.56 s periods that Evaluate assumes.
void ElevationTracker::StartSegment(int direction, int64_t steps, float altitude) {
  floorState_ = direction > 0 ? 1 : 255;
  startSteps_ = steps;
  startAltitude_ = altitude;
  decisions_ = 2;
  fastRate_ = FastRate();
  if (port_->AlarmArmed(20)) {
    AlarmRecord(20);
  }
}

// Gives the height of the segment in metres if it passes as a climb or descent on foot, otherwise
// 0. A rise of 3 m over 4 decisions with 12 steps has 4 steps per metre and 3 / 10.24 = 0.29 m/s,
// so it gives 3; with 6 steps it has only 2 per metre and gives 0.
float ElevationTracker::Evaluate(int64_t steps, float altitude) {
  const float h = altitude - startAltitude_;
  const float n = static_cast<float>(decisions_);
  if (n <= 4 && fastRate_) {
    flags_ |= 0x100;
  }
  if (std::fabs(h) < 2) {
    flags_ |= 0x200;
  }
  // Steps per metre; no change of height is no climb, with any number of steps.
  const float q = h != 0 ? std::fabs(static_cast<float>(steps - startSteps_) / h) : INFINITY;
  const float bound = h >= 0 ? 2.73f : 3.3f;
  if (q < bound) {
    flags_ |= 0x400;
  }
  const float v = n > 0 ? std::fabs(h / (n * 2.56f)) : 0;
  if (v < 0.12f) {
    flags_ |= 0x800;
  }
  if ((flags_ & 0x2000) != 0) {
    return 0;
  }
  if (q > bound && v > 0.12f && (flags_ & (0x100 | 0x200 | 0x4000)) == 0) {
    return std::fabs(h);
  }
  return 0;
}

// Must run before floorState_ or the start values change, since they select the counter and
// measure the height. If the final evaluation is below the best one seen during the segment, the
// best one is converted.
void ElevationTracker::EndSegment(int64_t steps, float altitude) {
  sFloorCount& count = counts_[floorState_ == 1 ? 0 : 1];
  float g = Evaluate(steps, altitude);
  bool convert = true;
  if (g <= count.largest) {
    if (count.largest > 0) {
      g = count.largest;
    } else {
      convert = false;
    }
  }
  if (convert) {
    bool done = false;
    if (g >= kFloor) {
      const float whole = std::trunc(g / kFloor);
      count.whole += static_cast<uint32_t>(whole);
      g -= whole * kFloor;
      // A remainder up to half a floor is saved in partial; a larger one is rounded up below.
      if (g <= kFloor / 2) {
        count.partial += g;
        if (count.partial > kFloor) {
          count.partial -= kFloor;
          ++count.whole;
        }
        done = true;
      }
    }
    if (!done) {
      if (count.partial + g > 0) {
        ++count.whole;
        // The floor is counted early and partial goes negative as a debt. From zero, 1.7 floors
        // give 2 whole and -0.3; another 1.2 floors give 3 whole and -0.1.
        count.partial = count.partial + g - kFloor;
      } else {
        count.partial += g;
      }
    }
  }
  count.largest = 0;
  decisions_ = 0;
  if (std::fabs(altitude - startAltitude_) > 2 && port_->AlarmArmed(21)) {
    AlarmRecord(21);
  }
}

void ElevationTracker::FloorDecisions() {
  if (floorQueue_.count == 0) {
    return;
  }
  const uint64_t t0 = floorQueue_.Oldest();
  const uint64_t r5 = t0 - kBack5;
  const uint64_t r10 = t0 - kBack10;
  while (floorQueue_.count > 0) {
    const uint64_t t = floorQueue_.Oldest();
    float at, a5;
    const sStepAt c5 = StepsAt(r5);
    if (!SmoothedAt(t, at) || !SmoothedAt(r5, a5) || !c5.valid) {
      // The time stays queued, so the next step record tries it again.
      return;
    }
    const float e = at - a5;
    if (floorState_ == 0) {
      if (levelDecisions_++ >= 22) {
        counts_[0].partial = counts_[1].partial = 0;
      }
      float a10 = 0;
      if (!SmoothedAt(r10, a10)) {
        a10 = 0;
      }
      if (e > 0.75f) {
        StartSegment(+1, c5.count, a10);
      } else if (e < -0.75f) {
        StartSegment(-1, c5.count, a10);
      }
    } else {
      const int direction = floorState_ == 1 ? 1 : -1;
      sFloorCount& count = counts_[direction > 0 ? 0 : 1];
      ++decisions_;
      // The thresholds form a hysteresis. For a climb, a change of 0.8 m starts it, 0.6 m
      // continues it, 0.2 m counts as idle and -0.8 m turns it into a descent.
      if (direction * e > 0.5f) {
        nonContinuing_ = 0;
        // Once fast, the segment stays marked so until it ends.
        fastRate_ = fastRate_ || FastRate();
        const float g = Evaluate(c5.count, a5);
        // The best height is kept while the segment is still open, so that Summary can already
        // show its floors.
        if (g > kFloor && g > count.largest) {
          count.largest = g;
        }
      } else if (direction * e < -0.75f) {
        // The turning point is the highest or lowest smoothed altitude, which ends the old segment
        // and starts the opposite one.
        const float turn = Extreme(direction > 0);
        EndSegment(c5.count, turn);
        counts_[0].partial = counts_[1].partial = 0;
        StartSegment(-direction, c5.count, turn);
      } else if (++nonContinuing_ >= 3) {
        // The three idle decisions are taken off so that they don't lower the mean vertical speed
        // and reject a real climb.
        decisions_ -= 3;
        const sStepAt back = StepsAt(t - kBack7);
        EndSegment(back.valid ? back.count : c5.count, a5);
        floorState_ = 0;
        levelDecisions_ = 0;
        nonContinuing_ = 0;
      }
    }
    floorQueue_.Pop();
  }
}

// State 1 is rising, 0 is a pause and -1 is no rise. The local a is the next level: a branch that
// sets it to an altitude drops whatever height lay between, unless that height is added to total
// or pending. Returning early leaves the accumulator unchanged.
void ElevationTracker::AscentPass() {
  sAccumulator& s = acc_;
  while (ascentQueue_.count > 0) {
    const uint64_t t = ascentQueue_.Oldest();
    float b;
    const sStepAt c = StepsAt(t);
    if (!SmoothedAt(t, b) || !c.valid) {
      return;
    }
    if (!s.initialised) {
      s.level = s.levelBefore = s.previousAltitude = s.riseStartAltitude = s.maximum = b;
      s.eventAltitude = s.eventLevel = b;
      s.previousSteps = s.eventSteps = c.count;
      s.riseStartTime = s.eventTime = t;
      s.initialised = true;
    }
    float a = s.levelBefore + (b - s.levelBefore) * kLevelGain;
    const float p = s.previousAltitude;
    switch (s.state) {
      case 0:
        if (b > p) {
          s.nonRise = 0;
          s.state = 1;
          s.riseStartTime = t;
          s.riseStartAltitude = b;
          s.maximum = b;
        } else if (s.nonRise++ >= 3) {
          s.state = -1;
          if (b < s.maximum - 1) {
            a = b;
            s.armed = false;
          }
        }
        break;
      case 1:
        if (b < p) {
          s.state = 0;
          ++s.nonRise;
        } else {
          s.maximum = b;
        }
        break;
      default:
        if (b > p) {
          s.state = 0;
          s.nonRise = 0;
        } else if (b < s.maximum - 1) {
          a = b;
          s.armed = false;
        }
        break;
    }
    const int64_t d = c.count - s.previousSteps;
    if (!s.stepping) {
      if (d != 0) {
        s.stepping = true;
        // When stepping resumes, the altitude at the first step is compared with that of the last
        // stepping pass. If it is lower, or more than 2 m higher, the height changed without
        // steps, and the level moves there so that it isn't counted.
        float stepped = b;
        if (c.start != t && c.start != 0 && !SmoothedAt(c.start, stepped)) {
          stepped = b;
        }
        if (c.start > s.eventTime) {
          if (stepped < s.eventAltitude || stepped > s.eventAltitude + 2) {
            a = stepped;
            s.armed = false;
          } else if (std::fabs(a - s.eventLevel) > 2) {
            a = stepped;
            s.armed = false;
          }
        }
        s.eventAltitude = b, s.eventLevel = a, s.eventSteps = c.count, s.eventTime = t;
      }
    } else if (d == 0) {
      s.stepping = false;
    } else {
      s.eventAltitude = b, s.eventLevel = a, s.eventSteps = c.count, s.eventTime = t;
    }
    if (s.state == 1 && b > a + 2 && s.stepping) {
      // Metres become whole centimetres: a level of 10 m and an altitude of 12.5 m add 250, and
      // the level jumps to 12.5 m so that the same rise isn't counted twice.
      s.total += static_cast<uint32_t>(std::trunc((b - a) * 100)) +
                 static_cast<uint32_t>(std::trunc(s.pending * 100));
      s.pending = 0;
      a = b;
      s.armed = true;
      s.riseStartTime = t;
      s.riseStartAltitude = b;
      s.passes = 0;
    } else {
      // The last metre or two of a climb may stay below the 2 m limit. It is collected only while
      // armed, that is after a counted rise that no rebasing has cancelled.
      if (s.state != 1 && b > a + 1 && s.armed) {
        if (s.stepping || std::fabs(s.eventAltitude - b) < 2) {
          s.pending += b - a;
          if (s.pending > 2) {
            s.total += static_cast<uint32_t>(std::trunc(s.pending * 100));
            s.pending = 0;
          }
          a = b;
        } else {
          a = b;
          s.armed = false;
        }
      }
      if (s.pending > 0) {
        // A pending rise that nothing else has flushed goes into the total on the twelfth pass.
        if (s.passes++ >= 11) {
          s.total += static_cast<uint32_t>(std::trunc(s.pending * 100));
          s.pending = 0;
          s.passes = 0;
        }
      } else {
        s.passes = 0;
      }
    }
    s.previousAltitude = b;
    s.previousSteps = c.count;
    s.levelBefore = a;
    s.level = a;
    ascentQueue_.Pop();
  }
}

void ElevationTracker::Report() {
  if (!reportFlag_) {
    return;
  }
  const uint64_t now = port_->Now();
  if (acc_.total != lastReportedTotal_) {
    uint8_t record[21] = {23};
    std::memcpy(record + 1, &now, 8);
    std::memcpy(record + 9, &now, 8);
    std::memcpy(record + 17, &acc_.total, 4);
    port_->SendRecord(record, sizeof record);
    wakePending_ = !port_->HostAwake();
  }
  // A wake inside the gap isn't lost: wakePending_ stays set, and a later call sends it even if
  // the total no longer changes.
  if (wakePending_ && now - lastWakeTime_ >= kWakeGap) {
    port_->RequestWake(6);
    lastWakeTime_ = now;
    wakePending_ = false;
  }
  lastReportedTotal_ = acc_.total;
}

void ElevationTracker::Summary() {
  sElevationSummary summary{};
  const bool published = lastPublishedPressure_ > -1;
  if (published) {
    // The open segment's best height counts provisionally. EndSegment converts at least that
    // height, so the sum doesn't drop when the segment closes.
    summary.floorsUp = counts_[0].whole + static_cast<uint32_t>(counts_[0].largest / kFloor);
    summary.floorsDown = counts_[1].whole + static_cast<uint32_t>(counts_[1].largest / kFloor);
    summary.ascent = static_cast<uint32_t>(std::trunc(ascent_ * 100));
    summary.descent = static_cast<uint32_t>(std::trunc(descent_ * 100));
  }
  summary.largestSpread = largestSpread_;
  summary.floorState = floorState_;
  summary.flags = flags_;
  summary.temperature = temperature_;
  summary.meanPressure = pressureCount_ > 0 ? static_cast<float>(pressureSum_ / pressureCount_) : 0;
  port_->PublishSummary(summary);
  // Spread, pressure mean and flags cover one summary interval and start afresh here, while floors
  // and ascent keep running.
  largestSpread_ = -1;
  pressureSum_ = 0;
  pressureCount_ = 0;
  flags_ = 0;
}

}  // namespace lumo::motion::activity
