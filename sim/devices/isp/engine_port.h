// What the engine model reaches on the simulator's chip: the two register banks, the top-level
// block's AXI error registers and source done, and the host's memory on the bus.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "sim/core/bus.h"
#include "sim/devices/isp/engine_model.h"
#include "sim/devices/isp/register_bank.h"
#include "sim/devices/isp/top_level.h"

namespace sim {

class IspEnginePort final : public IspEngineModel::Port {
 public:
  IspEnginePort(Bus& bus, std::array<RegisterBank, 2>& banks, IspTopLevel& top_level)
      : bus_(bus), banks_(banks), top_level_(top_level) {}

  /// Host memory, where the engine's DMA may reach. Until one is given, any RAM on the bus counts.
  void AddHostMemory(uint64_t base, uint64_t size) { host_memory_.emplace_back(base, size); }

  uint32_t Peek(unsigned bank, uint32_t offset) override { return banks_.at(bank).Peek(offset); }
  std::span<uint8_t> HostMemory(uint64_t address, uint64_t bytes) override;
  void RaiseAxiError(uint32_t offset, uint32_t bits) override {
    top_level_.RaiseAxiError(offset, bits);
  }
  void Complete(unsigned source) override { top_level_.Complete(source); }
  std::span<const uint32_t> Table(unsigned bank, uint32_t table, uint32_t copy) override {
    return banks_.at(bank).Table(table, copy);
  }

 private:
  Bus& bus_;
  std::array<RegisterBank, 2>& banks_;
  IspTopLevel& top_level_;
  std::vector<std::pair<uint64_t, uint64_t>> host_memory_;  // base, size
};

}  // namespace sim
