// The parts of the flow controller that belong to this chip: the objects it makes for the encoder's
// interrupts and micro-CPUs, and the pipe's clock gating.
#include "vexo/flow/CFlowControllerBase.h"
#include "vexo/isr/CVEXOPipeISRManager.h"
#include "vexo/mcpu/CVEXOPipeMcpuController.h"
#include "vexo/utils/MappedMemory.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace vexo {

CVEXOPipeISRManagerBase* CFlowController::PipeISRManagerCreate(
    const char* name, int priority, std::span<const vrm::Semaphore, kEventSignals> signals,
    _sStitchingFlagsType* flags) {
  // Names are bound by position, so the base class must keep its event signals in this order. If
  // signals 0 and 3 changed places, an HEVC pipe completion would be raised as an AVC one.
  const CVEXOPipeISRManager::sSignals named{.avcPipeDone = signals[0],
                                            .avcTranscodeDone = signals[1],
                                            .transcodeError = signals[2],
                                            .hevcPipeDone = signals[3],
                                            .hevcTranscodeDone = signals[4],
                                            .lrmeDone = signals[5]};
  return new CVEXOPipeISRManager(name, this, priority, verbose, named, flags);
}

CVEXOPipeMcpuControllerBase* CFlowController::McpuControllerCreate(const char* name, int priority) {
  return new CVEXOPipeMcpuController(name, this, priority, verbose);
}

// Shut() passes null when no manager was made, or when it has already been given back; deleting
// null does nothing.
void CFlowController::PipeISRManagerDelete(CVEXOPipeISRManagerBase* manager) { delete manager; }

void CFlowController::McpuControllerDelete(CVEXOPipeMcpuControllerBase* controller) {
  delete controller;
}

void CFlowController::SetPipeClockGating(uint32_t address, bool enable) {
  // This chip leaves the pipe's clocks running: nothing allows the gating.
  if (!clockGatingAllowed) {
    return;
  }
  VRM_ASSERT_TEXT(address != 0, "pmgrAddr != 0");
  // Asking for the present state touches no register. A repeated disable simply returns, but a
  // repeated enable fails the assertion.
  if (enable == isClockGatingEnabled) {
    VRM_ASSERT_TEXT(!enable, "isClockGatingEnabled == false");
    return;
  }
  constexpr uint32_t kGated = 0x304;
  constexpr uint32_t kRunning = 0x3FF;
  constexpr uint32_t kRegisters = 4;
  constexpr uint32_t kStride = 8;
  // Four registers 8 bytes apart, so the mapping spans 32 bytes.
  MappedMemory power(address, kRegisters * kStride);
  auto* words = power.As<volatile uint32_t>();
  for (uint32_t i = 0; i < kRegisters; ++i) {
    // The stride is in bytes and the index in words: i = 0 to 3 gives words 0, 2, 4 and 6, and the
    // words between them are left alone.
    words[i * kStride / sizeof(uint32_t)] = enable ? kGated : kRunning;
  }
  vrm::CLogger::Print(enable ? "CFlowController::SetPipeClockGating 0x304\n"
                             : "CFlowController::SetPipeClockGating 0x3FF\n");
  // Recorded after the writes; the next call compares its request with this.
  isClockGatingEnabled = enable;
}

}  // namespace vexo
