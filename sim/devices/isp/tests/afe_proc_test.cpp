// The focus-engine processing units taking a live frame of a sensor with the IMX403's focus
// pixels, programmed through the firmware's register accesses. The plane is judged against the
// frame's own pixels at the focus-pixel sites, and its two pupil images against the disparity
// that the optics gave.

#include "sim/devices/isp/afe_proc.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "base/registers.h"
#include "irisk/regmap/bank_description.h"
#include "sim/devices/isp/isp_hardware.h"
#include "sim/devices/sensor/virtual_sensor.h"
#include "sim/native/native_machine.h"

namespace sim {
namespace {

namespace bank = irisk::regmap::bank;

constexpr uint64_t kHostBase = 0x4000'0000;
constexpr uint64_t kHostSize = 0x40'0000;
constexpr uint64_t kPlane = kHostBase + 0x1'0000;

constexpr uint32_t kBlock[] = {0x28000, 0x38000};
constexpr uint32_t kDma[] = {0x90CA4, 0x90F20};
constexpr uint32_t kEngine = 0x1C8;
constexpr uint32_t kGo0 = 0x2D4;  // interface 0's go word
constexpr uint32_t kHV = 3u << 22;

constexpr uint32_t Pair(uint32_t low, uint32_t high) { return high << 16 | low; }

// The window: grid columns 18 + 8 k from 16 to 144 (16 of them), grid rows 13 + 4 k from 13 to 61.
constexpr uint32_t kX0 = 16, kY0 = 13, kX1 = 144, kY1 = 61;
constexpr uint32_t kColumns = 16, kRows = 12;
constexpr uint32_t kLag = 3;

class AfeProcTest : public testing::Test {
 protected:
  AfeProcTest() {
    isp_.Map();
    machine_.bus.Map(host_);
    isp_.engine_port.AddHostMemory(kHostBase, kHostSize);
    sensor_.SetMode(kMode);
    sensor_.focus_pixels = &FocusPixels::Imx403();
    sensor_.Connect(&isp_.front_end.Input(0));
    Set(0xC000, 1);  // interface 0 on, at the sensor's size
    Set(0xC038, Pair(kMode.width, kMode.height));
  }

  static constexpr SensorMode kMode{
      .width = 192, .height = 96, .bits = 10, .line_time = 10 * kMicrosecond, .frame_lines = 110};

  static void Set(uint32_t offset, uint32_t value) {
    base::port::Store<uint32_t>(bank::kBankAddresses[0] + offset, value);
  }
  static uint32_t Get(uint32_t offset) {
    return base::port::Load<uint32_t>(bank::kBankAddresses[0] + offset);
  }
  /// The engine on with both kinds of pair over the window, the DMA into kPlane with `words`.
  static void Program(unsigned unit, uint32_t words, uint32_t engine = kHV) {
    Set(kBlock[unit] + kEngine, engine);
    Set(kBlock[unit] + kEngine + 0x1C8, Pair(kX0, kY0));
    Set(kBlock[unit] + kEngine + 0x1CC, Pair(kX1, kY1));
    Set(kDma[unit] + 0x10, static_cast<uint32_t>(kPlane));
    Set(kDma[unit] + 0x14, words);
    Set(kDma[unit], 1);
  }
  /// One frame of interface 0 into the unit.
  void Capture(unsigned unit) {
    Set(kGo0, 1u << (4 + 544 + unit - 535) | 1);
    sensor_.Start();
    machine_.Advance(VirtualSensor::FramePeriod(kMode) - kMicrosecond);
    sensor_.Stop();
    machine_.Advance(kMillisecond);
  }
  uint16_t Sample(uint32_t line, uint32_t column, unsigned word) {
    uint16_t w;
    const uint64_t at = kPlane + ((uint64_t{line} * kColumns + column) * 4 + word) * 2;
    std::memcpy(&w, host_.Bytes(at, 2).data(), 2);
    return w;
  }
  /// The site's own value and that of its pair's other kind, rebuilt from the mean.
  std::pair<int, int> Sites(uint32_t line, uint32_t column) {
    const int pixel = Sample(line, column, 3);
    const int diff = static_cast<int16_t>(Sample(line, column, 0)) >> 3;
    const bool even = (column & 1) == 0;  // the window starts on an H0 column
    const int mean = even ? pixel + diff : pixel - diff;
    return {pixel, 2 * mean - pixel};
  }
  static uint32_t UpperLine(uint32_t r) { return r <= kLag ? r : 2 * r - kLag; }
  uint32_t Status(uint32_t offset) { return static_cast<uint32_t>(isp_.top_level.Read(offset, 4)); }

