// The register images of the phase-detection hardware, judged against worked values: the level
// stage's clips, the noise table against the read-plus-shot noise model in double precision, the
// crosstalk tables' bytes, the focus-pixel correction kernels' colour sums and symmetry, the focus
// engine's window, sizes and normalisation, and the processor's gain tables and layout words.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "base/bits.h"
#include "irisk/pdaf/fpc_kernels.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf/sensor_unit.h"
#include "irisk/records/pdaf_isp.h"

namespace irisk::PDAF::ISP {
namespace {

template <typename T>
std::unique_ptr<T> Filled(uint8_t byte) {
  auto p = std::make_unique<T>();
  std::memset(p.get(), byte, sizeof(T));
  return p;
}

/// A descriptor on an 8-pixel grid from the corner of an 8000 x 8000 sensor, with the layout and
/// pattern given and no window limits.
std::unique_ptr<SensorDescr> Descr(int32_t pattern, std::initializer_list<FocusLayout::Entry> l) {
  auto d = std::make_unique<SensorDescr>(SENSORDESCR_IG_IMX343_1X1HVC);
  d->sizeX = 8000;
  d->sizeY = 8000;
  d->focusGrid = Grid{0, 0, 1000, 1000, 8, 8};
  d->pattern = pattern;
  d->focusLayout = {};
  for (const FocusLayout::Entry& e : l) {
    d->focusLayout.entries[d->focusLayout.count++] = e;
  }
  d->tuning.windows[0] = d->tuning.windows[1] = {0, 0, 0};
  d->shiftOffset = 0.3f;
  d->shiftGain = 1.71f;
  std::memset(&d->focusModel.types, 0, sizeof(d->focusModel.types));
  return d;
}

Sensor SensorOf(const SensorDescr& d, const SensorUnit* unit = nullptr) {
  return Sensor{&d, unit, Rect{0, 0, d.sizeX, d.sizeY}, 1, 1};
}

int Signed12(uint32_t w) { return static_cast<int>(base::SignExtend(w & 0xFFF, 12)); }

// --- Level stage and top-level words --------------------------------------------------------

TEST(AFEProcConfig, DefaultPassesTheCropThroughTheLevelStageAndBypassesEveryBlock) {
  auto c = Filled<AFEProc>(0xFF);
  c->GenDefault(2, 4000, 3000, 8, 6, 1000, 750, 64, 0x1000);
  EXPECT_EQ(c->inputControl, (0xFFFFFFFFu & ~0x13u) | 2u);
  EXPECT_EQ(c->inputSize & 0x1FFF3FFF, 4000u | 3000u << 16);
  EXPECT_EQ(c->cropOrigin & 0x1FFF3FFF, 4000u | 3000u << 16);
  EXPECT_EQ(c->cropX & 0x1FFF, 8u);
  EXPECT_EQ(c->cropY & 0x1FFF, 6u);
  EXPECT_EQ(c->cropWidth & 0x1FFF, 1000u);
  EXPECT_EQ(c->cropHeight & 0x1FFF, 750u);
  EXPECT_EQ(c->cropControl & 1, 1u);
  EXPECT_EQ(c->pdp.control & 1, 1u);
  EXPECT_EQ(c->levelControl & 1, 0u);
  EXPECT_EQ(c->spareSize & 0x1FFF1FFF, 0u);
  EXPECT_EQ(c->levelOrigin & 0x1FFF1FFF, 0u);
  EXPECT_EQ(c->levelSize & 0x1FFF1FFF, 1000u | 750u << 16);
  for (unsigned ch = 0; ch < kLevelChannels; ++ch) {
    EXPECT_EQ(c->gain[ch] & 0x70FFFF, 0x1000u);
    EXPECT_EQ(c->inputOffset[ch] & 0x1FFFF, 0x1FFC0u);  // -64
    EXPECT_EQ(c->secondOffset[ch] & 0x1FFFF, 0u);
    EXPECT_EQ(c->outputOffset[ch] & 0x1FFFF, 0u);
    EXPECT_EQ(c->clip[ch], 0xFFFF0000u | 65471u);  // (65471 x 4096 + 2048) >> 12
  }
  EXPECT_EQ(c->fpx.flags & 3, 0u);
  EXPECT_EQ(c->fpc.control & 6, 0u);
  EXPECT_EQ(c->fpc.outputBytes, 0u);
  EXPECT_EQ(c->afe.mode & 3, 0u);
  EXPECT_EQ(c->afe.registers[0] & 0x1FFF1FFF, 0u);
  EXPECT_EQ(c->afe.registers[1] & 0x1FFF1FFF, 0u);
  EXPECT_EQ(c->afe.outputBytes, 0u);
}

TEST(AFEProcConfig, LevelClipIsFullScaleAfterBlackAndGain) {
  const struct {
    int16_t black;
    uint16_t gain;
    uint32_t clip;
  } kCases[] = {
      {0, 0x1000, 65535},      {64, 0x1000, 65471},
      {4096, 0x0800, 30720},   {0, 0x8000, 65535},  // 8x: saturates
      {0, 0xFFFF, 65535},  // the product passes 31 bits: it must not wrap negative
      {-32768, 0xFFFF, 65535}, {0, 0, 0},
  };
  for (const auto& k : kCases) {
    AFEProc c{};
    c.GenDefault(0, 100, 100, 0, 0, 100, 100, k.black, k.gain);
    EXPECT_EQ(c.clip[0], k.clip) << k.black << " " << k.gain;
  }
}

// --- Noise table ----------------------------------------------------------------------------

TEST(AFEProcConfig, NoiseTableFollowsReadAndShotNoise) {
  auto d = Descr(1, {});
  AFEProc c{};
  AFEProc::Input in{};
  in.width = in.height = 100;
  in.w = in.h = 100;
  in.binX = in.binY = 1;
  in.levelGain = 0x1000;
  in.gainA = in.gainB = 0x100;
  c.Gen(SensorOf(*d), in);
  for (uint32_t v : c.noiseTable) {
    EXPECT_EQ(v, 0u);
  }

  // Read noise 4 at unity gain, 16 at gain 8, interpolated in the squared gain; shot noise with
  // 0.125 of a unit per unit level.
  in.noise0 = 4 << 16;
  in.noise1 = 2 << 16;
  in.noise2 = 0x2000;
  in.gainA = 0x200;
  in.gainB = 0x180;
  c.Gen(SensorOf(*d), in);
  const double s = 0.125, g = 2.0 * 1.5;
  const double readA = std::pow(4 * s, 2), readB = std::pow(16 * s, 2);
  const double read = readA + (g * g - 1) / 63 * (readB - readA);
  for (int j = 0; j < 65; ++j) {
    const double level = j * 4096 / 4.0 / 64.0;
    const double want = 64 * std::sqrt(read + s * g * level);
    EXPECT_NEAR(c.noiseTable[j], want, 1.0) << j;
  }
}

// --- Crosstalk correction -------------------------------------------------------------------

TEST(FPXConfig, BinnedFramesLeaveCorrectionOffButSetTheGrid) {
  auto d = Descr(1, {});
  auto f = Filled<FPX>(0);
  f->flags = 0xFB;  // bit 2 clear, the rest set
  f->Gen(SensorOf(*d), FPX::Input{1000, 2000, 2, 1, 1, 0});
  EXPECT_EQ(f->flags, 0xF8u | 4u);
  EXPECT_EQ(f->gridControl & 0xF, 10u);
  EXPECT_EQ(f->gridStep[0], (2u << 26) / 1000);
  EXPECT_EQ(f->gridStep[1], (1u << 26) / 1000);
  EXPECT_EQ(f->gridStart, 1024u | 2048u << 16);

  f->Gen(SensorOf(*d), FPX::Input{1000, 2000, 1, 1, 1, 0});
  EXPECT_EQ(f->flags & 7, 5u);

  d->sizeX = 0;
  f->Gen(SensorOf(*d), FPX::Input{1000, 2000, 1, 1, 1, 0});
  EXPECT_EQ(f->gridStep[0], 0u);
  EXPECT_EQ(f->gridStart & 0x3FFF, 0u);
}

TEST(FPXConfig, TablesCarryEachCalibrationByteThreeTimes) {
  auto unit = std::make_unique<SensorUnit>();
  std::memset(unit.get(), 0, sizeof(SensorUnit));
  unit->nvm.xtalk[V0][RIGHT][4][5] = -1;
  unit->nvm.xtalk[H1][ABOVE][0][0] = 0x1234;  // only the low byte counts
  auto f = Filled<FPX>(0xAB);
  f->GenTables(unit.get());
  EXPECT_EQ(f->crosstalk[4 * V0 + RIGHT][4 * 9 + 5], 0xABFFFFFFu);
  EXPECT_EQ(f->crosstalk[4 * H1 + ABOVE][0], 0xAB343434u);
  EXPECT_EQ(f->crosstalk[0][0], 0xAB000000u);

  f->GenTables(nullptr);
  for (const auto& table : f->crosstalk) {
    for (uint32_t w : table) {
      ASSERT_EQ(w, 0u);
    }
  }
}

// --- Focus-pixel correction -----------------------------------------------------------------

enum Colour { kRed, kGreen, kBlue };

// The colour at (i, j) of a 5 x 5 neighbourhood centred on green (K1) or on blue (K4).
Colour ColourAt(int i, int j, bool blueCentre) {
  if (!blueCentre) {
    return i % 2 == 0 ? (j % 2 == 0 ? kGreen : kRed) : (j % 2 == 0 ? kBlue : kGreen);
  }
  return i % 2 == 0 ? (j % 2 == 0 ? kBlue : kGreen) : (j % 2 == 0 ? kGreen : kRed);
}

FPC::Input FpcInput(uint32_t level, uint16_t sensorGain, int bin) {
  FPC::Input in{};
  in.w = in.h = 4000;
  in.binX = in.binY = bin;
  in.level = level;
  in.gainA = sensorGain;
  in.gainB = 0x100;
  in.gainC = 0x100;
  in.gainRed = 0x1800;
  in.gainGreen = 0x1000;
  in.gainBlue = 0x2400;
  in.enable = 1;
  in.allSensors = 1;
  return in;
}

TEST(FPCConfig, KernelsInterpolateAFlatMosaicExactly) {
  // Over a constant mosaic each kernel must give its centre colour's value: the other colours'
  // coefficients sum to 0 and the centre colour's to 256. K2 is K1 turned on its diagonal.
  const uint32_t kNoise[65] = {};
  for (int32_t pattern : {1, 2, 3, 4}) {
    for (int bin : {1, 2}) {
      for (uint32_t level : {0u, 12u, 30u}) {
        for (uint16_t gain : {0x100, 0x900, 0x2000}) {
          auto d = Descr(pattern, {});
          auto f = Filled<FPC>(0);
          f->Gen(SensorOf(*d), FpcInput(level, gain, bin), kNoise);
          int sums[2][3] = {};
          for (int i = 0; i < 5; ++i) {
            for (int j = 0; j < 5; ++j) {
              const int k1 = Signed12(f->kernel[0][5 * i + j]);
              EXPECT_EQ(k1, Signed12(f->kernel[3][5 * j + i]));
              sums[0][ColourAt(i, j, false)] += k1;
              sums[1][ColourAt(i, j, true)] += Signed12(f->kernel[2][5 * i + j]);
              EXPECT_EQ(Signed12(f->kernel[1][5 * i + j]), i == 2 && j == 2 ? 256 : 0);
            }
          }
          SCOPED_TRACE(::testing::Message()
                       << pattern << " " << bin << " " << level << " " << gain);
          EXPECT_EQ(sums[0][kRed], 0);
          EXPECT_EQ(sums[0][kBlue], 0);
          EXPECT_EQ(sums[0][kGreen], 256);
          EXPECT_EQ(sums[1][kRed], 0);
          EXPECT_EQ(sums[1][kGreen], 0);
          EXPECT_EQ(sums[1][kBlue], 256);
        }
      }
    }
  }
}

TEST(FPCConfig, NoisyFramesUseThePlainKernelAndCleanOnesTheGreenTable) {
  const uint32_t kNoise[65] = {};
  auto d = Descr(2, {});
  FPC f{};
  // Gain 16: no trust in colour ratios at all.
  f.Gen(SensorOf(*d), FpcInput(30, 0x1000, 1), kNoise);
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(Signed12(f.kernel[0][i]), baseKernel[i / 5][i % 5]) << i;
  }
  // Level 20 and unity gain with equal white balance: the green table as it stands.
  FPC::Input in = FpcInput(20, 0x100, 1);
  in.gainRed = in.gainBlue = in.gainGreen;
  f.Gen(SensorOf(*d), in, kNoise);
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(Signed12(f.kernel[0][i]), greenKernel[0][i / 5][i % 5]) << i;
  }
}

