// An ISP SMBus master and register-file chips on its bus, driven natively through the same
// register accesses that firmware makes. The command words are laid out here by hand from the
// block's description of a transaction.

#include "sim/devices/isp_smb/smb_master.h"

#include <gmock/gmock.h>

#include <vector>

#include "base/registers.h"
#include "sim/devices/buses/i2c_register_chip.h"
#include "sim/native/native_machine.h"

namespace sim {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

constexpr uint64_t kBase = 0x4000'0000;  // anywhere, natively
constexpr uint32_t kCommands = 0x00, kReceived = 0x04, kLevels = 0x08, kTransfer = 0x0C;
constexpr uint32_t kLineSample = 0x10, kStatus = 0x14, kEnable = 0x18, kClock = 0x1C;
// The two uses of 0x100 do not clash: START is bit 8 of a command word, while kEmpty is what the
// receive FIFO reads when nothing is left. Bit 8 lies above any data byte, so a received 0x00 is
// still told apart from an empty FIFO.
constexpr uint32_t kStart = 0x100, kStop = 0x200, kRead = 0x400, kEmpty = 0x100;
constexpr uint32_t kSdaHigh = 1u << 3, kSclHigh = 1u << 4, kMtf = 1u << 17, kMrne = 1u << 19;
constexpr uint32_t kNack = 1u << 21, kMto = 1u << 23, kJam = 1u << 24, kDone = 1u << 27;
// Bits 27, 23, 21 and 17: done, MTO, NACK and MTF. Jam and a filled receive FIFO are left out, so
// neither is enabled to raise the line by itself.
constexpr uint32_t kOperatingInterrupts = 0x08A2'0000;
// kFlushAll is the three flush bits 8, 9 and 10 together with the enable bit 11, so a flush leaves
// the clock running.
constexpr uint32_t kClockOn = 0x800, kFlushAll = 0xF00;
// 24 MHz / (18 x 3 + 6) = 400 kHz with setup word 2's phase fields at 0.
constexpr uint32_t k400kHz = 18;

constexpr uint8_t kSensor = 0x36;  // 16-bit register addresses
constexpr uint8_t kDriver = 0x0C;  // 8-bit register addresses
constexpr uint8_t kAbsent = 0x50;

// The 7-bit chip address moves up one place to make room for the direction bit: 0x36 gives 0x16C
// for writing and 0x16D for reading.
constexpr uint32_t Address(uint8_t chip, bool read = false) {
  return kStart | uint32_t{chip} << 1 | (read ? 1u : 0u);
}

/// A write as the block wants it: address, register address, data, the last byte with STOP.
std::vector<uint32_t> WriteWords(uint8_t chip, std::vector<uint8_t> sub,
                                 std::vector<uint8_t> data) {
  std::vector<uint32_t> words{Address(chip)};
  words.insert(words.end(), sub.begin(), sub.end());
  words.insert(words.end(), data.begin(), data.end());
  // STOP goes on whichever word is last, so with no data it lands on the register address, and
  // with neither on the address word itself.
  words.back() |= kStop;
  return words;
}

/// A read: address, register address, repeated start for reading, the count with READ and STOP.
std::vector<uint32_t> ReadWords(uint8_t chip, std::vector<uint8_t> sub, uint8_t count) {
  std::vector<uint32_t> words{Address(chip)};
  words.insert(words.end(), sub.begin(), sub.end());
  words.push_back(Address(chip, true));
  // One word asks for the whole burst, its low byte being the count: 3 bytes with STOP make 0x603.
  words.push_back(kRead | kStop | count);
  return words;
}

class SmbMasterTest : public testing::Test {
 protected:
  SmbMasterTest() {
    // The block is mapped before the first Set, because the register accesses below reach the
    // master through this mapping.
    machine_.bus.Map(kBase, SmbMaster::kBytes, master_);
    master_.Attach(kSensor, sensor_);
    master_.Attach(kDriver, driver_);
    Set(kClock, k400kHz | kClockOn);
    Set(kEnable, kOperatingInterrupts);
  }

