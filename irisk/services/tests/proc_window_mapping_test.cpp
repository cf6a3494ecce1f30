// Mapping rectangles between the pipeline's grids: forty frames of changing binning, crops and
// scales judged against a model of the pipeline built here from the frames' own numbers, the
// edges of each chain, and the lens distortion model.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "irisk/services/CProcWindowService.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

uint32_t Chip() { return 10; }

// ---- Forty frames ----

// One frame's pipeline as a capture core and algorithm control would describe it.
struct sFrameGeometry {
  uint32_t sensorW, sensorH;
  bool binned;
  sBTRect raw;        // in the sensor
  sBTRect ispOrigin;  // the ISP input crop, whose origin moves crop 1
  sBTRect ispInput;   // in the raw window, without that origin
  bool fhs;           // the ISP input at half width
  bool fscl;          // the FSCL is on
  sBTRect fes;        // in the ISP input, FHS units
  sRectSize fsclOut;  // what the FSCL makes of it
  sBTRect scl0;       // in the FSCL output
  sRectSize scl0Out;
  bool virtualCrop;  // scaler 0 takes its crop in the virtual-crop space
  sRectSize virtualSpace;
  sBTRect virtualScl0;  // in the virtual-crop space
};

uint32_t Pick(std::mt19937& random, uint32_t low, uint32_t high) {
  return std::uniform_int_distribution<uint32_t>(low, high)(random);
}

sFrameGeometry MakeFrame(uint32_t n) {
  std::mt19937 random(1000 + n);
  sFrameGeometry g{};
  g.binned = n % 3 == 1;
  g.sensorW = g.binned ? 2016 : 4032;
  g.sensorH = g.binned ? 1512 : 3024;
  const uint32_t rawW = g.sensorW - 2 * Pick(random, 0, 100);
  const uint32_t rawH = g.sensorH - 2 * Pick(random, 0, 80);
  g.raw = {Pick(random, 0, g.sensorW - rawW), Pick(random, 0, g.sensorH - rawH), rawW, rawH};
  g.ispOrigin = {Pick(random, 0, 16), Pick(random, 0, 16), rawW, rawH};
  const uint32_t ix = Pick(random, 0, 40);
  const uint32_t iy = Pick(random, 0, 40);
  g.ispInput = {ix, iy, rawW - ix - 16 - Pick(random, 0, 40), rawH - iy - 16 - Pick(random, 0, 40)};
  g.fhs = n % 4 == 2;
  g.fscl = n % 7 != 5;
  const uint32_t k = g.fhs ? 2 : 1;
  const uint32_t fx = Pick(random, 0, 30);
  const uint32_t fy = Pick(random, 0, 30);
  g.fes = {fx, fy, g.ispInput.width / k - fx - Pick(random, 0, 30),
           g.ispInput.height - fy - Pick(random, 0, 30)};
  const double fsclScale = 0.5 + 0.05 * Pick(random, 0, 10);
  // Without the FSCL its output is its input.
  g.fsclOut = g.fscl ? sRectSize{static_cast<uint32_t>(g.fes.width * fsclScale),
                                 static_cast<uint32_t>(g.fes.height * fsclScale)}
                     : sRectSize{g.fes.width, g.fes.height};
  const uint32_t sx = Pick(random, 0, 100);
  const uint32_t sy = Pick(random, 0, 100);
  g.scl0 = {sx, sy, g.fsclOut.width - sx - Pick(random, 0, 100),
            g.fsclOut.height - sy - Pick(random, 0, 100)};
  const double scl0Scale = 0.25 + 0.125 * Pick(random, 0, 10);
  g.scl0Out = {static_cast<uint32_t>(g.scl0.width * scl0Scale),
               static_cast<uint32_t>(g.scl0.height * scl0Scale)};
  g.virtualCrop = n % 6 == 0;
  g.virtualSpace = {g.fsclOut.width * 9 / 10, g.fsclOut.height * 9 / 10};
  g.virtualScl0 = {Pick(random, 0, 50), Pick(random, 0, 50), g.virtualSpace.width - 120,
                   g.virtualSpace.height - 120};
  return g;
}

