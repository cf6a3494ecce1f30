/*
 * Drives the barometer chip over the sequencer bus, from identification to finished sample
 * records. start reads the trimming block first, because its format decides how output decodes and
 * compensates each reading. After that, configure sets the chip's standby time and a matching
 * burst program, whose event runs drain, which passes each burst to output. control_ mirrors the
 * control register, so that mode changes keep the oversampling bits. The applied interval kept by
 * MirskSensor tells configure whether the chip needs to be programmed again.
 */
#include "lumo/sensors/pressure/PressureSensor.h"

#include "base/arithmetic.h"
#include "base/bytes.h"
#include "lumo/kalp/kalp.h"

namespace lumo {

using namespace bmp284;

namespace {

// The code's high byte is the control register's oversampling (pressure ×16, temperature ×2), its
// low byte the configuration's standby time, 4 s down to 0.5 ms.
constexpr IntervalCode kIntervals[] = {
    {4000000, 0x54E0}, {2000000, 0x54C0}, {1000000, 0x54A0}, {500000, 0x5480},
    {200000, 0x5440},  {100000, 0x5420},  {40000, 0x5400},
};

enum Property : uint32_t {
  kFixedZero = 4,
  kRawValues = 10,
  kCalibration = 11,
  kCompensatedOnly = 13,
  kReserved87 = 87,
  kFixed209 = 209,
  kFixed210 = 210,
};

constexpr uint32_t kUnsupported[] = {32, 208, 211, 213, 214, 215};

/// Calibration record kinds that carry an offset, and the length that each needs.
struct CalibrationKind {
  // Both ends of the range are included.
  uint32_t first, last;
  uint32_t minimum;
};
constexpr CalibrationKind kCalibrations[] = {{5, 5, 56}, {7, 10, 80}};
constexpr size_t kOffsetAt = 12;

// Least significant byte first, with the low four bits of the first byte unused: 0x50, 0x34, 0x12
// gives 0x12345, where Raw24 gives 0x123450.
int32_t Raw20(const uint8_t* bytes) { return bytes[2] << 12 | bytes[1] << 4 | bytes[0] >> 4; }
uint32_t Raw24(const uint8_t* bytes) { return bytes[2] << 16 | bytes[1] << 8 | bytes[0]; }

}  // namespace

KalpStatus PressureSensor::read(uint8_t address, void* data, uint32_t length) {
  if (const KalpStatus status = bus_.readRegisters(address, static_cast<uint8_t*>(data), length);
      status != KALP_ST_OK) {
    return Kalp_assert_log("BMP284_scm", __LINE__, status);
  }
  return KALP_ST_OK;
}

KalpStatus PressureSensor::write(uint8_t address, uint8_t value) {
  if (const KalpStatus status = bus_.writeRegisters(address, &value, 1); status != KALP_ST_OK) {
    return Kalp_assert_log("BMP284_scm", __LINE__, status);
  }
  return KALP_ST_OK;
}

// Needs the bus configured before the first read. Both identity bytes must match; any other pair
// yields KALP_ST_ABSENT, while a failed read returns its own status. The score is left untouched.
KalpStatus PressureSensor::probe(RunLoop&, uint32_t&) {
  KALP_TRY(bus_.configure());
  uint8_t id[2] = {};
  KALP_TRY(read(kChipId, &id[0], 1));
  KALP_TRY(read(kChipKind, &id[1], 1));
  const bool found = id[0] == kChipIdValue && id[1] == kChipKindValue;
  if (!found) {
    KALP_LOG("%s::probe -- Unknown device ID 0x%x", "BMP284", id[0] << 8 | id[1]);
  }
  KALP_LOG("%s device %sfound", "BMP284", found ? "" : "NOT ");
  return found ? KALP_ST_OK : KALP_ST_ABSENT;
}

// Variant bits m = 3 with o = 0 give the 26-byte block; m or o = 1 the 22-byte one.
KalpStatus PressureSensor::readTrimming() {
  uint8_t m = 0;
  uint8_t o = 0;
  KALP_TRY(read(kVariantA, &m, 1));
  KALP_TRY(read(kVariantB, &o, 1));
  // Only the two low bits tell the variant. For example m = 3 with o = 1 selects format 1, while m
  // = 2 with o = 0 matches neither format and fails.
  m &= 3;
  o &= 3;
  if (o == 0 && m == 3) {
    format_ = 0;
    KALP_TRY(read(kTrimmingFormat0, &trimming0_, sizeof trimming0_));
    // The last trimming byte shares its register with the variant bits.
    trimming0_.p10 = static_cast<int8_t>(trimming0_.p10 & ~3);
    return KALP_ST_OK;
  }
  if (m == 1 || o == 1) {
    format_ = 1;
    KALP_TRY(read(kTrimmingFormat1, &trimming1_, sizeof trimming1_));
    // Scaled once here, so that output need not repeat the work for each sample. Format 0 has no
    // such step, as its Compensate takes the trimming words directly.
    coefficients_ = Scale(trimming1_);
    return KALP_ST_OK;
  }
  return KALP_FAILURE(KALP_ST_UNSUPPORTED);
}

KalpStatus PressureSensor::start(RunLoop& loop) {
  KALP_TRY(readTrimming());
  // The chip is left asleep: control_ starts with its mode bits at 0, and configure sets normal
  // mode once a client has asked for an interval.
  const uint8_t setup[][2] = {{kConfig, 0},  {kControl, control_}, {kSamplesPerRead, 1},
                              {kSetupF1, 1}, {kEnable, 0},         {kSetupEF, 7}};
  for (const auto& [address, value] : setup) {
    KALP_TRY(write(address, value));
  }
  // Must be set before any client asks for an interval, because Kalp_quantize_interval asserts on
  // an empty table.
  setIntervalTable(kIntervals);
  setIdentity(kChipIdValue, "Bosch", "BMP284", "0");
  RunLoop_attach(loop, dataReady_,
                 {[](void* self) { static_cast<PressureSensor*>(self)->drain(); }, this});
  return KALP_ST_OK;
}

// HID sensor page 0x20, usage 0x31 (atmospheric pressure), 10 input bytes.
KalpStatus PressureSensor::getInfo(Reply& out) {
  constexpr uint8_t kDescriptor[] = {0x06, 0x20, 0x00, 0x0A, 0x31, 0x00, 0xA1, 0x01, 0x15, 0x00,
                                     0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x0A, 0x81, 0x02, 0xC0};
  return out.append(Bytes(kDescriptor, sizeof kDescriptor), KALP_ST_NO_MEMORY);
}

bool PressureSensor::matches(uint32_t type, uint32_t instance) const {
  return type == kPressureUsage.page && instance == kPressureUsage.usage;
}

KalpStatus PressureSensor::getProperty(uint32_t id, Reply& out, KalpClient client) {
  switch (id) {
    case kFixedZero:
    case kReserved87:
      return out.put(uint32_t{0});
    case kRawValues:
      return out.put(uint32_t{pressureOutput_ == kPressureRaw});
    case kCompensatedOnly:
      // 1 has no enumerator here; setProperty stores it for a nonzero kCompensatedOnly, and output
      // treats it like kPressureCompensated.
      return out.put(uint32_t{pressureOutput_ == 1});
    case kFixed209:
      return out.put(uint32_t{19});
    case kFixed210:
      return out.put(uint32_t{16});
    default:
      for (const uint32_t unsupported : kUnsupported) {
        if (id == unsupported) {
          return KALP_ST_UNSUPPORTED;
        }
      }
      return MirskSensor::getProperty(id, out, client);
  }
}

KalpStatus PressureSensor::setProperty(uint32_t id, Bytes value, KalpClient client) {
  switch (id) {
    case kRawValues:
      KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
      pressureOutput_ = value.as<uint32_t>() != 0 ? kPressureRaw : kPressureCompensated;
      return KALP_ST_OK;
    case kCompensatedOnly:
      KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
      pressureOutput_ = value.as<uint32_t>() != 0 ? 1u : uint32_t{kPressureCompensated};
      if (format_ == 1) {
        coefficients_ = Scale(trimming1_);
      }
      return KALP_ST_OK;
    case kCalibration: {
      KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
      const uint32_t kind = value.as<uint32_t>();
      for (const CalibrationKind& row : kCalibrations) {
        // Kinds 5 and 7 to 10 match a row; kind 6, for instance, falls out of the loop and is
        // unsupported.
        if (kind >= row.first && kind <= row.last) {
          // Checked before the offset is read, since the first word alone does not show that the
          // rest of the record is there.
          KALP_CHECK(value.size() >= row.minimum, KALP_ST_BAD_ARGUMENT);
          offsetPascals256_ = value.as<int32_t>(kOffsetAt);
          return KALP_ST_OK;
        }
      }
      return KALP_ST_UNSUPPORTED;
    }
    case kFixedZero:
    case kFixed209:
    case kFixed210:
      return KALP_ST_UNSUPPORTED;
    default:
      for (const uint32_t unsupported : kUnsupported) {
        if (id == unsupported) {
          return KALP_ST_UNSUPPORTED;
        }
      }
      return MirskSensor::setProperty(id, value, client);
  }
}

// A failed write is the caller's to hear about, so that the sensor does not count itself on.
KalpStatus PressureSensor::setHardwareEnabled(bool on) {
  if (on) {
    return write(kEnable, kEnableOn);
  }
  bus_.stopBursts();
  KALP_TRY(write(kEnable, 0));
  control_ &= ~kModeMask;
  return write(kControl, control_);
}

KalpStatus PressureSensor::configure(uint32_t interval, uint32_t) {
  // A request of 150000 µs picks the 100000 row with code 0x5420: 0x20 goes to the configuration
  // register and 0x54 | 3 = 0x57 to the control register.
  const IntervalCode& row = Kalp_quantize_interval(kIntervals, interval);
  if (row.interval != appliedInterval()) {
    // The standby time changes only while the chip sleeps.
    KALP_TRY(write(kControl, control_ & ~kModeMask));
    KALP_TRY(write(kConfig, static_cast<uint8_t>(row.code)));
    control_ = static_cast<uint8_t>(row.code >> 8) | kModeNormal;
    KALP_TRY(write(kControl, control_));
    KALP_TRY(bus_.startBursts(kData, kDataBytes, 4, dataReady_, row.interval));
    // Published only after every write has succeeded. After a failure the applied interval keeps
    // its old value, so the same request programs the chip again.
    publishRate(row.interval);
  }
  // Follows publishRate, because publishBatch shows a period of 0 while the applied interval is 0.
  // The requested batch is ignored: each burst holds one sample, so the period is the interval
  // itself.
  publishBatch(row.interval);
  return KALP_ST_OK;
}

void PressureSensor::drain() {
  uint64_t t = 0;
  uint8_t data[kDataBytes];
  // One event may stand for several queued bursts, so the queue is emptied before the source is
  // armed again.
  while (bus_.takeBurst(t, data, sizeof data)) {
    ++reads_;
    output(t, data);
  }
  bus_.rearm();
}

void PressureSensor::output(uint64_t t, const uint8_t* data) {
  const uint32_t rawPressure = format_ == 0 ? Raw20(data) : Raw24(data);
  const uint32_t rawTemperature = format_ == 0 ? Raw20(data + 3) : Raw24(data + 3);
  // Tested before the gate, which counts samples: an all-zero reading shows up in zeroRecords_ but
  // uses no sequence number.
  if (rawPressure == 0 && rawTemperature == 0) {
    ++zeroRecords_;
    return;
  }
  // The order matters: a reading that the gate rejects must not use up a client's turn.
  if (!gate(t) || !claimDueClients(t)) {
    return;
  }
  PressureRecord record;
  Kalp_record_header_init(record.header, kRecordEvent, sizeof record.sample);
  record.header.timestamp = t;
  record.header.tag = static_cast<uint16_t>(rawSamples());
  record.sample.sequence = static_cast<uint16_t>(rawSamples());
  // Raw mode skips the calibration offset as well as the compensation. The values have at most 24
  // bits, so the casts to signed lose nothing.
  if (pressureOutput_ == kPressureRaw) {
    record.sample.pressure = static_cast<int32_t>(rawPressure);
    record.sample.temperature = static_cast<int32_t>(rawTemperature);
  } else {
    const Reading reading = format_ == 0 ? Compensate(trimming0_, static_cast<int32_t>(rawPressure),
                                                      static_cast<int32_t>(rawTemperature))
                                         : Compensate(coefficients_, rawPressure, rawTemperature);
    // The offset counts 1/256 Pa, so 512 takes off 2 Pa. A result of 101325 Pa is 101.325 kPa, or
    // about 6640435 in Q16.16; 25 °C becomes 1638400.
    const double pascals = reading.pascals - offsetPascals256_ / 256.0;
    record.sample.pressure = base::SaturatingCast<int32_t>(pascals / 1000 * 65536);
    record.sample.temperature = base::SaturatingCast<int32_t>(reading.celsius * 65536);
  }
  deliver(record.header, Bytes(&record, sizeof record));
}

}  // namespace lumo
