// The packet builders of the PIO DMA engines, read back by the field layout of the engine's packet
// format as this test writes it down, not by the builders' own field constants.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "irisk/engine/CPIODMA.h"

namespace irisk {
namespace {

struct sClassic {
  bool advance, flag2, window1, base1;
  uint32_t offset, words;
};
sClassic DecodeClassic(uint32_t header) {
  return {(header & 1) != 0,       (header & 2) != 0, (header >> 30 & 1) != 0,
          (header >> 31 & 1) != 0, header & 0x3FFFC,  (header >> 18 & 0xFFF) + 1};
}

TEST(PioPackets, ClassicHeadersCarryOffsetCountAndWindow) {
  struct {
    uint32_t words, offset;
    bool advance;
    CPIODMA::pioDmaBase_e base;
    uint32_t expected;
  } const kCases[] = {
      {1, 0x20084, false, CPIODMA::kBase0, 0x00020084},
      {4096, 0x20084, false, CPIODMA::kBase0, 0x00020084 | 0xFFFu << 18},
      {1, 0x100010, false, CPIODMA::kBase0, 0x40000010},  // bank 1, through window 1
      {2, 0x200010, true, CPIODMA::kBase0, 0x00040001},   // past 2 MiB: no address
      {1, 0x80040, false, CPIODMA::kBase1, 0x80000040},   // face-detection bank
      {3, 0xC0040, true, CPIODMA::kBase0, 0x00080041},    // bits 18, 19 are not carried
  };
  for (const auto& c : kCases) {
    PIODMA_PacketHeader_u header{};
    CPIODMA::GeneratebackPIO(c.words, c.offset, c.advance, false, header, c.base);
    EXPECT_EQ(header.word, c.expected) << std::hex << c.offset;
  }
}

TEST(PioPackets, ABankSwitchKeepsTheRestOfTheHeader) {
  PIODMA_PacketHeader_u header{};
  CPIODMA::GeneratebackPIO(7, 0x34134, true, false, header, CPIODMA::kBase1);
  CPIODMA::PacketPIOUpdateBank(1, header);
  sClassic decoded = DecodeClassic(header.word);
  EXPECT_TRUE(decoded.window1);
  EXPECT_FALSE(decoded.base1);
  EXPECT_EQ(decoded.offset, 0x34134u);
  EXPECT_EQ(decoded.words, 7u);
  CPIODMA::PacketPIOUpdateBank(0, header);
  EXPECT_FALSE(DecodeClassic(header.word).window1);
}

TEST(PioPackets, GenericHeaderOfAMemoryToPortWrite) {
  PIODMA_Generic_PacketHeader_u header{};
  CPIODMA::GeneratebackGenericPIO(&header, true, false, false, true, 0x80001230, 0x20088, 1028,
                                  CPIODMA::kBase0);
  EXPECT_EQ(header.words[0], 0x30124007u);
  EXPECT_EQ(header.words[1], 0x80800012u);
  EXPECT_EQ(header.words[2], 0x2008u);
  EXPECT_EQ(header.words[3], 1028u);
}

TEST(PioPackets, GenericHeaderWindowsForEachSide) {
  PIODMA_Generic_PacketHeader_u header{};
  // Bank 1 register to memory: the source goes through window 1, reduced by 1 MiB.
  CPIODMA::GeneratebackGenericPIO(&header, true, true, true, false, 0x144134, 0x9ABCDEF0, 64,
                                  CPIODMA::kBase0);
  EXPECT_EQ(header.words[0] >> 16 & 0xFF, 0x01u | 0x04u | 0x80u);  // register source, window 1,
                                                                   // memory destination
  const uint64_t source = (header.words[0] >> 24) | uint64_t{header.words[1] & 0xFFFFFFF} << 8;
  EXPECT_EQ(source, 0x44134u);
  const uint64_t destination = (header.words[1] >> 28) | uint64_t{header.words[2]} << 4;
  EXPECT_EQ(destination, 0x9ABCDEF0u);
  // The face-detection bank as the destination: base 1, reduced by 2 MiB.
  CPIODMA::GeneratebackGenericPIO(&header, true, true, false, true, 0x1000, 0x200040, 4,
                                  CPIODMA::kBase1);
  EXPECT_EQ(header.words[0] >> 16 & 0xFF, 0x02u | 0x10u | 0x40u);
  EXPECT_EQ((header.words[1] >> 28) | header.words[2] << 4, 0x40u);
}

TEST(PioPackets, OneWriteSplitsIntoChunksOf4096) {
  std::vector<uint32_t> source(5000);
  for (uint32_t n = 0; n < source.size(); ++n) {
    source[n] = n * 3 + 1;
  }
  std::vector<uint32_t> out(5002 + 8, 0xDEADBEEF);
  EXPECT_EQ(CPIODMA::GenPIOOneWrite(out.data(), 0, source.data(), 5000, 0x2B820000), 5002u);
  sClassic first = DecodeClassic(out[0]);
  EXPECT_EQ(first.words, 4096u);
  EXPECT_TRUE(first.advance);
  EXPECT_EQ(first.offset, 0x20000u);
  EXPECT_EQ(out[1], 1u);
  EXPECT_EQ(out[4096], source[4095]);
  sClassic second = DecodeClassic(out[4097]);
  EXPECT_EQ(second.words, 904u);
  EXPECT_EQ(second.offset, 0x20000u);  // the address field stays, as the hardware expects
  EXPECT_EQ(out[4098], source[4096]);
  EXPECT_EQ(out[5001], source[4999]);
  EXPECT_EQ(out[5002], 0xDEADBEEFu);

  EXPECT_EQ(CPIODMA::GenPIOOneWrite(out.data(), 0, source.data(), 0, 0x2B820000), 0u);
  CPIODMA::GenPIOOneWrite(out.data(), 0, source.data(), 1, 0x2B944134);
  EXPECT_TRUE(DecodeClassic(out[0]).window1);
  EXPECT_EQ(DecodeClassic(out[0]).offset, 0x4134u);
  CPIODMA::GenPIOOneWrite(out.data(), 0, source.data(), 1, 0x2BA00040);
  EXPECT_EQ(DecodeClassic(out[0]).offset, 0u);
}

TEST(PioPackets, TableMaximumSizeCountsEveryCopy) {
  // Table 65: 33 words, 4 copies; table 114: 4915 words, 3 copies, two chunks per copy.
  EXPECT_EQ(CPIODMA::GenPIOTableWriteMaximumSize(65), 4u * (33 + 1 + 2) * 4);
  EXPECT_EQ(CPIODMA::GenPIOTableWriteMaximumSize(114), 3u * (4915 + 2 + 2) * 4);
  uint32_t packets = 9;
  EXPECT_EQ(CPIODMA::GenPIOOneCompOfTableWrite(nullptr, 0, nullptr, CPIODMA::kElement16, 0, 0, 0,
                                               packets),
            0u);
}

}  // namespace
}  // namespace irisk
