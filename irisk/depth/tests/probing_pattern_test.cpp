// The probing-pattern detector on synthetic scenes: a plane at a known depth, lit by the
// projector's dots at the chips that a code word names, rendered into an infrared frame, with
// shift maps that say how far the plane moved each dot. The scene's geometry is solved here, from
// the triangulation's own terms, for the shift that puts a dot at that depth.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "irisk/abi/depth_config.h"
#include "irisk/depth/ProbingPatternDetection.h"
#include "irisk/depth/ProbingPatternDetectionImpl.h"

namespace irisk {
namespace {

constexpr unsigned kChipsPerDot = 20;
constexpr unsigned kWidth = 640;
constexpr unsigned kHeight = 480;
constexpr unsigned kStride = 2 * kWidth + 64;  // bytes; rows padded
constexpr unsigned kMapWidth = 320;
constexpr unsigned kMapHeight = 240;
constexpr uint16_t kBackground = 16 * 150;  // the detector works in sixteenths
constexpr uint16_t kLit = 32000;
constexpr uint16_t kDark = 1600;  // a window at 0.7 of its ring

/// Book words whose values the test databases name.
constexpr unsigned kWord0 = 11;
constexpr unsigned kWord1 = 22;

unsigned BookValue(unsigned book, unsigned word) {
  unsigned v = 0;
  for (unsigned c = 0; c < kPPDChips; ++c) {
    v = v << 1 | (kPPDCodeBooks[book][word][c] == 1 ? 1u : 0u);
  }
  return v;
}

/// A dot's chip in the reference image, in pixels.
double RefX(unsigned dot, unsigned chip) { return 12 + 48 * (dot % 12) + 9 * (chip % 5); }
double RefY(unsigned dot, unsigned chip) { return 20 + 45 * (dot / 12) + 9 * (chip / 5); }

/// A relay camera beside the projector camera, with its own pixel size, principal point and
/// offsets, arranged so that a plane facing both moves every dot by the same shift.
sCIspCmdChDrusaCalibration Calibration() {
  sCIspCmdChDrusaCalibration c{};
  c.blockP.focalLength = 500;
  c.blockP.principalX = 320;
  c.blockP.principalY = 240;
  c.blockC.pixelSize = 1.25;
  c.blockC.focalLength = 500;
  c.blockC.principalX = 300;
  c.planeDist = 500;
  c.planeNormal[2] = 1;
  c.secondRelayPosition[0] = 4;
  const double r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::memcpy(c.relayRotation, r, sizeof r);
  c.relayPosition[0] = 50;
  c.marginLeft = 3;
  return c;
}

/// The shift dx at which the dot at reference pixel (u, v) lies at depth z: the triangulation
/// solved for dx.
double ShiftForDepth(const sCIspCmdChDrusaCalibration& c, double u, double v, double z) {
  const double pu = c.blockC.pixelSize * u - c.blockP.principalX;
  const double pv = c.blockC.pixelSize * v - c.blockP.principalY;
  const double k = c.planeDist / (c.blockP.focalLength * c.planeNormal[2] + c.planeNormal[0] * pu +
                                  c.planeNormal[1] * pv);
  const double q[3] = {pu * k - c.secondRelayPosition[0], pv * k - c.secondRelayPosition[1],
                       c.blockP.focalLength * k - c.secondRelayPosition[2]};
  const double* r = c.relayRotation;
  const double* t = c.relayPosition;
  const double a = r[6] * q[0] + r[7] * q[1] + r[8] * q[2];
  const double b = r[0] * q[0] + r[1] * q[1] + r[2] * q[2];
  const double denominator = c.blockC.focalLength * (t[0] * a - t[2] * b) / z;
  return ((denominator + c.blockC.focalLength * b) / a + c.blockC.principalX) / c.blockC.pixelSize -
         u - c.marginLeft;
}

struct sScene {
  sCIspCmdChDrusaCalibration calibration = Calibration();
  std::vector<uint8_t> database;
  std::vector<uint16_t> frame = std::vector<uint16_t>(kStride / 2 * kHeight, kBackground);
  std::vector<uint16_t> hMap = std::vector<uint16_t>(kMapWidth * kMapHeight);
  std::vector<uint16_t> vMap = std::vector<uint16_t>(kMapWidth * kMapHeight, 16);  // dy 0
  PCEDepthConfig config{};

  sScene() {
    config.sensorScale = 1.0;
    config.patternShiftX = 0;
    config.patternShiftY = 0;
  }

  Image Frame() const { return {frame.data(), kWidth, kHeight, kStride}; }
  Image HMap() const { return {hMap.data(), kMapWidth, kMapHeight, 2 * kMapWidth}; }
  Image VMap() const { return {vMap.data(), kMapWidth, kMapHeight, 2 * kMapWidth}; }

