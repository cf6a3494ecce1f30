// The whole generation-12 controller made natively on a board, with the recording flow and the
// probe capture filter in place of the image flow's own, for the tests of a channel's life.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "irisk/controller/gen12/CDSControllerWexa.h"
#include "irisk/controller/tests/base_commands_fixture.h"
#include "irisk/controller/tests/product_controller_fixture.h"
#include "irisk/controller/tests/product_registers.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "vrm/fsm/CFSM.h"

namespace irisk::testing {

/// The generation-12 controller with the members that the tests set or read in the open.
class CLifecycleController : public CDSControllerWexa {
 public:
  using CDSControllerWexa::activeChCnt;
  using CDSControllerWexa::activeChMask;
  using CDSControllerWexa::algoControl;
  using CDSControllerWexa::bMultiCamSession;
  using CDSControllerWexa::bMultiCamSyncActive;
  using CDSControllerWexa::CDSControllerWexa;
  using CDSControllerWexa::generalProcessSessions;
  using CDSControllerWexa::imageFlow;
  using CDSControllerWexa::multiCamSessionState;
  using CDSControllerWexa::pdaf;
  using CDSControllerWexa::previewFrameRate;
  using CDSControllerWexa::property8Value;
  using CDSControllerWexa::slotChannel;
  using CDSControllerWexa::syncGroupMask;
  using CDSControllerWexa::syncGroupOfChannel;
  using CDSControllerWexa::timeMachine;
  int State() const { return vrm::CFSM::Get(fsmDSC); }
};

class ChannelLifecycle : public ::testing::Test {
 protected:
  static constexpr uint64_t kChannels = 6;
  static constexpr uint32_t kBoard = 16;

  ChannelLifecycle() {
    board_testing::CBootInfo::Set(kBoard, {{13, board_testing::kNoOptics}});
    registers.At(0x2'2B80'0000) = 11u << 16;  // a generation-12 chip
    controller =
        new CLifecycleController("MSC", nullptr, 45, false, &manager, kChannels, false, false);
    flow.capture = &capture;
    // The recording flow stands where the controller's own flow was; that one comes back for
    // the controller's destruction.
    ownFlow = std::exchange(controller->imageFlow, &flow);
    capture.hw.hw1 = 1;
    capture.configuration.rawWidth = 640;
    capture.configuration.rawHeight = 480;
    capture.configuration.outputWidth = 640;
    capture.configuration.outputHeight = 480;
    capture.configuration.maxFrameRate = 30 << 8;
    vrm::CNativeRig::LogTake();
  }
  ~ChannelLifecycle() override {
    for (uint32_t c = 0; c < kChannels; ++c) {
      if (Info(c)->pipeReprocess != nullptr) {
        controller->ChannelTearDown(c);
      }
      Info(c)->icFilter = nullptr;
    }
    controller->imageFlow = ownFlow;
    delete controller;
  }

  sDSCChannelInfo* Info(uint32_t channel) { return controller->ChannelInfoGet(channel); }

  struct sAnswer {
    int result;
    uint32_t status;
  };
  /// The command as the command controller hands it to the generation's layers: the message's
  /// length, and the host's room for the reply, which is as long unless given.
  sAnswer Run(sMessage& message, uint32_t length = sMessage::kRoom) {
    return Run(message, length, length);
  }
  sAnswer Run(sMessage& message, uint32_t length, uint32_t room) {
    uint32_t status = 0;
    const int result = controller->ChannelCommand(message.Header(), length, &room, &status, false);
    return {result, status};
  }
  /// Sets up the channel and selects a configuration, as the host's set-up and 0x0107 do.
  void Configure(uint32_t channel, uint32_t config = 1) {
    ASSERT_EQ(controller->ChannelSetup(channel), 0);
    Info(channel)->property1Value = 0x12;  // the flow type that the host asks for: 2
    controller->ChannelReset(channel, static_cast<int>(config));
  }
  /// The number of times the flow was asked exactly this.
  long Asked(const std::string& call) const {
    return std::count(flow.calls.begin(), flow.calls.end(), call);
  }
  /// Whether the flow was asked these, in this order (others may lie between).
  bool AskedInOrder(const std::vector<std::string>& expected) const {
    auto at = flow.calls.begin();
    for (const std::string& call : expected) {
      at = std::find(at, flow.calls.end(), call);
      if (at == flow.calls.end()) {
        return false;
      }
      ++at;
    }
    return true;
  }
  /// The capture filter's streaming modes, as (channel, mode), in order.
  std::vector<std::pair<uint64_t, uint32_t>> Modes() const {
    std::vector<std::pair<uint64_t, uint32_t>> modes;
    for (const sCaptureCall& call : capture.calls) {
      if (call.type == ic_cmd::StreamingModeSet::code) {
        modes.emplace_back(
            call.channel,
            ArgumentsOf<ic_cmd::StreamingModeSet>(const_cast<uint8_t*>(call.record.data())).value);
      }
    }
    return modes;
  }
  static void MachinePath() { CSystemConfigurator::instance->PropertySet(2, 0); }

  vrm::CNativeRig rig{{.channels = true}};
  CRegisterFile registers;
  vrm::CHostEnd h2t{"BUF_H2T"};
  vrm::CHostEnd t2h{"BUF_T2H"};
  vrm::CBufferPoolDynamicManagerSynch manager{"PoolMan",
                                              nullptr,
                                              kPriority - 16,
                                              Manager("BUF_H2T"),
                                              Index("BUF_H2T"),
                                              Manager("BUF_T2H"),
                                              Index("BUF_T2H"),
                                              kPoolKinds* kChannels,
                                              false};
  CProbeFlow flow;
  CProbeCapture capture{kChannels};
  CLifecycleController* controller = nullptr;
  CImageFlow* ownFlow = nullptr;
};

}  // namespace irisk::testing
