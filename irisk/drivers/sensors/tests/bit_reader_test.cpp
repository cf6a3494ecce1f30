// The calibration-memory bit reader against a reading of the same bytes bit by bit.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "irisk/drivers/sensors/CNvmBitReader.h"

namespace irisk {
namespace {

/// The bits of `image` from byte `byte`, bit `bit`, one at a time.
uint32_t BitByBit(const std::vector<uint8_t>& image, uint32_t byte, int bit, uint32_t bits) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < bits; ++i) {
    value = value << 1 | ((image[byte] >> bit) & 1u);
    if (--bit < 0) {
      bit = 7;
      ++byte;
    }
  }
  return value;
}

std::vector<uint8_t> Pattern(uint32_t size) {
  std::vector<uint8_t> image(size);
  uint32_t x = 0x2545F491;
  for (uint8_t& b : image) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return image;
}

TEST(NvmBitReader, EveryWidthFromEveryBitReadsWhatTheBitsSay) {
  const std::vector<uint8_t> image = Pattern(16);
  for (uint8_t start = 0; start <= 7; ++start) {
    for (uint32_t bits = 0; bits <= 32; ++bits) {
      CNvmBitReader reader(image.data(), static_cast<uint32_t>(image.size()));
      reader.Seek(3, start);
      uint32_t value = 0xDEAD;
      ASSERT_TRUE(reader.Read(bits, value)) << int{start} << " " << bits;
      EXPECT_EQ(value, BitByBit(image, 3, start, bits)) << int{start} << " " << bits;
      // The reader stands on the bit after the field.
      const uint32_t consumed = (7u - start) + bits;
      EXPECT_EQ(reader.BytePosition(), 3 + consumed / 8) << int{start} << " " << bits;
      EXPECT_EQ(reader.BitPosition(), 7 - consumed % 8) << int{start} << " " << bits;
    }
  }
}

TEST(NvmBitReader, RecordsBackToBackAcrossBytes) {
  // Defect records of 25 bits packed without gaps, as the sensors' memories hold them: column
  // 13 bits above row 12 bits.
  const std::vector<uint8_t> image = Pattern(40);
  CNvmBitReader reader(image.data(), 40);
  reader.Seek(5);
  for (uint32_t i = 0; i < 8; ++i) {
    uint32_t record = 0;
    ASSERT_TRUE(reader.Read(25, record));
    EXPECT_EQ(record, BitByBit(image, 5 + (i * 25) / 8, 7 - static_cast<int>((i * 25) % 8), 25));
  }
  EXPECT_EQ(reader.BytePosition(), 30u);  // 200 bits from byte 5
  EXPECT_EQ(reader.BitPosition(), 7);
}

TEST(NvmBitReader, AligningMovesOnlyFromInsideAByte) {
  const std::vector<uint8_t> image = Pattern(8);
  CNvmBitReader reader(image.data(), 8);
  reader.Seek(2, 7);
  reader.AlignToByte();
  EXPECT_EQ(reader.BytePosition(), 2u);
  uint32_t value = 0;
  ASSERT_TRUE(reader.Read(3, value));
  reader.AlignToByte();
  EXPECT_EQ(reader.BytePosition(), 3u);
  EXPECT_EQ(reader.BitPosition(), 7);
  reader.Seek(1, 9);  // bits above 7 count as 7
  EXPECT_EQ(reader.BitPosition(), 7);
}

TEST(NvmBitReader, AFieldPastTheEndIsRefusedAndTheReaderStays) {
  const std::vector<uint8_t> image = Pattern(4);
  CNvmBitReader reader(image.data(), 4);
  reader.Seek(2, 3);  // 12 bits left
  EXPECT_EQ(reader.BitsLeft(), 12u);
  uint32_t value = 7;
  EXPECT_FALSE(reader.Read(13, value));
  EXPECT_EQ(value, 0u);
  EXPECT_TRUE(reader.Exhausted());
  EXPECT_EQ(reader.BytePosition(), 2u);
  EXPECT_EQ(reader.BitPosition(), 3);
  // What is left can still be read, exactly to the end.
  ASSERT_TRUE(reader.Read(12, value));
  EXPECT_EQ(value, BitByBit(image, 2, 3, 12));
  EXPECT_EQ(reader.BitsLeft(), 0u);
  EXPECT_FALSE(reader.Read(1, value));

  // A position beyond the image, a width above 32 and a missing image read nothing.
  reader.Seek(100);
  EXPECT_FALSE(reader.Read(1, value));
  reader.Seek(0);
  EXPECT_FALSE(reader.Read(33, value));
  CNvmBitReader none(nullptr, 0);
  EXPECT_FALSE(none.Read(1, value));
  EXPECT_TRUE(none.Read(0, value));
}

}  // namespace
}  // namespace irisk