// The frame's geometry handed to the service, as the capture core, the controller and algorithm
// control hand it.
void Store(CProcWindowService& service, uint8_t channel, uint32_t n, const sFrameGeometry& g) {
  service.ISPInputCropSet(channel, &g.ispOrigin);
  service.FsclEnableSet(channel, g.fscl, g.fscl);
  service.SensorCfgSet(channel, kLensTypeDistorting, g.sensorW, g.sensorH, g.binned, g.binned);
  sProcWindowRect crops[kProcWindowCrops] = {};
  sProcWindowSize sizes[kProcWindowSizes] = {};
  sizes[PROC_WINDOW_SIZE_SENSOR] = {g.sensorW, g.sensorH};
  crops[PROC_WINDOW_CROP_RAW] = g.raw;
  crops[PROC_WINDOW_CROP_ISP_INPUT] = g.ispInput;
  crops[PROC_WINDOW_CROP_FES] = g.fes;
  sizes[PROC_WINDOW_SIZE_FSCL_OUTPUT] = g.fsclOut;
  crops[PROC_WINDOW_CROP_SCL0] = g.scl0;
  sizes[PROC_WINDOW_SIZE_SCL0] = g.scl0Out;
  for (unsigned c : {4u, 5u, 7u, 8u, 9u, 15u}) {
    crops[c] = {0, 0, 64, 64};
  }
  for (unsigned s : {3u, 4u, 8u}) {
    sizes[s] = {64, 64};
  }
  service.ProcWindowSet(channel, n, crops, sizes, true, 0x83BF, 0x11F, {}, {}, false, g.fhs, false,
                        false);
  crops[PROC_WINDOW_CROP_BES_VIRTUAL] = g.virtualScl0;
  sizes[PROC_WINDOW_SIZE_BES_VIRTUAL] = g.virtualSpace;
  service.ProcWindowSet(channel, n, crops, sizes, true, 1u << 6, 1u << 5, {}, {}, false, g.fhs,
                        false, false);
  service.BESVirtualCropEn(channel, g.virtualCrop, n);
}

// One axis of a grid below the sensor: a coordinate v of the grid above becomes
// (v - offset) * scale here. Going down, a rectangle that starts before the grid is moved to its
// start (keeping its extent), and one that passes `extent` (in the grid above, or 0 for no limit)
// or `outExtent` (here) is cut there.
struct sStage {
  double offset, scale;
  bool clampStart;
  double extent, outExtent;
};

struct sAxes {
  std::vector<sStage> x, y;
};

// The grids from the sensor down to scaler output 0, as the hardware chains them.
sAxes Scaler0Chain(const sFrameGeometry& g) {
  const double k = g.fhs ? 2.0 : 1.0;
  const double fesX = g.fscl ? g.fes.x : 0.0;
  const double fesY = g.fscl ? g.fes.y : 0.0;
  const double windowX = g.raw.x + g.ispOrigin.x + g.ispInput.x;
  const double windowY = g.raw.y + g.ispOrigin.y + g.ispInput.y;
  const double boundW = g.fscl ? g.fes.width : (g.fhs ? g.ispInput.width >> 1 : g.ispInput.width);
  const double boundH = g.fscl ? g.fes.height : g.ispInput.height;
  const double fsclX = g.fscl ? double(g.fsclOut.width) / g.fes.width : 1.0;
  const double fsclY = g.fscl ? double(g.fsclOut.height) / g.fes.height : 1.0;
  sAxes a;
  // Sensor to the FSCL's input (in FHS units), cut at its end; then the FSCL.
  a.x.push_back({windowX + fesX * k, 1.0 / k, true, 0, 0});
  a.x.push_back({0, 1, false, boundW, 0});
  a.x.push_back({0, fsclX, false, 0, 0});
  a.y.push_back({windowY + fesY, 1.0, true, 0, 0});
  a.y.push_back({0, 1, false, boundH, 0});
  a.y.push_back({0, fsclY, false, 0, 0});
  sBTRect crop = g.scl0;
  if (g.virtualCrop) {
    a.x.push_back({0, double(g.virtualSpace.width) / g.fsclOut.width, false, 0, 0});
    a.y.push_back({0, double(g.virtualSpace.height) / g.fsclOut.height, false, 0, 0});
    crop = g.virtualScl0;
  }
  a.x.push_back(
      {double(crop.x), double(g.scl0Out.width) / crop.width, true, 0, double(g.scl0Out.width)});
  a.y.push_back(
      {double(crop.y), double(g.scl0Out.height) / crop.height, true, 0, double(g.scl0Out.height)});
  return a;
}

