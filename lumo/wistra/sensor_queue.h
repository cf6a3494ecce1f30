// The samples that a sensor delivers to a service, queued from the sensor's callback for the
// service's own run loop: the callback runs while the sensor holds its lock, so the work, which
// may call sensors, waits for the loop. A full queue drops the oldest sample.
#pragma once

#include <cstdint>

#include "lumo/abi/samples.h"
#include "lumo/kalp/RunLoop.h"
#include "lumo/kalp/kalp.h"
#include "lumo/motion/vec3.h"
#include "ulmex/kernel/lock.h"

namespace lumo::wistra {

struct QueuedSample {
  motion::sVec3 value;  // g or degrees per second
  uint64_t timestamp;   // µs
  uint16_t sequence;
};

template <uint16_t kCapacity>
class SensorQueue {
 public:
  /// Of the records of `type`: kRecordAccel or kRecordGyro.
  explicit SensorQueue(uint16_t type) : type_(type) {}

  /// Puts the handler on the loop.
  void attach(RunLoop& loop, Callback<void()> handler) { RunLoop_attach(loop, source_, handler); }

  /// The data callback: queues a record of its type and signals the loop. Event records (sent
  /// because the device moved) are not samples and are left out.
  void push(const Publication& publication) {
    if (publication.header.type != type_ || !publication.payload.holds<AxisRecord>()) {
      return;
    }
    const auto record = publication.payload.as<AxisRecord>();
    if (record.sample.isEvent != 0) {
      return;
    }
    constexpr float kQ16 = 1.0f / 65536;
    {
      ULX_lock_guard locked(&lock_);
      samples_[(first_ + count_) % kCapacity] = {
          .value = {static_cast<float>(record.sample.x) * kQ16,
                    static_cast<float>(record.sample.y) * kQ16,
                    static_cast<float>(record.sample.z) * kQ16},
          .timestamp = record.header.timestamp,
          .sequence = record.sample.sequence};
      if (count_ == kCapacity) {
        first_ = static_cast<uint16_t>((first_ + 1) % kCapacity);
      } else {
        ++count_;
      }
    }
    RunLoopEventSource_signal(source_);
  }

  /// On the loop: hands each queued sample to `take`, oldest first.
  template <typename Take>
  void drain(Take take) {
    for (;;) {
      QueuedSample sample;
      {
        ULX_lock_guard locked(&lock_);
        if (count_ == 0) {
          return;
        }
        sample = samples_[first_];
        first_ = static_cast<uint16_t>((first_ + 1) % kCapacity);
        --count_;
      }
      take(sample);
    }
  }

  void clear() {
    ULX_lock_guard locked(&lock_);
    first_ = count_ = 0;
  }

 private:
  uint16_t type_;
  ULX_lock lock_ = {};
  RunLoopEventSource source_;
  uint16_t first_ = 0;
  uint16_t count_ = 0;
  QueuedSample samples_[kCapacity] = {};
};

}  // namespace lumo::wistra
