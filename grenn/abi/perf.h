// Performance-counter sources and their sample rings, as the host describes them in the
// configuration block. Source 0 is sampled by the firmware, the others are hardware engines.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace grenn::abi {

/// Register offsets are into the GPU register window; 0 means none where that is allowed.
struct PACKED SourceDescriptor {
  uint8_t reserved0[16];
  uint32_t ring_count;
  uint32_t first_ring;
  uint32_t stop_register;  // cleared when the engine stops
  uint8_t reserved1[16];
  uint32_t ring_select;
  uint32_t running;
  uint32_t status;
  // Counter select n sits at first_select + 4 * n, so a first_select of 0x1000 puts select 3 at
  // 0x100c. The selects array below holds 256 values, so select_count must not exceed 256.
  uint32_t first_select;  // counter-select registers, 4 bytes apart
  uint32_t format;
  uint32_t base;
  uint32_t end;
  uint32_t read_pointers[2];
  uint32_t write_pointer;
  uint32_t limit_b;
  uint32_t limit_a;
  // These eight registers are 32 bits wide but 8 bytes apart, unlike the counter selects: with
  // trigger_block at 0x2000, register 3 is at 0x2018, not 0x200c.
  uint32_t trigger_block;  // u32 registers at +0, +8 ... +56
  uint32_t trigger_status;
  uint32_t enable_register;
  uint32_t enable_bit;
  uint32_t tag_registers[3];  // by kick kind
  uint8_t reserved2[3];
  uint8_t shared_tag;  // non-zero: one tag register for all slots
  uint8_t reserved3[4];
  uint64_t status_busy;
  uint64_t address_mask;
  uint64_t limit_bits;
  uint64_t trigger_busy;
  uint64_t kick_start_busy;
  uint64_t trigger_enable;
  uint64_t restart_value;
  uint32_t ring_select_shift;
  uint8_t reserved4[20];
  uint32_t valid;
  uint32_t options;  // SourceOption bits
  // The number has no unit of its own; the kPeriodMicroseconds and kPeriodTicks bits in options
  // give it one, so a change of unit must update both words together.
  uint32_t period;
  uint32_t extended;  // bit 0: append extended counter blocks
  uint32_t selects[256];
  uint32_t select_count;
  uint32_t periodic;
  uint32_t buffer_size;
  uint8_t reserved5[4];
  uint64_t buffer;
};
// The host fills this record by the same offsets, so a new field has to come out of reserved
// bytes. Reserved arrays have no assertion of their own: a wrong length shows up at the next named
// field.
ASSERT_OFFSET(SourceDescriptor, ring_count, 0x10);
ASSERT_OFFSET(SourceDescriptor, first_ring, 0x14);
ASSERT_OFFSET(SourceDescriptor, stop_register, 0x18);
ASSERT_OFFSET(SourceDescriptor, ring_select, 0x2c);
ASSERT_OFFSET(SourceDescriptor, running, 0x30);
ASSERT_OFFSET(SourceDescriptor, status, 0x34);
ASSERT_OFFSET(SourceDescriptor, first_select, 0x38);
ASSERT_OFFSET(SourceDescriptor, format, 0x3c);
ASSERT_OFFSET(SourceDescriptor, base, 0x40);
ASSERT_OFFSET(SourceDescriptor, end, 0x44);
ASSERT_OFFSET(SourceDescriptor, read_pointers, 0x48);
ASSERT_OFFSET(SourceDescriptor, write_pointer, 0x50);
ASSERT_OFFSET(SourceDescriptor, limit_b, 0x54);
ASSERT_OFFSET(SourceDescriptor, limit_a, 0x58);
ASSERT_OFFSET(SourceDescriptor, trigger_block, 0x5c);
ASSERT_OFFSET(SourceDescriptor, trigger_status, 0x60);
ASSERT_OFFSET(SourceDescriptor, enable_register, 0x64);
ASSERT_OFFSET(SourceDescriptor, enable_bit, 0x68);
ASSERT_OFFSET(SourceDescriptor, tag_registers, 0x6c);
ASSERT_OFFSET(SourceDescriptor, shared_tag, 0x7b);
ASSERT_OFFSET(SourceDescriptor, status_busy, 0x80);
ASSERT_OFFSET(SourceDescriptor, address_mask, 0x88);
ASSERT_OFFSET(SourceDescriptor, limit_bits, 0x90);
ASSERT_OFFSET(SourceDescriptor, trigger_busy, 0x98);
ASSERT_OFFSET(SourceDescriptor, kick_start_busy, 0xa0);
ASSERT_OFFSET(SourceDescriptor, trigger_enable, 0xa8);
ASSERT_OFFSET(SourceDescriptor, restart_value, 0xb0);
ASSERT_OFFSET(SourceDescriptor, ring_select_shift, 0xb8);
ASSERT_OFFSET(SourceDescriptor, valid, 0xd0);
ASSERT_OFFSET(SourceDescriptor, options, 0xd4);
ASSERT_OFFSET(SourceDescriptor, period, 0xd8);
ASSERT_OFFSET(SourceDescriptor, extended, 0xdc);
ASSERT_OFFSET(SourceDescriptor, selects, 0xe0);
ASSERT_OFFSET(SourceDescriptor, select_count, 0x4e0);
ASSERT_OFFSET(SourceDescriptor, periodic, 0x4e4);
ASSERT_OFFSET(SourceDescriptor, buffer_size, 0x4e8);
ASSERT_OFFSET(SourceDescriptor, buffer, 0x4f0);
ASSERT_SIZE(SourceDescriptor, 0x4f8);

