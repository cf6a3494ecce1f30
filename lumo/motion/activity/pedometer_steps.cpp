// The pedometer's sample loop: the cadence-matched low-pass over the analysed axis, the valley
// detector with its interval, amplitude and gap checks, and what a window's steps leave behind:
// the corrected count, the stride and the report totals.

#include <algorithm>
#include <cmath>

#include "lumo/motion/activity/pedometer.h"

namespace lumo::motion::activity {
namespace {

// Highest plausible rate in steps/s for each speed class. Correct() scales a window's count down
// once its rate reaches this limit.
constexpr float kCadenceLimit[5] = {4.25f, 2.5f, 2.5f, 3.4f, 4.25f};
constexpr float kStrideFactor[2] = {0.415f, 0.585f};
// Indexed by column, row and term: a constant in metres, then the weights of the mean step
// amplitude, of the magnitude's spread and of its mean.
constexpr float kStrideTable[2][4][4] = {
    {{-0.0282124f, 0, 0.0525589f, 0},
     {-0.054284f, 0, 0.110203f, 0},
     {0.265048f, 0.501291f, 0.134323f, -0.895159f},
     {0.161836f, 0, 0.0983754f, -0.199244f}},
    {{-0.482953f, 0, 0, 0.320414f},
     {-0.640714f, 0, 0.156323f, 0},
     {-0.834735f, 0, 0, 0.588837f},
     {-0.43529f, 0, 0, 0.312785f}},
};

constexpr float kWide = 0.3968254f;
// In g², for the variances of the three axes added together.
constexpr float kStillVariance = 0.00722f;
constexpr size_t kStillSpan = 25;

bool Near(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

}  // namespace

// Feeds the analysed axis to Sample() in time order, starting where the previous window left off;
// axis_ must already name an axis. With speed class 0 at most windowLength_ samples are taken,
// otherwise all that remain. Report() then moves the position back by windowLength_, because the
// same sample sits that much lower in the next window: an end of 200 with a length of 128 resumes
// at 72.
void VorpelPedometer::RunSamples() {
  const Window& samples = in_.channel50->axis[axis_];
  const int32_t n = static_cast<int32_t>(in_.channel50->count());
  const int32_t end = speedClass_ == 0 ? std::min(n, nextPosition_ + windowLength_) : n;
  for (int32_t i = nextPosition_; i < end; ++i) {
    // The last sample, i = n - 1, gets newestTime itself and earlier ones count back from it. The
    // product is signed because the offset is zero or negative.
    const uint64_t t = in_.channel50->newestTime +
                       static_cast<uint64_t>(static_cast<int64_t>(sampleInterval_) * (i + 1 - n));
    Sample(samples.At(static_cast<size_t>(i)), t);
  }
  processedEnd_ = end;
}

void VorpelPedometer::Sample(float value, uint64_t t) {
  input_.Push(value);
  // Nothing is detected until 64 samples fill the filter's span.
  if (!input_.full()) {
    return;
  }
  float y = 0;
  for (size_t k = 0; k < 32; ++k) {
    // The filter is symmetric, so each stored tap serves two samples at equal distance from the
    // centre; k = 31 pairs samples 31 and 32.
    y += filter_->taps[k] * (input_.At(k) + input_.At(63 - k));
  }
  const float g = static_cast<float>(static_cast<int64_t>(t - lastAcceptedTime_)) / 1e6f;
  lastResult_ = 0;

  bool timedOut = false;
  if (walkState_ != kIdle && expectedPeriod_ > 0) {
    const bool slowSteady = newestFrequency(axis_) < 1.2f && SteadyRhythm();
    const float s = slowSteady ? 4.5f : 3.0f;
    // The allowed silence follows the cadence. An expected period of 0.5 s with a stride bound of
    // 2 gives 3.5 x 0.5 = 1.75 s. The floor of 0.8 on the bound keeps the division finite.
    const float limit =
        std::min(s, 3.5f * std::max(expectedPeriod_, 1 / std::max(strideBound_, 0.8f)));
    if (g > limit) {
      ResetWalk();
      timedOut = true;
    }
  }
  if (!timedOut) {
    // Zero stands for an extreme not set yet.
    if (minimum_ == 0 || y < minimum_) {
      minimum_ = y;
    }
    if (maximum_ == 0 || y > maximum_) {
      maximum_ = y;
    }
    // A valley needs a rise above the mean by 0.05 g and then a fall to 0.05 g below it, so ripple
    // inside that band triggers nothing. Around a mean of 1.0 it arms above 1.05 and fires at 0.95
    // or lower. The mean is the one left by the previous sample.
    if (armed_) {
      if (y <= inputMean_ - 0.05f) {
        StepEvent(y, t, g);
      }
    } else if (y > inputMean_ + 0.05f) {
      armed_ = true;
    }
  }
  inputMean_ = input_.Mean();
}

// Judges one valley and adds its steps to the raw count. A valley can be rejected, held as a
// candidate, absorbed as a double or counted once or several times. g is the time in seconds since
// the last accepted valley, while the interval check runs from the last valley of any kind, so
// even a rejected one becomes the reference for the next.
void VorpelPedometer::StepEvent(float y, uint64_t t, float g) {
  const uint64_t interval = t - lastEventTime_;
  lastEventTime_ = t;
  armed_ = false;
  lastResult_ = 1;
  peakToPeak_ = maximum_ - minimum_;
  // Both extremes restart at the crossing, so the rest of this valley still lowers the minimum
  // used for the next swing.
  minimum_ = maximum_ = y;

  const bool slowSteady = newestFrequency(axis_) < 1.2f && SteadyRhythm();
  const uint64_t longest = slowSteady ? 4'500'000 : 2'500'000;
  if (interval <= 200'000 || interval >= longest) {
    lastResult_ = -2;
  } else if (peakToPeak_ <= threshold_) {
    lastResult_ = -3;
  }
  if (lastResult_ < 0) {
    // When bothStrong_ is set, a bad valley is merely skipped. Otherwise stepping drops back to
    // walking first, and a second bad valley in a row resets the walk.
    if (!bothStrong_) {
      if (walkState_ == kStepping) {
        walkState_ = kWalking;
      } else {
        ResetWalk();
        threshold_ = thresholdBase_;
      }
    }
    return;
  }

  if (sessionMode_ == kNormalMode) {
    // The threshold drifts towards a quarter of the swing but not below the base. From 0.15, a
    // swing of 1.0 g gives 0.12 + 0.05 = 0.17.
    threshold_ = 0.8f * threshold_ + 0.19999999f * std::max(0.25f * peakToPeak_, thresholdBase_);
  }
  lastResult_ = 2;
  lastAcceptedTime_ = t;

  const float p = expectedPeriod_;
  bool missed = false;
  if (candidates_ >= 1) {
    // Valleys that come too early are added up until they span most of a period. With p = 0.5 and
    // no earlier sum, two gaps of 0.25 s give 0.25, which is dropped, then 0.5, which passes the
    // 0.4 limit, so the pair counts as one step.
    if (g <= 0.8f * p) {
      gapSum_ = g + (gapState_ != 0 ? gapSum_ : 0);
      gapState_ = -1;
      if (0.8f * p > gapSum_) {
        return;
      }
      gapSum_ = 0;
    } else if (gapState_ == -1) {
      gapState_ = 0;
    }
    if (p <= g) {
      gapSum_ = g - p + (gapState_ != 1 ? gapSum_ : 0);
      gapState_ = 1;
    } else {
      gapSum_ = 0;
    }
    // An excess of about one period means a valley was skipped: with p = 0.5 and nothing carried
    // over, a gap of 1.0 s leaves 0.5, within 0.4 to 0.6, and counts two steps.
    missed = 0.8f * p <= gapSum_ && gapSum_ < 1.2f * p;
    // An overlong gap adds no step and costs a candidate during start-up. With an expected period
    // of zero every later candidate ends here, so no walk is confirmed without a known period.
    if (g >= 2.4f * p && (g > 3 * p || peakToPeak_ < 0.45000002f)) {
      if (candidates_ < requiredCandidates_ - 1) {
        --candidates_;
      }
      return;
    }
  }

  // With eight required, the first seven valleys only raise the count; the eighth falls through
  // and credits them all at once.
  if (candidates_ < requiredCandidates_ - 1) {
    if (candidates_ == 0) {
      firstCandidateTime_ = t;
    }
    ++candidates_;
    walkState_ = kConfirming;
    return;
  }

  int32_t add = 0;
  if (walkState_ != kConfirming) {
    // The previous step time is needed below, after lastStepTime_ has been overwritten.
    const uint64_t p0 = lastStepTime_;
    walkState_ = kStepping;
    lastStepTime_ = t;
    add = 1;
    bool two = false;
    if (fundamental_.prominence >= 0.55f && p != 0) {
      two = (1.5f * p < g && g <= 2.5f * p);
      if (!two && 2.5f * p < g && g < 3.5f * p) {
        // A gap near three periods needs support from the spectrum: a prominent peak close to the
        // rate 1/g on this axis.
        for (const sPeak& peak : axisList(set(), axis_).peaks) {
          if (peak.amplitude > 0 && Near(peak.frequency, 1 / g, kWide) && peak.prominence > 0.55f) {
            two = true;
          }
        }
      }
    }
    if (missed || two) {
      add = 2;
    }
    // Where the rhythm found is that of every second step, the amount is doubled: one becomes two,
    // two become four.
    if (doubleStepWeight_ >= 0.3f &&
        static_cast<float>(static_cast<int64_t>(t - p0)) / 1e6f >= 0.65f * p &&
        newestFrequency(axis_) <= 1.15f * strideBound_) {
      add += (missed || two) ? 2 : 1;
    }
  } else {
    // Without a fundamental the walk stays in confirmation, and the next valley that gets this far
    // tries again.
    if (fundamental_.frequency <= 0) {
      return;
    }
    add = requiredCandidates_ * (doubleStepWeight_ >= 1.0f ? 2 : 1);
    lastStepTime_ = t;
    intervalStart_ = firstCandidateTime_;
    walkState_ = kWalking;
  }
  // In class 0 the steps stay out of the raw count, though the walk state and step time have
  // already moved on. Session mode can still count them when one axis has a strong first peak, and
  // it then sets class 2.
  if (speedClass_ == 0) {
    if (sessionMode_ != kSessionMode) {
      return;
    }
    bool strong = false;
    const auto& fast = in_.peaks->set(100);
    for (int a = 0; a < 3; ++a) {
      const sPeak& first = fast.lists[a].peaks[0];
      // The amplitude needed falls as prominence grows: 1.8 at a prominence of 0.6, and the floor
      // of 1.5 from 0.65 on.
      strong = strong || (first.prominence > 0.5f && first.amplitude > 1.5f &&
                          first.amplitude > 2.4f - 6.0000007f * (first.prominence - 0.5f));
    }
    if (!strong) {
      return;
    }
    speedClass_ = 2;
  }
  rawStepCount_ += add;
  stepAmplitude_.Push(std::sqrt(std::sqrt(threshold_)));
}

void VorpelPedometer::Correct(int32_t before) {
  const int32_t d = rawStepCount_ - before;
  const float limit = kCadenceLimit[std::clamp(speedClass_, 0, 4)];
  const float span =
      static_cast<float>(static_cast<int64_t>(lastStepTime_ - intervalStart_)) / 1e6f;
  const float v = span > 0 ? static_cast<float>(d) / span : 0;
  int32_t m = d;
  if (span > 0 && v >= 2 * limit) {
    m = static_cast<int32_t>(span * limit);
  } else if (v >= 1.35f * limit) {
    m = d / 2;
    if (d % 2 != 0) {
      // The odd step is rounded up every other time, so two windows of 3 give 2 and 1, half of 6.
      halving_ ^= 1;
      m += halving_;
    }
  } else if (v >= limit) {
    m = 2 * d / 3;
    if (d % 3 == 1) {
      // The counters spread the lost fractions over three windows: 4, 4, 4 become 3, 3, 2, and 5,
      // 5, 5 become 3, 4, 3, two thirds of the total in both cases.
      thirdsA_ = (thirdsA_ + 1) % 3;
      m += (thirdsA_ == 1 || thirdsA_ == 2) ? 1 : 0;
    } else if (d % 3 == 2) {
      const int32_t was = thirdsB_;
      thirdsB_ = (thirdsB_ + 1) % 3;
      m += (was == 1 && thirdsB_ == 2) ? 1 : 0;
    }
  }
  rawStepCount_ += m - d;
  stepsThisWindow_ = m;
  in_.body->stepRate = span > 0 ? static_cast<float>(m) / span : 0;
  for (int a = 0; a < 3; ++a) {
    in_.body->windowMeans[a] = in_.channel50->axis[a].Mean();
  }
}

// Adds the table's corrections to a fixed share of the height. For 170 cm in column 0 the share is
// 70.55 cm, the initial stride_.
void VorpelPedometer::UpdateStride() {
  const Window& magnitude = *in_.magnitude50;
  float r = 0;
  if (magnitude.full()) {
    double sum = 0;
    for (size_t i = 0; i < magnitude.count(); ++i) {
      const double d = magnitude.At(i) - 1.0;
      sum += d * d;
    }
    // Four times the RMS deviation from 1 g, left at zero until the window is full.
    r = 4 * static_cast<float>(std::sqrt(sum / static_cast<double>(magnitude.count())));
  }
  const float m = magnitude.Mean();
  const float a = stepAmplitude_.Mean();
  // Cleared so that the next estimate averages only the steps that follow.
  stepAmplitude_.Clear();
  // A selector out of the table's range takes its first entry.
  const uint32_t column = in_.body->strideColumn < 2 ? in_.body->strideColumn : 0;
  const uint32_t row = in_.body->strideRow < 4 ? in_.body->strideRow : 0;
  const float* c = kStrideTable[column][row];
  const float k = kStrideFactor[column];
  // The added 0.5 makes the truncation to whole centimetres in Report() round to nearest.
  const float value =
      100 * (k * in_.body->height / 100 + c[0] + c[1] * a + c[2] * r + c[3] * m) + 0.5f;
  stride_ = std::clamp(value, 0.0f, 244.0f);
}

void VorpelPedometer::Report() {
  const int32_t m = stepsThisWindow_;
  std::swap(previous_, current_);
  current_ = {};
  for (int l = 0; l < 4; ++l) {
    sPeak ascending[kPeaks];
    int count = 0;
    for (const sPeak& p : normalSet().lists[l].peaks) {
      if (p.amplitude > 0 && p.prominence >= 0.5f) {
        ascending[count++] = p;
      }
    }
    std::stable_sort(ascending, ascending + count,
                     [](const sPeak& a, const sPeak& b) { return a.frequency < b.frequency; });
    // Keeps the three lowest frequencies among the prominent peaks, not the three strongest.
    for (int i = 0; i < std::min(count, 3); ++i) {
      current_.lists[l][i] = ascending[i];
    }
  }
  nextPosition_ = std::max(processedEnd_ - windowLength_, 0);
  ++report_.windowCounter;
  distanceThisWindow_ = m >= 1 ? stride_ * static_cast<float>(m) / 100 : 0;
  report_.totalSteps = rawStepCount_;
  report_.strideStepSum += m * static_cast<int32_t>(stride_);
  // Only a window with steps adds its span: once the walk has been reset the interval start stays
  // where it was, and the same span would be added again by every window without steps.
  const float span =
      m >= 1 ? static_cast<float>(static_cast<int64_t>(lastStepTime_ - intervalStart_)) / 1e6f : 0;
  report_.totalTime += span;
  report_.timeSinceReport += span;
  report_.distanceSinceReport += distanceThisWindow_;
  report_.stepsSinceReport += m;
  // Weighted by steps: 10 at 70 cm and 30 at 80 cm give 3100 / 40 = 77.
  report_.averageStride =
      report_.stepsSinceReport > 0
          ? static_cast<uint8_t>(std::min(report_.strideStepSum / report_.stepsSinceReport, 255))
          : 0;
  // Zero means no start time, so it must not enter the minimum.
  if (intervalStart_ != 0) {
    report_.firstStepTime = report_.firstStepTime != 0
                                ? std::min(report_.firstStepTime, intervalStart_)
                                : intervalStart_;
  } else {
    report_.firstStepTime = report_.keptFirstStepTime;
  }
  if (sessionMode_ == kSessionMode) {
    PostWindowEvent(m);
    if (session_.still != 0) {
      Reset();
    }
  }
}

void VorpelPedometer::PostWindowEvent(int32_t steps) {
  const size_t n = in_.channel50->count();
  float smallest = 1e30f;
  // Slides a 25-sample span back one sample at a time over the newest 56 samples. One quiet span
  // is enough for stillness, and with fewer than 56 samples the result is also still.
  for (size_t i = 0; i < 32; ++i) {
    if (n < i + kStillSpan) {
      smallest = 0;
      break;
    }
    // The sum of the three axes' variances does not depend on their orientation, so the 50 Hz
    // windows give that of the gravity-aligned ones; those stop filling while the alignment is
    // lost, as it is during a walk, and would show the stillness from before it.
    float total = 0;
    for (const Window& axis_window : in_.channel50->axis) {
      const Window* axis = &axis_window;
      double mean = 0;
      for (size_t k = n - i - kStillSpan; k < n - i; ++k) {
        mean += axis->At(k);
      }
      mean *= 0.04;
      double squares = 0;
      for (size_t k = n - i - kStillSpan; k < n - i; ++k) {
        squares += (axis->At(k) - mean) * (axis->At(k) - mean);
      }
      total += static_cast<float>(squares * 0.04);
    }
    smallest = std::min(smallest, total);
  }
  session_.still = smallest < kStillVariance ? 1 : 0;
  session_.noStepCount = steps > 0 ? 0 : session_.noStepCount + 1;
  ActivitySessionMachine::sWindow window{steps, candidates_, in_.energy->energy, session_.still,
                                         in_.channel50->newestTime};
  // The event carries a pointer to a local, which is valid only until this method returns.
  session_.Post(ActivitySessionMachine::kWindowEvent, reinterpret_cast<uintptr_t>(&window));
}

}  // namespace lumo::motion::activity
