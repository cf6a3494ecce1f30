// The control streams: the SKU commands that the host driver writes for every kick. Type numbers,
// encodings and record sizes are the contract with the host; a record starts with a 32-bit word
// whose bits 0-5 are its type, and records lie back to back on 4-byte boundaries.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace grenn::abi {

// Lays out the command records byte for byte as packed structs; there is no logic here. A reader
// takes the type from a record's first word, views the bytes as the matching struct and steps on
// by that record's size to the next word. Vertex, pixel, direct pixel and compute work each have a
// kick and a finish: the kicks carry register values and memory ranges, the finishes a stamp and
// completion checks. Many 64-bit fields are addresses of further data, not the data itself. The
// offset and size assertions pin the layout shared with the host, so a moved field fails there and
// not at run time.
enum class Sku : uint32_t {
  kWait = 1,
  kSignal = 3,
  kRegWrite8 = 4,
  kRegWrite32 = 5,
  kRegWrite64 = 6,
  // The unsupported types keep their numbers, so the values after them stay as the host writes
  // them.
  kRegWriteStream = 7,  // not supported
  kRegRead8 = 8,
  kRegRead32 = 9,
  kRegRead64 = 10,
  kRegPoll32 = 11,
  kRegPoll64 = 12,
  kJump = 13,  // not supported
  kMemWrite32 = 14,
  kMemWrite64 = 15,
  kMemRead32 = 16,
  kMemRead64 = 17,
  // 18 to 20 have no enumerator, and neither have 0, 2 and 40. The six type bits can still hold
  // them, so a switch over the type can meet a value that is not listed here.
  kSetCondition = 21,
  kAlu = 22,
  kAddImmediate = 23,
  kRetire = 24,
  kTimestamp = 25,
  kTraceEvent = 26,
  kParameterBufferBind = 27,
  kCall = 28,    // not supported
  kReturn = 29,  // not supported
  kBranch = 30,
  kPerfCounterSample = 31,
  kRenderSetup = 32,
  kRegBlockCopy = 33,
  kKickVertex = 34,
  kFinishVertex = 35,
  kKickPixel = 36,
  kFinishPixel = 37,
  kKickPixelDirect = 38,
  kFinishPixelDirect = 39,
  // In all four pairs the finish is the kick's number plus one, but the compute pair starts at 41,
  // not 40, so the pairs do not follow each other without a gap.
  kKickCompute = 41,
  kFinishCompute = 42,
};

// The bits above the type carry flags of the command, so the word has to be masked before it is
// compared with a Sku value. A timestamp word of 0x80000019 has bit 31 set, and 0x80000019 & 0x3f
// gives 25, kTimestamp.
inline constexpr uint32_t kSkuTypeMask = 0x3f;
/// A source selector of 2 takes an immediate operand after the command word.
inline constexpr uint32_t kSelectImmediate = 2;

/// Record sizes of the kick and finish commands.
inline constexpr uint32_t kKickVertexBytes = 380;
// Each size appears twice, here in decimal and in the ASSERT_SIZE of its struct in hex: 116 is
// 0x74. A change of layout has to change both, or a walk by these sizes lands in the middle of a
// record. They are all multiples of 4, which keeps the next word on its boundary.
inline constexpr uint32_t kFinishVertexBytes = 116;
inline constexpr uint32_t kKickPixelBytes = 404;
inline constexpr uint32_t kFinishPixelBytes = 156;
inline constexpr uint32_t kKickPixelDirectBytes = 356;
inline constexpr uint32_t kFinishPixelDirectBytes = 100;
inline constexpr uint32_t kKickComputeBytes = 340;
inline constexpr uint32_t kFinishComputeBytes = 100;
inline constexpr uint32_t kTimestampBytes = 52;
inline constexpr uint32_t kTraceEventBytes = 36;
inline constexpr uint32_t kPerfCounterSampleBytes = 20;

