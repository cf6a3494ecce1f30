// The face-weighted exposure over a table of scenes, frame by frame, against the outputs that the
// computation gave for them when this test was written: the averages, targets and tone-mapping
// ratio, the unfiltered blend, the state, the debug records, the rewritten face list and, where
// the scene turns the log on, the log. A change of any of them fails here, naming the scene and
// the frame.
//
// To take a deliberate change of behaviour in, run the test with FD_GOLDEN_RECORD naming a file:
// it writes the table of expected outputs there, to replace face_golden_outputs.inc.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/exposure/CAEAFEFDAssistWexa.h"
#include "irisk/exposure/ae_face_exposure.h"
#include "irisk/exposure/ae_weight_tables.h"
#include "irisk/exposure/tests/ae_bench.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

/// Frames [from, to) of a scene.
struct sSpan {
  int from = 0;
  int to = 0;
  bool Holds(int n) const { return n >= from && n < to; }
};

enum eQuirk : uint32_t {
  kNoHistogram = 1 << 0,   // the statistics carry no histogram
  kNoRecords = 1 << 1,     // no debug, deep-shadow or body-debug record
  kNoWeights = 1 << 2,     // every tile weight 0
  kBadCounts = 1 << 3,     // on the `odd` frames, face and object counts past the record
  kBrightSky = 1 << 4,     // the top three rows near saturation
  kSecondary = 1 << 5,     // channel 1 follows channel 0's exposure
  kTwoFaces = 1 << 6,      // a second, smaller face beside the first
  kResetAgain = 1 << 7,    // the `odd` frames reset the state
  kFirstAgain = 1 << 8,    // the `odd` frames are first frames
  kNoSelection = 1 << 9,   // no object is selected
  kStepTargets = 1 << 10,  // the `odd` frames take `oddSceneTarget` and `oddFaceTarget`
};

struct sGoldenScene {
  const char* what;
  uint8_t channel = 0;
  int frames = 40;
  double scene = 300;  // pseudo-luma of the scene and the face at the start
  double face = 40;
  bool loop = true;  // the exposure follows the average and target; else it is held
  sSpan faceInView = {1, 1000};
  sSpan away = {};  // frames without the face, inside `faceInView`
  sSpan body = {};
  uint16_t lux = 100;
  double saturated = 0;  // share of the pixels in the saturated bin
  sSpan preflash = {};
  sSpan flash = {};  // besides the pre-flash
  uint8_t bodyDetection = 1;
  float multiplier = 1.0f;
  sCAEFDExposureParameters params = kFdParameterDefaults;
  uint32_t debugFlags = 0;
  uint32_t quirks = 0;
  sSpan odd = {};
  int16_t oddSceneTarget = 0;
  int16_t oddFaceTarget = 0;
};

constexpr sCAEFDExposureParameters Params(int16_t sceneTarget, int16_t faceTarget,
                                          int16_t maxBlend = 768, int16_t minScale = 512,
                                          int16_t maxScale = 2048) {
  sCAEFDExposureParameters p = kFdParameterDefaults;
  p.sceneTarget = sceneTarget;
  p.faceTarget = faceTarget;
  p.maxBlend = maxBlend;
  p.minScale = minScale;
  p.maxScale = maxScale;
  return p;
}

constexpr sCAEFDExposureParameters Trims(int16_t dark, int16_t bright) {
  sCAEFDExposureParameters p = kFdParameterDefaults;
  p.darkTrim = dark;
  p.brightTrim = bright;
  return p;
}

