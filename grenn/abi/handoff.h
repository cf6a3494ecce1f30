// Records for handing control between the firmware and the host: the host's handoff record with
// its cache-flush queue, the quiesce block and the context table of the address translator. The
// translator's own record, shared with the page-protection layer, is ULX_translator_handoff.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace grenn::abi {

struct PACKED HostHandoff {
  uint64_t flush_control;  // a FlushQueueControl
  uint64_t flush_entries;  // 256 FlushEntry records
  uint64_t sequence;       // the firmware increments it at every handover
  uint8_t reserved0[8];
  uint32_t handed_over;
  uint8_t reserved1[12];
  uint32_t give_back;  // the host makes it non-zero to hand control back
  uint8_t reserved2[12];
  uint32_t full_restart;
  uint8_t reserved3[12];
  uint32_t progress;  // counts every progress check that saw a DM move
  uint8_t reserved4[12];
};
ASSERT_OFFSET(HostHandoff, flush_control, 0x0);
ASSERT_OFFSET(HostHandoff, flush_entries, 0x8);
ASSERT_OFFSET(HostHandoff, sequence, 0x10);
ASSERT_OFFSET(HostHandoff, handed_over, 0x20);
ASSERT_OFFSET(HostHandoff, give_back, 0x30);
ASSERT_OFFSET(HostHandoff, full_restart, 0x40);
ASSERT_OFFSET(HostHandoff, progress, 0x50);
ASSERT_SIZE(HostHandoff, 0x60);

struct PACKED FlushQueueControl {
  uint32_t read;  // written by the firmware
  uint8_t reserved0[12];
  uint32_t write;  // written by the host
  uint8_t reserved1[12];
};
ASSERT_OFFSET(FlushQueueControl, read, 0x0);
ASSERT_OFFSET(FlushQueueControl, write, 0x10);
ASSERT_SIZE(FlushQueueControl, 0x20);

inline constexpr unsigned kFlushEntries = 256;
inline constexpr uint16_t kFlushInvalidate = 3;  // both flag bits

struct PACKED FlushEntry {
  uint64_t address;  // first page
  uint32_t unused;
  uint32_t context;  // also the translator's flush record for a secure flush
  uint16_t pages;    // of 16 KB
  uint16_t flags;
};
ASSERT_OFFSET(FlushEntry, address, 0x0);
ASSERT_OFFSET(FlushEntry, unused, 0x8);
ASSERT_OFFSET(FlushEntry, context, 0xc);
ASSERT_OFFSET(FlushEntry, pages, 0x10);
ASSERT_OFFSET(FlushEntry, flags, 0x12);
ASSERT_SIZE(FlushEntry, 0x14);

enum QuiesceState : uint32_t { kQuiesceIdle = 0, kQuiesceRequested = 1, kQuiesceDrained = 2 };

struct PACKED QuiesceBlock {
  uint32_t state;
  uint32_t restart_request;  // non-zero: the host asks for a full restart
  uint32_t restart_copy;     // the firmware's copy; while paused, bits that arrive are dropped
  uint32_t dm0_holds;        // quiesces that found the DM 0 hold set
  uint32_t dm1_holds;
  uint32_t dm2_holds;
  uint32_t completed;
  uint32_t found;       // a running slot was found; in a fault report, a secondary fault
  uint32_t slot_mask;   // of the class found
  uint32_t slot_found;  // 1; in a fault report, a faulting slot was found
  uint32_t slot;        // all ones when none
  uint32_t report_valid;
  uint32_t dm;
  uint32_t matches;      // running slots counted, or fault matches
  uint32_t report_kind;  // kReportDraining or kReportStalledCompute
  uint64_t time;         // nanoseconds, of the last completed quiesce
};
ASSERT_OFFSET(QuiesceBlock, state, 0x0);
ASSERT_OFFSET(QuiesceBlock, restart_request, 0x4);
ASSERT_OFFSET(QuiesceBlock, restart_copy, 0x8);
ASSERT_OFFSET(QuiesceBlock, dm0_holds, 0xc);
ASSERT_OFFSET(QuiesceBlock, dm1_holds, 0x10);
ASSERT_OFFSET(QuiesceBlock, dm2_holds, 0x14);
ASSERT_OFFSET(QuiesceBlock, completed, 0x18);
ASSERT_OFFSET(QuiesceBlock, found, 0x1c);
ASSERT_OFFSET(QuiesceBlock, slot_mask, 0x20);
ASSERT_OFFSET(QuiesceBlock, slot_found, 0x24);
ASSERT_OFFSET(QuiesceBlock, slot, 0x28);
ASSERT_OFFSET(QuiesceBlock, report_valid, 0x2c);
ASSERT_OFFSET(QuiesceBlock, dm, 0x30);
ASSERT_OFFSET(QuiesceBlock, matches, 0x34);
ASSERT_OFFSET(QuiesceBlock, report_kind, 0x38);
ASSERT_OFFSET(QuiesceBlock, time, 0x3c);
ASSERT_SIZE(QuiesceBlock, 0x44);

inline constexpr uint32_t kReportDraining = 0;
inline constexpr uint32_t kReportStalledCompute = 2;

/// One entry of the address translator's context table, by context id.
struct PACKED ContextEntry {
  uint64_t word;  // bit 0 valid, bits 14-41 the root table's physical address
  uint8_t reserved0[8];
};
ASSERT_OFFSET(ContextEntry, word, 0x0);
ASSERT_SIZE(ContextEntry, 0x10);

inline constexpr uint64_t kContextValid = 1;
inline constexpr uint64_t kContextRootMask = 0x3ffffffc000;
inline constexpr unsigned kMaxContexts = 64;
inline constexpr uint32_t kNoContext = 0xffffffff;

}  // namespace grenn::abi
