/*
 * Decides from the peaks of two spectra, at 50 and 25 Hz, whether a window holds a walking rhythm,
 * on which axis and at what frequency, and prepares the sample pass that counts steps. WindowStep
 * runs the stages in a fixed order: harmonic energies, speed class and frequency bounds, axis
 * histories, axis choice, rejection, decision code, filter, then RunSamples. They pass results
 * through members, so a stage moved ahead would read the previous window's values. SetSessionMode
 * switches the window length and starts or ends a state machine whose guards read steps, stillness
 * and energy.
 */
#include "lumo/motion/activity/pedometer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumo::motion::activity {
namespace {

// Tolerances of the frequency matches, in Hz: a fraction of the 50 Hz bin width.
constexpr float kNear = 0.1984127f;
constexpr float kWide = 0.3968254f;

bool Near(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }
float Inverse(float value) { return value > 0 ? 1 / value : 0; }
/// a / b, where an axis that lost its rhythm (b = 0) is outdone by any axis that has one.
float Ratio(float a, float b) {
  if (b > 0) {
    return a / b;
  }
  return a > 0 ? std::numeric_limits<float>::infinity() : 0;
}

/// The peaks of `list` with at least `prominence`, ascending in frequency; returns how many.
int Ascending(const sPeakList& list, float prominence, sPeak (&out)[kPeaks]) {
  int count = 0;
  for (const sPeak& peak : list.peaks) {
    if (peak.amplitude > 0 && peak.prominence >= prominence) {
      out[count++] = peak;
    }
  }
  std::stable_sort(out, out + count,
                   [](const sPeak& a, const sPeak& b) { return a.frequency < b.frequency; });
  return count;
}

// The session machine's guards read its window argument.
const ActivitySessionMachine::sWindow& WindowOf(uintptr_t argument) {
  // An event that reaches these guards must carry the address of a window that still exists when
  // the guard runs.
  return *reinterpret_cast<const ActivitySessionMachine::sWindow*>(argument);
}
ActivitySessionMachine& SessionOf(MotionFsm& machine) {
  return static_cast<ActivitySessionMachine&>(machine);
}

bool StartedLongAgo(MotionFsm& m, uintptr_t a) {
  // Added as floats: the all-ones reference time left by the end of a session becomes about 1.8e19
  // and the test stays false, where an integer sum would wrap to a small number and pass.
  return static_cast<float>(WindowOf(a).time) >
         static_cast<float>(SessionOf(m).referenceTime) + 2'200'000.0f;
}
bool IsStill(MotionFsm&, uintptr_t a) { return WindowOf(a).still != 0; }
bool StepsWithEnergy(MotionFsm&, uintptr_t a) {
  const auto& w = WindowOf(a);
  return w.steps >= 2 && w.still == 0 && w.energy > 2.25f;
}
bool CandidatesWithEnergy(MotionFsm&, uintptr_t a) {
  const auto& w = WindowOf(a);
  return w.steps == 0 && w.candidates >= 2 && w.energy > 324;
}
bool AnySteps(MotionFsm&, uintptr_t a) { return WindowOf(a).steps > 0; }
bool NoStepsQuiet(MotionFsm&, uintptr_t a) {
  return WindowOf(a).steps == 0 && WindowOf(a).energy < 2.25f;
}
bool NoStepsLong(MotionFsm& m, uintptr_t a) {
  return WindowOf(a).steps == 0 && SessionOf(m).noStepCount > 5;
}
bool NoSteps(MotionFsm&, uintptr_t a) { return WindowOf(a).steps == 0; }
uint32_t ClearNoSteps(MotionFsm& m, uintptr_t) {
  SessionOf(m).noStepCount = 0;
  return 0;
}

using S = ActivitySessionMachine;
// Guards of one state can hold together: from kMoving, a window with no steps and an energy of 1
// satisfies both NoStepsQuiet and NoSteps, and the row to kResting stands before the one to
// kSlowing. Keep that order when adding rows. Leaving kStarting for kMoving depends on time alone,
// not on steps.
constexpr sFsmRow kSessionTable[] = {
    {S::kOff, S::kStart, S::kStarting, FsmAlways, FsmNothing},
    {S::kStarting, S::kWindowEvent, S::kMoving, StartedLongAgo, FsmNothing},
    {S::kStarting, S::kEnd, S::kOff, FsmAlways, FsmNothing},
    {S::kResting, S::kEnd, S::kOff, FsmAlways, FsmNothing},
    {S::kSlowing, S::kEnd, S::kOff, FsmAlways, FsmNothing},
    {S::kMoving, S::kEnd, S::kOff, FsmAlways, FsmNothing},
    {S::kSlowing, S::kWindowEvent, S::kResting, IsStill, FsmNothing},
    {S::kMoving, S::kWindowEvent, S::kResting, IsStill, FsmNothing},
    {S::kResting, S::kWindowEvent, S::kMoving, StepsWithEnergy, ClearNoSteps},
    {S::kResting, S::kWindowEvent, S::kMoving, CandidatesWithEnergy, ClearNoSteps},
    {S::kSlowing, S::kWindowEvent, S::kMoving, AnySteps, ClearNoSteps},
    {S::kSlowing, S::kWindowEvent, S::kResting, NoStepsQuiet, FsmNothing},
    {S::kMoving, S::kWindowEvent, S::kResting, NoStepsQuiet, FsmNothing},
    {S::kSlowing, S::kWindowEvent, S::kResting, NoStepsLong, FsmNothing},
    {S::kMoving, S::kWindowEvent, S::kSlowing, NoSteps, FsmNothing},
};

}  // namespace

