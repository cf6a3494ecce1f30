// The factory-data blocks that the host delivers: how many are kept, the boot argument that keeps
// them out, where a module's image lies in a block, and the dumps.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "irisk/drivers/nvm/CFDRSysCfgManager.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

/// A factory-data block of version 1, written from its table: the module entries and, at each
/// entry's offset, an image whose first byte names the entry.
std::vector<uint8_t> Block(const std::vector<std::array<uint16_t, 4>>& modules, uint32_t size,
                           uint8_t version = 1) {
  // The header is 72 bytes: version and count, then separate tables of ten sensors at 2, ten
  // projects at 22, ten variants at 42 and ten offsets at 52. A block with modules must be at
  // least that long, or at() throws.
  std::vector<uint8_t> block(size);
  block[0] = version;
  block[1] = static_cast<uint8_t>(modules.size());
  const auto put16 = [&](uint32_t at, uint16_t value) {
    block.at(at) = value & 0xFF;
    block.at(at + 1) = value >> 8;
  };
  // The tables have ten places. An eleventh entry would write its sensor over the first project,
  // so further modules are counted in byte 1 but not written.
  for (size_t i = 0; i < modules.size() && i < 10; ++i) {
    const auto& [sensor, project, variant, offset] = modules[i];
    put16(2 + 2 * i, sensor);
    put16(22 + 2 * i, project);
    block.at(42 + i) = static_cast<uint8_t>(variant);
    put16(52 + 2 * i, offset);
    // An entry may point past the block on purpose; it then gets its table row but no image byte.
    if (offset < size) {
      block[offset] = static_cast<uint8_t>(0xA0 + i);
    }
  }
  return block;
}

class FdrManager : public ::testing::Test {
 protected:
  void SetUp() override { vrm::CNativeRig::LogTake(); }
  vrm::CNativeRig rig_;
};

TEST_F(FdrManager, KeepsTenBlocksAndRefusesTheEleventh) {
  CFDRSysCfgManager manager("FDRSysCfgManager");
  EXPECT_NE(vrm::CNativeRig::LogTake().find("FDRSysCfgManager: Created "), std::string::npos);
  manager.DbgLevelSet(10);
  const std::vector<uint8_t> block = Block({{0x614, 0x39, 32, 72}}, 128);
  // The same block is added ten times and counts ten times: duplicates are not merged.
  for (uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(manager.AddFdrDataBlock(block.data(), block.size()), 0);
    // The newline after the number makes the match exact, so that the index is the last thing on
    // the line.
    EXPECT_NE(vrm::CNativeRig::LogTake().find("FDRSysCfgManager: AddFdrDataBlock: Block " +
                                              std::to_string(i) + "\n"),
              std::string::npos);
  }
  EXPECT_EQ(manager.AddFdrDataBlock(block.data(), block.size()), -1);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Too many blocks, max 10"), std::string::npos);
  EXPECT_EQ(manager.BlockCount(), 10u);
}

TEST_F(FdrManager, RefusesBlocksTooShortForTheirHeader) {
  CFDRSysCfgManager manager("FDRSysCfgManager");
  manager.DbgLevelSet(10);
  // With no modules the header alone, 72 bytes, is the shortest block that is accepted; 71 is
  // refused below.
  const std::vector<uint8_t> block = Block({}, 72);
  EXPECT_EQ(manager.AddFdrDataBlock(nullptr, 100), -1);
  EXPECT_EQ(manager.AddFdrDataBlock(block.data(), 0), -1);
  EXPECT_EQ(manager.AddFdrDataBlock(block.data(), 71), -1);
  // The text is matched letter for letter as the manager prints it.
  EXPECT_NE(vrm::CNativeRig::LogTake().find("FDRSysCfgManager: AddFdrDataBlock: Invliad param"),
            std::string::npos);
  EXPECT_EQ(manager.BlockCount(), 0u);
  EXPECT_EQ(manager.AddFdrDataBlock(block.data(), 72), 0);
}

TEST(FdrManagerBootArgument, BitZeroOfArgumentNineteenKeepsBlocksOut) {
  // Argument 19 is the twentieth.
  std::vector<uint32_t> arguments(20, 0);
  arguments[19] = 1;
  // The rig takes the boot arguments when it is built, so this test makes its own ahead of the
  // manager and does not use the fixture.
  vrm::CNativeRig rig({.bootArgs = arguments});
  CFDRSysCfgManager manager("FDRSysCfgManager");
  const std::vector<uint8_t> block = Block({}, 72);
  vrm::CNativeRig::LogTake();
  // The call answers 0 as if the block had been stored. The host can't tell from the result that
  // it was dropped; the count and the log show it.
  EXPECT_EQ(manager.AddFdrDataBlock(block.data(), block.size()), 0);
  EXPECT_EQ(manager.BlockCount(), 0u);
  EXPECT_NE(vrm::CNativeRig::LogTake().find(
                "FDRSysCfgManager: AddFdrDataBlock: Bootarg (19) FDR disable set 0x1\n"),
            std::string::npos);
}

