// The face-weighted exposure: the integer square root of its face weights, the engine's face list
// and targets, and the computation's blend of face and scene over frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/exposure/CAEAFE.h"
#include "irisk/exposure/CAEAFEFDAssistWexa.h"
#include "irisk/exposure/CJolvekAETracking.h"
#include "irisk/exposure/ae_face_exposure.h"
#include "irisk/exposure/ae_weight_tables.h"
#include "irisk/exposure/tests/ae_bench.h"
#include "irisk/services/CProcWindowService.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

TEST(FaceExposure, IntegerSquareRootIsTheFloor) {
  const struct {
    uint32_t x;
    uint32_t root;
  } cases[] = {{0, 0},
               {1, 1},
               {3, 1},
               {4, 2},
               {99, 9},
               {100, 10},
               {65535, 255},
               {65536, 256},
               {4294836224u, 65534},
               {4294836225u, 65535},
               {4294967295u, 65535}};
  for (const auto& c : cases) {
    EXPECT_EQ(sqrti(c.x), c.root) << c.x;
  }
  for (uint32_t x = 0; x < 200000; x += 7) {
    const uint32_t r = sqrti(x);
    ASSERT_LE(uint64_t{r} * r, x);
    ASSERT_GT(uint64_t{r + 1} * (r + 1), x);
  }
}

TEST(FaceExposure, TargetsFollowTheLux) {
  vrm::CNativeRig rig;
  CAEAFE engine{"AEDev0", nullptr};
  const struct {
    uint32_t lux;
    int16_t scene;
    int16_t face;
  } cases[] = {{0, 92, 161},   {15, 92, 161},  {22, 114, 199},  {30, 140, 225},
               {45, 162, 225}, {60, 184, 225}, {1000, 184, 225}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lux);
    engine.luxLevel = c.lux;
    uint32_t average = 100;
    bool reset = true;
    engine.fdAE(true, engine.tileLuma, engine.tileWeights, spatialFDAEWeights, nullptr, 0, &average,
                180, &reset);
    sCAEFDExposureParameters p{};
    ASSERT_TRUE(engine.GetFDMeteringParams(&p));
    EXPECT_EQ(p.sceneTarget, c.scene);
    EXPECT_EQ(p.faceTarget, c.face);
    EXPECT_FALSE(reset);
  }
  // Under a pre-flash the unsmoothed target steers: at 450 lux 162, and with 40 tiles near
  // saturation before the flash min(1.2 x 184, 1.5 x 162).
  engine.flashOffParamsStored = 1;
  engine.luxLevel = 450;
  uint32_t average = 100;
  bool reset = false;
  EXPECT_EQ(engine.fdAE(false, engine.tileLuma, engine.tileWeights, spatialFDAEWeights, nullptr, 0,
                        &average, 180, &reset),
            162u);
  for (unsigned k = 0; k < 40; ++k) {
    engine.flashOffTiles[k / 16][k % 16] = 950;
  }
  EXPECT_EQ(engine.fdAE(false, engine.tileLuma, engine.tileWeights, spatialFDAEWeights, nullptr, 0,
                        &average, 180, &reset),
            220u);
  // In the low-light configuration the faces may lower the target but not raise it.
  engine.currentSensorConfig = 1;
  EXPECT_EQ(engine.fdAE(false, engine.tileLuma, engine.tileWeights, spatialFDAEWeights, nullptr, 0,
                        &average, 180, &reset),
            180u);
}

/// A frame's inputs on channel 0 at lux 100, the unfiltered scene target 184.
sFDComputeInputs FrameInputs(const uint32_t (&tiles)[16][32], const uint32_t (&weights)[16][32],
                             const uint32_t* histogram, _sROIInfoNode* node, uint64_t eit) {
  sFDComputeInputs in{};
  in.tileLuma = tiles;
  in.tileWeights = weights;
  in.spatialWeights = spatialFDAEWeights;
  in.histogram = histogram;
  in.node = node;
  in.eit = eit;
  in.nfSceneTarget = 184;
  in.luxLevel = 100;
  return in;
}

/// The outputs of a first frame without faces.
struct sFirstFrame {
  sFDAEExposureDebugParams debug{};
  uint32_t average = 0;
  uint32_t target = 0;
  float ltm = 0;
};

