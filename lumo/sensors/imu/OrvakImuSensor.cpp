#include "lumo/sensors/imu/OrvakImuSensor.h"

#include <algorithm>
#include <bit>

#include "base/arithmetic.h"
#include "base/layout.h"
#include "lumo/kalp/kalp.h"

namespace lumo {
namespace {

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
  kStatistics = 83,  // set: clear
  kBandwidth = 4,    // Hz
  kRange = 6,        // g, or degrees per second
  kRanges = 54,
  kBandwidths = 55,
  kTimestampOffset = 227,  // s64 µs taken from every sample's stamp
};

// An offset record that carries the offsets of two parts, each under its instance word.
constexpr uint32_t kPairedOffsets = 0x10011;

struct CalibrationReport {
  int32_t version;
  uint32_t range;
  OrvakImuSensor::Matrix matrix;
};
ASSERT_SIZE(CalibrationReport, 44);

/// The test-signal record of test mode 7.
struct PACKED InjectionStage {
  uint32_t kind;  // InjectionKind
  uint32_t combination;
  int32_t first;
  int32_t second;
};
struct PACKED InjectionRecord {
  uint32_t mode;
  uint8_t seeded;
  uint32_t seed;
  InjectionStage timestamp, x, y, z;
};
ASSERT_OFFSET(InjectionRecord, timestamp, 9);
ASSERT_OFFSET(InjectionRecord, x, 25);
ASSERT_OFFSET(InjectionRecord, z, 57);
ASSERT_SIZE(InjectionRecord, 73);

enum InjectionKind : uint32_t {
  kStageOff = 2,
  kStageUniform = 3,
  kStageNormal = 4,
  kStageConstant = 5
};

/// Other kinds leave the stage as it was.
void SetStage(ValueModifier& stage, const InjectionStage& record) {
  const float first = static_cast<float>(record.first) / 65536.0f;
  const auto combination = static_cast<ValueModifier::Combination>(record.combination);
  switch (record.kind) {
    case kStageOff:
      stage = {.kind = ValueModifier::kNone, .combination = combination, .a = first, .b = 0};
      break;
    case kStageUniform:
      stage = {ValueModifier::kUniformNoise, combination, first,
               static_cast<uint32_t>(record.second)};
      break;
    case kStageNormal:
      stage = {ValueModifier::kGaussianNoise, combination, first,
               std::bit_cast<uint32_t>(static_cast<float>(record.second) / 65536.0f)};
      break;
    case kStageConstant:
      stage = {ValueModifier::kConstant, combination, first, 0};
      break;
    default:
      break;
  }
}

/// What a level-2 record of this version must hold: version 0 is the bare matrix, 1 adds the
/// range, 2 carries two {instance, range, matrix} sub-records. Other versions are refused later.
size_t Level2Bytes(int32_t version) {
  switch (version) {
    case 0:
      return sizeof(OrvakImuSensor::Matrix);
    case 1:
      return sizeof(CalibrationReport);
    case 2:
      return 92;
    default:
      return sizeof(int32_t);
  }
}

}  // namespace

OrvakImuSensor::OrvakImuSensor(SensorController& controller, SensorUsage usage)
    : MirskSensor(controller), usage_(usage) {
  for (size_t i = 0; i < 3; ++i) {
    matrix_[i][i] = 0x10000;
  }
}

void OrvakImuSensor::setStartCalibration(int32_t gain, uint32_t settlingDelay,
                                         uint32_t nominalRange) {
  matrix_ = {};
  for (size_t i = 0; i < 3; ++i) {
    matrix_[i][i] = gain;
  }
  offset_ = {};
  calibrationLevel_ = calibrationVersion_ = -1;
  nominalRange_ = nominalRange;
  setSettlingDelay(settlingDelay);
}

KalpStatus OrvakImuSensor::setRangeAndNominal(uint32_t range) {
  KALP_TRY(setRange(range));
  nominalRange_ = range;
  return KALP_ST_OK;
}

