// Our tone keyword, built by the host's blob builder, through the whole engine: found once and at
// its time in noise, and never in a minute of noise and other sounds.

#include <gtest/gtest.h>

#include "lumo/keyword/tests/engine_runner.h"

namespace lumo {
namespace {

TEST(LumoKeyword, ToneKeywordInNoiseIsFoundOnceAtItsStart) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::vector<int16_t> audio = Noise(6.0, 300, seed);
    const size_t start = static_cast<size_t>((2.0 + 0.37 * seed) * kRate);
    ToneKeyword::Play(audio, start, 3000);
    Engine engine(sim::BuildKeywordBlob(ToneKeyword::Model()));
    ASSERT_EQ(engine.status(), KALP_ST_OK);
    const std::vector<Detection> found = engine.Run(audio);
    ASSERT_EQ(found.size(), 1u) << "seed " << seed;
    // A frame reaches 25 ms ahead of its start, and the search counts whole frames.
    EXPECT_NEAR(static_cast<double>(found[0].sampleTime), static_cast<double>(start), 0.04 * kRate);
    EXPECT_NEAR(static_cast<double>(found[0].timeStamp),
                static_cast<double>(found[0].sampleTime) * 1e6 / kRate, 1.0);
    EXPECT_GE(found[0].length, ToneKeyword::LengthInSamples() * 2 / 3);
    EXPECT_LE(found[0].length, ToneKeyword::LengthInSamples() + kRate / 5);
  }
}

TEST(LumoKeyword, AMinuteOfNoiseAndOtherSoundsGivesNothing) {
  std::vector<int16_t> audio = Noise(60.0, 300, 9);
  const size_t tone = static_cast<size_t>(ToneKeyword::kToneSeconds * kRate);
  const auto centre = [](uint32_t channel) { return ToneKeyword::ChannelCentre(channel); };
  const auto& channels = ToneKeyword::kToneChannels;
  for (size_t second = 1; second + 2 < 60; second += 3) {
    const size_t at = second * kRate;
    switch (second % 4) {
      case 0:  // the keyword's tones falling instead of rising
        for (size_t k = 0; k < 3; ++k) {
          ToneKeyword::PlayTone(audio, at + k * tone, tone, centre(channels[2 - k]), 3000);
        }
        break;
      case 1:  // the first two tones only
        for (size_t k = 0; k < 2; ++k) {
          ToneKeyword::PlayTone(audio, at + k * tone, tone, centre(channels[k]), 3000);
        }
        break;
      case 2:  // rising tones in other channels
        for (size_t k = 0; k < 3; ++k) {
          ToneKeyword::PlayTone(audio, at + k * tone, tone, centre(2 + 6 * k + 1), 3000);
        }
        break;
      default:  // a loud burst of noise and a long tone
        for (size_t i = 0; i < kRate / 4; ++i) {
          audio[at + i] = static_cast<int16_t>(std::clamp(audio[at + i] * 20.0, -32768.0, 32767.0));
        }
        ToneKeyword::PlayTone(audio, at + kRate / 2, kRate, centre(channels[1]), 5000);
        break;
    }
  }
  Engine engine(sim::BuildKeywordBlob(ToneKeyword::Model()));
  ASSERT_EQ(engine.status(), KALP_ST_OK);
  EXPECT_TRUE(engine.Run(audio).empty());
}

}  // namespace
}  // namespace lumo
