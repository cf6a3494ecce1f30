// The base of the four sensor services. Clients ask for samples by writing their interval
// (property 0, µs, 0 to stop) and batch (property 22); the sensor runs its chip at the quickest
// interval that any client asked for, quantised to what the chip offers, and its controller hands
// each sample to the clients that it is due to. The last client to stop turns the chip off.
//
// A concrete sensor gives the chip's intervals and the power, enable, streaming and configure
// steps. The base also keeps the host's test modes and test lock, the register commands, the
// client list and the component-check lines. Everything runs on the sensor's run loop.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "lumo/abi/samples.h"
#include "lumo/abi/sensor.h"
#include "lumo/kalp/KalpService.h"
#include "lumo/kalp/check/component_check.h"
#include "lumo/sensors/sensor/SensorController.h"
#include "lumo/sensors/sensor/state_channels.h"

namespace lumo {

class SystickService;
struct Publication;

/// A chip's interval in µs, and the code that selects it; tables run from the longest.
struct IntervalCode {
  uint32_t interval;
  uint32_t code;
};

/// The first entry whose interval is not longer than the request, else the last. An empty table
/// stops the firmware.
const IntervalCode& Kalp_quantize_interval(std::span<const IntervalCode> table, uint32_t interval);

/// The pseudo-client under which test mode 4 runs the chip.
extern const char MIRSK_TEST_CLIENT[];

/// Told of a sensor's power, enable, streaming, rate and batch changes, on its run loop.
class SensorObserver {
 public:
  virtual void powerChanged(bool) {}
  virtual void enabledChanged(bool) {}
  virtual void streamingChanged(bool) {}
  /// µs; the power mode is a sensor::PowerMode.
  virtual void rateChanged(uint32_t /*interval*/, uint32_t /*decimated*/, uint32_t /*mode*/) {}
  virtual void batchChanged(uint32_t /*period*/) {}

  SensorObserver* next = nullptr;
  const void* owner = nullptr;  // the driver or component that attached it

 protected:
  ~SensorObserver() = default;
};

class MirskSensor : public KalpService, public WatchedSensor {
 public:
  enum OutputMode : uint32_t { kOutputRaw = 1, kOutputCalibrated = 2 };
  enum EnableBit : uint8_t { kEnabledByClients = 1u << 0, kHeldByTest = 1u << 1 };

  /// The controller is bound to the sensor at the first boot pass.
  explicit constexpr MirskSensor(SensorController& controller) : controller_(&controller) {}

  KalpStatus init(RunLoop& loop) override;
  void systemReady(RunLoop& loop) override;
  KalpStatus getProperty(uint32_t id, Reply& out, KalpClient client) override;
  KalpStatus setProperty(uint32_t id, Bytes value, KalpClient client) override;
  KalpStatus processCommand(uint32_t op, Bytes in, Reply& out) override;
  void broadcast(const KalpBroadcast& event, KalpClient sender) override;

  // The operations that the chip drivers and sensor classes give.
  virtual bool hasCapability(uint32_t) const { return true; }
  virtual KalpStatus setOperatingMode(uint32_t mode);
  virtual KalpStatus clearOperatingMode();
  virtual uint32_t quantizeInterval(uint32_t interval) const;
  /// Q16.16 units of `counts` of the chip; 0 for a sensor without dither.
  virtual int32_t countsToUnits(uint32_t) const { return 0; }
  /// Whether the chip takes host test mode `requested` while in `current`; `data` is the whole
  /// request. 0, or the refusal.
  virtual KalpStatus checkTestMode(uint32_t current, uint32_t requested, Bytes data);
  /// The table's intervals; KALP_ST_BAD_ARGUMENT when `capacity` is below their count.
  virtual KalpStatus getSupportedIntervals(uint32_t* dst, uint32_t capacity, uint32_t& count) const;
  /// The two extra words of a client's list record; false without.
  virtual bool describeClientExtra(const SensorClient&, uint32_t (&)[2]) const { return false; }
  /// The interval in µs that the chip's own registers say it runs at.
  virtual KalpStatus getHardwareRate(uint32_t&) { return KALP_ST_UNSUPPORTED; }
  /// A PowerModeReport, or as much of it as fits.
  virtual KalpStatus getPowerMode(Reply&) { return KALP_ST_UNSUPPORTED; }
  /// The registers that a register dump reads, one byte each.
  virtual std::span<const uint8_t> getRegisterList() const { return {}; }
  // The chip's registers, for the register commands and the dump. Block.
  virtual KalpStatus readRegisters(uint16_t, uint8_t*, uint32_t) { return KALP_ST_UNSUPPORTED; }
  virtual KalpStatus writeRegisters(uint16_t, const uint8_t*, uint32_t) {
    return KALP_ST_UNSUPPORTED;
  }
  /// The lines of component-check report `type` (0 to 3).
  virtual void printComponentCheck(uint32_t type, DumpBuffer& report);

