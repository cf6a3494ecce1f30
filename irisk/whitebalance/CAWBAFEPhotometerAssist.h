// The white-balance engine's photometer assist. The device's ambient-light photometer reports a
// sample now and then; from the last few the assist derives how strongly it sees a light of
// interest (daylight), how steady the light is and how much it changed since the sample before,
// and how strongly the engine's temporal filter may keep the previous chroma histogram. Which
// tuning applies follows the board.
//
// One per generation-12 engine, used from its task only. The tuning tables are constant and
// shared.
#pragma once

#include <cstdint>

#include "irisk/whitebalance/curve_evaluators.h"

namespace irisk {

inline constexpr unsigned kPhotometerSlots = 8;

/// The engine's photometer record. The engine fills a slot from each flicker-detection result and
/// sets `newSample`; the assist combines the slots.
struct sPhotometerAWBMetadata {
  uint8_t newSample;
  uint8_t slot;  // the current sample, 0-7
  uint8_t sampleCount;
  uint16_t sampleValue[kPhotometerSlots];  // trunc(sqrt(lux mean + 1))
  float sampleA[kPhotometerSlots];
  float sampleB[kPhotometerSlots];
  float sampleFlicker[kPhotometerSlots];  // the flicker detector's; not read here
  float sampleC[kPhotometerSlots];
  float sampleD[kPhotometerSlots];
  uint8_t outputsValid;
  float detectionWeight;
  float stabilityWeight;
  float changeWeight;
  // Diagnostics.
  float filteredB, meanB, sigmaB;
  float filteredA, meanA, sigmaA;
  float other[3];  // not written by the assist
  float filteredValue, meanValue, sigmaValue;
  float filteredC, meanC, sigmaC;
};

/// A curve of 2 to 4 points.
struct sPhotometerTuningTable {
  uint32_t count;  // the low byte counts
  float x[kPhotometerCurvePoints];
  float y[kPhotometerCurvePoints];
};

/// One board family's photometer tuning.
struct sPhotometerTuningParams {
  uint32_t taps;  // 1 to 3
  float tapWeight[3];
  float threshold[3];  // detection, stability, change
  float valueFloor;
  float ratioFloor;
  float filterMax;
  sPhotometerTuningTable detectionB;      // filtered B
  sPhotometerTuningTable detectionA;      // filtered A
  sPhotometerTuningTable detectionValue;  // filtered value
  sPhotometerTuningTable detectionC;      // filtered C
  sPhotometerTuningTable stabilityC;      // filtered C
  sPhotometerTuningTable stabilityB;      // filtered B
  sPhotometerTuningTable stabilityA;      // filtered A
  sPhotometerTuningTable stabilitySigmaB;
  sPhotometerTuningTable stabilitySigmaValue;
  sPhotometerTuningTable changeValue;  // ratio of consecutive values
  sPhotometerTuningTable changeB;      // ratio of consecutive B
};
static_assert(offsetof(sPhotometerTuningParams, detectionB) == 10 * 4);
static_assert(offsetof(sPhotometerTuningParams, changeB) == 100 * 4);

/// The temporal filter's four curves.
struct sTfChromaHistTuningParams {
  sPhotometerTuningTable falling;    // by how far the centroid moved down
  sPhotometerTuningTable rising;     // up
  sPhotometerTuningTable stability;  // by the stability weight
  sPhotometerTuningTable change;     // by the change curve's value
};

extern const sPhotometerTuningParams photometerTuningParamsDefault;
extern const sPhotometerTuningParams photometerTuningParamsTovask;
extern const sPhotometerTuningParams photometerTuningParamsMabrelVq2x;
extern const sPhotometerTuningParams photometerTuningParamsMabrelOrangeMask;
extern const sTfChromaHistTuningParams tfChromaHistTuningParamsDefault;

class CAWBAFEPhotometerAssist {
 public:
  /// Chooses the tuning by the board.
  CAWBAFEPhotometerAssist();
  explicit CAWBAFEPhotometerAssist(uint32_t boardId);
  virtual ~CAWBAFEPhotometerAssist() = default;

  /// The three weights from the samples held; returns the detection weight on the board of
  /// type 1, else 0.
  float updatePhotometerDetectionOutput(sPhotometerAWBMetadata* m) const;
  static float calculateWeightFromTuningTable(const sPhotometerTuningTable* t, float x);
  /// How strongly the chroma filter keeps `previousHist`: from the light's stability, the change
  /// between two values, and how far the histograms' column centroids lie apart.
  void calcTemproalFilterForChromaHist(sPhotometerAWBMetadata* m, const uint32_t* previousHist,
                                       const uint32_t* currentHist, const uint8_t* mask,
                                       uint16_t rows, uint16_t columns, uint16_t valueNow,
                                       uint16_t valueRef, float defaultX, float,
                                       float* weight) const;

  uint32_t boardType = 0;  // 0: no photometer
  const sPhotometerTuningParams* tuning = &photometerTuningParamsDefault;
  const sTfChromaHistTuningParams* filterTuning = &tfChromaHistTuningParamsDefault;
};

}  // namespace irisk