/// A kick's memory ranges.
struct PACKED RangeEntry {
  uint64_t address;
  // The byte length is this times 128 and needs 64-bit arithmetic: 0x2000000 units are already 4
  // GiB, which wraps to 0 in 32 bits.
  uint32_t length;  // 128-byte units
  uint8_t resource;
  uint8_t reserved0[1];
  uint16_t shift;
};
ASSERT_OFFSET(RangeEntry, address, 0x0);
ASSERT_OFFSET(RangeEntry, length, 0x8);
ASSERT_OFFSET(RangeEntry, resource, 0xc);
ASSERT_OFFSET(RangeEntry, shift, 0xe);
ASSERT_SIZE(RangeEntry, 0x10);

// Embedded whole in each kick, so it takes 0x104 bytes however few entries are in use. The count
// lies behind the array, at 16 * 16 = 0x100, and the array can back a count of 16 at most.
struct PACKED RangeList {
  RangeEntry entries[16];
  uint32_t count;
};
ASSERT_OFFSET(RangeList, entries, 0x0);
ASSERT_OFFSET(RangeList, count, 0x100);
ASSERT_SIZE(RangeList, 0x104);

// The one-word type puts the 64-bit fields that follow at offsets such as 0x4 and 0xc, which are
// multiples of 4 but not of 8. The struct must stay packed, because natural alignment would insert
// padding and shift every later field.
struct PACKED KickVertex {
  uint32_t word;
  // An address, as 8 bytes cannot hold the values: 11 u32 are 44 bytes of memory behind it, and
  // the 22 u64 of the next field are 176.
  uint64_t words32;       // 11 u32 register values
  uint64_t words64;       // 22 u64 register values
  uint64_t counters;      // u32 at 0 to the slot entry, u32 at 24 counts kicks
  uint64_t resume;        // u32 at 32 done, u64 at 24 resume address, u32 at 44
  // The stride equals the size of VertexSlot, 0x18, so slot 1 starts 24 bytes into the table. The
  // pixel and compute tables have strides of their own, 40 and 32 bytes.
  uint64_t slot_table;    // 24-byte entries
  uint64_t context;       // context number at byte 48
  // The high half comes before the low one with a reserved word between them, so the pair cannot
  // be loaded as one 64-bit value.
  uint32_t control_high;  // the address space
  uint8_t reserved0[4];
  uint32_t control_low;
  uint32_t pbid;
  uint32_t empty;
  uint8_t reserved1[4];
  uint32_t trace_value;
  uint8_t reserved2[4];
  uint64_t resume_pending;  // a u32
  uint8_t reserved3[16];
  uint32_t kick_id;
  uint8_t reserved4[4];
  RangeList ranges;
  uint8_t reserved5[4];
};
ASSERT_OFFSET(KickVertex, word, 0x0);
ASSERT_OFFSET(KickVertex, words32, 0x4);
ASSERT_OFFSET(KickVertex, words64, 0xc);
ASSERT_OFFSET(KickVertex, counters, 0x14);
ASSERT_OFFSET(KickVertex, resume, 0x1c);
ASSERT_OFFSET(KickVertex, slot_table, 0x24);
ASSERT_OFFSET(KickVertex, context, 0x2c);
ASSERT_OFFSET(KickVertex, control_high, 0x34);
ASSERT_OFFSET(KickVertex, control_low, 0x3c);
ASSERT_OFFSET(KickVertex, pbid, 0x40);
ASSERT_OFFSET(KickVertex, empty, 0x44);
ASSERT_OFFSET(KickVertex, trace_value, 0x4c);
ASSERT_OFFSET(KickVertex, resume_pending, 0x54);
ASSERT_OFFSET(KickVertex, kick_id, 0x6c);
ASSERT_OFFSET(KickVertex, ranges, 0x74);
ASSERT_SIZE(KickVertex, 0x17c);

