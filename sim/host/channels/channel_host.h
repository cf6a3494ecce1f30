#pragma once

#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "platform/abi/handshake.h"
#include "sim/core/core.h"
#include "sim/devices/channel_mailbox/channel_mailbox.h"
#include "sim/host/channels/channel.h"
#include "sim/host/channels/shared_blocks.h"
#include "vrm/abi/core_dump.h"

namespace sim {

/// What the host tells the firmware at boot.
struct BootOptions {
  uint32_t physical_base = 0;
  uint32_t platform_id = 0;
  std::vector<uint32_t> arguments;
  std::optional<uint32_t> extra_heap_bytes;  // by default what the firmware asks for
  /// With a size, the firmware logs into this buffer instead of on "TERMINAL".
  uint32_t log_buffer_bytes = 0;
  uint32_t log_slot_bytes = 128;
  /// From the start of a page, to try the firmware on awkward addresses.
  uint32_t boot_info_offset = 0;
  uint32_t table_offset = 0;
};

/// What the firmware tells the host at boot.
struct BootRequest {
  uint32_t channel_count;
  uint32_t table_bytes;
  uint32_t descriptor_bytes;
  uint32_t extra_heap_bytes;
  uint32_t host_flag;
};

/// The part of a host driver that irisk, tensa and vexo have in common: the handshake and the
/// rings. It serves "SHAREDMALLOC" and passes "TERMINAL" to the core's log by itself. It looks at a
/// ring only when that ring's doorbell has rung, as a real host does. The core must see the host's
/// memory at the host's addresses.
class ChannelHost {
 public:
  /// `blocks` is for a host that shares its allocations with another.
  ChannelHost(Core& core, ChannelMailbox& mailbox, std::shared_ptr<SharedBlocks> blocks = nullptr);
  ~ChannelHost();

  Core& core() const { return core_; }
  Chip& chip() const { return core_.chip(); }
  Memory& memory() const { return chip().host_memory(); }
  ChannelMailbox& mailbox() const { return mailbox_; }
  SharedBlocks& blocks() const { return *blocks_; }
  /// For a second host that shares these allocations.
  std::shared_ptr<SharedBlocks> shared_blocks() const { return blocks_; }

  /// Runs the handshake with a core that has just been started cold, with the scratch registers
  /// cleared. Channels from an earlier boot are gone afterwards.
  BootRequest Handshake(const BootOptions& options = {});
  void ClearScratchRegisters();

  /// Fails the run if the firmware has no such channel.
  Channel& channel(std::string_view name);
  const std::list<Channel>& channels() const { return channels_; }

  // Requests that are answered in place. These run the chip.

  /// Waits for a free slot, and posts.
  void Post(std::string_view name, const Slot& request);
  /// Waits for the answer that carries this address. Answers may come in any order.
  Slot Await(std::string_view name, uint32_t address, Time timeout = Chip::kDefaultTimeout);
  /// Sends `message` on "IO" with `room` for the reply, and returns the reply.
  std::vector<uint8_t> Command(std::span<const uint8_t> message, uint32_t room,
                               Time timeout = Chip::kDefaultTimeout);
  /// The same for a record that comes back as it went, with its results filled in.
  template <typename Record>
  Record Command(Record record, Time timeout = Chip::kDefaultTimeout) {
    const std::span bytes(reinterpret_cast<uint8_t*>(&record), sizeof record);
    std::ranges::copy(Command(bytes, sizeof record, timeout), bytes.begin());
    return record;
  }

  /// Memory in the channel table's region, which stays wired. For messages that the firmware does
  /// not wire itself.
  Allocator& wired_memory() { return *wired_memory_; }

  /// Runs until the core is idle and the host has answered every doorbell.
  void RunUntilQuiet(Time timeout = Chip::kDefaultTimeout);
  /// The firmware is idle and the host has no ring left to serve.
  bool IsQuiet() const;

  /// A stalled host looks at no ring. It catches up when it is let go.
  void SetStalled(bool stalled);
  /// From a doorbell until the host looks.
  Time latency = 5 * kMicrosecond;

  /// Passes what is new in the log buffer to the core's log.
  void DrainLogBuffer();

  /// Waits until the firmware has suspended or shut down.
  void AwaitParked(Time timeout = Chip::kDefaultTimeout);

  // Core dumps.

  bool HasCoreDump() const;
  /// Has a running firmware stop and prepare one.
  void RequestCoreDump();
  /// Waits for the dump, and reads it from the top of the image's main memory.
  vrm::sCoreDump CollectCoreDump(Ram& main_memory);

 private:
  /// Room for messages behind the channel table.
  static constexpr uint32_t kWiredBytes = 512 * 1024;

  void AwaitScratch(std::string_view what, unsigned index, uint32_t value,
                    Time timeout = Chip::kDefaultTimeout);
  uint32_t AllocatePages(uint32_t bytes);
  uint32_t WriteBootInfo(const BootOptions& options, const BootRequest& request);
  void OpenChannels(uint32_t table, const BootRequest& request);
  void Service();
  void Print(uint32_t address, uint32_t limit);

  Core& core_;
  ChannelMailbox& mailbox_;
  std::shared_ptr<SharedBlocks> blocks_;
  vrm::sBootInfo boot_info_{};
  std::vector<uint32_t> boot_allocations_;
  std::optional<Allocator> wired_memory_;
  std::list<Channel> channels_;
  Timer service_;
  bool stalled_ = false;
  std::string line_;  // of the log, not yet ended
};

}  // namespace sim
