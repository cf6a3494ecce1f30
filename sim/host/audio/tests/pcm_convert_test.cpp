#include "sim/host/audio/pcm_convert.h"

#include <gmock/gmock.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>

#include "sim/core/error.h"

namespace sim {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

/// Little-endian samples of `bytes` bytes, frame after frame.
PcmSound Sound(uint32_t rate, uint32_t channels, uint32_t bytes,
               const std::vector<int64_t>& values) {
  PcmSound sound{rate, channels, bytes, {}};
  for (const int64_t value : values) {
    for (uint32_t i = 0; i < bytes; ++i) {
      sound.bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
    }
  }
  return sound;
}

std::vector<int64_t> Tone(double hertz, uint32_t rate, size_t frames, double amplitude) {
  std::vector<int64_t> values(frames);
  for (size_t i = 0; i < frames; ++i) {
    values[i] = std::lround(amplitude * std::sin(2 * std::numbers::pi * hertz * i / rate));
  }
  return values;
}

/// Of one channel of the samples, away from both ends: the amplitude of its best fit by a tone
/// of `hertz`, and what is left over beside that fit (root mean square).
std::pair<double, double> FitTone(const std::vector<int16_t>& samples, uint32_t channels,
                                  uint32_t channel, uint32_t rate, double hertz) {
  const size_t frames = samples.size() / channels;
  const size_t first = frames / 10;
  const size_t last = frames - frames / 10;
  double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
  for (size_t i = first; i < last; ++i) {
    const double phase = 2 * std::numbers::pi * hertz * i / rate;
    const double s = std::sin(phase), c = std::cos(phase), y = samples[i * channels + channel];
    ss += s * s, sc += s * c, cc += c * c, ys += y * s, yc += y * c;
  }
  const double determinant = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / determinant;
  const double b = (yc * ss - ys * sc) / determinant;
  double residual = 0;
  for (size_t i = first; i < last; ++i) {
    const double phase = 2 * std::numbers::pi * hertz * i / rate;
    const double e = samples[i * channels + channel] - a * std::sin(phase) - b * std::cos(phase);
    residual += e * e;
  }
  return {std::hypot(a, b), std::sqrt(residual / static_cast<double>(last - first))};
}

TEST(PcmConvert, SoundAtTheRateIn16BitsKeepsItsSamplesExactly) {
  const PcmSound stereo = Sound(16000, 2, 2, {1, -2, 32767, -32768, 7, 8});
  const ConvertedSound same = ConvertPcm(stereo, 16000, 2);
  EXPECT_THAT(same.samples, ElementsAre(1, -2, 32767, -32768, 7, 8));
  EXPECT_THAT(same.changes, IsEmpty());

  const ConvertedSound doubled = ConvertPcm(Sound(16000, 1, 2, {5, -9}), 16000, 2);
  EXPECT_THAT(doubled.samples, ElementsAre(5, 5, -9, -9));
  EXPECT_THAT(doubled.changes, ElementsAre("mono copied to both channels"));
}

// The tone is kept, at its amplitude and with little else beside it, on both channels.
TEST(PcmConvert, A48kHzToneComesOutAt16kHzAsItWas) {
  const size_t frames = 48000;
  const ConvertedSound out =
      ConvertPcm(Sound(48000, 1, 2, Tone(1000, 48000, frames, 10000)), 16000, 2);
  EXPECT_NEAR(static_cast<double>(out.samples.size() / 2), frames / 3.0, 2);
  EXPECT_THAT(out.changes,
              ElementsAre("resampled from 48000 Hz to 16000 Hz", "mono copied to both channels"));
  for (uint32_t channel = 0; channel < 2; ++channel) {
    const auto [amplitude, residual] = FitTone(out.samples, 2, channel, 16000, 1000);
    EXPECT_NEAR(amplitude, 10000, 10) << channel;
    EXPECT_LT(residual, 2) << channel;  // little more than the rounding to whole samples
  }
}

// A tone above the new rate's half is taken away, not folded down to 6 kHz as plain decimation
// would.
TEST(PcmConvert, WhatLiesAboveTheNewHalfRateIsFilteredOut) {
  const ConvertedSound out =
      ConvertPcm(Sound(48000, 2, 2,
                       [] {
                         std::vector<int64_t> stereo;
                         for (const int64_t v : Tone(10000, 48000, 48000, 10000)) {
                           stereo.insert(stereo.end(), {v, v});
                         }
                         return stereo;
                       }()),
                 16000, 2);
  EXPECT_LT(FitTone(out.samples, 2, 0, 16000, 6000).first, 10);
  EXPECT_LT(FitTone(out.samples, 2, 0, 16000, 6000).second, 10);
}

TEST(PcmConvert, A44kHzStereoFileKeepsItsChannelsApart) {
  std::vector<int64_t> stereo;
  const std::vector<int64_t> left = Tone(500, 44100, 44100, 8000);
  const std::vector<int64_t> right = Tone(1500, 44100, 44100, 4000);
  for (size_t i = 0; i < left.size(); ++i) {
    stereo.insert(stereo.end(), {left[i], right[i]});
  }
  const ConvertedSound out = ConvertPcm(Sound(44100, 2, 2, stereo), 16000, 2);
  EXPECT_NEAR(FitTone(out.samples, 2, 0, 16000, 500).first, 8000, 10);
  EXPECT_NEAR(FitTone(out.samples, 2, 1, 16000, 1500).first, 4000, 10);
  EXPECT_LT(FitTone(out.samples, 2, 0, 16000, 1500).first, 5);
}

TEST(PcmConvert, DeeperSamplesAreRoundedAndMoreChannelsMixed) {
  // 24-bit: 0x123456 is 0x1234 and a little under a half; 0x1234c0 a little over.
  const ConvertedSound deep = ConvertPcm(Sound(16000, 2, 3, {0x123456, 0x1234c0}), 16000, 2);
  EXPECT_THAT(deep.samples, ElementsAre(0x1234, 0x1235));
  EXPECT_THAT(deep.changes, ElementsAre("24-bit samples rounded to 16 bits"));
  // Three channels: their mean, on both.
  const ConvertedSound mixed = ConvertPcm(Sound(16000, 3, 2, {300, 600, 900}), 16000, 2);
  EXPECT_THAT(mixed.samples, ElementsAre(600, 600));
  EXPECT_THAT(mixed.changes,
              ElementsAre(HasSubstr("3 channels mixed into one, the same on both channels")));
}

// 8-bit WAV samples lie around 128; floating-point ones have full scale at 1 and may pass it.
TEST(PcmConvert, UnsignedAndFloatingPointSamplesBecomeSixteenBitIntegers) {
  PcmSound unsigned_bytes = Sound(16000, 1, 1, {0, 128, 192, 255});
  unsigned_bytes.kind = SampleKind::kUnsigned;
  const ConvertedSound bytes = ConvertPcm(unsigned_bytes, 16000, 1);
  EXPECT_THAT(bytes.samples, ElementsAre(-32768, 0, 16384, 32512));
  EXPECT_THAT(bytes.changes, ElementsAre("8-bit samples widened to 16 bits"));

  PcmSound floats{16000, 1, 4, {}, SampleKind::kFloat};
  for (const float value : {0.5f, -0.25f, 1.5f}) {
    const auto* at = reinterpret_cast<const uint8_t*>(&value);
    floats.bytes.insert(floats.bytes.end(), at, at + sizeof value);
  }
  const ConvertedSound single = ConvertPcm(floats, 16000, 1);
  EXPECT_THAT(single.samples, ElementsAre(16384, -8192, 32767));
  EXPECT_THAT(single.changes,
              ElementsAre("32-bit floating-point samples rounded to 16 bits", "1 samples clipped"));
}

// A floating-point file as libsndfile writes it: refused where samples must pass as they stand,
// read where they are converted.
TEST(WavFile, FloatingPointFilesAreReadOnlyForConversion) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("wav_float_" + std::to_string(::getpid()) + ".wav"))
                               .string();
  SF_INFO info{.frames = 0,
               .samplerate = 44100,
               .channels = 2,
               .format = SF_FORMAT_WAV | SF_FORMAT_DOUBLE,
               .sections = 0,
               .seekable = 0};
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  const double frames[] = {0.25, -0.5, 0.75, -1.0};
  ASSERT_EQ(sf_writef_double(file, frames, 2), 2);
  sf_close(file);
  EXPECT_THROW(ReadWav(path), Error);
  const PcmSound sound = ReadWav(path, WavSamples::kAny);
  std::filesystem::remove(path);
  EXPECT_EQ(sound.kind, SampleKind::kFloat);
  EXPECT_EQ(sound.sample_bytes, 8u);
  EXPECT_EQ(sound.channels, 2u);
  ASSERT_EQ(sound.bytes.size(), sizeof frames);
  EXPECT_EQ(std::memcmp(sound.bytes.data(), frames, sizeof frames), 0);
}

}  // namespace
}  // namespace sim
