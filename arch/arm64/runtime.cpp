#include "arch/arm64/runtime.h"

#include <cstdlib>
#include <new>
#include <span>

#include "arch/arm64/system_registers.h"
#include "arch/arm64/timer.h"

using Constructor = void (*)();

extern "C" {

extern Constructor __preinit_array_start[], __preinit_array_end[];
extern Constructor __init_array_start[], __init_array_end[];

// The zero byte stops a string copy from writing the guard back as it was.
uintptr_t __stack_chk_guard = 0x5ec0'de0a'ff0d'7a00;

[[noreturn]] void __stack_chk_fail() { arch::StopOnRuntimeError("stack smashed"); }
[[noreturn]] void __cxa_pure_virtual() { arch::StopOnRuntimeError("pure virtual call"); }
[[noreturn]] void abort() { arch::StopOnRuntimeError("abort"); }

// An image never exits, so static objects are never destroyed.
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }

}  // extern "C"

namespace arch {

[[gnu::no_stack_protector]] void SetStackGuard(uintptr_t guard) { __stack_chk_guard = guard; }

uintptr_t StackGuardFromCounter() {
  // A 64-bit finaliser, so that counts a few ticks apart give unrelated guards.
  uint64_t mixed = ReadCounter() + 0x9e37'79b9'7f4a'7c15;
  mixed = (mixed ^ (mixed >> 30)) * 0xbf58'476d'1ce4'e5b9;
  mixed = (mixed ^ (mixed >> 27)) * 0x94d0'49bb'1331'11eb;
  mixed ^= mixed >> 31;
  return mixed & ~uintptr_t{0xff};
}

void InstallThreadLocalStorage() {
  // The ABI puts the variables after a 16-byte control block.
  alignas(16) static uint8_t storage[32];
  WRITE_SYSTEM_REGISTER(tpidr_el0, reinterpret_cast<uintptr_t>(storage));
}

void RunStaticConstructors() {
  for (Constructor constructor : std::span(__preinit_array_start, __preinit_array_end)) {
    constructor();
  }
  for (Constructor constructor : std::span(__init_array_start, __init_array_end)) {
    constructor();
  }
}

}  // namespace arch

// The C++ library's headers call these where they would throw.
namespace std {

const nothrow_t nothrow{};

void terminate() noexcept { arch::StopOnRuntimeError("terminate"); }
void __throw_bad_alloc() { arch::StopOnRuntimeError("bad_alloc"); }
void __throw_bad_array_new_length() { arch::StopOnRuntimeError("bad_array_new_length"); }
void __throw_bad_function_call() { arch::StopOnRuntimeError("bad_function_call"); }
void __throw_length_error(const char* reason) { arch::StopOnRuntimeError(reason); }
void __throw_logic_error(const char* reason) { arch::StopOnRuntimeError(reason); }
void __throw_out_of_range_fmt(const char* reason, ...) { arch::StopOnRuntimeError(reason); }

}  // namespace std
