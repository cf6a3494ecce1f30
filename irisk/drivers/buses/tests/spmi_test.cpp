// The SPMI controller against a small model of its block, with register-file slaves.

#include <gmock/gmock.h>

#include <random>

#include "irisk/drivers/buses/CSpmiControllerWexa.h"
#include "irisk/drivers/buses/tests/fake_spmi_block.h"
#include "vrm/core/CRoot.h"
#include "vrm/pools/CRTOSObjectPool.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Runs a CSpmiControllerWexa against CFakeSpmiBlock and checks both sides: return codes and
// buffers for the caller; recorded words, registers and log text for the block. The fixture seeds
// one slave, builds the controller and clears the words recorded so far, so a test starts with an
// empty `wire`. Tests steer the model through fields such as `hold`, `requestsFull` and `faults`,
// and raise vectors with Latch. A transfer here returns 0 on success, 1 when refused and 2 when
// its wait runs out. The last test decodes response headers without the fixture.
constexpr uint64_t kCsr = 0xF140'0000;
constexpr uint64_t kBus = 0xF141'0000;
constexpr uint32_t kLine = 29;
constexpr uint16_t kPmu = 9;
constexpr uint32_t kTicks = 10;

// Bit 14 of a request header. The requests of the blocking calls carry it, even those that do not
// notify; the push without a semaphore in the standby test does not.
constexpr uint32_t kOption = 1u << 14;
constexpr uint32_t kNotify = 1u << 15;

// Member order matters: the block is built from the rig, and both must outlive the controller,
// which the destructor body deletes before the members are torn down.
class Spmi : public testing::Test {
 protected:
  Spmi() {
    block_.Slave(kPmu)[0] = 0x10;  // the chip's revision
    spmi_ = new CSpmiControllerWexa("Spmi00", vrm::CRoot::Instance(), kCsr, kBus, kLine, 20);
    spmi_->DbgLevelSet(10);
    block_.wire.clear();
    vrm::CNativeRig::LogTake();
  }
  ~Spmi() override { delete spmi_; }

  // Sends the register number most significant byte first, so 0x3120 becomes {0x31, 0x20}. The
  // two-byte address selects the long read commands, 0x38 to 0x3F; tests of one-byte addresses
  // call Read directly.
  uint32_t Read16(uint16_t slave, uint16_t reg, uint8_t* data, uint64_t length) {
    const uint8_t address[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    return spmi_->Read(slave, address, 2, data, length, kTicks);
  }

  vrm::CNativeRig rig_;
  fakes::CFakeSpmiBlock block_{rig_, kCsr, kBus, static_cast<int>(kLine)};
  CSpmiControllerWexa* spmi_ = nullptr;
};

TEST_F(Spmi, ConstructionRoutesTheMasterAndEnablesOnlyTheFaultVectors) {
  EXPECT_EQ(block_.csrRegisters[0x24], 1u);  // master 0 of group 0
  EXPECT_EQ(block_.registers[0x028], 0u);
  EXPECT_EQ(block_.registers[0x000], 1u);
  EXPECT_EQ(block_.registers[0x090], 1u);
  EXPECT_EQ(block_.registers[0x008], 1u);
  // Nine words of 32 vectors make 288. Word 6 covers 192 to 223, and 0xFFFFFFF0 leaves its low
  // four off, so 196 to 223 are enabled while the response vector 192 stays off until a request
  // needs it.
  EXPECT_THAT(block_.enable, ElementsAre(0, 0, 0, 0, 0, 0, 0xFFFFFFF0, 0, 0));
  EXPECT_TRUE(spmi_->SpmiHwOK());
  EXPECT_TRUE(rig_.IsUnmasked(static_cast<int>(kLine)));

  // On line 31 the routing bit is the third group's, in the third word.
  fakes::CFakeSpmiBlock other{rig_, 0xF150'0000, 0xF151'0000, 31};
  auto* third =
      new CSpmiControllerWexa("Spmi02", vrm::CRoot::Instance(), 0xF150'0000, 0xF151'0000, 31, 20);
  EXPECT_EQ(other.csrRegisters[0x24 + 8], 1u << 8);
  delete third;
  // A line that is not an SPMI line has no routing word to write.
  other.csrRegisters.clear();
  auto* stray =
      new CSpmiControllerWexa("Spmi03", vrm::CRoot::Instance(), 0xF150'0000, 0xF151'0000, 40, 20);
  EXPECT_TRUE(other.csrRegisters.empty());
  delete stray;
  // Makes the fixture's block the bus again, because `other` ends with this scope while the
  // fixture's destructor still has a controller on block_ to delete.
  base::port::AttachBus(&block_);
}

TEST_F(Spmi, AReadOfThePmuRevisionIsOneNotifiedRequest) {
  uint8_t revision = 0;
  EXPECT_EQ(Read16(kPmu, 0x0000, &revision, 1), 0u);
  EXPECT_EQ(revision, 0x10);
  // The header holds the command in its low byte, the slave from bit 8 and the address from bit
  // 16: 0x38, slave 9, both flags and address 0 give 0xC938.
  EXPECT_THAT(block_.wire, ElementsAre(0x38 | kPmu << 8 | kOption | kNotify));
  // The response vector is enabled only while a notifying request is outstanding.
  EXPECT_FALSE(block_.IsEnabled(192));
}

TEST_F(Spmi, ASilentSlaveTimesOutAndTheNextReadWorks) {
  uint8_t value = 0x77;
  EXPECT_EQ(Read16(5, 0x0103, &value, 1), 2u);
  EXPECT_EQ(value, 0x77);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("timed out after 10 ms!"));
  EXPECT_THAT(log, HasSubstr("Slave 0x5 reg read failed, cmdId 0x38"));
  EXPECT_THAT(log, HasSubstr("FAULT! Type 0x1 cmdId 0x38 slaveId 0x5 addr 0x3 err 0x1 qId 0"));
  EXPECT_EQ(spmi_->FaultCountGet(), 1u);

