// The SMBus controller against a small model of its block and a register-file chip.

#include <gmock/gmock.h>

#include <array>

#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/buses/tests/fake_smb_block.h"
#include "vrm/core/CRoot.h"
#include "vrm/pools/CRTOSObjectPool.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// The test that prints the controller's info expects this address back in hexadecimal as
// 0x22baf0000, so the two change together.
constexpr uint64_t kBase = 0x2'2BAF'0000;
constexpr int kLine = 0;
// The address word is the 7-bit address shifted left, 0x6C, with the START flag 0x100 added; a
// read sets bit 0 as well and gives 0x16D.
constexpr uint8_t kSensor = 0x36;  // the address word is 0x16C
constexpr uint32_t kDefault = CIOController::kDefaultTimeout;

// Gives each test a fresh rig, a fake block holding one chip, and a controller whose reset is
// already over. Tests call the controller, then check the words recorded in `wire`, the chip's
// registers and the log. Setting `hold` keeps queued words from completing until Release, which is
// how the tests look at a transfer halfway.
class SmbBus : public testing::Test {
 protected:
  SmbBus() {
    // Indexing is enough to create the chip; an address without an entry, such as 0x50 below, gets
    // no acknowledge.
    block_.slaves[kSensor];
    Start();
  }
  // The body runs before the members are destroyed, so the controller goes while the block and the
  // rig still exist.
  ~SmbBus() override { delete smb_; }

  void Start() {
    smb_ = new CSMBusController("Smb00", vrm::CRoot::Instance(), kBase, kLine, 20);
    smb_->SetSMBRegisters(0, 0);
    // The task resets the block and installs its handler.
    vrm::os::TaskDelay(2);
    // The reset leaves traces of its own; with the wire and the log emptied, a test sees only what
    // it caused.
    block_.wire.clear();
    vrm::CNativeRig::LogTake();
  }

  /// Register 0x1000 + i of the sensor, for i of `count`, as one batch entry each.
  void EnqueueRegisterWrites(int count, uint16_t first = 0x1000) {
    for (int i = 0; i < count; ++i) {
      // Each write takes four FIFO entries: the address word, two register bytes and the value.
      // The value follows the index, so i = 9 stores 0xA9, and a lost or swapped write shows up.
      EXPECT_EQ(smb_->EnqueueQuickWrite(kSensor, first + i, 2, 0xA0 + i, 1, 0), 0u);
    }
  }

  vrm::CNativeRig rig_;
  // Declared after the rig because it is built on it, and members are constructed in order of
  // declaration.
  fakes::CFakeSmbBlock block_{rig_, kBase, kLine};
  CSMBusController* smb_ = nullptr;
};

TEST_F(SmbBus, WriteThenReadPutTheExactWordsOnTheWire) {
  const uint8_t reg[2] = {0x01, 0x00};
  const uint8_t value[2] = {0xAB, 0xCD};
  EXPECT_EQ(smb_->Write(kSensor, reg, 2, value, 2, kDefault), 0u);
  // The last byte carries the STOP flag: 0x200 + 0xCD = 0x2CD.
  EXPECT_THAT(block_.wire, ElementsAre(0x16C, 0x01, 0x00, 0xAB, 0x2CD));
  // The write starts at register 0x0100 and the chip advances by itself, so the second byte lands
  // in 0x0101.
  EXPECT_EQ(block_.SlaveRegister(kSensor, 0x0101), 0xCD);

  block_.wire.clear();
  uint8_t data[2] = {};
  EXPECT_EQ(smb_->Read(kSensor, reg, 2, data, 2, kDefault), 0u);
  // A read sends the register address, then starts again with 0x16D. The closing word 0x602 holds
  // the STOP flag and, in its low bits, the length 2.
  EXPECT_THAT(block_.wire, ElementsAre(0x16C, 0x01, 0x00, 0x16D, 0x602));
  EXPECT_THAT(data, ElementsAre(0xAB, 0xCD));

  // The register-sized form sends its value most significant byte first.
  block_.wire.clear();
  EXPECT_EQ(smb_->Write(kSensor, uint16_t{0x0202}, uint32_t{0x11223344}, 0), 0u);
  EXPECT_THAT(block_.wire, ElementsAre(0x16C, 0x02, 0x02, 0x11, 0x22, 0x33, 0x244));

  // Without data the STOP goes with the last byte of the register address.
  block_.wire.clear();
  EXPECT_EQ(smb_->Write(kSensor, reg, 2, nullptr, 0, kDefault), 0u);
  EXPECT_THAT(block_.wire, ElementsAre(0x16C, 0x01, 0x200));
  EXPECT_EQ(smb_->CounterGet(), 0u);
}

