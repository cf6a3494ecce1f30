#include "sim/devices/grenn_gpu/gpu.h"

#include "grenn/hardware/gpu_registers.h"

namespace sim {

GrennGpu::GrennGpu() {
  OnWrite(grenn::gpu::kCommand, [this](uint64_t value) {
    commands_.push_back(value);
    Set(grenn::gpu::kCommand, value);
  });
  // Commands finish at once, so the busy bit never shows.
  OnRead(grenn::gpu::kCommandStatus, [] { return 0; });
  OnRead(grenn::gpu::kInterruptStatus, [this] { return status_; });
  OnWrite(grenn::gpu::kInterruptAcknowledge, [this](uint64_t bits) {
    status_ &= ~bits;
    UpdateLine();
  });
  AfterWrite(grenn::gpu::kInterruptEnable, [this](uint64_t) { UpdateLine(); });
}

void GrennGpu::LosePower() {
  ForgetRegisters();
  status_ = 0;
  UpdateLine();
}

void GrennGpu::RaiseStatus(uint64_t bits) {
  status_ |= bits;
  UpdateLine();
}

void GrennGpu::UpdateLine() { interrupt.Set((status_ & Get(grenn::gpu::kInterruptEnable)) != 0); }

}  // namespace sim
