/*
 * Works on structs that the caller passes in: filter steps, windowed sums, a ring of time marks,
 * and the turning of record bytes into numbers. Both windows swap one sample for another in their
 * sums instead of adding up afresh, so values and sums must agree from the start, as they do when
 * all are zero. Marks go into the ring one at a time and are cleared as confirmed or cancelled by
 * complementary age tests. A recalibration record goes from project to layout, from layout to
 * required length, and only then to its fields.
 */
#include "irisk/drivers/lens/aps_supervision.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace irisk {

float ApsTemperatureFilterStep(float filtered, float reading) {
  if (!std::isfinite(reading)) {
    return filtered;
  }
  // The negated comparison also catches a NaN state, which counts as not started. The step below
  // then adds zero and returns the reading itself; a started filter at 20 that reads 30 moves to
  // about 20.063.
  if (!(filtered >= kApsTemperatureUnfiltered)) {
    filtered = reading;
  }
  return filtered + (reading - filtered) * kApsTemperatureFilterGain;
}

void ApsStabilityWindowPush(sApsStabilityWindow* window, uint32_t index, uint32_t held,
                            float value) {
  index %= sApsStabilityWindow::kLength;
  float& slot = window->values[index];
  // The sums cover all 16 slots while the mean divides by `held`, so slots not yet filled must
  // hold 0. They are updated before the early return below, or the first sample would be lost to
  // later results.
  window->sum += value - slot;
  window->sumSquares += value * value - slot * slot;
  slot = value;
  if (held < 2) {
    window->mean = 0.0f;
    window->deviation = 0.0f;
    return;
  }
  const float n = static_cast<float>(held);
  // The n - 1 form of the variance, from the sums alone. Samples 1 and 3 give sums 4 and 10, so (2
  // * 10 - 16) / 2 = 2 and a deviation of about 1.414.
  const float radicand = (n * window->sumSquares - window->sum * window->sum) / ((n - 1.0f) * n);
  window->deviation = std::sqrt(std::max(radicand, 0.0f));
  window->mean = window->sum / n;
}

void ApsInstabilityMark(sApsInstabilityMarks* marks, uint64_t now) {
  constexpr uint32_t kLength = sApsInstabilityMarks::kLength;
  const uint32_t at = marks->index % kLength;
  marks->set[at] = 1;
  marks->time[at] = now;
  for (uint32_t step = 1; step < kLength; ++step) {
    const uint32_t next = (at + step) % kLength;
    if (marks->set[next] == 0) {
      marks->index = static_cast<uint16_t>(next);
      return;
    }
  }
  // No slot is free: the next call replaces the mark just written, and the older marks go on
  // ageing.
  marks->index = static_cast<uint16_t>(at);
}

uint32_t ApsInstabilityConfirm(sApsInstabilityMarks* marks, uint64_t now, uint64_t age) {
  uint32_t confirmed = 0;
  for (uint32_t i = 0; i < sApsInstabilityMarks::kLength; ++i) {
    // The order test comes first because the unsigned difference would wrap to a huge age for a
    // mark later than `now`.
    if (marks->set[i] != 0 && now >= marks->time[i] && now - marks->time[i] >= age) {
      marks->set[i] = 0;
      ++confirmed;
    }
  }
  return confirmed;
}

void ApsInstabilityCancel(sApsInstabilityMarks* marks, uint64_t now, uint64_t age) {
  for (uint32_t i = 0; i < sApsInstabilityMarks::kLength; ++i) {
    // The complement of the test in ApsInstabilityConfirm: with age 5 at time 100, a mark at 95 is
    // confirmed there and one at 96 is cancelled here. A mark later than `now` is cancelled too.
    if (marks->set[i] != 0 && (now < marks->time[i] || now - marks->time[i] < age)) {
      marks->set[i] = 0;
    }
  }
}

