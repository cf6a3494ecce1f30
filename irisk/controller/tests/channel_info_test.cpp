#include "irisk/controller/channel_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#include "base/bytes.h"

namespace irisk {
namespace {

// The controller allocates both records zero-filled, as plain memory.
static_assert(std::is_trivially_copyable_v<sDSCChannelInfo>);
static_assert(std::is_trivially_copyable_v<sDSCChannelInfoSule>);

TEST(ChannelInfo, KeepsTheHostsZoomCommandsAsTheyArrived) {
  // CISP_CMD_CH_ZOOM_FACTOR_SET: channel word at +8 (bit 31 the switch-over mode), factor at +12.
  uint8_t message[16] = {};
  base::StoreUnaligned<uint32_t>(message + 8, 0x80000001);
  base::StoreUnaligned<uint16_t>(message + 12, 2048);

  sDSCChannelInfo info;
  std::memset(&info, 0, sizeof info);
  std::memcpy(&info.zoomCommands[3], message, sizeof message);

  EXPECT_EQ(info.zoomCommands[3].header.channel, 0x80000001u);
  EXPECT_EQ(info.zoomCommands[3].factor, 2048);
  EXPECT_EQ(info.zoomCommands[2].factor, 0);
}

TEST(ChannelInfo, TablesHoldWhatTheirIndicesReach) {
  sDSCChannelInfo info;
  // The host's indices are checked against these counts before they reach the tables.
  EXPECT_EQ(std::size(info.isoTable), kIsoTableEntries);
  EXPECT_EQ(std::size(info.aeTable), kAeTableEntries);
  EXPECT_EQ(std::size(info.bPoolInUse), kPoolKinds);
  EXPECT_EQ(std::size(info.outputs), kOutputCount);
  EXPECT_EQ(std::size(info.setfileWordA), kMaxChannels);
  EXPECT_EQ(std::size(info.afWindows), 16u);
  EXPECT_EQ(sizeof info.aeIntegrationTable, 212u);  // the whole message of table type 4
  EXPECT_EQ(sizeof info.pdafSensorInfo, 40u);
}

TEST(ChannelInfoSule, FillsItsAllocationOf320Bytes) {
  EXPECT_EQ(sizeof(sDSCChannelInfoSule), 320u);
  sDSCChannelInfoSule sule;
  EXPECT_EQ(sizeof sule.cscConfig, 60u);
  EXPECT_EQ(sizeof sule.csc2Config, 42u);
  EXPECT_EQ(sizeof sule.colorHistConfig, 60u);
  EXPECT_EQ(std::size(sule.statWindow), 4u);
}

}  // namespace
}  // namespace irisk