  NativeMachine machine_;
  Ram host_{kHostBase, kHostSize};
  IspHardware isp_{machine_.clock, machine_.bus};
  VirtualSensor sensor_{machine_.clock, "sensor"};
};

TEST_F(AfeProcTest, TheUpperLinesHoldTheQuadAtEachHorizontalSite) {
  sensor_.pattern = [](uint32_t, uint32_t x, uint32_t y) -> uint16_t {
    return static_cast<uint16_t>((7 * x + 13 * y) % 1024);
  };
  Program(0, kColumns * 2 * kRows * 8 / 4);
  Capture(0);
  ASSERT_EQ(isp_.afe_proc.processed().size(), 1u);
  EXPECT_EQ(isp_.afe_proc.processed()[0].columns, kColumns);
  EXPECT_EQ(isp_.afe_proc.processed()[0].rows, kRows);
  ASSERT_EQ(isp_.afe_proc.written().size(), 1u);
  EXPECT_EQ(isp_.afe_proc.written()[0].bytes, kColumns * 2 * kRows * 8);
  for (uint32_t r = 0; r < kRows; ++r) {
    for (uint32_t c = 0; c < kColumns; ++c) {
      // The horizontal site of cell (18 + 8 c, 13 + 4 r) is two rows down: H0 or H1 at y 15 + 4 r.
      const uint32_t x = 18 + 8 * c, y = 15 + 4 * r;
      int quad = 0;
      for (uint32_t k = 0; k < 4; ++k) {
        quad += ((7 * ((x & ~1u) + (k & 1)) + 13 * ((y & ~1u) + (k >> 1))) % 1024) << 6;
      }
      const auto [own, other] = Sites(UpperLine(r), c);
      EXPECT_EQ(own, (quad / 4) >> 4) << "cell " << c << ", " << r;
      EXPECT_EQ(other, own) << "in focus, both pupils see the same";
    }
    // The gradient at each site, in levels a pixel at the finest class's gain of 32, from its
    // neighbours a grid step (8 pixels) to either side.
    for (uint32_t c = 1; c + 1 < kColumns; ++c) {
      const int slope = Sites(UpperLine(r), c + 1).first - Sites(UpperLine(r), c - 1).first;
      if (std::abs(2 * slope) <= 4095) {
        EXPECT_EQ(static_cast<int16_t>(Sample(UpperLine(r), c, 1)) >> 3, 2 * slope) << c;
        EXPECT_EQ(Sample(UpperLine(r), c, 1) & 7, 6) << c;
      }
    }
  }
  EXPECT_EQ(Status(0x6EC) & 1, 1u);
  EXPECT_EQ(Status(0x06C) & (1u << 9), 1u << 9);
  EXPECT_EQ(Get(kDma[0]) & 1, 0u) << "the DMA takes one frame";
  EXPECT_THAT(isp_.afe_proc.faults(), testing::IsEmpty());
}

TEST_F(AfeProcTest, ThePupilImagesStandTheOpticsDisparityApart) {
  // Stripes across the rows, 6 cells (48 pixels) a period.
  sensor_.pattern = [](uint32_t, uint32_t x, uint32_t) -> uint16_t {
    return static_cast<uint16_t>(512 + 300 * std::sin(2 * std::numbers::pi * x / 48.0));
  };
  const double disparity = 0.8;
  isp_.afe_proc.optics = [&](unsigned, const SensorFrame&) -> std::optional<PdafOptics> {
    return PdafOptics{.lens_position = 10, .focus_position = 18, .disparity_per_step = 0.1};
  };
  Program(0, 0x10000);
  Capture(0);
  ASSERT_EQ(isp_.afe_proc.processed().size(), 1u);
  EXPECT_DOUBLE_EQ(isp_.afe_proc.processed()[0].disparity, disparity);
  // The right image is the left one moved by the disparity: find the shift that matches best.
  const uint32_t line = UpperLine(5);
  std::vector<double> left, right;
  for (uint32_t c = 0; c < kColumns; ++c) {
    const auto [own, other] = Sites(line, c);
    const bool even = (c & 1) == 0;  // H0 sees the right pupil
    right.push_back(even ? own : other);
    left.push_back(even ? other : own);
  }
  double best = 0, least = 1e30;
  for (double d = -2; d <= 2; d += 0.05) {
    double e = 0;
    for (uint32_t c = 3; c + 3 < kColumns; ++c) {
      const double u = c - d;  // right(c) = left(c - d)
      const auto i = static_cast<uint32_t>(std::floor(u));
      const double f = u - i;
      const double l = left[i] + f * (left[i + 1] - left[i]);
      e += (right[c] - l) * (right[c] - l);
    }
    if (e < least) {
      least = e, best = d;
    }
  }
  EXPECT_NEAR(best, disparity, 0.1);
}

TEST_F(AfeProcTest, AFrameWithoutOutputRaisesOnlyItsPipeDone) {
  struct Case {
    const char* what;
    uint32_t engine;
    bool dma;
  } cases[] = {{"DMA off", kHV, false}, {"engine bypassed", kHV | 1, true}, {"no pairs", 0, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Program(0, 0x10000, k.engine);
    if (!k.dma) {
      Set(kDma[0], 0);
    }
    const size_t before = isp_.afe_proc.written().size();
    isp_.top_level.Write(0x6EC, 4, 0xFFFFFFFF);
    isp_.top_level.Write(0x06C, 4, 0xFFFFFFFF);
    Capture(0);
    EXPECT_EQ(isp_.afe_proc.written().size(), before);
    EXPECT_EQ(Status(0x6EC) & 1, k.dma ? 1u : 0u);
    EXPECT_EQ(Status(0x06C) & (1u << 9), 1u << 9);
  }
}

TEST_F(AfeProcTest, UnitOneTakesDestination545WithItsOwnBlockAndInterrupts) {
  sensor_.pattern = [](uint32_t, uint32_t, uint32_t) -> uint16_t { return 400; };
  Program(1, 0x10000);
  Capture(1);
  ASSERT_EQ(isp_.afe_proc.written().size(), 1u);
  EXPECT_EQ(isp_.afe_proc.written()[0].unit, 1u);
  EXPECT_EQ(Sample(0, 0, 3), (400 << 6) >> 4);
  EXPECT_EQ(Status(0x6FC) & 1, 1u);
  EXPECT_EQ(Status(0x06C) & (3u << 9), 1u << 10);
  EXPECT_EQ(Status(0x6EC), 0u);
}

TEST_F(AfeProcTest, TheLevelStageScalesEachSiteAsItsGainAndOffsetsSay) {
  sensor_.pattern = [](uint32_t, uint32_t, uint32_t) -> uint16_t { return 400; };
  for (unsigned c = 0; c < 4; ++c) {
    Set(kBlock[0] + 0x140 + 0x14 + 4 * c, 0x2000);                                  // gain 2
    Set(kBlock[0] + 0x140 + 0x24 + 4 * c, static_cast<uint32_t>(-1024) & 0x1FFFF);  // first offset
    Set(kBlock[0] + 0x140 + 0x34 + 4 * c, 16);                                      // second offset
  }
  Program(0, 0x10000);
  Capture(0);
  EXPECT_EQ(Sample(UpperLine(2), 3, 3), ((400 * 64 - 1024) * 2 + 16) >> 4);
}

TEST_F(AfeProcTest, TheDmaWritesNoMoreThanItsRoomAndNothingOutsideHostMemory) {
  sensor_.pattern = [](uint32_t, uint32_t, uint32_t) -> uint16_t { return 400; };
  Program(0, 64);
  Capture(0);
  ASSERT_EQ(isp_.afe_proc.written().size(), 1u);
  EXPECT_EQ(isp_.afe_proc.written()[0].bytes, 256u);
  ASSERT_EQ(isp_.afe_proc.faults().size(), 1u);
  EXPECT_EQ(isp_.afe_proc.faults()[0].kind, IspAfeProc::FaultKind::kTooSmall);

  Program(0, 0x10000);
  Set(kDma[0] + 0x10, 0x1000'0000);
  Capture(0);
  EXPECT_EQ(isp_.afe_proc.written().size(), 1u);
  ASSERT_EQ(isp_.afe_proc.faults().size(), 2u);
  EXPECT_EQ(isp_.afe_proc.faults()[1].kind, IspAfeProc::FaultKind::kUnwired);
  EXPECT_EQ(Status(0x024) & 1, 1u);
  EXPECT_EQ(Status(0x6EC) & 1, 1u) << "the DMA still ends";
}

// The firmware programs the next frame as soon as this one's readout is done: the frame under way
// keeps the buffer and the enable that it took.
TEST_F(AfeProcTest, ProgrammingTheNextFrameLeavesTheFrameUnderWayAsItWas) {
  sensor_.pattern = [](uint32_t, uint32_t, uint32_t) -> uint16_t { return 400; };
  Program(0, 0x10000);
  Set(kGo0, 1u << (4 + 544 - 535) | 1);
  sensor_.Start();
  machine_.Advance(kMode.height * kMode.line_time + kMicrosecond);
  EXPECT_EQ(Get(kDma[0]) & 1, 0u) << "taken";
  Set(kDma[0] + 0x10, static_cast<uint32_t>(kPlane + 0x20'0000));
  Set(kDma[0], 1);
  machine_.Advance(kMillisecond);
  sensor_.Stop();
  ASSERT_EQ(isp_.afe_proc.written().size(), 1u);
  EXPECT_EQ(isp_.afe_proc.written()[0].address, kPlane);
  EXPECT_EQ(Get(kDma[0]) & 1, 1u) << "left for the next frame";
}

TEST_F(AfeProcTest, InterruptsCanGoMissingOrComeInTheOtherOrder) {
  sensor_.pattern = [](uint32_t, uint32_t, uint32_t) -> uint16_t { return 400; };
  isp_.afe_proc.PipeDoneFirst(0);
  Program(0, 0x10000);
  Set(kGo0, 1u << (4 + 544 - 535) | 1);
  sensor_.Start();
  const Time readout = kMode.height * kMode.line_time;
  const Time work = IspAfeProc::kProcessTime +
                    kColumns * 2 * kRows * 8 * kMicrosecond / IspAfeProc::kBytesPerMicrosecond;
  machine_.Advance(readout + work + IspAfeProc::kPipeDoneLag / 2);
  EXPECT_EQ(Status(0x06C) & (1u << 9), 1u << 9);
  EXPECT_EQ(Status(0x6EC) & 1, 0u) << "not yet";
  machine_.Advance(IspAfeProc::kPipeDoneLag);
  EXPECT_EQ(Status(0x6EC) & 1, 1u);
  sensor_.Stop();
  machine_.Advance(kMillisecond);

  isp_.afe_proc.PipeDoneFirst(0, false);
  isp_.afe_proc.DropDmaDone(0, 1);
  isp_.top_level.Write(0x6EC, 4, 0xFFFFFFFF);
  isp_.top_level.Write(0x06C, 4, 0xFFFFFFFF);
  Program(0, 0x10000);
  Capture(0);
  EXPECT_EQ(Status(0x6EC) & 1, 0u);
  EXPECT_EQ(Status(0x06C) & (1u << 9), 1u << 9);
}

}  // namespace
}  // namespace sim
