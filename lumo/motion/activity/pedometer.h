// The activity engine's step counter. Once per analysis window it reads the spectral peaks of the
// accelerometer, decides whether a step rhythm is present, how fast it is (a speed class 0-4) and
// at what cadence, picks the axis that carries the rhythm, runs a cadence-matched low-pass over
// that axis and counts the valleys of the filtered signal as steps, with interval and amplitude
// checks, a start-up confirmation and corrections for double counting. It also estimates the
// stride from the user's height and keeps the totals that the engine reports.
//
// Frequencies are in Hz, times in µs unless named in seconds.
#pragma once

#include <cstdint>

#include "lumo/motion/activity/float_ring.h"
#include "lumo/motion/activity/ring.h"
#include "lumo/motion/activity/spectra.h"
#include "lumo/motion/motion_fsm.h"

namespace lumo::motion::activity {

/// What the engine shares with the pedometer: the body's parameters in, the step rate and the
/// window means out.
struct sBodyRecord {
  float height = 170;         // cm
  uint32_t strideRow = 0;     // 0-3; another value selects row 0
  uint32_t strideColumn = 0;  // 0 or 1; another value selects column 0
  float stepRate = 0;         // steps/s of the last window with steps
  float windowMeans[3] = {};  // g, of the 50 Hz windows
};

/// The pedometer's view of the engine's windows.
struct sPedometerInputs {
  const sChannel* channel50;  // the 50 Hz axis windows
  const Window* magnitude50;  // the 50 Hz magnitude window
  const VorpelSpectralPeakFinder* peaks;
  const VorpelSpectralEnergy* energy;
  sBodyRecord* body;
};

/// One of five 64-tap low-passes of unity gain at 0 Hz, matched to a step cadence.
struct sStepFilter {
  float taps[32];  // one half, the tap nearest the centre last
  float cadence;   // steps/s
};

/// The five filters, designed once.
const sStepFilter* StepFilters();

/// Notices, in session mode, when the user stops.
class ActivitySessionMachine : public MotionFsm {
 public:
  enum Event : uint8_t { kStart = 0, kEnd = 1, kWindowEvent = 2 };
  enum State : uint8_t { kOff = 0, kStarting = 1, kResting = 2, kSlowing = 3, kMoving = 4 };
  struct sWindow {
    int32_t steps;
    int32_t candidates;
    float energy;
    uint8_t still;
    uint64_t time;
  };

  ActivitySessionMachine();

  int32_t noStepCount = 0;
  uint64_t referenceTime = ~uint64_t{0};
  uint8_t still = 0;
};

class VorpelPedometer {
 public:
  enum WalkState : int32_t { kIdle = 0, kConfirming = 1, kWalking = 2, kStepping = 3 };
  static constexpr uint8_t kNormalMode = 0;
  static constexpr uint8_t kSessionMode = 17;

  explicit VorpelPedometer(const sPedometerInputs& inputs);

  void Reset();
  /// Only 0 and 17 are taken.
  void SetSessionMode(uint8_t mode);
  /// Once per analysis window, after the spectral dispatch.
  void WindowStep();

  void SetAnalysisEnable(bool on) { analysisEnable_ = on; }
  void SetSampleInterval(uint64_t us) { sampleInterval_ = us; }

  // The report accumulators, which the engine reads and clears.
  struct sReport {
    int32_t totalSteps = 0;
    float totalTime = 0;  // s
    int32_t stepsSinceReport = 0;
    float timeSinceReport = 0;      // s
    int32_t strideStepSum = 0;      // cm x steps
    float distanceSinceReport = 0;  // m
    uint64_t firstStepTime = 0;
    uint64_t keptFirstStepTime = 0;
    uint8_t averageStride = 0;  // cm
    uint8_t windowCounter = 0;
  };
  sReport& report() { return report_; }

  int32_t rawStepCount() const { return rawStepCount_; }
  int32_t stepsThisWindow() const { return stepsThisWindow_; }
  float distanceThisWindow() const { return distanceThisWindow_; }
  float stride() const { return stride_; }
  int32_t speedClass() const { return speedClass_; }
  int32_t walkState() const { return walkState_; }
  int32_t axis() const { return axis_; }
  uint64_t intervalStart() const { return intervalStart_; }
  uint64_t lastStepTime() const { return lastStepTime_; }
  uint8_t sessionMode() const { return sessionMode_; }
  /// Samples at 50 Hz between two window steps: 128, or 64 in session mode.
  int32_t windowLength() const { return windowLength_; }
  const ActivitySessionMachine& sessionMachine() const { return session_; }

 private:
  struct sHarmonics {
    sPeak fundamental{};
    sPeak harmonic{};
    float energy = 0;
  };
  using PeakSet = VorpelSpectralPeakFinder::sPeakSet;

  const PeakSet& normalSet() const;
  const PeakSet& slowSet() const;
  const PeakSet& set() const { return slowSetUsed_ ? slowSet() : normalSet(); }
  const sPeakList& axisList(const PeakSet& set, int axis) const;