/// A first frame without faces of an even grey scene at 480, over `histogram`.
sFirstFrame FirstFrameWithoutFaces(const uint32_t* histogram,
                                   const sCAEFDExposureParameters& parameters) {
  uint32_t tiles[16][32] = {};
  uint32_t weights[16][32] = {};
  for (unsigned r = 0; r < 16; ++r) {
    for (unsigned c = 0; c < 16; ++c) {
      tiles[r][c] = 480;
      weights[r][c] = 64;
    }
  }
  _sROIInfoNode node{};
  const sFDComputeInputs in = FrameInputs(tiles, weights, histogram, &node, 1'000'000);
  sCAEFDExposureState state{};
  sCAEFDExposureParameters params = parameters;
  sNonFilterParameters nonF{};
  bool reset = true;
  sFirstFrame out;
  computeExposureParameters(in, &state, &params, &out.debug, nullptr, &out.average, &out.target,
                            1024, &nonF, nullptr, &reset, &out.ltm);
  return out;
}

TEST(FaceExposure, TheHistogramPercentilesOfALargeFrame) {
  // Twelve million pixels, a third each at bins 40, 120 and 200: the low, centre and high
  // percentiles (10, 665 and 972 of 1024) fall in the first, second and third.
  uint32_t histogram[256] = {};
  histogram[40] = histogram[120] = histogram[200] = 4'000'000;
  const sFirstFrame frame = FirstFrameWithoutFaces(histogram, kFdParameterDefaults);
  EXPECT_EQ(frame.debug.histLowBin, 40u);
  EXPECT_EQ(frame.debug.histCenterBin, 120u);
  EXPECT_EQ(frame.debug.histHighBin, 200u);
}

TEST(FaceExposure, SaturatedPixelsPullAHighKeyTargetBackToItsDefault) {
  // The scene-key scale pinned by its bounds; 1000 pixels, a share of them saturated. High key
  // (1.5): 184 x (1 + 512 x 716 / 2^20) = 248; c = 4 x (int)(1024 x share - 51.2) of 1024 takes
  // it back towards 184. Low key (0.75): 184 x (1 - 256 x 614 / 2^20) = 156, saturation or not.
  struct sCase {
    int16_t scale;
    uint32_t saturated;
    uint32_t target;
  };
  const sCase cases[] = {
      {1536, 0, 248},   {1536, 50, 248},   // 5 %: c is 0
      {1536, 100, 235},                    // c = 4 x 51 = 204: (820 x 248 + 204 x 184) >> 10
      {1536, 250, 197},                    // c = 816
      {1536, 300, 184}, {1536, 600, 184},  // 30 % and more: the default
      {768, 0, 156},    {768, 600, 156},
  };
  for (const sCase& c : cases) {
    uint32_t histogram[256] = {};
    histogram[120] = 1000 - c.saturated;
    histogram[255] = c.saturated;
    sCAEFDExposureParameters params = kFdParameterDefaults;
    params.minScale = params.maxScale = c.scale;
    const sFirstFrame frame = FirstFrameWithoutFaces(histogram, params);
    EXPECT_EQ(frame.debug.sceneTarget, c.target) << c.scale << " " << c.saturated;
    // No face: the AE target is the scene target and the tone mapping is left alone.
    EXPECT_EQ(frame.target, c.target);
    EXPECT_EQ(frame.average, 480u);
    EXPECT_EQ(frame.ltm, 1.0f);
  }
  // A histogram that counted no pixel has no saturated share: the high-key target stands.
  const uint32_t empty[256] = {};
  sCAEFDExposureParameters params = kFdParameterDefaults;
  params.minScale = params.maxScale = 1536;
  EXPECT_EQ(FirstFrameWithoutFaces(empty, params).debug.sceneTarget, 248u);
}