ActivitySessionMachine::ActivitySessionMachine() : MotionFsm(kSessionTable, 8, nullptr) {}

VorpelPedometer::VorpelPedometer(const sPedometerInputs& inputs)
    : in_(inputs), filter_(&StepFilters()[0]) {}

const VorpelPedometer::PeakSet& VorpelPedometer::normalSet() const { return in_.peaks->set(50); }
const VorpelPedometer::PeakSet& VorpelPedometer::slowSet() const { return in_.peaks->set(25); }

const sPeakList& VorpelPedometer::axisList(const PeakSet& set, int axis) const {
  return set.lists[axis < 0 ? 0 : axis];
}

float VorpelPedometer::newestFrequency(int axis) const {
  return axis < 0 || history_[axis].count() == 0 ? 0 : history_[axis].Back(0).frequency;
}
float VorpelPedometer::newestAmplitude(int axis) const {
  return axis < 0 || history_[axis].count() == 0 ? 0 : history_[axis].Back(0).amplitude;
}
// Averages the last two amplitudes while the frequency holds, which damps a single odd window: 4
// at 2.0 Hz, then 6 at 2.2 Hz, give 5, but after a jump to 3.0 Hz the newest 6 counts alone.
// Callers must pass a real axis; unlike newestAmplitude, it does not take -1.
float VorpelPedometer::stableAmplitude(int axis) const {
  const History& h = history_[axis];
  if (h.count() < 2) {
    return h.count() == 0 ? 0 : h.Newest().amplitude;
  }
  if (Near(h.Back(1).frequency, h.Back(0).frequency, kWide)) {
    return (h.Back(1).amplitude + h.Back(0).amplitude) / 2;
  }
  return h.Back(0).amplitude;
}

void VorpelPedometer::ResetWalk() {
  minimum_ = maximum_ = 0;
  candidates_ = 0;
  walkState_ = kIdle;
  lastResult_ = 0;
}

void VorpelPedometer::Reset() {
  axis_ = -1;
  threshold_ = 0.15f;
  intervalStart_ = 0;
  acceptCount_ = 0;
  rejectStreak_ = 2;
  speedClass_ = 0;
  armed_ = false;
  doubleStepWeight_ = 0;
  gapState_ = 0;
  ResetWalk();
  for (History& history : history_) {
    history.Clear();
  }
  cadence_.Clear();
  // Carries a position past the window into the next one: with a length of 128, 130 becomes 2 and
  // input_ is kept, while 128 becomes 0 and input_ starts empty.
  if (nextPosition_ >= windowLength_) {
    nextPosition_ -= windowLength_;
    if (nextPosition_ == 0) {
      input_.Clear();
    }
  } else if (nextPosition_ == 0) {
    input_.Clear();
  }
}

