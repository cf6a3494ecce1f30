// The Quib expander: one pin and a buck regulator, at I2C address 0x75 with 16-bit registers.

#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/CGPIODrivers.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr uint16_t kStatus = 0x1111;  // bit 1 cleared at start-up
constexpr uint16_t kPinLevel = 0x1113;
constexpr uint16_t kControl = 0x1800;  // bit 0 set at start-up
constexpr uint16_t kBuckVoltage = 0x2000;
constexpr uint16_t kBuckReadBack = 0x2002;
// These are retries after the first read, so start-up makes at most six reads, with ten ticks of
// delay between them.
constexpr int kStartRetries = 5;
constexpr int kStartRetryTicks = 2;

/// The buck's code: 7.5 mV steps from 1440 mV, 255 at the top.
uint32_t BuckCode(int millivolts) {
  // Worked in microvolts because a 7.5 mV step is not a whole number of millivolts; the 64-bit
  // product cannot overflow. 1800 mV gives 360000 / 7500 = 48, and 1807 mV also truncates to 48.
  // The caller keeps out values below 1440 mV, which would go negative here and wrap in the cast.
  const int64_t above = int64_t{millivolts} * 1000 - 1440000;
  // From 3360 mV up the division would give 256 or more, which no longer fits the one-byte code.
  return above > 1919999 ? 255 : static_cast<uint32_t>(above / 7500);
}

}  // namespace

CGPIODriverQuib::CGPIODriverQuib(const char* name, vrm::CObject* parent, CSMBusController* bus)
    : CGPIODriver(name, parent, 0u, 1) {
  vrm::CLogger::Print("QuibGPIO: %lu\n", 1ul);
  IOControllerSet(bus);
  instance = this;
}

CGPIODriverQuib::~CGPIODriverQuib() {
  // A later object may have taken over the singleton, so only the current holder clears it.
  if (instance == this) {
    instance = nullptr;
  }
}

CSMBusController* CGPIODriverQuib::Bus() const {
  // The constructor sets an SMBus controller, and nothing else sets another.
  return static_cast<CSMBusController*>(IOControllerGet());
}

uint32_t CGPIODriverQuib::RegisterRead(uint16_t reg, uint8_t& value) {
  if (Bus() == nullptr) {
    return CSMBusController::kFailed;
  }
  // The register number goes out high byte first: 0x1113 is sent as 0x11, 0x13.
  const uint8_t address[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  return Bus()->Read(kAddress, address, 2, &value, 1, CIOController::kDefaultTimeout);
}

uint32_t CGPIODriverQuib::RegisterWrite(uint16_t reg, uint8_t value) {
  if (Bus() == nullptr) {
    return CSMBusController::kFailed;
  }
  const uint8_t address[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  return Bus()->Write(kAddress, address, 2, &value, 1, CIOController::kDefaultTimeout);
}

int CGPIODriverQuib::Initialize(bool) {
  uint8_t status = 0;
  uint32_t result = RegisterRead(kStatus, status);
  // Only kFailed is retried; another non-zero result ends the loop at once and is also reported as
  // 2.
  for (int retry = 0; result == CSMBusController::kFailed && retry < kStartRetries; ++retry) {
    vrm::os::TaskDelay(kStartRetryTicks);
    result = RegisterRead(kStatus, status);
  }
  if (result != 0) {
    VRM_ERROR("%s: %s Quib fail to respons I2C command", Name(), "Initialize");
    return 2;
  }
  // Read, then write back with only bit 1 changed, so the other bits keep their values; the write
  // is skipped when the bit is already clear.
  if ((status & 2) != 0) {
    if (const uint32_t written = RegisterWrite(kStatus, status & ~2u); written != 0) {
      return static_cast<int>(written);
    }
  }
  uint8_t control = 0;
  if (const uint32_t read = RegisterRead(kControl, control); read != 0) {
    return static_cast<int>(read);
  }
  if ((control & 1) == 0) {
    if (const uint32_t written = RegisterWrite(kControl, control | 1); written != 0) {
      return static_cast<int>(written);
    }
  }
  GpioSet(0, false);
  // Forgetting the cached voltage makes the next SetVoltage write to the chip even if it asks for
  // the same value as before.
  voltage_ = kVoltageUnknown;
  return 0;
}

int CGPIODriverQuib::GpioSet(uint32_t pin, bool on) {
  if (pin != 0) {
    return 0;
  }
  const uint8_t level = on ? 1 : 0;
  // The register calls give 0 for success while the GPIO calls give 1, hence the inversion.
  if (RegisterWrite(kPinLevel, level) != 0) {
    VRM_ERROR("%s: %s SMB write failed %#02x", Name(), "GpioSet", level);
    return 0;
  }
  return 1;
}

int CGPIODriverQuib::GpioRead(uint32_t pin) {
  uint8_t level = 0;
  // A caller cannot tell a failed read or another pin from a low level, as each gives 0.
  if (pin != 0 || RegisterRead(kPinLevel, level) != 0) {
    return 0;
  }
  return level & 1;
}

int CGPIODriverQuib::SetVoltage(uint32_t output, int millivolts) {
  if (voltage_ != kVoltageUnknown && voltage_ == millivolts) {
    return 1;
  }
  if (output != 0) {
    VRM_WARNING("%s unable to set voltage of %d\n", Name(), static_cast<int>(output));
    return 0;
  }
  // Code 0 is the 1440 mV floor. A request below it is logged but still sent as code 0, and the
  // call then returns 0.
  uint32_t code = 0;
  if (millivolts < kMinimumMillivolts) {
    VRM_ERROR("%s: %s %umV lower than BUCK0 min 1440mV", Name(), "SetVoltage",
              static_cast<unsigned>(millivolts));
  } else {
    code = BuckCode(millivolts);
  }
  CSMBusController* bus = Bus();
  if (bus == nullptr) {
    return 0;
  }
  if (const uint32_t result = bus->EnqueueQuickWrite(kAddress, kBuckVoltage, 2, code, 1, 0);
      result != 0) {
    VRM_ERROR("%s: %s SMB enqueue failed %#02x", Name(), "SetVoltage", code);
    return 0;
  }
  // The queued write and its trigger must both succeed before voltage_ is updated, so repeating a
  // failed request goes to the bus again.
  if (const uint32_t result = bus->Trigger(false, kI2CUpdateNone, 0); result != 0) {
    VRM_ERROR("%s: %s SMB trigger failed %#02x", Name(), "SetVoltage", code);
    return 0;
  }
  if (millivolts < kMinimumMillivolts) {
    // The buck sits at its floor, not at what was asked, so a repeat must ask again.
    return 0;
  }
  voltage_ = millivolts;
  return 1;
}

// Inverts BuckCode, dropping the fraction: code 48 gives 360 + 1440 = 1800 mV, code 1 gives 1447.
// The result can therefore be a little below the voltage asked for.
float CGPIODriverQuib::GetOutputs(uint32_t, bool) {
  uint8_t code = 0;
  if (RegisterRead(kBuckReadBack, code) != 0) {
    VRM_ERROR("%s: %s SMB read failed %#02x", Name(), "GetOutputs", kBuckReadBack);
    return 0.0f;
  }
  // 7.5 mV a step: 3932175 / 2^19 is 7.5 to within a millionth.
  return static_cast<float>(((uint64_t{code} * 3932175) >> 19) + 1440);
}

}  // namespace irisk
