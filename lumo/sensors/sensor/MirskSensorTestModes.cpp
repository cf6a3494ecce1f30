// The host's test modes, the test lock that takes a sensor away from its clients, and the lines of
// the component check.

#include <atomic>
#include <cinttypes>
#include <cstdio>

#include "lumo/kalp/kalp.h"
#include "lumo/kalp/systick.h"
#include "lumo/sensors/sensor/MirskSensor.h"

namespace lumo {

using namespace sensor;

namespace {

/// Sensors that a test lock holds; the first suspends the ticks and the last resumes them.
std::atomic<uint32_t> locked_sensors = 0;

// Ten milliseconds, or 100 samples a second; used when a kTestActive request brings no second
// word.
constexpr uint32_t kDefaultTestInterval = 10000;  // µs

}  // namespace

uint32_t MirskSensor::lockedSensors() { return locked_sensors.load(); }

// setTestMode asks this before it stores the mode, so a number not listed here leaves the
// controller as it was.
KalpStatus MirskSensor::checkTestMode(uint32_t, uint32_t requested, Bytes) {
  switch (requested) {
    case kTestNone:
    case kTestLocked:
    case kTestActive:
    case kTestIdle:
    case kTestLevel:
    case kTestMonitored:
    case kTestLogRecords:
    case kTestOperatingMode:
      return KALP_ST_OK;
    default:
      return KALP_ST_UNSUPPORTED;
  }
}

// Only a change of testLock_ reaches holdForTest, so a repeated request does not count the sensor
// twice in locked_sensors.
KalpStatus MirskSensor::setTestLock(bool on) {
  if (static_cast<uint8_t>(on) == testLock_) {
    return KALP_ST_OK;
  }
  testLock_ = on;
  return holdForTest(on);
}

KalpStatus MirskSensor::holdForTest(bool on) {
  SystickService& systick = systick_ != nullptr ? *systick_ : systick_service_get();
  if (on) {
    // fetch_add returns the count from before the addition, so only the step from 0 to 1 suspends
    // the ticks; below, only the step from 1 to 0 resumes them. With two holds the count runs 0,
    // 1, 2, 1, 0 and the ticks change state twice.
    if (locked_sensors.fetch_add(1) == 0) {
      systick_suspend(systick, kSuspendSensorLocked, true);
    }
    setStreaming(false);
    enableState_ &= ~(kEnabledByClients | kHeldByTest);
    return KALP_ST_OK;
  }
  // A release without a hold stops here. Otherwise the unsigned count would wrap to its largest
  // value, and the next hold would not see the 0 that makes it suspend the ticks.
  if (locked_sensors.load() == 0) {
    Kalp_assert_fail("MirskSensor", __LINE__, 0);
  }
  if (locked_sensors.fetch_sub(1) == 1) {
    systick_suspend(systick, kSuspendSensorLocked, false);
  }
  appliedInterval_ = 0;
  return setClientInterval(0, nullptr);
}

void MirskSensor::logRecord(void*, const Publication& record) {
  const RecordHeader& header = record.header;
  const size_t size = header.length;
  // Only a payload of exactly four bytes is shown as a word; any other size is logged with 0 in
  // the brackets.
  const uint32_t first = size == 4 ? record.payload.as<uint32_t>(sizeof header) : 0;
  KALP_LOG("%s::notification %d ts=%" PRIu64 " size=%zu [%x]", record.source->name,
           static_cast<int>(header.type), header.timestamp, size, first);
}

// The new mode is already stored when this runs, so `previous` is the only trace of what has to be
// undone. Modes without a case of their own, such as kTestIdle, changed nothing but the stored
// mode and need just the closing setClientInterval.
void MirskSensor::endTestMode(uint32_t previous) {
  KALP_LOG("end test mode");
  switch (previous) {
    case kTestLocked:
      holdForTest(false);
      break;
    case kTestActive:
      setClientInterval(0, MIRSK_TEST_CLIENT);
      break;
    case kTestLogRecords:
      kalp_data_callback_unregister(entry(), 0, {&MirskSensor::logRecord, nullptr},
                                    KalpClient(entry()));
      break;
    case kTestOperatingMode:
      clearOperatingMode();
      break;
    default:
      break;
  }
  setClientInterval(0, nullptr);
}

KalpStatus MirskSensor::setTestMode(Bytes value, KalpClient) {
  // The request is one to three 32-bit words: the mode at offset 0, then optional parameters at 4
  // and 8 whose meaning depends on the mode.
  KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
  const uint32_t current = controller_->testMode();
  const uint32_t requested = value.as<uint32_t>();
  const bool hasSecond = value.holds<uint32_t>(4);
  const uint32_t second = value.as<uint32_t>(4);
  // One test mode cannot follow another directly, because endTestMode has to undo the first. While
  // kTestLocked is on, kTestActive gets KALP_ST_IN_USE, but 0 or kTestLocked again passes.
  // Repeating the current mode is how its parameters are changed, such as the interval of
  // kTestActive.
  KALP_CHECK(current == 0 || requested == 0 || current == requested, KALP_ST_IN_USE);
  KALP_CHECK(requested != kTestOperatingMode || hasSecond, KALP_ST_BAD_ARGUMENT);
  if (const KalpStatus status = checkTestMode(current, requested, value); status != KALP_ST_OK) {
    return status;
  }
  // Stored before the switch, so that whatever asks the controller for its effective interval
  // during the calls below already gets the answer of the new mode.
  controller_->setTestMode(requested);
  switch (requested) {
    case kTestNone:
      endTestMode(current);
      return KALP_ST_OK;
    // A repeated request takes no second hold, which the single release in endTestMode could not
    // balance.
    case kTestLocked:
      // The test state takes the sensor from its clients as the test lock does.
      return current != kTestLocked ? holdForTest(true) : KALP_ST_OK;
    case kTestActive: {
      const uint32_t interval = hasSecond ? second : kDefaultTestInterval;
      KALP_LOG("%s %s:active test mode [interval: %d]", vendor_, part_, static_cast<int>(interval));
      return setClientInterval(interval, MIRSK_TEST_CLIENT);
    }
    case kTestIdle:
    case kTestMonitored:
      return setClientInterval(0, nullptr);
    case kTestLevel: {
      SensorController::TestLevel& level = controller_->testLevel();
      // Parameters left out fall back to the defaults of TestLevel; they do not keep the values of
      // an earlier request.
      level.mode = hasSecond ? second : 0;
      level.level = value.holds<uint32_t>(8) ? value.as<uint32_t>(8) : 0x8000;
      KALP_LOG("%s %s:FingerID test mode [mode=%d lvl=%d amp:%d]", vendor_, part_,
               static_cast<int>(level.mode), static_cast<int>(level.level),
               static_cast<int>(countsToUnits(level.level)));
      return KALP_ST_OK;
    }
    case kTestLogRecords:
      if (current != kTestLogRecords) {
        return Kalp_service_register_data_callback(entry(), {&MirskSensor::logRecord, nullptr},
                                                   KalpClient(entry()));
      }
      return KALP_ST_OK;
    case kTestOperatingMode:
      return setOperatingMode(second);
    default:
      return KALP_ST_OK;
  }
}

void MirskSensor::printComponentCheck(uint32_t type, DumpBuffer& report) {
  if (check_ == nullptr) {
    return;
  }
  // The longest line, with six numbers of ten digits, takes 84 characters and the closing null, so
  // it fits. Check this again when a field is added.
  char text[96];
  switch (type) {
    case 0:
      std::snprintf(text, sizeof text,
                    "raw=[%" PRIu32 ", %" PRIu32 "]smp=[%" PRIu32 ", %" PRIu32 "]bat=[%" PRIu32
                    ", %" PRIu32 "]",
                    rawSamples_, controller_->deliveredCount(), appliedInterval_,
                    decimatedInterval_, hardwareBatchPeriod_, appliedBatch_);
      dump_push_string(report, text);
      component_check_notify(*check_, ComponentCheck::kEnable, report);
      component_check_notify(*check_, ComponentCheck::kDisable, report);
      return;
    case 1:
      component_check_notify(*check_, ComponentCheck::kHostEnable, report);
      component_check_notify(*check_, ComponentCheck::kHostDisable, report);
      return;
    case 2:
      component_check_notify(*check_, ComponentCheck::kLockup, report);
      component_check_notify(*check_, ComponentCheck::kRecover, report);
      return;
    case 3:
      component_check_call(*check_, ComponentCheck::kNow, Kalp_get_current_timestamp());
      // The loop starts at kNow as well, so that check first receives the time and then reports,
      // followed by those numbered after it.
      for (uint32_t i = ComponentCheck::kNow; i < check_->count; ++i) {
        component_check_notify(*check_, i, report);
      }
      std::snprintf(text, sizeof text, "power=[%u]lockup=[%u]opmode=[%u]",
                    static_cast<unsigned>(enableState_), static_cast<unsigned>(lockup_),
                    static_cast<unsigned>(operatingMode_));
      dump_push_string(report, text);
      return;
    default:
      return;
  }
}

}  // namespace lumo
