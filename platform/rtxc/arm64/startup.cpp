// From the reset code to main(). The MMU and the caches are still off.

#include "platform/rtxc/arm64/startup.h"

#include "arch/arm64/runtime.h"
#include "platform/rtxc/arm64/processor.h"
#include "platform/rtxc/sBoard.h"
#include "vrm/abi/core_dump.h"
#include "vrm/bsp/board.h"
#include "vrm/bsp/build_info.h"
#include "vrm/bsp/exceptions.h"
#include "vrm/bsp/heap.h"

namespace vrm {

extern int image_main() asm("main");

namespace {

void cinitialize() {
  ZeroWords(__bss_start, __common_end);
  ++bsp_restart_cntr;
  const uintptr_t heapEnd = uintptr_t{sys_ram_base} + sys_ram_size - kCoreDumpAreaSize;
  vrmHeapInit(__common_end, heapEnd - reinterpret_cast<uintptr_t>(__common_end));
}

void BSP_remap() { ArmSetVectorBase(relocated_vectors); }

}  // namespace

extern "C" void low_level_init(void* /*resetAddress*/) {
  if (suspended == 0) {
    BSP_exception_register(nullptr);
  }
}

// Only a cold start comes here; a warm one resumes the saved context, whose frames hold the guard
// of the boot before.
extern "C" [[noreturn]] void cstartup() {
  arch::SetStackGuard(arch::StackGuardFromCounter());
  cinitialize();
  arch::InstallThreadLocalStorage();
  arch::RunStaticConstructors();
  image_main();
  BSP_halt();
}

void BSP_init() { BSP_remap(); }

uint64_t BSP_counter_block() { return kBoard.counterBlock; }

sSectionSizes GetSectionSizes() {
  const auto between = [](const void* start, const void* end) {
    return reinterpret_cast<uintptr_t>(end) - reinterpret_cast<uintptr_t>(start);
  };
  return {.text = between(__text_start, __cstring_start),
          .cstring = between(__cstring_start, __const_start),
          .constants = between(__const_start, __const_end),
          .data = between(__data_start, __data_end),
          .bss = between(__bss_start, __common_start),
          .common = between(__common_start, __common_end),
          .noinit = between(__noinit_start, __noinit_end)};
}

}  // namespace vrm
