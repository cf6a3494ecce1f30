// The frame lengths that a sensor has taken and that the frames of a capture filter's record do
// not run yet. A sensor takes a new frame length at its latch for the next frame, as it takes a
// gain, while the integration written with it shows a frame or more later; the length goes out
// with that integration, since the frame must make room for it, so it runs frames before the
// record that reports the integration. A filter notes each length it sent and counts the update
// sets applied after it, and its record names the length from the first frame that runs it.
//
// Both capture filters keep one, on their own task only (no lock, no blocking).

#pragma once

#include <algorithm>
#include <cstdint>

namespace irisk {

class CFrameLengthsInFlight {
 public:
  struct sLength {
    uint32_t lines;  // as the sensor took them
    uint16_t rate;   // frames a second, 8.8
  };

  /// Counts one applied update set. With `sent`, the length that the sensor took in this set,
  /// which the frames run once `sets` more sets are applied (0: the frames that this set's own
  /// record describes). `last` when no set follows: the frames from then on run every length
  /// sent. True when a length came into effect; `InEffect` names the latest.
  bool Step(const sLength* sent, int sets, bool last) {
    bool changed = false;
    if (sent != nullptr) {
      if (count_ == kMax) {
        // More lengths on their way than any latency holds: the oldest runs by now.
        Take(pending_[0].length);
        std::copy(pending_ + 1, pending_ + kMax, pending_);
        --count_;
        changed = true;
      }
      pending_[count_++] = {*sent, sets + 1};
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count_; ++i) {
      sPending& p = pending_[i];
      if (--p.sets <= 0 || last) {
        Take(p.length);
        changed = true;
      } else {
        pending_[kept++] = p;
      }
    }
    count_ = kept;
    return changed;
  }

  /// A length has been sent since the last flush: the record names what runs, not a request.
  bool Known() const { return known_; }
  const sLength& InEffect() const { return inEffect_; }

  /// The queue was emptied: nothing is on its way.
  void Flush() {
    count_ = 0;
    known_ = false;
  }

 private:
  struct sPending {
    sLength length;
    int sets;  // applied sets still to come before the frames run it
  };
  static constexpr uint32_t kMax = 8;

  void Take(const sLength& length) {
    inEffect_ = length;
    known_ = true;
  }

  sPending pending_[kMax] = {};
  uint32_t count_ = 0;
  bool known_ = false;
  sLength inEffect_ = {};
};

}  // namespace irisk
