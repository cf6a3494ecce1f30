// The one-shot search in a closed loop with a lens that blurs: a textured scene, a Gaussian blur
// whose width grows with the distance of the lens from its in-focus position, the statistics of the
// blurred frame in the engine's windows, and the engine moving the lens. An outside judge renders
// the same scene with OpenCV and finds the sharpest lens position by the variance of the Laplacian.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "irisk/engine/blocks/tests/outside_judge.h"
#include "irisk/focus/CAFAFEWexa.h"
#include "irisk/focus/tests/focus_stats_fixture.h"
#include "irisk/records/af_metadata.h"
#include "irisk/records/frame_metadata.h"

namespace irisk {
namespace {

constexpr int kWidth = 128, kHeight = 96;
constexpr int kInFocus = 117;  // the lens position that focuses the scene
constexpr double kSigma0 = 0.5, kSigmaPerCode = 0.1;

double SigmaAt(int lens) { return kSigma0 + kSigmaPerCode * std::abs(lens - kInFocus); }

std::vector<double> Scene() {
  // Random 2 x 2 blocks: detail at every scale that the windows' filters see.
  std::mt19937 random(11);
  std::uniform_int_distribution<int> level(20, 235);
  std::vector<double> scene(kWidth * kHeight);
  for (int y = 0; y < kHeight; y += 2) {
    for (int x = 0; x < kWidth; x += 2) {
      const double v = level(random);
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          scene[(y + dy) * kWidth + x + dx] = v;
        }
      }
    }
  }
  return scene;
}

// The border rule of the judge's blur: reflection about the edge pixel.
int Reflect(int i, int n) {
  while (i < 0 || i >= n) {
    i = i < 0 ? -i : 2 * (n - 1) - i;
  }
  return i;
}

std::vector<double> Blur(const std::vector<double>& image, double sigma) {
  const int radius = static_cast<int>(std::ceil(4 * sigma));
  std::vector<double> kernel(2 * radius + 1);
  double sum = 0;
  for (int i = -radius; i <= radius; ++i) {
    kernel[i + radius] = std::exp(-0.5 * i * i / (sigma * sigma));
    sum += kernel[i + radius];
  }
  for (double& k : kernel) {
    k /= sum;
  }
  std::vector<double> rows(image.size()), out(image.size());
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      double v = 0;
      for (int i = -radius; i <= radius; ++i) {
        v += kernel[i + radius] * image[y * kWidth + Reflect(x + i, kWidth)];
      }
      rows[y * kWidth + x] = v;
    }
  }
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      double v = 0;
      for (int i = -radius; i <= radius; ++i) {
        v += kernel[i + radius] * rows[Reflect(y + i, kHeight) * kWidth + x];
      }
      out[y * kWidth + x] = v;
    }
  }
  return out;
}

// The statistics of a frame: a 3 x 3 grid of windows; filters 6 and 7 the energies of two low
// band-passes (differences of Gaussians an octave apart), whose focus curve is some tens of codes
// wide, as the lowest filters of the statistics bank give it.
void Measure(const std::vector<double>& frame, test::FocusStats* stats) {
  const std::vector<double> b6 = Blur(frame, 6), b12 = Blur(frame, 12), b24 = Blur(frame, 24);
  const int w = 32, h = 24;
  for (unsigned k = 0; k < 9; ++k) {
    const int x0 = 16 + 32 * static_cast<int>(k % 3), y0 = 12 + 24 * static_cast<int>(k / 3);
    double low = 0, high = 0;
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) {
        const int at = y * kWidth + x;
        low += (b12[at] - b24[at]) * (b12[at] - b24[at]);
        high += (b6[at] - b12[at]) * (b6[at] - b12[at]);
      }
    }
    _AF_Stat_Elem_Wexa record = {};
    record.secondSum[2] = static_cast<uint64_t>(16 * low);
    record.secondSum[3] = static_cast<uint64_t>(16 * high);
    stats->Window(k, w, h, record);
  }
}

struct sSearch {
  std::vector<int> scanned;  // the lens position of each frame
  int final = -1;
  int frames = 0;
};

sSearch Search(bool peakPrediction, int start) {
  const std::vector<double> scene = Scene();
  auto engine = std::make_unique<CAFAFEWexa>("AF", nullptr);
  engine->PeakPredictionEnable(peakPrediction);
  auto meta = std::make_unique<sMetaData>();
  sAFMetaData af = {};
  sSearch search;
  int lens = start;
  engine->SingleAF(false, false, false, false);
  for (int frame = 0; frame < 40; ++frame) {
    test::FocusStats stats;
    Measure(Blur(scene, SigmaAt(lens)), &stats);
    meta->ae.focusPosition = static_cast<int16_t>(lens);
    engine->SetStats(stats.Block(), stats.Length(), nullptr, 0);
    engine->ComputeWeightedAFScore(nullptr, meta.get(), false, nullptr, false, false);
    search.scanned.push_back(lens);
    if (engine->IsOneShotFocusInProcess()) {
      engine->ProcessSingleAF(false, false, false, false, false, false, false, false, meta.get(),
                              0);
    }
    engine->GetMetaData(&af, nullptr, false, false);
    ++search.frames;
    lens = af.afLensPosition;  // the lens is there by the next frame
    if (af.afDone != 0) {
      search.final = af.afLensPosition;
      break;
    }
  }
  return search;
}

TEST(FocusLoop, TheDefaultSearchScansNinePositionsAndLandsNearFocus) {
  const sSearch plain = Search(false, 200);
  ASSERT_GE(plain.final, 0) << "the search never finished";
  EXPECT_LE(std::abs(plain.final - kInFocus), 16);
  EXPECT_LE(plain.frames, 9 + 2);
  const sSearch predicted = Search(true, 200);
  EXPECT_LE(std::abs(predicted.final - kInFocus), 4);

  if (!judge::Available() || std::system("/usr/bin/python3 -c 'import cv2' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no OpenCV for /usr/bin/python3";
  }
  const std::vector<double> scene = Scene();
  std::ostringstream json;
  json << "{\"width\": " << kWidth << ", \"height\": " << kHeight << ", \"sigma0\": " << kSigma0
       << ", \"sigmaPerCode\": " << kSigmaPerCode << ", \"inFocus\": " << kInFocus
       << ", \"plain\": " << plain.final << ", \"predicted\": " << predicted.final
       << ", \"scanned\": [";
  for (size_t i = 0; i < plain.scanned.size(); ++i) {
    json << (i ? ", " : "") << plain.scanned[i];
  }
  json << "], \"scene\": [";
  for (size_t i = 0; i < scene.size(); ++i) {
    json << (i ? ", " : "") << scene[i];
  }
  json << "]}";
  judge::ExpectJudged(__FILE__, "focus_loop_judge.py", json.str());
}

}  // namespace
}  // namespace irisk
