// The infrared exposure engine. Its loop is closed on a simple infrared camera: a pixel's value is
// the scene's radiance x integration time x gain, clipped at 255, and the sensor shows a new
// exposure three frames after the frame that asked for it. The loop is judged by the luma that
// this bench works out from the sums it wrote. The split by strobe type, the flood frame's
// length, the doublets and the bracketed captures are judged by the records they leave.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <memory>

#include "irisk/exposure/CAEAFEIR.h"
#include "irisk/exposure/tests/ae_bench.h"
#include "irisk/records/ae_bracketing.h"
#include "irisk/records/face_descriptor.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr double kTarget = CAEAFEIR::kTarget;
constexpr double kBand = 8;
constexpr unsigned kLatency = 3;
constexpr uint32_t kLit = 3;

/// The engine as the infrared filter sets it up, on a frame of the infrared channel.
class IREngine : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.Initialize();
    engine.SetOneFrameAEEnable(false);
    engine.InitExposureModeRanges(&engine.exposureModeRanges);
    meta->channel = 3;
    meta->strobeType = kLit;
  }
  uint32_t UsOf(uint32_t clocks) const { return engine.ExposureToExpTimeUS(clocks); }
  uint32_t Clocks(uint32_t us) const {
    return static_cast<uint32_t>((uint64_t{us} * engine.pixelClock + 500'000) / 1'000'000);
  }
  /// The split of one frame, with the state set as a metered frame leaves it.
  void Meter(float product, int32_t measure) {
    engine.irAEMetaData.exposureProduct = product;
    engine.irAEMetaData.exposureMeasure = measure;
    engine.irAEMetaData.target = static_cast<int32_t>(kTarget);
  }

  vrm::CNativeRig rig;
  CAEAFEIR engine{"AEIRDev", nullptr};
  std::unique_ptr<sMetaData> meta = NewFrameMeta();
  std::unique_ptr<sAEMetaDataIR> out = std::make_unique<sAEMetaDataIR>();
};

/// The infrared camera: `radiance` is the pixel value per µs at unit gain.
class CInfraredCamera {
 public:
  explicit CInfraredCamera(double radiance) : radiance_(radiance) {}
  void Scale(double factor) { radiance_ *= factor; }
  void Expose(unsigned n, const CAEAFEIR& engine, CStatsFrame* stats, sMetaData* meta) {
    while (!sent_.empty() && sent_.front().frame + kLatency <= n) {
      exposure_ = sent_.front().exposure;
      gain_ = sent_.front().gain;
      counter_ = sent_.front().counter;
      sent_.pop_front();
    }
    const double us = static_cast<double>(exposure_) * 1e6 / engine.pixelClock;
    const double value = std::min(255.0, radiance_ * us * gain_ / 256.0);
    stats->SetAll({value, value, value});
    meta->ae.exposureClocks = exposure_;
    meta->ae.analogGain = gain_;
    meta->ae.sensorDigitalGain = 256;
    meta->ae.ispGain = 256;
    meta->ae.extraGain = 256;
    meta->ae.ratioB = 256;
    meta->ae.aeUpdateCounter = counter_;
    meta->aeUpdateCounter = counter_;
    meta->frameCount = n + 1;
  }
  void Send(unsigned frame, uint16_t counter, uint32_t exposure, uint16_t gain) {
    sent_.push_back({frame, counter, exposure, gain});
  }
  uint16_t gain() const { return gain_; }

 private:
  struct sSent {
    unsigned frame;
    uint16_t counter;
    uint32_t exposure;
    uint16_t gain;
  };
  double radiance_;
  uint32_t exposure_ = 100'000;
  uint16_t gain_ = 256;
  uint16_t counter_ = 0;
  std::deque<sSent> sent_;
};

class IRLoop : public IREngine, public ::testing::WithParamInterface<double> {
 protected:
  /// One lit frame through camera, engine and back; the bench's own luma of it.
  double Step() {
    camera.Expose(frame, engine, &stats, meta.get());
    engine.SetCurrentEITUpdateParam(&meta->ae);
    engine.SetStats(meta.get(), stats.Stats(), stats.Length(), nullptr, nullptr, 0);
    engine.aeMode = kLit;
    engine.Process(60u << 16, meta.get(), nullptr, 0, false, false);
    std::memset(static_cast<void*>(out.get()), 0, sizeof *out);
    engine.GetMetaData(meta.get(), &out->ext.ae, nullptr, nullptr, nullptr);
    if (out->ext.ae.flags != 0 && meta->ae.aeUpdateCounter == engine.updateCounter) {
      ++engine.updateCounter;
      camera.Send(frame, engine.updateCounter, out->ext.ae.exposureClocks, out->ext.ae.analogGain);
      EXPECT_LE(UsOf(out->ext.ae.exposureClocks), 16667u);  // the flow's longest integration
      EXPECT_LE(out->ext.ae.analogGain, engine.maxHighAGC);
    }
    ++frame;
    return stats.Luma();
  }

  CStatsFrame stats{16, 16};
  // 48 at 2 ms and unit gain.
  CInfraredCamera camera{kTarget / 4 / 2000};
  unsigned frame = 0;
};

bool InBand(double luma) { return std::fabs(luma - kTarget) <= kBand; }

TEST_P(IRLoop, ALitSceneReachesTheTargetAfterAStepAndStaysThere) {
  for (unsigned i = 0; i < 30; ++i) {
    Step();
  }
  ASSERT_TRUE(InBand(Step())) << "no convergence from the start";
  camera.Scale(GetParam());
  unsigned entered = 0;
  for (unsigned i = 1; i <= 40; ++i) {
    const double luma = Step();
    if (entered == 0 && InBand(luma)) {
      entered = i;
    } else if (entered != 0) {
      EXPECT_TRUE(InBand(luma)) << "left the band on frame " << i << ": " << luma;
    }
  }
  ASSERT_NE(entered, 0u) << "never reached the band";
  // The split goes to the target at once: what the sensor's latency takes, twice at most (a
  // saturated frame first measures too little).
  EXPECT_LE(entered, 2 * kLatency + 2);
}

// Within the flow's range: 1 ms to 16.7 ms and gains up to 16x.
INSTANTIATE_TEST_SUITE_P(Steps, IRLoop, ::testing::Values(1.0 / 16, 0.25, 4.0, 16.0, 1.0 / 4 / 16));

TEST_F(IREngine, TheSplitFollowsTheRequestedAndTheFrameStrobeTypes) {
  // 4 ms at unit gain measured 24 against 48: D is 8 ms. The frame allows 10 ms, the flow 16.7.
  meta->exposure.integrationLimitUs = 10'000;
  engine.metaData = meta.get();
  struct Case {
    uint32_t requested;
    uint32_t frame;
    int32_t measure;
    uint32_t integrationUs;
    uint16_t gain;
    uint16_t flood;
    uint8_t doublet;
    uint8_t type7;
  };
  const Case cases[] = {
      {2, 3, 24, 4000, 256, 0, 0, 0},     // after a flow: a lit frame holds
      {2, 0, 24, 8000, 256, 0, 0, 0},     // an unlit frame moves
      {3, 3, 24, 8000, 256, 255, 0, 0},   // lit requested, lit frame: moves
      {8, 3, 24, 8000, 256, 255, 0, 0},   // locked: the same split, not applied
      {6, 6, 24, 4000, 256, 255, 1, 0},   // a projector frame holds and asks for a doublet
      {7, 0, 24, 4000, 256, 255, 1, 1},   // pattern 7
      {5, 3, 24, 8000, 256, 255, 0, 0},   // the repeat sequence moves on lit frames
      {5, 0, 24, 8000, 256, 0, 0, 0},     // and on unlit ones, flood off
      {3, 3, 6, 10000, 819, 255, 0, 0},   // past the frame's limit: gain
      {3, 3, 480, 2000, 256, 255, 0, 0},  // below a fifth of the limit: the minimum
      {0, 3, 24, 8000, 256, 255, 0, 0},   // no flow, lit: moves with the flood
      {0, 3, 480, 4000, 256, 0, 0, 0},    // lit but under the minimum: holds, flood off
      {0, 0, 24, 8000, 256, 0, 0, 0},     // unlit: moves without flood
  };
  for (const Case& c : cases) {
    engine.aeMode = c.requested;
    meta->strobeType = c.frame;
    engine.doubletPending = engine.doubletType7 = 0;
    Meter(4000, c.measure);
    engine.calculateNextSettings(&engine.irAEMetaData);
    const sIRAEMetaData& s = engine.irAEMetaData;
    SCOPED_TRACE(testing::Message()
                 << "S " << c.requested << " F " << c.frame << " M " << c.measure);
    EXPECT_EQ(s.nextIntegrationUs, c.integrationUs);
    EXPECT_EQ(s.analogGain, c.gain);
    EXPECT_EQ(s.nextFloodLevel, c.flood);
    EXPECT_EQ(engine.doubletPending, c.doublet);
    EXPECT_EQ(engine.doubletType7, c.type7);
  }
}

TEST_F(IREngine, ALitFrameWhileTheProjectorIsMeasuredKeepsItsOwnSettings) {
  meta->exposure.integrationLimitUs = 10'000;
  engine.metaData = meta.get();
  engine.aeMode = 4;
  Meter(4000, 24);
  engine.calculateNextSettings(&engine.irAEMetaData);
  EXPECT_EQ(engine.storedLitValid, 1);
  EXPECT_EQ(engine.storedLitIntegrationUs, 8000u);
  EXPECT_EQ(engine.irAEMetaData.nextIntegrationUs, 4000u);  // the frames go on as they are
  engine.aeMode = 3;
  engine.calculateNextSettings(&engine.irAEMetaData);
  EXPECT_EQ(engine.storedLitValid, 0);
}

TEST_F(IREngine, AnUnlitSceneTooDarkForTheFlowTurnsTheFloodOnAtTheLimit) {
  meta->exposure.integrationLimitUs = 10'000;
  meta->strobeType = 0;
  engine.metaData = meta.get();
  engine.aeMode = 0;
  Meter(16000, 1);  // D far beyond 16x at 16.7 ms
  engine.irAEMetaData.frameCounter = 7;
  engine.calculateNextSettings(&engine.irAEMetaData);
  EXPECT_EQ(engine.irAEMetaData.nextIntegrationUs, 10000u);
  EXPECT_EQ(engine.irAEMetaData.analogGain, 256);
  EXPECT_EQ(engine.irAEMetaData.nextFloodLevel, 255);
  EXPECT_EQ(engine.irAEMetaData.lastSaturationFrame, 7u);
  EXPECT_EQ(engine.irAEMetaData.frameCounter, 8u);
}

TEST_F(IREngine, AFloodFrameIsLongEnoughForTheIlluminatorAndALockSendsNothing) {
  // A short sensor frame: 100 lines of 2348 clocks at 46.7 MHz, 5 ms.
  engine.virtFrmHeight = 100;
  engine.maxVirtFrmHeight = 2000;
  engine.metaData = meta.get();
  meta->ae.exposureClocks = Clocks(3000);
  engine.irAEMetaData.referenceIntegrationUs = 3000;
  engine.forceUpdate = 1;
  for (uint32_t requested : {3u, 8u}) {
    engine.aeMode = requested;
    Meter(3000, 48);
    EITUpdateParams p = {};
    engine.SetParamsToMeetTargetEITForIR(&p);
    const double frameUs =
        static_cast<double>(p.vFrameSize) * engine.virtFrmWidth * 1e6 / engine.pixelClock;
    const double lineUs = engine.virtFrmWidth * 1e6 / engine.pixelClock;
    EXPECT_GE(frameUs - 3000 + 3000, 16500 - 0.5);
    EXPECT_LT(frameUs - 3000 + 3000, 16500 + 2 * lineUs);
    EXPECT_EQ(p.updateMask, requested == 8 ? 0x45C : 0x45E);
  }
}

TEST_F(IREngine, AProjectorFrameBringsADoubletOfAProjectorAndAFloodFrame) {
  engine.metaData = meta.get();
  for (uint32_t requested : {6u, 7u}) {
    engine.aeMode = requested;
    meta->strobeType = 0;
    Meter(4000, 48);
    engine.calculateNextSettings(&engine.irAEMetaData);
    std::memset(static_cast<void*>(out.get()), 0, sizeof *out);
    out->ext.ae.exposureClocks = Clocks(4000);
    out->ext.ae.flags = 0x45E;
    engine.GetMetaData(meta.get(), &out->ext.ae, nullptr, nullptr, nullptr);
    const sAEMetaDataExt& ext = out->ext;
    EXPECT_EQ(ext.ae.bracketingMarker, 256u);
    EXPECT_EQ(ext.ae.eitEntryCount, 2);
    EXPECT_EQ(ext.primary[0].exposure, Clocks(2940));
    EXPECT_EQ(ext.primary[0].bracketKind, requested == 7 ? 18 : 255);
    EXPECT_EQ(out->ir.frames.strobeType[0], 6u);
    EXPECT_EQ(out->ir.frames.strobeType[1], 3u);
    EXPECT_EQ(out->ir.frames.doubletCounter[1], kAEIRNoDoublet);
    EXPECT_EQ(ext.qeltMode, 0xFFFFFFFFu);
    EXPECT_EQ(ext.infraredStrobeType, requested);
    EXPECT_EQ(engine.doubletPending, 0);
  }
}

/// A bracketing request of the infrared modes.
sAEBracketingParams Request(uint32_t mode, uint8_t count) {
  sAEBracketingParams p{};
  p.mode = mode;
  p.count = count;
  p.multiCamera = 9;  // the tag
  return p;
}

TEST_F(IREngine, DoubletTypesFollowTheProfilesTheFaceAndThePattern6Mark) {
  engine.metaData = meta.get();
  sCIspFDProcDescr descriptor{};
  descriptor.faceCount = 1;
  sCIspFDProcFaceDescr face{};
  face.width = face.height = 100;
  struct Case {
    uint32_t faceSize;
    uint32_t pattern;
    uint32_t probe;
    bool alternate;
    bool all6;
    uint32_t odd;  // the projector type of pair 1 (odd), pair 0 (even), and of a pair with probe
    uint32_t even;
    uint32_t withProbe;
    uint32_t level;
  };
  const Case cases[] = {
      {300, 0, 0, false, false, 5, 5, 5, 2},  // no profile, a small face
      {500, 0, 0, false, false, 4, 4, 4, 4},  // a large face
      {500, 3, 2, false, false, 7, 7, 5, 4},  // pattern 3, probe 2
      {500, 4, 4, false, false, 4, 4, 4, 4},
      {500, 4, 4, true, false, 5, 5, 5, 4},  // the alternate pattern: 4 becomes 5
      {500, 5, 1, false, false, 6, 7, 6, 4},
      {500, 3, 2, false, true, 6, 6, 6, 4},  // the host's mark: all 6
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "face " << c.faceSize << " p " << c.pattern << " q " << c.probe);
    descriptor.faceSize = c.faceSize;
    engine.SetFaceData(&descriptor, &face, nullptr);
    EXPECT_EQ(engine.faceAELevel, c.level);
    engine.PropertyWrite(269, c.alternate);
    const sAEIRMiscParam mark{kAEIRMiscAllPattern6, c.all6 ? 1 : 0, 0};
    engine.SetMiscAEParams(&mark);
    sAEBracketingParams p = Request(11, 6);
    p.projection.infrared.patternProfile = c.pattern;
    p.projection.infrared.probeProfile = c.probe;
    p.projection.infrared.probeIds[2] = 77;  // pair 2 probes
    std::memset(static_cast<void*>(out.get()), 0, sizeof *out);
    engine.GetMetaDataBracketing(engine.currentEIT(), 0, 6, &p, &out->ext, nullptr, nullptr,
                                 meta.get(), nullptr, nullptr);
    const sAEIRFrames& f = out->ir.frames;
    ASSERT_EQ(out->ext.ae.eitEntryCount, 6);
    // Flood first: frames 0, 2, 4 are flood frames, 1, 3, 5 projector frames.
    EXPECT_EQ(f.strobeType[1], c.even);
    EXPECT_EQ(f.strobeType[3], c.odd);
    EXPECT_EQ(f.strobeType[5], c.withProbe);
    EXPECT_EQ(f.probeId[5], 77u);
    EXPECT_EQ(f.partnerType[4], c.withProbe);
    EXPECT_EQ(f.doubletCounter[0], f.doubletCounter[1]);
    EXPECT_EQ(f.doubletCounter[2], f.doubletCounter[0] + 1);
    EXPECT_EQ(out->ext.primary[1].exposure, engine.fixedProjectorIntegration);
    EXPECT_EQ(out->ext.primary[0].bracketKind, 11);
    EXPECT_EQ(out->ext.tag, 9);
    EXPECT_EQ(out->ext.ae.bracketing, 1);
  }
}