struct PACKED FinishVertex {
  uint32_t word;
  uint64_t usage;     // u32 at 32 done; u64 at 0 decoded, at 16 raw
  // Offset 24 is the kick count in the counters block of KickVertex too; a change to this block's
  // layout touches both records.
  uint64_t counters;  // u32 at 20 finishes, at 24 kicks outstanding
  uint64_t slot_table;
  uint64_t context;
  uint8_t reserved0[4];
  uint32_t no_store;
  // The 64-bit values at 44 and 52 lie on 4-byte boundaries only, and the block reaches at least
  // to byte 60.
  uint64_t save_area;  // u32 at 0 saved, u64 at 44 and 52
  uint8_t reserved1[4];
  uint32_t kick_id;
  uint64_t stamp_address;
  uint32_t stamp_value;
  uint8_t reserved2[4];
  uint64_t check[4];  // resource ids completed
  uint8_t reserved3[4];
  // The mode is (check_flags >> 2) & 3. A value of 0x09 has the release bit set and gives mode 2.
  uint8_t check_flags;  // bit 0 release, bits 2-3 compression check mode
  uint8_t reserved4[3];
};
ASSERT_OFFSET(FinishVertex, word, 0x0);
ASSERT_OFFSET(FinishVertex, usage, 0x4);
ASSERT_OFFSET(FinishVertex, counters, 0xc);
ASSERT_OFFSET(FinishVertex, slot_table, 0x14);
ASSERT_OFFSET(FinishVertex, context, 0x1c);
ASSERT_OFFSET(FinishVertex, no_store, 0x28);
ASSERT_OFFSET(FinishVertex, save_area, 0x2c);
ASSERT_OFFSET(FinishVertex, kick_id, 0x38);
ASSERT_OFFSET(FinishVertex, stamp_address, 0x3c);
ASSERT_OFFSET(FinishVertex, stamp_value, 0x44);
ASSERT_OFFSET(FinishVertex, check, 0x4c);
ASSERT_OFFSET(FinishVertex, check_flags, 0x70);
ASSERT_SIZE(FinishVertex, 0x74);

// Has its own register counts, 16 u32 and 42 u64, so 64 and 336 bytes lie behind the two
// addresses.
struct PACKED KickPixel {
  uint32_t word;
  uint64_t words32;  // 16 u32
  uint64_t words64;  // 42 u64
  uint64_t resume;
  uint64_t slot_table;       // 40-byte entries
  uint64_t continuation;     // a u32
  uint64_t store_requested;  // a u32
  uint64_t store_needed;     // a u32
  uint64_t context;
  uint64_t command;  // the channel's PixelCommand
  uint32_t control_high;
  uint8_t reserved0[4];
  uint32_t control_low;
  uint32_t pbid;
  // A value held in the record, unlike store_requested and store_needed, which are addresses of
  // words to be read or written elsewhere.
  uint32_t store_allowed;
  uint8_t reserved1[4];
  uint32_t trace_value;
  uint8_t reserved2[4];
  uint64_t resume_pending;
  uint64_t visibility;
  uint8_t reserved3[12];
  uint32_t kick_id;
  RangeList ranges;
  uint8_t reserved4[4];
};
ASSERT_OFFSET(KickPixel, word, 0x0);
ASSERT_OFFSET(KickPixel, words32, 0x4);
ASSERT_OFFSET(KickPixel, words64, 0xc);
ASSERT_OFFSET(KickPixel, resume, 0x14);
ASSERT_OFFSET(KickPixel, slot_table, 0x1c);
ASSERT_OFFSET(KickPixel, continuation, 0x24);
ASSERT_OFFSET(KickPixel, store_requested, 0x2c);
ASSERT_OFFSET(KickPixel, store_needed, 0x34);
ASSERT_OFFSET(KickPixel, context, 0x3c);
ASSERT_OFFSET(KickPixel, command, 0x44);
ASSERT_OFFSET(KickPixel, control_high, 0x4c);
ASSERT_OFFSET(KickPixel, control_low, 0x54);
ASSERT_OFFSET(KickPixel, pbid, 0x58);
ASSERT_OFFSET(KickPixel, store_allowed, 0x5c);
ASSERT_OFFSET(KickPixel, trace_value, 0x64);
ASSERT_OFFSET(KickPixel, resume_pending, 0x6c);
ASSERT_OFFSET(KickPixel, visibility, 0x74);
ASSERT_OFFSET(KickPixel, kick_id, 0x88);
ASSERT_OFFSET(KickPixel, ranges, 0x8c);
ASSERT_SIZE(KickPixel, 0x194);