  static void Set(uint32_t offset, uint32_t value) {
    base::port::Store<uint32_t>(kBase + offset, value);
  }
  static uint32_t Get(uint32_t offset) { return base::port::Load<uint32_t>(kBase + offset); }
  static void Send(const std::vector<uint32_t>& words) {
    for (const uint32_t word : words) {
      Set(kCommands, word);
    }
  }
  /// The receive FIFO until it reads empty.
  static std::vector<uint32_t> Drain() {
    std::vector<uint32_t> bytes;
    // The whole word is compared, not its low byte, so zero bytes in the data do not end the loop.
    for (uint32_t word = Get(kReceived); word != kEmpty; word = Get(kReceived)) {
      bytes.push_back(word);
    }
    return bytes;
  }
  // 100 ms is four times the master's time-out, so a transaction that hangs on the clock has also
  // ended by then. A full FIFO of 120 words needs about 2.7 ms at 400 kHz.
  void Settle() { machine_.Advance(100 * kMillisecond); }
  std::vector<uint32_t> Taken(size_t from = 0) const {
    return {master_.words_taken().begin() + static_cast<ptrdiff_t>(from),
            master_.words_taken().end()};
  }

  // The machine is declared first because master_ is built from its clock; members are constructed
  // in the order of their declaration.
  NativeMachine machine_;
  SmbMaster master_{machine_.clock, 0};
  I2cRegisterChip sensor_{2};
  I2cRegisterChip driver_{1};
};

TEST_F(SmbMasterTest, AWriteThenAReadOfARegisterFileMoveTheExactWords) {
  const std::vector<uint32_t> write = WriteWords(kSensor, {0x30, 0x1A}, {0xAA, 0xBB, 0xCC});
  EXPECT_THAT(write, ElementsAre(0x16C, 0x30, 0x1A, 0xAA, 0xBB, 0x2CC));
  Send(write);
  Settle();
  EXPECT_THAT(Taken(), ElementsAreArray(write));
  // The two address bytes join with the high one first, 0x30 and 0x1A to 0x301A, and the chip
  // steps the address after each data byte.
  EXPECT_THAT(std::vector(sensor_.registers.begin() + 0x301A, sensor_.registers.begin() + 0x301D),
              ElementsAre(0xAA, 0xBB, 0xCC));
  EXPECT_EQ(Get(kStatus) & ~(kSdaHigh | kSclHigh), kDone);
  EXPECT_TRUE(master_.interrupt.IsRaised());
  // Writing the status back clears exactly the events that it showed, as each is cleared by a 1.
  // The line falls because no enabled event is left.
  Set(kStatus, Get(kStatus));
  EXPECT_FALSE(master_.interrupt.IsRaised());

  const std::vector<uint32_t> read = ReadWords(kSensor, {0x30, 0x1A}, 3);
  EXPECT_THAT(read, ElementsAre(0x16C, 0x30, 0x1A, 0x16D, 0x603));
  Send(read);
  Settle();
  EXPECT_THAT(Taken(write.size()), ElementsAreArray(read));
  EXPECT_EQ(Get(kStatus) & (kDone | kMrne), kDone | kMrne);
  EXPECT_THAT(Drain(), ElementsAre(0xAA, 0xBB, 0xCC));
  EXPECT_EQ(Get(kStatus) & kMrne, 0u);
  // The top four bits of the transfer register give the master's state: 0 here, and 4 while a word
  // waits on the clock.
  EXPECT_EQ(Get(kTransfer) >> 28, 0u) << "idle";
}

TEST_F(SmbMasterTest, ARegisterAddressIsKeptAndStepsForAReadWithoutOne) {
  for (uint32_t reg = 0; reg < 256; ++reg) {
    driver_.registers[reg] = static_cast<uint8_t>(reg ^ 0x5A);
  }
  Send(WriteWords(kDriver, {}, {0xFE}));  // the register address alone
  // An empty write, then the read from where the address points; it wraps at the file's end.
  Send({Address(kDriver), Address(kDriver, true), kRead | kStop | 4});
  Settle();
  // The address runs 0xFE, 0xFF, 0x00, 0x01, so the bytes are 0xA4, 0xA5, 0x5A and 0x5B.
  EXPECT_THAT(Drain(), ElementsAre(0xFE ^ 0x5A, 0xFF ^ 0x5A, 0x00 ^ 0x5A, 0x01 ^ 0x5A));
}

TEST_F(SmbMasterTest, ATransactionTakesItsBitsAtTheProgrammedRate) {
  // Divider 18 gives 18 x 3 + 6 = 60 periods of 24 MHz, which is 2.5 microseconds.
  EXPECT_EQ(master_.BitTime(), 2500 * kMicrosecond / 1000);
  Send(WriteWords(kDriver, {0x10}, {0x01}));
  const Time started = machine_.clock.Now();
  // Start and address with its acknowledge (10 bits), two bytes of 9, the stop: 29 bits.
  machine_.Advance(29 * master_.BitTime() - kMicrosecond);
  EXPECT_EQ(Get(kStatus) & kDone, 0u);
  // The first check came 1 microsecond before the 72.5 that the 29 bits take, and this one comes 1
  // after. The measured time is therefore 73.5, within the tolerance of 2.
  machine_.Advance(2 * kMicrosecond);
  EXPECT_EQ(Get(kStatus) & kDone, kDone);
  EXPECT_NEAR(ToSeconds(machine_.clock.Now() - started), 72.5e-6, 2e-6);
}

TEST_F(SmbMasterTest, EachTransactionRaisesItsOwnDoneAfterTheLastIsCleared) {
  Send(WriteWords(kDriver, {0x01}, {0x11}));
  Send(WriteWords(kDriver, {0x02}, {0x22}));
  Settle();
  for (int done = 0; done < 2; ++done) {
    EXPECT_TRUE(master_.interrupt.IsRaised()) << done;
    // Both transactions ended during Settle, so clearing the first done is what raises the second.
    // A master that merged them would fail the second pass of the loop.
    Set(kStatus, Get(kStatus));
  }
  EXPECT_FALSE(master_.interrupt.IsRaised());
  EXPECT_EQ(Get(kStatus) & kDone, 0u);
  EXPECT_EQ(driver_.registers[2], 0x22);
}

TEST_F(SmbMasterTest, ANackEndsItsTransactionAndHaltsTheMasterUntilCleared) {
  sensor_.starts_to_refuse = 1;
  Send(WriteWords(kSensor, {0x00, 0x10}, {0x01}));
  const std::vector<uint32_t> next = WriteWords(kSensor, {0x00, 0x20}, {0x02});
  Send(next);
  Settle();
  EXPECT_EQ(Get(kStatus) & (kNack | kDone), kNack | kDone);
  EXPECT_THAT(Taken(), ElementsAre(Address(kSensor))) << "the rest of the transaction is dropped";
  // Both level bytes count the four words of the second write, giving 0x404; the three words left
  // of the refused one are gone.
  EXPECT_EQ(Get(kLevels), (next.size() << 8) | next.size()) << "the next one waits";

  // Clearing NACK releases the halted master, which then carries out the waiting write without
  // another push.
  Set(kStatus, Get(kStatus));
  Settle();
  EXPECT_EQ(sensor_.registers[0x20], 0x02);
  EXPECT_EQ(sensor_.registers[0x10], 0x00);

  // A data byte that goes unanswered, and an address that nobody answers.
  Set(kStatus, Get(kStatus));
  // Bytes are counted from 0 after the address byte, so 0 and 1 are the two halves of the register
  // address.
  sensor_.refuse_byte = 2;  // the first data byte
  Send(WriteWords(kSensor, {0x00, 0x30}, {0x03, 0x04}));
  Settle();
  EXPECT_EQ(Get(kStatus) & kNack, kNack);
  EXPECT_EQ(sensor_.registers[0x30], 0x00);
  Set(kStatus, Get(kStatus));
  Send(ReadWords(kAbsent, {0x00}, 1));
  Settle();
  EXPECT_EQ(Get(kStatus) & (kNack | kDone), kNack | kDone);
  // The address went unanswered, so the READ word was dropped with the rest and no byte came in.
  EXPECT_THAT(Drain(), testing::IsEmpty());
}

TEST_F(SmbMasterTest, AClockHeldLowReadsLowAndJamsTheNextTransaction) {
  Set(kLineSample, 0x8000'0000);
  EXPECT_EQ(Get(kStatus) & (kSdaHigh | kSclHigh), kSdaHigh | kSclHigh);
  master_.scl_held_low = true;
  EXPECT_EQ(Get(kStatus) & kSclHigh, kSclHigh) << "only a sample sees it";
  // The pins in the status are the last sample, so the held clock shows after this second write of
  // bit 31.
  Set(kLineSample, 0x8000'0000);
  EXPECT_EQ(Get(kStatus) & (kSdaHigh | kSclHigh), kSdaHigh);

  Send(WriteWords(kDriver, {0x01}, {0x11}));
  machine_.Advance(SmbMaster::kTimeout - kMillisecond);
  EXPECT_EQ(Get(kStatus) & kDone, 0u);
  EXPECT_EQ(Get(kTransfer) >> 28, 4u) << "waiting on the clock";
  // The two steps add up to 24 ms and then 26 ms, either side of the 25 ms time-out.
  machine_.Advance(2 * kMillisecond);
  EXPECT_EQ(Get(kStatus) & (kMto | kJam | kDone), kMto | kJam | kDone);
  EXPECT_EQ(driver_.bytes_written, 0u);
}

TEST_F(SmbMasterTest, AStretchedClockDelaysTheWordOrTimesOut) {
  master_.Stall(kMillisecond);
  Send(WriteWords(kDriver, {0x01}, {0x11}));
  machine_.Advance(kMillisecond);
  EXPECT_EQ(Get(kStatus) & kDone, 0u);
  Settle();
  EXPECT_EQ(Get(kStatus) & (kDone | kMto), kDone);
  EXPECT_EQ(driver_.registers[1], 0x11);
  Set(kStatus, Get(kStatus));

  master_.Stall(SmbMaster::kTimeout + kMillisecond);
  Send(WriteWords(kDriver, {0x02}, {0x22}));
  Settle();
  // The clock did come up, though too late, so MTO stands without the jam that a clock held low
  // for good brings.
  EXPECT_EQ(Get(kStatus) & (kDone | kMto | kJam), kDone | kMto);
  EXPECT_EQ(driver_.registers[2], 0x00);
}

TEST_F(SmbMasterTest, TheFifoHolds120EntriesInOrderAndRefusesTheNext) {
  Set(kClock, k400kHz);  // held, so that the FIFO fills
  // 117 data bytes, the address word and two register address bytes make exactly 120 words.
  std::vector<uint8_t> data(117);
  for (size_t k = 0; k < data.size(); ++k) {
    data[k] = static_cast<uint8_t>(k + 1);
  }
  const std::vector<uint32_t> batch = WriteWords(kSensor, {0x01, 0x00}, data);
  ASSERT_EQ(batch.size(), 120u);
  Send(batch);
  EXPECT_EQ(Get(kLevels), 120u << 8 | 120u);
  EXPECT_EQ(Get(kStatus) & kMtf, 0u);
  Set(kCommands, Address(kDriver));
  EXPECT_EQ(Get(kStatus) & kMtf, kMtf);
  EXPECT_EQ(Get(kLevels) >> 8 & 0xFF, 120u);

  // The error must be cleared as well as the clock enabled, since a set error bit holds the
  // master.
  Set(kStatus, kMtf);
  Set(kClock, k400kHz | kClockOn);
  Settle();
  EXPECT_THAT(Taken(), ElementsAreArray(batch));
  // 0x100 up to but not including 0x175 is 117 registers, one for each data byte.
  EXPECT_THAT(std::vector(sensor_.registers.begin() + 0x100, sensor_.registers.begin() + 0x175),
              ElementsAreArray(data));
  EXPECT_EQ(Get(kLevels), 0u);
}

TEST_F(SmbMasterTest, WordsOutsideTheirTransactionAreFaults) {
  Send({0x12 | kStop});  // data with no address
  Settle();
  EXPECT_EQ(Get(kStatus) & (kMtf | kDone), kMtf | kDone);
  Set(kStatus, Get(kStatus));
  // The chip was addressed for writing, so the READ word does not fit the transaction under way.
  Send({Address(kDriver), kRead | kStop | 1});  // a read after a write address
  Settle();
  EXPECT_EQ(Get(kStatus) & kMtf, kMtf);
}

TEST_F(SmbMasterTest, FlushingEmptiesBothFifosAndForgetsTheTransaction) {
  Send(ReadWords(kDriver, {0x00}, 8));
  Send(ReadWords(kDriver, {0x00}, 8));
  // Each read takes about 102 bits, or 255 microseconds, so the second would end near 510.
  machine_.Advance(500 * kMicrosecond);  // the first is done, the second under way
  EXPECT_EQ(Get(kStatus) & kMrne, kMrne);
  Set(kClock, k400kHz | kFlushAll);
  EXPECT_EQ(Get(kClock), k400kHz | kClockOn) << "the flush bits do not stay";
  EXPECT_EQ(Get(kLevels), 0u);
  EXPECT_EQ(Get(kStatus) & (kMrne | kDone), 0u);
  EXPECT_EQ(Get(kTransfer) >> 28, 0u);
  // Time enough for the second read to finish if the flush had left it alive; no done may turn up.
  Settle();
  EXPECT_EQ(Get(kStatus) & kDone, 0u);

  // The bus is free for the next chip.
  Send(WriteWords(kSensor, {0x00, 0x01}, {0x99}));
  Settle();
  EXPECT_EQ(sensor_.registers[1], 0x99);
}

}  // namespace
}  // namespace sim
