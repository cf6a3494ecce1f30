// Board support for the framework, in terms of Ulmex: start-up hooks, the console and the build's
// texts.

#include "platform/ulmex/arm64/board.h"

#include <cstdio>
#include <cstring>

#include "arch/cache.h"
#include "base/build_stamp.h"
#include "platform/ulmex/services.h"
#include "platform/ulmex/startup_hooks.h"
#include "ulmex/console/console.h"
#include "ulmex/kernel/exception.h"
#include "ulmex/kernel/parameters.h"
#include "vrm/bsp/board.h"
#include "vrm/bsp/build_info.h"
#include "vrm/bsp/exceptions.h"
#include "vrm/core/CObject.h"
#include "vrm_config.h"

namespace {

void* StartOf(const ULX_memory_range& range) { return reinterpret_cast<void*>(range.start); }

}  // namespace

int ULX_platform_clear_zerofill() {
  const ULX_image_layout& image = ulx_image_layout;
  std::memset(StartOf(image.zerofill), 0, image.zerofill.size);
  std::memset(StartOf(image.page_tables), 0, image.page_tables.size);
  arch::CleanDataCache(StartOf(image.page_tables), image.page_tables.size);  // for table walks
  return 1;
}

void arm_copy_init_data(uintptr_t source, size_t length) {
  std::memcpy(StartOf(ulx_image_layout.initialised_data), reinterpret_cast<void*>(source), length);
}

namespace vrm {

sBoardMap gBoardMap;
uintptr_t gUlxDevControlVbase;
uint64_t bsp_restart_cntr;  // a restart reloads the image, so this stays 0

const uint32_t sys_ram_base = 0;
const uint32_t sys_ram_size = kUlmexPort.ramSize;
const uint32_t sys_shared_base = kUlmexPort.sharedWindow.address;
const uint32_t sys_shared_size = kUlmexPort.sharedWindow.size;
const uint32_t sys_extra_heap_size_min = kUlmexPort.extraHeapRequest;

namespace {

Semaphore printSemaphore;

}  // namespace

// The kernel has installed its vectors, and the image starts its own console devices.
void BSP_init() {}
void BSP_serial_init(uint64_t, uint64_t) {}
int BSP_putchar(int ch) { return ULX_console_putchar(&ULX_console_default, ch); }
uint64_t BSP_counter_block() { return gBoardMap.counterBlock; }
void* BSP_core_dump_area() { return gBoardMap.coreDumpArea; }

int backtrace(void** frames, int max) {
  const std::span addresses(reinterpret_cast<uint64_t*>(frames), max);
  return static_cast<int>(ulx_backtrace(nullptr, addresses));
}

void PrintSemaphoreSet(Semaphore semaphore) { printSemaphore = semaphore; }

int myvprintf(const char* format, va_list arguments) {
  const Semaphore semaphore = printSemaphore;
  if (semaphore == 0) {
    return vprintf(format, arguments);
  }
  os::SemaphoreWait(semaphore);
  const int length = vprintf(format, arguments);
  os::SemaphoreSignal(semaphore);
  return length;
}

int VrmVsnprintf(char* buffer, size_t size, const char* format, va_list arguments) {
  return size != 0 ? vsnprintf(buffer, buffer != nullptr ? size : 0, format, arguments) : 0;
}

const char* GetDisclaimer() { return kUlmexPort.disclaimer; }
const char* GetApplication() { return kUlmexPort.application; }
const char* GetCompileMode() { return "release"; }
const char* GetLinkDate() { return BUILD_DATE; }
const char* GetLinkTime() { return BUILD_TIME; }
const char* GetDeviceName() { return kUlmexPort.device; }
const char* GetRelease() { return BUILD_VERSION; }
const char* GetToolchainName() { return "gcc"; }
const char* GetToolchainVersion() { return __VERSION__; }
const char* GetToolchainType() { return "aarch64"; }

const char* GetFWCommitID() {
  static char commit[10];
  TextCopy(commit, sizeof(commit), BUILD_COMMIT);
  return commit;
}

const char* GetFWTag() {
  static char tag[32];
  const char* release = kUlmexPort.release != nullptr ? kUlmexPort.release : GetRelease();
  snprintf(tag, sizeof(tag), "%s-%s", GetApplication(), release);
  return tag;
}

const char* GetULXClientVersion() {
  static char version[64];
  snprintf(version, sizeof(version), "HEAD_%s_%s.debug", GetFWCommitID(), GetFWTag());
  return version;
}

int GetRepositoryInfo(int index, const char** name, const char** version) {
  *name = index <= 0 ? GetApplication() : "";
  *version = index <= 0 ? GetFWCommitID() : "";
  return index <= 0 ? 0 : -1;
}

sSectionSizes GetSectionSizes() {
  const ULX_image_layout& image = ulx_image_layout;
  const size_t data = image.initialised_data.size;
  const size_t bss = image.zerofill.size;
  return {
      .text = image.text.size, .data = data, .bss = bss, .noinit = image.data.size - data - bss};
}

}  // namespace vrm
