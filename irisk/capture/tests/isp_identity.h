// The ISP's identity word, for the native tests whose core writes the chip into each frame's host
// metadata but that run without a model of the ISP's registers: it answers the one word and hands
// every other address to the bus it was attached over.
#pragma once

#include <cstdint>

#include "base/native/bus.h"

namespace irisk {

class CIspIdentityRegister final : public base::port::Bus {
 public:
  static constexpr uint64_t kAddress = 0x2'2B80'0000;
  /// Generation 11 in bits 31-16, revision 0: chip 12.
  static constexpr uint32_t kGeneration11 = 11u << 16;

  explicit CIspIdentityRegister(uint32_t identity = kGeneration11)
      : identity(identity), next_(base::port::AttachedBus()) {
    base::port::AttachBus(this);
  }
  ~CIspIdentityRegister() { base::port::AttachBus(&next_); }
  CIspIdentityRegister(const CIspIdentityRegister&) = delete;
  CIspIdentityRegister& operator=(const CIspIdentityRegister&) = delete;

  uint64_t Load(uint64_t address, unsigned bytes) override {
    return address == kAddress ? identity : next_.Load(address, bytes);
  }
  void Store(uint64_t address, unsigned bytes, uint64_t value) override {
    if (address != kAddress) {
      next_.Store(address, bytes, value);
    }
  }
  void* ToPointer(uint64_t address) override {
    return address == kAddress ? &identity : next_.ToPointer(address);
  }
  uint64_t ToAddress(const void* pointer) override { return next_.ToAddress(pointer); }

  uint32_t identity;

 private:
  base::port::Bus& next_;
};

}  // namespace irisk
