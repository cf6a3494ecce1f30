// The generation-12 flow's start, stop and buffer families over the framework's rig, with the
// real pools of its set-up and the host's memory behind them.
#include <gtest/gtest.h>

#include <string>

#include "base/native/bus.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/flow/CImageFlowWexa.h"
#include "irisk/flow/flow_buffer_layouts.h"
#include "irisk/flow/flow_run.h"
#include "vrm/bsp/heap.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/io/CMultiFilter.h"
#include "vrm/port/kernel.h"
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

/// A depth engine that takes longer to stop a channel than a stop waits.
class CSlowStopper : public vrm::CMultiFilter {
 public:
  static constexpr int kStopTicks = 3 * kChannelStopTicks;

  CSlowStopper()
      : CMultiFilter("SlowPDE", nullptr, kPriority, kChannels, kChannels, 1, 1, 1, 1, 1) {
    Spawn(2048);
  }
  ~CSlowStopper() override { CmdTaskDie(); }

 private:
  void ChannelStopped(uint64_t /*channel*/) override { vrm::os::TaskDelay(kStopTicks); }
};

/// Reads what the flow counts.
class CProbedFlow : public CImageFlowWexa {
 public:
  using CImageFlowWexa::CImageFlowWexa;
  uint64_t Started() const { return startedChannelCnt; }
  uint64_t CTFChannels() const { return ctfChannels; }
  vrm::CBufferPool* CTFPool(uint32_t channel) const {
    return PoolAt(channel, FILTER_VIDEOFLOW, VFLOWWEXA_BUFFER_POOL_CTF);
  }
  vrm::CBufferPool* Table(uint32_t channel, eImageFlowFilter filter, uint32_t index) const {
    return PoolAt(channel, filter, index);
  }
  void DepthEngineSet(vrm::CMultiFilter* filter) { hPDE = filter; }
  /// Gives the channel the split phase-detection pool of a camera that has such pixels.
  void SplitPdPoolGive(uint32_t channel) {
    const uint64_t sizes[1] = {0};
    const uint64_t alignments[1] = {rawAlignment};
    chDescr[channel].pool[FILTER_IC][CIC_POOL_SPLIT_PD_LOCAL] =
        new vrm::CBufferPoolDiscrete("SplitPDLocal", this, 8, 1, sizes, alignments);
  }
};

class ImageFlowRun : public ::testing::Test {
 protected:
  void SetUp() override {
    flow_ = new CProbedFlow("Flow", nullptr, kPriority, nullptr, kChannels);
    flow_->Setup();
    for (uint32_t channel : {0u, 1u, 4u}) {
      flow_->ChannelSetup(channel, 4);
    }
    vrm::CNativeRig::LogTake();
    blocksAfterSetUp_ = Outstanding();
  }
  void TearDown() override {
    // As the controller does: the binds that a start made go before the pipes they name.
    for (uint32_t channel : {0u, 1u, 4u}) {
      flow_->Unbind(channel);
      flow_->ChannelTearDown(channel);
    }
    flow_->TearDown();
    delete flow_;
  }

  static int Outstanding() {
    const std::string info = vrm::CNativeRig::InfoOf(*vrm::CSharedMemory::instance);
    const std::string key = "outstanding allocations = ";
    const size_t at = info.find(key);
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + key.size()));
  }
  int Added() const { return Outstanding() - blocksAfterSetUp_; }

  vrm::CNativeRig rig_{{.channels = true}};
  CGeneration12Bus chip_;
  CProbedFlow* flow_ = nullptr;
  int blocksAfterSetUp_ = 0;
};

// The first start of a channel asks for the pyramid at the default size, and the last stop gives
// it back; a stop of a channel that never started leaves it under the running one.
TEST_F(ImageFlowRun, StopOfANeverStartedChannelLeavesTheSharedPyramidToTheRunningOne) {
  flow_->ChannelStart(0, kStreamingDma);
  ASSERT_EQ(flow_->Descriptor(0)->channelStarted, 1);
  EXPECT_EQ(flow_->RequestAuxsclPYRBuffers(0, 0, 0, true, 4, 0, false), 0);
  EXPECT_EQ(Added(), 10);
  const vrm::CBufferPool* luma = flow_->CommonPool(kCommonAuxsclPyrY);
  EXPECT_EQ(luma->BufferInPoolGet(), 5u);
  EXPECT_EQ(flow_->AuxSclPYRYOutputStrideGet(0), 2176u);

  EXPECT_EQ(flow_->ChannelStop(1), 0);
  EXPECT_EQ(flow_->Started(), 1u);
  EXPECT_EQ(Added(), 10);
  EXPECT_EQ(luma->BufferInPoolGet(), 5u);

  // A second start of the running channel is not counted, so one stop ends it.
  flow_->ChannelStart(0, kStreamingDma);
  EXPECT_EQ(flow_->Started(), 1u);
  EXPECT_EQ(flow_->ChannelStop(0), 0);
  EXPECT_EQ(flow_->Started(), 0u);
  EXPECT_EQ(flow_->Descriptor(0)->channelStarted, 0);
  EXPECT_EQ(Added(), 0);
  EXPECT_EQ(luma->BufferInPoolGet(), 0u);
}

