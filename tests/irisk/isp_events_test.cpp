// The ISP's own interrupt sources and timers in the probe image: each source that the simulator's
// top-level block raises reaches the handler that the image registered, through the chip's
// interrupt controller, with its bits, and is cleared; a timer's expiries are stamped with the
// ISP's time code; a frame of the board's sensor, captured by a sensor interface that the test
// programs, reaches the handlers as V-sync, readout done, DMA done and source done, and its pixels
// lie in host memory as the front end's header says.

#include <gmock/gmock.h>

#include "irisk/regmap/bank_description.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

using irisk_probe::Command;

constexpr uint32_t kBoardYq746 = 6;
/// The time code counts the 24 MHz timebase divided by 4.
constexpr uint64_t kTimeCodePerMillisecond = 6000;
constexpr uint64_t kBank0 = irisk::regmap::bank::kBankAddresses[0];
constexpr unsigned kSifEvents = 2, kSourceDone = 67, kSifDmaDone = 72;
constexpr uint32_t kStride = 128;

class IriskIspEvents : public IriskImage {
 protected:
  IriskIspEvents() : IriskImage("irisk_probe") { host_.Boot({.platform_id = kBoardYq746}); }

  Command Do(Id id, std::initializer_list<uint64_t> words) {
    Command command{.header = {.id = id}};
    std::ranges::copy(words, command.words);
    const Command reply = channels_.Command(command);
    EXPECT_EQ(reply.header.status, irisk_probe::kDone) << "command " << static_cast<int>(id);
    return reply;
  }
  /// A register of bank 0, written as the firmware would.
  void SetIsp(uint32_t offset, uint32_t value) {
    host_.board.core.bus.Write(kBank0 + offset, 4, value);
  }
};

TEST_F(IriskIspEvents, EachOfThe77SourcesReachesItsHandlerWithItsBitsAndIsCleared) {
  IspTopLevel& top_level = host_.board.isp.top_level;
  for (unsigned source = 0; source < IspTopLevel::kSources; ++source) {
    const IspTopLevel::Source& row = IspTopLevel::kInterruptSources[source];
    SCOPED_TRACE(testing::Message() << "source " << source << " on line " << row.line);
    Do(Id::kIspSourceArm, {source});
    top_level.Raise(source);
    const Command taken = Do(Id::kIspSourceTaken, {source});
    EXPECT_EQ(taken.words[0], 1u);
    EXPECT_EQ(taken.words[1], row.mask);
    EXPECT_EQ(top_level.Get(base::Register32{row.status}) & row.mask, 0u);
    EXPECT_FALSE(top_level.lines[row.line - IspTopLevel::kFirstLine].IsRaised());
    EXPECT_EQ(top_level.Get(base::Register32{row.enable}) & row.mask, 0u) << "masked again";
  }
}

TEST_F(IriskIspEvents, ATimerStartedForThreeExpiriesFiresThreeTimesAMillisecondApart) {
  // The image waits while the timer runs, so a timer that went on past its third expiry would
  // have counted more.
  const Command run = Do(Id::kIspTimer, {1000000, 3});
  ASSERT_EQ(run.words[0], 3u);
  for (int n = 1; n <= 3; ++n) {
    EXPECT_GE(run.words[n], kTimeCodePerMillisecond - 2) << n;
    EXPECT_LE(run.words[n], kTimeCodePerMillisecond + 60) << n;  // the handler's latency
  }
  // It went back to the configurator and starts again.
  EXPECT_EQ(Do(Id::kIspTimer, {1000000, 1}).words[0], 1u);
}

TEST_F(IriskIspEvents, ACapturedFrameReachesTheImagesHandlersAndLandsInHostMemory) {
  VirtualSensor& sensor = host_.board.sensors[0];
  const SensorMode mode{
      .width = 64, .height = 8, .bits = 10, .line_time = 20 * kMicrosecond, .frame_lines = 20};
  sensor.SetMode(mode);
  for (const unsigned source : {kSifEvents, kSourceDone, kSifDmaDone}) {
    Do(Id::kIspSourceArm, {source});
  }
  const auto buffer = static_cast<uint32_t>(chip_.host_allocator().Allocate(8 * kStride, 64));
  SetIsp(0xC000, 1);  // interface 0 enabled
  SetIsp(0xC038, mode.height << 16 | mode.width);
  SetIsp(0x906B4 + 0x10, 1 << 8);  // RAW10, packed
  SetIsp(0x906B4 + 0x14, buffer);
  SetIsp(0x906B4 + 0x18, kStride);
  SetIsp(0x906B4 + 0x20, mode.height << 16 | mode.width);
  SetIsp(0x906B4, 1);
  SetIsp(0x2D4, 1 << 4 | 1);  // source 0 into destination 535
  sensor.Start();
  chip_.RunFor(VirtualSensor::FramePeriod(mode) / 2 + 100 * kMicrosecond);

  const Command events = Do(Id::kIspSourceTaken, {kSifEvents});
  EXPECT_EQ(events.words[0], 2u) << "V-sync, then readout done";
  EXPECT_EQ(events.words[1], 0x008u);
  const Command dma = Do(Id::kIspSourceTaken, {kSifDmaDone});
  EXPECT_EQ(dma.words[0], 1u);
  EXPECT_EQ(dma.words[1], 0x002u);
  const Command done = Do(Id::kIspSourceTaken, {kSourceDone});
  EXPECT_EQ(done.words[0], 1u);
  EXPECT_EQ(done.words[1], 0x001u);

  // Pixel 63 of line 7: its high byte is the fourth of the last group of five.
  const auto line = chip_.host_memory().Bytes(buffer + 7 * kStride, kStride);
  const uint32_t pixel = line[75 + 3] << 2 | (line[75 + 4] >> 6 & 3);
  EXPECT_EQ(pixel, (5u * 63 + 11 * 7) % 1024) << "the pattern of the sensor's header";
  EXPECT_THAT(host_.board.isp.front_end.faults(), testing::IsEmpty());
}

}  // namespace
}  // namespace sim
