// The GPU's temperature sensors: their set-up and alarms at power-up, and the thermal limiter,
// which caps the performance target while the GPU is hot.

#include <algorithm>
#include <bit>
#include <cmath>

#include "grenn/abi/power.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/state.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/power/controller.h"
#include "grenn/power/pi_limiter.h"
#include "grenn/power/power_internal.h"
#include "ulmex/kernel/cache.h"

namespace grenn {
namespace {

using base::Register32;
using sensors::OfSensor;
namespace reg = sensors;

// Alarm n of a sensor is bit 24 + n in both the disable and the control register, so alarm 2 is 1u
// << 26. The same n without the shift indexes the bits of armed_alarms.
constexpr unsigned kAlarmShift = 24;
constexpr float kEmulatedDegrees = 60;
// grenn_thermal_period re-arms this alarm with a bare shift and the literal 1, so changing the
// number here means changing it there too.
constexpr uint32_t kLimiterAlarm = 0;

Register32 threshold_of(unsigned s, unsigned alarm) {
  return OfSensor(reg::kThreshold, s).At(alarm, 4);
}

// Disables the alarm, writes its threshold and enables it again, so that the alarm is not armed
// while its threshold changes. The bit in armed_alarms follows each step and records what the
// sensor was last told.
void arm_alarm(unsigned s, unsigned alarm, uint32_t threshold) {
  abi::PowerStateBlock& p = block();
  const base::RegisterBlock sensors = sensor_block();
  // A plain write of one bit: the alarms whose bits are zero here count as untouched, since
  // armed_alarms keeps their state.
  sensors.Write(OfSensor(reg::kAlarmDisable, s), 1u << (kAlarmShift + alarm));
  p.armed_alarms[s] &= ~(1u << alarm);
  sensors.Write(threshold_of(s, alarm), threshold);
  sensors.Write(OfSensor(reg::kControl, s), 1u << (kAlarmShift + alarm));
  p.armed_alarms[s] |= 1u << alarm;
}

}  // namespace

void grenn_thermal_arm_socthot() {
  abi::PowerStateBlock& p = block();
  for (unsigned s = 0; s < abi::kSensors; ++s) {
    if (((p.soc_hot_sensors >> s) & 1) != 0) {
      // The offset is rounded up to a whole degree before it is taken off, so the alarm comes
      // early rather than late: threshold 105 with offset 2.3 is written as 102.
      arm_alarm(s, p.soc_hot_alarm,
                p.soc_hot_threshold - static_cast<uint32_t>(std::ceil(p.soc_hot_offsets[s])));
    }
  }
}

void grenn_thermal_arm_limiter() {
  abi::PowerStateBlock& p = block();
  // Hundredths of a degree become whole degrees, with the fraction dropped: target 9550 and offset
  // 100 give 94. The signed 64-bit sum keeps an offset above the target from wrapping.
  const int64_t degrees = (int64_t{p.thermal.target} - p.thermal.offset) / 100;
  for (unsigned s = 0; s < abi::kSensors; ++s) {
    if (((p.limiter_sensors >> s) & 1) != 0) {
      arm_alarm(
          s, kLimiterAlarm,
          static_cast<uint32_t>(degrees - static_cast<int64_t>(std::ceil(p.limiter_offsets[s]))));
    }
  }
}

namespace {

/// The hottest limiter sensor with a valid reading, in degrees; else the fallback registers.
float hottest() {
  abi::PowerStateBlock& p = block();
  const uint64_t sensors = p.limiter_sensors & p.sensors_present;
  bool any = false;
  // Starting from zero also sets a floor: readings below zero degrees count as zero before
  // reading_offset is added.
  float h = 0;
  for (unsigned s = 0; s < abi::kSensors; ++s) {
    if (((sensors >> s) & 1) == 0) {
      continue;
    }
    const uint32_t reading = sensor_block().Read(OfSensor(reg::kReading, s));
    if ((reading & reg::kValid) == 0) {
      continue;
    }
    // The left shift drops the bits above bit 14 and the arithmetic shift back copies the sign
    // down: 0x1680 is 5760, or 90 degrees, and 0x7fc0 is -64, or -1 degree.
    const auto raw = static_cast<int32_t>(reading << 17) >> 17;  // 15 bits, 1/64 degree
    // The offset added here is the one that grenn_thermal_arm_limiter takes off the threshold, so
    // alarm and limiter judge a sensor by the same scale.
    h = std::max(h, static_cast<float>(raw) / 64 + p.limiter_offsets[s]);
    any = true;
  }
  if (!any) {
    const abi::HardwareRecord& record = hardware();
    if (record.emulated != 0) {
      h = kEmulatedDegrees;
    } else if (record.fallback_temperature != 0 && record.fallback_stride != 0) {
      // A span of 0x30 with a stride of 0x10 reads at 0, 0x10 and 0x20. The test for a non-zero
      // stride above is what lets this loop end. These registers have no valid bit tested and get
      // no per-sensor offset.
      for (uint64_t at = 0; at < record.fallback_span; at += record.fallback_stride) {
        const base::RegisterBlock fallback(record.fallback_temperature + at);
        const auto raw = static_cast<int32_t>(fallback.Read(Register32{0}) << 17) >> 17;
        h = std::max(h, static_cast<float>(raw) / 64);
      }
    }
  }
  return h + static_cast<float>(p.reading_offset) / 100;
}

}  // namespace

void grenn_thermal_setup() {
  abi::PowerStateBlock& p = block();
  const base::RegisterBlock sensors = sensor_block();
  if (p.sensors_present != 0 && sensors.IsMapped()) {
    sensors.Write(reg::kBlockHot, 0);
    for (unsigned s = 0; s < abi::kSensors; ++s) {
      if (((p.sensors_present >> s) & 1) == 0) {
        continue;
      }
      for (unsigned i = 0; i < 4; ++i) {
        sensors.Write(OfSensor(reg::kTrim, s).At(i, 4), 30120);
      }
      sensors.Write(OfSensor(reg::kSetupA, s), 110);
      sensors.Write(OfSensor(reg::kSetupB, s), 125);
      sensors.Modify(OfSensor(reg::kFieldA, s), 0xf << 6, 1 << 6);
      sensors.Modify(OfSensor(reg::kFieldB, s), 0x1f << 10, 19 << 10);
      const abi::SensorSetup& setup = p.setups[s];
      sensors.Modify(OfSensor(reg::kMode, s), 3 << 9, (setup.mode & 3) << 9);
      sensors.Write(reg::kCalibrationSelect, s << 6);
      // Bounded by the array as well as by the count, so a count that is too large cannot read
      // past the setup record. The words go through one shared port to the sensor selected just
      // before.
      for (uint32_t i = 0; i < setup.calibration_count && i < std::size(setup.calibration); ++i) {
        sensors.Write(reg::kCalibrationPort, setup.calibration[i]);
      }
      sensors.Write(OfSensor(reg::kControl, s), 1);
      sensors.Write(OfSensor(reg::kControl, s), 8);
      for (unsigned alarm = 0; alarm < std::size(setup.thresholds); ++alarm) {
        if (((setup.alarm_mask >> alarm) & 1) != 0) {
          // Leaves the alarm off with its threshold in place; enabling is up to the arming
          // functions.
          sensors.Write(OfSensor(reg::kAlarmDisable, s), 1u << (kAlarmShift + alarm));
          p.armed_alarms[s] &= ~(1u << alarm);
          sensors.Write(threshold_of(s, alarm), setup.thresholds[alarm]);
        }
      }
    }
    sensors.Modify(reg::kBlockA, 0xffff, 30000);
    sensors.Modify(reg::kBlockB, 0xffff, 99);
    sensors.Write(reg::kBlockHot, p.current >= p.threshold_state ? 1 : 0);
  }
  // Arming comes after the loop, which would otherwise switch these alarms off again and overwrite
  // their thresholds.
  grenn_thermal_arm_socthot();
  grenn_thermal_arm_limiter();
}

// In hundredths of a degree; zero means that no cap is pending.
uint32_t grenn_thermal_pending_cap;
uint32_t grenn_thermal_host_target;

// A pending cap can lower the host's target but not raise it: cap 9000 against 10000 gives 9000,
// and a release of at most 8500. The sensors' thresholds are not rewritten here;
// grenn_thermal_arm_limiter derives them from the new target.
void grenn_thermal_apply_pending_cap() {
  abi::PowerStateBlock& p = block();
  const abi::ConfigBlock& config = *grenn_state.host.config;
  if (config.thermal_target_as_is != 0) {
    grenn_thermal_host_target = p.thermal.target;
  } else {
    grenn_thermal_host_target = 0;
    if (grenn_thermal_pending_cap != 0) {
      const uint32_t target = std::min(grenn_thermal_pending_cap, config.thermal_target);
      p.thermal.target = target;
      // Five degrees below the target; a cap under five degrees wraps and leaves the host's value.
      p.release_temperature = std::min(target - 500, config.thermal_release);
    }
  }
  // Cleared on both paths, so a cap that arrives while the target is taken as it is gets dropped,
  // not kept for later.
  grenn_thermal_pending_cap = 0;
}

// The offsets are read while arming, so their cache lines are written back and dropped first;
// otherwise a stale cached copy could set the thresholds.
void grenn_thermal_rearm() {
  abi::PowerStateBlock& p = block();
  ULX_cache_clean_invalidate(
      reinterpret_cast<uint8_t*>(&p) + offsetof(abi::PowerStateBlock, limiter_offsets),
      sizeof p.limiter_offsets);
  grenn_thermal_arm_limiter();
  ULX_cache_clean_invalidate(
      reinterpret_cast<uint8_t*>(&p) + offsetof(abi::PowerStateBlock, soc_hot_offsets),
      sizeof p.soc_hot_offsets);
  grenn_thermal_arm_socthot();
}

// Engages at the target and lets go at the lower release temperature. With target 9500 and release
// 9000 it starts at 95.00 degrees, keeps running at 92, and stops below 90 once the controller has
// wound down.
void grenn_thermal_period() {
  abi::PowerStateBlock& p = block();
  if (p.limiter_sensors == 0) {
    return;
  }
  abi::ConfigBlock& config = *grenn_state.host.config;
  if (config.thermal_flag != 0) {
    // Cleared before the values are copied, so a flag set again during the copy survives and is
    // handled in the next period.
    config.thermal_flag = 0;
    p.release_temperature = config.thermal_release;
    p.reading_offset = config.thermal_reading_offset;
    p.thermal.offset = config.thermal_proportional_offset;
    p.thermal.target = config.thermal_target;
    p.thermal.proportional_gain[0] = config.thermal_proportional_gain;
    p.thermal.integral_gain[0] = config.thermal_integral_gain;
    p.thermal.output_override = config.thermal_output_override;
    p.thermal.result_override = config.thermal_result_override;
    grenn_thermal_arm_limiter();
  }
  const float h = hottest();
  // The limits are in hundredths, so 84.5 degrees becomes 8450. Converting a negative float to
  // unsigned is undefined, hence the zero.
  const uint32_t centi = h > 0 ? static_cast<uint32_t>(h * 100) : 0;
  p.die_temperature = static_cast<int32_t>(h);
  if (p.limiter_engaged == 0 && centi < p.thermal.target) {
    return;
  }
  p.limiter_engaged = 1;
  grenn_pi_limiter(p.thermal, LimiterKind::kBudget, static_cast<float>(centi), 1, budgets());
  grenn_trace(525, static_cast<uint32_t>(static_cast<int32_t>(p.thermal.output)),
              static_cast<uint64_t>(static_cast<int64_t>(p.thermal.integral)),
              std::bit_cast<uint32_t>(p.thermal.filtered), p.thermal.result);
  grenn_trace(526, p.thermal.target);
  // Being cool is not enough: the integral and the output must also have returned to zero, or the
  // limiter would stop with part of its correction still in force.
  if (centi < p.release_temperature && p.thermal.integral == 0 && p.thermal.output == 0) {
    p.limiter_engaged = 0;
    for (unsigned s = 0; s < abi::kSensors; ++s) {
      if (((p.limiter_sensors >> s) & 1) != 0) {
        // The threshold register still holds its value, so the enable bit alone is written.
        sensor_block().Write(OfSensor(reg::kControl, s), 1u << kAlarmShift);
        p.armed_alarms[s] |= 1;
      }
    }
  }
}

// Feeds the limiter the given number of periods at a fixed cool temperature instead of a sensor
// reading, so its state can recover for time in which grenn_thermal_period did not run. It leaves
// limiter_engaged set; the next period decides on release.
void grenn_thermal_catch_up(uint32_t periods) {
  constexpr float kOffTemperature = 3000;  // centi-degrees
  abi::PowerStateBlock& p = block();
  if (p.limiter_sensors == 0 || p.limiter_engaged == 0) {
    return;
  }
  grenn_pi_limiter(p.thermal, LimiterKind::kBudget, kOffTemperature, periods, budgets());
}

}  // namespace grenn
