// The three-axis layer of the IMU and compass services: the calibration that turns the chip's
// counts into Q16.16 units (a gain matrix, an offset and a divisor), the sample record, statistics
// of the samples that go out, and the injection of test signals (test mode 7).
//
// A calibration comes at one of three levels, which only rise: the factory's matrix, the level-2
// record (with the range it was made for) and the user's, which refines what is there. Within a
// level only a newer version applies. Runs on the sensor's run loop.
#pragma once

#include <array>
#include <cstdint>

#include "lumo/sensors/sensor/MirskSensor.h"
#include "lumo/sensors/values/values.h"

namespace lumo {

class OrvakImuSensor : public MirskSensor {
 public:
  using Vector = std::array<int32_t, 3>;
  using Matrix = std::array<Vector, 3>;

  /// What went out, while statistics are enabled.
  struct Statistics {
    uint32_t samples;
    int32_t minX, maxX, minY, maxY, minZ, maxZ;
    uint32_t minSpacing, maxSpacing;  // µs between samples
    uint32_t minLatency, maxLatency;  // µs from a sample's stamp to its going out
    uint32_t reserved;
    uint32_t events;
  };
  static_assert(sizeof(Statistics) == 52);

  OrvakImuSensor(SensorController& controller, SensorUsage usage);

  KalpStatus getInfo(Reply& out) override;
  bool matches(uint32_t type, uint32_t instance) const override;

  KalpStatus getProperty(uint32_t id, Reply& out, KalpClient client) override;
  KalpStatus setProperty(uint32_t id, Bytes value, KalpClient client) override;
  KalpStatus checkTestMode(uint32_t current, uint32_t requested, Bytes data) override;

  /// The start values: `gain` on the diagonal, no offset, no calibration loaded, and the range
  /// the gain holds for.
  void setStartCalibration(int32_t gain, uint32_t settlingDelay, uint32_t nominalRange);
  /// Applies the range to the part, then takes it as the one the calibration is scaled for.
  KalpStatus setRangeAndNominal(uint32_t range);
  /// The part's range changed underneath the calibration.
  void setActualRange(uint32_t range) { actualRange_ = range; }

  /// Counts to Q16.16 units, with the calibration when the output mode asks for it.
  virtual Vector convert(const std::array<int32_t, 3>& raw, int32_t divisor) const;

  uint32_t nominalRange() const { return nominalRange_; }
  int32_t calibrationLevel() const { return calibrationLevel_; }
  int32_t calibrationVersion() const { return calibrationVersion_; }

 protected:
  ~OrvakImuSensor() = default;

  /// Applies a range to the part.
  virtual KalpStatus setRange(uint32_t range) = 0;
  virtual KalpStatus getRange(uint32_t& range) = 0;
  // The part's ranges and bandwidths; a sensor without them answers KALP_ST_UNSUPPORTED.
  virtual KalpStatus listRanges(Reply&) { return KALP_ST_UNSUPPORTED; }
  virtual KalpStatus listBandwidths(Reply&) { return KALP_ST_UNSUPPORTED; }
  virtual KalpStatus setBandwidth(uint32_t) { return KALP_ST_UNSUPPORTED; }
  virtual KalpStatus getBandwidth(uint32_t&) { return KALP_ST_UNSUPPORTED; }

  /// µs taken from every sample's stamp.
  int64_t timestampOffset() const { return timestampOffset_; }

  // The calibration as it stands, for a sensor that applies it in its own way.
  const Matrix& calibrationMatrix() const { return matrix_; }
  void setCalibrationMatrix(const Matrix& matrix) { matrix_ = matrix; }
  const Vector& calibrationOffset() const { return offset_; }
  uint32_t applyFlag() const { return apply_; }

  /// Marks, injects, records and delivers one sample.
  void sampleOutput(uint16_t type, uint64_t t, int32_t temperature, Vector values,
                    uint32_t isEvent);

 private:
  struct Injection {
    ValueModifier x, y, z, timestamp;
  };

  KalpStatus loadFactory(Bytes record);
  KalpStatus loadLevel2(Bytes record);
  KalpStatus loadLevel3(Bytes record, bool withRange);
  KalpStatus setOffset(Bytes record);
  KalpStatus setInjection(Bytes record);
  void recordStatistics(uint64_t t, const Vector& values, bool isEvent);

  SensorUsage usage_;
  int64_t timestampOffset_ = 0;
  Matrix matrix_{};
  Vector offset_{};
  uint32_t apply_ = kOutputCalibrated;
  int32_t calibrationLevel_ = -1;
  int32_t calibrationVersion_ = -1;
  uint32_t nominalRange_ = 0;
  uint32_t actualRange_ = 0;
  bool statisticsEnabled_ = false;
  Statistics statistics_{};
  Injection injection_{};
  uint64_t lastSampleTime_ = 0;
};

}  // namespace lumo
