/*
 * Drives a register bank and a companion bank through their public calls and checks what they
 * store, refuse and forget. Table words are reached indirectly: a control word written to a
 * table's port picks the copy and start index, then accesses at port + 4 move the data and step
 * that index. Results are checked through direct views of the tables or by reading registers back.
 * The fixture gives each of its tests a fresh bank, so expected zeros are words the test has not
 * written or that a power change cleared.
 */
#include "sim/devices/isp/register_bank.h"

#include <gmock/gmock.h>

#include "irisk/regmap/bank_description.h"
#include "sim/core/error.h"
#include "sim/devices/isp/third_bank.h"

namespace sim {
namespace {

namespace bank = irisk::regmap::bank;
using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::ThrowsMessage;

// Tables of the description that differ in what matters here.
constexpr uint32_t kStatisticsTable = 0;        // 257 words, one copy, 32 bits, an ungated section
constexpr uint32_t kFourCopies = 65;            // 33 words, four copies, 32 bits, gated
constexpr uint32_t kSixteenBits = 86;           // 33 words, three copies, 16 bits, gated
constexpr uint32_t kEightBits = 139;            // 65 words, one copy, 8 bits
constexpr uint32_t kUngatedRegister = 0x20000;  // front-end statistics
constexpr uint32_t kGatedRegister = 0x4000;     // the critical path

constexpr uint32_t kIncrement = 0x10000;
// Copies count from 1, and 0 in these bits selects all of them for a write. Copy(2) | kIncrement |
// 5 gives 0x02010005: copy 2, increment bit set, index 5.
constexpr uint32_t Copy(uint32_t copy) { return copy << 24; }

uint32_t Port(uint32_t table) { return bank::kTablePorts[table].port; }

class RegisterBankTest : public testing::Test {
 protected:
  void Write(uint32_t offset, uint32_t value) { bank_.Write(offset, 4, value); }
  uint32_t Read(uint32_t offset) { return static_cast<uint32_t>(bank_.Read(offset, 4)); }

  /// Writes `values` through the table's data port.
  void Fill(uint32_t table, uint32_t control, std::initializer_list<uint32_t> values) {
    // The control word has to go first, because it sets where the first data word lands. The data
    // writes that follow rely on the index stepping by itself.
    Write(Port(table), control);
    for (const uint32_t value : values) {
      Write(Port(table) + 4, value);
    }
  }

