// The decision around the search: decoder skips, hold time, the secondary keyword, the sliding
// mean, and what a detection reports.

#include <gtest/gtest.h>

#include "lumo/keyword/tests/engine_runner.h"

namespace lumo {
namespace {

using keyword::sKeywordEvent;
using keyword::sKeywordState;

std::vector<int16_t> KeywordAt(std::initializer_list<double> seconds, double length = 6.0) {
  std::vector<int16_t> audio = Noise(length, 300, 4);
  for (double at : seconds) {
    ToneKeyword::Play(audio, static_cast<size_t>(at * kRate), 3000);
  }
  return audio;
}

void ExpectStartsNear(const std::vector<Detection>& found, std::initializer_list<double> seconds) {
  ASSERT_EQ(found.size(), seconds.size());
  size_t i = 0;
  for (double at : seconds) {
    EXPECT_NEAR(static_cast<double>(found[i++].sampleTime) / kRate, at, 0.04);
  }
}

TEST(LumoKeywordEngine, DecoderSkippingFramesStillFindsTheKeyword) {
  sim::KeywordModel model = ToneKeyword::Model();
  model.parameters.decoderSkip = 1;
  Engine engine(sim::BuildKeywordBlob(model));
  ASSERT_EQ(engine.status(), KALP_ST_OK);
  ExpectStartsNear(engine.Run(KeywordAt({2.0})), {2.0});
}

TEST(LumoKeywordEngine, HoldTimeSwallowsARepeatButNotALaterKeyword) {
  Engine engine(sim::BuildKeywordBlob(ToneKeyword::Model()));  // holds 1 s
  ExpectStartsNear(engine.Run(KeywordAt({1.0, 1.6, 3.5})), {1.0, 3.5});
}

TEST(LumoKeywordEngine, SecondaryKeywordTriggersWhereThePrimaryCannot) {
  sim::KeywordModel model = ToneKeyword::Model();
  model.parameters.primaryThreshold = 1000.0f;
  model.parameters.secondaryState = 2;  // the first two tones
  model.parameters.secondaryThreshold = 4.0f;
  Engine engine(sim::BuildKeywordBlob(model));
  // The secondary keeps no start, so only the count matters here.
  EXPECT_EQ(engine.Run(KeywordAt({2.0})).size(), 1u);
  model.parameters.secondaryState = 0;
  Engine primaryOnly(sim::BuildKeywordBlob(model));
  EXPECT_TRUE(primaryOnly.Run(KeywordAt({2.0})).empty());
}

TEST(LumoKeywordEngine, SlidingMeanKeepsTheKeywordAndItsTime) {
  sim::KeywordModel model = ToneKeyword::Model();
  model.parameters.normaliserEnabled = 1;
  model.normaliser = {.window = 101, .reserved = 0, .leak = 1.0f};
  model.work_length = 28672;  // room for a second of frames
  Engine engine(sim::BuildKeywordBlob(model));
  ASSERT_EQ(engine.status(), KALP_ST_OK);
  ExpectStartsNear(engine.Run(KeywordAt({2.5})), {2.5});
}

TEST(LumoKeywordEngine, ScoreAndEventTellTheDetection) {
  Engine engine(sim::BuildKeywordBlob(ToneKeyword::Model()));
  const std::vector<Detection> found = engine.Run(KeywordAt({2.0}, 3.0));
  ASSERT_EQ(found.size(), 1u);
  // In noise the best score is negative, given as its value x -1000.
  EXPECT_GT(engine.scores[40], 0u);
  const void* record = nullptr;
  uint32_t size = 0;
  OrvakLumoVoiceTriggerEngineNuvrel& e = engine.engine();
  EXPECT_EQ(e.GetEvent(OrvakLumoVoiceTriggerEngine::kTriggerEarly, 1, 2, 3, &record, &size),
            KALP_ST_BAD_ARGUMENT);
  ASSERT_EQ(e.GetEvent(OrvakLumoVoiceTriggerEngine::kTriggerFinal, found[0].timeStamp,
                       found[0].sampleTime, found[0].length, &record, &size),
            KALP_ST_OK);
  ASSERT_EQ(size, sizeof(sKeywordEvent));
  sKeywordEvent event;
  std::memcpy(&event, record, sizeof event);
  EXPECT_EQ(event.timeStamp, found[0].timeStamp);
  EXPECT_EQ(event.triggerLength, found[0].length);
  EXPECT_EQ(event.stateLength, 20u);
  sKeywordState state;
  std::memcpy(&state, event.state, sizeof state);
  EXPECT_EQ(state.samples, 3 * kRate);
  EXPECT_LT(state.keywordStart, state.keywordEnd);
  uint32_t small = 19;
  EXPECT_EQ(e.GetState(&state, &small), KALP_ST_BAD_ARGUMENT);
}

TEST(LumoKeywordEngine, ResetStartsTheTimeLineAgain) {
  Engine engine(sim::BuildKeywordBlob(ToneKeyword::Model()));
  engine.Run(Noise(1.0, 300, 5));
  ASSERT_EQ(engine.engine().Reset(), KALP_ST_OK);
  ExpectStartsNear(engine.Run(KeywordAt({1.5}, 3.0)), {1.5});
  sKeywordState state;
  uint32_t size = sizeof state;
  engine.engine().GetState(&state, &size);
  EXPECT_EQ(state.samples, 3 * kRate);
}

}  // namespace
}  // namespace lumo
