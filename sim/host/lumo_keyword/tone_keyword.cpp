#include "sim/host/lumo_keyword/tone_keyword.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace sim {
namespace {

using namespace lumo::keyword;

// The network's constants, chosen by hand. A tone's channel stands some 10 (natural log of
// power) above its neighbours at the keyword's level in the test noise, and noise alone within
// about 1 of them.
constexpr float kContrastGain = 3.0f;
constexpr float kContrastThreshold = 3.0f;
constexpr float kPresentScore = 6.0f;   // a state's log-likelihood over background, tone present
constexpr float kAbsentScore = -80.0f;  // and absent
constexpr float kThreshold = 4.5f;      // mean log-likelihood ratio per frame of the keyword
constexpr uint32_t kMemoryFrames = 20;  // how long a tone stays fresh
constexpr float kFreshGain = 10.0f;

double Mel(double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); }
double Hz(double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); }

}  // namespace

double ToneKeyword::ChannelCentre(uint32_t channel) {
  const double high = Mel(kSampleRate / 2.0);
  return Hz((channel + 1) * high / (kChannels + 1));
}

KeywordModel ToneKeyword::Model() {
  KeywordModel model;
  sModelParameters& p = model.parameters;
  p.sampleRate = kSampleRate;
  p.keywordModel = 1;
  p.fillerModel = 0;
  p.fillerSeconds = 1;
  p.primaryThreshold = kThreshold;
  p.holdSeconds = 1.0f;

  model.front_end.channels = kChannels;
  model.front_end.highHz = -1.0f;
  model.front_end.logFilterbank = 1;
  // Channels in their own order: the flag would move channel 0 to the end.
  model.front_end.addC0 = 0;
  model.front_end.usePower = 1;

  const uint32_t tones = kToneChannels.size();
  std::vector<float> contrast(tones * kChannels, 0.0f), offsets(tones);
  for (uint32_t k = 0; k < tones; ++k) {
    const uint32_t c = kToneChannels[k];
    contrast[k * kChannels + c] = kContrastGain;
    contrast[k * kChannels + c - 2] = -kContrastGain / 2;
    contrast[k * kChannels + c + 2] = -kContrastGain / 2;
    offsets[k] = -kContrastGain * kContrastThreshold;
  }
  // A tone counts only in its first frames: the detector's value now, less its value a little
  // longer than a tone ago. A long tone then cannot stand in for the whole keyword.
  const uint32_t history = kMemoryFrames + 1;
  std::vector<float> fresh(tones * tones * history, 0.0f), freshOffsets(tones, -kFreshGain / 2);
  for (uint32_t k = 0; k < tones; ++k) {
    fresh[k * tones * history + kMemoryFrames * tones + k] = kFreshGain;
    fresh[k * tones * history + k] = -kFreshGain;
  }
  // Background first, then one output per tone.
  std::vector<float> scores((tones + 1) * tones, 0.0f), bias(tones + 1, 0.0f);
  for (uint32_t k = 0; k < tones; ++k) {
    scores[(k + 1) * tones + k] = kPresentScore - kAbsentScore;
    bias[k + 1] = kAbsentScore;
  }
  model.input_size = kChannels;
  model.output_size = tones + 1;
  model.text = "rising tones";
  model.layers = {
      {kAffineSigmoid, tones, AffineParameters(contrast, offsets)},
      {kSplice, tones * history, SpliceParameters(0, 0)},
      {kAffineSigmoid, tones, AffineParameters(fresh, freshOffsets)},
      {kAffine, tones + 1, AffineParameters(scores, bias)},
      {kLogSoftmax, tones + 1, {}},
  };
  const float toneFrames = static_cast<float>(kToneSeconds * 100);
  model.decoder_models = {{{0, 100.0f}}, {{1, toneFrames}, {2, toneFrames}, {3, toneFrames}}};
  return model;
}

void ToneKeyword::PlayTone(std::vector<int16_t>& audio, size_t start, size_t length, double hz,
                           double amplitude) {
  const size_t ramp = kSampleRate / 100;
  for (size_t i = 0; i < length && start + i < audio.size(); ++i) {
    const double envelope = std::min({1.0, double(i) / ramp, double(length - i) / ramp});
    const double value =
        audio[start + i] + amplitude * envelope * std::sin(2 * M_PI * hz * i / kSampleRate);
    audio[start + i] = static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
  }
}

std::vector<int16_t> ToneKeyword::Noise(double seconds, double rms, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, rms);
  std::vector<int16_t> audio(static_cast<size_t>(seconds * kSampleRate));
  for (int16_t& sample : audio) {
    sample = static_cast<int16_t>(std::clamp(noise(random), -32768.0, 32767.0));
  }
  return audio;
}

void ToneKeyword::Play(std::vector<int16_t>& audio, size_t start, double amplitude) {
  const size_t length = static_cast<size_t>(kToneSeconds * kSampleRate);
  for (size_t k = 0; k < kToneChannels.size(); ++k) {
    PlayTone(audio, start + k * length, length, ChannelCentre(kToneChannels[k]), amplitude);
  }
}

std::vector<int16_t> ToneKeyword::Decoys(double seconds, uint32_t seed) {
  std::vector<int16_t> audio = Noise(seconds, 300, seed);
  const size_t tone = static_cast<size_t>(kToneSeconds * kSampleRate);
  const size_t whole = static_cast<size_t>(seconds);
  for (size_t second = 1; second + 2 < whole; second += 3) {
    const size_t at = second * kSampleRate;
    switch (second % 4) {
      case 0:  // the keyword's tones falling instead of rising
        for (size_t k = 0; k < 3; ++k) {
          PlayTone(audio, at + k * tone, tone, ChannelCentre(kToneChannels[2 - k]), 3000);
        }
        break;
      case 1:  // the first two tones only
        for (size_t k = 0; k < 2; ++k) {
          PlayTone(audio, at + k * tone, tone, ChannelCentre(kToneChannels[k]), 3000);
        }
        break;
      case 2:  // rising tones in other channels
        for (size_t k = 0; k < 3; ++k) {
          PlayTone(audio, at + k * tone, tone, ChannelCentre(2 + 6 * k + 1), 3000);
        }
        break;
      default:  // a loud burst of noise and a long tone
        for (size_t i = 0; i < kSampleRate / 4; ++i) {
          audio[at + i] = static_cast<int16_t>(std::clamp(audio[at + i] * 20.0, -32768.0, 32767.0));
        }
        PlayTone(audio, at + kSampleRate / 2, kSampleRate, ChannelCentre(kToneChannels[1]), 5000);
        break;
    }
  }
  return audio;
}

}  // namespace sim
