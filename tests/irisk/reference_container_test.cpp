// Packed reference frames unpacked inside the image, by Debian's arm64 LZ4 library linked there: a
// reference packed by the host's lz4 tool comes out byte for byte, and the malformed ones are
// refused with their codes.

#include <cstring>
#include <span>
#include <vector>

#include "irisk/depth/tests/lz4_tool.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

TEST_F(IriskProbe, AReferencePackedByTheLz4ToolIsUnpackedInTheImage) {
  const std::vector<uint8_t> image = irisk::testing::Picture(797440);
  const std::vector<uint8_t> block = irisk::testing::BlockOfTheLz4Tool(image);
  if (block.empty()) {
    GTEST_SKIP() << "no lz4 tool that writes one block";
  }
  const std::vector<uint8_t> good = irisk::testing::Contain(block, image.size());
  constexpr uint64_t kRoom = 0xC2C00;  // the filter's decode buffer
  const uint64_t source = Do(Id::kMalloc, {good.size(), 0x4C5A3420}).words[0];
  const uint64_t destination = Do(Id::kMalloc, {kRoom + 64, 0x4C5A3421}).words[0];
  auto decode = [&](const std::vector<uint8_t>& file, uint64_t capacity) {
    chip_.host_memory().CopyIn(source, file);
    chip_.host_memory().Fill(destination, kRoom + 64, 0xEE);
    return static_cast<int64_t>(
        Do(Id::kDecodeLz4, {source, file.size(), destination, capacity}).words[0]);
  };
  ASSERT_EQ(decode(good, kRoom), static_cast<int64_t>(image.size()));
  const std::span<uint8_t> out = chip_.host_memory().Bytes(destination, kRoom + 64);
  EXPECT_EQ(std::memcmp(out.data(), image.data(), image.size()), 0);
  EXPECT_EQ(out[image.size()], 0xEE);

  std::vector<uint8_t> shortened = good;
  shortened.pop_back();
  std::vector<uint8_t> corrupt = good;
  std::memset(corrupt.data() + irisk::kRefContainerHeaderBytes + block.size() / 2, 0xFF, 64);
  EXPECT_EQ(decode(good, image.size() - 1), -7);
  EXPECT_EQ(decode(shortened, kRoom), -4);
  EXPECT_EQ(decode(corrupt, kRoom), -5);
  EXPECT_EQ(chip_.host_memory().Bytes(destination, kRoom + 64)[kRoom], 0xEE);
  Do(Id::kFree, {source});
  Do(Id::kFree, {destination});
}

}  // namespace
}  // namespace sim
