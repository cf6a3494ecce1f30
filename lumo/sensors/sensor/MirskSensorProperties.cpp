// The properties and commands that every sensor answers, and the events it takes.

#include <cstdio>
#include <cstring>

#include "base/arithmetic.h"
#include "lumo/board.h"
#include "lumo/kalp/kalp.h"
#include "lumo/sensors/sensor/MirskSensor.h"

namespace lumo {

using namespace sensor;

namespace {

/// The most registers that the component check keeps of a snapshot.
constexpr size_t kSnapshotRegisters = 16;

/// The service whose registry entry is this client; null for other clients.
const KalpServiceEntry* ServiceOf(const void* client) {
  for (const KalpServiceEntry* service : Kalp_active_services()) {
    if (service == client) {
      return service;
    }
  }
  return nullptr;
}

}  // namespace

KalpStatus MirskSensor::getText(const char* text, Reply& out) const {
  return out.append(Bytes(text, std::strlen(text) + 1), KALP_ST_NO_MEMORY);
}

KalpStatus MirskSensor::getIntervals(Reply& out, bool asRates) const {
  for (const IntervalCode& row : intervals_) {
    if (asRates && row.interval > 1'000'000) {
      continue;
    }
    const uint32_t value =
        asRates ? base::DivideOrZero<uint32_t>(1'000'000, row.interval) : row.interval;
    KALP_TRY(out.put(value, KALP_ST_BAD_ARGUMENT));
  }
  return KALP_ST_OK;
}

KalpStatus MirskSensor::getRegisterDump(Reply& out) {
  const std::span<const uint8_t> list = getRegisterList();
  KALP_CHECK(out.room() >= 4 + 4 * list.size(), KALP_ST_BAD_ARGUMENT);
  KALP_TRY(out.put(static_cast<uint32_t>(list.size())));
  for (const uint8_t address : list) {
    uint8_t value = 0;
    KALP_TRY(readRegisters(address, &value, 1));
    KALP_TRY(out.put(RegisterValue{address, value}));
  }
  return KALP_ST_OK;
}

KalpStatus MirskSensor::getBatchReport(Reply& out) {
  KALP_CHECK(out.room() >= sizeof(BatchReport), KALP_ST_BAD_ARGUMENT);
  Endpoint* host = endpoint();
  const SensorClient* entry = host != nullptr ? controller_->find(host) : nullptr;
  return out.put(BatchReport{.hardwarePeriod = hardwareBatchPeriod_,
                             .effectiveBatch = effectiveBatch_,
                             .hostBatch = entry != nullptr ? entry->batch : 0,
                             .hostInterval = entry != nullptr ? entry->interval : 0,
                             .hostSamplesPerBatch = hostSamplesPerBatch_});
}

KalpStatus MirskSensor::getCheckReport(uint32_t type, Reply& out) {
  DumpBuffer dump{.data = out.data() + out.size(), .capacity = out.room()};
  printComponentCheck(type, dump);
  out.resize(out.size() + dump.length);
  return KALP_ST_OK;
}

KalpStatus MirskSensor::getProperty(uint32_t id, Reply& out, KalpClient client) {
  const uint8_t flags = controller_->flags();
  switch (id) {
    case kInterval:
      return out.put(appliedInterval_);
    case kRawOutput:
      return out.put(uint32_t{outputMode_ == kOutputRaw});
    case kVendor:
      return getText(vendor_, out);
    case kPartName:
      return getText(part_, out);
    case kDeviceId:
      return out.put(uint32_t{deviceId_});
    case kRevision:
    case kFirmwareRevision:
      return getText(revision_, out);
    case kBatchInterval:
      return out.put(appliedBatch_);
    case kRateCalibration:
      return out.put(uint32_t{0});
    case kSupportedRates:
      return getIntervals(out, true);
    case kFilterAllowed:
      return out.put(uint32_t{(flags & SensorController::kFilterAllowed) != 0});
    case kRateCap:
      return out.put(uint32_t{(flags & SensorController::kRateCapOn) != 0});
    case kDueClientsOnly:
      return out.put(uint32_t{(flags & SensorController::kDueClientsOnly) != 0});
    case kFilterActive:
      return out.put(uint32_t{(flags & SensorController::kFilterActive) != 0});
    case kSettlingDelay:
      return out.put(settlingDelay_);
    case kHardwareRate: {
      uint32_t interval = 0;
      KALP_TRY(getHardwareRate(interval));
      return out.put(interval);
    }
    case kPowerMode:
      KALP_CHECK(out.room() >= sizeof(uint32_t), KALP_ST_BAD_ARGUMENT);
      return getPowerMode(out);
    case kTestLock:
      return out.put(uint32_t{testLock_});
    case kRegisterDump:
      return getRegisterDump(out);
    case kCheckPower:
    case kCheckHost:
    case kCheckLockup:
    case kCheckNow:
      return getCheckReport(id - kCheckPower, out);
    case kHostStream:
      return out.put(hostStream_);
    case kSupportedIntervals:
      return getIntervals(out, false);
    case kBatchPeriod:
      return out.put(publishedBatchPeriod_);
    case kBatchReport:
      return getBatchReport(out);
    case kTestMode:
      return out.put(controller_->testMode());
    case kWakeMode:
      return out.put(controller_->minimumWakeMode());
    case kAuxiliaryMode:
      return out.put(uint32_t{auxiliaryMode_});
    case kVendorNumber:
      return out.put(board::kSensorVendorNumber);
    case kProductNumber:
      return out.put(board::kSensorProductNumber);
    case kDecimatedInterval:
      return out.put(decimatedInterval_);
    default:
      return KalpService::getProperty(id, out, client);
  }
}

KalpStatus MirskSensor::setFlagProperty(uint32_t id, Bytes value) {
  KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
  const bool on = value.as<uint32_t>() != 0;
  switch (id) {
    case kFilterAllowed:
      controller_->setFlag(SensorController::kFilterAllowed, on);
      break;
    case kRateCap:
      controller_->setFlag(SensorController::kRateCapOn, on);
      break;
    default:
      controller_->setFlag(SensorController::kDueClientsOnly, on);
      controller_->invalidateEarliest();
      return KALP_ST_OK;
  }
  // The filter and the cap change what the chip is to run at.
  return setClientInterval(0, nullptr);
}

KalpStatus MirskSensor::setProperty(uint32_t id, Bytes value, KalpClient client) {
  if (controller_ == nullptr) {
    Kalp_assert_fail("MirskSensor", __LINE__, id);
  }
  const void* writer = client.identity();
  const bool fromHost = writer != nullptr && writer == endpoint();
  if (value.size() == sizeof(uint32_t)) {
    KALP_LOG("%s: setProperty client=%p(%s), prop=%#x, size=%d, value=%#x", name(), writer,
             fromHost ? "AP" : "other", static_cast<unsigned>(id), static_cast<int>(value.size()),
             value.as<uint32_t>());
  } else {
    KALP_LOG("%s: setProperty client=%p(%s), prop=%#x, size=%d", name(), writer,
             fromHost ? "AP" : "other", static_cast<unsigned>(id), static_cast<int>(value.size()));
  }
  if (id == kTestLock) {
    KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
    // A host test mode holds the sensor already.
    KALP_CHECK(controller_->testMode() == 0, KALP_ST_IN_USE);
    return setTestLock(value.as<uint32_t>() != 0);
  }
  KALP_CHECK(testLock_ == 0, KALP_ST_NOT_READY);
  switch (id) {
    case kInterval:
      KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
      return setClientInterval(value.as<uint32_t>(), writer);
    case kForceOff:
      return forceOff();
    case kRawOutput:
      KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
      outputMode_ = value.as<uint32_t>() != 0 ? kOutputRaw : kOutputCalibrated;
      return KALP_ST_OK;
    case kBatchInterval: {
      KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
      controller_->setValue(kClientBatch, value.as<uint32_t>(), writer);
      const uint32_t batch = controller_->effectiveBatch();
      if (batch != effectiveBatch_ && requestedInterval_ != 0) {
        effectiveBatch_ = batch;
        KALP_TRY(configure(requestedInterval_, batch));
        appliedBatch_ = batch;
      }
      if (fromHost) {
        updateHostSamplesPerBatch();
      }
      return KALP_ST_OK;
    }
    case kFilterAllowed:
    case kRateCap:
    case kDueClientsOnly:
      return setFlagProperty(id, value);
    case sensor::kClientEnabled:
      KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
      controller_->setValue(lumo::kClientEnabled, value.as<uint32_t>() != 0, writer);
      return setClientInterval(0, nullptr);
    case kHostStream:
      KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
      hostStream_ = value.as<uint32_t>();
      // While the host streams, the watch leaves the sensor alone in its operating mode 2.
      if (check_ != nullptr) {
        check_->skipInMode2 = hostStream_ != 0;
      }
      return KALP_ST_OK;
    case kTestMode:
      return setTestMode(value, client);
    case kWakeMode:
      KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
      controller_->setWakeMode(writer, value.as<uint32_t>());
      [[fallthrough]];
    case kWakeModeOverride: {
      if (id == kWakeModeOverride) {
        KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
        wakeOverride_ = value.as<uint32_t>();
        wakeOverridden_ = wakeOverride_ != 0;
      }
      wakeMode_ = wakeOverridden_ ? wakeOverride_ : controller_->minimumWakeMode();
      return requestedInterval_ != 0 ? configure(requestedInterval_, effectiveBatch_) : KALP_ST_OK;
    }
    case kAuxiliaryMode:
      KALP_CHECK(value.holds<uint8_t>(), KALP_ST_BAD_ARGUMENT);
      auxiliaryMode_ = value.as<uint8_t>();
      return KALP_ST_OK;
    case kDecimatedInterval: {
      KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
      controller_->setValue(kClientFourth, value.as<uint32_t>(), writer);
      const uint32_t fourth = controller_->effectiveFourth();
      if (fourth != fourthValue_) {
        fourthValue_ = fourth;
        if (requestedInterval_ != 0) {
          return configure(requestedInterval_, effectiveBatch_);
        }
      }
      return KALP_ST_OK;
    }
    default:
      return KalpService::setProperty(id, value, client);
  }
}

KalpStatus MirskSensor::readRegisterCommand(Bytes in, Reply& out) {
  KALP_CHECK(in.holds<RegisterAccess>(), KALP_ST_BAD_ARGUMENT);
  const auto access = in.as<RegisterAccess>();
  KALP_CHECK(access.length <= kMaxRegisterAccess, KALP_ST_BAD_ARGUMENT);
  KALP_CHECK(out.room() >= access.length, KALP_ST_BAD_ARGUMENT);
  KALP_TRY(readRegisters(access.address, out.data() + out.size(), access.length));
  out.resize(out.size() + access.length);
  return KALP_ST_OK;
}

KalpStatus MirskSensor::writeRegisterCommand(Bytes in) {
  KALP_CHECK(in.holds<RegisterAccess>(), KALP_ST_BAD_ARGUMENT);
  const auto access = in.as<RegisterAccess>();
  KALP_CHECK(access.length <= kMaxRegisterAccess, KALP_ST_BAD_ARGUMENT);
  const Bytes data = in.from(sizeof access);
  KALP_CHECK(data.size() >= access.length, KALP_ST_BAD_ARGUMENT);
  return writeRegisters(access.address, data.data(), access.length);
}

// The aggregate first (unless a start index is given), then one record per table slot.
KalpStatus MirskSensor::listClients(Bytes in, Reply& out) {
  KALP_CHECK(out.room() >= sizeof(ClientRecord), KALP_ST_NO_MEMORY);
  const uint32_t first = in.holds<uint32_t>() ? in.as<uint32_t>() : kAllClients;
  auto& entries = controller_->entries();
  if (first != kAllClients && first >= entries.size()) {
    return KALP_FAILURE(KALP_ST_BAD_ARGUMENT);
  }
  if (first == kAllClients) {
    ClientRecord aggregate{};
    std::strncpy(aggregate.name, "<aggregate>", sizeof aggregate.name);
    aggregate.decimatedInterval = controller_->effectiveFourth();
    aggregate.interval = controller_->effectiveInterval();
    aggregate.batch = controller_->effectiveBatch();
    aggregate.inUse = 1;
    KALP_TRY(out.put(aggregate));
  }
  for (size_t i = first == kAllClients ? 0 : first; i < entries.size(); ++i) {
    const SensorClient& entry = entries[i];
    ClientRecord record{};
    char text[24];
    if (entry.client == nullptr) {
      std::snprintf(text, sizeof text, "(null)");
    } else if (const KalpServiceEntry* service = ServiceOf(entry.client); service != nullptr) {
      std::snprintf(text, sizeof text, "%s", service->name);
    } else {
      std::snprintf(text, sizeof text, "%p", entry.client);
    }
    std::memcpy(record.name, text, sizeof record.name);
    record.decimatedInterval = entry.fourth;
    record.interval = entry.interval;
    record.batch = entry.batch;
    record.inUse = entry.client != nullptr;
    record.enabled = entry.enabled;
    record.wakeMode = entry.wakeMode;
    record.hasExtra = describeClientExtra(entry, record.extra);
    KALP_TRY(out.put(record, KALP_ST_NO_MEMORY));
  }
  return KALP_ST_OK;
}

KalpStatus MirskSensor::processCommand(uint32_t op, Bytes in, Reply& out) {
  switch (op) {
    case kReadRegisters:
      return readRegisterCommand(in, out);
    case kWriteRegisters:
      return writeRegisterCommand(in);
    case kListClients:
      return listClients(in, out);
    default:
      return KalpService::processCommand(op, in, out);
  }
}

void MirskSensor::broadcast(const KalpBroadcast& event, KalpClient sender) {
  switch (event.kind) {
    case KalpBroadcast::kLockup:
      if (sender.identity() == entry() && event.data.holds<uint8_t>()) {
        lockup_ = event.data.as<uint8_t>();
      }
      return;
    case KalpBroadcast::kSnapshotRegisters:
      if (check_ != nullptr) {
        const std::span<const uint8_t> list = getRegisterList();
        check_->registerCount = 0;
        for (size_t i = 0; i < list.size() && i < kSnapshotRegisters; ++i) {
          uint8_t value = 0;
          readRegisters(list[i], &value, 1);
          check_->registers[check_->registerCount++] = value;
        }
      }
      return;
    default:
      KalpService::broadcast(event, sender);
      return;
  }
}

}  // namespace lumo
