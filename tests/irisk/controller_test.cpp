// The command controller of the product image, as the host sees it before any channel controller
// exists: its state machines, its controller-wide commands and the channel path's gates.

#include "irisk/abi/command_ids.h"
#include "sim/host/irisk/command_cost.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

using irisk::eCIspCmdID;
using testing::HasSubstr;

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint16_t kFailed = irisk::kCIspCmdStatusFailed;
constexpr uint16_t kNotAccepted = irisk::kCIspCmdStatusNotAccepted;

class IriskController : public IriskImage {
 protected:
  IriskController() { host_.Boot(); }

  IriskCommands& commands_ = host_.commands;
};

TEST_F(IriskController, PowersOnIntoReadyWithEveryStreamIdle) {
  EXPECT_TRUE(HasLogged("[ISP] CTRL READY"));
  const std::string machines = host_.debug.Info("FSMMan");
  EXPECT_THAT(machines, HasSubstr("ISPFSM - state: 1 (ready)"));
  const std::string tree = host_.debug.ObjectReport(
      vrm::eDebugRequest::kObjectTree,
      host_.debug.Call<vrm::sDebugWellKnownObject>(vrm::eDebugRequest::kRoot).object.handle);
  for (int stream = 0; stream < 6; ++stream) {
    EXPECT_THAT(machines, HasSubstr(fmt::format("ISPFSMCh{:02} - state: 0 (idle)", stream)));
    EXPECT_THAT(tree, HasSubstr(fmt::format("ISPNotifCh{:02}", stream)));
    EXPECT_THAT(tree, HasSubstr(fmt::format("ISPParallelTask{:02}", stream)));
  }
  EXPECT_THAT(tree, HasSubstr("ISPPoolMan"));
  EXPECT_THAT(host_.debug.Report(vrm::eDebugRequest::kTaskList), HasSubstr("|  56 |"));
}

TEST_F(IriskController, AnswersTheConfigurationBuildAndPrintQueries) {
  const irisk::sCIspCmdConfigGet config = commands_.ConfigGet();
  EXPECT_EQ(config.header.status, kDone);
  EXPECT_EQ(config.streams, 6u);
  EXPECT_EQ(config.reserved8, 8u);
  EXPECT_EQ(config.reserved0, 0u);
  EXPECT_EQ(config.reserved1, 1u);

  const irisk::sCIspCmdBuildInfo build = commands_.BuildInfo();
  EXPECT_EQ(build.header.status, kDone);
  EXPECT_STREQ(build.name, "Dovel");
  EXPECT_THAT(build.toolChainName, HasSubstr("gcc"));
  EXPECT_STRNE(build.linkTime, "");

  EXPECT_EQ(commands_.PrintEnable(true).value, 0u);
  EXPECT_EQ(commands_.PrintEnable(true).value, 1u);
  EXPECT_TRUE(HasLogged("[ISP] CMD = 0x04 [CISP_CMD_PRINT_ENABLE]"));
  EXPECT_EQ(commands_.PrintEnable(false).value, 1u);
  EXPECT_EQ(commands_.StrayAnswers(), 0u);
}

// The fixed answers are as long as the Part says, whatever room the host gave beyond them; a
// command whose answer would pass both the message and the room is refused and left as it came.
TEST_F(IriskController, FixedAnswersKeepToTheirLengthAndTheHostsMemory) {
  const IriskCommands::Answer config = commands_.Send(irisk::CISP_CMD_CONFIG_GET, {}, 64);
  EXPECT_EQ(config.status, kDone);
  EXPECT_EQ(config.bytes.size(), 28u);

  const IriskCommands::Answer tight = commands_.Send(irisk::CISP_CMD_BUILDINFO, {}, 100);
  EXPECT_EQ(tight.status, kFailed);
  EXPECT_EQ(tight.bytes.size(), 100u);
  EXPECT_TRUE(std::all_of(tight.bytes.begin() + 8, tight.bytes.end(),
                          [](uint8_t byte) { return byte == 0; }));
}