// Tearing down a stream that never started, while another streams, stops nothing and frees
// nothing that the running stream's filters and DMAs use.
TEST_F(ImageFlowRun, TearingDownAnIdleChannelLeavesTheRunningOnesBuffers) {
  flow_->ChannelStart(0, kStreamingDma);
  ASSERT_EQ(flow_->RequestAuxsclPYRBuffers(0, 0, 0, true, 4, 0, false), 0);
  ASSERT_EQ(flow_->RequestVHDRRegistrationBuffers(0, 1000, 500), 0);
  for (uint32_t channel : {0u, 1u}) {
    ASSERT_EQ(flow_->CTFBufferMalloc(channel, 4096, 256, true), 0);
  }
  EXPECT_EQ(Added(), 22);
  EXPECT_EQ(flow_->ChannelTearDown(1), 0);
  EXPECT_EQ(flow_->Started(), 1u);
  EXPECT_EQ(flow_->Descriptor(0)->channelStarted, 1);
  EXPECT_EQ(Added(), 22);
  EXPECT_EQ(flow_->CommonPool(kCommonAuxsclPyrY)->BufferInPoolGet(), 5u);
  EXPECT_NE(flow_->CTFPool(0), nullptr);
  flow_->ChannelStop(0);
  EXPECT_EQ(flow_->CTFBufferFree(0), 0);
  EXPECT_EQ(Added(), 0);
}

TEST_F(ImageFlowRun, StoppingOneOfTwoChannelsKeepsTheSharedBuffers) {
  flow_->ChannelStart(0, kStreamingDma);
  flow_->ChannelStart(1, kStreamingDma);
  ASSERT_EQ(flow_->RequestAuxsclPYRBuffers(0, 1000, 1001, true, 2, 0, true), 0);
  EXPECT_EQ(Added(), 14);  // 4 scale 0, 5 luma, 5 chroma
  flow_->ChannelStop(1);
  EXPECT_EQ(Added(), 14);
  flow_->ChannelStop(0);
  EXPECT_EQ(Added(), 0);
}

TEST_F(ImageFlowRun, PyramidOfNoLevelsOrTooManyIsRefusedWithoutMemory) {
  EXPECT_EQ(flow_->RequestAuxsclPYRBuffers(0, 1000, 1000, true, 0, 0, false), -1);
  EXPECT_EQ(flow_->RequestAuxsclPYRBuffers(0, 1000, 1000, true, 5, 0, false), -1);
  EXPECT_EQ(Added(), 0);
  // A flow that is not set up, or torn down, has no place for the shared pyramid.
  CProbedFlow bare("Bare", nullptr, kPriority, nullptr, kChannels);
  EXPECT_EQ(bare.RequestAuxsclPYRBuffers(0, 1000, 1000, true, 4, 0, false), -1);
  EXPECT_EQ(Added(), 0);
}

// A pyramid larger than the host's memory is refused softly: the error names the family, the
// size and the buffer, and the channel goes on without it.
TEST_F(ImageFlowRun, RefusedPyramidIsLoggedAndTheChannelStartsWithoutIt) {
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(flow_->RequestAuxsclPYRBuffers(0, 40000, 40000, false, 1, 0, false), -1);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Shared Malloc failed for AuxsclPyrY buf: mallocSize="),
            std::string::npos);
  EXPECT_EQ(Added(), 0);
  EXPECT_EQ(flow_->CommonPool(kCommonAuxsclPyrY)->BufferInPoolGet(), 0u);
  flow_->ChannelStart(0, kStreamingDma);
  EXPECT_EQ(flow_->Descriptor(0)->channelStarted, 1);
  flow_->ChannelStop(0);
}

