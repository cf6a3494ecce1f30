// The generation-12 filter: its pipe, its interrupt selection, and its messages in frame order.

#include <functional>

#include "irisk/abi/fe_stats_view.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/sensor_tuning_records.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "irisk/services/CTuningParamService.h"
#include "irisk/stats/CFEStatWexa.h"
#include "irisk/stats/tests/fe_stat_rig.h"
#include "vrm/pools/CTaskPool.h"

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

/// A sensor's tuning as a test sets it: a focus record, a decimation and a gain cap.
class CTestTuning : public CSensorTuningParam {
 public:
  CTestTuning() : CSensorTuningParam("Tuning", nullptr) {}
  sAfStatsConfig* GetAfStatsConfig() override { return &record; }
  void StatDecimationGet(uint16_t, uint16_t, uint8_t* x, uint8_t* y, bool) override {
    *x = shift[0];
    *y = shift[1];
  }
  int MaxGainCap(int, uint32_t* out) override {
    *out = 0xFFFFFF;
    return 0;
  }
  sAfStatsConfig record{};
  uint8_t shift[2] = {};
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
  /// Posts a frame; `edit` may fill its metadata, and `host` is its host metadata buffer.
  void FramePostTo(const sFrame& frame, const std::function<void(sMetaData*)>& edit = {},
                   vrm::CBuffer* host = nullptr) {
    vrm::CBuffer* meta = metaPool_.Get(vrm::kNoWait);
    ASSERT_NE(meta, nullptr);
    std::memset(meta->Data(), 0, sizeof(sMetaData));
    meta->Data<sMetaData>()->statsGen12.awbEnable = 1;
    meta->Data<sMetaData>()->frameCount = ++frames_;
    if (edit) {
      edit(meta->Data<sMetaData>());
    }
    vrm::CBuffer* list[] = {nullptr, meta, host};
    sCaptureRequest request{.frameNumber = frames_,
                            .width = static_cast<uint16_t>(frame.width),
                            .height = static_cast<uint16_t>(frame.height),
                            .parity = frame.bank};
    ASSERT_EQ(wexaHarness_->Post(0, vrm::vrmMsg::Buffers(list, &request, sizeof request)), 0);
    meta->Release();
  }
  /// Completes the frame in flight, whatever it waits for, and drops its messages.
  void FrameComplete() {
    CFEStatWexa::ISRStatIRQ(wexa_.get(), 0xFFFFFFFF, eHemrikInterruptSource{37});
    CFEStatWexa::ISRStatDMAIRQ(wexa_.get(), 0xFFFFFFFF, eHemrikInterruptSource{35});
    CFEStatWexa::ISRPipeIRQ(wexa_.get(), 0xFFFFFFFF, eHemrikInterruptSource{56});
    for (unsigned output = 0; output < 7; ++output) {
      vrm::vrmMsg message;
      while (wexaHarness_->Out(output).Pend(&message, vrm::kNoWait) == 0) {
        for (vrm::CBuffer* buffer : message.BufferList()) {
          if (buffer != nullptr) {
            buffer->Release();
          }
        }
      }
    }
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

// Without a pipe from the resource manager the filter still runs: frames pass through and settings
// that need the block are refused.
TEST_F(FEStatWexa, WithoutAPipeFramesPassAndBlockSettingsAreRefused) {
  CIspRTResourceManager::instance = nullptr;
  Make(2);
  const sBTRect rect{0, 0, 64, 64};
  ASSERT_EQ(wexa_->Stop(), 0);
  EXPECT_EQ(wexa_->AEWindowSet(0, &rect, true), -1);
  EXPECT_EQ(wexa_->ModeSet(kStreamingDma, true), -1);  // no block: no command runs while stopped
  ASSERT_EQ(wexa_->Start(), 0);
  FramePostTo({});
  EXPECT_EQ(wexa_->State(), CFEStatQuil::kStateIdle);
  EXPECT_TRUE(AllReturned());
  CIspRTResourceManager::instance = &resources_;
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

// A frame with nowhere to put its statistics arms no DMA, so it waits for nothing.
TEST_F(FEStatWexa, AFrameWithoutAStatisticsBufferCompletesAtOnce) {
  Make(2);
  WindowsSet();
  FramePostTo({});  // no pool is bound
  EXPECT_EQ(wexa_->ExpectedSet(), 0u);
  EXPECT_EQ(wexa_->State(), CFEStatQuil::kStateIdle);
  EXPECT_TRUE(AllReturned());
}

// Thumbnails and the local histogram complete the LTM and HR kinds, which go to the LSC and HDR
// pins.
TEST_F(FEStatWexa, LocalStatisticsReachTheShadingAndHdrPins) {
  Make(2);
  WindowsSet();
  const sCFEStatThumbnailConfig thumbnail{.thumbnail = 0, .enable = 1};
  ASSERT_EQ(wexa_->ThumbnailConfigSet(&thumbnail, true), 0);
  StatsPool(1);
  FramePostTo({});
  EXPECT_EQ(wexa_->Mask(CFEStatWexa::kKindLTM), 0x800000u);
  EXPECT_NE(wexa_->ExpectedSet() & CFEStatQuil::kCollectedLTM, 0u);
  Interrupts();
  EXPECT_EQ(wexa_->State(), CFEStatQuil::kStateCollecting);  // the thumbnails have not come
  CFEStatWexa::ISRStatDMAIRQ(wexa_.get(), 0x800000, eHemrikInterruptSource{49});
  EXPECT_EQ(wexa_->State(), CFEStatQuil::kStateIdle);
  EXPECT_EQ(TakeFrame(CFEStatQuil::kOutputLSC), 1u);
  EXPECT_EQ(TakeFrame(CFEStatQuil::kOutputHDR), 1u);
  for (const unsigned output : {0u, 1u, 2u}) {
    EXPECT_EQ(TakeFrame(output), 1u);
  }
}

/// Asks for a colour histogram from a task of its own, which waits until it is answered.
struct sCapture {
  CFEStatWexa* filter;
  uint32_t target[4096];
  int result = 1;
  vrm::CPooledSemaphore done;

  void Start() {
    const vrm::CTaskPool::Entry entry = [](void* self) {
      auto* capture = static_cast<sCapture*>(self);
      capture->result = capture->filter->ColorHistCapture(capture->target);
      capture->done.Signal();
    };
    ASSERT_NE(vrm::CTaskPool::instance->Spawn("CAPTURE", 20, 4096, entry, this), 0u);
  }
};

// A capture waits for the next frame whose colour histogram comes, and gets that frame's; a stop
// answers one that is still waiting.
TEST_F(FEStatWexa, AColourHistogramCaptureGetsTheNextFramesHistogram) {
  Make(2);
  WindowsSet();
  ASSERT_EQ(wexa_->ComponentEnable(kFEStatColorHistogram, true, true), 0);
  StatsPool(1);
  FramePostTo({});
  EXPECT_EQ(wexa_->Mask(CFEStatWexa::kKindAWB) >> 32, 0x40000000u | 0x4000000u);
  auto capture = std::make_unique<sCapture>();
  capture->filter = wexa_.get();
  capture->Start();
  EXPECT_FALSE(capture->done.Wait(5));  // it waits for the frame
  const CFEStatsReader reader(wexa_->StatsOfCurrent(), wexa_->RoomOfCurrent());
  const sFEStatsPlace histogram = reader.MainPartPlace(eFEStatsMainPart::kColorHistogram);
  ASSERT_EQ(histogram.bytes, 16384u);
  for (uint32_t i = 0; i < 4096; ++i) {
    const uint32_t bin = i * 7;
    std::memcpy(wexa_->StatsOfCurrent() + histogram.offset + 4 * i, &bin, 4);
  }
  CFEStatWexa::ISRStatIRQ(wexa_.get(), 0x10000 | 1, eHemrikInterruptSource{37});
  CFEStatWexa::ISRStatDMAIRQ(wexa_.get(), 0x44000000, eHemrikInterruptSource{35});
  ASSERT_TRUE(capture->done.Wait(5));
  EXPECT_EQ(capture->result, 0);
  EXPECT_EQ(capture->target[100], 700u);
  CFEStatWexa::ISRPipeIRQ(wexa_.get(), 1u << 13, eHemrikInterruptSource{56});
  FrameComplete();

  FramePostTo({});
  capture->result = 1;
  capture->Start();
  EXPECT_FALSE(capture->done.Wait(5));
  wexaHarness_.reset();  // the stop answers the capture
  ASSERT_TRUE(capture->done.Wait(5));
  EXPECT_EQ(capture->result, -1);
}

// A capture that a stop answered is over: the next stream's first histogram goes nowhere near the
// buffer that its caller has since taken back.
TEST_F(FEStatWexa, AStopEndsAWaitingColourHistogramCapture) {
  Make(2);
  WindowsSet();
  ASSERT_EQ(wexa_->ComponentEnable(kFEStatColorHistogram, true, true), 0);
  StatsPool(1);
  auto capture = std::make_unique<sCapture>();
  capture->filter = wexa_.get();
  std::memset(capture->target, 0, sizeof capture->target);
  capture->Start();
  EXPECT_FALSE(capture->done.Wait(5));  // no frame yet
  ASSERT_EQ(wexa_->Stop(), 0);
  ASSERT_TRUE(capture->done.Wait(5));
  EXPECT_EQ(capture->result, -1);
  ASSERT_EQ(wexa_->Start(), 0);

  FramePostTo({});
  const CFEStatsReader reader(wexa_->StatsOfCurrent(), wexa_->RoomOfCurrent());
  const sFEStatsPlace histogram = reader.MainPartPlace(eFEStatsMainPart::kColorHistogram);
  ASSERT_EQ(histogram.bytes, 16384u);
  std::memset(wexa_->StatsOfCurrent() + histogram.offset, 0x77, histogram.bytes);
  CFEStatWexa::ISRStatIRQ(wexa_.get(), 0x10000 | 1, eHemrikInterruptSource{37});
  CFEStatWexa::ISRStatDMAIRQ(wexa_.get(), 0x44000000, eHemrikInterruptSource{35});
  CFEStatWexa::ISRPipeIRQ(wexa_.get(), 1u << 13, eHemrikInterruptSource{56});
  FrameComplete();
  EXPECT_EQ(capture->target[100], 0u);
}

// A capture whose histogram is then turned off is answered when the frame that turns it off comes.
TEST_F(FEStatWexa, TurningTheColourHistogramOffAnswersAWaitingCapture) {
  Make(2);
  WindowsSet();
  ASSERT_EQ(wexa_->ComponentEnable(kFEStatColorHistogram, true, true), 0);
  StatsPool(1);
  auto capture = std::make_unique<sCapture>();
  capture->filter = wexa_.get();
  capture->Start();
  EXPECT_FALSE(capture->done.Wait(5));
  ASSERT_EQ(wexa_->ComponentEnable(kFEStatColorHistogram, false, true), 0);
  EXPECT_FALSE(capture->done.Wait(5));  // the setting waits for the next frame
  FramePostTo({});
  ASSERT_TRUE(capture->done.Wait(5));
  EXPECT_EQ(capture->result, -1);
  FrameComplete();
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

class FEStatWexaConfig : public FEStatWexa {
 protected:
  FEStatWexaConfig() {
    service_.DefaultTuningParamRegister(&tuning_);
    for (unsigned table = 0; table < 2; ++table) {
      for (unsigned band = 0; band < kAfBands; ++band) {
        // Bands of 256 gain steps from 1x, each with its own first tap.
        auto& bp = tuning_.record.bandPass[table][band];
        bp = {.lowerGain = 256 * (band + 1), .upperGain = 256 * (band + 2) - 1};
        bp.horizontal[0] = static_cast<int16_t>(100 * table + band);
        tuning_.record.iir[table][band] = {.lowerGain = 256 * (band + 1),
                                           .upperGain = 256 * (band + 2) - 1};
      }
    }
  }
  CTuningParamService service_{"Tuning", nullptr};
  CTestTuning tuning_;
};

// The band-pass and IIR bands are those that hold the frame's gain; a gain above every band takes
// band 0, and the bands after the last one are the last one.
TEST_F(FEStatWexaConfig, TheFocusFiltersFollowTheFramesGain) {
  Make(2);
  StatsPool(1);
  struct sCase {
    uint16_t gain;  // 8.8, the first of the three
    unsigned band;
    int16_t thirdFilterTap;  // filter 3 takes the second table's band + 2, at most 7
  };
  for (const sCase c :
       {sCase{3 * 256, 2, 104}, sCase{60000, 0, 102}, sCase{8 * 256 + 10, 7, 107}}) {
    FramePostTo({}, [&](sMetaData* m) {
      m->statsGen12.useTunedAf = 1;
      m->focus.aeGain0 = c.gain;
      m->focus.aeGain1 = m->focus.aeGain2 = 256;
      m->focus.gainCap = 0xFFFF;
    });
    const _FE_3A_Stats_Wexa& h = wexa_->Header();
    EXPECT_EQ(h.afBandPassIndex[0], c.band) << c.gain;
    EXPECT_EQ(h.afBandPassNextIndex[0], c.band + 1) << c.gain;
    EXPECT_EQ(h.afIirIndex[0], c.band) << c.gain;
    int16_t taps[8] = {};
    driver_.GetAFYBPHorizCoeff(kFEAFBayerY, 3, taps);
    EXPECT_EQ(taps[0], c.thirdFilterTap) << c.gain;
    FrameComplete();
  }
}

// A decimation change programs each of banks 0 and 1 once; a frame on bank 2 keeps its crop
// without touching the block.
TEST_F(FEStatWexaConfig, DecimationAndCropReprogramEachBankOnce) {
  Make(2);
  StatsPool(1);
  tuning_.shift[0] = 1;
  tuning_.shift[1] = 1;
  const auto crop = [](uint16_t width, uint16_t height) {
    return [=](sMetaData* m) {
      m->statsGen12.binning = 1;
      m->statsGen12.binnedCrop[2] = width;
      m->statsGen12.binnedCrop[3] = height;
    };
  };
  // The decimation region's end register of pipe 0's main area, as each bank holds it.
  const auto decimationEnd = [&](unsigned bank) { return Peek(bank, 0x20000 + 0x244) & 0x1FFF; };
  const uint32_t before = decimationEnd(0);
  FramePostTo({.bank = 0}, crop(600, 400));
  EXPECT_EQ(wexa_->Header().hShift, 1);
  const uint32_t programmed = decimationEnd(0);
  EXPECT_NE(programmed, before);
  FrameComplete();
  FramePostTo({.bank = 2}, crop(320, 200));
  EXPECT_EQ(decimationEnd(0), programmed);  // bank 2 stores its crop only
  EXPECT_NE(decimationEnd(1), programmed);
  FrameComplete();
  FramePostTo({.bank = 1}, crop(600, 400));
  EXPECT_EQ(decimationEnd(1), programmed);  // bank 1's first frame after the change
  FrameComplete();
}

// The decimation command marks both banks for a full update, as a tuning change does: each bank's
// next frame converts everything again, here with the scale that came before it.
TEST_F(FEStatWexaConfig, TheDecimationCommandUpdatesBothBanks) {
  Make(2);
  WindowsSet();
  StatsPool(1);
  for (const uint32_t bank : {0u, 1u}) {
    FramePostTo({.bank = bank});
    FrameComplete();
  }
  EXPECT_EQ(wexa_->Header().cropScaleWidth, 640);
  ASSERT_EQ(wexa_->PreScaleSet(0x8000, 0x8000, 0, 0), 0);
  ASSERT_EQ(wexa_->DecimationConfig(0, 0), 0);
  for (const uint32_t bank : {0u, 1u}) {
    FramePostTo({.bank = bank});
    EXPECT_EQ(wexa_->Header().cropScaleWidth, 320) << bank;
    EXPECT_EQ(wexa_->Header().cropScaleHeight, 240) << bank;
    FrameComplete();
  }
}

// The AF windows go to the host in input pixels, at their place in the focus section.
TEST_F(FEStatWexaConfig, TheHostGetsTheAFWindowsInInputPixels) {
  Make(2);
  WindowsSet();
  StatsPool(1);
  vrm::CBuffer* host = hostPool_.Get(vrm::kNoWait);
  std::memset(host->Data(), 0, host->Size());
  constexpr uint32_t kFocus = 4096;
  host->Data<sCIspMetaDataShared>()->sectionCount = kHostMetaSections;
  host->Data<sCIspMetaDataShared>()->sectionOffset[kHostMetaFocus] = kFocus;
  FramePostTo(
      {}, [](sMetaData* m) { m->channel = 2; }, host);
  uint32_t window[4];
  std::memcpy(window, host->Data<uint8_t>() + kFocus + 2844, sizeof window);
  EXPECT_EQ(window[0], 160u);
  EXPECT_EQ(window[1], 120u);
  EXPECT_EQ(window[2], 320u);
  EXPECT_EQ(window[3], 240u);
  host->Release();
  FrameComplete();
}

}  // namespace
}  // namespace irisk::testing_stats