TEST(FPCConfig, TrustedKernelsWeightEachColourByItsOwnRatio) {
  // Level 20 at unity gain trusts the tables fully, and white balance 1.5 : 1 : 2.25 gives the
  // ratios R/G 6144, B/G 9216 and G/B 1820 (4.12). Away from the coefficients that the
  // normalisation moves, each coefficient is round(ratio x table / 4096) of its own colour:
  //   K1 [0][1] red:   6144 x -31 -> -47       K1 [1][0] blue:  9216 x -31 -> -70
  //   K1 [0][0] green: 4096 x  11 ->  11       K1 [4][3] red:   6144 x -31 -> -47
  //   K4 [1][0] green: 1820 x -15 ->  -7       K4 [2][0] blue:  4096 x 128 -> 128
  const uint32_t kNoise[65] = {};
  const struct {
    int32_t pattern;
    unsigned slot;  // kernel words: 0 K1, 2 K4
    int i, j, want;
  } kCases[] = {
      {1, 0, 0, 1, -47}, {1, 0, 1, 0, -70}, {1, 0, 0, 0, 11},
      {1, 0, 4, 3, -47}, {2, 2, 1, 0, -7},  {2, 2, 2, 0, 128},
  };
  for (const auto& c : kCases) {
    auto d = Descr(c.pattern, {});
    FPC f{};
    f.Gen(SensorOf(*d), FpcInput(20, 0x100, 1), kNoise);
    EXPECT_EQ(Signed12(f.kernel[c.slot][5 * c.i + c.j]), c.want)
        << c.pattern << " " << c.slot << " [" << c.i << "][" << c.j << "]";
  }
}