TEST_F(IREngine, CapturesOfEachModeFillTheirFrames) {
  engine.metaData = meta.get();
  meta->exposure.integrationLimitUs = 8000;
  meta->strobeType = 0;
  const uint32_t counter = engine.doubletCounter;

  // Mode 10: the request's own strobe types, times and gains; a lit frame's time within the limit.
  sAEBracketingParams p = Request(10, 3);
  p.projection.infrared.strobeTypes[0] = 3;
  p.perBracket.integrationTimes[0] = 9000;
  p.gains[0] = 512;
  p.projection.infrared.strobeTypes[1] = 6;
  p.projection.infrared.probeIds[1] = 5;
  p.projection.infrared.strobeTypes[2] = 0;  // time and gain 0: the stored ones
  std::memset(static_cast<void*>(out.get()), 0, sizeof *out);
  engine.GetMetaDataBracketing(engine.currentEIT(), 0, 3, &p, &out->ext, nullptr, nullptr,
                               meta.get(), nullptr, nullptr);
  EXPECT_EQ(out->ext.ae.eitEntryCount, 3);
  EXPECT_EQ(out->ext.primary[0].exposure, Clocks(8000));
  EXPECT_EQ(out->ext.primary[0].analogGain, 512);
  EXPECT_EQ(out->ext.primary[1].exposure, engine.fixedProjectorIntegration);
  EXPECT_EQ(out->ir.frames.probeId[1], 5u);
  EXPECT_EQ(out->ext.primary[2].exposure, engine.storedIntegration);
  EXPECT_EQ(out->ext.primary[2].analogGain, engine.storedGain);
  EXPECT_EQ(out->ext.primary[2].updateMask, 0x45E);
  EXPECT_EQ(out->ext.primary[0].nextBracketRatio, out->ext.primary[1].bracketRatio);
  EXPECT_EQ(engine.doubletCounter, counter);

  // Mode 12 with a count that is neither 1 nor 2: no frame, and the counter moves on.
  p = Request(12, 3);
  std::memset(static_cast<void*>(out.get()), 0, sizeof *out);
  engine.GetMetaDataBracketing(engine.currentEIT(), 0, 3, &p, &out->ext, nullptr, nullptr,
                               meta.get(), nullptr, nullptr);
  EXPECT_EQ(out->ext.ae.eitEntryCount, 0);
  EXPECT_EQ(out->ext.primary[0].exposure, 0u);
  EXPECT_EQ(engine.doubletCounter, counter + 1);
  p = Request(12, 2);
  p.projection.infrared.probeIds[0] = 4;
  engine.GetMetaDataBracketing(engine.currentEIT(), 0, 2, &p, &out->ext, nullptr, nullptr,
                               meta.get(), nullptr, nullptr);
  EXPECT_EQ(out->ext.ae.eitEntryCount, 2);
  EXPECT_EQ(out->ir.frames.probeId[1], 4u);
  EXPECT_EQ(out->ir.frames.doubletCounter[0], counter + 1);
  EXPECT_EQ(out->ir.frames.doubletCounter[1], counter + 1);

  // The GMC doublet: a projector frame of the pre-frame type, then the pairs, one frame more.
  p = Request(100, 4);
  p.projection.infrared.patternProfile = 1;
  std::memset(static_cast<void*>(out.get()), 0, sizeof *out);
  engine.GetMetaDataBracketing(engine.currentEIT(), 0, 4, &p, &out->ext, nullptr, nullptr,
                               meta.get(), nullptr, nullptr);
  EXPECT_EQ(out->ext.ae.eitEntryCount, 5);
  EXPECT_EQ(out->ext.primary[0].bracketKind, 13);
  EXPECT_EQ(out->ir.frames.strobeType[0], 6u);
  EXPECT_EQ(out->ir.frames.doubletCounter[0], kAEIRNoDoublet);
  EXPECT_TRUE(out->ext.primary[4].bracketLast);

  // Ordered by the probe flags: the flagged pair's projector frame first. Without a stored
  // exposure the flood frames take the frame's own.
  meta->ae.exposureClocks = Clocks(5000);
  Meter(4000, 48);  // no flood for an unlit frame of a scene at its target
  p = Request(11, 4);
  p.projection.infrared.doubletOrder = 2;
  p.projection.infrared.probeFlags[1] = 1;
  std::memset(static_cast<void*>(out.get()), 0, sizeof *out);
  engine.GetMetaDataBracketing(engine.currentEIT(), 0, 4, &p, &out->ext, nullptr, nullptr,
                               meta.get(), nullptr, nullptr);
  EXPECT_EQ(out->ext.primary[0].exposure, Clocks(5000));  // flood first
  EXPECT_EQ(out->ir.frames.strobeType[0], 0u);            // no flood level yet
  EXPECT_EQ(out->ext.primary[2].exposure, engine.fixedProjectorIntegration);
  EXPECT_EQ(out->ext.primary[3].exposure, Clocks(5000));
  // Once stored, the flood frames take the stored exposure and its lit type.
  engine.StoreQeltAEParams(true);
  std::memset(static_cast<void*>(out.get()), 0, sizeof *out);
  engine.GetMetaDataBracketing(engine.currentEIT(), 0, 4, &p, &out->ext, nullptr, nullptr,
                               meta.get(), nullptr, nullptr);
  EXPECT_EQ(out->ext.primary[0].exposure, engine.storedIntegration);
  EXPECT_EQ(out->ir.frames.strobeType[0], 3u);
  engine.ResetQeltAEParams();

  // Mode 14: each frame's own time, gain and projector setting, marked for the projector.
  p = Request(14, 2);
  p.perBracket.integrationTimes[0] = 1000;
  p.gains[0] = 300;
  p.projection.projector[1].firstWord = 0xABCD;
  std::memset(static_cast<void*>(out.get()), 0, sizeof *out);
  engine.GetMetaDataBracketing(engine.currentEIT(), 0, 2, &p, &out->ext, nullptr, nullptr,
                               meta.get(), nullptr, nullptr);
  EXPECT_EQ(out->ext.primary[0].exposure, Clocks(1000));
  EXPECT_EQ(out->ext.primary[0].updateMask, 0x25E);
  EXPECT_EQ(out->ext.primary[1].exposure, static_cast<uint32_t>(engine.minExposure));
  EXPECT_EQ(out->ir.projector.projector[1].firstWord, 0xABCDu);
}

