/*
 * Executes the control stream of a queue entry, one record after another. The type bits in a
 * record's first word pick a handler from kCommands, and the handler returns a step telling the
 * loop in colth_sku_run to advance, branch, yield or end. Handlers pass values to each other
 * through the two registers and the condition in grenn_sku. The position is local to the loop and
 * goes back into the entry on a yield, while Retire stores it itself. Unknown and unsupported
 * types stop the firmware.
 */
#include "grenn/kick/interpreter.h"

#include <iterator>

#include "base/arithmetic.h"
#include "grenn/abi/sku.h"
#include "grenn/core/events.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/kick/events.h"
#include "grenn/kick/parameter_buffers.h"
#include "grenn/kick/samples.h"
#include "grenn/kick/slots.h"
#include "grenn/kick/usage.h"
#include "grenn/scheduler/dispatcher.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/lock.h"

namespace grenn {

SkuState grenn_sku;

namespace {

using abi::kSelectImmediate;

base::RegisterBlock window() { return grenn_gpu(); }

// The width must stay below 32, as a shift by the full word size is undefined.
uint32_t field(uint32_t word, unsigned shift, unsigned width) {
  return (word >> shift) & ((1u << width) - 1);
}
// The top 20 bits hold the register: word 0x12345678 names 0x12345.
uint32_t register_of(uint32_t word) { return field(word, 12, 20); }

/// A source selector's value, and how many bytes an immediate took.
struct Source {
  bool valid;
  uint64_t value;
  uint32_t bytes;
};
// Reads an immediate from the record at the given offset, or one of the two registers. The byte
// count lets the caller step over the immediate; a register source adds nothing to the record.
template <typename Immediate>
Source source(const SkuCommand& c, uint32_t selector, uint32_t at) {
  if (selector == kSelectImmediate) {
    return {true, c.At<Immediate>(at), sizeof(Immediate)};
  }
  // Selectors above 2 name no register; such a record changes nothing.
  return {selector < 2, selector < 2 ? grenn_sku.r[selector] : 0, 0};
}

SkuStep Wait(const SkuCommand& c) {
  // The bits above the low six are the event mask: word 0x401 waits for event 0x10.
  const uint64_t event = c.word >> 6;
  if (colth_event_present(event, c.slot)) {
    colth_event_consume(event, c.slot);
    // The slot may have been marked blocked by an earlier attempt at this same command.
    c.pass.blocked &= ~(1u << c.slot);
    return Next(4);
  }
  // The position does not move, so the same wait is tested again when the slot next runs. The pass
  // learns which event the slot is waiting for.
  c.pass.blocked |= 1u << c.slot;
  c.pass.awaited[c.slot] = static_cast<uint32_t>(event);
  return {SkuFlow::kYield, 0};
}

// Bit 25 chooses the target thread. For the interrupt thread only mask bits 0 and 3 count;
// otherwise bits 0 to 2 go to the background thread and bit 5 ticks the sampler. The remaining
// bits are ignored. A mask of 0b100001 with bit 25 clear therefore raises background event bit 0
// and a sampler tick.
SkuStep Signal(const SkuCommand& c) {
  const uint32_t mask = field(c.word, 26, 6);
  const bool interrupt_thread = ((c.word >> 25) & 1) != 0;
  for (unsigned i = 0; i < 6; ++i) {
    if (((mask >> i) & 1) == 0) {
      continue;
    }
    if (interrupt_thread) {
      if (i == 0 || i == 3) {
        grenn_event_raise(grenn_interrupt, 1u << i);
      }
    } else if (i <= 2) {
      grenn_event_raise(grenn_background, 1u << i);
    } else if (i == 5) {
      grenn_event_raise(grenn_sampler, events::sampler::kTick);
    }
  }
  return Next(4);
}

// The immediate can be wider than the register: an 8-bit write still carries four bytes, which
// makes an 8-byte record. A bad selector skips the write but not the record's bytes.
template <typename Word, typename Immediate>
SkuStep RegWrite(const SkuCommand& c) {
  const Source value = source<Immediate>(c, field(c.word, 8, 4), 4);
  if (value.valid) {
    window().Write(base::Register<Word>{register_of(c.word)}, static_cast<Word>(value.value));
  }
  return Next(4 + value.bytes);
}

template <typename Word>
SkuStep RegRead(const SkuCommand& c) {
  // Narrow reads are zero-extended, so the upper bits of the 64-bit register are cleared.
  grenn_sku.r[field(c.word, 11, 1)] = window().Read(base::Register<Word>{register_of(c.word)});
  return Next(4);
}

template <typename Word>
SkuStep RegPoll(const SkuCommand& c) {
  const base::Register<Word> reg{register_of(c.word)};
  const Word mask = c.At<Word>(4);
  const Word value = c.At<Word>(4 + sizeof(Word));
  // The mask applies to the register only, so a value with bits outside the mask can never match.
  // There is no timeout; a recovery abort ends the loop, and the stream then goes on as if the
  // value had matched.
  while ((window().Read(reg) & mask) != value && !grenn_recovery_aborting()) {
  }
  return Next(4 + 2 * sizeof(Word));
}

// The address follows the first word and an immediate comes after it at offset 12. A 32-bit
// immediate makes a 16-byte record, a 64-bit one 20 bytes, and a register source leaves 12.
template <typename Word>
SkuStep MemWrite(const SkuCommand& c) {
  const Source value = source<Word>(c, field(c.word, 28, 4), 12);
  if (value.valid) {
    *reinterpret_cast<volatile Word*>(c.At<uint64_t>(4)) = static_cast<Word>(value.value);
  }
  return Next(12 + value.bytes);
}

template <typename Word>
SkuStep MemRead(const SkuCommand& c) {
  grenn_sku.r[field(c.word, 31, 1)] = *reinterpret_cast<const volatile Word*>(c.At<uint64_t>(4));
  return Next(12);
}

SkuStep SetCondition(const SkuCommand& c) {
  // Only the selector's lowest bit is used, so selector 2 reads register 0.
  const bool nonzero = grenn_sku.r[field(c.word, 27, 4) & 1] != 0;
  // The condition is 1 when bit 31 agrees with the test: with bit 31 clear, a zero register sets
  // it and a nonzero one clears it.
  grenn_sku.condition = ((c.word >> 31) != 0) == nonzero ? 1 : 0;
  return Next(4);
}

SkuStep Alu(const SkuCommand& c) {
  const uint32_t first = field(c.word, 27, 4);
  const Source a = source<uint64_t>(c, first, 4);
  // Worked out before any early return, so that a record with a bad operand or operation is still
  // stepped over in full, immediate included.
  const uint32_t size = 4 + a.bytes;
  const uint32_t second = field(c.word, 23, 4);
  if (!a.valid || second >= 2) {
    return Next(size);
  }
  const uint64_t b = grenn_sku.r[second];
  uint64_t result;
  switch (field(c.word, 19, 4)) {
    case 0:
      result = a.value & b;
      break;
    case 1:
      result = a.value | b;
      break;
    case 2:
      result = a.value ^ b;
      break;
    case 3:
      // For both shifts the first operand is the amount and the second the value shifted: a first
      // operand of 4 and a second of 1 shift left to 16.
      result = base::ShiftRight(b, a.value);
      break;
    case 4:
      result = base::ShiftLeft(b, a.value);
      break;
    default:
      return Next(size);
  }
  grenn_sku.r[field(c.word, 31, 1)] = result;
  return Next(size);
}

SkuStep AddImmediate(const SkuCommand& c) {
  const uint32_t from = field(c.word, 27, 4);
  if (from < 2) {
    // The immediate is unsigned: 0xffff adds 65535 and does not subtract one. The sum wraps at 64
    // bits.
    grenn_sku.r[field(c.word, 31, 1)] = grenn_sku.r[from] + field(c.word, 11, 16);
  }
  return Next(4);
}

SkuStep Retire(const SkuCommand& c) {
  // Moves the entry past this record before the slot is given up, because the loop does not store
  // the position when a stream retires. A zero result from the retire means the stream was
  // restarted.
  c.entry.stream = reinterpret_cast<uint64_t>(c.record) + 4;
  if (colth_slot_retire(c.pass, c.slot, 0) == 0) {
    return {SkuFlow::kRestarted, 0};
  }
  return {SkuFlow::kRetired, 4};
}

// Bit 31 set marks the start of a kick's work and clear marks its end. Either way the pass records
// the time as its last kick.
SkuStep Timestamp(const SkuCommand& c) {
  const auto operands = c.Operands<abi::SkuTimestamp>();
  const uint64_t now = grenn_host_time();
  c.pass.last_kick = now;
  if ((c.word >> 31) != 0) {
    c.entry.start_time = now;
    // Held over both calls until the end of this branch, so the sample and the charge that follows
    // it are not split by another holder of the lock.
    ULX_lock_guard counters(&grenn_state.counter_lock);
    grenn_slot_sample(c.dm(), 1u << c.slot);
    grenn_slot_charge_from(c.dm(), c.slot, operands.usage_target, now);
  } else {
    grenn_slot_release(c.dm(), c.slot, operands.command);
    ColthHALCommandBufferTimestampEnd(operands.tag, grenn_sku.pass, c.slot, operands.range,
                                      operands.host);
  }
  return Next(abi::kTimestampBytes);
}

SkuStep TraceEvent(const SkuCommand& c) {
  const uint32_t code = c.word >> 16;
  // The operands are copied only when this code is traced; the record has the same length either
  // way.
  if (grenn_trace_on(code)) {
    const auto operands = c.Operands<abi::SkuTraceEvent>();
    colth_trace_event(code, c.slot, operands.arguments[0], operands.arguments[1],
                      operands.arguments[2], operands.arguments[3]);
  }
  return Next(abi::kTraceEventBytes);
}

SkuStep ParameterBufferBind(const SkuCommand& c) {
  colth_pb_bind_command(c.word);
  return Next(4);
}

SkuStep Branch(const SkuCommand& c) {
  // Bit 7 makes the branch conditional; with it clear, the branch is taken whatever the condition
  // holds.
  if (((c.word >> 7) & 1) == 0 || grenn_sku.condition != 0) {
    // The top 24 bits are a signed byte offset from the branch record's own start, not from its
    // end. Word 0xfffff81e gives -8 and goes back eight bytes.
    return {SkuFlow::kBranch, static_cast<int32_t>(c.word) >> 8};
  }
  return Next(4);
}

SkuStep PerfCounterSample(const SkuCommand& c) {
  const auto operands = c.Operands<abi::SkuSample>();
  colth_counter_sample_point((c.word >> 31) != 0, field(c.word, 27, 4), c.slot, operands.first,
                             operands.second, operands.kick);
  return Next(abi::kPerfCounterSampleBytes);
}

SkuStep RenderSetup(const SkuCommand& c) {
  auto* command = reinterpret_cast<abi::PixelCommand*>(c.At<uint64_t>(4));
  // The same record form serves both ends of a render: bit 31 set prepares the kick, clear closes
  // it.
  if ((c.word >> 31) != 0) {
    ColthPixelKickSetup(*command, c.slot);
  } else {
    colth_render_over(*command, c.slot);
  }
  return Next(12);
}

// Each pair takes 16 bytes: an 8-byte address, a 4-byte register and 4 bytes that are not read.
// Three pairs make a 52-byte record. Bit 6 gives the direction for all pairs, and a count of zero
// copies nothing.
SkuStep RegBlockCopy(const SkuCommand& c) {
  const uint32_t count = c.word >> 7;
  const bool to_memory = ((c.word >> 6) & 1) != 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t address = c.At<uint64_t>(4 + 16 * i);
    const base::Register64 reg{c.At<uint32_t>(12 + 16 * i)};
    auto* memory = reinterpret_cast<volatile uint64_t*>(address);
    if (to_memory) {
      *memory = window().Read(reg);
    } else {
      window().Write(reg, *memory);
    }
  }
  return Next(4 + 16 * int64_t{count});
}

// Declared ahead of the table because the table refers to it and its body reads the table.
SkuStep Unsupported(const SkuCommand& c);

using Handler = SkuStep (*)(const SkuCommand&);
// A null handler marks a number with no command; the loop refuses it before any call.
struct Command {
  const char* name;
  Handler handler;
};

constexpr unsigned kTypes = 43;
// The position is the command's type number, so the empty entries must stay: dropping one would
// renumber everything after it.
constexpr Command kCommands[kTypes] = {
    {},
    {"ColthSKUCommandTypeWait", Wait},
    {},
    {"ColthSKUCommandTypeSignal", Signal},
    {"ColthSKUCommandTypeRegWrite8", RegWrite<uint8_t, uint32_t>},
    {"ColthSKUCommandTypeRegWrite32", RegWrite<uint32_t, uint32_t>},
    {"ColthSKUCommandTypeRegWrite64", RegWrite<uint64_t, uint64_t>},
    {"ColthSKUCommandTypeRegWriteStream", Unsupported},
    {"ColthSKUCommandTypeRegRead8", RegRead<uint8_t>},
    {"ColthSKUCommandTypeRegRead32", RegRead<uint32_t>},
    {"ColthSKUCommandTypeRegRead64", RegRead<uint64_t>},
    {"ColthSKUCommandTypeRegPoll32", RegPoll<uint32_t>},
    {"ColthSKUCommandTypeRegPoll64", RegPoll<uint64_t>},
    {"ColthSKUCommandTypeJump", Unsupported},
    {"ColthSKUCommandTypeMemWrite32", MemWrite<uint32_t>},
    {"ColthSKUCommandTypeMemWrite64", MemWrite<uint64_t>},
    {"ColthSKUCommandTypeMemRead32", MemRead<uint32_t>},
    {"ColthSKUCommandTypeMemRead64", MemRead<uint64_t>},
    {},
    {},
    {},
    {"ColthSKUCommandTypeSetCondition", SetCondition},
    {"ColthSKUCommandTypeAlu", Alu},
    {"ColthSKUCommandTypeAddImmediate", AddImmediate},
    {"ColthSKUCommandTypeRetire", Retire},
    {"ColthSKUCommandTypeTimestamp", Timestamp},
    {"ColthSKUCommandTypeTraceEvent", TraceEvent},
    {"ColthSKUCommandTypeParameterBufferBind", ParameterBufferBind},
    {"ColthSKUCommandTypeCall", Unsupported},
    {"ColthSKUCommandTypeReturn", Unsupported},
    {"ColthSKUCommandTypeBranch", Branch},
    {"ColthSKUCommandTypePerfCounterSample", PerfCounterSample},
    {"ColthSKUCommandTypeRenderSetup", RenderSetup},
    {"ColthSKUCommandTypeRegBlockCopy", RegBlockCopy},
    {"ColthSKUCommandTypeKickVertex", ColthSKUCommandTypeKickVertex},
    {"ColthSKUCommandTypeFinishVertex", ColthSKUCommandTypeFinishVertex},
    {"ColthSKUCommandTypeKickPixel", ColthSKUCommandTypeKickPixel},
    {"ColthSKUCommandTypeFinishPixel", ColthSKUCommandTypeFinishPixel},
    {"ColthSKUCommandTypeKickPixelDirect", ColthSKUCommandTypeKickPixelDirect},
    {"ColthSKUCommandTypeFinishPixelDirect", ColthSKUCommandTypeFinishPixelDirect},
    {},
    {"ColthSKUCommandTypeKickCompute", ColthSKUCommandTypeKickCompute},
    {"ColthSKUCommandTypeFinishCompute", ColthSKUCommandTypeFinishCompute},
};

SkuStep Unsupported(const SkuCommand& c) {
  const uint32_t type = c.word & abi::kSkuTypeMask;
  // The loop has already checked the type against kTypes, so the name lookup stays within the
  // table.
  ULX_abort("SKU command type %u (%s) is not supported", type, kCommands[type].name);
}

}  // namespace

