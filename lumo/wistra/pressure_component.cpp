/*
 * Turns barometer records into corrected samples in two shared stores and sets the barometer's
 * interval from demand and activity. Samples take one path: the callback corrects each record and
 * appends it to the store that its type selects. Control takes another: the listener counts of
 * both channels and the activity class go to the rate control, and an interval that it returns is
 * set on the sensor. The two paths share only the barometer; the correction comes from a channel
 * of its own and can change between samples.
 */
#include "lumo/wistra/pressure_component.h"

#include <cstring>

#include "lumo/abi/motion.h"
#include "lumo/abi/samples.h"
#include "lumo/abi/sensor.h"
#include "lumo/motion/activity/records.h"
#include "lumo/wistra/VorpelKalpService.h"
#include "lumo/wistra/compact_log.h"

namespace lumo::wistra {
namespace {

constexpr uint32_t kPressurePage = 0x20;
constexpr uint32_t kPressureInstance = 0x31;
constexpr char kExpectedPart[] = "Bosch-Yotra";
constexpr size_t kPartNameBytes = 64;

PressureStore sample_store(kPressureSamples);
PressureStore event_store(kPressureEvents);

}  // namespace

PressureStore& Vorpel_pressure_samples() { return sample_store; }
PressureStore& Vorpel_pressure_events() { return event_store; }

void PressureComponent::start(RunLoop& loop, VorpelKalpService&) {
  barometer_ = sensors_.find(kPressurePage, kPressureInstance);
  // Leaving here means that no watcher or listener is attached, so the handlers that end in
  // togglePressureRate can rely on a barometer_ that is not null.
  if (barometer_ == nullptr ||
      sensors_.registerDataCallback(barometer_, Bind<&PressureComponent::onSample>(this)) !=
          KALP_ST_OK) {
    return;
  }
  char part[kPartNameBytes] = {};
  // One byte is held back from the zeroed buffer, so the name stays terminated even when the reply
  // fills all 63 bytes.
  Reply reply(part, sizeof part - 1);
  const KalpStatus status =
      Kalp_service_get_property(barometer_, sensor::kPartName, reply, sensors_.client());
  if (status != KALP_ST_OK) {
    VORPEL_LOG("Kalp_service_get_property(%x, %d, ...) = %d.", LogAddress(barometer_),
               sensor::kPartName, status);
  }
  // Only the first 11 characters are compared, so a longer name with this beginning also matches.
  // If the read leaves the buffer empty, nothing matches and rate control is not allowed.
  if (std::strncmp(part, kExpectedPart, sizeof kExpectedPart - 1) != 0) {
    rate_.setRateControlAllowed(false);
  }
  Vorpel_add_watcher(eventDemand_, loop, Bind<&PressureComponent::evaluateDemand>(this));
  Vorpel_add_watcher(sampleDemand_, loop, Bind<&PressureComponent::evaluateDemand>(this));
  activity_.attachTo(loop, Bind<&PressureComponent::onActivity>(this));
  activity_.enable();
  // The first evaluation does not wait for a change in demand. It comes after the part check, so
  // the first interval already follows that result.
  evaluateDemand();
  biasFit_.attachTo(loop, Bind<&PressureComponent::onBiasFit>(this));
  biasFit_.enable();
}

void PressureComponent::command(Bytes record) {
  if (record[0] != motion::kConfigure) {
    return;
  }
  const uint8_t alwaysOn = record.as<motion::Configuration>().fAlwaysOnPressureSensor;
  VORPEL_LOG("[AOPressure] - Device configuration - fAlwaysOnPressureSensor: %d", alwaysOn);
  // Only the rate control learns of the setting here; the interval is next applied when demand or
  // activity is evaluated.
  rate_.setAlwaysOn(alwaysOn != 0);
}

void PressureComponent::onSample(const Publication& publication) {
  const uint16_t type = publication.header.type;
  if ((type != kRecordInternal && type != kRecordEvent) ||
      !publication.payload.holds<PressureRecord>()) {
    return;
  }
  // The temperature is signed: below 0 degrees it must not read as some 65536.
  const auto record = publication.payload.as<PressureRecord>();
  // Correct takes the raw temperature, while the store keeps degrees: a raw 1638400 is stored as
  // 25.0 and -32768 as -0.5.
  const PressureStoreSample sample{
      .pressure = correction_.Correct(record.sample.pressure, record.sample.temperature),
      .temperature = static_cast<float>(record.sample.temperature) * (1.0f / 65536.0f),
      .timestamp = record.header.timestamp};
  (type == kRecordInternal ? sample_store : event_store).append(sample);
}

void PressureComponent::onBiasFit() {
  const auto fit = biasFit_.read<motion::PressureBiasFitCommand>();
  // The new fit replaces the old one whole and applies from the next sample on; samples already
  // stored keep their earlier correction.
  correction_ = {
      .coefficient = fit.coefficient, .offset = fit.offset, .temperatureCap = fit.temperatureCap};
}

void PressureComponent::evaluateDemand() {
  const uint32_t listeners =
      Vorpel_count_enabled(eventDemand_) + Vorpel_count_enabled(sampleDemand_);
  // Only zero or not zero matters, so a listener on either channel is enough and a second one
  // changes nothing.
  apply(rate_.setDemand(listeners > 0));
}

void PressureComponent::onActivity() {
  const auto value = activity_.read<motion::activity::sActivityValue>();
  // The state must be taken before onActivity, which may change it; otherwise the comparison below
  // would never see a change to log.
  const auto before = rate_.state();
  apply(rate_.onActivity(value.record.activityClass, value.record.windowTime));
  if (rate_.state() != before) {
    if (rate_.state() == motion::PressureRateControl::kFast) {
      VORPEL_LOG("[Pressure] fast rate");
    } else {
      VORPEL_LOG("[Pressure] slow rate");
    }
  }
}

void PressureComponent::apply(std::optional<uint32_t> interval) {
  // An empty value means that the sensor keeps its present interval; it does not mean stop.
  if (interval) {
    togglePressureRate(*interval);
  }
}

void PressureComponent::togglePressureRate(uint32_t intervalUs) {
  sensors_.setInterval(barometer_, intervalUs);
  const KalpStatus status = sensors_.setBatchInterval(barometer_, intervalUs);
  // The batch interval is read back so that the log shows what the sensor reports beside what was
  // asked.
  const uint32_t batch = sensors_.getU32Property(barometer_, sensor::kBatchInterval);
  VORPEL_LOG(
      "togglePressureRate,ExpectedPressureInterval,%u,ErrorSetBatchInterval,%d,"
      "ReturnedBatchIntervalMicroseconds,%u,timestamp,%llu",
      intervalUs, status, batch, static_cast<unsigned long long>(Kalp_get_current_timestamp()));
}

}  // namespace lumo::wistra