  Clock clock_;
  // Members are built in declaration order, so clock_ must stay above bank_, whose constructor
  // takes it.
  RegisterBank bank_{clock_, 0};
};

TEST_F(RegisterBankTest, ADataPortWritesTheSelectedCopyOrEveryCopy) {
  Fill(kFourCopies, Copy(2) | kIncrement | 5, {0xA, 0xB, 0xC});
  // The view covers words 4 to 8. The three values sit at 5, 6 and 7, and the zeros on both sides
  // show that nothing spilled over.
  EXPECT_THAT(bank_.Table(kFourCopies, 2).subspan(4, 5), ElementsAre(0, 0xA, 0xB, 0xC, 0));
  for (const uint32_t copy : {1u, 3u, 4u}) {
    EXPECT_THAT(bank_.Table(kFourCopies, copy), Each(0u)) << copy;
  }

  Fill(kFourCopies, 0, {0x77});
  for (uint32_t copy = 1; copy <= 4; ++copy) {
    EXPECT_EQ(bank_.Table(kFourCopies, copy)[0], 0x77u) << copy;
  }

  // A read takes the selected copy, or copy 1 when all are selected.
  bank_.Table(kFourCopies, 1)[1] = 0x11;
  // Different values in the same word of two copies let the reads below reveal which copy
  // answered.
  bank_.Table(kFourCopies, 3)[1] = 0x33;
  Write(Port(kFourCopies), Copy(3) | kIncrement | 1);
  EXPECT_EQ(Read(Port(kFourCopies) + 4), 0x33u);
  // The index must be set again, since the previous data read moved it on to 2.
  Write(Port(kFourCopies), kIncrement | 1);
  EXPECT_EQ(Read(Port(kFourCopies) + 4), 0x11u);
}

TEST_F(RegisterBankTest, EveryDataAccessStepsTheIndexWhichWrapsAfterTheLastWord) {
  // Index 256 is the last of 257 words, so 1 lands there, 2 wraps to word 0, and the index is left
  // at 1.
  Fill(kStatisticsTable, kIncrement | 256, {1, 2});
  EXPECT_EQ(bank_.Table(kStatisticsTable, 1)[256], 1u);
  EXPECT_EQ(bank_.Table(kStatisticsTable, 1)[0], 2u);
  // Reading the control word does not step the index; only the data read on the next line moves it
  // from 1 to 2.
  EXPECT_EQ(Read(Port(kStatisticsTable)), kIncrement | 1);
  EXPECT_EQ(Read(Port(kStatisticsTable) + 4), 0u);  // word 1, then word 2
  EXPECT_EQ(Read(Port(kStatisticsTable)), kIncrement | 2);

  // The increment bit reads back as written, but the index moves without it too.
  Fill(kStatisticsTable, 7, {5, 6, 9});
  EXPECT_THAT(bank_.Table(kStatisticsTable, 1).subspan(7, 3), ElementsAre(5u, 6u, 9u));
  // Three writes from index 7 leave 10, with no increment bit because none was written.
  EXPECT_EQ(Read(Port(kStatisticsTable)), 10u);
  Write(Port(kStatisticsTable), 8);
  EXPECT_EQ(Read(Port(kStatisticsTable) + 4), 6u);
  EXPECT_EQ(Read(Port(kStatisticsTable)), 9u);
}

TEST_F(RegisterBankTest, AnEntryKeepsOnlyItsTablesWidth) {
  const struct {
    uint32_t table;
    uint32_t kept;
  } kCases[] = {{kStatisticsTable, 0x12345678}, {kSixteenBits, 0x5678}, {kEightBits, 0x78}};
  for (const auto& row : kCases) {
    // The low bits survive: 16 bits of 0x12345678 leave 0x5678, and 8 bits leave 0x78.
    Fill(row.table, kIncrement, {0x12345678});
    EXPECT_EQ(bank_.Table(row.table, 1)[0], row.kept) << row.table;
  }
}

TEST_F(RegisterBankTest, PlainRegistersHoldWhatWasWrittenAndPortsLeaveTheirWordsAlone) {
  Write(kUngatedRegister, 0xCAFE);
  // This is the last word inside the modelled range; the next address, kModelledBytes itself, is
  // refused in the test of forbidden accesses.
  Write(bank::kModelledBytes - 4, 0xF00D);
  EXPECT_EQ(Read(kUngatedRegister), 0xCAFEu);
  EXPECT_EQ(bank_.Peek(bank::kModelledBytes - 4), 0xF00Du);

  Fill(kStatisticsTable, kIncrement, {0xAB});
  EXPECT_EQ(bank_.Peek(Port(kStatisticsTable)), kIncrement | 1);
  EXPECT_EQ(bank_.Table(kStatisticsTable, 1)[0], 0xABu);
}

// Each action must throw Error with the given text somewhere in its message. Valid indexes of a
// 33-word table end at 32, so 33 is the first bad one, and it fails on the control write before
// any data moves.
TEST_F(RegisterBankTest, WhatTheHardwareForbidsFailsTheRun) {
  const struct {
    const char* what;
    std::function<void()> action;
    const char* message;
  } kCases[] = {
      {"an index past the table", [&] { Write(Port(kFourCopies), kIncrement | 33); },
       "past its 33 words"},
      {"a copy it lacks", [&] { Write(Port(kSixteenBits), Copy(4) | kIncrement); }, "copy 4, of 3"},
      {"a 16-bit access", [&] { bank_.Write(kUngatedRegister, 2, 1); }, "2-byte write"},
      {"an unaligned access", [&] { bank_.Read(kUngatedRegister + 2, 4); },
       "4-byte read at 0x20002"},
      {"past the registers", [&] { bank_.Read(bank::kModelledBytes, 4); }, "at 0x98000"},
      {"a result where none is", [&] { bank_.StoreResult(kUngatedRegister, 1); },
       "no result range"},
  };
  for (const auto& row : kCases) {
    EXPECT_THAT(row.action, ThrowsMessage<Error>(HasSubstr(row.message))) << row.what;
  }
}

TEST_F(RegisterBankTest, ResultsLandOnlyInTheResultRanges) {
  const bank::ResultRange& range = bank::kResults[0];
  // StoreResult is a separate way in from Write and accepts only addresses in a result range; an
  // ordinary register such as kUngatedRegister makes it throw.
  bank_.StoreResult(range.start, 0x1234);
  EXPECT_EQ(Read(range.start), 0x1234u);
}

TEST_F(RegisterBankTest, TheGatedDomainForgetsTheBackEndOnly) {
  Write(kUngatedRegister, 1);
  Write(kGatedRegister, 2);
  Fill(kStatisticsTable, kIncrement, {3});
  Fill(kFourCopies, kIncrement, {4});
  // Leaves this port selecting copy 2 at index 4, so a later zero from the port proves that its
  // state was cleared and not merely unused.
  Fill(kSixteenBits, Copy(2) | kIncrement | 3, {5});

  // With the domain off, gated registers read as 0 without an error, while a write to one throws.
  // Ungated registers and tables keep their contents.
  bank_.SetGatedPower(false);
  EXPECT_EQ(Read(kUngatedRegister), 1u);
  EXPECT_EQ(bank_.Table(kStatisticsTable, 1)[0], 3u);
  EXPECT_EQ(Read(kGatedRegister), 0u);
  EXPECT_EQ(Read(Port(kSixteenBits)), 0u);
  EXPECT_THAT(
      [&] { Write(kGatedRegister, 6); },
      ThrowsMessage<Error>(HasSubstr("at 0x4000, in section 26, while power domain 7 is off")));
  Write(kUngatedRegister, 7);  // the front end keeps its power

  // Restoring power brings nothing back: registers, table copies and port state start from zero,
  // and writes work again.
  bank_.SetGatedPower(true);
  EXPECT_EQ(Read(kGatedRegister), 0u);
  for (const uint32_t table : {kFourCopies, kSixteenBits}) {
    for (uint32_t copy = 1; copy <= bank::kTablePorts[table].copies; ++copy) {
      EXPECT_THAT(bank_.Table(table, copy), Each(0u)) << table << " copy " << copy;
    }
  }
  EXPECT_EQ(Read(Port(kSixteenBits)), 0u);  // the port's state went too
  Write(kGatedRegister, 8);
  EXPECT_EQ(Read(kGatedRegister), 8u);

  // Unlike SetGatedPower(false), this also clears the ungated side, which still held 7 in the
  // register and 3 in the table.
  bank_.LosePower();
  EXPECT_EQ(Read(kUngatedRegister), 0u);
  EXPECT_EQ(bank_.Table(kStatisticsTable, 1)[0], 0u);
}

TEST(ThirdBank, HoldsTheDirectWindowsAndForgetsThemWithTheGatedDomain) {
  ThirdBank third;
  // Read and Write take offsets from this base, while Peek takes the full address, hence the
  // subtraction in some calls only.
  const uint64_t base = ThirdBank::base();
  for (const bank::DirectWindow& window : bank::kDirectWindows) {
    third.Write(window.address - base, 4, 0x5A);
    // Touching the first and last word of each window checks both of its bounds.
    third.Write(window.address + window.bytes - 4 - base, 4, 0xA5);
  }
  const bank::DirectWindow& memory = bank::kDirectWindows[0];
  EXPECT_EQ(third.Peek(memory.address), 0x5Au);
  EXPECT_EQ(third.Peek(memory.address + memory.bytes - 4), 0xA5u);
  EXPECT_THAT([&] { third.Read(memory.address + memory.bytes - base, 4); },
              ThrowsMessage<Error>(HasSubstr("where it has no 32-bit register")));

  third.SetGatedPower(false);
  EXPECT_EQ(third.Peek(memory.address), 0u);
  // As in the register bank, a write throws while the domain is off, though Peek still answers
  // with 0.
  EXPECT_THAT([&] { third.Write(memory.address - base, 4, 1); },
              ThrowsMessage<Error>(HasSubstr("while power domain 7 is off")));
  third.SetGatedPower(true);
  for (const bank::DirectWindow& window : bank::kDirectWindows) {
    EXPECT_EQ(third.Peek(window.address), 0u);
  }
}

}  // namespace
}  // namespace sim
