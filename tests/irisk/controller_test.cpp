// The command controller of the product image, as the host sees it before any stream is set up:
// its state machines, its controller-wide commands and the channel path's gates.

#include "irisk/abi/channel_commands.h"
#include "irisk/abi/command_ids.h"
#include "sim/devices/buses/i2c_register_chip.h"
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
  EXPECT_THAT(tree, HasSubstr("RPCDaemon"));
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

// The fixed answers keep their own length, whatever room the host gave beyond them; a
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
  // fails them, but for the buffer-recycle mode, which the channel controller keeps for the
  // stream; the camera selection and the I2C bypass need the stream's capture filter, which is
  // not made yet, and the information of a stream beyond the six fails.
  const Case cases[] = {
      {irisk::CISP_CMD_CH_START, 0, kNotAccepted},
      {irisk::CISP_CMD_CH_AE_START, 1, kNotAccepted},
      {irisk::CISP_CMD_CH_CROP_GET, 0, kFailed},
      {irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 2, kFailed},
      {irisk::CISP_CMD_CH_BUFFER_RECYCLE_MODE_SET, 0, kDone},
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
    // The power manager's registers that this one names are the host's to give: random ones
    // would be written as they stand.
    if (message.size() >= 6 && (message[4] | message[5] << 8) == irisk::CISP_CMD_ENRIK_CTRL_SET) {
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

// Every controller-wide command but the two that end the power is answered once, in any state;
// those that need an object this image lacks say so with status 1.
TEST_F(IriskController, EachControllerWideCommandIsAnsweredOnce) {
  const std::vector<uint8_t> zeros(1100);
  std::string statuses;
  for (const uint16_t id :
       {0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0006, 0x0007, 0x0008, 0x0009, 0x000A, 0x000B,
        0x000C, 0x000D, 0x000E, 0x000F, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0019,
        0x001A, 0x001B, 0x001D, 0x001E, 0x001F, 0x0020, 0x3200, 0x3201, 0x3202, 0x3203, 0x3400,
        0x3401, 0x3402, 0x3403, 0x4601, 0x4602, 0x4603, 0x4604, 0x4605}) {
    statuses += fmt::format("{:04x}:{} ", id, commands_.Send(id, zeros, 1108).status);
  }
  EXPECT_EQ(commands_.StrayAnswers(), 0u);
  // A START that names no stream sets nothing up and leaves the controller started, where RESET
  // is not taken and STOP does nothing. The motion link takes an acceleration, but refuses an
  // endpoint without rings, and a data rate that no ring can carry; the power-control service's
  // commands are absent here, and a multi-camera session of no streams is refused. The power
  // manager's registers of 0x001C are the host's to give, so an empty descriptor is not sent, nor
  // are the neural engine's rings of 0x300A and 0x300B (the link's own tests give them).
  EXPECT_EQ(statuses,
            "0000:0 0001:0 0002:2 0003:0 0004:0 0006:0 0007:0 0008:0 0009:0 000a:0 000b:0 "
            "000c:0 000d:0 000e:0 000f:0 0011:0 0012:0 0013:0 0014:0 0015:0 0016:0 0019:0 "
            "001a:0 001b:0 001d:0 001e:0 001f:0 0020:0 3200:0 3201:0 "
            "3202:0 3203:0 3400:1 3401:0 3402:0 3403:0 4601:0 4602:1 4603:1 4604:1 4605:1 ");
  EXPECT_THAT(host_.debug.Info("FSMMan"), HasSubstr("ISPFSM - state: 3 (started)"));
}

// A cadence of the host's shorter than the core can serve would leave it no time for anything
// else; it runs at the shortest one, and the image keeps answering with its timer ticking.
TEST_F(IriskController, ACoalescingCadenceTooShortToServeRunsAtTheShortest) {
  for (const auto& [asked, kept] : {std::pair{1u, 100u}, {99u, 100u}, {100u, 100u}, {700u, 700u}}) {
    SCOPED_TRACE(asked);
    EXPECT_EQ(
        commands_.Send(irisk::CISP_CMD_FRAME_COALESCE_FREQ_SET, irisk::sCIspCmdWord{.value = asked})
            .header.status,
        kDone);
    EXPECT_EQ(commands_.ConfigGet().header.status, kDone);
    EXPECT_THAT(host_.debug.Info("DovelChMan03"),
                HasSubstr(fmt::format("Doorbell cadence = {} us", kept)));
    // Idle, the timer costs the core a few per cent of its time.
    const uint64_t before = host_.board.core.instructions();
    chip_.RunFor(20 * kMillisecond);
    EXPECT_LT(host_.board.core.instructions() - before, 20 * kMillisecond / 20);
  }
}

TEST_F(IriskController, SpmiLengthsBeyondTheirFieldsFailWithoutATransfer) {
  for (const auto& [addressLength, dataLength] : {std::pair{3, 1}, {1, 5}, {2, 4}}) {
    irisk::sCIspCmdSpmi spmi{.bus = 0, .slave = 9, .address = 0x1234};
    spmi.addressLength = static_cast<uint8_t>(addressLength);
    spmi.dataLength = static_cast<uint8_t>(dataLength);
    const irisk::sCIspCmdSpmi answer = commands_.Send(irisk::CISP_CMD_SPMI_READ, spmi);
    EXPECT_EQ(answer.header.status, kDone);
    EXPECT_EQ(answer.result, 1u) << addressLength << " " << dataLength;
    EXPECT_EQ(answer.data, 0u);
  }
}

// The controller-wide commands whose fields later index a channel or one of their own tables
// refuse a value past the end with status 1, and the controller answers the next command as
// before: a statistics master past the six streams, a session of four groups or a zoom of seven
// entries, and a zoom entry for a stream that does not exist.
TEST_F(IriskController, StreamsAndCountsPastTheirTablesAreRefused) {
  irisk::sCIspCmdStart start{};
  start.word = 0x3 << 4 | 1;  // streams 0 and 1, so that the sessions' controller exists
  ASSERT_EQ(commands_.Send(irisk::CISP_CMD_START, start).header.status, kDone);
  irisk::sCIspCmdStatsMaster master{.stream = 6, .mode = 1};
  EXPECT_EQ(commands_.Send(irisk::CISP_CMD_STATS_MASTER_SET, master).header.status, kFailed);
  master.stream = 0xFFFFFFFF;
  EXPECT_EQ(commands_.Send(irisk::CISP_CMD_STATS_MASTER_SET, master).header.status, kFailed);

  irisk::sCIspCmdMultiCamSessionCreate session{.streams = 1, .streamMask = 1, .groups = 4};
  EXPECT_EQ(commands_.Send(irisk::CISP_CMD_MULTICAM_SESSION_CREATE, session).header.status,
            kFailed);

  irisk::sCIspCmdMultiCamZoom zoom{};
  zoom.entries = 7;
  EXPECT_EQ(commands_.Send(irisk::CISP_CMD_MULTICAM_ZOOM, zoom).header.status, kFailed);
  zoom.entries = 2;
  zoom.entry[1].stream = 6;
  EXPECT_EQ(commands_.Send(irisk::CISP_CMD_MULTICAM_ZOOM, zoom).header.status, kFailed);

  master.stream = 1;
  EXPECT_EQ(commands_.Send(irisk::CISP_CMD_STATS_MASTER_SET, master).header.status, kDone);
  EXPECT_EQ(commands_.ConfigGet().header.status, kDone);
}

TEST_F(IriskController, SuspendAnswersFirstAndResumesWhereItLeftOff) {
  const uint32_t suspend =
      commands_.Post(std::vector<uint8_t>{0, 0, 0, 0, irisk::CISP_CMD_SUSPEND, 0, 0, 0}, 8);
  EXPECT_EQ(commands_.Await(suspend).status, kDone);
  host_.PowerDown();
  EXPECT_EQ(host_.board.mailbox.Scratch(6), 0x5A040500u);
  host_.Resume();
  EXPECT_EQ(host_.board.mailbox.Scratch(6), 0x5A060800u);
  EXPECT_TRUE(HasLogged("free heap size="));
  EXPECT_EQ(commands_.ConfigGet().header.status, kDone);
  EXPECT_THAT(host_.debug.Info("FSMMan"), HasSubstr("ISPFSM - state: 1 (ready)"));
}

// Both banks outlive a suspend: the configurator reads them into its two saved images before the
// power goes, and writes those back on resume. A register and a table of a block that always has
// power (not one that the statistics driver's resume sets to its defaults), and of one in the
// gated domain.
TEST_F(IriskController, TheRegisterBanksComeBackAfterASuspend) {
  constexpr uint32_t kFrontEnd = 0x20050, kRaw = 0x44004;  // sections 18 and 27
  constexpr uint32_t kCurve = 4, kThresholds = 65;         // one copy of 256; four of 33
  std::array<RegisterBank, 2>& banks = host_.board.isp.banks;
  const auto fill = [&](unsigned bank, uint32_t table, uint32_t copy) {
    std::vector<uint32_t> words(banks[bank].Table(table, copy).size());
    for (uint32_t k = 0; k < words.size(); ++k) {
      words[k] = bank << 24 | copy << 16 | (k * 37 + table);
    }
    return words;
  };
  const auto table = [&](unsigned bank, uint32_t table, uint32_t copy) {
    const std::span<uint32_t> words = banks[bank].Table(table, copy);
    return std::vector<uint32_t>(words.begin(), words.end());
  };
  for (unsigned bank = 0; bank < 2; ++bank) {
    banks[bank].Write(kFrontEnd, 4, 0x1234 + bank);
    banks[bank].Write(kRaw, 4, 0x5678 + bank);
    std::ranges::copy(fill(bank, kCurve, 1), banks[bank].Table(kCurve, 1).begin());
    for (uint32_t copy = 1; copy <= 4; ++copy) {
      std::ranges::copy(fill(bank, kThresholds, copy),
                        banks[bank].Table(kThresholds, copy).begin());
    }
  }

  const uint32_t suspend =
      commands_.Post(std::vector<uint8_t>{0, 0, 0, 0, irisk::CISP_CMD_SUSPEND, 0, 0, 0}, 8);
  EXPECT_EQ(commands_.Await(suspend).status, kDone);
  host_.PowerDown();
  ASSERT_EQ(banks[1].Peek(kFrontEnd), 0u) << "the power went, and the bank with it";
  host_.Resume();

  for (unsigned bank = 0; bank < 2; ++bank) {
    EXPECT_EQ(banks[bank].Peek(kFrontEnd), 0x1234 + bank) << bank;
    EXPECT_EQ(banks[bank].Peek(kRaw), 0x5678 + bank) << bank;
    EXPECT_EQ(table(bank, kCurve, 1), fill(bank, kCurve, 1)) << bank;
    for (uint32_t copy = 1; copy <= 4; ++copy) {
      EXPECT_EQ(table(bank, kThresholds, copy), fill(bank, kThresholds, copy)) << bank << copy;
    }
  }
}

// The front-end statistics driver's resume function runs after the banks come back: its
// secondary area holds its default again, whatever was there before the suspend.
TEST_F(IriskController, AResumeReloadsTheStatisticsDefaults) {
  constexpr uint32_t kSecondary = 0x90278;  // the first pipe's secondary area, its one default
  std::array<RegisterBank, 2>& banks = host_.board.isp.banks;
  banks[0].Write(kSecondary, 4, 0x1234);
  const uint32_t suspend =
      commands_.Post(std::vector<uint8_t>{0, 0, 0, 0, irisk::CISP_CMD_SUSPEND, 0, 0, 0}, 8);
  EXPECT_EQ(commands_.Await(suspend).status, kDone);
  host_.PowerDown();
  host_.Resume();
  EXPECT_EQ(banks[0].Peek(kSecondary), 0x30402u);
}

// The progress codes of a suspend and its resume reach general-purpose register 6 in their order.
// The configurator writes codes of its own there while it reloads the registers; those are left
// out here.
TEST_F(IriskController, ASuspendReportsEachStepInOrder) {
  const std::vector<uint32_t> steps = {0x5A040100, 0x5A040200, 0x5A040300, 0x5A040400, 0x5A040500,
                                       0x5A060000, 0x5A060100, 0x5A060500, 0x5A0602FF, 0x5A0603FF,
                                       0x5A060400, 0x5A060600, 0x5A060700, 0x5A060800};
  std::vector<uint32_t> codes;
  RegisterFile& scratch = host_.board.mailbox.scratch_registers;
  scratch.OnWrite(mailbox_block::kScratch[6], [&](uint64_t value) {
    if (std::ranges::find(steps, value) != steps.end()) {
      codes.push_back(static_cast<uint32_t>(value));
    }
    scratch.Set(mailbox_block::kScratch[6], static_cast<uint32_t>(value));
  });
  const uint32_t suspend =
      commands_.Post(std::vector<uint8_t>{0, 0, 0, 0, irisk::CISP_CMD_SUSPEND, 0, 0, 0}, 8);
  EXPECT_EQ(commands_.Await(suspend).status, kDone);
  host_.PowerDown();
  host_.Resume();
  EXPECT_EQ(codes, steps);
  EXPECT_EQ(commands_.ConfigGet().header.status, kDone);
  EXPECT_EQ(commands_.StrayAnswers(), 0u);
}

// On a board with a camera PMU, SPMI writes and reads reach the chip through the controller-wide
// commands, before a suspend and after its resume; a read gives the first byte in bits 31-24.
TEST_F(IriskImage, SpmiReachesThePmuBeforeAndAfterASuspend) {
  constexpr uint16_t kVoltage18 = 0x6100;  // output 18's voltage code
  host_.Boot({.platform_id = 172});
  IriskCommands& commands = host_.commands;
  const auto transfer = [&](uint16_t id, uint8_t value) {
    irisk::sCIspCmdSpmi spmi{.bus = 0, .slave = 9, .address = kVoltage18};
    spmi.addressLength = 2;
    spmi.dataLength = 1;
    spmi.data = value;
    const irisk::sCIspCmdSpmi answer = commands.Send(id, spmi);
    EXPECT_EQ(answer.header.status, kDone);
    EXPECT_EQ(answer.result, 0u);
    return answer.data;
  };
  // Lengths beyond their fields fail with result 1 and leave the chip as it was.
  for (const auto& [addressLength, dataLength] : {std::pair{3, 1}, {2, 5}}) {
    irisk::sCIspCmdSpmi spmi{.bus = 0, .slave = 9, .address = kVoltage18, .data = 0x77777777};
    spmi.addressLength = static_cast<uint8_t>(addressLength);
    spmi.dataLength = static_cast<uint8_t>(dataLength);
    EXPECT_EQ(commands.Send(irisk::CISP_CMD_SPMI_WRITE, spmi).result, 1u);
  }
  EXPECT_EQ(host_.board.pmus[0]->ReadRegister(kVoltage18), 0);
  for (const uint8_t code : {0x2A, 0x15}) {
    transfer(irisk::CISP_CMD_SPMI_WRITE, code);
    EXPECT_EQ(host_.board.pmus[0]->ReadRegister(kVoltage18), code);
    EXPECT_EQ(transfer(irisk::CISP_CMD_SPMI_READ, 0), uint32_t{code} << 24);
    const uint32_t suspend =
        commands.Post(std::vector<uint8_t>{0, 0, 0, 0, irisk::CISP_CMD_SUSPEND, 0, 0, 0}, 8);
    EXPECT_EQ(commands.Await(suspend).status, kDone);
    host_.PowerDown();
    host_.Resume();
  }
  EXPECT_EQ(commands.ConfigGet().header.status, kDone);
  EXPECT_EQ(commands.StrayAnswers(), 0u);
}

// After a suspend and its resume, commands, the ISP's own I2C masters and the tunables work: a
// memory on bus 0 reads back through the channel path, and the tunables are laid over their
// registers again.
TEST_F(IriskController, CommandsI2cAndTunablesWorkAfterAResume) {
  I2cRegisterChip memory{2, 0x100};
  host_.board.smb[0].Attach(0x50, memory);
  const auto read = [&](uint32_t reg) {
    irisk::sCIspCmdChI2C record{.header = {.channel = 0},
                                .address = 0x50,
                                .subAddress = reg,
                                .subAddressLength = 2,
                                .dataLength = 2};
    record.header.header.id = irisk::CISP_CMD_CH_I2C_READ;
    return host_.channels.Command(record);
  };
  memory.registers[0x20] = 0x5A;
  memory.registers[0x21] = 0xA5;
  const irisk::sCIspCmdChI2C before = read(0x20);
  EXPECT_EQ(before.header.header.status, kDone);
  EXPECT_EQ(before.data, 0x5AA50000u);

  // The tunables of the ISP's I2C masters and of its CPU's DPE: their bits cleared before the
  // suspend, set again after the resume, and the registers' other bits left alone.
  constexpr base::Register32 kSmbTuned{0x38}, kDpeTuned{0x8004};  // the third DPE block
  constexpr uint32_t kSmbMask = 0x3A0, kDpeMask = 0x1FF1FF01, kDpeValue = 0x800A01;
  for (SmbMaster& smb : host_.board.smb) {
    smb.Set(kSmbTuned, 0);
  }
  host_.board.cpu_dpe.Set(kDpeTuned, 0);
  const uint32_t suspend =
      commands_.Post(std::vector<uint8_t>{0, 0, 0, 0, irisk::CISP_CMD_SUSPEND, 0, 0, 0}, 8);
  EXPECT_EQ(commands_.Await(suspend).status, kDone);
  host_.PowerDown();
  host_.Resume();
  for (SmbMaster& smb : host_.board.smb) {
    EXPECT_EQ(smb.Get(kSmbTuned) & kSmbMask, kSmbMask);
  }
  EXPECT_EQ(host_.board.cpu_dpe.Get(kDpeTuned) & kDpeMask, kDpeValue);

  memory.registers[0x21] = 0x3C;
  const irisk::sCIspCmdChI2C again = read(0x20);
  EXPECT_EQ(again.header.header.status, kDone);
  EXPECT_EQ(again.data, 0x5A3C0000u);
  EXPECT_EQ(commands_.ConfigGet().header.status, kDone);
  EXPECT_EQ(commands_.StrayAnswers(), 0u);
}

// A power-down is never answered: the host sees the core park instead.
TEST_F(IriskController, APowerDownParksWithoutAnAnswer) {
  commands_.Post(std::vector<uint8_t>{0, 0, 0, 0, irisk::CISP_CMD_POWER_DOWN, 0, 0, 0}, 8);
  channels_.AwaitParked();
  EXPECT_TRUE(HasLogged("[ISP] CMD = 0x10 [CISP_CMD_POWER_DOWN]"));
  EXPECT_EQ(commands_.StrayAnswers(), 0u);
}

// A ring full of commands that name no stream is answered whole, and a ninth is taken after.
TEST_F(IriskController, AFullRingOfCommandsWithoutATargetIsAnsweredAndANinthTaken) {
  std::vector<uint8_t> message(16);
  message[4] = irisk::CISP_CMD_CH_CROP_GET & 0xFF;
  message[5] = irisk::CISP_CMD_CH_CROP_GET >> 8;
  message[8] = 7;  // stream 7 of 6
  std::vector<uint32_t> posted;
  for (int k = 0; k < 9; ++k) {
    posted.push_back(commands_.Post(message, 16));
  }
  for (const uint32_t address : posted) {
    EXPECT_EQ(commands_.Await(address).status, kFailed);
  }
  EXPECT_EQ(commands_.StrayAnswers(), 0u);
}

TEST(IriskControllerCost, AConfigurationQueryStaysWithinItsBudget) {
  Chip chip;
  EXPECT_LE(MedianConfigGetCost(chip, 21), 5000u);
}

}  // namespace
}  // namespace sim
