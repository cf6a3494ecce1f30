// The vision blocks' resizer reducing a frame that a test writes into host memory: whole ratios
// give box means, fractional ones an area-weighted mean recomputed here in floating point, a
// Bayer frame becomes luma first, and the done bit, faults and power loss show as they should.

#include "sim/devices/isp/vision.h"

#include <gmock/gmock.h>

#include <cmath>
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
using testing::IsEmpty;

constexpr uint64_t kHostBase = 0x4000'0000;
constexpr uint64_t kHostSize = 0x10'0000;
constexpr uint64_t kIn = kHostBase + 0x1'0000;
constexpr uint64_t kOut = kHostBase + 0x8'0000;

constexpr uint32_t kV = 0x78000, kR = kV + 0x3E4;
constexpr uint32_t kInSet = 0x90494, kOutSet = 0x91078;
constexpr uint32_t kGo16 = 0x2D4 + 4 * 16;
constexpr uint32_t kToVision0 = 1u << (4 + 552 - 535);
constexpr uint32_t kMono = 2 << 2;

constexpr uint32_t Pair(uint32_t low, uint32_t high) { return high << 16 | low; }

class VisionTest : public testing::Test {
 protected:
  VisionTest() {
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

  /// An 8-bit frame in, an 8-bit picture of out_w x out_h out with a stride of 64.
  void Program(uint32_t width, uint32_t height, const std::function<uint8_t(uint32_t, uint32_t)>& f,
               uint32_t out_w, uint32_t out_h) {
    input_.assign(width * height, 0);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        input_[y * width + x] = f(x, y);
      }
    }
    width_ = width;
    std::memcpy(host_.Bytes(kIn, input_.size()).data(), input_.data(), input_.size());
    std::memset(host_.Bytes(kOut, 64 * 64).data(), 0xEE, 64 * 64);
    Set(kInSet + 12, 0);
    Set(kInSet + 16, static_cast<uint32_t>(kIn));
    Set(kInSet + 20, width);
    Set(kInSet + 28, Pair(width, height));
    Set(kInSet, 1);
    Set(kOutSet + 0x10, 0);
    Set(kOutSet + 0x14, static_cast<uint32_t>(kOut));
    Set(kOutSet + 0x18, 64);
    Set(kOutSet + 0x20, Pair(out_w, out_h));
    Set(kOutSet, 1);
    Set(kR + 0x08, Pair(out_w, out_h));
  }
  static void Resizer(uint32_t src_w, uint32_t src_h, uint32_t scale_x, uint32_t scale_y,
                      uint32_t start_x = 0, uint32_t start_y = 0) {
    Set(kR, 0);
    Set(kR + 0x04, Pair(src_w, src_h));
    Set(kR + 0x0C, start_x);
    Set(kR + 0x10, start_y);
    Set(kR + 0x14, scale_x);
    Set(kR + 0x18, scale_y);
  }
  void Run() {
    Set(kGo16, kToVision0 | 1);
    machine_.Advance(2 * kMillisecond);
  }
  uint8_t Out(uint32_t x, uint32_t y) { return host_.Bytes(kOut + y * 64 + x, 1)[0]; }
  uint8_t In(uint32_t x, uint32_t y) const { return input_[y * width_ + x]; }

  NativeMachine machine_;
  Ram host_{kHostBase, kHostSize};
  IspHardware isp_{machine_.clock, machine_.bus};
  std::vector<uint8_t> input_;
  uint32_t width_ = 0;
};

uint8_t Pattern(uint32_t x, uint32_t y) {
  return static_cast<uint8_t>((x * 37 + y * 11 + x * y) % 251);
}

TEST_F(VisionTest, AWholeRatioIsTheMeanOfEachBox) {
  Program(64, 32, Pattern, 32, 16);
  Set(kV + 0x1E0, kMono);
  Resizer(64, 32, 0x20000, 0x20000);
  Run();
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 32; ++x) {
      const uint32_t sum =
          In(2 * x, 2 * y) + In(2 * x + 1, 2 * y) + In(2 * x, 2 * y + 1) + In(2 * x + 1, 2 * y + 1);
      ASSERT_EQ(Out(x, y), sum / 4) << x << ", " << y;
    }
  }
  EXPECT_EQ(Out(32, 0), 0xEE);  // nothing past the line
  EXPECT_EQ(isp_.top_level.Read(0x078, 4) & 0xC, 0x4u);
  EXPECT_NE(isp_.top_level.Read(0x094, 4) & (1u << 16), 0u);
  EXPECT_THAT(isp_.vision.faults(), IsEmpty());
}

