/*
 * Models a temperature converter on the bus: writing kStart to kResult starts a timer, and when it
 * ends, the temperature at that moment, not at the start, becomes a code from 0 to 63. Read()
 * serves the result beside the identity, trim and status, and gives 0 elsewhere.
 */
#include "sim/devices/projector/jubo.h"

#include <algorithm>
#include <cmath>

#include "irisk/abi/projector_module.h"

namespace sim {
namespace {

namespace reg = irisk::projector::jubo;

}  // namespace

Jubo::Jubo(Clock& clock, std::string name)
    : clock_(clock), name_(std::move(name)), conversion_(clock, [this] {
        const double celsius = thermometer ? thermometer() : temperature;
        const double steps = std::round((celsius - 30) / 2.58);
        // With trim 20 at 43 degrees, 13 / 2.58 rounds to 5 steps and the code is 25. With trim 2
        // at 20 degrees the sum is 2 - 4, which is held at 0.
        value_ = static_cast<uint8_t>(std::clamp(trim + steps, 0.0, 63.0));
        ++conversions_;
        clock_.Trace(name_, "converted {}", value_);
      }) {}

void Jubo::SetPowered(bool on) {
  if (on == powered_) {
    return;
  }
  conversion_.Cancel();
  value_ = 0;
  written_ = 0;
  powered_ = on;
}

// value_ changes only when a conversion ends or the power switches, so a read while busy() gives
// the previous code.
uint8_t Jubo::Result() const { return static_cast<uint8_t>((busy() ? reg::kBusy : 0) | value_); }

uint8_t Jubo::Read(uint8_t address) const {
  switch (address) {
    case reg::kIdentity:
      return reg::kIdentityBytes[0];
    case reg::kIdentity + 1:
      return reg::kIdentityBytes[1];
    case reg::kTrim:
      return trim & 0x3F;
    case reg::kStatus:
      return status;
    case reg::kResult:
      return Result();
    default:
      return 0;
  }
}

void Jubo::Write(uint8_t address, uint8_t value) {
  if (address == reg::kResult && (value & reg::kStart) != 0) {
    conversion_.Start(kConversionTime);
  }
}

bool Jubo::Start(bool read) {
  if (!powered_) {
    return false;
  }
  if (!read) {
    written_ = 0;
  }
  return true;
}

bool Jubo::WriteByte(uint8_t byte) {
  if (written_++ == 0) {
    pointer_ = byte;
  } else {
    Write(pointer_++, byte);
  }
  return true;
}

uint8_t Jubo::ReadByte() { return Read(pointer_++); }

void Jubo::Stop() { written_ = 0; }

}  // namespace sim
