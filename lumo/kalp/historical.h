// Where reports wait while the host sleeps: a ring in the firmware's own memory that every endpoint
// shares, and for some endpoints a third queue in shared memory that the host reads on waking.
#pragma once

#include <cstdint>

#include "lumo/kalp/bytes.h"
#include "lumo/kalp/queue.h"
#include "ulmex/kernel/lock.h"

namespace lumo {

class SharedMemoryEndpoint;

enum HoldMode : uint32_t {
  kHoldAndWake = 0,   // back to the report queue on waking
  kHoldHistoric = 1,  // to the shared historical queue on waking
  kHoldShared = 2,    // straight into the shared historical queue
};

/// Reports held in firmware memory, oldest first, for all endpoints together.
class HistoricalReportRing {
 public:
  static constexpr uint32_t kBytes = 16384;
  static constexpr uint32_t kDrainPercent = 75;

  bool append(SharedMemoryEndpoint& endpoint, HoldMode mode, uint32_t type, Pieces pieces,
              uint32_t flags, uint32_t code);
  /// Sends every held report on; false if any could not be.
  bool drain();
  /// From the oldest record to the end of the newest.
  uint32_t used() const;

 private:
  static constexpr uint16_t kEmpty = 0xFFFF;

  ULX_lock lock_;
  uint16_t oldest_ = 0;
  uint16_t newest_ = kEmpty;
  alignas(8) uint8_t arena_[kBytes] = {};
};

HistoricalReportRing& Kalp_historical_ring();

class HistoricalStore {
 public:
  virtual void setUp(SharedMemoryEndpoint& endpoint, void* region, uint32_t size,
                     uint32_t alignment, bool oldFormat, uint8_t thresholdPercent) = 0;
  virtual bool holdReport(SharedMemoryEndpoint& endpoint, HoldMode mode, uint32_t type,
                          Pieces pieces, uint32_t flags, uint32_t code) = 0;
  virtual bool drainHeld() { return Kalp_historical_ring().drain(); }
  virtual bool writeHistorical(uint32_t type, Pieces pieces) = 0;

 protected:
  ~HistoricalStore() = default;
};

/// Only the ring.
class HistoricalRingClient final : public HistoricalStore {
 public:
  void setUp(SharedMemoryEndpoint&, void*, uint32_t, uint32_t, bool, uint8_t) override;
  bool holdReport(SharedMemoryEndpoint& endpoint, HoldMode mode, uint32_t type, Pieces pieces,
                  uint32_t flags, uint32_t code) override;
  bool writeHistorical(uint32_t, Pieces) override;
};

/// The ring, and a queue in shared memory if the endpoint's sizes give one.
class SharedHistoricalQueue final : public HistoricalStore {
 public:
  void setUp(SharedMemoryEndpoint& endpoint, void* region, uint32_t size, uint32_t alignment,
             bool oldFormat, uint8_t thresholdPercent) override;
  bool holdReport(SharedMemoryEndpoint& endpoint, HoldMode mode, uint32_t type, Pieces pieces,
                  uint32_t flags, uint32_t code) override;
  bool writeHistorical(uint32_t type, Pieces pieces) override;

  SharedQueue& queue() { return queue_; }

 private:
  SharedQueue queue_;
};

}  // namespace lumo