TEST(FaceExposure, FaceWindowsMoveBetweenTheCamerasByTheirOwnZoom) {
  // The frame's zoom factors from channel 0 to 1, 1 to 0, 0 to 4 and 4 to 0, in that order.
  const float ratios[4] = {0.5f, 2.0f, 0.25f, 4.0f};
  const sFloatRect face = {0.4f, 0.4f, 0.1f, 0.1f};
  const struct {
    uint32_t from, to;
    float zoom;
  } rows[] = {{0, 1, 0.5f}, {1, 0, 2.0f}, {0, 4, 0.25f}, {4, 0, 4.0f}, {2, 2, 1.0f}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.from << " to " << row.to);
    sFloatRect mapped = face;
    normalizeWindow(&mapped, row.from, row.to, ratios);
    sFloatRect expected = face;
    if (row.from != row.to) {
      CProcWindowService::MapRawNormalizedRect(row.zoom, &face, &expected);
    }
    EXPECT_FLOAT_EQ(mapped.x, expected.x);
    EXPECT_FLOAT_EQ(mapped.width, expected.width);
  }
  // Between two other cameras the window goes through channel 0.
  sFloatRect mapped = face;
  normalizeWindow(&mapped, 1, 4, ratios);
  sFloatRect through = {};
  sFloatRect expected = {};
  CProcWindowService::MapRawNormalizedRect(2.0f, &face, &through);
  CProcWindowService::MapRawNormalizedRect(0.25f, &through, &expected);
  EXPECT_FLOAT_EQ(mapped.x, expected.x);
  EXPECT_FLOAT_EQ(mapped.height, expected.height);
}

TEST(FaceExposure, APreflashKeepsTheFaceListItStartedWith) {
  vrm::CNativeRig rig;
  CAEAFE engine{"AEDev0", nullptr};
  sCIspFDProcDescr descriptor{};
  sCIspFDProcFaceDescr faces[12]{};
  for (int i = 0; i < 12; ++i) {
    faces[i].x = 10 * i;
    faces[i].width = 40;
  }
  descriptor.faceCount = 12;  // more than the block keeps
  descriptor.width = 1920;
  engine.SetFaceData(&descriptor, faces, nullptr);
  EXPECT_EQ(engine.fdAEState->faces[9].x, 90);
  EXPECT_EQ(engine.fdAEState->frameWidth, 1920);
  engine.flashOffParamsStored = 1;
  engine.preflashFaceCount = 3;
  descriptor.faceCount = 2;
  faces[0].x = 777;
  engine.SetFaceData(&descriptor, faces, nullptr);
  EXPECT_EQ(engine.fdAEState->faces[0].x, 0);  // fewer faces than at the start: ignored
  descriptor.faceCount = 4;
  engine.SetFaceData(&descriptor, faces, nullptr);
  EXPECT_EQ(engine.fdAEState->faces[0].x, 777);
  EXPECT_EQ(engine.preflashFaceCount, 4u);
}

struct sFaceScene {
  const char* what;
  double scene;  // the pseudo-luma of the scene and of the face at the start
  double face;
  double rise;  // the least factor by which the face brightens, as far as the scene lets it
};

std::string SceneName(const testing::TestParamInfo<sFaceScene>& info) {
  return TestNameOf(info.param.what);
}

/// A scene with one face, the face darker than the scene, on channel 0's tracker; the exposure
/// follows the computation's average and target as an ideal loop would.
class FaceLoop : public testing::TestWithParam<sFaceScene> {
 protected:
  const double kScene = GetParam().scene;
  const double kFace = GetParam().face;
  uint32_t tiles[16][32] = {};
  uint32_t weights[16][32] = {};
  uint32_t histogram[256] = {};
  _sROIInfoNode node{};
  sCAEFDExposureState state{};
  sCAEFDExposureParameters params = kFdParameterDefaults;
  sFDAEExposureDebugParams debug{};
  sNonFilterParameters nonF{};
  sBodyDebug body{};
  sCAEFDDeepShadowOutput shadow{};
  int32_t trimmed = 1024;
  bool reset = true;
  double gain = 1.0;  // the exposure relative to the start
  uint64_t frame = 0;
  uint32_t debugFlags = 0;
  float ltm = 0;  // the last frame's tone-mapping ratio

