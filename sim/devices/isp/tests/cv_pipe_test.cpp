// The CV pipe turning luma and interleaved chroma planes that a test writes into host memory into
// an ARGB picture: the colour matrix as programmed, scaling with start phases, the edge held
// where the output outruns the window, statistics, the done bit and the faults.

#include "sim/devices/isp/cv_pipe.h"

#include <gmock/gmock.h>

#include <cstring>
#include <functional>
#include <vector>

#include "base/registers.h"
#include "irisk/regmap/bank_description.h"
#include "sim/devices/isp/isp_hardware.h"
#include "sim/native/native_machine.h"

namespace sim {
namespace {

namespace bank = irisk::regmap::bank;

constexpr uint64_t kHostBase = 0x4000'0000;
constexpr uint64_t kHostSize = 0x10'0000;
constexpr uint64_t kLuma = kHostBase + 0x1'0000;
constexpr uint64_t kChroma = kHostBase + 0x2'0000;
constexpr uint64_t kOut = kHostBase + 0x8'0000;
constexpr uint32_t kInStride = 64, kOutStride = 128;

constexpr uint32_t kB = 0x2C000;
constexpr uint32_t kLumaSet = 0x91840, kChromaSet = 0x91864, kOutSet = 0x91890;
constexpr uint32_t kGo14 = 0x2D4 + 4 * 14;
constexpr uint32_t kToCvPipe0 = 1u << (4 + 550 - 535);
constexpr uint32_t kSourceDone = 0x094;

constexpr uint32_t Pair(uint32_t low, uint32_t high) { return high << 16 | low; }

class CvPipeTest : public testing::Test {
 protected:
  CvPipeTest() {
    isp_.Map();
    machine_.bus.Map(host_);
    isp_.engine_port.AddHostMemory(kHostBase, kHostSize);
    std::memset(host_.Bytes(kLuma, 0x2'0000).data(), 0xFF, 0x2'0000);
    std::memset(host_.Bytes(kOut, 0x1'0000).data(), 0xEE, 0x1'0000);
  }

  static void Set(uint32_t offset, uint32_t value) {
    base::port::Store<uint32_t>(bank::kBankAddresses[0] + offset, value);
  }
  static uint32_t Get(uint32_t offset) {
    return base::port::Load<uint32_t>(bank::kBankAddresses[0] + offset);
  }

  /// An 8-bit window of width x height; the planes' bytes outside it stay 0xFF.
  void Planes(uint32_t width, uint32_t height, const std::function<uint8_t(uint32_t, uint32_t)>& y,
              const std::function<uint8_t(uint32_t, uint32_t)>& cb,
              const std::function<uint8_t(uint32_t, uint32_t)>& cr) {
    for (uint32_t r = 0; r < height; ++r) {
      for (uint32_t x = 0; x < width; ++x) {
        host_.Bytes(kLuma + r * kInStride + x, 1)[0] = y(x, r);
      }
    }
    for (uint32_t r = 0; r < height / 2; ++r) {
      for (uint32_t c = 0; c < width / 2; ++c) {
        host_.Bytes(kChroma + r * kInStride + 2 * c, 1)[0] = cb(c, r);
        host_.Bytes(kChroma + r * kInStride + 2 * c + 1, 1)[0] = cr(c, r);
      }
    }
    for (const auto& [set, address] :
         {std::pair{kLumaSet, kLuma}, std::pair{kChromaSet, kChroma}}) {
      Set(set + 12, 20 << 8);
      Set(set + 16, static_cast<uint32_t>(address));
      Set(set + 20, kInStride);
      Set(set + 28, Pair(width, height));
      Set(set, 1);
    }
    Set(kB + 0x00, 4 << 4);
    Set(kB + 0x04, Pair(width, height));
  }
  /// The output, with the record's colour words: the matrix as given, chroma centred, no limits.
  static void Output(uint32_t width, uint32_t height, uint32_t luma_step = 16384,
                     uint32_t chroma_step = 8192) {
    Set(kOutSet + 16, 9 << 8);
    Set(kOutSet + 20, static_cast<uint32_t>(kOut));
    Set(kOutSet + 24, kOutStride);
    Set(kOutSet + 32, Pair(width, height));
    Set(kOutSet, 1);
    Set(kB + 0x44, Pair(width, height));
    Set(kB + 0x50, Pair(luma_step, luma_step));
    Set(kB + 0x54, Pair(chroma_step, chroma_step));
    Set(kB + 0x6C, 0xFFFF8000 & 0x1FFFF);
    Set(kB + 0x70, 0xFFFF8000 & 0x1FFFF);
    constexpr uint32_t kMatrix[] = {0x1000, 0x0000, 0x166F, 0x1000, 0xFA7E,
                                    0xF493, 0x1000, 0x1C75, 0x1000};
    for (uint32_t k = 0; k < 9; ++k) {
      Set(kB + 0x74 + 4 * k, kMatrix[k]);
    }
    for (uint32_t k = 0; k < 3; ++k) {
      Set(kB + 0xB0 + 4 * k, 0xFFFF);
    }
  }
  /// R, G and B take Y, Cb and Cr as they come.
  static void NoConversion() {
    Set(kB + 0x5C, 1);
    Set(kB + 0x6C, 0);
    Set(kB + 0x70, 0);
  }
  void Run() {
    Set(kGo14, kToCvPipe0 | 1);
    machine_.Advance(2 * kMillisecond);
  }
  /// A, R, G, B of an output pixel.
  std::array<uint8_t, 4> Pixel(uint32_t x, uint32_t y) {
    const auto bytes = host_.Bytes(kOut + y * kOutStride + 4 * x, 4);
    return {bytes[3], bytes[2], bytes[1], bytes[0]};
  }
  uint8_t R(uint32_t x, uint32_t y) { return Pixel(x, y)[1]; }

  NativeMachine machine_;
  Ram host_{kHostBase, kHostSize};
  IspHardware isp_{machine_.clock, machine_.bus};
};

uint8_t Flat(uint8_t v, uint32_t, uint32_t) { return v; }

TEST_F(CvPipeTest, TheColourMatrixIsAppliedAsWrittenIntoArgb) {
  using namespace std::placeholders;
  // Y 100, Cb 128 + 10, Cr 128 - 10: R = 100 + 1.402 (-10) = 85.98, G = 100 - 0.344 (10) - 0.714
  // (-10) = 103.70, and B, by the matrix's last row as given, 100 + 1.779 (10) + 1.0 (-10) =
  // 107.79; each is cut to its whole part.
  Planes(8, 4, std::bind(Flat, 100, _1, _2), std::bind(Flat, 138, _1, _2),
         std::bind(Flat, 118, _1, _2));
  Output(8, 4);
  Run();
  EXPECT_THAT(isp_.cv_pipes.faults(), testing::IsEmpty());
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 8; ++x) {
      EXPECT_EQ(Pixel(x, y), (std::array<uint8_t, 4>{255, 85, 103, 107})) << x << ", " << y;
    }
  }
  EXPECT_EQ(Get(kSourceDone) >> 14 & 1, 1u);
}

TEST_F(CvPipeTest, StepsAndStartPhasesSampleBetweenPixelsOnARamp) {
  // Without the colour conversion R is the luma: on a ramp 10x + 20y, steps of 2 with start
  // phases of 1/2 (4 eighths) in x and 1/4 (2 eighths) in y land on 10 (2i + 0.5) + 20 (2j +
  // 0.25) = 20i + 40j + 10, which bilinear weights give exactly.
  Planes(
      16, 8, [](uint32_t x, uint32_t y) { return static_cast<uint8_t>(10 * x + 20 * y); },
      [](uint32_t, uint32_t) { return uint8_t{128}; },
      [](uint32_t, uint32_t) { return uint8_t{128}; });
  Output(6, 3, 2 * 16384, 16384);
  NoConversion();
  Set(kB + 0x48, Pair(4, 2));
  Run();
  for (uint32_t j = 0; j < 3; ++j) {
    for (uint32_t i = 0; i < 6; ++i) {
      EXPECT_EQ(R(i, j), 20 * i + 40 * j + 10) << i << ", " << j;
      EXPECT_EQ(Pixel(i, j)[2], 128);
    }
  }
}

TEST_F(CvPipeTest, AnOutputWiderThanTheScaledWindowRepeatsItsLastColumnAndRowAndReadsNoFurther) {
  // A 6 x 4 window at scale 1 into 8 x 6: columns 6 and 7 and rows 4 and 5 take the window's
  // last; the planes hold 0xFF just past the window, which must not show.
  Planes(
      6, 4, [](uint32_t x, uint32_t y) { return static_cast<uint8_t>(10 * x + 50 * y); },
      [](uint32_t, uint32_t) { return uint8_t{128}; },
      [](uint32_t, uint32_t) { return uint8_t{128}; });
  Output(8, 6);
  NoConversion();
  // A start phase of 1/2 in y too, as a window one row short after the phase has it.
  Set(kB + 0x48, Pair(0, 4));
  Run();
  for (uint32_t j = 0; j < 6; ++j) {
    for (uint32_t i = 0; i < 8; ++i) {
      const uint32_t x = std::min(i, 5u);
      const uint32_t y2 = std::min(2 * j + 1, 6u);  // twice the row position, held to the last
      EXPECT_EQ(R(i, j), 10 * x + 25 * y2) << i << ", " << j;
    }
  }
}

TEST_F(CvPipeTest, ChromaComesFromItsInterleavedPairsEachServingTwoByTwoLumaPixels) {
  // Without conversion G is Cb and B is Cr; at a chroma step of half the luma's, output pixel i
  // of a scale-1 job reads pair i / 2, and the odd ones lie halfway to the next pair.
  Planes(
      8, 4, [](uint32_t, uint32_t) { return uint8_t{50}; },
      [](uint32_t c, uint32_t r) { return static_cast<uint8_t>(20 * c + 100 * r); },
      [](uint32_t c, uint32_t r) { return static_cast<uint8_t>(200 - 40 * c - 60 * r); });
  Output(8, 4);
  NoConversion();
  Run();
  for (uint32_t j = 0; j < 4; ++j) {
    for (uint32_t i = 0; i < 8; ++i) {
      const double c = std::min(i / 2.0, 3.0), r = std::min(j / 2.0, 1.0);
      EXPECT_EQ(Pixel(i, j)[2], static_cast<int>(20 * c + 100 * r)) << i << ", " << j;
      EXPECT_EQ(Pixel(i, j)[3], static_cast<int>(200 - 40 * c - 60 * r)) << i << ", " << j;
    }
  }
}

TEST_F(CvPipeTest, TenBitSamplesAndLimitsShapeTheOutput) {
  Planes(
      4, 2, [](uint32_t, uint32_t) { return uint8_t{0}; },
      [](uint32_t, uint32_t) { return uint8_t{0}; }, [](uint32_t, uint32_t) { return uint8_t{0}; });
  // 10-bit luma 400 (100 at 8 bits) and 10-bit chroma 512 (centred), two bytes a sample.
  for (uint32_t x = 0; x < 4; ++x) {
    for (uint32_t y = 0; y < 2; ++y) {
      host_.Bytes(kLuma + y * kInStride + 2 * x, 2)[0] = 400 & 0xFF;
      host_.Bytes(kLuma + y * kInStride + 2 * x, 2)[1] = 400 >> 8;
      host_.Bytes(kChroma + 2 * x, 2)[0] = 512 & 0xFF;
      host_.Bytes(kChroma + 2 * x, 2)[1] = 512 >> 8;
    }
  }
  Set(kLumaSet + 12, 21 << 8);
  Set(kChromaSet + 12, 21 << 8);
  Output(4, 2);
  // R offset by +20 (in 8-bit units), G held to at most 90, B to at least 120.
  Set(kB + 0x98, 20 << 8);
  Set(kB + 0xB4, 90 << 8);
  Set(kB + 0xAC, 120 << 8);
  Run();
  EXPECT_EQ(Pixel(3, 1), (std::array<uint8_t, 4>{255, 120, 90, 120}));
}

TEST_F(CvPipeTest, StatisticsCountTheWindowsPixelsInEachRange) {
  // R is the luma 10x + 40y on an 8 x 4 picture; the window is columns 2-5 of rows 1-2 and R's
  // range 60-120: values 60, 70, 80, 90 (row 1) and 100, 110, 120, 130 (row 2) give seven.
  Planes(
      8, 4, [](uint32_t x, uint32_t y) { return static_cast<uint8_t>(10 * x + 40 * y); },
      [](uint32_t, uint32_t) { return uint8_t{7}; }, [](uint32_t, uint32_t) { return uint8_t{9}; });
  Output(8, 4);
  NoConversion();
  Set(kB + 0xD8, 1);
  Set(kB + 0xE0, Pair(2, 1));
  Set(kB + 0xE4, Pair(4, 2));
  Set(kB + 0xE8, Pair(60, 120));
  Set(kB + 0xEC, Pair(0, 255));
  Set(kB + 0xF0, Pair(10, 255));
  Run();
  const uint32_t r = kB + 0xF4;
  EXPECT_EQ(Get(r), 7u);
  EXPECT_EQ(Get(r + 0x0C), Pair(60, 120));
  EXPECT_EQ(Get(r + 0x18), 630u);
  EXPECT_EQ(Get(r + 0x24), 0u);
  EXPECT_EQ(Get(r + 0x30),
            60u * 60 + 70 * 70 + 80 * 80 + 90 * 90 + 100 * 100 + 110 * 110 + 120 * 120);
  EXPECT_EQ(Get(r + 4), 8u);
  EXPECT_EQ(Get(r + 0x10), Pair(7, 7));
  EXPECT_EQ(Get(r + 0x1C), 56u);
  EXPECT_EQ(Get(r + 8), 0u);  // B is 9, below its range
  EXPECT_EQ(Get(r + 0x14), 0u);
}

TEST_F(CvPipeTest, AnOutputItCannotWriteIsAFaultAndTheSourceStillEnds) {
  using namespace std::placeholders;
  Planes(8, 4, std::bind(Flat, 100, _1, _2), std::bind(Flat, 128, _1, _2),
         std::bind(Flat, 128, _1, _2));
  Output(8, 4);
  Set(kOutSet + 16, 8 << 8);
  Run();
  ASSERT_EQ(isp_.cv_pipes.faults().size(), 1u);
  EXPECT_EQ(isp_.cv_pipes.faults()[0].kind, IspCvPipe::FaultKind::kOutput);
  EXPECT_EQ(Pixel(0, 0), (std::array<uint8_t, 4>{0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(Get(kSourceDone) >> 14 & 1, 1u);
}

TEST_F(CvPipeTest, LosingPowerForgetsTheJob) {
  using namespace std::placeholders;
  Planes(8, 4, std::bind(Flat, 100, _1, _2), std::bind(Flat, 128, _1, _2),
         std::bind(Flat, 128, _1, _2));
  Output(8, 4);
  Set(kGo14, kToCvPipe0 | 1);
  EXPECT_TRUE(isp_.cv_pipes.IsBusy(0));
  isp_.LosePower();
  machine_.Advance(2 * kMillisecond);
  EXPECT_EQ(Pixel(0, 0), (std::array<uint8_t, 4>{0xEE, 0xEE, 0xEE, 0xEE}));
}

}  // namespace
}  // namespace sim
