// What the generation-12 set-ups of noise, highlight, demosaic, temporal filter, shading, tone
// mapping and tone curves keep for a channel between frames. Their owners add members here; the
// engine request reads only what the channel record holds.
//
// Switches that the host's commands keep in the generation-neutral descriptor (the RNF, MBNR,
// temporal-filter and manual-control parameters) are read there; these are the values that only
// the set-ups keep.
#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"
#include "irisk/algo/algo_control_stats.h"
#include "irisk/engine/blocks/raw_proc_records.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

inline constexpr unsigned kWexaMotionTableEntries = 325;  // five curves of 65

/// What the raw noise filter last took from a processed frame.
struct sWexaRnfState {
  uint16_t gainA;  // 8.8
  uint16_t gainB;
  uint16_t wb[3];  // R, G, B white balance, 4.12
  uint16_t width;
  uint16_t height;
};

/// What the noise filter last took from a processed frame.
struct sWexaNfState {
  uint16_t gainA;  // 8.8
  uint16_t gainB;
  uint16_t gainC;
  uint16_t noise2;
  uint32_t exposure[2];
};

/// The local tone mapping's statistics geometry and exposure state.
struct sWexaLtmState {
  sBTRect statsRect;
  int32_t gridStart[2];  // 16.16
  uint16_t blockSize[2];
  uint32_t window[2];  // the statistics window last taken, width and height
  int32_t windowOffset[2];
  uint8_t invalidGeometry;
  uint8_t statsSwitch;    // the light path: only the curves' switch is programmed
  uint8_t bypassRequest;  // the host asks for the block bypassed
  uint8_t borderReplication;
  uint8_t globalHistSwitch;  // the host's switch of the global histogram
  uint32_t hithSize;
  uint32_t hithStride;
  uint8_t referenceSet;
  uint64_t reference;  // exposure product of the reference frame
  float lastScale;     // exposure scale
  float lastGain;
  float prevOutScale;
  float prevRatio;
  float storedRatio;
  float yScale;
  uint32_t freezeCountdown;
  // The LTM flag byte: bit 3 forbids the choice of the previous curves and gives the frame the
  // tuned output scale, as a frozen channel has. Neither the flags nor the tuned scale has a
  // writer; a tuned scale of 0 counts as 1.
  uint8_t flags;
  float tunedOutScale;
  // A channel that waits for its start frame gathers no statistics up to 3 frames past it; no
  // stage makes a channel wait.
  uint8_t startFrameWait;
  uint32_t startFrame;
  // With paired-exposure LTM a slave takes the master's exposure product scaled by the ratio of
  // their exposures; no stage pairs the exposures.
  uint8_t pairedExposure;
  uint64_t product;         // the exposure product of the channel's last frame
  uint32_t exposureTimeUs;  // and its exposure time
  uint32_t ccmWord;         // of the curves in use
  float curveGain;          // of the curves in use
  uint8_t sync;             // the curves follow the synchronised group's; no command switches it on
  // In synchronisation, the earliest frame whose curves may still be taken as the previous ones;
  // nothing sets it.
  uint32_t minFrameCount;
  // In throttled mode a channel may take the master channel's curves: its stills by the
  // master-still flag, its other frames by the master flag. Nothing sets either, nor the still
  // curves that a master would offer.
  uint8_t master;
  uint8_t masterStill;
  vrm::CBuffer* stillCurves;
  // A frozen channel keeps its stored exposure and goes without curves. No stage freezes one: the
  // host's choice-forbidding property is another switch.
  uint8_t frozen;
  uint8_t staticClut;  // from the tuning parameters
  uint8_t follower;
  uint8_t ltcOn;
  // Output gain words of the last frame.
  uint16_t linearGain;       // 1/4096
  uint16_t secondStageGain;  // 1/256
  uint32_t goc2Gain;         // 1/4096
  uint16_t combinedScale;    // 1/4096, at most 65535
  vrm::CBuffer* inUse;       // the curve buffer the frame used; not a reference of its own
  uint32_t curveStride;
  uint32_t curveRows;
  int32_t gridOrigin[2];  // in curve entries
};

