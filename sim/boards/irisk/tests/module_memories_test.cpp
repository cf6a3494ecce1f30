// The boards' module memories and the image writer that fills them: each memory file is what the
// writer makes of its fixture, and the writer keeps to the published vectors of its checksums.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "sim/boards/irisk/board_file.h"
#include "sim/core/files.h"

namespace sim {
namespace {

// Each board's module memory holds the image that the writer makes of its fixture, byte for byte.
TEST(ModuleMemories, EachBoardsMemoryHoldsTheWritersImageOfItsFixture) {
  if (std::system("/usr/bin/python3 -c 'import struct' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no /usr/bin/python3";
  }
  const std::string made = ::testing::TempDir() + "board_memory.bin";
  for (const char* fixture :
       {"rear-24ls256", "rear-24ls128", "module-sn657095", "module-ncp6904c", "front-sn657095",
        "imx343-v7", "imx403-zq", "imx403-wide", "imx356-tele", "imx372-swide", "imx503-wide"}) {
    const std::string command =
        ImageWriterCommand(fmt::format("fixture {} --image {}", fixture, made));
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(ReadFile(made),
              ReadFile(fmt::format("{}/memories/{}.bin", DefaultBoardDirectory(), fixture)))
        << fixture;
  }
  std::remove(made.c_str());
}

// The writer's checksums and number forms hold against their published vectors and crcmod, and
// a bad description fails with no file left behind.
TEST(ModuleMemories, TheImageWriterKeepsToItsVectorsAndRefusesABadDescription) {
  if (std::system("/usr/bin/python3 -c 'import crcmod' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no python3-crcmod for /usr/bin/python3";
  }
  const std::string selftest = ImageWriterCommand("selftest");
  EXPECT_EQ(std::system(selftest.c_str()), 0) << selftest;
  const std::string made = ::testing::TempDir() + "bad_memory.bin";
  const std::string bad =
      ImageWriterCommand(fmt::format("banked '{{\"format\": 9}}' --image {} 2>/dev/null", made));
  EXPECT_NE(std::system(bad.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(made));
}

}  // namespace
}  // namespace sim