  void SetUp() override {
    for (unsigned r = 0; r < 16; ++r) {
      for (unsigned c = 0; c < 16; ++c) {
        weights[r][c] = 64;  // 16384 over the grid
      }
    }
  }
  bool InFace(unsigned r, unsigned c) const { return r >= 6 && r < 10 && c >= 6 && c < 10; }
  double FaceLuma() const { return kFace * gain; }
  double SceneLuma() const { return kScene * gain; }
  /// One frame; returns the computation's status.
  uint16_t Step(bool faceInView) {
    std::fill(std::begin(histogram), std::end(histogram), 0);
    for (unsigned r = 0; r < 16; ++r) {
      for (unsigned c = 0; c < 16; ++c) {
        const double v = std::min(1023.0, (InFace(r, c) ? kFace : kScene) * gain);
        tiles[r][c] = static_cast<uint32_t>(v);
        histogram[std::min<unsigned>(255, static_cast<unsigned>(v / 4))] += 100;
      }
    }
    node = {};
    node.timeStamp = ++frame * 200'000;
    node.frameNumber = static_cast<uint32_t>(frame);
    if (faceInView) {
      node.itemCount = 1;
      node.items[0].id = 7;
      node.items[0].isFace = 1;  // frontal
      node.items[0].secondaryRect[0] = {6 / 16.0f, 6 / 16.0f, 4 / 16.0f, 4 / 16.0f};
    }
    sFDComputeInputs in =
        FrameInputs(tiles, weights, histogram, &node, static_cast<uint64_t>(1'000'000 * gain));
    in.bodyDetectionEnable = 1;
    in.faceWeightMultiplier = 1.0f;
    in.debugFlags = debugFlags;
    params.sceneTarget = 184;
    params.faceTarget = 225;
    uint32_t average = 0;
    uint32_t target = 0;
    computeExposureParameters(in, &state, &params, &debug, &shadow, &average, &target, trimmed,
                              &nonF, &body, &reset, &ltm);
    trimmed = static_cast<int32_t>(debug.trimmedScale);
    // The loop moves half way (in stops) to the target each frame.
    if (average > 0) {
      gain *= std::sqrt(static_cast<double>(target) / average);
    }
    return state.status;
  }
};

TEST_P(FaceLoop, ADarkFaceIsBroughtUpWithoutBurningTheSceneAndFadesWhenItLeaves) {
  Step(false);
  EXPECT_EQ(state.status, FD_STATUS_INIT);
  EXPECT_EQ(state.faceSceneWeight, 0);
  const double startFace = FaceLuma();
  uint16_t previousBlend = 0;
  std::vector<uint16_t> statuses;
  for (int n = 0; n < 40; ++n) {
    statuses.push_back(Step(true));
    // The blend closes an eighth of the gap to what the frame asks for.
    if (n > 0) {
      EXPECT_EQ(state.faceSceneWeight, (7 * previousBlend + debug.intendedWeight) >> 3) << n;
    }
    previousBlend = state.faceSceneWeight;
    EXPECT_LE(SceneLuma(), 400 * 1.05) << n;
  }
  EXPECT_EQ(statuses[0], FD_STATUS_NEW);
  EXPECT_EQ(statuses[1], FD_STATUS_TRACKED);
  EXPECT_EQ(statuses.back(), FD_STATUS_STABLE);
  EXPECT_GT(state.faceSceneWeight, 100);
  EXPECT_GT(FaceLuma(), GetParam().rise * startFace);  // risen towards its target
  EXPECT_LT(FaceLuma(), 225);

  // The face leaves: the tracker predicts it for a while, then it is lost, fading while the
  // blend decays, and then there is no face.
  std::vector<uint16_t> after;
  uint16_t blend = state.faceSceneWeight;
  for (int n = 0; n < 120 && (after.empty() || after.back() != FD_STATUS_INIT); ++n) {
    after.push_back(Step(false));
    EXPECT_LE(state.faceSceneWeight, blend);
    blend = state.faceSceneWeight;
  }
  const auto lost = std::find(after.begin(), after.end(), FD_STATUS_LOST);
  ASSERT_NE(lost, after.end());
  // 400 ms of fading, slowed where the weight may fall by at most a tenth a frame.
  EXPECT_LE(lost - after.begin(), 40);
  EXPECT_TRUE(std::all_of(after.begin(), lost, [](uint16_t s) { return s == FD_STATUS_STABLE; }));
  EXPECT_NE(std::find(lost, after.end(), FD_STATUS_FADING), after.end());
  EXPECT_EQ(after.back(), FD_STATUS_INIT);
  EXPECT_EQ(state.faceSceneWeight, 0);
}

