/*
 * Keeps the bookkeeping that start and finish commands share in grenn_kicks and a table of save
 * areas. A start counts its context in and notes whether its slot wants a stop handshake; the
 * finish counts it out, does the handshake that was noted, and ends in one of two ways. A normal
 * end leaves a stamp and raises the DM's event, and a stored or abandoned one rewinds the entry's
 * stream and retires the slot.
 */
#include "grenn/kick/kick_steps.h"

#include "grenn/core/events.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/kick/register_lists.h"
#include "grenn/kick/waits.h"
#include "grenn/scheduler/dispatcher.h"

namespace grenn {

KickState grenn_kicks;

namespace {

constexpr uint32_t kContextNumber = 48;  // byte of the context record
constexpr uint64_t kStopCommand = 6;
/// Where each command kind keeps the latency of its last stop.
constexpr uint32_t kStopLatency[4] = {1476, 2324, 1588, 704};

uint8_t& in_flight_byte(unsigned dm, unsigned slot) {
  return dm == 2 ? grenn_kicks.compute_in_flight[slot] : grenn_kicks.in_flight[dm];
}

}  // namespace

void kick_count(unsigned dm, unsigned slot, uint64_t context, int change) {
  const unsigned number = load<uint8_t>(context, kContextNumber) & 3;
  uint8_t& byte = in_flight_byte(dm, slot);
  const unsigned shift = 2 * number;
  // Counters work modulo 4 and do not carry into a neighbour. Context number 2 has shift 4, so
  // from byte 0x10 a change of 1 gives counter 2 and byte 0x20, while a change of -1 gives 0.
  const unsigned counter = ((byte >> shift) + static_cast<unsigned>(change)) & 3;
  byte = static_cast<uint8_t>((byte & ~(3u << shift)) | counter << shift);
}

void kick_control(unsigned dm, uint32_t high, uint32_t low) {
  grenn_gpu().Write(gpu::kKickControl[dm], (low & 0x3f) | high << 8);
}

void kick_note_handshake(unsigned dm, uint64_t last_value) {
  if ((last_value & kick::kStopHandshake) != 0) {
    const uint32_t slot = grenn_gpu().Read(gpu::kSlotSelect[dm]) & 3;
    grenn_kicks.stop_handshake[dm] |= 1u << slot;
  }
}

void kick_stop_handshake(unsigned dm, unsigned slot) {
  uint32_t& mask = grenn_kicks.stop_handshake[dm];
  if ((mask & (1u << slot)) == 0) {
    return;
  }
  const base::RegisterBlock gpu = grenn_gpu();
  // The DM's busy bit must drop before the command is given, and the mask bit goes only after the
  // command has completed.
  grenn_spin([&] { return (gpu.Read(gpu::kBusy[dm]) & 1) == 0; });
  gpu.Write(gpu::kCommand, (uint64_t{1} << slot) << gpu::kStopShift[dm] | kStopCommand);
  grenn_spin([&] { return (gpu.Read(gpu::kCommandStatus) & gpu::kCommandBusy) == 0; });
  mask &= ~(1u << slot);
}

void kick_finish_normal(const SkuCommand& c, uint64_t stamp_address, uint32_t stamp_value) {
  c.pass.pending_stamp = stamp_address;
  c.pass.pending_value = stamp_value;
  grenn_event_raise(grenn_background, events::background::kKickDm0 << c.dm());
}

SkuStep kick_finish_stored(const SkuCommand& c) {
  const uint32_t offset = kStopLatency[command_kind(c.entry) & 3];
  const uint64_t command = reinterpret_cast<uint64_t>(command_record(c.entry));
  store<uint64_t>(command, offset, grenn_host_time() - load<uint64_t>(command, offset));
  return kick_abandon(c);
}

namespace {
uint64_t save_areas[2][abi::kChannels];
}  // namespace

void kick_save_area_keep(const SkuCommand& c, uint64_t area) {
  if (c.dm() < 2) {
    save_areas[c.dm()][entry_channel(c.entry)] = area;
  }
}

uint64_t kick_save_area_take(const SkuCommand& c) {
  if (c.dm() >= 2) {
    return 0;
  }
  uint64_t& area = save_areas[c.dm()][entry_channel(c.entry)];
  const uint64_t taken = area;
  area = 0;
  // The area is forgotten even when refused: a first word of 0 means that it is not marked as
  // filled.
  return taken != 0 && load<uint32_t>(taken, 0) != 0 ? taken : 0;
}

SkuStep kick_abandon(const SkuCommand& c) {
  c.entry.stream = c.entry.stream_start;
  colth_slot_retire(c.pass, c.slot, 1);
  return {SkuFlow::kAbandoned, 0};
}

}  // namespace grenn
