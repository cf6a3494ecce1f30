// The module serial-number section: its formats, the base-34 serial string and the fields taken
// from it. Serial numbers are built here from the characters they must show.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "irisk/bases/CNVStorageSerialNumber.h"
#include "irisk/drivers/nvm/tests/bank_fixture.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using nvmtest::Type1Bank;
using Serial = CNVStorageSerialNumber;

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";

/// The 11 little-endian bytes of the number whose base-34 digits, least significant first, are
/// the characters of `text`.
std::vector<uint8_t> SerialBytes(std::string_view text) {
  // Seventeen base-34 digits take up to 87 bits, too many for a 64-bit integer but within the 88
  // bits of the 11 bytes.
  __uint128_t value = 0;
  // The last character is the most significant, so the walk runs backwards: "21" gives 1, then 1 x
  // 34 + 2 = 36. The test comes before the decrement, so the unsigned index stops cleanly and an
  // empty text gives 0.
  for (size_t i = text.size(); i-- > 0;) {
    value = value * 34 + kAlphabet.find(text[i]);
  }
  std::vector<uint8_t> bytes(11);
  for (uint8_t& byte : bytes) {
    byte = static_cast<uint8_t>(value);
    value >>= 8;
  }
  return bytes;
}

/// A protected 30-byte bank of revision `revision` with the serial number of `text`.
std::vector<uint8_t> Bank(uint8_t revision, std::string_view text) {
  // Two bytes fewer than the bank, which ends in its check bytes 28 and 29.
  std::vector<uint8_t> payload(28, 0);
  payload[0] = revision;
  payload[1] = 0x42;
  payload[2] = 0x07;
  // Both nibbles are filled, here and in bytes 4, 6 and 7, so that reading the wrong half shows:
  // the tests expect the high one, 5 out of 0x5C.
  payload[3] = 0x5C;
  payload[4] = 0xA3;
  payload[6] = 0x9F;
  payload[7] = 0x6E;
  payload[11] = 0x0B;
  const std::vector<uint8_t> serial = SerialBytes(text);
  // Fills bytes 13 to 23, clear of the configuration bytes 26 and 27.
  std::memcpy(&payload[13], serial.data(), serial.size());
  payload[26] = 0xC1;
  payload[27] = 0xC2;
  return Type1Bank(30, payload);
}

class NvmSerialNumber : public ::testing::Test {
 protected:
  vrm::CNativeRig rig_;
};

TEST_F(NvmSerialNumber, SerialStringDateAndModuleComeFromTheBaseThirtyFourDigits) {
  // Characters 3..6: year 2010 + 7, week value('1') x 34 + value('Z') = 67, day 4; 7..10: the ID.
  const std::string text = "K2W71Z4AB0CPQRSTV";
  const std::vector<uint8_t> bytes = Bank(3, text);
  Serial serial("Sn", nullptr, bytes.data(), 30, 4);
  ASSERT_EQ(serial.Validate(), 1u);
  EXPECT_EQ(serial.GetFormat(), 3u);
  // Must stop the test on null, since building a std::string from a null pointer is undefined.
  ASSERT_NE(serial.GetSerialNumString(), nullptr);
  EXPECT_EQ(std::string(serial.GetSerialNumString()), text);
  Serial::stDate date{};
  ASSERT_EQ(serial.GetDate(&date), 1u);
  EXPECT_EQ(date.year, 2017);
  EXPECT_EQ(date.workWeek, 67);
  EXPECT_EQ(date.dayOfWeek, 4);
  // Within a field the first character weighs most, the reverse of the whole number's order:
  // "AB0C" is 405768.
  EXPECT_EQ(serial.GetModuleID(), ((10 * 34 + 11) * 34 + 0) * 34 + 12);
  EXPECT_EQ(serial.GetNVMRevision(), 3);

  Serial::stModuleConfig config{};
  ASSERT_EQ(serial.GetModuleConfig(&config), 1u);
  EXPECT_EQ(config.byte1, 0x42);
  EXPECT_EQ(config.integrator, 0x07);
  EXPECT_EQ(config.lensID, 0x5);
  EXPECT_EQ(config.irFilterID, 0xA);
  EXPECT_EQ(config.byte6High, 0x9);
  EXPECT_EQ(config.byte7High, 0x6);
  EXPECT_EQ(config.build, 0x0B);  // byte 11 from format 2 on
  EXPECT_EQ(config.byte26, 0xC1);
  EXPECT_EQ(config.byte27, 0xC2);
}