TEST_F(SmbBus, OneNackIsRetriedAndCounted) {
  block_.slaves[kSensor].nacksToGive = 1;
  const uint8_t reg[2] = {0x30, 0x00};
  const uint8_t value = 0x5A;
  EXPECT_EQ(smb_->Write(kSensor, reg, 2, &value, 1, kDefault), 0u);
  // The caller sees success, yet the failed first attempt stays counted.
  EXPECT_EQ(smb_->CounterGet(), 1u);
  EXPECT_EQ(block_.SlaveRegister(kSensor, 0x3000), 0x5A);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("I2C write (0x36, 0x3000ffff) failed, retry 1."));
  EXPECT_THAT(log, testing::Not(HasSubstr("retry 2")));
}

TEST_F(SmbBus, AnAbsentAddressFailsAndTheBusStillWorks) {
  uint8_t data[1] = {0x77};
  const uint8_t reg[2] = {0, 0};
  // A failed read is not repeated, unlike a write, so it adds one to the counter.
  EXPECT_EQ(smb_->Read(0x50, reg, 2, data, 1, kDefault), 1u);
  EXPECT_EQ(smb_->Write(0x50, reg, 2, data, 1, kDefault), 1u);
  EXPECT_EQ(smb_->CounterGet(), 6u);  // one read and five write attempts
  // This also shows that the failed read left the buffer alone: the 0x77 put there at the start is
  // what reaches the chip.
  EXPECT_EQ(smb_->Write(kSensor, reg, 2, data, 1, kDefault), 0u);
  EXPECT_EQ(block_.SlaveRegister(kSensor, 0), 0x77);
}

TEST_F(SmbBus, AReadThatGetsTooFewBytesFails) {
  block_.bytesToLose = 1;
  const uint8_t reg[2] = {0, 0};
  uint8_t data[2] = {};
  EXPECT_EQ(smb_->Read(kSensor, reg, 2, data, 2, kDefault), 1u);
  // The model loses a byte only once; the second read shows that the short one left nothing behind
  // to upset it.
  EXPECT_EQ(smb_->Read(kSensor, reg, 2, data, 2, kDefault), 0u);
}

TEST_F(SmbBus, AStalledReadTimesOutAndItsLateBytesAreDrained) {
  block_.hold = true;
  const uint8_t reg[2] = {0x00, 0x10};
  uint8_t data[2] = {};
  EXPECT_EQ(smb_->Read(kSensor, reg, 2, data, 2, 5), 1u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("I2C read (0x36, 0010) timed out!"));
  block_.Release();  // the bytes come after all, for nobody
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("drain read fifo"));
  // Changed only after the late bytes have come, so one of them left in the FIFO could not pass
  // for the new value.
  block_.SlaveRegister(kSensor, 0x0010) = 0x99;
  EXPECT_EQ(smb_->Read(kSensor, reg, 2, data, 1, kDefault), 0u);
  EXPECT_EQ(data[0], 0x99);
}

