// The pixel start and finish commands on DM 1, with and without a resume record, and the set-up of
// a resumed or partial pixel command.
#include "grenn/abi/status.h"
#include "grenn/core/events.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/kick/events.h"
#include "grenn/kick/kick_steps.h"
#include "grenn/kick/parameter_buffers.h"
#include "grenn/kick/ranges.h"
#include "grenn/kick/register_lists.h"
#include "grenn/kick/slots.h"
#include "ulmex/kernel/cache.h"

namespace grenn {
namespace {

constexpr unsigned kDm = 1;
constexpr uint32_t kDone = 32;  // of the resume record
constexpr uint32_t kResumeAddress = 24;
constexpr uint32_t kResumeValue = 16;
constexpr uint32_t kNeverRan = 4;  // a slot's state
constexpr uint32_t kRunning = 1;
constexpr uint32_t kContinuing = 3;
constexpr uint32_t kDirect = 2;
constexpr uint64_t kWorkCompleted = 1;
constexpr uint32_t kRestoreBit = 1 << 4;  // of the pixel control register
constexpr uint32_t kTraceRestored = 0x14;
constexpr uint32_t kSavedState[2] = {264, 272};  // of the save area
constexpr uint32_t kTraceStoreArmed = 0x2f;
constexpr uint32_t kTraceFinishStage = 0x6;
constexpr uint32_t kPartialRenderCount = 2164;  // of the pixel command record
constexpr uint32_t kAwaitedStoreBit = 1 << 11;

abi::PixelSlot& slot_entry(uint64_t table, unsigned slot) {
  return host<abi::PixelSlot>(table)[slot];
}
abi::PixelStatus& status() { return *grenn_state.host.pixel; }
base::RegisterBlock window() { return grenn_gpu(); }

uint32_t word_at(uint64_t pointer) { return pointer != 0 ? load<uint32_t>(pointer) : 0; }

/// The visibility value: 0 without a record, or when its range is empty and its flag clear.
uint32_t visibility(uint64_t record) {
  if (record == 0) {
    return 0;
  }
  const uint32_t start = load<uint32_t>(record, 0);
  const uint32_t end = load<uint32_t>(record, 4);
  // The range counts as empty when end is at or below start: 4 to 4 with flag 0 gives 0, but with
  // a nonzero flag the word at offset 16 stands.
  if (end <= start && load<uint32_t>(record, 12) == 0) {
    return 0;
  }
  return load<uint32_t>(record, 16);
}

/// The pixel u32 block, with entries 9 and 10 written after the last.
void pixel_block32(uint64_t values) {
  const auto* words = reinterpret_cast<const uint32_t*>(values);
  for (unsigned i = 0; i < kick::kPixel32.size(); ++i) {
    if (i != kick::kPixel32Late[0] && i != kick::kPixel32Late[1]) {
      window().Write(base::Register32{kick::kPixel32[i]}, words[i]);
    }
  }
  for (const unsigned i : kick::kPixel32Late) {
    window().Write(base::Register32{kick::kPixel32[i]}, words[i]);
  }
}

void restore_if_pending(const SkuCommand& c, uint64_t resume_pending, uint32_t kick_id) {
  if (word_at(resume_pending) != 0) {
    // Taking the area forgets it, so it serves one restore. Without a filled area the two address
    // registers keep what they had, but the restore bit is still set.
    if (const uint64_t area = kick_save_area_take(c)) {
      window().Write(gpu::kStoreAddress[0], load<uint64_t>(area, kSavedState[0]));
      window().Write(gpu::kStoreAddress[1], load<uint64_t>(area, kSavedState[1]));
    }
    window().SetBits(gpu::kPixelControl, kRestoreBit);
    grenn_trace(kTraceRestored, c.slot, kick_id);
  }
}

/// The kick runs as a store: no start, the completion at once, and the store armed.
void turn_into_store(uint64_t store_needed, unsigned slot) {
  colth_event_signal(abi::kEventPixelDone, slot);
  if ((window().Read(gpu::kStoreEnable) & 1) != 0) {
    window().Write(gpu::kStoreArm, 1);
  }
  if (store_needed != 0) {
    store<uint32_t>(store_needed, 0, 1);
  }
  status().stores = status().stores + 1;
}

void start() {
  // In this mode pixel_before_store leaves the store enabled, so a new start first turns it off
  // again.
  if (grenn_kicks.pixel_store_and_wait != 0) {
    window().Write(gpu::kStoreEnable, 0);
  }
  window().Write(gpu::kPixelStart, 1);
}

/// The end of a finish, stored or not.
void finish_common(const SkuCommand& c, uint64_t context, bool count, bool stored,
                   const CheckBlock& check, uint8_t flags) {
  // False when pixel_before_store has already counted the context out; a second step down would
  // take another kick's count or wrap the counter from 0 to 3.
  if (count) {
    kick_count(kDm, c.slot, context, -1);
  }
  kick_stop_handshake(kDm, c.slot);
  ColthHALTestForCompressionErrors(check.bits, flags, kDm, c.slot, !stored);
}

void save_state(const SkuCommand& c, uint64_t save_area) {
  store<uint64_t>(save_area, kSavedState[0], window().Read(gpu::kPixelState[0]));
  store<uint64_t>(save_area, kSavedState[1], window().Read(gpu::kPixelState[1]));
  // Set after the state words, as the mark that the area is filled: kick_save_area_take refuses an
  // area whose first word is 0.
  store<uint32_t>(save_area, 0, 1);
  kick_save_area_keep(c, save_area);
}

/// After a pixel finish: whether the vertex pass goes on with its current slot.
void vertex_pass_follow_up() {
  const base::RegisterBlock g = window();
  // The low byte holds the descriptor slot that colth_pb_bind wrote, so this asks whether the DM 0
  // and DM 1 banks were last bound to different ones. On a match slot 0 is selected, and one event
  // is raised if some vertex slot is in neither idle state.
  const bool differ = (g.Read(gpu::kBinding[0]) & 0xff) != (g.Read(gpu::kBinding[1]) & 0xff);
  g.Write(gpu::kSlotSelect[0], differ ? 1 : 0);
  if (differ) {
    return;
  }
  for (const abi::VertexSlot& slot : grenn_state.host.vertex->slots) {
    if (slot.ta_substate != abi::kTaIdle && slot.ta_substate != abi::kTaHostIdle) {
      grenn_event_raise(grenn_interrupt, events::interrupt::kTaEvents);
      return;
    }
  }
}

}  // namespace

// Tells the stages of a split render apart by two values read on entry: whether this part is
// partial and how many partial renders came before it. The first part has partial set and renders
// 0, a middle part has both nonzero, and the last has partial 0 and renders above 0. For a render
// in three parts the pairs are (1, 0), (1, 1) and (0, 2). With both 0 the registers are left
// alone.
void ColthPixelKickSetup(abi::PixelCommand& command, unsigned slot) {
  const uint32_t partial = command.partial;
  const uint32_t renders = command.partial_renders;
  if (command.kind != static_cast<uint32_t>(abi::Kind::kPixel) || (partial == 0 && renders == 0)) {
    return;
  }
  const base::RegisterBlock g = window();
  const auto reg = [](uint32_t offset) { return base::Register64{offset}; };
  if (partial != 0) {
    g.Write(reg(0x15378), command.partial_a[0]);
    g.Write(reg(0x15380), command.partial_a[1]);
  }
  if (renders != 0) {
    g.Write(reg(0x15368), command.resume_a[0]);
    g.Write(reg(0x15370), command.resume_a[1]);
  }
  uint64_t visible;
  if (partial != 0) {
    // A partial render sets the bit only in its first part, and then only if one of these three
    // fields is nonzero; the last part goes by visibility_bit instead.
    visible = renders == 0 &&
              (command.store_a[0] != 0 || command.first_kick != 0 || command.first_kick_b != 0);
  } else {
    visible = command.visibility_bit != 0;
  }
  // Only bit 16 changes, since restore_if_pending may have just set the restore bit in the same
  // register.
  g.Write(gpu::kPixelControl, (g.Read(gpu::kPixelControl) & ~(uint64_t{1} << 16)) | visible << 16);
  g.Write(reg(0x15058), 0);
  g.Write(gpu::kVisibility, 0);
  // The same four values serve both register sets: the first set is written when this part is
  // partial, the second when parts came before it, and a middle part writes both.
  const uint32_t stores[4] = {0x15330, 0x153c8, 0x15340, 0x153d8};
  const uint32_t renders_to[4] = {0x15328, 0x153c0, 0x15338, 0x153d0};
  const uint64_t values[4] = {command.store_a[0], command.store_a[1], command.store_b[0],
                              command.store_b[1]};
  uint64_t control = command.resume_control;
  if (partial != 0) {
    g.SetBits(reg(0x15358), 1u << 5);
    for (unsigned i = 0; i < 4; ++i) {
      g.Write(reg(stores[i]), values[i]);
    }
    control = (control & ~(uint64_t{0xf} << 56)) | (command.store_a[0] != 0 ? 1u << 19 : 0) |
              (command.store_b[0] != 0 ? 1u << 18 : 0);
  }
  if (renders != 0) {
    g.Write(reg(0x15308), command.partial_control | 1u << 9);
    for (unsigned i = 0; i < 4; ++i) {
      g.Write(reg(renders_to[i]), values[i]);
    }
    control |=
        (command.resume_flag_a != 0 ? 1u << 15 : 0) | (command.resume_flag_b != 0 ? 1u << 14 : 0);
  }
  g.Write(reg(0x15318), control);
  // The raised count makes the next set-up of this command take the resumed branch;
  // colth_render_over later clears the slot's bit.
  if (partial != 0) {
    status().partial_slots = status().partial_slots | 1u << slot;
    command.partial_renders = renders + 1;
  }
}

void colth_render_over(abi::PixelCommand& command, unsigned slot) {
  status().partial_slots = status().partial_slots & ~(1u << slot);
  if (command.pb_object != 0) {
    constexpr uint32_t kFinished = offsetof(abi::ParameterBuffer, finished);
    store<uint32_t>(command.pb_object, kFinished, load<uint32_t>(command.pb_object, kFinished) + 1);
  }
  command.partial = 0;
}

SkuStep ColthSKUCommandTypeKickPixel(const SkuCommand& c) {
  const auto k = c.Operands<abi::KickPixel>();
  grenn_trace(kTraceStart[kDm], c.slot, k.kick_id);
  const bool continuation = word_at(k.continuation) != 0;
  bool turned = false;
  // The resume record already marks the work as done, so no register is programmed and the
  // completion event is signalled at once.
  if (load<uint32_t>(k.resume, kDone) != 0) {
    if (continuation) {
      store<uint32_t>(k.command, kPartialRenderCount,
                      load<uint32_t>(k.command, kPartialRenderCount) + 1);
    }
    if (word_at(k.store_needed) == 0) {
      grenn_trace(kTraceAlreadyDone, c.slot, k.kick_id);
    }
    colth_event_signal(abi::kEventPixelDone, c.slot);
  } else {
    kick_count(kDm, c.slot, k.context, 1);
    kick_control(kDm, k.control_high, k.control_low);
    pixel_block32(k.words32);
    kick_block64(kick::kPixel64, k.words64);
    colth_pb_bind(1, c.slot, k.pbid);
    colth_ranges_register(k.ranges, kDm, c.slot, k.control_high & 0x3f);
    // The last value of the block carries the handshake request; the slot entered comes from the
    // slot-select register, not from c.slot.
    kick_note_handshake(kDm, load<uint64_t>(k.words64, 8 * (kick::kPixel64.size() - 1)));
    // The low seven bits are cleared, so the address goes in on a 128-byte boundary: 0x10ff
    // becomes 0x1080.
    window().Write(gpu::kPixelResumeAddress,
                   load<uint64_t>(k.resume, kResumeAddress) & ~uint64_t{0x7f});
    window().Write(gpu::kPixelResumeValue, load<uint64_t>(k.resume, kResumeValue));
    window().Write(gpu::kPixelResumeGo, 1);
    // The order matters from here: the set-up below keeps the restore bit but overwrites the
    // visibility value with 0, so both writes must come before it.
    restore_if_pending(c, k.resume_pending, k.kick_id);
    window().Write(gpu::kVisibility, visibility(k.visibility));
    const bool requested = word_at(k.store_requested) != 0;
    if (continuation || requested) {
      ColthPixelKickSetup(*host<abi::PixelCommand>(k.command), c.slot);
    }
    // The kick starts when no store is needed and either stores are not allowed or there is
    // neither a continuation nor a request. With store_allowed 1 and a continuation it turns into
    // a store, and a nonzero word at store_needed does so whatever the rest says.
    if ((k.store_allowed == 0 || (!continuation && !requested)) && word_at(k.store_needed) == 0) {
      start();
    } else {
      turn_into_store(k.store_needed, c.slot);
      turned = true;
    }
  }
  abi::PixelSlot& entry = slot_entry(k.slot_table, c.slot);
  // The slot's record is cleared whole so that nothing of the previous kick, such as
  // store_pending, reaches this kick's finish.
  entry = {};
  entry.state = continuation ? kContinuing : kRunning;
  entry.stop_pending = turned ? 1 : 0;
  entry.owner = k.context;
  ULX_cache_clean(&entry, sizeof entry);
  return Next(abi::kKickPixelBytes);
}

namespace {

/// What the pixel finish does before the store handshake.
enum class BeforeStore { kFinish, kWaitForStore, kStored };

/// A kick that never ran or whose work was already done goes straight to the end; one that the GPU
/// left part-way is stored; one that completed waits for the store when the store-and-wait mode
/// arms it, or when a store is pending or requested.
BeforeStore pixel_before_store(const SkuCommand& c, const abi::FinishPixel& f,
                               const CheckBlock& check, bool& counted) {
  abi::PixelSlot& entry = slot_entry(f.slot_table, c.slot);
  const bool requested = word_at(f.store_requested) != 0;
  if (load<uint32_t>(f.resume, kDone) != 0 || entry.state == kNeverRan) {
    if (entry.state == kNeverRan) {
      grenn_trace(kTraceNeverRan, c.slot, f.kick_id);
      kick_count(kDm, c.slot, f.context, -1);
      counted = true;
      ColthHALTestForCompressionErrors(check.bits, f.check_flags, kDm, c.slot, true);
    } else if (!requested) {
      grenn_trace(kTraceNoStoreRequest, c.slot, f.kick_id);
    }
    return BeforeStore::kFinish;
  }
  // Placed ahead of the status test so that a command run again after a yield goes straight to the
  // event. In store-and-wait mode the first run arms the store and, if the event is not there yet,
  // yields with store_pending 1; the second run returns here and does not arm it again.
  if (entry.store_pending != 0 || requested) {
    return BeforeStore::kWaitForStore;
  }
  if ((window().Read(gpu::kPixelStatus) & kWorkCompleted) == 0) {
    return BeforeStore::kStored;
  }
  if (grenn_kicks.pixel_store_and_wait == 0) {
    return BeforeStore::kFinish;
  }
  grenn_trace(kTraceStoreArmed, c.slot, f.kick_id);
  window().Write(gpu::kStoreEnable, 1);
  // A restore may have left saved values in these two registers, so they are zeroed before the
  // arm.
  window().Write(gpu::kStoreAddress[0], 0);
  window().Write(gpu::kStoreAddress[1], 0);
  window().Write(gpu::kStoreArm, 1);
  return BeforeStore::kWaitForStore;
}

/// Takes the store handshake's event, or blocks the slot until it comes; returns whether it came.
bool pixel_store_event(const SkuCommand& c, abi::PixelSlot& entry, uint32_t kick_id) {
  if (!colth_event_present(abi::kEventPixelStore, c.slot)) {
    // This flag brings the next run of the command back to the event, while the blocked bit and
    // the awaited event tell the pass what the slot waits for.
    entry.store_pending = 1;
    c.pass.blocked |= 1u << c.slot;
    c.pass.awaited[c.slot] = static_cast<uint32_t>(abi::kEventPixelStore);
    return false;
  }
  colth_event_consume(abi::kEventPixelStore, c.slot);
  c.pass.blocked &= ~(1u << c.slot);
  grenn_trace(kTraceFinishStage, c.slot, kick_id);
  return true;
}

/// The render goes on from its start at the next retire, or the kick is done: its stamp, its
/// DM's ring pass, and the scheduler when every expected finish has come.
void pixel_finish_or_restart(const SkuCommand& c, const abi::FinishPixel& f) {
  // A restart gives no stamp and leaves the finish counter alone, because the render is to go on
  // from its start.
  if (word_at(f.restart) == 1) {
    colth_render_over(*host<abi::PixelCommand>(f.command), c.slot);
    c.pass.restart[c.slot] = 1;
    return;
  }
  const uint32_t finishes = load<uint32_t>(f.finish_counter, 0) + 1;
  store<uint32_t>(f.finish_counter, 0, finishes);
  kick_finish_normal(c, f.stamp_address, f.stamp_value);
  // Offset 0 counts the finishes, 20 holds the expected number and 28 must be nonzero. Testing for
  // equality raises the event once: with 3 expected, the finishes that make it 1 and 2 pass by and
  // the third raises it.
  if (finishes == load<uint32_t>(f.finish_counter, 20) &&
      load<uint32_t>(f.finish_counter, 28) != 0 && !grenn_recovery_aborting()) {
    grenn_event_raise(grenn_interrupt, events::interrupt::kSchedule);
  }
}

}  // namespace

SkuStep ColthSKUCommandTypeFinishPixel(const SkuCommand& c) {
  const auto f = c.Operands<abi::FinishPixel>();
  abi::PixelSlot& entry = slot_entry(f.slot_table, c.slot);
  const CheckBlock check = check_of<abi::FinishPixel>(c);
  grenn_trace(kTraceFinish[kDm], c.slot, f.kick_id);
  bool counted = false;
  switch (pixel_before_store(c, f, check, counted)) {
    case BeforeStore::kStored:
      // The state is saved before the stop handshake in finish_common sends the GPU a command, and
      // the slot's record is cleared before kick_finish_stored retires the slot.
      save_state(c, f.save_area);
      finish_common(c, f.context, true, true, check, f.check_flags);
      entry = {};
      ULX_cache_clean(&entry, sizeof entry);
      return kick_finish_stored(c);
    case BeforeStore::kWaitForStore:
      if (!pixel_store_event(c, entry, f.kick_id)) {
        return {SkuFlow::kYield, 0};  // the command runs again when the event comes
      }
      break;
    case BeforeStore::kFinish:
      break;
  }
  entry.store_pending = 0;
  pixel_finish_or_restart(c, f);
  vertex_pass_follow_up();
  c.pass.awaited[c.slot] &= ~kAwaitedStoreBit;
  finish_common(c, f.context, !counted, false, check, f.check_flags);
  entry = {};
  ULX_cache_clean(&entry, sizeof entry);
  return Next(abi::kFinishPixelBytes);
}

SkuStep ColthSKUCommandTypeKickPixelDirect(const SkuCommand& c) {
  const auto k = c.Operands<abi::KickPixelDirect>();
  grenn_trace(kTraceStart[kDm], c.slot, k.kick_id);
  kick_count(kDm, c.slot, k.context, 1);
  // A direct kick binds no parameter buffer, so the slot must not go on naming the last one; the
  // bank's binding register is not touched.
  grenn_state.binding_words[1][c.slot] = kNoBuffer;
  kick_control(kDm, k.control_high, k.control_low);
  kick_block32(kick::kPixelDirect32, k.words32);
  kick_block64(kick::kPixel64, k.words64, 0, kick::kPixelSharedEntries);
  for (unsigned i = 0; i < kick::kPixelDirectOwn64.size(); ++i) {
    // The values form one run: the shared registers take the first kPixelSharedEntries of them and
    // these registers take the ones after, at 8 bytes each.
    window().Write(base::Register64{kick::kPixelDirectOwn64[i]},
                   load<uint64_t>(k.words64, 8 * (kick::kPixelSharedEntries + i)));
  }
  for (const uint32_t offset : kick::kPixelDirectZeroed) {
    window().Write(base::Register64{offset}, 0);
  }
  colth_ranges_register(k.ranges, kDm, c.slot, k.control_high & 0x3f);
  kick_note_handshake(kDm, load<uint64_t>(k.words64, 8 * (kick::kPixelSharedEntries +
                                                          kick::kPixelDirectOwn64.size() - 1)));
  restore_if_pending(c, k.resume_pending, k.kick_id);
  window().Write(gpu::kVisibility, visibility(k.visibility));
  if (k.no_hardware == 0) {
    start();
  } else {
    turn_into_store(0, c.slot);
  }
  abi::PixelSlot& entry = slot_entry(k.slot_table, c.slot);
  entry = {};
  entry.state = kDirect;
  entry.owner = k.context;
  ULX_cache_clean(&entry, sizeof entry);
  return Next(abi::kKickPixelDirectBytes);
}

SkuStep ColthSKUCommandTypeFinishPixelDirect(const SkuCommand& c) {
  const auto f = c.Operands<abi::FinishPixelDirect>();
  grenn_trace(kTraceFinish[kDm], c.slot, f.kick_id);
  abi::PixelSlot& entry = slot_entry(f.slot_table, c.slot);
  const CheckBlock check = check_of<abi::FinishPixelDirect>(c);
  // There are three ends. A kick that never ran and one that completed both finish with a stamp,
  // and work left part-way is stored without one, unless no_store is nonzero, which sends it to
  // the normal end. Nothing here waits for a store event, so the command does not yield.
  if (entry.state == kNeverRan) {
    grenn_trace(kTraceNeverRan, c.slot, f.kick_id);
    finish_common(c, f.context, true, false, check, f.check_flags);
  } else if ((window().Read(gpu::kPixelStatus) & kWorkCompleted) == 0 && f.no_store == 0) {
    save_state(c, f.save_area);
    finish_common(c, f.context, true, true, check, f.check_flags);
    entry = {};
    ULX_cache_clean(&entry, sizeof entry);
    return kick_finish_stored(c);
  } else {
    finish_common(c, f.context, true, false, check, f.check_flags);
  }
  entry = {};
  ULX_cache_clean(&entry, sizeof entry);
  kick_finish_normal(c, f.stamp_address, f.stamp_value);
  return Next(abi::kFinishPixelDirectBytes);
}

}  // namespace grenn