void Down(const std::vector<sStage>& stages, double& v, double& extent) {
  for (const sStage& s : stages) {
    if (s.extent > 0 && v + extent > s.extent) {
      extent = s.extent - v;
    }
    v -= s.offset;
    if (s.clampStart && v < 0) {
      v = 0;
    }
    v *= s.scale;
    extent *= s.scale;
    if (s.outExtent > 0 && v + extent > s.outExtent) {
      extent = s.outExtent - v;
    }
  }
}

void Up(const std::vector<sStage>& stages, double& v, double& extent) {
  for (auto s = stages.rbegin(); s != stages.rend(); ++s) {
    v = v / s->scale + s->offset;
    extent /= s->scale;
  }
}

// Half away from zero, as the service rounds; a value this close to a half may come out either
// way after single-precision arithmetic.
void ExpectRounded(uint32_t got, double expected, bool isSigned, const char* what) {
  const double rounded = std::round(expected);
  const double value = isSigned ? static_cast<int32_t>(got) : static_cast<double>(got);
  const double fraction = std::fabs(expected - std::trunc(expected));
  if (std::fabs(fraction - 0.5) < 0.01) {
    EXPECT_LE(std::fabs(value - expected), 0.52) << what << " " << expected;
  } else {
    EXPECT_EQ(value, isSigned || rounded > 0 ? rounded : 0.0) << what << " " << expected;
  }
}

sBTRect Map(CProcWindowService& service, uint32_t frame, eProcWindowDomain from,
            eProcWindowDomain to, const sBTRect& in) {
  sBTRect out;
  service.MapAbsoluteRect(0, from, to, &in, &out, frame, false, true, true);
  return out;
}

void CheckFrame(CProcWindowService& service, uint32_t frame, const sFrameGeometry& g,
                const sBTRect& crop) {
  const sAxes chain = Scaler0Chain(g);
  double x = static_cast<int32_t>(crop.x);
  double w = crop.width;
  double y = static_cast<int32_t>(crop.y);
  double h = crop.height;
  Down(chain.x, x, w);
  Down(chain.y, y, h);
  const sBTRect scl0 =
      Map(service, frame, PROC_WINDOW_DOMAIN_SENSOR, PROC_WINDOW_DOMAIN_SCL0, crop);
  SCOPED_TRACE(testing::Message() << "frame " << frame << " crop " << crop.x << "," << crop.y << " "
                                  << crop.width << "x" << crop.height);
  ExpectRounded(scl0.x, x, true, "x");
  ExpectRounded(scl0.y, y, true, "y");
  ExpectRounded(scl0.width, w, false, "width");
  ExpectRounded(scl0.height, h, false, "height");
  // And back: scaler 0's pixels on the sensor, with nothing to clip.
  double bx = static_cast<int32_t>(scl0.x);
  double bw = scl0.width;
  double by = static_cast<int32_t>(scl0.y);
  double bh = scl0.height;
  Up(chain.x, bx, bw);
  Up(chain.y, by, bh);
  const sBTRect back =
      Map(service, frame, PROC_WINDOW_DOMAIN_SCL0, PROC_WINDOW_DOMAIN_SENSOR, scl0);
  ExpectRounded(back.x, bx, true, "back x");
  ExpectRounded(back.y, by, true, "back y");
  // To the sensor the extent is kept inside the sensor.
  ExpectRounded(back.width, std::min(bw, g.sensorW - std::round(bx)), false, "back width");
  ExpectRounded(back.height, std::min(bh, g.sensorH - std::round(by)), false, "back height");
}

TEST(ProcWindowMapping, CropsOverFortyFramesMapByEachFramesOwnGeometry) {
  vrm::CNativeRig rig;
  CProcWindowService service("ProcWin", nullptr, 6, &Chip);
  std::vector<sFrameGeometry> frames;
  std::mt19937 random(7);
  for (uint32_t n = 0; n < 40; ++n) {
    frames.push_back(MakeFrame(n));
    Store(service, 0, n, frames[n]);
    // This frame, and one twenty frames old that the ring still holds.
    for (uint32_t frame : {n, n >= 20 ? n - 20 : n}) {
      const sFrameGeometry& g = frames[frame];
      const uint32_t w = Pick(random, 64, g.sensorW / 2);
      const uint32_t h = Pick(random, 64, g.sensorH / 2);
      // Some start before the raw window, some run past the FES crop.
      const int32_t x = static_cast<int32_t>(Pick(random, 0, g.sensorW - w / 2)) - 60;
      const int32_t y = static_cast<int32_t>(Pick(random, 0, g.sensorH - h / 2)) - 60;
      CheckFrame(service, frame, g, {static_cast<uint32_t>(x), static_cast<uint32_t>(y), w, h});
    }
  }
}

