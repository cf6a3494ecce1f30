/*
 * Routes a master's bus operations to the chip chosen by the last address byte, optionally
 * recording each transfer. Address must succeed in finding a chip before bytes move, and
 * ReleaseBus ends the selection.
 */
#include "sim/devices/buses/i2c_bus.h"

namespace sim {

bool I2cBus::Address(uint8_t address_byte) {
  // 0xA1, for example, is a read from address 0x50.
  const auto target = targets_.find(address_byte >> 1);
  const bool is_refused = addresses_to_refuse > 0;
  // An address with no chip behind it uses up a refusal too.
  addresses_to_refuse -= is_refused;
  addressed_ = target != targets_.end() && !is_refused ? target->second : nullptr;
  const bool read = (address_byte & 1) != 0;
  const bool acknowledged = addressed_ != nullptr && addressed_->Start(read);
  if (keep_transfers) {
    transfers_.push_back({static_cast<uint8_t>(address_byte >> 1), read, acknowledged, {}});
  }
  return acknowledged;
}

void I2cBus::ReadBytes(unsigned count, std::deque<uint8_t>& into) {
  for (unsigned i = 0; i < count; ++i) {
    const uint8_t byte = addressed_->ReadByte();
    into.push_back(byte);
    if (keep_transfers && !transfers_.empty()) {
      transfers_.back().bytes.push_back(byte);
    }
  }
}

bool I2cBus::SendByte(uint8_t byte) {
  if (keep_transfers && !transfers_.empty()) {
    transfers_.back().bytes.push_back(byte);
  }
  return addressed_->WriteByte(byte);
}

void I2cBus::ReleaseBus() {
  if (addressed_ != nullptr) {
    addressed_->Stop();
    addressed_ = nullptr;
  }
}

}  // namespace sim
