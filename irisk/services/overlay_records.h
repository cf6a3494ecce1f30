// What the camera-control code hands the debug overlay to show, one record per camera. The
// producers write whole records through the service's setters, or the simple fields directly.
#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"

namespace irisk {

struct sLTMMetaDataBuffer;

/// Element types of registered maps and tables; RGB is for maps only.
enum eDebugOverlay_genType : uint32_t {
  DEBUG_OVERLAY_GEN_U8 = 0,
  DEBUG_OVERLAY_GEN_U16 = 1,
  DEBUG_OVERLAY_GEN_U32 = 2,
  DEBUG_OVERLAY_GEN_S8 = 3,
  DEBUG_OVERLAY_GEN_S16 = 4,
  DEBUG_OVERLAY_GEN_S32 = 5,
  DEBUG_OVERLAY_GEN_F32 = 6,
  DEBUG_OVERLAY_GEN_F64 = 7,
  DEBUG_OVERLAY_GEN_RGB_F32 = 8,  // three floats R, G, B a cell
};

/// How a map's values become grey or colour; any other value is plain grey.
enum eDebugOverlay_mapMode : uint32_t {
  DEBUG_OVERLAY_MAP_AUTO_GREY = 1,
  DEBUG_OVERLAY_MAP_INVERTED_GREY = 2,
  DEBUG_OVERLAY_MAP_GREY = 3,
  DEBUG_OVERLAY_MAP_GAMMA_QUARTER = 4,
  DEBUG_OVERLAY_MAP_COLOUR = 5,
  DEBUG_OVERLAY_MAP_AUTO_COLOUR = 6,
};

/// How a table is plotted; any other value is logarithmic bars.
enum eDebugOverlay_lutMode : uint32_t {
  DEBUG_OVERLAY_LUT_LINE = 0,
  DEBUG_OVERLAY_LUT_BARS = 1,
  DEBUG_OVERLAY_LUT_LOG_BARS = 2,
  DEBUG_OVERLAY_LUT_HISTORY = 3,
};

// The overlay flags: what DisplayAll draws and what the service records.
inline constexpr uint32_t OVERLAY_FLAG_AE = 1u << 1;
inline constexpr uint32_t OVERLAY_FLAG_WB = 1u << 2;
inline constexpr uint32_t OVERLAY_FLAG_TONE_CURVES = 1u << 3;
inline constexpr uint32_t OVERLAY_FLAG_LOCAL_TONE_CURVES = 1u << 4;
inline constexpr uint32_t OVERLAY_FLAG_HR = 1u << 6;
inline constexpr uint32_t OVERLAY_FLAG_PICKER = 1u << 7;
inline constexpr uint32_t OVERLAY_FLAG_AF = 1u << 9;
inline constexpr uint32_t OVERLAY_FLAG_FPS = 1u << 10;
inline constexpr uint32_t OVERLAY_FLAG_HORIZON = 1u << 11;
inline constexpr uint32_t OVERLAY_FLAG_LTM_HISTOGRAMS = 1u << 12;
inline constexpr uint32_t OVERLAY_FLAG_MAPS = 1u << 13;
inline constexpr uint32_t OVERLAY_FLAG_LTC_GRID = 1u << 14;
inline constexpr uint32_t OVERLAY_FLAG_MESSAGE = 1u << 15;
inline constexpr uint32_t OVERLAY_FLAG_SCCM_GRID = 1u << 16;
inline constexpr uint32_t OVERLAY_FLAG_AE_HISTORY = 1u << 17;
inline constexpr uint32_t OVERLAY_FLAG_HYBRID_AF = 1u << 21;
inline constexpr uint32_t OVERLAY_FLAG_SUSPEND = 1u << 31;

struct sDebugOverlay_ae {
  uint32_t average;
  uint32_t target;
  uint32_t reserved0[2];
  uint64_t validTime;  // non-zero when the record carries data
  float exposure;      // seconds
  uint32_t exposureLines;
  uint32_t reserved1;
  float gain;  // total
  uint64_t exposureProduct;
  float sifrExposure;  // seconds
  uint32_t sifrExposureLines;
  uint32_t reserved2;
  float sifrGain;
  float lux;
  float damping;
  // The producer's own, not shown.
  int32_t producer0;
  uint8_t producer1;
  uint8_t producer2;
  uint32_t producer3;
  int32_t producer4;
  int32_t producer5;
  int32_t faceAverage;
  int32_t faceTarget;
  int32_t sceneAverage;
  int32_t sceneTarget;
  int32_t faceCount;
  float ltmGain;
};

struct sDebugOverlay_wb {
  uint8_t stability;
  uint32_t lux;
  uint32_t preCcm[3];  // Q12, 4096 = 1.0
  uint32_t cct;        // kelvin
  float rScale;        // 0 or less: no data
  float bScale;
  float daylightScale;
  float lightTableScale;
};

inline constexpr uint32_t kHybridAfRegions = 16;

struct sDebugOverlay_hybridAF {
  uint16_t lensPosition;
  uint8_t valid;     // bit 0
  uint64_t channel;  // drawn only on this camera's frames
  sFloatRect primaryRoi[kHybridAfRegions];
  uint8_t roiSetSelect;  // 1: the secondary set is in use
  sFloatRect secondaryRoi[kHybridAfRegions];
  int32_t subWindowCount;
  float subWindowU[kHybridAfRegions];
  float subWindowV[kHybridAfRegions];
  int32_t roiColour[kHybridAfRegions];
  uint32_t roiP[kHybridAfRegions];
  float roiC[kHybridAfRegions];
  int8_t roiSource[kHybridAfRegions];  // a statistics source's number
  uint8_t drawPrimary;
  uint8_t drawSecondary;
  uint8_t drawDetails;
  uint8_t drawLabels;
  uint8_t modeB;
  uint8_t modeA;
  uint8_t dfActive;
  uint8_t fdActive;
  uint8_t tfActive;  // also: 16 regions instead of 15
  uint8_t pActive;   // bit 0
};

/// What the focus filter adds to its regions: each AF window's focus-score curve over sixteen
/// samples, divided by the curve's largest, and the filter's state. Kept apart from the record
/// above, which the display copies each frame.
struct sDebugOverlay_hybridAFCurves {
  uint32_t windowCount;  // windows with curves, at most 16
  uint32_t curveType[kHybridAfRegions];
  float curve[kHybridAfRegions][kHybridAfRegions];  // window, sample
  uint8_t debugFlags[5];                            // the filter's overlay flags 0, 13, 14, 15, 17
  uint8_t metaFlag;                                 // the focus result is valid
  uint32_t lastFocusingMethod;
  int16_t pyramidFlags[3];  // fifteen windows, object window, window 15 overlaps
  uint8_t panning;
  uint16_t lensPosition;  // as the focus result reports it
  uint8_t historyBuffers;
  uint64_t masterPreviewChannel;
};

/// Logarithms of values that are not above 0 are kLog2OfNothing.
inline constexpr float kLog2OfNothing = -1234.0f;

struct sDebugOverlay_aeHistoryEntry {
  float exposureLog2;
  float reserved0;
  float gainLog2;
  float sifrExposureLog2;
  float reserved1;
  float sifrGainLog2;
  float damping;
  uint16_t average;
  uint16_t target;
};

struct sDebugOverlay_mapSlot {
  const void* data;  // null: a free slot
  uint16_t stride;   // elements a row (floats for RGB maps)
  uint16_t width;    // cells a row
  uint16_t height;   // rows
  eDebugOverlay_genType genType;
  eDebugOverlay_mapMode mapMode;
  const char* name;    // the producer's constant string, compared by address
  uint64_t timeStamp;  // ISP time code of the last update
};

struct sDebugOverlay_lutSlot {
  const void* data;
  uint16_t length;
  int16_t cursor;  // the current entry
  eDebugOverlay_genType genType;
  eDebugOverlay_lutMode lutMode;
  const char* name;
  uint64_t timeStamp;
  float peak;  // the largest value seen since registration
};

/// A tile grid: origin as a negative fraction of a tile in 1/65535, tile size in pixels.
struct sDebugOverlay_grid {
  int32_t x;
  int32_t y;
  uint32_t width;
  uint32_t height;
};

inline constexpr uint32_t kOverlaySlots = 32;

/// The part of a camera's record that DisplayAll reads from a snapshot taken at its start.
struct sDebugOverlay_cameraState {
  float frameInterval;  // seconds a frame
  uint32_t windowFrame;
  sBTRect window;  // sensor coordinates; width 0 is the whole frame
  sDebugOverlay_ae ae;
  float icExposure;  // seconds; 0: no data
  float icGain;
  float icSifrExposure;
  float icSifrGain;
  uint8_t icRequest;
  uint8_t hrSifr;
  uint8_t hrMode;
  float hrGainDown;  // 0: no data
  sDebugOverlay_wb wb;
  const sLTMMetaDataBuffer* ltm;
  sDebugOverlay_grid ltcGrid;
  sDebugOverlay_grid sccmGrid;
  uint32_t gridFrame;
  sBTRect ltcBoxGrid;
  uint32_t ltcBoxGridFrame;
  const float* localHistograms;  // 64 bins a tile, tiles row by row
  const float* globalHistogram;  // 256 bins
  uint8_t reserved;
  uint8_t afDf;
  uint8_t afPdafResult;
  uint8_t afOneShot;
  uint8_t afCanStart;
  float afDistance;  // metres
  sDebugOverlay_hybridAF hybridAf;
};

struct sDebugOverlay_camera : sDebugOverlay_cameraState {
  sDebugOverlay_hybridAFCurves hybridAfCurves;
  sDebugOverlay_mapSlot maps[kOverlaySlots];
  sDebugOverlay_lutSlot luts[kOverlaySlots];
  uint16_t registrations;  // occupied map and table slots together
};

}  // namespace irisk
