// The Harro camera PMU's GPIO driver: bring-up, the pins and their interrupts.

#include "irisk/bases/isp_utilities.h"
#include "irisk/board.h"
#include "irisk/drivers/board/CGPIODrivers.h"
#include "irisk/drivers/board/harro_registers.h"
#include "irisk/drivers/buses/CSpmiController.h"
#include "vrm/log/report.h"
#include "vrm/pools/CRTOSObjectPool.h"

namespace irisk {

using namespace harro;

namespace {

// Brings the PMU from idle to active over SPMI and then sets, reads and configures its pins. Pins
// 0 to 3 share one level register, pins 4 to 16 have three registers each and can be configured
// and raise interrupts, and the higher pins have one register each. Initialize fills a cache of
// configuration bytes and Configure updates it; GpioSet, GpioRead and the interrupt methods rely
// on that cache, so they belong after Initialize. Return values differ: GpioSet gives 1 for
// success, while Configure and the interrupt methods give 0.
constexpr uint32_t kTimeout = 10;
constexpr int kIdleWaitTicks = 20;
constexpr int kActiveWaitTicks = 32;
constexpr uint32_t kFirstTruePin = 4;
constexpr uint32_t kLastTruePin = 16;
constexpr uint32_t kFirstHighPin = 17;
/// A configuration byte at or above this drives the pin.
constexpr uint8_t kOutputConfiguration = 0x40;

float SecondsNow() {
  // The time code is cut to 32 bits, so this time wraps round. It serves log lines and no timing
  // decision.
  const auto ticks = static_cast<uint32_t>(IspTimeCodeGet());
  return static_cast<float>(ClockToMicroSecondConvert(ticks)) / 1000000.0f;
}

bool IsTruePin(uint32_t pin) { return pin >= kFirstTruePin && pin <= kLastTruePin; }

/// Pin 4 + k's registers: second control byte, configuration byte, mirror.
uint16_t PinBlockRegister(uint32_t pin, uint16_t which) {
  // Pin 6's configuration byte, for example, is at kPinBlock + 3 x 2 + 1 = kPinBlock + 7.
  return static_cast<uint16_t>(kPinBlock + 3 * (pin - kFirstTruePin) + which);
}

/// Pins 17 to 31 have one register each; 28 and 29 lie out of order.
uint16_t HighPinRegister(uint32_t pin) {
  if (pin == 28) {
    return 0x120C;
  }
  if (pin == 29) {
    return 0x120B;
  }
  return static_cast<uint16_t>(kHighPins + (pin - kFirstHighPin));
}

/// The register whose bit 0 (or bit `pin` for pins 0 to 3) is the pin's level.
uint16_t ConfigurationRegister(uint32_t pin) {
  if (pin < kFirstTruePin) {
    return kLowPinLevels;
  }
  return IsTruePin(pin) ? PinBlockRegister(pin, 1) : HighPinRegister(pin);
}

/// The pin's power-on/off slot register; pins 4 to 31.
uint16_t SlotRegister(uint32_t pin) {
  if (pin <= kLastTruePin) {
    // Pins 4 to 16 take 0x126E to 0x127A, and pins 17 to 27 take 0x1261 to 0x126B. The table below
    // fills the gaps, so no two pins share a register.
    return static_cast<uint16_t>(0x126E + (pin - kFirstTruePin));
  }
  if (pin <= 27) {
    return static_cast<uint16_t>(0x1261 + (pin - kFirstHighPin));
  }
  constexpr uint16_t kLast[] = {0x126D, 0x126C, 0x127B, 0x127C};  // pins 28 to 31
  // The index is good for pins 28 to 31 alone; PowerOnOffSlotConfigure checks the range before it
  // calls.
  return kLast[pin - 28];
}

}  // namespace

CGPIODriverHarro::CGPIODriverHarro(const char* name, vrm::CObject* parent, CSpmiController* spmi)
    : CGPIODriver(name, parent, 0u, kPins), spmi_(spmi) {}

uint32_t CGPIODriverHarro::SpmiBytesRead(uint16_t reg, uint8_t* data, uint64_t length) {
  if (spmi_ == nullptr) {
    return CSpmiController::kFailed;
  }
  // The register number goes out high byte first: 0x126E is sent as 12 6E.
  const uint8_t address[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  return spmi_->Read(kSlave, address, 2, data, length, kTimeout);
}

uint32_t CGPIODriverHarro::SpmiBytesWrite(uint16_t reg, const uint8_t* data, uint64_t length) {
  if (spmi_ == nullptr) {
    return CSpmiController::kFailed;
  }
  const uint8_t address[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  return spmi_->Write(kSlave, address, 2, data, length, kTimeout);
}

uint32_t CGPIODriverHarro::SpmiByteWrite(uint16_t reg, uint8_t value) {
  return SpmiBytesWrite(reg, &value, 1);
}

// `value` changes only when the read succeeds. PinCachesFill depends on this to keep old cache
// entries, and Configure and GpioSet test the result before they write anything back.
uint32_t CGPIODriverHarro::SpmiByteRead(uint16_t reg, uint8_t& value, uint32_t timeout) {
  if (spmi_ == nullptr) {
    return CSpmiController::kFailed;
  }
  const uint8_t address[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  uint8_t byte = 0;
  const uint32_t result = spmi_->Read(kSlave, address, 2, &byte, 1, timeout);
  if (result == 0) {
    value = byte;
  }
  return result;
}

// Uses a timeout of 2 instead of the usual 10, and a failed read counts as inactive.
int CGPIODriverHarro::IsActive() {
  uint8_t pause = 0;
  return SpmiByteRead(kClockPause, pause, 2) == 0 && pause != 0 ? 1 : 0;
}

bool CGPIODriverHarro::IsRevisionB0() const {
  const uint8_t revision = ChipRevisionGet();
  return revision == kRevisionB0 || revision == kRevisionB0b;
}

// Matches the bytes Configure builds: inputs reach at most 0x24, and outputs start at 0x40. It
// looks at the cache, not the chip, and indexes without a check, so the pin must already be known
// to be in range.
bool CGPIODriverHarro::IsInputPin(uint32_t pin) const {
  return pinConfiguration_[pin] < kOutputConfiguration;
}

int CGPIODriverHarro::StateWait(vrm::Semaphore semaphore, int ticks) {
  return vrm::os::SemaphoreWait(semaphore, ticks) ? 0 : kTimedOut;
}

// Waits for idle unless the chip is already on, releases reset, reads the clock pause and
// revision, moves the chip to active, and then fills the pin caches and reads the trim. Returns 0,
// or the first failing result or kTimedOut.
int CGPIODriverHarro::Initialize(bool alreadyOn) {
  if (spmi_ == nullptr) {
    return CSpmiController::kFailed;
  }
  spmi_->ExternalInterruptEnable(0, false);
  const vrm::Semaphore semaphore = vrm::CSemaphorePool::instance->Acquire();
  // A pooled semaphore may still hold a signal from earlier use, which would end the first wait at
  // once.
  vrm::os::SemaphoreClear(semaphore);
  vrm::CLogger::Log("%s: %s TS: %f HARRO to idle\n", Name(), "Initialize",
                    static_cast<double>(SecondsNow()));
  // The steps sit in a lambda so that each early return still passes through the clean-up after
  // the call.
  const auto bringUp = [&]() -> int {
    if (alreadyOn) {
      vrm::CLogger::Log("%s: %s: Already ON, skip RESET to IDLE wait\n", Name(), "Initialize");
    } else {
      spmi_->ExternalInterruptSemaRegister(kSlave, kIdleVector, semaphore);
      if (StateWait(semaphore, kIdleWaitTicks) != 0) {
        VRM_ERROR("%s: %s Wait for idle state timeout!", Name(), "Initialize");
        return kTimedOut;
      }
      // The same semaphore serves the active wait below; a late idle event must not be able to
      // satisfy it.
      spmi_->ExternalInterruptSemaUnregister(kIdleVector, semaphore);
    }
    if (const uint32_t result = SpmiByteWrite(kResetRelease, kResetReleaseValue); result != 0) {
      return static_cast<int>(result);
    }
    vrm::os::TaskDelay(1);
    uint8_t byte = 0;
    if (const uint32_t result = SpmiByteRead(kClockPause, byte, kTimeout); result != 0) {
      return static_cast<int>(result);
    }
    // The controller is given the chip's own clock pause value before the remaining transfers.
    spmi_->SetClockPause(kSlave, byte);
    if (const uint32_t result = SpmiByteRead(kRevision, byte, kTimeout); result != 0) {
      return static_cast<int>(result);
    }
    // state_ holds the chip revision code, not a running state. The log line below prints A0 for
    // any code other than the two B0 ones.
    state_ = byte;
    vrm::CLogger::Log("%s: %s HARRO %s chip rev code %#zx\n", Name(), "Initialize",
                      IsRevisionB0() ? "B0" : "A0", static_cast<size_t>(byte));
    if (const uint32_t result = SpmiByteRead(kActivity, byte, kTimeout); result != 0) {
      return static_cast<int>(result);
    }
    // Zero in this register means active, which is why writing 0 further down asks for the change.
    if (byte == 0) {
      vrm::CLogger::Log("%s: %s: Already ACTIVE, skip IDLE to ACTIVE wait\n", Name(), "Initialize");
    } else {
      // Registered before the write that starts the change, so the event cannot arrive while
      // nobody listens.
      spmi_->ExternalInterruptSemaRegister(kSlave, kActiveVector, semaphore);
      vrm::CLogger::Log("%s: %s TS: %f Setting HARRO to active\n", Name(), "Initialize",
                        static_cast<double>(SecondsNow()));
      if (const uint32_t result = SpmiByteWrite(kActivity, 0); result != 0) {
        return static_cast<int>(result);
      }
      if (StateWait(semaphore, kActiveWaitTicks) != 0) {
        VRM_ERROR("%s: %s Wait for active state timeout!", Name(), "Initialize");
        return kTimedOut;
      }
    }
    // A pin that cannot be read does not fail the bring-up; its cache entry just stays as it was.
    PinCachesFill();
    if (const uint32_t result = SpmiByteRead(kOtpTrim, byte, kTimeout); result != 0) {
      return static_cast<int>(result);
    }
    value_ = byte;
    vrm::CLogger::Log("%s: %s HARRO OTP trim value - 0x%x\n", Name(), "Initialize", byte);
    return 0;
  };
  const int result = bringUp();
  // Both vectors are removed whichever step ended the bring-up; the idle one may already be gone.
  // This must precede Return, or an interrupt could signal a semaphore that has passed to another
  // user.
  spmi_->ExternalInterruptSemaUnregister(kIdleVector, semaphore);
  spmi_->ExternalInterruptSemaUnregister(kActiveVector, semaphore);
  vrm::CSemaphorePool::instance->Return(semaphore);
  return result;
}

void CGPIODriverHarro::PinCachesFill() {
  for (uint32_t pin = 0; pin < kPins; ++pin) {
    // A failed read leaves the cache as it was.
    SpmiByteRead(ConfigurationRegister(pin), pinConfiguration_[pin], kTimeout);
    if (IsTruePin(pin)) {
      SpmiByteRead(PinBlockRegister(pin, 0), pinSecondControl_[pin], kTimeout);
    }
  }
}

// Builds the whole configuration byte anew from the attributes, then writes the second control
// byte, the configuration and its mirror in that order. The first failing write stops the rest and
// gives 1.
int CGPIODriverHarro::Configure(uint32_t pin, gpioAttrib attributes) {
  if (!IsTruePin(pin)) {
    return 1;
  }
  uint8_t second = 0;
  uint8_t configuration = 0;
  // A byte that could not be read is not written back from nothing.
  if (SpmiByteRead(PinBlockRegister(pin, 0), second, kTimeout) != 0) {
    return 1;
  }
  const uint32_t mode = attributes.Mode();
  if (mode != gpioAttrib::kModeInput) {
    uint8_t current = 0;
    if (SpmiByteRead(PinBlockRegister(pin, 1), current, kTimeout) != 0) {
      return 1;
    }
    // Mode 1 gives 0x40, mode 4 gives 0x80, and any other mode that is not input gives 0x82.
    configuration = mode == 1 ? 0x40 : mode == 4 ? 0x80 : 0x82;
    // Bit 0 is the output level. Carrying it over keeps the pin from switching while its mode
    // changes: 0x41 changed to mode 4 becomes 0x81.
    configuration |= current & 1;
  } else {
    // Pull codes 2, 4, 8 and 16 become 1 to 4 in the field that starts at bit 3, and other codes
    // leave it 0. Pull code 8 with input option 4 gives 0x18 | 0x04 = 0x1C.
    switch (attributes.PullCode()) {
      case 2:
        configuration = 0x08;
        break;
      case 4:
        configuration = 0x10;
        break;
      case 8:
        configuration = 0x18;
        break;
      case 16:
        configuration = 0x20;
        break;
      default:
        break;
    }
    if (attributes.InputOption() == 4) {
      configuration |= 0x04;
    } else if (attributes.InputOption() == 2) {
      configuration |= 0x02;
    }
  }
  if (attributes.HasSecondControlByte()) {
    second |= 0x80;
  }
  pinSecondControl_[pin] = second;
  pinConfiguration_[pin] = configuration;
  if (SpmiByteWrite(PinBlockRegister(pin, 0), second) != 0 ||
      SpmiByteWrite(PinBlockRegister(pin, 1), configuration) != 0 ||
      SpmiByteWrite(PinBlockRegister(pin, 2), configuration) != 0) {
    return 1;
  }
  return 0;
}

int CGPIODriverHarro::GpioSet(uint32_t pin, bool on) {
  if (pin >= kPins) {
    return 0;
  }
  uint32_t result = 0;
  if (pin < kFirstTruePin) {
    uint8_t levels = 0;
    // Writing back from nothing would switch the other three pins.
    if (SpmiByteRead(kLowPinLevels, levels, kTimeout) != 0) {
      return 0;
    }
    // With levels 0x09, switching pin 2 on writes 0x0D, and switching it off again writes 0x09.
    levels = static_cast<uint8_t>(on ? levels | 1u << pin : levels & ~(1u << pin));
    result = SpmiByteWrite(kLowPinLevels, levels);
  } else if (IsTruePin(pin)) {
    // The other bits come from the cache, which saves a read. The cache itself is not updated, so
    // its bit 0 is not the present level; Configure reads that from the chip.
    const uint8_t configuration =
        static_cast<uint8_t>((pinConfiguration_[pin] & ~1u) | (on ? 1 : 0));
    result = SpmiByteWrite(PinBlockRegister(pin, 1), configuration);
  } else {
    result = SpmiByteWrite(HighPinRegister(pin), on ? 1 : 0);
  }
  return result == 0 ? 1 : 0;
}

// A result of 0 can mean a low pin, a pin out of range or a failed read.
int CGPIODriverHarro::GpioRead(uint32_t pin) {
  if (pin >= kPins) {
    return 0;
  }
  uint16_t reg = ConfigurationRegister(pin);
  uint32_t bit = 0;
  if (pin < kFirstTruePin) {
    bit = pin;
  } else if (IsTruePin(pin) && IsInputPin(pin)) {
    // Input levels are gathered in two registers: pins 4 to 11 are bits 0 to 7 of the first, and
    // pins 12 to 16 are bits 0 to 4 of the second. Pin 14 is bit 2 of the second. Other pins from
    // 4 up, outputs included, use bit 0 of their own register.
    reg = kPinInputLevels[pin < 12 ? 0 : 1];
    bit = pin < 12 ? pin - 4 : pin - 12;
  }
  uint8_t value = 0;
  if (SpmiByteRead(reg, value, kTimeout) != 0) {
    return 0;
  }
  return (value >> bit) & 1;
}

int CGPIODriverHarro::PowerOnOffSlotConfigure(uint32_t pin, uint32_t slot) {
  static constexpr const char* kFunction = "PowerOnOffSlotConfigure";
  if (pin < kFirstTruePin || pin >= kPins) {
    vrm::CLogger::Log("%s: %s: index %u is not POWERONOFF_SLOT configurable\n", Name(), kFunction,
                      pin);
    return 1;
  }
  if (slot >= 3) {
    vrm::CLogger::Log("%s: %s: SLOT_%u unsupported for index %u\n", Name(), kFunction, slot, pin);
    return 1;
  }
  const uint8_t revision = ChipRevisionGet();
  if (slot == 2 && (revision == kRevisionA0 || revision == kRevisionA0b)) {
    vrm::CLogger::Log("%s: %s: SLOT_2 unsupported on HARRO A0\n", Name(), kFunction);
    return 1;
  }
  // The slot register is written only after this key has been accepted by the bus. The value
  // returned is that of the key or slot write, not of the write that leaves test mode.
  uint32_t result =
      SpmiBytesWrite(kTestModeKey, reinterpret_cast<const uint8_t*>(board::kHarroAccessCode),
                     sizeof board::kHarroAccessCode);
  if (result != 0) {
    vrm::CLogger::Log("%s: %s: test mode enable failed\n", Name(), kFunction);
  } else {
    result = SpmiByteWrite(SlotRegister(pin), static_cast<uint8_t>(slot));
  }
  // Test mode is left on every path.
  SpmiByteWrite(kTestMode, 0);
  return static_cast<int>(result);
}

int CGPIODriverHarro::GpioInterruptRegister(uint32_t pin, long semaphore) {
  if (!IsTruePin(pin) || semaphore == 0) {
    VRM_ERROR("%s: %s: index %u not true GPIO, not configurable\n", Name(), "GpioInterruptRegister",
              pin);
    return 1;
  }
  if (!IsInputPin(pin)) {
    VRM_ERROR("%s index %u not configure to be Input\n", Name(), pin);
    return 1;
  }
  // The interrupt vector is the pin number plus 4, so pins 4 to 16 use vectors 8 to 20.
  const uint32_t result = spmi_->ExternalInterruptSemaRegister(kSlave, pin + 4, semaphore);
  if (result != 0) {
    VRM_ERROR("%s: %s: Spmi IRQ_LP_CMD register failed", Name(), "GpioInterruptRegister");
  }
  return static_cast<int>(result);
}

// Goes through the same input check as registration, so it has to be called before Configure turns
// the pin into an output; afterwards it is refused with 1.
int CGPIODriverHarro::GpioInterruptUnregister(uint32_t pin, long semaphore) {
  if (!IsTruePin(pin) || semaphore == 0) {
    VRM_ERROR("%s: %s: index %u not true GPIO, not configurable\n", Name(),
              "GpioInterruptUnregister", pin);
    return 1;
  }
  if (!IsInputPin(pin)) {
    VRM_ERROR("%s index %u not configure to be Input\n", Name(), pin);
    return 1;
  }
  const uint32_t result = spmi_->ExternalInterruptSemaUnregister(pin + 4, semaphore);
  if (result != 0) {
    VRM_ERROR("%s: %s: Spmi IRQ_LP_CMD unregister failed", Name(), "GpioInterruptUnregister");
  }
  return static_cast<int>(result);
}

int CGPIODriverHarro::GpioInterruptClear(uint32_t pin) {
  if (!IsTruePin(pin)) {
    VRM_ERROR("%s: %s: index %u not true GPIO, not configurable\n", Name(), "GpioInterruptClear",
              pin);
    return 1;
  }
  if (!IsInputPin(pin)) {
    VRM_ERROR("%s index %u not configure to be Input\n", Name(), pin);
    return 1;
  }
  // The same split as for the input levels: pin 13 writes 0x02 to the second register. The byte
  // names one pin and is written without a read first.
  const bool low = pin < 12;
  const auto bit = static_cast<uint8_t>(1u << (low ? pin - 4 : pin - 12));
  return static_cast<int>(SpmiByteWrite(kPinInterruptClear[low ? 0 : 1], bit));
}

}  // namespace irisk
