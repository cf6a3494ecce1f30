// Up to two limits on the bits within a sliding window of time. They press on the QP and may drop
// frames, but guarantee nothing: I frames are never dropped, nor more than five frames in a row.
#pragma once

#include <cstdint>

namespace vexo {

class CDataRateLimits {
 public:
  static constexpr uint32_t kLimits = 2;

  struct sFrame {
    float time;  // seconds
    int32_t encodeIndex;
    float bits;
    bool intra;
    bool mayDrop;
    bool qpAtCeiling;
    bool qpAtFloor;
    uint32_t targetBitRate;
    float bitsPerFrame;
    float bufferBits;
    float frameRate;
  };

  void SetLimits(const float (&window)[kLimits], const float (&budget)[kLimits]);

  /// Stretches the windows to at least `minWindow` seconds, and returns the seconds of buffer that
  /// the tighter limit allows at `bitRate`.
  float FitBuffer(uint32_t bitRate, float minWindow);

  /// For a new target: each limit in turn lowers `*bitRate` to its own average rate if that is
  /// less, and works out its buffer at the rate that is left. Returns the tighter buffer, as
  /// FitBuffer does.
  float CapBitRate(uint32_t* bitRate, float minWindow);

  bool IsUnderPressure(float bufferBits) const;

  /// Whether to drop the frame. `pressure` rises to 7 while the limits bite, and slowly falls.
  bool Judge(const sFrame& frame, uint32_t* pressure);

  /// Enters a frame that was kept.
  void Record(float bits, float time);

  /// Bits above the target rate, within bounds.
  float Excess() const { return drlWindowBits; }

 private:
  static constexpr uint32_t kRingSize = 481;  // two seconds at the highest frame rate

  struct sLimit {
    bool IsSet() const { return window > 0 && budget > 0; }

    float window;
    float budget;
    uint32_t tail;  // the oldest sample that `sum` includes
    float sum;
    float windowSum;  // of the samples inside the window
  };

  /// Seconds of `bitRate` that the limit allows as buffer; stretches its window first.
  static float BufferSeconds(sLimit& limit, uint32_t bitRate, float minWindow);
  static float Tighter(float seconds, float tightest);
  struct sSample {
    float bits;
    uint32_t time;  // in 0.1 ms
  };

  void updateDataRateLimitsBuffer(float bits, float time, bool advanceOnly);
  void Slide(sLimit& limit, uint32_t now) const;
  void SlideAhead(sLimit& limit, uint32_t now) const;
  bool IsOutside(const sLimit& limit, uint32_t index, uint32_t now) const;
  bool WouldOverflow(const sFrame& frame) const;
  void AddExcess(const sFrame& frame, float bits);
  void AdjustPressure(const sFrame& frame, bool raise, uint32_t* pressure);

  sLimit limits_[kLimits] = {};
  sSample drlRing[kRingSize] = {};
  uint32_t drlWriteIdx = 0;
  float drlWindowBits = 0;
  uint32_t consecutiveDrops = 0;
  uint32_t totalDrops = 0;
  uint32_t upperHits = 0;  // frames in a row at the highest QP
  uint32_t overHits = 0;   // and with a full buffer
  int32_t dropHold = 0;    // frames until the pressure falls
};

}  // namespace vexo
