// Learns how bits depend on the picture and the quantiser:
//
//   bits = rateFactor * complexity^0.75 / qscale
//
// with the complexity a smoothed SATD per macroblock. Each slice type learns a factor of its own;
// they are mixed by how often the types have occurred over the last three seconds.
#pragma once

#include <cstdint>

#include "vexo/ratecontrol/records.h"

namespace vexo {

class CComplexityModel {
 public:
  static constexpr uint32_t kTypes = 3;  // indexed by SliceType

  struct sFrame {
    SliceType type;  // P, B or I
    const sCRCStatPerFrame& stats;
    float bits;
    float qscale;
    int32_t encodeIndex;
    int64_t now;  // a time stamp or a display index
    float ticksPerSecond;
    float age;  // of the sequence, in seconds
  };

  void Init(uint32_t mbCount, uint32_t frameRate, uint32_t bFrames, bool allIntra);
  void Learn(const sFrame& frame);

  /// Below this the pictures are too plain for the model to say anything.
  bool IsTrustworthy() const { return lastComplexity > 5; }

  /// Frames of a type in the last three seconds.
  uint32_t RecentFrames(SliceType type) const;

  float complexityPow = 0;
  float rateFactor = 1;
  float typeRateFactor[kTypes] = {1, 1, 1};

 private:
  static constexpr uint32_t kWindows = 3;

  /// Each sample weighs half as much as the next.
  struct sDecayingMean {
    void Add(float sample) { *this = {0.5f * sum + sample, 0.5f * weight + 1}; }
    float Value() const { return sum / weight; }

    float sum = 0;
    float weight = 0;
  };

  float calculateComplexity(uint32_t count, SliceType type, const sCRCStatPerFrame& stats);
  void CountType(const sFrame& frame);
  void LearnTypeFactor(const sFrame& frame);
  void MixRateFactor(const sFrame& frame);

  uint32_t mbCount_ = 0;
  bool allIntra_ = false;
  sDecayingMean intraSatd_;
  sDecayingMean interSatd_;
  sDecayingMean smoothed_;
  uint32_t cplxCount = 0;
  float lastComplexity = 0;
  uint32_t typeCount[kTypes][kWindows] = {};
  uint32_t typeTotal[kTypes] = {};
  uint32_t typeWindow = 0;
  int64_t typeWindowStart = 0;
};

}  // namespace vexo
