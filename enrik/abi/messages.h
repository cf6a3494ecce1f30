// The 64-bit words of endpoint 32. A reply's kind, or its request id, is the request's plus one.
#pragma once

#include "base/bits.h"

namespace enrik::abi {

using base::Field64;

inline constexpr uint32_t kEndpoint = 32;

inline constexpr Field64 kType{.shift = 52, .width = 4};
inline constexpr Field64 kSubtype{.shift = 48, .width = 4};
inline constexpr Field64 kKind{.shift = 48, .width = 8};  // both together
inline constexpr Field64 kPayload{.shift = 0, .width = 48};
inline constexpr Field64 kLongPayload{.shift = 0, .width = 52};

/// Types that are not listed are taken as kControl.
enum class Type : uint8_t {
  kControl = 0,
  kEnergy = 1,
  kPerformance = 2,
  kPmuList = 4,
  kSampler = 5,
  kBattery = 6
};

enum class Kind : uint8_t {
  kHello = 0x00,
  kSetup = 0x01,  // the payload is the shared buffer's address
  kSetupDone = 0x02,
  kSetParameter = 0x03,
  kPing = 0x05,
  kEnableCounters = 0x10,  // the payload is a mask of counters
  kDisableCounters = 0x12,
  kAttachBuffer = 0x14,
  kDetachBuffer = 0x16,
  kThrottleLevel = 0x30,
  kMonitorReadings = 0x34,
  kBatterySwitch = 0x60,
  kBatteryRecord = 0x62,
};

inline constexpr unsigned kPageShift = 12;

namespace hello {
inline constexpr Field64 kPmuLists{.shift = 0, .width = 2};
inline constexpr Field64 kSampler{.shift = 6};
inline constexpr Field64 kPeakWindow{.shift = 8};
inline constexpr Field64 kSustainedWindow{.shift = 9};
inline constexpr Field64 kMonitorFlags{.shift = 11, .width = 8};
}  // namespace hello

namespace setup_done {
inline constexpr Field64 kEnergyPage{.shift = 0, .width = 26};
}  // namespace setup_done

namespace parameter {
inline constexpr Field64 kValue{.shift = 0, .width = 32};
inline constexpr Field64 kIndex{.shift = 32, .width = 8};
inline constexpr uint32_t kRefused = 0xffffffff;
}  // namespace parameter

namespace buffer {
inline constexpr Field64 kEntries{.shift = 0, .width = 16};  // in a detach's reply: the latest one
inline constexpr Field64 kPage{.shift = 16, .width = 26};
inline constexpr Field64 kCounter{.shift = 42, .width = 6};
}  // namespace buffer

namespace request {
inline constexpr Field64 kValueB{.shift = 0, .width = 16};
inline constexpr Field64 kValueA{.shift = 16, .width = 16};
inline constexpr Field64 kDriver{.shift = 32, .width = 8};
inline constexpr Field64 kCluster{.shift = 40, .width = 4};
inline constexpr Field64 kId{.shift = 44, .width = 8};

enum Id : uint8_t {
  kRegisterOffsets = 0,     // A: of the CPU clusters' request registers; B: of the inputs'
  kSetMode = 2,             // A
  kHostLevel = 4,           // A; answered once the cluster is there
  kHostRange = 6,           // A: the floor; B: levels below the top; answered likewise
  kSwitchDriver = 8,        // A: the driver's id; B: on
  kRegisterBandwidth = 10,  // A: the driver's id; B: an interrupt input, from 32
  kRegisterClock = 12,      // likewise
  kSwitchDriverQuietly = 14,
  kConstraint = 15,  // A: the driver's least level in the cluster while it is on; no reply
  kPowerLimit = 16,  // A: a CPU cluster; B: milliwatts; no reply
};
}  // namespace request

enum class Mode : uint32_t {
  kOff = 0,
  kOn = 1,
  kUncappedOnly = 2,  // drivers are sampled, but only real-time requests and the host's floor count
  kRealTimeOnly = 3,
};

/// What a peer writes to its request register before it rings its doorbell.
namespace bandwidth_request {
inline constexpr base::Field kRead{.shift = 0, .width = 16};  // MB/s
inline constexpr base::Field kWrite{.shift = 16, .width = 16};
}  // namespace bandwidth_request

namespace clock_request {
inline constexpr base::Field kMegahertz{.shift = 0, .width = 16};
inline constexpr base::Field kDitherPeriod{.shift = 16, .width = 16};  // microseconds; 0 rounds up
}  // namespace clock_request

namespace pmu_list {
inline constexpr Field64 kChannels{.shift = 8, .width = 42};
inline constexpr Field64 kList{.shift = 50};
inline constexpr Field64 kStart{.shift = 51};
}  // namespace pmu_list

namespace sampler {
inline constexpr Field64 kPeriod{.shift = 0, .width = 24};  // microseconds
inline constexpr Field64 kMeasureLatency{.shift = 24};
inline constexpr Field64 kMode{.shift = 25, .width = 2};
inline constexpr Field64 kSlot{.shift = 27, .width = 2};
inline constexpr Field64 kConfigure{.shift = 29};  // clear: stop
inline constexpr uint32_t kRefused = 0xffffff;     // as the period
}  // namespace sampler

namespace battery {
inline constexpr Field64 kInterval{.shift = 0, .width = 32};  // microseconds
inline constexpr Field64 kOn{.shift = 32};
}  // namespace battery

namespace monitor_readings {
inline constexpr Field64 kSecond{.shift = 0, .width = 16};
inline constexpr Field64 kFirst{.shift = 16, .width = 16};
inline constexpr Field64 kTime{.shift = 32, .width = 18};
}  // namespace monitor_readings

}  // namespace enrik::abi