TEST_F(NvmSerialNumber, ShortNumbersArePaddedWithZerosAndWeekKeepsItsLowByte) {
  // The top digits are '0': the string still has 17 characters.
  const std::vector<uint8_t> zero = Bank(2, "");
  Serial serial("Sn", nullptr, zero.data(), 30, 4);
  ASSERT_EQ(serial.Validate(), 1u);
  EXPECT_EQ(std::string(serial.GetSerialNumString()), std::string(17, '0'));
  Serial::stDate date{};
  ASSERT_EQ(serial.GetDate(&date), 1u);
  EXPECT_EQ(date.year, 2010);
  EXPECT_EQ(date.workWeek, 0);
  EXPECT_EQ(date.dayOfWeek, 0);
  EXPECT_EQ(serial.GetModuleID(), 0);

  // (33 x 34 + 33) mod 256 = 131.
  const std::vector<uint8_t> week = Bank(4, "0000ZZ");
  Serial second("Sn2", nullptr, week.data(), 30, 4);
  ASSERT_EQ(second.Validate(), 1u);
  ASSERT_EQ(second.GetDate(&date), 1u);
  EXPECT_EQ(date.workWeek, 131);
  // Only the date's week is cut to a byte; the string still shows both digits.
  EXPECT_EQ(std::string(second.GetSerialNumString()), "0000ZZ00000000000");
}

TEST_F(NvmSerialNumber, FormatOneKeepsItsFieldsInPlainBytes) {
  std::vector<uint8_t> payload(28, 0);
  payload[0] = 1;
  payload[16] = 0x3D;  // build
  // The high bits set in these three bytes must be ignored: the low four bits of 0xF9 give 2010 +
  // 9, the low six of 0xEA give 42 and the low three of 0xFD give 5.
  payload[18] = 0xF9;  // year 2019
  payload[19] = 0xEA;  // week 42
  payload[20] = 0xFD;  // day 5
  // The module ID is little-endian here, lowest byte first.
  payload[21] = 0x01;
  payload[22] = 0x02;
  payload[23] = 0x03;
  payload[11] = 0x77;  // not the build in this format
  const std::vector<uint8_t> bytes = Type1Bank(30, payload);
  Serial serial("Sn", nullptr, bytes.data(), 30, 4);
  ASSERT_EQ(serial.Validate(), 1u);
  EXPECT_EQ(serial.GetModuleID(), 0x030201);
  EXPECT_EQ(serial.GetSerialNumString(), nullptr);
  Serial::stDate date{};
  ASSERT_EQ(serial.GetDate(&date), 1u);
  EXPECT_EQ(date.year, 2019);
  EXPECT_EQ(date.workWeek, 42);
  EXPECT_EQ(date.dayOfWeek, 5);
  Serial::stModuleConfig config{};
  ASSERT_EQ(serial.GetModuleConfig(&config), 1u);
  EXPECT_EQ(config.build, 0x3D);
}

TEST_F(NvmSerialNumber, FormatElevenHasOnlyTheStringAndTheFirstConfigurationByte) {
  const std::vector<uint8_t> bytes = Bank(11, "ABCDEFGHJK");
  Serial serial("Sn", nullptr, bytes.data(), 30, 4);
  ASSERT_EQ(serial.Validate(), 1u);
  // Format and revision byte are separate numbers: revision 11 is format 5.
  EXPECT_EQ(serial.GetFormat(), 5u);
  EXPECT_EQ(std::string(serial.GetSerialNumString()), "ABCDEFGHJK0000000");
  EXPECT_EQ(serial.GetModuleID(), -1);
  // Nines stand in the date beforehand to show that a refused call leaves the year as it was.
  Serial::stDate date{.year = 9, .workWeek = 9, .dayOfWeek = 9};
  EXPECT_EQ(serial.GetDate(&date), 0u);
  EXPECT_EQ(date.year, 9);
  Serial::stModuleConfig config{};
  // The bank does hold 0x07 and 0x0B for integrator and build, so finding 0xEE there afterwards
  // proves that the call succeeds without writing fields this format lacks.
  std::memset(&config, 0xEE, sizeof config);
  ASSERT_EQ(serial.GetModuleConfig(&config), 1u);
  EXPECT_EQ(config.byte1, 0x42);
  EXPECT_EQ(config.integrator, 0xEE);
  EXPECT_EQ(config.build, 0xEE);
}