struct PACKED FinishPixel {
  uint32_t word;
  // Directly after the word here, while the other finish records have it further in, so shared
  // code cannot fetch the kick id from one fixed offset.
  uint32_t kick_id;
  uint8_t reserved0[4];
  uint64_t stamp_address;
  uint32_t stamp_value;
  uint8_t reserved1[4];
  uint64_t resume;
  // The notify word at 28 means that at least 32 bytes must be mapped behind this address.
  uint64_t finish_counter;  // u32 at 0 finishes, at 20 expected, at 28 notify
  uint8_t reserved2[8];
  uint64_t slot_table;
  uint64_t store_requested;
  uint64_t restart;
  uint64_t context;
  uint64_t command;
  uint8_t reserved3[8];
  uint64_t save_area;
  uint8_t reserved4[8];
  uint64_t check[4];
  uint8_t reserved5[4];
  uint8_t check_flags;
  uint8_t reserved6[3];
};
ASSERT_OFFSET(FinishPixel, word, 0x0);
ASSERT_OFFSET(FinishPixel, kick_id, 0x4);
ASSERT_OFFSET(FinishPixel, stamp_address, 0xc);
ASSERT_OFFSET(FinishPixel, stamp_value, 0x14);
ASSERT_OFFSET(FinishPixel, resume, 0x1c);
ASSERT_OFFSET(FinishPixel, finish_counter, 0x24);
ASSERT_OFFSET(FinishPixel, slot_table, 0x34);
ASSERT_OFFSET(FinishPixel, store_requested, 0x3c);
ASSERT_OFFSET(FinishPixel, restart, 0x44);
ASSERT_OFFSET(FinishPixel, context, 0x4c);
ASSERT_OFFSET(FinishPixel, command, 0x54);
ASSERT_OFFSET(FinishPixel, save_area, 0x64);
ASSERT_OFFSET(FinishPixel, check, 0x74);
ASSERT_OFFSET(FinishPixel, check_flags, 0x98);
ASSERT_SIZE(FinishPixel, 0x9c);

// Matches KickPixel only up to slot_table at 0x1c; from there on the offsets differ, with context
// at 0x24 and not 0x3c. The register arrays are shorter too, 15 u32 and 34 u64, so KickPixel's
// counts would read past their end.
struct PACKED KickPixelDirect {
  uint32_t word;
  uint64_t words32;  // 15 u32
  uint64_t words64;  // 34 u64
  uint8_t reserved0[8];
  uint64_t slot_table;
  uint64_t context;
  uint32_t control_high;
  uint8_t reserved1[4];
  uint32_t control_low;
  uint32_t no_hardware;
  uint8_t reserved2[4];
  uint32_t trace_value;
  uint64_t resume_pending;
  uint64_t visibility;
  uint32_t kick_id;
  uint8_t reserved3[4];
  RangeList ranges;
  uint8_t reserved4[4];
};
ASSERT_OFFSET(KickPixelDirect, word, 0x0);
ASSERT_OFFSET(KickPixelDirect, words32, 0x4);
ASSERT_OFFSET(KickPixelDirect, words64, 0xc);
ASSERT_OFFSET(KickPixelDirect, slot_table, 0x1c);
ASSERT_OFFSET(KickPixelDirect, context, 0x24);
ASSERT_OFFSET(KickPixelDirect, control_high, 0x2c);
ASSERT_OFFSET(KickPixelDirect, control_low, 0x34);
ASSERT_OFFSET(KickPixelDirect, no_hardware, 0x38);
ASSERT_OFFSET(KickPixelDirect, trace_value, 0x40);
ASSERT_OFFSET(KickPixelDirect, resume_pending, 0x44);
ASSERT_OFFSET(KickPixelDirect, visibility, 0x4c);
ASSERT_OFFSET(KickPixelDirect, kick_id, 0x54);
ASSERT_OFFSET(KickPixelDirect, ranges, 0x5c);
ASSERT_SIZE(KickPixelDirect, 0x164);

