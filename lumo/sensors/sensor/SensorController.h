// The clients of one sensor: what each asked for, which of them a sample is due to, and the one
// interval and batch that the chip is to run at for all of them. The controller also hands the
// sample records to the due clients' data callbacks, with the dither and the test levels of the
// sensor's test modes.
//
// Runs on the sensor's run loop.
#pragma once

#include <array>
#include <cstdint>

#include "lumo/kalp/KalpService.h"

namespace lumo {

class MirskSensor;

/// What a client asked for, by the kind numbers that the set and get operations take.
enum SensorClientValue : uint32_t {
  kClientEnabled = 1,
  kClientInterval = 2,  // µs; 0: not sampling
  kClientBatch = 3,     // µs; 0: none
  kClientFourth = 4,    // an interval in µs that the chip may also serve
  kClientWakeMode = 5,
  kClientMotionThreshold = 256,  // accelerometer and gyro only
  kClientMotionDuration = 257,
};

struct SensorClient {
  const void* client = nullptr;    // null: a free entry
  uint32_t referenceInterval = 0;  // the chip's interval when the entry was last phased
  uint64_t nextDue = 0;            // µs of the always-on timebase
  uint32_t fourth = 0;
  uint32_t interval = 0;
  uint32_t batch = 0;
  uint8_t enabled = 1;
  uint8_t wakeMode = 0;
  uint32_t motionThreshold = 0;
  uint32_t motionDuration = 0;

  /// Kinds other than the ones above are ignored, and read as 0.
  void set(uint32_t kind, uint32_t value);
  uint32_t get(uint32_t kind) const;
  bool sampling() const { return client != nullptr && interval != 0; }
};

class SensorController {
 public:
  static constexpr size_t kCapacity = 8;

  enum Flag : uint8_t {
    kFilterAllowed = 1u << 0,
    kFilterActive = 1u << 1,
    kRateCapOn = 1u << 2,
    kDueClientsOnly = 1u << 3,  // a client gets only the samples it is due
  };

  /// The level pair of test mode 8: how the samples are replaced, and the level in counts.
  struct TestLevel {
    uint32_t mode = 0;
    uint32_t level = 0x8000;
  };

  explicit constexpr SensorController(uint8_t flags = kDueClientsOnly) : flags_(flags) {}

  // The table.
  /// The client's entry; null finds a free one. Null when there is none.
  SensorClient* find(const void* client);
  /// The client's entry, else a free one that becomes the client's. A ninth client stops the
  /// firmware.
  SensorClient& take(const void* client);
  /// No client: nothing.
  void setValue(uint32_t kind, uint32_t value, const void* client);
  uint32_t getValue(uint32_t kind, const void* client);
  /// Frees the client's entry.
  void detach(const void* client);

  /// Sets the client's interval, in phase with the chip's `applied` one.
  void setInterval(const void* client, uint32_t interval, uint32_t applied);

  // Values of the controller itself, by key. No controller of this image has any.
  virtual KalpStatus setControllerValue(uint32_t key, Bytes data);
  virtual KalpStatus getControllerValue(uint32_t key, Reply& out);

  // What the chip is to serve: in test mode 5 nothing, in test mode 9 the monitored client only.
  virtual uint32_t effectiveFourth();
  virtual uint32_t effectiveInterval();
  virtual uint32_t effectiveBatch();
  virtual void setWakeMode(const void* client, uint32_t mode);
  virtual uint32_t minimumWakeMode();
  /// The smallest non-zero value of the kind over enabled clients (with `onlySampling`, the ones
  /// with an interval); 0 when there is none.
  virtual uint32_t minimumOf(uint32_t kind, bool onlySampling);
  /// The chip's interval became `applied`: every client's next due time moves by half the change.
  virtual void rephase(uint32_t applied);
  /// Whether a sample stamped `t` is due to anybody; an event is due to everybody.
  virtual bool anyClientDue(uint64_t t, bool isEvent);
  /// Hands `count` records, all of one sample, to the clients that are due.
  virtual void deliver(RecordHeader* const* records, size_t count, bool isEvent);

  void bind(MirskSensor& owner) { owner_ = &owner; }
  MirskSensor* owner() const { return owner_; }

  uint8_t flags() const { return flags_; }
  void setFlag(uint8_t flag, bool on) { flags_ = on ? flags_ | flag : flags_ & ~flag; }
  uint32_t testMode() const { return testMode_; }
  void setTestMode(uint32_t mode) { testMode_ = mode; }
  TestLevel& testLevel() { return testLevel_; }
  const void* monitoredClient() const { return monitored_; }
  void setMonitoredClient(const void* client) { monitored_ = client; }
  /// Records handed to the monitored client.
  uint32_t deliveredCount() const { return delivered_; }
  void invalidateEarliest() { earliest_ = kUnknown; }

  std::array<SensorClient, kCapacity>& entries() { return entries_; }

 protected:
  ~SensorController() = default;

  /// The records of one sample to the due clients, as they stand.
  void deliverToDue(RecordHeader* const* records, size_t count, bool isEvent);
  /// Dithers the x, y and z words of calibrated three-axis records, or sets them to the test
  /// level in test mode 8.
  void applyDither(RecordHeader* const* records, size_t count);
  uint64_t earliestDue();

 private:
  static constexpr uint64_t kUnknown = ~uint64_t{0};

  MirskSensor* owner_ = nullptr;
  uint64_t earliest_ = kUnknown;
  std::array<SensorClient, kCapacity> entries_{};
  const void* monitored_ = nullptr;
  uint32_t delivered_ = 0;
  uint32_t testMode_ = 0;
  uint8_t flags_;
  TestLevel testLevel_;
};

/// The plain controller of the compass and the barometer.
class PlainSensorController final : public SensorController {};

/// The gyro's: its records are stamped 1600 µs earlier, for the delay of the chip's filter.
class GyroController final : public SensorController {
 public:
  static constexpr uint64_t kTimestampCorrection = 1600;

  void deliver(RecordHeader* const* records, size_t count, bool isEvent) override;
};

}  // namespace lumo
