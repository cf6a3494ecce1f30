// The power-state block: every value of the power, performance and thermal controllers, kept in
// host memory so that the host can read the controllers' inner state. The firmware writes it; the
// host reads it and sets the parameters that have no flag word of their own.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace grenn::abi {

/// The fields of one PI limiter; four limiters share this form.
struct PACKED PiLimiter {
  uint32_t max_periods;
  uint32_t alternate;  // alternate gains enabled
  uint32_t alternate_threshold;
  // The two filter weights add up to 1, which keeps a steady input unchanged. With tau = 4 they
  // are 0.75 and 0.25, so a filtered value of 100 and an input of 200 give 75 + 50 = 125. A tau of
  // 1 gives 0 and 1, no smoothing; a tau of 0 would divide by zero. Change alpha and gain
  // together.
  float alpha[2];  // normal, alternate: (tau - 1) / tau
  float gain[2];   // 1 / tau
  float integral_gain[2];
  // Indexed differently from the arrays around it: 0 and 1 mean lower and upper here, not normal
  // and alternate gains. Bounding the integral as well as the output keeps it from growing while
  // the output sits at its limit, which would delay recovery once the error changes sign.
  float bounds[2];  // lower and upper bound of integral and output; upper = full scale
  float proportional_gain[2];
  // One word with two encodings. In the catch-up limiter it holds the bits of a float, so it must
  // be copied bitwise, not converted: a scale of 1.0 is stored as 0x3f800000. In the windowed
  // limiter the same word is a plain integer.
  uint32_t scale;    // catch-up limiter: f32 output scale; windowed: its periods
  // A centi-state is a hundredth of a performance state: 300 is state 3, and 250 lies halfway
  // between states 2 and 3.
  uint32_t minimum;  // result bounds in centi-states
  uint32_t maximum;
  uint32_t catch_up_minimum;  // catch-up limiter only
  uint32_t offset;            // proportional offset
  float filtered;
  uint32_t target;
  uint32_t last_input;
  uint8_t reserved0[8];
  float error;
  float integral;
  float output;
  // Since 0 stands for no override, neither this field nor result_override can force a value of
  // exactly 0.
  float output_override;     // 0: none
  uint32_t result;           // centi-states
  uint32_t result_override;  // 0: none
  // The order skips the bounds: used[2] is the integral gain and used[3] the proportional gain.
  // These are the chosen values, so they show whether the normal or the alternate set was applied
  // last.
  float used[4];             // alpha, gain, integral and proportional gain used last
};
ASSERT_OFFSET(PiLimiter, max_periods, 0x0);
ASSERT_OFFSET(PiLimiter, alternate, 0x4);
ASSERT_OFFSET(PiLimiter, alternate_threshold, 0x8);
ASSERT_OFFSET(PiLimiter, alpha, 0xc);
ASSERT_OFFSET(PiLimiter, gain, 0x14);
ASSERT_OFFSET(PiLimiter, integral_gain, 0x1c);
ASSERT_OFFSET(PiLimiter, bounds, 0x24);
ASSERT_OFFSET(PiLimiter, proportional_gain, 0x2c);
ASSERT_OFFSET(PiLimiter, scale, 0x34);
ASSERT_OFFSET(PiLimiter, minimum, 0x38);
ASSERT_OFFSET(PiLimiter, maximum, 0x3c);
ASSERT_OFFSET(PiLimiter, catch_up_minimum, 0x40);
ASSERT_OFFSET(PiLimiter, offset, 0x44);
ASSERT_OFFSET(PiLimiter, filtered, 0x48);
ASSERT_OFFSET(PiLimiter, target, 0x4c);
ASSERT_OFFSET(PiLimiter, last_input, 0x50);
ASSERT_OFFSET(PiLimiter, error, 0x5c);
ASSERT_OFFSET(PiLimiter, integral, 0x60);
ASSERT_OFFSET(PiLimiter, output, 0x64);
ASSERT_OFFSET(PiLimiter, output_override, 0x68);
ASSERT_OFFSET(PiLimiter, result, 0x6c);
ASSERT_OFFSET(PiLimiter, result_override, 0x70);
ASSERT_OFFSET(PiLimiter, used, 0x74);
// The limiter is embedded in PowerStateBlock four times, so a change of size moves the fields
// behind each copy. Its 132 bytes are not a multiple of 8.
ASSERT_SIZE(PiLimiter, 0x84);

