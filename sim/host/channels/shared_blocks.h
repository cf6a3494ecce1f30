#pragma once

#include <functional>
#include <map>

#include "sim/core/chip.h"
#include "sim/host/channels/channel.h"

namespace sim {

/// The blocks that the host has handed out on "SHAREDMALLOC". Each has a handle by which another
/// coprocessor can remap it, and lives until everyone who holds it has freed it. Hosts whose images
/// talk over the media bus share one of these.
class SharedBlocks {
 public:
  static constexpr uint32_t kPageBytes = 0x4000;

  struct Block {
    uint32_t address;
    uint32_t size;
    uint32_t tag;  // as it was sent
    uint32_t handle;
    unsigned holders;
  };

  explicit SharedBlocks(Chip& chip) : allocator_(chip.host_allocator()) {}
  SharedBlocks(const SharedBlocks&) = delete;
  SharedBlocks& operator=(const SharedBlocks&) = delete;
  /// Gives back what is still held: the firmware that held it is gone with its hosts.
  ~SharedBlocks() { Clear(); }
  /// The same, for firmware that has gone while its host stays.
  void Clear();

  /// Carries out a request and returns the answer. Freeing what is not held fails the run.
  Slot Serve(const Slot& request);

  /// For a peer that the simulator plays.
  Block Allocate(uint32_t size, uint32_t tag);
  void Free(uint32_t address);
  const Block* FindByHandle(uint32_t handle) const;

  const std::map<uint32_t, Block>& blocks() const { return blocks_; }  // by address

  /// Larger allocations are refused.
  uint32_t largest_block = 0x2000'0000;
  /// When set, an allocation whose tag word it names is refused, as by a host short of memory.
  std::function<bool(uint32_t tag)> refuses;

 private:
  Allocator& allocator_;
  std::map<uint32_t, Block> blocks_;
  uint32_t next_handle_ = 1;
};

}  // namespace sim
