// The data path: copying between a shim's FIFO and its pages.

#include <algorithm>
#include <utility>

#include "base/bytes.h"
#include "dravo/loop/loop.h"
#include "dravo/shim/shim.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/timebase.h"

namespace dravo {
namespace {

template <Direction kDirection>
class FifoCopy {
 public:
  FifoCopy(base::RegisterBlock window, uint8_t* memory, uint32_t bytes)
      : window_(window), memory_(memory), left_(bytes) {}

  /// Uses the widest accesses that the window takes, once the memory is aligned for them.
  void run() {
    if (left_ >= sizeof(uint32_t)) {
      const uintptr_t to_boundary = -reinterpret_cast<uintptr_t>(memory_) % sizeof(uint32_t);
      moveIf<uint16_t>((to_boundary & sizeof(uint16_t)) != 0);
      moveIf<uint8_t>((to_boundary & sizeof(uint8_t)) != 0);
    }
    while (left_ >= 2 * sizeof(uint64_t)) {
      movePair<uint64_t>();
    }
    if (left_ >= 2 * sizeof(uint32_t)) {
      movePair<uint32_t>();
    }
    moveIf<uint32_t>(left_ >= sizeof(uint32_t));
    moveIf<uint16_t>(left_ >= sizeof(uint16_t));
    moveIf<uint8_t>(left_ >= sizeof(uint8_t));
  }

 private:
  template <typename Value>
  void move(uint64_t window_offset) {
    const base::Register<Value> port{window_offset};
    if constexpr (kDirection == Direction::kTx) {
      window_.Write(port, base::LoadUnaligned<Value>(memory_));
    } else {
      base::StoreUnaligned(memory_, window_.Read(port));
    }
    memory_ += sizeof(Value);
    left_ -= sizeof(Value);
  }

  template <typename Value>
  void moveIf(bool wanted) {
    if (wanted) {
      move<Value>(0);
    }
  }

  template <typename Value>
  void movePair() {
    move<Value>(0);
    move<Value>(sizeof(Value));
  }

  base::RegisterBlock window_;
  uint8_t* memory_;
  uint32_t left_;
};

}  // namespace

bool DravoFifoShim::needsCacheCare(const Page& page) const {
  return !prefetches() && page.mapped && page.style != Style::kPartialLine;
}

void DravoFifoShim::handOverFinishedPage() {
  if (finished_ != nullptr) {
    pages_->completed.push(std::exchange(finished_, nullptr));
    dravo_kick();
  }
}

/// The last page of a stream is held back until the FIFO has drained, so that the host learns of
/// the end when the wire has seen it.
bool DravoFifoShim::takeNextTxPage(bool first_pass) {
  if (pages_->queued.empty() && !first_pass) {
    setTrigger(fifo_bytes_);
    return false;
  }
  handOverFinishedPage();
  current_ = pages_->queued.pop();
  if (current_ == nullptr) {
    dravo_shim_irq_disable();
  }
  return current_ != nullptr;
}

void DravoFifoShim::serviceTx() {
  uint32_t room = std::max(level(), headroom_) - headroom_;
  for (bool first_pass = true;; first_pass = false) {
    if (current_ == nullptr && !takeNextTxPage(first_pass)) {
      return;
    }
    if (room == 0) {
      break;
    }
    uint8_t* const source = current_->data + current_->offset;
    const uint32_t bytes = std::min(current_->left(), room);
    if (needsCacheCare(*current_)) {
      ULX_cache_clean_invalidate(source, bytes);
    }
    FifoCopy<Direction::kTx>(dataWindow(), source, bytes).run();
    room -= bytes;
    current_->offset += bytes;
    if (current_->left() == 0) {
      current_->completion_time = ulx_timebase_get_ticks();
      finished_ = std::exchange(current_, nullptr);
    }
  }
  if (!prefetches()) {
    // Come back as soon as the rest of this page fits, so that its completion time is close.
    dravo_shim_irq_disable();
    setTrigger(std::min(current_->left() + headroom_, trigger_));
    dravo_shim_irq_enable();
  }
}

void DravoFifoShim::serviceRx() {
  for (uint32_t available = level();;) {
    if (current_ == nullptr && (current_ = pages_->queued.pop()) == nullptr) {
      starved_ = true;
      dravo_shim_irq_disable();
      return;
    }
    if (available == 0) {
      break;
    }
    uint8_t* const destination = current_->data + current_->offset;
    const uint32_t bytes = std::min(current_->left(), available);
    FifoCopy<Direction::kRx>(dataWindow(), destination, bytes).run();
    if (needsCacheCare(*current_)) {
      ULX_cache_clean(destination, bytes);
    }
    available -= bytes;
    current_->offset += bytes;
    if (current_->left() == 0) {
      current_->completion_time = ulx_timebase_get_ticks();
      finished_ = std::exchange(current_, nullptr);
      handOverFinishedPage();
    }
  }
  setTrigger(std::min(current_->left(), trigger_));
}

void DravoFifoShim::dravo_shim_drain() {
  if (!transmits() && level() != 0) {
    serviceRx();
  }
  if (!transmits() && current_ != nullptr && current_->mapped) {
    ULX_cache_clean_invalidate(current_->data, current_->offset);
  }
  handOverFinishedPage();
}

int32_t DravoFifoShim::positionAt(uint32_t level) const {
  const int32_t copied = current_ != nullptr ? current_->offset : 0;
  return transmits() ? copied - static_cast<uint16_t>(fifo_bytes_ - level) : copied;
}

int32_t DravoFifoShim::dravo_shim_position() const { return positionAt(level()); }

int32_t DravoFifoShim::dravo_shim_halt() {
  const ULX_interrupt_guard masked;
  // The wire keeps sending until the channel is off. Read any earlier, and a frame that leaves in
  // between would not be counted.
  const base::RegisterBlock channel = registers();
  const uint32_t level_then = channel.Read(shim::kLevel, shim::kLevelBytes);
  channel.Write(shim::kEnable, 0);
  return positionAt(level_then);
}

}  // namespace dravo