struct PACKED WindowFilter {
  float filtered;
  uint32_t limit;
  uint32_t threshold;
  uint32_t max_periods;
  uint8_t reserved0[4];
  float alpha;
  float gain;
  uint8_t reserved1[4];
};
ASSERT_OFFSET(WindowFilter, filtered, 0x0);
ASSERT_OFFSET(WindowFilter, limit, 0x4);
ASSERT_OFFSET(WindowFilter, threshold, 0x8);
ASSERT_OFFSET(WindowFilter, max_periods, 0xc);
ASSERT_OFFSET(WindowFilter, alpha, 0x14);
ASSERT_OFFSET(WindowFilter, gain, 0x18);
ASSERT_SIZE(WindowFilter, 0x20);

// Must agree with the length of windows in PowerStateBlock, which is written there as a literal 5.
inline constexpr unsigned kPowerWindows = 5;

// A mean taken from sum and count needs a test for count 0 first. It also needs count cast to a
// signed type: dividing int32_t by uint32_t converts sum to unsigned, so -10 / 2 would give
// 2147483643 instead of -5.
struct PACKED SensorRecord {
  int32_t temperature;  // degrees
  int32_t sum;
  uint32_t count;
  int32_t minimum;
  int32_t maximum;
};
ASSERT_OFFSET(SensorRecord, temperature, 0x0);
ASSERT_OFFSET(SensorRecord, sum, 0x4);
ASSERT_OFFSET(SensorRecord, count, 0x8);
ASSERT_OFFSET(SensorRecord, minimum, 0xc);
ASSERT_OFFSET(SensorRecord, maximum, 0x10);
ASSERT_SIZE(SensorRecord, 0x14);

struct PACKED SensorSetup {
  // The array behind it has room for 21 entries, so a larger count would run on into mode and the
  // alarm fields.
  uint32_t calibration_count;
  uint32_t calibration[21];
  uint32_t mode;
  uint32_t alarm_mask;
  uint32_t thresholds[6];
};
ASSERT_OFFSET(SensorSetup, calibration_count, 0x0);
ASSERT_OFFSET(SensorSetup, calibration, 0x4);
ASSERT_OFFSET(SensorSetup, mode, 0x58);
ASSERT_OFFSET(SensorSetup, alarm_mask, 0x5c);
ASSERT_OFFSET(SensorSetup, thresholds, 0x60);
// The block holds 64 of these in a row, so growing the record by one 4-byte word would move
// fired_alarms and what follows by 256 bytes.
ASSERT_SIZE(SensorSetup, 0x78);

// The per-sensor arrays of PowerStateBlock repeat this number as a literal 64, and its sensor
// masks are single 64-bit words with room for one bit per sensor. Raising it means changing the
// arrays and the masks as well.
inline constexpr unsigned kSensors = 64;
inline constexpr unsigned kAlarmScanSensors = 8;  // the alarm handler looks at these only

/// GPU power states as the host reads them.
enum PowerState : uint32_t {
  // Zero is a real state, so this word alone does not tell a zeroed block from a running GPU.
  kPowerRunning = 0,
  kPowerOnPhase = 1,  // mode 2: the next idle report starts the off-phase
  kPowerOffPhase = 2,
  kPowerAlternating = 3,
  kPowerIdle = 4,
  kPowerIdleOther = 5,
};

