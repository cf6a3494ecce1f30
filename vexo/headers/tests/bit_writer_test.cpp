// The bit writer against the codes and the escaping that the two standards define.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vexo/headers/WriteBits.h"

namespace vexo {
namespace {

std::vector<uint8_t> BytesOf(const WriteBits& bits) {
  return {bits.Bytes().begin(), bits.Bytes().end()};
}

TEST(WriteBits, EmulationPreventionBreaksEveryRunOfTwoZeroBytesBeforeALowByte) {
  struct Case {
    std::vector<uint8_t> in, out;
  };
  for (const Case& c : {Case{{0, 0, 1}, {0, 0, 3, 1}}, Case{{0, 0, 4}, {0, 0, 4}},
                        Case{{0, 0, 0, 0, 0}, {0, 0, 3, 0, 0, 3, 0}},
                        Case{{0, 0, 3, 0, 0, 2}, {0, 0, 3, 3, 0, 0, 3, 2}}}) {
    WriteBits bits(true);
    for (uint8_t byte : c.in) {
      bits.write_u(byte, 8);
    }
    EXPECT_EQ(BytesOf(bits), c.out);
    // The inserted bytes count as bits written, and apart.
    const uint64_t inserted = 8 * (c.out.size() - c.in.size());
    EXPECT_EQ(bits.BitCount(), 8 * c.in.size() + inserted);
    EXPECT_EQ(bits.InsertedBits(), inserted);
  }
}

TEST(WriteBits, ExpGolombCodesAndTheirLengths) {
  struct Case {
    int64_t value;
    bool signedCode;
    uint32_t code, length;
  };
  // ue(v) is v + 1 behind as many zeros as it has bits after the first; se(v) maps v > 0 to
  // 2v - 1 and the others to -2v.
  for (const Case& c :
       {Case{0, false, 0b1, 1}, Case{3, false, 0b00100, 5}, Case{6, false, 0b00111, 5},
        Case{-2, true, 0b00101, 5}, Case{1, true, 0b010, 3}, Case{0, true, 0b1, 1}}) {
    WriteBits bits;
    const uint32_t length = c.signedCode ? bits.write_se(c.value) : bits.write_ue(c.value);
    EXPECT_EQ(length, c.length) << c.value;
    bits.align();
    const std::vector<uint8_t> bytes = BytesOf(bits);
    ASSERT_EQ(bytes.size(), 1u);
    EXPECT_EQ(bytes[0], c.code << (8 - c.length)) << c.value;
  }
  int code = 0;
  EXPECT_EQ(numtoue(6, &code), 5);
  EXPECT_EQ(code, 7);
}

TEST(WriteBits, NalHeadersBeginWithAStartCodeThatTheCountLeavesOut) {
  WriteBits h264(true);
  h264.nal_header(1, 7);
  EXPECT_EQ(BytesOf(h264), (std::vector<uint8_t>{0, 0, 0, 1, 0x27}));
  EXPECT_EQ(h264.BitCount(), 8u);

  WriteBits hevc(true);
  hevc.hevc_nal_header(33, 0, 1);
  EXPECT_EQ(hevc.write_u(0b101, 3), 3u);
  EXPECT_EQ(hevc.RbspTrailingBits(nullptr), 7u);
  EXPECT_EQ(BytesOf(hevc), (std::vector<uint8_t>{0, 0, 0, 1, 0x42, 0x01, 0xB0}));
}

TEST(WriteBits, LeastSignificantFirstInsertionKeepsTheBitsBeforeIt) {
  uint32_t words[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  const uint32_t source[2] = {0x80000001, 0x000000FF};
  insertBitsLsb(words, 36, source, 40);
  EXPECT_EQ(words[0], 0xFFFFFFFF);
  EXPECT_EQ(words[1], 0x0000001F);  // four bits kept, then the source's bit 0
  EXPECT_EQ(words[2], 0x00000FF8);
  EXPECT_EQ(words[3], 0u);  // the rest of the last source word
  EXPECT_EQ(bitReverse(0x00000001), 0x80000000);
  EXPECT_EQ(bitReverse(0x12345678), 0x1E6A2C48u);
}

}  // namespace
}  // namespace vexo
