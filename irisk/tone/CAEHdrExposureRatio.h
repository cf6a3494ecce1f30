// The HDR exposure-ratio search: how far the exposures of a high-dynamic-range capture should be
// spread (1 to 8), or in its second mode which exposure bias to ask of the exposure control. A
// weighted score of the clipped and nearly clipped fractions of each colour, at the top of the
// current global tone curve, is smoothed over time and drives an up/down counter; the value moves
// in small steps when the counter reaches its limits.
//
// Called only on the tone-curve filter's task, commands included; it holds no lock.
#pragma once

#include <cstdint>

#include "irisk/records/ae_hdr_ratio.h"
#include "vrm/core/CObject.h"

namespace irisk {

struct sMetaData;
struct sRGBHistStats;
struct sToneCurveMetaData;

/// The search's properties; a value is 8.8 where a ratio or factor is meant.
enum eHdrRatioProperty : uint32_t {
  kHdrPropertyHold = 0xA01,
  kHdrPropertyRelease = 0xA02,
  kHdrPropertyForceUnity = 0xA03,
  kHdrPropertyUpLimit = 0xA11,
  kHdrPropertyDownLimit = 0xA12,
  kHdrPropertyMinRatio = 0xA21,
  kHdrPropertyMaxRatio = 0xA22,
  kHdrPropertySmoothing = 0xA41,
  kHdrPropertyThreshold = 0xA42,
  kHdrPropertyForce = 0xA51,
  kHdrPropertyCurrentRatio = 0xA52,  // read only
  kHdrPropertySearchMode = 0xA60,
};

class CAEHdrExposureRatio : public vrm::CObject {
 public:
  static constexpr unsigned kLadderSteps = 25;
  static constexpr float kMaxForced = 7.5f;

  enum eSearchMode : uint32_t {
    kSearchBias = 0,
    kSearchRatio = 1,
  };

  CAEHdrExposureRatio(const char* name, vrm::CObject* parent);
  ~CAEHdrExposureRatio() override = default;

  void Info() const override;
  /// Restarts the smoothing and seeds the ratio or bias from the next frame.
  void Initialize();
  void BuildEndHist(const sRGBHistStats* stats, const sToneCurveMetaData* curve);
  int Process(const sMetaData* meta, sAEHDRExposureOutputMeta* out);
  /// The stored value as a float; 0 for the switches and for an unknown id.
  float PropertyWrite(uint32_t id, uint32_t value);
  /// Leaves `*out` alone for an id that has no read.
  void PropertyRead(uint32_t id, uint32_t* out) const;

  uint32_t SearchMode() const { return searchMode; }
  bool Held() const { return hold; }
  float SmoothingFactor() const { return smoothingFactor; }
  float CurrentRatio() const { return currentRatio; }
  float CurrentBias() const { return currentBias; }
  int16_t Counter() const { return counter; }
  float SmoothedScore() const { return smoothedScore; }
  /// The six sums: R, G and B near-clipped, then R, G and B clipped.
  const float* Sums() const { return sums; }
  unsigned LadderIndex() const { return ladderIndex; }

 private:
  enum eSum : unsigned {
    kNearR,
    kNearG,
    kNearB,
    kClipR,
    kClipG,
    kClipB,
  };

  void calcDirectionCounter(const sMetaData& meta);
  void searchOptExposureRatio(const sMetaData& meta, sAEHDRExposureOutputMeta* out);
  void searchOptAEBais(const sMetaData& meta, sAEHDRExposureOutputMeta* out);
  void SmoothingRestart();
  void BiasModelSelect();

  float biasLadder[kLadderSteps] = {};
  float weight[6] = {0.29835f, 0.16013f, -0.09528f, 0.65193f, 0.51854f, 0.36083f};
  float offset = 0.018096f;
  float scoreThreshold = 0.36f;
  float smoothingFactor = 0.5f;
  float upFactor = 1.1f;
  float downFactor = 1.2f;
  uint16_t endCode = 254;
  float sums[6] = {};
  float rawScore = 0;
  float smoothedScore = 0;
  float currentRatio = 1.0f;
  float currentBias = 1.0f;
  float forcedValue = 1.0f;
  uint16_t lastOutput = 0;
  int16_t counter = 0;
  int16_t upLimit = 1;
  int16_t downLimit = 1;
  float maxRatio = 8.0f;
  float minRatio = 1.0f;
  float maxBias = 4.0f;
  float minBias = 1.0f;
  bool restartSmoothing = true;
  bool firstRun = true;
  bool forcePending = false;
  unsigned ladderIndex = 0;
  bool hold = false;
  uint32_t searchMode = kSearchRatio;
};

}  // namespace irisk
