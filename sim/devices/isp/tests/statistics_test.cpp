// The front-end statistics pipes measuring a frame that a test writes into host memory, programmed
// through the firmware's register accesses. The sums are judged against the rules of the model's
// header, recomputed here from the frame's bytes, and against physics: a red twice the green, a
// sharp chart against a blurred one, a flickering light in the row sums.

#include "sim/devices/isp/statistics.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "base/registers.h"
#include "irisk/abi/fe_stats_elements.h"
#include "irisk/regmap/bank_description.h"
#include "sim/devices/isp/isp_hardware.h"
#include "sim/devices/sensor/virtual_sensor.h"
#include "sim/native/native_machine.h"

namespace sim {
namespace {

namespace bank = irisk::regmap::bank;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr uint64_t kHostBase = 0x4000'0000;
constexpr uint64_t kHostSize = 0x40'0000;
constexpr uint64_t kRaw = kHostBase + 0x1'0000;
constexpr uint64_t kMain = kHostBase + 0x10'0000;
constexpr uint64_t kTiles = kHostBase + 0x20'0000;

constexpr uint32_t kB = 0x20000;       // pipe 0's block
constexpr uint32_t kD = 0x90A78;       // its DMA area
constexpr uint32_t kIn = 0x900E8;      // its raw input
constexpr uint32_t kGo5 = 0x2D4 + 20;  // source 5's go word
constexpr uint32_t kToPipe0 = 1u << (4 + 546 - 535);
constexpr uint32_t kSourceDone = 0x094;

constexpr uint32_t Pair(uint32_t low, uint32_t high) { return high << 16 | low; }

/// A frame of 8-bit pixels, red first (R G / G B).
struct Raw {
  uint32_t width, height;
  std::vector<uint8_t> pixels;
  uint8_t At(uint32_t x, uint32_t y) const { return pixels[y * width + x]; }
};

Raw Field(uint32_t width, uint32_t height, const std::function<uint8_t(uint32_t, uint32_t)>& f) {
  Raw raw{width, height, std::vector<uint8_t>(width * height)};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      raw.pixels[y * width + x] = f(x, y);
    }
  }
  return raw;
}

class StatisticsTest : public testing::Test {
 protected:
  StatisticsTest() {
    isp_.Map();
    machine_.bus.Map(host_);
    isp_.engine_port.AddHostMemory(kHostBase, kHostSize);
  }

  static void Set(uint32_t offset, uint32_t value) {
    base::port::Store<uint32_t>(bank::kBankAddresses[0] + offset, value);
  }
  static uint32_t Get(uint32_t offset) {
    return base::port::Load<uint32_t>(bank::kBankAddresses[0] + offset);
  }
  std::span<uint8_t> Memory(uint64_t address, uint64_t bytes) {
    return host_.Bytes(address, bytes);
  }

  /// The frame into host memory and the raw input, unit gains, the DMA on into kMain.
  void Program(const Raw& raw) {
    std::memcpy(Memory(kRaw, raw.pixels.size()).data(), raw.pixels.data(), raw.pixels.size());
    Set(kIn + 12, 0);  // 8 bits a pixel
    Set(kIn + 16, static_cast<uint32_t>(kRaw));
    Set(kIn + 20, raw.width);
    Set(kIn + 28, Pair(raw.width, raw.height));
    Set(kIn, 1);
    Set(kB + 0x004, 1);  // red first
    for (unsigned k = 0; k < 3; ++k) {
      Set(kB + 0x43CC + 4 * k, 0x4000);
    }
    Set(kD + 0xEC, 1);
    Set(kD + 0xFC, static_cast<uint32_t>(kMain));
    Set(kD + 0x100, 0x4000);
  }
  static void AeWindow(unsigned i, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                       bool extended = false) {
    Set(kB + 0x4414 + 4 * i, 1u << 31 | (extended ? 1u << 30 : 0));
    Set(kB + 0x4434 + 4 * i, Pair(x0, y0));
    Set(kB + 0x4454 + 4 * i, Pair(x1, y1));
  }
  static void AfWindow(unsigned j, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    Set(kB + 0x4490 + 4 * j, 1u << 31);
    Set(kB + 0x44D0 + 4 * j, Pair(x0, y0));
    Set(kB + 0x4510 + 4 * j, Pair(x1, y1));
  }
  void Run() {
    Set(kGo5, kToPipe0 | 1);
    machine_.Advance(5 * kMillisecond);
  }
  irisk::_AEAWB_Stat_Elem Element(uint64_t at) {
    irisk::_AEAWB_Stat_Elem e{};
    std::memcpy(&e, Memory(at, 64).data(), 64);
    return e;
  }
  uint32_t Word(uint64_t at) {
    uint32_t w;
    std::memcpy(&w, Memory(at, 4).data(), 4);
    return w;
  }
  uint32_t WindowStatus() { return static_cast<uint32_t>(isp_.top_level.Read(0x540, 4)); }
  uint32_t DmaStatus() { return static_cast<uint32_t>(isp_.top_level.Read(0x548, 4)); }
  uint32_t PipeDone() { return static_cast<uint32_t>(isp_.top_level.Read(0x06C, 4)); }
  uint32_t SourcesDone() { return static_cast<uint32_t>(isp_.top_level.Read(kSourceDone, 4)); }

