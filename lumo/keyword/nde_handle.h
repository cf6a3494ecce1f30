// The loaded model: everything that detection needs between calls. The handle itself lives in the
// engine; every buffer it points to lies in the blob's work area.
#pragma once

#include <cstdint>

#include "lumo/abi/keyword_model.h"
#include "lumo/keyword/front_end.h"
#include "lumo/keyword/network.h"
#include "lumo/keyword/splicer.h"
#include "lumo/keyword/work_area.h"

namespace lumo::keyword {

/// A sliding mean over W feature frames, taken out of the frame at the window's middle.
struct sNormaliser {
  bool enabled = false;
  uint32_t window = 0;  // W
  uint32_t half = 0;    // W / 2
  uint32_t dimension = 0;
  uint32_t position = 0;
  uint32_t pending = 0;   // frames stored and not yet given out
  uint32_t inWindow = 0;  // frames that the sum holds
  float leak = 1.0f;
  float* ring = nullptr;  // W frames
  float* sum = nullptr;
  float* output = nullptr;
};

/// Keyword states 1..n after the filler state 0; slot n + 1 is the keyword's exit.
struct sDecoder {
  uint32_t states = 0;  // n
  bool hasFiller = false;
  uint32_t fillerIndex = 0;
  uint32_t* outputIndex = nullptr;  // per state, 1..n
  float* stay = nullptr;            // ln p, 0..n
  float* leave = nullptr;           // ln (1 - p), 0..n
  float* score = nullptr;           // n + 2
  uint32_t* start = nullptr;        // n + 2
  float keywordScore = 0;
  uint32_t keywordStart = 0;
  float secondaryScore = 0;
  uint32_t secondaryStart = 0;
  uint32_t frame = 0;      // G
  uint32_t countdown = 0;  // frames until the next decoder step
};

struct sNdeHandle {
  sModelParameters parameters{};
  CWorkArea area;
  CCepstralFrontEnd frontEnd;
  sNormaliser normaliser;
  bool spliced = false;
  CContextSplicer splicer;
  NdeNetwork* network = nullptr;
  float* input = nullptr;   // the network's input vector
  float* output = nullptr;  // its outputs
  sDecoder decoder;
  float framesPerSecond = 0;
  float primaryThreshold = 0;
  float secondaryThreshold = 0;
  int32_t holdFrames = 0;
  bool loaded = false;

  uint32_t samples = 0;        // since the last reset, wrapping
  uint32_t engineFrames = 0;   // since the last engine reset
  uint32_t decoderFrames = 0;  // since the last decoder reset
  float best = 0;
  uint32_t bestDuration = 0;
  uint32_t bestStart = 0;
  float secondaryBest = 0;
  int32_t primaryHold = 0;
  int32_t secondaryHold = 0;
};

}  // namespace lumo::keyword
