// What the framework's test images can be asked to do.

#pragma once

#include <cstdint>

namespace framework_probe {

enum Case : uint32_t {
  // The contract, on either kernel. Each reports how many "cases" it ran.
  kKernelContract,
  kIOObjectContract,
  kHostContract,
  kMemoryContract,

  // RTXC only.
  kBenchmarks,
  kFloatingPoint,

  // Ulmex only.
  kHeaps,
  kServeHost,  // real channels, and a controller for sCommand
};

/// irisk maps no more than its register space, so the test port lies in a gap of that.
inline constexpr uint64_t kIriskTestPort = 0x2'2A00'0000;

}  // namespace framework_probe