  NativeMachine machine_;
  Ram host_{kHostBase, kHostSize};
  IspHardware isp_{machine_.clock, machine_.bus};
};

TEST_F(StatisticsTest, AFlatFieldWithRedTwiceGreenGivesWindowSumsTwoToOne) {
  const Raw raw = Field(64, 32, [](uint32_t x, uint32_t y) -> uint8_t {
    const bool red = x % 2 == 0 && y % 2 == 0, blue = x % 2 == 1 && y % 2 == 1;
    return red ? 160 : blue ? 40 : 80;
  });
  Program(raw);
  AeWindow(0, 0, 0, 64, 32);
  AeWindow(1, 8, 4, 24, 20, true);
  Run();

  // Two elements, 64 and 96 bytes, packed from the main area's start.
  const irisk::_AEAWB_Stat_Elem whole = Element(kMain);
  EXPECT_EQ(whole.pixelCount[0], 32u * 16);
  EXPECT_EQ(whole.componentSum[0][0], 2 * whole.componentSum[1][0]);
  EXPECT_EQ(whole.componentSum[1][0], 80u * 32 * 16);
  EXPECT_EQ(whole.componentSum[2][0], 40u * 32 * 16);
  EXPECT_THAT(whole.pixelCount, ElementsAre(512, 0, 0, 0));
  const irisk::_AEAWB_Stat_Elem part = Element(kMain + 64);
  EXPECT_EQ(part.pixelCount[0], 8u * 8);
  EXPECT_EQ(part.componentSum[0][0], 160u * 64);
  // The same numbers in the result registers, groups 0-3 word 0 of windows 0 and 1.
  EXPECT_EQ(isp_.banks[0].Peek(kB + 0x4A00), whole.componentSum[0][0]);
  EXPECT_EQ(isp_.banks[0].Peek(kB + 0x4B80 + 16), part.pixelCount[0]);

  EXPECT_EQ(WindowStatus(), 0x30000u);
  EXPECT_EQ(DmaStatus() & 0xCF000000, 0x48000000u);
  EXPECT_EQ(PipeDone() & 0x6000, 0x2000u);
  EXPECT_EQ(SourcesDone() & (1u << 5), 1u << 5);
  EXPECT_THAT(isp_.statistics.faults(), IsEmpty());
  ASSERT_EQ(isp_.statistics.written().size(), 1u);
  EXPECT_EQ(isp_.statistics.written()[0].bytes, 64u + 96);
}

TEST_F(StatisticsTest, OffsetsAndGainsAreAppliedBeforeTheSums) {
  Program(Field(16, 16, [](uint32_t, uint32_t) -> uint8_t { return 100; }));
  // The firmware's pedestal: -7483 and 289/256 in Q14.
  for (unsigned k = 0; k < 3; ++k) {
    Set(kB + 0x4384 + 4 * k, static_cast<uint16_t>(-7483));
    Set(kB + 0x43CC + 4 * k, 0x4840);
  }
  AeWindow(0, 0, 0, 16, 16);
  Run();
  const uint32_t expected = static_cast<uint32_t>(((100 * 256 - 7483) * 0x4840) >> 14) >> 8;
  EXPECT_EQ(Element(kMain).componentSum[1][0], expected * 64);
}

// The black level and then the inverse black level act on each pixel before any measure: a unit
// whose gains are all 0 passes the pixel, and bit 0 bypasses one.
TEST_F(StatisticsTest, TheBlackLevelUnitsActOnEachPixelBeforeTheSums) {
  constexpr uint32_t kBlack = kB + 0x250, kInverse = kB + 0xC50;
  const auto s17 = [](int32_t v) { return static_cast<uint32_t>(v) & 0x1FFFF; };
  struct sCase {
    const char* what;
    bool black_bypassed;
    uint32_t inverse_gain;
    uint32_t expected;  // the green component of every quad
  };
  // 100 at 8 bits is 25600 at 16: less 6400, times 2 (8192), then times 1 (4096) plus 1000.
  const sCase kCases[] = {
      {"both on", false, 4096, ((25600 - 6400) * 2 + 1000) >> 8},
      {"the black level bypassed", true, 4096, (25600 + 1000) >> 8},
      {"the inverse unprogrammed", false, 0, ((25600 - 6400) * 2) >> 8},
  };
  for (const sCase& c : kCases) {
    Program(Field(16, 16, [](uint32_t, uint32_t) -> uint8_t { return 100; }));
    Set(kBlack, c.black_bypassed ? 1 : 0);
    for (unsigned k = 0; k < 4; ++k) {
      Set(kBlack + 0x14 + 4 * k, 8192);
      Set(kBlack + 0x24 + 4 * k, s17(-6400));
      Set(kInverse + 0x14 + 4 * k, c.inverse_gain);
      Set(kInverse + 0x34 + 4 * k, c.inverse_gain != 0 ? 1000 : 0);
    }
    AeWindow(0, 0, 0, 16, 16);
    Run();
    EXPECT_EQ(Element(kMain).componentSum[1][0], c.expected * 64) << c.what;
  }
}