  // WatchedSensor.
  uint32_t mode() const override { return operatingMode_; }
  bool enabled() const override { return enableState_ != 0; }
  uint32_t sampleInterval() const override { return appliedInterval_; }
  uint32_t batchInterval() const override { return appliedBatch_; }
  uint64_t lastSampleTime() const override { return lastSampleTime_; }
  uint32_t sampleCount() const override { return rawSamples_; }
  uint32_t deliveredCount() const override { return controller_->deliveredCount(); }

  /// The chip's interval in µs; 0 when off.
  uint32_t appliedInterval() const { return appliedInterval_; }
  uint32_t appliedBatch() const { return appliedBatch_; }
  uint32_t outputMode() const { return outputMode_; }
  uint32_t rawSamples() const { return rawSamples_; }
  /// What the clients ask of the chip beyond the interval and batch.
  uint32_t wakeMode() const { return wakeMode_; }
  uint32_t fourthValue() const { return fourthValue_; }
  uint8_t enableState() const { return enableState_; }
  bool testLocked() const { return testLock_ != 0; }
  uint32_t operatingMode() const { return operatingMode_; }
  SensorController& controller() const { return *controller_; }

  void setController(SensorController& controller) {
    controller_ = &controller;
    controller.bind(*this);
  }
  void setIntervalTable(std::span<const IntervalCode> table) { intervals_ = table; }
  void setIdentity(uint8_t deviceId, const char* vendor, const char* part, const char* revision);
  void setSettlingDelay(uint32_t us) { settlingDelay_ = us; }
  void addObserver(SensorObserver& observer, const void* owner);
  /// Unlinks every observer that another owner attached.
  void keepObserversOf(const void* owner);

  /// Whether a sample stamped `t` goes on to the clients; counts it either way.
  bool gate(uint64_t t);
  /// Whether any client takes a sample stamped `t`.
  bool claimDueClients(uint64_t t) { return controller_->anyClientDue(t, false); }
  /// Frames a three-axis sample, numbered by the chip's samples so far, and delivers it.
  void deliverAxes(uint16_t type, uint64_t t, int32_t temperature,
                   const std::array<int32_t, 3>& values, uint32_t isEvent = 0);
  /// Hands a finished record, header first, to the clients that it is due to.
  void deliver(RecordHeader& record, bool isEvent = false);

  /// The chip now runs at this interval (decimated by the chip's averaging) in this power mode.
  void publishRate(uint32_t interval, uint32_t decimated, uint32_t mode);
  void publishRate(uint32_t interval) { publishRate(interval, interval, sensor::kLowNoise); }
  /// The chip now delivers every `period` µs.
  void publishBatch(uint32_t period);
  /// Tells every service that the batch period changed.
  void broadcastBatch(uint32_t period);

  /// Turns the test lock on or off.
  KalpStatus setTestLock(bool on);

  /// The number of sensors that a test lock holds, across the image.
  static uint32_t lockedSensors();

 protected:
  ~MirskSensor() = default;