TEST_F(ImageFlowRun, RegistrationBuffersGrowAndGoWithTheChannelsStop) {
  flow_->ChannelStart(0, kStreamingDma);
  ASSERT_EQ(flow_->RequestVHDRRegistrationBuffers(0, 1000, 500), 0);
  EXPECT_EQ(Added(), 8);
  EXPECT_EQ(flow_->RequestVHDRRegistrationBuffers(0, 1000, 500), 0);
  EXPECT_EQ(Added(), 8);
  ASSERT_EQ(flow_->RequestVHDRRegistrationBuffers(0, 2000, 500), 0);
  EXPECT_EQ(Added(), 8);
  flow_->ChannelStop(0);
  EXPECT_EQ(Added(), 0);
}

// Three channels share the references: the first two bring two each, the third none; they go
// when the last user frees them.
TEST_F(ImageFlowRun, SharedReferencesComeWithTheFirstTwoChannelsAndGoWithTheLast) {
  for (uint32_t channel : {0u, 1u, 4u}) {
    ASSERT_EQ(flow_->CTFBufferMalloc(channel, 4096, 256, true), 0);
  }
  EXPECT_EQ(Added(), 4);
  EXPECT_EQ(flow_->CTFPool(4), flow_->CTFPool(0));
  EXPECT_EQ(flow_->CTFBufferMalloc(1, 8192, 256, true), -1);  // larger than the shared ones
  EXPECT_EQ(Added(), 4);
  EXPECT_EQ(flow_->CTFBufferFree(0), 0);
  EXPECT_EQ(flow_->CTFBufferFree(1), 0);
  EXPECT_EQ(Added(), 4);
  EXPECT_EQ(flow_->CTFPool(0), nullptr);
  EXPECT_EQ(flow_->CTFBufferFree(4), 0);
  EXPECT_EQ(Added(), 0);
  EXPECT_EQ(flow_->CTFChannels(), 0u);
}

// One channel on the shared references and another on its own, asked for in either order: each
// free gives back what that channel holds, whatever the other asked for last.
TEST_F(ImageFlowRun, SharedAndOwnReferencesAreEachFreedAsWhatTheyAre) {
  for (const bool sharedFirst : {true, false}) {
    SCOPED_TRACE(sharedFirst);
    for (const bool shared : {sharedFirst, !sharedFirst}) {
      ASSERT_EQ(flow_->CTFBufferMalloc(shared ? 0 : 1, 4096, 256, shared), 0);
    }
    EXPECT_EQ(Added(), 4);
    ASSERT_NE(flow_->CTFPool(0), nullptr);
    ASSERT_NE(flow_->CTFPool(1), nullptr);
    EXPECT_NE(flow_->CTFPool(0), flow_->CTFPool(1));
    // The channel that did not ask last goes first.
    const uint32_t first = sharedFirst ? 0 : 1;
    EXPECT_EQ(flow_->CTFBufferFree(first), 0);
    EXPECT_EQ(Added(), 2);
    EXPECT_EQ(flow_->CTFPool(first), nullptr);
    ASSERT_NE(flow_->CTFPool(1 - first), nullptr);
    EXPECT_EQ(flow_->CTFBufferFree(1 - first), 0);
    EXPECT_EQ(Added(), 0);
    EXPECT_EQ(flow_->CTFPool(1 - first), nullptr);
    EXPECT_EQ(flow_->CTFChannels(), 0u);
  }
}

// A reference that the video flow still holds keeps its memory: the free fails after a bounded
// wait and succeeds once the buffer is back.
TEST_F(ImageFlowRun, OwnReferencesStayWhileOneIsOut) {
  ASSERT_EQ(flow_->CTFBufferMalloc(0, 4096, 256, false), 0);
  EXPECT_EQ(Added(), 2);
  vrm::CBufferPool* pool = flow_->CTFPool(0);
  ASSERT_NE(pool, nullptr);
  vrm::CBuffer* held = pool->Get(0);
  ASSERT_NE(held, nullptr);
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(flow_->CTFBufferFree(0), -1);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("CTF buffers still out"), std::string::npos);
  EXPECT_EQ(Added(), 2);
  EXPECT_EQ(flow_->CTFPool(0), pool);
  held->Release();
  EXPECT_EQ(flow_->CTFBufferFree(0), 0);
  EXPECT_EQ(Added(), 0);
  EXPECT_EQ(flow_->CTFPool(0), nullptr);
}

