// The correlation path judged from optics: a defocused lens displaces the two focus-pixel images
// of a scene against each other in proportion to the defocus. The kernel, given such a pair with a
// known displacement, must find it in every tile, whatever the texture. It reports a disparity of
// two units per upsampled sample at a pitch of 4 / upsample, which is -8 units per cell of image
// displacement (the second image to the right gives a negative disparity).
#include <gtest/gtest.h>

#include "irisk/pdaf/engine/tests/band_fixture.h"

namespace irisk::PDAF::PixelEngine {
namespace {

using testing::AfeJob;
using testing::PrimaryLine;
using testing::Scene;

constexpr float kUnitsPerCell = -8.0f;
constexpr float kToleranceCells = 0.1f;
constexpr double kDisplacements[] = {-1.3, -0.6, 0.0, 0.45, 1.15};

uint16_t Pixel(double v) { return static_cast<uint16_t>(std::lround(v)); }

void ExpectDisplacementRecovered(const AfeJob& job, double displacement) {
  const Context& c = *job.context;
  for (uint32_t t = 0; t < uint32_t{c.tilesX} * c.tilesY; ++t) {
    const Measurement& m = job.Correlation(t);
    EXPECT_EQ(m.status, kStatusAccepted) << "tile " << t << " displacement " << displacement;
    EXPECT_GT(m.a, 900u) << "tile " << t;
    EXPECT_NEAR(m.defocus / kUnitsPerCell, displacement, kToleranceCells)
        << "tile " << t << " displacement " << displacement;
  }
}

// Double cells carry both pixels of a pair: the row bands read them directly.
TEST(BandOptics, DoubleCellPairsGiveTheirDisplacement) {
  for (const double d : kDisplacements) {
    AfeJob job(2, 64, 24, 32, 12);
    for (uint32_t y = 0; y < 24; ++y) {
      for (uint32_t x = 0; x < 64; ++x) {
        job.SetPair(y, x, Pixel(Scene(x, y)), Pixel(Scene(x - d, y)));
      }
    }
    job.Run();
    ExpectDisplacementRecovered(job, d);
  }
}

// Single cells alternate between the two pixels of a pair along a row, each with the pair's mean:
// every position must still put the same pixel of its pair into the same signal.
TEST(BandOptics, AlternatingSingleCellsGiveTheirDisplacement) {
  for (const double d : kDisplacements) {
    AfeJob job(1, 64, 24, 32, 12);
    job.context->lineFilter[1].blockCount = 0;  // the vertical pairs carry no scene here
    for (uint32_t r = 0; r < 24; ++r) {
      for (uint32_t x = 0; x < 64; ++x) {
        job.SetSingle(PrimaryLine(r, 2), x, static_cast<int32_t>(x & 1),
                      static_cast<int32_t>(std::lround(Scene(x, r))),
                      static_cast<int32_t>(std::lround(Scene(x - d, r))));
      }
    }
    job.Run();
    ExpectDisplacementRecovered(job, d);
  }
}

// The vector form of the correlation sums gives the same estimates.
TEST(BandOptics, VectorFormGivesTheSameEstimates) {
  for (const double d : {-0.8, 0.7}) {
    AfeJob scalar(2, 64, 24, 32, 12);
    AfeJob vector(2, 64, 24, 32, 12);
    vector.context->useNeon = 1;
    for (AfeJob* job : {&scalar, &vector}) {
      for (uint32_t y = 0; y < 24; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
          job->SetPair(y, x, Pixel(Scene(x, y)), Pixel(Scene(x - d, y)));
        }
      }
      job->Run();
    }
    for (uint32_t t = 0; t < 4; ++t) {
      EXPECT_EQ(scalar.Correlation(t).defocus, vector.Correlation(t).defocus) << t;
      EXPECT_EQ(scalar.Correlation(t).a, vector.Correlation(t).a) << t;
    }
    ExpectDisplacementRecovered(vector, d);
  }
}

// A lens at position p images the scene at a disparity d = 0.3 + (p* - p) / 8.5 pixels (the
// in-focus disparity and the two gains of a module with an 8-pixel focus grid): the lens move
// that the tile asks for, p + defocus, lands on p* from either side.
TEST(BandOptics, CorrelationDefocusPointsAtTheTrueFocus) {
  constexpr float kInFocus = 0.3f;
  constexpr float kShiftGain = 2.5f;
  constexpr float kDefocusGain = 3.4f;
  constexpr double kPixelsPerCell = 8;
  constexpr int32_t kTrueFocus = 120;
  for (const int32_t lens : {40, 90, 120, 160, 200}) {
    const double disparity = kInFocus + (kTrueFocus - lens) / (kShiftGain * kDefocusGain);
    // The second image lies to the left for a positive disparity.
    const double displacement = -disparity / kPixelsPerCell;
    AfeJob job(2, 64, 24, 32, 12);
    job.context->shiftOffset = kInFocus;
    job.context->shiftGain = kShiftGain;
    job.context->defocusGain = kDefocusGain;
    job.context->lensPosition = static_cast<uint32_t>(lens);
    for (uint32_t y = 0; y < 24; ++y) {
      for (uint32_t x = 0; x < 64; ++x) {
        job.SetPair(y, x, Pixel(Scene(x, y)), Pixel(Scene(x - displacement, y)));
      }
    }
    job.Run();
    for (uint32_t t = 0; t < 4; ++t) {
      const Measurement& m = job.Correlation(t);
      EXPECT_EQ(m.status, kStatusAccepted) << lens;
      EXPECT_NEAR(static_cast<float>(lens) + m.defocus, kTrueFocus, 1.5f)
          << "lens " << lens << " tile " << t;
    }
  }
}

}  // namespace
}  // namespace irisk::PDAF::PixelEngine