TEST(FPCConfig, ControlThresholdsBlendAndIterationsFollowTheFrame) {
  uint32_t noise[65];
  for (int j = 0; j < 65; ++j) {
    noise[j] = 100 + 10 * j;
  }
  auto d = Descr(1, {});
  auto f = Filled<FPC>(0);
  f->Gen(SensorOf(*d), FpcInput(1, 0x100, 1), noise);
  EXPECT_EQ(f->control, 0x20166Eu);  // unbinned single pattern, enabled
  for (uint32_t t : f->threshold) {
    EXPECT_EQ(t, 65535u);
  }
  EXPECT_EQ(f->blendFactor, 0x2001u);  // -8191
  EXPECT_EQ(f->iterations, 5u);

  f->Gen(SensorOf(*d), FpcInput(10, 0x100, 2), noise);
  EXPECT_EQ(f->control, 0x1Eu | 0x1600u | 0x7Bu << 13 | 0x600000u);  // 2 x 2, mode 0
  EXPECT_EQ(f->threshold[3], static_cast<uint32_t>(2.5 * (100 + 60) + 0.5));
  EXPECT_EQ(f->blendFactor, 2048u);  // 0.25 x 8191, rounded up
  EXPECT_EQ(f->iterations, 7u);      // 25 x 0.1 + 5 x 0.9 + 0.5

  FPC::Input in = FpcInput(100, 0x100, 1);
  f->Gen(SensorOf(*d), in, noise);
  EXPECT_EQ(f->iterations, 25u);
  in.allSensors = 0;
  d->id = 7;
  f->Gen(SensorOf(*d), in, noise);
  EXPECT_EQ(f->iterations, 0u);
}

