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
  const std::vector<int16_t> audio = ToneKeyword::Decoys(60.0, 9);
  Engine engine(sim::BuildKeywordBlob(ToneKeyword::Model()));
  ASSERT_EQ(engine.status(), KALP_ST_OK);
  EXPECT_TRUE(engine.Run(audio).empty());
}

}  // namespace
}  // namespace lumo
