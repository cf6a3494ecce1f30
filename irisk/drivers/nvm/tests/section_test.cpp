// The section base: its banks' life cycle, its bounds, and both protection trailers on banks made
// from the layout's rules.

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "irisk/bases/CNVStorageSection.h"
#include "irisk/drivers/nvm/tests/bank_fixture.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using nvmtest::DataPosition;
using nvmtest::Type1Bank;
using nvmtest::Type2Bank;
using Section = CNVStorageSection;

class NvmSection : public ::testing::Test {
 protected:
  /// A section of `size` bytes with `bytes` in its bank 0.
  static bool Holds(Section& section, const std::vector<uint8_t>& bytes) {
    return section.SetBank(0) == 1 &&
           section.Write(0, bytes.data(), static_cast<uint32_t>(bytes.size())) == 1;
  }

  vrm::CNativeRig rig_;
};

TEST_F(NvmSection, InitOnceUntilResetAndBanksAllocateOnFirstSelection) {
  Section section("Sec", nullptr, nullptr, 0, Section::eProtectionNone, 4);
  EXPECT_EQ(section.GetDataPointer(), nullptr);
  EXPECT_EQ(section.Init(0), 0u);
  ASSERT_EQ(section.Init(30), 1u);
  EXPECT_EQ(section.Init(30), 0u);
  EXPECT_EQ(section.GetSize(), 30u);
  EXPECT_EQ(section.GetBankCount(), 1u);

  EXPECT_EQ(section.SetBank(2), 1u);
  EXPECT_EQ(section.SetBank(2), 1u);
  EXPECT_EQ(section.GetBankCount(), 2u);  // allocations, not selections
  EXPECT_EQ(section.SetBank(4), 0u);
  EXPECT_EQ(section.GetBank(), 2u);

  // Each bank keeps its own bytes.
  const uint8_t two[1] = {0x22};
  ASSERT_EQ(section.Write(0, two, 1), 1u);
  ASSERT_EQ(section.SetBank(0), 1u);
  EXPECT_EQ(section.GetDataPointer()[0], 0);

  EXPECT_EQ(section.Reset(), 0);
  EXPECT_EQ(section.GetSize(), 0u);
  EXPECT_EQ(section.GetBankCount(), 0u);
  EXPECT_EQ(section.GetDataPointer(), nullptr);
  ASSERT_EQ(section.Init(18), 1u);
  EXPECT_EQ(section.GetSize(), 18u);
  EXPECT_EQ(section.GetDataPointer()[0], 0);  // a fresh, zeroed buffer
}

TEST_F(NvmSection, ReadsAndWritesStayInsideTheBank) {
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  Section section("Sec", nullptr, bytes.data(), 8, Section::eProtectionNone, 2);
  uint8_t out[9] = {};
  struct Case {
    int32_t offset;
    uint32_t length;
    bool ok;
  };
  for (const Case& c : {Case{0, 8, true}, Case{6, 2, true}, Case{7, 2, false}, Case{0, 9, false},
                        Case{-1, 1, false}, Case{0, 0, false}, Case{8, 1, false}}) {
    EXPECT_EQ(section.Read(c.offset, out, c.length), c.ok ? 1u : 0u) << c.offset << "+" << c.length;
    EXPECT_EQ(section.Write(c.offset, out, c.length), c.ok ? 1u : 0u)
        << c.offset << "+" << c.length;
  }
  EXPECT_EQ(section.Read(0, nullptr, 1), 0u);
  ASSERT_EQ(section.Read(6, out, 2), 1u);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(out[1], 8);
  // A selected bank that never got a buffer: nothing to read.
  Section empty("Empty", nullptr, nullptr, 0, Section::eProtectionNone, 2);
  EXPECT_EQ(empty.Read(0, out, 1), 0u);
}

TEST_F(NvmSection, ProtectionTwoRepairsOneWrongBitAnywhereAndRefusesTwo) {
  constexpr uint32_t kSize = 64;
  const std::vector<uint8_t> good = Type2Bank(kSize, {0x21, 0x07, 0x00, 0x99});
  Section section("Lsc", nullptr, nullptr, 0, Section::eProtectionCRC32ECC16, 4);
  ASSERT_EQ(section.Init(kSize), 1u);
  ASSERT_TRUE(Holds(section, good));
  EXPECT_EQ(section.Validate(), 1u);

  // One wrong bit in the payload or in the CRC: repaired in RAM, and then the CRC matches.
  for (size_t bit :
       {size_t{0}, size_t{77}, size_t{(kSize - 7) * 8 + 3}, size_t{(kSize - 3) * 8 + 7}}) {
    std::vector<uint8_t> damaged = good;
    damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    ASSERT_TRUE(Holds(section, damaged));
    EXPECT_EQ(section.Validate(), 1u) << bit;
    const uint8_t* repaired = section.GetDataPointer();
    EXPECT_EQ(std::vector<uint8_t>(repaired, repaired + kSize), good) << bit;
  }
  // A damaged check code beside an intact payload and CRC is valid as it stands.
  std::vector<uint8_t> badCode = good;
  badCode[kSize - 1] ^= 0x10;
  ASSERT_TRUE(Holds(section, badCode));
  EXPECT_EQ(section.Validate(), 1u);
  EXPECT_EQ(section.GetDataPointer()[kSize - 1], badCode[kSize - 1]);

  std::vector<uint8_t> two = good;
  two[3] ^= 0x01;
  two[40] ^= 0x80;
  ASSERT_TRUE(Holds(section, two));
  EXPECT_EQ(section.Validate(), 0u);
}