TEST_F(SmbBus, AFailedBatchIsDiscardedWithoutItsSignal) {
  const vrm::Semaphore done = vrm::CSemaphorePool::instance->Acquire();
  EXPECT_EQ(smb_->EnqueueQuickWrite(0x50, 0x1000, 2, 1, 1, 0), 0u);
  EXPECT_EQ(smb_->EnqueueQuickWrite(kSensor, 0x1000, 2, 1, 1, 0), 0u);
  // Trigger only hands the batch over, so it succeeds; the missing acknowledge shows later, in the
  // log and in the semaphore that is never signalled.
  EXPECT_EQ(smb_->Trigger(false, kI2CUpdateNone, done), 0u);
  EXPECT_FALSE(vrm::os::SemaphoreWait(done, 5));
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Async transaction failed ((0x50)"));
  const uint8_t reg[2] = {0x10, 0x00};
  uint8_t data = 0;
  EXPECT_EQ(smb_->Read(kSensor, reg, 2, &data, 1, kDefault), 0u);
  vrm::CSemaphorePool::instance->Return(done);
}

TEST_F(SmbBus, SclHeldLowFailsTheResetAndTheHardware) {
  block_.sclLow = true;
  EXPECT_EQ(smb_->Reset(), 1);
  EXPECT_FALSE(smb_->SmbHwOK());
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("SCL stuck Low"));

  block_.sclLow = false;
  // A failed reset is not final: once the line is free, another reset makes the hardware usable
  // again.
  EXPECT_EQ(smb_->Reset(), 0);
  EXPECT_TRUE(smb_->SmbHwOK());
}

TEST_F(SmbBus, ABatchOf120EntriesGoesOutInOrder) {
  // 30 writes of a 2-byte register and one byte: 4 entries each.
  block_.hold = true;
  EnqueueRegisterWrites(30);
  const vrm::Semaphore done = vrm::CSemaphorePool::instance->Acquire();
  EXPECT_EQ(smb_->Trigger(false, kI2CUpdateExposure, done), 0u);
  // An assertion, not an expectation, because the loop below would step past the end of a shorter
  // vector. The words are recorded as they are queued, even while the block holds them.
  ASSERT_EQ(block_.wire.size(), 120u);
  block_.Release();
  EXPECT_TRUE(vrm::os::SemaphoreWait(done, 10));
  for (int i = 0; i < 30; ++i) {
    // Write i owns words 4i to 4i + 3; for i = 5 these are words 20 to 23, ending in 0x2A5.
    EXPECT_THAT(std::vector(block_.wire.begin() + 4 * i, block_.wire.begin() + 4 * i + 4),
                ElementsAre(0x16C, 0x10, i, 0x2A0 + i))
        << "write " << i;
    EXPECT_EQ(block_.SlaveRegister(kSensor, 0x1000 + i), 0xA0 + i);
  }
  vrm::CSemaphorePool::instance->Return(done);
}

TEST_F(SmbBus, ABatchOf121EntriesIsRefusedWhole) {
  EnqueueRegisterWrites(29);
  const uint8_t reg[2] = {0x20, 0x00};
  const uint8_t value[2] = {1, 2};
  // Two register bytes, two values and the address word make 5, and 29 * 4 + 5 = 121, one more
  // than fits even in an empty FIFO.
  EXPECT_EQ(smb_->EnqueueWrite(kSensor, reg, 2, value, 2, 0), 0u);  // 5 entries
  EXPECT_EQ(smb_->Trigger(false, kI2CUpdateNone, 0), 3u);
  EXPECT_TRUE(block_.wire.empty());
  // Nothing of it waits for the next batch.
  EXPECT_EQ(smb_->Trigger(false, kI2CUpdateNone, 0), 0u);
  EXPECT_TRUE(block_.wire.empty());
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("(Trigger) FIFO full."));
}

TEST_F(SmbBus, AFullCommandFifoRefusesWhatNoLongerFits) {
  block_.hold = true;
  EnqueueRegisterWrites(20);  // 80 entries wait in the FIFO
  EXPECT_EQ(smb_->Trigger(false, kI2CUpdateNone, 0), 0u);
  EnqueueRegisterWrites(11, 0x2000);  // 44 more would pass 120
  EXPECT_EQ(smb_->Trigger(false, kI2CUpdateNone, 0), 3u);
  EXPECT_EQ(block_.wire.size(), 80u);
  // The refused batch was dropped, so its writes have to be queued again; 80 + 10 * 4 just fits.
  EnqueueRegisterWrites(10, 0x2000);  // exactly 120
  EXPECT_EQ(smb_->Trigger(false, kI2CUpdateNone, 0), 0u);
  EXPECT_EQ(block_.wire.size(), 120u);
  block_.Release();
  EXPECT_EQ(block_.SlaveRegister(kSensor, 0x2009), 0xA9);
}