  /// A database of one block per pattern type 0 and 2, two references each, whose codes are
  /// book words `word0` and `word1`.
  void Database(unsigned word0 = kWord0, unsigned word1 = kWord1, unsigned entries = 2160) {
    database.clear();
    Put<uint32_t>(1);
    Put<uint32_t>(BookValue(0, word0) | BookValue(1, word1) << 10);
    Put<uint8_t>(2);
    for (const uint32_t pattern : {0u, 2u}) {
      Put<uint32_t>(pattern);
      Put<uint8_t>(2);
      for (int list = 0; list < 2; ++list) {
        Put<uint16_t>(static_cast<uint16_t>(entries));
        for (unsigned e = 0; e < entries; ++e) {
          const unsigned dot = e / kChipsPerDot % kPPDDots;
          const unsigned chip = e % kChipsPerDot;
          Put<uint16_t>(static_cast<uint16_t>(RefX(dot, chip) * 32));
          Put<uint16_t>(static_cast<uint16_t>(RefY(dot, chip) * 32));
          Put<uint16_t>(0);
        }
      }
    }
  }

  /// The plane at depth `z` in the maps (through the configuration's scale and offsets).
  void Maps(double z, double hOffset = 0, double scale = 1.0) {
    const double dx = ShiftForDepth(calibration, RefX(0, 0), RefY(0, 0), z);
    for (uint16_t& raw : hMap) {
      raw = static_cast<uint16_t>(std::lround((dx * scale - hOffset + 0.5) * 32));
    }
  }

  /// The projector's frame of the plane at depth `z`: each dot's chips of probing type 0 lit
  /// where the code word `word` has +1, `dead` rendered dark instead.
  void Render(double z, unsigned word = kWord0, uint16_t lit = kLit, int dead = -1,
              uint16_t unlit = kBackground) {
    std::fill(frame.begin(), frame.end(), kBackground);
    for (unsigned dot = 0; dot < kPPDDots; ++dot) {
      for (unsigned k = 0; k < kPPDChips; ++k) {
        const unsigned chip = kPPDChips + k;
        const bool on = kPPDCodeBooks[0][word][k] == 1;
        const uint16_t value = static_cast<int>(k) == dead ? kDark : on ? lit : unlit;
        const double u = RefX(dot, chip);
        const double x = u + ShiftForDepth(calibration, u, RefY(dot, chip), z);
        Spot(std::lround(x), std::lround(RefY(dot, chip)), value);
      }
    }
  }

  void Spot(long cx, long cy, uint16_t value) {
    for (long y = cy - 1; y <= cy + 1; ++y) {
      for (long x = cx - 1; x <= cx + 1; ++x) {
        frame[y * (kStride / 2) + x] = value;
      }
    }
  }

  template <typename T>
  void Put(T value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    database.insert(database.end(), bytes, bytes + sizeof value);
  }
};

class ProbingPattern : public ::testing::Test {
 protected:
  ProbingPattern() {
    scene_.Database();
    EXPECT_TRUE(detector_.setSpotDB(scene_.database.data(), scene_.database.size()));
    EXPECT_TRUE(detector_.setPceCalib(&scene_.calibration, sizeof scene_.calibration));
  }

  int Run(PatternType pattern = 0, uint32_t reference = 1, ProbingType type = 0, FaceRoi face = {},
          bool withConfig = true) {
    int status = -100;
    detector_.detect(scene_.Frame(), withConfig ? &scene_.config : nullptr, pattern, reference,
                     type, scene_.HMap(), scene_.VMap(), face, &status);
    return status;
  }

  const double* Scores() { return detector_.Impl().Scores(); }

