// The ISP's own 20 pins: 0 to 3 in registers of their own, active low; 4 to 19 in the pin
// configuration registers, which take a drive word.

#include "base/registers.h"
#include "irisk/drivers/board/CGPIODrivers.h"

namespace irisk {

namespace {

constexpr uint32_t kLowPinCount = 4;
constexpr uint64_t kLowPinStride = 0x20;
constexpr uint32_t kDriveHigh = 0x41;
constexpr uint32_t kDriveLow = 0x40;

base::Register32 PinRegister(uint32_t pin) {
  if (pin < kLowPinCount) {
    return {CGPIODriverISP::kLowPins + kLowPinStride * pin};
  }
  return {CGPIODriverISP::kHighPins + 4 * (pin - kLowPinCount)};
}

}  // namespace

CGPIODriverISP::CGPIODriverISP(const char* name, vrm::CObject* parent)
    : CGPIODriver(name, parent, 0u, kPins) {
  registerBase_ = kBase;
  instance = this;
}

CGPIODriverISP::~CGPIODriverISP() {
  if (instance == this) {
    instance = nullptr;
  }
}

int CGPIODriverISP::GpioSet(uint32_t pin, bool high) {
  if (pin >= kPins) {
    return 1;
  }
  const base::RegisterBlock registers(0);
  if (pin < kLowPinCount) {
    // Active low: a high pin has bit 0 clear.
    registers.Modify(PinRegister(pin), 1, high ? 0 : 1);
  } else {
    registers.Write(PinRegister(pin), high ? kDriveHigh : kDriveLow);
  }
  return 1;
}

int CGPIODriverISP::GpioRead(uint32_t pin) {
  if (pin >= kPins) {
    return 0;
  }
  const uint32_t level = base::RegisterBlock(0).Read(PinRegister(pin)) & 1;
  return static_cast<int>(pin < kLowPinCount ? level ^ 1 : level);
}

}  // namespace irisk
