// The camera bridge's I2C controller on an SPMI controller whose slave 9 is a model of the
// bridge's serial interface bridges, with EEPROMs on their I2C buses.

#include <gmock/gmock.h>

#include <algorithm>
#include <memory>
#include <random>

#include "irisk/board.h"
#include "irisk/drivers/buses/CSMBusControllerHarroBridge.h"
#include "irisk/drivers/buses/CSpmiControllerWexa.h"
#include "irisk/drivers/buses/tests/fake_harro_bridge.h"
#include "irisk/drivers/buses/tests/fake_spmi_block.h"
#include "vrm/core/CRoot.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::Not;
using testing::Pair;

// Runs the bridge's I2C controller, as chip revision A0 and as B0, against a model that works at
// the level of bytes. A call on bridge_ becomes SPMI accesses by spmi_, which block_ passes to
// model_ as slave 9; the model records register writes and FIFO pushes and carries the commands
// out on its EEPROMs. Completions and NACKs come back as interrupt vectors of block_. Tests check
// the exact packets at one end and the result codes, log lines and EEPROM contents at the other.
// Knobs such as hold, nacks and readFifoFails bring on the failures.
constexpr uint64_t kCsr = 0xF140'0000;
constexpr uint64_t kBus = 0xF141'0000;
constexpr uint32_t kLine = 29;
constexpr uint8_t kEeprom = 0x50;
constexpr uint32_t kSib = 2;

// The parameter picks the revision: true builds the B0 controller and model, false the A0 ones.
// The constructor runs the set-up once and then empties the recorded writes, pushes and log, so a
// test sees only what it causes itself.
class Bridge : public testing::TestWithParam<bool> {
 protected:
  Bridge() : model_(block_, GetParam()) {
    block_.devices[9] = &model_;
    model_.eeproms[kEeprom];
    spmi_ = new CSpmiControllerWexa("Spmi00", vrm::CRoot::Instance(), kCsr, kBus, kLine, 20);
    if (GetParam()) {
      bridge_ =
          new CSMBusControllerHarroBridgeB0("Smb06", vrm::CRoot::Instance(), spmi_, 0, kSib, 20);
    } else {
      bridge_ =
          new CSMBusControllerHarroBridge("Smb06", vrm::CRoot::Instance(), spmi_, 0, kSib, 20);
    }
    bridge_->DbgLevelSet(10);
    EXPECT_EQ(bridge_->SetSMBRegisters(kSib, 0), 0u);
    model_.writes.clear();
    model_.pushes.clear();
    vrm::CNativeRig::LogTake();
  }
  // The bridge goes first because it was built on the SPMI controller. The models are members,
  // which are destroyed only after this body, so they outlive both.
  ~Bridge() override {
    delete bridge_;
    delete spmi_;
  }

  // The registers of a SIB fill a page of 0x100 addresses: for SIB 2, offset 0xE0 is 0x3000 +
  // 0x200 + 0xE0 = 0x32E0.
  uint16_t Reg(uint16_t offset) const {
    return static_cast<uint16_t>(0x3000 + (kSib << 8) + offset);
  }
  std::vector<uint8_t>& Memory() { return model_.eeproms[kEeprom].memory; }

  // Sends the register address high byte first, so 0x0123 goes as 0x01, 0x23. The bytes live only
  // as long as this call, which suits a transfer that is waited for; an enqueued write needs bytes
  // that stay valid longer.
  uint32_t WriteAt(uint16_t at, std::vector<uint8_t> data, uint32_t priority) {
    const uint8_t sub[2] = {static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at)};
    return bridge_->WriteWithPriority(kEeprom, sub, 2, data.data(), data.size(), priority,
                                      CIOController::kDefaultTimeout);
  }
  uint32_t ReadAt(uint16_t at, uint8_t* data, uint64_t length, uint32_t priority) {
    const uint8_t sub[2] = {static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at)};
    return bridge_->ReadWithPriority(kEeprom, sub, 2, data, length, priority,
                                     CIOController::kDefaultTimeout);
  }

  vrm::CNativeRig rig_;
  fakes::CFakeSpmiBlock block_{rig_, kCsr, kBus, static_cast<int>(kLine)};
  fakes::CFakeHarroBridge model_;
  CSpmiControllerWexa* spmi_ = nullptr;
  CSMBusControllerHarroBridge* bridge_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Revisions, Bridge, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "B0" : "A0"; });

