/*
 * Tracks which parameter buffer each kick slot uses and keeps each buffer's GPU page list in step
 * with the host's ring. Binding words hold PBIDs, while the binding registers and descriptor_slot
 * hold descriptor slots. A rebuild or an append first stops and reads back a slot already in use,
 * then expands ring entries into the list and writes the descriptor. Releasing a slot reads the
 * list state back into the buffer before giving it up, so a later rebuild or append binds it
 * afresh.
 */
#include "grenn/kick/parameter_buffers.h"

#include "base/arithmetic.h"
#include "grenn/core/state.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/kick/waits.h"
#include "grenn/memory/gpu_space.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/cache.h"

namespace grenn {
namespace {

constexpr unsigned kBanks = 2;
constexpr uint32_t kDescriptorFlushUs = 30;
constexpr uint32_t kEverythingFlushUs = 250;
constexpr uint32_t kFlushEverything = 3;

/// The five binding words in use, in the order they are visited: DM 0 slots 0 and 1, then DM 1
/// slots 0-2.
struct BindingPoint {
  unsigned bank;
  unsigned slot;
};
constexpr BindingPoint kBindingPoints[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}};

uint32_t& binding(const BindingPoint& point) {
  return grenn_state.binding_words[point.bank][point.slot];
}

uint32_t* descriptor_of(uint32_t slot) {
  return reinterpret_cast<uint32_t*>(grenn_state.host.runtime->pb_descriptor_table) + 4 * slot;
}

base::RegisterBlock window() { return grenn_gpu(); }

bool descriptor_stopped() { return (window().Read(gpu::kDescriptorStopped) & 1) != 0; }

/// Stops the slot's use of its descriptor, waiting up to 30 microseconds before forcing it.
void descriptor_stop(uint32_t slot) {
  window().Write(gpu::kDescriptorCommand, slot << 8 | 1);
  grenn_wait_or_force(descriptor_stopped, kDescriptorFlushUs);
}

bool below_low_water(const abi::ParameterBuffer& buffer) {
  return buffer.count < (buffer.threshold_select == 0 ? buffer.threshold_b : buffer.threshold_a);
}

/// The GPU's list is a ring of 32 KB page numbers; the host's entries are in its own granule.
/// Returns how many page numbers the host entry at `index` gave. With 32 KB pages an entry's four
/// words run into the next entry, and from the ring's last entry into its first.
uint32_t expand(const uint32_t* ring, uint32_t ring_words, uint32_t index, uint32_t granule,
                uint32_t* list, uint32_t at) {
  if (granule < 0x8000 || granule > 0x20000) {
    return 0;
  }
  // Each of the three sizes gives four 32 KB pages an entry: 0x8000 reads 4 words of 1 page,
  // 0x10000 reads 2 words of 2, and 0x20000 reads 1 word of 4. At 0x10000, entry 3 reads words 6
  // and 7, and a word p gives p and p + 1.
  const uint32_t per_entry = 0x20000 / granule > 0 ? 0x20000 / granule : 1;
  const uint32_t per_word = granule >= 0x10000 ? granule / 0x8000 : 1;
  uint32_t written = 0;
  for (uint32_t w = 0; w < per_entry; ++w) {
    const uint32_t word = 2 * index + w;
    const uint32_t page = ring[base::RemainderOrSelf(word, ring_words)];
    for (uint32_t k = 0; k < per_word; ++k) {
      list[at + written] = page + k;
      ++written;
    }
  }
  return written;
}

/// Expands the host entries [from, to) of the buffer's ring into the list from `at`; the callback
/// hears of each entry taken.
template <typename Taken>
uint32_t expand_ring(abi::ParameterBuffer& buffer, uint32_t from, uint32_t to, uint32_t at,
                     Taken taken) {
  auto* ring = reinterpret_cast<const uint32_t*>(buffer.ring);
  auto* list = reinterpret_cast<uint32_t*>(buffer.list);
  uint32_t added = 0;
  // Ends on equality, so equal indices take nothing and a range may run past the ring's end; the
  // callback gets the index after the entry just taken.
  for (uint32_t index = from; index != to;) {
    added += expand(ring, 2 * buffer.ring_size, index, buffer.granule, list, at + added);
    index = base::RemainderOrSelf(index + 1, buffer.ring_size);
    taken(index);
  }
  return added;
}

uint32_t host_write_index(const abi::ParameterBuffer& buffer) {
  const auto* control = reinterpret_cast<const uint32_t*>(buffer.ring_control);
  ULX_cache_clean_invalidate(control, 8);
  return control[1];
}

uint32_t entries_between(const abi::ParameterBuffer& buffer, uint32_t from, uint32_t to) {
  if (buffer.ring_size == 0) {
    return to - from;
  }
  // Adding the ring size keeps the unsigned difference from going below zero: with 8 entries, 6 to
  // 2 gives (2 + 8 - 6) % 8 = 4.
  return (to + buffer.ring_size - from) % buffer.ring_size;
}

/// When the buffer already holds its slot, stop the GPU's use of it and read its state back;
/// otherwise bind it. Returns whether it was bound.
bool stop_or_bind(abi::ParameterBuffer& buffer) {
  if (buffer.pbid != buffer.descriptor_slot) {
    // The descriptor slot has the same number as the PBID. Nothing is read back on this path, so
    // head and tail stay as the record has them.
    buffer.descriptor_slot = buffer.pbid;
    return false;
  }
  descriptor_stop(buffer.descriptor_slot);
  grenn_pb_list_sync(buffer);
  window().Write(gpu::kDescriptorCommand, buffer.descriptor_slot << 8);
  return true;
}

void map_list_and_ring(abi::ParameterBuffer& buffer, uint32_t context) {
  grenn_gpu_va_map(reinterpret_cast<void*>(buffer.list), context);
  grenn_gpu_va_map(reinterpret_cast<void*>(buffer.ring), context);
}

void unmap_list_and_ring(const abi::ParameterBuffer& buffer, uint32_t context, uint32_t entries) {
  grenn_gpu_va_unmap(reinterpret_cast<const void*>(buffer.ring), context, 8 * size_t{entries});
  grenn_gpu_va_unmap(reinterpret_cast<const void*>(buffer.list), context, 4 * size_t{buffer.count});
}

}  // namespace

