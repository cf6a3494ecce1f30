// What C and C++ need from an image, and what its start-up code calls to set them up.
//
// A link script must hold the constructor lists: see "arch/arm64/runtime.ld". The C library's
// memcpy and memset make unaligned accesses, so they are for use with the MMU on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace arch {

// Defined by the image or its kernel.

/// Behind `new`. May return null, which `new` passes on without constructing anything.
void* AllocateForNew(size_t bytes, size_t alignment);
/// Behind `delete`. Never given null.
void FreeForDelete(void* block);
/// A smashed stack, a pure virtual call, `abort`, or a check in the C++ library.
[[noreturn]] void StopOnRuntimeError(const char* reason);

// Called by start-up.

/// The caller must never return, or must itself be compiled without the stack protector.
void SetStackGuard(uintptr_t guard);
/// For a start that no host hands a guard: one drawn from the timebase's count, which differs from
/// boot to boot. Its low byte is zero, as the built-in guard's is.
uintptr_t StackGuardFromCounter();
/// Gives `errno` its place; all threads share it. Call again after the core has lost power.
void InstallThreadLocalStorage();
void RunStaticConstructors();

}  // namespace arch