const sGoldenScene kScenes[] = {
    {.what = "no face at all", .faceInView = {}},
    {.what = "backlit face"},
    {.what = "dim room, dark face", .scene = 150, .face = 20},
    {.what = "bright scene, shaded face", .scene = 380, .face = 90},
    {.what = "bright face in a dim room", .scene = 40, .face = 300},
    {.what = "bright face in the dark", .scene = 6, .face = 30, .loop = false},
    {.what = "bright face too dark to correct", .scene = 3, .face = 8, .loop = false},
    {.what = "bright face in low light", .scene = 20, .face = 120, .loop = false},
    {.what = "face comes and goes, with a body",
     .frames = 120,
     .faceInView = {5, 45},
     .body = {5, 60},
     .quirks = kTwoFaces},
    {.what = "high key, saturated",
     .scene = 700,
     .face = 500,
     .saturated = 0.12,
     .params = Params(184, 225, 768, 1536, 1536)},
    {.what = "high key, mostly saturated",
     .scene = 800,
     .face = 600,
     .saturated = 0.4,
     .params = Params(184, 225, 768, 1300, 2048)},
    {.what = "low key at low lux",
     .scene = 60,
     .face = 30,
     .lux = 3,
     .params = Params(92, 161, 768, 512, 900)},
    {.what = "maxBlend 128", .params = Params(184, 225, 128)},
    {.what = "maxBlend 1024", .frames = 80, .params = Params(184, 225, 1024)},
    {.what = "without body detection", .bodyDetection = 0},
    {.what = "weight doubled", .multiplier = 2.0f},
    {.what = "no multiplier", .multiplier = 0.0f},
    {.what = "preflash with a bright sky",
     .preflash = {10, 16},
     .flash = {16, 20},
     .quirks = kBrightSky},
    {.what = "secondary camera under flash",
     .channel = 1,
     .preflash = {8, 14},
     .flash = {14, 18},
     .quirks = kSecondary | kBrightSky},
    {.what = "trimmed at both ends", .params = Trims(100, 200), .quirks = kBrightSky},
    {.what = "channel without a tracker", .channel = 3},
    {.what = "no histogram", .quirks = kNoHistogram},
    {.what = "no records", .quirks = kNoRecords | kNoSelection},
    {.what = "no tile weights", .frames = 10, .quirks = kNoWeights},
    {.what = "counts past the record", .debugFlags = 0x1C, .quirks = kBadCounts, .odd = {12, 14}},
    {.what = "reset and first frame again", .quirks = kResetAgain, .odd = {20, 21}},
    {.what = "first frame again", .quirks = kFirstAgain, .odd = {20, 22}},
    {.what = "logged, dark face",
     .frames = 30,
     .faceInView = {1, 20},
     .body = {1, 25},
     .debugFlags = 0x1C},
    {.what = "logged, bright face", .frames = 12, .scene = 40, .face = 300, .debugFlags = 0x1C},
    {.what = "logged, bright face, blend clipped",
     .frames = 30,
     .scene = 100,
     .face = 400,
     .loop = false,
     .params = Params(184, 225, 128),
     .debugFlags = 0x1C},
    {.what = "logged, dark",
     .frames = 12,
     .scene = 6,
     .face = 30,
     .loop = false,
     .debugFlags = 0x1C},
    {.what = "face lost and found again", .frames = 110, .faceInView = {1, 1000}, .away = {30, 75}},
    {.what = "bright face in a grey room", .scene = 100, .face = 400, .loop = false},
    {.what = "flash while the face is stable", .frames = 50, .flash = {35, 40}},
    {.what = "high key without a histogram",
     .params = Params(184, 225, 768, 1300, 2048),
     .quirks = kNoHistogram},
    {.what = "bright face without a face target",
     .frames = 20,
     .scene = 40,
     .face = 300,
     .loop = false,
     .params = Params(184, 0)},
    {.what = "black face", .frames = 20, .face = 0},
    {.what = "tiny targets", .frames = 20, .loop = false, .params = Params(2, 0)},
    {.what = "no targets", .frames = 20, .loop = false, .params = Params(0, 0)},
    // Face targets chosen on one frame so that the least weight of a dark face, the most weight
    // of a dark face and the least weight of a bright face each meet a zero denominator.
    {.what = "dark face at the least weight's pole",
     .frames = 12,
     .loop = false,
     .debugFlags = 0x1C,
     .quirks = kStepTargets,
     .odd = {10, 11},
     .oddSceneTarget = 184,
     .oddFaceTarget = -287},
    {.what = "dark face at the most weight's pole",
     .frames = 12,
     .loop = false,
     .debugFlags = 0x1C,
     .quirks = kStepTargets,
     .odd = {10, 11},
     .oddSceneTarget = 184,
     .oddFaceTarget = -145},
    {.what = "bright face at the least weight's pole",
     .frames = 12,
     .scene = 40,
     .face = 300,
     .loop = false,
     .debugFlags = 0x1C,
     .quirks = kStepTargets,
     .odd = {10, 11},
     .oddSceneTarget = 184,
     .oddFaceTarget = 387},
};