  block_.Slave(kPmu)[0x0103] = 0x5A;
  EXPECT_EQ(Read16(kPmu, 0x0103, &value, 1), 0u);
  EXPECT_EQ(value, 0x5A);
}

TEST_F(Spmi, AFaultDuringAGoodReadDoesNotFailIt) {
  block_.faultAlongside = true;
  uint8_t revision = 0;
  EXPECT_EQ(Read16(kPmu, 0x0000, &revision, 1), 0u);
  EXPECT_EQ(revision, 0x10);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Fault! Type 0x2 err 0x80000077"));
}

TEST_F(Spmi, ALongReadIsSplitAndOnlyItsLastRequestNotifies) {
  std::vector<uint8_t>& pmu = block_.Slave(kPmu);
  for (int i = 0; i < 9; ++i) {
    pmu[0x3120 + i] = static_cast<uint8_t>(0xA0 + i);
  }
  uint8_t data[9] = {};
  EXPECT_EQ(Read16(kPmu, 0x3120, data, 9), 0u);
  EXPECT_THAT(data, ElementsAre(0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8));
  // The low three bits are the length less one: 0x3F asks for eight bytes and 0x38 for the ninth,
  // whose address has moved on by 8 to 0x3128.
  EXPECT_THAT(block_.wire, ElementsAre(0x3F | kPmu << 8 | kOption | 0x3120u << 16,
                                       0x38 | kPmu << 8 | kOption | kNotify | 0x3128u << 16));

  // With a one-byte address: one 16-byte extended read, and a short one for low registers.
  block_.wire.clear();
  const uint8_t high = 0x40;
  uint8_t sixteen[16] = {};
  EXPECT_EQ(spmi_->Read(kPmu, &high, 1, sixteen, 16, kTicks), 0u);
  const uint8_t low = 0x05;
  pmu[5] = 0x33;
  uint8_t one = 0;
  EXPECT_EQ(spmi_->Read(kPmu, &low, 1, &one, 1, kTicks), 0u);
  EXPECT_EQ(one, 0x33);
  EXPECT_THAT(block_.wire, ElementsAre(0x2F | kPmu << 8 | kOption | kNotify | 0x40u << 16,
                                       0x60 | kPmu << 8 | kOption | kNotify | 5u << 16));
}