TEST_P(Bridge, SetUpFlushesEnablesAndRegistersTheVectors) {
  EXPECT_TRUE(bridge_->SmbHwOK());
  // The mask is the largest command id: six bits on B0, four on A0. The packets below show the
  // same split, with the id shifted left by 2 or by 4.
  EXPECT_EQ(bridge_->CommandIdMaskGet(), GetParam() ? 63 : 15);
  // What the constructor's set-up left: vectors of SIB 2 and the shared NACK vector.
  for (uint32_t vector : {32u, 24u, 28u, 21u}) {
    EXPECT_TRUE(block_.IsEnabled(vector)) << vector;
  }
  // The fixture's set-up already took the vectors, so this one runs with its flag set and shows
  // the register writes. ElementsAre checks their order too: register 0x00 gets its 1 after the
  // others are written.
  EXPECT_EQ(bridge_->SetSMBRegisters(kSib, 1), 0u);
  EXPECT_THAT(model_.writes,
              ElementsAre(Pair(Reg(0x17), 0xFD), Pair(Reg(0x05), 3), Pair(Reg(0x01), 0xBD),
                          Pair(Reg(0x02), 0x3D), Pair(Reg(0x03), 0x7D), Pair(Reg(0x04), 0x7D),
                          Pair(Reg(0x00), 1)));
  // A reset lets the vectors go; the set-up with its flag set takes none again.
  EXPECT_EQ(bridge_->Reset(), 0);
  EXPECT_FALSE(block_.IsEnabled(32));
  EXPECT_EQ(bridge_->SetSMBRegisters(kSib, 1), 0u);
  EXPECT_FALSE(block_.IsEnabled(32));
  EXPECT_EQ(bridge_->SetSMBRegisters(kSib, 0), 0u);
  EXPECT_TRUE(block_.IsEnabled(32));
  // A bridge that does not answer fails the set-up with the transfer's result.
  block_.devices.clear();
  // Vector 32 was enabled a moment ago, so the check after the log shows that a failed set-up
  // gives the vector up rather than leaving it on.
  EXPECT_EQ(bridge_->SetSMBRegisters(kSib, 0), 2u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("SIB fifo flush failed"));
  EXPECT_FALSE(block_.IsEnabled(32));
}

