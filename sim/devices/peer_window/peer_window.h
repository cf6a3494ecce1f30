// A window through which one core reaches registers of another on the same chip: an access at an
// offset into the window is the same access at that offset from `target_base` on the other core's
// bus. Each write is kept, with its address on the other side, so that a test can say what went
// across and how often.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/device.h"

namespace sim {

class PeerWindow final : public Device {
 public:
  struct Store {
    uint64_t address;  // on the other core's bus
    uint32_t value;
    bool operator==(const Store&) const = default;
  };

  PeerWindow(Bus& target, uint64_t target_base) : target_(target), target_base_(target_base) {}

  uint64_t Read(uint64_t offset, unsigned bytes) override {
    return target_.Read(target_base_ + offset, bytes);
  }
  void Write(uint64_t offset, unsigned bytes, uint64_t value) override {
    writes_.push_back({target_base_ + offset, static_cast<uint32_t>(value)});
    target_.Write(target_base_ + offset, bytes, value);
  }

  const std::vector<Store>& writes() const { return writes_; }
  uint64_t target_base() const { return target_base_; }

 private:
  Bus& target_;
  uint64_t target_base_;
  std::vector<Store> writes_;
};

}  // namespace sim
