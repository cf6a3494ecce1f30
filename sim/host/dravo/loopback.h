#pragma once

#include <functional>
#include <span>
#include <vector>

#include "sim/core/random.h"
#include "sim/host/dravo/dravo_host.h"

namespace sim {

/// Plays bytes through a TX endpoint and records them, over a wire, through an RX endpoint. It
/// keeps a few buffers in flight each way, and refills them as they come back.
class DravoLoopback {
 public:
  struct Options {
    uint8_t tx_endpoint = 40;  // MCA0
    uint8_t rx_endpoint = 41;
    uint32_t frame_bytes = 4;
    uint32_t frames_per_second = 48000;
    /// Segments of any length at any address; otherwise each is one whole page.
    bool scattered = true;
    uint64_t seed = 1;
  };

  /// Configures both endpoints and starts. `input` must outlive it.
  DravoLoopback(DravoHost& host, std::span<const uint8_t> input, const Options& options);
  DravoLoopback(const DravoLoopback&) = delete;
  DravoLoopback& operator=(const DravoLoopback&) = delete;
  ~DravoLoopback();

  /// Runs until every buffer is back, telling `progress` the bytes recorded so far. Fails if dravo
  /// writes beside a segment, or returns a buffer short or out of turn.
  void Finish(const std::function<void(size_t)>& progress = nullptr);

  const std::vector<uint8_t>& output() const { return output_; }
  uint64_t underruns() const { return host_.board().Shim(tx_.endpoint).underruns; }
  uint64_t overruns() const { return host_.board().Shim(rx_.endpoint).overruns; }

 private:
  static constexpr uint8_t kBuffers = 4;
  static constexpr uint32_t kSegments = 6;
  static constexpr uint32_t kLongestSegment = 6000;
  static constexpr uint64_t kSegmentPlace = 0x3000;  // the stretch in which one lies somewhere
  static constexpr uint64_t kBufferPlace = kSegments * kSegmentPlace;

  struct Side {
    uint8_t endpoint;
    bool transmits;
    uint64_t memory;
    size_t submitted = 0;  // bytes
    size_t returned = 0;
    uint8_t next_tag = 1;  // that is due back
    std::vector<dravo::Segment> segments[kBuffers] = {};
  };

  void Start(Side& side);
  std::vector<dravo::Segment> Scatter(uint64_t place, size_t most_bytes);
  void Submit(Side& side, uint8_t tag);
  void TakeBack(Side& side, dravo::Word notification);
  void Record(uint64_t place, std::span<const dravo::Segment> segments);

  DravoHost& host_;
  std::span<const uint8_t> input_;
  Options options_;
  Random random_;
  Side tx_;
  Side rx_;
  std::vector<uint8_t> output_;
};

}  // namespace sim
