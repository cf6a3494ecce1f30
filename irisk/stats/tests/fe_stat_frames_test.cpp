// The frame machine on the filter's own task: frames, statistics semaphores, commands and stops.

#include "irisk/abi/host_metadata_dma.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/services/CHostMetaDataService.h"
#include "irisk/stats/tests/fe_stat_rig.h"
#include "vrm/testing/CSender.h"

namespace irisk::testing_stats {
namespace {

using Filter = CFEStatQuil;

class FEStatFrames : public CStatsRig {
 protected:
  /// The AE window 0 as the block holds it, in input pixels.
  sBTRect AEWindow0() {
    sBTRect rect{};
    EXPECT_EQ(filter_->AEWindowGet(0, &rect), 0);
    return rect;
  }
  /// Signals `semaphore` after `ticks`, from a kernel timer.
  void SignalLater(vrm::Semaphore semaphore, int ticks) {
    timers_.push_back(vrm::os::TimerAllocate());
    vrm::os::TimerStart(timers_.back(), ticks, 0, semaphore);
  }
  /// Signals a statistics semaphore of the filter after `ticks`.
  void RaiseLater(unsigned semaphore, int ticks) {
    SignalLater(filter_->SemaphoreOf(semaphore), ticks);
  }
  ~FEStatFrames() override {
    for (vrm::Timer timer : timers_) {
      vrm::os::TimerFree(timer);
    }
  }
  std::vector<vrm::Timer> timers_;
};

TEST_F(FEStatFrames, AFrameThatExpectsNothingCompletesAsItIsProgrammed) {
  StatsPoolMake(2);
  vrm::CPooledSemaphore programmed;
  FramePost({.programmed = programmed});
  EXPECT_TRUE(programmed.Wait(0));
  EXPECT_EQ(filter_->State(), Filter::kStateIdle);
  EXPECT_EQ(filter_->FrameCounter(), 1u);
  EXPECT_TRUE(AllReturned());
}

// A frame stays in collection until each kind it waits for has come, whatever the order, and the
// next frame waits in the queue meanwhile.
TEST_F(FEStatFrames, AFrameCompletesWhenItsLastExpectedStatisticArrives) {
  StatsPoolMake(2);
  filter_->expect = Filter::kCollectedAE | Filter::kCollectedAWB | Filter::kCollectedAll;
  FramePost({});
  FramePost({});
  EXPECT_EQ(filter_->State(), Filter::kStateCollecting);
  filter_->Raise(7);
  filter_->Raise(3);
  EXPECT_EQ(filter_->State(), Filter::kStateCollecting);
  EXPECT_EQ(filter_->FrameCounter(), 1u);
  filter_->Raise(2);
  EXPECT_EQ(filter_->FrameCounter(), 2u);  // the second frame is programmed at once
  EXPECT_EQ(filter_->State(), Filter::kStateCollecting);
  for (unsigned semaphore : {2u, 3u, 7u}) {
    filter_->Raise(semaphore);
  }
  EXPECT_EQ(filter_->State(), Filter::kStateIdle);
  EXPECT_TRUE(AllReturned());
}

// A frame collected in two parts completes at its second all-statistics event, whatever its
// messages carry, and takes its size from the metadata's second size.
TEST_F(FEStatFrames, ATwoPartFrameCompletesAfterItsSecondHalf) {
  StatsPoolMake(1);
  filter_->expect = Filter::kCollectedAll;
  FramePost({}, [](sMetaData* m) {
    m->stats.twoPartFrame = 1;
    m->stats.altFrameSize[0] = 320;
    m->stats.altFrameSize[1] = 240;
  });
  EXPECT_EQ(filter_->GeometryOf().input.width, 320u);
  filter_->Raise(7);
  EXPECT_EQ(filter_->State(), Filter::kStateCollecting);
  filter_->Raise(7);
  EXPECT_EQ(filter_->State(), Filter::kStateIdle);
  EXPECT_TRUE(AllReturned());
}

TEST_F(FEStatFrames, AFrameWithoutRawMetadataOrSpareBufferIsNotQueued) {
  vrm::CBuffer* host = hostPool_.Get(vrm::kNoWait);
  vrm::CBuffer* list[] = {nullptr, nullptr, host, nullptr};
  ASSERT_EQ(harness_->Post(0, vrm::vrmMsg::Buffers(list)), 0);
  host->Release();
  EXPECT_EQ(filter_->FrameCounter(), 0u);
  EXPECT_TRUE(AllReturned());  // its host metadata buffer is released, not kept
}

TEST_F(FEStatFrames, SettingsWaitForTheNextFrameWhileStreamingAndRunAtOnceWhenStopped) {
  StatsPoolMake(2);
  const sBTRect first{64, 64, 128, 96};
  const sBTRect second{128, 96, 64, 64};
  ASSERT_EQ(filter_->Stop(), 0);  // stopped: a setting runs at once
  ASSERT_EQ(filter_->InputSizeConfig(640, 480), 0);
  ASSERT_EQ(filter_->AEWindowSet(0, &first, true), 0);
  EXPECT_EQ(AEWindow0().x, first.x);
  ASSERT_EQ(filter_->Start(), 0);
  filter_->expect = Filter::kCollectedAll;
  FramePost({});
  ASSERT_EQ(filter_->AEWindowSet(0, &second, true), 0);
  EXPECT_EQ(AEWindow0().x, first.x);  // a read-back answers at once, from the block as it is
  filter_->Raise(7);
  FramePost({});
  EXPECT_EQ(AEWindow0().x, second.x);  // programmed with the next frame
  // A setting posted with a clear apply flag is held.
  const sBTRect held{8, 8, 32, 32};
  ASSERT_EQ(filter_->AEWindowSet(0, &held, false), 0);
  filter_->Raise(7);
  FramePost({});
  EXPECT_EQ(AEWindow0().x, second.x);
  filter_->Raise(7);
}

TEST_F(FEStatFrames, InTwoBankModeASettingReachesBothBanks) {
  ASSERT_EQ(filter_->RegisterBankOpModeSet(1), 0);
  ASSERT_EQ(filter_->Stop(), 0);
  ASSERT_EQ(filter_->InputSizeConfig(640, 480), 0);
  const sBTRect rect{64, 32, 160, 128};
  ASSERT_EQ(filter_->AEWindowSet(3, &rect, true), 0);
  for (const auto bank : {kRegisterBank0, kRegisterBank1}) {
    driver_.RegisterBankSelect(bank);
    sBTRect window{};
    driver_.AWBAEWindowGet(3, &window);
    EXPECT_EQ(window.x, 64u) << bank;
    EXPECT_EQ(window.width, 160u) << bank;
  }
}

// While streaming in two-bank mode a setting goes to the bank of the next frame programmed, and
// again to the other bank with the frame after it. (Windows 2 and 3 follow the faces per frame.)
TEST_F(FEStatFrames, InTwoBankModeASettingFollowsTheFramesOverBothBanks) {
  StatsPoolMake(3);
  ASSERT_EQ(filter_->RegisterBankOpModeSet(1), 0);
  filter_->expect = Filter::kCollectedAll;
  const auto windowX = [&](eRegisterBankSelection bank) {
    const eRegisterBankSelection was = driver_.BankInUse();
    driver_.RegisterBankSelect(bank);
    sBTRect window{};
    driver_.AWBAEWindowGet(1, &window);
    driver_.RegisterBankSelect(was);
    return window.x;
  };
  FramePost({.bank = 0});
  const sBTRect rect{64, 32, 160, 128};
  ASSERT_EQ(filter_->AEWindowSet(1, &rect, true), 0);
  FramePost({.bank = 1});  // programmed behind the first, on bank 1
  EXPECT_EQ(filter_->State(), Filter::kStateCollectingNext);
  EXPECT_EQ(windowX(kRegisterBank1), 64u);
  EXPECT_NE(windowX(kRegisterBank0), 64u);
  filter_->Raise(7);
  FramePost({.bank = 0});
  filter_->Raise(7);  // the bank-1 frame completes, and the bank-0 frame is programmed
  EXPECT_EQ(windowX(kRegisterBank0), 64u);
  filter_->Raise(7);
  EXPECT_EQ(filter_->State(), Filter::kStateIdle);
  EXPECT_TRUE(AllReturned());
}

// A stop with a frame in flight is answered when the frame's statistics have come, and the filter
// halts; the buffers all go back.
TEST_F(FEStatFrames, AStopWaitsForTheFrameInFlight) {
  StatsPoolMake(2);
  filter_->expect = Filter::kCollectedAE | Filter::kCollectedAll;
  FramePost({});
  RaiseLater(2, 20);
  RaiseLater(7, 30);
  harness_.reset();                                    // stops, and returns only once acknowledged
  EXPECT_EQ(filter_->State(), Filter::kStateCreated);  // then torn down by the harness
  EXPECT_TRUE(AllReturned());
}

// With nothing arriving the watchdog ends the stop, also with a second frame programmed into the
// other bank, which a watchdog that completed one frame only would leave waiting for ever.
TEST_F(FEStatFrames, TheWatchdogEndsAStopWhoseStatisticsNeverCome) {
  for (const uint32_t bankMode : {0u, 1u}) {
    SCOPED_TRACE(bankMode);
    StatsPoolMake(3);
    ASSERT_EQ(filter_->RegisterBankOpModeSet(bankMode), 0);
    filter_->expect = Filter::kCollectedAE | Filter::kCollectedAll;
    FramePost({});
    FramePost({.bank = 1});
    EXPECT_EQ(filter_->State(),
              bankMode == 1 ? Filter::kStateCollectingNext : Filter::kStateCollecting);
    ASSERT_EQ(filter_->Stop(), 0);
    vrm::os::TaskDelay(1);  // the acknowledgement comes before the watchdog's reset
    EXPECT_EQ(filter_->State(), Filter::kStateInitialised);  // reset by the watchdog
    EXPECT_NE(vrm::CNativeRig::LogTake().find("FEStat HW timeout, forcing stop"),
              std::string::npos);
    EXPECT_TRUE(AllReturned());
    harness_.reset();
    harness_ = std::make_unique<vrm::CFilterHarness>(*filter_, 1, 7);
  }
}

// A memory-input frame is read by the raw-input DMA, whose source the metadata then names; a raw
// buffer smaller than stride x height is not read from.
TEST_F(FEStatFrames, AMemoryInputFrameIsReadOnlyFromABufferThatHoldsIt) {
  StatsPoolMake(1);
  constexpr uint64_t kMemoryInputRaw12 =
      uint64_t{1} << format_word::kInputModeShift | uint64_t{2} << format_word::kPixelFormatShift;
  for (const auto& [height, read] : {std::pair{200u, true}, std::pair{300u, false}}) {
    // The raw buffers hold 64 KiB at a stride of 256: 256 rows.
    vrm::CBuffer* meta = metaPool_.Get(vrm::kNoWait);
    std::memset(meta->Data(), 0, sizeof(sMetaData));
    meta->Data<sMetaData>()->formatWord = kMemoryInputRaw12;
    vrm::CBuffer* raw = rawPool_.Get(vrm::kNoWait);
    vrm::CBuffer* list[] = {raw, meta};
    const sCaptureRequest request{.width = 128, .height = static_cast<uint16_t>(height)};
    ASSERT_EQ(harness_->Post(0, vrm::vrmMsg::Buffers(list, &request, sizeof request)), 0);
    EXPECT_EQ(meta->Data<sMetaData>()->stats.dataSourceWord, read ? 5u : 0u) << height;
    meta->Release();
    raw->Release();
  }
  EXPECT_TRUE(AllReturned());
}

// A memory-input frame whose host record lists the DMA section gets the raw-input DMA's entry
// there; a record that ends before the section it lists is left as it was.
TEST_F(FEStatFrames, AMemoryInputFrameDescribesItsRawInputInTheHostRecord) {
  StatsPoolMake(1);
  CHostMetaDataService service("HostMetaData", nullptr);
  constexpr uint64_t kMemoryInputRaw12 =
      uint64_t{1} << format_word::kInputModeShift | uint64_t{2} << format_word::kPixelFormatShift;
  for (const bool fits : {true, false}) {
    SCOPED_TRACE(fits);
    vrm::CBuffer* meta = metaPool_.Get(vrm::kNoWait);
    std::memset(meta->Data(), 0, sizeof(sMetaData));
    meta->Data<sMetaData>()->formatWord = kMemoryInputRaw12;
    vrm::CBuffer* raw = rawPool_.Get(vrm::kNoWait);
    vrm::CBuffer* host = hostPool_.Get(vrm::kNoWait);
    std::memset(host->Data(), 0, host->Size());
    auto* header = host->Data<sCIspMetaDataShared>();
    uint32_t sizes[kHostMetaSections] = {};
    sizes[kHostMetaDmaConfig] = sizeof(sCIspMetaDataSharedDMAConfig);
    HostMetaLayOut(uint64_t{1} << kHostMetaDmaConfig, sizes, host->Size(), header);
    if (!fits) {
      header->sectionOffset[kHostMetaDmaConfig] = static_cast<uint32_t>(host->Size() - 100);
    }
    const std::vector<uint8_t> before(host->Data<uint8_t>(), host->Data<uint8_t>() + host->Size());
    vrm::CBuffer* list[] = {raw, meta, host};
    const sCaptureRequest request{.width = 128, .height = 200};
    ASSERT_EQ(harness_->Post(0, vrm::vrmMsg::Buffers(list, &request, sizeof request)), 0);
    if (fits) {
      const auto* dma = reinterpret_cast<const sCIspMetaDataSharedDMAConfig*>(
          host->Data<uint8_t>() + header->sectionOffset[kHostMetaDmaConfig]);
      EXPECT_EQ(dma->count, 1u);
      const sCIspMetaDataSharedDMAEntry& entry = dma->entry[0];
      EXPECT_STREQ(reinterpret_cast<const char*>(entry.channelConfig),
                   driver_.RawDMADrvGet()->Name());
      EXPECT_EQ(entry.valid, 1u);
      EXPECT_EQ(entry.pixelFormat, kDMAPixelFormatRaw12);
      EXPECT_EQ(entry.bitsPerPixel, 12u);
      EXPECT_EQ(entry.width, 128u);
      EXPECT_EQ(entry.height, 200u);
    } else {
      EXPECT_EQ(std::memcmp(host->Data(), before.data(), before.size()), 0);
    }
    meta->Release();
    raw->Release();
    host->Release();
  }
  EXPECT_TRUE(AllReturned());
}

// Commands posted with a clear apply flag are kept; once every command entry holds one, a further
// command is refused instead of being dropped with a success.
TEST_F(FEStatFrames, ACommandWithNoFreeEntryIsRefused) {
  const sBTRect rect{0, 0, 64, 64};
  int refused = 0;
  for (int i = 0; i < 20; ++i) {
    refused += filter_->AEWindowSet(0, &rect, false) == -1;
  }
  EXPECT_EQ(refused, 20 - 16);
}

/// Stops a filter from a task of its own, so that the test's task can post settings while the stop
/// waits for the frame in flight.
class CStopper final : public vrm::CIOObject {
 public:
  static constexpr int32_t kStop = 1;
  static constexpr int32_t kPing = 2;

