/*
 * Answers the host's property requests for a barometer and frames the readings that its driver
 * hands over. The output mode ties the two halves together: setProperty chooses it, getProperty
 * reports it, and a driver can read it through pressureOutput() or hear of a change through
 * outputChanged(). sampleOutput expects values already in the record's units and converts nothing;
 * a reading must pass the gate and find a due client before a record is built. Identifiers that
 * are not handled here go on to MirskSensor.
 */
#include "lumo/sensors/pressure/Pressure.h"

#include "lumo/abi/samples.h"
#include "lumo/kalp/kalp.h"

namespace lumo {
namespace {

enum Property : uint32_t {
  kFixedZero = 4,
  kRawValues = 10,
  kCompensatedOnly = 13,
  kReserved87 = 87,
  kFixed209 = 209,
  kFixed210 = 210,
};

/// Properties of the other sensors that a barometer has no use for.
constexpr uint32_t kUnsupported[] = {32, 208, 211, 213, 214, 215};

bool IsUnsupported(uint32_t id) {
  for (const uint32_t unsupported : kUnsupported) {
    if (id == unsupported) {
      return true;
    }
  }
  return false;
}

}  // namespace

// HID sensor page 0x20, usage 0x31 (atmospheric pressure), 10 input bytes.
KalpStatus Pressure::getInfo(Reply& out) {
  constexpr uint8_t kDescriptor[] = {0x06, 0x20, 0x00, 0x0A, 0x31, 0x00, 0xA1, 0x01, 0x15, 0x00,
                                     0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x0A, 0x81, 0x02, 0xC0};
  return out.append(Bytes(kDescriptor, sizeof kDescriptor), KALP_ST_NO_MEMORY);
}

bool Pressure::matches(uint32_t type, uint32_t instance) const {
  return type == kPressureUsage.page && instance == kPressureUsage.usage;
}

// 209 and 210 are fixed answers that the host's side expects of this part.
KalpStatus Pressure::getProperty(uint32_t id, Reply& out, KalpClient client) {
  switch (id) {
    case kFixedZero:
    case kReserved87:
      return out.put(uint32_t{0});
    case kRawValues:
      return out.put(uint32_t{pressureOutput_ == kPressureRaw});
    case kCompensatedOnly:
      return out.put(uint32_t{pressureOutput_ == kPressureCompensatedOnly});
    case kFixed209:
      return out.put(uint32_t{19});
    case kFixed210:
      return out.put(uint32_t{16});
    default:
      if (IsUnsupported(id)) {
        return KALP_ST_UNSUPPORTED;
      }
      return MirskSensor::getProperty(id, out, client);
  }
}

KalpStatus Pressure::setProperty(uint32_t id, Bytes value, KalpClient client) {
  // While the test lock holds, the lock property alone stays writable, since otherwise nothing
  // could release the lock through this path.
  if (id != sensor::kTestLock && testLocked()) {
    return KALP_FAILURE(KALP_ST_NOT_READY);
  }
  switch (id) {
    case kRawValues:
    case kCompensatedOnly: {
      KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
      const bool on = value.as<uint32_t>() != 0;
      const uint32_t chosen = id == kRawValues ? kPressureRaw : kPressureCompensatedOnly;
      // Both properties share this one field, so the last write wins: a nonzero 10 stores 0, a
      // nonzero 13 stores 1, and a zero written to either stores 2.
      pressureOutput_ = on ? chosen : kPressureCompensated;
      if (id == kCompensatedOnly) {
        outputChanged();
      }
      return KALP_ST_OK;
    }
    case kFixedZero:
    case kFixed209:
    case kFixed210:
      return KALP_ST_UNSUPPORTED;
    default:
      if (IsUnsupported(id)) {
        return KALP_ST_UNSUPPORTED;
      }
      return MirskSensor::setProperty(id, value, client);
  }
}

void Pressure::sampleOutput(uint64_t t, int32_t pressure, int32_t temperature) {
  if (!gate(t)) {
    return;
  }
  // The watch on the barometer sees every sample that passed, due to a client or not.
  if (ComponentCheck* check = componentCheck(); check != nullptr) {
    component_check_sample(*check, Kalp_get_current_timestamp());
  }
  // The time moves on even when no client is due, as this comes before the claim.
  setLastSampleTime(t);
  if (!claimDueClients(t)) {
    return;
  }
  PressureRecord record;
  Kalp_record_header_init(record.header, kRecordEvent, sizeof record.sample);
  record.header.timestamp = t;
  // The count is cut to 16 bits, so sample 65536 carries 0; readers must expect the wrap.
  record.header.tag = static_cast<uint16_t>(rawSamples());
  record.sample.sequence = static_cast<uint16_t>(rawSamples());
  record.sample.pressure = pressure;
  record.sample.temperature = temperature;
  deliver(record.header);
}

}  // namespace lumo
