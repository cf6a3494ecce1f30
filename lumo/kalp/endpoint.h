// A host endpoint: a pair of queues in shared memory, and the way the host is told about them. The
// mailbox endpoints are in mailbox_endpoint.h; the report path and the host's sleep are here.
#pragma once

#include <cstdint>

#include "lumo/kalp/RunLoop.h"
#include "lumo/kalp/bytes.h"
#include "lumo/kalp/callback.h"
#include "lumo/kalp/queue.h"
#include "ulmex/kernel/lock.h"

namespace lumo {

class EndpointAdapter;
class HistoricalStore;

enum EndpointConfig : uint32_t {
  kEndpointWakeCapable = 1u << 0,
  kEndpointHistorical = 1u << 1,
  kEndpointAlwaysDirect = 1u << 2,
  kEndpointHoldAll = 1u << 8,
  kEndpointOwnerAttaches = 1u << 9,
  kEndpointNoHandshake = 1u << 10,
  kEndpointSilent = 1u << 12,
  kEndpointPackedQueues = 1u << 16,
  kEndpointOldFormat = 1u << 17,
  kEndpointTransient = 1u << 18,
  kEndpointHostGreets = 1u << 24,
  kEndpointStartHandshake = 1u << 25,
  kEndpointSerialised = 1u << 26,
};

/// A row of the queue sizes; 0 means the default.
struct EndpointSizes {
  const char* name;
  uint8_t routeKind;
  uint8_t historicalThreshold;  // percent
  uint32_t reportSize;
  uint32_t commandSize;
  uint32_t historicalSize;  // 0: none
};

/// The endpoint's row, which may be rewritten; null when it has none.
EndpointSizes* Kalp_endpoint_row(const char* name, uint8_t routeKind);
/// The sizes in force, with the defaults in place of zeros.
EndpointSizes Kalp_endpoint_sizes(const char* name, uint8_t routeKind);

class SharedMemoryEndpoint;

/// What the start-up code and the services see of an endpoint. The operations that an endpoint
/// without queues does not have do nothing here.
class Endpoint {
 public:
  enum State : uint32_t {
    kConstructed = 0,
    kAsleep = 1,
    kAwake = 2,
    kWaking = 3,
    kLeaving = 4,
    kClosing = 5,
    kClosed = 6,
  };

  /// Told once the commands have been read.
  using Completion = Callback<void()>;

  /// Pushes the endpoint on the list of all of them.
  Endpoint(const char* name, uint8_t routeKind, uint32_t config, EndpointAdapter& listener);
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  /// The newest first.
  static Endpoint* First();
  Endpoint* next() const { return next_; }

  virtual void start(RunLoop& loop);
  /// Attaches and serves the loop until the host has placed the queues.
  void attachAndWait(RunLoop& loop);
  virtual void attach(RunLoop& loop) = 0;
  virtual void wakeHost(uint32_t /*code*/) {}
  /// Routes one report by the host's state: 1 if it was written or kept, 0 if it is lost. Any loop.
  virtual bool enqueueReport(uint32_t type, Pieces pieces, uint32_t flags, uint32_t code) = 0;
  /// Hands every command to the listener, then calls `done`. On the endpoint's loop.
  virtual void drainCommands(Completion done) { done(); }
  virtual void setDoorbellThreshold(int16_t /*count*/) {}
  virtual void flushDoorbell() {}
  virtual void setPower(bool /*on*/) {}
  /// Reports written, held, drained, and the failures of each; false when none are kept.
  virtual bool getStatistics(uint64_t out[2]) const;

  const char* name() const { return name_; }
  uint8_t routeKind() const { return routeKind_; }
  uint32_t config() const { return config_; }
  State state() const { return state_; }
  bool started() const { return started_; }
  EndpointAdapter& listener() const { return listener_; }
  /// Every endpoint of this image has queues in shared memory; null for one that had none.
  SharedMemoryEndpoint* sharedMemory() const { return shared_; }

 protected:
  ~Endpoint() = default;

  /// Tells the listener, unless nothing changes.
  void setState(State state);
  void markStarted();

  ULX_lock lock_;
  uint32_t config_;
  SharedMemoryEndpoint* shared_ = nullptr;

 private:
  const char* name_;
  uint8_t routeKind_;
  volatile State state_ = kConstructed;
  volatile bool started_ = false;
  EndpointAdapter& listener_;
  Endpoint* next_ = nullptr;
};

/// An endpoint whose reports and commands travel in queues in shared memory (abi/queue.h), and
/// whose reports wait while the host sleeps. Its variants differ in how the peer is rung.
class SharedMemoryEndpoint : public Endpoint {
 public:
  SharedMemoryEndpoint(const char* name, uint8_t routeKind, uint32_t config,
                       EndpointAdapter& listener, HistoricalStore* historical);

  bool enqueueReport(uint32_t type, Pieces pieces, uint32_t flags, uint32_t code) override;
  void drainCommands(Completion done) override;
  void setDoorbellThreshold(int16_t count) override;
  void flushDoorbell() override;
  bool getStatistics(uint64_t out[2]) const override;
  /// Rings the peer with `code`.
  virtual void notifyPeer(uint32_t code) = 0;
  /// Rewrites the endpoint's row of queue sizes, for the next set-up.
  virtual void setQueueSizes(uint32_t report, uint32_t command, uint32_t historical,
                             uint8_t threshold);

  HistoricalStore* historical() const { return historical_; }
  SharedQueue& reportQueue() { return reports_; }
  SharedQueue& commandQueue() { return commands_; }

 protected:
  ~SharedMemoryEndpoint() = default;

  bool writeDirect(uint32_t type, Pieces pieces, uint32_t flags);
  /// Sets the report queue up in `region`, with its doorbell at half the data area. Threads only.
  void setUpReportQueue(void* region, uint32_t size, uint32_t alignment, bool oldFormat);

  struct Statistics {
    uint16_t direct = 0;
    uint16_t held = 0;
    uint16_t drains = 0;
    uint16_t directFailures = 0;
    uint16_t heldFailures = 0;
    uint16_t drainFailures = 0;
  };

  Statistics statistics_;
  SharedQueue reports_;
  SharedQueue commands_;

 private:
  bool failureLogged_ = false;
  HistoricalStore* historical_;
};

/// Holds the endpoint lock for a scope, but only in thread context.
class EndpointGuard {
 public:
  explicit EndpointGuard(ULX_lock& lock);
  ~EndpointGuard();
  EndpointGuard(const EndpointGuard&) = delete;
  EndpointGuard& operator=(const EndpointGuard&) = delete;

 private:
  ULX_lock* lock_;
  ULX_status status_;
};

}  // namespace lumo
