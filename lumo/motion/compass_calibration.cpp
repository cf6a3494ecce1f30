// The calibration record, its score and the history of fits.

#include "lumo/motion/compass_calibration.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace lumo::motion {
namespace {

// Turns a sphere fit into a calibration record, scores it, and picks the calibration in force from
// a ring of up to sixteen recent fits. The order matters: CalibrationFromFit builds the record,
// ScoreCalibration fills the model output and field error, and Merge reads both to admit or refuse
// it. Merge then groups entries that agree; a group's size over 15 is its score, which Choose
// weighs against the current one before Switch installs the winner. Reset empties the calibration
// in force but leaves the ring's entries in place.
constexpr float kOneFifteenth = 0.06666667f;
// One float step above 3/15, so a cluster of three falls just short and four (0.267) is the first
// to count as high accuracy.
constexpr float kHighAccuracyScore = 0.20000002f;
constexpr float kSameOffset2 = 17.639997f;      // µT^2: 4.2 µT apart
constexpr float kNearOffset2 = 158.75998f;      // µT^2: 12.6 µT apart
constexpr uint64_t kLongAgoUs = 7'200'000'000;  // two hours
constexpr uint64_t kNewEntryGapUs = 60'000'000;

float Distance2(sVec3 a, sVec3 b) { return Dot(a - b, a - b); }

// The squared distance of two offsets across gravity, or in full without a gravity reference.
float HorizontalDistance2(sVec3 a, sVec3 b, sVec3 gravity) {
  sVec3 d = a - b;
  if (Dot(gravity, gravity) > 0) {
    // Takes out the part along gravity, which must be of unit length: d = (3, 0, 4) with gravity
    // (0, 0, 1) leaves 9 instead of 25.
    d -= gravity * Dot(d, gravity);
  }
  return Dot(d, d);
}

// The 20 % tolerance is taken from `a`, so the order counts: strengths 40 and 49 differ by 9, too
// much for 40 (limit 8) but not for 49 (limit 9.8).
bool Consistent(const sCompassCalibrationRecord& a, const sCompassCalibrationRecord& b) {
  const float strength = a.fieldStrength();
  return Distance2(a.hardIron(), b.hardIron()) < kSameOffset2 &&
         std::fabs(b.fieldStrength() - strength) < 0.2f * strength;
}

}  // namespace

sCompassCalibrationRecord sCompassCalibrationRecord::Empty() {
  sCompassCalibrationRecord r{};
  r.summary.horizontalCoverage = FLT_MAX;
  r.summary.solidAngleCoverage = FLT_MAX;
  r.matrix = sMat3::Identity();
  return r;
}

float sCompassCalibrationRecord::fieldStrength() const {
  float sum = 0;
  for (int i = 0; i < 3; ++i) {
    sum += matrix.m[i][i] != 0 ? 1 / matrix.m[i][i] : 0;
  }
  return sum / 3;
}

sVec3 sCompassCalibrationRecord::hardIron() const {
  sVec3 h;
  for (int i = 0; i < 3; ++i) {
    // Undoes offset = -scale x centre: scale 0.02 and offset -0.6 give 30 µT. Only the diagonal is
    // read, so the matrix must have no cross terms.
    h[i] = matrix.m[i][i] != 0 ? -offset[i] / matrix.m[i][i] : 0;
  }
  return h;
}

sCompassCalibrationRecord CalibrationFromFit(const sCompassFit& fit, bool planar) {
  sCompassCalibrationRecord r{};
  r.summary = fit.summary;
  r.flags = planar ? kCalibrationPlanarFlag : 0;
  r.kind = kCalibrationRawFit;
  r.matrix = fit.workingCal.matrix;
  r.offset = fit.workingCal.offset;
  return r;
}