/// The multi-scale SBM and HPP grid.
struct sWexaSbmState {
  uint8_t updateRequest;
  uint8_t hppOutput;
  vrm::CBuffer* grid;  // a reference of ours; released before another is taken
  uint32_t gridStride;
  uint16_t tables[3][257];  // the hardware tables 98, 109 and 116, read once
  uint8_t tableValid[3];
};

struct sWexaBayerState {
  // Raw noise filter, RVF, HRD, highlight recovery, hue map, demosaic, front scaler.
  uint8_t rnfRadial[2];  // the two radial configuration bytes
  sWexaRnfState rnf;
  uint8_t rvfSwitch;
  uint8_t rvfConfigured;
  uint8_t hrdSwitch;
  uint8_t hrdConfigured;
  uint8_t hrApplied;
  float hrLevel;  // the highlight level of the HR curves, 0.6 at reset
  sHRout hr;      // the HR parameters' inputs
  uint32_t hrBlocks[2];
  uint32_t demosaicValue;  // 128 at reset
  uint32_t fsclValues[3];  // the front scaler's configuration values of the frame
  uint8_t hueMapOn;
  uint8_t demosaicInitialised;
  uint8_t tileSwitch;
  uint8_t tileMode;
  uint8_t inputKindSwitch;  // the frame's parameters are recomputed whatever the decimation

  // Temporal filter.
  uint8_t ctfState;  // bit 1: bypassed
  uint8_t ctfPrevBypass;
  uint8_t pathWordState;
  uint8_t linearisationMode;
  uint8_t ctfOffSwitch;
  uint8_t motionTableLoaded;
  uint8_t averageTableReady;
  uint8_t motionStats;  // the statistics set-up measures motion for the filter
  uint32_t ctfFrameCount;
  float lastThresholds[2];
  uint16_t motionTable[kWexaMotionTableEntries];

  // Noise filter and sharpener.
  uint8_t nfSwitch;
  uint8_t nfLevelSwitch[2];  // preview, still
  uint8_t nfLevel;
  uint8_t nfChromaLevel;
  uint8_t stepGatedSwitch;
  uint8_t yshLevel;  // 0: off
  uint8_t noiseMode;
  sWexaNfState nf;

  // Colour matrix.
  int16_t lastCcm[9];
  uint8_t ccmHalve;

  // Multi-band noise reduction.
  uint8_t prevMbnrStill;
  uint8_t ltmReplay;       // the tone mapping replays a stored curve buffer
  uint32_t mbnrValues[3];  // the MBNR's configuration values of the frame
  uint8_t mbnrRadiusScale;

  // Lens shading and white balance.
  uint8_t lscSwitch;
  uint8_t lscApplied;
  uint8_t halfAls;
  uint32_t lscGain;  // 13-bit fraction
  vrm::CBuffer* lscTable;
  uint32_t lscTableHandle;
  uint32_t lscTableSize;    // the record's table size: the bytes of one of the table's lines
  uint32_t lscTableLines;   // two a grid row
  uint32_t lscTableRoom;    // the bytes that the table's area holds
  uint32_t lscTableOffset;  // of the table in its buffer
  uint32_t lscDmaSetting[4];
  uint16_t lastWb[4];

  // Tone mapping, global tone, tone curve, colour range, SBM.
  sWexaLtmState ltm;
  uint8_t toneCurveProgrammed;
  uint8_t toneCurveDirty;
  uint8_t toneCurveForced;
  uint8_t defaultCurve;
  uint8_t colourRangeProgrammed;
  sCLRProcColorRangeSetting colourRange;  // as last programmed
  uint8_t colourRangeFirstRow;            // the last one programmed kept only its first row
  uint8_t lceOn;
  uint8_t lceStrength;
  uint8_t lceFlags;  // bit 1: the still form of the tuning
  uint8_t lceMode;
  float lceTuning;
  uint8_t sbmLevel;
  uint8_t ltcForSbm;
  sWexaSbmState sbm;
};

/// The state of a channel at a parameter reset: every switch on, as the host finds them.
void BayerStateReset(sWexaBayerState* b);

}  // namespace irisk