TEST_F(IREngine, AFaceIsMeasuredByItsShareOfEachTile) {
  AETileGrid tiles = {};
  for (unsigned r = 0; r < 16; ++r) {
    for (unsigned c = 0; c < 16; ++c) {
      tiles[r][c] = c < 8 ? 100 : 300;
    }
  }
  sIRAEMetaData grid = {};
  grid.gridWidth = grid.gridHeight = 1600;  // 100 a tile
  // Half a tile of each side of the boundary between columns 7 and 8: the mean of both.
  const uint32_t across[4] = {750, 0, 100, 1600};
  EXPECT_EQ(CAEAFEIR::calculateFaceAverage(tiles, across, grid), 200);
  // A quarter in column 7, three quarters in 8.
  const uint32_t right[4] = {775, 0, 100, 1600};
  EXPECT_EQ(CAEAFEIR::calculateFaceAverage(tiles, right, grid), 250);
  // Outside the grid, or a grid of size 0: 0.
  const uint32_t outside[4] = {5000, 5000, 10, 10};
  EXPECT_EQ(CAEAFEIR::calculateFaceAverage(tiles, outside, grid), 0);
  EXPECT_EQ(CAEAFEIR::calculateFaceAverage(tiles, across, sIRAEMetaData{}), 0);
}

