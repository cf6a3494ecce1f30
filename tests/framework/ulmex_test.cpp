// The framework on Ulmex: its contract, and the port's way of serving a host.

#include <gmock/gmock.h>

#include "platform/abi/crash_status.h"
#include "sim/devices/test_port/test_port.h"
#include "sim/host/ulmex_channels/ulmex_channel_host.h"
#include "tests/images/framework/abi/cases.h"
#include "tests/images/framework/abi/ulmex_board.h"

namespace sim {
namespace {

using namespace framework_probe;
using testing::HasSubstr;

constexpr char kWired[] = "framework_ulmex";
constexpr char kStatic[] = "framework_ulmex_static";

struct Probe {
  Probe(const char* image, Case test_case)
      : board(chip, {.image = image},
              {kScratchRegisters, kDoorbellBlock, kDoorbellSource, kCounterBlock}) {
    port.Select(test_case);
    if (test_case == kServeHost) {
      host.Boot();
    } else {
      host.Start();
    }
    port.RunToFinish(10 * kSecond);
  }

  uint32_t Do(sCommand::eAction action, uint32_t word = 0) {
    return host.channels.Command(sCommand{action, word}).word;
  }
  /// For a command that is not answered, or not yet. Returns its address.
  uint32_t Post(sCommand::eAction action, uint32_t word = 0) {
    const uint32_t address = host.channels.wired_memory().Allocate(sizeof(sCommand));
    chip.host_memory().Store(address, sCommand{action, word});
    host.channels.Post("IO", {address, sizeof(sCommand), sizeof(sCommand)});
    return address;
  }
  /// Has the firmware read address 0x10, which faults, and waits until its report is out.
  void Fault() {
    host.ExpectCrash();
    Post(sCommand::kFault, 0x10);
    host.WaitForCrash();
    chip.RunFor(kMillisecond);
  }
  bool HasLogged(std::string_view text) const { return board.core.HasLogged(text); }
  uint32_t Status() const { return board.mailbox.Scratch(vrm::handshake::kState); }

