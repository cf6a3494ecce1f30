// Processor exceptions: resolvers that may deal with a fault, and what the crash log asks about
// one.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "ulmex/abi/register_frame.h"
#include "ulmex/kernel/status.h"

enum ULX_exception_type : uint32_t {
  ULX_EXCEPTION_NONE = 0,
  ULX_EXCEPTION_UNKNOWN = 1,
  ULX_EXCEPTION_SUPERVISOR_CALL = 2,
  ULX_EXCEPTION_INSTRUCTION_ABORT = 3,
  ULX_EXCEPTION_DATA_ABORT = 4,
  ULX_EXCEPTION_OTHER = 9,
  ULX_EXCEPTION_SERROR = 10,
  ULX_EXCEPTION_FLOATING_POINT = 11,
};

// What a resolver answers.
inline constexpr uint32_t ULX_EXCEPTION_HANDLED = 0x10001;
inline constexpr uint32_t ULX_EXCEPTION_HANDLED_SKIP = 0x10003;      // go on after the instruction
inline constexpr uint32_t ULX_EXCEPTION_HANDLED_EMULATED = 0x10004;  // likewise
inline constexpr uint32_t ULX_EXCEPTION_NOT_HANDLED = 0x80010001;

/// Offered every data abort and SError, unless it happens within another exception.
struct ULX_exception_resolver {
  uint32_t (*function)(ULX_register_frame* frame, ULX_exception_type type) = nullptr;
  ULX_exception_resolver* next = nullptr;
};

/// Appends the caller's record, unless it is listed already. Threads only.
void ULX_exception_add_resolver(ULX_exception_resolver* resolver);

struct ULX_exception_state {
  uint32_t depth;
  ULX_exception_type last_type;
  ULX_register_frame* last_frame;
  size_t last_frame_size;
};
extern ULX_exception_state ulx_exception_state;

inline const ULX_register_frame* _ulx_arch_get_register_frame_from_exception_frame(
    const void* frame) {
  return static_cast<const ULX_register_frame*>(frame);
}

inline const ULX_register_frame* _ulx_arch_get_register_frame_from_thread_context(
    const void* context) {
  return static_cast<const ULX_register_frame*>(context);
}

/// False if the frame was taken from a handler.
bool _ulx_arch_is_register_frame_in_thread_context(const ULX_register_frame* frame);

/// Stores a call chain, innermost first, and returns its length: the frame's program counter and
/// its callers, or the caller's own chain for a null frame. Never faults on a damaged stack.
size_t ulx_backtrace(const ULX_register_frame* frame, std::span<uint64_t> addresses);
