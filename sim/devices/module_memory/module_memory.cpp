/*
 * Turns I2C transfers, one byte at a time, into accesses to an array of cells. A start must pass
 * the faults and the part's own Answers before the byte count returns to zero; the first two bytes
 * written then build pointer_, and later ones go to the part's Store. A read begins wherever
 * pointer_ stands, so a master sets it with a write first.
 */
#include "sim/devices/module_memory/module_memory.h"

#include <algorithm>

#include "sim/core/error.h"

namespace sim {

uint8_t MemoryCells::Read(uint32_t address) const {
  address %= size();
  uint8_t byte = bytes_[address];
  for (const Stuck& stuck : stuck_) {
    if (stuck.address == address) {
      // Entries apply in the order they were added, so a later one for the same bit wins. Mask
      // 0x80 with level 0 turns 0x81 into 0x01.
      byte = static_cast<uint8_t>((byte & ~stuck.mask) | stuck.level);
    }
  }
  return byte;
}

void MemoryCells::Write(uint32_t address, uint8_t byte) {
  address %= size();
  bytes_[address] = byte;
  for (const Stuck& stuck : stuck_) {
    if (stuck.address == address) {
      bytes_[address] = static_cast<uint8_t>((bytes_[address] & ~stuck.mask) | stuck.level);
    }
  }
}

void MemoryCells::Load(std::span<const uint8_t> image) {
  if (image.size() > bytes_.size()) {
    Fail("an image of {} bytes does not fit a memory of {}", image.size(), bytes_.size());
  }
  // Erasing first keeps bytes of an earlier, longer image from surviving behind a shorter one.
  std::fill(bytes_.begin(), bytes_.end(), 0xFF);
  std::copy(image.begin(), image.end(), bytes_.begin());
}

void MemoryCells::StickBit(uint32_t address, unsigned bit, bool level) {
  if (address >= size() || bit > 7) {
    Fail("a memory of {} bytes has no bit {} at {:#x}", size(), bit, address);
  }
  const auto mask = static_cast<uint8_t>(1u << bit);
  stuck_.push_back({address, mask, static_cast<uint8_t>(level ? mask : 0)});
}

bool MemoryFaults::TakeStart() {
  if (absent) {
    return false;
  }
  if (busy_starts > 0) {
    --busy_starts;
    return false;
  }
  return true;
}

bool SerialMemory::Start(bool) {
  // A start refused by a fault never reaches Answers, so the EEPROM does not count it in
  // refused_while_writing.
  if (!faults.TakeStart() || !Answers()) {
    return false;
  }
  placed_ = 0;
  return true;
}

bool SerialMemory::WriteByte(uint8_t byte) {
  const unsigned place = placed_++;
  if (faults.Refuses(place)) {
    return false;
  }
  if (place < 2) {
    const bool high = (place == 0) == (order_ == AddressOrder::kHighByteFirst);
    // The first address byte drops the old pointer and the second joins it: high byte first, 0x01
    // then 0x3E gives 0x0100, then 0x013E.
    const uint32_t kept = place == 0 ? 0 : pointer_;
    pointer_ = (kept | static_cast<uint32_t>(byte) << (high ? 8 : 0)) % cells.size();
    return true;
  }
  if (place == 2) {
    cells.BeginAccess(true, pointer_);
  }
  cells.CountByte();
  Store(byte);
  return true;
}

uint8_t SerialMemory::ReadByte() {
  const unsigned place = placed_++;
  if (faults.Refuses(place)) {
    return 0xFF;
  }
  if (place == 0) {
    cells.BeginAccess(false, pointer_);
  }
  cells.CountByte();
  const uint8_t byte = cells.Read(pointer_);
  pointer_ = (pointer_ + 1) % cells.size();
  return byte;
}

Eeprom24ls::Eeprom24ls(const Clock& clock, uint32_t bytes)
    : SerialMemory(bytes, AddressOrder::kHighByteFirst), clock_(clock) {
  if (bytes != 16384 && bytes != 32768) {
    Fail("a 24LS128/256 holds 16384 or 32768 bytes, not {}", bytes);
  }
}

bool Eeprom24ls::Start(bool read) {
  // Data whose stop never came are dropped here, even when this start is then refused.
  page_.clear();
  return SerialMemory::Start(read);
}

bool Eeprom24ls::Answers() {
  // While it programs a page the part does not answer: the master polls until it does.
  if (clock_.Now() < writing_until_) {
    ++refused_while_writing;
    return false;
  }
  return true;
}

void Eeprom24ls::Store(uint8_t byte) {
  // Each byte keeps its own address because the step below wraps: after 0x123F comes 0x1200. Past
  // 64 bytes addresses repeat, and since Stop writes in order the last byte wins.
  page_.emplace_back(pointer_, byte);
  // The address steps inside its page only.
  pointer_ = (pointer_ & ~(kPageBytes - 1)) | ((pointer_ + 1) & (kPageBytes - 1));
}

void Eeprom24ls::Stop() {
  // A read or an address alone leaves the page empty and so starts no write cycle.
  if (!page_.empty()) {
    for (const auto& [address, byte] : page_) {
      cells.Write(address, byte);
    }
    page_.clear();
    writing_until_ = clock_.Now() + kWriteCycle;
  }
}

Sn657095::Sn657095(uint8_t address)
    : SerialMemory(kBytes, AddressOrder::kLowByteFirst), address_(address) {
  if (address != 0x12 && address != 0x34 && address != 0x58 && address != 0x60) {
    Fail("the SN657095's memory answers at 0x12, 0x34, 0x58 or 0x60, not {:#x}", address);
  }
  power_ic.registers[0] = kPowerIcIdentity;
  power_ic.read_only = 0;
}

void Sn657095::Store(uint8_t byte) {
  cells.Write(pointer_, byte);
  pointer_ = (pointer_ + 1) % kBytes;
}

}  // namespace sim