  void Harmonics(const sPeakList& list, float limit, float prominence, sHarmonics& out) const;
  static void FundamentalOf(const sPeakList& list, float prominence, sPeak& fundamental,
                            sPeak& harmonic);
  /// The same over peaks already chosen, `t` ascending in frequency; `a0` is the strongest's.
  static void FundamentalAmong(const sPeak* t, int count, float a0, sPeak& fundamental,
                               sPeak& harmonic);
  bool SteadyRhythm() const;
  void ChooseSpeedClass(float energy);
  float UpperBound();
  void PushFundamentals(float limit);
  int BestAxis() const;
  void ChangeAxis(int best, float f);
  void RejectionChecks();
  void DecisionCode();
  int HarmonicCheck(const sPeakList& list, const sPeak& record) const;
  int DoubleStepCheck(const sPeakList& list);
  void ChooseFilter();
  void RunSamples();
  void Sample(float value, uint64_t t);
  void StepEvent(float y, uint64_t t, float g);
  void ResetWalk();
  void Correct(int32_t before);
  void UpdateStride();
  void Report();
  void PostWindowEvent(int32_t steps);

  float newestFrequency(int axis) const;
  float newestAmplitude(int axis) const;
  float stableAmplitude(int axis) const;

  sPedometerInputs in_;
  ActivitySessionMachine session_;

  uint8_t sessionMode_ = kNormalMode;
  int32_t windowLength_ = 128;
  int32_t requiredCandidates_ = 8;
  bool analysisEnable_ = false;
  bool slowSetUsed_ = false;
  bool bothStrong_ = false;
  int32_t axis_ = -1;
  int32_t bestAxis_ = -1;
  int32_t nextPosition_ = 0;
  int32_t rawStepCount_ = 0;
  int32_t stepsThisWindow_ = 0;
  float distanceThisWindow_ = 0;
  float stride_ = 70.55f;

  // The valley detector.
  bool armed_ = false;
  float minimum_ = 0;
  float maximum_ = 0;
  uint64_t lastEventTime_ = 0;
  uint64_t lastAcceptedTime_ = 0;
  int32_t candidates_ = 0;
  int32_t walkState_ = kIdle;
  int32_t lastResult_ = 0;
  float inputMean_ = 1.0f;
  uint64_t firstCandidateTime_ = 0;

  int32_t halving_ = 0;
  int32_t thirdsA_ = 0;
  int32_t thirdsB_ = 0;

  sPeak fundamental_{};
  sPeak harmonic_{};
  sHarmonics h50_;
  sHarmonics h25_;
  FloatRing<4> w25_;
  FloatRing<4> w50_;
  int32_t gapState_ = 0;
  float gapSum_ = 0;

  FloatRing<64> input_;
  FloatRing<5> cadence_;
  const sStepFilter* filter_;

  // The first three peaks of the four 50 Hz lists, ascending in frequency.
  struct sSnapshot {
    sPeak lists[4][3] = {};
  };
  sSnapshot current_;
  sSnapshot previous_;

  // The last two fundamentals of each axis.
  using History = Ring<sPeak, 2>;
  History history_[3];

  int32_t acceptCount_ = 0;
  int32_t rejectStreak_ = 2;
  FloatRing<5> stepAmplitude_;
  float doubleStepWeight_ = 0;
  float expectedPeriod_ = 0;  // s
  float previousExpectedPeriod_ = 0;
  float threshold_ = 0.15f;
  float thresholdBase_ = 0.15f;
  int32_t speedClass_ = 0;
  float strideBound_ = 0;  // b
  float upperBound_ = 0;   // u
  float lowerBound_ = 0;   // c
  float peakToPeak_ = 0;
  int32_t decision_ = 0;
  int32_t previousDecision_ = 0;
  uint64_t intervalStart_ = 0;
  uint64_t lastStepTime_ = 0;
  uint64_t sampleInterval_ = 20000;
  int32_t processedEnd_ = 0;
  sReport report_;
};

/// Smooths the pace and cadence over the engine's reports.
class VorpelPaceTracker {
 public:
  enum State : uint8_t { kIdleState = 0, kCollecting = 1, kValid = 2 };

  void Reset();
  /// n steps over a seconds and b metres since the last report.
  void Update(float n, float a, float b);

  float pace() const { return pace_; }        // s/m
  float cadence() const { return cadence_; }  // steps/s
  uint8_t state() const { return state_; }

 private:
  struct sEntry {
    float time;
    float steps;
    float distance;
    float pace;
  };
  template <size_t N>
  using EntryRing = Ring<sEntry, N>;
  template <size_t N>
  static sEntry MeanOf(const EntryRing<N>& ring);
  template <size_t N>
  static float PaceDeviationOf(const EntryRing<N>& ring);

  void Accept(int u);
  static bool Trend(float a, float b, float c, float d);

  uint8_t state_ = kIdleState;
  int32_t countdown_ = 0;
  int32_t idle_ = 0;
  float pace_ = 0;
  float cadence_ = 0;
  int32_t unstable_ = 0;
  EntryRing<4> candidates_;
  EntryRing<20> accumulator_;
};

}  // namespace lumo::motion::activity
