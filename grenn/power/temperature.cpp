// The GPU's temperature history for the host: each enabled sensor's running sum, count, minimum
// and maximum since the last collection, and its current reading.

#include <cmath>

#include "grenn/abi/power.h"
#include "grenn/core/host_rings.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/power/controller.h"
#include "grenn/power/power_internal.h"

namespace grenn {
namespace {

using base::Register32;
using sensors::OfSensor;
namespace reg = sensors;

constexpr int32_t kInvalidDegrees = 30;
constexpr uint32_t kCollect = 8;

/// The 15-bit reading in 1/64 degree, rounded toward zero; 30 degrees when not valid.
int32_t degrees(uint32_t reading) {
  // The shift drops everything above bit 14 and puts that bit in the sign position, so negative
  // readings work. The factor undoes the shift and the 64ths: 2848 is 44.5 and yields 44, and -96
  // is -1.5 and yields -1.
  if ((reading & reg::kValid) == 0) {
    return kInvalidDegrees;
  }
  return static_cast<int32_t>(
      std::trunc(static_cast<float>(static_cast<int32_t>(reading << 17)) * std::ldexp(1.0f, -23)));
}

// Sign-extends the low nine bits and ignores the rest: 0x02d is 45 and 0x1ff is -1.
int32_t nine_bits(uint32_t value) { return static_cast<int32_t>(value << 23) >> 23; }

}  // namespace

void colth_temperature_collect() {
  abi::PowerStateBlock& p = block();
  const base::RegisterBlock sensors = sensor_block();
  if (!sensors.IsMapped()) {
    return;
  }
  bool any = false;
  int32_t lowest = 0, highest = 0, best_sum = 0;
  uint32_t best_count = 0;
  for (unsigned s = 0; s < abi::kSensors; ++s) {
    if (((p.sensors_present >> s) & 1) == 0) {
      continue;
    }
    abi::SensorRecord& record = p.sensors[s];
    record.temperature = degrees(sensors.Read(OfSensor(reg::kReading, s)));
    // Without a valid status the sensor keeps its previous alarm level.
    if (const uint32_t status = sensors.Read(OfSensor(reg::kStatus, s));
        (status & reg::kValid) != 0) {
      p.alarm_levels[s] = (status >> 12) & 7;
    }
    // The sum, count and range are read between this write and the one to kControl; a further read
    // of the accumulators belongs inside the same pair.
    sensors.Write(OfSensor(reg::kAlarmDisable, s), kCollect);
    const auto sum = static_cast<int32_t>(sensors.Read(OfSensor(reg::kSum, s)));
    const uint32_t count = sensors.Read(OfSensor(reg::kCount, s));
    const uint32_t range = sensors.Read(OfSensor(reg::kMinMax, s));
    sensors.Write(OfSensor(reg::kControl, s), kCollect);
    record.sum = sum;
    record.count = count;
    record.minimum = nine_bits(range >> 6);
    record.maximum = nine_bits(range >> 22);
    // A sensor without samples still has its record updated but stays out of the statistics, which
    // also keeps a zero count out of the divisions below.
    if (count == 0) {
      continue;
    }
    colthStatisticsAdd(14,
                       {s, static_cast<uint32_t>(sum), count, static_cast<uint32_t>(record.minimum),
                        static_cast<uint32_t>(record.maximum)},
                       {});
    const int32_t average = sum / static_cast<int32_t>(count);
    if (!any || record.minimum < lowest) {
      lowest = record.minimum;
    }
    if (!any || record.maximum > highest) {
      highest = record.maximum;
    }
    // Picks the sensor with the highest average but keeps its sum and count: 470 over 10 beats 900
    // over 20, as 47 exceeds 45. Testing any first avoids dividing by the initial best_count of 0.
    if (!any || average > best_sum / static_cast<int32_t>(best_count)) {
      best_sum = sum;
      best_count = count;
    }
    any = true;
  }
  if (any) {
    // The lowest and highest values span all sensors with samples, so they need not come from the
    // sensor whose sum is reported.
    colthStatisticsAdd(10,
                       {static_cast<uint32_t>(best_sum), best_count, static_cast<uint32_t>(lowest),
                        static_cast<uint32_t>(highest)},
                       {});
  }
}

void colth_temperature_trace() {
  const abi::PowerStateBlock& p = block();
  for (unsigned s = 0; s < abi::kSensors; ++s) {
    if (((p.sensors_present >> s) & 1) == 0) {
      continue;
    }
    // Only the current reading is used, so tracing does not touch the running sums that the
    // collection reads.
    const uint32_t reading = sensor_block().Read(OfSensor(reg::kReading, s));
    // Scaled by 100 before truncation to keep the fraction: 2848 gives 4450, where degrees would
    // give 44. An invalid reading is traced as 3000.
    const int32_t centi = (reading & reg::kValid) == 0
                              ? kInvalidDegrees * 100
                              : static_cast<int32_t>(std::trunc(
                                    static_cast<float>(static_cast<int32_t>(reading << 17)) *
                                    std::ldexp(1.0f, -23) * 100));
    grenn_trace(0x211, s, static_cast<uint64_t>(centi), p.fired_alarms[s]);
  }
}

}  // namespace grenn