TEST_F(IREngine, ARepeatSequenceFillsOneSlotAStep) {
  engine.metaData = meta.get();
  engine.InitExposureModeRanges(&engine.exposureModeRanges);
  sAEProjectorRepeatSequenceParams sequence{};
  sequence.count = 3;
  sequence.floodCount = 2;
  sequence.strobeTypes[0] = 3;
  sequence.strobeTypes[1] = 6;
  sequence.strobeTypes[2] = 0;
  Meter(20000, 48);  // a long lit exposure: the flood frames keep to 9 ms
  std::memset(static_cast<void*>(out.get()), 0, sizeof *out);
  engine.SetProjectorRepeatSequence(&sequence, &out->ext, nullptr, meta.get());
  EXPECT_EQ(out->ext.ae.bracketingMarker, 1u);
  EXPECT_EQ(out->ext.ae.eitEntryCount, 3);
  EXPECT_EQ(out->ext.tag, 2);
  EXPECT_LE(out->ext.primary[0].exposure, Clocks(9000));
  EXPECT_EQ(out->ext.primary[1].exposure, engine.fixedProjectorIntegration);
  EXPECT_EQ(out->ir.frames.strobeType[1], 6u);
  sequence.count = 0;
  engine.SetProjectorRepeatSequence(&sequence, &out->ext, nullptr, meta.get());
  EXPECT_EQ(out->ext.ae.bracketingMarker, 6u);
}

}  // namespace
}  // namespace irisk