// A packet starts with two header bytes, the id with its flags and then a length. The chip address
// follows, shifted left by one, with the low bit set for reading: 0xA0 and 0xA1 for chip 0x50.
TEST_P(Bridge, AWriteThenAReadPutsTheExactPacketsInTheFifo) {
  const bool b0 = GetParam();
  EXPECT_EQ(WriteAt(0x0123, {0xA1, 0xA2, 0xA3}, 0), 0u);
  uint8_t data[3] = {};
  EXPECT_EQ(ReadAt(0x0123, data, 3, 0), 0u);
  EXPECT_THAT(data, ElementsAre(0xA1, 0xA2, 0xA3));
  const uint16_t lp = Reg(0xE0);
  ASSERT_EQ(model_.pushes.size(), 2u);
  EXPECT_EQ(model_.pushes[0].fifo, lp);
  // Command 1, with the sync bit of the last request of its batch.
  if (b0) {
    // Id 1 shifted by 2, with the two low bits set, is 7. The length is the count of bytes after
    // the header less two: chip, two address bytes and three data bytes make 6, so 4.
    EXPECT_THAT(model_.pushes[0].bytes,
                ElementsAre(1 << 2 | 3, 4, 0xA0, 0x01, 0x23, 0xA1, 0xA2, 0xA3));
    // A register read is one command in two packets with the same id. The first sends the address:
    // 3 bytes less two is 1, with 0x40 added, and no sync bit. The second asks for 3 bytes,
    // written as 2, and has the sync bit.
    EXPECT_THAT(model_.pushes[1].bytes,
                ElementsAre(2 << 2 | 2, 0x41, 0xA0, 0x01, 0x23, 2 << 2 | 3, 2, 0xA1));
  } else {
    EXPECT_THAT(model_.pushes[0].bytes,
                ElementsAre(1 << 4 | 3, 5, 0xA0, 0x01, 0x23, 0xA1, 0xA2, 0xA3));
    // A0 marks both halves of a register read with bit 2 of the first byte, hence 6 and 7 where a
    // plain packet has 3. Its read length is the count itself, 3 for three bytes.
    EXPECT_THAT(model_.pushes[1].bytes,
                ElementsAre(2 << 4 | 6, 2, 0xA0, 0x01, 0x23, 2 << 4 | 7, 3, 0xA1));
  }
  // The register form: big-endian at a 2-byte address, the last argument a priority.
  EXPECT_EQ(bridge_->Write(kEeprom, uint16_t{0x0200}, uint32_t{0x11223344}, 1), 0u);
  EXPECT_EQ(model_.pushes.back().fifo, Reg(0xE1));
  EXPECT_EQ(Memory()[0x0200], 0x11);
  EXPECT_EQ(Memory()[0x0203], 0x44);
}

// A null register with length 0 is a valid call that skips the address packet. The one packet left
// has no register-read mark, and its length for one byte is 0 on B0 and 1 on A0.
TEST_P(Bridge, AReadWithoutARegisterIsOnePlainPacketAndLogsNoBadAddress) {
  uint8_t byte = 0;
  bridge_->Read(kEeprom, nullptr, 0, &byte, 1, CIOController::kDefaultTimeout);
  ASSERT_EQ(model_.pushes.size(), 1u);
  if (GetParam()) {
    EXPECT_THAT(model_.pushes[0].bytes, ElementsAre(1 << 2 | 3, 0, 0xA1));
  } else {
    EXPECT_THAT(model_.pushes[0].bytes, ElementsAre(1 << 4 | 3, 1, 0xA1));
  }
  EXPECT_THAT(vrm::CNativeRig::LogTake(), Not(HasSubstr("can't assemble subAddr")));
}

TEST_P(Bridge, ALongWriteIsPushedAsAnEightBytePieceAndTheRest) {
  const uint8_t sub[2] = {0x00, 0x40};
  const uint8_t ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(bridge_->EnqueueWrite(kEeprom, sub, 2, ten, 10, 0), 0u);
  EXPECT_EQ(bridge_->Trigger(false, kI2CUpdateNone, 0), 0u);
  ASSERT_EQ(model_.pushes.size(), 2u);
  // The request is 15 bytes: 2 of header, 1 of chip address, 2 of register address and 10 of data.
  // It leaves as 8 and 7.
  EXPECT_EQ(model_.pushes[0].bytes.size(), 8u);
  EXPECT_EQ(model_.pushes[1].bytes.size(), 7u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(Memory()[0x40 + i], i);
  }
  // A quick write goes in one piece, its integers most significant byte first.
  EXPECT_EQ(bridge_->EnqueueQuickWrite(kEeprom, 0x0050, 2, 0xBEEF, 2, 1), 0u);
  EXPECT_EQ(bridge_->Trigger(false, kI2CUpdateNone, 0), 0u);
  EXPECT_EQ(model_.pushes.back().bytes.size(), 7u);
  EXPECT_EQ(Memory()[0x50], 0xBE);
  EXPECT_EQ(Memory()[0x51], 0xEF);
}

