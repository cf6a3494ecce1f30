// The runtime block: the host-shared record that holds the rings, the unit status blocks and the
// scheduler's area. The host allocates it and names it in the init record.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace grenn::abi {

/// Where a ring's control record and its first record are.
struct PACKED RingDescriptor {
  uint64_t control;
  uint64_t records;
};
ASSERT_OFFSET(RingDescriptor, control, 0x0);
ASSERT_OFFSET(RingDescriptor, records, 0x8);
ASSERT_SIZE(RingDescriptor, 0x10);

inline constexpr unsigned kSubmissionRings = 12;  // ring 3 x group + DM
inline constexpr unsigned kControlRing = 12;
inline constexpr unsigned kPriorityGroups = 4;

/// One entry of the host's register list, applied at power-on.
struct PACKED RegisterListEntry {
  uint64_t control;  // bits 0-5 kind, 6-23 target word index, 24-43 companion offset
  uint32_t value;
  uint32_t mask;
  uint32_t companion_value;
  uint32_t trigger;  // offset of a trigger register, 0 for none
  uint8_t reserved0[1];
  uint8_t companions;  // 1-4 companion writes
  uint8_t position;    // output position of a counter entry
  uint8_t reserved1[5];
};
ASSERT_OFFSET(RegisterListEntry, control, 0x0);
ASSERT_OFFSET(RegisterListEntry, value, 0x8);
ASSERT_OFFSET(RegisterListEntry, mask, 0xc);
ASSERT_OFFSET(RegisterListEntry, companion_value, 0x10);
ASSERT_OFFSET(RegisterListEntry, trigger, 0x14);
ASSERT_OFFSET(RegisterListEntry, companions, 0x19);
ASSERT_OFFSET(RegisterListEntry, position, 0x1a);
ASSERT_SIZE(RegisterListEntry, 0x20);

inline constexpr unsigned kRegisterListEntries = 224;
inline constexpr unsigned kCpmsRecords = 18;
inline constexpr unsigned kCpmsParameterWords = 256;
/// Capture options 2, bit 1: the host keeps its own register list, and no firmware capture runs.
inline constexpr uint8_t kCaptureHostList = 2;

/// A CPMS unit's set-up; record 0 is the one that is armed and drained.
struct PACKED CpmsRecord {
  uint8_t drain_pending;
  uint8_t id_low;
  uint16_t id_high;
  uint32_t buffer_size;
  uint64_t buffer;
  uint64_t results[2];
  uint64_t controls[2];
  uint32_t parameters[256];
  uint32_t parameter_count;  // also the number of trigger counters in runtime-block capture
  uint8_t reserved0[4];
};
ASSERT_OFFSET(CpmsRecord, drain_pending, 0x0);
ASSERT_OFFSET(CpmsRecord, id_low, 0x1);
ASSERT_OFFSET(CpmsRecord, id_high, 0x2);
ASSERT_OFFSET(CpmsRecord, buffer_size, 0x4);
ASSERT_OFFSET(CpmsRecord, buffer, 0x8);
ASSERT_OFFSET(CpmsRecord, results, 0x10);
ASSERT_OFFSET(CpmsRecord, controls, 0x20);
ASSERT_OFFSET(CpmsRecord, parameters, 0x30);
ASSERT_OFFSET(CpmsRecord, parameter_count, 0x430);
ASSERT_SIZE(CpmsRecord, 0x438);

