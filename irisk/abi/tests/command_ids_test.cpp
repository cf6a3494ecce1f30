#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "irisk/abi/command_names.h"
#include "irisk/abi/commands.h"

namespace irisk {
namespace {

TEST(CIspCmdIDs, ListHoldsEveryIdOnceUnderOneName) {
  std::set<uint32_t> ids;
  std::set<std::string> names;
  for (const sCIspCmdName& entry : kCIspCmdNames) {
    EXPECT_TRUE(ids.insert(entry.id).second) << entry.name;
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    EXPECT_EQ(std::string(entry.name).rfind("CISP_CMD_", 0), 0u) << entry.name;
  }
  EXPECT_EQ(ids.size(), 861u);
  EXPECT_EQ(names.size(), 861u);
}

// The build checks this too; here a wrong count names its group.
TEST(CIspCmdIDs, EachGroupHoldsTheCountOfItsTopic) {
  std::map<uint8_t, size_t> counted;
  for (const sCIspCmdName& entry : kCIspCmdNames) {
    ++counted[CIspCmdGroup(entry.id)];
  }
  EXPECT_EQ(std::size(kCIspCmdGroups), 42u);
  for (const sCIspCmdGroup& group : kCIspCmdGroups) {
    EXPECT_EQ(counted[group.group], group.count) << "group " << std::hex << int{group.group};
  }
  EXPECT_EQ(counted.size(), std::size(kCIspCmdGroups));
}

TEST(CIspCmdIDs, NamesAnIdOrNothing) {
  const struct {
    uint64_t id;
    const char* name;
  } cases[] = {
      {0x0000, "CISP_CMD_START"},
      {0x0021, "CISP_CMD_SUSPEND"},
      {0x0100, "CISP_CMD_CH_START"},
      {0x0163, "CISP_CMD_CH_REPLAY_SIFDMA_ENABLE"},
      {0x0165, "CISP_CMD_CH_MODULE_SERIAL_NUMBER_RELOAD"},
      {0x0E05, "CISP_CMD_CH_SIGNPOST_NOTIFICATION_GROUP"},
      {0x7000, "CISP_CMD_BACK_CHANNEL_RPC"},
      {0xC601, "CISP_CMD_ORVAK_CH_RAW_PDP_ENABLE"},
      {0x0022, nullptr},   // past the controller-wide group
      {0x0164, nullptr},   // a gap inside a group
      {0xFFFF, nullptr},   // past the last
      {0x10000, nullptr},  // wider than an id; its low half is CISP_CMD_START
  };
  for (const auto& c : cases) {
    const char* name = GetString_eCIspCmdID(c.id);
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr) << std::hex << c.id;
    } else {
      ASSERT_NE(name, nullptr) << std::hex << c.id;
      EXPECT_STREQ(name, c.name);
    }
  }
}

TEST(CIspCmdIDs, EnumeratorsCarryTheWireValues) {
  static_assert(CISP_CMD_CH_I2C_READ == 0x010B);
  static_assert(CISP_CMD_MCACHE_REQUEST == 0x0E06);
  static_assert(CISP_CMD_MULTICAM_SESSION_CREATE == 0x3400);
  static_assert(CISP_CMD_ORVAK_CH_DPC_STOP == 0xC50E);
  EXPECT_STREQ(GetString_eCIspCmdID(CISP_CMD_CH_AE_MODE_SET), "CISP_CMD_CH_AE_MODE_SET");
}

TEST(CIspCmdChannelWord, SplitsIntoChannelMaskAndGroupFlag) {
  constexpr uint32_t word = 0x8000'0000 | 0x0005 << 16 | 2;
  EXPECT_EQ(ChannelIndex(word), 2u);
  EXPECT_EQ(ChannelMask(word), 5u);
  EXPECT_TRUE(IsGroupCommand(word));
  EXPECT_EQ(ChannelMask(0x7FFF'0000), 0x7FFFu);
  EXPECT_FALSE(IsGroupCommand(0x7FFF'FFFF));
}

}  // namespace
}  // namespace irisk