// Runs until a handler returns something other than an advance or a branch; there is no limit on
// how many commands one call executes.
SkuResult colth_sku_run(DmPass& pass, unsigned slot) {
  abi::QueueEntry& entry = *pass.slots[slot];
  grenn_sku.entry = &entry;
  uint64_t position = entry.stream;
  for (;;) {
    const auto* record = reinterpret_cast<const uint8_t*>(position);
    uint32_t word;
    // Copied rather than read through a pointer, so records need no particular alignment.
    memcpy(&word, record, sizeof word);
    const uint32_t type = word & abi::kSkuTypeMask;
    if (type >= kTypes || kCommands[type].handler == nullptr) {
      ULX_abort("Unknown SKU command type %u", type);
    }
    const SkuStep step = kCommands[type].handler({pass, slot, entry, record, word});
    switch (step.flow) {
      case SkuFlow::kNext:
      case SkuFlow::kBranch:
        // A negative branch offset becomes a large unsigned number, and the wrapping addition
        // still lands that many bytes back.
        position += static_cast<uint64_t>(step.advance);
        continue;
      case SkuFlow::kYield:
        // Points at the command that yielded, which is run again on resumption. Unlike the other
        // exits, this one leaves grenn_sku.entry set.
        entry.stream = position;
        return {SkuOutcome::kYielded, false};
      case SkuFlow::kRetired:
        grenn_sku.entry = nullptr;
        // Bit 31 of the retiring command's word becomes the request to leave the pass.
        return {SkuOutcome::kRetired, (word >> 31) != 0};
      case SkuFlow::kRestarted:
        grenn_sku.entry = nullptr;
        return {SkuOutcome::kRestarted, false};
      // Reported to the dispatcher as retired, but without a request to leave the pass.
      case SkuFlow::kAbandoned:
        grenn_sku.entry = nullptr;
        return {SkuOutcome::kRetired, false};
    }
  }
}

}  // namespace grenn
