#include "grenn/scheduler/notices.h"

#include <cstring>

#include "grenn/abi/rings.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/state.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/hardware/gpu_registers.h"
#include "ulmex/kernel/cache.h"

namespace grenn {
namespace {

using Notice = abi::CompletionNotice;

Notice* at(uint64_t address) { return reinterpret_cast<Notice*>(address); }

/// The DM's mask of filled slots and its four entry addresses. The fields are unaligned, so they
/// are reached through their offsets in the record.
constexpr size_t kMaskOffset[3] = {offsetof(Notice, dm0_slots), offsetof(Notice, dm1_slots),
                                   offsetof(Notice, dm2_slots)};

uint32_t mask_of(const Notice& notice, unsigned dm) {
  uint32_t mask;
  memcpy(&mask, reinterpret_cast<const uint8_t*>(&notice) + kMaskOffset[dm], sizeof mask);
  return mask;
}
void set_mask(Notice& notice, unsigned dm, uint32_t mask) {
  memcpy(reinterpret_cast<uint8_t*>(&notice) + kMaskOffset[dm], &mask, sizeof mask);
}
uint64_t entry_of(const Notice& notice, unsigned dm, unsigned slot) {
  uint64_t address;
  memcpy(&address, reinterpret_cast<const uint8_t*>(&notice) + kMaskOffset[dm] + 4 + 8 * slot,
         sizeof address);
  return address;
}
void set_entry(Notice& notice, unsigned dm, unsigned slot, uint64_t address) {
  memcpy(reinterpret_cast<uint8_t*>(&notice) + kMaskOffset[dm] + 4 + 8 * slot, &address,
         sizeof address);
}

/// The address of the field that points to `notice`: the list's first or the previous `next`.
uint64_t* link_to(uint64_t field) { return reinterpret_cast<uint64_t*>(field); }

void unlink(abi::NoticeList& list, Notice& notice) {
  *link_to(notice.previous_next) = notice.next;
  if (notice.next != 0) {
    at(notice.next)->previous_next = notice.previous_next;
  } else {
    list.last_next = notice.previous_next;
  }
  notice.next = 0;
  notice.listed = 0;
}

bool due(const Notice& notice, bool force) {
  const uint32_t expected = *reinterpret_cast<const volatile uint32_t*>(notice.expected);
  if (force || notice.completed == expected || notice.mask != 0) {
    return true;
  }
  for (uint32_t count : notice.dm_counts) {
    if (count >= notice.threshold) {
      return true;
    }
  }
  return false;
}

/// Asks the GPU to write back what the notice's commands produced.
void write_back(const Notice& notice) {
  ULX_lock_guard registers(&grenn_state.register_lock);
  const base::RegisterBlock gpu = grenn_gpu();
  gpu.Write(gpu::kCommand, uint64_t{notice.last_command} << 32 | uint64_t{notice.key & 0x3f} << 24 |
                               gpu::kCommandWriteBack << 16);
  while ((gpu.Read(gpu::kCommandStatus) & gpu::kCommandBusy) != 0 && !grenn_recovery_aborting()) {
  }
}

}  // namespace

void ColthNoticeInsert(unsigned dm, abi::NoticeList& list, Notice& notice, uint32_t key) {
  if (notice.listed != 0) {
    return;
  }
  notice.key = key;
  grenn_trace(265, dm, reinterpret_cast<uint64_t>(&notice), reinterpret_cast<uint64_t>(&list), key);
  // From the last element backwards: after the first one whose key is smaller.
  uint64_t previous_next = list.last_next;
  Notice* before = nullptr;
  while (previous_next != reinterpret_cast<uint64_t>(&list.first)) {
    Notice* candidate = reinterpret_cast<Notice*>(previous_next - offsetof(Notice, next));
    if (static_cast<int32_t>(key - candidate->key) >= 1) {
      before = candidate;
      break;
    }
    previous_next = candidate->previous_next;
  }
  const uint64_t field = before != nullptr ? reinterpret_cast<uint64_t>(&before->next)
                                           : reinterpret_cast<uint64_t>(&list.first);
  notice.next = *link_to(field);
  notice.previous_next = field;
  if (notice.next != 0) {
    at(notice.next)->previous_next = reinterpret_cast<uint64_t>(&notice.next);
  } else {
    list.last_next = reinterpret_cast<uint64_t>(&notice.next);
  }
  *link_to(field) = reinterpret_cast<uint64_t>(&notice);
  notice.listed = 1;
  grenn_trace(268, 0, reinterpret_cast<uint64_t>(&list), reinterpret_cast<uint64_t>(&notice));
}

void colth_notice_record(Notice& notice, unsigned dm, uint32_t index, uint64_t completion_entry,
                         uint32_t last_command, uint32_t mask) {
  set_entry(notice, dm, index, completion_entry);
  set_mask(notice, dm, mask_of(notice, dm) | 1u << index);
  notice.last_command = last_command;
  ++notice.completed;
  ++notice.dm_counts[dm];
  notice.mask |= mask;
}

void ColthNoticeWalk(abi::NoticeList& list, uint32_t last_key) {
  const bool force = list.force != 0 || grenn_state.host.hardware->notice_batching == 0;
  uint32_t map[4] = {};
  bool any = false;
  for (uint64_t address = list.first; address != 0;) {
    Notice& notice = *at(address);
    ULX_cache_clean_invalidate(&notice, sizeof notice);
    if (!due(notice, force)) {
      break;
    }
    address = notice.next;
    notice.mask = 0;
    memset(notice.dm_counts, 0, sizeof notice.dm_counts);
    const uint32_t expected = *reinterpret_cast<const volatile uint32_t*>(notice.expected);
    const bool finished = notice.completed == expected;
    if (finished) {
      grenn_trace(267, 0, reinterpret_cast<uint64_t>(&notice));
      unlink(list, notice);
      grenn_trace(269, 0, reinterpret_cast<uint64_t>(&list), last_key);
    }
    const uint32_t masks[3] = {mask_of(notice, 0), mask_of(notice, 1), mask_of(notice, 2)};
    if ((masks[0] | masks[1] | masks[2]) == 0) {
      continue;
    }
    any = true;
    write_back(notice);
    uint64_t entries[3][4];
    for (unsigned dm = 0; dm < 3; ++dm) {
      for (unsigned slot = 0; slot < 4; ++slot) {
        entries[dm][slot] = entry_of(notice, dm, slot);
        if ((masks[dm] >> slot) & 1) {
          set_entry(notice, dm, slot, 0);
        }
      }
      set_mask(notice, dm, 0);
    }
    if (finished) {
      ULX_cache_clean(&notice, sizeof notice);
    }
    for (unsigned dm = 0; dm < 3; ++dm) {
      for (unsigned slot = 0; slot < 4; ++slot) {
        if (((masks[dm] >> slot) & 1) == 0) {
          continue;
        }
        auto& entry = *reinterpret_cast<abi::CompletionEntry*>(entries[dm][slot]);
        ULX_cache_clean_invalidate(&entry, sizeof entry);
        *reinterpret_cast<volatile uint32_t*>(entry.stamp_address) = entry.stamp_value;
        ULX_cache_clean(reinterpret_cast<const void*>(entry.stamp_address), sizeof(uint32_t));
        // Bit numbers past the map's 128 have no bit to set.
        if (entry.bit < 128) {
          map[entry.bit / 32] |= 1u << (entry.bit % 32);
        }
        grenn_trace(10 + 2 * dm, entry.stamp_value, entry.bit, entry.user, last_key);
      }
    }
  }
  if (!any) {
    return;
  }
  grenn_trace(40, 0, uint64_t{map[1]} << 32 | map[0], uint64_t{map[3]} << 32 | map[2]);
  abi::EventRecord event{};
  event.type = 1;
  memcpy(reinterpret_cast<uint8_t*>(&event) + 4, map, sizeof map);
  grenn_event_post(event);
}

}  // namespace grenn
