// Detection: feature frames through the normaliser, the splicer and the network, then a
// left-to-right keyword model against a filler state, in log probabilities.
//
// Each keyword state either stays (its self-loop) or is entered from the state before it; the
// path's start frame travels with it. Scores are kept relative to the filler path, so that the
// exit state's score is the log-likelihood ratio of "keyword ending now" over "no keyword". The
// decision compares that ratio per frame of the keyword with a threshold.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "lumo/dsp/vector.h"
#include "lumo/keyword/OrvakLumoVoiceTriggerEngineNuvrel.h"

namespace lumo {

using keyword::sNdeHandle;

namespace {

constexpr float kMostNegative = -3.4028235e38f;
constexpr float kNoScore = -1000000.0f;

void AddInto(float* sum, const float* values, uint32_t count) {
  dsp_scale_add_scaled(sum, 1, 1.0f, values, 1, 1.0f, sum, 1, count);
}

}  // namespace

void OrvakLumoVoiceTriggerEngineNuvrel::resetDecoder(sNdeHandle& h) {
  keyword::sDecoder& d = h.decoder;
  d.score[0] = 0.0f;
  d.start[0] = 0;
  for (uint32_t k = 1; k <= d.states + 1; ++k) {
    d.score[k] = kMostNegative;
    d.start[k] = 0;
  }
  d.keywordScore = d.secondaryScore = kMostNegative;
  d.keywordStart = d.secondaryStart = 0;
  d.frame = 0;
  d.countdown = 0;
  h.decoderFrames = 0;
  if (h.spliced) {
    h.splicer.reset();
  }
  h.network->resetStates();
}

void OrvakLumoVoiceTriggerEngineNuvrel::resetHandle(sNdeHandle& h) {
  keyword::sNormaliser& n = h.normaliser;
  if (n.enabled) {
    n.position = n.pending = n.inWindow = 0;
    std::memset(n.sum, 0, n.dimension * sizeof(float));
  }
  // The front end keeps the samples of its next frame: a reset restarts the count, not the audio.
  resetDecoder(h);
  h.samples = 0;
  h.engineFrames = 0;
  h.primaryHold = h.secondaryHold = 0;
  h.best = h.secondaryBest = kNoScore;
  h.bestStart = h.bestDuration = 0;
}

uint32_t OrvakLumoVoiceTriggerEngineNuvrel::feed(sNdeHandle& h, const int16_t* samples,
                                                 uint32_t count) {
  uint32_t frames = 0;
  if (count > UINT32_MAX - h.samples) {
    // The counter wraps within this chunk: the samples up to the wrap end the old time line, and
    // detection starts again from 0 with the rest.
    const uint32_t before = UINT32_MAX - h.samples + 1;
    if (h.frontEnd.process(samples, before)) {
      handleFrame(h, h.frontEnd.output());
      ++frames;
    }
    resetDecoder(h);
    recomputeNormaliserSum(h);
    h.samples = 0;
    h.engineFrames = 0;
    samples += before;
    count -= before;
  }
  h.samples += count;
  if (count != 0 && h.frontEnd.process(samples, count)) {
    handleFrame(h, h.frontEnd.output());
    ++frames;
  }
  return frames;
}

void OrvakLumoVoiceTriggerEngineNuvrel::recomputeNormaliserSum(sNdeHandle& h) {
  keyword::sNormaliser& n = h.normaliser;
  if (!n.enabled) {
    return;
  }
  std::memset(n.sum, 0, n.dimension * sizeof(float));
  for (uint32_t i = 1; i <= n.inWindow; ++i) {
    const uint32_t slot = (n.position + n.window - i % n.window) % n.window;
    AddInto(n.sum, n.ring + static_cast<size_t>(slot) * n.dimension, n.dimension);
  }
}

/// The frame less the window's mean, or null while the window still waits for its look-ahead.
const float* OrvakLumoVoiceTriggerEngineNuvrel::normalise(sNdeHandle& h, const float* features) {
  keyword::sNormaliser& n = h.normaliser;
  const uint32_t dim = n.dimension;
  std::memcpy(n.ring + static_cast<size_t>(n.position) * dim, features, dim * sizeof(float));
  n.position = (n.position + 1) % n.window;
  AddInto(n.sum, features, dim);
  ++n.pending;
  ++n.inWindow;
  if (n.pending != n.half + 1) {
    return nullptr;
  }
  const float* centre = n.ring + static_cast<size_t>((n.position + n.half) % n.window) * dim;
  const float count = static_cast<float>(n.inWindow);
  for (uint32_t i = 0; i < dim; ++i) {
    n.output[i] = centre[i] - n.sum[i] / count;
  }
  if (n.inWindow == n.window) {
    if (n.leak < 1.0f) {
      dsp_scale_add_scaled(n.sum, 1, 1.0f, n.output, 1, (1.0f - n.leak) * count, n.sum, 1, dim);
    }
    dsp_scale_add_scaled(n.sum, 1, 1.0f, n.ring + static_cast<size_t>(n.position) * dim, 1, -1.0f,
                         n.sum, 1, dim);
    --n.inWindow;
  }
  --n.pending;
  return n.output;
}

void OrvakLumoVoiceTriggerEngineNuvrel::handleFrame(sNdeHandle& h, const float* features) {
  if (h.normaliser.enabled) {
    features = normalise(h, features);
    if (features == nullptr) {
      return;
    }
  }
  bool ready = true;
  const float* input = features;
  if (h.spliced) {
    h.splicer.push(features);
    ready = h.splicer.gather(h.input);
    input = h.input;
  }
  keyword::sDecoder& d = h.decoder;
  if (ready) {
    if (d.countdown == 0) {
      d.countdown = h.parameters.decoderSkip;
      if (d.frame != 0) {
        d.frame += h.parameters.decoderSkip;
      }
      h.network->forward(input, h.output);
      decoderStep(h);
      d.frame += 1;
    } else {
      --d.countdown;
    }
  }
  ++h.engineFrames;
  ++h.decoderFrames;
  updateBest(h);
}

void OrvakLumoVoiceTriggerEngineNuvrel::decoderStep(sNdeHandle& h) {
  keyword::sDecoder& d = h.decoder;
  const float* out = h.output;
  const uint32_t n = d.states;
  float filler;
  if (d.hasFiller) {
    filler = out[d.fillerIndex];
  } else {
    filler = out[0];
    for (uint32_t i = 1; i < h.network->outputSize(); ++i) {
      filler = std::max(filler, out[i]);
    }
  }
  for (uint32_t k = n; k >= 1; --k) {
    const float stay = d.score[k] + d.stay[k];
    const float enter = d.score[k - 1] + d.leave[k - 1];
    if (stay > enter) {
      d.score[k] = stay;
    } else {
      d.score[k] = enter;
      d.start[k] = d.start[k - 1];
    }
  }
  for (uint32_t k = 1; k <= n; ++k) {
    d.score[k] += out[d.outputIndex[k]];
  }
  d.start[0] = d.frame + 1;
  d.score[0] = filler + d.score[0] + d.stay[0];
  d.start[n + 1] = d.start[n];
  d.score[n + 1] = d.score[n] + d.leave[n];
  const float reference = d.score[0] + d.leave[0];
  for (uint32_t k = 0; k <= n + 1; ++k) {
    d.score[k] -= reference;
  }
  const float steps = static_cast<float>(h.parameters.decoderSkip + 1);
  d.keywordScore = d.score[n + 1] * steps;
  d.keywordStart = d.start[n + 1];
  const uint32_t secondary = h.parameters.secondaryState;
  if (secondary != 0) {
    d.secondaryScore = d.score[secondary] * steps;
    d.secondaryStart = d.start[secondary];
  }
}

void OrvakLumoVoiceTriggerEngineNuvrel::updateBest(sNdeHandle& h) {
  const keyword::sDecoder& d = h.decoder;
  if (d.frame != d.keywordStart) {
    const float average =
        d.keywordScore / static_cast<float>(static_cast<int32_t>(d.frame - d.keywordStart));
    if (average > h.best) {
      h.best = average;
      h.bestDuration = d.frame - d.keywordStart;
      const int64_t late =
          std::max<int64_t>(0, int64_t{h.decoderFrames} - d.frame + h.parameters.latencyFrames);
      h.bestStart = static_cast<uint32_t>(h.engineFrames - late);
    }
  }
  if (h.parameters.secondaryState != 0 && d.frame != d.secondaryStart) {
    const float average =
        d.secondaryScore / static_cast<float>(static_cast<int32_t>(d.frame - d.secondaryStart));
    h.secondaryBest = std::max(h.secondaryBest, average);
  }
}

/// The trigger bits for a call that made `frames` feature frames.
uint32_t OrvakLumoVoiceTriggerEngineNuvrel::decide(sNdeHandle& h, uint32_t frames) {
  uint32_t triggers = 0;
  const int32_t made = static_cast<int32_t>(frames);
  if (h.best > h.primaryThreshold) {
    triggers |= h.primaryHold < 1 ? 1 : 0;
    h.primaryHold = h.holdFrames;
    h.bestStart = h.bestDuration = 0;
    h.best = h.secondaryBest = kNoScore;
  } else if (h.primaryHold >= 1) {
    h.primaryHold -= made;
  }
  if (h.primaryHold <= 0 && h.secondaryBest > h.secondaryThreshold) {
    triggers |= h.secondaryHold <= 0 ? 2 : 0;
    h.secondaryHold = h.holdFrames;
    h.secondaryBest = kNoScore;
  } else if (h.secondaryHold >= 1) {
    h.secondaryHold -= made;
  }
  return triggers;
}

}  // namespace lumo
