// The ISP's register space for the capture filters' native tests.
#pragma once

#include <cstdint>
#include <map>

#include "base/native/bus.h"

namespace irisk {

/// The ISP's register space as the filters see it here: the identity register that the host
/// metadata's chip identifier comes from, and idle busy registers (no source or destination
/// busy); writes are kept, so that a test can read back what a handler acknowledged.
class CIspBus final : public base::port::Bus {
 public:
  static constexpr uint64_t kIspBase = 0x2'2B80'0000;
  static constexpr uint64_t kIspEnd = 0x2'2C00'0000;
  static constexpr uint32_t kChip = 0x000C'0003;
  CIspBus() { base::port::AttachBus(this); }
  ~CIspBus() { base::port::AttachBus(nullptr); }
  uint64_t Load(uint64_t address, unsigned bytes) override {
    if (address == kIspBase) {
      return kChip;
    }
    if (!InIsp(address)) {
      return Bus::Load(address, bytes);
    }
    const auto found = registers.find(address);
    return found != registers.end() ? found->second : 0;
  }
  void Store(uint64_t address, unsigned bytes, uint64_t value) override {
    if (InIsp(address)) {
      registers[address] = value;
    } else {
      Bus::Store(address, bytes, value);
    }
  }

  std::map<uint64_t, uint64_t> registers;

 private:
  static bool InIsp(uint64_t address) { return address >= kIspBase && address < kIspEnd; }
};

}  // namespace irisk