TEST(ProcWindowMapping, ABatchMapsEachRectangleAsItsOwnCallDoes) {
  vrm::CNativeRig rig;
  CProcWindowService service("ProcWin", nullptr, 6, &Chip);
  std::mt19937 random(11);
  const std::pair<eProcWindowDomain, eProcWindowDomain> roads[] = {
      {PROC_WINDOW_DOMAIN_SENSOR, PROC_WINDOW_DOMAIN_SCL0},
      {PROC_WINDOW_DOMAIN_ISP_INPUT, PROC_WINDOW_DOMAIN_SENSOR},
      {PROC_WINDOW_DOMAIN_SCL0, PROC_WINDOW_DOMAIN_RAW},
      {PROC_WINDOW_DOMAIN_FSCL_OUTPUT, PROC_WINDOW_DOMAIN_FSCL_OUTPUT}};
  for (uint32_t n = 0; n < 12; ++n) {
    const sFrameGeometry g = MakeFrame(n);
    Store(service, 0, n, g);
    sBTRect in[5];
    for (sBTRect& r : in) {
      // Some start before the grids, some run past them.
      r = {Pick(random, 0, g.sensorW) - 60, Pick(random, 0, g.sensorH) - 60,
           Pick(random, 1, g.sensorW / 2), Pick(random, 1, g.sensorH / 2)};
    }
    for (const auto& [from, to] : roads) {
      for (const bool clip : {true, false}) {
        sBTRect batch[5];
        service.MapAbsoluteRects(0, from, to, in, batch, n, false, clip, true);
        for (unsigned k = 0; k < 5; ++k) {
          sBTRect one;
          service.MapAbsoluteRect(0, from, to, &in[k], &one, n, false, clip, true);
          EXPECT_EQ(std::memcmp(&one, &batch[k], sizeof one), 0)
              << "frame " << n << " road " << from << " to " << to << " rectangle " << k;
        }
      }
    }
  }
}

// ---- The chains' edges ----

class Mapping : public testing::Test {
 protected:
  Mapping() {
    sizes_[0] = {4000, 3000};
    crops_[0] = {100, 50, 2000, 1500};
    crops_[1] = {0, 0, 2000, 1500};
    crops_[2] = {0, 0, 1000, 1500};
    sizes_[1] = {1000, 1500};
    crops_[3] = {0, 0, 1000, 1500};
    sizes_[2] = {500, 750};
  }
  void Store(bool history, uint32_t frame = 0) {
    service_.ProcWindowSet(0, frame, crops_, sizes_, history, 0xFFFF, 0x3FFF, vision_, pde_, sbs_,
                           fhs_, true, true);
  }
  sBTRect Map(eProcWindowDomain from, eProcWindowDomain to, sBTRect in, bool clip = true,
              uint32_t frame = 0) {
    sBTRect out;
    service_.MapAbsoluteRect(0, from, to, &in, &out, frame, false, clip, true);
    return out;
  }

  vrm::CNativeRig rig_;
  CProcWindowService service_{"ProcWin", nullptr, 6, &Chip};
  sProcWindowRect crops_[kProcWindowCrops] = {};
  sProcWindowSize sizes_[kProcWindowSizes] = {};
  eVisionPipe0Config vision_{};
  ePDEPipelineConfig pde_{};
  bool sbs_ = false;
  bool fhs_ = false;
};

void ExpectRect(const sBTRect& r, int32_t x, int32_t y, uint32_t w, uint32_t h) {
  EXPECT_EQ(static_cast<int32_t>(r.x), x);
  EXPECT_EQ(static_cast<int32_t>(r.y), y);
  EXPECT_EQ(r.width, w);
  EXPECT_EQ(r.height, h);
}

TEST_F(Mapping, TheSameDomainGivesTheInputBitForBit) {
  const sBTRect odd = {0xFFFFFF00, 0x7FFFFFFF, 0xFFFFFFFF, 3};
  const sBTRect out = Map(PROC_WINDOW_DOMAIN_PDE, PROC_WINDOW_DOMAIN_PDE, odd);
  EXPECT_EQ(std::memcmp(&odd, &out, sizeof odd), 0);
}