// A batch is measured as a whole before its first push. One that exceeds an empty FIFO gets result
// 1, not the 3 of a batch that waited for room in vain, and its requests are discarded.
TEST_P(Bridge, BatchesTooBigForAFifoAreRefusedBeforeAnythingIsSent) {
  // 70 HP bytes: five writes of 11 bytes each and a 15-byte one.
  const uint8_t sub[2] = {0, 0};
  const uint8_t data[12] = {};
  for (int i = 0; i < 5; ++i) {
    bridge_->EnqueueWrite(kEeprom, sub, 2, data, 6, 1);
  }
  bridge_->EnqueueWrite(kEeprom, sub, 2, data, 10, 1);
  EXPECT_EQ(bridge_->Trigger(false, kI2CUpdateNone, 0), 1u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("FIFO full fail need LP 0 HP 70"));
  EXPECT_TRUE(model_.pushes.empty());
  // Nothing was kept: the next batch is only its own.
  EXPECT_EQ(bridge_->Trigger(false, kI2CUpdateNone, 0), 0u);
  EXPECT_TRUE(model_.pushes.empty());
}

// With hold set the model keeps what it is given, so ten writes leave 180 bytes in the LP FIFO.
// The next batch needs 18 for its write and 5 for a quick write without data, 23 in all. Trigger
// looks for room again, up to try 4 in the log, and then gives up with result 3.
TEST_P(Bridge, ABatchWaitsForRoomAndIsRefusedWhenTheFifoDoesNotDrain) {
  model_.hold = true;
  const uint8_t sub[2] = {0, 0};
  const uint8_t data[13] = {};
  for (int i = 0; i < 10; ++i) {
    bridge_->EnqueueWrite(kEeprom, sub, 2, data, 13, 0);  // 18 bytes each
  }
  EXPECT_EQ(bridge_->Trigger(false, kI2CUpdateNone, 0), 0u);
  bridge_->EnqueueWrite(kEeprom, sub, 2, data, 13, 0);
  bridge_->EnqueueQuickWrite(kEeprom, 0, 2, 0, 0, 0);
  EXPECT_EQ(bridge_->Trigger(false, kI2CUpdateNone, 0), 3u);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("FIFO full occu LP 180 HP 0, need LP 23 HP 0 try 0"));
  EXPECT_THAT(log, HasSubstr("try 4"));
  EXPECT_THAT(log, HasSubstr("FIFO full fail need LP 23"));
  // Once the bridge drains, the same batch goes.
  model_.Release();
  bridge_->Wait(3, 0);
  bridge_->EnqueueWrite(kEeprom, sub, 2, data, 13, 0);
  EXPECT_EQ(bridge_->Trigger(false, kI2CUpdateNone, 0), 0u);
}

// The first batch puts 54 bytes into the HP FIFO; 18 more would make 72, and a batch of 70 is
// already too big for it. The second batch loses its priority but is still sent, so Trigger
// returns 0.
TEST_P(Bridge, AnHpBatchWithoutRoomMovesToLp) {
  model_.hold = true;
  const uint8_t sub[2] = {0, 0};
  const uint8_t data[13] = {};
  for (int i = 0; i < 3; ++i) {
    bridge_->EnqueueWrite(kEeprom, sub, 2, data, 13, 1);  // 54 HP bytes
  }
  EXPECT_EQ(bridge_->Trigger(false, kI2CUpdateNone, 0), 0u);
  bridge_->EnqueueWrite(kEeprom, sub, 2, data, 13, 1);
  EXPECT_EQ(bridge_->Trigger(false, kI2CUpdateNone, 0), 0u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("HP FIFO will overflow, redirect 18 to LP"));
  EXPECT_EQ(model_.pushes.back().fifo, Reg(0xE0));
}