// Each quad counts into the colour histogram by the code of its luma band.
TEST_F(StatisticsTest, TheColourHistogramWeighsEachQuadByItsLumaBand) {
  // Grey everywhere, 80 on the left and 160 on the right; a gamma table in whole steps.
  Program(Field(64, 32, [](uint32_t x, uint32_t) -> uint8_t { return x < 32 ? 80 : 160; }));
  const std::span<uint32_t> gamma = isp_.banks[0].Table(5, 1);
  for (uint32_t i = 0; i < gamma.size(); ++i) {
    gamma[i] = i;
  }
  for (unsigned k = 0; k < 3; ++k) {
    Set(kB + 0x405C + 4 * k, k == 0 ? 2 : 1);
  }
  Set(kB + 0x40D8, 4096);
  Set(kB + 0x4100, 7483 + 20);
  Set(kB + 0x4104, 7483 + 24);
  Set(kB + 0x4218, 0x10000);
  Set(kB + 0x4220, 0x10000);
  Set(kB + 0x4180, 1);
  Set(kB + 0x418C, Pair(64, 32));
  // Band 0 below a luma of 100 weighs 0, band 1 weighs 3; the other thresholds are never reached.
  Set(kB + 0x4190, 100);
  for (unsigned k = 1; k < 15; ++k) {
    Set(kB + 0x4190 + 4 * k, 0xFFFF);
  }
  Set(kB + 0x41D0 + 4, 3);
  Run();
  EXPECT_EQ(Word(kMain + 4160 + 256 * 8 + 4 * 4), 3u * 16 * 16) << "only the right half, thrice";
}

TEST_F(StatisticsTest, HistogramAndRowSumsPackBeforeTheWindowsAsTheHeaderSays) {
  // A light that flickers at 100 Hz under a rolling shutter of 0.25 ms a row: its stripes repeat
  // every 40 rows, ten words of row sums.
  constexpr double kRowTime = 0.25e-3, kFlicker = 100;
  const Raw raw = Field(32, 192, [&](uint32_t, uint32_t y) -> uint8_t {
    return static_cast<uint8_t>(128 + 100 * std::cos(2 * M_PI * kFlicker * y * kRowTime));
  });
  Program(raw);
  Set(kB + 0x470C, 1);
  Set(kB + 0x471C, 0x10000);  // luma: the high byte
  Set(kB + 0x4758, Pair(0, 0));
  Set(kB + 0x475C, Pair(32, 192));
  Set(kB + 0x4484, 1);
  Set(kB + 0x4488, Pair(0, 0));
  Set(kB + 0x448C, Pair(32, 192));
  AeWindow(0, 0, 0, 32, 192);
  Run();

  // The histogram: luma of a quad is its two rows' mean, so every quad lands in a bin.
  std::vector<uint32_t> luma(256);
  for (uint32_t qy = 0; qy < 96; ++qy) {
    const uint32_t top = raw.At(0, 2 * qy), bottom = raw.At(0, 2 * qy + 1);
    const uint32_t v = (top * 256 + 2 * (((top + bottom) * 256) >> 1) + bottom * 256) >> 2;
    luma[v >> 8] += 16;
  }
  for (uint32_t bin = 0; bin < 256; ++bin) {
    ASSERT_EQ(Word(kMain + 4 * bin), luma[bin]) << "bin " << bin;
  }
  // Row sums: 48 words of four rows each, after the 3072 bytes of the histogram.
  std::vector<uint32_t> rows;
  for (uint32_t i = 0; i < 48; ++i) {
    uint32_t sum = 0;
    for (uint32_t y = 4 * i; y < 4 * i + 4; ++y) {
      sum += 32u * raw.At(0, y);
    }
    rows.push_back(sum);
    EXPECT_EQ(Word(kMain + 3072 + 4 * i), sum) << "word " << i;
  }
  // The flicker: the sums swing by most of the light's range, and repeat every ten words.
  const auto [low, high] = std::minmax_element(rows.begin(), rows.end());
  EXPECT_GT(*high - *low, 32u * 4 * 150);
  for (uint32_t i = 0; i + 10 < rows.size(); ++i) {
    EXPECT_NEAR(rows[i], rows[i + 10], 32 * 4) << "word " << i;
  }
  // The window's element follows the 192 bytes of row sums.
  EXPECT_EQ(Element(kMain + 3072 + 192).pixelCount[0], 16u * 96);
  EXPECT_EQ(DmaStatus() & 0xC9000000, 0xC9000000);
}