TEST(FPCConfig, OutputListsTheFocusPixelsInsideTheWindow) {
  const uint32_t kNoise[65] = {};
  auto d = Descr(1, {{H0, Grid{100, 100, 10, 4, 16, 16}}, {V0, Grid{4100, 108, 10, 2, 16, 16}}});
  FPC f{};
  FPC::Input in = FpcInput(20, 0x100, 1);
  in.outputPixels = 1;
  in.x = 0;
  in.y = 0;
  in.w = 4000;
  in.h = 3000;
  f.Gen(SensorOf(*d), in, kNoise);
  EXPECT_EQ(f.outputBytes, 4u * 40);
  OutputDescriptor o;
  std::memcpy(&o, f.outputDescriptor, sizeof(o));
  EXPECT_EQ(o.format, 0);
  EXPECT_EQ(o.window[2], 4000);
  EXPECT_EQ(o.window[3], 3000);
  EXPECT_EQ(o.entries[0].type, H0);
  EXPECT_EQ(o.entries[0].x, 100);
  EXPECT_EQ(o.entries[0].countX, 10);
  EXPECT_EQ(o.entries[1].countX, 0);

  in.x = 6000;  // nothing inside
  in.w = 1000;
  f.Gen(SensorOf(*d), in, kNoise);
  EXPECT_EQ(f.outputBytes, 0u);
  std::memcpy(&o, f.outputDescriptor, sizeof(o));
  EXPECT_EQ(o.window[2], 0);
  EXPECT_EQ(o.secondWindow[2], 1000);
  EXPECT_EQ(o.secondWindow[3], 3000);
  EXPECT_EQ(o.input[0], 6000);
}

