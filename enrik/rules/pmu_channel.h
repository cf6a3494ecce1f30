// What a PMU channel measures, and how its raw sum becomes a value.
//
// Channels that follow each other and share an event code form a group: one rail, or one sensor.
// A group gives one event of four values, and at most one figure of power.
#pragma once

#include <array>
#include <cstdint>

namespace enrik {

struct PmuChannel {
  /// The kinds below kPower, and kPlainLast, are plain sensors. Values are in millionths.
  enum Kind : uint8_t {
    kTemperature = 0,
    kPower = 6,
    kExtraPower = 7,  // from one of the ADC's extra channels
    kVoltage = 8,
    kCurrent = 9,  // gives power, with the rail's measured or regulated voltage
    kDetail = 10,
    kLdoVoltage = 11,
    kLdoCurrent = 12,  // gives power, with the measured or nominal voltage
    kLdoDetail = 13,
    kPlainLast = 14,
    // The battery's, in 16.16.
    kBatteryVoltage = 15,
    kBatteryPower = 16,
    kBatteryCurrent = 17,
  };

  const char* name;
  uint8_t kind;
  uint8_t key;  // which rail
  uint8_t code;
  int32_t scale;
  int32_t offset = 0;
};

/// 0 for a kind that does not exist.
uint32_t enrik_channel_event_code(const PmuChannel& channel);

class PmuGroup {
 public:
  /// A rail's voltage when the group does not measure it.
  struct AssumedMillivolts {
    uint16_t regulated;
    uint16_t nominal;
  };

  struct Converted {
    uint32_t for_listeners = 0;
    uint32_t for_accessory = 0;
  };

  /// `before` is what the list's previous channel gave.
  Converted Add(const PmuChannel& channel, uint32_t sum, uint32_t samples,
                AssumedMillivolts assumed, Converted before);

  /// A group that starts with this one's voltage.
  PmuGroup KeepingVoltage() const;

  const std::array<uint32_t, 4>& values() const { return values_; }
  int64_t microwatts() const { return microwatts_; }

 private:
  uint32_t AddCurrent(int64_t microamperes, uint16_t regulated_millivolts, uint32_t before);

  std::array<uint32_t, 4> values_ = {};
  bool has_power_ = false;
  int64_t microvolts_ = 0;
  int64_t microwatts_ = 0;  // as the latest channel left it
};

}  // namespace enrik
