/*
 * Converts a sound to 16-bit samples at a wanted rate and channel count, and lists in words what
 * was changed. Sound that is already 16-bit at that rate, and mono or in the wanted channels, is
 * copied without touching its values. Anything else becomes floating-point fractions of full
 * scale, with its channels settled on the way, is resampled if the rate differs, and is turned
 * into integers last.
 */
#include "sim/host/audio/pcm_convert.h"

#include <fmt/format.h>
#include <samplerate.h>

#include <cmath>
#include <cstring>

#include "sim/core/error.h"

namespace sim {
namespace {

/// A little-endian sample of `bytes` bytes, as a fraction of full scale.
float SampleAt(const uint8_t* at, uint32_t bytes, SampleKind kind) {
  if (kind == SampleKind::kUnsigned) {
    // Unsigned samples have their zero at 128: 0 gives -1.0 and 255 gives 127/128. Only one byte
    // is read, whatever `bytes` says.
    return static_cast<float>((at[0] - 128) / 128.0);
  }
  if (kind == SampleKind::kFloat) {
    if (bytes == sizeof(double)) {
      double value;
      // Copied, not cast, since a sample in the byte buffer need not be aligned.
      std::memcpy(&value, at, sizeof value);
      return static_cast<float>(value);
    }
    float value;
    std::memcpy(&value, at, sizeof value);
    return value;
  }
  uint32_t word = 0;
  for (uint32_t i = 0; i < bytes; ++i) {
    // Packs the sample into the top bytes, so that its sign bit lands in bit 31 and one divisor
    // serves all widths. Three bytes are shifted by 8, 16 and 24, so 00 00 80 becomes 0x80000000,
    // which is -1.0. `bytes` must not be above 4, or the shift wraps.
    word |= uint32_t{at[i]} << (8 * (i + 4 - bytes));
  }
  // The division is done in double, so a 32-bit sample is rounded only once, on the way to float.
  return static_cast<float>(static_cast<double>(static_cast<int32_t>(word)) / 2147483648.0);
}

/// What was done to the sound's samples to make them 16-bit integers, or nothing.
std::string SampleWords(const PcmSound& sound) {
  const uint32_t bits = 8 * sound.sample_bytes;
  switch (sound.kind) {
    case SampleKind::kUnsigned:
      return fmt::format("{}-bit samples widened to 16 bits", bits);
    case SampleKind::kFloat:
      return fmt::format("{}-bit floating-point samples rounded to 16 bits", bits);
    case SampleKind::kSigned:
      break;
  }
  // An empty text tells ConvertPcm that there is no change to list.
  return sound.sample_bytes == 2 ? "" : fmt::format("{}-bit samples rounded to 16 bits", bits);
}

/// The sound's frames as fractions, already in `channels` channels.
std::vector<float> Fractions(const PcmSound& sound, uint32_t channels) {
  const size_t frames = sound.frames();
  std::vector<float> out(frames * channels);
  for (size_t frame = 0; frame < frames; ++frame) {
    const uint8_t* at = sound.bytes.data() + frame * sound.frame_bytes();
    if (sound.channels == channels) {
      for (uint32_t c = 0; c < channels; ++c) {
        out[frame * channels + c] =
            SampleAt(at + c * sound.sample_bytes, sound.sample_bytes, sound.kind);
      }
      continue;
    }
    double sum = 0;
    for (uint32_t c = 0; c < sound.channels; ++c) {
      sum += SampleAt(at + c * sound.sample_bytes, sound.sample_bytes, sound.kind);
    }
    // The mean, unlike the sum, cannot leave full scale when the channels are within it: 0.5, 0.1
    // and -0.3 give 0.1. For mono it is the sample itself, so this path also does the duplication.
    const auto mixed = static_cast<float>(sum / sound.channels);
    for (uint32_t c = 0; c < channels; ++c) {
      out[frame * channels + c] = mixed;
    }
  }
  return out;
}

std::vector<float> Resample(const std::vector<float>& in, uint32_t channels, double ratio) {
  const long frames = static_cast<long>(in.size() / channels);
  // The 16 spare frames are room for rounding in the length; one second at 44100 Hz going to 48000
  // Hz gets about 48016.
  std::vector<float> out((static_cast<size_t>(std::ceil(frames * ratio)) + 16) * channels);
  SRC_DATA data{};
  data.data_in = in.data();
  data.input_frames = frames;
  data.data_out = out.data();
  data.output_frames = static_cast<long>(out.size() / channels);
  data.src_ratio = ratio;
  data.end_of_input = 1;
  if (const int error = src_simple(&data, SRC_SINC_BEST_QUALITY, static_cast<int>(channels));
      error != 0) {
    Fail("cannot resample the sound: {}", src_strerror(error));
  }
  // Cuts off the unused room, which would otherwise play as silence at the end.
  out.resize(static_cast<size_t>(data.output_frames_gen) * channels);
  return out;
}

std::string ChannelWords(uint32_t channels) {
  return channels == 1 ? "mono" : channels == 2 ? "stereo" : fmt::format("{} channels", channels);
}

}  // namespace

ConvertedSound ConvertPcm(const PcmSound& sound, uint32_t rate, uint32_t channels) {
  // Both are divisors further down, in the mean of the channels and in the resampling ratio.
  if (sound.channels == 0 || sound.frames_per_second == 0) {
    Fail("the sound has no channels or no rate");
  }
  ConvertedSound converted;
  // Stereo wanted as mono does not qualify even at the right rate, since mixing has to compute new
  // values.
  if (sound.frames_per_second == rate && sound.kind == SampleKind::kSigned &&
      sound.sample_bytes == 2 && (sound.channels == channels || sound.channels == 1)) {
    // Exactly as it stands, or duplicated.
    const size_t frames = sound.frames();
    converted.samples.resize(frames * channels);
    for (size_t frame = 0; frame < frames; ++frame) {
      for (uint32_t c = 0; c < channels; ++c) {
        const uint32_t from = sound.channels == 1 ? 0 : c;
        // For stereo, channel 1 of frame 3 is at byte (3 * 2 + 1) * 2 = 14.
        std::memcpy(&converted.samples[frame * channels + c],
                    sound.bytes.data() + (frame * sound.channels + from) * 2, 2);
      }
    }
  } else {
    std::vector<float> fractions = Fractions(sound, channels);
    if (sound.frames_per_second != rate) {
      fractions =
          Resample(fractions, channels, static_cast<double>(rate) / sound.frames_per_second);
      converted.changes.push_back(
          fmt::format("resampled from {} Hz to {} Hz", sound.frames_per_second, rate));
    }
    if (const std::string words = SampleWords(sound); !words.empty()) {
      converted.changes.push_back(words);
    }
    size_t clipped = 0;
    for (const float value : fractions) {
      // From 32767.5 up a value would round to 32768, one more than 16 bits hold, while -1.0 is
      // exactly -32768 and fits. Integer sound can be counted here too, because the resampling
      // filter may overshoot full scale.
      clipped += value >= 32767.5f / 32768 || value < -1.0f;
    }
    if (clipped != 0) {
      converted.changes.push_back(fmt::format("{} samples clipped", clipped));
    }
    converted.samples.resize(fractions.size());
    // The library limits values beyond the range to the largest or smallest sample and does not
    // let them wrap.
    src_float_to_short_array(fractions.data(), converted.samples.data(),
                             static_cast<int>(fractions.size()));
  }
  if (sound.channels > channels) {
    converted.changes.push_back(fmt::format("{} mixed into one{}", ChannelWords(sound.channels),
                                            channels == 1 ? "" : ", the same on both channels"));
  } else if (sound.channels < channels) {
    // With `channels` 1 or 2 and at least one channel in the sound, fewer can only mean mono to
    // stereo.
    converted.changes.push_back("mono copied to both channels");
  }
  return converted;
}

}  // namespace sim