  explicit CStopper(vrm::CIOObject& target)
      : CIOObject("Stopper", nullptr, 30, 0, 0, 0), target_(target) {
    Spawn(4096);
  }
  ~CStopper() override { CmdTaskDie(); }

  int stopped = 1;

 protected:
  int CmdProcessor(uint64_t type, uint64_t, uint64_t, void*) override {
    if (type == kStop) {
      stopped = target_.Stop();
    }
    return 0;
  }

 private:
  vrm::CIOObject& target_;
};

// A setting that reaches the filter while its frame machine takes no commands (stopping, or torn
// down) is dropped: its sender gets one answer, a refusal, whether the setting answers at once or
// waits for its frame, and its entry goes back, so that sixteen held settings still fit afterwards.
TEST_F(FEStatFrames, ASettingTheFrameMachineCannotTakeIsRefusedOnce) {
  StatsPoolMake(2);
  const sBTRect rect{0, 0, 64, 64};
  uint16_t gamma[kFEStatGammaEntries] = {};
  const auto refusedOnce = [&](const char* road) {
    SCOPED_TRACE(road);
    filter_->deferredAnswers.clear();
    EXPECT_EQ(filter_->AEWindowSet(0, &rect, true), -1);
    EXPECT_EQ(filter_->deferredAnswers, std::vector<int>{-1});
    filter_->deferredAnswers.clear();
    EXPECT_EQ(filter_->CSCGammaSet(gamma, kFEStatGammaEntries), -1);
    EXPECT_EQ(filter_->deferredAnswers, std::vector<int>{-1});
  };
  CStopper stopper(*filter_);
  filter_->expect = Filter::kCollectedAE | Filter::kCollectedAll;
  FramePost({});
  ASSERT_EQ(stopper.CmdSend(CStopper::kStop, vrm::kNoWait), 0);
  vrm::os::TaskDelay(1);
  ASSERT_EQ(filter_->State(), Filter::kStateStopping);  // the frame is still in flight
  refusedOnce("stopping");
  filter_->Raise(2);
  filter_->Raise(7);
  ASSERT_EQ(stopper.CmdSend(CStopper::kPing), 0);  // comes after the stop has been answered
  EXPECT_EQ(stopper.stopped, 0);
  EXPECT_EQ(filter_->State(), Filter::kStateHalted);
  harness_.reset();
  ASSERT_EQ(filter_->State(), Filter::kStateCreated);
  refusedOnce("torn down");
  harness_ = std::make_unique<vrm::CFilterHarness>(*filter_, 1, 7);
  int refused = 0;
  for (int i = 0; i < 17; ++i) {
    refused += filter_->AEWindowSet(0, &rect, false) == -1;
  }
  EXPECT_EQ(refused, 1);
  EXPECT_TRUE(AllReturned());
}

// A gamma table keeps its sender waiting for the frame that programs it. When no frame comes for
// two seconds (a stream whose frames never reach the filter), the table is refused and taken off
// its queue, so that a later frame does not write it behind its sender's back; the bound then
// stands until the next table waits.
TEST_F(FEStatFrames, AGammaTableThatNoFrameProgramsIsRefusedAfterTwoSeconds) {
  StatsPoolMake(2);
  constexpr uint32_t kGammaTable = 5;  // pipe 0's
  uint16_t gamma[kFEStatGammaEntries];
  for (uint16_t i = 0; i < kFEStatGammaEntries; ++i) {
    gamma[i] = static_cast<uint16_t>(1000 + i);
  }
  vrm::CPooledSemaphore before;
  vrm::CPooledSemaphore after;
  SignalLater(before.Id(), Filter::kDeferredAnswerMs - 10);
  SignalLater(after.Id(), Filter::kDeferredAnswerMs + 10);
  EXPECT_EQ(filter_->CSCGammaSet(gamma, kFEStatGammaEntries), -1);
  EXPECT_TRUE(before.Wait(0));
  EXPECT_FALSE(after.Wait(0));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("no frame ran the 1 deferred commands in 2000 ms"),
            std::string::npos);
  FramePost({});
  EXPECT_EQ(filter_->FrameCounter(), 1u);
  EXPECT_NE(isp_.banks[0].Table(kGammaTable, 1)[0], 1000u);
  // Stopped, a table runs at once, and nothing is left for the bound to refuse.
  ASSERT_EQ(filter_->Stop(), 0);
  EXPECT_EQ(filter_->CSCGammaSet(gamma, kFEStatGammaEntries), 0);
  EXPECT_EQ(isp_.banks[0].Table(kGammaTable, 1)[0], 1000u);
  vrm::os::TaskDelay(Filter::kDeferredAnswerMs + 100);
  EXPECT_EQ(vrm::CNativeRig::LogTake().find("deferred commands"), std::string::npos);
  EXPECT_TRUE(AllReturned());
}

// The stop's watchdog and the tables' bound share one timer. A stop with a frame in flight ends
// within its watchdog whether a table waited before it or was sent while it stopped, each table
// is answered once, and once the stop is over a waiting table is bounded again.
TEST_F(FEStatFrames, AStopWithTablesWaitingEndsWithinItsWatchdog) {
  StatsPoolMake(3);
  uint16_t gamma[kFEStatGammaEntries] = {};
  const auto gammaSet = [&] { return filter_->CSCGammaSet(gamma, kFEStatGammaEntries); };
  filter_->expect = Filter::kCollectedAE | Filter::kCollectedAll;
  FramePost({});  // its statistics never come
  vrm::CSender early(gammaSet);
  vrm::os::TaskDelay(1);
  EXPECT_FALSE(early.done);
  const uint64_t stopSent = KS_inqtime();
  vrm::CSender stop([&] { return filter_->Stop(); });
  vrm::os::TaskDelay(1);
  EXPECT_EQ(filter_->State(), Filter::kStateStopping);
  EXPECT_EQ(gammaSet(), -1);  // nothing will run it now
  vrm::os::TaskDelay(Filter::kStopWatchdogMs + 10);
  ASSERT_TRUE(stop.done);
  EXPECT_EQ(stop.result, 0);
  EXPECT_LE(stop.answered - stopSent, uint64_t{Filter::kStopWatchdogMs + 2});
  ASSERT_TRUE(early.done);
  EXPECT_EQ(early.result, -1);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("FEStat HW timeout, forcing stop"), std::string::npos);
  EXPECT_EQ(log.find("deferred commands"), std::string::npos);

