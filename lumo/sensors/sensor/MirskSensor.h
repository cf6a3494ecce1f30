// The base of the four sensor services. Clients ask for samples by writing their interval
// (property 0, µs, 0 to stop) and batch (property 22); the sensor runs its chip at the quickest
// interval that any client asked for, quantised to what the chip offers, and hands each sample to
// the clients that it is due to. The last client to stop turns the chip off.
//
// A concrete sensor gives the chip's intervals and the power, enable, streaming and configure
// steps. Everything runs on the sensor's run loop.
#pragma once

#include <cstdint>
#include <span>

#include "lumo/abi/samples.h"
#include "lumo/abi/sensor.h"
#include "lumo/kalp/KalpService.h"
#include "lumo/sensors/sensor/SensorController.h"

namespace lumo {

/// A chip's interval in µs, and the code that selects it; tables run from the longest.
struct IntervalCode {
  uint32_t interval;
  uint32_t code;
};

/// The code of the first entry whose interval is not longer than the request, else the last's.
const IntervalCode& Kalp_quantize_interval(std::span<const IntervalCode> table, uint32_t interval);

class MirskSensor : public KalpService {
 public:
  enum OutputMode : uint32_t { kOutputRaw = 1, kOutputCalibrated = 2 };
  /// The test level, in counts, that the dither's amplitude is taken from.
  static constexpr uint32_t kDitherLevel = 0x8000;

  KalpStatus getProperty(uint32_t id, Reply& out, KalpClient client) override;
  KalpStatus setProperty(uint32_t id, Bytes value, KalpClient client) override;

  /// The chip's interval in µs; 0 when off.
  uint32_t appliedInterval() const { return appliedInterval_; }
  uint32_t appliedBatch() const { return appliedBatch_; }
  uint32_t outputMode() const { return outputMode_; }
  uint32_t rawSamples() const { return rawSamples_; }

  void setIntervalTable(std::span<const IntervalCode> table) { intervals_ = table; }
  void setIdentity(uint8_t deviceId, const char* vendor, const char* part, const char* revision);
  void setSettlingDelay(uint32_t us) { settlingDelay_ = us; }

  /// Counts a sample offered to the clients; false when it falls within the settling time.
  bool gate(uint64_t t);
  /// Whether any client takes a sample stamped `t`; claims it for those that do.
  bool claimDueClients(uint64_t t);
  /// Frames a three-axis sample, numbered by the chip's samples so far, and delivers it.
  void deliverAxes(uint16_t type, uint64_t t, int32_t temperature,
                   const std::array<int32_t, 3>& values);
  /// Hands a finished record to the clients that claimed the sample.
  void deliver(const RecordHeader& header, Bytes record);
  /// Adds the dither of calibrated samples: a uniform offset of less than half a count on each
  /// axis, so that a still chip's samples do not all read the same. Draws random numbers, so only
  /// samples that go out are dithered.
  void dither(std::array<int32_t, 3>& values);

 protected:
  ~MirskSensor() = default;

  virtual KalpStatus setPower(bool) { return KALP_ST_UNSUPPORTED; }
  /// The interval to run the chip at for the clients' quickest; a sensor may cap it.
  virtual uint32_t limitInterval(uint32_t wanted) { return wanted; }
  /// Q16.16 units of `counts` of the chip; 0 for a sensor without dither.
  virtual int32_t countsToUnits(uint32_t) const { return 0; }
  virtual KalpStatus setHardwareEnabled(bool) = 0;
  virtual KalpStatus setStreaming(bool) { return KALP_ST_OK; }
  /// Runs the chip at `interval` (one of its own), delivering every `batch` µs.
  virtual KalpStatus configure(uint32_t interval, uint32_t batch) = 0;
  /// Whether the chip takes host test mode `requested` while in `current`; `data` is the whole
  /// request. 0, or the refusal.
  virtual KalpStatus checkTestMode(uint32_t current, uint32_t requested, Bytes data);
  /// The interval in µs that the chip's own registers say it runs at.
  virtual KalpStatus getHardwareRate(uint32_t&) { return KALP_ST_UNSUPPORTED; }
  /// The registers that a register dump reads, one byte each.
  virtual std::span<const uint8_t> getRegisterList() const { return {}; }
  // The chip's registers, for the register commands and the dump. Block.
  virtual KalpStatus readRegisters(uint16_t, uint8_t*, uint32_t) { return KALP_ST_UNSUPPORTED; }
  virtual KalpStatus writeRegisters(uint16_t, const uint8_t*, uint32_t) {
    return KALP_ST_UNSUPPORTED;
  }

  /// The descriptor of a sensor on the vendor page 0xFF00: one collection of 22 input bytes.
  static KalpStatus getVendorDescriptor(uint8_t usage, Reply& out);

  /// The chip now runs at this interval and batch; tells the other services.
  void publishRate(uint32_t interval);
  void publishBatch(uint32_t period);

 private:
  KalpStatus rearbitrate();
  KalpStatus powerUp(uint32_t interval, uint32_t batch);
  KalpStatus powerDown();
  KalpStatus getText(const char* text, Reply& out) const;
  KalpStatus getIntervals(Reply& out, bool asRates) const;

  SensorController controller_;
  std::span<const IntervalCode> intervals_;
  std::array<bool, SensorController::kCapacity> claimed_{};
  bool enabled_ = false;
  uint32_t outputMode_ = kOutputCalibrated;
  uint32_t appliedInterval_ = 0;
  uint32_t appliedBatch_ = 0;
  uint32_t settlingDelay_ = 0;
  uint64_t validFrom_ = 0;
  uint32_t rawSamples_ = 0;
  uint8_t deviceId_ = 0;
  const char* vendor_ = "";
  const char* part_ = "";
  const char* revision_ = "";
};

}  // namespace lumo
