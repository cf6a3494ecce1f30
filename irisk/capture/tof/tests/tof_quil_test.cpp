// The generation-6 filter's sequencer on the sensor model: the banks and the cycle it writes, a
// sequence sent while streaming written at once under a pause, lost frames resending the cycle,
// the built-in and compliance sequences as the filter builds them, agile clocking at the next
// hardware configuration, the self-test's frames, and host records that are refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

#include "irisk/capture/tof/CTofSequencerQuil.h"
#include "irisk/capture/tof/tests/tof_fixture.h"

namespace irisk {
namespace {

using testing::TofBank;
using testing::TofFrame;
using testing::TofSequences;

// All ones fills the arguments of a built-in sequence that a test leaves open; only type 103 is
// given a real index here.
constexpr unsigned kKeep = 0xFFFFFFFF;

/// The filter's side of the sequencer: what reached its hooks.
class CQuilSequencer final : public CTofSequencerQuil {
 public:
  using CTofSequencerQuil::CTofSequencerQuil;
  int linkSetups = 0;
  // 64-bit elements hold the unsigned tag and both signed readings unchanged, so one array can be
  // compared whole, down to INT32_MIN.
  std::vector<std::array<int64_t, 3>> sections;

 protected:
  void LinkRateSetup() override { ++linkSetups; }
  void TemperatureSectionWrite(uint32_t tag, int32_t first, int32_t second) override {
    sections.push_back({tag, first, second});
  }
};

class TofQuil : public testing::TofTest {
 protected:
  // The tests build every sequencer through this factory, which is what makes the static_cast in
  // Quil() valid. A test that puts another type in tof_ must not call Quil().
  std::unique_ptr<CTofSequencer> Make(const sTofLinks& links) override {
    return std::make_unique<CQuilSequencer>(links);
  }
  CQuilSequencer& Quil() { return static_cast<CQuilSequencer&>(*tof_); }
  /// A new sequencer on the same models.
  void Fresh() {
    // The links are copied first because they live in the sequencer that reset() destroys. The old
    // one is gone before the new one is built, so the two never share the models. Whatever the
    // models recorded or were set to stays.
    const sTofLinks links = tof_->links;
    tof_.reset();
    tof_ = Make(links);
    // A failed ASSERT returns from this helper only, so the calling test would still run on.
    ASSERT_EQ(tof_->TofFrameSeqInit(), 0);
  }
  /// The ids of the running sequence's first run, from its head.
  std::vector<uint32_t> RunIds() const {
    std::vector<uint32_t> ids;
    // The walk starts at the frame being captured, which is the head only until frames are done.
    // Call this right after a sequence is created, or the earlier ids are missing.
    for (const sCIspTofFrameSeqHeader* r = tof_->PreviousFrame(); r != nullptr; r = r->next) {
      ids.push_back(r->frameId);
    }
    return ids;
  }
  template <typename T>
  T BankAt(uint8_t bank, size_t offset) const {
    T value;
    // The copy avoids an unaligned read, since offsets such as 740 follow the image's layout and
    // not the host's rules. The value keeps the sensor's byte order, so callers swap it, and
    // nothing checks that the offset lies inside the bank.
    std::memcpy(&value, sensor_.banks[bank].data() + offset, sizeof value);
    return value;
  }
  /// A frame whose id the sensor did not echo.
  void LostFrame() {
    std::fill(raw_.begin(), raw_.end(), 0);
    // The capture comes first so that the sensor model still takes its turn in the cycle. Only
    // then is the tag at byte 4 spoilt: 0x77 matches none of the ids 0 to 3 that the tests run.
    sensor_.Capture(raw_.data());
    raw_[4] = 0x77;
    tof_->TofFrameSeqOnFrameDone(raw_.data(), raw_.size());
  }
};

TEST_F(TofQuil, BanksTakeBigEndianImagesAndEveryFrameComesBackWithItsOwn) {
  AddFrames(0, 3);
  Stream(TofSequences({{0, 3, 1}}));
  for (uint8_t bank = 0; bank < 4; ++bank) {
    EXPECT_EQ(__builtin_bswap16(BankAt<uint16_t>(bank, 4)), bank) << "frame tag";
    EXPECT_EQ(__builtin_bswap32(BankAt<uint32_t>(bank, 1596)), 50000u + bank) << "period";
    // Read without a swap: the bank holds the bytes 0A 0B, which a little-endian host sees as
    // 0x0B0A.
    EXPECT_EQ(BankAt<uint16_t>(bank, 740), 0x0B0A) << "a mask entry, swapped";
  }
  // This has to stop the test, since back() on an empty vector is undefined.
  ASSERT_FALSE(sensor_.tbcs.empty());
  EXPECT_EQ(sensor_.tbcs.back().frames, 4);
  EXPECT_EQ((std::vector<uint8_t>(sensor_.tbcs.back().bank, sensor_.tbcs.back().bank + 4)),
            (std::vector<uint8_t>{0, 1, 2, 3}));
  // Eight frames are two cycles of four, so the step from frame 3 back to frame 0 is covered too.
  for (uint32_t n = 0; n < 8; ++n) {
    const uint16_t id = FrameDone();
    ASSERT_EQ(id, n % 4);
    const sTofFrameMetadata& block = Block();
    EXPECT_EQ(block.version, sTofFrameMetadata::kVersion) << "frame " << n;
    EXPECT_EQ(block.config.bank.frameTag, id) << "the first frame too carries its own";
    EXPECT_EQ(block.config.bank.periodCount, 50000u + id);
    EXPECT_EQ(block.config.global.intensity, laser_.bankIntensity[id]);
    EXPECT_EQ(block.bankForm, sensor_.bankFormValue) << "the sensor's revision";
    EXPECT_EQ(block.bank, id);
  }
  EXPECT_TRUE(sensor_.resyncs.empty());
}

TEST_F(TofQuil, OneLostFrameMarksItsBlockTwoInARowResendTheCycle) {
  AddFrames(0, 3);
  Stream(TofSequences({{0, 3, 1}}));
  FrameDone();
  const size_t cycles = sensor_.tbcs.size();
  LostFrame();
  EXPECT_EQ(Block().version, 0u);
  EXPECT_FALSE(tof_->MetadataMatched());
  EXPECT_TRUE(sensor_.resyncs.empty());
  EXPECT_EQ(sensor_.tbcs.size(), cycles);
  LostFrame();
  ASSERT_EQ(sensor_.resyncs.size(), 1u);
  // The first value depends on the sensor's revision: it is 3 here and 4 for revision 0, as a
  // later test shows.
  EXPECT_EQ(sensor_.resyncs[0], (std::array<uint8_t, 2>{3, 0}));
  EXPECT_GT(sensor_.tbcs.size(), cycles) << "the cycle is sent again";
}

TEST_F(TofQuil, ASequenceSentWhileStreamingIsWrittenAtOnceUnderAPause) {
  AddFrames(0, 3);
  Stream(TofSequences({{0, 3, 1}}));
  FrameDone();
  FrameDone();
  AddFrames(10, 13);
  // Eight of the 16 records are taken at this point, four by the running sequence and four by the
  // new frames. Creating the new sequence returns the old four, so the count goes from 8 to 12.
  const uint32_t free = tof_->FreeFrames();
  const auto table = TofSequences({{10, 13, 1}});
  ASSERT_EQ(tof_->TofFrameSeqCreateSequence(&table), 0);
  EXPECT_EQ(sensor_.pauses, (std::vector<bool>{true, false}));
  EXPECT_EQ(tof_->FreeFrames(), free + 4) << "the old sequence's frames are back";
  EXPECT_EQ(tof_->PreviousFrame()->frameId, 10u);
  for (uint8_t bank = 0; bank < 4; ++bank) {
    // Each frame sits in the bank of its id modulo 4: 10 and 11 in banks 2 and 3, 12 and 13 in
    // banks 0 and 1. The cycle sent to the sensor therefore starts at bank 2.
    EXPECT_EQ(__builtin_bswap16(BankAt<uint16_t>(bank, 4)), bank < 2 ? 12 + bank : 8 + bank);
  }
  EXPECT_EQ((std::vector<uint8_t>(sensor_.tbcs.back().bank, sensor_.tbcs.back().bank + 4)),
            (std::vector<uint8_t>{2, 3, 0, 1}));
  sensor_.captured = 0;  // the sensor starts the cycle it was given
  EXPECT_EQ(FrameDone(), 10);
  EXPECT_EQ(Block().version, sTofFrameMetadata::kVersion);
  EXPECT_EQ(Block().config.bank.periodCount, 50010u);
}

TEST_F(TofQuil, ARunWithARepeatCountOfNothingPlaysWithoutEnd) {
  AddFrames(0, 3);
  Stream(TofSequences({{0, 1, 0}, {2, 3, 1}}));
  std::vector<uint32_t> captured;
  // Twelve frames pass the four-bank cycle three times, so a move to the second run at any cycle
  // boundary would show.
  for (int n = 0; n < 12; ++n) {
    captured.push_back(FrameDone());
  }
  EXPECT_EQ(captured, (std::vector<uint32_t>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}));
  ASSERT_FALSE(sensor_.tbcs.empty());
  EXPECT_EQ((std::vector<uint8_t>(sensor_.tbcs.back().bank, sensor_.tbcs.back().bank + 4)),
            (std::vector<uint8_t>{0, 1, 0, 1}))
      << "the cycle sent to the sensor never reaches the second run";
  // A single frame repeated without end is loaded again and again.
  Fresh();
  AddFrames(4, 6);
  Stream(TofSequences({{4, 4, 0}, {5, 6, 1}}));
  for (int n = 0; n < 6; ++n) {
    EXPECT_EQ(FrameDone(), 4) << "frame " << n;
  }
}

TEST_F(TofQuil, BuiltinSequencesAsTheFilterBuildsThem) {
  struct sRow {
    // With banks at 4 a sequence spreads over the four banks, while a smaller value names the bank
    // it starts in. Type 201 shows the difference: 180 offset frames with 4, but 45 with bank 2.
    unsigned type, index, banks;
    // Whole frames and offset frames come from separate pools, so each is counted on its own. Ids
    // are consecutive: 720 offset frames from 11264 end at 11983.
    uint32_t frames, offsetFrames, first, last;
    uint8_t tbc;                 // with the sequence's own cycle length in use
    eImageSensorMultiSync sync;  // what the sensor was told
    int firstBank;               // -1: bank 0 upward
  };
  const sRow rows[] = {
      {101, kKeep, 4, 4, 0, 10000, 10003, 4, kTofSyncInternal, 0},
      {101, kKeep, 2, 1, 0, 10000, 10000, 4, kTofSyncInternal, 2},
      {102, kKeep, 4, 4, 0, 10000, 10003, 4, kTofSyncExternal, 0},
      {103, 2, 4, 4, 0, 10000, 10003, 1, kTofSyncInternal, 2},
      {201, kKeep, 4, 0, 180, 0, 179, 4, kTofSyncInternal, 0},
      {201, kKeep, 2, 0, 45, 0, 44, 4, kTofSyncInternal, 2},
      {202, kKeep, 4, 0, 720, 11264, 11983, 4, kTofSyncInternal, 0},
      {203, kKeep, 4, 0, 280, 50176, 50455, 4, kTofSyncInternal, 0},
      {204, kKeep, 4, 4, 0, 53248, 53251, 4, kTofSyncInternal, 0},
      {302, kKeep, 1, 0, 180, 11264, 11443, 4, kTofSyncInternal, 1},
      {304, kKeep, 3, 1, 0, 53248, 53248, 4, kTofSyncInternal, 3},
  };
  for (const sRow& row : rows) {
    // A new sequencer for each row gives full pools, which the counts below rely on.
    Fresh();
    tof_->TofUseFrameSequenceTbc(true);
    // The sensor model outlives the sequencer, so its mode is reset here; otherwise the mode left
    // by the row before could pass for this row's.
    sensor_.SetSyncMode(static_cast<eImageSensorMultiSync>(0));
    SCOPED_TRACE(std::to_string(row.type) + " banks " + std::to_string(row.banks));
    if (row.type == 304) {
      // It takes the bank's own configuration, which a preload gives here.
      const auto bank = TofBank(static_cast<uint8_t>(row.banks));
      const sCIspTofFrameConfig frame = TofFrame(60000, 30000);
      ASSERT_EQ(tof_->TofPreloadFrame(&bank, &frame, false), 0);
    }
    ASSERT_EQ(tof_->TofConfigureBuiltinSequence(row.type, row.index, kKeep, kKeep, row.banks), 0);
    // The pools hold 16 whole frames and 730 offset frames, so what is no longer free is what the
    // sequence took.
    EXPECT_EQ(16 - tof_->FreeFrames(), row.frames);
    EXPECT_EQ(730 - tof_->FreeOffsetFrames(), row.offsetFrames);
    const std::vector<uint32_t> ids = RunIds();
    // The sizes must agree before front() and back() are used, because both are undefined on an
    // empty vector.
    ASSERT_EQ(ids.size(), row.frames + row.offsetFrames);
    EXPECT_EQ(ids.front(), row.first);
    EXPECT_EQ(ids.back(), row.last);
    EXPECT_EQ(tof_->PreviousFrame()->params.bank, row.firstBank);
    EXPECT_EQ(tof_->TbcNumber(), row.tbc);
    EXPECT_EQ(sensor_.SyncModeGet(), row.sync);
  }
}

TEST_F(TofQuil, ABuiltinSequenceThatCannotBeCreatedAnswersFailure) {
  // Twenty offset frames taken leave 710 records for the 720 that the spot scan needs.
  const auto bank = TofBank(0);
  const sCIspTofBankXyShiftParams shift = {};
  const uint8_t pair[2] = {};
  const sCIspTofFrameConfig frame = TofFrame(50000, 25000);
  // The ids start at 60000, clear of the 11264 to 11983 that type 202 uses, so the failure comes
  // from the pool and not from a clash of ids.
  for (uint32_t id = 60000; id < 60020; ++id) {
    ASSERT_EQ(tof_->TofFrameSeqAddOffsetFrame(&bank, &shift, pair, &frame.global, id, 1), 0);
  }
  EXPECT_NE(tof_->TofConfigureBuiltinSequence(202, kKeep, kKeep, kKeep, 4), 0);
  EXPECT_FALSE(tof_->sequencerActive);
  // Ids and indices outside the tables change nothing.
  EXPECT_EQ(tof_->TofConfigureBuiltinSequence(105, kKeep, kKeep, kKeep, 4), 1);
  // Type 103 with index 2 is accepted in the table above; index 4 lies past its end.
  EXPECT_EQ(tof_->TofConfigureBuiltinSequence(103, 4, kKeep, kKeep, 4), 1);
  EXPECT_EQ(tof_->TofStartComplianceMode(40, false), 1);
  EXPECT_FALSE(tof_->IsTofComplianceModeEnabled());
}

TEST_F(TofQuil, ComplianceModesAsTheFilterTimesThem) {
  struct sRow {
    unsigned mode;
    uint8_t bank;
    // Exposures and periods are counts of clock units, with fractions cut off and not rounded. In
    // mode 37 a unit is 47 periods of 1.2 GHz: 17 ms gives 434042.55, kept as 434042, and 12 ms
    // gives 306382.98, kept as 306382.
    uint32_t exposure[4];
    uint32_t period[4];
    uint16_t intensity[4];
    uint16_t oneShotEnd;
  };
  const sRow rows[] = {
      {7,
       2,
       {25000, 250000, 25000, 250000},
       {150000, 375000, 150000, 350000},
       {141, 141, 141, 141},
       101},
      {14,
       0,
       {2500000, 1750000, 2500000, 1750000},
       {3000000, 2000000, 2750000, 2000000},
       {141, 0, 141, 0},
       100},
      {16,
       1,
       {250000, 250000, 250000, 250000},
       {2750000, 2750000, 2625000, 2750000},
       {141, 141, 141, 141},
       100},
      // Whole milliseconds in units of multiplier 47: 7, 17 and 12 ms.
      {37,
       1,
       {178723, 178723, 178723, 178723},
       {434042, 434042, 306382, 434042},
       {170, 170, 170, 170},
       100},
  };
  for (const sRow& row : rows) {
    Fresh();
    SCOPED_TRACE("mode " + std::to_string(row.mode));
    ASSERT_EQ(tof_->TofStartComplianceMode(row.mode, true), 0);
    EXPECT_EQ(tof_->Compliance().mode, static_cast<int32_t>(row.mode));
    EXPECT_EQ(tof_->Compliance().oneShotEndId, row.oneShotEnd);
    EXPECT_EQ(sensor_.SyncModeGet(), kTofSyncInternal);
    uint32_t i = 0;
    for (const sCIspTofFrameSeqHeader* r = tof_->PreviousFrame(); r != nullptr; r = r->next, ++i) {
      // This keeps a run that is too long from reading past the four-element rows; the check after
      // the loop catches one that is too short.
      ASSERT_LT(i, 4u);
      // The cast relies on the header being the first member of the frame record, and on this
      // sequence being made of whole frames.
      const auto& config = reinterpret_cast<const sCIspTofFrameSeqFrame*>(r)->config;
      EXPECT_EQ(r->frameId, 100 + i);
      EXPECT_EQ(r->params.bank, row.bank);
      EXPECT_EQ(config.bank.exposureCount, row.exposure[i]) << "frame " << 100 + i;
      EXPECT_EQ(config.bank.periodCount, row.period[i]) << "frame " << 100 + i;
      EXPECT_EQ(config.global.intensity, row.intensity[i]) << "frame " << 100 + i;
      EXPECT_EQ(config.om, 123);
    }
    EXPECT_EQ(i, 4u);
  }
}

TEST_F(TofQuil, HostileTablesAndRecordsAreRefusedBeforeAnythingMoves) {
  AddFrames(0, 3);
  Stream(TofSequences({{0, 3, 1}}));
  sCIspTofFrameSequences none = TofSequences({});
  sCIspTofFrameSequences many = TofSequences({{0, 3, 1}});
  // The table still describes one valid run and only its count is out of range, so the count alone
  // must cause the refusal.
  many.count = 17;
  sCIspTofFrameSequences noCycle = TofSequences({{0, 3, 1}}, 0);
  sCIspTofFrameSequences longCycle = TofSequences({{0, 3, 1}}, 5);  // four banks to cycle
  // The table's own cycle length counts only in this mode, so it has to be on before the lengths 0
  // and 5 are tried.
  tof_->TofUseFrameSequenceTbc(true);
  for (const sCIspTofFrameSequences* table : {&none, &many, &noCycle, &longCycle}) {
    EXPECT_EQ(tof_->TofFrameSeqCreateSequence(table), 1);
  }
  EXPECT_TRUE(tof_->sequencerActive) << "the running sequence stays";
  EXPECT_EQ(tof_->SequenceCount(), 1u);

  // Taken before the bad records are sent: a refusal that kept a pool record would show as a lower
  // count at the end.
  const uint32_t free = tof_->FreeFrames();
  sCIspTofFrameConfig threeSubFrames = TofFrame(50000, 25000);
  threeSubFrames.global.subFrames = 3;
  sCIspTofFrameConfig seventeenEntries = TofFrame(50000, 25000);
  // The field holds the number of entries less one, so 16 asks for seventeen.
  seventeenEntries.global.modulation.entriesMinusOne = 16;
  sCIspTofFrameConfig noUnits = TofFrame(50000, 25000);
  // The frame has a single modulation entry, so a count of zero leaves a pattern with no length at
  // all.
  noUnits.global.modulation.entries[0].count = 0;
  const auto good = TofBank(1);
  // Banks run from 0 to 3, which makes 4 the first number out of range.
  const auto fifthBank = TofBank(4);
  const sCIspTofFrameConfig plain = TofFrame(50000, 25000);
  EXPECT_EQ(tof_->TofFrameSeqAddFrame(&fifthBank, &plain, 20, true), 1);
  for (const sCIspTofFrameConfig* frame : {&threeSubFrames, &seventeenEntries, &noUnits}) {
    EXPECT_EQ(tof_->TofFrameSeqAddFrame(&good, frame, 21, true), 1);
    EXPECT_EQ(tof_->TofPreloadFrame(&good, frame, true), 1);
  }
  EXPECT_EQ(tof_->FreeFrames(), free);

  std::vector<unsigned> words = {0, 50, 60, 50, 60, 50, 60, 50, 60};  // no PLL
  EXPECT_EQ(tof_->TofCurrAgileFreqArraySet(0, words.data(), 9), 1);
  words[0] = 800;
  words[3] = 0;  // a divider of nothing
  EXPECT_EQ(tof_->TofCurrAgileFreqArraySet(0, words.data(), 9), 1);
  EXPECT_EQ(tof_->TofCurrAgileFreqArraySet(0, words.data(), 8), 1);
  EXPECT_FALSE(Quil().AgilePending());
}

TEST_F(TofQuil, AMetadataBlockThatWouldPassTheRawBufferIsNotWritten) {
  AddFrames(0, 3);
  Stream(TofSequences({{0, 3, 1}}));
  // The raw buffer is the first 3000 bytes; the sensor puts its block 1000 bytes in.
  std::vector<uint8_t> memory(6000, 0xA5);
  sensor_.metadataOffset = 1000;
  sensor_.Capture(memory.data());
  tof_->TofFrameSeqOnFrameDone(memory.data(), 3000);
  // The allocation is twice the size passed to the sequencer, so an overrun lands in memory the
  // test owns and shows as a changed byte instead of corrupting the heap.
  for (size_t i = 3000; i < memory.size(); ++i) {
    ASSERT_EQ(memory[i], 0xA5) << "byte " << i;
  }
}

TEST_F(TofQuil, AgileParametersWaitForTheNextHardwareConfiguration) {
  // The first word is the PLL multiplier, and the other eight are pairs of dividers for banks 0 to
  // 3. Bank 3 thus gets 53 and 63, the pair looked for below.
  std::vector<unsigned> words = {900, 50, 60, 51, 61, 52, 62, 53, 63};
  ASSERT_EQ(tof_->TofCurrAgileFreqArraySet(0, words.data(), 9), 0);
  EXPECT_EQ(sensor_.pll, 900) << "a stopped sensor takes its PLL at once";
  // The flag recorded with a PLL write is false for this stopped sensor and true for the write
  // made while streaming further down.
  EXPECT_EQ(sensor_.pllWrites, (std::vector<bool>{false}));
  AddFrames(0, 3);
  Stream(TofSequences({{0, 3, 1}}));
  EXPECT_FALSE(Quil().AgilePending());
  // Two modulation entries of the bank's dividers, in the last frame's sensor image (bank 3).
  EXPECT_EQ(sensor_.lastGlobal.modulation.entriesMinusOne, 1);
  EXPECT_EQ(sensor_.lastGlobal.modulation.entries[0].multiplier, 53);
  EXPECT_EQ(sensor_.lastGlobal.modulation.entries[1].multiplier, 63);

  // While streaming, a new PLL restarts the stream at the next configuration.
  words[0] = 1000;
  ASSERT_EQ(tof_->TofCurrAgileFreqArraySet(0, words.data(), 9), 0);
  EXPECT_EQ(sensor_.pll, 900);
  EXPECT_TRUE(Quil().AgilePending());
  ASSERT_EQ(tof_->TofFrameSeqConfigureHW(), 0);
  EXPECT_EQ(sensor_.pll, 1000);
  EXPECT_EQ(sensor_.pllWrites.back(), true);
  EXPECT_EQ(Quil().linkSetups, 1);
  // The restart resynchronises with 4, where lost frames on the same sensor revision use 3.
  EXPECT_EQ(sensor_.resyncs, (std::vector<std::array<uint8_t, 2>>{{4, 0}}));
  EXPECT_TRUE(sensor_.IsStreamingGet());
}

TEST_F(TofQuil, TheSelfTestChoosesItsConfigurationAndStampsItsFrames) {
  sensor_.dnl = true;
  sensor_.dnlCycling = true;
  tof_->TofOnFakeFSyncTimer();
  bool chose = false;
  // The whole record of special calls is searched, since the position of the choice among them is
  // not part of the check. Call 6 carries the configuration's index as its second value.
  for (const auto& call : sensor_.specials) {
    chose = chose || (call[0] == 6 && call[1] == 0);
  }
  EXPECT_TRUE(chose);
  EXPECT_EQ(sensor_.manualSyncs, 1u);
  // Dropping the log here means the search further down can only find a line written by the frame
  // itself.
  vrm::CNativeRig::LogTake();

  std::fill(raw_.begin(), raw_.end(), 0);
  // 0xCC00 is 52224 in decimal, the form in which the log line prints it.
  const uint16_t dnlId = 0xCC00;
  std::memcpy(raw_.data() + 4, &dnlId, 2);
  tof_->TofFrameSeqOnFrameDone(raw_.data(), raw_.size());
  EXPECT_EQ(Block().version, sTofFrameMetadata::kVersion);
  EXPECT_EQ(Block().bank, 0);
  EXPECT_EQ(Block().config.v, 6);
  EXPECT_EQ(Block().writeCount, 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("DNL BIST FrameId=52224\n"), std::string::npos);
  EXPECT_TRUE(Quil().DnlChosen());
  // The hundredth frame moves to the next configuration, which the next round chooses.
  for (int n = 1; n < 100; ++n) {
    // One self-test frame was done before this loop, so its 99 passes bring the count to a
    // hundred.
    tof_->TofFrameSeqOnFrameDone(raw_.data(), raw_.size());
  }
  EXPECT_EQ(tof_->DnlIndex(), 1);
  EXPECT_FALSE(Quil().DnlChosen());
  tof_->TofOnFakeFSyncTimer();
  bool choseNext = false;
  for (const auto& call : sensor_.specials) {
    choseNext = choseNext || (call[0] == 6 && call[1] == 1);
  }
  EXPECT_TRUE(choseNext);
}

TEST_F(TofQuil, WithoutCyclingTheSelfTestChoosesItsConfigurationEveryRound) {
  sensor_.dnl = true;
  sensor_.dnlCycling = false;
  const auto choices = [&] {
    // The count covers every choice since the start of the test, so it must equal the round
    // number: one new choice each time.
    return std::count_if(sensor_.specials.begin(), sensor_.specials.end(),
                         [](const auto& call) { return call[0] == 6; });
  };
  std::fill(raw_.begin(), raw_.end(), 0);
  const uint16_t dnlId = 0xCC00;
  std::memcpy(raw_.data() + 4, &dnlId, 2);
  for (int round = 1; round <= 3; ++round) {
    tof_->TofOnFakeFSyncTimer();
    EXPECT_EQ(choices(), round);
    tof_->TofFrameSeqOnFrameDone(raw_.data(), raw_.size());
    EXPECT_EQ(Block().version, sTofFrameMetadata::kVersion) << "round " << round;
    // Each frame clears the choice, which is why the next timer round makes it again. The index
    // stays at 0, so the same tag remains valid in all three rounds.
    EXPECT_FALSE(Quil().DnlChosen()) << "round " << round;
  }
  EXPECT_EQ(tof_->DnlIndex(), 0);
}

// The laser fills its temperature record as its driver does: the NTC and die readings reach the
// host section, as signed fixed point with five fraction bits.
TEST_F(TofQuil, ProjectorTemperaturesReachTheHostSection) {
  AddFrames(0, 3);
  Stream(TofSequences({{0, 3, 1}}));
  laser_.celsius[0] = 36.5f;
  laser_.celsius[1] = -2.25f;
  FrameDone();
  ASSERT_EQ(Quil().sections.size(), 1u);
  // Five fraction bits mean a factor of 32: 36.5 becomes 1168 and -2.25 becomes -72.
  EXPECT_EQ(Quil().sections[0], (std::array<int64_t, 3>{0x1100A, 1168, -72}));
  tof_->TofFrameSeqOnFrameDone(nullptr, 0);
  EXPECT_EQ(Quil().sections.size(), 1u) << "a frame without a buffer writes none";
  // A reading the laser's driver could not make sense of stays within the section's words.
  laser_.celsius[0] = 1e12f;
  laser_.celsius[1] = std::numeric_limits<float>::quiet_NaN();
  FrameDone();
  ASSERT_EQ(Quil().sections.size(), 2u);
  // Converting a float that does not fit an integer is undefined in C++, so such readings need a
  // rule of their own: too large gives INT32_MAX, too small INT32_MIN, and not-a-number gives 0.
  EXPECT_EQ(Quil().sections[1], (std::array<int64_t, 3>{0x1100A, INT32_MAX, 0}));
  laser_.celsius[0] = -1e12f;
  FrameDone();
  ASSERT_EQ(Quil().sections.size(), 3u);
  EXPECT_EQ(Quil().sections[2][1], INT32_MIN);
  // The laser's overheat indication is the sequencer's temperature fault.
  EXPECT_EQ(tof_->errorFlags & 0x10, 0u);
  laser_.overheated = true;
  FrameDone();
  EXPECT_EQ(tof_->errorFlags & 0x10, 0x10u);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

TEST_F(TofQuil, TheLasersCalibrationSetsItsSupplyOutput) {
  nvm_ = std::make_unique<testing::CMemoryModel>(std::vector<uint8_t>(64, 0x5A));
  sensor_.calibration.version = 10;  // frames do not carry the intensity
  laser_.output = 3.5f;
  // The links are fixed when a sequencer is made, so adding the memory takes an edited copy and a
  // new sequencer. They hold a plain pointer, and nvm_ in the fixture keeps the memory alive.
  sTofLinks links = tof_->links;
  links.nvm = nvm_.get();
  tof_ = Make(links);
  ASSERT_EQ(tof_->TofFrameSeqInit(), 0);
  ASSERT_FALSE(supply_.outputs.empty());
  EXPECT_EQ(supply_.outputs.back().source, kOutputDacPositive);
  EXPECT_FLOAT_EQ(supply_.outputs.back().value, 3.5f);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

TEST_F(TofQuil, AFirstRevisionSensorIsNamedInTheBlockAndResynchronisedAsSuch) {
  // The revision is set before the new sequencer is initialised, so that it starts out on a
  // first-revision sensor.
  sensor_.bankFormValue = 0;
  Fresh();
  AddFrames(0, 3);
  Stream(TofSequences({{0, 3, 1}}));
  FrameDone();
  EXPECT_EQ(Block().bankForm, 0) << "revision 0";
  LostFrame();
  LostFrame();
  ASSERT_EQ(sensor_.resyncs.size(), 1u);
  EXPECT_EQ(sensor_.resyncs[0], (std::array<uint8_t, 2>{4, 0}));
}

TEST_F(TofQuil, SelfTestFramesAreStampedWhileASequenceRuns) {
  AddFrames(0, 3);
  Stream(TofSequences({{0, 3, 1}}));
  FrameDone();
  std::fill(raw_.begin(), raw_.end(), 0);
  // This test never sets sensor_.dnl, and the tag alone gets the frame stamped. An ordinary
  // unknown id would leave the block with version 0, as a lost frame does.
  const uint16_t dnlId = 0xCC00;
  std::memcpy(raw_.data() + 4, &dnlId, 2);
  tof_->TofFrameSeqOnFrameDone(raw_.data(), raw_.size());
  EXPECT_EQ(Block().version, sTofFrameMetadata::kVersion);
  EXPECT_EQ(Block().config.v, 6);
}

TEST_F(TofQuil, SwitchingTheInternalSyncOffAfterFramesWarnsButSwitches) {
  // One frame sent beforehand is what brings up the warnings; its times are not converted by the
  // switch.
  AddFrames(0, 0);
  tof_->debugLevel = 20;  // warnings show from here
  vrm::CNativeRig::LogTake();
  tof_->TofSetInternalFSync(0);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("Frames are already set/preloaded"), std::string::npos);
  EXPECT_NE(log.find("Skipping exposure time update"), std::string::npos);
  EXPECT_EQ(tof_->TofGetInternalFSync(), 0u);
  // The scale is 1/1.02, so a count of 102000 becomes 100000.
  EXPECT_FLOAT_EQ(tof_->CountScale(), 0.98039216f);
  EXPECT_EQ(sensor_.SyncModeGet(), kTofSyncExternal);
  // With the sync off, the host's counts shrink by the scale: 102000 and 51000 become 100000 and
  // 50000 (2 ms of blanking, which validation keeps).
  const auto bank = TofBank(1);
  const auto frame = TofFrame(102000, 51000);
  ASSERT_EQ(tof_->TofFrameSeqAddFrame(&bank, &frame, 9, true), 0);
  // The list still starts with frame 0 from the beginning of the test, so the frame just added is
  // the second one.
  const auto* added = reinterpret_cast<const sCIspTofFrameSeqFrame*>(tof_->NewFrames()->next);
  EXPECT_EQ(added->config.bank.periodCount, 100000u);
  EXPECT_EQ(added->config.bank.exposureCount, 50000u);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

TEST(TofQuilTiming, PatternAndRepetitionDurations) {
  sCIspTofPriModulation pattern = {};
  pattern.entriesMinusOne = 1;
  // An entry's second value is its divider and its third the number of units, so this one lasts
  // 600 clock periods.
  pattern.entries[0] = {0, 6, 100};
  pattern.entries[1] = {0, 8, 100};
  const double c = 1 / 1.2e9;
  // One whole pattern (600 + 800 periods) and 50 more units of divider 6.
  EXPECT_NEAR(CTofSequencer::TofGetFrameDuration(250, &pattern, 0, 255, true), 1700 * c, 1e-12);
  // Two sub-frames of 1000 units at dividers 6 and 8.
  EXPECT_NEAR(CTofSequencer::TofGetFrameDuration(1000, &pattern, 2, 255, true), 14000 * c, 1e-12);
}

TEST_F(TofQuil, AFrameRateTheCycleCannotMeetIsReportedAndTheDelayDropsToNothing) {
  // Four 9 ms frames (225000 units of 40 ns) against the 33.3 ms that 120 fps leaves four banks.
  for (uint8_t id = 0; id < 4; ++id) {
    const auto bank = TofBank(id);
    const auto frame = TofFrame(225000, 200000);
    ASSERT_EQ(tof_->TofFrameSeqAddFrame(&bank, &frame, id, false), 0);
  }
  Stream(TofSequences({{0, 3, 1}}));
  tof_->TofSetInternalFSync(1);  // the sync delay is kept in this mode
  vrm::CNativeRig::LogTake();
  ASSERT_EQ(tof_->UpdateFrameSyncParams(), 0);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("Error: Invalid FPS setting, FPS=30 (33.333333 ms) contradicts with:\n"),
            std::string::npos)
      << log;
  // Four frames of 9 ms make 36 ms, and 1/36 ms is the 27.77 fps looked for next. Only the first
  // digit is matched, so a product printed just under 36 passes as well.
  EXPECT_NE(log.find("frame duration x tbcnum = 9.000000 x 4 = 3"), std::string::npos) << log;
  EXPECT_NE(log.find(" ms. Reducing FPS to 27.77"), std::string::npos) << log;
  // No delay is left: the sync delay is the 1 ms blanking alone.
  EXPECT_NEAR(tof_->burstPeriodNs, 1e6, 200.0);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

TEST_F(TofQuil, ABankWriteThatFailsWhileStreamingLeavesTheStreamRunning) {
  AddFrames(0, 3);
  Stream(TofSequences({{0, 3, 1}}));
  AddFrames(10, 13);
  // Set only after the first sequence is loaded, so that the failure falls on the bank writes of
  // the second.
  sensor_.failBank = 1;
  const auto table = TofSequences({{10, 13, 1}});
  EXPECT_NE(tof_->TofFrameSeqCreateSequence(&table), 0);
  // Unlike a table refused by the checks, which leaves the running sequence in place, a failure
  // during the writes ends with no sequence active. The pause must still be lifted, hence the
  // closing false below.
  EXPECT_FALSE(tof_->sequencerActive);
  EXPECT_EQ(sensor_.pauses, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace irisk
