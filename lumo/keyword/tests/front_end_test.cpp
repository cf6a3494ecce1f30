// The front end judged by its framing, by physics (where a tone's energy lands) and, for the
// cepstrum, by a plain cosine transform of its own log filterbank.

#include "lumo/keyword/front_end.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace lumo::keyword {
namespace {

constexpr uint32_t kRate = 16000;

struct FrontEnd {
  alignas(16) uint8_t room[32768];
  CWorkArea area;
  CCepstralFrontEnd frontEnd;

  explicit FrontEnd(sFrontEndParameters parameters = CCepstralFrontEnd::Defaults()) {
    area.begin(room, sizeof room);
    ok = frontEnd.configure(parameters, kRate, area);
  }

  /// The features of every frame, the audio given in pieces of `chunk` samples.
  std::vector<std::vector<float>> Run(const std::vector<int16_t>& audio, size_t chunk) {
    std::vector<std::vector<float>> frames;
    for (size_t at = 0; at < audio.size(); at += chunk) {
      const size_t n = std::min(chunk, audio.size() - at);
      if (frontEnd.process(audio.data() + at, static_cast<uint32_t>(n))) {
        frames.emplace_back(frontEnd.output(), frontEnd.output() + frontEnd.outputSize());
      }
    }
    return frames;
  }
  bool ok;
};

std::vector<int16_t> Noise(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> value(0, 1000);
  std::vector<int16_t> out(n);
  for (int16_t& v : out) {
    v = static_cast<int16_t>(value(random));
  }
  return out;
}

TEST(LumoKeywordFrontEnd, DefaultsGiveTenMillisecondFramesOfThirteenCepstra) {
  FrontEnd f;
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.frontEnd.frameLength(), 400u);
  EXPECT_EQ(f.frontEnd.hop(), 160u);
  EXPECT_EQ(f.frontEnd.outputSize(), 13u);
  const std::vector<int16_t> audio = Noise(401 + 160, 1);
  // The first frame needs the sample after its 400.
  EXPECT_FALSE(f.frontEnd.process(audio.data(), 400));
  EXPECT_TRUE(f.frontEnd.process(audio.data() + 400, 1));
  EXPECT_FALSE(f.frontEnd.process(audio.data() + 401, 159));
  EXPECT_TRUE(f.frontEnd.process(audio.data() + 560, 1));
}

TEST(LumoKeywordFrontEnd, PiecesOfAnySizeGiveTheSameFrames) {
  const std::vector<int16_t> audio = Noise(16000, 2);
  FrontEnd whole;
  const auto want = whole.Run(audio, 160);
  ASSERT_EQ(want.size(), (16000 - 401) / 160 + 1);
  for (size_t chunk : {1u, 7u, 159u}) {
    FrontEnd pieces;
    const auto got = pieces.Run(audio, chunk);
    ASSERT_EQ(got.size(), want.size()) << chunk;
    for (size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(got[i], want[i]) << "chunk " << chunk << " frame " << i;
    }
  }
}

TEST(LumoKeywordFrontEnd, ToneEnergyLandsInTheChannelAroundIt) {
  sFrontEndParameters p = CCepstralFrontEnd::Defaults();
  p.logFilterbank = 1;
  p.addC0 = 0;
  p.usePower = 1;
  p.highHz = -1;
  for (double hz : {300.0, 1000.0, 3000.0, 6000.0}) {
    FrontEnd f(p);
    ASSERT_TRUE(f.ok);
    std::vector<int16_t> audio(2000);
    for (size_t i = 0; i < audio.size(); ++i) {
      audio[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * i / kRate));
    }
    const auto frames = f.Run(audio, 160);
    const std::vector<float>& last = frames.back();
    const size_t peak = std::max_element(last.begin(), last.end()) - last.begin();
    // Channel centres are evenly spaced in mel from 0 to the Nyquist frequency.
    const double mel = 2595 * std::log10(1 + hz / 700), top = 2595 * std::log10(1 + 8000 / 700.0);
    const double channel = mel / (top / 27) - 1;
    EXPECT_NEAR(static_cast<double>(peak), channel, 1.0) << hz;
  }
}