// Vendor page 0xFF00 and the sensor's usage; one collection of 22 input bytes.
KalpStatus OrvakImuSensor::getInfo(Reply& out) {
  return getVendorDescriptor(static_cast<uint8_t>(usage_.usage), out);
}

bool OrvakImuSensor::matches(uint32_t type, uint32_t instance) const {
  return type == usage_.page && instance == usage_.usage;
}

KalpStatus OrvakImuSensor::getProperty(uint32_t id, Reply& out, KalpClient client) {
  switch (id) {
    case kBandwidth:
    case kRange: {
      uint32_t value = 0;
      KALP_TRY(id == kBandwidth ? getBandwidth(value) : getRange(value));
      return out.put(value);
    }
    case kRanges:
      return listRanges(out);
    case kBandwidths:
      return listBandwidths(out);
    case kTimestampOffset:
      return out.put(timestampOffset_);
    case kFactoryCalibration:
      KALP_CHECK(out.room() >= sizeof matrix_, KALP_ST_BAD_ARGUMENT);
      return out.put(matrix_);
    case kOffset:
      KALP_CHECK(out.room() >= sizeof offset_, KALP_ST_BAD_ARGUMENT);
      return out.put(offset_);
    case kCalibration:
    case kUserCalibration:
      KALP_CHECK(out.room() >= sizeof(CalibrationReport), KALP_ST_BAD_ARGUMENT);
      return out.put(CalibrationReport{calibrationVersion_, nominalRange_, matrix_});
    case kStatisticsEnabled:
      return out.put(uint32_t{statisticsEnabled_});
    case kStatistics:
      KALP_CHECK(out.room() >= sizeof statistics_, KALP_ST_BAD_ARGUMENT);
      return out.put(statistics_);
    default:
      return MirskSensor::getProperty(id, out, client);
  }
}

KalpStatus OrvakImuSensor::setProperty(uint32_t id, Bytes value, KalpClient client) {
  if (id != sensor::kTestLock && testLocked()) {
    return KALP_FAILURE(KALP_ST_NOT_READY);
  }
  switch (id) {
    case kBandwidth:
    case kRange:
      KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
      // The calibration stays the one made for the nominal range, scaled to the new one.
      return id == kBandwidth ? setBandwidth(value.as<uint32_t>()) : setRange(value.as<uint32_t>());
    case kTimestampOffset:
      KALP_CHECK(value.size() == sizeof timestampOffset_, KALP_ST_BAD_ARGUMENT);
      timestampOffset_ = value.as<int64_t>();
      return KALP_ST_OK;
    case kUnsupported10:
    case kUnsupported24:
    case kUnsupported29:
      return KALP_ST_UNSUPPORTED;
    case kFactoryCalibration:
      return loadFactory(value);
    case sensor::kRawOutput:
      KALP_TRY(MirskSensor::setProperty(id, value, client));
      apply_ = outputMode();
      return KALP_ST_OK;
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
    default:
      return MirskSensor::setProperty(id, value, client);
  }
}

KalpStatus OrvakImuSensor::loadFactory(Bytes record) {
  KALP_CHECK(record.holds<Matrix>(), KALP_ST_BAD_ARGUMENT);
  if (calibrationLevel_ > 1 || calibrationVersion_ >= 0) {
    return KALP_ST_OK;
  }
  matrix_ = record.as<Matrix>();
  calibrationLevel_ = 1;
  calibrationVersion_ = 0;
  return KALP_ST_OK;
}

KalpStatus OrvakImuSensor::loadLevel2(Bytes record) {
  KALP_CHECK(record.holds<int32_t>(), KALP_ST_BAD_ARGUMENT);
  const int32_t version = record.as<int32_t>();
  // A record too short for its version is refused, also where it would have been ignored.
  KALP_CHECK(record.size() >= Level2Bytes(version), KALP_ST_BAD_ARGUMENT);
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
    KALP_TRY(setRangeAndNominal(range));
  }
  matrix_ = record.as<Matrix>(matrixAt);
  calibrationLevel_ = 2;
  calibrationVersion_ = version;
  return KALP_ST_OK;
}

