// The "profile" service: its configuration, its trace records and the queue that carries them.
#pragma once

#include <cstdint>

#include "base/bits.h"
#include "base/layout.h"

namespace lumo::profile {

enum ProfilerNumber : uint32_t {
  kLinkProfiler = 6,
  kAudioProfiler = 7,
  kWakeProfiler = 10,
  kPointProfiler = 12,
  kProfilerCount = 14,
};

enum Property : uint32_t {
  kConfigurations = 208,
  kRecords = 209,
  kFlushTimer = 210,  // µs
  kHostQueue = 212,   // set: QueueSetup; get: whether it is on
  kResetOnFlush = 213,
  kSequence = 214,
};

enum Command : uint32_t {
  kProfilerCommand = 32,  // the profiler's number, then its own input
  kReset = 33,
  kFlush = 34,
  kKick = 35,
  kGetConfigurations = 36,
  kConfigureByText = 37,  // "profiler:index:value,..." in lower-case hexadecimal, terminated
  kKeepNewest = 38,       // how many
};

enum class MaskOperation : uint32_t { kSet = 0, kClear = 1, kClearAll = 2 };

struct Configuration {
  uint32_t profiler;
  uint32_t index;
  MaskOperation operation;
  uint32_t value;
  uint8_t reserved[36];
};
ASSERT_SIZE(Configuration, 52);

// A record's code is one of these with its mask word and bit.
inline constexpr uint32_t kEventCode = 0x06000003;
inline constexpr uint32_t kBlobCode = 0x06000001;
inline constexpr uint32_t kPointCode = 0x0c000003;
inline constexpr base::Field kCodeIndex{.shift = 16, .width = 8};
inline constexpr base::Field kCodeBit{.shift = 8, .width = 8};

inline constexpr uint32_t kFlushMarkerCode = 0;
inline constexpr uint32_t kThreadEventCode = 0x07050003;
inline constexpr uint32_t kQueueNoticeCode = 0x08000003;
inline constexpr uint32_t kWakeCode = 0x0A00010D;

struct BlobChunk {
  uint32_t value;
  uint16_t length;  // less than the room in the last chunk of a blob
  uint16_t offset;
  uint8_t data[24];
};

struct PACKED WakeEvent {
  uint32_t reason;
  uint64_t data;
};

struct TraceRecord {
  uint32_t code;
  uint32_t sequence;
  uint64_t time;
  union {
    uint32_t arguments[8];  // the last two are 0
    BlobChunk chunk;
    WakeEvent wake;
  };
};
ASSERT_SIZE(TraceRecord, 48);

inline constexpr uint32_t kWakeReasons = 35;

struct QueueSetup {
  uint32_t enable;
  uint32_t size;
  uint64_t address;
};
ASSERT_SIZE(QueueSetup, 16);

/// The records follow. One slot always stays empty; offsets and capacity are in bytes.
struct QueueHeader {
  alignas(64) uint32_t readOffset;  // the host's
  alignas(64) uint32_t writeOffset;
  alignas(64) uint32_t capacity;  // the host's
};
ASSERT_SIZE(QueueHeader, 192);

}  // namespace lumo::profile
