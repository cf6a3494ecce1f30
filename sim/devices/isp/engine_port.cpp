/*
 * Resolves a span of host memory to bytes on the bus, or to an empty span.
 */
#include "sim/devices/isp/engine_port.h"

#include <algorithm>

namespace sim {

std::span<uint8_t> IspEnginePort::HostMemory(uint64_t address, uint64_t bytes) {
  const bool host =
      host_memory_.empty() || std::ranges::any_of(host_memory_, [&](const auto& r) {
        // Subtracting, not adding, keeps a huge address from wrapping past the check.
        return address >= r.first && bytes <= r.second && address - r.first <= r.second - bytes;
      });
  if (!host || bus_.FindWindow(address, bytes) == nullptr) {
    return {};
  }
  return bus_.Bytes(address, bytes);
}

}  // namespace sim
