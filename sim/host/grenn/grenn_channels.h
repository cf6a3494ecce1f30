#pragma once

#include <cstdint>
#include <vector>

#include "grenn/abi/commands.h"
#include "grenn/abi/sku.h"
#include "sim/host/grenn/grenn_streams.h"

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
    uint8_t context = 0;  // the context number, 0-3, that counts its work in flight
  };

  GrennChannel(GrennHost& host, const Options& options);

  /// A stamp-only command for this channel's next entry; its stamp word lies in the record.
  uint64_t StampOnly();
  /// Likewise, built in the caller's memory; so are the other commands given an arena.
  uint64_t StampOnly(GrennArena& arena);
  /// What a compute command's stream may carry besides its kick.
  struct ComputeExtras {
    GrennStream before;  // records ahead of the kick
    GrennStream after;   // records between the finish and the retire
    std::vector<grenn::abi::RangeEntry> ranges;
    uint8_t check_flags = 0;
    uint64_t check[4] = {};  // the resources that the kick completes
  };
  /// A compute command for this channel's next entry, with its own completion notice and a
  /// control stream that kicks a compute slot, waits for it and finishes.
  uint64_t Compute() { return Compute(ComputeExtras{}); }
  uint64_t Compute(const ComputeExtras& extras);
  uint64_t Compute(GrennArena& arena) { return Compute(arena, ComputeExtras{}); }
  uint64_t Compute(GrennArena& arena, const ComputeExtras& extras);
  /// A vertex command for this channel's next entry, on parameter buffer `pbid`, likewise.
  uint64_t Vertex(uint32_t pbid);
  uint64_t Vertex(GrennArena& arena, uint32_t pbid);
  /// A pixel command for this channel's next entry, likewise.
  uint64_t Pixel();
  uint64_t Pixel(GrennArena& arena);
  /// A barrier before this channel's next entry, on `awaited`'s entry `entry`.
  uint64_t BarrierOn(const GrennChannel& awaited, uint32_t entry, bool poll = false);
  uint64_t BarrierOn(GrennArena& arena, const GrennChannel& awaited, uint32_t entry,
                     bool poll = false);
  /// Appends a command (physical address) to the ring.
  void Push(uint64_t command);
  /// Announces the ring's new write index on the group's submission ring, and kicks.
  void Submit(uint32_t group = 0);

  /// The stamp value that the channel's `n`-th command carries.
  static uint32_t StampValue(uint32_t n) { return n * 256; }
  /// The stamp word of the `n`-th command, all ones until it completes.
  uint32_t Stamp(uint32_t n) const;
  /// The channel and command index that the GPU model records of a kick of this channel.
  static uint32_t ChannelOfTag(uint64_t tag) { return static_cast<uint32_t>(tag >> 32); }
  static uint32_t IndexOfTag(uint64_t tag) { return static_cast<uint32_t>(tag); }
  /// The commands made so far.
  uint32_t commands() const { return commands_; }
  /// The commands whose queue entry the firmware has reclaimed, in order. A stamp is written
  /// when its command completes, but the entry stays taken until the firmware's later reclaim:
  /// only then may a command 128 further on use it.
  uint32_t Reclaimed();
  uint64_t StampAddress(uint32_t n) const;

  grenn::abi::Channel& record() const;
  grenn::abi::QueueStatus& status() const;
  grenn::abi::ChannelRingControl& ring_control() const;
  uint64_t address() const { return channel_; }
  uint8_t number() const { return options_.number; }

 private:
  /// The completion that a work command's finish and notice write, and its stream's records.
  struct Work {
    uint64_t command;
    uint64_t stamp;
    uint32_t value;
  };
  Work NewWork(GrennArena& arena, uint64_t command_bytes);
  /// What the GPU sees first of a kick's registers: the channel and the command's index.
  uint64_t Tag(const Work& work) const;
  void Finish(GrennArena& arena, uint64_t command, uint64_t stream_field, uint64_t length_field,
              const GrennStream& stream);

  GrennHost& host_;
  Options options_;
  uint64_t channel_ = 0;
  uint64_t ring_ = 0;
  uint64_t ring_control_ = 0;
  uint64_t status_ = 0;
  uint64_t context_ = 0;
  uint32_t commands_ = 0;  // commands made so far, which number the stamps
  uint32_t write_ = 0;
  uint32_t reclaimed_ = 0;
  uint64_t entries_ = 0;
  std::vector<uint64_t> stamps_;  // the stamp word of each command
};

}  // namespace sim
