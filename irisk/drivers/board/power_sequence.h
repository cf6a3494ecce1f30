// What the board power supplies share: each board's device-power commands as a table of steps in
// the board's fixed order, and the chip programming steps on rows of the board's GPIO map.

#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "irisk/drivers/board/CPowerSupply.h"

namespace irisk {

class CCD3710;
class CGPIODriver;
class CGPIODriverHarro;

inline constexpr int16_t kNoReadback = -1;
/// What ManualConversionRead answers when the chip or its driver is missing.
inline constexpr uint32_t kNoConversion = 0xFFFF;

/// One camera device of a board's device-power sequence.
struct sDeviceStep {
  enum eKind : uint8_t {
    kDevice,      // the device registered at [channel][rail], or the rows in a diagnostics image
    kPhotometer,  // the photometer's supply row, whatever the channel
    kStrobe,      // a device that is a strobe, whose power-on flag is cleared before it powers up
  };
  /// How the board prints the level read back from the device's shutdown line.
  enum eLine : uint8_t {
    kNoLine,
    kOperationTimeLevel,  // "%s: TS: %f ... =%x\n" with the operation
    kLevelTime,           // "    ... =%x TS: %f\n"
    kTimeOnly,            // "    ... TS: %f\n"
  };
  static constexpr int8_t kBitfieldChannel = -1;  // whichever channel the bitfield names
  static constexpr int8_t kNoCameraBit = -1;

  eKind kind;
  int8_t channel;
  uint8_t rail;
  int8_t cameraBit;  // cleared in cameraPowerBitEnable when the device goes off
  int16_t readback;  // the row whose level the line shows, or kNoRow
  eLine line;
  const char* enable;
  const char* disable;
  /// Runs before the device in both directions (a ramped supply around it), or null.
  void (*before)(CPowerSupply& supply, bool on);
};

struct sDeviceSequence {
  enum eEntry : uint8_t {
    kOperationWordTime,         // "%s: 0x:%x TS: %f \n"
    kOperationChannelWordTime,  // "%s: ch ... %zu ... %x ... %f \n"
  };
  static constexpr int kNoSettle = -1;

  const sDeviceStep* steps;
  size_t count;
  eEntry entry;
  const char* onEntry;
  const char* offEntry;
  int onSettle;           // ticks after the devices are on, unless kNoSettle
  bool fuseAloneSkips;    // no settle when the rail bits are exactly the fuse's
  int offSettle;          // ticks after the devices are off, unless kNoSettle
  bool cameraBits;        // whether cameraPowerBitEnable follows the devices
  bool reverseOff;        // off runs the steps last to first
  bool channelTableOnly;  // the board indexes its devices table by the bitfield's channel
  bool timeCodes;         // the Harro boards stamp the rails' power-on times after the devices
};

/// The chip programming of a board's CmdInit, on rows of the GPIO map. A row without an entry or
/// a driver prints its line and the sequence goes on; the drivers' answers are not checked.
class CPowerSteps {
 public:
  CPowerSteps(const CPowerSupply& supply, const char* operation)
      : supply_(supply), operation_(operation) {}

  /// The row's driver and pin; null, with the missing-row line, when either is missing.
  CGPIODriver* Driver(uint32_t row, uint16_t* pin) const;
  /// The driver's answer, or 0 when the row has none.
  int Voltage(uint32_t row, int millivolts) const;
  void Clock(uint32_t row, bool enable) const;
  void Slot(uint32_t row, uint32_t slot) const;
  void Attribute(uint32_t row, uint32_t attributes) const;
  void Up(uint32_t row) const;
  void Down(uint32_t row) const;
  void Wait(int ticks) const;
  /// A kernel delay, without the ISP timer's check.
  void Delay(int ticks) const;

 private:
  const CPowerSupply& supply_;
  const char* operation_;
};

/// The notation of the boards' tables: a descriptor's {supply kind, row} pairs, and a script's
/// steps.
namespace power_table {
constexpr sPowerRailDescr Supply(uint32_t kind, uint32_t row) {
  return {sPowerRailDescr::kFirstToken - 1 + kind, row};
}
inline constexpr sPowerRailDescr kEnd = {sPowerRailDescr::kEndToken, sPowerRailDescr::kEndRow};
constexpr sConfigScript Up(uint16_t row) { return {row, 1, sConfigScript::kGpio}; }
constexpr sConfigScript Down(uint16_t row) { return {row, 0, sConfigScript::kGpio}; }
constexpr sConfigScript Wait(uint8_t ticks) { return {0, ticks, sConfigScript::kDelay}; }
inline constexpr sConfigScript kScriptEnd = {0, 0, sConfigScript::kEnd};
}  // namespace power_table

/// Whether a Harro PMU's OTP trim value is one of `codes`. The boards' conditional supplies were
/// written for these trims; a chip that is absent has none.
bool HarroTrimIn(const CGPIODriverHarro* pmu, std::initializer_list<uint8_t> codes);

/// Which descriptor a board gives for a channel's rail: rows in order, the first that matches.
struct sRailChoice {
  static constexpr int8_t kAnyChannel = -1;
  static constexpr uint8_t kSensorRails = 1u << kRailSensor | 1u << kRailSensorAlso;

  int8_t channel;
  uint8_t rails;  // as bits
  const sPowerRailDescr* descriptor;
};
/// GetPowerRail over a board's rows: false for a null `descriptor` and where no row matches.
template <size_t kCount>
bool RailChoose(const sRailChoice (&rows)[kCount], uint32_t channel, uint32_t rail,
                const sPowerRailDescr** descriptor) {
  if (descriptor == nullptr) {
    return false;
  }
  *descriptor = nullptr;
  for (const sRailChoice& row : rows) {
    if ((row.channel == sRailChoice::kAnyChannel ||
         channel == static_cast<uint32_t>(row.channel)) &&
        rail < 8 && (row.rails >> rail & 1) != 0) {
      *descriptor = row.descriptor;
      return true;
    }
  }
  return false;
}

/// The row's driver; null, silently, when the row or its driver is missing.
CGPIODriver* RowDriver(uint32_t row);
/// The chip's conversion of `reg`, fraction dropped; kNoConversion without a chip.
uint32_t Conversion(CGPIODriver* chip, uint16_t reg);
/// MiscOutputSet's sources 1 and 2 on the board's actuator supply row: true when the driver
/// accepted the voltage.
bool ActuatorSupplySet(const CPowerSupply& supply, uint32_t row, ePowerOutputSrc source,
                       float value, int flag);
/// Source 3 on a camera's second analog supply: true when the driver accepted the voltage.
bool SecondAnalogSet(const CPowerSupply& supply, uint32_t row, int millivolts);
/// Sources 4 and 5 on the bias DAC: true when the DAC took the level.
bool DacLevelSet(const CPowerSupply& supply, CCD3710& dac, ePowerOutputSrc source, float value);

/// The ISP's time in seconds, for the boards' lines.
double PowerTimeSeconds();
/// The trace events of the board sequences.
inline constexpr uint64_t kTraceDevicePowerOnStart = 436;
inline constexpr uint64_t kTraceDevicePowerOnEnd = 437;
inline constexpr uint64_t kTraceCmdInitStart = 438;
inline constexpr uint64_t kTraceCmdInitEnd = 439;

}  // namespace irisk
