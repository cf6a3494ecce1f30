// The host's start-up records: the init record that the first word on endpoint 32 names, and the
// hardware record that describes this GPU. Values marked "ours" are this project's choice.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace grenn::abi {

struct PACKED InitRecord {
  uint64_t init_sequence;  // address of the GPU initialisation sequence (SequenceRecord)
  uint64_t opaque_a;       // copied, not interpreted
  uint64_t runtime_block;
  uint64_t config_block;
  uint64_t handoff;       // the host's handoff record (HostHandoff), not the translator's
  uint8_t opaque_b[120];  // copied, not interpreted
  uint64_t host_mapped;   // the low 32 bits must be non-zero
};
ASSERT_OFFSET(InitRecord, init_sequence, 0x0);
ASSERT_OFFSET(InitRecord, opaque_a, 0x8);
ASSERT_OFFSET(InitRecord, runtime_block, 0x10);
ASSERT_OFFSET(InitRecord, config_block, 0x18);
ASSERT_OFFSET(InitRecord, handoff, 0x20);
ASSERT_OFFSET(InitRecord, opaque_b, 0x28);
ASSERT_OFFSET(InitRecord, host_mapped, 0xa0);
ASSERT_SIZE(InitRecord, 0xa8);

/// A step of the host's GPU initialisation sequence, which ends at the first kEnd.
enum SequenceType : uint32_t { kEnd = 0, kWrite32 = 1, kWrite64 = 2, kWriteShifted = 3 };

struct PACKED SequenceRecord {
  uint64_t value;
  uint32_t offset;  // in the GPU's register window
  uint32_t shift;   // kWriteShifted writes value >> shift, the count taken modulo 64
  uint32_t type;    // a SequenceType
  uint32_t reserved;
};
ASSERT_OFFSET(SequenceRecord, value, 0x0);
ASSERT_OFFSET(SequenceRecord, offset, 0x8);
ASSERT_OFFSET(SequenceRecord, shift, 0xc);
ASSERT_OFFSET(SequenceRecord, type, 0x10);
ASSERT_SIZE(SequenceRecord, 0x18);

/// A block of registers that the host names: bytes 8-15 are its virtual address.
struct PACKED MemoryRegionSlot {
  uint64_t present;  // slots that are read only when present are skipped when 0
  uint64_t block;    // virtual address of the register block
  uint64_t word;
  uint8_t reserved0[8];
};
ASSERT_OFFSET(MemoryRegionSlot, present, 0x0);
ASSERT_OFFSET(MemoryRegionSlot, block, 0x8);
ASSERT_OFFSET(MemoryRegionSlot, word, 0x10);
ASSERT_SIZE(MemoryRegionSlot, 0x20);

inline constexpr unsigned kMemoryRegionSlots = 20;

/// Register blocks by slot; a PIO bank and a register-block type are the same number.
enum class Block : unsigned {
  kMurno = 0,
  kAlarmAcknowledge = 2,
  kGpu = 3,  // read through its address only: the GPU register window
  kPreInactive = 8,
  kSensors = 9,
  kSleepStatus = 10,  // also register bank 10 of the initialisation sequence
  kEventNumber = 12,
};

/// A row of a per-state table that keeps one word in 32 bytes.
struct PACKED PerStateRow {
  uint32_t value;
  uint8_t reserved0[28];
};
ASSERT_OFFSET(PerStateRow, value, 0x0);
ASSERT_SIZE(PerStateRow, 0x20);

inline constexpr unsigned kMaxStates = 16;  // entries of the per-state tables, state 0 included