// A frame of no size asks the host for nothing it can give: the request fails and leaves nothing
// behind, and a later one of a real size is served.
TEST_F(ImageFlowRun, AReferenceTheHostCannotGiveFailsTheRequestAndLeavesNothing) {
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared);
    vrm::CNativeRig::LogTake();
    EXPECT_EQ(flow_->CTFBufferMalloc(0, 0, 256, shared), -1);
    EXPECT_NE(vrm::CNativeRig::LogTake().find("no CTF reference"), std::string::npos);
    EXPECT_EQ(Added(), 0);
    EXPECT_EQ(flow_->CTFPool(0), nullptr);
    EXPECT_EQ(flow_->CTFChannels(), 0u);
    ASSERT_EQ(flow_->CTFBufferMalloc(0, 4096, 256, shared), 0);
    EXPECT_EQ(Added(), 2);
    ASSERT_EQ(flow_->CTFBufferFree(0), 0);
    EXPECT_EQ(Added(), 0);
  }
}

TEST_F(ImageFlowRun, TwentyStartStopCyclesLeaveTheHostsBlocksAndTheHeapAsTheyWere) {
  flow_->ChannelStart(0, kStreamingDma);
  flow_->RequestAuxsclPYRBuffers(0, 0, 0, true, 4, 0, false);
  flow_->RequestVHDRRegistrationBuffers(0, 1000, 500);
  flow_->ChannelStop(0);
  const size_t heap = vrm::vrmHeapfree();
  for (int cycle = 0; cycle < 20; ++cycle) {
    flow_->ChannelStart(0, kStreamingDma);
    ASSERT_EQ(flow_->RequestAuxsclPYRBuffers(0, 0, 0, true, 4, 0, false), 0);
    ASSERT_EQ(flow_->RequestVHDRRegistrationBuffers(0, 1000, 500), 0);
    ASSERT_EQ(flow_->CTFBufferMalloc(0, 4096, 256, false), 0);
    ASSERT_EQ(flow_->CTFBufferFree(0), 0);
    flow_->ChannelStop(0);
    ASSERT_EQ(Added(), 0) << cycle;
  }
  EXPECT_EQ(vrm::vrmHeapfree(), heap);
}

// Raw buffers of the host's size that the host cannot give fail the request instead of stopping
// the firmware; the pool keeps what it had.
TEST_F(ImageFlowRun, LocalRawTheHostCannotGiveFailsTheRequest) {
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(
      flow_->ImageCaptureLocalRawOutEnable(0, 0xFFFFFF00, 0xFFFF, 0xFFFF, 4, false, false, false),
      -1);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("no raw buffer of"), std::string::npos);
  EXPECT_EQ(Added(), 0);
  ASSERT_EQ(flow_->ImageCaptureLocalRawOutEnable(0, 5056, 4032, 8, 4, false, false, false), 0);
  EXPECT_EQ(Added(), 4);
}

TEST_F(ImageFlowRun, LocalRawIsClampedToItsPoolAndTheDisableFreesIt) {
  vrm::CNativeRig::LogTake();
  ASSERT_EQ(flow_->ImageCaptureLocalRawOutEnable(0, 5056, 4032, 16, 40, false, false, false), 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("40 raw buffers asked, 29 held at most"),
            std::string::npos);
  EXPECT_EQ(Added(), 29);
  // A smaller request reuses the buffers; a larger one regrows them.
  ASSERT_EQ(flow_->ImageCaptureLocalRawOutEnable(0, 5056, 4032, 8, 29, false, false, false), 0);
  EXPECT_EQ(Added(), 29);
  ASSERT_EQ(flow_->ImageCaptureLocalRawOutEnable(0, 5056, 4032, 32, 29, false, false, false), 0);
  EXPECT_EQ(Added(), 29);
  EXPECT_EQ(flow_->ImageCaptureLocalRawOutDisable(0), 0);
  EXPECT_EQ(Added(), 0);
}