void VorpelPedometer::SetSessionMode(uint8_t mode) {
  // A repeat of the current mode must not pass, since it would restart the session and drop the
  // candidates.
  if ((mode != kNormalMode && mode != kSessionMode) || mode == sessionMode_) {
    return;
  }
  minimum_ = 0;
  candidates_ = 0;
  lastResult_ = 0;
  sessionMode_ = mode;
  session_.noStepCount = 0;
  session_.still = 0;
  if (mode == kSessionMode) {
    requiredCandidates_ = 6;
    windowLength_ = 64;
    session_.referenceTime = in_.channel50->newestTime;
    session_.Post(ActivitySessionMachine::kStart);
  } else {
    requiredCandidates_ = 8;
    windowLength_ = 128;
    session_.referenceTime = ~uint64_t{0};
    session_.Post(ActivitySessionMachine::kEnd);
  }
}

void VorpelPedometer::FundamentalOf(const sPeakList& list, float prominence, sPeak& fundamental,
                                    sPeak& harmonic) {
  sPeak t[kPeaks];
  const int count = Ascending(list, prominence, t);
  FundamentalAmong(t, count, list.peaks[0].amplitude, fundamental, harmonic);
}

// Expects t in ascending frequency. The fundamental is the lowest peak that is prominent and
// strong against a0, the amplitude of the list's first peak: with a0 = 10 and prominence 0.6,
// amplitude 2 passes (2 * 1.05 > 2) and 1.8 does not. If none passes, the highest-frequency
// prominent peak is taken; without one, both results stay zeroed.
void VorpelPedometer::FundamentalAmong(const sPeak* t, int count, float a0, sPeak& fundamental,
                                       sPeak& harmonic) {
  fundamental = {};
  harmonic = {};
  int found = -1;
  for (int i = 0; i < count && found < 0; ++i) {
    if (t[i].prominence > 0.55f && t[i].amplitude * (t[i].prominence + 0.45f) > 0.2f * a0) {
      found = i;
    }
  }
  if (found < 0) {
    for (int i = count - 1; i >= 0 && found < 0; --i) {
      if (t[i].prominence > 0.55f) {
        found = i;
      }
    }
  }
  if (found < 0) {
    return;
  }
  fundamental = t[found];
  const float f0 = fundamental.frequency;
  if (f0 <= 0) {
    return;
  }
  for (int i = 1; i < std::min(count, 6); ++i) {
    if (t[i].prominence < 0.4f) {
      break;
    }
    // Compared at half the frequency, which doubles the tolerance: for f0 = 2 Hz a peak from about
    // 3.6 to 4.4 Hz counts as the harmonic.
    if (t[i].frequency > f0 && Near(f0, t[i].frequency / 2, kNear)) {
      harmonic = t[i];
      return;
    }
  }
}

void VorpelPedometer::Harmonics(const sPeakList& list, float limit, float prominence,
                                sHarmonics& out) const {
  sPeak p[kPeaks] = {};
  int count = 0;
  {
    sPeak all[kPeaks];
    const int n = Ascending(list, prominence, all);
    for (int i = 0; i < n; ++i) {
      if (all[i].frequency >= 0.4f) {
        p[count++] = all[i];
      }
    }
  }
  FundamentalAmong(p, count, list.peaks[0].amplitude, out.fundamental, out.harmonic);
  float sum = 0;
  if (count > 0 && p[0].frequency != 0) {
    const sPeak& first = list.peaks[0];
    int counted = 0;
    float considered = -1;
    for (int i = 0; i < count && counted < 4; ++i) {
      const float f = p[i].frequency;
      if (f > limit || f < 0.5f || (considered >= 0 && f - considered < 0.4f)) {
        continue;
      }
      // Set even when the peak then fails the prominence test, so a weak peak also hides a
      // neighbour less than 0.4 Hz above it.
      considered = f;
      if (p[i].prominence > 0.5f ||
          (first.prominence > 0.5f && Near(f, first.frequency / 2, kNear))) {
        sum += std::sqrt(p[i].amplitude);
        ++counted;
      }
    }
    if (p[0].frequency < 1.5f && counted < 2) {
      sum = 0;
    }
  }
  // out.energy still holds the previous window's value. A fall is smoothed, while a rise or a drop
  // to 0 is taken at once: 10 followed by 5 gives 8.5, followed by 12 gives 12.
  out.energy = (sum != 0 && sum < out.energy) ? 0.3f * sum + 0.7f * out.energy : sum;
}

