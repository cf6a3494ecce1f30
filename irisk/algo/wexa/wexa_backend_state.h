// What the generation-12 set-ups of the back-end scaler, GDC, vision, face detection, destinations
// and fusion keep for a channel between frames. The engine request reads the destination words
// and codes and the M3 sizes from here, and the buffers from the descriptor's held slots; the
// M3-ready flag itself is DMA switch 18 of the channel.
#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"
#include "irisk/records/gdc_config.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

inline constexpr unsigned kWexaDestCodes = 5;
inline constexpr unsigned kWexaFdMaps = 7;
inline constexpr unsigned kWexaPdeTableBytes = 1024;
inline constexpr unsigned kWexaRadialEntries = 257;
/// The slots of the descriptor's `generationHeld` that hold the generation layer's buffers, so
/// that a channel's stop and the filter's end give them back: the mesh buffer, then the M3 buffer
/// of the first strip (or the only one) and of the second, then the tone mapping's copy of the
/// host's override curves, the curves that a capture holds, and the curves of a replay, copied
/// from its first pass's host metadata.
inline constexpr unsigned kWexaHeldMesh = 0;
inline constexpr unsigned kWexaHeldM3 = 1;
inline constexpr unsigned kWexaHeldLtmOverride = 3;
inline constexpr unsigned kWexaHeldLtmCapture = 4;
inline constexpr unsigned kWexaHeldLtmReplay = 5;

/// The geometry of a frame processed in two vertical strips.
struct sWexaStripGeometry {
  uint32_t sourceWidth;
  uint32_t sourceHeight;
  uint32_t firstWidth;
  uint32_t secondWidth;
  uint32_t inputOverlap;
  uint32_t outputOverlap;
  uint32_t firstOutputWidth;
  uint32_t secondOutputWidth;
};

/// The face detector's pre-processing as the channel last programmed it.
struct sWexaFdState {
  uint8_t ran;          // the pre-processor was programmed for the frame
  uint8_t inputFormat;  // the detector's input format flag
  uint8_t coefK;
  uint8_t paramsValid;  // the host has given PRE parameters
  uint32_t paramId;     // of `params`
  uint32_t paramIdApplied;
  uint8_t params[64];    // the PRE parameter block, as the host gave it
  uint16_t expected[2];  // the pre-processor's expected output size for `paramId`
  uint16_t preOut[2];    // the output size and the two map dimensions the driver returned
  uint16_t mapDims[2];
  uint32_t preMapSize;
  uint16_t stored[2];  // copied into the frame with the maps
  uint32_t mapSizes[kWexaFdMaps];
  uint32_t mapOffsets[kWexaFdMaps];
  uint16_t mapStrides[kWexaFdMaps];
  bool mapFlags[kWexaFdMaps];
};

/// The phase-detection engine's geometry as the channel last computed its GDC tables for it.
struct sWexaPdeState {
  uint8_t fromBesScaler;  // the PDE takes its input from BES scaler 0
  uint8_t normalFrame;    // the last frame was not capture-marked
  uint8_t pdeFlag;        // the vision pipe runs the PDE this frame
  uint8_t dpmFlag;
  uint8_t dpmOutput;
  uint8_t visionFlag;
  uint8_t fixedFormat;      // a 1104 x 1312 crop is programmed with constants
  uint8_t minimumStep;      // the raw resize never pre-scales by less than one step
  uint8_t dynamicTable;     // the dynamic GDC memory table is read rather than the static one
  uint8_t staticTableRead;  // `memTable` holds the lens's static table
  uint8_t lumaCoeffs[3];
  uint16_t target[2];  // the vision target as last programmed
  float gdcStrength;
  uint32_t tableId;
  // The BES geometry, target and still state for which the tables were computed.
  sBTRect window;
  sBTRect crop;
  uint32_t targetSize[2];
  uint8_t still;
  uint8_t tablesValid;
  float corrected[kWexaPdeTableBytes / sizeof(float)];
  float radius[kWexaPdeTableBytes / sizeof(float)];
  // Channel 0's distortion correction through BES scaler 0: the lens's memory table as last read
  // and its extent, the corner radius in sensor pixels.
  GDCTable memTable;
  uint32_t memTableExtent;
};

struct sWexaBackEndState {
  // The destination word of each flow type (0 video, 1 still) and the register configuration's
  // destination codes 1 to 5 (index 0 is code 1), for the engine request.
  uint32_t destWord[2];
  uint32_t destCode[kWexaDestCodes];

  // The back-end scaler.
  uint8_t warpTilingOff;  // the warp-tiling switch is on unless this is set
  uint8_t sizeClass;
  uint8_t wide;
  uint8_t tileFlag;
  uint8_t tileByte[2];     // per scaler, for the tile configuration
  uint8_t outputOption;    // the output-option byte of every output
  uint8_t meshMode;        // 0 mesh GDC, otherwise the M3 warp
  uint8_t meshRegenerate;  // the mesh or CPU tables are due
  uint8_t twoStrip;
  uint8_t pyramidCompression;
  uint8_t clrOutputFormat;  // the colour-processing output's format code
  uint8_t altDestination;   // the channel's alternate-destination switch
  uint8_t secondOutput;     // the second-output switch of the destinations
  uint8_t rawCaptureInhibit;
  uint8_t rawOverride;
  uint8_t throttledStats;  // 0, 1 or 2
  uint8_t ltmDue;
  uint8_t decimationBypass;  // no output-info or host-metadata section is written
  uint8_t throttledMode;     // statistics are throttled; `throttledStats` says how
  uint8_t m3Active;          // the frame takes the M3 warp
  uint32_t ddaStep[2];       // the auxiliary scaler's steps as last programmed
  uint16_t validSize[2];     // the valid output size that mesh mode bit 1 reports
  sBTRect gdcValid;          // the frame's warp output that holds picture everywhere
  uint8_t gdcValidSet;       // `gdcValid` was computed for the frame
  sBTRect storedWindow;      // the window of a flow-kind-2 frame
  uint16_t pyramidSize[2];   // the pyramid's stored size
  uint32_t pyramidFormat;
  int32_t pyramidDmaFormat;
  uint32_t m3Size[2];
  uint8_t currentM3;  // the strip whose M3 buffer the frame's warp reads
  float m3Matrix[9];
  sWexaStripGeometry strip;

  // Zoom geometry: the requested crops as the host set them, output 0's requested size, the
  // zoom reference sizes and the resulting zoom factors (1/1024).
  sBTRect requestedCrop[3];
  uint32_t requestedOutput0[2];
  uint32_t mainZoomRef[2];
  uint32_t auxZoomRef[2];
  uint16_t mainZoom;
  uint16_t auxZoom;

  sWexaFdState fd;
  sWexaPdeState pde;

  // Video HDR and fusion.
  uint8_t fuseParams[4];
  uint8_t fuseInitialised;
};

}  // namespace irisk