TEST_P(FaceLoop, TheBlendStopsAtMaxBlendAndTheToneMappingRatioFollowsADoubledBlend) {
  // The tone-mapping ratio: how much more twice the blend (at most 0.9) would brighten the face
  // than the exposure does. The face is darker than the scene, so its target stays 225.
  const auto checkToneMapping = [this](int n) {
    const auto blend = static_cast<int32_t>(debug.blend);
    const auto face = static_cast<int32_t>(debug.faceAverage);
    if (face < 1 || blend < 1) {
      EXPECT_EQ(ltm, 1.0f) << n;
      return;
    }
    const auto scene = static_cast<int32_t>(nonF.sceneAverage);
    const auto sceneTarget = static_cast<int32_t>(debug.sceneTarget);
    const int32_t b2 = std::min(921, 2 * blend);
    const int32_t t2 = (225 * b2 + (1024 - b2) * sceneTarget) >> 10;
    const int32_t a2 = (face * b2 + (1024 - b2) * scene) >> 10;
    const double ratio = std::min(4.0, static_cast<double>(t2) * debug.aeAverage /
                                           (static_cast<double>(a2) * debug.aeTarget));
    EXPECT_NEAR(ltm, ratio, 1e-4) << n;
    EXPECT_GT(ltm, 1.0f) << n;  // a dark face: more blend would brighten it
  };
  // A maximum blend below what the face asks for: the weight the frame asks for stops at it,
  // the smoothed blend climbs towards it and the unfiltered weight stops at 8/7 of it (146).
  params.maxBlend = 128;
  Step(false);
  bool clipped = false;
  for (int n = 0; n < 40; ++n) {
    Step(true);
    EXPECT_LE(debug.intendedWeight, 128u) << n;
    EXPECT_LE(debug.blend, 128u) << n;
    EXPECT_EQ(body.words[35], debug.blend) << n;
    EXPECT_LE(nonF.faceWeight, 146u) << n;
    clipped = clipped || debug.intendedWeight == 128;
    checkToneMapping(n);
  }
  EXPECT_TRUE(clipped);
  EXPECT_EQ(debug.intendedWeight, 128u);
  EXPECT_GE(state.faceSceneWeight, 120);

  // Without the limit the blend passes 460, where the doubled blend is held at 0.9.
  params.maxBlend = 1024;
  uint32_t most = 0;
  for (int n = 40; n < 100; ++n) {
    Step(true);
    most = std::max(most, debug.blend);
    checkToneMapping(n);
  }
  EXPECT_GT(most, 460u);
}

const sFaceScene kFaceScenes[] = {
    {"backlit", 300, 40, 1.5},
    {"dim room, dark face", 150, 20, 1.5},
    // The scene near its limit leaves the face less room.
    {"bright scene, shaded face", 380, 90, 1.25},
};

INSTANTIATE_TEST_SUITE_P(Scenes, FaceLoop, testing::ValuesIn(kFaceScenes), SceneName);

// A face brighter than the scene in the dark: the bright-face correction is dropped below a
// brightness of 10, taken in part up to 50 and whole from there.
class FaceInTheDark : public FaceLoop {};