void ScoreCalibration(sCompassCalibrationRecord& r, uint8_t kind, float expectedMagnitude) {
  sCompassFitSummary& s = r.summary;
  const float x = kind == kCalibrationScored ? expectedMagnitude : 0;
  if (x > 0) {
    s.fieldStrengthError = std::min(std::fabs(r.fieldStrength() - x) / x, 1.0f);
    const double z =
        0.6325 - 6.7581 * s.tiltVariance + 4.9363 * s.solidAngleCoverage - 0.9593 * s.rmsResidual;
    // exp of a large -z is infinite, and 1/inf is the 0 that it should be.
    const double p = 1 / (1 + std::exp(-z));
    // A field strength 20 % or more off cuts the output: p = 0.9 becomes 0.468, under the 0.52
    // that Merge asks for.
    s.modelOutput = static_cast<float>(s.fieldStrengthError < 0.2f ? p : 0.52 * p);
  } else {
    // -1 marks a score made without an expected magnitude; Merge then asks for an output of 0.8.
    s.fieldStrengthError = -1;
    s.modelOutput = (s.solidAngleCoverage + 1 - std::min(s.rmsResidual * 0.25f, 1.0f)) * 0.5f;
  }
  s.confidence = s.modelOutput;
  if (kind == kCalibrationPlanar) {
    const float m = std::min(s.rmsResidual / 10, 1.0f);
    // Residual 2 µT and coverage 0.8 give (0.8 + 1 - 0.2) / 2 = 0.8; a residual above 5 µT gives
    // 0.
    s.confidence =
        m <= 0.5f && s.horizontalCoverage > 0.15f ? (s.horizontalCoverage + 1 - m) * 0.5f : 0;
  }
  r.expectedMagnitude = x;
}

const CompassHistory::sEntry& CompassHistory::At(size_t newest) const {
  // Adding kEntries first keeps the unsigned index from wrapping below zero: next_ = 0 and newest
  // = 0 give slot 15. `newest` must be below count_.
  return entries_[(next_ + kEntries - 1 - newest) % kEntries];
}

void CompassHistory::Append(const sEntry& entry) {
  entries_[next_] = entry;
  next_ = (next_ + 1) % kEntries;
  count_ = std::min(count_ + 1, kEntries);
}

size_t CompassHistory::Cluster(size_t k, size_t& best, uint64_t& newestUs) const {
  size_t size = 1;
  best = k;
  newestUs = At(k).timeUs;
  for (size_t i = 0; i < count_; ++i) {
    // Members are compared with entry k alone, so two of them may disagree with each other.
    if (i != k && Consistent(At(k).record, At(i).record)) {
      ++size;
      newestUs = std::max(newestUs, At(i).timeUs);
      if (At(i).record.summary.modelOutput > At(best).record.summary.modelOutput) {
        best = i;
      }
    }
  }
  return size;
}

void CompassHistory::Switch(const sEntry& best, float score) {
  current_ = best;
  score_ = score;
  current_.record.flags =
      static_cast<uint8_t>((current_.record.flags & ~kCalibrationHighAccuracy) |
                           (score >= kHighAccuracyScore ? kCalibrationHighAccuracy : 0));
  current_.record.kind = kCalibrationScored;
}

bool CompassHistory::Choose(const sEntry& best, float score, uint64_t clusterTime,
                            size_t clusterSize) {
  const float output = best.record.summary.modelOutput;
  const float currentOutput = current_.record.summary.modelOutput;
  if (count_ <= 2 || clusterSize <= 2) {
    if (count_ <= 2 && score_ > kHighAccuracyScore) {
      return false;
    }
    // After a reset with code 1 the score is at most 1/15 and the current output 0, so even a lone
    // new fit ties on score and is taken.
    return score > score_ || (score == score_ && output >= currentOutput);
  }
  const float a =
      HorizontalDistance2(best.record.hardIron(), current_.record.hardIron(), best.record.gravity);
  const bool newer = clusterTime > current_.timeUs;
  if (a < kSameOffset2) {
    // Practically the same offset: more support may cost up to 0.04 of output, while equal support
    // needs a better output.
    return (score > score_ && output > currentOutput - 0.04f) ||
           (score == score_ && output > currentOutput);
  }
  if (a < kNearOffset2 && clusterTime < current_.timeUs + kLongAgoUs) {
    return newer && (score > score_ || output > currentOutput - 0.1f);
  }
  // The offset moved far, or two hours have passed: the surroundings may have changed, so recency
  // outweighs score and output.
  return newer;
}

