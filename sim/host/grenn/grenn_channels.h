#pragma once

#include <cstdint>
#include <vector>

#include "grenn/abi/commands.h"

namespace sim {

class GrennHost;

/// One channel as the host driver keeps it: the channel record, its ring of command pointers, its
/// notice list, its 128 queue entries and its queue's status block, all in host memory.
///
///     GrennChannel render(host, {.number = 3, .dm = 1, .priority = 2});
///     render.Push(render.StampOnly());
///     render.Submit();
class GrennChannel {
 public:
  struct Options {
    uint8_t number = 0;
    uint32_t dm = 0;
    uint32_t priority = 0;
    uint32_t owner = 1;
    uint32_t channel_class = 0;
    uint32_t ring_size = 128;
  };

  GrennChannel(GrennHost& host, const Options& options);

  /// A stamp-only command for this channel's next entry; its stamp word lies in the record.
  uint64_t StampOnly();
  /// A compute command for this channel's next entry, with its own completion notice. Without a
  /// control stream it stays in flight on its slot.
  uint64_t Compute();
  /// A vertex command for this channel's next entry, on parameter buffer `pbid`.
  uint64_t Vertex(uint32_t pbid);
  /// A barrier before this channel's next entry, on `awaited`'s entry `entry`.
  uint64_t BarrierOn(const GrennChannel& awaited, uint32_t entry, bool poll = false);
  /// Appends a command (physical address) to the ring.
  void Push(uint64_t command);
  /// Announces the ring's new write index on the group's submission ring, and kicks.
  void Submit(uint32_t group = 0);

  /// The stamp value that the channel's `n`-th command carries.
  static uint32_t StampValue(uint32_t n) { return n * 256; }
  /// The stamp word of the `n`-th stamp-only command.
  uint32_t Stamp(uint32_t n) const;
  uint64_t StampAddress(uint32_t n) const;

  grenn::abi::Channel& record() const;
  grenn::abi::QueueStatus& status() const;
  grenn::abi::ChannelRingControl& ring_control() const;
  uint64_t address() const { return channel_; }
  uint8_t number() const { return options_.number; }

 private:
  GrennHost& host_;
  Options options_;
  uint64_t channel_ = 0;
  uint64_t ring_ = 0;
  uint64_t ring_control_ = 0;
  uint64_t status_ = 0;
  uint32_t commands_ = 0;  // work commands made so far, which number the stamps
  uint32_t write_ = 0;
  std::vector<uint64_t> stamp_only_;
};

}  // namespace sim
