// What the serial-link (LPDP) sensors share about their link: the AUX bridge through which a
// sensor reads and writes the receiver's DisplayPort configuration data (DPCD), the wait for the
// receiver's lanes to lock, the high-speed output swing and the limit on raw link-rate overrides.
//
// The bridge is a small register window of the sensor, reached over I2C: three address registers
// (DPCD address bits 16-19, 8-15, 0-7), a command register after them (bit 7 start, bit 6 write,
// bits 0-3 the length minus one), three status bytes (the first is 1 after a good transaction), a
// ready byte (non-zero while the bridge is idle) and a data window of up to 15 bytes. Every call
// is an immediate bus transfer on the calling task; the command writes are recorded in the
// sensor's event log.

#pragma once

#include <cstdint>

namespace irisk {

class CImageSensor;

/// Where a sensor's AUX bridge lies.
struct sLpdpAuxBridge {
  uint16_t address;      // the first of the three address registers; the command register follows
  uint16_t readStatus;   // the three status bytes of a read
  uint16_t writeStatus;  // the three status bytes of a write
  uint16_t ready;
  uint16_t data;
  uint8_t readLengthMask;    // the length bits a read command keeps: 0x0F, or 0x8F on some parts
  uint32_t readyPolls;       // reads of the ready byte after a command before the bridge is stuck
  uint32_t readyPauseTicks;  // kernel ticks between those reads
};

/// The bridge of the IMX4xx, IMX5xx and IMX6xx parts and of the IMX343 family.
inline constexpr sLpdpAuxBridge kLpdpAuxBridge05E0 = {
    .address = 0x05E0,
    .readStatus = 0x05E4,
    .writeStatus = 0x05F0,
    .ready = 0x05E8,
    .data = 0x05F0,
    .readLengthMask = 0x0F,
    .readyPolls = 1002,
    .readyPauseTicks = 0,
};

/// The receiver's lane status block: LANE0_1_STATUS and the five registers after it.
inline constexpr uint32_t kDpcdLaneStatus = 0x00202;
inline constexpr uint8_t kDpcdLaneStatusBytes = 6;
/// How often the family's full link training reads the lane status before it gives up.
inline constexpr uint32_t kLaneStatusPolls = 1002;

/// What a locked link shows in the first two lane-status bytes: (byte & mask) == value for both.
struct sLaneLock {
  uint8_t mask0;
  uint8_t value0;
  uint8_t mask1;
  uint8_t value1;
};
/// Lane 0: clock recovery, channel equalisation and symbol lock.
inline constexpr sLaneLock kLaneZeroLocked = {0x0F, 0x07, 0x00, 0x00};
/// Lanes 0 and 1 locked.
inline constexpr sLaneLock kLanesZeroOneLocked = {0xFF, 0x77, 0x00, 0x00};

class CLpdpAux {
 public:
  /// The largest transfer of the data window.
  static constexpr uint8_t kMaxLength = 15;

  CLpdpAux(CImageSensor& sensor, const sLpdpAuxBridge& bridge) : sensor_(sensor), bridge_(bridge) {}

  /// The ready byte; 0 when it cannot be read either.
  uint8_t Ready();
  /// Reads `length` DPCD bytes from `dpcd` into `out`. 0 when the bridge reports success (a
  /// length above 15 then reads nothing back), -1 when it was not ready (logged as an error at
  /// the sensor's debug level) or reports a failure (printed with the status bytes). A bridge that
  /// stays busy after the command is logged and its status read anyway.
  int Read(uint32_t dpcd, uint8_t length, uint8_t* out);
  /// Writes `length` bytes (1 to 15) to DPCD `dpcd`. 0 when the bridge reports success, -1 when
  /// it was not ready or reports a failure: the caller prints its own failure text with
  /// LastStatus() and LastReady().
  int Write(uint32_t dpcd, uint8_t length, const uint8_t* data);
  /// The status bytes and the last ready byte of the last transaction.
  const uint8_t* LastStatus() const { return status_; }
  uint8_t LastReady() const { return lastReady_; }

  /// Reads the lane status block up to `polls` times, with `pauseTicks` between reads, until its
  /// first two bytes show `lock`; each failed read is printed and leaves the previous bytes in
  /// `status`. True when the lanes locked.
  bool LaneStatusWait(uint32_t polls, const sLaneLock& lock, uint8_t (&status)[6],
                      uint32_t pauseTicks = 0);

 private:
  uint32_t Write8(uint16_t reg, uint8_t value);
  uint32_t ReadBytes(uint16_t reg, uint8_t* out, uint32_t length);
  int AddressAndCommand(uint32_t dpcd, uint8_t command);
  void ReadyWait();

  CImageSensor& sensor_;
  sLpdpAuxBridge bridge_;
  uint8_t status_[3] = {};
  uint8_t lastReady_ = 0;
};

// The high-speed output swing of the link transmitter, 200 to 450 mV.
inline constexpr uint32_t kHsOutputMinMillivolts = 200;
inline constexpr uint32_t kHsOutputMaxMillivolts = 450;
inline constexpr uint32_t kHsOutputStepMillivolts = 25;
/// The stored level that asks for the board's default.
inline constexpr uint16_t kHsOutputDefault = 0xFFFF;

/// The register code of a swing: (mV - 100) / 25, 4 at 200 mV and 14 at 450 mV; -1 outside
/// 200-450 mV.
int HsOutputLevelCode(uint32_t millivolts);
/// Whether a requested swing is one of 200, 225, ... 450 mV.
bool HsOutputLevelOnStep(uint32_t millivolts);
/// Writes the code of `millivolts` to `lanes` (1 to 4) consecutive registers from `first` and
/// prints "HsOutputVoltage (indv) IMX%x: %d mV: reg: 0x..." with the sensor's id and the codes;
/// with `eventLog` each write is recorded in the sensor's event log. Outside 200-450 mV it prints
/// the illegal-voltage line, writes nothing and answers 1. Otherwise 0, or the first failing
/// write's status.
uint32_t HsOutputLevelWrite(CImageSensor& sensor, uint32_t millivolts, uint16_t first,
                            uint32_t lanes, bool eventLog);

/// A raw link-rate override (200 kHz units) may move the link by at most 5% of the rate in force.
inline constexpr uint32_t kLinkOverridePercent = 5;
/// Whether |requested - reference| is at most 5% of `reference`.
bool LinkRateOverrideWithin(uint32_t requested, uint32_t reference);
/// Judges an override while streaming against the override in force (`current`, 0 for none) or
/// else the table entry in force. Within 5%: prints "Narvo updated to ..." (against an override)
/// or "Narvo update to ..." (against the table) with the rate in Hz and `registerValue`, and
/// answers 0. Beyond: prints "New Narvo change > 5%, ..." or "Narvo change > 5%, ..." when
/// `printRefusal` and answers 1.
int LinkRateOverrideCheck(uint32_t requested, uint32_t current, uint32_t tableEntry,
                          uint32_t registerValue, bool printRefusal);

}  // namespace irisk
