// The generation-12 image flow with an algorithm control in its graph: what the flow asks of it
// as a channel stops, and the sizes of the shared buffers that only it knows.
#include <gtest/gtest.h>

#include "base/native/bus.h"
#include "irisk/algo/tests/algo_control_rig.h"
#include "irisk/flow/CImageFlowWexa.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk::testing {
namespace {

constexpr uint64_t kChannels = 6;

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

/// Notes whether face detection was suspended when the flow stopped one of its channels.
class CStopWatchingAlgoControl : public CTestAlgoControl {
 public:
  CStopWatchingAlgoControl() : CTestAlgoControl(kChannels, 4) {}
  int ChannelStop(uint64_t channel, int timeout) override {
    suspendedAtStop = FdSuspended();
    return CTestAlgoControl::ChannelStop(channel, timeout);
  }
  int suspendedAtStop = -1;
};

class CFlowWithAlgoControl : public CImageFlowWexa {
 public:
  using CImageFlowWexa::CImageFlowWexa;
  void AlgoControlSet(CAlgoControl* algo) { hAlgoCtrl = algo; }
};

class FlowWithAlgorithmControl : public ::testing::Test {
 protected:
  void SetUp() override {
    algo_.Start();
    flow_ = new CFlowWithAlgoControl("Flow", nullptr, 45, nullptr, kChannels);
    flow_->Setup();
    flow_->ChannelSetup(0, 4);
  }
  void TearDown() override {
    flow_->AlgoControlSet(nullptr);
    flow_->Unbind(0);
    flow_->ChannelTearDown(0);
    flow_->TearDown();
    delete flow_;
  }

  vrm::CNativeRig rig_{{.channels = true}};
  CGeneration12Bus chip_;
  CStopWatchingAlgoControl algo_;
  CFlowWithAlgoControl* flow_ = nullptr;
};

// Face detection is suspended for the length of a channel's stop, algorithm control's own stop
// within it, and resumed at its end.
TEST_F(FlowWithAlgorithmControl, FaceDetectionIsSuspendedWhileAChannelStops) {
  flow_->AlgoControlSet(&algo_);
  flow_->ChannelStart(0, kStreamingDma);
  flow_->ChannelStop(0);
  EXPECT_EQ(algo_.suspendedAtStop, 1);
  EXPECT_EQ(algo_.FdSuspended(), 0);
}

// The noise reduction's scales and the colour back end's tiles take their sizes from algorithm
// control; without it they are refused.
TEST_F(FlowWithAlgorithmControl, SharedScalesAndTilesAreSizedByAlgorithmControl) {
  EXPECT_EQ(flow_->RequestMBNRBuffers(0, 0, 0), -1);
  EXPECT_EQ(flow_->RequestClrBeTileBuffers(0, 1920, 1080, 0, 2), -1);
  flow_->AlgoControlSet(&algo_);
  EXPECT_EQ(flow_->RequestMBNRBuffers(0, 0, 0), 0);
  EXPECT_EQ(flow_->RequestClrBeTileBuffers(0, 1920, 1080, 0, 2), 0);
  EXPECT_EQ(flow_->ReleaseMBNRBuffers(), 0);
  EXPECT_EQ(flow_->ReleaseClrBeTileBuffers(), 0);
}

// The channel's statistics go to the slot that the resource manager gives it (slot 0 without
// one), and the other slots are switched off.
TEST_F(FlowWithAlgorithmControl, StatisticsTakeTheirSlotAndLeaveTheOthersOff) {
  flow_->AlgoControlSet(&algo_);
  algo_.Descriptor(0, [](sAlgoControlChDescr& d) {
    d.statCfg[0].statEnable = 1;
    d.statCfg[1].statEnable = 1;
  });
  ASSERT_EQ(flow_->StatAlgoControlEnable(0, false), 0);
  EXPECT_EQ(algo_.DescriptorGet(0)->statCfg[0].statEnable, 0);
  EXPECT_EQ(algo_.DescriptorGet(0)->statCfg[1].statEnable, 0);
}

}  // namespace
}  // namespace irisk::testing
