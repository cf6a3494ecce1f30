// The exception report and the core dump.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vrm/abi/core_dump.h"
#include "vrm/bsp/board.h"
#include "vrm/bsp/build_info.h"
#include "vrm/bsp/exceptions.h"
#include "vrm/bsp/processor.h"
#include "vrm/channel/CChannelManager.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/hw/CGPIOManager.h"
#include "vrm/mmu/CMMU.h"
#include "vrm/pools/CTaskPool.h"

namespace vrm {
namespace {

constexpr int kBacktraceDepth = 64;
constexpr uint64_t kFrameRecordSize = 16;

void CoreDumpPublish(const uint64_t* context, bool asserted) {
  auto* dump = static_cast<sCoreDump*>(BSP_core_dump_area());
  std::memset(static_cast<void*>(dump), 0, kCoreDumpAreaSize);
  if (context != nullptr) {
    std::copy(&context[kContextX0], &context[kContextX29 + 1], dump->x);
    dump->lr = dump->pc = context[kContextLR];
    dump->sp = context[kContextX29] - kFrameRecordSize;
    dump->spsr = context[kContextSPSR];
  }
  dump->hostMemoryBase = kCoreDumpHostMemoryBase;
  arm_do_whole_dcache(true, false);
  if (CGPIOManager::instance != nullptr) {
    CGPIOManager::instance->Write(kCoreDumpStatusRegister,
                                  asserted ? kCoreDumpReadyAfterAssertion : kCoreDumpReady);
  }
}

void BacktracePrint() {
  void* frames[kBacktraceDepth];
  const int count = backtrace(frames, kBacktraceDepth);
  char image[16];
  CLogger::snprintInternal(image, sizeof(image), "%s [%s]", GetApplication(), GetCompileMode());
  CLogger::Print("Backtrace:: \n");
  CLogger::Print("  Physical memory base : %p \n", reinterpret_cast<void*>(__bsp_physical_base));
  for (int i = 0; i < count; ++i) {
    CLogger::Print("%4.4d%16s\t%p %31s\n", i, image, frames[i], "");
  }
}

}  // namespace

void CEnvironment::InstallExceptionPrinter() { BSP_exception_register(ExceptionPrinter); }

int CEnvironment::ExceptionPrinter(int type, uint64_t* context) {
  CLogger::Print("Exception:\n");
  CLogger::Print("  Type: %d (%s)\n", type, ARM_GetExceptionString(type));
  Prepare4Coredump(1, context, gCLoggerAsserted, 1);
  for (int i = 0; const char* name = ARM_GetContextString(i); ++i) {
    CLogger::Print("  %4s: 0x%016zX\n", name, context[i]);
  }
  VRM_LOG_ERROR("Possible Exception TASK = %s, PC: 0x%08zX\n",
                CTaskPool::instance->AbsoluteLabelGet(os::TaskCurrent()), context[kContextLR]);

  // Task stacks lie in the extra heap.
  heapbot = instance->extraHeap_.base | kSharedAliasBit;
  heaptop = heapbot + instance->extraHeap_.size;
  BacktracePrint();
  return 0;
}

int CEnvironment::Prepare4Coredump(int print, uint64_t* context, int asserted, int ring) {
  if (print) {
    CLogger::Print("CD: Prepare4Coredump:\n");
  }
  CoreDumpPublish(context, asserted);
  CChannelManager* debug = ring && instance ? instance->ChannelManagerGet("DEBUG") : nullptr;
  if (debug != nullptr) {
    debug->DoorBellRingNow();
  }
  return 1;
}

int CEnvironment::CoredumpHandler(void*) {
  if (CGPIOManager::instance->Read(kCoreDumpRequestRegister) != kCoreDumpReady) {
    return 0;
  }
  CoreDumpPublish(nullptr, gCLoggerAsserted);
  BSP_halt();
}

}  // namespace vrm
