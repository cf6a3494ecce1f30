#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "sim/core/device.h"
#include "sim/core/ram.h"

namespace sim {

/// One core's physical address map, which its DMA engines share. An access where nothing is mapped
/// fails the run.
class Bus final : public Memory {
 public:
  /// A piece of RAM as this bus sees it.
  struct Window {
    uint64_t base;
    uint64_t size;
    uint8_t* data;
  };

  // RAM is mapped before the core starts. Several buses may map the same RAM.
  void Map(Ram& ram) { MapWindow(ram.base(), ram, ram.base(), ram.size()); }
  /// Shows the `size` bytes at `ram_address` here at `base`.
  void MapWindow(uint64_t base, Ram& ram, uint64_t ram_address, uint64_t size);

  /// A device mapped inside a larger one hides that part of it.
  void Map(uint64_t base, uint64_t size, Device& device);

  /// An access of 1, 2, 4 or 8 bytes, to RAM or a device.
  uint64_t Read(uint64_t address, unsigned bytes);
  void Write(uint64_t address, unsigned bytes, uint64_t value);
  bool IsWide(uint64_t address) const;

  /// RAM only.
  std::span<uint8_t> Bytes(uint64_t address, uint64_t size) override;
  const Window* FindWindow(uint64_t address, uint64_t size = 1) const;
  const std::map<uint64_t, Window>& windows() const { return windows_; }

 private:
  struct Mapping {
    uint64_t base;
    uint64_t size;
    Device* device;
  };

  const Mapping* FindDevice(uint64_t address) const;

  std::map<uint64_t, Window> windows_;
  std::vector<Mapping> devices_;  // smallest first
};

}  // namespace sim
