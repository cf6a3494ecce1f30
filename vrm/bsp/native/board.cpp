// Board support for the framework on the build machine. The heap is the C library's, so that the
// sanitizers watch every block; the console is the standard output.

#include "vrm/bsp/board.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arch/cache.h"
#include "base/address.h"
#include "base/bits.h"
#include "base/build_stamp.h"
#include "vrm/abi/core_dump.h"
#include "vrm/abi/counter_registers.h"
#include "vrm/bsp/build_info.h"
#include "vrm/bsp/console.h"
#include "vrm/bsp/exceptions.h"
#include "vrm/bsp/heap.h"

namespace vrm {

uint64_t bsp_restart_cntr;

// The shared region begins where the RAM ends, so it runs from 20 MiB to 276 MiB. Its size has a
// second use: vrmMalloc refuses a single request above it, and heap_space_free subtracts from it.
const uint32_t sys_ram_base = 0;
const uint32_t sys_ram_size = 20 * base::kMiB;
const uint32_t sys_shared_base = sys_ram_size;
const uint32_t sys_shared_size = 256 * base::kMiB;
const uint32_t sys_extra_heap_size_min = 0;

namespace {

// Sum of the usable sizes of the live blocks, which can be more than the bytes asked for.
// vrmMalloc adds to it and vrmFree subtracts.
size_t gAllocatedBytes;

}  // namespace

void BSP_init() {}
void BSP_serial_init(uint64_t, uint64_t) {}
int BSP_putchar(int ch) { return std::putchar(ch); }

// Formats the whole text into a heap string first, then sends it on character by character. When
// formatting fails the length is -1, so the loop prints nothing and the caller gets the -1.
int BSP_vprintf(const char* format, va_list arguments) {
  char* text = nullptr;
  const int length = vasprintf(&text, format, arguments);
  for (int i = 0; i < length; ++i) {
    BSP_console_put(text[i]);
  }
  std::free(text);
  return length;
}

// Plain zeroed memory takes the place of the registers. Because the array is static, the address
// stays the same from call to call, and a value written through it can be read back later.
uint64_t BSP_counter_block() {
  static uint64_t registers[counter_block::kSize / sizeof(uint64_t)];
  return base::ToAddress(registers);
}

void* BSP_core_dump_area() {
  static uint64_t area[kCoreDumpAreaSize / sizeof(uint64_t)];
  return area;
}

int backtrace(void**, int) { return 0; }

// The region offered is ignored, since vrmMalloc draws on the C library; allocation therefore
// works without this call having come first.
int vrmHeapInit(void*, size_t) { return 0; }
int vrmHeapAddExtra(void*, size_t) { return 0; }
void BSP_heap_multitasking(void (*)(void*), void (*)(void*), void*) {}

void* vrmMalloc(size_t size) {
  void* block = nullptr;
  // posix_memalign reports failure through its result, and accepts only an alignment that is a
  // power of two and a multiple of the pointer size.
  if (size > sys_shared_size || posix_memalign(&block, arch::kCacheLineBytes, size) != 0) {
    return nullptr;
  }
  gAllocatedBytes += malloc_usable_size(block);
  return block;
}

void* vrmCalloc(size_t count, size_t size) {
  size_t bytes = 0;
  // Without the overflow check, a count of 2^63 with a size of 2 would wrap to 0 bytes and hand
  // back a block far smaller than asked for.
  void* block = __builtin_mul_overflow(count, size, &bytes) ? nullptr : vrmMalloc(bytes);
  return block == nullptr ? nullptr : std::memset(block, 0, bytes);
}

void vrmFree(void* block) {
  // The size must be read before the block is freed. It is the same measure that vrmMalloc added,
  // so the total balances. A null block counts as 0 bytes and is ignored by free.
  gAllocatedBytes -= malloc_usable_size(block);
  std::free(block);
}

size_t heap_space_allocated() { return gAllocatedBytes; }
size_t heap_space_free() { return sys_shared_size - gAllocatedBytes; }
size_t vrmHeapfree() { return heap_space_free(); }

void* VrmMalloc(size_t size) { return vrmMalloc(size); }
void* VrmCalloc(size_t count, size_t size) { return vrmCalloc(count, size); }
void VrmFree(void* block) { vrmFree(block); }
size_t VrmHeapfree() { return vrmHeapfree(); }

void heap_stats(int (*print)(const char* format, ...)) {
  print("  allocated memory: %zu [%#zx]\n", gAllocatedBytes, gAllocatedBytes);
}

const char* GetDisclaimer() { return "for tests only"; }
const char* GetApplication() { return "vrm"; }
const char* GetCompileMode() { return "native"; }
const char* GetLinkDate() { return BUILD_DATE; }
const char* GetLinkTime() { return BUILD_TIME; }
const char* GetDeviceName() { return "build machine"; }
const char* GetRelease() { return BUILD_VERSION; }
const char* GetToolchainName() { return "gcc"; }
const char* GetToolchainVersion() { return __VERSION__; }
const char* GetToolchainType() { return "native"; }
sSectionSizes GetSectionSizes() { return {}; }

// Both strings are set even though the answer is -1, so a caller may print them without testing
// the result. Neither pointer may be null.
int GetRepositoryInfo(int, const char** name, const char** version) {
  *name = *version = "";
  return -1;
}

}  // namespace vrm
