// The user's sound made into what a device's inputs take: 16-bit samples at the device's rate in
// its channels. Every failure is an Error of one line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/host/audio/wav_file.h"

namespace sim {

struct ConvertedSound {
  std::vector<int16_t> samples;      // frame after frame, `channels` samples each
  std::vector<std::string> changes;  // what was done to the sound, in words for the user; none
                                     // when it was taken as it stood
};

/// Resamples `sound` to `rate` with libsamplerate's best converter where its rate differs, makes
/// its samples 16-bit integers (8-bit ones widened, deeper and floating-point ones rounded, and
/// floating-point ones beyond full scale clipped), and makes its channels `channels` (1 or 2): mono
/// is duplicated, and more channels than wanted are mixed into one, which a stereo result carries
/// on both. Sound at the rate in 16 bits keeps its samples exactly.
ConvertedSound ConvertPcm(const PcmSound& sound, uint32_t rate, uint32_t channels);

}  // namespace sim