  Chip chip;
  UlmexChannelBoard board;
  TestPort port{board.core};
  UlmexChannelHost host{board};
};

TEST(FrameworkOnUlmex, KeepsTheContract) {
  for (const Case group : {kKernelContract, kIOObjectContract, kHostContract, kMemoryContract}) {
    Probe probe(kWired, group);
    EXPECT_GT(probe.port.Figure("cases"), 0u);
    probe.host.CheckStacks();
  }
}

TEST(FrameworkOnUlmex, HeapsGiveBackAllTheyHandOut) { Probe probe(kWired, kHeaps); }

TEST(FrameworkOnUlmex, ServesAHostWithAndWithoutPageWiring) {
  for (const char* image : {kWired, kStatic}) {
    Probe probe(image, kServeHost);
    EXPECT_TRUE(probe.HasLogged(image));
    for (uint32_t word = 0; word < 100; ++word) {
      ASSERT_EQ(probe.Do(sCommand::kNothing, word), word + 1);
    }
    EXPECT_THAT(probe.host.debug.Report(vrm::eDebugRequest::kTaskList), HasSubstr("| PROBE\n"));
    EXPECT_THAT(probe.host.debug.Report(vrm::eDebugRequest::kKernelStats),
                testing::ContainsRegex("duty : [0-9]+ %\n.*\nPROBE +[0-9]"));
    EXPECT_THAT(probe.host.debug.Report(vrm::eDebugRequest::kKernelStatsVariant),
                HasSubstr("PiningThreadsTotal"));
    probe.host.CheckStacks();
    probe.Post(sCommand::kShutdown);
    probe.host.PowerDown();
  }
}

TEST(FrameworkOnUlmex, ADebugReportStaysInsideTheBufferThatTheSlotGives) {
  Probe probe(kWired, kServeHost);
  constexpr uint32_t kGiven = sizeof(vrm::sDebugReport) + 64;
  constexpr uint32_t kGuard = 512;
  const vrm::sDebugReport record{{.code = vrm::eDebugRequest::kTaskList}, 4096};
  struct Case {
    uint32_t length, room;  // the slot's words
    uint16_t status;
    size_t text;  // characters of report
  };
  for (const Case& test :
       {Case{sizeof record, kGiven, vrm::kDebugDone, 63}, Case{kGiven, 0, vrm::kDebugDone, 63},
        Case{sizeof record - 1, 0, vrm::kDebugFailed, 0}}) {
    const uint32_t address = probe.host.channels.wired_memory().Allocate(kGiven + kGuard);
    probe.chip.host_memory().Fill(address, kGiven + kGuard, 0xa5);
    probe.chip.host_memory().Store(address, record);
    const std::span<uint8_t> bytes = probe.chip.host_memory().Bytes(address, kGiven + kGuard);
    const std::vector<uint8_t> before(bytes.begin(), bytes.end());
    probe.host.channels.Post("DEBUG", {address, test.length, test.room});
    probe.host.channels.Await("DEBUG", address);
    const auto answer = probe.chip.host_memory().Load<vrm::sDebugReport>(address);
    EXPECT_EQ(answer.header.status, test.status) << test.length;
    const auto text = bytes.begin() + sizeof record;
    if (test.text != 0) {
      EXPECT_EQ(std::find(text, bytes.end(), 0) - text, static_cast<ptrdiff_t>(test.text));
    }
    const size_t given = std::max(test.length, test.room);
    EXPECT_TRUE(std::equal(bytes.begin() + given, bytes.end(), before.begin() + given))
        << "written beyond the " << given << " bytes given";
  }
}

TEST(FrameworkOnUlmex, CommandsTimersAndTheCadenceOutliveASuspend) {
  Probe probe(kWired, kServeHost);
  probe.Do(sCommand::kCadence, 500);
  for (int round = 0; round < 2; ++round) {
    const uint32_t suspend = probe.Post(sCommand::kSuspend);
    probe.host.PowerDown();
    probe.host.Resume();
    probe.host.channels.Await("IO", suspend);
    const Time start = probe.chip.Now();
    EXPECT_EQ(probe.Do(sCommand::kDelay, 3), 4u);
    EXPECT_NEAR(probe.chip.Now() - start, 3.3 * kMillisecond, 0.35 * kMillisecond);
  }
}

TEST(FrameworkOnUlmex, AFaultGivesTheFullReportAndACoreDump) {
  Probe probe(kWired, kServeHost);
  probe.Fault();
  for (const char* text : {"(PROBE)", "Call stack:", "far   0x0000000000000010", "x28   0x"}) {
    EXPECT_TRUE(probe.HasLogged(text)) << text;
  }
  ASSERT_TRUE(probe.host.channels.HasCoreDump());
  const auto dump = probe.board.ram.Load<vrm::sCoreDump>(probe.board.ram.base() + kRamSize -
                                                         vrm::kCoreDumpAreaSize);
  EXPECT_EQ(dump.hostMemoryBase, vrm::kCoreDumpHostMemoryBase);
  EXPECT_NE(dump.pc, 0u);
}

TEST(FrameworkOnUlmex, TheBriefReportMarksTheStatusRegister) {
  Probe faulted(kStatic, kServeHost);
  faulted.Fault();
  EXPECT_TRUE(faulted.HasLogged("!! Exception !! crash type 4"));
  EXPECT_EQ(faulted.Status() & (vrm::kStatusCrashed | vrm::kStatusAsserted), vrm::kStatusCrashed);

  Probe asserted(kStatic, kServeHost);
  asserted.Post(sCommand::kAssert, 1);
  asserted.chip.RunFor(kMillisecond);
  EXPECT_TRUE(asserted.HasLogged("command.word == 0"));
  EXPECT_NE(asserted.Status() & vrm::kStatusAsserted, 0u);
}

}  // namespace
}  // namespace sim