TEST_F(StatisticsTest, TheColourHistogramBinsEachQuadByItsChromaAndComesFirst) {
  // Grey on the left, red twice the green on the right; a gamma table in whole steps.
  Program(Field(64, 32, [](uint32_t x, uint32_t y) -> uint8_t {
    const bool red = x % 2 == 0 && y % 2 == 0;
    return x < 32 || !red ? 80 : 160;
  }));
  const std::span<uint32_t> gamma = isp_.banks[0].Table(5, 1);
  for (uint32_t i = 0; i < gamma.size(); ++i) {
    gamma[i] = i;
  }
  for (unsigned k = 0; k < 3; ++k) {
    Set(kB + 0x405C + 4 * k, 1);
  }
  Set(kB + 0x40D8, 4096);       // no rotation
  Set(kB + 0x4100, 7483 + 20);  // offX
  Set(kB + 0x4104, 7483 + 24);  // offY
  Set(kB + 0x4218, 0x10000);
  Set(kB + 0x4220, 0x10000);
  Set(kB + 0x4180, 1);
  Set(kB + 0x4188, Pair(0, 0));
  Set(kB + 0x418C, Pair(64, 32));
  AeWindow(0, 0, 0, 64, 32);
  Run();
  const auto bin = [&](uint32_t x, uint32_t y) { return Word(kMain + 4160 + 256 * y + 4 * x); };
  // Grey: u = v = 0, so bin (20 - 16, 24 - 16). Red: Y = 320 / 3 = 106, u = 160 - 106 = 54 and
  // v = 80 - 106 = -26, so bin (58, -18): outside the grid, uncounted.
  EXPECT_EQ(bin(4, 8), 16u * 16);
  uint64_t total = 0;
  for (uint32_t w = 0; w < 4096; ++w) {
    total += Word(kMain + 4 * w);
  }
  EXPECT_EQ(total, 16u * 16);
  EXPECT_EQ(Element(kMain + 16384).pixelCount[0], 32u * 16);
  EXPECT_EQ(DmaStatus() & 0x4000000, 0x4000000u);
  EXPECT_THAT(isp_.statistics.faults(), IsEmpty());
}

TEST_F(StatisticsTest, ASharpChartGivesLargerFocusSumsThanTheSameChartBlurred) {
  const auto bars = [](uint32_t x) { return (x / 8) % 2 == 0 ? 200.0 : 40.0; };
  const Raw sharp = Field(128, 32, [&](uint32_t x, uint32_t) { return bars(x); });
  const Raw blurred = Field(128, 32, [&](uint32_t x, uint32_t) {
    double sum = 0;
    for (int d = -6; d <= 6; ++d) {
      sum += bars(static_cast<uint32_t>(std::clamp<int>(static_cast<int>(x) + d, 0, 127)));
    }
    return static_cast<uint8_t>(sum / 13);
  });
  const Raw flat = Field(128, 32, [](uint32_t, uint32_t) -> uint8_t { return 120; });
  const auto focus = [&](const Raw& raw) {
    Program(raw);
    Set(kB + 0x45B4, 0x1333);  // luma weights, Q14
    Set(kB + 0x45B8, 0x2666);
    Set(kB + 0x45BC, 0x0666);
    Set(kB + 0x4560, 1u << 4);  // horizontal filter 0 on
    Set(kB + 0x4574, 256);      // a difference of neighbours
    Set(kB + 0x4578, 0xFF00);   // -256
    AfWindow(0, 8, 0, 120, 32);
    Run();
    irisk::_AF_Stat_Elem_Wexa e{};
    std::memcpy(&e, Memory(kMain, 128).data(), 128);
    return e;
  };
  const irisk::_AF_Stat_Elem_Wexa c = focus(flat), b = focus(blurred), a = focus(sharp);
  EXPECT_GT(a.firstSum[0], b.firstSum[0]);
  EXPECT_GT(a.secondSum[0], 2 * b.secondSum[0]);
  EXPECT_EQ(c.firstSum[0], 0u);
  EXPECT_EQ(a.count[0], 53u * 16);  // 56 quads across, three neighbours each side kept
  EXPECT_EQ(a.firstSum[1], 0u);     // filter 1 is off
  EXPECT_EQ(WindowStatus() & 0xFFFF, 1u);
  // The register path reads the same: the first sum's low and high words.
  EXPECT_EQ(isp_.banks[0].Peek(kB + 0x5000), static_cast<uint32_t>(a.firstSum[0]));
  EXPECT_EQ(isp_.banks[0].Peek(kB + 0x5200), static_cast<uint32_t>(a.firstSum[0] >> 32));
}

