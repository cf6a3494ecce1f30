#include "lumo/sensors/imu/ImuSensor.h"

#include <algorithm>
#include <iterator>

#include "base/arithmetic.h"
#include "base/layout.h"
#include "lumo/kalp/kalp.h"
#include "lumo/sensors/imu/bmi262.h"

namespace lumo {
namespace {

// A second-order low-pass for the accelerometer at the rate cap, of about 0.05 of the sample rate.
constexpr float kLowPassB[] = {0.0299545825f, 0.0599091649f, 0.0299545825f};
constexpr float kLowPassA[] = {-1.45424354f, 0.574061930f};
/// Filtered samples go out once the filters have seen more than this many.
constexpr int32_t kLowPassSettling = 8;

enum Property : uint32_t {
  kUnsupported10 = 10,
  kFactoryCalibration = 11,  // a matrix
  kUnsupported24 = 24,
  kOffset = 26,
  kUnsupported29 = 29,
  kCalibration = 39,             // {version, range, matrix}
  kUserCalibration = 75,         // {version, range, matrix}
  kUserCalibrationNoRange = 76,  // {version, matrix}
  kStatisticsEnabled = 82,
  kStatistics = 83,        // set: clear
  kTimestampOffset = 227,  // s64 µs taken from every sample's stamp
};

// An offset record that carries the offsets of two parts, each under its instance word.
constexpr uint32_t kPairedOffsets = 0x10011;

struct CalibrationReport {
  int32_t version;
  uint32_t range;
  std::array<std::array<int32_t, 3>, 3> matrix;
};
ASSERT_SIZE(CalibrationReport, 44);

}  // namespace

ImuSensor::ImuSensor(const Kind& kind) : kind_(kind) { resetFilters(); }

void ImuSensor::resetFilters() {
  for (IIRFilter& filter : filters_) {
    iir_filter_init(filter, kLowPassB, std::size(kLowPassB), kLowPassA, std::size(kLowPassA), 0);
  }
}

void ImuSensor::setCalibration(int32_t gain, uint32_t settlingDelay, uint32_t range) {
  matrix_ = {};
  for (size_t i = 0; i < 3; ++i) {
    matrix_[i][i] = gain;
  }
  offset_ = {};
  calibrationLevel_ = calibrationVersion_ = -1;
  range_ = nominalRange_ = range;
  setSettlingDelay(settlingDelay);
}

KalpStatus ImuSensor::getProperty(uint32_t id, Reply& out, KalpClient client) {
  switch (id) {
    case kFactoryCalibration:
      KALP_CHECK(out.room() >= sizeof matrix_, KALP_ST_BAD_ARGUMENT);
      return out.put(matrix_);
    case kOffset:
      KALP_CHECK(out.room() >= sizeof offset_, KALP_ST_BAD_ARGUMENT);
      return out.put(offset_);
    case kCalibration:
    case kUserCalibration: {
      KALP_CHECK(out.room() >= sizeof(CalibrationReport), KALP_ST_BAD_ARGUMENT);
      return out.put(CalibrationReport{calibrationVersion_, nominalRange_, matrix_});
    }
    case kStatisticsEnabled:
      return out.put(uint32_t{statisticsEnabled_});
    case kStatistics:
      KALP_CHECK(out.room() >= sizeof statistics_, KALP_ST_BAD_ARGUMENT);
      return out.put(statistics_);
    case kTimestampOffset:
      return out.put(kind_.timestampOffset);
    default:
      return MirskSensor::getProperty(id, out, client);
  }
}

KalpStatus ImuSensor::setProperty(uint32_t id, Bytes value, KalpClient client) {
  switch (id) {
    case kUnsupported10:
    case kUnsupported24:
    case kUnsupported29:
      return KALP_ST_UNSUPPORTED;
    case kFactoryCalibration:
      return loadFactory(value);
    case kOffset:
      return setOffset(value);
    case kCalibration:
      return loadLevel2(value);
    case kUserCalibration:
      return loadLevel3(value, true);
    case kUserCalibrationNoRange:
      return loadLevel3(value, false);
    case kStatisticsEnabled:
      KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
      statisticsEnabled_ = value.as<uint32_t>() != 0;
      return KALP_ST_OK;
    case kStatistics:
      statistics_ = {};
      return KALP_ST_OK;
    case kTimestampOffset:
      KALP_CHECK(value.holds<int64_t>(), KALP_ST_BAD_ARGUMENT);
      kind_.timestampOffset = value.as<int64_t>();
      return KALP_ST_OK;
    default:
      return MirskSensor::setProperty(id, value, client);
  }
}

KalpStatus ImuSensor::setNominalRange(uint32_t range) {
  // The driver runs each part at one range, so a calibration can only be for that one.
  KALP_CHECK(range == range_, KALP_ST_UNSUPPORTED);
  nominalRange_ = range;
  return KALP_ST_OK;
}

KalpStatus ImuSensor::loadFactory(Bytes record) {
  KALP_CHECK(record.holds<Matrix>(), KALP_ST_BAD_ARGUMENT);
  if (calibrationLevel_ > 1 || calibrationVersion_ >= 0) {
    return KALP_ST_OK;
  }
  matrix_ = record.as<Matrix>();
  calibrationLevel_ = 1;
  calibrationVersion_ = 0;
  return KALP_ST_OK;
}

KalpStatus ImuSensor::loadLevel2(Bytes record) {
  KALP_CHECK(record.holds<int32_t>(), KALP_ST_BAD_ARGUMENT);
  const int32_t version = record.as<int32_t>();
  if (calibrationLevel_ > 2 || calibrationVersion_ >= version) {
    return KALP_ST_OK;
  }
  size_t rangeAt = 0;
  size_t matrixAt = 0;
  switch (version) {
    case 0:
      break;
    case 1:
      rangeAt = 4;
      matrixAt = 8;
      break;
    case 2: {
      // Two sub-records of 44 bytes behind the version; the part takes the one under its instance.
      KALP_CHECK(record.size() >= 92, KALP_ST_BAD_ARGUMENT);
      const bool first = record.as<uint32_t>(4) == entry()->instance;
      rangeAt = first ? 8 : 52;
      matrixAt = first ? 12 : 56;
      break;
    }
    default:
      return KALP_FAILURE(KALP_ST_BAD_ARGUMENT);
  }
  KALP_CHECK(record.holds<Matrix>(matrixAt), KALP_ST_BAD_ARGUMENT);
  const uint32_t range = rangeAt != 0 ? record.as<uint32_t>(rangeAt) : 0;
  if (range != 0) {
    KALP_TRY(setNominalRange(range));
  }
  matrix_ = record.as<Matrix>(matrixAt);
  calibrationLevel_ = 2;
  calibrationVersion_ = version;
  return KALP_ST_OK;
}

// A user calibration on top of another one refines it: the new matrix is the record's times the
// current, in Q16.16.
KalpStatus ImuSensor::loadLevel3(Bytes record, bool withRange) {
  const size_t matrixAt = withRange ? 8 : 4;
  KALP_CHECK(record.holds<Matrix>(matrixAt), KALP_ST_BAD_ARGUMENT);
  const int32_t version = record.as<int32_t>();
  if (calibrationLevel_ > 3 || (calibrationLevel_ == 3 && version < calibrationVersion_)) {
    return KALP_ST_OK;
  }
  KALP_CHECK(version < 2, KALP_ST_BAD_ARGUMENT);
  const uint32_t range = withRange ? record.as<uint32_t>(4) : 0;
  if (range != 0) {
    KALP_TRY(setNominalRange(range));
  }
  const Matrix update = record.as<Matrix>(matrixAt);
  if (calibrationLevel_ == 3) {
    Matrix product{};
    for (size_t i = 0; i < 3; ++i) {
      for (size_t j = 0; j < 3; ++j) {
        for (size_t k = 0; k < 3; ++k) {
          product[i][j] += static_cast<int32_t>(int64_t{update[i][k]} * matrix_[k][j] >> 16);
        }
      }
    }
    matrix_ = product;
  } else {
    matrix_ = update;
  }
  calibrationLevel_ = 3;
  calibrationVersion_ = version;
  return KALP_ST_OK;
}

KalpStatus ImuSensor::setOffset(Bytes record) {
  using Offset = std::array<int32_t, 3>;
  size_t at = 8;
  if (record.holds<uint32_t>() && record.as<uint32_t>() == kPairedOffsets && record.size() >= 44) {
    if (record.as<uint32_t>(4) == entry()->instance) {
      at = 12;
    } else if (record.as<uint32_t>(24) == entry()->instance) {
      at = 32;
    } else {
      return KALP_ST_OK;
    }
  }
  KALP_CHECK(record.holds<Offset>(at), KALP_ST_BAD_ARGUMENT);
  offset_ = record.as<Offset>(at);
  return KALP_ST_OK;
}

KalpStatus ImuSensor::start(RunLoop&) {
  KALP_CHECK(driver_ != nullptr, KALP_ST_ABSENT);
  return KALP_ST_OK;
}

// Vendor page 0xFF00 and the sensor's usage; one collection of 22 input bytes.
KalpStatus ImuSensor::getInfo(Reply& out) {
  return getVendorDescriptor(static_cast<uint8_t>(kind_.usage.usage), out);
}

bool ImuSensor::matches(uint32_t type, uint32_t instance) const {
  return type == kind_.usage.page && instance == kind_.usage.usage;
}

KalpStatus ImuSensor::setHardwareEnabled(bool on) {
  if (!on) {
    interval_ = batch_ = 0;
  }
  return driver_->enable(kind_.part, on);
}

KalpStatus ImuSensor::setStreaming(bool on) { return driver_->startStreaming(kind_.part, on); }

KalpStatus ImuSensor::configure(uint32_t interval, uint32_t batch) {
  interval_ = interval;
  batch_ = interval != 0 ? batch : 0;
  return driver_->configure();
}

// At the cap the chip runs quicker than any client asks, and the filter takes what lies beyond
// the clients' rates out of the accelerometer's samples; slower, it runs at the clients' own.
uint32_t ImuSensor::limitInterval(uint32_t wanted) {
  if (kind_.rateCap == 0) {
    return wanted;
  }
  if (wanted == 0) {
    filterActive_ = false;
    return 0;
  }
  const uint32_t interval = wanted >= kind_.rateCap ? kind_.rateCap : wanted;
  if (interval > kind_.rateCap) {
    filterActive_ = false;
  } else if (!filterActive_) {
    resetFilters();
    filterActive_ = true;
  }
  return interval;
}

int32_t ImuSensor::countsToUnits(uint32_t counts) const {
  return driver_ != nullptr ? driver_->countsToUnits(kind_.part, counts) : 0;
}

bool ImuSensor::lowPass(std::array<int32_t, 3>& values) {
  if (kind_.rateCap == 0 || !filterActive_ || outputMode() != kOutputCalibrated) {
    return true;
  }
  for (size_t i = 0; i < 3; ++i) {
    values[i] = iir_filter_step(filters_[i], values[i]);
  }
  return filters_[0].settledAfter(kLowPassSettling);
}

// The filter follows every accelerometer sample, due or not; a due one goes out unfiltered first
// and then filtered, both with the same dither.
void ImuSensor::sampleInput(uint64_t recordTime, int32_t temperature,
                            const std::array<int16_t, 3>& counts) {
  const uint64_t t = recordTime - kind_.timestampOffset;
  if (!gate(t)) {
    return;
  }
  const bool due = claimDueClients(t);
  if (!due && kind_.rateCap == 0) {
    return;
  }
  std::array<int32_t, 3> values{counts[0], counts[1], counts[2]};
  if (outputMode() == kOutputCalibrated) {
    for (size_t i = 0; i < 3; ++i) {
      int32_t value = 0;
      for (size_t k = 0; k < 3; ++k) {
        value += matrix_[i][k] * (counts[k] - offset_[k]);
      }
      values[i] = base::DivideOrZero(value, kind_.divisor);
    }
  }
  std::array<int32_t, 3> unfiltered = values;
  const bool settled = kind_.recordType != kRecordAccel || lowPass(values);
  if (!due) {
    return;
  }
  std::array<int32_t, 3> offsets{};
  dither(offsets);
  for (size_t i = 0; i < 3; ++i) {
    values[i] += offsets[i];
    unfiltered[i] += offsets[i];
  }
  if (kind_.recordType == kRecordAccel) {
    deliverAxes(kRecordAccelUnfiltered, t, temperature, unfiltered);
  }
  if (settled) {
    recordStatistics(t, values, false);
    deliverAxes(kind_.recordType, t, temperature, values);
  }
}

void ImuSensor::recordStatistics(uint64_t t, const std::array<int32_t, 3>& values, bool isEvent) {
  const uint64_t previous = lastSampleTime_;
  lastSampleTime_ = t;
  if (!statisticsEnabled_) {
    return;
  }
  const uint64_t now = Kalp_get_current_timestamp();
  const auto latency = static_cast<uint32_t>(now > t ? now - t : 0);
  Statistics& s = statistics_;
  if (s.samples + s.events == 0) {
    s.minX = s.maxX = values[0];
    s.minY = s.maxY = values[1];
    s.minZ = s.maxZ = values[2];
    s.minSpacing = 0xFFFFFFFF;
    s.maxSpacing = 0;
    s.minLatency = s.maxLatency = latency;
  } else {
    const auto spacing = static_cast<uint32_t>(t - previous);
    s.minX = std::min(s.minX, values[0]);
    s.maxX = std::max(s.maxX, values[0]);
    s.minY = std::min(s.minY, values[1]);
    s.maxY = std::max(s.maxY, values[1]);
    s.minZ = std::min(s.minZ, values[2]);
    s.maxZ = std::max(s.maxZ, values[2]);
    s.minSpacing = std::min(s.minSpacing, spacing);
    s.maxSpacing = std::max(s.maxSpacing, spacing);
    s.minLatency = std::min(s.minLatency, latency);
    s.maxLatency = std::max(s.maxLatency, latency);
  }
  ++(isEvent ? s.events : s.samples);
}
}  // namespace lumo
