#include "sim/devices/buses/i2c_bus.h"

namespace sim {

bool I2cBus::Address(uint8_t address_byte) {
  const auto target = targets_.find(address_byte >> 1);
  const bool is_refused = addresses_to_refuse > 0;
  addresses_to_refuse -= is_refused;
  addressed_ = target != targets_.end() && !is_refused ? target->second : nullptr;
  return addressed_ != nullptr && addressed_->Start((address_byte & 1) != 0);
}

void I2cBus::ReadBytes(unsigned count, std::deque<uint8_t>& into) {
  for (unsigned i = 0; i < count; ++i) {
    into.push_back(addressed_->ReadByte());
  }
}

bool I2cBus::SendByte(uint8_t byte) { return addressed_->WriteByte(byte); }

void I2cBus::ReleaseBus() {
  if (addressed_ != nullptr) {
    addressed_->Stop();
    addressed_ = nullptr;
  }
}

}  // namespace sim