// A user calibration on top of another one refines it: the new matrix is the record's times the
// current, in Q16.16.
KalpStatus OrvakImuSensor::loadLevel3(Bytes record, bool withRange) {
  const size_t matrixAt = withRange ? 8 : 4;
  KALP_CHECK(record.holds<Matrix>(matrixAt), KALP_ST_BAD_ARGUMENT);
  const int32_t version = record.as<int32_t>();
  if (calibrationLevel_ > 3 || (calibrationLevel_ == 3 && version < calibrationVersion_)) {
    return KALP_ST_OK;
  }
  KALP_CHECK(version < 2, KALP_ST_BAD_ARGUMENT);
  const uint32_t range = withRange ? record.as<uint32_t>(4) : 0;
  if (range != 0) {
    KALP_TRY(setRangeAndNominal(range));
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

KalpStatus OrvakImuSensor::setOffset(Bytes record) {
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
  KALP_CHECK(record.holds<Vector>(at), KALP_ST_BAD_ARGUMENT);
  offset_ = record.as<Vector>(at);
  return KALP_ST_OK;
}

KalpStatus OrvakImuSensor::setInjection(Bytes data) {
  KALP_CHECK(data.size() == sizeof(InjectionRecord), KALP_ST_BAD_ARGUMENT);
  const auto record = data.as<InjectionRecord>();
  if (record.seeded != 0) {
    seedRandom(record.seed);
  }
  SetStage(injection_.x, record.x);
  SetStage(injection_.y, record.y);
  SetStage(injection_.z, record.z);
  SetStage(injection_.timestamp, record.timestamp);
  return KALP_ST_OK;
}

KalpStatus OrvakImuSensor::checkTestMode(uint32_t current, uint32_t requested, Bytes data) {
  if (requested == sensor::kTestInjection) {
    return setInjection(data);
  }
  return MirskSensor::checkTestMode(current, requested, data);
}

// Ranges first: a calibration made at the nominal range scales to the one the part runs at.
OrvakImuSensor::Vector OrvakImuSensor::convert(const std::array<int32_t, 3>& raw,
                                               int32_t divisor) const {
  if (apply_ != kOutputCalibrated) {
    return raw;
  }
  Vector scaled = raw;
  if (actualRange_ != nominalRange_) {
    for (int32_t& v : scaled) {
      v = nominalRange_ == 0 ? 0
                             : static_cast<int32_t>(int64_t{v} * actualRange_ /
                                                    static_cast<int64_t>(nominalRange_));
    }
  }
  Vector out{};
  for (size_t i = 0; i < 3; ++i) {
    uint32_t sum = 0;  // wraps as the part's 32-bit arithmetic does
    for (size_t k = 0; k < 3; ++k) {
      sum += static_cast<uint32_t>(matrix_[i][k]) * static_cast<uint32_t>(scaled[k] - offset_[k]);
    }
    out[i] = base::DivideOrZero(static_cast<int32_t>(sum), divisor);
  }
  return out;
}

void OrvakImuSensor::sampleOutput(uint16_t type, uint64_t t, int32_t temperature, Vector values,
                                  uint32_t isEvent) {
  if (ComponentCheck* check = componentCheck(); check != nullptr) {
    component_check_sample(*check, Kalp_get_current_timestamp());
  }
  if (controller().testMode() == sensor::kTestInjection) {
    values[0] = modifyFixed(injection_.x, values[0]);
    values[1] = modifyFixed(injection_.y, values[1]);
    values[2] = modifyFixed(injection_.z, values[2]);
    if (injection_.timestamp.kind != ValueModifier::kNone) {
      t += static_cast<int64_t>(modifyValue(injection_.timestamp, 0.0f));
    }
  }
  recordStatistics(t, values, isEvent != 0);
  setLastSampleTime(t);
  deliverAxes(type, t, temperature, values, isEvent);
}

void OrvakImuSensor::recordStatistics(uint64_t t, const Vector& values, bool isEvent) {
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
