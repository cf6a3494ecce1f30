// The arithmetic of the focus loop's supervision, apart from the driver that owns its state: the
// lens-temperature filter, the stability monitor's sliding windows and its instability marks,
// the offset-correction schemes and the decoding of the host's recalibration record. Nothing
// here keeps state of its own or takes a lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace irisk {

/// The temperature filter's gain per sample, 2π/1000: a time constant of about 160 samples.
inline constexpr float kApsTemperatureFilterGain = 0.0062831854f;
/// A filtered temperature below this has not been started yet.
inline constexpr float kApsTemperatureUnfiltered = -100.0f;

/// One step of the lens-temperature low-pass. A filter that has not started takes the reading
/// as it stands; a reading that is no number leaves the filter where it was, so that one bad
/// read cannot hold the loop's temperature at NaN for good.
float ApsTemperatureFilterStep(float filtered, float reading);

/// A sliding window over the last 16 samples of one value, with running sums. The mean and the
/// standard deviation are those of the samples held, 0 until there are two.
struct sApsStabilityWindow {
  static constexpr uint32_t kLength = 16;
  float values[kLength];
  float sum;
  float sumSquares;
  float mean;
  float deviation;
};

/// Puts `value` in place of the sample at `index` (the oldest), with `held` the samples in the
/// window once it is in (1-16). A radicand that rounding makes slightly negative counts as 0.
void ApsStabilityWindowPush(sApsStabilityWindow* window, uint32_t index, uint32_t held,
                            float value);

/// The monitor's ring of instability marks: each mark is a moment at which the loop looked
/// unstable, confirmed once it has stood for a while and cancelled by a shock before then.
struct sApsInstabilityMarks {
  static constexpr uint32_t kLength = 100;
  uint8_t set[kLength];
  uint64_t time[kLength];  // ISP time of the mark
  uint16_t index;          // where the next mark goes
};

/// Marks `now` at the write index and moves the index to the next free slot, searching forward
/// once around; with every slot taken it stays where it is and the next mark overwrites.
void ApsInstabilityMark(sApsInstabilityMarks* marks, uint64_t now);
/// Clears the marks at least `age` old and returns how many there were.
uint32_t ApsInstabilityConfirm(sApsInstabilityMarks* marks, uint64_t now, uint64_t age);
/// Clears the marks younger than `age`: they were made by a shock, not by the loop.
void ApsInstabilityCancel(sApsInstabilityMarks* marks, uint64_t now, uint64_t age);

/// The end-stop offset estimator's parameters and running sums.
struct sApsOffsetEstimator {
  uint8_t start;
  uint8_t enable;
  float rate;
  float threshold;
  uint32_t window;  // samples
  float sum;
  float sumSquares;
  uint32_t count;
};

/// A window over the last 24 samples of one value, for the end-stop search.
struct sApsSearchWindow {
  static constexpr uint32_t kLength = 24;
  float values[kLength];
  float sum;
  float sumSquares;
  float Mean() const { return sum / static_cast<float>(kLength); }
  /// The sample variance of a full window; a radicand that rounding makes negative counts as 0.
  float Variance() const;
  void Push(uint32_t sample, float value);
};

/// The bottom end-stop search's working state.
struct sApsEndStopSearch {
  sApsSearchWindow z;             // the position reading / 256
  sApsSearchWindow acceleration;  // magnitude, g
  sApsSearchWindow rotation;      // magnitude
  uint8_t firstSent;
  uint32_t firstSample;
  int16_t lastCommand;
  float command;
  int32_t window[2];  // the device's end-stop estimate +- 10
};

/// The saturation check's verdict on the extremes of the two sensor signals.
struct sApsSaturation {
  bool saturated;  // outside the linear range, or a signal that never moved
  bool hard;       // at the converter's end
};
/// `extremes` are the smallest and largest E, then the smallest and largest W; `lower` and
/// `upper` bound the linear range of both signals.
sApsSaturation ApsSaturationJudge(const int16_t (&extremes)[4], int32_t lower = -1446,
                                  int32_t upper = 1446);

/// What an offset-correction scheme asks of the start-up checks.
struct sApsOffsetScheme {
  uint8_t endStopSearch;    // the bottom end-stop search runs at the next closed-loop start
  uint8_t saturationCheck;  // 1 requested; 0 left as it is
  uint8_t offsetCalculation;
  uint8_t offsetCorrection;
};
/// Null for a scheme that does not exist.
const sApsOffsetScheme* ApsOffsetSchemeGet(uint32_t scheme);

/// The host's recalibration of the focus position sensor, decoded.
struct sApsRecalibration {
  int16_t valueA;
  int16_t valueB;
  int16_t valueC;
  uint8_t type;
  float floats[2];
  float oisX;
  float oisY;
  uint32_t offsetWord;
};

/// The two layouts of the host's record, chosen by the module's project.
enum eApsRecalibrationLayout : uint8_t {
  kApsRecalibrationNoLayout,
  kApsRecalibrationLayoutA,
  kApsRecalibrationLayoutB,
};
eApsRecalibrationLayout ApsRecalibrationLayoutGet(uint32_t projectId, uint32_t projectVersion);
/// The bytes that a record of the layout must hold.
size_t ApsRecalibrationLength(eApsRecalibrationLayout layout);
/// Decodes `length` bytes of the host's record into `out`. False, and `out` unchanged, for a
/// project without a layout or a record too short for its layout.
bool ApsRecalibrationDecode(const uint8_t* data, size_t length, uint32_t projectId,
                            uint32_t projectVersion, sApsRecalibration* out);
/// The projects whose type-7 recalibration carries the stabiliser's position at the end stop.
bool ApsRecalibrationHasOisPosition(uint32_t projectId);

}  // namespace irisk