bool CompassHistory::Merge(const sCompassCalibrationRecord& r, uint64_t timeUs) {
  if (r.kind == kCalibrationEmpty) {
    return false;
  }
  const sCompassFitSummary& s = r.summary;
  const bool good = s.fieldStrengthError >= 0
                        ? s.modelOutput >= 0.52f && s.fieldStrengthError <= 0.2f
                        : s.modelOutput >= 0.8f;
  if (!good) {
    // A weak fit may serve as a stopgap while support is at most one fit. It stays out of the ring
    // and leaves score_ alone, so it cannot add to a cluster.
    if (s.modelOutput > std::max(current_.record.summary.modelOutput, 0.05f) &&
        score_ <= kOneFifteenth) {
      current_ = {r, timeUs};
      return true;
    }
    return false;
  }
  if (count_ != 0 && timeUs < nextNewEntry) {
    sEntry& newest = entries_[(next_ + kEntries - 1) % kEntries];
    const bool strong = s.fieldStrengthError >= 0 && s.modelOutput > 0.8f;
    // Unsigned, so `timeUs` must not run back behind the newest entry.
    const uint64_t d = timeUs - newest.timeUs;
    if (((s.modelOutput >= 0.95f || (strong && s.fieldStrengthError <= 0.102f)) && d > 999'999) ||
        (strong && d > 4'999'999)) {
      Append({r, timeUs});
    } else if (s.modelOutput > newest.record.summary.modelOutput) {
      // Replacing in place keeps a burst of fits from counting as several votes in a cluster.
      newest = {r, timeUs};
    } else {
      return false;
    }
  } else {
    Append({r, timeUs});
    nextNewEntry = timeUs + kNewEntryGapUs;
  }

  // The newest entry's cluster, unless an older one is clearly better supported.
  // A cluster's time is that of its newest member, which may be newer than the entry it grew from.
  size_t best = 0;
  uint64_t clusterTime = 0;
  size_t size = Cluster(0, best, clusterTime);
  for (size_t k = 1; k < count_; ++k) {
    const float bestOutput = At(best).record.summary.modelOutput;
    if (size > 2 && timeUs < clusterTime + kLongAgoUs && bestOutput > 0.8f) {
      break;
    }
    size_t otherBest = 0;
    uint64_t otherTime = 0;
    const size_t other = Cluster(k, otherBest, otherTime);
    // With a best output of 0.9, a rival at 0.85 is under 0.855 and must be two members larger;
    // one at 0.86 needs only one more.
    const size_t margin = At(otherBest).record.summary.modelOutput <= 0.95f * bestOutput ? 1 : 0;
    if (other > size + margin) {
      size = other;
      best = otherBest;
      clusterTime = otherTime;
    }
  }
  const float score = static_cast<float>(size) / 15;
  if (!Choose(At(best), score, clusterTime, size)) {
    return false;
  }
  Switch(At(best), score);
  return true;
}

void CompassHistory::Reset(uint8_t code, uint64_t) {
  if (code == 1) {
    score_ = std::min(score_, kOneFifteenth);
    if (current_.record.kind != kCalibrationEmpty) {
      // As the newest entry it seeds the first cluster of the next Merge, so new fits that agree
      // with it gain its support.
      Append(current_);
    }
  } else {
    score_ = 0;
  }
  current_ = {sCompassCalibrationRecord::Empty(), 0};
}

}  // namespace lumo::motion