  harness_.reset();
  harness_ = std::make_unique<vrm::CFilterHarness>(*filter_, 1, 7);
  const uint64_t tableSent = KS_inqtime();
  EXPECT_EQ(gammaSet(), -1);
  EXPECT_LE(KS_inqtime() - tableSent, uint64_t{Filter::kDeferredAnswerMs + 2});
  EXPECT_NE(vrm::CNativeRig::LogTake().find("no frame ran the 1 deferred commands"),
            std::string::npos);
  EXPECT_TRUE(AllReturned());
}

TEST_F(FEStatFrames, StatisticsOfAFrameGoIntoItsHostMetadataWhenTheyFit) {
  const uint64_t bytes = StatsPoolMake(1);
  for (const uint32_t offset : {4096u, 256u * 1024 - 1000}) {
    SCOPED_TRACE(offset);
    filter_->expect = 0;
    vrm::CBuffer* meta = metaPool_.Get(vrm::kNoWait);
    std::memset(meta->Data(), 0, sizeof(sMetaData));
    vrm::CBuffer* host = hostPool_.Get(vrm::kNoWait);
    std::memset(host->Data(), 0, host->Size());
    auto* header = host->Data<sCIspMetaDataShared>();
    header->sectionOffset[kHostMetaStatistics] = offset + 1;
    vrm::CBuffer* list[] = {nullptr, meta, host};
    const bool fits = offset + 64 + bytes <= host->Size();
    ASSERT_EQ(harness_->Post(0, vrm::vrmMsg::Buffers(list)), 0);
    // The header record lies at the next 64-byte boundary when it fits; the buffer is not touched
    // past its end otherwise, and a pool buffer takes the statistics.
    const uint8_t* at = host->Data<uint8_t>() + ((offset + 1 + 63) & ~63u);
    EXPECT_EQ(header->sectionOffset[kHostMetaStatistics], fits ? (offset + 64) & ~63u : offset + 1);
    if (fits) {
      EXPECT_EQ(std::memcmp(at, &filter_->Header(), sizeof(_FE_3A_Stats_Wexa)), 0);
    }
    meta->Release();
    host->Release();
  }
  EXPECT_TRUE(AllReturned());
}

