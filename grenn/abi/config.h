// The configuration block: the host's settings, which the firmware copies at defined points, and
// a few words that the firmware writes back for the host. Values marked "ours" are this project's
// choice of place.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace grenn::abi {

/// The host's list of counter and register entries (RegisterListEntry has the same form).
struct PACKED CounterEntry {
  uint64_t control;       // bits 0-5 kind, 44-63 a register for direct entries
  uint64_t read;          // kind 1: how to read
  uint32_t counter_type;  // kind 0
  uint32_t latch;         // a latch or select register, 0 for none
  uint8_t reserved0[1];
  uint8_t width;  // bits 0-1: the value keeps 16 x this many bits
  uint8_t position;
  uint8_t reserved1[5];
};
ASSERT_OFFSET(CounterEntry, control, 0x0);
ASSERT_OFFSET(CounterEntry, read, 0x8);
ASSERT_OFFSET(CounterEntry, counter_type, 0x10);
ASSERT_OFFSET(CounterEntry, latch, 0x14);
ASSERT_OFFSET(CounterEntry, width, 0x19);
ASSERT_OFFSET(CounterEntry, position, 0x1a);
ASSERT_SIZE(CounterEntry, 0x20);

struct PACKED MaskedRegister {
  uint64_t mask;
  uint64_t value;
  uint32_t offset;
  uint8_t reserved0[4];
};
ASSERT_OFFSET(MaskedRegister, mask, 0x0);
ASSERT_OFFSET(MaskedRegister, value, 0x8);
ASSERT_OFFSET(MaskedRegister, offset, 0x10);
ASSERT_SIZE(MaskedRegister, 0x18);

struct PACKED CpmsParameters {
  uint32_t words[256];
  uint32_t count;
};
ASSERT_OFFSET(CpmsParameters, words, 0x0);
ASSERT_OFFSET(CpmsParameters, count, 0x400);
ASSERT_SIZE(CpmsParameters, 0x404);

struct PACKED WindowLimit {
  uint32_t limit;
  uint32_t threshold;
  uint32_t tau;
};
ASSERT_OFFSET(WindowLimit, limit, 0x0);
ASSERT_OFFSET(WindowLimit, threshold, 0x4);
ASSERT_OFFSET(WindowLimit, tau, 0x8);
ASSERT_SIZE(WindowLimit, 0xc);

inline constexpr unsigned kHostWindows = 4;

