// The motion components' event channels. A producer publishes each new value of its kind of
// result on the channel; every component that wants it holds a listener there, whose callback runs
// on the listener's own run loop and reads the newest value. Demand flows back: a producer's
// watcher is signalled whenever a listener starts or stops wanting the values.
//
// Every list change, every publication and every read of a value happen under the channel's lock,
// a kernel lock: threads only. Signalling a listener never runs its callback in the publisher.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lumo/kalp/RunLoop.h"
#include "lumo/kalp/bytes.h"
#include "ulmex/kernel/lock.h"

namespace lumo::wistra {

class VorpelChannelListener;
struct ChannelWatcher;

/// Which component talks to which: the channel's index is its kind of result.
enum ChannelIndex : uint8_t {
  kPressureSamples = 0,
  kWakeRequests = 1,
  kActivityChanged = 2,  // 120 bytes, only when changed
  kDeviceMotionDemand = 3,
  kPressureBiasFit = 4,   // 16 bytes
  kConfiguration = 5,     // 54 bytes
  kElevationGate = 6,     // signal only: opened and closed by command 39
  kFilteredPressure = 7,  // u64 time, then f32 Pa
  kDecimatedGyro = 8,
  kGyroRate = 9,              // u32 Hz
  kProperty214 = 10,          // 17 bytes
  kProperty215 = 11,          // 1 byte
  kProperty216 = 12,          // 1 byte
  kProperties212And213 = 13,  // 8 bytes
  kPressureEvents = 14,
  kActivityClass = 15,  // 80 bytes
  kOneByteState = 16,
  kThreeWords = 17,  // 12 bytes
  kDeviceMotionClients = 18,
  kBasebandSpeed = 20,     // 5 bytes
  kOnBodyParameters = 22,  // 77 bytes
  kOnBodyState = 23,       // 8 bytes
  kAccelSamples = 24,
  kFullRateGyro = 25,
  kCompassSamples = 26,
  kGyroBias = 27,             // 71 bytes
  kCompassCalibration = 28,   // 128 bytes
  kDeviceMotionCommand = 29,  // 29 bytes
  kActivityRecord = 30,       // 120 bytes
  kGpsSpeed = 31,             // 24 bytes
  kStepCount = 33,            // 64 bytes
  kStepRecord = 34,           // 64 bytes
  kStepContext = 35,          // 32 bytes
  kChannelCount = 36,
};

struct VorpelChannel {
  ULX_lock lock;
  VorpelChannelListener* listeners;  // newest first
  ChannelWatcher* watchers;          // newest first
};

/// Zero at load: unlocked and empty.
VorpelChannel& Vorpel_channel(ChannelIndex index);

/// Hands the value to every listener of the channel. A listener keeps as much of it as its width
/// holds, zero-filled when the value is shorter.
void Vorpel_publish(VorpelChannel& channel, Bytes value = {});

/// The same for a caller that already holds the channel's lock (a store that appends first).
void Vorpel_publish_locked(VorpelChannel& channel, Bytes value);

class VorpelChannelListener {
 public:
  VorpelChannelListener(const VorpelChannelListener&) = delete;
  VorpelChannelListener& operator=(const VorpelChannelListener&) = delete;

  /// Prepares the event source and joins the channel's list. The caller then adds `source()` to
  /// a run loop with `attachTo`.
  void registerCallback(Callback<void()> callback);
  /// Registers and puts the source on the loop.
  void attachTo(RunLoop& loop, Callback<void()> callback);

  /// Wants the values: counts as demand and has its callback run.
  void enable();
  /// Has its callback run, but counts as no demand.
  void request();
  void disable();
  void enableOrDisable(bool on) { on ? enable() : disable(); }

  bool enabled() const { return (flags_ & kEnabled) != 0; }
  VorpelChannel& channel() const { return *channel_; }

 protected:
  explicit VorpelChannelListener(VorpelChannel& channel) : channel_(&channel) {}
  ~VorpelChannelListener() = default;

  /// With the channel's lock held. Stores the value and signals when asked to.
  virtual void notify(Bytes value) = 0;
  void signalIfRequested();

 private:
  static constexpr uint8_t kEnabled = 1u << 0;
  static constexpr uint8_t kSignal = 1u << 1;

  friend void Vorpel_publish_locked(VorpelChannel&, Bytes);
  friend uint32_t Vorpel_count_enabled(const ChannelWatcher&);

  void setFlags(uint8_t flags);

  RunLoopEventSource source_;
  uint8_t flags_ = 0;
  VorpelChannel* channel_;
  VorpelChannelListener* next_ = nullptr;
};

/// A listener whose callback reads the producer's own store; it keeps no value.
class SignalListener final : public VorpelChannelListener {
 public:
  explicit SignalListener(ChannelIndex index) : VorpelChannelListener(Vorpel_channel(index)) {}

 private:
  void notify(Bytes) override { signalIfRequested(); }
};

/// A listener that keeps the newest value of `kWidth` bytes.
template <size_t kWidth>
class ValueListener final : public VorpelChannelListener {
 public:
  explicit ValueListener(ChannelIndex index) : VorpelChannelListener(Vorpel_channel(index)) {}

  /// Copies the newest value out under the channel's lock. A `T` longer than the width has its
  /// last bytes zero.
  template <typename T>
  T read() const {
    T value{};
    ULX_lock_guard locked(&channel().lock);
    std::memcpy(static_cast<void*>(&value), value_, sizeof value < kWidth ? sizeof value : kWidth);
    return value;
  }
  void readInto(void* out) const {
    ULX_lock_guard locked(&channel().lock);
    std::memcpy(out, value_, kWidth);
  }

 private:
  void notify(Bytes value) override {
    const size_t copied = value.copyTo(value_, kWidth);
    std::memset(value_ + copied, 0, kWidth - copied);
    signalIfRequested();
  }

  uint8_t value_[kWidth] = {};
};

/// A producer's ear for demand. Signalled whenever a listener of its channel changes its flags.
struct ChannelWatcher {
  explicit ChannelWatcher(ChannelIndex index) : channel(&Vorpel_channel(index)) {}

  RunLoopEventSource source;
  VorpelChannel* channel;
  ChannelWatcher* next = nullptr;
};

/// Prepares the watcher's source, joins the channel and puts the source on the loop.
void Vorpel_add_watcher(ChannelWatcher& watcher, RunLoop& loop, Callback<void()> callback);

/// How many listeners of the watcher's channel want its values now.
uint32_t Vorpel_count_enabled(const ChannelWatcher& watcher);

}  // namespace lumo::wistra