TEST(LumoKeywordFrontEnd, CepstrumIsTheLifteredCosineTransformOfTheLogFilterbank) {
  sFrontEndParameters p = CCepstralFrontEnd::Defaults();
  FrontEnd cepstral(p);
  p.logFilterbank = 1;
  p.addC0 = 0;
  FrontEnd filterbank(p);
  const std::vector<int16_t> audio = Noise(4000, 3);
  const auto c = cepstral.Run(audio, 160), fb = filterbank.Run(audio, 160);
  ASSERT_EQ(c.size(), fb.size());
  const int channels = 26, lifter = 22;
  for (size_t frame = 0; frame < c.size(); ++frame) {
    for (int j = 0; j <= 12; ++j) {
      double sum = 0;
      for (int k = 0; k < channels; ++k) {
        sum += fb[frame][k] * std::cos(M_PI * j * (k + 0.5) / channels);
      }
      const double lift = j == 0 ? 1.00015 : 1 + lifter / 2.0 * std::sin(M_PI * j / lifter);
      const double want = std::sqrt(2.0 / channels) * sum * lift;
      // Coefficient 0 comes last.
      const float got = c[frame][j == 0 ? 12 : j - 1];
      EXPECT_NEAR(got, want, 2e-3 * (1 + std::fabs(want))) << frame << " " << j;
    }
  }
}

TEST(LumoKeywordFrontEnd, TheCoefficientZeroFlagsMoveTheFirstFilterbankChannelToo) {
  const std::vector<int16_t> audio = Noise(2000, 5);
  sFrontEndParameters p = CCepstralFrontEnd::Defaults();
  p.logFilterbank = 1;
  p.addC0 = 0;
  const auto inOrder = FrontEnd(p).Run(audio, 160);
  p.addC0 = 1;
  const auto moved = FrontEnd(p).Run(audio, 160);
  p.c0First = 1;
  const auto first = FrontEnd(p).Run(audio, 160);
  ASSERT_FALSE(inOrder.empty());
  ASSERT_EQ(moved.size(), inOrder.size());
  for (size_t frame = 0; frame < inOrder.size(); ++frame) {
    std::vector<float> rotated(inOrder[frame].begin() + 1, inOrder[frame].end());
    rotated.push_back(inOrder[frame][0]);
    EXPECT_EQ(moved[frame], rotated) << frame;
    EXPECT_EQ(first[frame], inOrder[frame]) << frame;
  }
}

TEST(LumoKeywordFrontEnd, SilenceGivesTheLogOfEachChannelsWeight) {
  sFrontEndParameters p = CCepstralFrontEnd::Defaults();
  p.logFilterbank = 1;
  p.addC0 = 0;
  p.floorA = 2.0f;
  p.floorB = 3.0f;
  FrontEnd f(p);
  const auto frames = f.Run(std::vector<int16_t>(1000, 0), 160);
  ASSERT_FALSE(frames.empty());
  // Every bin is exactly 1, so a channel holds its triangle's area, about its width in bins over
  // two, plus the floor of 6. Channels widen with frequency.
  for (int j = 1; j < 26; ++j) {
    EXPECT_GT(frames[0][j], frames[0][j - 1] - 0.05f) << j;
  }
  EXPECT_GT(frames[0][0], std::log(6.0f));
  EXPECT_LT(frames[0][25], std::log(6.0f + 30.0f));
}

TEST(LumoKeywordFrontEnd, FrameLengthsOutsideTheTransformAreRefused) {
  for (float window : {160000.0f, 256 * 625.0f, 513 * 625.0f, 400000.0f}) {
    sFrontEndParameters p = CCepstralFrontEnd::Defaults();
    p.windowLength = window;
    EXPECT_FALSE(FrontEnd(p).ok) << window;
  }
  sFrontEndParameters p = CCepstralFrontEnd::Defaults();
  p.windowLength = 512 * 625.0f;
  EXPECT_TRUE(FrontEnd(p).ok);
}

}  // namespace
}  // namespace lumo::keyword
