// A ring of the newest samples of one kind, kept by their producer for the components that read
// them. It is guarded by its channel's lock: appending publishes a signal on the channel under the
// same lock, and readers copy out what they have not yet seen.
#pragma once

#include <cstdint>

#include "lumo/wistra/channels.h"

namespace lumo::wistra {

template <typename Sample, uint16_t kCapacity>
class SampleStore {
 public:
  explicit SampleStore(ChannelIndex index) : channel_(&Vorpel_channel(index)) {}

  VorpelChannel& channel() const { return *channel_; }

  /// Overwrites the oldest once full, then tells the channel's listeners. Threads only.
  void append(const Sample& sample) {
    ULX_lock_guard locked(&channel_->lock);
    samples_[head_] = sample;
    head_ = static_cast<uint16_t>((head_ + 1) % kCapacity);
    if (count_ < kCapacity) {
      ++count_;
    }
    ++written_;
    Vorpel_publish_locked(*channel_, Bytes::Of(sample));
  }

  /// How many were ever written: a reader's position that has seen everything so far.
  uint64_t written() const {
    ULX_lock_guard locked(&channel_->lock);
    return written_;
  }

  /// Hands each sample after `position` to `take`, oldest first, and moves the position on. A
  /// reader that fell more than a ring behind skips to the oldest that is kept.
  template <typename Take>
  void drain(uint64_t& position, Take take) {
    for (;;) {
      Sample sample;
      {
        ULX_lock_guard locked(&channel_->lock);
        if (position >= written_) {
          return;
        }
        if (written_ - position > count_) {
          position = written_ - count_;
        }
        const uint64_t behind = written_ - position;
        sample = samples_[(head_ + kCapacity - behind) % kCapacity];
        ++position;
      }
      take(sample);
    }
  }

 private:
  VorpelChannel* channel_;
  uint64_t written_ = 0;
  uint16_t head_ = 0;  // where the next sample goes
  uint16_t count_ = 0;
  Sample samples_[kCapacity] = {};
};

}  // namespace lumo::wistra