TEST_F(VisionTest, AFractionalRatioWeighsEachPixelByItsOverlap) {
  // 1.5 source pixels an output pixel, from half a pixel in: the reference is the area mean.
  Program(60, 36, Pattern, 36, 20);
  Set(kV + 0x1E0, kMono);
  Resizer(60, 36, 0x18000, 0x18000, 4, 4);
  Run();
  const auto area = [&](uint32_t i, uint32_t j) {
    double sum = 0, total = 0;
    const double x0 = 0.5 + 1.5 * i, y0 = 0.5 + 1.5 * j;
    for (uint32_t y = 0; y < 36; ++y) {
      for (uint32_t x = 0; x < 60; ++x) {
        const double wx = std::max(0.0, std::min(x0 + 1.5, x + 1.0) - std::max(x0, double(x)));
        const double wy = std::max(0.0, std::min(y0 + 1.5, y + 1.0) - std::max(y0, double(y)));
        sum += wx * wy * In(x, y);
        total += wx * wy;
      }
    }
    return sum / total;
  };
  for (uint32_t j = 0; j < 20; ++j) {
    for (uint32_t i = 0; i < 36; ++i) {
      ASSERT_NEAR(Out(i, j), area(i, j), 1.0) << i << ", " << j;
    }
  }
}

TEST_F(VisionTest, ABayerFrameBecomesLumaBeforeItIsCropped) {
  // Red 200, greens 100, blue 40: luma (4 R + 8 G + 4 B) / 16 = 110 everywhere but in the
  // bright square, which the crop's start puts at the output's corner.
  Program(
      64, 64,
      [](uint32_t x, uint32_t y) -> uint8_t {
        if (x >= 16 && y >= 16 && x < 24 && y < 24) {
          return 250;
        }
        return x % 2 == 0 && y % 2 == 0 ? 200 : x % 2 == 1 && y % 2 == 1 ? 40 : 100;
      },
      8, 8);
  Set(kV + 0x1E0, 0);
  Set(kV + 0x1E8, 4 | 8 << 8 | 4 << 16);
  Resizer(32, 32, 0x10000, 0x10000, 8 * 8, 8 * 8);
  Run();
  EXPECT_EQ(Out(0, 0), 250);
  EXPECT_EQ(Out(3, 3), 250);
  EXPECT_EQ(Out(4, 4), 110);
  EXPECT_EQ(Out(7, 0), 110);
}

TEST_F(VisionTest, AnOutputOutsideHostMemoryIsAFaultAndTheFrameStillEnds) {
  Program(32, 32, Pattern, 16, 16);
  Set(kV + 0x1E0, kMono);
  Resizer(32, 32, 0x20000, 0x20000);
  Set(kOutSet + 0x14, static_cast<uint32_t>(kHostBase + kHostSize));
  Run();
  ASSERT_EQ(isp_.vision.faults().size(), 1u);
  EXPECT_EQ(isp_.vision.faults()[0].kind, IspVision::FaultKind::kUnwired);
  EXPECT_THAT(isp_.vision.written(), IsEmpty());
  EXPECT_EQ(isp_.top_level.Read(0x7F4, 4) & 1, 1u);
  EXPECT_EQ(isp_.top_level.Read(0x078, 4) & 0x4, 0x4u);
}

TEST_F(VisionTest, LosingPowerForgetsTheFrame) {
  Program(32, 32, Pattern, 16, 16);
  Set(kV + 0x1E0, kMono);
  Resizer(32, 32, 0x20000, 0x20000);
  Set(kGo16, kToVision0 | 1);
  EXPECT_TRUE(isp_.vision.IsBusy(0));
  isp_.LosePower();
  machine_.Advance(2 * kMillisecond);
  EXPECT_EQ(Out(0, 0), 0xEE);
  EXPECT_EQ(isp_.top_level.Read(0x078, 4), 0u);
}