// Buffers that the host or a pool sized are written only where what the block writes fits: a
// statistics buffer smaller than the layout is not taken, a raw-output buffer smaller than its
// rows gets no raw output, and thumbnails go to the host's raw target only when they fit there.
TEST_F(FEStatFrames, BuffersTooSmallForWhatTheBlockWritesAreLeftAlone) {
  for (const auto& [bytes, measured] : {std::pair{0u, true}, std::pair{1024u, false}}) {
    SCOPED_TRACE(bytes);
    StatsPoolMake(1, bytes);  // 0: the size that ConfigGet asks for
    vrm::CBuffer* meta = metaPool_.Get(vrm::kNoWait);
    std::memset(meta->Data(), 0, sizeof(sMetaData));
    vrm::CBuffer* list[] = {nullptr, meta};
    const sCaptureRequest request{.width = 640, .height = 480};
    ASSERT_EQ(harness_->Post(0, vrm::vrmMsg::Buffers(list, &request, sizeof request)), 0);
    EXPECT_EQ(meta->Data<sMetaData>()->statsValid, measured ? 1 : 0);
    meta->Release();
    EXPECT_TRUE(AllReturned());
  }

  filter_->expect = Filter::kCollectedAE;  // each frame waits, so that its descriptor shows
  for (const auto& [height, output] : {std::pair{480u, true}, std::pair{1200u, false}}) {
    SCOPED_TRACE(height);
    vrm::CBuffer* meta = metaPool_.Get(vrm::kNoWait);
    std::memset(meta->Data(), 0, sizeof(sMetaData));
    vrm::CBuffer* raw = rawPool_.Get(vrm::kNoWait);  // 256 rows of 256 bytes
    vrm::CBuffer* list[] = {nullptr, meta, nullptr, nullptr, nullptr, nullptr, raw};
    const sCaptureRequest request{.width = 640, .height = static_cast<uint16_t>(height)};
    ASSERT_EQ(harness_->Post(0, vrm::vrmMsg::Buffers(list, &request, sizeof request)), 0);
    // Source 7 writes a quarter of the rows: 120 fit, 300 do not.
    EXPECT_EQ(filter_->Current().rawOutput, output ? raw : nullptr);
    filter_->Raise(2);
    meta->Release();
    raw->Release();
  }

  // Stopped, the settings run at once, and the layout follows them.
  ASSERT_EQ(filter_->Stop(), 0);
  const sCFEStatThumbnailConfig on{.thumbnail = 0, .enable = 1};
  ASSERT_EQ(filter_->ThumbnailConfigSet(&on, true), 0);
  const sBTRect region{0, 0, 640, 480};
  ASSERT_EQ(filter_->ComponentRegionSet(kFEStatThumbnails, &region, true), 0);
  for (const auto& [factor, redirected] : {std::pair{4u, true}, std::pair{2u, false}}) {
    SCOPED_TRACE(factor);
    // 2 x 160 x 120 bytes fit the 64 KiB target, 2 x 320 x 240 do not.
    ASSERT_EQ(filter_->Stop(), 0);
    ASSERT_EQ(filter_->ThumbnailDownsampleSet(factor, factor, true), 0);
    StatsPoolMake(1);
    EXPECT_EQ(filter_->Header().thumbnailBytes, 2 * (640 / factor) * (480 / factor));
    ASSERT_EQ(filter_->Start(), 0);
    vrm::CBuffer* meta = metaPool_.Get(vrm::kNoWait);
    std::memset(meta->Data(), 0, sizeof(sMetaData));
    meta->Data<sMetaData>()->formatWord = uint64_t{5} << format_word::kInputModeShift;
    vrm::CBuffer* host = hostPool_.Get(vrm::kNoWait);
    std::memset(host->Data(), 0, host->Size());
    constexpr uint32_t kGeometryAt = 1024;
    host->Data<sCIspMetaDataShared>()->sectionCount = kHostMetaSections;
    host->Data<sCIspMetaDataShared>()->sectionOffset[kHostMetaGeometry] = kGeometryAt;
    const uint16_t descriptor[2] = {14, 1};  // the thumbnails, enabled
    std::memcpy(host->Data<uint8_t>() + kGeometryAt, descriptor, sizeof descriptor);
    vrm::CBuffer* target = rawPool_.Get(vrm::kNoWait);
    vrm::CBuffer* list[] = {nullptr, meta, host, nullptr, nullptr, target};
    const sCaptureRequest request{.width = 640, .height = 480};
    ASSERT_EQ(harness_->Post(0, vrm::vrmMsg::Buffers(list, &request, sizeof request)), 0);
    EXPECT_EQ(filter_->Current().rawTargetThumbnails, redirected);
    EXPECT_EQ(filter_->Current().rawTargetPlane, redirected ? target->Data() : nullptr);
    filter_->Raise(2);
    for (vrm::CBuffer* buffer : {meta, host, target}) {
      buffer->Release();
    }
  }
  EXPECT_TRUE(AllReturned());
}

