// The generation-8 command layer behind the real command controller: each of its ids arrives on
// "IO", passes the controller's gates and the channel's machine, and is answered once, in place.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "irisk/abi/command_names.h"
#include "irisk/abi/global_commands.h"
#include "irisk/controller/CDualStreamControllerBase.h"
#include "irisk/controller/tests/base_commands_fixture.h"
#include "irisk/controller/tests/channel_lifecycle_fixture.h"
#include "irisk/controller/tests/host_commands.h"
#include "sim/native/native_machine.h"
#include "vrm/channel/CSharedMemory.h"

namespace irisk::testing {
namespace {

/// The command controller with the generation-12 controller, on the recording flow.
class CGen8DualStream : public CDualStreamControllerBase {
 public:
  CGen8DualStream(CProbeFlow* flow)
      : CDualStreamControllerBase("ISP", nullptr, 56, Manager("IO"), Index("IO"), Manager("IO_T2H"),
                                  Index("IO_T2H"), Manager("BUF_H2T"), Index("BUF_H2T"),
                                  Manager("BUF_T2H"), Index("BUF_T2H"), false, false, 6, false),
        flow_(flow) {
    Setup();
  }
  ~CGen8DualStream() override { TearDown(); }

  const char* CmdStringGet(uint32_t id) const override { return GetString_eCIspCmdID(id); }

  CLifecycleController* product = nullptr;

 protected:
  CDSControllerBase* ControllerCreate(const char*, int, vrm::CBufferPoolDynamicManagerSynch* pools,
                                      bool, uint64_t streams) override {
    product = new CLifecycleController("MSC", nullptr, 45, false, pools, streams, false, false);
    ownFlow_ = std::exchange(product->imageFlow, flow_);
    return product;
  }
  void ControllerDelete(CDSControllerBase* controller) override {
    for (uint32_t c = 0; product != nullptr && c < product->ChannelCount(); ++c) {
      if (product->ChannelInfoGet(c)->pipeReprocess != nullptr) {
        product->ChannelTearDown(c);
      }
      product->ChannelInfoGet(c)->icFilter = nullptr;
    }
    if (product != nullptr) {
      product->imageFlow = ownFlow_;
    }
    delete controller;
    product = nullptr;
  }

 private:
  CProbeFlow* flow_;
  CImageFlow* ownFlow_ = nullptr;
};

/// The layers' tables, named for the test; never made.
struct sLayers : CDSControllerSule {
  using CDSControllerSule::NoEffectCmd;
};

class Generation8Dispatch : public ::testing::Test {
 protected:
  static constexpr uint32_t kRoom = sMessage::kRoom;

  Generation8Dispatch() {
    board_testing::CBootInfo::Set(16, {{13, board_testing::kNoOptics}});
    registers.At(0x2'2B80'0000) = 11u << 16;  // a generation-12 chip
    flow.capture = &capture;
    capture.hw.hw1 = 1;
    capture.configuration.rawWidth = 640;
    capture.configuration.rawHeight = 480;
    capture.configuration.outputWidth = 640;
    capture.configuration.outputHeight = 480;
    capture.configuration.maxFrameRate = 30 << 8;
    isp = std::make_unique<CGen8DualStream>(&flow);
    shared =
        static_cast<uint8_t*>(vrm::CSharedMemory::instance->Malloc(kRoom, base::FourCc("TEST")));
  }
  ~Generation8Dispatch() override {
    vrm::CSharedMemory::instance->Free(shared);
    isp.reset();
  }

  /// Starts channel 0; its machine sets it up after the answer.
  void Start() { StartChannels(io, shared, 0b1); }

  /// Sends the message and takes its answers; how many came.
  int Send(const sMessage& message, uint32_t length = kRoom, uint32_t room = kRoom) {
    return SendAndCount(io, shared, message, length, room);
  }
  uint16_t Status() const { return AnsweredStatus(shared); }

  sim::NativeMachine machine;
  vrm::CNativeRig rig{{.channels = true}};
  CRegisterFile registers;
  CChipIdentityBus chip;
  vrm::CHostEnd io{"IO"};
  CProbeFlow flow;
  CProbeCapture capture{6};
  std::unique_ptr<CGen8DualStream> isp;
  uint8_t* shared = nullptr;
};

TEST_F(Generation8Dispatch, EachIdOfTheLayerIsAnsweredOnce) {
  ASSERT_NE(isp->product, nullptr);
  Start();
  vrm::CNativeRig::LogTake();
  const auto& table = CDSControllerSule::SuleCommands();
  for (const auto& row : table.Rows()) {
    SCOPED_TRACE(GetString_eCIspCmdID(row.id));
    sMessage message(row.id, 0);
    EXPECT_EQ(Send(message), 1);
    const std::string log = vrm::CNativeRig::LogTake();
    EXPECT_EQ(log.find("UNKNOWN COMMAND"), std::string::npos) << log;
    if (row.handler == &sLayers::NoEffectCmd) {
      EXPECT_EQ(Status(), kCIspCmdStatusDone);
    }
    // Too short for its command, with no room beyond it: refused, status 1, nothing written.
    const uint32_t end = std::max(row.payloadEnd, row.replyEnd);
    if (end > 0x0C) {
      sMessage shorter(row.id, 0);
      std::memset(shorter.bytes + 0x0C, 0x5A, 0x40);
      EXPECT_EQ(Send(shorter, end - 1, end - 1), 1);
      EXPECT_EQ(Status(), kCIspCmdStatusFailed);
      EXPECT_EQ(std::memcmp(shared + 0x0C, shorter.bytes + 0x0C, 0x40), 0);
      vrm::CNativeRig::LogTake();
    }
  }
}

}  // namespace
}  // namespace irisk::testing