/// What the test checks of a frame: the main outputs as they are, the rest through a digest.
struct sGoldenFrame {
  uint32_t aeAverage;
  uint32_t aeTarget;
  uint32_t ltm;  // the tone-mapping ratio's bits
  uint32_t status;
  uint32_t blend;
  uint32_t nonFAverage;
  uint32_t nonFTarget;
  uint64_t digest;
};

struct sGoldenRun {
  const char* what;
  int frames;
  const sGoldenFrame* expected;
};

#include "irisk/exposure/tests/face_golden_outputs.inc"

/// FNV-1a over the bytes of 64-bit words, low byte first.
class CDigest {
 public:
  void Add(uint64_t word) {
    for (int i = 0; i < 8; ++i) {
      hash_ = (hash_ ^ ((word >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
    }
  }
  void AddFloat(float value) { Add(uint64_t{std::bit_cast<uint32_t>(value)}); }
  void AddText(const std::string& text) {
    for (char c : text) {
      Add(uint64_t{static_cast<uint8_t>(c)});
    }
  }
  uint64_t Value() const { return hash_; }

 private:
  uint64_t hash_ = 0xCBF29CE484222325ull;
};

/// A channel that follows channel 0's exposure: its own timing master, channel 0 its 3A master.
/// The configurator's drivers run over a plain register file.
class CSecondaryChannel {
 public:
  CSecondaryChannel() {
    for (int32_t i = 0; i < 6; ++i) {
      channels_[i].VC = static_cast<uint32_t>(i);
      channels_[i].MultiC = i <= 1 ? 0 : -1;
    }
    std::swap(CSystemConfigurator::vcList, vcList_);
    std::swap(CSystemConfigurator::totVCs, totVCs_);
    std::swap(CSystemConfigurator::multiChannelList, groupList_);
    std::swap(CSystemConfigurator::totMultiChannels, groupCount_);
  }
  /// The configurator's own tables go back before it frees them.
  ~CSecondaryChannel() {
    std::swap(CSystemConfigurator::vcList, vcList_);
    std::swap(CSystemConfigurator::totVCs, totVCs_);
    std::swap(CSystemConfigurator::multiChannelList, groupList_);
    std::swap(CSystemConfigurator::totMultiChannels, groupCount_);
  }

 private:
  board_testing::CRegisterFile registers_;
  CSystemConfigurator configurator_{"SysConfigurator", nullptr, false};
  sVirtualChannel channels_[6] = {};
  sMultiChannel groups_[1] = {{.master = 1, .master3A = 0, .memberCount = 2, .member = {0, 1}}};
  sVirtualChannel* vcList_ = channels_;
  uint64_t totVCs_ = 6;
  sMultiChannel* groupList_ = groups_;
  uint64_t groupCount_ = 1;
};

/// Runs a scene through the computation, frame by frame, as the engine would call it.
class CGoldenRunner {
 public:
  explicit CGoldenRunner(const sGoldenScene& scene) : s_(scene) {
    for (unsigned r = 0; r < 16; ++r) {
      for (unsigned c = 0; c < 32; ++c) {
        // Columns past the sixteenth take no part; they hold what would stand out.
        tiles_[r][c] = 1023;
        weights_[r][c] = c < 16 && (s_.quirks & kNoWeights) == 0
                             ? 64 + 8 * (static_cast<int>((r * 5 + c * 3) % 5) - 2)
                             : 0;
      }
    }
  }

  sGoldenFrame Frame(int n) {
    Picture(n);
    Faces(n);
    const bool odd = s_.odd.Holds(n);
    const bool records = (s_.quirks & kNoRecords) == 0;
    sFDComputeInputs in{};
    in.tileLuma = tiles_;
    in.tileWeights = weights_;
    in.spatialWeights = spatialFDAEWeights;
    in.histogram = (s_.quirks & kNoHistogram) != 0 ? nullptr : histogram_;
    in.faces = scaledFaces_;
    in.faceCount = FaceInView(n) ? ((s_.quirks & kTwoFaces) != 0 ? 2 : 1) : 0;
    in.node = &node_;
    in.eit = static_cast<uint64_t>(1'000'000 * gain_);
    in.geometry = {0, 0, 1024, 768, 0, 0, 65536, 65536, false};
    in.firstFrame = n == 0 || ((s_.quirks & kFirstAgain) != 0 && odd);
    in.nfSceneTarget = 180 + static_cast<uint32_t>(n % 7);
    in.preflash = s_.preflash.Holds(n);
    in.flash = in.preflash || s_.flash.Holds(n);
    in.bodyDetectionEnable = s_.bodyDetection;
    in.luxLevel = s_.lux;
    in.channel = s_.channel;
    in.faceWeightMultiplier = s_.multiplier;
    in.debugFlags = s_.debugFlags;
    if ((s_.quirks & kResetAgain) != 0 && odd) {
      reset_ = true;
    }
    params_ = s_.params;
    if ((s_.quirks & kStepTargets) != 0 && odd) {
      params_.sceneTarget = s_.oddSceneTarget;
      params_.faceTarget = s_.oddFaceTarget;
    }

    uint32_t average = 0xDEAD;
    uint32_t target = 0xBEEF;
    float ltm = -1.0f;
    computeExposureParameters(in, &state_, &params_, records ? &debug_ : nullptr,
                              records ? &shadow_ : nullptr, &average, &target, trimmed_, &nonF_,
                              records ? &body_ : nullptr, &reset_, &ltm);
    if (records) {
      trimmed_ = static_cast<int32_t>(debug_.trimmedScale);
    }
    if (s_.loop && average > 0 && target > 0) {
      gain_ = std::clamp(gain_ * std::sqrt(static_cast<double>(target) / average), 1e-3, 1e3);
    }

    CDigest d;
    d.Add(average);
    d.Add(target);
    d.AddFloat(ltm);
    d.Add(uint64_t{reset_});
    for (uint32_t v : {nonF_.aeAverage, nonF_.aeTarget, nonF_.sceneAverage, nonF_.sceneTarget,
                       nonF_.faceAverage, nonF_.faceTarget, nonF_.faceWeight}) {
      d.Add(v);
    }
    for (uint64_t v :
         {uint64_t{state_.frameID}, uint64_t{state_.status}, uint64_t{state_.faceSceneWeight},
          uint64_t{state_.lastSceneAverage}, uint64_t{state_.lastFaceAverage},
          uint64_t{state_.lastAeAverage}, uint64_t{state_.framesWithFaces},
          uint64_t{state_.framesWithoutFaces}, state_.lastEIT, uint64_t{state_.motionFrameID}}) {
      d.Add(v);
    }
    d.AddFloat(state_.lastSceneAverageExact);
    d.AddFloat(state_.lastAeAverageExact);
    for (const auto& row : state_.tileLumaCopy) {
      for (uint32_t v : row) {
        d.Add(v);
      }
    }
    for (uint32_t v : state_.histogramCopy) {
      d.Add(v);
    }
    for (uint32_t v :
         {debug_.faceAverage, debug_.intendedWeight, debug_.histLowBin, debug_.histCenterBin,
          debug_.histHighBin, debug_.sceneTarget, debug_.trimmedScale, debug_.blend,
          debug_.aeAverage, debug_.aeTarget, debug_.loTiles, debug_.hiTiles}) {
      d.Add(v);
    }
    for (uint32_t v : body_.words) {
      d.Add(v);
    }
    d.AddFloat(shadow_.inside);
    d.AddFloat(shadow_.outside);
    for (unsigned i = 0; i < 3; ++i) {
      const sFloatRect& r = node_.items[i].secondaryRect[0];
      d.AddFloat(r.x);
      d.AddFloat(r.y);
      d.AddFloat(r.width);
      d.AddFloat(r.height);
    }
    const std::string log = vrm::CNativeRig::LogTake();
    if ((s_.debugFlags & 4) != 0) {
      d.AddText(log);
    }
    return {average,
            target,
            std::bit_cast<uint32_t>(ltm),
            state_.status,
            state_.faceSceneWeight,
            nonF_.aeAverage,
            nonF_.aeTarget,
            d.Value()};
  }

 private:
  bool FaceInView(int n) const { return s_.faceInView.Holds(n) && !s_.away.Holds(n); }
  bool InFace(unsigned r, unsigned c) const { return r >= 6 && r < 10 && c >= 6 && c < 10; }
  bool InSecondFace(unsigned r, unsigned c) const {
    return (s_.quirks & kTwoFaces) != 0 && r >= 4 && r < 6 && c >= 12 && c < 14;
  }

  /// The tiles and the histogram at the present exposure: a textured scene, the faces, and a
  /// bright sky where the scene asks for one.
  void Picture(int n) {
    std::fill(std::begin(histogram_), std::end(histogram_), 0);
    uint32_t pixels = 0;
    for (unsigned r = 0; r < 16; ++r) {
      for (unsigned c = 0; c < 16; ++c) {
        const double texture = ((r * 7 + c * 11 + static_cast<unsigned>(n)) % 13) / 12.0;
        double v = s_.scene * (0.7 + 0.6 * texture);
        if (FaceInView(n) && InFace(r, c)) {
          v = s_.face;
        } else if (FaceInView(n) && InSecondFace(r, c)) {
          v = s_.face * 1.3;
        } else if ((s_.quirks & kBrightSky) != 0 && r < 3) {
          v = 2.5 * s_.scene + 400;
        }
        v = std::min(1023.0, v * gain_);
        tiles_[r][c] = static_cast<uint32_t>(v);
        histogram_[std::min<unsigned>(254, static_cast<unsigned>(v / 4))] += 100;
        pixels += 100;
      }
    }
    histogram_[255] +=
        static_cast<uint32_t>(std::lround(pixels * s_.saturated / (1.0 - s_.saturated)));
  }

  /// The frame's face-detection record: the faces in view and the body that holds the first.
  void Faces(int n) {
    node_ = {};
    node_.timeStamp = static_cast<uint64_t>(n + 1) * 200'000;
    node_.frameNumber = static_cast<uint32_t>(n + 1);
    node_.reserved1 = 1;  // the camera's orientation
    node_.selectedExtra = (s_.quirks & kNoSelection) != 0 ? 10 : 0;
    if (FaceInView(n)) {
      node_.itemCount = 1;
      node_.items[0].id = 7;
      node_.items[0].isFace = 1;
      node_.items[0].score = 0.9f;
      node_.items[0].secondaryRect[0] = {6 / 16.0f, 6 / 16.0f, 4 / 16.0f, 4 / 16.0f};
      scaledFaces_[0][0] = scaledFaces_[0][1] = 96;
      scaledFaces_[0][2] = scaledFaces_[0][3] = 64;
      if ((s_.quirks & kTwoFaces) != 0) {
        node_.itemCount = 2;
        node_.items[1].id = 9;
        node_.items[1].isFace = 1;
        node_.items[1].score = 0.7f;
        node_.items[1].secondaryRect[0] = {12 / 16.0f, 4 / 16.0f, 2 / 16.0f, 2 / 16.0f};
        scaledFaces_[1][0] = 192;
        scaledFaces_[1][1] = 64;
        scaledFaces_[1][2] = scaledFaces_[1][3] = 32;
      }
    }
    if (s_.body.Holds(n)) {
      node_.extraCount = 1;
      node_.extras[0].id = 30;
      node_.extras[0].objectClass = 1;
      node_.extras[0].score = 0.8f;
      node_.extras[0].rect[0] = {5 / 16.0f, 5 / 16.0f, 6 / 16.0f, 11 / 16.0f};
    }
    if ((s_.quirks & kBadCounts) != 0 && s_.odd.Holds(n)) {
      node_.itemCount = n % 2 == 0 ? kROIItems + 1 : node_.itemCount;
      node_.extraCount = n % 2 == 0 ? node_.extraCount : kROIExtraItems + 1;
    }
  }

  const sGoldenScene& s_;
  uint32_t tiles_[16][32] = {};
  uint32_t weights_[16][32] = {};
  uint32_t histogram_[256] = {};
  uint32_t scaledFaces_[kFdMaxFaces][4] = {};
  _sROIInfoNode node_{};
  sCAEFDExposureState state_{};
  sCAEFDExposureParameters params_{};
  sFDAEExposureDebugParams debug_{};
  sCAEFDDeepShadowOutput shadow_{};
  sNonFilterParameters nonF_{};
  sBodyDebug body_{};
  int32_t trimmed_ = 1024;
  bool reset_ = true;
  double gain_ = 1.0;
};

std::string Hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(v));
  return text;
}

/// Every scene, each frame's outputs as the computation gives them today.
std::vector<std::vector<sGoldenFrame>> RunAll() {
  vrm::CNativeRig rig;
  std::vector<std::vector<sGoldenFrame>> runs;
  for (const sGoldenScene& scene : kScenes) {
    std::unique_ptr<CSecondaryChannel> secondary;
    if ((scene.quirks & kSecondary) != 0) {
      secondary = std::make_unique<CSecondaryChannel>();
    }
    CGoldenRunner runner(scene);
    std::vector<sGoldenFrame>& frames = runs.emplace_back();
    for (int n = 0; n < scene.frames; ++n) {
      frames.push_back(runner.Frame(n));
    }
  }
  return runs;
}

void Record(const char* path, const std::vector<std::vector<sGoldenFrame>>& runs) {
  FILE* file = std::fopen(path, "w");
  ASSERT_NE(file, nullptr) << path;
  std::fprintf(file,
               "// Written by face_golden_test with FD_GOLDEN_RECORD set: what the face-weighted\n"
               "// exposure gave for each frame of each scene. Do not edit by hand.\n\n");
  for (size_t i = 0; i < runs.size(); ++i) {
    std::fprintf(file, "// %s\nconstexpr sGoldenFrame kGolden%zu[] = {\n", kScenes[i].what, i);
    for (const sGoldenFrame& f : runs[i]) {
      std::fprintf(file, "    {%u, %u, 0x%08X, %u, %u, %u, %u, %s},\n", f.aeAverage, f.aeTarget,
                   f.ltm, f.status, f.blend, f.nonFAverage, f.nonFTarget, Hex(f.digest).c_str());
    }
    std::fprintf(file, "};\n\n");
  }
  std::fprintf(file, "constexpr sGoldenRun kGoldenRuns[] = {\n");
  for (size_t i = 0; i < runs.size(); ++i) {
    std::fprintf(file, "    {\"%s\", %zu, kGolden%zu},\n", kScenes[i].what, runs[i].size(), i);
  }
  std::fprintf(file, "};\n");
  std::fclose(file);
}

TEST(FaceExposureGolden, EveryFrameOfEverySceneGivesWhatItGaveBefore) {
  const std::vector<std::vector<sGoldenFrame>> runs = RunAll();
  if (const char* path = std::getenv("FD_GOLDEN_RECORD")) {
    Record(path, runs);
    GTEST_SKIP() << "recorded to " << path;
  }
  ASSERT_EQ(std::size(kGoldenRuns), runs.size()) << "the table of scenes changed: record again";
  for (size_t i = 0; i < runs.size(); ++i) {
    const sGoldenRun& golden = kGoldenRuns[i];
    ASSERT_STREQ(golden.what, kScenes[i].what);
    ASSERT_EQ(golden.frames, static_cast<int>(runs[i].size())) << golden.what;
    int failures = 0;
    for (int n = 0; n < golden.frames && failures < 3; ++n) {
      const sGoldenFrame& want = golden.expected[n];
      const sGoldenFrame& got = runs[i][static_cast<size_t>(n)];
      SCOPED_TRACE(testing::Message() << golden.what << ", frame " << n);
      const bool same = got.aeAverage == want.aeAverage && got.aeTarget == want.aeTarget &&
                        got.ltm == want.ltm && got.status == want.status &&
                        got.blend == want.blend && got.nonFAverage == want.nonFAverage &&
                        got.nonFTarget == want.nonFTarget && got.digest == want.digest;
      EXPECT_EQ(got.aeAverage, want.aeAverage);
      EXPECT_EQ(got.aeTarget, want.aeTarget);
      EXPECT_EQ(got.ltm, want.ltm);
      EXPECT_EQ(got.status, want.status);
      EXPECT_EQ(got.blend, want.blend);
      EXPECT_EQ(got.nonFAverage, want.nonFAverage);
      EXPECT_EQ(got.nonFTarget, want.nonFTarget);
      EXPECT_EQ(Hex(got.digest), Hex(want.digest)) << "the state, the records or the log";
      failures += same ? 0 : 1;
    }
  }
}

}  // namespace
}  // namespace irisk
