// The board's sensors on their way to the ISP's front end: straight to their interface, through a
// MIPI CSI-2 receiver that passes frames only while its PHY runs, or through board 7's bridge.

#include <gmock/gmock.h>

#include "irisk/abi/sensor_imx229.h"
#include "irisk/board.h"
#include "irisk/regmap/bank_description.h"
#include "sim/boards/irisk/irisk_board.h"
#include "sim/core/chip.h"
#include "sim/devices/buses/chip_bus.h"
#include "sim/devices/isp/front_end_pixels.h"

namespace sim {
namespace {

// Register offsets below are added to the first bank's address, so the whole set-up goes to bank
// 0.
constexpr uint64_t kBank0 = irisk::regmap::bank::kBankAddresses[0];
// Receiver 1's areas lie one stride past the bases, which are receiver 0's own areas.
constexpr uint64_t kReceiver1Dphy = MipiCsi2::kDphyAreas + MipiCsi2::kDphyStride;
constexpr uint64_t kReceiver1Controller = MipiCsi2::kControllerAreas + MipiCsi2::kControllerStride;

// The fixture prepares bank 0 and interface 0 once, and each test then chooses the route in front
// of them. Go() comes before the sensor starts, so an empty capture list means that the route held
// the frames back, not that the front end was idle.
class FrontEndRoute : public testing::Test {
 protected:
  FrontEndRoute() {
    // Ten lines of 10 us make a frame period of 100 us: one embedded line, four image lines and
    // blanking for the rest.
    sensor_.SetMode({.width = 32,
                     .height = 4,
                     .bits = 10,
                     .line_time = 10 * kMicrosecond,
                     .frame_lines = 10,
                     .embedded_lines = 1,
                     .embedded_bytes = 16});
    Set(kBank0 + 0xC000, 1);  // interface 0 enabled
    Set(kBank0 + 0x906B4 + 0x10, 1 << 8);
    Set(kBank0 + 0x906B4 + 0x14, static_cast<uint32_t>(Chip::kHostMemoryBase));
    Set(kBank0 + 0x906B4 + 0x18, 64);
    // Height goes in the upper half and width in the lower, matching the sensor's 32 x 4. The 64
    // bytes per line set just above have room for 32 pixels even at two bytes each.
    Set(kBank0 + 0x906B4 + 0x20, 4 << 16 | 32);
    Set(kBank0 + 0x906B4, 1);
  }

  void Set(uint64_t address, uint32_t value) { board_.core.bus.Write(address, 4, value); }
  void Go() { Set(kBank0 + 0x2D4, 1 << 4 | 1); }
  /// So many frame periods, less half of one.
  void Frames(unsigned count) {
    // Stopping in mid-period keeps the clock off a frame boundary after one call: at 100 us a
    // frame, Frames(2) advances 150 us. The halves add up, so two such calls advance 300 us, not
    // 350.
    const Time period = VirtualSensor::FramePeriod(sensor_.mode());
    chip_.clock().AdvanceTo(chip_.Now() + count * period - period / 2);
  }

