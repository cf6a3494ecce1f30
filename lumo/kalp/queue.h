// One queue in shared memory (abi/queue.h has its layout), from either end: the firmware writes
// reports and reads commands. Each side writes only its own offset, so the two need no lock.
#pragma once

#include <cstdint>

#include "lumo/kalp/bytes.h"
#include "lumo/kalp/callback.h"
#include "ulmex/kernel/lock.h"

namespace lumo {

class SharedMemoryEndpoint;

class SharedQueue {
 public:
  static constexpr size_t kMaxPieces = 16;
  static constexpr size_t kMaxPiece = 0x400000;

  /// Zero-fills the region and writes an empty header. `alignment` is 64 or 4. Threads only.
  void setUp(SharedMemoryEndpoint* owner, void* region, uint32_t size, uint32_t alignment,
             bool oldFormat);
  bool isSetUp() const { return region_ != nullptr; }
  /// The bytes that records may take.
  uint32_t dataSize() const;

  /// Gathers the pieces into one record. False when it does not fit, or there is no region.
  bool write(uint32_t type, uint32_t flags, Pieces pieces);

  using Reader = Callback<void(uint32_t type, Bytes payload, uint32_t flags)>;
  /// Hands every record to `reader`, oldest first, with the queue lock held.
  void drain(Reader reader);

  /// A doorbell with code 2 rings as the used bytes rise above this mark.
  void setHighWaterMark(uint32_t bytes) { highWater_ = bytes; }
  /// Rings for the records since the last doorbell, then batches by `count`: below 2, a doorbell
  /// when the queue turns non-empty; -1, none for ordinary records.
  void setDoorbellThreshold(int16_t count);
  void flushDoorbell();

 private:
  struct Offsets {
    uint32_t size;
    uint32_t format;
    uint32_t read;
    uint32_t write;
  };

  Offsets loadOffsets(int line) const;
  uint32_t recordSize(uint32_t payload) const;
  void writeHeader(uint32_t at, uint32_t format, uint32_t length, uint32_t type, uint32_t flags);
  void afterWrite(const Offsets& before, uint32_t newWrite, uint32_t flags);
  void ring(uint32_t code);
  uint8_t* data() const;
  [[noreturn]] void abort(int line) const;

  uint64_t capacity_ = 0;
  SharedMemoryEndpoint* owner_ = nullptr;
  uint8_t* region_ = nullptr;
  uint32_t readOffset_ = 0;  // the reader's own copy
  uint32_t alignment_ = 64;
  uint32_t header_ = 192;
  ULX_lock lock_;
  uint32_t highWater_ = 0;
  bool aboveMark_ = false;
  int16_t threshold_ = 0;
  uint16_t sinceDoorbell_ = 0;
};

}  // namespace lumo
