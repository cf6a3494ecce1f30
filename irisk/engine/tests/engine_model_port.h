// The simulator's engine model on the bench: the bench's live banks, the top of the shared window
// as host memory, and source done raised as the hardware raises it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "base/native/bus.h"
#include "irisk/engine/tests/engine_fixture.h"
#include "irisk/engine/tests/isp_bench.h"
#include "sim/devices/isp/engine_model.h"
#include "vrm/bsp/build_info.h"

namespace irisk::engine_test {

inline constexpr uint32_t kHostBytes = 1 << 20;

/// The model's view of the bench: the bench's live banks, the top of the shared window as host
/// memory, and source done raised as the hardware raises it.
class CBenchPort final : public sim::IspEngineModel::Port {
 public:
  CBenchPort(bench::CIspBench& bench, std::function<void(unsigned)> done)
      : bench_(bench), done_(std::move(done)) {}

  static uint64_t HostBase() {
    return uint64_t{vrm::sys_shared_base} + vrm::sys_shared_size - kHostBytes;
  }

  uint32_t Peek(unsigned bank, uint32_t offset) override {
    return bench_.bank[bank].words[offset / 4];
  }
  std::span<uint8_t> HostMemory(uint64_t address, uint64_t bytes) override {
    if (address < HostBase() || bytes > kHostBytes || address - HostBase() > kHostBytes - bytes) {
      return {};
    }
    return {static_cast<uint8_t*>(base::port::ToPointer(address)), bytes};
  }
  void RaiseAxiError(uint32_t offset, uint32_t bits) override {
    bench_.bank[0].words[offset / 4] |= bits;
  }
  void Complete(unsigned source) override { done_(source); }

 private:
  bench::CIspBench& bench_;
  std::function<void(unsigned)> done_;
};

/// The top-level block latches the destinations as the go word starts the source: the model
/// starts the job with them.
inline void ModelStart(EngineServer& engine, sim::IspEngineModel& model, uint32_t source) {
  constexpr uint32_t kExtendedDestination = 0x124, kSecondExtended = 0x1B4, kSecondField = 0x244;
  const uint32_t go = engine.Go(source);
  model.Start(source, go, (go >> 4 & 0x1FF'FFFF) | engine.Bank0(kSecondField + 4 * source),
              (engine.Bank0(kExtendedDestination + 4 * source) |
               engine.Bank0(kSecondExtended + 4 * source)) &
                  0xFFFF);
}

}  // namespace irisk::engine_test