TEST_F(Mapping, ClippingKeepsARectangleInsideTheRawFrameAndToTheSensorNeverMovesIt) {
  Store(false);
  ExpectRect(Map(PROC_WINDOW_DOMAIN_SENSOR, PROC_WINDOW_DOMAIN_RAW, {40, 60, 100, 100}), 0, 10, 100,
             100);
  ExpectRect(Map(PROC_WINDOW_DOMAIN_SENSOR, PROC_WINDOW_DOMAIN_RAW, {40, 60, 100, 100}, false), -60,
             10, 100, 100);
  ExpectRect(Map(PROC_WINDOW_DOMAIN_RAW, PROC_WINDOW_DOMAIN_SENSOR, {3900, 2800, 500, 500}), 4000,
             2850, 0, 150);
  // Past the raw frame's end it is cut there.
  ExpectRect(Map(PROC_WINDOW_DOMAIN_SENSOR, PROC_WINDOW_DOMAIN_RAW, {2000, 1500, 400, 100}), 1900,
             1450, 100, 50);
}

TEST_F(Mapping, SbsHalvesTheFsclOutputAndFhsHalvesTheIspInputAcross) {
  sbs_ = true;
  fhs_ = true;
  Store(false);  // the FSCL is off: nothing was enabled
  const sBTRect in = {500, 400, 600, 200};
  const sBTRect full = Map(PROC_WINDOW_DOMAIN_SENSOR, PROC_WINDOW_DOMAIN_FSCL_OUTPUT, in);
  const sBTRect half = Map(PROC_WINDOW_DOMAIN_SENSOR, PROC_WINDOW_DOMAIN_FSCL_OUTPUT_SBS, in);
  ExpectRect(full, 200, 350, 300, 200);
  ExpectRect(half, 100, 175, 150, 100);
  const sBTRect isp = Map(PROC_WINDOW_DOMAIN_SENSOR, PROC_WINDOW_DOMAIN_ISP_INPUT, in);
  const sBTRect fhs = Map(PROC_WINDOW_DOMAIN_SENSOR, PROC_WINDOW_DOMAIN_FHS, in);
  ExpectRect(isp, 400, 350, 600, 200);
  ExpectRect(fhs, 200, 350, 300, 200);
  // Up from the FHS grid the factor comes back.
  ExpectRect(Map(PROC_WINDOW_DOMAIN_FHS, PROC_WINDOW_DOMAIN_SENSOR, fhs), 500, 400, 600, 200);
}

TEST_F(Mapping, TheRawResizeGridIsReachedUpWithoutCropElevenButDownThroughIt) {
  crops_[11] = {100, 100, 400, 400};  // in the FSCL output
  sizes_[10] = {200, 200};
  crops_[13] = {0, 0, 1000, 1500};
  sizes_[12] = {1000, 1500};
  Store(false);
  const sBTRect in = {400, 400, 200, 200};  // FSCL output (300, 350)
  // Down: into crop 11 (x 200, y 250), halved by size 10, then crop 13 at scale 1.
  ExpectRect(Map(PROC_WINDOW_DOMAIN_SENSOR, PROC_WINDOW_DOMAIN_VISION_RAW_RESIZE, in), 100, 125,
             100, 100);
  // Up: crop 13 only.
  ExpectRect(
      Map(PROC_WINDOW_DOMAIN_VISION_RAW_RESIZE, PROC_WINDOW_DOMAIN_SENSOR, {300, 350, 200, 200}),
      400, 400, 200, 200);
  // With the PDE beside the vision resize, crop 11 is not on the way down either.
  pde_ = kPdeBesideVisionResize;
  Store(false);
  ExpectRect(Map(PROC_WINDOW_DOMAIN_SENSOR, PROC_WINDOW_DOMAIN_VISION_RAW_RESIZE, in), 300, 350,
             200, 200);
}

TEST_F(Mapping, ValueFifteenIsNoDomainAndAZeroScalerOutputOnlyMoves) {
  Store(false);
  ExpectRect(Map(eProcWindowDomain{15}, PROC_WINDOW_DOMAIN_SENSOR, {1, 2, 3, 4}), 0, 0, 0, 0);
  ExpectRect(Map(PROC_WINDOW_DOMAIN_SENSOR, eProcWindowDomain{15}, {1, 2, 3, 4}), 0, 0, 0, 0);
  ExpectRect(Map(PROC_WINDOW_DOMAIN_SENSOR, eProcWindowDomain{18}, {1, 2, 3, 4}), 0, 0, 0, 0);
  crops_[5] = {10, 20, 300, 300};
  sizes_[4] = {0, 0};
  Store(false);
  ExpectRect(Map(PROC_WINDOW_DOMAIN_CAPTURE, PROC_WINDOW_DOMAIN_FSCL_OUTPUT, {5, 5, 50, 60}), 15,
             25, 50, 60);
}