struct PACKED ConfigBlock {
  uint32_t trace_flags;  // bit n enables trace group n
  uint32_t stop_tests;   // bits 0-2 stop DM 0-2 periodically, bit 4 stop pending channels
  uint32_t refresh_a;    // register refresh chores of the progress check
  uint32_t mode_select;  // bits 0-2 units given a mode, 4-6 units given the first delay
  uint32_t option_word;
  uint32_t memory_requests;     // non-zero: vertex work asks the host even when it needs no more
  uint32_t exclusion;           // bit n: never stop DM n
  uint32_t compute_preemption;  // progress ticks between stops of all compute slots
  uint32_t fixed_off_time;      // microseconds
  uint32_t dump_request;
  uint32_t power_management;  // also the idle power-down enable
  uint8_t reserved0[8];
  uint32_t kept_setting_a;       // kept in the firmware's copy, not acted on
  uint32_t cpms_factor;          // also the power-measurement control word
  uint32_t shift_exponent;       // also the measurement-control field
  uint32_t arbitration_off;      // non-zero: the progress check runs no share arbitration pass
  uint32_t arbitration_program;  // ours: non-zero lets the share arbitration write registers
  uint32_t gating_explicit;      // also turns the priority hint off
  uint32_t gating_shares;
  uint32_t gating_groups;
  uint16_t gating_delay;  // also the reset upper field of the arbitration
  uint16_t gating_delay2;
  uint16_t gating_delay1;  // also the default upper field
  uint32_t register_trace;
  uint8_t reserved1[4];
  uint32_t window_input;  // written: the filtered input of the windowed limiter
  uint32_t stop_test_period;
  uint8_t reserved2[6];
  uint32_t sample_read;   // bytes, the host's read offset in the runtime sample ring
  uint32_t sample_write;  // bytes, the firmware's write offset
  CounterEntry entries[512];
  uint32_t entry_count;
  uint8_t reserved3[4];
  CpmsParameters cpms[18];
  uint32_t source_sampling;  // also the sampler-active word
  uint8_t reserved4[4];
  uint64_t previous_values;
  uint32_t previous_size;
  uint64_t staging;
  uint64_t sources;  // 1272-byte SourceDescriptor records
  uint32_t source_count;
  uint64_t ring_records;  // 56-byte SampleRingRecord records
  uint8_t reserved5[8];
  uint32_t long_idle_a;
  uint32_t long_idle_b;
  uint32_t window_no_limit;
  uint32_t cap_b;  // host cap, limiter code 7
  uint32_t cap_a;  // host cap, limiter code 6
  uint32_t window_override;
  uint32_t window_result_override;
  uint32_t host_maximum;
  uint32_t window_flag;
  uint32_t window_count;
  uint32_t window_tau;
  float window_integral_gain;
  float window_proportional_gain;
  uint32_t window_minimum;
  uint32_t window_output_tau;
  uint8_t reserved6[8];
  WindowLimit windows[4];
  uint8_t reserved7[4];
  uint32_t utilisation_target;
  uint32_t request_override;
  uint8_t reserved8[12];
  uint32_t util_tau;
  uint32_t util_tau_alternate;
  float util_integral_gain;
  float util_integral_gain_alternate;
  float util_proportional_gain;
  float util_proportional_gain_alternate;
  uint8_t util_alternate;
  uint8_t util_enables[7];  // one per value above, in order
  uint8_t reserved9[4];
  uint32_t floor_value;
  uint32_t floor_override;
  uint32_t thermal_flag;
  uint32_t thermal_target;
  uint32_t thermal_release;
  int32_t thermal_reading_offset;
  uint32_t thermal_proportional_offset;
  float thermal_proportional_gain;
  float thermal_integral_gain;
  float thermal_output_override;
  uint32_t thermal_result_override;
  uint32_t thermal_target_as_is;
  uint32_t power_flag;
  uint32_t power_target;
  float power_proportional_gain;
  float power_integral_gain;
  float power_output_override;
  uint32_t power_result_override;
  uint32_t estimator_words[16];
  uint8_t reserved10[96];
  uint64_t calibration_a;
  uint64_t calibration_b;
  uint64_t calibration_c;
  uint64_t calibration_d;
  uint64_t calibration_e;
  uint8_t reserved11[8];
  uint64_t calibration_f;
  uint64_t calibration_g;
  uint64_t gating_request;  // ours: the grouping request, a byte per gating unit
  uint32_t gating_mode;     // ours: the mode the progress check gives the selected units
  uint8_t reserved12[1220];
  uint64_t estimator_mode;
  uint8_t reserved13[88];
  uint32_t lowest_state;
  uint32_t shortfall_enable;
  uint64_t counter_select_enable;
  uint8_t counter_select[30];
  uint8_t reserved14[10];
  uint64_t counter_flags_b;
  uint64_t counter_flags_a;
  uint32_t version_announced;
  uint8_t reserved15[8196];
  uint32_t idle_clear;
  uint32_t barrier_retry;  // ours
  uint32_t ring_pass;      // 1 while a ring pass runs
  uint32_t awake;          // 1 while the coprocessor is awake
  uint32_t firmware_ready;
  uint32_t published_state;
  uint32_t sleep_word;
  uint32_t quantum;  // ours: the scheduler's quantum
  uint64_t energy;
  uint32_t kept_setting_b;  // kept in the firmware's copy, not acted on
  uint32_t reregister;      // non-zero: the unit operations are registered anew
  MaskedRegister masked[16];
  uint32_t masked_count;
  uint8_t reserved16[4];
  uint64_t config_words[2];
  uint32_t dm1_divisor;
  uint32_t dm0_divisor;
  uint32_t dm2_divisor;
  uint32_t time_slicing;    // ours: bit n lets DM n's running work give way to waiting work
  uint32_t idle_threshold;  // progress ticks
  uint32_t release_delay;   // milliseconds
  uint32_t long_idle_threshold;
  uint8_t snapshot[2204];   // written at every resume
  uint32_t update_counter;  // bit 0 while the controllers update, +2 per period
  uint32_t kept_setting_c;  // kept in the firmware's copy, not acted on
  uint32_t compute_limit;   // check periods a compute kick may run
  uint32_t kept_setting_d;  // kept in the firmware's copy, not acted on
  uint8_t reserved18[1064];
  uint8_t util_flag;
  uint8_t reserved19[239];
};
ASSERT_OFFSET(ConfigBlock, trace_flags, 0x0);
ASSERT_OFFSET(ConfigBlock, stop_tests, 0x4);
ASSERT_OFFSET(ConfigBlock, refresh_a, 0x8);
ASSERT_OFFSET(ConfigBlock, mode_select, 0xc);
ASSERT_OFFSET(ConfigBlock, option_word, 0x10);
ASSERT_OFFSET(ConfigBlock, memory_requests, 0x14);
ASSERT_OFFSET(ConfigBlock, exclusion, 0x18);
ASSERT_OFFSET(ConfigBlock, compute_preemption, 0x1c);
ASSERT_OFFSET(ConfigBlock, fixed_off_time, 0x20);
ASSERT_OFFSET(ConfigBlock, dump_request, 0x24);
ASSERT_OFFSET(ConfigBlock, power_management, 0x28);
ASSERT_OFFSET(ConfigBlock, kept_setting_a, 0x34);
ASSERT_OFFSET(ConfigBlock, cpms_factor, 0x38);
ASSERT_OFFSET(ConfigBlock, shift_exponent, 0x3c);
ASSERT_OFFSET(ConfigBlock, arbitration_off, 0x40);
ASSERT_OFFSET(ConfigBlock, arbitration_program, 0x44);
ASSERT_OFFSET(ConfigBlock, gating_explicit, 0x48);
ASSERT_OFFSET(ConfigBlock, gating_shares, 0x4c);
ASSERT_OFFSET(ConfigBlock, gating_groups, 0x50);
ASSERT_OFFSET(ConfigBlock, gating_delay, 0x54);
ASSERT_OFFSET(ConfigBlock, gating_delay2, 0x56);
ASSERT_OFFSET(ConfigBlock, gating_delay1, 0x58);
ASSERT_OFFSET(ConfigBlock, register_trace, 0x5a);
ASSERT_OFFSET(ConfigBlock, window_input, 0x62);
ASSERT_OFFSET(ConfigBlock, stop_test_period, 0x66);
ASSERT_OFFSET(ConfigBlock, sample_read, 0x70);
ASSERT_OFFSET(ConfigBlock, sample_write, 0x74);
ASSERT_OFFSET(ConfigBlock, entries, 0x78);
ASSERT_OFFSET(ConfigBlock, entry_count, 0x4078);
ASSERT_OFFSET(ConfigBlock, cpms, 0x4080);
ASSERT_OFFSET(ConfigBlock, source_sampling, 0x88c8);
ASSERT_OFFSET(ConfigBlock, previous_values, 0x88d0);
ASSERT_OFFSET(ConfigBlock, previous_size, 0x88d8);
ASSERT_OFFSET(ConfigBlock, staging, 0x88dc);
ASSERT_OFFSET(ConfigBlock, sources, 0x88e4);
ASSERT_OFFSET(ConfigBlock, source_count, 0x88ec);
ASSERT_OFFSET(ConfigBlock, ring_records, 0x88f0);
ASSERT_OFFSET(ConfigBlock, long_idle_a, 0x8900);
ASSERT_OFFSET(ConfigBlock, long_idle_b, 0x8904);
ASSERT_OFFSET(ConfigBlock, window_no_limit, 0x8908);
ASSERT_OFFSET(ConfigBlock, cap_b, 0x890c);
ASSERT_OFFSET(ConfigBlock, cap_a, 0x8910);
ASSERT_OFFSET(ConfigBlock, window_override, 0x8914);
ASSERT_OFFSET(ConfigBlock, window_result_override, 0x8918);
ASSERT_OFFSET(ConfigBlock, host_maximum, 0x891c);
ASSERT_OFFSET(ConfigBlock, window_flag, 0x8920);
ASSERT_OFFSET(ConfigBlock, window_count, 0x8924);
ASSERT_OFFSET(ConfigBlock, window_tau, 0x8928);
ASSERT_OFFSET(ConfigBlock, window_integral_gain, 0x892c);
ASSERT_OFFSET(ConfigBlock, window_proportional_gain, 0x8930);
ASSERT_OFFSET(ConfigBlock, window_minimum, 0x8934);
ASSERT_OFFSET(ConfigBlock, window_output_tau, 0x8938);
ASSERT_OFFSET(ConfigBlock, windows, 0x8944);
ASSERT_OFFSET(ConfigBlock, utilisation_target, 0x8978);
ASSERT_OFFSET(ConfigBlock, request_override, 0x897c);
ASSERT_OFFSET(ConfigBlock, util_tau, 0x898c);
ASSERT_OFFSET(ConfigBlock, util_tau_alternate, 0x8990);
ASSERT_OFFSET(ConfigBlock, util_integral_gain, 0x8994);
ASSERT_OFFSET(ConfigBlock, util_integral_gain_alternate, 0x8998);
ASSERT_OFFSET(ConfigBlock, util_proportional_gain, 0x899c);
ASSERT_OFFSET(ConfigBlock, util_proportional_gain_alternate, 0x89a0);
ASSERT_OFFSET(ConfigBlock, util_alternate, 0x89a4);
ASSERT_OFFSET(ConfigBlock, util_enables, 0x89a5);
ASSERT_OFFSET(ConfigBlock, floor_value, 0x89b0);
ASSERT_OFFSET(ConfigBlock, floor_override, 0x89b4);
ASSERT_OFFSET(ConfigBlock, thermal_flag, 0x89b8);
ASSERT_OFFSET(ConfigBlock, thermal_target, 0x89bc);
ASSERT_OFFSET(ConfigBlock, thermal_release, 0x89c0);
ASSERT_OFFSET(ConfigBlock, thermal_reading_offset, 0x89c4);
ASSERT_OFFSET(ConfigBlock, thermal_proportional_offset, 0x89c8);
ASSERT_OFFSET(ConfigBlock, thermal_proportional_gain, 0x89cc);
ASSERT_OFFSET(ConfigBlock, thermal_integral_gain, 0x89d0);
ASSERT_OFFSET(ConfigBlock, thermal_output_override, 0x89d4);
ASSERT_OFFSET(ConfigBlock, thermal_result_override, 0x89d8);
ASSERT_OFFSET(ConfigBlock, thermal_target_as_is, 0x89dc);
ASSERT_OFFSET(ConfigBlock, power_flag, 0x89e0);
ASSERT_OFFSET(ConfigBlock, power_target, 0x89e4);
ASSERT_OFFSET(ConfigBlock, power_proportional_gain, 0x89e8);
ASSERT_OFFSET(ConfigBlock, power_integral_gain, 0x89ec);
ASSERT_OFFSET(ConfigBlock, power_output_override, 0x89f0);
ASSERT_OFFSET(ConfigBlock, power_result_override, 0x89f4);
ASSERT_OFFSET(ConfigBlock, estimator_words, 0x89f8);
ASSERT_OFFSET(ConfigBlock, calibration_a, 0x8a98);
ASSERT_OFFSET(ConfigBlock, calibration_b, 0x8aa0);
ASSERT_OFFSET(ConfigBlock, calibration_c, 0x8aa8);
ASSERT_OFFSET(ConfigBlock, calibration_d, 0x8ab0);
ASSERT_OFFSET(ConfigBlock, calibration_e, 0x8ab8);
ASSERT_OFFSET(ConfigBlock, calibration_f, 0x8ac8);
ASSERT_OFFSET(ConfigBlock, calibration_g, 0x8ad0);
ASSERT_OFFSET(ConfigBlock, gating_request, 0x8ad8);
ASSERT_OFFSET(ConfigBlock, gating_mode, 0x8ae0);
ASSERT_OFFSET(ConfigBlock, estimator_mode, 0x8fa8);
ASSERT_OFFSET(ConfigBlock, lowest_state, 0x9008);
ASSERT_OFFSET(ConfigBlock, shortfall_enable, 0x900c);
ASSERT_OFFSET(ConfigBlock, counter_select_enable, 0x9010);
ASSERT_OFFSET(ConfigBlock, counter_select, 0x9018);
ASSERT_OFFSET(ConfigBlock, counter_flags_b, 0x9040);
ASSERT_OFFSET(ConfigBlock, counter_flags_a, 0x9048);
ASSERT_OFFSET(ConfigBlock, version_announced, 0x9050);
ASSERT_OFFSET(ConfigBlock, idle_clear, 0xb058);
ASSERT_OFFSET(ConfigBlock, barrier_retry, 0xb05c);
ASSERT_OFFSET(ConfigBlock, ring_pass, 0xb060);
ASSERT_OFFSET(ConfigBlock, awake, 0xb064);
ASSERT_OFFSET(ConfigBlock, firmware_ready, 0xb068);
ASSERT_OFFSET(ConfigBlock, published_state, 0xb06c);
ASSERT_OFFSET(ConfigBlock, sleep_word, 0xb070);
ASSERT_OFFSET(ConfigBlock, quantum, 0xb074);
ASSERT_OFFSET(ConfigBlock, energy, 0xb078);
ASSERT_OFFSET(ConfigBlock, kept_setting_b, 0xb080);
ASSERT_OFFSET(ConfigBlock, reregister, 0xb084);
ASSERT_OFFSET(ConfigBlock, masked, 0xb088);
ASSERT_OFFSET(ConfigBlock, masked_count, 0xb208);
ASSERT_OFFSET(ConfigBlock, config_words, 0xb210);
ASSERT_OFFSET(ConfigBlock, dm1_divisor, 0xb220);
ASSERT_OFFSET(ConfigBlock, dm0_divisor, 0xb224);
ASSERT_OFFSET(ConfigBlock, dm2_divisor, 0xb228);
ASSERT_OFFSET(ConfigBlock, time_slicing, 0xb22c);
ASSERT_OFFSET(ConfigBlock, idle_threshold, 0xb230);
ASSERT_OFFSET(ConfigBlock, release_delay, 0xb234);
ASSERT_OFFSET(ConfigBlock, long_idle_threshold, 0xb238);
ASSERT_OFFSET(ConfigBlock, snapshot, 0xb23c);
ASSERT_OFFSET(ConfigBlock, update_counter, 0xbad8);
ASSERT_OFFSET(ConfigBlock, kept_setting_c, 0xbadc);
ASSERT_OFFSET(ConfigBlock, compute_limit, 0xbae0);
ASSERT_OFFSET(ConfigBlock, kept_setting_d, 0xbae4);
ASSERT_OFFSET(ConfigBlock, util_flag, 0xbf10);
ASSERT_SIZE(ConfigBlock, 0xc000);

/// Summary words within the snapshot, by their offset in the block.
inline constexpr unsigned kSnapshotSummary = 0xbabc;

}  // namespace grenn::abi
