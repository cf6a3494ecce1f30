#include <gtest/gtest.h>

#include "irisk/drivers/board/CAllocatorLinear.h"
#include "irisk/drivers/board/CSystemConfigurator.h"

namespace irisk {
namespace {

TEST(CheckValue, FoldsWholeWordsOfTheShorterLength) {
  const uint32_t words[] = {0x12345678, 0x0000FFFF};
  EXPECT_EQ(CRC16Truncated(words, 8, 512), 0xBBB3);  // 0x1234A987 folded
  EXPECT_EQ(CRC16Truncated(words, 7, 512), 0x444C);  // the first word only
  EXPECT_EQ(CRC16Truncated(words, 512, 4), 0x444C);  // the limit cuts as the size does
  EXPECT_EQ(CRC16Truncated(words, 3, 512), 0);
}

TEST(ChannelGroups, AChannelIsItsOwnMasterUnlessItsGroupNamesOne) {
  sVirtualChannel channels[6] = {};
  for (int32_t i = 0; i < 6; ++i) {
    channels[i].VC = static_cast<uint32_t>(i);
    channels[i].MultiC = -1;
  }
  channels[2].MultiC = channels[3].MultiC = 0;
  sMultiChannel groups[1] = {{.master = -1, .master3A = -1, .memberCount = 2, .member = {2, 3}}};
  CSystemConfigurator::vcList = channels;
  CSystemConfigurator::totVCs = 6;
  CSystemConfigurator::multiChannelList = groups;
  CSystemConfigurator::totMultiChannels = 1;

  EXPECT_EQ(CSystemConfigurator::MasterChannelGet(3), 3);
  CSystemConfigurator::MasterChannelSet(2, 2);
  CSystemConfigurator::Master3AChannelSet(3, 3);
  EXPECT_EQ(CSystemConfigurator::MasterChannelGet(3), 2);
  EXPECT_EQ(CSystemConfigurator::Master3AChannelGet(2), 3);
  CSystemConfigurator::MasterChannelSet(5, 1);  // in no group: nothing to set
  EXPECT_EQ(CSystemConfigurator::MasterChannelGet(5), 5);
  EXPECT_EQ(CSystemConfigurator::MasterChannelGet(9), 9);  // beyond the table

  CSystemConfigurator::vcList = nullptr;
  CSystemConfigurator::totVCs = 0;
  CSystemConfigurator::multiChannelList = nullptr;
  CSystemConfigurator::totMultiChannels = 0;
}

}  // namespace
}  // namespace irisk
