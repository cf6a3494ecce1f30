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
#include "irisk/focus/tests/focus_lens_model.h"
#include "irisk/focus/tests/focus_stats_fixture.h"
#include "irisk/records/af_metadata.h"
#include "irisk/records/frame_metadata.h"

namespace irisk {
namespace {

constexpr int kInFocus = 117;  // the lens position that focuses the scene
using test::Blur;
using test::kHeight;
using test::kSigma0;
using test::kSigmaPerCode;
using test::kWidth;
using test::Measure;
using test::Scene;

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
    Measure(Blur(scene, test::SigmaAt(lens, kInFocus)), &stats);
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
