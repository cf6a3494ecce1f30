// The generation-12 filter: its pipe, its interrupt selection, and its messages in frame order.

#include "irisk/abi/fe_stats_view.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "irisk/stats/CFEStatWexa.h"
#include "irisk/stats/tests/fe_stat_rig.h"

namespace irisk::testing_stats {
namespace {

/// Gives every channel the rig's driver, on pipe `pipe`.
class CTestResources : public CIspRTResourceManager {
 public:
  CTestResources(CFEStatsDrvWexa& driver, int32_t pipe)
      : CIspRTResourceManager("RTResources", nullptr), driver_(driver), pipe_(pipe) {}
  int32_t GetStatsIndex(uint32_t) override { return pipe_; }
  CFEStatsDrvWexa* GetStatsDrvHandle(uint32_t) override { return &driver_; }

 private:
  CFEStatsDrvWexa& driver_;
  int32_t pipe_;
};

class CTestWexa : public CFEStatWexa {
 public:
  using CFEStatWexa::CFEStatWexa;
  uint8_t* StatsOfCurrent() const { return current_->statsAddress; }
  uint32_t RoomOfCurrent() const { return current_->statsRoom; }
};

class FEStatWexa : public CStatsRig {
 protected:
  void Make(uint32_t channel) {
    harness_.reset();
    wexaHarness_.reset();
    wexa_.reset();
    wexa_ = std::make_unique<CTestWexa>("FEStatW", nullptr, 40, 16, channel);
    wexa_->ShowCmdSendWarnMsg(false);
    wexaHarness_ = std::make_unique<vrm::CFilterHarness>(*wexa_, 1, 7);
  }
  ~FEStatWexa() override {
    wexaHarness_.reset();
    wexa_.reset();
  }
  /// Window 0 as AE, AWB and AF window, over the middle of a 640 x 480 input.
  void WindowsSet() {
    const sBTRect rect{160, 120, 320, 240};
    ASSERT_EQ(wexa_->InputSizeConfig(640, 480), 0);
    HistogramsOff();
    ASSERT_EQ(wexa_->AEWindowSet(0, &rect, true), 0);
    ASSERT_EQ(wexa_->AEWindowEnable(0, true, true), 0);
    ASSERT_EQ(wexa_->AWBWindowSet(0, &rect, true), 0);
    ASSERT_EQ(wexa_->AWBWindowEnable(0, true, true), 0);
    ASSERT_EQ(wexa_->AFWindowSet(0, &rect, true), 0);
    ASSERT_EQ(wexa_->AFWindowEnable(0, true, true), 0);
  }
  /// The block's defaults measure a histogram, whose DMA bit would join the AE mask.
  void HistogramsOff() {
    for (const auto component : {kFEStatHistogram, kFEStatColorHistogram, kFEStatLumaRowSums}) {
      ASSERT_EQ(wexa_->ComponentEnable(component, false, true), 0);
    }
  }
  void StatsPool(unsigned count) {
    sCFEStatConfig config{};
    ASSERT_EQ(wexa_->ConfigGet(&config), 0);
    const uint64_t size[] = {config.bufferBytes};
    statsCount_ = count;
    statsPool_ =
        std::make_unique<vrm::CBufferPoolStatic>("FEStatsAll", nullptr, count, 1, size, kAlign);
    ASSERT_EQ(wexa_->BindBufferPool(0, statsPool_.get()), 0);
  }
  void FramePostTo(const sFrame& frame) {
    vrm::CBuffer* meta = metaPool_.Get(vrm::kNoWait);
    ASSERT_NE(meta, nullptr);
    std::memset(meta->Data(), 0, sizeof(sMetaData));
    meta->Data<sMetaData>()->statsGen12.awbEnable = 1;
    meta->Data<sMetaData>()->frameCount = ++frames_;
    vrm::CBuffer* list[] = {nullptr, meta};
    sCaptureRequest request{.frameNumber = frames_,
                            .width = static_cast<uint16_t>(frame.width),
                            .height = static_cast<uint16_t>(frame.height)};
    ASSERT_EQ(wexaHarness_->Post(0, vrm::vrmMsg::Buffers(list, &request, sizeof request)), 0);
    meta->Release();
  }
  /// The frame number of the next message on `output`, whose buffers it releases.
  uint32_t TakeFrame(unsigned output) {
    const vrm::vrmMsg message = wexaHarness_->Take(output);
    for (vrm::CBuffer* buffer : message.BufferList()) {
      if (buffer != nullptr) {
        buffer->Release();
      }
    }
    sCaptureRequest request;
    std::memcpy(&request, message.buffers.payload, sizeof request);
    return request.frameNumber;
  }
  /// The interrupts of one frame of window 0 on pipe 0, in the block's order.
  void Interrupts() {
    CFEStatWexa::ISRStatIRQ(wexa_.get(), 0x10000 | 1, eHemrikInterruptSource{37});
    CFEStatWexa::ISRStatDMAIRQ(wexa_.get(), 0x40000000, eHemrikInterruptSource{35});
    CFEStatWexa::ISRPipeIRQ(wexa_.get(), 1u << 13, eHemrikInterruptSource{56});
  }

