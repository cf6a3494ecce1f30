/*
 * Models a byte-register chip: written bytes first build the register pointer, then store data
 * through it, and reads continue from wherever the pointer was left.
 */
#include "sim/devices/buses/i2c_register_chip.h"

#include "sim/core/error.h"

namespace sim {

I2cRegisterChip::I2cRegisterChip(unsigned address_bytes, uint32_t size)
    : address_bytes_(address_bytes) {
  if (address_bytes != 1 && address_bytes != 2) {
    Fail("an I2C register file has 1 or 2 address bytes, not {}", address_bytes);
  }
  const uint32_t reach = 1u << (8 * address_bytes);
  // One address byte reaches 256 registers, two reach 65536; a size of 0 or beyond the reach gives
  // them all.
  registers.resize(size == 0 || size > reach ? reach : size);
}

bool I2cRegisterChip::Start(bool read) {
  if (absent) {
    return false;
  }
  if (starts_to_refuse > 0) {
    --starts_to_refuse;
    return false;
  }
  ++transactions;
  // A read start leaves the pointer alone, so it continues from the address just written.
  if (!read) {
    written_ = 0;
  }
  return true;
}

bool I2cRegisterChip::WriteByte(uint8_t byte) {
  const unsigned place = written_++;
  // Address bytes count as places too, but a refused byte is not added to `bytes_written`.
  if (refuse_byte == place) {
    refuse_byte.reset();
    return false;
  }
  ++bytes_written;
  if (place < address_bytes_) {
    // The address arrives most significant byte first.
    address_ = (place == 0 ? 0 : address_ << 8) | byte;
    if (place + 1 == address_bytes_) {
      pointer_ = address_ % registers.size();
    }
    return true;
  }
  const uint32_t stored = pointer_;
  if (read_only == stored) {
    return true;
  }
  registers[stored] = byte;
  pointer_ = (pointer_ + 1) % registers.size();
  if (on_write) {
    on_write(stored);
  }
  return true;
}

uint8_t I2cRegisterChip::ReadByte() {
  ++bytes_read;
  // Runs before the fetch, so the hook can still change the byte returned.
  if (on_read) {
    on_read(pointer_);
  }
  const uint8_t byte = registers[pointer_];
  pointer_ = (pointer_ + 1) % registers.size();
  return byte;
}

void I2cRegisterChip::Stop() { written_ = 0; }

}  // namespace sim