// Looks for one harmonic frequency that recurs, as itself, its half or its double, in at least
// three of the last four windows of either ring. 2.0, 2.2, 0 and 4.1 pass, as 2.0 matches itself,
// 2.2 and, doubled, 4.1. WindowStep pushes both rings together, so an index means the same window
// in each.
bool VorpelPedometer::SteadyRhythm() const {
  if (sessionMode_ == kNormalMode) {
    return false;
  }
  auto compatible = [](float x, float y) {
    return Near(x, y, kWide) || Near(2 * x, y, kWide) || Near(x, 2 * y, kWide);
  };
  auto check = [&](const FloatRing<4>& a, const FloatRing<4>& b) {
    for (size_t i = 0; i < a.count(); ++i) {
      const float v = a.At(i);
      if (v == 0) {
        continue;
      }
      int positions = 0;
      for (size_t k = 0; k < 4; ++k) {
        const bool withA = k < a.count() && compatible(v, a.At(k));
        const bool withB = k < b.count() && compatible(v, b.At(k));
        positions += (withA || withB) ? 1 : 0;
      }
      if (positions > 2) {
        return true;
      }
    }
    return false;
  };
  return check(w25_, w50_) || check(w50_, w25_);
}

// Maps the energy e to a class and to the bounds for the later stages. The bounds join up: class 2
// runs from 1.2 and 0.5 at e = 2.8 to 1.5 and 0.6 at 7.2, and class 3 goes on to 2.0 and 0.85 at
// 11.3, the fixed values of class 4. For e = 5.0 in class 2, y is 0.5 and the bounds are 1.35 and
// 0.55.
void VorpelPedometer::ChooseSpeedClass(float e) {
  auto classTwo = [&] {
    const float y = std::min((e - 2.8f) / 4.3999996f, 1.0f);
    strideBound_ = 1.5f * y + 1.2f * (1 - y);
    lowerBound_ = 0.6f * y + 0.5f * (1 - y);
  };
  auto low = [&] {
    const float y = std::min((e - 2.0f) / 0.79999995f, 0.8f);
    strideBound_ = 1.2f * y + 0.8f * (1 - y);
    lowerBound_ = 0.5f * y + 0.4f * (1 - y);
  };
  if (analysisEnable_) {
    speedClass_ = 2;
    classTwo();
  } else {
    speedClass_ = 0;
    sPeak first{};
    for (const sPeak& peak : axisList(set(), axis_).peaks) {
      if (peak.amplitude > 0 && peak.prominence >= 0.5f) {
        first = peak;
        break;
      }
    }
    // Less prominence is asked of a walk already under way, so a borderline one does not flicker
    // in and out.
    const float u = walkState_ == kStepping ? 0.5f : 0.55f;
    const sPeakList& q = set().lists[VorpelSpectralPeakFinder::kSum];
    if ((q.peaks[0].prominence < u && q.peaks[1].prominence < u) ||
        (h50_.fundamental.frequency > 2.0f &&
         normalSet().lists[VorpelSpectralPeakFinder::kSum].peaks[1].amplitude == 0)) {
      low();
    } else if (first.amplitude > 7.25f && first.frequency > 2.72f) {
      speedClass_ = 4;
      strideBound_ = 2.0f;
      lowerBound_ = 0.85f;
    } else if (first.amplitude > 5.75f) {
      speedClass_ = 3;
      const float y = std::min((e - 7.2f) / 4.1000004f, 1.0f);
      strideBound_ = 1.5f * (1 - y) + 2 * y;
      lowerBound_ = 0.85f * y + 0.6f * (1 - y);
    } else if (e > 2.8f) {
      speedClass_ = 2;
      classTwo();
    } else {
      if (e > 2.0f && !(!slowSetUsed_ && h50_.fundamental.frequency > e - 0.4f)) {
        speedClass_ = 1;
      }
      low();
    }
  }
  upperBound_ = 2 * strideBound_;
}