// Bracket capture: while the frames ask for it, the bracket set replaces the AF windows (a zero
// rectangle leaves its window off); a frame that asks for the restore has the next frame put the
// saved windows back, and the bracket set is then forgotten.
TEST_F(FEStatFrames, BracketCaptureSwapsTheAFWindowsAndRestoresThem) {
  StatsPoolMake(2);
  const sBTRect own{64, 64, 128, 96};
  const sBTRect bracket{256, 128, 64, 64};
  ASSERT_EQ(filter_->Stop(), 0);
  ASSERT_EQ(filter_->InputSizeConfig(640, 480), 0);
  ASSERT_EQ(filter_->AFWindowSet(0, &own, true), 0);
  ASSERT_EQ(filter_->AFWindowEnable(0, true, true), 0);
  ASSERT_EQ(filter_->AFWindowSet(1, &own, true), 0);
  ASSERT_EQ(filter_->AFWindowEnable(1, true, true), 0);
  ASSERT_EQ(filter_->AFWindow4BracketCaptureSet(0, &bracket, true), 0);
  ASSERT_EQ(filter_->AFWindow4BracketCaptureConfigured(true), 0);
  ASSERT_EQ(filter_->Start(), 0);
  const auto window = [&](int index) {
    sBTRect rect{};
    EXPECT_EQ(filter_->AFWindowGet(index, &rect), 0);
    return rect;
  };
  struct sStep {
    uint8_t on, saved, restore;
    uint32_t x0;  // window 0's start, input pixels
    bool enabled1;
  };
  const sStep kSteps[] = {
      {1, 0, 0, bracket.x, false},  // the windows are saved, the bracket set goes in
      {1, 1, 1, bracket.x, false},  // still the bracket set; the next frame restores
      {0, 0, 0, own.x, true},       // restored
      {1, 0, 0, own.x, true},       // the bracket set was forgotten with the restore
  };
  for (const sStep& step : kSteps) {
    SCOPED_TRACE(&step - kSteps);
    FramePost({}, [&](sMetaData* m) {
      m->stats.bracketCaptureOn = step.on;
      m->stats.bracketCaptureSaved = step.saved;
      m->stats.bracketCaptureRestore = step.restore;
    });
    EXPECT_EQ(window(0).x, step.x0);
    EXPECT_EQ(filter_->Header().afWindowEnable[0], 1);
    EXPECT_EQ(filter_->Header().afWindowEnable[1], step.enabled1);
    EXPECT_EQ(driver_.IsAFWindowEnable(1), step.enabled1);
  }
  EXPECT_TRUE(AllReturned());
}