TEST_P(FaceInTheDark, TheBrightFaceCorrectionRampsInWithTheLight) {
  // The exposure held, so the scene stays as dark as it is; the tracker's face weight grows
  // over the first frames.
  int checked = 0;
  for (int n = 0; n < 30; ++n) {
    gain = 1.0;
    Step(true);
    const auto w = static_cast<int32_t>(body.words[46]);  // the face weight
    const auto face = static_cast<int32_t>(body.words[47]);
    const auto target = static_cast<int32_t>(body.words[48]);
    const auto scene = static_cast<int32_t>(nonF.sceneAverage);
    const int32_t average = (w * face + (1024 - w) * scene) >> 10;
    const bool dark = int64_t{target} * face < int64_t{average} * 80;
    if (w <= 0 || dark || int64_t{average} * 240 >= int64_t{target} * face) {
      continue;
    }
    const auto full = static_cast<int32_t>(body.words[49]);  // the correction before the ramp
    const int32_t m = std::max(scene, face);
    int32_t corrected = full;
    if (m < 10) {
      corrected = w;
    } else if (m < 50) {
      corrected = w + static_cast<int32_t>(static_cast<float>(m - 10) * (full - w) / 40);
    }
    // Small faces take the correction only in part.
    const float coef = std::clamp((static_cast<float>(w) - 128) / 128, 0.0f, 1.0f);
    const auto weight =
        static_cast<int32_t>(coef * static_cast<float>(corrected - w) + static_cast<float>(w));
    EXPECT_EQ(static_cast<int32_t>(debug.intendedWeight), std::min<int32_t>(weight, 768))
        << n << ": brighter of face and scene " << m;
    if (w > 256 && full > w) {
      ++checked;
    }
  }
  EXPECT_GT(checked, 0) << "no frame took the bright-face correction whole";
}

const sFaceScene kDarkScenes[] = {
    {"too dark", 3, 8, 1},
    {"half way", 6, 30, 1},
    {"light enough", 20, 120, 1},
};

INSTANTIATE_TEST_SUITE_P(Scenes, FaceInTheDark, testing::ValuesIn(kDarkScenes), SceneName);

// With the face-exposure log on, the dark- and bright-face corrections say what they predicted.
class FaceLog : public FaceLoop {
 protected:
  vrm::CNativeRig rig;  // takes what is logged
};

TEST_P(FaceLog, EachCorrectionOfTheFaceWeightIsLogged) {
  debugFlags = 4;
  Step(false);
  for (int n = 0; n < 6; ++n) {
    Step(true);
  }
  const std::string log = vrm::CNativeRig::LogTake();
  const bool dark = kFace < kScene;
  const std::vector<std::string> expected =
      dark ? std::vector<std::string>{"REROVE2[0]:Step 4/DarkFace? exp face average=(1-fw(",
                                      "REROVE2[0]:Step 4/DarkFace? target=(1-fw(",
                                      "REROVE2[0]:Step 4/DarkFace? expectedFaceAve=",
                                      "BDAE[0]:Step 4/DarkFace!! adjusted average"}
           : std::vector<std::string>{"BDAE[0]:Step 4/BrightFace! adjusted average",
                                      "BDAE[0]:Step 4/Bright face! additional adjustment average"};
  for (const std::string& text : expected) {
    EXPECT_NE(log.find(text), std::string::npos) << text;
  }
}

const sFaceScene kLoggedScenes[] = {
    {"backlit", 300, 40, 1.5},
    {"bright face in a dim room", 40, 300, 1.0},
};

INSTANTIATE_TEST_SUITE_P(Scenes, FaceLog, testing::ValuesIn(kLoggedScenes), SceneName);

/// A smooth grid of records of four elements, the value in element 3, its content moved by
/// (dx, dy) tiles.
std::vector<uint16_t> MotionRecords(double dx, double dy) {
  std::vector<uint16_t> records(24 * 32 * 4);
  for (unsigned r = 0; r < 24; ++r) {
    for (unsigned c = 0; c < 32; ++c) {
      const double x = c - dx;
      const double y = r - dy;
      records[(32 * r + c) * 4 + 3] =
          static_cast<uint16_t>(2000 + 600 * std::sin(x / 3.0) + 400 * std::cos(y / 4.0));
    }
  }
  return records;
}

