// The sequencer at frame done, with the sensor model playing the cycle it was programmed with:
// every frame carries back the configuration that made it, runs repeat and loop, runtime updates
// take their turn, lost frames resynchronise the cycle, and a sequence sent while streaming starts
// on a cycle boundary. With them the frame timing and the agile clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "irisk/capture/tof/tests/tof_fixture.h"

namespace irisk {
namespace {

using testing::TofBank;
using testing::TofFrame;
using testing::TofSequences;
using TofRun = testing::TofTest;

/// Sends agile-clock parameters: the PLL, and `multiplier` for both entries of every bank.
int AgileSend(CTofSequencer& tof, uint16_t pll, uint32_t multiplier) {
  sCIspTofAgileClockingParams params = {};
  params.pllMultiplier = pll;
  for (auto& bank : params.multipliers) {
    bank[0] = multiplier;
    bank[1] = multiplier;
  }
  std::array<uint32_t, 9> words = {};
  std::memcpy(words.data(), &params, sizeof params);
  return tof.TofCurrAgileFreqArraySet(0, words.data(), 9);
}

TEST_F(TofRun, EachFrameCarriesTheConfigurationThatMadeIt) {
  AddFrames(0, 3);
  Stream(TofSequences({{0, 3, 1}}));
  for (uint32_t n = 0; n < 12; ++n) {
    const uint16_t id = FrameDone();
    ASSERT_EQ(id, n % 4);
    const sTofFrameMetadata& block = Block();
    EXPECT_EQ(block.version, sTofFrameMetadata::kVersion);
    EXPECT_EQ(block.bank, id % 4);
    EXPECT_EQ(block.bankForm, 1);
    // The host's bytes come back but for the frame tag and the intensity read from the laser,
    // which is the one its bank was given for the frame.
    sCIspTofFrameConfig expected = TofFrame(50000 + id, 25000);
    expected.bank.frameTag = id;
    expected.global.intensity = laser_.bankIntensity[id % 4];
    const auto* got = reinterpret_cast<const uint8_t*>(&block.config);
    const auto* want = reinterpret_cast<const uint8_t*>(&expected);
    EXPECT_EQ(std::mismatch(got, got + sizeof expected, want).first - got,
              static_cast<long>(sizeof expected))
        << "first differing byte, frame " << n;
  }
  EXPECT_TRUE(tof_->MetadataMatched());
  EXPECT_TRUE(sensor_.resyncs.empty());
}

TEST_F(TofRun, RunsPlayTheirRepeatCountsAndThePatternLoops) {
  AddFrames(0, 3);
  Stream(TofSequences({{0, 1, 3}, {2, 3, 1}}));
  std::vector<uint32_t> captured;
  for (int n = 0; n < 16; ++n) {
    captured.push_back(tof_->PreviousFrame()->frameId);
    tof_->TofFrameSeqOnFrameDone(nullptr, 0);
  }
  EXPECT_EQ(captured, (std::vector<uint32_t>{0, 1, 0, 1, 0, 1, 2, 3, 0, 1, 0, 1, 0, 1, 2, 3}));
}

TEST_F(TofRun, ARuntimeUpdateTakesItsFramesTurnAndFreesTheOldRecord) {
  AddFrames(0, 3);
  Stream(TofSequences({{0, 3, 1}}));
  // Frame 0 is being captured and frame 1 is loaded: frame 2 is the next to be loaded.
  const uint32_t free = tof_->FreeFrames();
  const auto bank = TofBank(2);
  const auto update = TofFrame(70000, 25000);
  ASSERT_EQ(tof_->TofFrameSeqAddFrame(&bank, &update, 2, false), 0);
  ASSERT_NE(tof_->RuntimeUpdates(), nullptr);
  EXPECT_EQ(tof_->NewFrames(), nullptr);
  EXPECT_EQ(tof_->FreeFrames(), free - 1);
  FrameDone();  // frame 0; frame 2 becomes current and is loaded from its update
  EXPECT_EQ(tof_->RuntimeUpdates(), nullptr);
  EXPECT_EQ(tof_->FreeFrames(), free);
  uint32_t period = 0;
  std::memcpy(&period, sensor_.banks[2].data() + 1596, 4);
  EXPECT_EQ(__builtin_bswap32(period), 70000u);
  FrameDone();  // frame 1
  FrameDone();  // frame 2, as updated
  EXPECT_EQ(Block().config.bank.periodCount, 70000u);
  for (int n = 0; n < 8; ++n) {
    FrameDone();
  }
  EXPECT_EQ(tof_->FreeFrames(), free) << "the pattern still has four records";
}

TEST_F(TofRun, ARuntimeUpdateOfAOneFrameRunAlsoBecomesTheFrameJustLoaded) {
  // In a run of one record the frame loaded next and the one after it are the same record, which
  // the update replaces.
  const auto bank = TofBank(1);
  const auto frame = TofFrame(50000, 25000);
  ASSERT_EQ(tof_->TofFrameSeqAddFrame(&bank, &frame, 5, false), 0);
  Stream(TofSequences({{5, 5, 1}}));
  const uint32_t free = tof_->FreeFrames();
  const auto update = TofFrame(70000, 25000);
  ASSERT_EQ(tof_->TofFrameSeqAddFrame(&bank, &update, 5, false), 0);
  for (int n = 0; n < 4; ++n) {
    ASSERT_EQ(FrameDone(), 5);
    EXPECT_TRUE(tof_->MetadataMatched()) << "frame " << n;
    EXPECT_EQ(Block().version, sTofFrameMetadata::kVersion) << "frame " << n;
    EXPECT_EQ(Block().bank, 1) << "frame " << n;
  }
  EXPECT_EQ(Block().config.bank.periodCount, 70000u);
  EXPECT_TRUE(sensor_.resyncs.empty());
  EXPECT_EQ(tof_->PreviousFrame(), tof_->CurrentFrame());
  EXPECT_EQ(tof_->PreviousFrame()->frameId, 5u);
  EXPECT_EQ(tof_->FreeFrames(), free);
}

TEST_F(TofRun, OneLostFrameIsToleratedTwoResynchroniseTheCycle) {
  AddFrames(0, 3);
  Stream(TofSequences({{0, 3, 1}}));
  FrameDone();
  auto wrongFrame = [&] {
    std::fill(raw_.begin(), raw_.end(), 0);
    const uint16_t wrong = 9;
    std::memcpy(raw_.data() + 4, &wrong, 2);
    tof_->TofFrameSeqOnFrameDone(raw_.data(), raw_.size());
  };
  wrongFrame();
  EXPECT_FALSE(tof_->MetadataMatched());
  EXPECT_EQ(Block().version, 0u);
  EXPECT_TRUE(sensor_.resyncs.empty());
  const size_t programmed = sensor_.tbcs.size();
  wrongFrame();
  ASSERT_EQ(sensor_.resyncs.size(), 1u);
  EXPECT_EQ(sensor_.resyncs[0], (std::array<uint8_t, 2>{3, 0}));
  EXPECT_GT(sensor_.tbcs.size(), programmed);
}

TEST_F(TofRun, ASequenceSentWhileStreamingStartsOnACycleBoundary) {
  AddFrames(0, 3);
  Stream(TofSequences({{0, 3, 1}}));
  FrameDone();
  FrameDone();
  AddFrames(8, 11);
  const auto table = TofSequences({{8, 11, 1}});
  ASSERT_EQ(tof_->TofFrameSeqCreateSequence(&table), 0);
  EXPECT_EQ(tof_->configureNewSequenceState, 1u);
  std::vector<uint32_t> captured;
  for (int n = 0; n < 10; ++n) {
    captured.push_back(tof_->PreviousFrame()->frameId);
    tof_->TofFrameSeqOnFrameDone(nullptr, 0);
  }
  // The running cycle ends with frame 3: the sensor is held there and the new pattern starts.
  EXPECT_EQ(captured, (std::vector<uint32_t>{2, 3, 8, 9, 10, 11, 8, 9, 10, 11}));
  EXPECT_EQ(tof_->configureNewSequenceState, 0u);
  EXPECT_EQ(sensor_.freeRuns, (std::vector<bool>{false, true}));
  EXPECT_EQ(tof_->FreeFrames(), CTofSequencer::kFramePool - 4) << "the old run went back";
}

TEST_F(TofRun, ASequenceThatCannotBeMetAtTheCyclesEndLeavesTheRunningOneStreaming) {
  AddFrames(0, 3);
  Stream(TofSequences({{0, 3, 1}}));
  FrameDone();
  const auto table = TofSequences({{8, 11, 1}});  // frames never sent
  ASSERT_EQ(tof_->TofFrameSeqCreateSequence(&table), 0);
  std::vector<uint32_t> captured;
  for (int n = 0; n < 8; ++n) {
    captured.push_back(tof_->PreviousFrame()->frameId);
    FrameDone();
  }
  EXPECT_EQ(captured, (std::vector<uint32_t>{1, 2, 3, 0, 1, 2, 3, 0}));
  EXPECT_EQ(tof_->configureNewSequenceState, 0u);
  EXPECT_TRUE(tof_->sequencerActive);
  EXPECT_EQ(sensor_.freeRuns, (std::vector<bool>{false, true}))
      << "the sensor held for the change runs on";
  EXPECT_TRUE(tof_->MetadataMatched());
}

TEST_F(TofRun, ASequenceSentToAStreamThatRunsNoneStartsAtOnceOnTheInternalSync) {
  // The sensor streams without a sequence: there is no cycle whose end could start one.
  sensor_.streaming = 1;
  sensor_.powered = 1;
  AddFrames(0, 3);
  const auto table = TofSequences({{0, 3, 1}});
  ASSERT_EQ(tof_->TofFrameSeqCreateSequence(&table), 0);
  EXPECT_EQ(tof_->configureNewSequenceState, 0u);
  ASSERT_TRUE(tof_->sequencerActive);
  EXPECT_EQ(sensor_.SyncModeGet(), kTofSyncInternal);
  EXPECT_EQ(sensor_.freeRuns, std::vector<bool>{true}) << "at 120 fps the sensor runs on its own";
  EXPECT_TRUE(sensor_.pauses.empty());
  for (uint16_t n = 0; n < 8; ++n) {
    EXPECT_EQ(FrameDone(), n % 4);
    EXPECT_TRUE(tof_->MetadataMatched());
  }
}

TEST_F(TofRun, AMetadataOffsetPastTheBufferWritesNothing) {
  AddFrames(0, 3);
  Stream(TofSequences({{0, 3, 1}}));
  sensor_.metadataOffset = static_cast<uint32_t>(raw_.size() - sizeof(sTofFrameMetadata) + 1);
  FrameDone();
  const std::vector<uint8_t> untouched(raw_.begin() + 16, raw_.end());
  EXPECT_EQ(std::count(untouched.begin(), untouched.end(), 0), static_cast<long>(untouched.size()));
}

TEST(TofTiming, DurationsFollowTheModulation) {
  sCIspTofPriModulation one = {};
  one.entries[0] = {0, 4, 100};
  sCIspTofPriModulation two = {};
  two.entriesMinusOne = 1;
  two.entries[0] = {0, 2, 1};
  two.entries[1] = {0, 3, 1};
  const double clock = 1 / 1.2e9;
  struct sCase {
    unsigned count;
    const sCIspTofPriModulation* modulation;
    uint8_t nSub;
    uint8_t sub;
    double periods;  // clock periods
  };
  const sCase cases[] = {
      {250, &one, 0, 0, 1000},     // two full cycles of 400 and 50 units of 4
      {1000, &two, 2, 255, 5000},  // both sub-frames
      {1000, &two, 2, 1, 3000},    // the second alone
      {7, &two, 0, 0, 3 * 5 + 2},  // three cycles of 2 + 3, one unit of 2
  };
  for (const sCase& c : cases) {
    EXPECT_NEAR(CTofSequencer::TofGetFrameDuration(c.count, c.modulation, c.nSub, c.sub, true),
                c.periods * clock, c.periods * clock * 1e-6)
        << c.count;
  }
  // At a PLL of 400 a period lasts twice the nominal one.
  EXPECT_NEAR(CTofSequencer::TofGetFrameDuration(250, &one, 0, 0, false, 400), 2000 * clock, 1e-12);
}

TEST_F(TofRun, TheFrameRateSetsTheDelayAfterEachCycle) {
  for (uint8_t id = 0; id < 4; ++id) {  // 2 ms frames: 50000 units of 40 ns
    const auto bank = TofBank(id);
    const auto frame = TofFrame(50000, 25000);
    ASSERT_EQ(tof_->TofFrameSeqAddFrame(&bank, &frame, id, false), 0);
  }
  Stream(TofSequences({{0, 3, 1}}));
  tof_->TofSetInternalFSync(1);
  vrm::CNativeRig::LogTake();
  ASSERT_EQ(tof_->UpdateFrameSyncParams(), 0);
  const std::string log = vrm::CNativeRig::LogTake();
  // W = 4 x 2 ms; A = 4 x 256 / 30720 s - W.
  const size_t at = log.find("FPS Delay = ");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NEAR(std::stod(log.substr(at + 12)), 25333333.3, 2.0) << log;
  EXPECT_NEAR(tof_->burstPeriodNs, 25333333.0 + 1e6, 200.0) << "the delay and one blanking";
  tof_->tofFrameRate = 7680;
  ASSERT_EQ(tof_->UpdateFrameSyncParams(), 0);
  EXPECT_EQ(tof_->TbcNumber(), 1) << "30 fps takes one frame a cycle";
}

TEST_F(TofRun, AgileParametersAreCheckedAndStepWithTheCycle) {
  std::array<uint32_t, 9> words = {};
  sCIspTofAgileClockingParams params = {};
  params.pllMultiplier = 800;
  for (auto& bank : params.multipliers) {
    bank[0] = 48;
    bank[1] = 50;
  }
  std::memcpy(words.data(), &params, sizeof params);
  EXPECT_EQ(tof_->TofCurrAgileFreqArraySet(0, words.data(), 8), 1);
  EXPECT_EQ(tof_->TofCurrAgileFreqArraySet(0, nullptr, 9), 1);
  auto zero = params;
  zero.multipliers[2][1] = 0;
  std::memcpy(words.data(), &zero, sizeof zero);
  EXPECT_EQ(tof_->TofCurrAgileFreqArraySet(0, words.data(), 9), 1);
  EXPECT_EQ(tof_->AgileState(), 0u);
  std::memcpy(words.data(), &params, sizeof params);
  ASSERT_EQ(tof_->TofCurrAgileFreqArraySet(0, words.data(), 9), 0);
  EXPECT_EQ(tof_->AgileState(), 4u) << "the PLL stays: only the counts change";
  params.pllMultiplier = 700;
  std::memcpy(words.data(), &params, sizeof params);
  ASSERT_EQ(tof_->TofCurrAgileFreqArraySet(0, words.data(), 9), 0);
  EXPECT_EQ(tof_->AgileState(), 1u);
  EXPECT_EQ(sensor_.pll, 700) << "set at once while stopped";
}

TEST_F(TofRun, ANewPllWaitingForItsCycleReachesTheSensorWhenASequenceIsLoadedFirst) {
  // A stream that runs no sequence has no cycle whose start would write the new PLL.
  sensor_.streaming = 1;
  sensor_.powered = 1;
  const uint16_t before = sensor_.pll;
  const auto pll = static_cast<uint16_t>(before + 100);
  ASSERT_EQ(AgileSend(*tof_, pll, 48), 0);
  ASSERT_EQ(tof_->AgileState(), 1u);
  EXPECT_EQ(sensor_.pll, before) << "not while streaming";
  AddFrames(0, 3);
  const auto table = TofSequences({{0, 3, 1}});
  ASSERT_EQ(tof_->TofFrameSeqCreateSequence(&table), 0);
  ASSERT_TRUE(tof_->sequencerActive);
  EXPECT_EQ(tof_->AgileState(), 0u);
  EXPECT_EQ(sensor_.pll, pll) << "the counts were made for it";
  EXPECT_EQ(sensor_.pllWrites, std::vector<bool>{true});
}

TEST_F(TofRun, AgileClockKeepsEachFramesDurations) {
  AddFrames(0, 3);
  Stream(TofSequences({{0, 3, 1}}));
  sCIspTofAgileClockingParams params = {};
  params.pllMultiplier = 800;
  for (auto& bank : params.multipliers) {
    bank[0] = 24;
    bank[1] = 24;
  }
  tof_->TofFrameSeqUpdateFramesDuration(&params);
  // Half the multiplier: twice the counts for the same 2 ms period.
  const auto* frame = reinterpret_cast<const sCIspTofFrameSeqFrame*>(tof_->PreviousFrame());
  EXPECT_NEAR(frame->config.bank.periodCount, 2 * 50000u, 2u);
  EXPECT_EQ(frame->config.global.modulation.entries[0].multiplier, 24);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

TEST_F(TofRun, OneLinkRecoveryRunsAtATimeAndRestartsTheStream) {
  // The task's own body, run here: the claim is held until it ends.
  ASSERT_TRUE(tof_->RecoveryClaim());
  EXPECT_EQ(tof_->TofEskanRecoverSpawn(), 1) << "one recovery runs already";
  CTofSequencer::TofEskanRecoverTask(tof_.get());
  EXPECT_TRUE(tof_->RecoveryClaim()) << "released at its end";
  EXPECT_EQ(sensor_.streaming, 1) << "streaming started again";
  const std::vector<std::array<uint64_t, 2>> link = {{16, 1}, {16, 2}};
  std::vector<std::array<uint64_t, 2>> seen;
  for (const auto& call : sensor_.specials) {
    if (call[0] == 16) {
      seen.push_back(call);
    }
  }
  EXPECT_EQ(seen, link);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_LT(log.find("eskan link disable"), log.find("LPDP link training"));
  EXPECT_LT(log.find("LPDP link training"), log.find("eskan streaming start"));
  tof_->stopping = true;
  EXPECT_EQ(tof_->TofEskanRecoverSpawn(), 1) << "not while the core stops";
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

TEST_F(TofRun, TheOlderFormTakesTheRepackedConfiguration) {
  sensor_.bankFormValue = 0;
  ASSERT_EQ(tof_->TofFrameSeqInit(), 0);
  EXPECT_FALSE(tof_->BankForm());
  AddFrames(0, 3);
  Stream(TofSequences({{0, 3, 1}}));
  const uint8_t* bank = sensor_.banks[2].data();
  uint32_t period = 0;
  std::memcpy(&period, bank + 1596, 4);
  EXPECT_EQ(__builtin_bswap32(period), 50002u);
  uint16_t tag = 0;
  std::memcpy(&tag, bank + 4, 2);
  EXPECT_EQ(__builtin_bswap16(tag), 2) << "the frame tag, swapped";
  // Bank 3 was loaded last: its global part in the older layout.
  const auto* global = reinterpret_cast<const uint8_t*>(&sensor_.lastGlobalES1);
  EXPECT_EQ(global[12], 0) << "one entry";
  EXPECT_EQ(global[13], 48) << "its multiplier";
  uint32_t word = 0;
  std::memcpy(&word, global + 4, 4);
  EXPECT_EQ(__builtin_bswap32(word), 0u);
  std::memcpy(&word, global + 0, 4);
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(global[61], 100) << "INT";
  EXPECT_EQ(FrameDone(), 0);
  EXPECT_EQ(Block().bankForm, 0);
  EXPECT_EQ(Block().config.bank.periodCount, 50000u) << "the block is in the host's form";
}

TEST_F(TofRun, TheSelfTestStampsItsFramesAndCyclesItsConfigurations) {
  sensor_.dnl = true;
  sensor_.dnlCycling = true;
  for (uint32_t n = 0; n < 100; ++n) {
    std::fill(raw_.begin(), raw_.end(), 0);
    const uint16_t id = 0xCC00;
    std::memcpy(raw_.data() + 4, &id, 2);
    raw_[8] = 12;
    tof_->TofFrameSeqOnFrameDone(raw_.data(), raw_.size());
    ASSERT_EQ(Block().version, sTofFrameMetadata::kVersion) << n;
  }
  EXPECT_EQ(Block().config.v, 6);
  EXPECT_EQ(Block().config.bank.spCfg.spx[0], 0x40) << "configuration 0 from the sensor";
  EXPECT_EQ(Block().writeCount, 0);
  EXPECT_EQ(tof_->DnlIndex(), 1) << "the 100th frame moves on";
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("DNL BIST FrameId=52224 Temp=-10.0"), std::string::npos);
  // A frame of the old configuration is no longer the self-test's.
  raw_.assign(raw_.size(), 0);
  const uint16_t old = 0xCC00;
  std::memcpy(raw_.data() + 4, &old, 2);
  tof_->TofFrameSeqOnFrameDone(raw_.data(), raw_.size());
  EXPECT_EQ(Block().version, 0u);
}

TEST_F(TofRun, ANewPllIsWrittenAtACycleStartAndCountsFollowAtItsEnd) {
  AddFrames(0, 3);
  Stream(TofSequences({{0, 3, 1}}));
  ASSERT_EQ(AgileSend(*tof_, 400, 48), 0);  // half the clock: periods twice as long
  EXPECT_EQ(tof_->AgileState(), 1u);
  EXPECT_TRUE(sensor_.pllWrites.empty()) << "not while streaming";
  std::vector<uint32_t> states;
  for (int n = 0; n < 9; ++n) {
    FrameDone();
    states.push_back(tof_->AgileState());
  }
  ASSERT_FALSE(sensor_.pllWrites.empty());
  EXPECT_TRUE(sensor_.pllWrites.front()) << "written at once, at the cycle's start";
  EXPECT_EQ(tof_->AgileState(), 0u);
  EXPECT_EQ(tof_->PllMultiplier(), 400);
  // Two entries of 48 at half the clock: half the counts for the same 2 ms.
  const auto* frame = reinterpret_cast<const sCIspTofFrameSeqFrame*>(tof_->PreviousFrame());
  EXPECT_NEAR(frame->config.bank.periodCount, frame->header.frameId == 0 ? 25000u : 25001u, 2u);
  EXPECT_EQ(states.back(), 0u);
  EXPECT_NE(std::find(states.begin(), states.end(), 2u), states.end());
}

}  // namespace
}  // namespace irisk