  virtual KalpStatus setPower(bool) { return KALP_ST_UNSUPPORTED; }
  virtual KalpStatus setHardwareEnabled(bool) = 0;
  virtual KalpStatus setStreaming(bool) { return KALP_ST_OK; }
  /// Runs the chip at `interval` (one of its own), delivering every `batch` µs; the wake mode
  /// and fourth value are at hand.
  virtual KalpStatus configure(uint32_t interval, uint32_t batch) = 0;

  /// The descriptor of a sensor on the vendor page 0xFF00: one collection of 22 input bytes.
  static KalpStatus getVendorDescriptor(uint8_t usage, Reply& out);

  /// Binds the component-check record and creates the reporting channels, first thing at system
  /// ready.
  void prepareReporting();
  /// Takes a client's interval (0 to stop) and runs the chip for all of them.
  KalpStatus setClientInterval(uint32_t interval, const void* client);
  /// Takes the sensor from its clients while a test holds it, or gives it back.
  KalpStatus holdForTest(bool on);
  void setLastSampleTime(uint64_t t) { lastSampleTime_ = t; }
  ComponentCheck* componentCheck() const { return check_; }

 private:
  KalpStatus setTestMode(Bytes value, KalpClient client);
  void endTestMode(uint32_t previous);
  KalpStatus powerUp();
  KalpStatus powerDown();
  /// Drops both enable bits, and takes the chip down if they held it up.
  KalpStatus forceOff();
  void stopStreaming();
  KalpStatus reconfigure();
  void updateHostSamplesPerBatch();
  void noteClientChange(uint32_t oldApplied, uint32_t oldRequested, uint32_t oldHostInterval,
                        const void* client);
  KalpStatus getText(const char* text, Reply& out) const;
  KalpStatus getIntervals(Reply& out, bool asRates) const;
  KalpStatus getRegisterDump(Reply& out);
  KalpStatus getBatchReport(Reply& out);
  KalpStatus getCheckReport(uint32_t type, Reply& out);
  KalpStatus readRegisterCommand(Bytes in, Reply& out);
  KalpStatus writeRegisterCommand(Bytes in);
  KalpStatus listClients(Bytes in, Reply& out);
  KalpStatus setFlagProperty(uint32_t id, Bytes value);
  template <typename Notify>
  void notify(Notify notify);
  static void logRecord(void*, const Publication& record);

  SensorController* controller_;
  std::span<const IntervalCode> intervals_;
  SensorObserver* observers_ = nullptr;
  SystickService* systick_ = nullptr;
  ComponentCheck* check_ = nullptr;
  SensorStateChannels channels_;
  uint8_t enableState_ = 0;
  uint8_t testLock_ = 0;
  uint8_t operatingMode_ = 0;
  uint8_t auxiliaryMode_ = 0;
  uint8_t lockup_ = 255;
  bool wakeOverridden_ = false;
  bool loggerRegistered_ = false;
  uint32_t outputMode_ = kOutputCalibrated;
  uint32_t hostStream_ = 0;
  uint32_t rawSamples_ = 0;
  uint64_t lastSampleTime_ = 0;
  uint32_t settlingDelay_ = 0;
  uint64_t validFrom_ = 0;
  uint64_t dropBefore_ = 0;
  uint32_t requestedInterval_ = 0;
  uint32_t fourthValue_ = 0;
  uint32_t effectiveBatch_ = 0;
  uint32_t wakeMode_ = 0;
  uint32_t wakeOverride_ = 0;
  uint32_t appliedInterval_ = 0;
  uint32_t decimatedInterval_ = 0;
  uint32_t hardwareBatchPeriod_ = 0;
  uint32_t hostSamplesPerBatch_ = 0;
  uint32_t appliedBatch_ = 0;
  uint32_t lastPowerMode_ = 0;
  uint32_t publishedBatchPeriod_ = 0;
  uint8_t deviceId_ = 0;
  const char* vendor_ = "";
  const char* part_ = "";
  const char* revision_ = "";
};

}  // namespace lumo
