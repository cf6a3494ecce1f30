// What the IMU driver answers for the two services: ranges, bandwidths, power mode and registers,
// and its own properties: the rate calibration of the chip's clock, the client test and the
// suspension of the part.

#include <cstdio>

#include "lumo/kalp/kalp.h"
#include "lumo/sensors/imu/OrvakAccelGyroCombo.h"
#include "lumo/sensors/imu/bmi262.h"
#include "lumo/sensors/imu/bmi262_tables.h"

namespace lumo {

using namespace bmi262;

namespace {

constexpr uint32_t kAccelCalibratedRange = 16;  // g, with a rate calibration of type 4

// Base × scale further than this from a million µs is not the chip's clock.
constexpr uint32_t kCalibrationLow = 800100;
constexpr uint32_t kCalibrationHigh = 1199999;

// The client test can only be set; reading it falls through to KalpService like any unknown id.
enum Property : uint32_t {
  kRateCalibration = 25,
  kAccelControllerValue = 224,
  kClientTest = 240,  // pairs {component, interval}
};

/// {type, then per type}: 1 {interval}; 2 {interval, scale}; 3 and 4 {interval, scale,
/// accelerometer-only interval}.
struct RateCalibrationRecord {
  // Fields beyond a type's own length are not used: setRateCalibration() puts the current scale or
  // the common interval in their place.
  uint32_t type;
  uint32_t interval;
  uint32_t scale;
  uint32_t accelOnlyInterval;
};
// Indexed by the type, which therefore has to be checked against kLastCalibrationType first.
constexpr size_t kCalibrationBytes[] = {0, 8, 12, 16, 16};  // the least of each type

struct ClientTestPair {
  uint32_t component;  // 0 accelerometer, 1 gyro
  uint32_t interval;
};

// The reverse of the table lookup, from register code to key. The first row with the code wins,
// and a code without a row gives nullopt.
std::optional<uint32_t> KeyOf(std::span<const RateRow<uint8_t>> table, uint8_t value) {
  for (const RateRow<uint8_t>& row : table) {
    if (row.value == value) {
      return row.key;
    }
  }
  return std::nullopt;
}

KalpStatus ListKeys(std::span<const RateRow<uint8_t>> table, Reply& out) {
  for (const RateRow<uint8_t>& row : table) {
    KALP_TRY(out.put(row.key));
  }
  return KALP_ST_OK;
}

}  // namespace

KalpStatus Bmi262::setRange(uint8_t part, uint32_t range) {
  if (part == kAccel) {
    const RateRow<uint8_t>& row = lookupAtLeast(accelRanges_, range);
    KALP_TRY(write(kAccelRange, accelRange_ = (accelRange_ & ~kRangeBits) | row.value));
    // The row's key is reported, not the range asked for, because the row is what the chip now
    // runs at. It is reported only after the write succeeded, so a failed write leaves the
    // sensor's actual range as it was.
    accel_.setActualRange(row.key);
    return KALP_ST_OK;
  }
  const RateRow<uint8_t>& row = lookupAtLeast<uint8_t>(kGyroRanges, range);
  KALP_TRY(write(kGyroRange, gyroRange_ = row.value | gyroRangeExtra_));
  gyro_.setActualRange(row.key);
  return KALP_ST_OK;
}

KalpStatus Bmi262::getRange(uint8_t part, uint32_t& range) const {
  // Answered from the register image, without bus traffic. The other bits are masked off first,
  // since the table holds bare range codes.
  const std::optional<uint32_t> key = part == kAccel ? KeyOf(accelRanges_, accelRange_ & kRangeBits)
                                                     : KeyOf(kGyroRanges, gyroRange_ & kRangeBits);
  KALP_CHECK(key.has_value(), KALP_ST_BAD_STATE);
  range = *key;
  return KALP_ST_OK;
}

KalpStatus Bmi262::setBandwidth(uint8_t part, uint32_t hz) {
  const uint8_t code = lookupAtLeast<uint8_t>(kBandwidths, hz).value;
  // The reference lets one path serve both parts, and the image keeps the register's other bits
  // through the change.
  uint8_t& image = part == kAccel ? accelBandwidth_ : gyroBandwidth_;
  image = (image & ~kBandwidthBits) | code;
  return write(part == kAccel ? kAccelBandwidth : kGyroBandwidth, image);
}

KalpStatus Bmi262::getBandwidth(uint8_t part, uint32_t& hz) const {
  const uint8_t image = part == kAccel ? accelBandwidth_ : gyroBandwidth_;
  const std::optional<uint32_t> key = KeyOf(kBandwidths, image & kBandwidthBits);
  KALP_CHECK(key.has_value(), KALP_ST_BAD_STATE);
  hz = *key;
  return KALP_ST_OK;
}

KalpStatus Bmi262::listRanges(uint8_t part, Reply& out) const {
  return ListKeys(part == kAccel ? accelRanges_ : std::span<const RateRow<uint8_t>>(kGyroRanges),
                  out);
}

KalpStatus Bmi262::listBandwidths(uint8_t, Reply& out) const { return ListKeys(kBandwidths, out); }

// The accelerometer's full scale is twice its range in g; the gyro's gain is per range.
int32_t Bmi262::countsToUnits(uint8_t part, uint32_t counts) const {
  // For `counts` with 16 fraction bits the result is in Q16.16: 65536, one count, gives 2 × 8 ×
  // 65536 / 65536 = 16 at 8 g and 3997 at 2000 °/s. The products are 64-bit because gain times
  // counts can pass 32 bits.
  uint32_t range = 0;
  getRange(part, range);
  if (part == kAccel) {
    return static_cast<int32_t>(2 * int64_t{range} * counts / 65536);
  }
  const int64_t gain = range == 250 ? 499 : range == 500 ? 999 : range == 1000 ? 1998 : 3997;
  return static_cast<int32_t>(gain * counts / 65536);
}

KalpStatus Bmi262::getPowerMode(Reply& out) const {
  const bool lowPower = (mode_ & (kAccelLowPower | kGyroLowPower)) != 0;
  KALP_TRY(out.put(uint32_t{lowPower ? sensor::kLowPower : sensor::kLowNoise}));
  // A caller with room for just one word gets the overall mode alone, and that is a success. The
  // two words after it are averaging codes as the register holds them, not sample counts, and 0
  // for a part that is not in low power.
  if (out.room() < 2 * sizeof(uint32_t)) {
    return KALP_ST_OK;
  }
  const uint32_t accel =
      (mode_ & kAccelLowPower) != 0 ? (averaging_ >> kAccelAveragingShift) & kAveragingCode : 0;
  const uint32_t gyro = (mode_ & kGyroLowPower) != 0 ? averaging_ & kAveragingCode : 0;
  KALP_TRY(out.put(accel));
  return out.put(gyro);
}

KalpStatus Bmi262::readRegisters(uint16_t address, uint8_t* data, uint32_t length) {
  // Without the check the cast would wrap: 0x117 would reach 0x17, the mode register.
  KALP_CHECK(address <= 0xFF, KALP_ST_BAD_ARGUMENT);
  return bus_.readRegisters(static_cast<uint8_t>(address), data, length);
}

KalpStatus Bmi262::writeRegisters(uint16_t address, const uint8_t* data, uint32_t length) {
  KALP_CHECK(address <= 0xFF, KALP_ST_BAD_ARGUMENT);
  return bus_.writeRegisters(static_cast<uint8_t>(address), data, length);
}

std::span<const uint8_t> Bmi262::registerList() const { return kRegisterList; }

void Bmi262::printComponentCheck(uint32_t type, DumpBuffer& report) const {
  // Only type 0 has a report. In it pm is 2 for low power and 1 otherwise, dc is the decimation
  // factor, and v is the type of the rate calibration in force.
  if (type != 0) {
    return;
  }
  char text[128];
  std::snprintf(text, sizeof text,
                "cal: v%u rate=%u accel=%u combo=%u power-mode=[accel: pm=%u, dc=%u], "
                "[gyro: pm=%u, dc=%u]",
                static_cast<unsigned>(calibrationType_), static_cast<unsigned>(rateScale_),
                static_cast<unsigned>(accelOnlyBase_), static_cast<unsigned>(combinedBase_),
                (mode_ & kAccelLowPower) != 0 ? 2u : 1u, static_cast<unsigned>(accelDecimation_),
                (mode_ & kGyroLowPower) != 0 ? 2u : 1u, static_cast<unsigned>(gyroDecimation_));
  dump_push_string(report, text);
}

KalpStatus Bmi262::setRateCalibration(Bytes value) {
  KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
  const uint32_t type = value.as<uint32_t>();
  KALP_CHECK(type >= 1 && type <= kLastCalibrationType, KALP_ST_BAD_ARGUMENT);
  KALP_CHECK(value.size() >= kCalibrationBytes[type], KALP_ST_BAD_ARGUMENT);
  const auto record = value.as<RateCalibrationRecord>();
  // Type 1 keeps the scale in use, and types 1 and 2 use one interval for both modes. So type 1
  // with 5025 at scale 200 is judged as 1005000, which is in range.
  const uint32_t scale = type == 1 ? rateScale_ : record.scale;
  const uint32_t accelOnly = type >= 3 ? record.accelOnlyInterval : record.interval;
  const auto inRange = [](uint64_t product) {
    return product >= kCalibrationLow && product <= kCalibrationHigh;
  };
  KALP_CHECK(inRange(uint64_t{record.interval} * scale), KALP_ST_BAD_ARGUMENT);
  KALP_CHECK(inRange(uint64_t{accelOnly} * scale), KALP_ST_BAD_ARGUMENT);
  // Types only rise: a repeated or lower one is answered with success and changes nothing. This
  // comes after the checks, so a malformed record is refused whatever its type.
  if (type <= calibrationType_) {
    return KALP_ST_OK;
  }
  calibrationType_ = type;
  combinedBase_ = record.interval;
  accelOnlyBase_ = accelOnly;
  rateScale_ = scale;
  // Takes effect at once for the mode that is running, by the same choice as in enable().
  baseInUse_ = enabledMask_ == kAccel ? accelOnlyBase_ : combinedBase_;
  tellServicesBase();
  // A calibration of level 2 or above, or one with a version above 0, keeps the accelerometer's
  // range as it is. Otherwise type 4 moves it to 16 g and the lower types apply the nominal range
  // again.
  if (accel_.calibrationLevel() >= 2 || accel_.calibrationVersion() > 0) {
    return KALP_ST_OK;
  }
  return accel_.setRangeAndNominal(type == kLastCalibrationType ? kAccelCalibratedRange
                                                                : accel_.nominalRange());
}

KalpStatus Bmi262::clientTest(Bytes pairs) {
  KALP_CHECK(pairs.holds<ClientTestPair>(), KALP_ST_BAD_ARGUMENT);
  // Pairs are applied one by one, so those before a refused pair stay in force. Trailing bytes too
  // few for a pair are ignored.
  for (size_t at = 0; pairs.holds<ClientTestPair>(at); at += sizeof(ClientTestPair)) {
    const auto pair = pairs.as<ClientTestPair>(at);
    KALP_LOG("Client test: component=%d interval=%d", static_cast<int>(pair.component),
             static_cast<int>(pair.interval));
    KALP_CHECK(pair.component <= 1, KALP_ST_BAD_ARGUMENT);
    MirskSensor& sensor =
        pair.component == 0 ? static_cast<MirskSensor&>(accel_) : static_cast<MirskSensor&>(gyro_);
    KALP_TRY(Kalp_service_set_property(sensor.entry(), sensor::kInterval, Bytes::Of(pair.interval),
                                       KalpClient(entry())));
  }
  return KALP_ST_OK;
}

KalpStatus Bmi262::driverGetProperty(uint32_t id, Reply& out, KalpClient client) {
  switch (id) {
    case kRateCalibration: {
      // Both values are base × scale / 100, first for the base in use, then for the combined one:
      // 5000 and 200 read as 10000. They differ only while the accelerometer runs alone with an
      // interval of its own.
      KALP_TRY(out.put(static_cast<uint32_t>(uint64_t{baseInUse_} * rateScale_ / 100)));
      return out.put(static_cast<uint32_t>(uint64_t{combinedBase_} * rateScale_ / 100));
    }
    case kAccelControllerValue:
      return accel_.controller().getControllerValue(id, out);
    default:
      (void)client;
      return KALP_ST_UNSUPPORTED;
  }
}

KalpStatus Bmi262::driverSetProperty(uint32_t id, Bytes value, KalpClient) {
  switch (id) {
    case kRateCalibration:
      return setRateCalibration(value);
    case kClientTest:
      return clientTest(value);
    case kAccelControllerValue:
      return accel_.controller().setControllerValue(id, value);
    default:
      return KALP_ST_UNSUPPORTED;
  }
}

KalpStatus Bmi262::getProperty(uint32_t id, Reply& out, KalpClient client) {
  // KALP_ST_UNSUPPORTED is the sign to try the base class; any other result, errors included, is
  // final.
  if (const KalpStatus status = driverGetProperty(id, out, client); status != KALP_ST_UNSUPPORTED) {
    return status;
  }
  return KalpService::getProperty(id, out, client);
}

KalpStatus Bmi262::setProperty(uint32_t id, Bytes value, KalpClient client) {
  if (const KalpStatus status = driverSetProperty(id, value, client);
      status != KALP_ST_UNSUPPORTED) {
    return status;
  }
  return KalpService::setProperty(id, value, client);
}

// 0 takes the part away from both services and stops its bursts; anything else gives it back,
// with its registers to be set up again at the next power-up.
KalpStatus Bmi262::valueHandler(uint32_t value) {
  if (value == 0) {
    accel_.setTestLock(true);
    gyro_.setTestLock(true);
    bus_.stopBursts();
    return KALP_ST_OK;
  }
  // Set before the locks are lifted, so that a power-up following the unlocking finds it and
  // power() restores the registers. The bus is configured first for the same reason: those writes
  // need it.
  suspended_ = true;
  KALP_TRY(bus_.configure());
  KALP_TRY(accel_.setTestLock(false));
  return gyro_.setTestLock(false);
}

}  // namespace lumo
