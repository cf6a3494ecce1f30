// The sequencer's records and banks, judged by what the sensor model receives: runs built from
// the host's frames, hostile records refused before anything moves, each bank loaded with the
// host's values in the sensor's byte order, offset frames patching a bank, and the TBC.

#include <gtest/gtest.h>

#include <string>

#include "irisk/capture/tof/tests/tof_fixture.h"

namespace irisk {
namespace {

using testing::TofBank;
using testing::TofFrame;
using testing::TofSequences;
using TofFrames = testing::TofTest;

// Follows the next links from the given record to the list's end, so a comparison with the result
// checks both membership and order. A null list gives an empty vector, and records before the
// given one are not seen.
std::vector<uint32_t> Ids(const sCIspTofFrameSeqHeader* list) {
  std::vector<uint32_t> ids;
  for (; list != nullptr; list = list->next) {
    ids.push_back(list->frameId);
  }
  return ids;
}

// Each byte is widened to 32 bits before its shift; as a promoted int, a first byte of 0x80 or
// more would be shifted into the sign bit. Reading byte by byte also needs no alignment, which
// matters for odd offsets such as 151 in the global configuration.
uint32_t BigEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}
uint16_t BigEndian16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// Frames go in as 3, 1, 2, 0 and must be listed by id. The second frame 2 differs only in its
// period, 60000 against 50000, so the baseline of bank 2 tells at the end which of the two
// survived.
TEST_F(TofFrames, FramesArriveSortedAndAnIdSentTwiceReplacesItsRecord) {
  for (uint32_t id : {3u, 1u, 2u, 0u}) {
    const auto bank = TofBank(static_cast<uint8_t>(id));
    const auto frame = TofFrame(50000, 25000);
    ASSERT_EQ(tof_->TofFrameSeqAddFrame(&bank, &frame, id, false), 0);
  }
  const auto bank = TofBank(2);
  const auto again = TofFrame(60000, 25000);
  ASSERT_EQ(tof_->TofFrameSeqAddFrame(&bank, &again, 2, false), 0);
  EXPECT_EQ(Ids(tof_->NewFrames()), (std::vector<uint32_t>{0, 1, 2, 3}));
  // Five adds have used four records: the repeated id takes no further one from the pool.
  EXPECT_EQ(tof_->FreeFrames(), CTofSequencer::kFramePool - 4);

  const auto table = TofSequences({{0, 3, 1}});
  ASSERT_EQ(tof_->TofFrameSeqCreateSequence(&table), 0);
  // Making the sequence takes the waiting frames over, so the new list is empty and the same
  // records are now reached from PreviousFrame. That is the head, frame 0, while CurrentFrame is
  // already one further on.
  EXPECT_EQ(tof_->NewFrames(), nullptr);
  EXPECT_EQ(Ids(tof_->PreviousFrame()), (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(tof_->CurrentFrame()->frameId, 1u);
  EXPECT_EQ(tof_->BaselineImage(2).bank.periodCount, 60000u);
}

TEST_F(TofFrames, TheSeventeenthFrameFindsNoRecord) {
  AddFrames(0, CTofSequencer::kFramePool - 1);
  const auto bank = TofBank(0);
  const auto frame = TofFrame(50000, 25000);
  // Id 99 is not among the waiting ids, so it cannot replace a record and needs a free one, which
  // the full pool no longer has. With an id already waiting, this would test replacement instead.
  EXPECT_EQ(tof_->TofFrameSeqAddFrame(&bank, &frame, 99, false), 1);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("No free frames for sequence"), std::string::npos);
  EXPECT_EQ(Ids(tof_->NewFrames()).size(), CTofSequencer::kFramePool);
}

// Each case starts from a valid bank and frame and spoils one field, so a refusal can only come
// from that field. Adding and preloading must both refuse it, with the pool still full and no
// frame waiting.
TEST_F(TofFrames, RecordsBeyondTheTablesAreRefusedBeforeAnythingMoves) {
  struct sCase {
    const char* what;
    void (*spoil)(sCIspTofBankCommandParams*, sCIspTofFrameConfig*);
  };
  const sCase cases[] = {
      {"bank 4", [](sCIspTofBankCommandParams* p, sCIspTofFrameConfig*) { p->bank = 4; }},
      {"17 entries", [](sCIspTofBankCommandParams*,
                        sCIspTofFrameConfig* c) { c->global.modulation.entriesMinusOne = 16; }},
      {"3 sub-frames",
       [](sCIspTofBankCommandParams*, sCIspTofFrameConfig* c) { c->global.subFrames = 3; }},
      {"multiplier 0",
       [](sCIspTofBankCommandParams*, sCIspTofFrameConfig* c) {
         c->global.modulation.entries[0].multiplier = 0;
       }},
      {"no units", [](sCIspTofBankCommandParams*,
                      sCIspTofFrameConfig* c) { c->global.modulation.entries[0].count = 0; }},
  };
  for (const sCase& c : cases) {
    auto bank = TofBank(0);
    auto frame = TofFrame(50000, 25000);
    c.spoil(&bank, &frame);
    EXPECT_EQ(tof_->TofFrameSeqAddFrame(&bank, &frame, 1, false), 1) << c.what;
    EXPECT_EQ(tof_->TofPreloadFrame(&bank, &frame, false), 1) << c.what;
    EXPECT_EQ(tof_->FreeFrames(), CTofSequencer::kFramePool) << c.what;
    EXPECT_EQ(tof_->NewFrames(), nullptr) << c.what;
  }
  auto bank = TofBank(4);
  const sCIspTofBankXyShiftParams shift = {1, 1};
  const uint8_t pair[2] = {0, 0};
  auto global = TofFrame(1, 1).global;
  EXPECT_EQ(tof_->TofFrameSeqAddOffsetFrame(&bank, &shift, pair, &global, 1, 1), 1);
  // The bank is made valid again, so that the 17 modulation entries are the only reason left for
  // the second refusal.
  bank.bank = 0;
  global.modulation.entriesMinusOne = 16;
  EXPECT_EQ(tof_->TofFrameSeqAddOffsetFrame(&bank, &shift, pair, &global, 1, 1), 1);
  EXPECT_EQ(tof_->FreeOffsetFrames(), CTofSequencer::kOffsetFramePool);
}

TEST_F(TofFrames, SequenceTablesThatCannotBeMetLeaveTheFramesWaiting) {
  AddFrames(0, 5);
  auto seventeen = TofSequences({{0, 0, 1}});
  // Only the count claims 17 runs; a single run is filled in. Setting it by hand avoids having the
  // helper write that many entries into the table.
  seventeen.count = 17;
  const sCIspTofFrameSequences tables[] = {
      TofSequences({{0, 3, 1}, {2, 5, 1}}),
      TofSequences({{2, 5, 1}, {0, 3, 1}}),
      TofSequences({{0, 6, 1}}),
      TofSequences({{3, 2, 1}}),
      seventeen,
  };
  // All tables are tried on the same six frames, which works only because a refused table leaves
  // the list as it was. The runs 0-3 and 2-5 share frames 2 and 3 and are refused in either order;
  // run 3-2 ends before it starts.
  for (const auto& table : tables) {
    EXPECT_EQ(tof_->TofFrameSeqCreateSequence(&table), 1);
    EXPECT_EQ(Ids(tof_->NewFrames()), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(tof_->SequenceCount(), 0u);
  }
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("Sequences overlap [0,3], [2,5]"), std::string::npos);
  EXPECT_NE(log.find("Sequences overlap [2,5], [0,3]"), std::string::npos);
  EXPECT_NE(log.find("Sequences cannot be satisfied as frame 6 is missing"), std::string::npos);
}

TEST_F(TofFrames, AStoppedSequenceLoadsEveryBankInTheSensorsByteOrder) {
  AddFrames(0, 3);
  const auto table = TofSequences({{0, 3, 1}});
  ASSERT_EQ(tof_->TofFrameSeqCreateSequence(&table), 0);
  ASSERT_EQ(tof_->TofFrameSeqConfigureHW(), 0);
  // Not streaming: bank 0 is loaded, then copied into each higher bank before that is loaded.
  EXPECT_EQ(sensor_.log, (std::vector<std::string>{"bank 0", "copy 0 1", "bank 1", "copy 0 2",
                                                   "bank 2", "copy 0 3", "bank 3"}));
  // The offsets count from the start of the model's bank, with the frame tag at byte 4. The second
  // mask table starts at 730, so its entry 5 is at 730 + 2 * 5 = 740.
  for (uint8_t b = 0; b < 4; ++b) {
    const uint8_t* bank = sensor_.banks[b].data();
    const sCIspTofFrameConfig host = TofFrame(50000 + b, 25000);
    EXPECT_EQ(BigEndian16(bank + 4), b) << "frame tag";
    EXPECT_EQ(bank[6], host.bank.spCfg.spx[0]);
    EXPECT_EQ(BigEndian16(bank + 730 + 2 * 5), 0x0A0B);
    EXPECT_EQ(BigEndian16(bank + 1594), 0x1122);
    // The period differs by bank, 50000 to 50003, which shows that each higher bank was loaded
    // with its own frame after the copy of bank 0 had filled it.
    EXPECT_EQ(BigEndian32(bank + 1596), 50000u + b);
    EXPECT_EQ(BigEndian32(bank + 1600), 25000u);
    EXPECT_EQ(BigEndian16(bank + 1606 + 2 * 3), 0x3344);
    EXPECT_EQ(BigEndian32(bank + 1624 + 4 * 2), 0x55667788u);
  }
  const auto* global = reinterpret_cast<const uint8_t*>(&sensor_.lastGlobal);
  EXPECT_EQ(BigEndian16(global + 3), 1) << "entry 0's count";
  EXPECT_EQ(BigEndian16(global + 151), 0x99AA);
  EXPECT_EQ(sensor_.lastGlobalFlags, 0xFFFFFFFFu);
  // An assertion that ends the test, because back() on an empty vector is undefined.
  ASSERT_FALSE(sensor_.tbcs.empty());
  const sCIspTofTransmitterBankContext& tbc = sensor_.tbcs.back();
  EXPECT_EQ(std::vector<uint8_t>(tbc.bank, tbc.bank + 4), (std::vector<uint8_t>{0, 1, 2, 3}));
  EXPECT_EQ(tbc.frames, 4);
  EXPECT_EQ(tof_->TbcNumber(), 4);
  EXPECT_EQ(sensor_.SyncModeGet(), kTofSyncInternal);
}

TEST_F(TofFrames, OneFramePerCycleProgramsOneBank) {
  tof_->TofUseFrameSequenceTbc(true);
  AddFrames(0, 3);
  const auto table = TofSequences({{0, 3, 1}}, 1);
  ASSERT_EQ(tof_->TofFrameSeqCreateSequence(&table), 0);
  ASSERT_EQ(tof_->TofFrameSeqSetHwTbcConfig(0, false), 0);
  const sCIspTofTransmitterBankContext& tbc = sensor_.tbcs.back();
  // After the sequence is made the current frame is frame 1, which is on bank 1, the number in the
  // first slot. The other three slots hold 4, one past the highest bank number.
  EXPECT_EQ(std::vector<uint8_t>(tbc.bank, tbc.bank + 4), (std::vector<uint8_t>{1, 4, 4, 4}));
  EXPECT_EQ(tbc.frames, 1);
}

// Both passes use the same sequencer, so the log is cleared and the three banks are preloaded
// again each time. Bank 3 is never preloaded and must not appear in either log.
TEST_F(TofFrames, PreloadedBanksAreCopiedOnlyWhileStopped) {
  for (bool streaming : {false, true}) {
    sensor_.log.clear();
    sensor_.streaming = streaming ? 1 : 0;
    for (uint8_t b = 0; b < 3; ++b) {
      const auto bank = TofBank(b);
      const auto frame = TofFrame(50000, 25000);
      ASSERT_EQ(tof_->TofPreloadFrame(&bank, &frame, false), 0);
    }
    ASSERT_EQ(tof_->TofFrameSeqConfigureHW(), 0);
    const std::vector<std::string> stopped = {"bank 0", "copy 0 1", "bank 1", "copy 0 2", "bank 2"};
    const std::vector<std::string> running = {"bank 0", "bank 1", "bank 2"};
    EXPECT_EQ(sensor_.log, streaming ? running : stopped);
  }
}

// Frame 0 gives bank 1 its full contents, and offset frames 1 to 4 then change only the shift or
// the byte pair. The records must be set in list order, since each expected value builds on what
// the earlier ones left in the baseline.
TEST_F(TofFrames, OffsetFramesPatchTheirBankOverItsBaseline) {
  const auto bank1 = TofBank(1);
  auto base = TofFrame(50000, 25000);
  base.bank.spCfg.spx[3] = 10;
  base.bank.spCfg.spy[3] = 20;
  base.bank.spCfg.bytePair[0] = 5;
  ASSERT_EQ(tof_->TofFrameSeqAddFrame(&bank1, &base, 0, false), 0);
  const auto global = base.global;
  struct sCase {
    sCIspTofBankXyShiftParams shift;
    uint8_t pair[2];
    uint32_t flags;
  };
  const sCase cases[] = {
      {{1, 1}, {0, 0}, kOffsetXyShift},                     // id 1: bank shifted by (1, 1)
      {{3, 1}, {0, 0}, kOffsetXyShift | kOffsetTransient},  // id 2: sent as (2, 0), baseline kept
      {{0, 0}, {255, 9}, kOffsetBytePair},                  // id 3: pair left alone
      {{0, 0}, {7, 8}, kOffsetBytePair},                    // id 4: pair taken
  };
  uint32_t id = 1;
  for (const sCase& c : cases) {
    // The ids continue from frame 0 without a gap, so the run 0-4 below can be met by one full
    // frame and four offset frames on the same bank.
    ASSERT_EQ(tof_->TofFrameSeqAddOffsetFrame(&bank1, &c.shift, c.pair, &global, id++, c.flags), 0);
  }
  const auto table = TofSequences({{0, 4, 1}});
  ASSERT_EQ(tof_->TofFrameSeqCreateSequence(&table), 0);
  const sCIspTofFrameSeqHeader* record = tof_->PreviousFrame();
  ASSERT_EQ(tof_->TofFrameSeqSetFrame(record, false), 0);  // the frame itself
  record = record->next;
  ASSERT_EQ(tof_->TofFrameSeqSetFrame(record, false), 0);
  // Without the transient flag the shift becomes part of the baseline: 10 + 1 = 11 and 20 + 1 =
  // 21.
  EXPECT_EQ(tof_->BaselineImage(1).bank.spCfg.spx[3], 11);
  EXPECT_EQ(tof_->BaselineImage(1).bank.spCfg.spy[3], 21);
  record = record->next;
  ASSERT_EQ(tof_->TofFrameSeqSetFrame(record, false), 0);
  // Two shifts after three records: setting the full frame sends none. The size is asserted first
  // because the next lines index the second shift.
  ASSERT_EQ(sensor_.shifts.size(), 2u);
  EXPECT_EQ(sensor_.shifts[1].x, 2);
  EXPECT_EQ(sensor_.shifts[1].y, 0);
  EXPECT_EQ(tof_->CurrentImage(1).bank.spCfg.spx[3], 14) << "(3, 1) over the (1, 1) baseline";
  // The transient shift shows in the current image alone, 11 + 3 = 14, and the baseline stays at
  // 11 for the records that follow.
  EXPECT_EQ(tof_->BaselineImage(1).bank.spCfg.spx[3], 11);
  record = record->next;
  ASSERT_EQ(tof_->TofFrameSeqSetFrame(record, false), 0);
  // A first byte of 255 keeps the pair, so the 5 from frame 0 is still there although the record
  // also carried a 9.
  EXPECT_EQ(tof_->CurrentImage(1).bank.spCfg.bytePair[0], 5);
  record = record->next;
  ASSERT_EQ(tof_->TofFrameSeqSetFrame(record, false), 0);
  EXPECT_EQ(tof_->CurrentImage(1).bank.spCfg.bytePair[0], 7);
  EXPECT_EQ(tof_->CurrentImage(1).bank.spCfg.bytePair[1], 8);
  EXPECT_EQ(tof_->CurrentImage(1).bank.frameTag, 4);
}

TEST(TofForms, TheOlderFormCarriesTheEntriesUpToTheCount) {
  // The count field is one less than the number of entries: 0 carries one entry and 15 carries all
  // 16.
  for (uint8_t count : {0, 15}) {
    sCIspTofGlobalConfig global = {};
    global.modulation.entriesMinusOne = count;
    for (uint8_t i = 0; i < kTofModulationEntries; ++i) {
      // The first field, 0xEE, has no place in the older form, whose entries take three bytes: the
      // second field, then the 16-bit third field with its high byte first. Entry 15 starts at 13
      // + 3 * 15 = 58 and ends at 60, just before the intensity.
      global.modulation.entries[i] = {0xEE, static_cast<uint8_t>(40 + i),
                                      static_cast<uint16_t>(0x0100 + i)};
    }
    global.intensity = 0x1234;
    sCIspTofGlobalConfigES1 es1 = {};
    CTofSequencer::TofConvertGlobalConfigToES1(&global, &es1);
    // The byte order is changed in the converted record, so this has to follow the conversion.
    CTofSequencer::TofGlobalConfigSetHwByteOrder(&es1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&es1);
    EXPECT_EQ(bytes[12], count);
    for (uint8_t i = 0; i < kTofModulationEntries; ++i) {
      const bool carried = i <= count;
      EXPECT_EQ(bytes[13 + 3 * i], carried ? 40 + i : 0) << int{i};
      EXPECT_EQ(BigEndian16(bytes + 14 + 3 * i), carried ? 0x0100 + i : 0) << int{i};
    }
    // Unlike the entries' counts, the intensity keeps its low byte first: 0x1234 is stored as
    // 0x34, 0x12.
    EXPECT_EQ(bytes[61], 0x34);
    EXPECT_EQ(bytes[62], 0x12);
  }
}

TEST_F(TofFrames, BankOverrideSwitchesTheLaserPerBank) {
  // Bit b of the mask stands for bank b: 0x5 is binary 0101, which leaves the laser on for banks 0
  // and 2.
  EXPECT_EQ(tof_->SetTofBankOverride(0, 0x5), 0);
  EXPECT_EQ(std::vector<uint8_t>({tof_->ProjectorEnabled(0), tof_->ProjectorEnabled(1),
                                  tof_->ProjectorEnabled(2), tof_->ProjectorEnabled(3)}),
            (std::vector<uint8_t>{1, 0, 1, 0}));
  // With 1 as the first argument the call still returns 0, but bank 1 stays off even though its
  // bit is set in 0xF.
  EXPECT_EQ(tof_->SetTofBankOverride(1, 0xF), 0);
  EXPECT_EQ(tof_->ProjectorEnabled(1), 0);
}

TEST_F(TofFrames, TooShortABlankingShortensTheExposure) {
  // Multiplier 48: 40 ns a unit. P = 8 ms, E = 7.7 ms leaves 0.3 ms; E becomes 7.6 ms.
  const auto bank = TofBank(0);
  const auto frame = TofFrame(200000, 192500);
  ASSERT_EQ(tof_->TofFrameSeqAddFrame(&bank, &frame, 0, false), 0);
  // The list gives only headers. The cast to a full frame record holds because this test adds no
  // offset frame, which would be a different kind of record behind the same header.
  const auto* record = reinterpret_cast<const sCIspTofFrameSeqFrame*>(tof_->NewFrames());
  // 190000 units of 40 ns are 7.6 ms, which leaves 10000 units, or 0.4 ms, of the 8 ms period for
  // blanking. The tolerance of one unit allows for rounding.
  EXPECT_NEAR(record->config.bank.exposureCount, 190000u, 1u);
  EXPECT_NEAR(record->periodSeconds, 8e-3, 1e-7);
  EXPECT_NEAR(record->exposureSeconds, 7.7e-3, 1e-7) << "the durations stay as sent";
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Blanking time too short"), std::string::npos);
}

}  // namespace
}  // namespace irisk
