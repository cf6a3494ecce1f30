// The steps that the kick and finish commands of the three DMs share: counting work in flight per
// context, the kick-control word and register blocks, the stop handshake, and the two ways a
// finish ends. They run in the interpreter, on the current DM pass and slot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "grenn/abi/sku.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/kick/interpreter.h"

namespace grenn {

/// Per DM: the slots whose finish does the stop handshake, and the work in flight by context
/// number, four 2-bit counters a byte (DM 0 and DM 1 one byte, DM 2 one per slot).
struct KickState {
  uint32_t stop_handshake[3];
  uint8_t in_flight[2];
  uint8_t compute_in_flight[3];
  uint32_t pixel_store_and_wait;  // the pixel finish arms a store and waits for it
};
extern KickState grenn_kicks;

/// The host's records, by their firmware addresses.
template <typename Record>
Record* host(uint64_t address) {
  return reinterpret_cast<Record*>(address);
}
template <typename Word>
Word load(uint64_t address, uint32_t offset = 0) {
  Word value;
  memcpy(&value, reinterpret_cast<const uint8_t*>(address) + offset, sizeof value);
  return value;
}
template <typename Word>
void store(uint64_t address, uint32_t offset, Word value) {
  memcpy(reinterpret_cast<uint8_t*>(address) + offset, &value, sizeof value);
}

/// The resources that a finish completes, a 256-bit mask.
struct CheckBlock {
  uint64_t bits[4];
};
template <typename Finish>
CheckBlock check_of(const SkuCommand& c) {
  CheckBlock block;
  memcpy(&block, c.record + offsetof(Finish, check), sizeof block);
  return block;
}

/// Trace codes of the kick commands: start and finish by DM, and the common outcomes.
inline constexpr uint32_t kTraceStart[3] = {0x0, 0x4, 0x7};
inline constexpr uint32_t kTraceFinish[3] = {0x1, 0x5, 0x8};
inline constexpr uint32_t kTraceNeverRan = 0x11e;
inline constexpr uint32_t kTraceAlreadyDone = 0x11f;
inline constexpr uint32_t kTraceNoStoreRequest = 0x120;

/// Counts the context in or out of flight on the DM (and slot, for DM 2).
void kick_count(unsigned dm, unsigned slot, uint64_t context, int change);
/// The kick-control word: the low part's six bits and the address space above them.
void kick_control(unsigned dm, uint32_t high, uint32_t low);
template <size_t kCount>
void kick_block32(const std::array<uint32_t, kCount>& registers, uint64_t values) {
  const base::RegisterBlock gpu = grenn_gpu();
  const auto* words = reinterpret_cast<const uint32_t*>(values);
  for (size_t i = 0; i < kCount; ++i) {
    gpu.Write(base::Register32{registers[i]}, words[i]);
  }
}
template <size_t kCount>
void kick_block64(const std::array<uint32_t, kCount>& registers, uint64_t values, size_t first = 0,
                  size_t count = kCount) {
  const base::RegisterBlock gpu = grenn_gpu();
  for (size_t i = first; i < first + count; ++i) {
    gpu.Write(base::Register64{registers[i]}, load<uint64_t>(values, static_cast<uint32_t>(8 * i)));
  }
}
/// Enters the DM's current slot in the stop-handshake mask when the block's last value asks.
void kick_note_handshake(unsigned dm, uint64_t last_value);
/// The finish's stop handshake, for a slot in the mask.
void kick_stop_handshake(unsigned dm, unsigned slot);
/// A normal finish: the stamp that the retire writes, and the DM's host-ring pass.
void kick_finish_normal(const SkuCommand& c, uint64_t stamp_address, uint32_t stamp_value);
/// The GPU stored the kick part-way: the time since its stop goes into the command, and the entry
/// goes back to its channel to be issued again from its stream's start.
SkuStep kick_finish_stored(const SkuCommand& c);
/// The entry goes back to its channel without a stamp.
SkuStep kick_abandon(const SkuCommand& c);

/// The start commands name no save area, so the one that a stored kick's finish filled is kept
/// by channel and DM (0 or 1) until the kick runs again; taking it forgets it. 0: none.
void kick_save_area_keep(const SkuCommand& c, uint64_t area);
uint64_t kick_save_area_take(const SkuCommand& c);

}  // namespace grenn