// The common sets are shared by the cameras of a group: a request must fit what they hold, and
// they stay while another of their channels streams.
TEST_F(ImageFlowRun, CommonLocalRawStaysWhileAnotherOfItsChannelsStreams) {
  for (uint32_t channel : {0u, 1u}) {
    flow_->LocalRawPoolSelect(channel, RAW_POOL_COMMON_DUAL_PRIME);
  }
  ASSERT_EQ(flow_->ImageCaptureLocalRawOutEnable(0, 5056, 4032, 16, 6, false, false, false), 0);
  EXPECT_EQ(Added(), 6);
  EXPECT_EQ(flow_->ImageCaptureLocalRawOutEnable(1, 5056, 4032, 16, 6, false, false, false), 0);
  EXPECT_EQ(flow_->ImageCaptureLocalRawOutEnable(1, 5056, 4032, 64, 6, false, false, false), -1);
  EXPECT_EQ(Added(), 6);
  flow_->ChannelStart(1, kStreamingDma);
  EXPECT_EQ(flow_->ImageCaptureLocalRawOutDisable(0), 0);
  EXPECT_EQ(Added(), 6);
  flow_->ChannelStop(1);
  EXPECT_EQ(flow_->ImageCaptureLocalRawOutDisable(0), 0);
  EXPECT_EQ(Added(), 0);
}

// The placeholder sensor has no split phase-detection data, so its channel has no pool for it.
TEST_F(ImageFlowRun, SplitPhaseDetectionNeedsPacketsAndItsPool) {
  EXPECT_EQ(flow_->AllocateBufForSplitPD(0, 1000, 0, 3), -1);
  EXPECT_EQ(flow_->AllocateBufForSplitPD(0, 1000, 300, 3), -1);
  EXPECT_EQ(Added(), 0);
}

// The disable of raw output gives back every split phase-detection buffer, however many raw
// buffers there were, or none.
TEST_F(ImageFlowRun, RawOutputsDisableFreesEverySplitPhaseDetectionBuffer) {
  flow_->SplitPdPoolGive(0);
  for (uint32_t raw : {0u, 2u, 6u}) {
    if (raw != 0) {
      ASSERT_EQ(flow_->ImageCaptureLocalRawOutEnable(0, 512, 256, 4, raw, false, false, false), 0);
    }
    ASSERT_EQ(flow_->AllocateBufForSplitPD(0, 1000, 300, 4), 0);
    EXPECT_EQ(Added(), static_cast<int>(raw) + 4) << raw;
    EXPECT_EQ(flow_->ImageCaptureLocalRawOutDisable(0), 0);
    EXPECT_EQ(Added(), 0) << raw;
  }
}

TEST_F(ImageFlowRun, ThumbnailsAndHueMapsTakeTheCountAndAtLeastEightMaps) {
  flow_->ThumbnailBufCountSet(0, 5);
  ASSERT_EQ(flow_->AllocateBufForSifr(0, 100, 50), 0);
  EXPECT_EQ(Added(), 2);  // one block each
  EXPECT_EQ(flow_->Table(0, FILTER_IC, CIC_POOL_FEP_THUMB)->BufferInPoolGet(), 5u);
  EXPECT_EQ(flow_->Table(0, FILTER_TIMEMACHINE, CTIMEMACHINE_POOL_HUEMAP)->BufferInPoolGet(), 8u);
  flow_->ThumbnailBufCountSet(0, 12);
  ASSERT_EQ(flow_->AllocateBufForSifr(0, 100, 50), 0);
  EXPECT_EQ(Added(), 2);
  EXPECT_EQ(flow_->Table(0, FILTER_TIMEMACHINE, CTIMEMACHINE_POOL_HUEMAP)->BufferInPoolGet(), 12u);
  flow_->ChannelStart(0, kStreamingDma);
  flow_->ChannelStop(0);
  EXPECT_EQ(Added(), 0);
}

// Two channels that share the high-resolution blocks take them as the first laid them out: a
// larger picture does not fit, and the count is held to what the pools hold.
TEST_F(ImageFlowRun, SharedThumbnailsAreLaidOutOnceAndTheCountKeptToThePool) {
  for (uint32_t channel : {0u, 1u}) {
    flow_->EnableCommonHRBuffer(channel, true);
  }
  flow_->ThumbnailBufCountSet(0, 100);
  vrm::CNativeRig::LogTake();
  ASSERT_EQ(flow_->AllocateBufForSifr(0, 100, 50), 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("100 thumbnails asked, 87 held at most"),
            std::string::npos);
  EXPECT_EQ(flow_->CommonPool(kCommonFEPThumb)->BufferInPoolGet(), 87u);
  EXPECT_EQ(flow_->CommonPool(kCommonHueMap)->BufferInPoolGet(), 87u);
  EXPECT_EQ(Added(), 2);
  EXPECT_EQ(flow_->AllocateBufForSifr(1, 100, 50), 0);
  EXPECT_EQ(flow_->AllocateBufForSifr(1, 200, 50), -1);
  EXPECT_EQ(Added(), 2);
  flow_->ReleaseBufForSifr(0);
  EXPECT_EQ(Added(), 0);
}