namespace {

// The scheme number is the row index, so the order of the rows must not change.
constexpr sApsOffsetScheme kSchemes[] = {
    {0, 0, 0, 0},  // 0: no start-up checks
    {1, 1, 0, 0},  // 1: find the end stop, measure nothing
    {0, 1, 1, 1},  // 2: estimate and correct the offset without a search
    {1, 1, 1, 0},  // 3: search and estimate, correct nothing
    {1, 1, 1, 1},  // 4: search, estimate and correct
};

// The record's field positions in each layout.
struct sRecalibrationOffsets {
  uint8_t type;
  uint8_t valueA;
  uint8_t valueB;
  uint8_t valueC;
  uint8_t floats[2];
  uint8_t offsetWord;
  uint8_t oisX;
  uint8_t oisY;
};
constexpr sRecalibrationOffsets kLayoutA = {29, 32, 34, 36, {38, 40}, 42, 46, 48};
// The same fields as in layout A, each 25 bytes earlier.
constexpr sRecalibrationOffsets kLayoutB = {4, 7, 9, 11, {13, 15}, 17, 21, 23};

constexpr uint32_t kLayoutAProjects[] = {14, 26, 24, 36, 54, 60, 63};
constexpr uint32_t kLayoutBProjects[] = {25, 23, 35, 44, 49, 57, 88};
// The projects of both layout lists except 14 and 26; project 13 is absent as well, although its
// records decode.
constexpr uint32_t kOisPositionProjects[] = {25, 23, 35, 44, 49, 57, 88, 24, 36, 54, 60, 63};
constexpr uint32_t kProjectSplitByVersion = 13;
constexpr uint32_t kLayoutAVersionOfSplitProject = 22;

template <size_t kCount>
bool Listed(const uint32_t (&list)[kCount], uint32_t value) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

uint16_t BigEndian16(const uint8_t* bytes) {
  return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

}  // namespace

sApsSaturation ApsSaturationJudge(const int16_t (&extremes)[4], int32_t lower, int32_t upper) {
  constexpr int16_t kHardLimit = 2045;
  sApsSaturation verdict{};
  for (int signal = 0; signal < 2; ++signal) {
    const int16_t low = extremes[2 * signal];
    const int16_t high = extremes[2 * signal + 1];
    // Both bounds are inclusive: with the default limits 1446 passes and 1447 counts as saturated.
    verdict.saturated |= low < lower || high > upper || low == high;
    verdict.hard |= low < -kHardLimit || high > kHardLimit;
  }
  // A caller may pass bounds wider than the hard limit, so a hard verdict has to imply a saturated
  // one.
  verdict.saturated |= verdict.hard;
  return verdict;
}

float sApsSearchWindow::Variance() const {
  // Divides by the full 24 whatever has been pushed, so slots still at 0 count as samples until
  // the window has filled.
  constexpr float n = static_cast<float>(kLength);
  return std::max((n * sumSquares - sum * sum) / (n * (n - 1.0f)), 0.0f);
}

void sApsSearchWindow::Push(uint32_t sample, float value) {
  float& slot = values[sample % kLength];
  sum += value - slot;
  sumSquares += value * value - slot * slot;
  slot = value;
}

const sApsOffsetScheme* ApsOffsetSchemeGet(uint32_t scheme) {
  return scheme < std::size(kSchemes) ? &kSchemes[scheme] : nullptr;
}

eApsRecalibrationLayout ApsRecalibrationLayoutGet(uint32_t projectId, uint32_t projectVersion) {
  // Project 13 stands in neither list, so its version decides alone: 22 takes layout A, all others
  // layout B.
  if (projectId == kProjectSplitByVersion) {
    return projectVersion == kLayoutAVersionOfSplitProject ? kApsRecalibrationLayoutA
                                                           : kApsRecalibrationLayoutB;
  }
  if (Listed(kLayoutAProjects, projectId)) {
    return kApsRecalibrationLayoutA;
  }
  if (Listed(kLayoutBProjects, projectId)) {
    return kApsRecalibrationLayoutB;
  }
  return kApsRecalibrationNoLayout;
}

size_t ApsRecalibrationLength(eApsRecalibrationLayout layout) {
  switch (layout) {
    case kApsRecalibrationLayoutA:
      // oisY is the last field and two bytes long, which makes 50 bytes here and 25 for layout B.
      // A field placed after it would have to be counted here.
      return kLayoutA.oisY + 2u;
    case kApsRecalibrationLayoutB:
      return kLayoutB.oisY + 2u;
    default:
      return 0;
  }
}

bool ApsRecalibrationDecode(const uint8_t* data, size_t length, uint32_t projectId,
                            uint32_t projectVersion, sApsRecalibration* out) {
  const eApsRecalibrationLayout layout = ApsRecalibrationLayoutGet(projectId, projectVersion);
  // All checks come before the first write, which is what leaves `out` unchanged on failure.
  if (layout == kApsRecalibrationNoLayout || data == nullptr ||
      length < ApsRecalibrationLength(layout)) {
    return false;
  }
  const sRecalibrationOffsets& at = layout == kApsRecalibrationLayoutA ? kLayoutA : kLayoutB;
  out->type = data[at.type];
  out->valueA = static_cast<int16_t>(BigEndian16(data + at.valueA));
  out->valueB = static_cast<int16_t>(BigEndian16(data + at.valueB));
  out->valueC = static_cast<int16_t>(BigEndian16(data + at.valueC));
  for (int i = 0; i < 2; ++i) {
    // Unsigned 8.8 fixed point: bytes 0x01 0x80 give 384 / 256 = 1.5.
    out->floats[i] = static_cast<float>(BigEndian16(data + at.floats[i])) / 256.0f;
  }
  // The offset word alone is little-endian in both layouts.
  const uint8_t* word = data + at.offsetWord;
  // Each byte is widened before its shift, since a top byte of 128 or more would not fit a signed
  // int when shifted by 24.
  out->offsetWord = static_cast<uint32_t>(word[0]) | static_cast<uint32_t>(word[1]) << 8 |
                    static_cast<uint32_t>(word[2]) << 16 | static_cast<uint32_t>(word[3]) << 24;
  // Signed, in sixteenths: 0xFFF0 is -16 and gives -1.0. The cast to int16_t must come before the
  // one to float, or the sign is lost.
  out->oisX = static_cast<float>(static_cast<int16_t>(BigEndian16(data + at.oisX))) / 16.0f;
  out->oisY = static_cast<float>(static_cast<int16_t>(BigEndian16(data + at.oisY))) / 16.0f;
  return true;
}

bool ApsRecalibrationHasOisPosition(uint32_t projectId) {
  return Listed(kOisPositionProjects, projectId);
}

}  // namespace irisk
