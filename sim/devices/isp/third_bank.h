// The part of the ISP's third bank that drivers write directly, past the shadows: the memories and
// control registers of the warp and sensor micro-controllers. The windows come from the register
// map's description. Storage only: nothing runs the programs that are loaded.
//
// The windows lie in the gated power domain and forget their contents when it goes off; meanwhile
// they read 0, and a write fails the run. An access between the windows fails the run too.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/core/device.h"

namespace sim {

class ThirdBank final : public Device {
 public:
  ThirdBank();

  /// Where it is mapped: from the first window to the end of the last.
  static uint64_t base();
  static uint64_t bytes();

  uint64_t Read(uint64_t offset, unsigned bytes) override;
  void Write(uint64_t offset, unsigned bytes, uint64_t value) override;

  /// The word at an address of the bus, for tests.
  uint32_t Peek(uint64_t address) const;

  void SetGatedPower(bool on);
  void LosePower();

 private:
  /// The stored word at `offset` from base().
  uint32_t& Word(uint64_t offset, unsigned bytes, const char* access);
  void Forget();

  std::vector<std::vector<uint32_t>> windows_;
  bool gated_on_ = true;
};

}  // namespace sim