TEST_F(FdrManager, FindsAModuleByProjectOrBySensor) {
  CFDRSysCfgManager manager("FDRSysCfgManager");
  manager.DbgLevelSet(10);
  std::vector<uint8_t> block = Block(
      {{0x505, 0x39, 32, 100}, {0x403, 0x3C, 0, 140}, {0x614, 0x58, 0, 180}, {0x703, 0x58, 1, 400}},
      220);
  ASSERT_EQ(manager.AddFdrDataBlock(block.data(), block.size()), 0);
  vrm::CNativeRig::LogTake();
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  // Sensor 0xFFFF leaves the choice to project and variant. The result points into the caller's
  // own block, since the manager keeps no copy, so the block has to outlive both the manager's use
  // of it and the pointer.
  ASSERT_EQ(manager.GetCalData(0, 0xFFFF, 0x58, 0, &data, &size), 0);
  EXPECT_EQ(data, block.data() + 180);
  // The header gives no image length, so the size is what remains of the block after the offset:
  // 220 - 180 = 40.
  EXPECT_EQ(size, 40u);
  EXPECT_EQ(vrm::CNativeRig::LogTake(),
            "FDRSysCfgManager: GetCalData: Match 0x614 module 0x58:-\n");
  // A named sensor wins over the project, which here names no entry.
  ASSERT_EQ(manager.GetCalData(0, 0x403, 0x77, 5, &data), 0);
  EXPECT_EQ(data, block.data() + 140);
  vrm::CNativeRig::LogTake();
  // The fourth entry's image would start past the block: no match.
  EXPECT_EQ(manager.GetCalData(0, 0xFFFF, 0x58, 1, &data), -1);
  EXPECT_EQ(manager.GetCalData(0, 0xFFFF, 0x12, 0, &data), -1);
  // A search without a match fails silently; the messages are for a wrong block index or version.
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "");
  EXPECT_EQ(manager.GetCalData(1, 0xFFFF, 0x58, 0, &data), -1);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("GetCalData: No block 1, total 1"), std::string::npos);
  EXPECT_EQ(manager.GetCalData(0, 0xFFFF, 0x58, 0, nullptr), -1);

  // Changing the block after it was added takes effect at once, because the version is read again
  // at each lookup.
  block[0] = 2;
  EXPECT_EQ(manager.GetCalData(0, 0xFFFF, 0x58, 0, &data), -1);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("GetCalData: Version 0x2 not supported"),
            std::string::npos);
}

TEST_F(FdrManager, OnlyTheFirstTenEntriesOfABlockCount) {
  CFDRSysCfgManager manager("FDRSysCfgManager");
  std::vector<std::array<uint16_t, 4>> modules;
  for (uint16_t i = 0; i < 10; ++i) {
    // Images lie one byte apart, so the address found tells which entry matched: project 0x19 is
    // the tenth entry, at 80 + 9 = 89.
    modules.push_back({0x600, static_cast<uint16_t>(0x10 + i), 0, static_cast<uint16_t>(80 + i)});
  }
  std::vector<uint8_t> block = Block(modules, 100);
  block[1] = 200;  // the count claims more entries than the header holds
  ASSERT_EQ(manager.AddFdrDataBlock(block.data(), block.size()), 0);
  const uint8_t* data = nullptr;
  ASSERT_EQ(manager.GetCalData(0, 0xFFFF, 0x19, 0, &data), 0);
  EXPECT_EQ(data, block.data() + 89);
  // With a count of zero the rows are still in the tables but are no longer searched.
  block[1] = 0;
  EXPECT_EQ(manager.GetCalData(0, 0xFFFF, 0x10, 0, &data), -1);
}

TEST_F(FdrManager, DumpsShowEachBlockAndItsHeader) {
  CFDRSysCfgManager manager("FDRSysCfgManager");
  const std::vector<uint8_t> block = Block({{0x614, 0x39, 33, 72}}, 80);
  ASSERT_EQ(manager.AddFdrDataBlock(block.data(), block.size()), 0);
  const std::string info = vrm::CNativeRig::InfoOf(manager);
  EXPECT_NE(info.find("Number of blocks 1\n"), std::string::npos);
  EXPECT_NE(info.find(" Size 80\n"), std::string::npos);
  EXPECT_NE(info.find("    [0] [0] [1] [#]: Dump block at index #\n"), std::string::npos);

  vrm::CNativeRig::LogTake();
  manager.SpecialFn(0, 0, 1, 0);
  const std::string dump = vrm::CNativeRig::LogTake();
  // The dump starts with version 1 and count 1, then the sensor 0x614 with its low byte first, as
  // 14, 06.
  EXPECT_NE(dump.find("[80] = {\n 01, 01, 14, 06,"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Block 0 Header dump\nType 0: FDR\nVersion = 0x1\nNumOfModules = 1\n"
                      "Module[0]\n    sensorId         = 0x614\n"
                      "    camerProject     = 0x39\n    projectVersion   = 0x21(X)\n"
                      "    dataOffset       = 0x48\n"),
            std::string::npos)
      << dump;
  // An index without a block must be harmless. The log is read after the next call, and just that
  // call's message is looked for.
  manager.SpecialFn(0, 0, 1, 5);  // no block there
  manager.SpecialFn(7, 0, 0, 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Unsupported 7 0 0 0\n"), std::string::npos);
}

}  // namespace
}  // namespace irisk
