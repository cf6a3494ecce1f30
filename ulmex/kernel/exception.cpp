// Faults: classifying them, offering them to the resolvers, and stopping when nobody takes one.

#include "ulmex/kernel/exception.h"

#include "base/bits.h"
#include "ulmex/crashlog/crashlog.h"
#include "ulmex/kernel/lock.h"
#include "ulmex/kernel/port.h"

// Takes each exception from its syndrome to a decision. The dispatcher classifies it, records it
// in the shared state and offers data aborts and SErrors to a linked list of resolvers. If one
// accepts, execution goes on from the frame, perhaps at a changed program counter; otherwise the
// frame goes to the unhandled-exception path. The depth in the state tells a first exception from
// one raised while another is being dealt with.
constinit ULX_exception_state ulx_exception_state{};

namespace {

constexpr base::Field kExceptionClass{.shift = 26, .width = 6};
constexpr uint64_t kInstructionBytes = 4;

// Drops the low half, where the accepting answers differ: 0x10001, 0x10003 and 0x10004 all become
// 0x10000. ULX_EXCEPTION_NOT_HANDLED keeps its top bit and so does not match.
constexpr uint32_t kVerdictMask = 0x9fff0000;
constexpr uint32_t kVerdictHandled = 0x10000;

struct ClassRange {
  uint8_t first;
  uint8_t last;
  ULX_exception_type type;
  ULX_exception_type logged_as;
};

constexpr ClassRange kClasses[] = {
    {0x00, 0x00, ULX_EXCEPTION_UNKNOWN, ULX_EXCEPTION_UNKNOWN},
    {0x15, 0x15, ULX_EXCEPTION_SUPERVISOR_CALL, ULX_EXCEPTION_SUPERVISOR_CALL},
    {0x20, 0x22, ULX_EXCEPTION_INSTRUCTION_ABORT, ULX_EXCEPTION_INSTRUCTION_ABORT},
    {0x24, 0x26, ULX_EXCEPTION_DATA_ABORT, ULX_EXCEPTION_DATA_ABORT},
    {0x2c, 0x2c, ULX_EXCEPTION_FLOATING_POINT, ULX_EXCEPTION_UNKNOWN},
    {0x2f, 0x2f, ULX_EXCEPTION_SERROR, ULX_EXCEPTION_SERROR},
};

constinit ULX_lock resolver_lock;
ULX_exception_resolver* resolvers = nullptr;

// The class is the top six bits: 0x96000045 gives 0x25, a data abort. Values in the gaps between
// ranges, such as 0x16, come out as ULX_EXCEPTION_OTHER.
ClassRange classify(uint32_t syndrome) {
  const uint32_t exception_class = kExceptionClass.Get(syndrome);
  for (const ClassRange& range : kClasses) {
    if (exception_class >= range.first && exception_class <= range.last) {
      return range;
    }
  }
  return {.type = ULX_EXCEPTION_OTHER, .logged_as = ULX_EXCEPTION_OTHER};
}

// Asks in the order of registration, and the first to accept ends the search.
bool resolve(ULX_register_frame* frame, ULX_exception_type type) {
  for (auto* resolver = resolvers; resolver != nullptr; resolver = resolver->next) {
    const uint32_t verdict = resolver->function(frame, type);
    if ((verdict & kVerdictMask) == kVerdictHandled) {
      // Only these two answers step over the instruction, say from 0x1000 to 0x1004. Plain
      // ULX_EXCEPTION_HANDLED leaves the program counter alone, so the instruction runs again.
      if (verdict == ULX_EXCEPTION_HANDLED_SKIP || verdict == ULX_EXCEPTION_HANDLED_EMULATED) {
        frame->pc += kInstructionBytes;
      }
      return true;
    }
  }
  return false;
}

}  // namespace

void ULX_exception_add_resolver(ULX_exception_resolver* resolver) {
  ULX_lock_guard lock(&resolver_lock);
  // Following the links themselves lets one loop cover the empty list, the duplicate and the
  // append. The caller's own record is linked, not a copy, so it must stay valid while it is
  // listed.
  ULX_exception_resolver** place = &resolvers;
  while (*place != nullptr && *place != resolver) {
    place = &(*place)->next;
  }
  if (*place == nullptr) {
    resolver->next = nullptr;
    *place = resolver;
  }
}

void ulx_exception_dispatch(ULX_register_frame* frame) {
  const ClassRange kind = classify(frame->esr);
  const uint32_t depth = ulx_exception_state.depth + 1;
  ulx_exception_state = {depth, kind.type, frame, ULX_REGISTER_FRAME_SIZE};
  frame->far_physical = ulx_port_translate(frame->far);

  // A nested exception skips the resolvers, so a fault inside a resolver cannot call them again.
  if (depth == 1) {
    const bool resolvable =
        kind.type == ULX_EXCEPTION_DATA_ABORT || kind.type == ULX_EXCEPTION_SERROR;
    if (resolvable && resolve(frame, kind.type)) {
      --ulx_exception_state.depth;
      return;
    }
    ulx_port_unmask_serror();
  }
  _ulx_arch_unhandled_exception(frame, kind.logged_as);
}

// True if the interrupted code used the shared stack pointer or ran at EL0: mode bits 0x4 and 0x0
// give true, 0x5 gives false.
bool _ulx_arch_is_register_frame_in_thread_context(const ULX_register_frame* frame) {
  constexpr uint64_t kDedicatedStack = 0b0001;
  constexpr uint64_t kExceptionLevel = 0b1100;
  return (frame->spsr & kDedicatedStack) == 0 || (frame->spsr & kExceptionLevel) == 0;
}