// The layout is shared with the host, so named fields must keep their offsets and new ones must
// come out of reserved bytes. PACKED is needed for more than the gaps: some 64-bit fields, such as
// soc_hot_sensors at 0xe1c, are aligned to 4 bytes only, and natural alignment would shift them.
// Access such fields through the struct rather than through a plain uint64_t pointer.
struct PACKED PowerStateBlock {
  uint32_t started;
  uint32_t period;  // timebase ticks
  uint32_t mode;    // 0 one state, 1 two adjacent states, 2 state 1 and off
  uint32_t state;   // a PowerState
  float share;
  uint32_t off_time;
  uint64_t upper_due;
  uint64_t upper_entered;
  uint32_t lower;
  uint32_t upper;
  uint32_t selected;  // 0 lower, 1 upper
  // A whole performance state, not a PowerState and not centi-states: current 3 corresponds to a
  // target of 300. It must stay below 16 when used to index state_power.
  uint32_t current;   // performance state, 0 = powered off
  uint32_t request_reason;
  uint32_t request;
  uint32_t limiter_code;
  uint32_t limiter_value;
  uint32_t target_reason;
  uint32_t target;  // centi-states
  float average_frequency;
  uint8_t reserved0[160];
  float state_power[16];  // by state, used without energy counters
  uint8_t reserved1[128];
  uint32_t residency_weight;
  int32_t die_temperature;
  float average_power;
  uint32_t residency_time;
  uint32_t residency[16];
  uint8_t reserved2[1096];
  PiLimiter catch_up;
  uint8_t reserved3[4];
  PiLimiter average_power_limiter;
  uint8_t reserved4[4];
  uint32_t util_default_target;
  uint32_t util_hold;
  uint8_t reserved5[16];
  // From here to util_used the words follow the layout of PiLimiter exactly, under other names:
  // util_floor takes the place of catch_up_minimum, and reserved6 that of minimum and maximum. For
  // example util_used is 0x74 bytes after util_steps, as used is in PiLimiter. The differences are
  // in type: the first word is signed and the scale is declared as a float.
  int32_t util_steps;
  uint32_t util_alternate;
  uint32_t util_alternate_threshold;
  float util_alpha[2];
  float util_gain[2];
  float util_integral_gain[2];
  // As in PiLimiter, the index selects the lower or upper bound, not the normal or alternate set.
  float util_bounds[2];
  float util_proportional_gain[2];
  float util_scale;
  uint8_t reserved6[8];
  uint32_t util_floor;
  uint32_t util_offset;
  float util_filtered;
  uint32_t util_target;
  uint32_t util_last;
  uint8_t reserved7[8];
  float util_error;
  float util_integral;
  float util_output;
  float util_output_override;
  uint32_t util_request;
  uint32_t util_request_override;
  float util_used[4];
  uint8_t reserved8[4];
  float floor_reference;
  float floor_bounds[2];
  uint32_t floor_scale;
  uint8_t reserved9[4];
  uint32_t floor_value;
  uint8_t reserved10[4];
  uint32_t floor;
  uint32_t floor_override;
  uint8_t reserved11[24];
  // The history has 12 entries, which is not a power of two, so an index that wraps needs a
  // comparison or a modulo: masking with 11 would skip entries.
  uint32_t history_index;
  uint32_t history[12];
  uint32_t limiter_engaged;
  uint64_t limiter_sensors;
  // Unsigned, while sensor temperatures are signed. Comparing the two directly converts the
  // reading, so -5 degrees would count as 4294967291 and seem far above any release point; compare
  // as signed values.
  uint32_t release_temperature;
  int32_t reading_offset;
  PiLimiter thermal;
  uint8_t reserved12[260];
  float limiter_offsets[64];
  uint8_t reserved13[140];
  uint32_t shortfall_limit;
  uint32_t measured_frequency;
  uint8_t reserved14[4];
  uint64_t last_change;
  uint64_t state_time[16];
  uint8_t reserved15[4];
  uint32_t window_enable;
  uint32_t window_count;
  uint32_t window_no_limit;
  uint32_t window_limit;
  uint32_t window_host_no_limit;
  // Subtract 1 before indexing windows, after testing for 0: a value of 3 means windows[2], and 0
  // would otherwise index in front of the array.
  uint32_t window_chosen;  // 1-based, 0 for none
  float window_filtered;
  float window_alpha;
  float window_gain;
  uint32_t window_max_periods;
  uint8_t reserved16[4];
  WindowFilter windows[5];
  PiLimiter window_stage;
  uint8_t reserved17[160];
  uint64_t soc_hot_sensors;
  // Unsigned like release_temperature, so the same care applies when it is compared with a signed
  // reading.
  uint32_t soc_hot_threshold;
  uint32_t soc_hot_alarm;
  uint8_t reserved18[256];
  float soc_hot_offsets[64];
  SensorRecord sensors[64];
  uint32_t alarm_levels[64];
  uint64_t sensors_present;
  uint8_t reserved19[8];
  uint32_t threshold_state;
  SensorSetup setups[64];
  uint32_t fired_alarms[64];
  uint32_t armed_alarms[64];
  // This request travels from host to firmware, against the main direction of the block, as does
  // reference_counters below. Clearing the whole block while the host is using it would drop such
  // a request.
  uint32_t wait_for_idle;  // ours: the host asks for a wait for idle
  uint32_t estimator_changed;
  uint32_t estimator_words[16];
  uint32_t reference_counters;  // ours: the host asks for the two reference counters
  uint8_t reserved20[92];
  // The five values end at 0x3710, and 8 reserved bytes separate them from calibration_f at
  // 0x3718. The latter is therefore not calibration[5], and a loop over the calibration words must
  // not run on into it.
  uint64_t calibration[5];  // 0x36e8 to 0x3708
  uint8_t reserved21[8];
  uint64_t calibration_f;
  uint64_t calibration_g;
  uint8_t reserved22[1232];
  uint64_t estimator_mode;
  uint8_t reserved23[148];
  uint32_t idle;
  uint64_t previous_period_start;
  uint64_t period_start;
  uint64_t period_end;
  uint64_t busy_start;
  uint64_t idle_start;
  uint64_t power_on_time;
  uint64_t power_off_time;
  uint64_t first_period_end;
  uint64_t first_busy;
  uint32_t busy_ticks;
  uint32_t closing_length;
  uint32_t energy_counters;
  uint32_t second_counters;  // also enables the estimator parameter copy
  uint32_t first_busy_arm;
  float dynamic_scale;
  uint8_t reserved24[28];
  float leakage_scale;
  uint8_t reserved25[28];
  uint32_t recovery_word;
  // A float keeps 24 significant bits, so from 16777216 upwards adding 1 leaves it unchanged. The
  // 64-bit integer in energy_units does not lose small steps this way.
  float energy;
  uint32_t off_phase;
  uint64_t off_phase_start;
  uint32_t power_ups;
  uint64_t energy_units;
  uint64_t last_energy_sample;
  uint8_t reserved26[12];
};
// As the offsets are checked one by one, the first assertion to fail points to the field or
// reserved array just before it.
ASSERT_OFFSET(PowerStateBlock, started, 0x0);
ASSERT_OFFSET(PowerStateBlock, period, 0x4);
ASSERT_OFFSET(PowerStateBlock, mode, 0x8);
ASSERT_OFFSET(PowerStateBlock, state, 0xc);
ASSERT_OFFSET(PowerStateBlock, share, 0x10);
ASSERT_OFFSET(PowerStateBlock, off_time, 0x14);
ASSERT_OFFSET(PowerStateBlock, upper_due, 0x18);
ASSERT_OFFSET(PowerStateBlock, upper_entered, 0x20);
ASSERT_OFFSET(PowerStateBlock, lower, 0x28);
ASSERT_OFFSET(PowerStateBlock, upper, 0x2c);
ASSERT_OFFSET(PowerStateBlock, selected, 0x30);
ASSERT_OFFSET(PowerStateBlock, current, 0x34);
ASSERT_OFFSET(PowerStateBlock, request_reason, 0x38);
ASSERT_OFFSET(PowerStateBlock, request, 0x3c);
ASSERT_OFFSET(PowerStateBlock, limiter_code, 0x40);
ASSERT_OFFSET(PowerStateBlock, limiter_value, 0x44);
ASSERT_OFFSET(PowerStateBlock, target_reason, 0x48);
ASSERT_OFFSET(PowerStateBlock, target, 0x4c);
ASSERT_OFFSET(PowerStateBlock, average_frequency, 0x50);
ASSERT_OFFSET(PowerStateBlock, state_power, 0xf4);
ASSERT_OFFSET(PowerStateBlock, residency_weight, 0x1b4);
ASSERT_OFFSET(PowerStateBlock, die_temperature, 0x1b8);
ASSERT_OFFSET(PowerStateBlock, average_power, 0x1bc);
ASSERT_OFFSET(PowerStateBlock, residency_time, 0x1c0);
ASSERT_OFFSET(PowerStateBlock, residency, 0x1c4);
ASSERT_OFFSET(PowerStateBlock, catch_up, 0x64c);
ASSERT_OFFSET(PowerStateBlock, average_power_limiter, 0x6d4);
ASSERT_OFFSET(PowerStateBlock, util_default_target, 0x75c);
ASSERT_OFFSET(PowerStateBlock, util_hold, 0x760);
ASSERT_OFFSET(PowerStateBlock, util_steps, 0x774);
ASSERT_OFFSET(PowerStateBlock, util_alternate, 0x778);
ASSERT_OFFSET(PowerStateBlock, util_alternate_threshold, 0x77c);
ASSERT_OFFSET(PowerStateBlock, util_alpha, 0x780);
ASSERT_OFFSET(PowerStateBlock, util_gain, 0x788);
ASSERT_OFFSET(PowerStateBlock, util_integral_gain, 0x790);
ASSERT_OFFSET(PowerStateBlock, util_bounds, 0x798);
ASSERT_OFFSET(PowerStateBlock, util_proportional_gain, 0x7a0);
ASSERT_OFFSET(PowerStateBlock, util_scale, 0x7a8);
ASSERT_OFFSET(PowerStateBlock, util_floor, 0x7b4);
ASSERT_OFFSET(PowerStateBlock, util_offset, 0x7b8);
ASSERT_OFFSET(PowerStateBlock, util_filtered, 0x7bc);
ASSERT_OFFSET(PowerStateBlock, util_target, 0x7c0);
ASSERT_OFFSET(PowerStateBlock, util_last, 0x7c4);
ASSERT_OFFSET(PowerStateBlock, util_error, 0x7d0);
ASSERT_OFFSET(PowerStateBlock, util_integral, 0x7d4);
ASSERT_OFFSET(PowerStateBlock, util_output, 0x7d8);
ASSERT_OFFSET(PowerStateBlock, util_output_override, 0x7dc);
ASSERT_OFFSET(PowerStateBlock, util_request, 0x7e0);
ASSERT_OFFSET(PowerStateBlock, util_request_override, 0x7e4);
ASSERT_OFFSET(PowerStateBlock, util_used, 0x7e8);
ASSERT_OFFSET(PowerStateBlock, floor_reference, 0x7fc);
ASSERT_OFFSET(PowerStateBlock, floor_bounds, 0x800);
ASSERT_OFFSET(PowerStateBlock, floor_scale, 0x808);
ASSERT_OFFSET(PowerStateBlock, floor_value, 0x810);
ASSERT_OFFSET(PowerStateBlock, floor, 0x818);
ASSERT_OFFSET(PowerStateBlock, floor_override, 0x81c);
ASSERT_OFFSET(PowerStateBlock, history_index, 0x838);
ASSERT_OFFSET(PowerStateBlock, history, 0x83c);
ASSERT_OFFSET(PowerStateBlock, limiter_engaged, 0x86c);
ASSERT_OFFSET(PowerStateBlock, limiter_sensors, 0x870);
ASSERT_OFFSET(PowerStateBlock, release_temperature, 0x878);
ASSERT_OFFSET(PowerStateBlock, reading_offset, 0x87c);
ASSERT_OFFSET(PowerStateBlock, thermal, 0x880);
ASSERT_OFFSET(PowerStateBlock, limiter_offsets, 0xa08);
ASSERT_OFFSET(PowerStateBlock, shortfall_limit, 0xb94);
ASSERT_OFFSET(PowerStateBlock, measured_frequency, 0xb98);
ASSERT_OFFSET(PowerStateBlock, last_change, 0xba0);
ASSERT_OFFSET(PowerStateBlock, state_time, 0xba8);
ASSERT_OFFSET(PowerStateBlock, window_enable, 0xc2c);
ASSERT_OFFSET(PowerStateBlock, window_count, 0xc30);
ASSERT_OFFSET(PowerStateBlock, window_no_limit, 0xc34);
ASSERT_OFFSET(PowerStateBlock, window_limit, 0xc38);
ASSERT_OFFSET(PowerStateBlock, window_host_no_limit, 0xc3c);
ASSERT_OFFSET(PowerStateBlock, window_chosen, 0xc40);
ASSERT_OFFSET(PowerStateBlock, window_filtered, 0xc44);
ASSERT_OFFSET(PowerStateBlock, window_alpha, 0xc48);
ASSERT_OFFSET(PowerStateBlock, window_gain, 0xc4c);
ASSERT_OFFSET(PowerStateBlock, window_max_periods, 0xc50);
ASSERT_OFFSET(PowerStateBlock, windows, 0xc58);
ASSERT_OFFSET(PowerStateBlock, window_stage, 0xcf8);
ASSERT_OFFSET(PowerStateBlock, soc_hot_sensors, 0xe1c);
ASSERT_OFFSET(PowerStateBlock, soc_hot_threshold, 0xe24);
ASSERT_OFFSET(PowerStateBlock, soc_hot_alarm, 0xe28);
ASSERT_OFFSET(PowerStateBlock, soc_hot_offsets, 0xf2c);
ASSERT_OFFSET(PowerStateBlock, sensors, 0x102c);
ASSERT_OFFSET(PowerStateBlock, alarm_levels, 0x152c);
ASSERT_OFFSET(PowerStateBlock, sensors_present, 0x162c);
ASSERT_OFFSET(PowerStateBlock, threshold_state, 0x163c);
ASSERT_OFFSET(PowerStateBlock, setups, 0x1640);
ASSERT_OFFSET(PowerStateBlock, fired_alarms, 0x3440);
ASSERT_OFFSET(PowerStateBlock, armed_alarms, 0x3540);
ASSERT_OFFSET(PowerStateBlock, wait_for_idle, 0x3640);
ASSERT_OFFSET(PowerStateBlock, estimator_changed, 0x3644);
ASSERT_OFFSET(PowerStateBlock, estimator_words, 0x3648);
ASSERT_OFFSET(PowerStateBlock, reference_counters, 0x3688);
ASSERT_OFFSET(PowerStateBlock, calibration, 0x36e8);
ASSERT_OFFSET(PowerStateBlock, calibration_f, 0x3718);
ASSERT_OFFSET(PowerStateBlock, calibration_g, 0x3720);
ASSERT_OFFSET(PowerStateBlock, estimator_mode, 0x3bf8);
ASSERT_OFFSET(PowerStateBlock, idle, 0x3c94);
ASSERT_OFFSET(PowerStateBlock, previous_period_start, 0x3c98);
ASSERT_OFFSET(PowerStateBlock, period_start, 0x3ca0);
ASSERT_OFFSET(PowerStateBlock, period_end, 0x3ca8);
ASSERT_OFFSET(PowerStateBlock, busy_start, 0x3cb0);
ASSERT_OFFSET(PowerStateBlock, idle_start, 0x3cb8);
ASSERT_OFFSET(PowerStateBlock, power_on_time, 0x3cc0);
ASSERT_OFFSET(PowerStateBlock, power_off_time, 0x3cc8);
ASSERT_OFFSET(PowerStateBlock, first_period_end, 0x3cd0);
ASSERT_OFFSET(PowerStateBlock, first_busy, 0x3cd8);
ASSERT_OFFSET(PowerStateBlock, busy_ticks, 0x3ce0);
ASSERT_OFFSET(PowerStateBlock, closing_length, 0x3ce4);
ASSERT_OFFSET(PowerStateBlock, energy_counters, 0x3ce8);
ASSERT_OFFSET(PowerStateBlock, second_counters, 0x3cec);
ASSERT_OFFSET(PowerStateBlock, first_busy_arm, 0x3cf0);
ASSERT_OFFSET(PowerStateBlock, dynamic_scale, 0x3cf4);
ASSERT_OFFSET(PowerStateBlock, leakage_scale, 0x3d14);
ASSERT_OFFSET(PowerStateBlock, recovery_word, 0x3d34);
ASSERT_OFFSET(PowerStateBlock, energy, 0x3d38);
ASSERT_OFFSET(PowerStateBlock, off_phase, 0x3d3c);
ASSERT_OFFSET(PowerStateBlock, off_phase_start, 0x3d40);
ASSERT_OFFSET(PowerStateBlock, power_ups, 0x3d48);
ASSERT_OFFSET(PowerStateBlock, energy_units, 0x3d4c);
ASSERT_OFFSET(PowerStateBlock, last_energy_sample, 0x3d54);
// The size check covers the reserved bytes at the end, which no offset assertion reaches:
// last_energy_sample ends at 0x3d5c, and 12 more bytes make 0x3d68.
ASSERT_SIZE(PowerStateBlock, 0x3d68);

}  // namespace grenn::abi