// The band-pass filters of an AF window on a textured frame, against the header's rule worked out
// place by place over each 8 x 3 footprint of quads: a filter with taps, one whose horizontal
// taps are all 0 (every place counts, and gives 0), and a Cam-Y filter.
TEST_F(StatisticsTest, BandPassFiltersSumEachFootprintOfTheWindow) {
  const Raw raw = Field(128, 32, [](uint32_t x, uint32_t y) {
    return static_cast<uint8_t>((x * 37 + y * 101 + (x * y) % 13 * 17) % 251);
  });
  Program(raw);
  const int16_t luma[3] = {0x1333, 0x2666, 0x0666};  // Q14
  for (unsigned k = 0; k < 3; ++k) {
    Set(kB + 0x45B4 + 4 * k, static_cast<uint16_t>(luma[k]));
  }
  struct Filter {
    unsigned n;
    uint32_t base;
    int16_t h[8], w[3];
  };
  const Filter filters[] = {
      {0, 0x45C8, {64, -128, 256, 0, -512, 1024, -32, 7}, {3, -2, 1}},
      {1, 0x45C8 + 0x2C, {}, {5, 6, 7}},
      {4, 0x467C, {-1000, 2000, -3000, 4000, 5000, -6000, 7000, -8000}, {-300, 200, 100}},
  };
  for (const Filter& f : filters) {
    for (unsigned m = 0; m < 8; ++m) {
      Set(kB + f.base + 4 * m, static_cast<uint16_t>(f.h[m]));
    }
    for (unsigned s = 0; s < 3; ++s) {
      Set(kB + f.base + 0x20 + 4 * s, static_cast<uint16_t>(f.w[s]));
    }
  }
  AfWindow(0, 8, 4, 120, 28);  // quads 4-59 across, 2-13 down
  Run();

  // The AF luma of quad (qx, qy): red first, G the mean of the two greens, pixels at 16 bits.
  const auto y = [&](uint32_t qx, uint32_t qy) {
    const int64_t r = raw.At(2 * qx, 2 * qy) << 8, b = raw.At(2 * qx + 1, 2 * qy + 1) << 8;
    const int64_t g = ((raw.At(2 * qx + 1, 2 * qy) << 8) + (raw.At(2 * qx, 2 * qy + 1) << 8)) >> 1;
    return std::clamp<int64_t>((luma[0] * r + luma[1] * g + luma[2] * b) >> 22, 0, 255);
  };
  for (const Filter& f : filters) {
    SCOPED_TRACE(testing::Message() << "filter " << f.n);
    uint64_t part_a = 0, part_b = 0;
    uint32_t count = 0;
    for (uint32_t qy = 2; qy + 2 < 14; ++qy) {
      for (uint32_t qx = 4; qx + 7 < 60; ++qx) {
        int64_t sum = 0;
        for (unsigned s = 0; s < 3; ++s) {
          for (unsigned m = 0; m < 8; ++m) {
            sum += int64_t{f.w[s]} * f.h[m] * y(qx + m, qy + s);
          }
        }
        const auto magnitude = static_cast<uint64_t>(std::llabs(sum >> 16));
        part_a += magnitude;
        part_b += magnitude * magnitude;
        ++count;
      }
    }
    const auto peek = [&](uint32_t offset) { return uint64_t{isp_.banks[0].Peek(kB + offset)}; };
    EXPECT_EQ(peek(0x5400 + 4 * f.n) | peek(0x5600 + 4 * f.n) << 32, part_a);
    EXPECT_EQ(peek(0x5800 + 4 * f.n) | peek(0x5A00 + 4 * f.n) << 32, part_b);
    EXPECT_EQ(peek(0x6400 + 4 * f.n), count);
    EXPECT_EQ(count, 49u * 10);
    EXPECT_EQ(part_a == 0, f.n == 1);
  }
}

// The AF tiles of a textured frame, recomputed in numpy by af_tiles_judge.py: two filters on, one
// output off and one kept as its tiles' own sums, the rest integral. A box of tiles, four lookups,
// gives the luma sums of an AF window over the same pixels.
TEST_F(StatisticsTest, AfTilesAreTheFocusMeasuresOfEachTileAsIntegralSums) {
  if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no numpy for /usr/bin/python3";
  }
  constexpr uint64_t kAfTiles = kHostBase + 0x30'0000;
  const Raw raw = Field(128, 64, [](uint32_t x, uint32_t y) {
    return static_cast<uint8_t>(((x / 6 + y / 5) % 2 == 0 ? 180 : 60) + (x * 7 + y * 3) % 40);
  });
  Program(raw);
  // Luma weights (Q14); filter 0 a difference and filter 2 a second difference, filter 1 off; a
  // 7 x 7 grid of 16 x 8 tiles; output 5 off, output 9 of its tile alone.
  const std::vector<std::pair<uint32_t, uint32_t>> focus = {{0x45B4, 0x1333},
                                                            {0x45B8, 0x2666},
                                                            {0x45BC, 0x0666},
                                                            {0x4560, 1u << 4 | 1u << 6},
                                                            {0x4574, 256},
                                                            {0x4578, 0xFF00},
                                                            {0x4594, 0xFF80},
                                                            {0x4598, 256},
                                                            {0x459C, 0xFF80},
                                                            {0x4858, Pair(8, 4)},
                                                            {0x485C, Pair(120, 60)},
                                                            {0x4860, Pair(16, 8)},
                                                            {0x4864, 0xFFFFF & ~(1u << 5)},
                                                            {0x4868, 0xFFFFF & ~(1u << 9)}};
  for (const auto& [offset, value] : focus) {
    Set(kB + offset, value);
  }
  AfWindow(0, 24, 20, 72, 44);  // tiles 1-3 across, 2-4 down
  Set(kD + 0x124, 1);
  Set(kD + 0x134, static_cast<uint32_t>(kAfTiles));
  Set(kD + 0x138, 7 * 7 * irisk::kAfTileBytes / 4);
  Run();
  EXPECT_THAT(isp_.statistics.faults(), IsEmpty());
  EXPECT_NE(DmaStatus() & 0x4000, 0u);

  const std::filesystem::path folder = testing::TempDir() + "af_tiles";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "raw.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(raw.pixels.data()),
             static_cast<std::streamsize>(raw.pixels.size()));
  std::ofstream(folder / "size.txt") << raw.width << ' ' << raw.height << '\n';
  std::ofstream registers(folder / "registers.txt");
  for (const auto& [offset, value] : focus) {
    registers << std::hex << offset << ' ' << value << '\n';
  }
  registers.close();
  const std::span<uint8_t> tiles = Memory(kAfTiles, 7 * 7 * irisk::kAfTileBytes);
  std::ofstream(folder / "tiles.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(tiles.data()),
             static_cast<std::streamsize>(tiles.size()));
  const std::filesystem::path judge =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path() /
      "sim/devices/isp/tests/af_tiles_judge.py";
  const std::string command = "/usr/bin/python3 " + judge.string() + " " + folder.string();
  EXPECT_EQ(std::system(command.c_str()), 0) << command;

  const auto word = [&](uint32_t c, uint32_t r, unsigned k) {
    uint64_t v;
    std::memcpy(&v, tiles.data() + (size_t{r} * 7 + c) * irisk::kAfTileBytes + 8 * k, 8);
    return v;
  };
  irisk::_AF_Stat_Elem_Wexa e{};
  std::memcpy(&e, Memory(kMain, 128).data(), 128);
  EXPECT_EQ(word(3, 4, 8) + word(0, 1, 8) - word(0, 4, 8) - word(3, 1, 8), e.secondSumTail[0]);
  EXPECT_GT(word(3, 4, 0), 0u);
  EXPECT_EQ(word(6, 6, 1), 0u);  // filter 1 is off
  EXPECT_EQ(word(6, 6, 5), 0u);  // output 5 is off
}

