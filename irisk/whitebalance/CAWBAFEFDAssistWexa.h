// The white-balance engine's face assist. Statistics tiles that lie on faces build up a
// probability map; the face windows and the likely skin tiles give skin colours, and the skin's
// place in the chroma histogram says, through a calibrated skin-to-white table, where the white
// point must lie. A white-point template around that estimate is then added into the chroma
// histogram, weighted by a confidence that the skin samples earn and that changes by at most
// 1/32 a frame, so that the engine's own search is pulled toward the face's answer.
//
// One per engine, used from its task only.
#pragma once

#include <cstdint>

#include "irisk/abi/fe_stats_elements.h"
#include "irisk/whitebalance/curve_evaluators.h"
#include "irisk/whitebalance/fd_awb_metadata.h"

namespace irisk {

/// The face assist's six confidence and weight curves.
struct sFDAssistedWPConfig {
  sFloatCurvePoint sampleWeight[3];        // a skin sample by its distance from the samples' mean
  sFloatCurvePoint entryWeight[3];         // a table entry by distance (probability mapping)
  sFloatCurvePoint countConfidence[3];     // by the number of skin samples
  sFloatCurvePoint spreadConfidence[3];    // by the samples' spread
  sFloatCurvePoint distanceConfidence[3];  // by the nearest table distance
  sFloatCurvePoint fractionConfidence[3];  // by the histogram's share inside the template
};
extern const sFDAssistedWPConfig fdAssistedWPConfigDefault;

inline constexpr unsigned kFdSkinToWhiteEntries = 106;
inline constexpr unsigned kFdHistSide = 32;

class CAWBAFEFDAssistWexa {
 public:
  CAWBAFEFDAssistWexa() = default;
  virtual ~CAWBAFEFDAssistWexa() = default;

  /// The mean colour of each enabled face window that counted pixels; `fdWindows`[2] and [3]
  /// switch windows 0 and 1 on. `elements` holds the AE/AWB elements as the statistics carry them.
  void GetfdWindowRGB(fdAWBMetaData* fd, const _AEAWB_Stat_Elem* elements,
                      const uint32_t* fdWindows) const;
  /// The mean colour of each of the 16 x 16 tiles.
  void GetfdTileRGB_fdProbApproach(fdAWBMetaData* fd, const _TILE_Stat_Elem* tiles) const;
  /// Decays the face probability of the tiles, adds what this frame's faces cover, and collects
  /// the skin samples: the face windows, then every tile whose probability exceeds 192.
  void UpdateFDTileProbTable(fdAWBMetaData* fd, uint16_t gridX, uint16_t gridY, uint16_t gridWidth,
                             uint16_t gridHeight, uint8_t shiftX, uint8_t shiftY, uint32_t scaleX,
                             uint32_t scaleY, uint16_t, uint16_t) const;
  /// Adds the face's white-point template into `hist` (32 x 32, in place) with the strength its
  /// samples earn. `frameGate` below 2 lets the estimates be smoothed with the previous frame's.
  void ModifyColorHistogramFD_fdProbApproach(fdAWBMetaData* fd, const uint16_t (*skinToWhite)[4],
                                             uint32_t* hist, uint16_t frameGate);

  // The steps of the modification.
  void MapSkinColorToWhite_weighted(fdAWBMetaData* fd, const uint16_t (*skinToWhite)[4]);
  void MapSkinColorToWhite_probWeighted(fdAWBMetaData* fd, const uint16_t (*skinToWhite)[4]);
  void calculateWhiteColorHist();

  uint8_t mapStatus = 0;  // 0: the weighted mapping found entries; 2: it found none
  uint32_t whiteHist[kFdHistSide][kFdHistSide] = {};
  float skinX = 0.0f;
  float skinY = 0.0f;
  float whiteX = 0.0f;
  float whiteY = 0.0f;

 private:
  void Publish(const fdAWBMetaData* fd, const char* name, const void* data, uint16_t stride,
               uint32_t genType, uint32_t mapMode) const;
  void ClearResult(fdAWBMetaData* fd);
};

}  // namespace irisk
