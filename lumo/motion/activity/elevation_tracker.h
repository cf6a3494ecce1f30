// Elevation and floors. The barometer's pressure is filtered (a weighted mean over the newest
// samples once their rate is known, an exponential average until then) and turned into altitude
// and a vertical rate. Each step record of the activity engine then joins the altitude track with
// the step count: a climb counts as floors (3.4 m each) when enough steps went with it, rises and
// falls are summed, and a separate accumulator keeps the total ascended elevation. After a minute
// of stillness the tracker stops listening.
//
// Pressures are in Pa, altitudes in m, times in µs. Single-threaded; what leaves the tracker goes
// through its port.
#pragma once

#include <cstdint>

#include "lumo/motion/activity/float_ring.h"
#include "lumo/motion/activity/records.h"
#include "lumo/motion/activity/ring.h"

namespace lumo::motion::activity {

/// What the tracker asks of the service around it.
class ElevationPort {
 public:
  virtual uint64_t Now() = 0;
  virtual bool HostAwake() = 0;
  virtual void SendRecord(const void* record, size_t size) = 0;
  virtual void RequestWake(uint8_t reason) = 0;
  virtual bool AlarmArmed(uint32_t trigger) = 0;
  /// Whether anybody listens for the summaries.
  virtual bool SummaryListened() = 0;
  /// Starts or stops the pressure and step listeners.
  virtual void SetListening(bool on) = 0;
  virtual void DisableGate() = 0;
  virtual void PublishFiltered(uint64_t time, float pressure) = 0;
  virtual void PublishSummary(const sElevationSummary& summary) = 0;

 protected:
  ~ElevationPort() = default;
};

class ElevationTracker {
 public:
  static constexpr float kFloor = 3.4f;  // m

  explicit ElevationTracker(ElevationPort& port) : port_(&port) {}

  /// The component's start, once its listeners exist.
  void Start();
  void Pressure(float pressure, float temperature, uint64_t time);
  void StepRecord(const sStepRecord& record);
  void Activity(uint32_t typeCode, uint64_t time);
  /// The summary listeners changed.
  void SummaryListenersChanged() { SetActive(port_->SummaryListened()); }

  // Commands.
  void Configure(bool report, bool alwaysOn) { reportFlag_ = report, alwaysOn_ = alwaysOn; }
  void SetActivityType(uint8_t type, uint32_t word) { activityType_ = type, activityWord_ = word; }

  bool active() const { return active_; }
  float filteredPressure() const { return filteredPressure_; }
  uint64_t filteredTime() const { return filteredTime_; }
  float rateHz() const { return rateHz_; }
  uint32_t ascendedTotal() const { return acc_.total; }
  uint32_t floorsUp() const { return counts_[0].whole; }
  float partialUp() const { return counts_[0].partial; }

  /// The altitude of a pressure in the standard atmosphere.
  static float AltitudeOf(float pressure);

 private:
  struct sTimed {
    float value;
    uint64_t time;
  };
  struct sStepEntry {
    uint32_t count;
    uint64_t time;
    uint64_t start;
    uint64_t end;
    uint32_t steps;
  };
  struct sTimeQueue {
    uint64_t times[5] = {};
    size_t count = 0;
    size_t first = 0;
    void Push(uint64_t t) {
      if (count == 5) {
        first = (first + 1) % 5;
        --count;
      }
      times[(first + count) % 5] = t;
      ++count;
    }
    uint64_t Oldest() const { return times[first]; }
    void Pop() { first = (first + 1) % 5, --count; }
  };
  struct sStepAt {
    bool valid;
    int64_t count;
    uint64_t start;  // of its entry's interval
  };
  struct sFloorCount {
    float largest = 0;
    uint32_t whole = 0;
    float partial = 0;
  };
  struct sAccumulator {
    int state = 0;
    float level = 0;
    float levelBefore = 0;
    float previousAltitude = 0;
    int64_t previousSteps = 0;
    int nonRise = 0;
    uint64_t riseStartTime = 0;
    float riseStartAltitude = 0;
    float maximum = 0;
    bool stepping = true;
    float eventAltitude = 0;
    float eventLevel = 0;
    int64_t eventSteps = 0;
    uint64_t eventTime = 0;
    float pending = 0;
    int passes = 0;
    bool armed = false;
    bool initialised = false;
    uint32_t total = 0;
  };