TEST_P(Bridge, ABatchThatWouldNotEndBeforeTheFrameBoundaryIsRefused) {
  bridge_->RegisterVBlankMargin([](void*, eDeviceI2CUpdateType) -> uint32_t { return 100; },
                                nullptr);
  const uint8_t sub[2] = {0, 0};
  const uint8_t data[13] = {};
  // 18 bytes at the set-up's 1 MHz take 144 us, and half as much again.
  ASSERT_EQ(bridge_->BridgeBusSpeedGet(), 1000000u);
  bridge_->EnqueueWrite(kEeprom, sub, 2, data, 13, 0);
  // Trigger's first argument turns the time check on. Result 4 tells this refusal from 1, a batch
  // that is too big or partly dropped, and from 3, no room in time.
  EXPECT_EQ(bridge_->Trigger(true, kI2CUpdateExposure, 0), 4u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("timeLimit 100 < txTimeUs 216"));
  EXPECT_TRUE(model_.pushes.empty());
  // Without the check the same batch goes.
  bridge_->EnqueueWrite(kEeprom, sub, 2, data, 13, 0);
  EXPECT_EQ(bridge_->Trigger(false, kI2CUpdateExposure, 0), 0u);
  // The 18 bytes go out in pieces of 8, 8 and 2.
  EXPECT_EQ(model_.pushes.size(), 3u);
}

TEST_P(Bridge, ANackFailsOnlyItsOwnCommand) {
  EXPECT_EQ(WriteAt(0x10, {1, 2}, 0), 0u);
  model_.nacks = 1;
  EXPECT_EQ(WriteAt(0x20, {3, 4}, 0), 1u);
  uint8_t data[2] = {};
  EXPECT_EQ(ReadAt(0x10, data, 2, 0), 0u);
  EXPECT_THAT(data, ElementsAre(1, 2));
  model_.nacks = 1;
  EXPECT_EQ(ReadAt(0x10, data, 2, 1), 1u);
  EXPECT_EQ(ReadAt(0x10, data, 2, 1), 0u);
  EXPECT_EQ(Memory()[0x20], 0);
  EXPECT_EQ(bridge_->ErrDetectedGet(), 2u);
  // An absent chip NACKs every time: after the second try the read gives up.
  const uint8_t sub[1] = {0};
  // The huge timeout makes sure that the 1 comes from the NACKs and not from a wait that ran out,
  // which would give 2.
  EXPECT_EQ(bridge_->Read(0x51, sub, 1, data, 1, 0x7FFFFFFF), 1u);
  EXPECT_EQ(ReadAt(0x10, data, 2, 0), 0u);
}

// The first write goes into the FIFO and the second is dropped, so Trigger returns 1 with one push
// recorded. A dropped request must not use up an id, or later completions would be matched against
// the wrong commands.
TEST_P(Bridge, APushThatTheBridgeWouldDropIsNotCountedAsSent) {
  if (GetParam()) {
    GTEST_SKIP() << "B0 takes every LP push";
  }
  model_.hold = true;
  model_.staleLastCommand = true;
  const uint8_t sub[2] = {0, 0x60};
  const uint8_t data[2] = {1, 2};
  bridge_->EnqueueWrite(kEeprom, sub, 2, data, 1, 0);
  bridge_->EnqueueWrite(kEeprom, sub, 2, data + 1, 1, 0);
  EXPECT_EQ(bridge_->Trigger(false, kI2CUpdateNone, 0), 1u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Dropping WRITE to (0x50) Reg: 0x60"));
  EXPECT_EQ(model_.pushes.size(), 1u);
  // The dropped request's id is the next one's, so the completions still match.
  model_.staleLastCommand = false;
  model_.Release();
  EXPECT_EQ(WriteAt(0x61, {7}, 0), 0u);
  EXPECT_EQ(model_.pushes.back().bytes[0] >> 4, 2);
  EXPECT_EQ(Memory()[0x60], 1);
  EXPECT_EQ(Memory()[0x61], 7);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), Not(HasSubstr("mismatch")));
}