TEST(FaceExposure, MotionOfTheGridBetweenFrames) {
  MotionGrid previous{};
  MotionGrid current{};
  const struct {
    const char* what;
    double dx;
    double dy;
    uint16_t gap;
  } cases[] = {{"still", 0, 0, 1},
               {"one column right", 1, 0, 1},
               {"one row down", 0, 1, 1},
               {"a third of a column left", -1.0 / 3, 0, 1},
               {"one column over three frames", 1, 0, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sCAEFDExposureState state{};
    float dx = 0;
    float dy = 0;
    bool valid = false;
    const std::vector<uint16_t> before = MotionRecords(0, 0);
    const std::vector<uint16_t> after = MotionRecords(c.dx, c.dy);
    state.frameID = 5;
    computeMotionParameters(before.data(), 4, &state, &dx, &dy, &valid, previous, current);
    state.frameID = static_cast<uint16_t>(5 + c.gap);
    computeMotionParameters(after.data(), 4, &state, &dx, &dy, &valid, previous, current);
    EXPECT_TRUE(valid);
    EXPECT_NEAR(dx, c.dx / c.gap, 0.1);
    EXPECT_NEAR(dy, c.dy / c.gap, 0.1);
  }
  // No data, and a grid without a gradient, give no motion.
  sCAEFDExposureState state{};
  state.frameID = 2;
  float dx = 9;
  float dy = 9;
  bool valid = true;
  computeMotionParameters(nullptr, 4, &state, &dx, &dy, &valid, previous, current);
  EXPECT_FALSE(valid);
  const std::vector<uint16_t> flat(24 * 32 * 4, 500);
  computeMotionParameters(flat.data(), 4, &state, &dx, &dy, &valid, previous, current);
  computeMotionParameters(flat.data(), 4, &state, &dx, &dy, &valid, previous, current);
  EXPECT_FALSE(valid);
  EXPECT_EQ(dx, 0.0f);
}

/// A frontal face (id 9) on a quarter of a grid of even light, seen for five frames and then
/// turned away, with frames `ticks` of the time code apart (0: no time code): the frames until
/// the tracker gives it no weight.
int FramesToFadeAway(CJolvekAETracking& tracker, uint64_t ticks) {
  uint32_t tiles[16][32] = {};
  for (auto& row : tiles) {
    std::fill(std::begin(row), std::end(row), 200u);
  }
  _sROIItem face{};
  face.id = 9;
  face.isFace = 1;
  face.secondaryRect[0] = {0.25f, 0.25f, 0.25f, 0.25f};
  uint32_t n = 0;
  for (; n < 5; ++n) {
    tracker.Process(1, (n + 1) * ticks, n, tiles, spatialFDAEWeights, &face, 1, nullptr, 0, true);
  }
  int average = 0, weight = 0, rawAverage = 0, rawWeight = 0;
  tracker.getFaceAverageAndWeight(&average, &weight, &rawAverage, &rawWeight);
  EXPECT_EQ(average, 200);
  EXPECT_GT(weight, 0);
  face.isFace = 0;
  int previous = weight;
  int steps = 0;
  for (; steps < 30 && weight > 0; ++steps, ++n) {
    tracker.setExposureChange(1.0f);
    tracker.Process(1, (n + 1) * ticks, n, tiles, spatialFDAEWeights, &face, 1, nullptr, 0, true);
    tracker.getFaceAverageAndWeight(&average, &weight, &rawAverage, &rawWeight);
    EXPECT_LE(weight, previous);
    previous = weight;
  }
  EXPECT_EQ(weight, 0);
  return steps;
}

TEST(FaceTracker, ALostFaceFadesOverItsTimeAndChannelThreeHasNone) {
  EXPECT_EQ(getJOLVEKTrackerForChannel(3), nullptr);
  EXPECT_EQ(getJOLVEKTrackerForChannel(5), nullptr);
  CJolvekAETracking tracker(1);
  // Without a clock the tracker takes frames of 33 ms: 400 ms of fading.
  EXPECT_GE(FramesToFadeAway(tracker, 0), 12);
  const sJolvekDeepShadow& shadow = tracker.getDeepShadowIndicators();
  EXPECT_EQ(shadow.deep, 0);
}

TEST(FaceTracker, ALostFaceFadesByTheTimeCode) {
  // Frames 50 ms apart on the time code, which the configurator's driver runs at 6 MHz: the
  // turned-away face fades over its 400 ms in eight frames or so.
  vrm::CNativeRig rig;
  board_testing::CRegisterFile registers;
  CSystemConfigurator configurator("SysConfigurator", nullptr, false);
  CJolvekAETracking tracker(1);
  const int frames = FramesToFadeAway(tracker, 6'000'000 / 20);
  EXPECT_GE(frames, 7);
  EXPECT_LE(frames, 10);
  CSystemConfigurator::instance = nullptr;
}

/// A frontal face (id 9) and a body (id 30) on a grid of even light.
struct sTrackedPair {
  uint32_t tiles[16][32] = {};
  _sROIItem face{};
  _sROIItemObject body{};
  sTrackedPair(const sFloatRect& faceRect, const sFloatRect& bodyRect) {
    for (auto& row : tiles) {
      std::fill(std::begin(row), std::end(row), 150u);
    }
    face.id = 9;
    face.isFace = 1;
    face.secondaryRect[0] = faceRect;
    body.id = 30;
    body.objectClass = 1;
    body.rect[0] = bodyRect;
  }
};

TEST(FaceTracker, ABoxThatStartsOutsideTheGridKeepsItsSignInTheDebugRecord) {
  // The face cut by the top of the grid, the body by its left side.
  sTrackedPair pair({0.40f, -0.05f, 0.20f, 0.20f}, {-0.10f, 0.15f, 0.40f, 0.80f});
  sBodyDebug debug{};
  CJolvekAETracking tracker(0);
  tracker.setBodyDebug(&debug);
  tracker.Process(0, 0, 1, pair.tiles, spatialFDAEWeights, &pair.face, 1, &pair.body, 1, true);
  EXPECT_EQ(static_cast<int32_t>(debug.words[9]), -102);  // x of the body x 1024
  EXPECT_EQ(debug.words[10], 153u);
  EXPECT_EQ(static_cast<int32_t>(debug.words[14]), -51);  // y of the face x 1024
  EXPECT_EQ(debug.words[19] & 15, 0u);                    // the body's first column
}

TEST(FaceTracker, ABodyHoldsItsFaceLongerAndANewIdTakesOverALostFace) {
  sTrackedPair pair({0.40f, 0.20f, 0.20f, 0.20f}, {0.30f, 0.15f, 0.40f, 0.80f});
  auto& tiles = pair.tiles;
  _sROIItem& face = pair.face;
  const _sROIItemObject& body = pair.body;
  // The weight left after half a second of a face turned away, with and without its body.
  const auto remaining = [&](bool withBody) {
    CJolvekAETracking tracker(0);
    face.isFace = 1;
    for (int n = 0; n < 5; ++n) {
      tracker.Process(0, 0, n, tiles, spatialFDAEWeights, &face, 1, &body, withBody ? 1 : 0, true);
    }
    int a = 0, w0 = 0, ra = 0, rw = 0;
    tracker.getFaceAverageAndWeight(&a, &w0, &ra, &rw);
    face.isFace = 0;
    for (int n = 0; n < 15; ++n) {
      tracker.Process(0, 0, 5 + n, tiles, spatialFDAEWeights, &face, 1, &body, withBody ? 1 : 0,
                      true);
    }
    int w = 0;
    tracker.getFaceAverageAndWeight(&a, &w, &ra, &rw);
    return static_cast<double>(w) / std::max(w0, 1);
  };
  const double held = remaining(true);
  const double alone = remaining(false);
  EXPECT_GT(held, 0.8);  // fading over 5 s
  EXPECT_LT(alone, held);

  // Lost for three frames, then seen again under a new id at the same place: one face, with the
  // old slot's history.
  CJolvekAETracking tracker(0);
  face.isFace = 1;
  for (int n = 0; n < 5; ++n) {
    tracker.Process(0, 0, n, tiles, spatialFDAEWeights, &face, 1, nullptr, 0, true);
  }
  for (int n = 0; n < 3; ++n) {
    tracker.Process(0, 0, 5 + n, tiles, spatialFDAEWeights, nullptr, 0, nullptr, 0, true);
  }
  face.id = 11;
  face.secondaryRect[0].x += 0.01f;
  tracker.Process(0, 0, 9, tiles, spatialFDAEWeights, &face, 1, nullptr, 0, true);
  int faces = 0;
  int bodies = 0;
  EXPECT_EQ(tracker.getFaceAndBodyCounts(&faces, &bodies), 1);
  unsigned found = 0;
  for (unsigned i = 0; i < kTrackerSlots; ++i) {
    if (tracker.Slot(i).id == 11) {
      ++found;
      EXPECT_GT(tracker.Slot(i).age, 6u * 33);  // the lost face's age goes on
    }
  }
  EXPECT_EQ(found, 1u);
}

}  // namespace
}  // namespace irisk