abi::ParameterBuffer* grenn_pb_bound(uint32_t pbid) {
  if (pbid >= grenn_state.bound_buffers.size()) {
    return nullptr;
  }
  return reinterpret_cast<abi::ParameterBuffer*>(grenn_state.bound_buffers[pbid]);
}

void grenn_pb_descriptor_write(abi::ParameterBuffer& buffer) {
  uint32_t* words = descriptor_of(buffer.descriptor_slot);
  const uint64_t list = buffer.list;
  // List address bits 7 to 35 land in bits 3 to 31 here and bits 36 to 39 at the top of word 1, so
  // the list must start on a 128-byte boundary. 0x1234567880 gives 0x23456788 here and a top digit
  // of 1 there. The old bits that are masked in belong to fields this write leaves alone.
  words[0] = static_cast<uint32_t>((list >> 7) << 3 & 0xfffffff8u) | (words[0] & 6) |
             (buffer.low_water != 0 ? 1 : 0);
  words[1] = (buffer.count & 0x3fffff) | (words[1] & 0x0fc00000) |
             static_cast<uint32_t>((list >> 36) & 0xf) << 28;
  words[2] = (buffer.head & 0x3fffff) | (words[2] & 0xffc00000);
  words[3] = (buffer.tail & 0x3fffff) | (words[3] & 0x7fc00000) | (buffer.wrapped & 1) << 31;
  ULX_cache_clean(words, 16);
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

void grenn_pb_list_sync(abi::ParameterBuffer& buffer) {
  const uint32_t slot = buffer.descriptor_slot;
  window().Write(gpu::kDescriptorWriteBack, slot << 8 | 1);
  grenn_wait_or_force([] { return (window().Read(gpu::kDescriptorWriteBack) & 1) == 0; }, 28);
  const uint32_t* words = descriptor_of(slot);
  ULX_cache_clean_invalidate(words, 16);
  buffer.head = words[2] & 0x3fffff;
  buffer.tail = words[3] & 0x3fffff;
  buffer.wrapped = words[3] >> 31;
  buffer.low_water = words[0] & 1;
  const uint32_t count = buffer.count;
  if (buffer.wrapped != 0) {
    buffer.available = count;
  } else {
    // Without a wrap this counts from tail round to head: with count 100, head 10 and tail 90 it
    // is 10 + 100 - 90 = 20.
    const uint32_t ahead = buffer.head + count - buffer.tail;
    buffer.available = base::RemainderOrSelf(ahead, count);
  }
}

void grenn_pb_slot_release(abi::ParameterBuffer& buffer) {
  const uint32_t slot = buffer.descriptor_slot;
  // The order matters: the read-back comes after the stop and needs descriptor_slot, which is
  // therefore forgotten last.
  descriptor_stop(slot);
  grenn_pb_list_sync(buffer);
  window().Write(gpu::kDescriptorCommand, slot << 8);
  buffer.descriptor_slot = kNoBuffer;
}

void colth_pb_bind(unsigned bank, unsigned slot, uint32_t pbid) {
  if (bank >= kBanks || slot >= 3 || pbid >= grenn_state.bound_buffers.size()) {
    ULX_abort("Invalid parameter buffer binding: bank %u entry %u PBID 0x%x", bank, slot, pbid);
  }
  const abi::ParameterBuffer* buffer = grenn_pb_bound(pbid);
  // There is one register per bank, so it shows the latest bind, while each slot keeps its own
  // PBID word. A PBID with no bound record puts kNoBuffer in the register but is still recorded.
  window().Write(gpu::kBinding[bank], buffer != nullptr ? buffer->descriptor_slot : kNoBuffer);
  grenn_state.binding_words[bank][slot] = pbid;
}

void colth_pb_bind_command(uint32_t word) {
  // Bits 17-24 hold the PBID, bit 25 picks bank 0, bits 26-29 give the slot, bit 30 means bind,
  // and bit 31 on an unbind also clears the binding word. 0x460A0000 binds PBID 5 at bank 0, slot
  // 1.
  const unsigned bank = ((word >> 25) & 1) != 0 ? 0 : 1;
  const unsigned slot = (word >> 26) & 0xf;
  const uint32_t pbid = (word >> 17) & 0xff;
  if (((word >> 30) & 1) != 0) {
    colth_pb_bind(bank, slot, pbid);
    return;
  }
  if (slot >= 3 || pbid >= grenn_state.bound_buffers.size()) {
    ULX_abort("Invalid parameter buffer binding: bank %u entry %u PBID 0x%x", bank, slot, pbid);
  }
  if (abi::ParameterBuffer* buffer = grenn_pb_bound(pbid);
      buffer != nullptr && buffer->descriptor_slot != kNoBuffer) {
    grenn_pb_slot_release(*buffer);
  }
  uint32_t& entry = grenn_state.binding_words[bank][slot];
  // The word is cleared only while it still names this PBID, so a later bind of another buffer to
  // the slot survives.
  if ((word >> 31) != 0 && entry == pbid) {
    entry = kNoBuffer;
  }
}

void ColthParameterBufferCleanup(abi::ParameterBuffer* buffer) {
  if (buffer == nullptr) {
    window().Write(gpu::kDescriptorWriteBack, kFlushEverything);
    grenn_spin_for([] { return (window().Read(gpu::kDescriptorWriteBack) & 1) == 0; },
                   kEverythingFlushUs);
    for (const BindingPoint& point : kBindingPoints) {
      binding(point) = kNoBuffer;
    }
    return;
  }
  const uint32_t pbid = buffer->pbid;
  abi::ParameterBuffer* record = grenn_pb_bound(pbid);
  for (const BindingPoint& point : kBindingPoints) {
    if (pbid == kNoBuffer) {
      binding(point) = kNoBuffer;
      continue;
    }
    // True at most once in the loop, since the release sets descriptor_slot to kNoBuffer.
    if (record != nullptr && record->descriptor_slot != kNoBuffer) {
      grenn_pb_slot_release(*record);
    }
    if (binding(point) == pbid) {
      binding(point) = kNoBuffer;
    }
  }
  // Pages count as leaked when head and tail differ with no rebuild due and the quiesce not
  // drained. If the bound record is this buffer, a release above has just refreshed both indices.
  if (buffer->rebuild == 0 && grenn_state.host.hardware->leak_check != 0 &&
      grenn_state.host.quiesce->state != abi::kQuiesceDrained && buffer->head != buffer->tail) {
    ULX_abort("%s: !!! Fatal Error: Parameter buffer pages leaked for PBID %d, rebuild [%d]!",
              "ColthParameterBufferCleanup", static_cast<int>(pbid),
              static_cast<int>(buffer->rebuild));
  }
}

void grenn_pb_list_rebuild(abi::ParameterBuffer& buffer, uint32_t read_index, uint32_t context) {
  stop_or_bind(buffer);
  // A read index equal to the ring size means that the stored one stays.
  if (read_index != buffer.ring_size) {
    buffer.read_index = read_index;
  }
  const uint32_t write = host_write_index(buffer);
  map_list_and_ring(buffer, context);
  const uint32_t entries = entries_between(buffer, buffer.read_index, write);
  buffer.count = expand_ring(buffer, buffer.read_index, write, 0, [](uint32_t) {});
  unmap_list_and_ring(buffer, context, entries);
  buffer.head = buffer.tail = buffer.wrapped = 0;
  buffer.rebuild = 0;
  buffer.low_water = below_low_water(buffer) ? 1 : 0;
  grenn_pb_descriptor_write(buffer);
}

uint32_t grenn_pb_list_append(abi::ParameterBuffer& buffer, uint32_t context) {
  const bool bound = stop_or_bind(buffer);
  map_list_and_ring(buffer, context);
  const bool wrapped = buffer.head >= buffer.tail && buffer.wrapped != 0;
  const uint32_t at = wrapped ? buffer.tail : buffer.count;
  const uint32_t write = host_write_index(buffer);
  // Counted before the expansion, whose callback moves buffer.taken up to the write index;
  // afterwards the difference would be 0 and the unmap would cover no ring entries.
  const uint32_t entries = entries_between(buffer, buffer.taken, write);
  const uint32_t added =
      expand_ring(buffer, buffer.taken, write, at, [&](uint32_t index) { buffer.taken = index; });
  buffer.count += added;
  if (wrapped) {
    buffer.tail += added;
    if (added != 0) {
      buffer.wrapped = 0;
    }
  }
  unmap_list_and_ring(buffer, context, entries);
  buffer.low_water = below_low_water(buffer) ? 1 : 0;
  grenn_pb_descriptor_write(buffer);
  // Only a slot that was already in use is told of the change, and only after its descriptor has
  // been written; a slot bound just now skips the update.
  if (bound) {
    const uint32_t slot = buffer.descriptor_slot;
    window().Write(gpu::kListUpdate, slot << 8 | 1);
    grenn_wait_or_force([] { return (window().Read(gpu::kListUpdate) & 1) == 0; }, 28);
    window().Write(gpu::kDescriptorCommand, slot << 8);
  }
  return added;
}

}  // namespace grenn
