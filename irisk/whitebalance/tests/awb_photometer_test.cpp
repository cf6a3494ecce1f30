// The photometer assist: the tuning each board gets, the three weights from the samples held, the
// curves' ends, and the chroma filter's weight.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "irisk/whitebalance/CAWBAFEPhotometerAssist.h"

namespace irisk {
namespace {

TEST(AWBPhotometer, EachBoardGetsItsTuningAndUnknownBoardsNone) {
  const struct {
    uint32_t board;
    uint32_t type;
    const sPhotometerTuningParams* tuning;
  } cases[] = {{172, 4, &photometerTuningParamsMabrelOrangeMask},
               {175, 4, &photometerTuningParamsMabrelOrangeMask},
               {174, 1, &photometerTuningParamsTovask},
               {194, 2, &photometerTuningParamsDefault},
               {196, 2, &photometerTuningParamsDefault},
               {80, 3, &photometerTuningParamsMabrelVq2x},
               {83, 3, &photometerTuningParamsMabrelVq2x},
               {0, 0, &photometerTuningParamsDefault},
               {197, 0, &photometerTuningParamsDefault}};
  for (const auto& c : cases) {
    const CAWBAFEPhotometerAssist a(c.board);
    EXPECT_EQ(a.boardType, c.type) << c.board;
    EXPECT_EQ(a.tuning, c.tuning) << c.board;
  }
  // Without a photometer every call gives nothing.
  const CAWBAFEPhotometerAssist none(197);
  sPhotometerAWBMetadata m{};
  m.detectionWeight = m.stabilityWeight = m.changeWeight = 0.7f;
  m.sampleB[0] = 0.5f;
  EXPECT_EQ(none.updatePhotometerDetectionOutput(&m), 0.0f);
  EXPECT_EQ(m.detectionWeight + m.stabilityWeight + m.changeWeight, 0.0f);
  EXPECT_EQ(m.sampleCount, 0);
}

TEST(AWBPhotometer, CurvesHoldTheirEndsAndInterpolateBetween) {
  const sPhotometerTuningTable& t = photometerTuningParamsDefault.detectionB;
  const struct {
    float x;
    float y;
  } cases[] = {{0.0f, 0.0f}, {0.2f, 0.0f},    {0.275f, 0.5f},
               {0.5f, 1.0f}, {0.75f, 0.625f}, {5.0f, 0.25f}};
  for (const auto& c : cases) {
    EXPECT_NEAR(CAWBAFEPhotometerAssist::calculateWeightFromTuningTable(&t, c.x), c.y, 1e-6f)
        << c.x;
  }
  // A count beyond four reads four points; one below two reads two.
  sPhotometerTuningTable odd = t;
  odd.count = 0x107;  // the low byte counts: 7
  EXPECT_NEAR(CAWBAFEPhotometerAssist::calculateWeightFromTuningTable(&odd, 5.0f), 0.25f, 1e-6f);
  odd.count = 1;
  EXPECT_NEAR(CAWBAFEPhotometerAssist::calculateWeightFromTuningTable(&odd, 5.0f), 1.0f, 1e-6f);
}

/// Puts one sample into the record's current slot, as the engine does.
void Sample(sPhotometerAWBMetadata* m, float a, float b, float c, uint16_t value, float d = 0) {
  const unsigned s = m->slot;
  m->sampleA[s] = a;
  m->sampleB[s] = b;
  m->sampleC[s] = c;
  m->sampleD[s] = d;
  m->sampleValue[s] = value;
  m->newSample = 1;
}

TEST(AWBPhotometer, WeightsGrowFromOneSampleToThreeAndSmallOnesAreDropped) {
  const CAWBAFEPhotometerAssist a(194);
  auto m = std::make_unique<sPhotometerAWBMetadata>();
  // Daylight: B 0.5 and C 55 detect fully, A 30 gives 0.8 - 10/12 x 0.7, the value 30 gives 0.8.
  const float detectA = 0.8f - 10.0f / 12.0f * 0.7f;
  Sample(m.get(), 30, 0.5f, 55, 30);
  a.updatePhotometerDetectionOutput(m.get());
  EXPECT_FLOAT_EQ(m->detectionWeight, 1.0f);  // the first: B's curve alone
  EXPECT_EQ(m->stabilityWeight, 0.0f);
  EXPECT_EQ(m->changeWeight, 0.0f);
  EXPECT_EQ(m->slot, 1);
  EXPECT_EQ(m->newSample, 0);
  EXPECT_EQ(m->outputsValid, 1);

  Sample(m.get(), 30, 0.45f, 55, 30);
  a.updatePhotometerDetectionOutput(m.get());
  EXPECT_EQ(m->sampleValue[0], 30);       // the first sample's A, C and value are replaced
  EXPECT_FLOAT_EQ(m->filteredB, 0.475f);  // the mean of both B
  EXPECT_EQ(m->filteredC, 0.0f);
  // C 0 lies below C's first point, which gives its first y, 1; the new value is averaged in.
  EXPECT_NEAR(m->detectionWeight, 0.5f * (1.0f + detectA * 0.8f), 1e-5f);

  Sample(m.get(), 30, 0.5f, 55, 30);
  a.updatePhotometerDetectionOutput(m.get());
  // Three taps: 0.5, 0.25, 0.25 of this sample and the two before.
  EXPECT_NEAR(m->filteredB, 0.5f * 0.5f + 0.25f * 0.45f + 0.25f * 0.5f, 1e-6f);
  EXPECT_GT(m->stabilityWeight, 0.0f);
  EXPECT_EQ(m->changeWeight, 0.0f);  // B 0.5 / 0.45 changes by little, below its threshold
  EXPECT_NEAR(m->meanB, (0.5f + 0.45f + 0.5f) / 3, 1e-6f);
  EXPECT_GE(m->sigmaA, 0.0f);  // equal samples: no variance, and no NaN from rounding
  EXPECT_FALSE(std::isnan(m->sigmaValue));

  // A jump of the value by four makes a change; dark B drops the detection below 0.05.
  Sample(m.get(), 15, 0.05f, 55, 120);
  a.updatePhotometerDetectionOutput(m.get());
  EXPECT_FLOAT_EQ(m->changeWeight, 1.0f);
  for (int k = 0; k < 6; ++k) {
    Sample(m.get(), 15, 0.05f, 55, 120);
    a.updatePhotometerDetectionOutput(m.get());
  }
  EXPECT_EQ(m->detectionWeight, 0.0f);
  EXPECT_EQ(m->sampleCount, 8);
  EXPECT_EQ(m->slot, 2);  // ten samples: the ring wrapped
}

TEST(AWBPhotometer, TheBoardWithAFlickerSignScalesItsDetection) {
  const CAWBAFEPhotometerAssist a(174);
  auto m = std::make_unique<sPhotometerAWBMetadata>();
  for (int k = 0; k < 3; ++k) {
    Sample(m.get(), 5, 0.5f, 10, 30, k == 2 ? 1.0f : -0.5f);
    const float r = a.updatePhotometerDetectionOutput(m.get());
    if (k < 2) {
      EXPECT_EQ(r, 0.0f);  // fewer samples than taps
    } else {
      // 0.5 x 1 + 0.25 x (-0.5) + 0.25 x (-0.5) = 0.25 of the detection.
      EXPECT_NEAR(r, m->detectionWeight, 1e-6f);
      EXPECT_GT(r, 0.0f);
    }
  }
}

TEST(AWBPhotometer, ChromaFilterWeightFollowsStabilityChangeAndTheCentroidsShift) {
  const CAWBAFEPhotometerAssist a(194);
  sPhotometerAWBMetadata m{};
  uint32_t previous[1024] = {};
  uint32_t current[1024] = {};
  uint8_t mask[1024];
  std::fill(std::begin(mask), std::end(mask), 1);
  previous[10 * 32 + 12] = 100;
  current[10 * 32 + 12] = 100;
  const struct {
    float stability;
    uint16_t now, ref;
    int shift;  // columns the current histogram moved
  } cases[] = {
      {0.8f, 100, 100, 0},   // unmoved: F1(0), 1.05, capped at 0.95
      {0.25f, 100, 100, 0},  // a less stable light
      {0.8f, 300, 100, 0},   // the value changed threefold
      {0.8f, 100, 100, -2},  // fell by two columns
      {0.8f, 100, 100, 4},   // rose by four
  };
  for (const auto& c : cases) {
    m.stabilityWeight = c.stability;
    std::fill(std::begin(current), std::end(current), 0u);
    current[10 * 32 + 12 + c.shift] = 100;
    float w = 0.5f;
    a.calcTemproalFilterForChromaHist(&m, previous, current, mask, 32, 32, c.now, c.ref, 5.0f, 0.0f,
                                      &w);
    const float w1 = CAWBAFEPhotometerAssist::calculateWeightFromTuningTable(
        &tfChromaHistTuningParamsDefault.stability, c.stability);
    const float w3 = CAWBAFEPhotometerAssist::calculateWeightFromTuningTable(
        &tfChromaHistTuningParamsDefault.change,
        CAWBAFEPhotometerAssist::calculateWeightFromTuningTable(
            &photometerTuningParamsDefault.changeValue,
            static_cast<float>(std::max(c.now, c.ref)) / std::min(c.now, c.ref)));
    const float w4 = CAWBAFEPhotometerAssist::calculateWeightFromTuningTable(
        c.shift < 0 ? &tfChromaHistTuningParamsDefault.falling
                    : &tfChromaHistTuningParamsDefault.rising,
        static_cast<float>(std::abs(c.shift)));
    EXPECT_NEAR(w, std::min(0.95f, w1 * w3 * w4), 1e-6f) << c.stability << " " << c.shift;
    EXPECT_LE(w, 0.95f);
  }
  // An empty current histogram weighs as no movement.
  std::fill(std::begin(current), std::end(current), 0u);
  m.stabilityWeight = 0.25f;
  float w = 0.0f;
  a.calcTemproalFilterForChromaHist(&m, previous, current, mask, 32, 32, 100, 100, 5.0f, 0.0f, &w);
  EXPECT_NEAR(w, 0.8f * 1.05f, 1e-6f);
}

}  // namespace
}  // namespace irisk