// --- Focus engine ---------------------------------------------------------------------------

AFE::Input StreamingInput() {
  AFE::Input in{};
  in.w = 8000;
  in.h = 8000;
  in.binX = in.binY = 1;
  in.levelGain = 0x1000;
  in.windowsEnable = 1;
  in.outputEnable = 1;
  in.xAlign = 8;
  in.marginX = 20;
  in.marginY = 18;
  in.bytesPerPixel = 8;
  in.sizeAlign = 16;
  return in;
}

uint32_t AfeWord(const AFE& a, unsigned offset) {
  uint32_t w;
  std::memcpy(&w, reinterpret_cast<const uint8_t*>(&a) + offset, 4);
  return w;
}

TEST(AFEConfig, OutputSizeCountsTheSitesInAlignedUnits) {
  uint32_t noise[65];
  for (uint32_t& n : noise) {
    n = 64;
  }
  auto d = Descr(1, {{H0, Grid{64, 64, 100, 10, 8, 8}}});
  AFE a{};
  a.Gen(SensorOf(*d), StreamingInput(), noise);
  EXPECT_EQ(a.mode & 3, 1u);
  EXPECT_EQ(a.outputBytes, 8000u);

  auto d2 = Descr(1, {{H0, Grid{64, 64, 100, 10, 8, 8}}, {H1, Grid{2000, 2000, 1, 1, 8, 8}}});
  a.Gen(SensorOf(*d2), StreamingInput(), noise);
  EXPECT_EQ(a.outputBytes, 8016u);
  OutputDescriptor o;
  std::memcpy(&o, a.outputDescriptor, sizeof(o));
  EXPECT_EQ(o.format, 17);
  EXPECT_EQ(o.gridStep[0], 8);
  // The window is the grid's inside the margins; the entries are relative to the input window.
  EXPECT_EQ(o.window[0], 24);
  EXPECT_EQ(o.window[1], 24);
  EXPECT_EQ(o.entries[0].x, 64);
  EXPECT_EQ(o.entries[1].type, H1);
  EXPECT_EQ(o.secondWindow[0], 24);
}

TEST(AFEConfig, BinnedOrDisabledFramesBypassTheEngineButKeepItsLevels) {
  uint32_t noise[65];
  for (int j = 0; j < 65; ++j) {
    noise[j] = 64 + j;
  }
  auto d = Descr(1, {{H0, Grid{64, 64, 100, 10, 8, 8}}, {V0, Grid{68, 72, 100, 10, 8, 8}}});
  AFE::Input binned = StreamingInput();
  binned.binX = 2;
  AFE::Input disabled = StreamingInput();
  disabled.windowsEnable = 0;
  AFE::Input missed = StreamingInput();
  missed.roi = Rect{7990, 7990, 100, 100};  // past the last grid cell
  for (const AFE::Input& in : {binned, disabled, missed}) {
    AFE a{};
    a.Gen(SensorOf(*d), in, noise);
    EXPECT_EQ(a.mode & 3, 0u);
    EXPECT_EQ(a.outputBytes, 0u);
    EXPECT_EQ(AfeWord(a, 0x004), 0u);
    EXPECT_EQ(AfeWord(a, 0x018), 1u | 4092u << 16);
    EXPECT_EQ(AfeWord(a, 0x01C), 4088u);
    EXPECT_EQ(AfeWord(a, 0x064), 1024u);
    EXPECT_EQ(a.noiseTable[1], (64u << 16) / 65);
    OutputDescriptor o;
    std::memcpy(&o, a.outputDescriptor, sizeof(o));
    EXPECT_EQ(o.secondWindow[0], in.binX == 1 ? 24 : 0);
  }
}

TEST(AFEConfig, WideWindowsAreCutToTheLimitOnAGridColumn) {
  const uint32_t noise[65] = {};
  auto d = Descr(1, {{H0, Grid{0, 0, 1000, 1000, 8, 8}}});
  d->tuning.windows[0] = {804, 0, 0};
  AFE a{};
  a.Gen(SensorOf(*d), StreamingInput(), noise);
  OutputDescriptor o;
  std::memcpy(&o, a.outputDescriptor, sizeof(o));
  EXPECT_EQ(o.window[2] - o.window[0], 804);
  // The snapped window is 24 ... 7976; the centred start (24 + 7976 - 804) / 2 = 3598 goes back
  // to the grid column at 3592.
  EXPECT_EQ(o.window[0], 3592);
  EXPECT_EQ(AfeWord(a, 0x004) & 0x1FFF, 3592u);
  EXPECT_EQ(AfeWord(a, 0x008) & 0x1FFF, 4392u);  // 4396 rounded down to the 8-pixel column
}

