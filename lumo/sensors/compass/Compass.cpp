/*
 * Carries a chip driver's magnetometer samples through the hard-iron offset, the calibration and
 * an optional axis remap, then passes them to the base for output. The property setters store the
 * numbers that sampleInput applies to later samples, and ids not handled here fall through to
 * OrvakImuSensor. The sensitivity is kept in the base's calibration matrix, while the hard iron
 * and remap are members of this class.
 */
#include "lumo/sensors/compass/Compass.h"

#include "base/arithmetic.h"
#include "lumo/abi/record.h"
#include "lumo/abi/samples.h"
#include "lumo/kalp/kalp.h"

namespace lumo {
namespace {

enum Property : uint32_t {
  kSensitivity = 24,
  kRemap = 29,
  kHardIron = 215,
  kAuxiliary = 228,
};

/// The set form of the sensitivity: three rows of three signed bytes, each after a byte that is
/// not used.
struct PACKED SensitivityRecord {
  // Four bytes here put the rows at offsets 4, 8 and 12.
  uint8_t reserved[4];
  int8_t row0[3];
  uint8_t reserved1;
  int8_t row1[3];
  uint8_t reserved2;
  int8_t row2[3];
  uint8_t reserved3;
};
ASSERT_OFFSET(SensitivityRecord, row1, 8);
ASSERT_SIZE(SensitivityRecord, 16);

struct PACKED RemapRecord {
  uint32_t mode;
  int32_t matrix[3][3];  // Q16.16, row-major
};
ASSERT_SIZE(RemapRecord, 40);

/// Row i of `m` times `v`, each term shifted down by 16 bits before the sum.
int32_t RowTimes(const Compass::Vector& row, const Compass::Vector& v) {
  uint32_t sum = 0;  // wraps in 32 bits
  for (size_t k = 0; k < 3; ++k) {
    // The product needs 64 bits before the shift, which rounds towards minus infinity: a factor of
    // 32768 (0.5) turns 3 into 1 and -3 into -2.
    sum += static_cast<uint32_t>((static_cast<int64_t>(row[k]) * v[k]) >> 16);
  }
  return static_cast<int32_t>(sum);
}

}  // namespace

void Compass::resetSensitivity() {
  Matrix unity{};
  for (size_t i = 0; i < 3; ++i) {
    // Plain 1, not Q16.16 one, because sampleInput multiplies by this matrix without shifting
    // afterwards.
    unity[i][i] = 1;
  }
  setCalibrationMatrix(unity);
}

// Vendor page 0xFF00 and the compass's usage; one collection of 22 input bytes.
KalpStatus Compass::getInfo(Reply& out) {
  return getVendorDescriptor(static_cast<uint8_t>(usage_), out);
}

bool Compass::matches(uint32_t type, uint32_t instance) const {
  return type == kCompassUsage.page && instance == usage_;
}

KalpStatus Compass::getProperty(uint32_t id, Reply& out, KalpClient client) {
  switch (id) {
    case kSensitivity: {
      int8_t words[9];
      for (size_t i = 0; i < 9; ++i) {
        // Row-major and packed: i = 5 is row 1, column 2. The reply is nine bytes, without the set
        // form's padding.
        words[i] = static_cast<int8_t>(calibrationMatrix()[i / 3][i % 3]);
      }
      return out.put(words);
    }
    case kRemap:
      return out.put(remap_);
    case kHardIron:
      KALP_CHECK(out.room() >= sizeof hardIron_, KALP_ST_BAD_ARGUMENT);
      return out.put(hardIron_);
    case kAuxiliary:
      KALP_CHECK(out.room() >= 1, KALP_ST_BAD_ARGUMENT);
      return out.put(auxiliary_);
    default:
      return OrvakImuSensor::getProperty(id, out, client);
  }
}

KalpStatus Compass::setProperty(uint32_t id, Bytes value, KalpClient client) {
  // The lock property itself stays writable, so a locked sensor can still be unlocked.
  if (id != sensor::kTestLock && testLocked()) {
    return KALP_FAILURE(KALP_ST_NOT_READY);
  }
  switch (id) {
    case kSensitivity: {
      KALP_CHECK(value.holds<SensitivityRecord>(), KALP_ST_BAD_ARGUMENT);
      const auto record = value.as<SensitivityRecord>();
      const int8_t* rows[] = {record.row0, record.row1, record.row2};
      Matrix matrix{};
      for (size_t i = 0; i < 3; ++i) {
        for (size_t k = 0; k < 3; ++k) {
          matrix[i][k] = rows[i][k];
        }
      }
      setCalibrationMatrix(matrix);
      return KALP_ST_OK;
    }
    case kRemap: {
      KALP_CHECK(value.holds<RemapRecord>(), KALP_ST_BAD_ARGUMENT);
      const auto record = value.as<RemapRecord>();
      for (size_t i = 0; i < 3; ++i) {
        for (size_t k = 0; k < 3; ++k) {
          remap_[i][k] = record.matrix[i][k];
        }
      }
      remapMode_ = record.mode;
      // The mode is stored unchecked; with any value but the two in RemapMode, sampleInput leaves
      // the axes alone.
      remapEnabled_ = true;
      return KALP_ST_OK;
    }
    case kHardIron:
      KALP_CHECK(value.size() == sizeof hardIron_, KALP_ST_BAD_ARGUMENT);
      hardIron_ = value.as<Vector>();
      return KALP_ST_OK;
    case kAuxiliary:
      return KALP_ST_UNSUPPORTED;
    default:
      return OrvakImuSensor::setProperty(id, value, client);
  }
}

// The calibration's matrix step in 32-bit integers, without the ranges and the divisor of the
// IMU's.
void Compass::sampleInput(uint64_t t, int32_t temperature, const Vector& raw) {
  // Clients are claimed only once the gate has let the sample through, and before any arithmetic
  // is spent on it.
  if (!gate(t) || !claimDueClients(t)) {
    return;
  }
  Vector v{};
  for (size_t i = 0; i < 3; ++i) {
    // Taken off in every output mode, unlike the calibration and remap below.
    v[i] = base::WrappingSubtract(raw[i], hardIron_[i]);
  }
  if (applyFlag() == kOutputCalibrated) {
    const Matrix& matrix = calibrationMatrix();
    const Vector& offset = calibrationOffset();
    const Vector corrected{base::WrappingSubtract(v[0], offset[0]),
                           base::WrappingSubtract(v[1], offset[1]),
                           base::WrappingSubtract(v[2], offset[2])};
    for (size_t i = 0; i < 3; ++i) {
      uint32_t sum = 0;  // wraps as the part's 32-bit arithmetic does
      for (size_t k = 0; k < 3; ++k) {
        // Unsigned multiplication gives the same low 32 bits as signed, without undefined
        // overflow: -1 times 5 wraps to 0xFFFFFFFB, which is -5.
        sum += static_cast<uint32_t>(matrix[i][k]) * static_cast<uint32_t>(corrected[k]);
      }
      v[i] = static_cast<int32_t>(sum);
    }
  }
  if (outputMode() == kOutputCalibrated && remapEnabled_ &&
      (remapMode_ == kRemapDirect || remapMode_ == kRemapTransposed)) {
    // Each output axis needs all three inputs, so they are copied before v is overwritten.
    const Vector before = v;
    for (size_t i = 0; i < 3; ++i) {
      const Vector column{remap_[0][i], remap_[1][i], remap_[2][i]};
      // With row 0 as {0, 65536, 0}, direct mode sets output x to input y; transposed mode adds
      // input x to output y instead.
      v[i] = RowTimes(remapMode_ == kRemapDirect ? remap_[i] : column, before);
    }
  }
  // Runs in raw mode too, so an override has to check the mode itself if it matters.
  postCorrect(v);
  sampleOutput(kRecordCompass, t, temperature, v, 0);
}

}  // namespace lumo