TEST_F(NvmSection, ThreeWrongBitsThatLookLikeOneAreNotRepairedIntoValidData) {
  // Three flipped data bits whose positions XOR to a fourth data position: the check code sees a
  // single error there, and flipping it leaves four wrong bits that the CRC catches.
  constexpr uint32_t kSize = 64;
  const std::vector<uint8_t> good = Type2Bank(kSize, {0x11, 0x02});
  const size_t a = 0, b = 1, c = 4;  // positions 3, 5 and 9, which XOR to 15
  const uint32_t aliased = DataPosition(a) ^ DataPosition(b) ^ DataPosition(c);
  ASSERT_FALSE(std::has_single_bit(aliased));  // lands on a data bit, not a check bit
  std::vector<uint8_t> damaged = good;
  for (size_t bit : {a, b, c}) {
    damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
  }
  Section section("Lsc", nullptr, nullptr, 0, Section::eProtectionCRC32ECC16, 1);
  ASSERT_EQ(section.Init(kSize), 1u);
  ASSERT_TRUE(Holds(section, damaged));
  EXPECT_EQ(section.Validate(), 0u);
}

TEST_F(NvmSection, ErasedOrZeroBanksAndUnknownSchemesAreInvalid) {
  struct Case {
    const char* what;
    Section::eProtectionType type;
    std::vector<uint8_t> bank;
  };
  std::vector<uint8_t> erased2 = Type2Bank(32);
  for (size_t i = 26; i < 32; ++i) {
    erased2[i] = 0xFF;
  }
  std::vector<uint8_t> erased1 = Type1Bank(30);
  erased1[28] = erased1[29] = 0xFF;
  const Case cases[] = {
      {"type 2 erased trailer", Section::eProtectionCRC32ECC16, erased2},
      {"type 2 all zero", Section::eProtectionCRC32ECC16, std::vector<uint8_t>(32, 0)},
      {"type 1 erased trailer", Section::eProtectionCRC8ECC8, erased1},
      {"type 1 all zero", Section::eProtectionCRC8ECC8, std::vector<uint8_t>(30, 0)},
      {"type 2 shorter than its trailer", Section::eProtectionCRC32ECC16, {1, 2, 3, 4, 5}},
      {"type 1 shorter than its trailer", Section::eProtectionCRC8ECC8, {7}},
      {"unknown scheme", Section::eProtectionType{3}, Type2Bank(32)},
  };
  for (const Case& c : cases) {
    Section section("Sec", nullptr, c.bank.data(), static_cast<uint32_t>(c.bank.size()), c.type, 4);
    EXPECT_EQ(section.Validate(), 0u) << c.what;
  }
  // Without any protection every bank is valid; a section without a buffer is not for the others.
  const std::vector<uint8_t> zero(30, 0);
  Section none("None", nullptr, zero.data(), 30, Section::eProtectionNone, 4);
  EXPECT_EQ(none.Validate(), 1u);
  Section unfilled("Unfilled", nullptr, nullptr, 0, Section::eProtectionCRC8ECC8, 4);
  EXPECT_EQ(unfilled.Validate(), 0u);
}

TEST_F(NvmSection, ProtectionOneKeepsItsCrcByteAtTheEndOfTheCoveredBytes) {
  // 30 bytes: the CRC byte at 28 covers bytes 0 to 27.
  std::vector<uint8_t> bank = Type1Bank(30, {2, 0x40, 0x01});
  Section section("Sn", nullptr, bank.data(), 30, Section::eProtectionCRC8ECC8, 4);
  EXPECT_EQ(section.Validate(), 1u);
  bank[28] ^= 0xFF;
  ASSERT_TRUE(Holds(section, bank));
  bank[29] = 0x00;  // and no check code that could mend it
  ASSERT_TRUE(Holds(section, bank));
  EXPECT_EQ(section.Validate(), 0u);
}

TEST_F(NvmSection, SetProtectionAnswersTheSchemeItReplacesAndValidateUsesTheNewOne) {
  const std::vector<uint8_t> zero(32, 0);
  Section section("Sec", nullptr, zero.data(), 32, Section::eProtectionCRC32ECC16, 4);
  EXPECT_EQ(section.Validate(), 0u);
  EXPECT_EQ(section.SetProtection(Section::eProtectionNone), Section::eProtectionCRC32ECC16);
  EXPECT_EQ(section.Validate(), 1u);
  EXPECT_EQ(section.SetProtection(Section::eProtectionCRC8ECC8), Section::eProtectionNone);
}

}  // namespace
}  // namespace irisk
