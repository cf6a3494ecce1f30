// What the time-of-flight sensor writes at the front of each frame's raw buffer, and the frame
// ids and special functions of its DNL self-test.
#pragma once

#include <cstdint>
#include <cstring>

namespace irisk::tof {

inline constexpr uint64_t kRawFrameId = 4;  // u16: the frame tag of the bank that was captured
inline constexpr uint64_t kRawFlags = 7;
inline constexpr uint64_t kRawTemperatureCode = 8;
inline constexpr uint64_t kRawTemperature = 12;  // u16
inline constexpr uint64_t kRawFlagsSecond = 63127;
inline constexpr uint64_t kRawMetadataBytes = 14;
inline constexpr uint32_t kLaserType = 12;           // the strobe kind of the ToF laser
inline constexpr uint16_t kDnlFrameIdBase = 0xCC00;  // plus the test configuration's index
inline constexpr uint32_t kDnlCycleFrames = 100;
inline constexpr uint32_t kDnlConfigurations = 4;
inline constexpr uint64_t kFnDnlSelect = 6;
inline constexpr uint64_t kFnDnlActive = 7;
inline constexpr uint32_t kDnlPeriodNs = 200000000;  // the self-test's frames at 5 Hz

template <typename T>
T RawAt(const uint8_t* raw, uint64_t offset) {
  T value;
  std::memcpy(&value, raw + offset, sizeof value);
  return value;
}

}  // namespace irisk::tof
