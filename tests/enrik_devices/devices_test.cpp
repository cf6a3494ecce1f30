#include <gmock/gmock.h>

#include "sim/boards/enrik/enrik_board.h"
#include "sim/devices/test_port/test_port.h"
#include "sim/host/ulmex/ulmex_host.h"
#include "tests/images/enrik_devices/abi/cases.h"

namespace enrik_devices {
namespace {

struct EnrikDevices : testing::Test {
  void RunCase(Case id, uint64_t argument = 0) {
    port.Select(id, argument);
    host.Boot();
    port.RunToFinish(2 * sim::kSecond);
    host.CheckStacks();
  }

  sim::Chip chip;
  sim::EnrikBoard board{chip, "enrik_devices"};
  sim::TestPort port{board.core};
  sim::UlmexHost host{board};
};

TEST_F(EnrikDevices, HandlerThatTurnsItsLineOffKeepsItOff) {
  RunCase(kDrenkLines);
  EXPECT_EQ(port.Figure("lines"), sim::Drenk::kLines);
  EXPECT_EQ(port.Figure("kept on"), 2u);
  EXPECT_EQ(port.Figure("turned off"), 1u);
  EXPECT_EQ(port.Figure("pending"), 1u);
  EXPECT_EQ(port.Figure("while saved"), 0u);
  EXPECT_EQ(port.Figure("restored"), 1u);
}

TEST_F(EnrikDevices, BothKindsOfIpiArrive) {
  RunCase(kDrenkIpi);
  EXPECT_EQ(port.Figure("local"), 1u);
  EXPECT_EQ(port.Figure("other"), 1u);
}

TEST_F(EnrikDevices, FifoWritesArriveWholeAndAFullOneRefusesOrTimesOut) {
  RunCase(kFifoWrites);
  chip.RunFor(sim::kMillisecond);
  EXPECT_EQ(port.Figure("capacity"), sim::AccessoryFifo::kCapacity);
  const std::vector<uint8_t>& received = board.accessory.received(kFifoChannel);
  EXPECT_EQ(std::string(received.begin(), received.end()), "abcdefg");

  sim::Chip stalled_chip;
  sim::EnrikBoard stalled(stalled_chip, "enrik_devices");
  sim::TestPort stalled_port(stalled.core);
  sim::UlmexHost stalled_host(stalled);
  stalled.accessory.stalled = true;
  stalled_port.Select(kFifoWrites, 1);
  stalled_host.Boot();
  stalled_port.RunToFinish(2 * sim::kSecond);
  EXPECT_NEAR(stalled_port.Figure("waited"), 2000, 100);
}

TEST_F(EnrikDevices, FifoReadsWaitForWhatTheyNeedAndTakeWhatIsThere) {
  port.Select(kFifoReads);
  host.Boot();
  chip.RunUntil(
      "the image's cue", [&] { return !board.accessory.received(kFifoChannel).empty(); },
      sim::kSecond);
  chip.RunFor(kSendDelayUs * sim::kMicrosecond);
  const uint8_t bytes[kSentBytes] = {'A', 'B', 'C', 'D', 'E', 'F'};
  board.accessory.Send(kFifoChannel, bytes);
  port.RunToFinish(2 * sim::kSecond);
  EXPECT_NEAR(port.Figure("waited"), kSendDelayUs, 100);
  EXPECT_EQ(port.Figure("first"), 0x44434241u);
  EXPECT_EQ(port.Figure("rest"), 0x4645u);
}

TEST_F(EnrikDevices, SensorsGiveSignedReadingsOrSayWhyNot) {
  using namespace enrik::board;
  using namespace enrik::sensor_array;
  board.sensors.Set(base::Register32{kSensorOffsets[1]}, kValid(1) | (-320 & 0x7fff));
  board.sensors.Set(base::Register32{kSensorOffsets[2]}, 0x123);
  board.sensors.Set(base::Register32{kSensorOffsets[7] + 0x4000}, kValid(1) | 45 * 64);
  RunCase(kSensorReadings);
  EXPECT_EQ(port.Figure("absent"), 16320u);
  EXPECT_EQ(port.Figure("first"), 1000u - 320);
  EXPECT_EQ(port.Figure("last"), 1000u + 45 * 64);
}

}  // namespace
}  // namespace enrik_devices
