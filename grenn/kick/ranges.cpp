/*
 * Loads the memory ranges a kick names into the GPU's start and end registers and takes them out
 * again when the kick finishes. Registration first looks for a programmed slot that already covers
 * the range and adds a reference; failing that, it takes a free slot. Release works from the
 * kick's slot mask, drops one reference per slot and clears the end register at zero. The in-use
 * mask, the resource's slot mask and the kick's mask have to change together with the slot
 * records, since both paths rely on them.
 */
#include "grenn/kick/ranges.h"

#include <cstring>

#include "grenn/abi/commands.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/state.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/hardware/gpu_registers.h"
#include "ulmex/kernel/abort.h"

namespace grenn {
namespace {

constexpr uint32_t kFree = 0xffffffff;
constexpr uint64_t kUnit = 128;
// The start register holds the address in 128-byte units from bit 0, the key from bit 33, the
// resource from bit 39 and this bit on top, so a key of 64 or more would run into the resource
// field.
constexpr uint64_t kStartValid = uint64_t{1} << 47;
constexpr uint64_t kEndValid = uint64_t{1} << 33;
constexpr unsigned kSlotsPerDm = 6;

enum CompressionMode : uint8_t { kNone = 0, kTrace = 1, kLog = 2, kFatal = 3 };

abi::ResourceRecord* resources() {
  return reinterpret_cast<abi::ResourceRecord*>(grenn_state.host.runtime->resource_table);
}
abi::RangeSlot* slots() {
  return reinterpret_cast<abi::RangeSlot*>(grenn_state.host.runtime->range_slots);
}
abi::RangeUses& uses() {
  return *reinterpret_cast<abi::RangeUses*>(grenn_state.host.runtime->range_uses);
}
uint32_t kick_mask(unsigned dm, unsigned slot) { return uses().slots[dm * kSlotsPerDm + slot]; }
void set_kick_mask(unsigned dm, unsigned slot, uint32_t mask) {
  uses().slots[dm * kSlotsPerDm + slot] = mask;
}

/// A slot of the resource, under the same key, that already holds the entry's range; or -1 when
/// none does. `overlap` tells of one that holds only part of it.
int shared_slot(const abi::RangeEntry& entry, uint32_t key, bool& overlap) {
  const uint32_t mask = resources()[entry.resource].range_slots;
  const uint64_t first = entry.address;
  // Lengths count 128-byte units and ranges are half-open: address 0x1000 with length 2 ends at
  // 0x1100, and a slot that starts there does not overlap it.
  const uint64_t last = entry.address + kUnit * entry.length;
  for (int b = abi::kRangeSlots - 1; b >= 0; --b) {
    if (((mask >> b) & 1) == 0) {
      continue;
    }
    const abi::RangeSlot& slot = slots()[b];
    if (slot.key != key) {
      continue;
    }
    const uint64_t slot_last = slot.address + kUnit * slot.length;
    if (first >= slot.address && slot_last >= last) {
      return b;
    }
    // A partial overlap ends the search at once, lower slots unseen, and register_one then
    // programs nothing for this range.
    if (first < slot_last && slot.address < last) {
      overlap = true;
      return -1;
    }
  }
  return -1;
}

void register_one(const abi::RangeEntry& entry, unsigned dm, unsigned kick, uint32_t key) {
  bool overlap = false;
  const int shared = shared_slot(entry, key, overlap);
  if (shared >= 0) {
    abi::RangeSlot& slot = slots()[shared];
    // A kick holds one reference to a slot, however many of its ranges lie in it.
    if ((kick_mask(dm, kick) & (1u << shared)) == 0) {
      slot.references = slot.references + 1;
      set_kick_mask(dm, kick, kick_mask(dm, kick) | 1u << shared);
    }
    grenn_trace(0x118, static_cast<uint32_t>(shared), entry.address, slot.references);
    return;
  }
  if (overlap) {
    return;
  }
  const uint32_t in_use = uses().in_use;
  if (in_use == 0xffff) {
    return;  // the kick runs without it
  }
  // Lowest clear bit of the in-use mask: with 0b1011 in use this picks slot 2. The test for 0xffff
  // above keeps the result among the sixteen slots.
  const unsigned b = static_cast<unsigned>(__builtin_ctz(~in_use));
  const base::RegisterBlock gpu = grenn_gpu();
  // The end goes to zero first and gets its valid bit last, so the start changes while the end is
  // not marked valid.
  gpu.Write(gpu::RangeEnd(b), 0);
  gpu.Write(gpu::RangeStart(b), uint64_t{key} << 33 | uint64_t{entry.resource} << 39 |
                                    entry.address / kUnit | kStartValid);
  // The shift shortens just the programmed end, while the slot record below keeps the full length.
  // Address 0x10000, length 64 and shift 1 give 0x200 + 0x20 = 0x220.
  gpu.Write(gpu::RangeEnd(b), ((entry.length >> entry.shift) + entry.address / kUnit) | kEndValid);
  grenn_trace(0x116, b, entry.address, entry.length);
  abi::RangeSlot& slot = slots()[b];
  slot.resource = entry.resource;
  slot.address = entry.address;
  slot.length = entry.length;
  slot.references = 1;
  slot.key = key;
  uses().in_use = static_cast<uint16_t>(in_use | 1u << b);
  resources()[entry.resource].range_slots |= 1u << b;
  set_kick_mask(dm, kick, kick_mask(dm, kick) | 1u << b);
}

void count_completions(const uint64_t* check) {
  const base::RegisterBlock gpu = grenn_gpu();
  for (int r = abi::kResources - 1; r >= 0; --r) {
    if (((check[r / 64] >> (r % 64)) & 1) == 0) {
      continue;
    }
    abi::ResourceRecord& resource = resources()[r];
    resource.completed = resource.completed + 1;
    // A target of 2 signals on the second completion. The reset of both numbers below starts the
    // next count from zero.
    if (resource.completed != resource.target) {
      continue;
    }
    for (unsigned bank = 0; bank < gpu::kCounterBanks; ++bank) {
      gpu.Write(gpu::ResourceSignal(bank, static_cast<unsigned>(r)), 1);
    }
    uint64_t tail;
    memcpy(&tail, reinterpret_cast<const uint8_t*>(&resource) + 8, sizeof tail);
    grenn_trace(0x115, static_cast<uint32_t>(r), resource.target, tail);
    resource.target = 0;
    resource.completed = 0;
  }
}

}  // namespace

void colth_ranges_register(const abi::RangeList& ranges, unsigned dm, unsigned slot, uint32_t key) {
  const uint32_t count = ranges.count < abi::kRangeSlots ? ranges.count : abi::kRangeSlots;
  for (uint32_t i = 0; i < count; ++i) {
    register_one(ranges.entries[i], dm, slot, key);
  }
}

void colth_ranges_release(const uint64_t* check, unsigned dm, unsigned slot, bool count_resources) {
  const uint32_t mask = kick_mask(dm, slot);
  for (int b = abi::kRangeSlots - 1; b >= 0; --b) {
    if (((mask >> b) & 1) == 0) {
      continue;
    }
    abi::RangeSlot& range = slots()[b];
    // Registration took one reference per slot for this kick, so one is dropped per mask bit,
    // however many of its ranges lay in the slot.
    range.references = range.references - 1;
    if (range.references != 0) {
      grenn_trace(0x119, static_cast<uint32_t>(b), range.references);
      continue;
    }
    grenn_gpu().Write(gpu::RangeEnd(static_cast<unsigned>(b)), 0);
    resources()[range.resource].range_slots &= ~(1u << b);
    grenn_trace(0x117, static_cast<uint32_t>(b), range.address);
    // The wipe comes after the resource mask and the trace, which still read the record.
    range = {};
    range.key = kFree;
    uses().in_use = static_cast<uint16_t>(uses().in_use & ~(1u << b));
  }
  // With the mask empty, a second release of this kick slot drops no references.
  set_kick_mask(dm, slot, 0);
  if (count_resources && check != nullptr) {
    count_completions(check);
  }
}

void ColthHALTestForCompressionErrors(const uint64_t* check, uint8_t flags, unsigned dm,
                                      unsigned slot, bool count_resources) {
  if (flags == 0) {
    return;
  }
  // Flags 0x0d, for example, select mode 3 (fatal) and also ask for the release through bit 0.
  const uint8_t mode = (flags >> 2) & 3;
  const uint64_t error = grenn_gpu().Read(gpu::kDecompressionError);
  if (mode == kTrace) {
    grenn_trace(0x125, static_cast<uint32_t>(error), dm, slot);
  } else if ((mode == kLog || mode == kFatal) && error != 0) {
    grenn_log(
        "ColthHALTestForCompressionErrors found GRENN_CR_DCMP_ERROR != 0!: dcmp_error(%d) dm(%d) "
        "kickSlot(%d)",
        static_cast<int>(error), dm, slot);
    if (mode == kFatal) {
      ULX_abort(
          "%s: !!! Fatal Error: ColthHALTestForCompressionErrors found GRENN_CR_DCMP_ERROR != 0!: "
          "dcmp_error(%d) dm(%d) kickSlot(%d)",
          "ColthHALTestForCompressionErrors", static_cast<int>(error), dm, slot);
    }
  }
  if ((flags & 1) != 0) {
    colth_ranges_release(check, dm, slot, count_resources);
  }
}

}  // namespace grenn
