// The platform environment's set-up and crash report on RTXC.

#include "arch/arm64/runtime.h"
#include "base/address.h"
#include "platform/environment/CPlatformEnvironment.h"
#include "platform/environment/CPlatformGPIOManager.h"
#include "platform/environment/CPlatformIPIManager.h"
#include "platform/rtxc/CPlatformISRManager.h"
#include "platform/rtxc/CPlatformTimerManager.h"
#include "platform/rtxc/CSerialHx.h"
#include "platform/rtxc/sBoard.h"
#include "vrm/abi/core_dump.h"
#include "vrm/bsp/board.h"
#include "vrm/bsp/build_info.h"
#include "vrm/bsp/exceptions.h"
#include "vrm/channel/CChannelManager.h"
#include "vrm/mmu/CMMU.h"
#include "vrm/pools/CTaskPool.h"

namespace vrm {
namespace {

constexpr uint32_t kTimebaseHz = 24'000'000;
constexpr uint32_t kBaudRate = 115'200;
constexpr uint32_t kHzPerMHz = 1'000'000;

constexpr uint32_t kMinimumTimerPeriodNs = 100;
constexpr uint32_t kMaximumTimerPeriodNs = 1'000'000'000;
constexpr uint32_t kKernelTickNs = 1'000'000;

CTimerManager* TimerCreate(const char* name, int line, bool rtosTick) {
  return new CPlatformTimerManager(name, nullptr, kMinimumTimerPeriodNs, kMaximumTimerPeriodNs,
                                   line, rtosTick);
}

}  // namespace

void CPlatformEnvironment::InitPlatform() {
  serialClockHz_ = kTimebaseHz;
  serialBaudRate_ = kBaudRate;
  systemClockHz_ = kTimebaseHz;  // the kernel's tick is computed from this, whatever is read below
  // The host is asked for the extra heap that the image's build record gives as its minimum.
  extraHeapRequest_ = sys_extra_heap_size_min;
  base::RegisterBlock(kBoard.interruptController)
      .SetBits(interrupt_controller::kCoprocessorControl,
               interrupt_controller::kCoprocessorRunning);
  mmu_->InitLogger();

  scratchRegisters_ = new CPlatformGPIOManager("GPIO", this, kBoard.scratchRegisters);
  if (hostMode_) {
    serial_ = new CSerialHx("PRINT_UART", this, kBoard.uart);
    SerialIOInit();
  }
  new CPlatformISRManager("ISRManager", this);
  OSInit();
  new CPlatformIPIManager("IPIManager", this, hostMode_, kBoard.mailboxBlock);

  TimerCreate("RTOSTimer", kPhysicalTimerInterrupt, true)->PeriodSet(kKernelTickNs);
  if (generalTimers_.size() != 0) {
    generalTimers_[0] = TimerCreate("GPTimer0", kVirtualTimerInterrupt, false);
  }
  const uint64_t megahertz = base::RegisterBlock(kBoard.clockRegister).Read(base::Register32{0});
  systemClockHz_ = megahertz * kHzPerMHz;
}

int CPlatformEnvironment::ChipMinorRev() const { return CEnvironment::ChipMinorRev(); }

void* BSP_core_dump_area() {
  return base::ToPointer(uint64_t{sys_ram_base} + sys_ram_size - kCoreDumpAreaSize);
}

void CPlatformEnvironment::InstallExceptionPrinter() {
  BSP_exception_register(PlatformExceptionPrinter);
}

int CPlatformEnvironment::PlatformExceptionPrinter(int type, uint64_t* frame) {
  // Another task may hold the doorbell's lock, and no timer will fire again.
  instance->ChannelManagerGet("TERMINAL")->DoorBellUnthrottle();

  CLogger::Print("Exception:\n");
  CLogger::Print("  Type: %d (%s)\n", type, ARM_GetExceptionString(type));
  Prepare4Coredump(1, frame, gCLoggerAsserted, 1);
  for (int word = 0; const char* name = ARM_GetContextString(word); ++word) {
    CLogger::Print("  %4s: 0x%016zX\n", name, frame[word]);
  }
  CLogger::Print("Possible Exception TASK = %s, PC: 0x%08zX\n",
                 CTaskPool::instance->AbsoluteLabelGet(os::TaskCurrent()), frame[kContextLR]);
  CLogger::Print("Backtrace:: \n");
  CLogger::Print("  Physical memory base : %p \n", base::ToPointer(__bsp_physical_base));
  return 0;
}

}  // namespace vrm

void arch::StopOnRuntimeError(const char* reason) {
  vrm::CLogger::Fail("ASSERT: ", VRM_SOURCE, __LINE__, reason);
}
