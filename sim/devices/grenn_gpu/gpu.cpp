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
}

void GrennGpu::LosePower() { ForgetRegisters(); }

}  // namespace sim
