// A chip on I2C that is a file of byte registers, as sensors, drivers and memories are: a write
// gives the register address (one or two bytes, most significant first) and then bytes to store;
// a read, with or without a repeated start after the address, gives bytes from the register last
// addressed. Either steps the address after each byte, wrapping at the end of the file.
//
// It can be told to refuse: its next starts go unanswered, or a write's byte at a given place.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sim/devices/buses/targets.h"

namespace sim {

class I2cRegisterChip final : public I2cTarget {
 public:
  /// `address_bytes` is 1 or 2; the file has 2^(8 x address_bytes) registers unless `size` is
  /// smaller.
  explicit I2cRegisterChip(unsigned address_bytes, uint32_t size = 0);

  bool Start(bool read) override;
  bool WriteByte(uint8_t byte) override;
  uint8_t ReadByte() override;
  void Stop() override;

  std::vector<uint8_t> registers;

  /// No chip answers at the address while set.
  bool absent = false;
  /// So many of the next starts that address this chip go unanswered.
  unsigned starts_to_refuse = 0;
  /// The written byte at this place after the start (0 is the first address byte) goes
  /// unanswered, once.
  std::optional<unsigned> refuse_byte;

  /// A read-only register, such as a chip's identity: a byte written to it is acknowledged and
  /// dropped, and the address stays on it, so that a read after the write gives it.
  std::optional<uint32_t> read_only;

  /// Hears of each register that a write stores, after it is stored.
  std::function<void(uint32_t reg)> on_write;
  /// Hears of each register that a read is about to take, so that a chip may fill it first.
  std::function<void(uint32_t reg)> on_read;

  /// What it has seen: transactions whose start it answered, bytes written and read.
  uint64_t transactions = 0;
  uint64_t bytes_written = 0;
  uint64_t bytes_read = 0;

 private:
  unsigned address_bytes_;
  uint32_t address_ = 0;  // as it arrives
  uint32_t pointer_ = 0;
  unsigned written_ = 0;  // bytes since the write's start
};

}  // namespace sim
