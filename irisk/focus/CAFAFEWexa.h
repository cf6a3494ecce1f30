// The generation-12 form of the contrast-focus engine: it scores the 16 AF windows of the front-end
// statistics into per-window filter scores and a weighted focus score, retunes the statistics'
// Bayer-to-luma coefficients from the windows' colour, and scores the tiles of up to four tracked
// objects from the integral image of the AF tiles and from the blur metric's tiles. All the state
// is CAFAFE's.
#pragma once

#include <cstdint>

#include "irisk/focus/CAFAFE.h"

namespace irisk {

class CSensorTuningParam;

class CAFAFEWexa : public CAFAFE {
 public:
  CAFAFEWexa(const char* name, vrm::CObject* parent) : CAFAFE(name, parent) {}

  void ComputeWeightedAFScore(sCIspMetaDataSharedAF* shared, sMetaData* md, bool newStats,
                              sCIspMetaDataSharedCBAFDebug* debug, bool afTiles,
                              bool blurMTiles) override;
  virtual void ProcessAFTileStats(sCIspMetaDataSharedAF* shared, sMetaData* md, bool flag,
                                  sCIspMetaDataSharedCBAFDebug* debug);
  /// Object above 3: nothing.
  virtual void GetObjAFTileScore(uint16_t object);
  virtual void ProcessBlurMTileStats(sCIspMetaDataSharedAF* shared, sMetaData* md, bool flag,
                                     sCIspMetaDataSharedCBAFDebug* debug);
  /// Returns the four averages in `averages` (may be null); an object without tiles gives zeros
  /// and marks the blur metric unusable.
  virtual void GetObjBlurMTileScore(uint16_t object, double* averages);

  /// The filter order of the scoring: position m holds filter kFilterOrder[m].
  static constexpr unsigned kFilterOrder[kFocusFilters] = {6, 7, 4, 5, 8, 9, 0, 1, 2, 3};

 private:
  /// The windows that the statistics header singles out: the focus region's, kept out of the
  /// weighted score, and the object's (a face), scored on its own.
  struct sSpecialWindows {
    bool haveStats = false;
    uint16_t roi = kFocusNoIndex;
    uint16_t object = kFocusNoIndex;
    uint32_t objectSize = 0;  // 0: no object window
  };
  sSpecialWindows SpecialWindows() const;
  void ComputeNewStatsScores(sCIspMetaDataSharedAF* shared, sMetaData* md,
                             sCIspMetaDataSharedCBAFDebug* debug);
  void ComputeClassicScores(sCIspMetaDataSharedAF* shared);
  /// Sets the sensor's Bayer-to-luma coefficients from the windows' weights, or back to
  /// `fallback` when no window gives usable ones; false without tuning parameters.
  bool SetBayerToLuma(CSensorTuningParam* tuning, const int16_t* fallback);
  void WriteColourDebug(sCIspMetaDataSharedCBAFDebug* debug, const int16_t* coefficients) const;
};

}  // namespace irisk
