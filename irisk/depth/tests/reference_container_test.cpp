// Packed reference frames: containers packed by the host's LZ4 library and by its lz4 tool are
// unpacked byte for byte, and every malformed container is refused with its code.
#include "irisk/depth/reference_container.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <cstring>
#include <vector>

#include "irisk/depth/tests/lz4_tool.h"

namespace irisk {
namespace {

using testing::Picture;

/// A container around `image`, with a separator block in front when asked.
std::vector<uint8_t> Pack(const std::vector<uint8_t>& image, bool separator = false,
                          uint64_t secondWord = 0) {
  // LZ4_compressBound gives the worst-case packed size, so the compression below cannot run out of
  // room even if the image does not shrink.
  std::vector<char> block(LZ4_compressBound(static_cast<int>(image.size())));
  const int packed =
      LZ4_compress_default(reinterpret_cast<const char*>(image.data()), block.data(),
                           static_cast<int>(image.size()), static_cast<int>(block.size()));
  std::vector<uint8_t> file;
  if (separator) {
    // resize zero-fills, so past the tag and the second word the separator holds zeros.
    file.resize(kRefSeparatorBytes);
    std::memcpy(file.data(), "RefFrame", 8);
    std::memcpy(file.data() + 8, &secondWord, 8);
  }
  // Four 32-bit words: magic, version, decoded length, packed length. The malformed cases below
  // patch this layout by byte offset, version at 4 and decoded length at 8, so a change of order
  // here must be carried over there.
  const uint32_t header[4] = {kRefContainerMagic, 1, static_cast<uint32_t>(image.size()),
                              static_cast<uint32_t>(packed)};
  const size_t at = file.size();
  // The header words fill 16 bytes; the rest of the header stays zero from the resize.
  file.resize(at + kRefContainerHeaderBytes);
  std::memcpy(file.data() + at, header, sizeof header);
  // The block buffer has the worst-case size, so just its first `packed` bytes belong in the file;
  // its tail would make the container longer than its header says.
  file.insert(file.end(), block.begin(), block.begin() + packed);
  return file;
}

TEST(ReferenceContainer, APackedReferenceIsUnpackedByteForByte) {
  const std::vector<uint8_t> image = Picture(640 * 480 * 2);
  // The result must be the same with and without the separator: the image's length, 614,400, not
  // the room's 797,696.
  for (bool separator : {false, true}) {
    SCOPED_TRACE(separator);
    const std::vector<uint8_t> file = Pack(image, separator);
    std::vector<uint8_t> out(0xC2C00);
    ASSERT_EQ(DecodeLZ4(file.data(), static_cast<uint32_t>(file.size()), out.data(),
                        static_cast<int>(out.size())),
              static_cast<int>(image.size()));
    EXPECT_EQ(std::memcmp(out.data(), image.data(), image.size()), 0);
  }
}

TEST(ReferenceContainer, AReferencePackedByTheLz4ToolIsUnpackedByteForByteOrRefused) {
  // A reference of 797,440 bytes, which the decode buffer of 797,696 holds.
  const std::vector<uint8_t> image = Picture(797440);
  const std::vector<uint8_t> block = testing::BlockOfTheLz4Tool(image);
  if (block.empty()) {
    GTEST_SKIP() << "no lz4 tool that writes one block";
  }
  const std::vector<uint8_t> good = testing::Contain(block, image.size());
  constexpr int kRoom = 0xC2C00;
  std::vector<uint8_t> out(kRoom + 64, 0xEE);  // the room, and a guard behind it
  auto decode = [&](const std::vector<uint8_t>& file, int capacity) {
    return DecodeLZ4(file.data(), static_cast<uint32_t>(file.size()), out.data(), capacity);
  };
  ASSERT_EQ(decode(good, kRoom), static_cast<int>(image.size()));
  EXPECT_EQ(std::memcmp(out.data(), image.data(), image.size()), 0);
  // The image ends 256 bytes before the room does, so this byte shows that nothing is written past
  // the decoded length even where the capacity would allow it.
  EXPECT_EQ(out[image.size()], 0xEE);

  std::vector<uint8_t> shortened = good;
  // The header still states the full packed length, so it now asks for one byte more than the file
  // has.
  shortened.pop_back();
  std::vector<uint8_t> corrupt = good;
  // Literal lengths and match offsets that reach past the output.
  std::memset(corrupt.data() + kRefContainerHeaderBytes + block.size() / 2, 0xFF, 64);
  struct sCase {
    const char* what;
    const std::vector<uint8_t>* file;
    int capacity;
    int result;
  };
  const sCase cases[] = {
      {"one byte short of the decoded length", &good, static_cast<int>(image.size()) - 1, -7},
      {"a container one byte shorter than its header says", &shortened, kRoom, -4},
      {"a corrupt block", &corrupt, kRoom, -5},
  };
  for (const sCase& c : cases) {
    // An earlier decode may have left image bytes behind, so the fill is renewed before each case;
    // otherwise the checks for untouched bytes would test old output.
    std::fill(out.begin(), out.end(), 0xEE);
    EXPECT_EQ(decode(*c.file, c.capacity), c.result) << c.what;
    // Codes -7 and -4 must come before any output is written. A corrupt block is noticed while
    // decoding, so -5 may leave part of the output changed.
    if (c.result != -5) {
      EXPECT_EQ(out[0], 0xEE) << c.what << ": nothing decoded";
    }
    // Whatever the decoder reached, it stayed inside the room it was given.
    EXPECT_EQ(out[c.capacity], 0xEE) << c.what;
  }
}

// A separator followed by 1024 bytes of value 5 where a container's header would be.
std::vector<uint8_t> RawBehindSeparator() {
  std::vector<uint8_t> raw(512 + 1024, 5);
  std::memcpy(raw.data(), "RefFrame", 8);
  std::memset(raw.data() + 8, 0, 8);
  // On a little-endian host these are the same 16 leading bytes as Pack writes for a second word
  // of 1. That container gives -3 and this file -4, so the result depends on what follows the
  // separator.
  raw[8] = 1;
  return raw;
}

TEST(ReferenceContainer, MalformedContainersAreRefusedWithTheirCodes) {
  const std::vector<uint8_t> image = Picture(4096);
  const std::vector<uint8_t> good = Pack(image);
  std::vector<uint8_t> out(8192);
  // Twice the image's 4096 bytes, so the cases that pass `room` cannot fail for lack of capacity.
  const int room = static_cast<int>(out.size());
  auto decode = [&](const std::vector<uint8_t>& file, int capacity) {
    return DecodeLZ4(file.data(), static_cast<uint32_t>(file.size()), out.data(), capacity);
  };
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  std::vector<uint8_t> badVersion = good;
  // Byte 4 is the low byte of the version word, which turns from 1 into 2.
  badVersion[4] = 2;
  std::vector<uint8_t> corrupt = good;
  // The overwrite starts behind the 64-byte header, so its lengths still match the file and the
  // failure comes from the block itself.
  std::memset(corrupt.data() + 64, 0xFF, corrupt.size() - 64);
  std::vector<uint8_t> claimsMore = good;
  // 4097 still fits the room of 8192, so the capacity check passes; the block then yields 4096
  // bytes, and the mismatch gives -6.
  const uint32_t more = static_cast<uint32_t>(image.size()) + 1;
  std::memcpy(claimsMore.data() + 8, &more, 4);
  std::vector<uint8_t> shortSeparator = Pack(image, true);
  // 512 bytes of separator and 63 of header, one short of a whole header.
  shortSeparator.resize(575);
  struct sCase {
    const char* what;
    // Held by value, since several rows build their file in place.
    std::vector<uint8_t> file;
    int capacity;
    int result;
  };
  // The two rows at the edge of the capacity belong together: 4095 is refused with -7, while 4096
  // succeeds and returns the decoded length.
  const sCase cases[] = {
      {"below a header", std::vector<uint8_t>(good.begin(), good.begin() + 63), room, -1},
      {"separator, no header after it", shortSeparator, room, -2},
      {"separator with a second word", Pack(image, true, 1), room, -3},
      {"the same separator before raw data", RawBehindSeparator(), room, -4},
      {"one byte more than the container", longer, room, -4},
      {"another version", badVersion, room, -4},
      {"one byte short of the decoded length", good, static_cast<int>(image.size()) - 1, -7},
      {"a corrupt block", corrupt, room, -5},
      {"a header that claims a byte more", claimsMore, room, -6},
      {"exactly the room it needs", good, static_cast<int>(image.size()), 4096},
  };
  for (const sCase& c : cases) {
    EXPECT_EQ(decode(c.file, c.capacity), c.result) << c.what;
  }
}

}  // namespace
}  // namespace irisk
