// Event codes. An event has four values and goes to the trace or, for telemetry with an accessory
// docked, down the accessory's FIFO.
#pragma once

#include "base/layout.h"

namespace enrik::abi {

namespace event {
inline constexpr uint32_t kBase = 0x86000000;
inline constexpr uint32_t kClassStep = 0x10000;

/// Current and target level of two clusters; the next class has the other two.
inline constexpr uint32_t kLevels = 0x86000000;

// Each of these marks an entry, and the code after it the exit.
inline constexpr uint32_t kRequest = 0x86020000;
inline constexpr uint32_t kSampling = 0x86020002;
inline constexpr uint32_t kLevelChange = 0x86020004;
inline constexpr uint32_t kHardwareRequest = 0x86020006;
inline constexpr uint32_t kClockRequest = 0x86020008;
inline constexpr uint32_t kClockDither = 0x8602000a;

inline constexpr uint32_t kHostLevels = 0x86040000;
inline constexpr uint32_t kHostFloors = 0x86050000;
inline constexpr uint32_t kDramTraffic = 0x860c0000;
inline constexpr uint32_t kDramPower = 0x860d0000;
inline constexpr uint32_t kDramLoad = 0x860e0000;
inline constexpr uint32_t kRealTimeTotal = 0x860f0000;

enum class Driver : uint32_t {
  kTraffic = 0x100000,
  kStalls = 0x110000,
  kSlots = 0x120000,
  kRealTime = 0x130000
};
constexpr uint32_t OfDriver(unsigned event_index, Driver which) {
  return kBase + event_index * 0x40000 + static_cast<uint32_t>(which);
}

/// This and all above are telemetry. Each sampler source has a class.
inline constexpr uint32_t kSamplerRecord = 0x86b00000;
inline constexpr uint32_t kMonitorWindow = 0x86f80000;  // peak; the next class is sustained
inline constexpr uint32_t kMonitorSample = 0x86fc0000;
inline constexpr uint32_t kBattery = 0x86fd0000;
inline constexpr uint32_t kTraceFull = 0x86ff0000;
}  // namespace event

struct AccessoryEvent {
  static constexpr uint32_t kPreviousLost = 0x500500;

  uint64_t time;  // ticks
  uint32_t code;
  uint32_t loss_mark;
  uint32_t values[4];
};
ASSERT_SIZE(AccessoryEvent, 32);

/// Goes before the reports, four times a second.
struct AccessoryHeader {
  uint32_t magic;  // 'ENRK'
  uint16_t accessory_type;
  uint16_t report_bytes;
  uint64_t time;
};
ASSERT_SIZE(AccessoryHeader, 16);

/// Type 3 ends with the slots; type 4 has it all.
struct AccessoryReport {
  /// Those that are not channels'.
  enum Slot {
    kFirstMark = 0,
    kType = 1,
    kElapsed = 2,
    kSampleRate = 4,
    kSent = 5,
    kFailed = 6,
    kSecondMark = 22,
    kVersion = 23
  };

  struct Window {
    uint32_t filtered;
    uint32_t error;
    uint32_t output;
  };

  uint16_t slots[44];
  uint16_t third_mark;
  uint16_t reserved;
  uint32_t milliwatts;
  Window windows[2];
  uint32_t reserved_end[3];
};
ASSERT_OFFSET(AccessoryReport, third_mark, 88);
ASSERT_OFFSET(AccessoryReport, windows, 96);
ASSERT_SIZE(AccessoryReport, 132);

}  // namespace enrik::abi
