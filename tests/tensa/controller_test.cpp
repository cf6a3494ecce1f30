// The controller as the host sees it: start-up, its state machine and the commands it serves by
// itself.

#include <gmock/gmock.h>

#include "tests/tensa/tensa_test.h"

namespace sim {
namespace {

using namespace tensa;

TEST(TensaController, BootsAndPrintsItsHeaps) {
  TensaRig rig;
  EXPECT_TRUE(rig.HasLogged("Initial Heap: Total size: "));
  EXPECT_TRUE(rig.HasLogged("Current Extra Heap: Total size: "));
  // The line break in the pattern below ties the match to the end of a row, so a longer task name
  // that merely begins the same way does not pass.
  const std::string tasks = rig.host.debug.Report(vrm::eDebugRequest::kTaskList);
  EXPECT_THAT(tasks, testing::HasSubstr("| TENSA\n"));
  rig.host.CheckStacks();
}

// Sends one sequence to a single machine, so each expected status depends on the steps before it
// and the order of the table matters. RESET is accepted until the first START and refused from
// then on, even after a STOP.
TEST(TensaController, MainMachineAcceptsStartTwiceAndRefusesResetOnceStarted) {
  TensaRig rig;
  struct Step {
    eCPemvoCmd command;
    uint16_t status;
  };
  const Step kSteps[] = {
      {RESET, kStatusDone},        {STOP, kStatusDone},         {START, kStatusDone},
      {START, kStatusDone},        {RESET, kStatusNotAccepted}, {STOP, kStatusDone},
      {RESET, kStatusNotAccepted},  // stop leaves the machine started
  };
  for (const Step& step : kSteps) {
    EXPECT_EQ(rig.Status(step.command), step.status) << std::hex << step.command;
  }
}

TEST(TensaController, ConfigurationAndFixedReplies) {
  TensaRig rig;
  // Each query sends its whole record, not a bare header, since the reply comes back in the same
  // record and CONFIG_GET is refused at any other size.
  const auto config = rig.host.Command(CONFIG_GET, sCPemvoCmdConfigGet{});
  EXPECT_EQ(config.timestampFrequencyHz, 24'000'000u);
  EXPECT_EQ(config.streams, 3u);

  const auto build = rig.host.Command(BUILDINFO, sCPemvoCmdBuildInfo{});
  EXPECT_STREQ(build.environmentName, "pirl");
  EXPECT_STRNE(build.toolChainName, "");

  const auto cache = rig.host.Command(MCACHE_SIZE_GET, sCPemvoCmdMcacheSize{});
  // 0x300000 bytes are 3 MiB.
  EXPECT_EQ(cache.size, 0x300000u);

  const auto limits = rig.host.Command(RESOURCE_INFO_GET, sCPemvoCmdResourceInfo{});
  EXPECT_EQ(limits.maxPrograms, 240u);
  // The overall limit is not a multiple of the per-program one: three programs with 128 processes
  // each make 384, and a fourth would reach 512, above 496.
  EXPECT_EQ(limits.maxProcesses, 496u);
  EXPECT_EQ(limits.maxProcessesPerProgram, 128u);
}

// Each reply carries the setting from before its own command, so it takes a second command to see
// what the first one stored. The 7 reads back as 1: the setting is kept as on or off, not as the
// number sent.
TEST(TensaController, PrintEnableAnswersThePreviousSetting) {
  TensaRig rig;
  sCPemvoCmdPrintEnable on{};
  on.enable = 7;
  EXPECT_EQ(rig.host.Command(PRINT_ENABLE, on).enable, 0u);
  // The default record holds zero, so this command also turns printing off again.
  EXPECT_EQ(rig.host.Command(PRINT_ENABLE, sCPemvoCmdPrintEnable{}).enable, 1u);
  EXPECT_TRUE(rig.HasLogged("CMD = 0x04 [CPEMVO_CMD_PRINT_ENABLE] 0"));
}

// A done status therefore does not prove that the firmware knows an id; compare the commands
// without a service, which are refused.
TEST(TensaController, UnknownAndHostBoundIdsAreAcknowledged) {
  TensaRig rig;
  for (const auto id : {eCPemvoCmd{0x55}, PING, PROGRAM_EVENT, BACK_CHANNEL_RPC}) {
    EXPECT_EQ(rig.Status(id), kStatusDone) << std::hex << id;
  }
}

TEST(TensaController, ASizedCommandOfAnotherSizeIsRefused) {
  TensaRig rig;
  // CONFIG_GET must be 16 bytes long: a bare header is refused, and nothing is written.
  EXPECT_EQ(rig.Status(CONFIG_GET), kStatusFailed);
  // The failed assertion logs its condition and refuses the command but does not stop the
  // firmware, which still answers the next one.
  EXPECT_TRUE(rig.HasLogged("ASSERT: insize == sizeof(struct sCPemvoCmdConfigGet)"));
  EXPECT_EQ(rig.Status(SECURE_MODE_START), kStatusFailed);
}

// With no room for a header there is nowhere to write a status, so the refusal shows only in the
// answer's slot. The test posts that slot by hand in order to choose the length.
TEST(TensaController, AMessageTooShortForItsHeaderComesBackUntouched) {
  TensaRig rig;
  // Each in a page of its own, which the firmware has not wired before.
  for (const uint32_t bytes : {0u, 3u, 7u}) {
    const uint32_t address =
        static_cast<uint32_t>(rig.chip.host_allocator().Allocate(16 * 1024, 16 * 1024));
    // The fill pattern makes any write visible: all 16 bytes must still be 0xa5 after the answer.
    rig.chip.host_memory().Fill(address, 16, 0xa5);
    rig.host.channels.Post("IO", {address, bytes, bytes});
    const Slot answer = rig.host.channels.Await("IO", address);
    EXPECT_EQ(answer.argument1, 0u) << bytes;
    const std::span<uint8_t> memory = rig.chip.host_memory().Bytes(address, 16);
    EXPECT_EQ(std::count(memory.begin(), memory.end(), 0xa5), 16) << bytes;
  }
  // An ordinary command afterwards shows that the short messages did not block the channel.
  EXPECT_EQ(rig.Status(PING), kStatusDone);
}

TEST(TensaController, BuildInfoWithoutRoomForItsReplyIsRefusedAndWritesNothingBeyond) {
  TensaRig rig;
  constexpr uint32_t kRoom = 60;
  const uint32_t address =
      static_cast<uint32_t>(rig.chip.host_allocator().Allocate(sizeof(sCPemvoCmdBuildInfo)));
  rig.chip.host_memory().Fill(address, sizeof(sCPemvoCmdBuildInfo), 0xa5);
  // Only the header is stored, so everything after it keeps the 0xa5 pattern until the firmware
  // writes there.
  rig.chip.host_memory().Store(address, sCPemvoCmdHeader{.id = BUILDINFO});
  // The slot gives the length of the message sent and then the room for the reply, 60 bytes, which
  // is less than the whole build record.
  rig.host.channels.Post("IO", {address, sizeof(sCPemvoCmdHeader), kRoom});
  rig.host.channels.Await("IO", address);
  // The header lies within the 60 bytes, so the refusal can still be written into it.
  EXPECT_EQ(rig.chip.host_memory().Load<sCPemvoCmdHeader>(address).status, kStatusFailed);
  // The check starts at byte 60, the first one outside the room given, and runs to the end of the
  // record.
  const std::span<uint8_t> beyond =
      rig.chip.host_memory().Bytes(address + kRoom, sizeof(sCPemvoCmdBuildInfo) - kRoom);
  EXPECT_EQ(std::count(beyond.begin(), beyond.end(), 0xa5), static_cast<ptrdiff_t>(beyond.size()));
}

// Unlike the unknown ids, which are acknowledged, these four are recognised and answered with a
// failure.
TEST(TensaController, CommandsWithNoServiceHereAreRefused) {
  TensaRig rig;
  for (const auto id :
       {IPC_ENDPOINT_SET, IPC_ENDPOINT_UNSET, SECURE_MODE_START, SECURE_MODE_STOP}) {
    EXPECT_EQ(rig.Status(id), kStatusFailed) << std::hex << id;
  }
}

TEST(TensaController, VersionCheckNeedsMajorThreeAndWarnsOfAMinor) {
  TensaRig rig;
  sCPemvoCmdVersionCheck check{};
  check.expectedMajor = 3;
  check.expectedMinor = 1;
  check.flags = 0x10;
  const auto answer = rig.host.Command(PROGRAM_INTERFACE_VERSION_CHECK, check);
  EXPECT_EQ(answer.header.status, kStatusDone);
  EXPECT_EQ(answer.firmwareMajor, 3u);
  // The reply keeps the 0x10 that was sent and adds bit 0, giving 0x11. The differing minor
  // version is reported in the log and leaves the status done.
  EXPECT_EQ(answer.flags, 0x11u);
  EXPECT_TRUE(rig.HasLogged("minor version mismatch between driver (0x1) and firmware (0x0)"));

  // The rest of the record is unchanged, so the major version alone turns the answer into a
  // failure.
  check.expectedMajor = 2;
  EXPECT_EQ(rig.host.Command(PROGRAM_INTERFACE_VERSION_CHECK, check).header.status, kStatusFailed);
}

TEST(TensaController, TheTestStopLeavesACrashLog) {
  TensaRig rig;
  // The host has to be told before the trap is sent that a crash is coming.
  rig.host.ExpectCrash();
  sCPemvoCmdProperty trap{};
  trap.property = 0xB0;
  trap.value = 1;
  // Posted without waiting for an answer: the firmware stops while handling this write, so the
  // test waits for the crash log instead.
  rig.host.channels.Post("IO", rig.host.Place(CH_PROPERTY_WRITE, trap));
  EXPECT_THAT(rig.host.AwaitCrashLog().Describe(),
              testing::HasSubstr("tensa::CTensaController::propertyWrite"));
}

}  // namespace
}  // namespace sim