TEST_F(Spmi, EachWriteTakesTheCommandThatFitsIt) {
  struct sCase {
    std::vector<uint8_t> address;
    std::vector<uint8_t> data;
    std::vector<uint32_t> wire;
  };
  const uint32_t head = kPmu << 8 | kOption | kNotify;
  // The shortest form that fits is expected. Value 0x7F for register 0 fits seven bits and takes
  // 0x80, but value 0x80 does not and takes 0x40. Register 0x1F is the last that fits five bits;
  // 0x20 needs the extended form, whose data follows in words of its own. Data words fill from the
  // low byte, so 1 to 5 become 0x04030201 and 0x05. Ten bytes at a two-byte address split into
  // eight at 0x1234 and two at 0x123C.
  const sCase cases[] = {
      {{0x00}, {0x7F}, {0x80 | head | 0x7Fu << 24}},
      {{0x00}, {0x80}, {0x40 | head | 0x80u << 24}},
      {{0x1F}, {0x12}, {0x40 | head | 0x1Fu << 16 | 0x12u << 24}},
      {{0x20}, {0x12}, {0x00 | head | 0x20u << 16, 0x12}},
      {{0x40}, {1, 2, 3, 4, 5}, {0x04 | head | 0x40u << 16, 0x04030201, 0x05}},
      {{0x12, 0x34},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       {0x37 | kPmu << 8 | kOption | 0x1234u << 16, 0x04030201, 0x08070605,
        0x31 | head | 0x123Cu << 16, 0x0A09}},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.wire));
    block_.wire.clear();
    EXPECT_EQ(spmi_->Write(kPmu, c.address.data(), c.address.size(), c.data.data(), c.data.size(),
                           kTicks),
              0u);
    EXPECT_EQ(block_.wire, c.wire);
    const uint16_t first = c.address.size() == 2
                               ? static_cast<uint16_t>(c.address[0] << 8 | c.address[1])
                               : c.address[0];
    for (size_t i = 0; i < c.data.size(); ++i) {
      EXPECT_EQ(block_.Slave(kPmu)[first + i], c.data[i]);
    }
  }
  // The register forms send their value most significant byte first, at a 16-bit address.
  block_.wire.clear();
  // The braces fix the argument types and so the overload. The bytes go out as 4B 56 4A 51; packed
  // from the low byte up they read 0x514A564B on the wire.
  EXPECT_EQ(spmi_->Write(kPmu, uint16_t{0x9001}, uint32_t{0x4B564A51}, 0), 0u);
  EXPECT_THAT(block_.wire, ElementsAre(0x33 | head | 0x9001u << 16, 0x514A564B));
  EXPECT_EQ(block_.Slave(kPmu)[0x9001], 0x4B);
}