TEST_F(SmbBus, TheFrameBoundaryMarginDecides) {
  // Static because a lambda that converts to a plain function pointer cannot capture a local
  // variable.
  static uint32_t margin;
  smb_->RegisterVBlankMargin([](void*, eDeviceI2CUpdateType) { return margin; }, nullptr);
  margin = 0;
  EnqueueRegisterWrites(2);
  EXPECT_EQ(smb_->Trigger(true, kI2CUpdateExposure, 0), 4u);
  EXPECT_TRUE(block_.wire.empty());
  EnqueueRegisterWrites(2);
  EXPECT_EQ(smb_->Trigger(false, kI2CUpdateExposure, 0), 0u);  // not checked
  // Eight words are the two writes just queued; the batch refused before them was not kept, or
  // there would be 16.
  EXPECT_EQ(block_.wire.size(), 8u);
  margin = CSMBusController::kNoLimit;
  EnqueueRegisterWrites(2);
  EXPECT_EQ(smb_->Trigger(true, kI2CUpdateExposure, 0), 0u);
  EXPECT_EQ(block_.wire.size(), 16u);
}

TEST_F(SmbBus, AnAsynchronousReadSignalsItsSemaphoreWithTheBytes) {
  block_.SlaveRegister(kSensor, 0x0016) = 0x42;
  const uint8_t reg[2] = {0x00, 0x16};
  uint8_t data = 0;
  const vrm::Semaphore done = vrm::CSemaphorePool::instance->Acquire();
  EXPECT_EQ(smb_->ReadAsync(kSensor, reg, 2, &data, 1, done, 0), 0u);
  // The buffer must outlive the request, since the bytes are stored after ReadAsync returns; the
  // semaphore tells when they are there.
  EXPECT_TRUE(vrm::os::SemaphoreWait(done, 10));
  EXPECT_EQ(data, 0x42);
  vrm::CSemaphorePool::instance->Return(done);
}

TEST_F(SmbBus, ReadsLongerThan127BytesAreRefusedUntouched) {
  std::array<uint8_t, 128> data{};
  const uint8_t reg[2] = {0, 0};
  EXPECT_EQ(smb_->Read(kSensor, reg, 2, data.data(), 128, kDefault), 1u);
  EXPECT_EQ(smb_->ReadAsync(kSensor, reg, 2, data.data(), 128, 0, 0), 1u);
  EXPECT_TRUE(block_.wire.empty());
  // 127 is the longest read accepted; the same buffer and register show that only the length was
  // at fault.
  EXPECT_EQ(smb_->Read(kSensor, reg, 2, data.data(), 127, kDefault), 0u);
}

TEST_F(SmbBus, TheRequestPoolCannotRunDry) {
  // All 32 records wait to be triggered: a 33rd is refused, and the batch still goes out.
  EnqueueRegisterWrites(CSMBusController::kRequests);
  EXPECT_EQ(smb_->EnqueueQuickWrite(kSensor, 0x3000, 2, 1, 1, 0), 1u);
  // 32 writes of 4 entries exceed the 120 that fit, so the whole batch is refused.
  EXPECT_EQ(smb_->Trigger(false, kI2CUpdateNone, 0), 3u);  // 128 entries
  const uint8_t reg[2] = {0x40, 0x00};
  const uint8_t value = 9;
  // A plain write succeeds right after, so the refused batch no longer keeps the records occupied.
  EXPECT_EQ(smb_->Write(kSensor, reg, 2, &value, 1, kDefault), 0u);
}

TEST_F(SmbBus, WaitPollsThePendingCount) {
  // With no time to wait the answer is 1 even on an idle bus; only a wait with ticks to spend can
  // report 0.
  EXPECT_EQ(smb_->Wait(0, 0), 1u);
  EXPECT_EQ(smb_->Wait(5, 0), 0u);
  block_.hold = true;
  EnqueueRegisterWrites(1);
  smb_->Trigger(false, kI2CUpdateNone, 0);
  EXPECT_EQ(smb_->Wait(3, 0), 1u);
  // Lets the held write finish before the fixture deletes the controller.
  block_.Release();
}