TEST_F(StatisticsTest, TilesGoToTheirOwnBufferOneElementATile) {
  Program(Field(64, 32, [](uint32_t x, uint32_t) -> uint8_t { return x < 32 ? 50 : 150; }));
  Set(kB + 0x4478, Pair(0, 0));
  Set(kB + 0x447C, Pair(64, 32));
  Set(kB + 0x4480, Pair(32, 16));
  Set(kD + 0x108, 1);
  Set(kD + 0x118, static_cast<uint32_t>(kTiles));
  Set(kD + 0x11C, 4 * 64 / 4);
  Run();
  irisk::_TILE_Stat_Elem tiles[4];
  std::memcpy(tiles, Memory(kTiles, sizeof(tiles)).data(), sizeof(tiles));
  EXPECT_EQ(tiles[0].redSum[0], 50u * 16 * 8);
  EXPECT_EQ(tiles[1].redSum[0], 150u * 16 * 8);
  EXPECT_EQ(tiles[3].secondSum[1], 150u * 16 * 8);
  EXPECT_THAT(tiles[2].pixelCount, ElementsAre(128, 128, 0, 0));

  // With the colour conversion's luma weights set, the second class sums that luma: here red's.
  Program(Field(64, 32, [](uint32_t x, uint32_t y) -> uint8_t {
    return x % 2 == 0 && y % 2 == 0 ? 200 : 40;
  }));
  Set(kB + 0x405C, 1);
  Run();
  std::memcpy(tiles, Memory(kTiles, sizeof(tiles)).data(), sizeof(tiles));
  EXPECT_EQ(tiles[0].secondSum[1], 200u * 16 * 8);
}

TEST_F(StatisticsTest, ThumbnailsAndTheLocalHistogramAverageAndCountTheirBlocks) {
  constexpr uint64_t kThumbs = kHostBase + 0x30'0000, kLocal = kHostBase + 0x38'0000;
  Program(Field(64, 32, [](uint32_t x, uint32_t y) -> uint8_t {
    const bool red = x % 2 == 0 && y % 2 == 0;
    return static_cast<uint8_t>((x < 32 ? 50 : 150) + (red ? 20 : 0));
  }));
  Set(kB + 0x66B0, 1);           // thumbnail 0: luma
  Set(kB + 0x66B4, 1 | 1 << 8);  // thumbnail 1: red
  Set(kB + 0x66C8, Pair(0, 0));
  Set(kB + 0x66CC, Pair(64, 32));
  Set(kB + 0x66D4, Pair(16, 16));
  Set(kD + 0x140, 1);
  Set(kD + 0x150, static_cast<uint32_t>(kThumbs));
  Set(kD + 0x154, 4 * 2 * 2);
  Set(kB + 0x66E0, Pair(0, 0));
  Set(kB + 0x66E4, Pair(64, 32));
  Set(kB + 0x66E8, Pair(32, 32));
  Set(kD + 0x15C, 1);
  Set(kD + 0x16C, static_cast<uint32_t>(kLocal));
  Set(kD + 0x170, 2 * 64);
  Run();
  const auto sample = [&](uint64_t at) { return Memory(at, 2)[0] | Memory(at, 2)[1] << 8; };
  // Block (0, 0): R = 70, G = B = 50 at 16 bits; luma (70 + 100 + 50) / 4 = 55.
  EXPECT_EQ(sample(kThumbs), 55 * 256);
  EXPECT_EQ(sample(kThumbs + 2), 70 * 256);
  EXPECT_EQ(sample(kThumbs + 4 * 2 + 2 * 3), 170 * 256);  // block (3, 0), red
  EXPECT_EQ(sample(kLocal + 2 * (55 * 256 >> 10)), 16 * 16);
  EXPECT_EQ(sample(kLocal + 128 + 2 * (155 * 256 >> 10)), 16 * 16);
  EXPECT_EQ(DmaStatus() & 0xC00000, 0xC00000u);
  EXPECT_THAT(isp_.statistics.faults(), IsEmpty());
}

