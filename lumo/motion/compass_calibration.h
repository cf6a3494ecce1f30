// The compass calibration as the motion components pass it on: the record that a fit becomes, the
// confidence model that scores it, and the history that decides which of the fits is in force.
// Nothing allocates or blocks.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "lumo/motion/compass_fit.h"

namespace lumo::motion {

enum eCompassCalibrationKind : uint8_t {
  kCalibrationEmpty = 0,
  kCalibrationPlanar = 2,  // scored without the expected magnitude
  kCalibrationFirst = 4,   // the first fit published, or one the host injected
  kCalibrationScored = 5,  // scored with the expected magnitude
  kCalibrationRawFit = 6,
};

/// One calibration: what its fit measured and the transform it gives.
struct sCompassCalibrationRecord {
  sCompassFitSummary summary;
  uint8_t flags;  // bit 0: high accuracy; bit 1: planar
  uint8_t kind;   // eCompassCalibrationKind
  uint8_t reserved[2];
  sVec3 gravity;  // the fit's gravity reference, unit or zero
  sMat3 matrix;   // calibrated = matrix x raw + offset
  sVec3 offset;
  float expectedMagnitude;  // µT, the one the score used; 0 when none

  static sCompassCalibrationRecord Empty();
  sCompassTransform transform() const { return {matrix, offset}; }
  /// The field strength that the transform assumes: the mean of its inverse scales.
  float fieldStrength() const;
  /// The hard-iron offset in raw units.
  sVec3 hardIron() const;
};
ASSERT_OFFSET(sCompassCalibrationRecord, flags, 32);
ASSERT_OFFSET(sCompassCalibrationRecord, gravity, 36);
ASSERT_OFFSET(sCompassCalibrationRecord, matrix, 48);
ASSERT_OFFSET(sCompassCalibrationRecord, offset, 84);
ASSERT_SIZE(sCompassCalibrationRecord, 100);

inline constexpr uint8_t kCalibrationHighAccuracy = 1u << 0;
inline constexpr uint8_t kCalibrationPlanarFlag = 1u << 1;

/// A fit as the calibration takes it: kind 6, its summary, transform and gravity reference.
sCompassCalibrationRecord CalibrationFromFit(const sCompassFit& fit, bool planar);

/// Fills confidence, model output and field-strength error of `r` for `kind` (2 or 5).
void ScoreCalibration(sCompassCalibrationRecord& r, uint8_t kind, float expectedMagnitude);

/// The fits seen lately, grouped by consistency; picks the calibration in force.
class CompassHistory {
 public:
  static constexpr size_t kEntries = 16;

  struct sEntry {
    sCompassCalibrationRecord record;
    uint64_t timeUs;
  };

  /// Takes a fit scored as kind 5 at `timeUs`; true when the calibration in force changed.
  bool Merge(const sCompassCalibrationRecord& r, uint64_t timeUs);
  /// Code 1 keeps the old calibration as a history entry with a capped score.
  void Reset(uint8_t code, uint64_t timeUs);

  const sEntry& current() const { return current_; }
  float score() const { return score_; }
  size_t size() const { return count_; }

 private:
  void Append(const sEntry& entry);
  const sEntry& At(size_t newest) const;  // 0 the newest
  /// Cluster size of entry `k` (0 the newest), its best entry and the time of its newest.
  size_t Cluster(size_t k, size_t& best, uint64_t& newestUs) const;
  bool Choose(const sEntry& best, float score, uint64_t clusterTime, size_t clusterSize);
  void Switch(const sEntry& best, float score);

  sEntry entries_[kEntries];
  size_t count_ = 0;
  size_t next_ = 0;
  sEntry current_{sCompassCalibrationRecord::Empty(), 0};
  float score_ = 0;
  uint64_t nextNewEntry = 0;
};

}  // namespace lumo::motion