// As long as FinishCompute, 100 bytes, with stamp, check and flags at the same offsets, but 0x1c
// holds the save area here and the stored word's address there. Only the type in the first word
// tells the two apart.
struct PACKED FinishPixelDirect {
  uint32_t word;
  uint64_t slot_table;
  uint64_t context;
  uint8_t reserved0[4];
  uint32_t no_store;
  uint64_t save_area;
  uint32_t kick_id;
  uint8_t reserved1[4];
  uint64_t stamp_address;
  uint32_t stamp_value;
  uint8_t reserved2[4];
  uint64_t check[4];
  uint8_t reserved3[4];
  uint8_t check_flags;
  uint8_t reserved4[3];
};
ASSERT_OFFSET(FinishPixelDirect, word, 0x0);
ASSERT_OFFSET(FinishPixelDirect, slot_table, 0x4);
ASSERT_OFFSET(FinishPixelDirect, context, 0xc);
ASSERT_OFFSET(FinishPixelDirect, no_store, 0x18);
ASSERT_OFFSET(FinishPixelDirect, save_area, 0x1c);
ASSERT_OFFSET(FinishPixelDirect, kick_id, 0x24);
ASSERT_OFFSET(FinishPixelDirect, stamp_address, 0x2c);
ASSERT_OFFSET(FinishPixelDirect, stamp_value, 0x34);
ASSERT_OFFSET(FinishPixelDirect, check, 0x3c);
ASSERT_OFFSET(FinishPixelDirect, check_flags, 0x60);
ASSERT_SIZE(FinishPixelDirect, 0x64);

struct PACKED KickCompute {
  uint32_t word;
  // Stands where the other kicks have words32, which keeps words64 at 0xc in all four kick
  // records.
  uint8_t reserved0[8];
  uint64_t words64;     // 6 u64
  uint64_t slot_table;  // 32-byte entries
  uint64_t context;
  uint32_t control_high;
  uint8_t reserved1[4];
  uint32_t control_low;
  uint8_t reserved2[4];
  uint32_t trace_value;
  uint8_t reserved3[4];
  uint64_t synchronous;  // a u32
  uint8_t reserved4[4];
  uint32_t kick_id;
  RangeList ranges;
  uint8_t reserved5[4];
};
ASSERT_OFFSET(KickCompute, word, 0x0);
ASSERT_OFFSET(KickCompute, words64, 0xc);
ASSERT_OFFSET(KickCompute, slot_table, 0x14);
ASSERT_OFFSET(KickCompute, context, 0x1c);
ASSERT_OFFSET(KickCompute, control_high, 0x24);
ASSERT_OFFSET(KickCompute, control_low, 0x2c);
ASSERT_OFFSET(KickCompute, trace_value, 0x34);
ASSERT_OFFSET(KickCompute, synchronous, 0x3c);
ASSERT_OFFSET(KickCompute, kick_id, 0x48);
ASSERT_OFFSET(KickCompute, ranges, 0x4c);
ASSERT_SIZE(KickCompute, 0x154);