// The flow's mode decides the capture filter's: mode 3 streams through the sensor interface's
// DMA whatever the start asks; otherwise a request for on-the-fly streaming adds the DMA.
TEST_F(ImageFlowRun, ChannelStartGivesTheCaptureFilterTheMappedMode) {
  struct Case {
    uint32_t flowMode;
    eStreamingMode requested;
    eStreamingMode expected;
  };
  const Case cases[] = {{3, kStreamingDma, kStreamingSifDma},
                        {1, kStreamingOtf, kStreamingDmaOtf},
                        {1, kStreamingRawInput5, kStreamingRawInput5}};
  CICBase* capture = flow_->ICGet(0);
  ASSERT_NE(capture, nullptr);
  for (const Case& c : cases) {
    flow_->StreamingModeSet(0, eImageFlowStreamingMode{c.flowMode}, false, true);
    EXPECT_EQ(flow_->Descriptor(0)->streamingFlag, 1);
    flow_->ChannelStart(0, c.requested);
    eStreamingMode mode{};
    ASSERT_EQ(capture->StreamingModeGet(0, &mode, true), 0);
    EXPECT_EQ(mode, c.expected) << c.flowMode << " " << int{c.requested};
    flow_->ChannelStop(0);
  }
}

// A filter that does not acknowledge its channel's stop in time is reported, and the stop goes on
// to the filters after it and the channel's buffers.
TEST_F(ImageFlowRun, AStopThatAFilterDoesNotAcknowledgeGoesOn) {
  CSlowStopper depth;
  depth.Start();
  flow_->DepthEngineSet(&depth);
  flow_->ChannelStart(0, kStreamingDma);
  ASSERT_EQ(flow_->RequestVHDRRegistrationBuffers(0, 1000, 500), 0);
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(flow_->ChannelStop(0), 0);
  const std::string log = vrm::CNativeRig::LogTake();
  const size_t warning = log.find("SlowPDE [ch 0]: ChannelStop timed out!");
  EXPECT_NE(warning, std::string::npos) << log;
  EXPECT_NE(log.find("[Flow]CImageFlow channel 0 stop done!", warning), std::string::npos);
  EXPECT_EQ(Added(), 0);
  flow_->DepthEngineSet(nullptr);
  vrm::os::TaskDelay(CSlowStopper::kStopTicks);
}

// The timed steps print in the order of the start and the stop, the capture filter last to start
// and first to stop.
TEST_F(ImageFlowRun, ChannelStartAndStopRunTheirStepsInOrder) {
  ASSERT_EQ(flow_->Start(), 0);
  vrm::CNativeRig::LogTake();
  flow_->ChannelStart(0, kStreamingDma);
  const std::string start = vrm::CNativeRig::LogTake();
  flow_->ChannelStop(0);
  const std::string stop = vrm::CNativeRig::LogTake();
  ASSERT_EQ(flow_->Stop(), 0);
  size_t at = 0;
  for (const char* line :
       {"[Flow]Start VisionRes...", "[Flow]VisionRes start done! total", "[Flow]Start VideoFlow...",
        "[Flow]Start LSC...", "[Flow]Start IC...", "[Flow]IC start done! total",
        "[Flow]CImageFlow channel 0 start done!"}) {
    at = start.find(line, at);
    EXPECT_NE(at, std::string::npos) << line << "\n" << start;
  }
  at = 0;
  for (const char* line :
       {"[Flow]Stop IC...", "[Flow]IC Stop done! total", "[Flow]Stop hVisionRes...",
        "[Flow]Stop AlgoControl...", "[Flow]Stop VideoFlow...", "[Flow]Stop NccProc...",
        "[Flow]CImageFlow channel 0 stop done!"}) {
    at = stop.find(line, at);
    EXPECT_NE(at, std::string::npos) << line << "\n" << stop;
  }
  // A second stop has nothing left to do.
  flow_->ChannelStop(0);
  EXPECT_EQ(vrm::CNativeRig::LogTake().find("Stop IC"), std::string::npos);
}

}  // namespace
}  // namespace irisk