TEST_P(Bridge, AReadWhoseDataCannotBeFetchedFails) {
  model_.readFifoFails = true;
  uint8_t data[2] = {};
  // A waiter that outlasts the fetch hears that it failed.
  const uint8_t sub[2] = {0x00, 0x10};
  EXPECT_EQ(bridge_->ReadWithPriority(kEeprom, sub, 2, data, 2, 0, 50), 1u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("SPMI rd 2 B fail"));
  // One that gives up first times out.
  EXPECT_EQ(ReadAt(0x10, data, 2, 0), 2u);
  model_.readFifoFails = false;
  Memory()[0x10] = 0x42;
  // What the failed reads left in the read FIFO is not this one's.
  EXPECT_EQ(ReadAt(0x10, data, 1, 0), 0u);
  EXPECT_EQ(data[0], 0x42);
}

TEST_P(Bridge, ANackForNoQueuedCommandFailsNothing) {
  // Bit 2 of register 0x0034 belongs to SIB 2, and offset 0x16 holds the id that the log repeats,
  // 9. With nothing queued no request may fail, but the bit must still be cleared.
  model_.file[0x0034] = 1 << kSib;
  model_.file[Reg(0x15)] = 0x80;
  model_.file[Reg(0x16)] = 9;
  block_.Latch(21);
  vrm::os::TaskDelay(1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("no matching nack CMD_ID (9), possible flush?"));
  EXPECT_EQ(model_.file[0x0034], 0);
  EXPECT_EQ(WriteAt(0x10, {1}, 0), 0u);
  // Another SIB's NACK is not this one's.
  model_.file[0x0034] = 1;
  block_.Latch(21);
  vrm::os::TaskDelay(1);
  EXPECT_EQ(model_.file[0x0034], 1);
}

// Even rounds write, odd ones read, and each third round is HP, so both kinds run on both
// priorities. HP gets 100 transfers and LP 200, enough for a range of 16 or 64 ids to wrap. The
// fixed seed makes a failure repeatable.
TEST_P(Bridge, HundredsOfTransfersCrossTheCommandIdWrapOnBothPriorities) {
  std::mt19937 random(7);
  std::vector<uint8_t> expected(0x400);
  for (int round = 0; round < 300; ++round) {
    const uint32_t priority = static_cast<uint32_t>(round % 3 == 0);
    const auto at = static_cast<uint16_t>(random() % 0x3F0);
    const size_t length = 1 + random() % 12;
    std::vector<uint8_t> bytes(length);
    for (uint8_t& b : bytes) {
      b = static_cast<uint8_t>(random());
    }
    if (round % 2 == 0) {
      ASSERT_EQ(WriteAt(at, bytes, priority), 0u) << round;
      std::copy(bytes.begin(), bytes.end(), expected.begin() + at);
    } else {
      uint8_t data[16] = {};
      ASSERT_EQ(ReadAt(at, data, length, priority), 0u) << round;
      ASSERT_TRUE(std::equal(data, data + length, expected.begin() + at)) << round;
    }
  }
  // Every packet went in whole, and the ids went round more than once.
  EXPECT_EQ(model_.commandsRun, 300);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), Not(HasSubstr("mismatch")));
}

TEST_P(Bridge, AsyncWritesAskForCompletionsRegularly) {
  const uint8_t sub[2] = {0, 0};
  const uint8_t data[1] = {5};
  for (int i = 0; i < 7; ++i) {
    bridge_->EnqueueWrite(kEeprom, sub, 2, data, 1, 0);
  }
  EXPECT_EQ(bridge_->Trigger(false, kI2CUpdateNone, 0), 0u);
  std::vector<int> synced;
  for (const auto& push : model_.pushes) {
    // A write here is 6 bytes and so a single push, which makes the push's first byte the header
    // byte with the sync bit.
    synced.push_back(push.bytes[0] & 1);
  }
  // Ids 3 and 6 are multiples of three ahead of the last completion; the last asks too only
  // when it carries a semaphore.
  EXPECT_THAT(synced, ElementsAre(0, 0, 1, 0, 0, 1, 0));
}

