// The argument buffer that a structured record carries: its first bytes say whether a string is
// among the arguments, how many there are, and how the first one is sent.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "ulmex/bruvo/bruvo.h"

namespace {

uint32_t HeaderWord(const void* arguments) {
  uint32_t word = 0;
  std::memcpy(&word, arguments, sizeof word);
  return word;
}

TEST(BruvoArguments, TheHeaderWordTellsStringsCountAndTheFirstArgument) {
  const char* file = "bruvo_support.cpp";
  const uint32_t value = 0xe00002c2;
  // Read little-endian: the first argument's size, its descriptor, the count, then the summary.
  EXPECT_EQ(HeaderWord(ULX_bruvo_arguments{file, value}.data()), 0x08200202u);
  EXPECT_EQ(HeaderWord(ULX_bruvo_arguments{file, 83, "text", value}.data()), 0x08200402u);
  EXPECT_EQ(HeaderWord(ULX_bruvo_arguments{1u, 2u, 3u}.data()), 0x04000300u);
  EXPECT_EQ(HeaderWord(ULX_bruvo_arguments{1u, 2u}.data()), 0x04000200u);
  EXPECT_EQ(HeaderWord(ULX_bruvo_arguments{file}.data()), 0x08200102u);

  uint16_t none = 0xFFFF;
  std::memcpy(&none, ULX_bruvo_arguments{}.data(), sizeof none);
  EXPECT_EQ(none, 0);
}

TEST(BruvoArguments, ValuesFollowTheirDescriptorsUnaligned) {
  const char* name = "accel";
  const ULX_bruvo_arguments arguments{name, uint8_t{7}};
  const auto* bytes = static_cast<const uint8_t*>(arguments.data());
  const char* sent = nullptr;
  std::memcpy(&sent, bytes + 4, sizeof sent);
  EXPECT_EQ(sent, name);
  // A byte goes as an int, as printf would have it.
  EXPECT_EQ(bytes[12], 0x00);
  EXPECT_EQ(bytes[13], 4);
  uint32_t seven = 0;
  std::memcpy(&seven, bytes + 14, sizeof seven);
  EXPECT_EQ(seven, 7u);
}

}  // namespace