struct PACKED HardwareRecord {
  uint8_t reserved0[56];
  uint64_t timestamp_area;  // first byte of the host's timestamp area (64 MiB less 8)
  uint8_t reserved1[32];
  uint64_t gpu_config_a[21];  // copied into GPU registers 0x12100-0x121a0
  uint8_t reserved2[24];
  uint64_t gpu_config_b[21];  // copied into GPU registers 0x13100-0x131a0
  uint8_t reserved3[8];
  MemoryRegionSlot regions[20];
  uint8_t reserved4[16];
  uint32_t power_enable_a;     // with power_enable_b: managed power, idle power-down
  uint32_t progress_tracking;  // publish stall states 1 and 2
  uint32_t power_enable_b;
  uint32_t emulated;  // release delay x10, no handshakes, sensors read 60 degrees
  uint8_t reserved5[4];
  uint32_t command_period;  // progress ticks between GPU commands 0x3f7377
  uint8_t reserved6[4];
  uint32_t notice_batching;  // 0: every completion notice is flushed at once
  uint8_t reserved7[8];
  uint32_t untracked_power;    // power state back to 0 after every power-down
  uint32_t check_period;       // progress ticks between checks
  uint32_t progress_interval;  // timebase ticks between progress ticks
  uint32_t idle_accounting_period;
  uint32_t power_tick_period;  // progress ticks between performance-state stress steps
  uint32_t sleep_integration;
  uint8_t reserved8[12];
  uint32_t bank10_word;         // copied into register bank 10, word 96
  uint32_t address_space_mode;  // ours: 1 or 2 set up the slot-select registers
  uint32_t cluster_option;      // ours: bit 0 fixed cluster set-up, bit 1, bit 2
  uint32_t extra_units;         // ours
  uint32_t clock_option;        // ours
  uint32_t cache_option;        // ours: the second cache option
  uint32_t variant;             // 2 selects the second interrupt set and fault mask
  uint32_t fatal_poll;          // a register poll that times out stops the firmware
  uint32_t pre_inactive;        // a power-off needs the pre-inactive handshake
  uint32_t coherency_option;    // ours
  uint32_t options;             // bit 0: no gating rebalance
  uint32_t counter_period;
  uint32_t low_power_option;  // ours
  uint8_t reserved9[24];
  uint32_t extra_cache_word;
  uint8_t reserved10[4];
  uint32_t divider_option;     // ours
  uint32_t timer_option;       // ours
  uint32_t scheduling_option;  // ours: the word S of the scheduling registers
  uint32_t leak_check;         // ours: parameter-buffer leaks stop the firmware
  uint32_t slot_options;       // ours: bit n, DM n uses slot 0 only
  uint8_t reserved11[16];
  uint32_t secure_flush;          // flush-queue entries go through the guarded service
  uint32_t slot_masks[3];         // ours: preferred and free slots of DM 0, 1, 2 (0: all)
  uint32_t reference_counters;    // ours: keep the two PIO bank 0 counters across a quiesce
  uint64_t fallback_temperature;  // ours: first fallback temperature register (0: none)
  uint32_t fallback_stride;       // ours
  uint32_t fallback_span;         // ours: bytes covered by the fallback registers
  uint8_t reserved12[24];
  uint64_t scheduling_copy;
  uint32_t pipe_count;
  uint32_t state_count;  // N: performance states 1..N
  uint8_t reserved13[4];
  uint32_t frequencies[16];  // MHz by state, 0 for off
  PerStateRow x_rows[16];    // the estimator's first value by state
  PerStateRow y_rows[16];    // its second value
  float k_factors[16];
  float m_factors[16];
  uint8_t reserved14[64];
  uint32_t budgets[16];  // entry 0 is 0, never decreasing
  uint8_t reserved15[64];
  uint32_t model_threshold;  // states whose x is below it use the two-part model
  uint8_t reserved16[24];
  uint32_t wake_bit23;   // set bit 23 of the control block's register at wake
  uint64_t time_offset;  // added to the timebase to give host time
  uint8_t reserved17[36];
};
ASSERT_OFFSET(HardwareRecord, timestamp_area, 0x38);
ASSERT_OFFSET(HardwareRecord, gpu_config_a, 0x60);
ASSERT_OFFSET(HardwareRecord, gpu_config_b, 0x120);
ASSERT_OFFSET(HardwareRecord, regions, 0x1d0);
ASSERT_OFFSET(HardwareRecord, power_enable_a, 0x460);
ASSERT_OFFSET(HardwareRecord, progress_tracking, 0x464);
ASSERT_OFFSET(HardwareRecord, power_enable_b, 0x468);
ASSERT_OFFSET(HardwareRecord, emulated, 0x46c);
ASSERT_OFFSET(HardwareRecord, command_period, 0x474);
ASSERT_OFFSET(HardwareRecord, notice_batching, 0x47c);
ASSERT_OFFSET(HardwareRecord, untracked_power, 0x488);
ASSERT_OFFSET(HardwareRecord, check_period, 0x48c);
ASSERT_OFFSET(HardwareRecord, progress_interval, 0x490);
ASSERT_OFFSET(HardwareRecord, idle_accounting_period, 0x494);
ASSERT_OFFSET(HardwareRecord, power_tick_period, 0x498);
ASSERT_OFFSET(HardwareRecord, sleep_integration, 0x49c);
ASSERT_OFFSET(HardwareRecord, bank10_word, 0x4ac);
ASSERT_OFFSET(HardwareRecord, address_space_mode, 0x4b0);
ASSERT_OFFSET(HardwareRecord, cluster_option, 0x4b4);
ASSERT_OFFSET(HardwareRecord, extra_units, 0x4b8);
ASSERT_OFFSET(HardwareRecord, clock_option, 0x4bc);
ASSERT_OFFSET(HardwareRecord, cache_option, 0x4c0);
ASSERT_OFFSET(HardwareRecord, variant, 0x4c4);
ASSERT_OFFSET(HardwareRecord, fatal_poll, 0x4c8);
ASSERT_OFFSET(HardwareRecord, pre_inactive, 0x4cc);
ASSERT_OFFSET(HardwareRecord, coherency_option, 0x4d0);
ASSERT_OFFSET(HardwareRecord, options, 0x4d4);
ASSERT_OFFSET(HardwareRecord, counter_period, 0x4d8);
ASSERT_OFFSET(HardwareRecord, low_power_option, 0x4dc);
ASSERT_OFFSET(HardwareRecord, extra_cache_word, 0x4f8);
ASSERT_OFFSET(HardwareRecord, divider_option, 0x500);
ASSERT_OFFSET(HardwareRecord, timer_option, 0x504);
ASSERT_OFFSET(HardwareRecord, scheduling_option, 0x508);
ASSERT_OFFSET(HardwareRecord, leak_check, 0x50c);
ASSERT_OFFSET(HardwareRecord, slot_options, 0x510);
ASSERT_OFFSET(HardwareRecord, secure_flush, 0x524);
ASSERT_OFFSET(HardwareRecord, slot_masks, 0x528);
ASSERT_OFFSET(HardwareRecord, reference_counters, 0x534);
ASSERT_OFFSET(HardwareRecord, fallback_temperature, 0x538);
ASSERT_OFFSET(HardwareRecord, fallback_stride, 0x540);
ASSERT_OFFSET(HardwareRecord, fallback_span, 0x544);
ASSERT_OFFSET(HardwareRecord, scheduling_copy, 0x560);
ASSERT_OFFSET(HardwareRecord, pipe_count, 0x568);
ASSERT_OFFSET(HardwareRecord, state_count, 0x56c);
ASSERT_OFFSET(HardwareRecord, frequencies, 0x574);
ASSERT_OFFSET(HardwareRecord, x_rows, 0x5b4);
ASSERT_OFFSET(HardwareRecord, y_rows, 0x7b4);
ASSERT_OFFSET(HardwareRecord, k_factors, 0x9b4);
ASSERT_OFFSET(HardwareRecord, m_factors, 0x9f4);
ASSERT_OFFSET(HardwareRecord, budgets, 0xa74);
ASSERT_OFFSET(HardwareRecord, model_threshold, 0xaf4);
ASSERT_OFFSET(HardwareRecord, wake_bit23, 0xb10);
ASSERT_OFFSET(HardwareRecord, time_offset, 0xb14);
ASSERT_SIZE(HardwareRecord, 0xb40);

}  // namespace grenn::abi
