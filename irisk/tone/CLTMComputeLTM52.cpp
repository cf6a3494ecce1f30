// The engine's life: the display model built once, the per-frame members, the scratch pool, and a
// frame's order of work.
#include "irisk/tone/CLTMComputeLTM52.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "irisk/tone/ltm_math.h"

namespace irisk {

namespace {

// The display of the display model: luminances 5 to 305 over the curve's range.
constexpr float kDisplayRange = 300.0f;
constexpr float kDisplayOffset = 5.0f;

constexpr float kIdentity3x3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

}  // namespace

CLTMComputeLTM52::CLTMComputeLTM52(const char*) {
  // Reset and initializePerFrameBuffers leave these two arrays alone, because
  // calculateLocalLuminance falls back on the previous frame's luma for a block without a peak.
  std::fill(std::begin(localDisplayLuminance), std::end(localDisplayLuminance), 0.0f);
  std::fill(std::begin(localPeakLuma), std::end(localPeakLuma), 0.0f);
  Init();
  initializePerFrameBuffers();
  std::memset(scratch, 0, sizeof scratch);
  std::memset(scratchInUse, 0, sizeof scratchInUse);
}

int CLTMComputeLTM52::Init() {
  calculateDisplayModel(kDisplayRange, kDisplayOffset, uniformLocalHistogram, displayModel);
  // Kept because the division below makes the model end at 1; calculateLocalLuminance multiplies
  // by it to get back to the unscaled response.
  displayModelScale = displayModel[kLtmLocalNodes - 1];
  for (float& node : displayModel) {
    node /= displayModelScale;
  }
  // The inverse on the same grid, found by walking the model forward once.
  unsigned j = 1;
  bool saturated = false;
  for (unsigned i = 0; i < kLtmLocalNodes; ++i) {
    const float y = localCurveInputs[i];
    if (saturated || y >= 1.0f) {
      saturated = true;
      inverseDisplayModel[i] = 1.0f;
      continue;
    }
    if (y <= displayModel[0]) {
      inverseDisplayModel[i] = 0.0f;
      continue;
    }
    // j never moves back, which needs localCurveInputs in ascending order. When the loop ends, y
    // lies above node j-1 and not above node j, so the divisor below is positive. For model values
    // 0.2 and 0.6 with inputs 0.10 and 0.14, y = 0.3 gives t = 0.25 and the result 0.11.
    while (j < kLtmLocalNodes - 1 && displayModel[j] < y) {
      ++j;
    }
    const float t = (y - displayModel[j - 1]) / (displayModel[j] - displayModel[j - 1]);
    const float a = localCurveInputs[j - 1];
    inverseDisplayModel[i] = a + t * (localCurveInputs[j] - a);
  }
  return 0;
}

// The display model from Init survives, but the scratch blocks are marked free, so pointers from
// Acquire or Take must not be used past this call.
void CLTMComputeLTM52::Reset() {
  initializePerFrameBuffers();
  std::memset(scratch, 0, sizeof scratch);
  std::memset(scratchInUse, 0, sizeof scratchInUse);
}

int CLTMComputeLTM52::initializePerFrameBuffers() {
  for (float* v : {thumbnailLuma0, sceneModel, uniformSceneModel, highlightSceneModel,
                   gainRangeWindow, midGreyWindow, globalAllocatedTone}) {
    std::fill(v, v + kLtmLocalNodes, 0.0f);
  }
  std::fill(std::begin(sceneKnees), std::end(sceneKnees), 0.0f);
  std::fill(std::begin(sceneKneeResponse), std::end(sceneKneeResponse), 0.0f);
  meanDisplayLuminance = 0.0f;
  meanPeakLuma = 0.0f;
  totalGain = 1.0f;
  totalGainClamped = 1.0f;
  hdrExposureLevel = 1.0f;
  hdrBlend = 1.0f;
  adaptationLevel = 100.0f;
  shadowLiftTarget = 0.0f;
  gammaBoost = 0.0f;
  std::fill(std::begin(smoothingKernel), std::end(smoothingKernel), 0.0f);
  std::memcpy(whitePointCcm, kIdentity3x3, sizeof whitePointCcm);
  return 0;
}

void CLTMComputeLTM52::Process(const sLtmComputeInput* input, const sLtmComputeMeta* meta,
                               sLtmComputeOutput* output) {
  initializePerFrameBuffers();
  calculateSpatialLTC(input, meta, output);
  calculateSpatialCCM(input, meta, output);
  if (meta->neutralTableEnable != 0) {
    std::fill(std::begin(output->neutralTable), std::end(output->neutralTable), 0.5f);
    // The flag is added to those already set; without the enable, this step leaves the output's
    // table unwritten.
    output->validFlags |= kLtmValidNeutralTable;
  }
  output->exposureIndex = input->exposureIndex;
}

float* CLTMComputeLTM52::Acquire(unsigned index, unsigned count) {
  if (scratchInUse[index] != 0) {
    return nullptr;
  }
  return Take(index, count);
}

// Claims the block without looking whether it is in use; Acquire is the checked way in. Only the
// first `count` floats are zeroed, at most kScratchFloats, and those after them may hold old
// values.
float* CLTMComputeLTM52::Take(unsigned index, unsigned count) {
  scratchInUse[index] = 1;
  std::fill(scratch[index], scratch[index] + std::min(count, kScratchFloats), 0.0f);
  return scratch[index];
}

void CLTMComputeLTM52::Release(unsigned index) { scratchInUse[index] = 0; }

bool CLTMComputeLTM52::ScratchFree() const {
  return std::all_of(std::begin(scratchInUse), std::end(scratchInUse),
                     [](uint8_t b) { return b == 0; });
}

void CLTMComputeLTM52::calculateDisplayModel(float range, float offset, const float* histogram,
                                             float* model) {
  std::fill(model, model + kLtmLocalNodes, 0.0f);
  const float step = range / 64.0f;
  for (unsigned i = 0; i < kLtmLocalBins; ++i) {
    // With range 300 and offset 5 a step is 4.6875, so bin 0 stands at 9.6875, the same luminance
    // as node 1.
    const float binLuminance = step * static_cast<float>(i + 1) + offset;
    for (unsigned j = 0; j < kLtmLocalNodes; ++j) {
      const float nodeLuminance = step * static_cast<float>(j) + offset;
      model[j] += histogram[i] * ltm::ContrastResponse(nodeLuminance, binLuminance);
    }
  }
  // Copied first, because the loop's first pass sets model[0] to 0 and would leave nothing to
  // subtract from the other nodes.
  const float base = model[0];
  for (unsigned j = 0; j < kLtmLocalNodes; ++j) {
    model[j] -= base;
  }
}

void CLTMComputeLTM52::calculateLocalLuminance(const sLtmComputeInput* input,
                                               const sLtmComputeMeta*) {
  float weightSum = 0.0f;
  float luminanceSum = 0.0f;
  float peakSum = 0.0f;
  for (unsigned b = 0; b < kLtmBlocks; ++b) {
    const float w = input->blockPeakLevel[b];
    const float v = input->blockPeakLuma[b];
    float level;
    if (w != 0.0f) {
      localPeakLuma[b] = v;
      // Level 0.5 with luma 0.25 gives 0.25 / 0.5 = 0.5; luma 0.8 would give 1.6 and is capped at
      // 1.
      level = std::max(v, std::min(1.0f, v / w));
    } else {
      // A block without a peak keeps last frame's luma.
      level = std::max(localPeakLuma[b], 0.0f);
    }
    localDisplayLuminance[b] = displayModelScale * ltm::GridValue65(displayModel, level);
    weightSum += w;
    luminanceSum += w * localDisplayLuminance[b];
    peakSum += w * localPeakLuma[b];
  }
  // When no block has weight, both means become 1 and the blend below still runs towards that
  // value.
  meanDisplayLuminance = weightSum != 0.0f ? luminanceSum / weightSum : 1.0f;
  meanPeakLuma = weightSum != 0.0f ? peakSum / weightSum : 1.0f;
  // Every block is pulled a third of the way to the frame's mean.
  for (unsigned b = 0; b < kLtmBlocks; ++b) {
    // The share of the mean is 0.3. The blended luma is what the next frame finds, so a block that
    // stays without a peak drifts: 0.2 with a steady mean of 0.6 becomes 0.32, then 0.404.
    localDisplayLuminance[b] = 0.7f * localDisplayLuminance[b] + 0.3f * meanDisplayLuminance;
    localPeakLuma[b] = 0.7f * localPeakLuma[b] + 0.3f * meanPeakLuma;
  }
}

}  // namespace irisk