struct PACKED RuntimeBlock {
  RingDescriptor rings[13];
  uint64_t event_ring_control;
  uint64_t event_records;      // 256 records of 56 bytes
  uint64_t log_ring_controls;  // six ring control records, one per log context
  uint64_t log_descriptors;    // 56 bytes each, 256 per context
  uint64_t trace_ring_control;
  uint64_t trace_records;  // 512 records of 56 bytes
  uint64_t statistics_control;
  uint64_t statistics_records;  // 256 records of 48 bytes
  uint8_t reserved0[80];
  uint8_t init_words[16];   // stored by control message 20
  uint64_t unit_status[3];  // by DM
  uint64_t power_state_block;
  uint64_t quiesce_block;
  uint64_t utilisation_record;  // survives firmware restarts
  uint8_t reserved1[8];
  uint64_t hardware_record;
  uint64_t log_payloads;  // 216 bytes each, 256 per context
  uint64_t resource_table;
  uint64_t range_slots;
  uint64_t range_uses;
  uint32_t log_sequences[6];
  uint32_t log_messages[6];
  uint8_t reserved2[20];
  uint64_t pb_registers;         // low 40 bits go to GPU register 0x10218
  uint64_t pb_descriptor_table;  // 16 bytes per descriptor slot
  uint8_t reserved3[20];
  uint64_t sample_ring;
  uint32_t sample_ring_size;  // bytes, a multiple of 8
  uint8_t capture_active;
  uint8_t capture_mode;
  uint8_t capture_options;
  uint8_t capture_options2;
  uint32_t sampling_period;
  uint8_t reserved4[4];
  RegisterListEntry register_list[224];
  uint32_t register_list_count;
  uint32_t register_list_applied;  // also the number of counter entries of a software sample
  uint64_t scratch;
  uint32_t scratch_size;
  uint8_t reserved5[4];
  CpmsRecord cpms[18];
  uint32_t capture_paused;  // set by the background pause, cleared by control message 9
  uint8_t reserved6[4];
  uint32_t murno_words[7];  // Murno 0x14040-0x14058 while Murno sleeps
  uint8_t reserved7[4];
  uint32_t process_weight;     // scheduler area from here
  uint32_t scheduler_changed;  // also set after every performance-state request
  uint64_t priority_blocked[2];
  uint32_t hold_request;
  uint32_t initialised;      // kSchedulerInitialised once set up
  uint32_t in_flight[3];     // by DM
  uint64_t per_priority[9];  // four u16 counters each, lane p for priority p
  uint32_t special_in_flight[3];
  uint32_t subqueue_toggle;
  uint64_t subqueue_masks[6];  // a 128-bit channel mask per DM 2 sub-queue
  uint8_t reserved8[4];
  uint8_t histogram_enable;  // bit n: DM n
  uint32_t histograms[18];   // six bins per DM
  uint8_t reserved9[7];
};
ASSERT_OFFSET(RuntimeBlock, rings, 0x0);
ASSERT_OFFSET(RuntimeBlock, event_ring_control, 0xd0);
ASSERT_OFFSET(RuntimeBlock, event_records, 0xd8);
ASSERT_OFFSET(RuntimeBlock, log_ring_controls, 0xe0);
ASSERT_OFFSET(RuntimeBlock, log_descriptors, 0xe8);
ASSERT_OFFSET(RuntimeBlock, trace_ring_control, 0xf0);
ASSERT_OFFSET(RuntimeBlock, trace_records, 0xf8);
ASSERT_OFFSET(RuntimeBlock, statistics_control, 0x100);
ASSERT_OFFSET(RuntimeBlock, statistics_records, 0x108);
ASSERT_OFFSET(RuntimeBlock, init_words, 0x160);
ASSERT_OFFSET(RuntimeBlock, unit_status, 0x170);
ASSERT_OFFSET(RuntimeBlock, power_state_block, 0x188);
ASSERT_OFFSET(RuntimeBlock, quiesce_block, 0x190);
ASSERT_OFFSET(RuntimeBlock, utilisation_record, 0x198);
ASSERT_OFFSET(RuntimeBlock, hardware_record, 0x1a8);
ASSERT_OFFSET(RuntimeBlock, log_payloads, 0x1b0);
ASSERT_OFFSET(RuntimeBlock, resource_table, 0x1b8);
ASSERT_OFFSET(RuntimeBlock, range_slots, 0x1c0);
ASSERT_OFFSET(RuntimeBlock, range_uses, 0x1c8);
ASSERT_OFFSET(RuntimeBlock, log_sequences, 0x1d0);
ASSERT_OFFSET(RuntimeBlock, log_messages, 0x1e8);
ASSERT_OFFSET(RuntimeBlock, pb_registers, 0x214);
ASSERT_OFFSET(RuntimeBlock, pb_descriptor_table, 0x21c);
ASSERT_OFFSET(RuntimeBlock, sample_ring, 0x238);
ASSERT_OFFSET(RuntimeBlock, sample_ring_size, 0x240);
ASSERT_OFFSET(RuntimeBlock, capture_active, 0x244);
ASSERT_OFFSET(RuntimeBlock, capture_mode, 0x245);
ASSERT_OFFSET(RuntimeBlock, capture_options, 0x246);
ASSERT_OFFSET(RuntimeBlock, capture_options2, 0x247);
ASSERT_OFFSET(RuntimeBlock, sampling_period, 0x248);
ASSERT_OFFSET(RuntimeBlock, register_list, 0x250);
ASSERT_OFFSET(RuntimeBlock, register_list_count, 0x1e50);
ASSERT_OFFSET(RuntimeBlock, register_list_applied, 0x1e54);
ASSERT_OFFSET(RuntimeBlock, scratch, 0x1e58);
ASSERT_OFFSET(RuntimeBlock, scratch_size, 0x1e60);
ASSERT_OFFSET(RuntimeBlock, cpms, 0x1e68);
ASSERT_OFFSET(RuntimeBlock, capture_paused, 0x6a58);
ASSERT_OFFSET(RuntimeBlock, murno_words, 0x6a60);
ASSERT_OFFSET(RuntimeBlock, process_weight, 0x6a80);
ASSERT_OFFSET(RuntimeBlock, scheduler_changed, 0x6a84);
ASSERT_OFFSET(RuntimeBlock, priority_blocked, 0x6a88);
ASSERT_OFFSET(RuntimeBlock, hold_request, 0x6a98);
ASSERT_OFFSET(RuntimeBlock, initialised, 0x6a9c);
ASSERT_OFFSET(RuntimeBlock, in_flight, 0x6aa0);
ASSERT_OFFSET(RuntimeBlock, per_priority, 0x6aac);
ASSERT_OFFSET(RuntimeBlock, special_in_flight, 0x6af4);
ASSERT_OFFSET(RuntimeBlock, subqueue_toggle, 0x6b00);
ASSERT_OFFSET(RuntimeBlock, subqueue_masks, 0x6b04);
ASSERT_OFFSET(RuntimeBlock, histogram_enable, 0x6b38);
ASSERT_OFFSET(RuntimeBlock, histograms, 0x6b39);
ASSERT_SIZE(RuntimeBlock, 0x6b88);

inline constexpr uint32_t kSchedulerInitialised = 0xabcdabcd;

/// Indexes into `per_priority`: a row of three words per DM, of which DM 0 and DM 1 use the first
/// and DM 2 one per sub-queue.
inline constexpr unsigned kPriorityWordOfDm[3] = {0, 3, 6};
inline constexpr unsigned kPriorityWords = 9;

}  // namespace grenn::abi
