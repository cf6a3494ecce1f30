// "accel" and "gyro": the clients' side of the six-axis IMU. Each converts the chip's counts with
// its calibration (a gain matrix and an offset, in Q16.16 after the divisor) and passes the chip's
// work on to the driver, which serves both.
#pragma once

#include <array>
#include <cstdint>

#include "lumo/abi/samples.h"
#include "lumo/sensors/sensor/MirskSensor.h"
#include "lumo/sensors/sensor/iir_filter.h"

namespace lumo {

class Bmi262;

class ImuSensor final : public MirskSensor {
 public:
  enum Part : uint8_t { kAccel = 1, kGyro = 2 };

  struct Kind {
    Part part;
    uint16_t recordType;
    SensorUsage usage;
    int32_t divisor;          // the gain's scale: 1000 for the accelerometer
    int64_t timestampOffset;  // µs taken from every sample's stamp
    uint32_t rateCap;         // µs: clients at this interval or slower run the chip at it; 0: none
  };

  explicit ImuSensor(const Kind& kind);

  // Called by the driver.
  void bind(Bmi262& driver) { driver_ = &driver; }
  /// The start values: `gain` on the diagonal, no offset, no calibration loaded, and the range
  /// the part runs at, for which the gain holds.
  void setCalibration(int32_t gain, uint32_t settlingDelay, uint32_t range);
  /// A sample of the chip's counts, stamped in µs.
  void sampleInput(uint64_t t, int32_t temperature, const std::array<int16_t, 3>& counts);
  bool enabled() const { return appliedInterval() != 0; }

  KalpStatus start(RunLoop& loop) override;
  KalpStatus getInfo(Reply& out) override;
  KalpStatus getProperty(uint32_t id, Reply& out, KalpClient client) override;
  KalpStatus setProperty(uint32_t id, Bytes value, KalpClient client) override;
  bool matches(uint32_t type, uint32_t instance) const override;

 protected:
  KalpStatus setHardwareEnabled(bool on) override;
  KalpStatus setStreaming(bool on) override;
  KalpStatus configure(uint32_t interval, uint32_t batch) override;
  uint32_t limitInterval(uint32_t wanted) override;
  int32_t countsToUnits(uint32_t counts) const override;

 private:
  friend class Bmi262;

  /// Filters the accelerometer's sample in place while the chip runs at the cap; whether the
  /// filters have settled enough for the sample to go out.
  bool lowPass(std::array<int32_t, 3>& values);
  void resetFilters();

  /// What the samples that went out looked like, while enabled.
  struct Statistics {
    uint32_t samples;
    int32_t minX, maxX, minY, maxY, minZ, maxZ;
    uint32_t minSpacing, maxSpacing;  // µs between samples
    uint32_t minLatency, maxLatency;  // µs from the sample's stamp to its going out
    uint32_t reserved;
    uint32_t events;
  };
  static_assert(sizeof(Statistics) == 52);
  void recordStatistics(uint64_t t, const std::array<int32_t, 3>& values, bool isEvent);

  using Matrix = std::array<std::array<int32_t, 3>, 3>;
  /// The calibration records of the three levels; a level only rises, and within a level only
  /// a newer version applies. An ignored record answers 0.
  KalpStatus loadFactory(Bytes record);
  KalpStatus loadLevel2(Bytes record);
  KalpStatus loadLevel3(Bytes record, bool withRange);
  KalpStatus setOffset(Bytes record);
  /// The range that a calibration was made for; the part must run at it.
  KalpStatus setNominalRange(uint32_t range);

  Kind kind_;
  std::array<IIRFilter, 3> filters_;
  bool filterActive_ = false;
  Bmi262* driver_ = nullptr;
  Matrix matrix_{};
  std::array<int32_t, 3> offset_{};
  int32_t calibrationLevel_ = -1;
  int32_t calibrationVersion_ = -1;
  uint32_t range_ = 0;  // what the part runs at
  uint32_t nominalRange_ = 0;
  bool statisticsEnabled_ = false;
  Statistics statistics_{};
  uint64_t lastSampleTime_ = 0;
  uint16_t sequence_ = 0;
  uint32_t interval_ = 0;  // what this service asks of the driver
  uint32_t batch_ = 0;
};

}  // namespace lumo
