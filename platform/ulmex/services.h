// What the framework's port on Ulmex offers an image besides the framework itself.

#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "vrm/port/kernel.h"

namespace vrm {

/// Where the configuration's register window is mapped.
extern uintptr_t gUlxDevControlVbase;

/// In bytes: the kernel's heap, and the framework's own.
size_t InitialHeapSize();
size_t InitialHeapUsed();
size_t CurrExtraHeapSize();
size_t CurrExtraHeapUsed();

/// "<application>-<version>", and nine digits of the commit.
const char* GetFWTag();
const char* GetFWCommitID();
const char* GetULXClientVersion();

/// For a failure before the kernel runs: leaves the address of an sEarlyPanic in the last scratch
/// register, and halts.
[[noreturn]] void vrm_early_panic(uint32_t code, const char* text);

/// Mark the status register, and say so in the log.
void bsp_assert_fail();
void bsp_iop_crash();

/// The standard print routine, one caller at a time once there is a print semaphore.
int myvprintf(const char* format, va_list arguments);
/// `semaphore` is signalled, or 0.
void PrintSemaphoreSet(Semaphore semaphore);
/// vsnprintf, except that a size of 0 gives 0 and a null buffer only counts.
int VrmVsnprintf(char* buffer, size_t size, const char* format, va_list arguments);

}  // namespace vrm
