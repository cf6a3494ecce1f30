// Our own keyword: three tones rising in pitch, each 150 ms, with a model that finds them through
// lumo's real front end, network and search. The tones sit at the centres of three filterbank
// channels; the network scores each channel's energy against its neighbours two channels away,
// so that broadband noise, other tones and the tones out of order score as background.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/host/lumo_keyword/model_blob.h"

namespace sim {

struct ToneKeyword {
  static constexpr uint32_t kSampleRate = 16000;
  static constexpr uint32_t kChannels = 24;
  static constexpr std::array<uint32_t, 3> kToneChannels = {5, 10, 15};
  static constexpr double kToneSeconds = 0.15;

  /// The centre frequency of a filterbank channel of the model, in Hz.
  static double ChannelCentre(uint32_t channel);
  static KeywordModel Model();
  /// Adds the keyword at `start` samples, each tone at `amplitude` with 10 ms ramps.
  static void Play(std::vector<int16_t>& audio, size_t start, double amplitude);
  /// Adds a tone of one channel's centre frequency.
  static void PlayTone(std::vector<int16_t>& audio, size_t start, size_t length, double hz,
                       double amplitude);
  /// Gaussian noise of the given RMS, the same for the same seed.
  static std::vector<int16_t> Noise(double seconds, double rms, uint32_t seed);
  /// Noise with, every three seconds, a sound that is not the keyword: its tones falling, only
  /// two of them, rising tones in other channels, or a loud burst and one long tone.
  static std::vector<int16_t> Decoys(double seconds, uint32_t seed);
  static size_t LengthInSamples() {
    return static_cast<size_t>(kToneSeconds * kSampleRate) * kToneChannels.size();
  }
};

}  // namespace sim