  // The order of these members matters: the board is built on the chip, and the sensor reference
  // points into the board.
  Chip chip_;
  IriskBoard board_{chip_};
  VirtualSensor& sensor_ = board_.sensors[0];
};

TEST_F(FrontEndRoute, EachSensorReachesItsInterfaceStraightAway) {
  Go();
  sensor_.Start();
  Frames(1);
  ASSERT_EQ(board_.isp.front_end.captures().size(), 1u);
  // The embedded line is not among the lines written; only the four image lines count.
  EXPECT_EQ(board_.isp.front_end.captures()[0].lines_written, 4u);
}

TEST_F(FrontEndRoute, AReceiverPassesFramesOnlyWhileItsPhyRuns) {
  board_.RouteThroughMipi(0, 1);
  Set(kReceiver1Controller + 0x10, 1u << 13);
  Go();
  sensor_.Start();
  Frames(2);
  EXPECT_TRUE(board_.isp.front_end.captures().empty());
  EXPECT_FALSE(board_.mipi.interrupt.IsRaised());

  // The sensor has run for 150 us here. The next Frames(2) takes it to 300 us, which spans the
  // readout of the frame begun at 200 us, hence exactly one capture.
  for (const uint32_t reg : {0x08u, 0x0Cu, 0x10u}) {  // shutdown off, both resets released
    Set(kReceiver1Dphy + reg, 1);
  }
  ASSERT_TRUE(board_.mipi.Running(1));
  Frames(2);
  ASSERT_EQ(board_.isp.front_end.captures().size(), 1u);
  EXPECT_TRUE(board_.mipi.interrupt.IsRaised()) << "non-image data received";
  // The mode's embedded line is the non-image data. It sets bit 13 here, the same bit that the
  // test wrote to 0x10 before starting.
  EXPECT_EQ(board_.mipi.Controller(1, base::Register32{0x0C}), 1u << 13);
}

TEST_F(FrontEndRoute, AnLpdpLinkPassesFramesOnceItHasTrained) {
  board_.RouteThroughLpdp(0, 2);
  Go();
  sensor_.Start();
  // Controller 2's logical lane 0 on PHY lane 1, which it owns, powered and started.
  for (const auto& [address, value] : {std::pair{0x2'2BD5'0000 + 4 * 2, 1u},
                                       {0x2'2BD5'002C, 2u << 4},
                                       {0x2'2BC3'0000 + 2 * 0x3'0000 + 0x024, 0xEu},
                                       {0x2'2BC3'0000 + 2 * 0x3'0000 + 0x018, 7u},
                                       {0x2'2BC3'0000 + 2 * 0x3'0000 + 0x018, 0u},
                                       {0x2'2BD5'4028, 0x20'0001u},
                                       {0x2'2BD5'4004, 1u}}) {
    // The writes go out in list order, which matters for the register at 0x018: it takes 7 first
    // and is left at 0. Only the first entry names std::pair, because the list's type is deduced
    // from it and the bare braces convert to it.
    Set(address, value);
  }
  Frames(2);
  EXPECT_TRUE(board_.isp.front_end.captures().empty()) << "the link is still training";
  chip_.clock().AdvanceTo(chip_.Now() + 5 * kMillisecond);
  ASSERT_NE(board_.lpdp.LaneStatus(2, 0) & LpdpReceiver::kSymbolLocked, 0u);
  Frames(2);
  EXPECT_EQ(board_.isp.front_end.captures().size(), 1u);
}

TEST_F(FrontEndRoute, TheDefaultBoardsImx248StreamsThroughReceiver0AndItsFrameArrivesWhole) {
  constexpr uint32_t kWidth = Imx248::kWidth, kHeight = Imx248::kHeight;
  const PixelLayout layout{10, true};
  // Rounds the packed line up to a multiple of 64 bytes: a line of 100 bytes would get a stride of
  // 128. This and the size below replace the fixture's values for the small sensor.
  const uint32_t stride = static_cast<uint32_t>((layout.LineBytes(kWidth) + 63) / 64 * 64);
  Set(kBank0 + 0x906B4 + 0x18, stride);
  Set(kBank0 + 0x906B4 + 0x20, kHeight << 16 | kWidth);
  board_.FitCameraPower(999, false, HarroPmu::kB0);
  Imx248& sensor = board_.imx248;
  sensor.SetScene(std::make_shared<Scene>(Scene::Chart(kWidth, kHeight, Illuminant::kD65)));
  // Mode select 1, as a driver writes it.
  sensor.Start(false);
  // The first two bytes are the register address 0x0100, high byte first, and the third is the
  // value 1.
  for (const uint8_t byte : {0x01, 0x00, 0x01}) {
    sensor.WriteByte(byte);
  }
  sensor.Stop();
  Go();
  const Time period = Imx248::kFrameLength * Imx248::kLineLength * kSecond / Imx248::kPixelClockHz;
  // Frames count from 0 at the wake time, so one and a half periods in, frame 1 is half read out.
  // Turning the receiver on now leaves frame 2 as the first that it sees from its start.
  chip_.clock().AdvanceTo(Imx248::kWakeTime + period * 3 / 2);
  EXPECT_TRUE(board_.isp.front_end.captures().empty()) << "receiver 0 is off";

  for (const uint32_t reg : {0x08u, 0x0Cu, 0x10u}) {
    Set(MipiCsi2::kDphyAreas + reg, 1);
  }
  // Frame 2 starts after the receiver and has read out by nine tenths of its period.
  chip_.clock().AdvanceTo(Imx248::kWakeTime + period * 29 / 10);
  ASSERT_EQ(board_.isp.front_end.captures().size(), 1u);
  EXPECT_EQ(board_.isp.front_end.captures()[0].lines_written, kHeight);
  // The clock stops before frame 2's period ends, so the sensor's current frame is still the one
  // captured; any later, the comparison would use another frame's pixels.
  const SensorFrame& frame = sensor.stream().current();
  ASSERT_EQ(frame.number, 2u);
  std::vector<uint8_t> line(layout.LineBytes(kWidth));
  for (uint32_t y = 0; y < kHeight; ++y) {
    // Packs the sensor's own row as the front end should have written it, then compares only the
    // line's bytes, leaving out the padding up to the stride.
    layout.Pack(std::span(frame.pixels->data() + size_t{y} * kWidth, kWidth), line);
    const std::span<uint8_t> written =
        chip_.host_memory().Bytes(Chip::kHostMemoryBase + uint64_t{y} * stride, line.size());
    ASSERT_TRUE(std::ranges::equal(written, line)) << "line " << y;
  }
}

// Board 7's IMX229 reaches interface 0 through the Nasker bridge, which passes its frames only
// while the ISP holds the bridge out of reset (pin 5) and out of shutdown (pin 7).
TEST_F(FrontEndRoute, TheNaskerBridgePassesFramesOnlyOutOfResetAndShutdown) {
  board_.FitCameraPower(7, false, HarroPmu::kB0);
  RegisterSensor* sensor = board_.Sensor("imx229");
  ASSERT_NE(sensor, nullptr);
  const auto write = [sensor](uint16_t reg, std::initializer_list<uint8_t> bytes) {
    // A fatal assertion in a lambda leaves only the lambda, so the test itself runs on after a
    // failed write.
    ASSERT_TRUE(testing_bus::WriteAt16(*sensor, reg, bytes));
  };
  write(irisk::imx229::kOutputWidth, {0, 32, 0, 4});  // 32 x 4, as the interface takes it
  write(irisk::imx229::kFrameLength, {0, 10});
  const auto pin = [this](unsigned number, bool on) {
    // The configuration words start at pin 4: pin 5 is at offset 4 and pin 7 at offset 12. A
    // number below 4 would wrap around.
    Set(irisk::board::kPinConfiguration + 4 * (number - 4), on ? 1 : 0);
  };
  const auto frames = [this] {
    chip_.clock().AdvanceTo(chip_.Now() + 2 * kMillisecond);
    // This is the total since the start of the test, not the frames of the last 2 ms.
    return board_.isp.front_end.captures().size();
  };
  Go();
  write(irisk::imx229::kModeSelect, {1});
  // Each of the first two steps releases just one of the pins, so each pin alone is shown to stop
  // the frames.
  pin(7, true);
  EXPECT_EQ(frames(), 0u) << "held in reset";
  pin(5, true);
  pin(7, false);
  EXPECT_EQ(frames(), 0u) << "shut down";
  pin(7, true);
  EXPECT_EQ(frames(), 1u);
}

}  // namespace
}  // namespace sim