// Each frame scales the colour matrices that the commands set by the frame's gains: the matrix's
// columns by R, P, O (cut back together when one passes 0x1FFFC), the second matrix by X. Both are
// scaled from the commands' matrices, so that frames do not compound.
TEST_F(FEStatFrames, TheColourMatricesFollowEachFramesGains) {
  StatsPoolMake(2);
  ASSERT_EQ(filter_->Stop(), 0);
  const int16_t matrix[9] = {4096, 2048, -1024, 100, 200, 300, -400, 500, 600};
  sFEStatCSCConfig csc{};
  std::memcpy(&csc, matrix, sizeof matrix);  // the block's colour matrix opens the record
  ASSERT_EQ(filter_->CSCConfigSet(&csc), 0);
  sFEStatCSC2Config csc2{};
  std::memset(&csc2, 0x02, sizeof csc2);
  ASSERT_EQ(filter_->CSC2ConfigSet(&csc2), 0);
  int16_t second[9];
  driver_.csc2CoefficientsGet(second);
  ASSERT_EQ(filter_->Start(), 0);
  struct sCase {
    uint32_t digitalGain;
    int32_t column[3];  // R, P, O
    int32_t x;
  };
  // Matrix gain 8192, f 256, v 0x4000, u 0x2000: N = 32 x the digital gain.
  const sCase kCases[] = {
      {256, {8192, 16384, 16384}, 289},
      {4096, {65024, 130048, 130048}, 4624},  // 262144 passes the limit: scaled by 127 / 256
      {256, {8192, 16384, 16384}, 289},
  };
  for (const sCase& c : kCases) {
    SCOPED_TRACE(c.digitalGain);
    FramePost({}, [&](sMetaData* m) {
      m->sensorGain = 256;
      m->calValue[0] = 8192;
      m->stats.digitalGain = c.digitalGain;
      m->stats.matrixValue[0] = 0x4000;
      m->stats.matrixValue[1] = 0x2000;
    });
    int16_t ccm[9], csc2Now[9];
    driver_.CCMCoefficientsGet(ccm);
    driver_.csc2CoefficientsGet(csc2Now);
    for (unsigned i = 0; i < 9; ++i) {
      EXPECT_EQ(ccm[i], static_cast<int16_t>(matrix[i] * c.column[i % 3] >> 14)) << i;
      EXPECT_EQ(csc2Now[i], static_cast<int16_t>(second[i] * c.x >> 8)) << i;
    }
  }
  EXPECT_TRUE(AllReturned());
}

}  // namespace
}  // namespace irisk::testing_stats