TEST_F(VisionTest, PipeOneOnSourceSeventeenCountsItsMmsWindowAndKeepsThePdpsRegisters) {
  // Pipe 1 as the vision-pipes pass runs it: an 8-bit 16 x 8 ramp 8x + 16y, halved by its
  // resizer into 8 x 4 means of 2 x 2 boxes, 8 (2x + 0.5) + 16 (2y + 0.5) = 16x + 32y + 12 at 8
  // bits, 256 times that at 16. The MMS window is columns 2-5 of rows 1-2 (76, 92, 108, 124 and
  // 108, 124, 140, 156), its range 90 to 125 at 8 bits: 92, 108, 124, 108, 124.
  constexpr uint32_t kV1 = 0x7C000, kR1 = kV1 + 0x3E4, kIn1 = 0x904D4, kOut1 = 0x910AC;
  constexpr uint32_t kGo17 = 0x2D4 + 4 * 17, kToVision1 = 1u << (4 + 553 - 535);
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      host_.Bytes(kIn + y * 16 + x, 1)[0] = static_cast<uint8_t>(8 * x + 16 * y);
    }
  }
  std::memset(host_.Bytes(kOut, 64 * 4).data(), 0xEE, 64 * 4);
  Set(kIn1 + 12, 0);
  Set(kIn1 + 16, static_cast<uint32_t>(kIn));
  Set(kIn1 + 20, 16);
  Set(kIn1 + 28, Pair(16, 8));
  Set(kIn1, 1);
  Set(kOut1 + 0x10, 0);
  Set(kOut1 + 0x14, static_cast<uint32_t>(kOut));
  Set(kOut1 + 0x18, 64);
  Set(kOut1 + 0x20, Pair(8, 4));
  Set(kOut1, 1);
  Set(kV1 + 0x1E0, kMono);
  Set(kR1, 0);
  Set(kR1 + 0x04, Pair(16, 8));
  Set(kR1 + 0x08, Pair(8, 4));
  Set(kR1 + 0x14, 0x20000);
  Set(kR1 + 0x18, 0x20000);
  Set(kV1 + 0x40C, 1);
  Set(kV1 + 0x414, Pair(2, 1));
  Set(kV1 + 0x418, Pair(4, 2));
  Set(kV1 + 0x41C, Pair(90 << 8, 125 << 8));
  // The PDP's registers and its table, which the picture does not feel. The operation opens the
  // table's port with a control word of zero and streams the whole table behind it.
  for (uint32_t k = 0; k < 61; ++k) {
    if (kV1 + 0x34 + 4 * k != kV1 + 0x48 && kV1 + 0x34 + 4 * k != kV1 + 0x4C) {
      Set(kV1 + 0x34 + 4 * k, 0x1000 + k);
    }
  }
  Set(kV1 + 0x48, 0);
  for (uint32_t k = 0; k < 1156; ++k) {
    Set(kV1 + 0x4C, 0x30000 + k);
  }
  Set(kGo17, kToVision1 | 1);
  machine_.Advance(2 * kMillisecond);

  EXPECT_THAT(isp_.vision.faults(), IsEmpty());
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 8; ++x) {
      EXPECT_EQ(Out(x, y), 16 * x + 32 * y + 12) << x << ", " << y;
    }
  }
  EXPECT_EQ(Get(kV1 + 0x420), 5u);
  EXPECT_EQ(Get(kV1 + 0x424), Pair(92 << 8, 124 << 8));
  const uint64_t sum = (92 + 108 + 124 + 108 + 124) * 256;
  EXPECT_EQ(Get(kV1 + 0x428), sum);
  EXPECT_EQ(Get(kV1 + 0x42C), 0u);
  const uint64_t squares = (92 * 92 + 2 * 108 * 108 + 2 * 124 * 124) * 65536ull;
  EXPECT_EQ(Get(kV1 + 0x430), static_cast<uint32_t>(squares));
  EXPECT_EQ(Get(kV1 + 0x434), static_cast<uint32_t>(squares >> 32));
  EXPECT_NE(isp_.top_level.Read(0x094, 4) & (1u << 17), 0u) << "source 17 done";
  EXPECT_EQ(Get(kV1 + 0x34 + 4 * 60), 0x1000u + 60);
  const std::span<const uint32_t> table = isp_.banks[0].Table(136, 1);
  EXPECT_EQ(table[0], 0x30000u);
  EXPECT_EQ(table[1155], 0x30000u + 1155);
}

}  // namespace
}  // namespace sim
