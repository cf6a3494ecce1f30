// The PIO DMA engines and the power-management unit, driven natively through the same register
// accesses that firmware makes. The packets are laid out here by hand, from the format of each
// field, and the format itself is pinned by headers worked out on paper.

#include "sim/devices/isp/pio_dma.h"

#include <gmock/gmock.h>

#include <vector>

#include "base/registers.h"
#include "irisk/board.h"
#include "irisk/regmap/bank_description.h"
#include "sim/core/error.h"
#include "sim/devices/isp/isp_hardware.h"
#include "sim/native/native_machine.h"

namespace sim {
namespace {

namespace board = irisk::board;
namespace bank = irisk::regmap::bank;
using pio::Window;
using testing::Each;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::ThrowsMessage;

// The four areas share the fixture's 1 MiB of Ram, which starts at kMemory. List, data and
// readback lie 64 KiB apart, so the largest block used here, 257 words or 1028 bytes, cannot run
// into its neighbour.
constexpr uint64_t kMemory = 0x4000'0000;
constexpr uint64_t kList = kMemory;
constexpr uint64_t kData = kMemory + 0x1'0000;
constexpr uint64_t kReadback = kMemory + 0x2'0000;

// Byte offsets from an engine's base in board::kPioDma. kWindowBases is the first of three
// registers 4 bytes apart; kDestination and kSource are each a low word followed by a high word.
constexpr uint32_t kInterruptStatus = 0x04, kInterruptEnable = 0x08, kStatus = 0x0C;
constexpr uint32_t kWindowBases = 0x24, kDestination = 0x44, kSource = 0x4C, kCommand = 0x54;
// Bits of the kCommand register, whose length field starts at bit 8.
constexpr uint32_t kStart = 1, kReadbackBit = 2, kCopyBit = 4, kNotify = 0x10;

// The first two are indices into bank::kTablePorts and go through Port(); kRegisters is already a
// byte offset within a bank. In the tests a select word goes to a table's port, and the entries
// then go to port + 4.
constexpr uint32_t kTableZero = 0;        // 257 words, port 0x20084
constexpr uint32_t kFourCopies = 65;      // 33 words in each of four copies, gated
constexpr uint32_t kRegisters = 0x20000;  // front-end statistics, ungated

uint32_t Port(uint32_t table) { return bank::kTablePorts[table].port; }

/// A classic header, field by field.
uint32_t Classic(Window window, uint32_t offset, uint32_t words, bool advances) {
  // Bit 0 is the advance flag, bits 2-17 the offset and bits 18-29 the count less one, so words
  // must be 1 to 4096: 0 or 4097 would spill into the window bits. The mask drops higher offset
  // bits silently: 0x44134 would become 0x4134, which is why such a port needs a generic packet.
  return (advances ? 1u : 0u) | (offset & 0x3FFFC) | (words - 1) << 18 |
         (window == Window::kBank1 ? 1u << 30 : 0u) | (window == Window::kBase1 ? 1u << 31 : 0u);
}

// One end of a generic packet. For a register, address is an offset within window; for memory it
// is the full address, and Generic() ignores window.
struct Side {
  bool is_register;
  Window window;
  uint64_t address;
  bool advances;
};

/// A generic packet, field by field.
std::vector<uint32_t> Generic(const Side& source, const Side& destination, uint32_t bytes) {
  const auto flag = [](bool set, unsigned bit) { return set ? 1u << bit : 0u; };
  // The low three bits, all set, mark a generic packet; Classic() leaves bit 1 clear, so its
  // headers cannot be taken for one. Each side has both a register bit and a memory bit, and
  // exactly one of the two is set.
  const uint32_t first = 7 | flag(source.advances, 14) | flag(destination.advances, 15) |
                         flag(source.is_register, 16) | flag(destination.is_register, 17) |
                         flag(source.is_register && source.window == Window::kBank1, 18) |
                         flag(source.is_register && source.window == Window::kBase1, 19) |
                         flag(!source.is_register, 20) |
                         flag(destination.is_register && destination.window == Window::kBank1, 21) |
                         flag(destination.is_register && destination.window == Window::kBase1, 22) |
                         flag(!destination.is_register, 23) |
                         static_cast<uint32_t>(source.address & 0xFF) << 24;
  // Each address gets 36 bits, split across words. Source 0x80001230 leaves 0x30 in the top byte
  // of word 0 and 0x800012 in word 1; destination 0x20088 puts its low digit 8 at the top of word
  // 1, giving 0x80800012, and 0x2008 in word 2.
  return {first,
          static_cast<uint32_t>(source.address >> 8 & 0xFFF'FFFF) |
              static_cast<uint32_t>(destination.address & 0xF) << 28,
          static_cast<uint32_t>(destination.address >> 4), bytes};
}

Side Memory(uint64_t address, bool advances = true) {
  return {false, Window::kBank0, address, advances};
}
Side Register(Window window, uint32_t offset, bool advances) {
  return {true, window, offset, advances};
}

TEST(PioPackets, TheWorkedHeadersDecode) {
  const pio::ClassicHeader one = pio::DecodeClassic(0x00020084);
  EXPECT_EQ(one.offset, 0x20084u);
  EXPECT_EQ(one.words, 1u);
  EXPECT_FALSE(one.advances);
  EXPECT_EQ(one.window, Window::kBank0);
  // The count field is 0xFFF here, its largest value, and stands for one word more.
  EXPECT_EQ(pio::DecodeClassic(0x3FFC0001).words, 4096u);
  const pio::ClassicHeader window1 = pio::DecodeClassic(0x40000010);
  EXPECT_EQ(window1.window, Window::kBank1);
  EXPECT_EQ(window1.offset, 0x10u);

  // Word 0 is 7 plus bits 14 (source advances), 17 (destination is a register) and 20 (source is
  // memory), under the source's low byte 0x30.
  const uint32_t worked[] = {0x30124007, 0x80800012, 0x2008, 1028};
  EXPECT_TRUE(pio::IsGeneric(worked[0]));
  const pio::GenericPacket packet = pio::DecodeGeneric(worked);
  EXPECT_FALSE(packet.source.is_register);
  EXPECT_EQ(packet.source.address, 0x80001230u);
  EXPECT_TRUE(packet.source.advances);
  EXPECT_TRUE(packet.destination.is_register);
  EXPECT_EQ(packet.destination.window, Window::kBank0);
  EXPECT_EQ(packet.destination.address, 0x20088u);
  EXPECT_FALSE(packet.destination.advances);
  EXPECT_EQ(packet.bytes, 1028u);
  // The test's own layout agrees with the worked example.
  EXPECT_THAT(Generic(Memory(0x80001230), Register(Window::kBank0, 0x20088, false), 1028),
              ElementsAreArray(worked));

  // The same packet with bit 16 set as well, so the source carries both its register and its
  // memory bit.
  const uint32_t both[] = {0x30134007, 0x80800012, 0x2008, 1028};
  EXPECT_THAT([&] { pio::DecodeGeneric(both); },
              ThrowsMessage<Error>(HasSubstr("calls its source both memory and a register")));
}

// Runs both engines against one mapped Ram and one IspHardware. A test lays out a list, starts it
// through the command register, and lets simulated time pass with Settle() before it looks at the
// results.
class PioDmaTest : public testing::Test {
 protected:
  PioDmaTest() {
    machine_.bus.Map(memory_);
    isp_.Map();
    for (unsigned engine = 0; engine < 2; ++engine) {
      Program(engine);
    }
  }

  /// As the firmware does at start-up.
  static void Program(unsigned engine) {
    Set(engine, kInterruptEnable, 0x3F);
    // The order is that of the window numbers: bank 0, bank 1, base 1. The addresses need more
    // than 32 bits, so the registers take them shifted right by 4: 0x22b800000 is written as
    // 0x22b80000.
    const uint64_t bases[] = {bank::kBankAddresses[0], bank::kBankAddresses[1],
                              bank::kThirdBankAddress};
    for (unsigned window = 0; window < 3; ++window) {
      Set(engine, kWindowBases + 4 * window, static_cast<uint32_t>(bases[window] >> 4));
    }
  }

  /// Power off and on: the engine forgets a failed command.
  void Reset(unsigned engine) {
    isp_.pio[engine].LosePower();
    Program(engine);
  }

  static void Set(unsigned engine, uint32_t offset, uint32_t value) {
    base::port::Store<uint32_t>(board::kPioDma[engine] + offset, value);
  }
  static uint32_t Get(unsigned engine, uint32_t offset) {
    return base::port::Load<uint32_t>(board::kPioDma[engine] + offset);
  }
  // The low six bits give the free places in the queue: 2 when idle, 1 with one command pending, 0
  // when full.
  static uint32_t QueueState(unsigned engine) { return Get(engine, kStatus) & 0x3F; }
  // A six-bit count of completed notifying commands, which goes from 63 back to 0.
  static uint32_t Count(unsigned engine) { return Get(engine, kStatus) >> 16 & 0x3F; }

  void Put(uint64_t address, const std::vector<uint32_t>& words) {
    for (size_t k = 0; k < words.size(); ++k) {
      memory_.Store<uint32_t>(address + 4 * k, words[k]);
    }
  }
  std::vector<uint32_t> Take(uint64_t address, size_t words) {
    std::vector<uint32_t> out(words);
    for (size_t k = 0; k < words; ++k) {
      out[k] = memory_.Load<uint32_t>(address + 4 * k);
    }
    return out;
  }

  /// Puts the list in memory and starts it; `length` is in words, or bytes for a copy.
  void Submit(unsigned engine, const std::vector<uint32_t>& list, uint32_t flags,
              uint64_t destination = 0) {
    // Every list goes to the same address, so a second Submit before Settle() overwrites the list
    // of a command still pending. The test that queues two commands uses identical lists for that
    // reason.
    Put(kList, list);
    Start(engine, kList, static_cast<uint32_t>(list.size()), flags, destination);
  }
  static void Start(unsigned engine, uint64_t source, uint32_t length, uint32_t flags,
                    uint64_t destination = 0) {
    Set(engine, kSource, base::Low32(source));
    Set(engine, kSource + 4, base::High32(source));
    Set(engine, kDestination, base::Low32(destination));
    Set(engine, kDestination + 4, base::High32(destination));
    // Written last, because the start bit launches the command with the source and destination
    // already in place. A 16-byte copy that notifies is 16 << 8 | 0x10 | 4 | 1 = 0x1015.
    Set(engine, kCommand, length << 8 | flags | kStart);
  }
  // Commands and power switches take effect only as the simulated clock moves, so a test can look
  // at the pending state first and then call this.
  void Settle() { machine_.Advance(kMillisecond); }

  // Members are built in this order, and isp_ is given the clock and bus of machine_, so machine_
  // must stay ahead of it.
  NativeMachine machine_;
  Ram memory_{kMemory, 0x10'0000};
  IspHardware isp_{machine_.clock, machine_.bus};
};

TEST_F(PioDmaTest, ClassicPacketsFillBothBanksAndATableAndCountTheCompletion) {
  EXPECT_EQ(QueueState(0), 2u);
  // The last two packets fill a table: a select word to its port, then four entries to the fixed
  // address port + 4. Without the advance flag all four go to that one address, and the table
  // steps through its entries itself.
  Submit(0,
         {Classic(Window::kBank0, kRegisters, 3, true), 0xA, 0xB, 0xC,
          Classic(Window::kBank1, kRegisters + 8, 2, true), 0xD, 0xE,
          Classic(Window::kBank0, Port(kTableZero), 1, false), 0x10000,
          Classic(Window::kBank0, Port(kTableZero) + 4, 4, false), 10, 11, 12, 13},
         kNotify);
  EXPECT_EQ(QueueState(0), 1u);
  EXPECT_FALSE(isp_.pio[0].interrupt.IsRaised());

  Settle();
  EXPECT_EQ(QueueState(0), 2u);
  EXPECT_EQ(Count(0), 1u);
  EXPECT_TRUE(isp_.pio[0].interrupt.IsRaised());
  EXPECT_FALSE(isp_.pio[1].interrupt.IsRaised());
  const RegisterBank& bank0 = isp_.banks[0];
  const RegisterBank& bank1 = isp_.banks[1];
  EXPECT_THAT(
      (std::vector{bank0.Peek(kRegisters), bank0.Peek(kRegisters + 4), bank0.Peek(kRegisters + 8),
                   bank1.Peek(kRegisters + 8), bank1.Peek(kRegisters + 12)}),
      ElementsAre(0xA, 0xB, 0xC, 0xD, 0xE));
  // Bank 1 was written only from kRegisters + 8, so a nonzero value here would mean that bank 0's
  // packet had reached both banks.
  EXPECT_EQ(bank1.Peek(kRegisters), 0u);
  EXPECT_THAT(isp_.banks[0].Table(kTableZero, 1).first(5), ElementsAre(10, 11, 12, 13, 0));

  // Writing back the bits just read acknowledges them and lowers the interrupt; the completion
  // count is separate and stays.
  Set(0, kInterruptStatus, Get(0, kInterruptStatus));
  EXPECT_FALSE(isp_.pio[0].interrupt.IsRaised());
  EXPECT_EQ(Count(0), 1u);
}

TEST_F(PioDmaTest, GenericPacketsMoveMemoryIntoRegistersAndOneCopyOfATable) {
  std::vector<uint32_t> words(33);
  for (uint32_t k = 0; k < words.size(); ++k) {
    words[k] = 0x100 + k;
  }
  Put(kData, words);
  // The select word for the table, with copy number 2 in its top byte. kReadback serves here only
  // as spare memory to fetch it from.
  Put(kReadback, {2u << 24 | 0x10000});
  // The table's port lies past what a classic header can reach (offset bits 18 and 19).
  std::vector<uint32_t> list;
  // Order matters: the first packet selects the copy, the second pours exactly its 33 entries
  // through port + 4. The third advances, so its four words land on four registers in a row, the
  // last, 0x103, at kRegisters + 12.
  for (const auto& packet :
       {Generic(Memory(kReadback), Register(Window::kBank1, Port(kFourCopies), false), 4),
        Generic(Memory(kData), Register(Window::kBank1, Port(kFourCopies) + 4, false), 33 * 4),
        Generic(Memory(kData), Register(Window::kBank1, kRegisters, true), 4 * 4)}) {
    list.insert(list.end(), packet.begin(), packet.end());
  }
  Submit(0, list, kNotify);
  Settle();

  RegisterBank& bank1 = isp_.banks[1];
  EXPECT_THAT(bank1.Table(kFourCopies, 2), ElementsAreArray(words));
  for (const uint32_t copy : {1u, 3u, 4u}) {
    EXPECT_THAT(bank1.Table(kFourCopies, copy), Each(0u));
  }
  EXPECT_THAT((std::vector{bank1.Peek(kRegisters), bank1.Peek(kRegisters + 12)}),
              ElementsAre(0x100, 0x103));
  EXPECT_THAT(isp_.banks[0].Table(kFourCopies, 2), Each(0u));
  EXPECT_EQ(Count(0), 1u);
}

TEST_F(PioDmaTest, AReadbackRunsItsPacketsInReverse) {
  std::span<uint32_t> table = isp_.banks[0].Table(kTableZero, 1);
  for (uint32_t k = 0; k < table.size(); ++k) {
    table[k] = 0x5000 + k;
  }
  // Selects the table through its port, so that the reads that follow start at its first entry.
  base::port::Store<uint32_t>(bank::kBankAddresses[0] + Port(kTableZero), 0x10000);
  // The packet is laid out as for a write, memory to register; the readback bit turns it round, so
  // the table's entries end up at kData.
  const std::vector<uint32_t> packet =
      Generic(Memory(kData), Register(Window::kBank0, Port(kTableZero) + 4, false), 257 * 4);
  Submit(0, packet, kReadbackBit | kNotify, kReadback);
  Settle();
  EXPECT_THAT(Take(kData, 257), ElementsAreArray(table));
  EXPECT_THAT(Take(kReadback, 4), ElementsAreArray(packet));  // the list as it ran

  isp_.banks[0].Write(kRegisters, 4, 0x77);
  isp_.banks[0].Write(kRegisters + 4, 4, 0x88);
  // A classic packet has no memory address of its own, so what is read takes the place of its
  // payload in the copy of the list at kReadback. The zeros in the submitted list must not reach
  // the registers.
  const uint32_t header = Classic(Window::kBank0, kRegisters, 2, true);
  Submit(0, {header, 0, 0}, kReadbackBit | kNotify, kReadback);
  Settle();
  EXPECT_THAT(Take(kReadback, 3), ElementsAre(header, 0x77, 0x88));
  EXPECT_EQ(isp_.banks[0].Peek(kRegisters), 0x77u);
  EXPECT_EQ(Count(0), 2u);
}

TEST_F(PioDmaTest, TheCountStepsForNotifyingCommandsOnlyAndWrapsAtSixtyFour) {
  const std::vector<uint32_t> write = {Classic(Window::kBank0, kRegisters, 1, true), 1};
  // Commands 19, 39 and 59 do not notify, which leaves 65 that do, and 65 % 64 = 1. Settling after
  // each one keeps the two-place queue from filling.
  for (int command = 0; command < 68; ++command) {
    Submit(1, write, command % 20 == 19 ? 0 : kNotify);
    Settle();
  }
  EXPECT_EQ(Count(1), (68u - 3) % 64);
  EXPECT_EQ(Count(0), 0u);
}

TEST_F(PioDmaTest, AMemoryCopyMovesBytes) {
  Put(kData, {1, 2, 3, 4, 5});
  // Here the length counts bytes: 16 of them are four words, so the fifth word at the destination
  // stays 0.
  Start(0, kData, 16, kCopyBit | kNotify, kReadback);
  Settle();
  EXPECT_THAT(Take(kReadback, 5), ElementsAre(1, 2, 3, 4, 0));
  EXPECT_EQ(Count(0), 1u);
}

TEST_F(PioDmaTest, TheQueueHoldsTwoCommandsAndCanBeToldToFail) {
  const std::vector<uint32_t> write = {Classic(Window::kBank0, kRegisters, 1, true), 1};
  Submit(0, write, kNotify);
  Submit(0, write, kNotify);
  EXPECT_EQ(QueueState(0), 0u);
  // There is no Settle() in here, so it is the command write itself that throws. The two commands
  // already queued still complete.
  EXPECT_THAT([&] { Submit(0, write, kNotify); },
              ThrowsMessage<Error>(HasSubstr("while the queue showed no free place")));
  Settle();
  EXPECT_EQ(Count(0), 2u);

  isp_.pio[0].SetFault(PioDma::Fault::kRefuse);
  EXPECT_EQ(QueueState(0), 0u);
  // A hung engine accepts the command but does not finish it, so its place stays taken. Clearing
  // the fault lets that same command complete, without a new Submit.
  isp_.pio[0].SetFault(PioDma::Fault::kHang);
  Submit(0, write, kNotify);
  Settle();
  EXPECT_EQ(Count(0), 2u);
  EXPECT_EQ(QueueState(0), 1u);
  isp_.pio[0].SetFault(PioDma::Fault::kNone);
  Settle();
  EXPECT_EQ(Count(0), 3u);
}

TEST_F(PioDmaTest, APacketThatLeavesTheBanksOrWiredMemoryFailsTheRun) {
  const struct {
    const char* what;
    std::vector<uint32_t> list;
    const char* message;
  } kCases[] = {
      {"a register past a bank's registers",
       Generic(Memory(kData), Register(Window::kBank0, bank::kModelledBytes, true), 8),
       "names 0x22b898000 (offset 0x98000 in window 0), which is outside the ISP's banks"},
      {"memory that is not wired",
       Generic(Memory(0x8000'0000), Register(Window::kBank0, kRegisters, true), 8),
       "the 8 bytes of a generic packet's data at 0x80000000 lie outside the memory that is wired"},
      {"a base-1 register between the windows",
       {Classic(Window::kBase1, 0x30000, 1, true), 0},
       "names 0x22ba30000 (offset 0x30000 in window 2)"},
      {"a list that stops inside a packet",
       {Classic(Window::kBank0, kRegisters, 3, true), 0, 0},
       "the packet at word 0 of the 3-word list at 0x40000000 runs past its end"},
      {"an odd length", Generic(Memory(kData), Register(Window::kBank0, kRegisters, true), 6),
       "moves 6 bytes, which is not a whole number of words"},
  };
  for (const auto& row : kCases) {
    EXPECT_THAT(
        [&] {
          Submit(0, row.list, kNotify);
          Settle();
        },
        ThrowsMessage<Error>(HasSubstr(row.message)))
        << row.what;
    // Clears the failed command, so that the next case starts with an idle, programmed engine.
    Reset(0);
  }
  // A window left at 0 reaches no bank.
  EXPECT_THAT(
      [&] {
        Submit(1, {Classic(Window::kBank0, kRegisters, 1, true), 0}, kNotify);
        // The base is changed after the command is queued and still decides the address, 0 +
        // 0x20000, so windows are read when the packet runs.
        Set(1, kWindowBases, 0);
        Settle();
      },
      ThrowsMessage<Error>(HasSubstr("names 0x20000")));
  EXPECT_THAT(
      [&] {
        // Here it is the list itself, 2 words or 8 bytes, that lies outside the wired memory.
        Start(0, 0x8000'0000, 2, kNotify);
        Settle();
      },
      ThrowsMessage<Error>(HasSubstr("the 8 bytes of a packet list at 0x80000000")));
}

TEST_F(PioDmaTest, BaseOneLandsInTheDepthEnginesWindows) {
  Put(kData, {0x11, 0x22, 0x33});
  std::vector<uint32_t> list = Generic(Memory(kData), Register(Window::kBase1, 0x1000, true), 8);
  // 0x233FC is the last register of the main window. The tunables appear from 0x40000 in the same
  // base-1 window, so 0x40010 below is kDepthTunables + 0x10.
  const std::vector<uint32_t> last =
      Generic(Memory(kData + 8), Register(Window::kBase1, 0x233FC, true), 4);
  const std::vector<uint32_t> tunable =
      Generic(Memory(kData), Register(Window::kBase1, 0x40010, true), 4);
  list.insert(list.end(), last.begin(), last.end());
  list.insert(list.end(), tunable.begin(), tunable.end());
  Submit(1, list, kNotify);
  Settle();
  EXPECT_EQ(Count(1), 1u);
  EXPECT_EQ(isp_.depth.Peek(0x1000), 0x11u);
  EXPECT_EQ(isp_.depth.Peek(0x1004), 0x22u);
  EXPECT_EQ(isp_.depth.Peek(0x233FC), 0x33u);
  EXPECT_EQ(base::port::Load<uint32_t>(board::kDepthTunables + 0x10), 0x11u);
  // Past the main window's last register the engine has none.
  EXPECT_THAT(
      [&] {
        Submit(1, Generic(Memory(kData), Register(Window::kBase1, 0x23400, true), 4), kNotify);
        Settle();
      },
      ThrowsMessage<Error>(HasSubstr("names 0x22ba23400")));
}

TEST_F(PioDmaTest, PowerDomainSixTakesTheDepthEngineWithIt) {
  const uint64_t depth = board::kIspPowerManager + 8 * board::kDepthPowerDomain;
  const uint64_t gated = board::kIspPowerManager + 8 * board::kGatedPowerDomain;
  const uint64_t rg_size = board::kDepthEngine + 0x90B8;
  base::port::Store<uint32_t>(rg_size, 0x00FF00FF);
  // Domain registers are 8 bytes apart. Domain 7 goes off first, to show that the depth engine's
  // register survives it; only domain 6 makes it read 0.
  base::port::Store<uint32_t>(gated, PowerDomains::kRequestOff);
  Settle();
  EXPECT_EQ(base::port::Load<uint32_t>(rg_size), 0x00FF00FFu) << "domain 7 is not the engine's";
  base::port::Store<uint32_t>(depth, PowerDomains::kRequestOff);
  Settle();
  EXPECT_FALSE(isp_.depth.powered());
  EXPECT_EQ(base::port::Load<uint32_t>(rg_size), 0u);
  base::port::Store<uint32_t>(depth, PowerDomains::kRequestOn);
  Settle();
  // The value stored before the switch is gone: power returns the register to its reset value.
  EXPECT_EQ(base::port::Load<uint32_t>(rg_size), 0x02CF037Fu) << "back in its reset state";
}

TEST_F(PioDmaTest, PowerDomainSevenTakesTheBackEndsTablesWithIt) {
  const uint64_t gated = board::kIspPowerManager + 8 * board::kGatedPowerDomain;
  const uint64_t other = board::kIspPowerManager + 8 * 3;
  // A table behind the front end's port, one behind the back end's, and a third-bank memory.
  Put(kData, {0x10000, 0x99});
  std::vector<uint32_t> list = {Classic(Window::kBank0, Port(kTableZero), 2, true), 0x10000, 0x66};
  const std::vector<uint32_t> back_end =
      Generic(Memory(kData), Register(Window::kBank0, Port(kFourCopies), true), 8);
  list.insert(list.end(), back_end.begin(), back_end.end());
  Submit(0, list, kNotify);
  Settle();
  // Checked first, so that the zeros found after the power cycle are known to come from the loss
  // of power.
  ASSERT_EQ(isp_.banks[0].Table(kFourCopies, 3)[0], 0x99u);
  base::port::Store<uint32_t>(bank::kDirectWindows[0].address, 0x42);
  EXPECT_EQ(base::port::Load<uint32_t>(gated) & 0xFF, 0xFFu);

  base::port::Store<uint32_t>(other, PowerDomains::kRequestOff);
  base::port::Store<uint32_t>(gated, PowerDomains::kRequestOff);
  // The low byte shows the actual state, 0xFF for on and 0x00 for off, and follows a request only
  // once time has passed.
  EXPECT_EQ(base::port::Load<uint32_t>(gated) & 0xFF, 0xFFu);  // not yet
  Settle();
  EXPECT_EQ(base::port::Load<uint32_t>(gated) & 0xFF, 0x00u);
  EXPECT_EQ(base::port::Load<uint32_t>(other) & 0xFF, 0x00u);
  EXPECT_THAT(
      [&] {
        // With domain 7 off, a write to the gated table's port fails the run, in bank 1 as in bank
        // 0's domain.
        Submit(0, Generic(Memory(kData), Register(Window::kBank1, Port(kFourCopies), true), 4), 0);
        Settle();
      },
      ThrowsMessage<Error>(HasSubstr("ISP bank 1: write of 0x10000 at 0x44134, in section 27")));
  Reset(0);

  base::port::Store<uint32_t>(gated, PowerDomains::kRequestOn);
  Settle();
  EXPECT_EQ(base::port::Load<uint32_t>(gated) & 0xFF, 0xFFu);
  for (unsigned n = 0; n < 2; ++n) {
    for (uint32_t copy = 1; copy <= 4; ++copy) {
      EXPECT_THAT(isp_.banks[n].Table(kFourCopies, copy), Each(0u));
    }
  }
  // The front end's table is outside domain 7 and keeps its entry, while the gated copies and the
  // third-bank memory come back as zeros.
  EXPECT_EQ(isp_.banks[0].Table(kTableZero, 1)[0], 0x66u);
  EXPECT_EQ(base::port::Load<uint32_t>(bank::kDirectWindows[0].address), 0u);

  // Power lost in the middle of a switch: the switch is forgotten with the rest.
  base::port::Store<uint32_t>(gated, PowerDomains::kRequestOff);
  // This resets the whole ISP while domain 7's request is pending and domain 3 is still off. Both
  // then read as on, and the front end's table, which domain 7 had spared, is now cleared too.
  isp_.LosePower();
  Settle();
  EXPECT_EQ(base::port::Load<uint32_t>(gated), 0xFFu);
  EXPECT_EQ(base::port::Load<uint32_t>(other) & 0xFF, 0xFFu);
  EXPECT_EQ(isp_.banks[0].Table(kTableZero, 1)[0], 0u);
  EXPECT_EQ(QueueState(0), 2u);
}

}  // namespace
}  // namespace sim