TEST(AFEConfig, NormalisationAndShapeWords) {
  auto d = Descr(1, {{H0, Grid{64, 64, 10, 10, 8, 8}}});
  uint32_t noise[65] = {0, 2, 1};
  AFE a{};
  AFE::Input in = StreamingInput();
  a.Gen(SensorOf(*d), in, noise);
  EXPECT_EQ(AfeWord(a, 0x064) & 0xFFFF, 0xFFFFu);
  EXPECT_EQ(a.noiseTable[0], 0xFFFFu);
  EXPECT_EQ(a.noiseTable[1], 32768u);
  EXPECT_EQ(a.noiseTable[2], 0xFFFFu);
  EXPECT_EQ(AfeWord(a, 0x06C) & 0xFF, 32u);    // 16 x 2.0 at level 0
  EXPECT_EQ(AfeWord(a, 0x020) & 0xFF, 0xFBu);  // -(0.3 x 16) rounded away from zero
  EXPECT_EQ(AfeWord(a, 0x030) & 0xFF, 64u);    // gain 1.71 / 1.71
  EXPECT_EQ(AfeWord(a, 0x060) & 0x1FF, 0x80u);

  // Large noise levels: the quotient's dividend passes 31 bits.
  noise[0] = 40000;
  noise[1] = 60000;
  in.level = 10;
  a.Gen(SensorOf(*d), in, noise);
  EXPECT_EQ(a.noiseTable[1], (40000ull << 16) / 60000);
  EXPECT_EQ(AfeWord(a, 0x06C) & 0xFF, 24u);  // 16 x 1.5 at 1.5 x level = 15

  // Paired sites: the late halves one pixel less, the shape fixed.
  auto p = Descr(2, {{H0, Grid{64, 64, 10, 10, 8, 8}}});
  a.Gen(SensorOf(*p), in, noise);
  EXPECT_EQ(AfeWord(a, 0x020) & 0xFF, 11u);  // -(-0.7 x 16) rounded
  EXPECT_EQ(AfeWord(a, 0x028) & 0xFF, 0xFBu);
  EXPECT_EQ(AfeWord(a, 0x06C) & 0xFF, 29u);
  EXPECT_EQ(a.mode & 0xC, 0xCu);
}

TEST(AFEConfig, VerticalPairAreaSpansTheVerticalEntries) {
  const uint32_t noise[65] = {};
  auto d = Descr(1, {{H0, Grid{64, 64, 10, 10, 8, 8}},
                     {V0, Grid{72, 80, 10, 5, 16, 16}},
                     {V1, Grid{80, 96, 4, 10, 16, 16}}});
  AFE a{};
  a.Gen(SensorOf(*d), StreamingInput(), noise);
  EXPECT_EQ(a.mode & 3, 3u);
  EXPECT_EQ(AfeWord(a, 0x00C) & 0x1FFF1FFF, 72u | (80u - 17) << 16);
  EXPECT_EQ(AfeWord(a, 0x010) & 0x1FFF1FFF, (80u + 3 * 16) | (96u + 9 * 16 + 17) << 16);
  EXPECT_EQ(AfeWord(a, 0x014) & 0x1FFF, 16u);

  // Paired sites read only V1 as vertical pairs: with V0 alone the area is "none".
  auto p = Descr(2, {{V0, Grid{72, 80, 10, 5, 16, 16}}});
  a.Gen(SensorOf(*p), StreamingInput(), noise);
  EXPECT_EQ(a.mode & 3, 2u);
  EXPECT_EQ(AfeWord(a, 0x00C) & 0x1FFF1FFF, 0x1FFFu | 0x1FEEu << 16);
  EXPECT_EQ(AfeWord(a, 0x010) & 0x1FFF1FFF, 0x1FFFu | 16u << 16);
}