struct PACKED FinishCompute {
  uint32_t word;
  uint64_t slot_table;
  uint64_t context;
  uint8_t reserved0[8];
  uint64_t stored;  // a u32 set when the GPU stored the kick's state
  uint8_t reserved1[4];
  uint32_t kick_id;
  uint64_t stamp_address;
  uint32_t stamp_value;
  uint8_t reserved2[4];
  uint64_t check[4];
  uint8_t reserved3[4];
  uint8_t check_flags;
  uint8_t reserved4[3];
};
ASSERT_OFFSET(FinishCompute, word, 0x0);
ASSERT_OFFSET(FinishCompute, slot_table, 0x4);
ASSERT_OFFSET(FinishCompute, context, 0xc);
ASSERT_OFFSET(FinishCompute, stored, 0x1c);
ASSERT_OFFSET(FinishCompute, kick_id, 0x28);
ASSERT_OFFSET(FinishCompute, stamp_address, 0x2c);
ASSERT_OFFSET(FinishCompute, stamp_value, 0x34);
ASSERT_OFFSET(FinishCompute, check, 0x3c);
ASSERT_OFFSET(FinishCompute, check_flags, 0x60);
ASSERT_SIZE(FinishCompute, 0x64);

struct PACKED SkuTimestamp {
  uint32_t word;  // bit 31 start
  uint64_t usage_target;
  // Two steps of indirection: this address leads to a pair of addresses, and each of those leads
  // to the u64 time. The host field has the same shape.
  uint64_t range;  // {u64* earliest start, u64* latest end}
  uint8_t reserved0[8];
  uint64_t command;
  uint64_t host;  // {u64* start, u64* end}
  uint32_t tag;
  uint8_t reserved1[4];
};
ASSERT_OFFSET(SkuTimestamp, word, 0x0);
ASSERT_OFFSET(SkuTimestamp, usage_target, 0x4);
ASSERT_OFFSET(SkuTimestamp, range, 0xc);
ASSERT_OFFSET(SkuTimestamp, command, 0x1c);
ASSERT_OFFSET(SkuTimestamp, host, 0x24);
ASSERT_OFFSET(SkuTimestamp, tag, 0x2c);
ASSERT_SIZE(SkuTimestamp, 0x34);

struct PACKED SkuTraceEvent {
  uint32_t word;
  uint64_t arguments[4];
};
ASSERT_OFFSET(SkuTraceEvent, word, 0x0);
ASSERT_OFFSET(SkuTraceEvent, arguments, 0x4);
ASSERT_SIZE(SkuTraceEvent, 0x24);

struct PACKED SkuSample {
  // The DM is (word >> 27) & 0xf. A start sample for DM 2 is 0x9000001f: the shift gives 18, as it
  // brings the start bit along, and the mask reduces that to 2.
  uint32_t word;  // bit 31 start, bits 27-30 DM
  uint32_t first;
  uint32_t second;
  uint64_t kick;
};
ASSERT_OFFSET(SkuSample, word, 0x0);
ASSERT_OFFSET(SkuSample, first, 0x4);
ASSERT_OFFSET(SkuSample, second, 0x8);
ASSERT_OFFSET(SkuSample, kick, 0xc);
ASSERT_SIZE(SkuSample, 0x14);

/// Completion events of the kick commands.
inline constexpr uint64_t kEventVertexDone = 0x4;
// Each event is a single bit, so several fit in one mask: pixel done and pixel store together are
// 0xc00. kNamedEvents repeats the values as literals, so a changed event has to be changed there
// as well.
inline constexpr uint64_t kEventPixelDone = 0x400;
inline constexpr uint64_t kEventPixelStore = 0x800;
/// Ours: compute work ends on event 0x20000, the dispatch source that no other DM uses.
inline constexpr uint64_t kEventComputeDone = 0x20000;
/// The events with a slot word each.
inline constexpr uint64_t kNamedEvents[] = {0x4, 0x8, 0x10, 0x20, 0x400, 0x800, 0x20000};

}  // namespace grenn::abi