TEST_F(NvmSerialNumber, ABankIsJudgedAndDecodedOnItsOwn) {
  Serial serial("Sn", nullptr, nullptr, 0, 4);
  ASSERT_EQ(serial.Init(30), 1u);
  std::vector<uint8_t> bad = Bank(2, "BADBANK0000000000");
  // The XOR changes the check byte whatever its value, while the payload stays well formed, so
  // only the CRC can fail the bank.
  bad[28] ^= 0x5A;
  bad[29] = 0;
  ASSERT_EQ(serial.Write(0, bad.data(), 30), 1u);
  EXPECT_EQ(serial.Validate(), 0u);

  const std::vector<uint8_t> good = Bank(3, "G00DBANK000000001");
  ASSERT_EQ(serial.SetBank(1), 1u);
  // A newly selected bank has format 0 until Validate accepts it.
  EXPECT_EQ(serial.GetFormat(), 0u);
  ASSERT_EQ(serial.Write(0, good.data(), 30), 1u);
  ASSERT_EQ(serial.Validate(), 1u);
  EXPECT_EQ(serial.GetFormat(), 3u);
  EXPECT_EQ(std::string(serial.GetSerialNumString()), "G00DBANK000000001");

  // A good CRC over a revision byte that no format has.
  const std::vector<uint8_t> odd = Bank(7, "1");
  ASSERT_EQ(serial.SetBank(2), 1u);
  ASSERT_EQ(serial.Write(0, odd.data(), 30), 1u);
  EXPECT_EQ(serial.Validate(), 0u);
  // Bank 1 was decoded just before, so null here also shows that its string does not carry over to
  // bank 2.
  EXPECT_EQ(serial.GetSerialNumString(), nullptr);
  EXPECT_EQ(serial.GetModuleID(), -1);
  Serial::stModuleConfig config{};
  EXPECT_EQ(serial.GetModuleConfig(&config), 0u);

  // With no data and no Init, the getters can still be called and report failure by -1 or 0.
  Serial empty("Empty", nullptr, nullptr, 0, 4);
  EXPECT_EQ(empty.GetNVMRevision(), -1);
  EXPECT_EQ(empty.GetModuleID(), -1);
  Serial::stDate date{};
  EXPECT_EQ(empty.GetDate(&date), 0u);
}

TEST_F(NvmSerialNumber, AnEighteenthDigitFallsOffTheString) {
  // 2^88 - 1 needs 18 base-34 digits; the string keeps the 17 lowest.
  std::vector<uint8_t> payload(28, 0);
  payload[0] = 2;
  for (int i = 13; i <= 23; ++i) {
    payload[static_cast<size_t>(i)] = 0xFF;
  }
  const std::vector<uint8_t> bytes = Type1Bank(30, payload);
  Serial serial("Sn", nullptr, bytes.data(), 30, 4);
  ASSERT_EQ(serial.Validate(), 1u);
  // The one must be widened before the shift, as shifting an int by 88 is undefined.
  __uint128_t value = (__uint128_t{1} << 88) - 1;
  std::string expected;
  for (int i = 0; i < 17; ++i) {
    expected += kAlphabet[static_cast<size_t>(value % 34)];
    value /= 34;
  }
  // A remainder must be left after 17 divisions, or there would be no eighteenth digit and the
  // comparison would not test the cut.
  ASSERT_NE(value, 0u);
  EXPECT_EQ(std::string(serial.GetSerialNumString()), expected);
}

}  // namespace
}  // namespace irisk
