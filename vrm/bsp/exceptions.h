// Fatal processor exceptions: the frame that describes one, and who gets to report it.
#pragma once

#include <cstdint>

namespace vrm {

enum eExceptionType : int {
  kExceptionSynchronous = 0,
  kExceptionIRQ = 1,
  kExceptionFIQ = 2,
  kExceptionSError = 3,
};

/// The words of an exception frame.
enum eContextWord : int {
  kContextLink,
  kContextFlags,
  kContextLR,
  kContextSP,
  kContextESR,
  kContextFAR,
  kContextELR,
  kContextSPSR,
  kContextX0,
  kContextX29 = kContextX0 + 29,
  kContextWords,
};

using ExceptionPrinterFn = int (*)(int type, uint64_t* frame);

/// Installs the printer, or removes it with null. Returns the previous one.
ExceptionPrinterFn BSP_exception_register(ExceptionPrinterFn printer);

/// Called by the vectors. Returns only when the printer returns non-zero; the vector then spins.
extern "C" void CommonCExceptionHandler(int type, uint64_t* frame);

/// Spins for ever, leaving memory as it is for the host to collect.
[[noreturn]] void BSP_halt();

/// "--INVALID--" for a type that does not exist.
const char* ARM_GetExceptionString(int type);
/// The name of a frame word; null past the last.
const char* ARM_GetContextString(int index);

/// Collects up to `max` return addresses of the calling chain and returns how many. The three
/// innermost, which belong to the exception report itself, are left out.
int backtrace(void** frames, int max);
/// When both are set, backtrace() follows only frames between them or on the boot stacks.
extern uint64_t heapbot;
extern uint64_t heaptop;

/// Where the host placed the image's main memory; 0 until the boot handshake.
extern uint64_t __bsp_physical_base;
void bsp_physical_base_set(uint64_t base);

}  // namespace vrm
