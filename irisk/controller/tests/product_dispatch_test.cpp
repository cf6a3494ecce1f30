// The product controller's common layer behind the real command controller: the host's commands
// arrive on "IO", run through the state machines, and are answered in place.

#include <gtest/gtest.h>

#include <memory>

#include "irisk/abi/command_names.h"
#include "irisk/abi/global_commands.h"
#include "irisk/controller/CDualStreamControllerBase.h"
#include "irisk/controller/tests/product_controller_fixture.h"
#include "sim/native/native_machine.h"

namespace irisk::testing {
namespace {

/// The command controller with the test's product controller in place of the generation's.
class CTestDualStream : public CDualStreamControllerBase {
 public:
  CTestDualStream(CProbeFlow* flow, CProbeCapture* capture)
      : CDualStreamControllerBase("ISP", nullptr, 56, Manager("IO"), Index("IO"), Manager("IO_T2H"),
                                  Index("IO_T2H"), Manager("BUF_H2T"), Index("BUF_H2T"),
                                  Manager("BUF_T2H"), Index("BUF_T2H"), false, false, 6, false),
        flow_(flow),
        capture_(capture) {
    Setup();
  }
  ~CTestDualStream() override { TearDown(); }

  const char* CmdStringGet(uint32_t id) const override { return GetString_eCIspCmdID(id); }

  CProbeController* product = nullptr;

 protected:
  CDSControllerBase* ControllerCreate(const char*, int, vrm::CBufferPoolDynamicManagerSynch* pools,
                                      bool, uint64_t streams) override {
    product = new CProbeController(pools, streams);
    product->CommonInitialization();
    product->imageFlow = flow_;
    for (uint32_t c = 0; c < streams; ++c) {
      product->ChannelInfoGet(c)->icFilter = capture_;
    }
    return product;
  }
  void ControllerDelete(CDSControllerBase* controller) override {
    for (uint32_t c = 0; product != nullptr && c < product->ChannelCount(); ++c) {
      sDSCChannelInfo* info = product->ChannelInfoGet(c);
      if (info->pipeReprocess != nullptr) {
        product->ChannelTearDownBase(info);
      }
      info->icFilter = nullptr;
    }
    delete controller;
    product = nullptr;
  }

 private:
  CProbeFlow* flow_;
  CProbeCapture* capture_;
};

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

}  // namespace
}  // namespace irisk::testing