// Returns the highest frequency PushFundamentals may prefer, and saves the old expected period for
// DecisionCode before ChangeAxis replaces it. The bound is capped just above the second strong
// peak, or the third where that is twice the first and the second is weak: for 2.0, 3.0 and 4.0 Hz
// with a weak 3.0, h is 4.0.
float VorpelPedometer::UpperBound() {
  previousExpectedPeriod_ = expectedPeriod_;
  const sPeakList& q = set().lists[VorpelSpectralPeakFinder::kSum];
  const float a0 = q.peaks[0].amplitude;
  sPeak all[kPeaks];
  const int n = Ascending(q, 0.55f, all);
  sPeak g[3] = {};
  int count = 0;
  for (int i = 0; i < n && count < 3; ++i) {
    if (all[i].amplitude > 0.2f * a0) {
      g[count++] = all[i];
    }
  }
  if (g[1].frequency < lowerBound_) {
    return std::max(upperBound_, g[0].frequency) + kNear;
  }
  if (speedClass_ != 4) {
    float h = g[1].frequency;
    if (lowerBound_ < g[2].frequency && Near(g[0].frequency, g[2].frequency / 2, kNear) &&
        g[1].prominence < 0.6f && g[1].amplitude < 0.4f * a0) {
      h = g[2].frequency;
    }
    upperBound_ = std::min(h + kNear, upperBound_ + 0.4f);
  }
  return upperBound_;
}

void VorpelPedometer::PushFundamentals(float limit) {
  for (int a = 0; a < 3; ++a) {
    const sPeakList& list = set().lists[a];
    // Where no peak fits the bounds, the list's first one goes in, even with a frequency of 0, so
    // the three histories stay in step.
    const sPeak* chosen = &list.peaks[0];
    for (const sPeak& peak : list.peaks) {
      if (peak.amplitude > 0 && peak.frequency <= limit && peak.frequency > lowerBound_ &&
          peak.prominence > 0.5f) {
        chosen = &peak;
        break;
      }
    }
    history_[a].Push(*chosen);
    // A first entry is stored twice, so that Back(1), which RejectionChecks reads, exists from the
    // first window.
    if (history_[a].count() == 1) {
      history_[a].Push(*chosen);
    }
  }
}

// Relies on PushFundamentals having filled the histories. A clear peak can beat a larger one:
// amplitude 4 at prominence 0.6 scores 4.4, amplitude 5 at 0.3 scores 4.0.
int VorpelPedometer::BestAxis() const {
  int best = 0;
  float bestScore = -1;
  for (int a = 0; a < 3; ++a) {
    const sPeak& p = history_[a].Back(0);
    const float score = p.amplitude * (p.prominence + 0.5f);
    if (score > bestScore) {
      bestScore = score;
      best = a;
    }
  }
  return best;
}

