// What the kernel's test images can be asked to do.

#pragma once

#include <cstdint>

#include "ulmex/abi/wrapper_registers.h"

namespace ulmex_kernel {

enum Case : uint32_t {
  kStartUp,     // argument: the physical address of the data segment
  kMemory,      // argument: the physical address of a page of host memory
  kScheduling,  // these three expect noise on kNoiseLine
  kRegisters,
  kContention,
  kFaultInResolver,
  kMainReturns,
  kDeepStack,  // leaves a thread that has used most of its stack
  kSleep,      // until the host has put the core to sleep and woken it
  kBenchmarks,
  kServices,  // logs, reports and says the chip's revision, then leaves the services running
  kAbort,
  kNullRead,
  kSpin,     // until the host stops it
  kConsole,  // argument: the baud rate
  kAbortWhileWriting,
  kInterrupts,          // the test holds kNoiseLine and kSilentLine up
  kOutbox,              // sends on kTestEndpoint once the argument is 1
  kInterruptInHandler,  // argument 0: an IRQ on kSilentLine, 1: an FIQ; the host raises either
                        // when UnmaskInHandler is entered
  kSmashStack,          // writes past a local array, over the stack guard
  kMissingMethod,       // argument 0: calls a method that a device leaves out, 1: a null one
};

inline constexpr uint32_t kNoiseLine = ulmex::kic::ExternalInterrupt(5);
inline constexpr uint32_t kSilentLine = ulmex::kic::ExternalInterrupt(7);  // has no handler

/// A product endpoint of the test's own, which the host does not read.
inline constexpr uint32_t kTestEndpoint = 32;

/// The console's UART, with the wire's far end in the test.
inline constexpr uint64_t kUartBase = 0x2'0f10'0000;
inline constexpr uint64_t kUartSize = 0x40;
inline constexpr uint32_t kUartLine = ulmex::kic::ExternalInterrupt(6);
inline constexpr uint32_t kUartClockHz = 24'000'000;

}  // namespace ulmex_kernel
