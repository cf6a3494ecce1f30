// What the drivers' test images can be asked to do, and the chips that they expect on the buses.
#pragma once

#include <cstdint>

namespace ulmex_drivers {

enum Case : uint32_t {
  kSequencerRing,
  kSequencerRecovery,
  kSmbus,
  kSpmi,
  kPmuAdc,
  kShim,
  kGpio,
  kForcedWake,
  kWakeWatchdog,
  kRandomBytes,
  kLoader,  // argument: the physical address of a StagedImage
  kStructuredLog,
  kGpioRecords,
  kWakeDutyCycle,
  kHoldDuringNap,
  kSequencerError,  // argument: 1 has the recorder leave the error unclaimed
  kStructuredLogFull,
};

/// On SPI and on I2C: every read gives the next 16-bit count, high byte first.
inline constexpr uint32_t kCounterChipSelect = 1;
inline constexpr uint8_t kCounterAddress = 0x1e;
/// What the SPI sequencer reports when the counter chip fails it: an I/O error of the second kind.
inline constexpr uint64_t kSequencerErrorStatus = 0x1230 | 0x3;

/// An SMBus chip that gives back what was last written under a command.
inline constexpr uint8_t kStoreAddress = 0x50;
inline constexpr uint8_t kBadPecCommand = 0xba;
inline constexpr uint8_t kStallingCommand = 0x57;

inline constexpr uint8_t kSpmiSlave = 3;
inline constexpr uint32_t kSpmiVector = 37;
inline constexpr uint16_t kSpmiDoorbell = 0xdb00;  // a write raises the vector
inline constexpr uint8_t kPmuSlave = 9;
inline constexpr uint8_t kPmuVector = 12;

/// The test works the button after each edge of the cue.
inline constexpr uint32_t kButtonPin = 37;
inline constexpr uint32_t kCuePin = 6;

inline constexpr uint64_t kSecondaryMemory = 0x2'4b00'0000;
inline constexpr uint64_t kSecondaryOrigin = 0x8000;  // where that processor sees it
inline constexpr uint64_t kSecondarySize = 0x4000;
inline constexpr uint64_t kSecondaryLowMemory = kSecondaryMemory + 0x8000;  // seen at address 0

struct StagedImage {
  uint64_t size;
  uint8_t bytes[0x2000];
};

}  // namespace ulmex_drivers