void VorpelPedometer::ChangeAxis(int best, float f) {
  if (best == axis_) {
    expectedPeriod_ = Inverse(f);
    return;
  }
  bool change = axis_ < 0;
  if (!change) {
    const float df = f - newestFrequency(axis_);
    // A challenger must clearly outdo the current axis, or small changes would switch it. A faster
    // rhythm lowers the bar and a slower one raises it: the newest amplitudes need a ratio above
    // 1.08 at r = 1.25, 1.35 at 1 and 1.8 at 0.75.
    const float r = df > kWide ? 1.25f : (df < -kWide ? 0.75f : 1.0f);
    change = r * Ratio(newestAmplitude(best), newestAmplitude(axis_)) > 1.35f ||
             r * Ratio(stableAmplitude(best), stableAmplitude(axis_)) > 1.2f;
  }
  if (change) {
    axis_ = best;
    if (nextPosition_ >= 64) {
      input_.Clear();
      const Window& samples = in_.channel50->axis[axis_];
      // Refills the input with the new axis's 63 samples before nextPosition_, so that values of
      // two axes do not mix.
      for (int i = nextPosition_ - 63; i <= nextPosition_ - 1; ++i) {
        input_.Push(samples.At(static_cast<size_t>(i)));
      }
    }
    minimum_ = maximum_ = 0;
    armed_ = false;
    cadence_.Clear();
  }
  expectedPeriod_ = Inverse(newestFrequency(axis_));
  threshold_ = thresholdBase_;
}

// Rejects a window by setting speedClass_ to 0, which makes DecisionCode give 0. The tests run in
// normal mode only. The energy they ask for grows with frequency: above 2 Hz the first line needs
// 4.31 at 2.5 Hz.
void VorpelPedometer::RejectionChecks() {
  if (sessionMode_ != kNormalMode || speedClass_ == 0) {
    if (speedClass_ == 0 && sessionMode_ == kNormalMode) {
      acceptCount_ = 0;
      rejectStreak_ = 2;
    }
    return;
  }
  float f = newestFrequency(axis_);
  if (!slowSetUsed_ && h50_.harmonic.frequency > 0 && h50_.harmonic.frequency < f) {
    f = h50_.harmonic.frequency;
  }
  bool reject = false;
  // Above 2 Hz a rhythm at twice the older fundamental is judged by the band energies alone;
  // any other is judged by the energy of its harmonics and then by their amplitudes.
  bool doubled = false;
  if (f > 2) {
    doubled = Near(f / 2, history_[axis_].Back(1).frequency, kWide);
    reject = !doubled && h50_.energy < 6.12f * f - 10.99f;
  }
  if (!reject && !doubled && f >= 1.5f &&
      !(fundamental_.prominence > 0.6f && harmonic_.prominence > 0.6f)) {
    const float evidence =
        std::max(std::sqrt(fundamental_.amplitude) + std::sqrt(harmonic_.amplitude),
                 std::sqrt(newestAmplitude(axis_)));
    reject = evidence < 0.75f * f - 0.28f;
  }
  if (!reject && !slowSetUsed_ &&
      (h50_.harmonic.frequency <= 0 || h50_.fundamental.frequency >= 4.0f)) {
    reject = in_.peaks->lowBandEnergy <= 3.0f &&
             2.2f * in_.peaks->lowBandEnergy < in_.peaks->highBandEnergy;
  }
  if (!reject) {
    rejectStreak_ = 0;
    ++acceptCount_;
  } else if (acceptCount_ >= 2) {
    // After two or more accepted windows, two rejections in a row are tolerated and the third
    // clears the class; before that, the first one does.
    const int32_t streak = rejectStreak_++;
    if (streak >= 2) {
      speedClass_ = 0;
    }
  } else {
    speedClass_ = 0;
  }
  if (speedClass_ == 0) {
    acceptCount_ = 0;
    rejectStreak_ = 2;
  }
}

