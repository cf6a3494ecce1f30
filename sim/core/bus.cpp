/*
 * Turns an address into a device call or a copy to or from RAM. Read and Write search the devices
 * first and the RAM windows second, so a device hides RAM at the same address. Bytes and
 * FindWindow consult the windows alone. A device sees addresses relative to the start of its
 * mapping.
 */
#include "sim/core/bus.h"

#include <algorithm>

#include "sim/core/error.h"

namespace sim {

void Bus::MapWindow(uint64_t base, Ram& ram, uint64_t ram_address, uint64_t size) {
  for (const auto& [other_base, other] : windows_) {
    if (base < other_base + other.size && other_base < base + size) {
      Fail("the memory at {:#x} overlaps that at {:#x}", base, other_base);
    }
  }
  windows_[base] = {base, size, ram.Bytes(ram_address, size).data()};
}

void Bus::Map(uint64_t base, uint64_t size, Device& device) {
  // Keeps the list sorted by size, because FindDevice takes the first match. Of two equal sizes
  // the later one goes in front and wins.
  devices_.insert(std::ranges::lower_bound(devices_, size, {}, &Mapping::size),
                  {base, size, &device});
}

const Bus::Mapping* Bus::FindDevice(uint64_t address) const {
  for (const Mapping& mapping : devices_) {
    // Unsigned subtraction wraps to a huge number for an address below the base, so one comparison
    // checks both ends.
    if (address - mapping.base < mapping.size) {
      return &mapping;
    }
  }
  return nullptr;
}

const Bus::Window* Bus::FindWindow(uint64_t address, uint64_t size) const {
  const auto above = windows_.upper_bound(address);
  if (above == windows_.begin()) {
    return nullptr;
  }
  // Windows never overlap, so only the last one that starts at or below the address can hold it.
  const Window& window = std::prev(above)->second;
  return base::FitsWithin(address - window.base, size, window.size) ? &window : nullptr;
}

std::span<uint8_t> Bus::Bytes(uint64_t address, uint64_t size) {
  const Window* window = FindWindow(address, size);
  if (window == nullptr) {
    Fail("no memory holds the {} bytes at {:#x}", size, address);
  }
  return {window->data + (address - window->base), size};
}

bool Bus::IsWide(uint64_t address) const {
  const Mapping* mapping = FindDevice(address);
  return mapping != nullptr && mapping->device->IsWide(address - mapping->base);
}

uint64_t Bus::Read(uint64_t address, unsigned bytes) {
  uint64_t value = 0;
  if (const Mapping* mapping = FindDevice(address)) {
    if (bytes == 8 && !IsWide(address)) {
      // A device that is not wide gets two 4-byte reads, the low word first, each with its own
      // device lookup.
      value = Read(address, 4);
      return value | Read(address + 4, 4) << 32;
    }
    return mapping->device->Read(address - mapping->base, bytes);
  }
  if (FindWindow(address, bytes) == nullptr) {
    Fail("read at {:#x}, where no device is", address);
  }
  std::memcpy(&value, Bytes(address, bytes).data(), bytes);
  return value;
}

void Bus::Write(uint64_t address, unsigned bytes, uint64_t value) {
  if (const Mapping* mapping = FindDevice(address)) {
    if (bytes == 8 && !IsWide(address)) {
      Write(address, 4, base::Low32(value));
      Write(address + 4, 4, base::High32(value));
    } else {
      mapping->device->Write(address - mapping->base, bytes, value & base::LowBits(8 * bytes));
    }
  } else if (FindWindow(address, bytes) != nullptr) {
    std::memcpy(Bytes(address, bytes).data(), &value, bytes);
  } else {
    Fail("write of {:#x} at {:#x}, where no device is", value, address);
  }
}

}  // namespace sim