TEST_P(Bridge, RandomBridgeRegistersAndEventsNeverBreakTheController) {
  std::mt19937 random(11);
  const uint32_t vectors[] = {21, 22 + kSib, 26 + kSib, 30 + kSib};
  // Queued writes keep their caller's bytes until they are done.
  uint8_t bytes[150][3] = {};
  for (int round = 0; round < 150; ++round) {
    // Whatever the bridge says of itself, and whichever of its events comes.
    for (uint16_t offset = 0x11; offset <= 0x24; ++offset) {
      model_.file[Reg(offset)] = static_cast<uint8_t>(random());
    }
    model_.file[0x0034] = static_cast<uint8_t>(random());
    uint8_t* write = bytes[round];
    write[1] = static_cast<uint8_t>(random());
    write[2] = static_cast<uint8_t>(random());
    // The results go unchecked because random registers can make a batch fail; what counts is that
    // the controller recovers afterwards.
    bridge_->EnqueueWrite(kEeprom, write, 2, write + 2, 1, random() % 3);
    bridge_->Trigger(false, kI2CUpdateNone, 0);
    block_.Latch(vectors[random() % 4]);
    vrm::os::TaskDelay(1);
  }
  // A reset and the set-up bring it back, and the next transfers work.
  std::fill(model_.file.begin(), model_.file.end(), 0);
  model_.Release();
  EXPECT_EQ(bridge_->Reset(), 0);
  EXPECT_EQ(bridge_->SetSMBRegisters(kSib, 0), 0u);
  EXPECT_EQ(WriteAt(0x80, {0x3C, 0xC3}, 0), 0u);
  uint8_t back[2] = {};
  EXPECT_EQ(ReadAt(0x80, back, 2, 1), 0u);
  EXPECT_THAT(back, ElementsAre(0x3C, 0xC3));
}

TEST_P(Bridge, ReadsAreRefusedAboveTheirLimits) {
  uint8_t data[200] = {};
  EXPECT_EQ(ReadAt(0, data, 129, 0), 1u);
  EXPECT_EQ(bridge_->ReadAsync(kEeprom, nullptr, 0, data, 129, 0, 0), 1u);
  EXPECT_TRUE(model_.pushes.empty());
  // 65 bytes: A0 says so and goes on; B0 cannot say the length and refuses.
  const uint32_t result = ReadAt(0, data, 65, 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("R Exceed 64 B!"));
  if (GetParam()) {
    // B0 writes the length less one: 64 bytes give 0x3F, but 65 would give 0x40, the bit that
    // marks the address half of a register read.
    EXPECT_NE(result, 0u);
    EXPECT_TRUE(model_.pushes.empty());
  } else {
    EXPECT_EQ(result, 0u);
  }
  // The next good transfer works on either.
  EXPECT_EQ(WriteAt(0x10, {9}, 0), 0u);
  EXPECT_EQ(ReadAt(0x10, data, 1, 0), 0u);
  EXPECT_EQ(data[0], 9);
}

TEST_P(Bridge, AnAsyncReadSignalsItsCallerWithTheData) {
  Memory()[0x30] = 0x5C;
  const vrm::Semaphore done = vrm::CSemaphorePool::instance->Acquire();
  // Cleared first so that a signal left from an earlier use can't end the wait before the data is
  // there.
  vrm::os::SemaphoreClear(done);
  uint8_t value = 0;
  const uint8_t sub[2] = {0x00, 0x30};
  EXPECT_EQ(bridge_->ReadAsync(kEeprom, sub, 2, &value, 1, done, 1), 0u);
  EXPECT_TRUE(vrm::os::SemaphoreWait(done, 10));
  EXPECT_EQ(value, 0x5C);
  vrm::CSemaphorePool::instance->Return(done);
}