  // The pressure path.
  void ResetFilter();
  void Averager(float p, uint64_t t, float d);
  void Filter(uint64_t t);
  void MaybePublish();

  // The step path.
  bool SmoothedAt(uint64_t t, float& out) const;
  sStepAt StepsAt(uint64_t t) const;
  void ClearHistories();
  void Smooth();
  void FloorDecisions();
  void StartSegment(int direction, int64_t steps, float altitude);
  float Evaluate(int64_t steps, float altitude);
  void EndSegment(int64_t steps, float altitude);
  void AscentPass();
  void Report();
  void Summary();
  void AlarmRecord(uint32_t code);
  void SetActive(bool on);
  float Extreme(bool largest) const;
  bool FastRate() const;

  ElevationPort* port_;

  FloatRing<3> raw_;
  FloatRing<164> window_;
  int rateState = 0;
  uint64_t measurementStart_ = 0;
  int32_t counter_ = 0;
  float rateHz_ = 0;
  int rateClass_ = 0;
  int length_ = 164;
  int delay_ = 0;
  int outputStep_ = 10;
  uint64_t timeShift_ = 0;
  float sampleInterval_ = 0.04f;
  int averagerState_ = 0;  // 0 off, 1 running, 2 output ready
  bool averagerEmpty_ = true;
  float averagerCoefficient_ = 0;
  float averagerValue_ = 0;
  float filteredPressure_ = -1;
  uint64_t filteredTime_ = 0;
  float spread_ = -1;
  uint64_t lastOutputTime_ = 0;
  uint64_t previousSampleTime_ = 0;
  bool havePreviousSample_ = false;
  Ring<sTimed, 6> altitudes_;
  Ring<sTimed, 15> rates_;
  float lastPublishedPressure_ = -1;
  uint64_t lastPublishedTime_ = 0;

  float ascent_ = 0;
  float descent_ = 0;
  float lastAltitude_ = 0;
  bool haveLastAltitude_ = false;
  Ring<sTimed, 4> elevation_;
  Ring<sTimed, 5> smoothed_;
  sStepEntry history_[7] = {};
  size_t historyCount_ = 0;
  size_t historyNext_ = 0;
  bool justCleared_ = true;
  sTimeQueue floorQueue_;
  sTimeQueue ascentQueue_;

  uint8_t floorState_ = 0;  // 0 level, 1 ascending, 255 descending
  float startAltitude_ = 0;
  int64_t startSteps_ = 0;
  int32_t decisions_ = 0;
  bool fastRate_ = false;
  sFloorCount counts_[2];  // up, down
  int32_t nonContinuing_ = 0;
  int32_t levelDecisions_ = 0;
  uint16_t flags_ = 0;
  float largestSpread_ = -1;
  int16_t temperature_ = 0x7fff;
  double pressureSum_ = 0;
  uint32_t pressureCount_ = 0;
  uint64_t inactiveSince = ~uint64_t{0};
  bool vehicle_ = false;
  uint32_t vehicleCountdown_ = 0;
  uint8_t activityType_ = 0;
  uint32_t activityWord_ = 0;
  bool active_ = false;
  bool reportFlag_ = false;
  bool alwaysOn_ = false;
  sAccumulator acc_;
  uint32_t lastReportedTotal_ = 0;
  bool wakePending_ = false;
  uint64_t lastWakeTime_ = 0;
};

}  // namespace lumo::motion::activity