TEST_F(StatisticsTest, ABufferTooSmallOrOutsideHostMemoryIsAFaultAndWritesNothing) {
  struct Case {
    uint64_t address;
    uint32_t room_words;
    IspStatistics::FaultKind kind;
  };
  const Case cases[] = {
      {kMain, 15, IspStatistics::FaultKind::kTooSmall},
      {kHostBase + kHostSize, 0x4000, IspStatistics::FaultKind::kUnwired},
  };
  for (const Case& c : cases) {
    isp_.statistics.ClearFaults();
    Program(Field(16, 16, [](uint32_t, uint32_t) -> uint8_t { return 9; }));
    std::memset(Memory(kMain, 256).data(), 0xEE, 256);
    Set(kD + 0xFC, static_cast<uint32_t>(c.address));
    Set(kD + 0x100, c.room_words);
    AeWindow(0, 0, 0, 16, 16);
    Run();
    ASSERT_EQ(isp_.statistics.faults().size(), 1u);
    EXPECT_EQ(isp_.statistics.faults()[0].kind, c.kind);
    EXPECT_EQ(Word(kMain), 0xEEEEEEEE);
    EXPECT_THAT(isp_.statistics.written(), IsEmpty());
    EXPECT_NE(SourcesDone() & (1u << 5), 0u);  // the frame still ends
  }
  EXPECT_EQ(isp_.top_level.Read(0x024, 4) & 1, 1u);
}

// AF tiles that pass their room write nothing, but their done bit still rises with the frame's
// others; the fixed-pattern noise is not measured; a frame without a size measures nothing.
TEST_F(StatisticsTest, AnUnreadableInputOrAnUnmeasuredStatisticIsRecorded) {
  Program(Field(16, 16, [](uint32_t, uint32_t) -> uint8_t { return 9; }));
  constexpr uint64_t kAfTiles = kTiles + 0x1000;
  std::memset(Memory(kAfTiles, 512).data(), 0xEE, 512);
  Set(kD + 0x124, 1);  // AF tiles: two tiles of 8 x 16
  Set(kD + 0x134, static_cast<uint32_t>(kAfTiles));
  Set(kD + 0x138, 48);  // words, for one record and a third
  Set(kB + 0x4858, Pair(0, 0));
  Set(kB + 0x485C, Pair(16, 16));
  Set(kB + 0x4860, Pair(8, 16));
  Set(kB + 0x4864, 0xFFFFF);
  Run();
  ASSERT_EQ(isp_.statistics.faults().size(), 1u);
  EXPECT_EQ(isp_.statistics.faults()[0].kind, IspStatistics::FaultKind::kTooSmall);
  EXPECT_EQ(DmaStatus() & 0x4000, 0x4000u);
  EXPECT_EQ(Word(kAfTiles), 0xEEEEEEEE);
  isp_.statistics.ClearFaults();
  Set(kD + 0x138, 2 * irisk::kAfTileBytes / 4);
  Set(kD + 0x000, 1);  // the fixed-pattern noise
  Run();
  ASSERT_EQ(isp_.statistics.faults().size(), 1u);
  EXPECT_EQ(isp_.statistics.faults()[0].kind, IspStatistics::FaultKind::kNotMeasured);
  EXPECT_EQ(Word(kAfTiles + 2 * irisk::kAfTileBytes), 0xEEEEEEEE);  // just the two records
  isp_.statistics.ClearFaults();
  Set(kD + 0x000, 0);
  Set(kD + 0x124, 0);
  Set(kIn + 28, 0);  // no size
  Run();
  ASSERT_EQ(isp_.statistics.faults().size(), 1u);
  EXPECT_EQ(isp_.statistics.faults()[0].kind, IspStatistics::FaultKind::kNoInput);
  EXPECT_EQ(PipeDone() & 0x2000, 0x2000u);
}

TEST_F(StatisticsTest, LosingPowerForgetsTheFrameUnderWay) {
  Program(Field(64, 32, [](uint32_t, uint32_t) -> uint8_t { return 77; }));
  AeWindow(0, 0, 0, 64, 32);
  std::memset(Memory(kMain, 64).data(), 0xEE, 64);
  Set(kGo5, kToPipe0 | 1);
  EXPECT_TRUE(isp_.statistics.IsMeasuring(0));
  isp_.LosePower();
  machine_.Advance(5 * kMillisecond);
  EXPECT_FALSE(isp_.statistics.IsMeasuring(0));
  EXPECT_EQ(Word(kMain), 0xEEEEEEEE);
  EXPECT_EQ(WindowStatus(), 0u);
  EXPECT_EQ(SourcesDone(), 0u);
}

TEST_F(StatisticsTest, AStartIsThePipesOnlyWhileItsRawInputIsOn) {
  Program(Field(16, 16, [](uint32_t, uint32_t) -> uint8_t { return 9; }));
  AeWindow(0, 0, 0, 16, 16);
  Set(kIn, 0);
  Run();
  EXPECT_EQ(isp_.engine.jobs_started(), 1u);
  EXPECT_THAT(isp_.statistics.written(), IsEmpty());
  Set(kIn, 1);
  Run();
  EXPECT_EQ(isp_.engine.jobs_started(), 1u);
  EXPECT_EQ(isp_.statistics.written().size(), 1u);
}