// The values are a mask, to be tested bit by bit. Bit 2 has no name here, so a period in ticks
// with tagged kicks is 8 + 16 = 24.
enum SourceOption : uint32_t {
  kPeriodMicroseconds = 1u << 0,
  kSampleAtKicks = 1u << 1,
  kPeriodTicks = 1u << 3,
  kTagKicks = 1u << 4,
};

// Addresses and limits are 64-bit values here, while the like-named fields of SourceDescriptor are
// 32-bit register offsets. The format's high part lies at the lower address, so a plain
// little-endian load does not join it: high 0x1234 and low 0x56 would load as 0x561234.
struct PACKED SampleRingRecord {
  uint8_t reserved0[4];
  uint16_t format_high;
  uint8_t format_low;
  uint8_t reserved1[1];
  uint32_t size;
  uint8_t reserved2[4];
  uint64_t base;
  uint64_t write_pointer;  // saved at a stop
  uint64_t read_pointer;
  uint64_t limit_a;
  uint64_t limit_b;
};
ASSERT_OFFSET(SampleRingRecord, format_high, 0x4);
ASSERT_OFFSET(SampleRingRecord, format_low, 0x6);
ASSERT_OFFSET(SampleRingRecord, size, 0x8);
ASSERT_OFFSET(SampleRingRecord, base, 0x10);
ASSERT_OFFSET(SampleRingRecord, write_pointer, 0x18);
ASSERT_OFFSET(SampleRingRecord, read_pointer, 0x20);
ASSERT_OFFSET(SampleRingRecord, limit_a, 0x28);
ASSERT_OFFSET(SampleRingRecord, limit_b, 0x30);
ASSERT_SIZE(SampleRingRecord, 0x38);

// The four markers share their top 16 bits, so those alone do not tell them apart. The runtime and
// extended headers also share the low 16 bits and differ in bits 16-47, all ones against all
// zeros.
inline constexpr uint64_t kSampleHeader = 0xfeed000000000000;
inline constexpr uint64_t kRuntimeSampleHeader = 0xfeedffffffffc003;
inline constexpr uint64_t kExtendedBlockHeader = 0xfeed00000000c003;
inline constexpr uint64_t kSamplerMarker = 0xfeedcba987654321;

// Numbering starts at 1, so a zeroed reason word matches none of these.
enum SampleReason : uint32_t { kSampleKickStart = 1, kSampleKickEnd = 2, kSamplePeriodic = 3 };

}  // namespace grenn::abi