TEST_P(Bridge, TimingAndDriveStrengthAreWrittenInTestMode) {
  EXPECT_EQ(bridge_->SetOutputClockFrequency(200000), 1u);
  EXPECT_TRUE(model_.writes.empty());
  EXPECT_EQ(bridge_->SetOutputClockFrequency(400000), 0u);
  // The writes to 0x9001 to 0x9004 open test mode and the 0 to 0x9000 closes it, so the five
  // timing registers have to come in between.
  EXPECT_THAT(
      model_.writes,
      ElementsAre(Pair(0x9001, 'K'), Pair(0x9002, 'V'), Pair(0x9003, 'J'), Pair(0x9004, 'Q'),
                  Pair(Reg(0x0B), 21), Pair(Reg(0x0C), 25), Pair(Reg(0x0D), 22),
                  Pair(Reg(0x0E), 61), Pair(Reg(0x0F), 102), Pair(0x9000, 0)));
  EXPECT_EQ(bridge_->SetupSpeedGet(), 400000u);

  model_.writes.clear();
  // One register starts with all bits set and the other with none, so a change outside the field
  // in bits 2 and 3 would show.
  model_.file[Reg(0x09)] = 0xFF;
  model_.file[Reg(0x0A)] = 0x00;
  EXPECT_EQ(bridge_->SetOutputDriveStrength(4), 0u);
  EXPECT_EQ(model_.file[Reg(0x09)], 0xFF);    // SCL code 3
  EXPECT_EQ(model_.file[Reg(0x0A)], 1 << 2);  // SDA code 1
  // An unsupported strength is logged but does not fail the call: SCL falls back to code 0,
  // turning 0xFF into 0xF3, SDA takes code 2, and test mode is still closed at the end.
  EXPECT_EQ(bridge_->SetOutputDriveStrength(6), 0u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("SclDrvStrengthRegVal Unsupported DS 6"));
  EXPECT_EQ(model_.file[Reg(0x09)], 0xF3);    // SCL code 0
  EXPECT_EQ(model_.file[Reg(0x0A)], 2 << 2);  // SDA code 2
  EXPECT_EQ(model_.writes.back(), std::make_pair(uint16_t{0x9000}, uint8_t{0}));
  EXPECT_EQ(bridge_->SclDrvStrengthRegVal(1.5f), GetParam() ? 2 : 0);
  EXPECT_EQ(bridge_->SclDrvStrengthRegVal(0.5f), GetParam() ? 0 : 2);
}

TEST_P(Bridge, TheDebugEntryKeepsTheDumpWord) {
  // With 0 as first argument, the 0x12 lands in the top byte of the dump word; with 1, the word is
  // printed with the debug level, here the 10 that the fixture set.
  bridge_->SpecialFn(0, 0x12, 0, 0);
  bridge_->SpecialFn(1, 0, 0, 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("i2cDumpAddrs = 1200000000000000, 10"));
  bridge_->SpecialFn(0, 0x34, 0, 0xCA1B);
  EXPECT_EQ(bridge_->DbgLevel(), 30);
  bridge_->SpecialFn(0, 0, 0, 0);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("Help [param] [arg1] [arg2] [arg3]"));
  bridge_->SpecialFn(1, 0, 0, 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("i2cDumpAddrs = 0, 30"));
}

// The SPMI pointer is null, so these calls have to fail before they would use it. Even a set-up
// for SIB 0 does not revive the object. The rig is declared first so that it outlives the bridge.
TEST(BridgeConstruction, ASibBeyondThreeHasNoTaskAndFailsEveryTransfer) {
  vrm::CNativeRig rig;
  CSMBusControllerHarroBridge bridge("Smb08", vrm::CRoot::Instance(), nullptr, 1, 4, 20);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("SMB 4 invalid for Harro on SPMI controller 1"));
  uint8_t byte = 0;
  EXPECT_EQ(bridge.Read(0x50, nullptr, 0, &byte, 1, 10), 1u);
  EXPECT_EQ(bridge.Trigger(false, kI2CUpdateNone, 0), 1u);
  EXPECT_EQ(bridge.SetSMBRegisters(0, 0), 1u);
}

}  // namespace
}  // namespace irisk
