// What the test image of enrik's devices can be asked to do, on enrik's board.
#pragma once

#include <cstdint>

namespace enrik_devices {

enum Case : uint32_t {
  kDrenkLines,
  kDrenkIpi,
  kFifoWrites,  // argument: whether the accessory takes nothing
  kFifoReads,   // the accessory sends kSentBytes kSendDelayUs after it has taken a cue
  kSensorReadings,
};

/// A line that nothing on the board drives.
inline constexpr uint32_t kFreeLine = 100;

inline constexpr unsigned kFifoChannel = 2;
inline constexpr uint32_t kSendDelayUs = 500;
inline constexpr uint32_t kSentBytes = 6;

}  // namespace enrik_devices
