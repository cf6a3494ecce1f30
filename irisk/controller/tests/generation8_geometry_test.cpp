// The generation-8 crop chain as arithmetic: the zoom mappings, the BES mapping with and without
// the auxiliary-scaler cascade, the FES sizing and the statistics windows, against worked
// examples computed by hand from the mapping's rules, and the invariants that every zoom keeps
// (each crop inside the one before it, alignments respected, nothing past the sensor).

#include <gtest/gtest.h>

#include <memory>

#include "irisk/controller/gen8/fes_sizing.h"
#include "irisk/controller/gen8/stat_window_mapping.h"
#include "irisk/controller/gen8/zoom_mapping.h"
#include "irisk/controller/tests/rect_compare.h"

namespace irisk {
namespace {

/// A zeroed channel record; the record is large, so it lives on the heap.
std::unique_ptr<sDSCChannelInfo> Record() { return std::make_unique<sDSCChannelInfo>(); }

/// Limits that never bind, but for the digital ones.
sZoomMapContext Unlimited(uint16_t digital = 8192) {
  // fesZoom keeps its default here, so a test that wants the FES to take part of the zoom has to
  // switch it on itself.
  sZoomMapContext context{};
  // The limits are filled by position, so their order must match the struct's. Factors count 1024
  // as 1x, which makes 8192 a limit of 8x; only the first two follow the argument.
  context.max = {digital, digital, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192};
  return context;
}

// The size is what the output delivers, while bes1x is the region it takes at 1x zoom, so the two
// may differ. A record starts zeroed, so an output that is not passed through here stays disabled.
void Output(sDSCChannelInfo& info, uint32_t k, uint32_t w, uint32_t h, const sCIspRect& bes1x) {
  info.outputs[k].width = w;
  info.outputs[k].height = h;
  info.bes1xCrops[k] = bes1x;
  info.bOutputEnabled[k] = 1;
}

TEST(Generation8Zoom, UnityWithoutCropOptionKeepsTheWholeSensor) {
  auto info = Record();
  Output(*info, 0, 1920, 1080, {0, 0, 1920, 1080});
  const sZoomMapResult r = MapZoomFactor(*info, Unlimited(), 1024, false, 1920, 1080);
  EXPECT_EQ(r.sensorCrop, (sCIspRect{0, 0, 1920, 1080}));
  EXPECT_EQ(r.frontEndCrop, (sCIspRect{0, 0, 1920, 1080}));
  EXPECT_EQ(r.fesCrop, (sCIspRect{0, 0, 1920, 1080}));
  EXPECT_EQ(r.besCrops[0], (sCIspRect{0, 0, 1920, 1080}));
  EXPECT_EQ(r.outputFactors[0], 1024);
}

TEST(Generation8Zoom, FesZoomSplitsTheFactorBetweenFesAndBes) {
  // A 4K full-resolution region scaled to 1080p; the FES takes what its limit allows, the BES
  // the rest, and the residual factor is what neither took.
  struct {
    // Both are in units of 1/1024. In the second row the FES crop is 3840 / 1.5 = 2560 wide from
    // (3840 - 2560) / 2 = 640, and the BES crop is 1920 * 1024 / 1365 = 1440 wide from 240.
    uint16_t zoom, digital;
    sCIspRect fes, bes0;
    uint16_t residual;
  } const cases[] = {
      {2048, 2048, {960, 540, 1920, 1080}, {0, 0, 1920, 1080}, 1024},
      // 2x with an FES limit of 1.5x: the BES takes 2048 / 1536 (1365).
      {2048, 1536, {640, 360, 2560, 1440}, {240, 135, 1440, 810}, 1024},
      {1024, 2048, {0, 0, 3840, 2160}, {0, 0, 1920, 1080}, 1024},
  };
  for (const auto& c : cases) {
    auto info = Record();
    Output(*info, 0, 1280, 720, {0, 0, 1920, 1080});
    // The processing size is the FES output. BES crops are counted in its pixels, not in the
    // sensor's, which is why the unzoomed row expects 1920 x 1080 from a 3840 x 2160 sensor.
    info->procWidth = 1920;
    info->procHeight = 1080;
    info->fullResWidth = 3840;
    info->fullResHeight = 2160;
    sZoomMapContext context = Unlimited(c.digital);
    context.fesZoom = true;
    const sZoomMapResult r = MapZoomFactor(*info, context, c.zoom, false, 3840, 2160);
    EXPECT_EQ(r.fesCrop, c.fes) << c.zoom << " / " << c.digital;
    EXPECT_EQ(r.besCrops[0], c.bes0) << c.zoom << " / " << c.digital;
    // 1024 in each row means that the FES and the BES together reached the whole requested zoom,
    // even where the FES stopped at its own limit.
    EXPECT_EQ(r.outputFactors[0], c.residual);
    EXPECT_EQ(r.sensorCrop, (sCIspRect{0, 0, 3840, 2160}));
  }
}

TEST(Generation8Zoom, SensorCropOnlyWhereTheFesCropReachesTheAlignment) {
  // The FES crop starts at y = 5: an alignment of 8 takes no sensor crop, one of 4 takes 4 lines.
  struct {
    uint16_t alignY;
    sCIspRect sensor;
    uint32_t fesY;
  } const cases[] = {
      {8, {0, 0, 1920, 1090}, 5},
      {4, {0, 4, 1920, 1084}, 1},
  };
  for (const auto& c : cases) {
    auto info = Record();
    Output(*info, 0, 1920, 1080, {0, 0, 1920, 1080});
    info->procWidth = 1920;
    info->procHeight = 1080;
    info->fullResWidth = 1920;
    info->fullResHeight = 1090;
    info->cropOption = {.enable = 1, .sensorAlignX = 2, .sensorAlignY = c.alignY};
    sZoomMapContext context = Unlimited();
    context.fesZoom = true;
    // 1034 is just above 1x, enough for the 1080 lines to be taken from the middle of 1090: (1090
    // - 1080) / 2 = 5.
    const sZoomMapResult r = MapZoomFactor(*info, context, 1034, false, 1920, 1090);
    EXPECT_EQ(r.sensorCrop, c.sensor) << c.alignY;
    EXPECT_EQ(r.fesCrop.y, c.fesY) << c.alignY;
  }
}

TEST(Generation8Zoom, UnionOfTheOutputsSetsTheFrontEndCrop) {
  struct {
    const char* what;
    uint32_t W, H;
    // In the "small" row the centre is (600, 350), so 640 x 480 spans 280 to 920 and 110 to 590.
    // Alignment to 16 moves the starts down to 272 and 96 and the ends up to 928 and 592, giving
    // 656 x 496.
    sCIspRect bes0, bes1;  // each output's 1x crop, at its own size
    bool second;
    sCIspRect frontEnd, bes0Out;
  } const cases[] = {
      // Two outputs side by side: one union, from x = 16 and 984 wide, raised to 480 lines.
      {"two",
       1920,
       1080,
       {600, 16, 400, 300},
       {16, 16, 400, 300},
       true,
       {16, 0, 992, 1080},
       {584, 16, 400, 300}},
      // One small output, widened to 640 x 480 about its centre.
      {"small",
       1920,
       1080,
       {500, 300, 200, 100},
       {},
       false,
       {272, 96, 656, 496},
       {228, 204, 200, 100}},
      // A sensor smaller than 640 x 480: the region is the whole sensor, never past it.
      {"infrared", 320, 240, {100, 100, 100, 50}, {}, false, {0, 0, 320, 240}, {100, 100, 100, 50}},
  };
  for (const auto& c : cases) {
    auto info = Record();
    Output(*info, 0, c.bes0.width, c.bes0.height, c.bes0);
    if (c.second) {
      Output(*info, 1, c.bes1.width, c.bes1.height, c.bes1);
    }
    // Only the front-end crop is switched on; enable, which the sensor crop tests set, stays 0.
    info->cropOption = {.frontEndCrop = 1, .frontEndAlignX = 16, .frontEndAlignY = 16};
    const sZoomMapResult r = MapZoomFactor(*info, Unlimited(), 1024, false, c.W, c.H);
    EXPECT_EQ(r.frontEndCrop, c.frontEnd) << c.what;
    EXPECT_LE(r.frontEndCrop.x + r.frontEndCrop.width, c.W) << c.what;
    EXPECT_LE(r.frontEndCrop.y + r.frontEndCrop.height, c.H) << c.what;
    // Without FES zoom the FES takes the whole front-end crop. Its origin is 0, 0 because each
    // crop is counted from the corner of the one before it.
    EXPECT_EQ(r.fesCrop, (sCIspRect{0, 0, c.frontEnd.width, c.frontEnd.height})) << c.what;
    // The output's crop shifts by the front-end crop's origin so that it still shows the same
    // sensor pixels: 600 - 16 = 584 for "two", and 500 - 272 = 228 for "small".
    EXPECT_EQ(r.besCrops[0], c.bes0Out) << c.what;
  }
}

TEST(Generation8Zoom, EveryZoomKeepsTheChainNestedAndAligned) {
  // The steps are a quarter of 1x, from 1x to 8x. The digital limit below is 4x, so the upper half
  // of the range also covers zooms that the FES cannot take alone.
  for (uint32_t zoom = 1024; zoom <= 8192; zoom += 256) {
    auto info = Record();
    Output(*info, 0, 1280, 720, {0, 0, 1920, 1080});
    info->procWidth = 1920;
    info->procHeight = 1080;
    info->fullResWidth = 4032;
    info->fullResHeight = 3024;
    info->cropOption = {.enable = 1,
                        .frontEndCrop = 1,
                        .sensorAlignX = 8,
                        .sensorAlignY = 4,
                        .frontEndAlignX = 16,
                        .frontEndAlignY = 2};
    sZoomMapContext context = Unlimited(4096);
    context.fesZoom = true;
    const sZoomMapResult r =
        MapZoomFactor(*info, context, static_cast<uint16_t>(zoom), false, 4032, 3024);
    // The rectangles are nested coordinates: the front-end crop is relative to the sensor crop and
    // the FES crop to the front-end crop. Each is therefore compared with the size of its parent,
    // not with the sensor.
    const sCIspRect& sc = r.sensorCrop;
    const sCIspRect& fe = r.frontEndCrop;
    const sCIspRect& fes = r.fesCrop;
    EXPECT_LE(sc.x + sc.width, 4032u) << zoom;
    EXPECT_LE(sc.y + sc.height, 3024u) << zoom;
    EXPECT_EQ(sc.x % 8, 0u) << zoom;
    EXPECT_EQ(sc.y % 4, 0u) << zoom;
    EXPECT_EQ(fe.x % 16, 0u) << zoom;
    EXPECT_LE(fe.x + fe.width, sc.width) << zoom;
    EXPECT_LE(fe.y + fe.height, sc.height) << zoom;
    EXPECT_LE(fes.x + fes.width, fe.width) << zoom;
    EXPECT_LE(fes.y + fes.height, fe.height) << zoom;
    // The FES crop stays centred on the sensor, within the alignments' slack.
    const int64_t centre = int64_t{sc.x} + fe.x + fes.x + fes.width / 2;
    // 2016 is half of the 4032 columns, and the tolerance of 16 is the coarsest horizontal
    // alignment, that of the front-end crop.
    EXPECT_NEAR(centre, 2016, 16) << zoom;
    // The BES crop is bounded by the FES output's width, procWidth, and not by any sensor
    // coordinate.
    EXPECT_LE(r.besCrops[0].x + r.besCrops[0].width, 1920u) << zoom;
  }
}

TEST(Generation8Zoom, ExtremeFactorsAndEmptyLimitsGiveNoWrap) {
  auto info = Record();
  Output(*info, 0, 1280, 720, {0, 0, 1920, 1080});
  info->procWidth = 1920;
  info->procHeight = 1080;
  info->fullResWidth = 1920;
  info->fullResHeight = 1080;
  sZoomMapContext context{};  // every limit 0: the FES and BES factors have zero divisors
  context.fesZoom = true;
  const sZoomMapResult r = MapZoomFactor(*info, context, 0xFFFF, false, 1920, 1080);
  // With no factor allowed anywhere, the result is a plain 0 instead of a division by zero or a
  // wrapped 16-bit value.
  EXPECT_EQ(r.outputFactors[0], 0);
  EXPECT_LE(r.fesCrop.x + r.fesCrop.width, 1920u);
  EXPECT_LE(r.fesCrop.y + r.fesCrop.height, 1080u);
}

TEST(Generation8Zoom, PerOutputFactorsAreLimitedInPlace) {
  auto info = Record();
  Output(*info, 0, 640, 360, {0, 0, 1920, 1080});
  Output(*info, 1, 640, 480, {0, 0, 1920, 1080});
  info->procWidth = 1920;
  info->procHeight = 1080;
  info->fullResWidth = 3840;
  info->fullResHeight = 2160;
  sZoomMapContext context = Unlimited(2048);
  context.max.overall = 4096;
  context.fesZoom = true;
  // The array is both input and output: the call writes the limited factors back. The third factor
  // is the smallest but belongs to a disabled output, so it must not pull the shared FES zoom down
  // to 1x.
  uint16_t factors[3] = {8192, 2048, 1024};
  const sZoomMapResult r = MapPerOutputZoomFactor(*info, context, factors, false, 3840, 2160);
  EXPECT_EQ(factors[0], 4096);
  EXPECT_EQ(factors[1], 2048);
  // The FES takes the smaller of the enabled outputs' factors (2x); output 0 scales a further 2x.
  EXPECT_EQ(r.fesCrop, (sCIspRect{960, 540, 1920, 1080}));
  // Output 0 has 4096 / 2048 = 2x left after the FES, so it takes the middle 960 x 540 of the 1920
  // x 1080 FES output. Output 1 has nothing left and takes all of it.
  EXPECT_EQ(r.besCrops[0], (sCIspRect{480, 270, 960, 540}));
  EXPECT_EQ(r.besCrops[1], (sCIspRect{0, 0, 1920, 1080}));
}

TEST(Generation8Zoom, CascadeCentresOutput1InOutput0sScaledImage) {
  struct {
    const char* what;
    // With the cascade, output 1 is cut at 1x from output 0's 1920 x 1080 image, starting at (1920
    // - 1280) / 2 = 320. Without it, a 1.5x zoom of its own 1920 x 1080 crop arrives at the same
    // rectangle.
    uint8_t cascade;
    sCIspRect b1;
    uint16_t hf1;
    sCIspRect r1;
  } const cases[] = {
      {"cascade", 1, {0, 0, 1280, 720}, 1024, {320, 180, 1280, 720}},
      {"plain", 0, {0, 0, 1920, 1080}, 1536, {320, 180, 1280, 720}},
  };
  for (const auto& c : cases) {
    auto info = Record();
    Output(*info, 0, 1920, 1080, {0, 0, 1920, 1080});
    Output(*info, 1, 1280, 720, c.b1);
    info->scl1MaxOutSel = c.cascade;
    uint16_t hf[2] = {1024, c.hf1};
    uint16_t vf[2] = {1024, c.hf1};
    const sBesZoom bes = ComputeBESZoomParam(*info, false, hf, vf);
    EXPECT_EQ(bes.crops[1], c.r1) << c.what;
    EXPECT_EQ(bes.scaledSizes[0].width, 1920u) << c.what;
    EXPECT_EQ(bes.innerCrops[1], (sCIspRect{0, 0, 1280, 720})) << c.what;
  }
}

TEST(Generation8Zoom, CascadeWithOutput0OffReportsWhatBes0Achieves) {
  auto info = Record();
  Output(*info, 0, 640, 360, {0, 0, 1920, 1080});
  Output(*info, 1, 640, 360, {0, 0, 1280, 720});
  // This has to follow the Output calls, which enable every output they configure. Output 0 keeps
  // its size and 1x crop although it is off.
  info->bOutputEnabled[0] = 0;
  info->scl1MaxOutSel = 1;
  uint16_t hf[2] = {2048, 3072};
  uint16_t vf[2] = {2048, 3072};
  const sBesZoom bes = ComputeBESZoomParam(*info, false, hf, vf);
  EXPECT_EQ(bes.crops[0], (sCIspRect{480, 270, 960, 540}));
  // The scaled size equals the crop, so BES 0 passes its 960 x 540 region on at one to one.
  EXPECT_EQ(bes.scaledSizes[0].width, 960u);
  EXPECT_EQ(bes.scaledSizes[0].height, 540u);
  EXPECT_EQ(hf[0], 2048);  // 1920 / 960
  EXPECT_EQ(vf[0], 2048);
}

TEST(Generation8Zoom, CascadeWithUnconfiguredOutputsStaysFinite) {
  auto info = Record();
  // The outputs are enabled directly rather than through Output, so their sizes stay 0 while
  // output 1 has a crop. That combination must end in empty crops, not in a division by zero.
  info->bOutputEnabled[0] = 1;
  info->bOutputEnabled[1] = 1;
  info->scl1MaxOutSel = 1;
  info->bes1xCrops[1] = {0, 0, 640, 480};
  uint16_t hf[2] = {1024, 1024};
  uint16_t vf[2] = {1024, 1024};
  const sBesZoom bes = ComputeBESZoomParam(*info, false, hf, vf);
  EXPECT_EQ(bes.crops[1].width, 0u);
  EXPECT_EQ(bes.crops[0].width, 0u);
}

TEST(Generation8Zoom, ResidualCropKeepsTheCentre) {
  struct {
    uint32_t w, h, factor;
    // The margins on both sides are equal: 929 + 62 + 929 = 1920 and 523 + 34 + 523 = 1080. The 3
    // x 3 row shows the crop stopping at 2 x 2 however large the factor is.
    sCIspRect crop;
  } const cases[] = {
      {1920, 1080, 2048, {480, 270, 960, 540}},
      {1920, 1080, 1536, {320, 180, 1280, 720}},
      {1920, 1080, 0x7FFF, {929, 523, 62, 34}},
      {3, 3, 0xFFFF, {0, 0, 2, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResidualCrop(c.w, c.h, c.factor, false), c.crop) << c.factor;
  }
}

TEST(Generation8Fes, SmallestFesOutputThatServesTheCrops) {
  struct {
    const char* what;
    // Near an edge the grown region is shifted, not shrunk: at the right, 320 columns about 1850
    // would end at 2010, so the start moves to 1920 - 320 = 1600. In the "large" row the output
    // rounds up to 324 x 242, while the crop's height rounds down to 240.
    sCIspRect crop;
    uint32_t width, height;
    sCIspRect fes;
  } const cases[] = {
      // 320 / 200 = 1.6 is not above 240 / 100 = 2.4: 240 high, 480 wide, grown about the centre.
      {"small", {860, 490, 200, 100}, 480, 240, {720, 420, 480, 240}},
      {"left edge", {0, 0, 200, 100}, 480, 240, {0, 0, 480, 240}},
      {"right edge", {1800, 980, 100, 100}, 320, 320, {1600, 760, 320, 320}},
      {"large", {10, 10, 322, 241}, 324, 242, {10, 10, 322, 240}},
  };
  for (const auto& c : cases) {
    auto info = Record();
    info->sensorWidth = 1920;
    info->sensorHeight = 1080;
    // One sensor pixel for each FES pixel in both directions, so the crop and the output sizes can
    // be compared directly.
    info->cropMapping = {.nx = 1, .dx = 1, .ny = 1, .dy = 1};
    info->bCropSet[0] = 1;
    info->requestedCrops[0] = c.crop;
    sFesSizing out{};
    ASSERT_EQ(FesSizeOptimize(*info, &out), 0) << c.what;
    EXPECT_EQ(out.width, c.width) << c.what;
    EXPECT_EQ(out.height, c.height) << c.what;
    EXPECT_EQ(out.crop, c.fes) << c.what;
  }
}

TEST(Generation8Fes, NothingRequestedOrNoMappingChangesNothing) {
  auto info = Record();
  // Recognisable values, so that a write on either of the two refused paths would show.
  sFesSizing out{1, 2, {3, 4, 5, 6}};
  EXPECT_EQ(FesSizeOptimize(*info, &out), 1);
  // The request sits in the third slot with the first two empty, so getting -1 instead of 1 also
  // shows that later slots are looked at.
  info->bCropSet[2] = 1;
  info->requestedCrops[2] = {0, 0, 100, 100};
  // A zero divisor in the mapping ratio has to be refused before it is used; both sizing functions
  // answer it with -1.
  info->cropMapping = {.nx = 1, .dx = 0, .ny = 1, .dy = 1};
  EXPECT_EQ(FesSizeOptimize(*info, &out), -1);
  EXPECT_EQ(out.width, 1u);
  uint32_t w = 7;
  uint32_t h = 7;
  EXPECT_EQ(FesMaxOutputSizeCompute(*info, 4224, 3176, &w, &h), -1);
  EXPECT_EQ(w, 7u);
}

TEST(Generation8Fes, LargestOutputOfOnePipeline) {
  struct {
    // The ratio nx / dx is sensor pixels per output pixel, after a margin of 5%: 1920 * 1.05 =
    // 2016, and 2016 / 2 = 1008 for a ratio of 2. In the last row 200 * 1.05 = 210 is below 240,
    // so both sides fall back to 320 x 240, although 336 columns would have been enough.
    uint32_t w, h, nx, dx;
    uint32_t outW, outH;
  } const cases[] = {
      {4032, 3024, 1, 1, 4224, 3176},  // 4233.6 -> 4234 -> 4236 -> the limit; 3175.2 -> 3176
      {1920, 1080, 1, 1, 2016, 1134},
      {1920, 1080, 2, 1, 1008, 1134},
      {320, 200, 1, 1, 320, 240},  // below the minimum on one side: the minimum
  };
  for (const auto& c : cases) {
    auto info = Record();
    info->sensorWidth = c.w;
    info->sensorHeight = c.h;
    info->cropMapping = {.nx = c.nx, .dx = static_cast<uint16_t>(c.dx), .ny = 1, .dy = 1};
    uint32_t w = 0;
    uint32_t h = 0;
    ASSERT_EQ(FesMaxOutputSizeCompute(*info, 4224, 3176, &w, &h), 0);
    EXPECT_EQ(w, c.outW) << c.w;
    EXPECT_EQ(h, c.outH) << c.w;
  }
}

/// A preview of {500, 375, 1000, 750} of a 2000 x 1500 FES output of a 4000 x 3000 crop: the
/// region {1000, 750, 2000, 1500} of the sensor.
std::unique_ptr<sDSCChannelInfo> PreviewRecord() {
  auto info = Record();
  info->fesCrop = {0, 0, 4000, 3000};
  info->procWidth = 2000;
  info->procHeight = 1500;
  info->previewCrops[0] = {500, 375, 1000, 750};
  // This points into the record itself. Handing on the unique_ptr keeps it valid, but a copy of
  // the record would still point at the original's crop.
  info->activePreviewCrop = &info->previewCrops[0];
  info->sensorWidth = 4000;
  info->sensorHeight = 3000;
  // The raw size differs from the sensor's on purpose of scale: only the raw-window mapping works
  // in these 1000 x 800 pixels.
  info->config.rawWidth = 1000;
  info->config.rawHeight = 800;
  return info;
}

TEST(Generation8StatWindows, NormalisedWindowsIntoTheSensorAndBack) {
  auto info = PreviewRecord();
  EXPECT_EQ(PreviewRegionOf(*info), (sCIspRect{1000, 750, 2000, 1500}));
  struct {
    // Windows are in thousandths of the preview region. For the first row y is 750 + 1500 * 0.2 =
    // 1050, cut to the multiple of 4 below it, 1048. In the third row only 3000 - 2800 = 200
    // columns and 150 lines are left, and 150 becomes 148.
    sCIspRectNormalized n;
    sCIspRect stat;
  } const cases[] = {
      {{100, 200, 800, 600}, {1200, 1048, 1600, 900}},
      {{0, 0, 1000, 1000}, {1000, 748, 2000, 1500}},
      {{900, 900, 500, 500}, {2800, 2100, 200, 148}},  // kept inside the region
      {{500, 500, 1, 1}, {2000, 1500, 4, 4}},          // raised to 4
  };
  for (const auto& c : cases) {
    const sCIspRect stat = StatWindowMap(*info, c.n);
    EXPECT_EQ(stat, c.stat) << c.n.x;
    const sCIspRectNormalized back = StatWindow2User(*info, stat);
    // Rounding to 4 pixels and the truncating divisions lose a little: 1048 comes back as 298 *
    // 1000 / 1500 = 198, not 200. Sizes are not compared, because clamped or raised windows cannot
    // return to theirs.
    EXPECT_NEAR(back.x, c.n.x, 3) << c.n.x;
    EXPECT_NEAR(back.y, c.n.y, 3) << c.n.x;
  }
}

TEST(Generation8StatWindows, BackToTheHostClipsToTheRegion) {
  auto info = PreviewRecord();
  // The window starts before the region's corner (1000, 750) and ends at (3500, 2700), past its
  // end at (3000, 2250), so all four sides are clipped and the whole region is reported.
  const sCIspRectNormalized left = StatWindow2User(*info, {500, 700, 3000, 2000});
  EXPECT_EQ(left.x, 0);
  EXPECT_EQ(left.y, 0);
  EXPECT_EQ(left.width, 1000);
  EXPECT_EQ(left.height, 1000);
  info->procWidth = 0;  // no FES output: an empty region, whose quotients are 0
  EXPECT_EQ(StatWindow2User(*info, {1, 2, 3, 4}).width, 0);
}

TEST(Generation8StatWindows, RawWindowsOfTheConfiguration) {
  auto info = PreviewRecord();
  struct {
    // These are thousandths of the raw frame, whatever the preview shows. In the second row x =
    // 250 is masked to 248, and the height is 800 * 0.25 = 200; in the first row the masked size
    // of 0 is raised to 4.
    sCIspRectNormalized n;
    sCIspRect stat;
  } const cases[] = {
      {{100, 100, 3, 3}, {100, 80, 4, 4}},  // 3 thousandths of 1000 pixels: 0 after the mask
      {{250, 500, 500, 250}, {248, 400, 500, 200}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MapNormalizedRawRect2Stat(*info, c.n), c.stat) << c.n.x;
  }
}

TEST(Generation8StatWindows, ZoomMovesTheStatisticsWithThePreview) {
  auto info = PreviewRecord();
  sDSCChannelInfoSule sule{};
  // The grid divides the window into 16 x 16 tiles. The window is the same {100, 200, 800, 600}
  // that maps to 1600 x 900 sensor pixels above.
  sule.statGrid[0] = 16;
  sule.statGrid[1] = 16;
  sule.statWindow[0] = 100;
  sule.statWindow[1] = 200;
  sule.statWindow[2] = 800;
  sule.statWindow[3] = 600;
  const sStatZoomArgs a = StatZoomArgsCompute(*info, sule, info->previewCrops[0], 1000, 750);
  EXPECT_EQ(a.region, (sCIspRect{1000, 750, 2000, 1500}));
  // 1600 / 16 = 100 -> 100; 900 / 16 = 56.25 -> 56.
  EXPECT_EQ(a.tileWidth, 100);
  EXPECT_EQ(a.tileHeight, 56);
  EXPECT_EQ(a.tiles, (sCIspRect{1200, 1050, 1600, 896}));
  EXPECT_EQ(a.histogram, (sCIspRect{1200, 1048, 1600, 896}));
  // The thumbnail covers whole blocks only: 1600 / 50 = 32 columns and 888 / 37 = 24 lines each. A
  // 38th row would need 912 lines, more than the 896 available.
  EXPECT_EQ(a.thumbnail, (sCIspRect{1200, 1048, 1600, 888}));
  EXPECT_EQ(a.thumbnailBlocksX, 50);
  EXPECT_EQ(a.thumbnailBlocksY, 37);
}

}  // namespace
}  // namespace irisk
