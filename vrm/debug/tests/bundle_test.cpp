#include <gtest/gtest.h>

#include <cstring>

#include "vrm/debug/CBundle.h"
#include "vrm/testing/CNativeRig.h"

namespace vrm {
namespace {

TEST(Bundle, TablesAndDataFollowTheHeaderAndWritesStopAtTheCapacity) {
  CNativeRig rig({.channels = true});
  CBundle bundle(2, 3, 100, "0123456789012345678901234567890123456789", 40);
  const sBundleHeader& header = *bundle.Image();
  const auto* files = reinterpret_cast<const sBundleFile*>(
      reinterpret_cast<const uint8_t*>(&header) + header.fileTable);
  EXPECT_EQ(header.size, 768u);  // 124 + 2 * 48 + 3 * 132 + 100, in whole lines
  EXPECT_EQ(header.directoryTable, 124u);
  EXPECT_EQ(header.fileTable, 220u);
  EXPECT_EQ(header.name.length, 32u);
  EXPECT_EQ(std::memcmp(header.name.text, "01234567890123456789012345678901", 32), 0);

  EXPECT_EQ(bundle.CreateDir("d", 1, 0), 0);
  EXPECT_EQ(bundle.CreateDir("e", 1, 0), 1);
  EXPECT_EQ(bundle.CreateDir("f", 1, 0), -1);
  const int file = bundle.CreateFile("Bank", 4, 16, 1, 9);
  ASSERT_EQ(file, 0);
  EXPECT_EQ(files[0].dataOffset, 616u);
  const char text[] = "abcdefghij";
  EXPECT_EQ(bundle.WriteFile(file, 10, text, 10, true), 0);
  EXPECT_EQ(files[0].length, 16u);
  EXPECT_EQ(files[0].cleaned, 1u);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&header) + 626, "abcdef", 6), 0);
  EXPECT_EQ(bundle.CreateFile("b", 1, 1, 0, 0), 1);
  EXPECT_EQ(bundle.CreateFile("c", 1, 1, 0, 0), 2);
  EXPECT_EQ(bundle.CreateFile("x", 1, 1, 0, 0), -1);
  EXPECT_EQ(header.directories, 2u);
  EXPECT_EQ(header.files, 3u);
}

}  // namespace
}  // namespace vrm