// Returns 0 when nothing speaks against the record, 1 when it lacks prominence, 4 when the chosen
// axis runs at about twice its frequency, and 3 when other peaks point to a rhythm at half of it.
int VorpelPedometer::HarmonicCheck(const sPeakList& list, const sPeak& record) const {
  const float f = record.frequency;
  if (record.prominence < 0.55f) {
    return 1;
  }
  if (f > lowerBound_ / 2 && Near(f, newestFrequency(axis_) / 2, 0.17857143f)) {
    return 4;
  }
  if (f < 2.5f * lowerBound_ || !Near(f, fundamental_.frequency, kNear)) {
    return 0;
  }
  for (const sPeak& peak : list.peaks) {
    const float d = peak.frequency;
    if (peak.amplitude <= 0 || Near(d, f, kWide) || d < lowerBound_ || d < f ||
        Near(f, d / 2, 0.29761904f)) {
      continue;
    }
    // 1.5 f and 2.5 f are the third and fifth multiples of f / 2: with f = 2.0 Hz, a strong peak
    // at 3.0 or 5.0 Hz fits a rhythm of 1.0 Hz.
    if ((Near(d, 1.5f * f, kNear) || Near(d, 2.5f * f, kNear)) &&
        peak.amplitude > 0.3f * record.amplitude && peak.prominence > 0.5f) {
      return 3;
    }
  }
  return 0;
}

int VorpelPedometer::DoubleStepCheck(const sPeakList& list) {
  for (const sPeak& peak : list.peaks) {
    if (peak.amplitude <= 0 || peak.prominence < 0.5f ||
        !Near(peak.frequency, 2 * fundamental_.frequency, kWide)) {
      continue;
    }
    if (peak.frequency > upperBound_ || !Near(newestFrequency(axis_), peak.frequency / 2, kWide)) {
      return 0;
    }
    doubleStepWeight_ = newestAmplitude(axis_) / peak.amplitude;
    return 5;
  }
  return 0;
}

// Stops at the first code found, so the order of the tests is their priority. doubleStepWeight_ is
// cleared first and set again only along with code 5.
void VorpelPedometer::DecisionCode() {
  previousDecision_ = decision_;
  doubleStepWeight_ = 0;
  if (speedClass_ == 0) {
    decision_ = 0;
    return;
  }
  const sPeakList& sum = normalSet().lists[VorpelSpectralPeakFinder::kSum];
  if (fundamental_.frequency > 0.8f && sum.peaks[0].amplitude < 1.2f) {
    decision_ = 4;
    return;
  }
  if (fundamental_.frequency > 1.2f * strideBound_) {
    decision_ = 4;
    return;
  }
  int code = HarmonicCheck(axisList(set(), axis_), fundamental_);
  if (code == 0) {
    code = HarmonicCheck(sum, h50_.fundamental);
  }
  if (code != 0) {
    decision_ = code;
    return;
  }
  // These classes get a further look at the 25 Hz set, but only if the best axis's rhythm shows in
  // the current and previous sum lists and was strong enough on that axis before. Code 1, mere
  // lack of prominence, is ignored here.
  if (speedClass_ == 1 || speedClass_ == 2) {
    const float v = newestFrequency(bestAxis_);
    const sPeak* r = nullptr;
    const sPeak* y = nullptr;
    const sPeak* w = nullptr;
    for (const sPeak& p : current_.lists[VorpelSpectralPeakFinder::kSum]) {
      if (p.amplitude > 0 && Near(p.frequency, v, kNear) && p.prominence >= 0.55f) {
        r = &p;
      }
    }
    for (const sPeak& p : previous_.lists[VorpelSpectralPeakFinder::kSum]) {
      if (p.amplitude > 0 && Near(p.frequency, v, kNear) && p.prominence >= 0.55f) {
        y = &p;
      }
    }
    for (const sPeak& p : previous_.lists[bestAxis_]) {
      if (p.amplitude > 0 && Near(p.frequency, v, kNear)) {
        w = &p;
      }
    }
    if (r != nullptr && y != nullptr && w != nullptr && 0.3f * y->amplitude < w->amplitude) {
      const int slow =
          HarmonicCheck(slowSet().lists[VorpelSpectralPeakFinder::kSum], h25_.fundamental);
      if (slow >= 2) {
        decision_ = slow;
        return;
      }
    }
  }
  code = DoubleStepCheck(axisList(set(), axis_));
  if (code == 0) {
    code = DoubleStepCheck(sum);
  }
  if (code != 0) {
    decision_ = code;
    return;
  }
  // Code 5 carries over while the expected frequency stays within kWide; otherwise the rhythm must
  // lie under strideBound_. With a bound of 1.35, 1.2 Hz gives 5, and 1.8 Hz gives 4 unless it
  // carries over.
  if ((previousDecision_ == 5 &&
       Near(Inverse(previousExpectedPeriod_), Inverse(expectedPeriod_), kWide)) ||
      newestFrequency(axis_) < strideBound_) {
    decision_ = 5;
    doubleStepWeight_ = 1.0f;
  } else {
    decision_ = 4;
  }
}

