// The second adaptive lens shading: instead of a polynomial per colour temperature it holds a set
// of up to 63 shading profiles, each two gain maps (for profile planes 2 and 3). The shading
// filter measures, on a thumbnail grid, how far the image's colour ratios depart from flat under
// the present correction; on request this object scores the candidate profiles by how flat they
// would make those maps, picks the best, and moves the applied correction toward it a little
// every frame (at once in fast mode).
//
// Maps are in 32768 = 1.0. A host set is copied when it arrives and checked against the tables;
// until one is accepted a built-in set of the channel is used. Its means are 1.0 with zero basis
// and coefficients, so it corrects nothing: our calibration, not a camera module's. One object a
// channel, on the filter's task only; no call blocks.
#pragma once

#include <cstdint>

#include "irisk/lensshading/CAdaptiveLS.h"
#include "irisk/lensshading/als2_profile_set.h"

namespace irisk {

inline constexpr unsigned kALS2ThumbColumns = 32;
inline constexpr unsigned kALS2ThumbRows = 24;
inline constexpr unsigned kALS2Tiles = kALS2ThumbColumns * kALS2ThumbRows;

/// The engine's side of the decision hand-shake.
enum eALS2Decision : uint32_t {
  kALS2Scoring = 1,
  kALS2Choosing = 2,
  kALS2Idle = 3,  // wants statistics for the next decision
};

class CAdaptiveLS2 : public CAdaptiveLS {
 public:
  CAdaptiveLS2();
  ~CAdaptiveLS2() override;

  void getALS2state(sALS2state* state) override;
  void SetCameraChannel(uint32_t channel, uint16_t width, uint16_t height, uint16_t stepX,
                        uint16_t stepY, uint16_t columns, uint16_t rows) override;
  int prepareThumbnailGainMaps(uint32_t width, uint32_t height, uint32_t tileWidth,
                               uint32_t tileHeight, uint32_t shiftX, uint32_t shiftY,
                               uint32_t scaleX, uint32_t scaleY) override;
  void ApplyALS2(uint32_t wpX, uint32_t wpY, int16_t profileIndex, sLensShadingProfile* profile,
                 float* thumbA, float* thumbB, uint8_t* validA, uint8_t* validB,
                 bool useGivenProfile, bool normalized) override;
  void ApplyALS2BaseProfile(int16_t profileIndex, sLensShadingProfile* profile,
                            bool useGivenProfile, bool normalized, bool subsampled) override;
  /// Copies a host set; one that does not fit the tables is not used.
  void ProfileSet(const sCIspCmdChAls2ProfileSet* set) override;
  const float* getInvThumbMap() override;
  bool HoldsProfileSet() const override { return true; }
  const float* InvThumbMapB() const { return invB_; }

  /// The filter asks for a decision with the level and count of that frame's metadata.
  void RequestDecision(uint32_t level, uint16_t count);
  uint32_t DecisionState() const { return decisionState; }
  bool HostSetAccepted() const { return hostSet_; }
  int16_t ChosenProfile() const { return chosen_; }
  uint32_t ThumbTiles() const { return tiles_; }
  uint32_t ListSelect() const { return listSelect; }

 private:
  struct sLocation {
    uint16_t index;
    float fraction;
  };
  static sLocation Locate(const uint16_t* source, uint32_t count, float at);
  void BuiltInSet(uint32_t channel);
  /// Profile i's two maps at the grid (x, y), u16 in 32768 = 1.0.
  void BuildMaps(uint32_t i, const float* x, uint32_t columns, const float* y, uint32_t rows,
                 uint16_t* mapA, uint16_t* mapB, uint32_t pitch);
  void BuildTargets(int16_t profile);
  void ResetMaps();
  int determineALSprofile(float x, float y, const float* thumbA, const float* thumbB,
                          const uint8_t* validA, const uint8_t* validB);
  void Apply(sLensShadingProfile* profile, bool useTarget, bool normalized, uint32_t columns,
             bool subsampled) const;

  sCIspCmdChAls2ProfileSet set_{};
  bool hostSet_ = false;
  // The profile grid of the calibration.
  uint32_t lsColumns_ = 0;
  uint32_t lsRows_ = 0;
  float lsGridX[kALSGridColumns] = {};
  float lsGridY[kALSGridRows] = {};
  // The thumbnail.
  uint32_t thumbColumns_ = kALS2ThumbColumns;
  uint32_t thumbRows_ = kALS2ThumbRows;
  uint32_t tiles_ = 0;
  uint32_t lastInputs_[8] = {0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE, 0xFE, 0xFE, 0, 0};
  float thumbX[kALS2ThumbColumns] = {};
  float thumbY[kALS2ThumbRows] = {};
  uint16_t thumbMapA_[kALS2Profiles][kALS2Tiles] = {};
  uint16_t thumbMapB_[kALS2Profiles][kALS2Tiles] = {};
  // The correction.
  float mapA_[kLSGridPoints] = {};
  float mapB_[kLSGridPoints] = {};
  uint16_t targetA_[kLSGridPoints] = {};
  uint16_t targetB_[kLSGridPoints] = {};
  float invA_[kALS2Tiles] = {};
  float invB_[kALS2Tiles] = {};
  double cost_[kALS2Profiles] = {};
  // One profile's maps over the basis grid, while they are interpolated.
  uint16_t basisA_[kALS2BasisPoints] = {};
  uint16_t basisB_[kALS2BasisPoints] = {};
  // The white point, in 1/4096 of the statistics' units.
  float smoothX_ = 0;
  float smoothY_ = 0;
  float snapshotX_ = 0;
  float snapshotY_ = 0;
  uint32_t evalState = 1;
  uint32_t listSelect = 0;
  uint32_t cursor_ = 0;
  int16_t chosen_ = -1;
  uint32_t frameCounter_ = 0;
  int16_t history_[16];
  int32_t stamps_[16] = {};
  uint32_t decisionState = kALS2Idle;
  bool decisionRequested = false;
  bool requestHasMeta_ = false;
  uint32_t requestLevel_ = 0;
  uint16_t requestCount_ = 0;
};

}  // namespace irisk
