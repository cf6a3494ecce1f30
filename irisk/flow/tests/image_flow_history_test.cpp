// The generation-12 flow's starts, stops, streaming modes and resets as the frame history sees
// them: a history that notes each command it runs sits where the flow keeps its own.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/native/bus.h"
#include "irisk/flow/CImageFlowWexa.h"
#include "irisk/flow/history/CTimeMachineTamb.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint64_t kChannels = 6;
constexpr int kPriority = 45;

/// Answers the ISP's identity register as a generation-12 chip does; every other access passes on.
class CGeneration12Bus : public base::port::Bus {
 public:
  CGeneration12Bus() : below_(base::port::AttachedBus()) { base::port::AttachBus(this); }
  ~CGeneration12Bus() { base::port::AttachBus(&below_); }

  uint64_t Load(uint64_t address, unsigned bytes) override {
    constexpr uint64_t kIdentityRegister = 0x2'2B80'0000;
    constexpr uint64_t kGenerationField = uint64_t{11} << 16;
    return address == kIdentityRegister ? kGenerationField : below_.Load(address, bytes);
  }
  void Store(uint64_t address, unsigned bytes, uint64_t value) override {
    below_.Store(address, bytes, value);
  }
  void* ToPointer(uint64_t address) override { return below_.ToPointer(address); }
  uint64_t ToAddress(const void* pointer) override { return below_.ToAddress(pointer); }

 private:
  base::port::Bus& below_;
};

/// The real frame history, which also notes, in order, each command that its task runs.
class CNotingHistory : public CTimeMachineTamb {
 public:
  CNotingHistory() : CTimeMachineTamb("FlowTimeMachine", nullptr, kPriority + 4, 16, 16) {}

  std::vector<std::string> Take() {
    const std::lock_guard<std::mutex> hold(lock_);
    return std::exchange(notes_, {});
  }

 protected:
  int CommandRun(uint32_t type, sCmdRecord* record) override {
    const uint32_t channel = record->channel & 0xFFFF;
    uint32_t value = 0;
    std::memcpy(&value, record->arguments, sizeof(value));
    switch (type) {
      case kTMCmdReset:
        Note("reset " + std::to_string(channel));
        break;
      case kTMCmdBankOpModeSet:
        Note("bank mode " + std::to_string(value) + " " + std::to_string(channel));
        break;
      case kTMCmdFlush:
        Note("flush " + std::to_string(channel));
        break;
      case kTMCmdFlushMasterSlave:
        Note("flush synchronised " + std::to_string(channel));
        break;
      case kTMCmdReleaseInternal:
        Note("release internal " + std::to_string(channel));
        break;
      default:
        Note("command " + std::to_string(type));
        break;
    }
    return CTimeMachineTamb::CommandRun(type, record);
  }
  void ChannelStarted(uint64_t channel) override {
    Note("start " + std::to_string(channel));
    CTimeMachineTamb::ChannelStarted(channel);
  }
  void ChannelStopped(uint64_t channel) override {
    Note("stop " + std::to_string(channel));
    CTimeMachineTamb::ChannelStopped(channel);
  }

 private:
  void Note(std::string note) {
    const std::lock_guard<std::mutex> hold(lock_);
    notes_.push_back(std::move(note));
  }
  std::mutex lock_;
  std::vector<std::string> notes_;
};

class CHistoryFlow : public CImageFlowWexa {
 public:
  using CImageFlowWexa::CImageFlowWexa;
  void HistoryInstall(vrm::CMultiFilter* history) { hTimeMachine = history; }
  vrm::CMultiFilter* HistoryTake() { return std::exchange(hTimeMachine, nullptr); }
};

class ImageFlowHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    flow_ = new CHistoryFlow("Flow", nullptr, kPriority, nullptr, kChannels);
    history_ = new CNotingHistory();
    flow_->HistoryInstall(history_);
    flow_->Setup();
    flow_->ChannelSetup(0, 4);
    vrm::CNativeRig::LogTake();
  }
  void TearDown() override {
    flow_->Unbind(0);
    flow_->ChannelTearDown(0);
    flow_->TearDown();
    delete flow_->HistoryTake();
    delete flow_;
  }

  vrm::CNativeRig rig_{{.channels = true}};
  CGeneration12Bus chip_;
  CHistoryFlow* flow_ = nullptr;
  CNotingHistory* history_ = nullptr;
};

using Notes = std::vector<std::string>;

// A stream's start starts the history's channel; its stop drops the frames kept for stills before
// the history's channel stops, and before the filters after it in a frame's path.
TEST_F(ImageFlowHistory, AStreamStartsAndStopsTheHistoryAndItsStopFlushesFirst) {
  flow_->ChannelStart(0, kStreamingDma);
  EXPECT_EQ(history_->Take(), (Notes{"start 0"}));
  flow_->ChannelStop(0);
  EXPECT_EQ(history_->Take(), (Notes{"flush 0", "stop 0"}));
  // A channel that is not streaming is not stopped again.
  flow_->ChannelStop(0);
  EXPECT_EQ(history_->Take(), Notes{});
}

// While a general process runs on the channel, the stream's stop leaves the history running and
// only flushes its kept and synchronised frames and its internal buffers.
TEST_F(ImageFlowHistory, AStopUnderAGeneralProcessFlushesTheHistoryAndKeepsItRunning) {
  ASSERT_EQ(flow_->GeneralProcessStart(0), 0);
  EXPECT_EQ(history_->Take(), (Notes{"start 0"}));
  flow_->ChannelStart(0, kStreamingDma);
  EXPECT_EQ(history_->Take(), Notes{});
  flow_->ChannelStop(0);
  EXPECT_EQ(history_->Take(), (Notes{"flush 0", "flush synchronised 0", "release internal 0"}));
  ASSERT_EQ(flow_->GeneralProcessStop(0), 0);
  EXPECT_EQ(history_->Take(), (Notes{"stop 0"}));
}

// Every streaming mode but 0 makes the history toggle its banks; mode 0 takes it back.
TEST_F(ImageFlowHistory, StreamingModesSetTheHistorysBankMode) {
  const struct {
    uint32_t mode;
    const char* note;
  } cases[] = {
      {2, "bank mode 1 0"}, {1, "bank mode 1 0"}, {3, "bank mode 1 0"}, {0, "bank mode 0 0"}};
  for (const auto& c : cases) {
    EXPECT_EQ(flow_->StreamingModeSet(0, eImageFlowStreamingMode{c.mode}, false, false), 0);
    EXPECT_EQ(history_->Take(), (Notes{c.note})) << "mode " << c.mode;
    EXPECT_EQ(history_->Descriptor(0).bankMode,
              c.mode != 0 ? kBankOpModeToggle : kBankOpModeSingle);
  }
}

TEST_F(ImageFlowHistory, AResetResetsTheChannelsHistory) {
  EXPECT_EQ(flow_->Reset(0), 0);
  EXPECT_EQ(history_->Take(), (Notes{"reset 0"}));
}

}  // namespace
}  // namespace irisk
