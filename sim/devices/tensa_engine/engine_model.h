// The neural engine's task manager and the cores behind it, as far as the firmware can see them:
// eight task queues of two slots, the descriptor fetch that walks each list's chain through the
// base-address registers, the event and debug FIFOs with their interrupts, abort and idle.
//
// No network runs here. Each descriptor's register writes land in a register image, and the
// descriptor does the one operation of tensa/abi/engine_registers.h on the host's buffers, so a
// wrong address, base register or order gives a wrong output.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>

#include "sim/core/clock.h"
#include "sim/core/device.h"
#include "sim/core/ram.h"
#include "sim/core/signal.h"
#include "tensa/abi/engine_registers.h"
#include "tensa/abi/task_descriptor.h"

namespace sim {

class TensaEngine : public Device {
 public:
  /// What one descriptor costs, whatever it does: fetch, decode and a register write.
  static constexpr Time kDescriptorTime = 2 * kMicrosecond;
  /// And per byte that it writes.
  static constexpr Time kByteTime = kTick;

  TensaEngine(Clock& clock, Ram& host_memory);

  uint64_t Read(uint64_t offset, unsigned bytes) override;
  void Write(uint64_t offset, unsigned bytes, uint64_t value) override;

  /// Raised while the event FIFO, or the debug FIFO, holds what has not been acknowledged.
  Signal event_interrupt;
  Signal debug_interrupt;

  /// The domains that hold the cores went off: everything but the task manager forgets.
  void LosePower();

  /// Whether the domains of the cores are on; lists that start without are counted.
  void SetPowered(bool powered) { powered_ = powered; }
  uint64_t lists_without_power() const { return lists_without_power_; }

  /// The next list to start never finishes, until its queue is aborted.
  void HangNextList() { hang_next_ = true; }

  // For tests.
  uint64_t lists_run() const { return lists_run_; }
  uint64_t descriptors_run() const { return descriptors_run_; }
  uint32_t Pending(uint32_t queue) const;
  bool IsIdle() const { return !running_.has_value(); }
  /// Words that were written where no register of ours is: the firmware's other settings.
  uint32_t Stored(uint64_t offset) const;

 private:
  struct List {
    uint32_t queue;
    uint32_t slot;
    uint32_t net_id;
    uint64_t address;
    uint32_t count;
    uint32_t first_bytes;
    std::array<uint32_t, tensa::engine::kBars> bars;
  };
  struct Slot {
    std::array<uint32_t, tensa::engine::kBars> bars{};
    uint32_t net_id = 0;
    uint32_t size = 0;
    uint32_t address = 0;
  };
  struct Queue {
    uint32_t priority = 0;
    std::array<Slot, tensa::engine::kSlots> slots{};
    std::deque<List> lists;
  };
  struct Running {
    List list;
    uint32_t done = 0;  // descriptors finished
    uint64_t next_address = 0;
    uint32_t next_bytes = 0;
    bool hung = false;
  };
  struct DebugEvent {
    uint32_t word;
    uint64_t time;
  };

  uint32_t QueueRead(uint32_t queue, uint64_t offset) const;
  void QueueWrite(uint32_t queue, uint64_t offset, uint32_t value);
  void Commit(uint32_t value);
  void Abort(uint32_t queue);
  void StartNext();
  void RunDescriptor();
  /// Applies one descriptor and returns how long it took; nullopt when it cannot be read.
  std::optional<Time> Execute(uint64_t address, uint32_t bytes, uint32_t index);
  bool Operate(const tensa::tensa_TD_HEADER_t& header, uint32_t& moved);
  uint64_t Resolve(uint32_t select, uint32_t address) const;
  void PostEvent(uint32_t type, uint32_t task, uint32_t extra = 0);
  void PostDebug(uint32_t type, uint32_t task, uint32_t extra = 0);
  void UpdateLines();
  uint32_t ImageWord(base::Register32 reg) const;

  Clock& clock_;
  Ram& memory_;
  Timer step_;
  std::array<Queue, tensa::engine::kQueues> queues_{};
  std::optional<Running> running_;
  std::deque<uint32_t> events_;
  std::deque<DebugEvent> debug_events_;
  bool events_acknowledged_ = true;
  bool debug_acknowledged_ = true;
  std::unordered_map<uint32_t, uint32_t> image_;  // the cores' registers, by word
  std::unordered_map<uint64_t, uint32_t> other_;  // the rest of the block
  uint32_t enqueue_address_ = 0;
  uint32_t enqueue_size_ = 0;
  uint32_t control_ = 0;
  uint32_t last_committed_ = 0;
  uint32_t interrupt_status_ = 0;
  uint32_t pending_debug_word_ = 0;
  uint64_t pending_debug_time_ = 0;
  bool hang_next_ = false;
  bool powered_ = true;
  uint64_t lists_without_power_ = 0;
  bool aborting_ = false;
  bool pausing_ = false;  // between two lists
  uint64_t lists_run_ = 0;
  uint64_t descriptors_run_ = 0;
  uint32_t current_priority_ = 0;
};

}  // namespace sim