  CTestResources resources_{driver_, 0};
  std::unique_ptr<CTestWexa> wexa_;
  std::unique_ptr<vrm::CFilterHarness> wexaHarness_;
};

TEST_F(FEStatWexa, ChannelsWithAFTilesMakeRoomForTheirTileArea) {
  for (const uint32_t channel : {0u, 1u, 2u}) {
    Make(channel);
    sCFEStatConfig config{};
    ASSERT_EQ(wexa_->ConfigGet(&config), 0);
    const _FE_3A_Stats_Wexa& h = wexa_->Header();
    EXPECT_EQ(config.alignment, 64u);
    EXPECT_EQ(config.bufferBytes % 64, 0u);
    EXPECT_EQ(config.bufferBytes, h.statsTotalSize);
    EXPECT_EQ(h.localHistBins, 64);
    if (channel < 2) {
      EXPECT_EQ(h.afTileStatsBytes, kAfTileStatsBytes) << channel;
      EXPECT_GE(config.bufferBytes, uint64_t{h.afTileStatsOffset} + kAfTileStatsBytes);
    } else {
      EXPECT_EQ(h.afTileColumns, 0);
      EXPECT_LT(config.bufferBytes, kAfTileStatsBytes) << channel;
    }
  }
}

// Each kind completes when every bit of its mask has come, and goes out on its own pin; the frames
// leave in the order they came, and each returns its buffers.
TEST_F(FEStatWexa, EachKindGoesOutInFrameOrderWhenItsBitsHaveCome) {
  Make(2);
  WindowsSet();
  StatsPool(3);
  for (int frame = 0; frame < 3; ++frame) {
    FramePostTo({});
    EXPECT_EQ(wexa_->ExpectedSet(), CFEStatQuil::kCollectedAE | CFEStatQuil::kCollectedAWB |
                                        CFEStatQuil::kCollectedAF | CFEStatQuil::kCollectedAll);
    EXPECT_EQ(wexa_->Mask(CFEStatWexa::kKindAE), uint64_t{0x40000000} << 32 | 0x10000);
    EXPECT_EQ(wexa_->Mask(CFEStatWexa::kKindAF), 1u);
    // Half the bits complete nothing.
    CFEStatWexa::ISRStatIRQ(wexa_.get(), 0x10000, eHemrikInterruptSource{37});
    EXPECT_EQ(wexa_->State(), CFEStatQuil::kStateCollecting);
    Interrupts();
    EXPECT_EQ(wexa_->State(), CFEStatQuil::kStateIdle);
  }
  for (const unsigned output : {0u, 1u, 2u}) {
    for (uint32_t frame = 1; frame <= 3; ++frame) {
      EXPECT_EQ(TakeFrame(output), frame) << output;
    }
  }
  EXPECT_TRUE(AllReturned());
}

// In two-bank mode the elements come packed in the buffer, and the collection moves each into its
// fixed slot, as the contract's reader finds them.
TEST_F(FEStatWexa, PackedElementsMoveToTheirSlots) {
  Make(2);
  ASSERT_EQ(wexa_->RegisterBankOpModeSet(1), 0);
  WindowsSet();
  StatsPool(2);
  FramePostTo({});
  EXPECT_EQ(wexa_->Mask(CFEStatWexa::kKindAE) >> 32, 0x40000000u | 0x8000000u);
  uint8_t* stats = wexa_->StatsOfCurrent();
  ASSERT_NE(stats, nullptr);
  const CFEStatsReader reader(stats, wexa_->RoomOfCurrent());
  const sFEStatsPlace packedAe = reader.PackedAeAwbPlace(0);
  const sFEStatsPlace packedAf = reader.PackedAfPlace(0, eAfElemPart{0});
  std::memset(stats + packedAe.offset, 0xA5, packedAe.bytes);
  std::memset(stats + packedAf.offset, 0x5A, packedAf.bytes);
  CFEStatWexa::ISRStatIRQ(wexa_.get(), 0x10000 | 1, eHemrikInterruptSource{37});
  CFEStatWexa::ISRStatDMAIRQ(wexa_.get(), 0x48000000, eHemrikInterruptSource{35});
  _AEAWB_Stat_Elem ae{};
  _AF_Stat_Elem_Wexa af{};
  ASSERT_TRUE(reader.AeAwbSlot(0, &ae));
  ASSERT_TRUE(reader.AfSlot(0, &af));
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&ae)[packedAe.bytes - 1], 0xA5);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&af)[0], 0x5A);
  CFEStatWexa::ISRPipeIRQ(wexa_.get(), 1u << 13, eHemrikInterruptSource{56});
  for (const unsigned output : {0u, 1u, 2u}) {
    EXPECT_EQ(TakeFrame(output), 1u);
  }
}

// Pipe 1 finishes on its own done bit; pipe 0's leaves it collecting.
TEST_F(FEStatWexa, EachPipeHasItsOwnDoneBit) {
  CTestResources pipe1(driver_, 1);
  Make(2);
  EXPECT_EQ(wexa_->PipeIndex(), 1u);
  StatsPool(1);
  ASSERT_EQ(wexa_->InputSizeConfig(640, 480), 0);
  HistogramsOff();
  FramePostTo({});
  // Whatever the block's default windows select: every status bit.
  CFEStatWexa::ISRStatIRQ(wexa_.get(), 0xFFFFFFFF, eHemrikInterruptSource{38});
  CFEStatWexa::ISRStatDMAIRQ(wexa_.get(), 0xFFFFFFFF, eHemrikInterruptSource{36});
  CFEStatWexa::ISRPipeIRQ(wexa_.get(), 1u << 13, eHemrikInterruptSource{58});
  EXPECT_EQ(wexa_->State(), CFEStatQuil::kStateCollecting);
  CFEStatWexa::ISRPipeIRQ(wexa_.get(), 1u << 14, eHemrikInterruptSource{58});
  EXPECT_EQ(wexa_->State(), CFEStatQuil::kStateIdle);
  for (const unsigned output : {0u, 1u, 2u}) {
    EXPECT_EQ(TakeFrame(output), 1u);
  }
}

}  // namespace
}  // namespace irisk::testing_stats