  sScene scene_;
  ProbingPatternDetection detector_;
};

TEST_F(ProbingPattern, PlaneAtItsDepthShowsTheCode) {
  // Near, middle and far inside the range the detector accepts.
  for (const double z : {150.0, 320.0, 800.0}) {
    scene_.Maps(z);
    scene_.Render(z);
    EXPECT_EQ(Run(), kPPDFound) << z;
  }
  scene_.Maps(500);
  scene_.Render(500);
  EXPECT_EQ(Run(), kPPDFound);
  // Every dot of a lit chip measured bright, every other one at its ring's level.
  for (unsigned k = 0; k < kPPDChips; ++k) {
    EXPECT_NEAR(Scores()[k], kPPDCodeBooks[0][kWord0][k] == 1 ? 8.0 * 108 : -1.5389 * 108, 1.0)
        << k;
  }
  // Without a depth configuration the pattern type's own scale and offset serve: type 2 has
  // scale 1 and offset -72.
  scene_.Maps(500, -72);
  EXPECT_EQ(Run(2, 0, 0, {}, false), kPPDFound);
}

TEST_F(ProbingPattern, WhatTheFrameShowsDecidesTheStatus) {
  const struct {
    const char* scene;
    double mapDepth, frameDepth;
    unsigned word;
    uint16_t lit, unlit;
    int status;
  } cases[] = {
      {"another code word lit", 500, 500, 12, kLit, kBackground, kPPDNotFound},
      {"maps of another depth", 400, 500, kWord0, kLit, kBackground, kPPDNotFound},
      {"plane beyond the range", 900, 900, kWord0, kLit, kBackground, kPPDNotFound},
      {"plane nearer than the range", 90, 90, kWord0, kLit, kBackground, kPPDNotFound},
      // Lit chips no brighter than their rings, the others darker: the code, but weak.
      {"dim dots", 500, 500, kWord0, kBackground, kDark, kPPDWeak},
  };
  for (const auto& c : cases) {
    scene_.Maps(c.mapDepth);
    scene_.Render(c.frameDepth, c.word, c.lit, -1, c.unlit);
    EXPECT_EQ(Run(), c.status) << c.scene;
  }
  // Out of range, no dot is measured: no score, and nothing for the history.
  scene_.Maps(900);
  EXPECT_EQ(Run(), kPPDNotFound);
  EXPECT_TRUE(std::isnan(Scores()[0]));
  EXPECT_EQ(detector_.Impl().HistoryCount(0), 3);  // the three runs that reached a match
}

TEST_F(ProbingPattern, ArgumentsOutsideTheDatabaseAreAnswered) {
  scene_.Maps(500);
  scene_.Render(500);
  EXPECT_EQ(Run(0, 2), kPPDNoDatabase);  // two references only
  EXPECT_EQ(Run(1, 0), kPPDNoDatabase);  // pattern type 1 has no lists
  EXPECT_EQ(Run(4, 0), kPPDUnsupported);
  EXPECT_EQ(Run(0, 0, 2), kPPDUnsupported);
  ProbingPatternDetection empty;
  int status = 0;
  empty.detect(scene_.Frame(), nullptr, 0, 0, 0, scene_.HMap(), scene_.VMap(), {}, &status);
  EXPECT_EQ(status, kPPDNoDatabase);
  EXPECT_FALSE(empty.setPceCalib(&scene_.calibration, sizeof scene_.calibration - 1));
}

TEST_F(ProbingPattern, MalformedDatabasesAreRefused) {
  const auto refused = [this](const std::vector<uint8_t>& bytes, const char* what) {
    EXPECT_FALSE(detector_.setSpotDB(bytes.data(), bytes.size())) << what;
    scene_.Maps(500);
    scene_.Render(500);
    EXPECT_EQ(Run(), kPPDNoDatabase) << what;  // and nothing of an earlier one is left
    ASSERT_TRUE(detector_.setSpotDB(scene_.database.data(), scene_.database.size()));
  };
  const std::vector<uint8_t> good = scene_.database;
  std::vector<uint8_t> bytes = good;
  bytes[0] = 3;
  refused(bytes, "version 3");
  bytes = good;
  bytes[8] = 5;
  refused(bytes, "five blocks");
  refused({good.begin(), good.begin() + 8}, "no block count");
  refused({good.begin(), good.begin() + 12}, "a block header cut short");
  refused({good.begin(), good.end() - 1}, "the last list cut short");
  bytes = good;
  bytes[9] = 4;  // the first block's pattern type
  refused(bytes, "pattern type 4");
  bytes = good;
  bytes[13] = 28;
  refused(bytes, "28 lists");
  bytes = good;
  bytes[13 + 2 + 2 * (2 + 6 * 2160) + 4] = 1;  // the second block's list count
  refused(bytes, "blocks of different list counts");
  sScene other;
  other.Database(kWord0, kWord1, 2159);  // 19 chips per dot
  refused(other.database, "too few chips per dot");
  bytes = good;
  bytes[4] ^= 1;  // a type-0 code of four lit chips: in no book
  refused(bytes, "a code not in the book");
}

TEST_F(ProbingPattern, FaceLimitsTheRegionAndTheDots) {
  scene_.Maps(500);
  scene_.Render(500);
  const unsigned litChip = [] {
    for (unsigned k = 0;; ++k) {
      if (kPPDCodeBooks[0][kWord0][k] == 1) {
        return k;
      }
    }
  }();
  // The face (100, 100, 40 x 40) becomes the region (90, 80, 60 x 84): count the lit chip's dots
  // whose frame position lies in it.
  unsigned inside = 0;
  for (unsigned dot = 0; dot < kPPDDots; ++dot) {
    const unsigned chip = kPPDChips + litChip;
    const double x =
        RefX(dot, chip) + ShiftForDepth(scene_.calibration, RefX(dot, chip), RefY(dot, chip), 500);
    const double y = RefY(dot, chip);
    inside += x >= 90 && x <= 150 && y >= 80 && y <= 164 ? 1 : 0;
  }
  ASSERT_GT(inside, 0u);
  ASSERT_LT(inside, 10u);
  FaceRoi face{100, 100, 40, 40, {}, kFaceRoiFace};
  Run(0, 1, 0, face);
  EXPECT_NEAR(Scores()[litChip], 8.0 * inside, 1e-9);
  // A face as large as the frame still measures ten dots a chip.
  face = {0, 0, 600, 400, {}, kFaceRoiFace};
  EXPECT_EQ(Run(0, 1, 0, face), kPPDFound);
  EXPECT_NEAR(Scores()[litChip], 80.0, 1e-9);
  // A region of another kind is taken as given, with every dot.
  face = {0, 0, 640, 480, {}, 2};
  EXPECT_EQ(Run(0, 1, 0, face), kPPDFound);
  EXPECT_NEAR(Scores()[litChip], 8.0 * 108, 1e-9);
}

TEST_F(ProbingPattern, ShiftMapsWithoutDataAreSkipped) {
  scene_.Maps(500);
  scene_.Render(500);
  // Some horizontal samples without data: the median of the rest still serves.
  for (size_t i = 0; i < scene_.hMap.size(); i += 3) {
    scene_.hMap[i] = 0x3FE0;
  }
  EXPECT_EQ(Run(), kPPDFound);
  std::fill(scene_.hMap.begin(), scene_.hMap.end(), 0x3FFF);
  EXPECT_EQ(Run(), kPPDNotFound);
  // The vertical map's 13 bits: 0x1FFF is -1/32 pixel, a shift that keeps every dot; 0x1000 is
  // +4096/32, which moves them all out of the frame.
  scene_.Maps(500);
  std::fill(scene_.vMap.begin(), scene_.vMap.end(), 0xE000 | 0x1FFF);
  EXPECT_EQ(Run(), kPPDFound);
  std::fill(scene_.vMap.begin(), scene_.vMap.end(), 0x1000);
  EXPECT_EQ(Run(), kPPDNotFound);
}

TEST_F(ProbingPattern, DeadEmitterIsLearntOnceFromFiftyFrames) {
  scene_.Maps(500);
  const int dead = 3;  // a lit chip of the code
  ASSERT_EQ(kPPDCodeBooks[0][kWord0][dead], 1);
  scene_.Render(500, kWord0, kLit, dead);
  for (int run = 0; run < 50; ++run) {
    ASSERT_EQ(Run(), kPPDNotFound) << run;
    EXPECT_EQ(detector_.Impl().DeadEmitter(0), kPPDNoDeadEmitter);
  }
  EXPECT_EQ(Run(), kPPDFound);
  EXPECT_EQ(detector_.Impl().DeadEmitter(0), dead);
  for (unsigned w = 0; w < kPPDBookWords; ++w) {
    EXPECT_EQ(detector_.Impl().BookChip(0, w, dead), 0);
  }
  for (int run = 0; run < 60; ++run) {
    ASSERT_EQ(Run(), kPPDFound);
  }
  EXPECT_EQ(detector_.Impl().DeadEmitter(0), dead);
  EXPECT_EQ(detector_.Impl().HistoryCount(0), kPPDHistory);
  EXPECT_EQ(detector_.Impl().DeadEmitter(1), kPPDNoDeadEmitter);
  // A database whose type-0 code lights that chip is no longer found in the book.
  EXPECT_FALSE(detector_.setSpotDB(scene_.database.data(), scene_.database.size()));
}

TEST(ProbingPatternScore, DotRatiosScoreAsDescribed) {
  const struct {
    double ratio, score;
  } cases[] = {{0.49, 0},        {0.5, -3.4},  {0.91, -3.4}, {0.92, -3.5171}, {1.0413, 0.5},
               {1.2734, 4.9631}, {1.28, 4.98}, {2.5, 7.42},  {2.51, 8},       {100, 8}};
  for (const auto& c : cases) {
    EXPECT_NEAR(ProbingPatternDetectionImpl::ChipScore(c.ratio), c.score, 1e-3) << c.ratio;
  }
}

}  // namespace
}  // namespace irisk
