/*
 * Models a register chip whose address width, value width and byte order come from a Layout. Start
 * prepares a transaction, WriteByte assembles the address and then whole values for Store, and
 * ReadByte hands a value out byte by byte. Both directions share the register pointer and the
 * count of bytes within the current value, which is why each start and stop clears that count.
 */
#include "sim/devices/buses/register_file_chip.h"

#include <algorithm>

#include "sim/core/error.h"

namespace sim {

RegisterFileChip::RegisterFileChip(Clock& clock, std::string name, Layout layout,
                                   std::vector<Identity> identity,
                                   std::vector<Identity> reset_values)
    : clock_(clock),
      name_(std::move(name)),
      layout_(layout),
      identity_(std::move(identity)),
      reset_values_(std::move(reset_values)) {
  const bool widths =
      layout.address_bytes <= 2 &&
      (layout.value_bytes == 1 || layout.value_bytes == 2 || layout.value_bytes == 4);
  // Without address bytes a single register is reachable; one byte reaches 256 and two reach
  // 65536.
  const uint64_t reach = layout.address_bytes == 0 ? 1 : uint64_t{1} << (8 * layout.address_bytes);
  if (!widths || layout.registers == 0 || layout.registers > reach) {
    Fail("{}: no register file has {} address bytes, {} value bytes and {} registers", name_,
         layout.address_bytes, layout.value_bytes, layout.registers);
  }
  values_.resize(layout.registers);
  Reset();
}

uint32_t RegisterFileChip::Mask() const {
  // Four bytes are a case apart because shifting a 32-bit one by 32 is undefined.
  return layout_.value_bytes == 4 ? UINT32_MAX : (1u << (8 * layout_.value_bytes)) - 1;
}

void RegisterFileChip::Reset() {
  std::ranges::fill(values_, 0);
  for (const Identity& row : reset_values_) {
    values_.at(row.reg) = row.value & Mask();
  }
  // Applied last, so an identity row wins over a reset value for the same register. A row beyond
  // the file makes `at` throw.
  for (const Identity& row : identity_) {
    values_.at(row.reg) = row.value & Mask();
  }
}

void RegisterFileChip::SetPowered(bool on) {
  if (on == powered_) {
    return;
  }
  powered_ = on;
  // Registers and log survive power-off and are cleared when power returns; setting the same state
  // again does nothing.
  if (on) {
    writes_.clear();
    Reset();
    written_ = 0;
    pointer_ = 0;
    value_place_ = 0;
  }
}

bool RegisterFileChip::IsIdentity(uint32_t reg) const {
  return std::ranges::any_of(identity_, [reg](const Identity& row) { return row.reg == reg; });
}

void RegisterFileChip::SetValue(uint32_t reg, uint32_t value) {
  values_.at(reg % values_.size()) = value & Mask();
}

std::vector<uint32_t> RegisterFileChip::WritesTo(uint32_t reg) const {
  std::vector<uint32_t> values;
  for (const Write& write : writes_) {
    if (write.reg == reg && !write.refused) {
      values.push_back(write.value);
    }
  }
  return values;
}

bool RegisterFileChip::Start(bool read) {
  if (!powered_ || absent) {
    return false;
  }
  if (starts_to_refuse > 0) {
    --starts_to_refuse;
    return false;
  }
  // Only a start that gets past the refusals above uses up a stall.
  if (stalls_ > 0) {
    --stalls_;
    if (stall_bus) {
      stall_bus(stretch_);
    }
  }
  ++transactions_;
  value_place_ = 0;
  if (!read) {
    written_ = 0;
    value_ = 0;
    // No address byte will arrive to set the pointer, so it is set here.
    if (layout_.address_bytes == 0) {
      pointer_ = 0;
    }
  }
  return true;
}

bool RegisterFileChip::WriteByte(uint8_t byte) {
  const unsigned place = written_++;
  if (refuse_byte == place) {
    refuse_byte.reset();
    return false;
  }
  if (place < layout_.address_bytes) {
    pointer_ = (place == 0 ? 0 : pointer_ << 8) | byte;
    if (place + 1 == layout_.address_bytes) {
      pointer_ %= layout_.registers;
    }
    return true;
  }
  const unsigned shift = layout_.order == Order::kMostSignificantFirst
                             ? 8 * (layout_.value_bytes - 1 - value_place_)
                             : 8 * value_place_;
  // With two-byte values, most significant first, 0x12 is shifted by 8 and 0x34 by 0, giving
  // 0x1234. In the other order the same value arrives as 0x34, then 0x12.
  value_ |= uint32_t{byte} << shift;
  if (++value_place_ == layout_.value_bytes) {
    Store(pointer_, value_);
    value_ = 0;
    value_place_ = 0;
    if (layout_.auto_increment) {
      pointer_ = (pointer_ + 1) % layout_.registers;
    }
  }
  return true;
}

void RegisterFileChip::Store(uint32_t reg, uint32_t value) {
  // The refused value is logged, but neither the register nor `on_write` sees it; WriteByte still
  // acknowledges it and steps the pointer.
  if (IsIdentity(reg) || (accepts && !accepts(reg, value))) {
    writes_.push_back({clock_.Now(), reg, value, true});
    return;
  }
  values_[reg] = value;
  writes_.push_back({clock_.Now(), reg, value, false});
  clock_.Trace(name_, "{:#x} = {:#x}", reg, value);
  if (on_write) {
    on_write(reg, value);
  }
}

uint8_t RegisterFileChip::ReadByte() {
  // The value is fetched once, at its first byte, so a computed register cannot change halfway
  // through being read.
  if (value_place_ == 0) {
    std::optional<uint32_t> computed = on_read ? on_read(pointer_) : std::nullopt;
    reading_ = computed.value_or(values_[pointer_]) & Mask();
  }
  const unsigned shift = layout_.order == Order::kMostSignificantFirst
                             ? 8 * (layout_.value_bytes - 1 - value_place_)
                             : 8 * value_place_;
  const uint8_t byte = static_cast<uint8_t>(reading_ >> shift);
  if (++value_place_ == layout_.value_bytes) {
    value_place_ = 0;
    if (layout_.auto_increment) {
      pointer_ = (pointer_ + 1) % layout_.registers;
    }
  }
  return byte;
}

void RegisterFileChip::Stop() {
  written_ = 0;
  // Drops a partly received value; the pointer stays for a later read.
  value_ = 0;
  value_place_ = 0;
}

}  // namespace sim
