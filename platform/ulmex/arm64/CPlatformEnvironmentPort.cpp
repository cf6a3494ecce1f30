// The platform environment on Ulmex: its set-up, its idle loop and its ways down.

#include <algorithm>
#include <iterator>

#include "arch/cpu.h"
#include "platform/environment/CPlatformEnvironment.h"
#include "platform/environment/CPlatformGPIOManager.h"
#include "platform/environment/CPlatformIPIManager.h"
#include "platform/ulmex/CPlatformISRManager.h"
#include "platform/ulmex/CPlatformTimerManager.h"
#include "platform/ulmex/arm64/board.h"
#include "platform/ulmex/heap.h"
#include "platform/ulmex/services.h"
#include "ulmex/corvo/platform.h"
#include "ulmex/crashlog/crashlog_state.h"
#include "ulmex/power/power.h"
#include "ulmex/ulmex.h"
#include "vrm/abi/core_dump.h"
#include "vrm/abi/counter_registers.h"
#include "vrm/log/CLoggerInterProcessor.h"
#include "vrm/mmu/CMMU.h"
#include "vrm_config.h"

namespace vrm {

constinit const sPlatformConfig kPlatformConfig = {kUlmexPort.name, kUlmexPort.counts};

namespace {

constexpr uint32_t kTimeSliceUs = 10'000;
constexpr size_t kRegisterBlockSize = 0x1000;

uintptr_t DeviceMap(uint64_t physical, size_t size) {
  if (physical == 0) {
    return 0;
  }
  const uintptr_t address = ulx_vm_map_device(physical, size);
  if (address == 0) {
    ULX_abort("no room to map the registers at %#lx", physical);
  }
  return address;
}

/// Gives the RAM behind the image to the framework's heap and the core dump.
void HeapStart(CMMU& mmu) {
  const ULX_memory_range& data = ulx_image_layout.data;
  const uint64_t imageSize = data.start + data.size - ulx_image_layout.text.start;
  uint64_t lastByte = 0;
  ULX_vm_virt_to_phys(data.start + data.size - 1, &lastByte);
  uint64_t size = kUlmexPort.ramSize - std::min<uint64_t>(imageSize, kUlmexPort.ramSize);
  auto* memory = static_cast<std::byte*>(mmu.WireHeap(lastByte + 1, &size));
  if (memory == nullptr) {
    vrm_early_panic(ULX_ST_NO_MEMORY, "the heap could not be wired");
  }
  size -= kCoreDumpAreaSize;
  gBoardMap.coreDumpArea = memory + size;
  VrmHeapInit(memory, size);
}

void KernelDevicesStart() {
  ULX_status status = ULX_dev_control(ULX_DEV_CORVOWRAP, ULX_DEV_INIT);
  // The crash log's endpoint, in an image that has one, has given it its buffer already.
  if (status == ULX_ST_OK && mCrashlogState.buffer.empty()) {
    status = ULX_crashlog_init(nullptr, nullptr);
  }
  if (status != ULX_ST_OK) {
    vrm_early_panic(status, "status == ULX_ST_OK");
  }
  _ulx_scheduler_init_quantum(0, kTimeSliceUs);
  ULX_enable_all_interrupts();
  ULX_enable_fiq(true);
  kUlmexPort.boardInit();
  ULX_thread_preallocate_thread_lists(kUlmexPort.preallocatedThreads);
  ULX_semaphore_preallocate(kUlmexPort.preallocatedWaiters, 1);
}

/// Tells the host that it may take the power away, and waits for that.
[[noreturn]] void Park(CGPIOManager& scratch) {
  ULX_dcache_clean_whole();
  scratch.Write(handshake::kParked, handshake::kReady);
  _ulx_arch_dead_loop();
}

/// Returns when the core has been started again.
void Hibernate(CGPIOManager& scratch) {
  ULX_interrupt_guard masked;
  const bool fiqWasEnabled = ULX_enable_fiq(false);
  ULX_platform_hibernate(ULX_POWER_HIBERNATE);
  if (_ulx_arch_hibernate(&arm_hb_context, &arm_fp_context) != 0) {
    Park(scratch);
  }
  ULX_platform_resume(ULX_POWER_HIBERNATE);
  ulx_timer_reprogram();
  ULX_enable_fiq(fiqWasEnabled);
}

int RevisionIndex() {
  // By index; the kernel's code has the letter in its upper digit. There is no third step.
  constexpr uint32_t kNone = ~0u;
  constexpr uint32_t kCodes[] = {0x00, 0x01, kNone, 0x10, 0x11, kNone, 0x20, 0x21};
  uint32_t code = 0;
  if (ULX_platform_get_chip_revision(&code) != ULX_ST_OK) {
    return -1;
  }
  const uint32_t* found = std::ranges::find(kCodes, code);
  return found != std::end(kCodes) ? static_cast<int>(found - kCodes) : -1;
}

}  // namespace

void CPlatformEnvironment::InitPlatform() {
  gBoardMap = {
      .scratchRegisters = DeviceMap(kUlmexPort.scratchRegisters, handshake::kScratchCount * 4),
      .counterBlock = DeviceMap(kUlmexPort.counterBlock, counter_block::kSize),
      .cacheErrorRegisters = DeviceMap(kUlmexPort.cacheErrorRegisters, 3 * sizeof(uint64_t))};
  gUlxDevControlVbase =
      DeviceMap(kUlmexPort.registerWindow.address, kUlmexPort.registerWindow.size);
  if (kUlmexPort.ramSize != 0) {
    HeapStart(*mmu_);
  }
  gExceptionPrint = CLoggerInterProcessor::ExcPrintInterProcessor;
  if (kUlmexPort.crashReport == eCrashReport::kBrief) {
    CLogger::firstAssertHook = bsp_assert_fail;
  }
  TextCopy(ULX_client_version_string, sizeof(ULX_client_version_string), GetULXClientVersion());
  KernelDevicesStart();
  SerialIOInit();
  systemClockHz_ = armv8_timebase.frequency;
  extraHeapRequest_ = kUlmexPort.extraHeapRequest;
  mmu_->InitLogger();

  scratchRegisters_ = new CPlatformGPIOManager("GPIO", this, gBoardMap.scratchRegisters);
  auto* interrupts = new CPlatformISRManager("ISRManager", this);
  OSInit();
  interrupts->DoorbellsAttach(
      kUlmexPort.doorbellSource,
      new CPlatformIPIManager("IPIManager", this, hostMode_,
                              DeviceMap(kUlmexPort.doorbellBlock, kRegisterBlockSize)));
  generalTimers_[0] = new CPlatformTimerManager("GPTimer0", nullptr);
}

/// Exceptions are the kernel's; they end in ULX_platform_crashlog_complete.
void CPlatformEnvironment::InstallExceptionPrinter() {}

int CPlatformEnvironment::ChipMinorRev() const {
  const int fromChip = RevisionIndex();
  const int fromHost = CEnvironment::ChipMinorRev();
  if (fromChip >= 0 && fromHost >= 0 && fromChip != fromHost) {
    VRM_WARNING("chip minor revision %d differs from the boot argument's %d", fromChip, fromHost);
  }
  return fromChip >= 0 ? fromChip : fromHost;
}

void CPlatformEnvironment::Idle() {
  // This thread never blocks, so it must not share a priority with one that has work to do.
  ulx_thread_set_priority(_ulx_thread_get_current_thread_pointer(), ULX_THREAD_PRIORITY_IDLE);
  for (;;) {
    ULX_interrupt_guard masked;
    const ULX_trace_context running =
        _ulx_tracekit_transition_context(ULX_TRACE_CONTEXT_PAUSE, true, true);
    arch::DataSyncBarrier();
    _ulx_arch_wait_for_interrupt();
    _ulx_tracekit_transition_context(running, false, true);
  }
}

void CPlatformEnvironment::Shutdown() {
  ULX_disable_all_interrupts();
  generalTimers_[0]->Stop();
  ULX_dcache_clean_whole();  // while the host's memory is still there to be written
  ULX_mmu_transients_enable(false);
  SharedWindowUnmap();
  ULX_platform_hibernate(ULX_POWER_OFF);
  Park(*scratchRegisters_);
}

void CPlatformEnvironment::Suspend() {
  SuspendHookCall(0);
  CTimerManager& timer = *generalTimers_[0];
  const bool timerRan = timer.IsStarted();
  timer.Pause();
  Hibernate(*scratchRegisters_);
  if (timerRan) {
    timer.Start();
  }
  SuspendHookCall(1);
  scratchRegisters_->Write(handshake::kState, handshake::kReady);
}

}  // namespace vrm