TEST(AFEConfig, EachPathSizesItsOwnOutput) {
  // 1001 sites: the streaming path's 8 bytes in 16-byte units, the raw path's 6 bytes in 4-byte
  // units; only the raw path copies focus pixels out of the correction block.
  auto d = Descr(1, {{H0, Grid{64, 64, 100, 10, 8, 8}}, {H1, Grid{2000, 2000, 1, 1, 8, 8}}});
  auto stream = std::make_unique<AFEProc>();
  AFEProc::Input s{};
  s.width = s.height = 8000;
  s.w = s.h = 8000;
  s.binX = s.binY = 1;
  s.levelGain = 0x1000;
  s.afeWindows = s.afeOutput = 1;
  s.fpcEnable = 1;
  stream->Gen(SensorOf(*d), s);
  EXPECT_EQ(stream->afe.outputBytes, 8016u);
  EXPECT_EQ(stream->fpc.outputBytes, 0u);
  EXPECT_EQ(stream->cropWidth & 0x1FFF, 8000u);
  EXPECT_EQ(stream->fpx.flags & 7, 4u);

  auto raw = std::make_unique<PDC>();
  PDC::Input r{};
  r.w = r.h = 8000;
  r.binX = r.binY = 1;
  r.levelGain = 0x1000;
  r.afeWindows = r.afeOutput = r.afeEnable = 1;
  r.fpcEnable = r.fpcOutput = 1;
  raw->Gen(SensorOf(*d), r);
  EXPECT_EQ(raw->afe.outputBytes, 6008u);
  EXPECT_EQ(raw->fpc.outputBytes, 4u * 1001);
  r.afeEnable = 0;
  raw->Gen(SensorOf(*d), r);
  EXPECT_EQ(raw->afe.outputBytes, 0u);
  EXPECT_EQ(raw->afe.mode & 3, 0u);
}

// --- Phase-detection processor --------------------------------------------------------------

PDP::Input PdpInput(int bin) {
  PDP::Input in{};
  in.w = in.h = 8000;
  in.binX = in.binY = bin;
  in.black = 64;
  in.enable = 1;
  in.distanceCorrection = 1;
  in.lensCorrection = 1;
  return in;
}

TEST(PDPConfig, GainTablesCarryEachSlotAndItsPartner) {
  auto d = Descr(1, {{H0, Grid{64, 64, 10, 10, 8, 8}}, {H1, Grid{68, 64, 10, 10, 8, 8}}});
  auto unit = std::make_unique<SensorUnit>();
  std::memset(unit.get(), 0, sizeof(SensorUnit));
  unit->nvm.gain[H0][0][0] = 4096;  // capped
  unit->nvm.gain[H0][0][1] = 1024;  // unity
  unit->nvm.gain[H1][0][0] = 2048;
  auto p = Filled<PDP>(0xFF);
  p->Gen(SensorOf(*d, unit.get()), PdpInput(1));
  EXPECT_EQ(p->control & 0xD, 4u);
  EXPECT_EQ(p->black[0] & 0x1FFFF, 0x1FFC0u);
  EXPECT_EQ(p->black[1] & 0x1FFFF, 64u);
  EXPECT_EQ(p->black[3] & 0xFFFF, 0xFFFFu);
  EXPECT_EQ(p->gainTable[0][0], 1023u | 512u << 10);
  EXPECT_EQ(p->gainTable[0][1], 256u);
  EXPECT_EQ(p->gainTable[1][0], 512u | 1023u << 10);
  EXPECT_EQ(p->gainTable[2][0], 0u);  // no V0 entry
  EXPECT_EQ(p->gainTable[3][100], 0u);

  // 2 x 2 binning averages each focus pixel with three ordinary ones: 4096 g / (3 g + 1024).
  p->Gen(SensorOf(*d, unit.get()), PdpInput(2));
  EXPECT_EQ(p->control & 0xD, 8u);
  EXPECT_EQ(p->gainTable[0][1] & 0x3FF, 256u);
  EXPECT_EQ(p->gainTable[1][0] & 0x3FF, (4096 * 2048 / (3 * 2048 + 1024) + 2) >> 2);

  // Disabled: only the bypass bit changes.
  PDP::Input off = PdpInput(1);
  off.enable = 0;
  p->Gen(SensorOf(*d, unit.get()), off);
  EXPECT_EQ(p->control & 0xD, 5u);
  EXPECT_EQ(p->gainTable[0][0] & 0x3FF, 1023u);
}

