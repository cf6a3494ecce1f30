// The product controller's common layer behind the real command controller: the host's commands
// arrive on "IO", run through the state machines, and are answered in place.

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "irisk/abi/command_names.h"
#include "irisk/abi/global_commands.h"
#include "irisk/controller/CDualStreamControllerBase.h"
#include "irisk/controller/tests/dual_stream_under_test.h"
#include "irisk/controller/tests/product_controller_fixture.h"
#include "sim/native/native_machine.h"

namespace irisk::testing {
namespace {

/// The command controller with the test's product controller in place of the generation's.
using CTestDualStream = CDualStreamUnderTest<CProbeController>;

class Dispatch : public ::testing::Test {
 protected:
  Dispatch() {
    capture->hw.hw1 = 1;
    isp = std::make_unique<CTestDualStream>(&flow, capture.get());
  }
  ~Dispatch() override { isp.reset(); }

  /// Sends a command of `length` bytes with room for as many, and returns its status.
  template <typename Message>
  uint16_t Call(Message& message, uint32_t length = sizeof(Message)) {
    auto* shared = static_cast<Message*>(
        vrm::CSharedMemory::instance->Malloc(sizeof(Message), base::FourCc("TEST")));
    *shared = message;
    const auto reply = io.Call(shared, length, length);
    EXPECT_TRUE(reply.has_value());
    message = *shared;
    vrm::CSharedMemory::instance->Free(shared);
    return reinterpret_cast<const sCIspCmdHeader&>(message).status;
  }

  sim::NativeMachine machine;  // the command controller reads the system counter
  vrm::CNativeRig rig{{.channels = true}};
  CChipIdentityBus chip;
  vrm::CHostEnd io{"IO"};
  CProbeFlow flow;
  std::unique_ptr<CProbeCapture> capture = std::make_unique<CProbeCapture>(6);
  std::unique_ptr<CTestDualStream> isp;
};

TEST_F(Dispatch, StartSetsTheRequestedChannelsUp) {
  ASSERT_NE(isp->product, nullptr);
  sCIspCmdStart start{};
  start.header.id = CISP_CMD_START;
  start.word = 0b11 << 4 | 1;  // channels 0 and 1, as the host names them
  EXPECT_EQ(Call(start), kCIspCmdStatusDone);
  vrm::os::TaskDelay(10);  // the channels' machines set them up after the answer
  for (uint32_t c = 0; c < 2; ++c) {
    const sDSCChannelInfo* info = isp->product->ChannelInfoGet(c);
    ASSERT_NE(info->pools[kPoolPreview], nullptr) << c;
    EXPECT_EQ(info->pools[kPoolPreview]->PoolIndex(), c * 32 + kPoolPreview);
  }
  EXPECT_EQ(isp->product->ChannelInfoGet(2)->pools[kPoolPreview], nullptr);
  EXPECT_EQ(flow.calls[0], "Setup") << "the flow is set up once, before the channels";

  // Stopping takes the channels down, with their pools.
  sCIspCmdStart stop{};
  stop.header.id = CISP_CMD_STOP;
  stop.word = 0b11 << 4 | 1;
  EXPECT_EQ(Call(stop), kCIspCmdStatusDone);
  vrm::os::TaskDelay(10);
  for (uint32_t c = 0; c < 2; ++c) {
    EXPECT_EQ(isp->product->ChannelInfoGet(c)->pools[kPoolPreview], nullptr) << c;
    EXPECT_EQ(flow.pools[c * 32 + kPoolPreview], nullptr) << c;
  }

  sCIspCmdPreviewFrameRate rate{};
  rate.header.id = CISP_CMD_PREVIEW_FRAME_RATE_SET;
  rate.rate = 100;  // below one frame a second: the decimation does not divide by zero
  EXPECT_EQ(Call(rate), kCIspCmdStatusDone);
}

// The controller-wide flicker report goes to the exposure of every started stream as that stream's
// own report, at once; with no stream started it reaches no channel.
TEST_F(Dispatch, AFlickerReportReachesEveryStartedStream) {
  struct sFlickerReport {
    sCIspCmdChHeader head;
    uint8_t photometerStatus;
    uint8_t whiteBalanceStatus;
    uint16_t frequency;
    uint8_t rest[28];  // the values of the channels' own report
  };
  static_assert(sizeof(sFlickerReport) == 0x2C);
  sFlickerReport report{};
  report.head.header.id = CISP_CMD_FLICKER_FREQ_SET;
  report.photometerStatus = 1;
  report.frequency = 50;
  EXPECT_EQ(Call(report), kCIspCmdStatusDone);
  EXPECT_TRUE(isp->product->commands.empty()) << "no stream has started";

  sCIspCmdStart start{};
  start.header.id = CISP_CMD_START;
  start.word = 0b101 << 4 | 1;  // channels 0 and 2
  ASSERT_EQ(Call(start), kCIspCmdStatusDone);
  vrm::os::TaskDelay(10);
  isp->product->commands.clear();
  report.head.header.id = CISP_CMD_FLICKER_FREQ_SET;
  EXPECT_EQ(Call(report), kCIspCmdStatusDone);
  const std::vector<std::pair<uint32_t, uint32_t>> each = {
      {CISP_CMD_ORVAK_CH_AE_FLICKER_FREQ_SET, 0}, {CISP_CMD_ORVAK_CH_AE_FLICKER_FREQ_SET, 2}};
  EXPECT_EQ(isp->product->commands, each);
  EXPECT_EQ(report.frequency, 50);  // the payload goes on as the host wrote it

  // A stream that refuses the report fails the command; the others still get it.
  isp->product->commands.clear();
  isp->product->commandResults[CISP_CMD_ORVAK_CH_AE_FLICKER_FREQ_SET] = -1;
  report.head.header.id = CISP_CMD_FLICKER_FREQ_SET;
  EXPECT_EQ(Call(report), kCIspCmdStatusFailed);
  EXPECT_EQ(isp->product->commands, each);

  sCIspCmdStart stop{};
  stop.header.id = CISP_CMD_STOP;
  stop.word = 0b101 << 4 | 1;
  EXPECT_EQ(Call(stop), kCIspCmdStatusDone);
  vrm::os::TaskDelay(10);
}

}  // namespace
}  // namespace irisk::testing
