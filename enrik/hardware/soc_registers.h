// The smaller blocks: state controller, CPU clusters, sensors and doorbells.
#pragma once

#include "base/registers.h"

namespace enrik {

namespace state_controller {
inline constexpr uint64_t kBankStride = 0x4000;

// A domain's status register. Writing a code asks for it.
inline constexpr base::Field kCode{.shift = 0, .width = 4};
inline constexpr base::Field kTargetCode{.shift = 16, .width = 4};
inline constexpr base::Field kBusy{.shift = 31};

/// Bit 0 of a domain's interrupt register; cleared by writing 1. The next register enables it.
inline constexpr uint32_t kDone = 1;

inline constexpr base::Field kTraceDomain{.shift = 0, .width = 4};
inline constexpr base::Field kTraceCode{.shift = 4, .width = 4};
inline constexpr base::Field kTraceBegins{.shift = 8};

struct Domain {
  static constexpr uint8_t kNoParent = 255;

  constexpr base::Register32 status() const { return {bank * kBankStride + status_offset}; }
  constexpr base::Register32 interrupt() const { return {bank * kBankStride + interrupt_offset}; }
  constexpr base::Register32 interrupt_enable() const { return interrupt()[1]; }

  const char* name;
  uint8_t levels = 3;
  uint8_t parent = kNoParent;
  uint8_t parent_minimum[3] = {};  // by this domain's level
  uint8_t suspend_floor = 0;
  uint8_t line = 0;  // on Drenk; 0 for a domain that is polled
  bool handshake = false;
  uint8_t codes[3];
  uint8_t bank;
  uint16_t status_offset = 0;
  uint16_t interrupt_offset = 0x4c;
  bool reports_target = true;
};
}  // namespace state_controller

namespace cpu_cluster {
inline constexpr unsigned kLevels = 16;

// By the cluster's type.
inline constexpr uint64_t kLevelTables[] = {0x60000, 0x50000};
inline constexpr uint64_t kEventCounters[] = {0x18000, 0x24000};
constexpr base::Register64 Level(unsigned type, unsigned level) {
  return {kLevelTables[type] + 32 * level};
}
constexpr base::Register64 EventCount(unsigned type, unsigned index) {
  return {kEventCounters[type] + 16 * index};
}
constexpr base::Register64 EventSelect(unsigned type, unsigned index) {
  return EventCount(type, index)[1];
}

constexpr base::Register64 FirstCounter(unsigned index) { return {0x588 + 32 * index}; }
constexpr base::Register64 SecondCounter(unsigned index) { return {0x5e8 + 32 * index}; }

inline constexpr base::Field64 kDividerLessOne{.shift = 0, .width = 4};
inline constexpr base::Field64 kMultiplier{.shift = 4, .width = 9};
inline constexpr base::Field64 kMultiplierFifths{.shift = 14, .width = 3};
inline constexpr base::Field64 kUsesPll{.shift = 21};
inline constexpr base::Field64 kVoltageCode{.shift = 56, .width = 8};

inline constexpr base::Register64 kLimitControl{0x28400};
inline constexpr base::Field64 kLimitEnable{.shift = 63};
inline constexpr base::Register64 kLimits{0x28420};  // two; a byte per level
}  // namespace cpu_cluster

namespace sensor_array {
inline constexpr base::Field kReading{.shift = 0, .width = 15};  // signed, in 1/64 degrees
inline constexpr base::Field kValid{.shift = 31};
}  // namespace sensor_array

/// In the platform block. A write raises an input of this processor's own interrupt controller.
namespace doorbell {
inline constexpr uint64_t kDefaultOffset = 0x1c000;
constexpr uint64_t Offset(uint32_t input, uint64_t first = kDefaultOffset) {
  return first + (input << 11 & 0xffffc000);
}
constexpr uint32_t Bit(uint32_t input) { return base::Bit(input % 8); }
}  // namespace doorbell

namespace wrapper_control {
inline constexpr base::Register32 kWakeSources{0x4};  // two
inline constexpr uint32_t kWakeOnMailbox = base::Bit(16);
inline constexpr base::Register32 kWakeEnable{0x4000};
inline constexpr uint32_t kWakeEnableValue = 3;
}  // namespace wrapper_control

}  // namespace enrik
