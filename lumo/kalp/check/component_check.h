// A sensor's watch on its own samples: a record per watched sensor notices when samples stop
// arriving and when they come back, and keeps, for each of a few events, when it happened and how
// far the sensor had got then. Sensors find their record by their service name.
#pragma once

#include <cstdint>

#include "lumo/kalp/check/dump.h"

namespace lumo {

/// What a check reads of the sensor it watches.
class WatchedSensor {
 public:
  virtual uint32_t mode() const = 0;
  virtual bool enabled() const = 0;
  virtual uint32_t sampleInterval() const = 0;  // µs
  virtual uint32_t batchInterval() const = 0;   // µs
  virtual uint64_t lastSampleTime() const = 0;
  virtual uint32_t sampleCount() const = 0;
  /// Records the sensor's controller has delivered to its monitored client.
  virtual uint32_t deliveredCount() const = 0;

 protected:
  ~WatchedSensor() = default;
};

class CheckComponent {
 public:
  virtual void mark(WatchedSensor& target, uint64_t time) = 0;
  virtual void dump(DumpBuffer& buffer) const = 0;

  bool enabled = true;

 protected:
  ~CheckComponent() = default;
};

/// Notes one event: when, and the sensor's state at that moment.
class EventRecorder final : public CheckComponent {
 public:
  static constexpr size_t kTextBytes = 64;

  void mark(WatchedSensor& target, uint64_t time) override;
  /// "%-6s: ts=%llu samples=%u/%u last=%llu", then an end marker.
  void dump(DumpBuffer& buffer) const override;

  const char* name = "";
  uint64_t time = 0;
  uint64_t lastSample = 0;
  uint32_t samples = 0;
  uint32_t delivered = 0;
};

struct ComponentCheck {
  enum Event : uint32_t {
    kEnable,
    kDisable,
    kHostEnable,
    kHostDisable,
    kLockup,   // samples stopped
    kRecover,  // samples back
    kNow,
    kEvents,
  };

  const char* name = nullptr;
  WatchedSensor* target = nullptr;
  uint64_t lastSample = 0;
  bool timedOut = false;
  bool skipInMode2 = false;
  EventRecorder recorders[kEvents];
  CheckComponent* components[kEvents] = {};
  uint32_t count = 0;
  uint8_t registers[16] = {};  // the sensor's register snapshot, one byte each
  uint32_t registerCount = 0;
  ComponentCheck* next = nullptr;
};

/// Names the record, gives it its recorders and puts it on the list. Any thread.
void component_check_init(ComponentCheck& check, const char* name);
/// The first record of that name, bound to `sensor`; null when there is none.
ComponentCheck* component_check_find(const char* name, WatchedSensor* sensor);
/// Marks the event's recorder with `time`. A bad index, or a record with no recorders or no
/// sensor, stops the firmware.
void component_check_call(ComponentCheck& check, uint32_t index, uint64_t time);
/// Has the event's recorder, if enabled, add itself to the dump.
void component_check_notify(ComponentCheck& check, uint32_t index, DumpBuffer& dump);
/// For every arriving sample.
void component_check_sample(ComponentCheck& check, uint64_t now);

/// The records for "accel", "compass" and "pressure", on the list from start-up.
void Kalp_component_checks_init();

}  // namespace lumo
