// A block of the host's memory for native tests that hand the firmware a host address: the bytes
// lie in the test, and the block's 32-bit host address, or its cached alias, leads to them. Every
// other address goes to the bus that was attached before it.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "base/native/bus.h"
#include "vrm/mmu/CMMU.h"

namespace irisk {

class CHostMemory final : public base::port::Bus {
 public:
  /// Above the firmware's own memory and below the cached alias, as host memory lies.
  static constexpr uint32_t kAddress = 0x9000'0000;

  explicit CHostMemory(std::vector<uint8_t> bytes)
      : bytes_(std::move(bytes)), next_(base::port::AttachedBus()) {
    base::port::AttachBus(this);
  }
  ~CHostMemory() { base::port::AttachBus(&next_); }
  CHostMemory(const CHostMemory&) = delete;
  CHostMemory& operator=(const CHostMemory&) = delete;

  uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }
  const uint8_t* Data() const { return bytes_.data(); }

  uint64_t Load(uint64_t address, unsigned bytes) override {
    if (!Inside(address)) {
      return next_.Load(address, bytes);
    }
    uint64_t value = 0;
    std::memcpy(&value, ToPointer(address), bytes);
    return value;
  }
  void Store(uint64_t address, unsigned bytes, uint64_t value) override {
    if (Inside(address)) {
      std::memcpy(ToPointer(address), &value, bytes);
    } else {
      next_.Store(address, bytes, value);
    }
  }
  void* ToPointer(uint64_t address) override {
    return Inside(address) ? bytes_.data() + (Plain(address) - kAddress) : next_.ToPointer(address);
  }
  uint64_t ToAddress(const void* pointer) override {
    const auto* at = static_cast<const uint8_t*>(pointer);
    if (at >= bytes_.data() && at < bytes_.data() + bytes_.size()) {
      return kAddress + static_cast<uint64_t>(at - bytes_.data());
    }
    return next_.ToAddress(pointer);
  }

 private:
  static uint64_t Plain(uint64_t address) { return address & ~vrm::kSharedAliasBit; }
  bool Inside(uint64_t address) const {
    const uint64_t plain = Plain(address);
    return plain >= kAddress && plain - kAddress < bytes_.size();
  }

  std::vector<uint8_t> bytes_;
  base::port::Bus& next_;
};

}  // namespace irisk