TEST_F(IriskController, BeforeStartTheChannelPathAnswersByItsGates) {
  struct Case {
    uint16_t id;
    uint32_t channel;
    uint16_t status;
  };
  // 0x0100 is not taken before CISP_CMD_START; the whitelisted ones reach an idle stream, which
  // fails them; the set-up class and the I2C bypass need the channel controller, which this image
  // does not have, so they fail rather than claim success.
  const Case cases[] = {
      {irisk::CISP_CMD_CH_START, 0, kNotAccepted},
      {irisk::CISP_CMD_CH_AE_START, 1, kNotAccepted},
      {irisk::CISP_CMD_CH_CROP_GET, 0, kFailed},
      {irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 2, kFailed},
      {irisk::CISP_CMD_CH_BUFFER_RECYCLE_MODE_SET, 0, kFailed},
      {irisk::CISP_CMD_CH_I2C_READ, 8, kFailed},
      {irisk::CISP_CMD_CH_INFO_GET, 6, kFailed},
      {0x7FFF, 0, kNotAccepted},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> payload(16);
    EXPECT_EQ(commands_.SendChannel(c.id, c.channel, payload, 64).status, c.status)
        << std::hex << c.id << " on " << c.channel;
  }
  EXPECT_EQ(commands_.StrayAnswers(), 0u);
  EXPECT_THAT(host_.debug.Info("FSMMan"), HasSubstr("ISPFSMCh00 - state: 0 (idle)"));
}

TEST_F(IriskController, LogShowsTheLastCommandsNewestFirst) {
  commands_.ConfigGet();
  commands_.SendChannel(irisk::CISP_CMD_CH_CROP_GET, 3, std::vector<uint8_t>(8));
  const std::string info = host_.debug.Info("ISP");
  EXPECT_THAT(info, HasSubstr("  Streams = 6"));
  EXPECT_THAT(info, HasSubstr("[00000001] -> [CH 3] 0x000800 [CISP_CMD_CH_CROP_GET]"));
  EXPECT_THAT(info, HasSubstr("[00000000] ->        0x000003 [CISP_CMD_CONFIG_GET]"));
  EXPECT_LT(info.find("CISP_CMD_CH_CROP_GET"), info.find("CISP_CMD_CONFIG_GET"));
}

// Every message is answered once, even one too short to hold its head or its channel word, and
// the ring of eight is never left full.
TEST_F(IriskController, EveryMessageGetsOneAnswer) {
  std::vector<uint32_t> posted;
  for (int k = 0; k < 40; ++k) {
    std::vector<uint8_t> message = RandomBytes(4 + random_.Next() % 60);
    if (message.size() >= 6 && k % 2 == 0) {
      message[5] = 0;  // ids below 0x100: the controller-wide ones and their neighbours
    }
    if (message.size() >= 6 && (message[4] | message[5] << 8) == irisk::CISP_CMD_POWER_DOWN) {
      message[4] = 0x03;
    }
    if (message.size() >= 6 && (message[4] | message[5] << 8) == irisk::CISP_CMD_SUSPEND) {
      message[4] = 0x03;
    }
    posted.push_back(commands_.Post(message, static_cast<uint32_t>(message.size())));
    if (posted.size() == 8) {
      for (uint32_t address : posted) {
        commands_.Await(address);
      }
      posted.clear();
    }
  }
  for (uint32_t address : posted) {
    commands_.Await(address);
  }
  EXPECT_EQ(commands_.StrayAnswers(), 0u);
  EXPECT_EQ(commands_.ConfigGet().header.status, kDone);
}

TEST(IriskControllerCost, AConfigurationQueryStaysWithinItsBudget) {
  Chip chip;
  EXPECT_LE(MedianConfigGetCost(chip, 21), 5000u);
}

}  // namespace
}  // namespace sim