TEST_F(SmbBus, TheClockDividerIsClampedAndZeroHertzRefused) {
  // 24 MHz input; the default setup word 2 gives 6 periods a bit: (24 - 6) / 6 at 1 MHz.
  EXPECT_EQ(smb_->ClockDividerGet(), 3u);
  EXPECT_EQ(block_.Register(0x1C) & 0xFF, 3u);
  // 24 MHz / 10 kHz = 2400 periods, and (2400 - 6) / 6 = 399 does not fit the 8-bit divider field,
  // so it stays at 255.
  EXPECT_EQ(smb_->SetOutputClockFrequency(10000), 0u);  // 399 without the clamp
  EXPECT_EQ(block_.Register(0x1C) & 0x8FF, 0x8FFu);
  EXPECT_EQ(smb_->SetOutputClockFrequency(200000), 0u);  // (120 - 6) / 6
  EXPECT_EQ(block_.Register(0x1C) & 0x8FF, 0x813u);
  // Zero is refused before the register is touched, so the divider 0x13 of 200 kHz stays in force.
  EXPECT_EQ(smb_->SetOutputClockFrequency(0), 1u);
  EXPECT_EQ(block_.Register(0x1C) & 0x8FF, 0x813u);
}

TEST_F(SmbBus, SubAddressesAssembleMostSignificantFirst) {
  const uint8_t bytes[5] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  EXPECT_EQ(smb_->SubAddrGet(bytes, 2), 0x1234u);
  EXPECT_EQ(smb_->SubAddrGet(bytes, 0), 0u);
  // Five bytes do not fit the 32-bit result. A null pointer returns the same value, and only the
  // log message tells the two apart.
  EXPECT_EQ(smb_->SubAddrGet(bytes, 5), 0xFFFFFFFFu);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("pSubAddr Valid"));
  EXPECT_EQ(smb_->SubAddrGet(nullptr, 2), 0xFFFFFFFFu);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("pSubAddr Invalid"));
}

// The completion counter may pass the end of its range ahead of the processed one: the
// completions between them, across the wrap, are all still to be handled.
TEST(SmbCompletions, ThePendingCountRunsAcrossTheCountersWrap) {
  const struct {
    // The difference is taken modulo 2^32: 1 - 0xFFFFFFFF gives 2, for the completions that
    // brought the counter to 0 and then to 1.
    uint32_t completed, processed, pending;
  } kCases[] = {{7, 5, 2}, {5, 5, 0}, {1, 0xFFFFFFFF, 2}, {0, 0xFFFFFFFE, 2}, {3, 0xFFFFFFFD, 6}};
  for (const auto& c : kCases) {
    EXPECT_EQ(CSMBusController::CompletionsPending(c.completed, c.processed), c.pending)
        << c.completed << " completed, " << c.processed << " processed";
  }
}

TEST_F(SmbBus, InfoNamesTheLine) {
  EXPECT_THAT(vrm::CNativeRig::InfoOf(*smb_),
              testing::AllOf(HasSubstr("  Base addr: 0x22baf0000"), HasSubstr("  line = 0\n"),
                             HasSubstr("  errDetected = 0\n")));
}

TEST(SmbDummy, AnswersSuccessAndZeroes) {
  vrm::CNativeRig rig;
  CSMBusControllerDummy dummy("DummySmb", nullptr);
  // Filled with non-zero bytes so that the zeroes below must have been written by the dummy.
  uint8_t data[3] = {1, 2, 3};
  const uint8_t reg = 0;
  EXPECT_EQ(dummy.Read(0x10, &reg, 1, data, 3, kDefault), 0u);
  EXPECT_THAT(data, ElementsAre(0, 0, 0));
  EXPECT_TRUE(dummy.IsDummy());
  EXPECT_TRUE(dummy.SmbHwOK());
  EXPECT_EQ(dummy.Trigger(true, kI2CUpdateNone, 0), 0u);
  EXPECT_EQ(vrm::CNativeRig::InfoOf(dummy), "");
}

}  // namespace
}  // namespace irisk
