// A leaky bucket that turns its fullness into a quantiser scale: `lo` when empty, `hi` when full,
// and a hyperbola between them, so that the bit rate that it asks for falls in a straight line.
#pragma once

#include <cstdint>

#include "vexo/abi/types.h"

namespace vexo {

class MpBucket {
 public:
  enum eState : uint8_t { kNormal, kOverflowed, kUnderflowed };

  /// The finest quantiser that a bucket asks for, and the narrowest range it works in.
  static constexpr float kFinestQscale = 0.23946f;

  struct sShape {
    uint32_t rate;  // bits per second
    float fps;
    float seconds;
    float lo;
    float hi;
    bool clip = true;  // what overflows or is missing is set aside
  };

  /// Leaves it half full.
  void Init(const sShape& shape);
  void SetRate(uint32_t bitRate, float frameRate);

  /// Pours in one frame and lets one frame's time pass. An I frame's bits are spread over a second
  /// and a P frame's over four frames, so that neither jolts the quantiser.
  void Step(uint32_t bits, SliceType type, int32_t correction);
  void Offset(int64_t bits);

  float Qscale() const;
  void SetRange(float low, float high);
  void FillTo(float qscale);

  /// Whether it hit an end since this was last asked.
  eState TakeState();

  int64_t Fullness() const { return fullness >> kFractionBits; }
  int64_t Size() const { return size >> kFractionBits; }
  float FillRatio() const;
  uint32_t Rate() const { return rate; }
  uint64_t Total() const { return total; }
  uint32_t Count() const { return count; }
  float AverageRate() const { return smoothedBits * fps; }

  /// Without this the first few frames all but replace the average.
  void SeedAverage(float frameBits);

 private:
  static constexpr int kFractionBits = 16;
  static constexpr uint32_t kMaxSpread = 256;  // frames

  uint32_t Spread(uint32_t bits, SliceType type);
  void Fill(uint32_t bits);
  void Drain(int32_t correction);

  uint32_t rate = 0;
  float fps = 0;
  bool clip_ = true;
  eState state = kNormal;

  // Bits, in fixed point.
  int64_t size = 0;
  int64_t fullness = 0;
  int64_t bitsPerFrame = 0;

  uint32_t count = 0;
  uint64_t total = 0;
  uint32_t windowI = 1;
  uint32_t inflow_ = 0;               // bits per frame of all the frames being spread
  uint32_t ending_[kMaxSpread] = {};  // by count: how much of that stops after the frame

  float smoothedBits = 0;
  float smoothWeight = 0;
  float adaptWeight = 0;

  float r = 0;  // the fullness at which the hyperbola has its pole
  float lor = 0;
};

}  // namespace vexo