TEST_F(StatisticsTest, ALiveFrameIsMeasuredFromTheFepThatTheInputSelectPicks) {
  const SensorMode mode{
      .width = 32, .height = 16, .bits = 8, .line_time = 10 * kMicrosecond, .frame_lines = 20};
  VirtualSensor sensor{machine_.clock, "sensor"};
  sensor.SetMode(mode);
  sensor.Connect(&isp_.front_end.Input(0));
  Set(0xC000, 1);  // interface 0 on, at the sensor's size
  Set(0xC038, Pair(32, 16));
  Set(0x4E4, 9);       // pipe 0 takes FEP 0
  Set(kB + 0x004, 1);  // red first
  for (unsigned k = 0; k < 3; ++k) {
    Set(kB + 0x43CC + 4 * k, 0x4000);
  }
  Set(kD + 0xEC, 1);
  Set(kD + 0xFC, static_cast<uint32_t>(kMain));
  Set(kD + 0x100, 0x4000);
  AeWindow(0, 0, 0, 32, 16);
  Set(0x2D4, 1u << (4 + 540 - 535) | kToPipe0 | 1);
  sensor.Start();
  machine_.Advance(VirtualSensor::FramePeriod(mode) + kMillisecond);

  // The sensor's pattern, frame 0: (5 x + 11 y) mod 256.
  const auto p = [](uint32_t x, uint32_t y) { return (5 * x + 11 * y) % 256; };
  uint32_t red = 0, green = 0, blue = 0;
  for (uint32_t qy = 0; qy < 8; ++qy) {
    for (uint32_t qx = 0; qx < 16; ++qx) {
      red += p(2 * qx, 2 * qy);
      green += (p(2 * qx + 1, 2 * qy) + p(2 * qx, 2 * qy + 1)) / 2;
      blue += p(2 * qx + 1, 2 * qy + 1);
    }
  }
  const irisk::_AEAWB_Stat_Elem e = Element(kMain);
  EXPECT_EQ(e.pixelCount[0], 16u * 8);
  EXPECT_EQ(e.componentSum[0][0], red);
  EXPECT_EQ(e.componentSum[1][0], green);
  EXPECT_EQ(e.componentSum[2][0], blue);
  EXPECT_EQ(WindowStatus(), 0x10000u);
}

// A live frame's lines were measured as they came, so its statistics are done a fixed step after
// its readout, however large it is: a frame from memory of its size would take 2 ms more.
TEST_F(StatisticsTest, ALiveFramesStatisticsAreDoneAsItsReadoutEnds) {
  const SensorMode mode{
      .width = 2048, .height = 1024, .bits = 8, .line_time = kMicrosecond, .frame_lines = 1100};
  VirtualSensor sensor{machine_.clock, "sensor"};
  sensor.SetMode(mode);
  sensor.Connect(&isp_.front_end.Input(0));
  Set(0xC000, 1);
  Set(0xC038, Pair(2048, 1024));
  Set(0x4E4, 9);
  Set(kD + 0xEC, 1);
  Set(kD + 0xFC, static_cast<uint32_t>(kMain));
  Set(kD + 0x100, 0x4000);
  AeWindow(0, 0, 0, 2048, 1024);
  Set(0x2D4, 1u << (4 + 540 - 535) | kToPipe0 | 1);
  const Time start = machine_.clock.Now();
  sensor.Start();
  const Time readout = start + mode.height * mode.line_time;
  machine_.Advance(readout - start);
  EXPECT_EQ(WindowStatus(), 0u);
  machine_.Advance(IspStatistics::kStartTime + 20 * kMicrosecond);
  EXPECT_EQ(WindowStatus(), 0x10000u);
  EXPECT_EQ(Element(kMain).pixelCount[0], 1024u * 512);
}

TEST_F(StatisticsTest, TheGoSelectsTheBankWhoseProgrammingThePipeTakes) {
  Program(Field(64, 32, [](uint32_t, uint32_t) -> uint8_t { return 60; }));
  AeWindow(0, 0, 0, 64, 32);
  // Bank 1 holds the same programming but a window a quarter the size.
  const uint32_t copied[] = {kIn,         kIn + 12,    kIn + 16,    kIn + 20,  kIn + 28,
                             kB + 0x43CC, kB + 0x43D0, kB + 0x43D4, kD + 0xEC, kD + 0xFC,
                             kD + 0x100,  kB + 0x4414, kB + 0x4434};
  for (const uint32_t offset : copied) {
    base::port::Store<uint32_t>(bank::kBankAddresses[1] + offset, Get(offset));
  }
  base::port::Store<uint32_t>(bank::kBankAddresses[1] + kB + 0x4454, Pair(32, 16));
  Set(kGo5, kToPipe0 | 1u << 1 | 1);
  machine_.Advance(5 * kMillisecond);
  EXPECT_EQ(Element(kMain).pixelCount[0], 16u * 8);
  EXPECT_EQ(isp_.banks[1].Peek(kB + 0x4B80), 16u * 8);
  EXPECT_EQ(isp_.banks[0].Peek(kB + 0x4B80), 0u);
}

TEST_F(StatisticsTest, AGoWhileThePipeMeasuresIsRefused) {
  Program(Field(64, 32, [](uint32_t, uint32_t) -> uint8_t { return 77; }));
  Set(kGo5 + 4, kToPipe0 | 1);  // source 6 into pipe 0
  Set(kGo5, kToPipe0 | 1);
  EXPECT_EQ(Get(kGo5) & 1, 1u);  // not taken
  ASSERT_FALSE(isp_.statistics.faults().empty());
  EXPECT_EQ(isp_.statistics.faults().back().kind, IspStatistics::FaultKind::kBusy);
}

}  // namespace
}  // namespace sim
