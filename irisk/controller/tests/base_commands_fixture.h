// The base channel command layer on the framework rig: the generation-neutral controller with its
// own ChannelCommand, the probe capture filter behind the real proxy, and messages in memory that
// the host would own.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "irisk/bases/CSMBusController.h"
#include "irisk/controller/tests/product_controller_fixture.h"
#include "irisk/controller/tests/record_pointers.h"

namespace irisk::testing {

/// The probe controller, answering channel commands through the base layer itself.
class CBaseLayerController : public CProbeController {
 public:
  using CDSControllerBase::algoControl;
  using CDSControllerBase::BaseCommands;
  using CDSControllerBase::bMultiCamSession;
  using CDSControllerBase::bVerbosePrint;
  using CDSControllerBase::CommandIgnored;
  using CDSControllerBase::CommandUnavailable;
  using CDSControllerBase::lensControllers;
  using CProbeController::CProbeController;

  int ChannelCommand(sCIspCmdHeader* message, uint32_t length, uint32_t* replyRoom,
                     uint32_t* status, bool internal) override {
    return CDSControllerBase::ChannelCommand(message, length, replyRoom, status, internal);
  }

  /// The test's I2C controllers by bus number, in place of the configurator's.
  std::map<uint32_t, CSMBusController*> buses;
  CSMBusController* I2CBusGet(uint32_t bus) const override {
    const auto found = buses.find(bus);
    return found != buses.end() ? found->second : nullptr;
  }
};

/// A capture filter whose task can answer a getter through the pointers of its record before the
/// probe keeps the command.
class CScriptedCapture : public CProbeCapture {
 public:
  using CProbeCapture::CProbeCapture;
  /// Called with the command's code and its record; writes what the filter would.
  std::function<void(uint64_t type, uint8_t* record)> answer;

 protected:
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override {
    if (answer) {
      answer(type, static_cast<uint8_t*>(arguments));
    }
    return CProbeCapture::CmdProcessor(type, length, room, arguments);
  }
};

/// A command message as the host lays it out, with room for the largest reply.
struct sMessage {
  static constexpr uint32_t kRoom = 0x1200;

  alignas(8) uint8_t bytes[kRoom] = {};

  sMessage(uint32_t id, uint32_t channel) {
    auto* head = reinterpret_cast<sCIspCmdChHeader*>(bytes);
    head->header.id = static_cast<eCIspCmdID>(id);
    head->channel = channel;
  }
  template <typename T>
  void Put(uint32_t offset, T value) {
    std::memcpy(bytes + offset, &value, sizeof value);
  }
  template <typename T>
  T Get(uint32_t offset) const {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
  }
  sCIspCmdHeader* Header() { return reinterpret_cast<sCIspCmdHeader*>(bytes); }
};

class BaseCommands : public ::testing::Test {
 protected:
  static constexpr uint64_t kChannels = 6;

  BaseCommands() {
    controller.CommonInitialization();
    controller.imageFlow = &flow;
    vrm::CNativeRig::LogTake();
  }
  void CaptureAttach(uint32_t channel) {
    Info(channel)->icFilter = &capture;
    capture.calls.clear();
  }

  ~BaseCommands() override {
    for (uint32_t c = 0; c < kChannels; ++c) {
      Info(c)->icFilter = nullptr;
    }
    controller.imageFlow = nullptr;
  }

  sDSCChannelInfo* Info(uint32_t channel) { return controller.ChannelInfoGet(channel); }

  /// Runs the command through the layer; its result, with the status word in `status`.
  int Run(sMessage& message, uint32_t length = sMessage::kRoom, uint32_t room = sMessage::kRoom) {
    status = 0xFFFF;
    return controller.ChannelCommand(message.Header(), length, &room, &status, false);
  }

  vrm::CNativeRig rig{{.channels = true}};
  CChipIdentityBus chip;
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
  CBaseLayerController controller{&manager, kChannels};
  CScriptedCapture capture{kChannels};
  uint32_t status = 0;
};

}  // namespace irisk::testing
