#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vrm/util/checksums.h"
#include "vrm/util/numbers.h"

namespace vrm {
namespace {

TEST(Crc32, MatchesTheCatalogueValuesOfBzip2) {
  EXPECT_EQ(CRC32("123456789", 9), 0xFC891918u);
  EXPECT_EQ(CRC32("abc", 3), 0x648CBB73u);
  EXPECT_EQ(CRC32("", 0), 0u);
}

TEST(Hamming, KnownWord) {
  uint8_t data = 0xA5;
  uint8_t ecc = 0x03;
  EXPECT_EQ(eccCheck8(&data, 1, ecc), 0);
  data ^= 3;
  EXPECT_EQ(eccCheck8(&data, 1, ecc), -1);
  data ^= 2;
  EXPECT_EQ(eccCheck8(&data, 1, ecc), 3);
  for (const int outside : {-1, 0, 13, 16, 1000}) {
    EXPECT_EQ(eccFix8(&data, 1, &ecc, outside), 0) << outside;
  }
  EXPECT_EQ(eccFix8(&data, 1, &ecc, 3), 1);
  EXPECT_EQ(data, 0xA5);
  EXPECT_EQ(ecc, 0x03);
}

TEST(Hamming, EverySingleBitErrorIsRepaired) {
  // All zeroes is a code word of any length.
  const std::vector<uint8_t> sound(100);
  for (size_t bit = 0; bit < sound.size() * 8 + 10; ++bit) {
    std::vector<uint8_t> data = sound;
    uint16_t ecc = 0;
    if (bit < data.size() * 8) {
      data[bit / 8] ^= 1 << bit % 8;
    } else {
      ecc ^= 1 << (bit - data.size() * 8);
    }
    const int position = eccCheck16(data.data(), data.size(), ecc);
    ASSERT_EQ(eccFix16(data.data(), data.size(), &ecc, position), 1) << bit;
    ASSERT_EQ(data, sound);
    ASSERT_EQ(ecc, 0);
  }
}

TEST(Base34, LowestDigitComesFirst) {
  const auto decode = [](std::vector<uint8_t> bytes, size_t room) {
    std::string text(room, '?');
    const int length = stringDecodeBase34(bytes.data(), bytes.size(), text.data(), room);
    return length < 0 ? std::to_string(length) : text.substr(0, length);
  };
  EXPECT_EQ(decode({0x22}, 8), "01");
  EXPECT_EQ(decode({0xFF, 0xFF}, 8), "HPN1");
  EXPECT_EQ(decode({0xFF, 0xFF}, 2), "HP");
  EXPECT_EQ(decode({0, 0}, 8), "");
  EXPECT_EQ(decode(std::vector<uint8_t>(16, 0xFF), 32).size(), 26u);
  EXPECT_EQ(decode(std::vector<uint8_t>(17, 1), 8), "-2");
}

static_assert(MGB2(0) == 2 && MGB2(1) == 1 && MGB2(5) == 8 && MGB2(8) == 8);

}  // namespace
}  // namespace vrm