TEST_F(Spmi, RefusedTransfersPutNothingOnTheBus) {
  uint8_t data[2048] = {};
  const uint8_t address[3] = {0, 0, 0};
  EXPECT_EQ(spmi_->Read(kPmu, address, 3, data, 1, kTicks), 1u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Slave 0x9 invalid addrLen 3 or dataLen 1"));
  EXPECT_EQ(spmi_->Read(kPmu, nullptr, 2, data, 1, kTicks), 1u);
  EXPECT_EQ(spmi_->Write(kPmu, address, 2, nullptr, 1, kTicks), 1u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("invalid nullptr param"));
  // The second argument is the semaphore; 0 means none, and a read without one is refused, since
  // nobody could learn when the data has arrived.
  EXPECT_EQ(spmi_->ReadInternal(1, 0, kTicks, kPmu, address, 2, data, 1, true), 1u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Read must have notification SEMA"));
  // Lengths that no count of requests carries: none, more than the 64 records, and one whose
  // count would wrap to a small number in eight bits.
  EXPECT_EQ(spmi_->Read(kPmu, address, 2, data, 0, kTicks), 1u);
  EXPECT_EQ(spmi_->Write(kPmu, address, 2, data, 0, kTicks), 1u);
  EXPECT_EQ(spmi_->Read(kPmu, address, 2, data, 65 * 8, kTicks), 1u);
  // 4097 bytes at 16 a request make 257 requests, which eight bits would hold as 1. The buffer has
  // only 2048 bytes, so the refusal must come before the data is touched.
  EXPECT_EQ(spmi_->Write(kPmu, address, 1, data, 16 * 256 + 1, kTicks), 1u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("request list full, wait for pending"));
  EXPECT_EQ(spmi_->Read(16, address, 2, data, 1, kTicks), 1u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Invalid Slave Id param out of range 16"));
  EXPECT_TRUE(block_.wire.empty());

  // Exactly 64 requests are fine.
  EXPECT_EQ(spmi_->Read(kPmu, address, 2, data, 64 * 8, kTicks), 0u);
  EXPECT_EQ(block_.wire.size(), 64u);
}

TEST_F(Spmi, AFullRequestQueueIsTriedFiveTimes) {
  uint8_t value = 0;
  // A queue that is full twice is ridden out within the five tries; 1000 outlasts them, and the
  // read is then refused with 1 instead of timing out with 2.
  block_.requestsFull = 2;
  EXPECT_EQ(Read16(kPmu, 0, &value, 1), 0u);
  EXPECT_EQ(value, 0x10);

  block_.requestsFull = 1000;
  EXPECT_EQ(Read16(kPmu, 0, &value, 1), 1u);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("RO_QUEUE full! queue status 0x1000200"));
  EXPECT_THAT(log, HasSubstr("tries 5."));
  block_.requestsFull = 0;
  value = 0;
  EXPECT_EQ(Read16(kPmu, 0, &value, 1), 0u);
  EXPECT_EQ(value, 0x10);
}

TEST_F(Spmi, ALateResponseIsUnexpectedAndTouchesNothing) {
  block_.hold = true;
  uint8_t data[2] = {0x11, 0x22};
  // Once this returns, the buffer belongs to the caller again, so the late answer must not be
  // written into it.
  EXPECT_EQ(Read16(kPmu, 0, data, 2), 2u);
  // Also ends the holding, which the last read of this test relies on. The log names the class,
  // 0x38, without the length bits of the two-byte read.
  block_.Release();
  EXPECT_THAT(data, ElementsAre(0x11, 0x22));
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Unexpected response! cmdId 0x38"));

  // A stray response ahead of the awaited one is dropped, and the awaited one still found.
  block_.responses.push_back(0x60 | 3 << 8);
  // The data word that belongs to the stray header; the controller must skip it as well, or it
  // would take this word for the next header.
  block_.responses.push_back(0);
  EXPECT_EQ(Read16(kPmu, 0, data, 1), 0u);
  EXPECT_EQ(data[0], 0x10);
}

TEST_F(Spmi, SlaveVectorsSignalTheirSemaphoresInOrder) {
  vrm::Semaphore semaphores[5];
  for (vrm::Semaphore& semaphore : semaphores) {
    semaphore = vrm::CSemaphorePool::instance->Acquire();
  }
  // Entry 30 is hardware vector 30; entry 196 is hardware vector 228.
  EXPECT_EQ(spmi_->ExternalInterruptSemaRegister(kPmu, 30, semaphores[0]), 0u);
  // Entry 196 sits 32 higher in hardware, beyond 192 to 223, the word that holds the controller's
  // own vectors.
  EXPECT_EQ(spmi_->ExternalInterruptSemaRegister(kPmu, 196, semaphores[1]), 0u);
  EXPECT_TRUE(block_.IsEnabled(30));
  EXPECT_TRUE(block_.IsEnabled(228));
  block_.Latch(30);
  EXPECT_TRUE(vrm::os::SemaphoreWait(semaphores[0], 1));
  EXPECT_FALSE(vrm::os::SemaphoreWait(semaphores[1], 1));
  block_.Latch(228);
  EXPECT_TRUE(vrm::os::SemaphoreWait(semaphores[1], 1));
  EXPECT_EQ(block_.status[7], 0u);  // cleared by the handler

  // Four to a vector; the same one twice stays one.
  EXPECT_EQ(spmi_->ExternalInterruptSemaRegister(kPmu, 30, semaphores[0]), 0u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("dup IRQ 30 idx 0"));
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(spmi_->ExternalInterruptSemaRegister(kPmu, 30, semaphores[i]), 0u);
  }
  EXPECT_EQ(spmi_->ExternalInterruptSemaRegister(kPmu, 30, semaphores[4]), 1u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IRQ 30 SEMA list full!"));
  block_.Latch(30);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(vrm::os::SemaphoreWait(semaphores[i], 1)) << i;
  }
  EXPECT_FALSE(vrm::os::SemaphoreWait(semaphores[4], 1));

  // The vector is disabled with its last semaphore; one that is not there is refused.
  EXPECT_EQ(spmi_->ExternalInterruptSemaUnregister(196, semaphores[1]), 0u);
  EXPECT_FALSE(block_.IsEnabled(228));
  EXPECT_EQ(spmi_->ExternalInterruptSemaUnregister(196, semaphores[1]), 1u);
  EXPECT_EQ(spmi_->ExternalInterruptSemaUnregister(30, semaphores[0]), 0u);
  EXPECT_TRUE(block_.IsEnabled(30));
  block_.Latch(30);
  EXPECT_FALSE(vrm::os::SemaphoreWait(semaphores[0], 1));
  // Taking out the first semaphore must not end the walk over the list: the last one is still
  // signalled.
  EXPECT_TRUE(vrm::os::SemaphoreWait(semaphores[3], 1));

  // A reset forgets every registration.
  EXPECT_EQ(spmi_->Reset(), 0);
  EXPECT_FALSE(block_.IsEnabled(30));
  // The semaphores go back to the pool only after the reset has dropped them from the controller,
  // so no vector can signal one that has a new owner.
  for (vrm::Semaphore semaphore : semaphores) {
    vrm::CSemaphorePool::instance->Return(semaphore);
  }
}

TEST_F(Spmi, VectorsAndExternalInterruptEnables) {
  spmi_->IRQEnableVector(35, true);
  spmi_->IRQEnableVector(37, true);
  block_.status[1] = 1u << 3 | 1u << 5;
  EXPECT_EQ(spmi_->IRQGetVector(), 35u);
  EXPECT_EQ(spmi_->IRQEnableVector(300, true), 0u);
  block_.status[1] = 0;
  EXPECT_EQ(spmi_->IRQGetVector(), 288u);
  // "None pending" has no status word to clear.
  spmi_->IRQClearVector(288);
  // Vector 288 would fall in word 288 / 32 = 9, at 0x484, one past the last of the nine.
  EXPECT_EQ(block_.registers.count(0x460 + 4 * 9), 0u);

  spmi_->ExternalInterruptEnable(0, false);
  spmi_->ExternalInterruptEnable(0, false);
  spmi_->ExternalInterruptDisable(0, false);
  // Enables are counted: two enables and one disable leave bits 16 to 19 set, and the second
  // disable clears them.
  EXPECT_EQ(block_.registers[0x040], 0xF0000u);
  spmi_->ExternalInterruptDisable(0, false);
  EXPECT_EQ(block_.registers[0x040], 0u);
  spmi_->ExternalInterruptEnable(2, true);
  EXPECT_EQ(block_.registers[0x040], 4u);
  spmi_->ExternalInterruptDisable(2, true);
  EXPECT_EQ(block_.registers[0x040], 0u);

  spmi_->SetClockPause(kPmu, 0x5A);
  EXPECT_EQ(block_.registers[0x050 + 4 * kPmu], 0x5Au);
}

TEST_F(Spmi, FaultsAreLoggedAndCounted) {
  // Type 0 with its extension word, whose data is valid; type 2, an error word as a whole.
  // The header and its extension word are all that the queue holds.
  block_.faults.push_back(0x0012'0A38);
  // Error 0x3 in the low bits, bit 15 marking the data as valid, and data 5 from bit 16.
  block_.faults.push_back(1u << 15 | 0x05u << 16 | 0x03);
  block_.Latch(200);
  EXPECT_TRUE(block_.faults.empty());
  block_.faults.push_back(0x8000'BEEF);
  block_.Latch(201);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, Not(HasSubstr("ext word missing")));
  EXPECT_THAT(log, HasSubstr("FAULT! Type 0 cmdId 0x38 slaveId 0xa addr 0x12 err 0x3 data 5"));
  EXPECT_THAT(log, HasSubstr("Fault! Type 0x2 err 0x8000beef"));
  EXPECT_EQ(spmi_->FaultCountGet(), 2u);
  EXPECT_TRUE(block_.faults.empty());
}

TEST_F(Spmi, AReadWithItsOwnSemaphoreReturnsAtOnceAndSignalsWithTheData) {
  const vrm::Semaphore done = vrm::CSemaphorePool::instance->Acquire();
  block_.hold = true;
  const uint8_t fifo[2] = {0x30, 0xE2};
  block_.Slave(kPmu)[0x30E2] = 0x42;
  uint8_t data[3] = {};
  // Every chunk reads the same FIFO register.
  EXPECT_EQ(spmi_->ReadInternal(1, done, kTicks, kPmu, fifo, 2, data, 3, false), 0u);
  EXPECT_THAT(block_.wire, ElementsAre(0x3A | kPmu << 8 | kOption | kNotify | 0x30E2u << 16));
  EXPECT_TRUE(block_.IsEnabled(192));
  EXPECT_FALSE(vrm::os::SemaphoreWait(done, 1));
  block_.Release();
  EXPECT_TRUE(vrm::os::SemaphoreWait(done, 1));
  EXPECT_EQ(data[0], 0x42);
  EXPECT_FALSE(block_.IsEnabled(192));
  vrm::CSemaphorePool::instance->Return(done);
}

TEST_F(Spmi, StandbyAndSuspendDropWhatIsPending) {
  block_.hold = true;
  const uint8_t address[2] = {0x30, 0xE0};
  const uint8_t bytes[3] = {1, 2, 3};
  // A push without a semaphore returns at once and its request stays pending.
  EXPECT_EQ(spmi_->WriteInternal(0, 0, 0, kPmu, address, 2, bytes, 3, false), 0u);
  EXPECT_THAT(block_.wire, ElementsAre(0x32 | kPmu << 8 | 0x30E0u << 16, 0x030201));
  EXPECT_EQ(spmi_->Standby(true), 0);
  EXPECT_EQ(spmi_->PowerStateGet(), 1u);
  block_.Release();  // the answer comes for nobody
  EXPECT_THAT(vrm::CNativeRig::LogTake(), Not(HasSubstr("ERR")));
  EXPECT_EQ(spmi_->Standby(false), 0);
  EXPECT_EQ(spmi_->PowerStateGet(), 2u);
  EXPECT_EQ(spmi_->Suspend(), 0u);
  uint8_t value = 0;
  EXPECT_EQ(Read16(kPmu, 0, &value, 1), 0u);
  EXPECT_EQ(value, 0x10);
}

TEST_F(Spmi, RandomBytesNeverStopTheNextGoodTransfer) {
  std::mt19937 random(22);
  std::vector<uint8_t>& pmu = block_.Slave(kPmu);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // Whatever the slave holds comes back as it is, over reads of every length and both forms.
    for (uint8_t& byte : pmu) {
      byte = static_cast<uint8_t>(random());
    }
    const uint16_t reg = static_cast<uint16_t>(random());
    const uint64_t length = 1 + random() % 40;
    uint8_t data[40] = {};
    EXPECT_EQ(Read16(kPmu, reg, data, length), 0u);
    for (uint64_t i = 0; i < length; ++i) {
      // Registers wrap at 16 bits: a read from 0xFFFE takes its third byte from register 0.
      EXPECT_EQ(data[i], pmu[(reg + i) & 0xFFFF]);
    }
    const uint8_t shortReg = static_cast<uint8_t>(random());
    EXPECT_EQ(spmi_->Read(kPmu, &shortReg, 1, data, 1 + random() % 16, kTicks), 0u);

    // Words that no request asked for, faults of any form and vectors of any number: the
    // transfer that meets them may fail, the next one works.
    for (int i = 0; i < 40; ++i) {
      block_.responses.push_back(static_cast<uint32_t>(random()));
    }
    for (int i = 0; i < 6; ++i) {
      block_.faults.push_back(static_cast<uint32_t>(random()));
    }
    block_.Latch(192 + random() % 32);
    uint8_t value = 0;
    Read16(kPmu, 0, &value, 1);
    // The random fill overwrote the revision, so it is put back before it is checked.
    pmu[0] = 0x10;
    EXPECT_EQ(Read16(kPmu, 0, &value, 1), 0u);
    EXPECT_EQ(value, 0x10);
    block_.faults.clear();
  }
  vrm::CNativeRig::LogTake();
}

TEST(SpmiRecords, ResponsesDecodeByTheirCommandClass) {
  struct sCase {
    uint32_t header;
    uint32_t command;
    uint8_t length;
    uint8_t extension;
  };
  // Extended forms keep the length less one in the low bits: 0x2F gives 15 + 1 = 16 and 0x3B gives
  // 3 + 1 = 4. Register forms do not take a length from there, so 0x7F and 0x45 both give 1.
  const sCase cases[] = {
      {0x2F, kSpmiExtendedRead, 16, 16},    {0x3B, kSpmiExtendedReadLong, 4, 4},
      {0x33, kSpmiExtendedWriteLong, 4, 0}, {0x05, kSpmiExtendedWrite, 6, 0},
      {0x7F, kSpmiRegisterRead, 1, 1},      {0x45, kSpmiRegisterWrite, 1, 0},
      {0xFF, kSpmiRegister0Write, 1, 0},    {0x15, kSpmiMasterRead, 1, 1},
  };
  for (const sCase& c : cases) {
    CSpmiResponse response;
    EXPECT_EQ(response.Initialize(c.header), 0u) << c.header;
    EXPECT_EQ(response.command, c.command) << c.header;
    EXPECT_EQ(response.length, c.length) << c.header;
    EXPECT_EQ(response.extensionCount, c.extension) << c.header;
  }
  CSpmiResponse response;
  // An unknown code must also leave the command at none, not only return 1, so that the record
  // cannot be mistaken for a valid response.
  EXPECT_EQ(response.Initialize(0x12), 1u);
  EXPECT_EQ(response.command, kSpmiCommandNone);
}

}  // namespace
}  // namespace irisk