void VorpelPedometer::ChooseFilter() {
  const float q = newestFrequency(axis_);
  if (q <= 0) {
    return;
  }
  cadence_.Push(q);
  const float m = cadence_.Mean();
  // The current filter stays until the mean cadence is at least 0.5 Hz from its own, which
  // prevents switching back and forth at a band edge.
  if (std::fabs(m - filter_->cadence) < 0.5f) {
    return;
  }
  const sStepFilter* filters = StepFilters();
  // Tested in order, the bands start at 2.5, 3.0, 3.5 and 4.0 Hz: a mean of 3.2 takes filter 2,
  // and 4.0 or more keeps 4.
  int choice = 4;
  if (m < 2.5f) {
    choice = 0;
  } else if (std::fabs(2.5f - m) < 0.5f) {
    choice = 1;
  } else if (std::fabs(3.0f - m) < 0.5f) {
    choice = 2;
  } else if (std::fabs(3.5f - m) < 0.5f) {
    choice = 3;
  }
  filter_ = &filters[choice];
}

void VorpelPedometer::WindowStep() {
  if (candidates_ == requiredCandidates_ - 1) {
    intervalStart_ = lastStepTime_;
  }
  using F = VorpelSpectralPeakFinder;
  Harmonics(normalSet().lists[F::kSum], 8.0f, 0.5f, h50_);
  Harmonics(slowSet().lists[F::kSum], 2.4f, 0.6f, h25_);
  // A harmonic too fast to use is stored as 0, which SteadyRhythm passes over, so both rings still
  // advance once per window.
  w25_.Push(h25_.harmonic.frequency > 4.6666665f ? 0 : h25_.harmonic.frequency);
  w50_.Push(h50_.harmonic.frequency > 4.6666665f ? 0 : h50_.harmonic.frequency);
  bothStrong_ = h50_.fundamental.prominence > 0.6f && h50_.harmonic.prominence > 0.6f;

  slowSetUsed_ = false;
  float e = h50_.energy;
  // The 25 Hz set takes over only when the 50 Hz one is unconvincing: its energy is under 3.6, or
  // under 7.2 with a harmonic at twice the slow one, such as 4.0 against 2.1 Hz.
  if (!bothStrong_ && h25_.energy > 2.0f &&
      (e < 3.6f ||
       (e < 7.2f && Near(h25_.harmonic.frequency, h50_.harmonic.frequency / 2, kNear)))) {
    slowSetUsed_ = true;
    e = h25_.energy;
  }
  thresholdBase_ = SteadyRhythm() ? 0.1f : 0.15f;

  ChooseSpeedClass(e);
  PushFundamentals(UpperBound());
  bestAxis_ = BestAxis();
  const float f = newestFrequency(bestAxis_);
  // The return matters: Reset sets axis_ to -1, and the later stages index the histories with it.
  // A session still gets its window event, here with 0.
  if (f <= 0) {
    Reset();
    if (sessionMode_ == kSessionMode) {
      PostWindowEvent(0);
    }
    return;
  }
  ChangeAxis(bestAxis_, f);
  FundamentalOf(axisList(set(), axis_), 0.5f, fundamental_, harmonic_);
  RejectionChecks();
  DecisionCode();
  ChooseFilter();

  const int32_t before = rawStepCount_;
  stepsThisWindow_ = 0;
  RunSamples();
  // Correction and stride update run only if the sample pass raised the raw count; `before` marks
  // where this window's steps begin.
  if (rawStepCount_ - before >= 1) {
    Correct(before);
    UpdateStride();
  }
  Report();
}

}  // namespace lumo::motion::activity