TEST(PDPConfig, DistanceAndLensCorrectionsScaleTheGains) {
  auto d = Descr(1, {{H0, Grid{64, 64, 10, 10, 8, 8}}});
  d->focusModel.types[H0].distanceRef = 512;
  d->focusModel.types[H0].distanceTable[0][0] = 16384;
  d->focusModel.types[H0].oisX[0][1] = 16384;
  auto unit = std::make_unique<SensorUnit>();
  std::memset(unit.get(), 0, sizeof(SensorUnit));
  unit->nvm.gain[H0][0][0] = 2048;
  unit->nvm.gain[H0][0][1] = 2048;
  PDP p{};
  PDP::Input in = PdpInput(1);
  in.distance = 256;  // d = 2048 - 1024 = 1024: the factor is 1 - 2 x 1024 x 0.25 / 65536 x 2
  in.lensX = 1024;    // u = 2 x 1024 x 0.25 = 512: the factor is 1 - 512 / 65536
  p.Gen(SensorOf(*d, unit.get()), in);
  EXPECT_EQ(p.gainTable[0][0] & 0x3FF, (2048 - ((2048 * 512) * 2 >> 16) + 2) >> 2);
  EXPECT_EQ(p.gainTable[0][1] & 0x3FF, (2048 - ((512 * 2048) >> 16) + 2) >> 2);

  in.distance = 0;  // no distance: the term is off
  in.lensX = 0;
  p.Gen(SensorOf(*d, unit.get()), in);
  EXPECT_EQ(p.gainTable[0][0] & 0x3FF, 512u);
}

TEST(PDPConfig, LayoutWordsAndTableSteps) {
  auto d = Descr(1, {{V1, Grid{72, 80, 10, 5, 16, 32}},
                     {H0, Grid{64, 64, 12, 3, 8, 8}},
                     {7, Grid{64, 64, 1, 1, 8, 8}}});  // no such type: dropped
  auto p = Filled<PDP>(0xFF);
  PDP::Input in = PdpInput(1);
  in.x = 32;
  in.y = 16;
  p->Gen(SensorOf(*d), in);
  // Sorted by y: H0 first, relative to the window.
  EXPECT_EQ(p->layoutControl[0], 0xE0000008u | 1u | 0u << 1 | 8u << 4 | 8u << 16);
  EXPECT_EQ(p->layoutOrigin[0] & 0x1FFF1FFF, 32u | 48u << 16);
  EXPECT_EQ(p->layoutCounts[0] & 0x07FF07FF, 12u | 3u << 16);
  EXPECT_EQ(p->layoutControl[1] & 0x1FFFFFF7, 1u | 3u << 1 | 16u << 4 | 32u << 16);
  EXPECT_EQ(p->layoutControl[2], 0u);
  EXPECT_EQ(p->layoutOrigin[15], 0u);
  EXPECT_EQ(p->tableControl[0] & 0xFFFF, 0xFFFEu);
  EXPECT_EQ(p->tableControl[1] & 0x03FF03FF, 0u);
  EXPECT_EQ(p->tableStep[0] & 0x3FFFFFF, (1u << 27) / 500);
  EXPECT_EQ(p->tableStep[2], (32u << 11) / 500 | ((16u << 11) / 500) << 16);
}

TEST(PDPConfig, PhaseWeightsGiveEachPlaceInTheBinItsOwnSlot) {
  // Two H0 lattices at different places in the 2 x 2 bin: the second moves to H0's alternative
  // slot (2) with its own weights.
  auto d = Descr(1, {{H0, Grid{0, 0, 4, 4, 16, 16}}, {H0, Grid{1, 4, 4, 4, 16, 16}}});
  auto unit = std::make_unique<SensorUnit>();
  std::memset(unit.get(), 0, sizeof(SensorUnit));
  unit->nvm.gain[H0][0][0] = 1024;
  PDP p{};
  PDP::Input in = PdpInput(2);
  in.phaseWeights = 1;
  p.Gen(SensorOf(*d, unit.get()), in);
  EXPECT_EQ(p.layoutControl[0] >> 1 & 3, 0u);
  EXPECT_EQ(p.layoutControl[1] >> 1 & 3, 2u);
  // Unity gain stays unity whatever the weights.
  EXPECT_EQ(p.gainTable[0][0] & 0x3FF, 256u);
  EXPECT_EQ(p.gainTable[2][0] & 0x3FF, 256u);
  EXPECT_EQ(p.gainTable[2][0] >> 10 & 0x3FF, 256u);  // slot 2 is its own partner
}

}  // namespace
}  // namespace irisk::PDAF::ISP