TEST_F(Mapping, ARingEntryWithoutACropBorrowsTheCurrentOne) {
  Store(false);  // current: scaler 0 halves
  sizes_[2] = {0, 0};
  Store(true, 8);
  ExpectRect(
      Map(PROC_WINDOW_DOMAIN_FSCL_OUTPUT, PROC_WINDOW_DOMAIN_SCL0, {100, 100, 200, 200}, true, 8),
      50, 50, 100, 100);
  EXPECT_EQ(service_.Channel(0).history[0].sizes[2].width, 500u);
}

TEST_F(Mapping, NoDomainIsBehindTheCorrectionUntilTheFrameSaysSo) {
  Store(true, 3);
  for (uint32_t d = 0; d <= 17; ++d) {
    EXPECT_FALSE(service_.IsDomainAfterGdc(0, eProcWindowDomain{d}, 3, false)) << d;
  }
}

// ---- The distortion model ----

TEST(ProcWindowGdc, AConstantModelScalesTheBoxAboutTheDistortionCentre) {
  sGdcCfg cfg{};
  cfg.pixelPitch = 1.0f;  // 1 um: 0.001 mm a pixel, 0.002 binned
  cfg.strength = 100.0f;
  cfg.blend = 0.5f;
  cfg.secondCoeffs[0] = 0.5;  // forward: s = 1 / (1 + 0.5 + 0.5 * 1) = 1 / 2
  cfg.secondBlendCoeffs[0] = 1.0;
  cfg.firstCoeffs[0] = -0.5;  // back: s = 1 / (1 - 0.5) = 2
  cfg.centreOffsetX = 0.1f;   // 100 pixels right, 50 binned
  sGdcMapInfo info{};
  info.sensorWidth = 1001;  // centre (500 + 100, 400)
  info.sensorHeight = 801;
  info.x = 201;  // corners at 201 and 401, 101 and 301
  info.y = 101;
  info.width = 201;
  info.height = 201;
  CProcWindowService::gdcMapping(&cfg, &info);
  // Half way to (600, 400): x 400.5 to 500.5, y 250.5 to 350.5.
  EXPECT_EQ(info.resultX, 400.0f);
  EXPECT_EQ(info.resultY, 250.0f);
  EXPECT_EQ(info.resultWidth, 102.0f);
  EXPECT_EQ(info.resultHeight, 102.0f);
  info.horizontalShift = 1;  // centre x 550: 375.5 to 475.5
  CProcWindowService::gdcMapping(&cfg, &info);
  EXPECT_EQ(info.resultX, 375.0f);
  EXPECT_EQ(info.resultWidth, 102.0f);
  info.horizontalShift = 0;
  info.inverse = 1;  // twice as far from (600, 400): x -198 to 202, y -198 to 202
  CProcWindowService::gdcMapping(&cfg, &info);
  EXPECT_EQ(info.resultX, 0.0f);  // a negative start becomes 0
  EXPECT_EQ(info.resultY, 0.0f);
  EXPECT_EQ(info.resultWidth, 203.0f);
  EXPECT_EQ(info.resultHeight, 203.0f);
}

TEST(ProcWindowGdc, ARadialModelIsBoundedByTheEdgeMidpoints) {
  sGdcCfg cfg{};
  cfg.pixelPitch = 1.0f;
  cfg.strength = 100.0f;
  cfg.secondCoeffs[1] = 1.0;  // s = 1 / (1 + r^2), r in millimetres
  sGdcMapInfo info{};
  info.sensorWidth = 2001;  // centre (1000, 1000)
  info.sensorHeight = 2001;
  info.width = 2002;  // corners at 0 and 2001, midpoints at 1000
  info.height = 2002;
  CProcWindowService::gdcMapping(&cfg, &info);
  // The left midpoint, 1 mm out, comes half way in, to 500; the corners, sqrt(2) mm out, to
  // two thirds of theirs (666.7); the right midpoint, 1.001 mm out, to 1000 + 1001 / 2.002001.
  EXPECT_EQ(info.resultX, 500.0f);
  EXPECT_EQ(info.resultY, 500.0f);
  EXPECT_EQ(info.resultWidth, std::ceil(1000.0 + 1001.0 / 2.002001) - 500.0 + 1.0);
  EXPECT_EQ(info.resultHeight, 1001.0f);
}

}  // namespace
}  // namespace irisk
