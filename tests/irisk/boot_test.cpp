// The product image, from reset to its channels, and its end in a crash.

#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

using testing::ContainsRegex;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using vrm::eDebugRequest;

TEST_F(IriskImage, BootsBuildsItsTableAndPrintsItsConfiguration) {
  // Every argument 0x77, but for the addresses that the firmware reads: none. They are the SPMI
  // block's and the host sensor blocks of the cameras, which their capture filters look for at
  // their discovery: arguments 3, 4, 8 and 9 for the rear channels 0, 1, 4 and 5 (bit 1 of
  // argument 16 is set, so their filters are the dual-prime pairs'), 6 and 7 for the front ones.
  std::vector<uint32_t> arguments(25, 0x77);
  arguments[irisk::kBootArgSocSpmi] = 0;
  for (const int sensorBlock : {3, 4, 6, 7, 8, 9}) {
    arguments[sensorBlock] = 0;
  }
  const BootRequest request = host_.Boot({.physical_base = 0x8000'0000,
                                          .platform_id = 0xad,
                                          .arguments = arguments,
                                          .table_offset = 4});
  EXPECT_EQ(request.table_bytes, 44864u);
  EXPECT_EQ(request.descriptor_bytes, 256u);
  EXPECT_EQ(request.extra_heap_bytes, 0x3d00000u);
  EXPECT_EQ(host_.board.mailbox.Scratch(0), 0u);

  std::vector<std::string> table;
  for (const Channel& channel : channels_.channels()) {
    table.push_back(fmt::format("{} {} {} {}", channel.name(), static_cast<int>(channel.type()),
                                channel.doorbell(), channel.size()));
  }
  EXPECT_THAT(table, ElementsAre("TERMINAL 2 0 512", "IO 0 1 8", "DEBUG 0 1 8", "BUF_H2T 0 2 64",
                                 "BUF_T2H 1 3 64", "SHAREDMALLOC 1 3 8", "IO_T2H 1 3 8"));
  // The log's block comes first; the command controller's follow it.
  ASSERT_GE(channels_.blocks().blocks().size(), 1u);
  EXPECT_EQ(channels_.blocks().blocks().begin()->second.size, 512u * 128);

  for (const char* line : {"Restart count : 0", "mode = TARGET, ID = 0x0000ad", "24000000 Hz",
                           "Boot arguments entries : 20", "Physical memory base : 0x80000000",
                           "Application : irisk [release]", "ExtraHeapAdd():61",
                           "page wiring: disabled", "mmu logger : enabled"}) {
    EXPECT_TRUE(HasLogged(line)) << line;
  }
}

TEST_F(IriskImage, ABoardWithCameraPmusLearnsOfTheSpmiBlockInBootArgument15) {
  host_.harro_revision = HarroPmu::kA0;
  host_.Boot({.platform_id = 172});
  EXPECT_TRUE(HasLogged("Boot arguments entries : 16"));
  ASSERT_NE(host_.soc_spmi_block(), 0u);
  const auto block = chip_.host_memory().Load<irisk::sSocSpmiBlock>(host_.soc_spmi_block());
  EXPECT_EQ(block.csrBase, irisk::board::kSpmiCsr);
  for (unsigned bus = 0; bus < irisk::board::kSpmiBusCount; ++bus) {
    EXPECT_EQ(block.busBase[bus], irisk::board::kSpmiBuses + irisk::board::kSpmiBusStride * bus);
  }
  // Without an optical board, or its revision, board 172 has one PMU: on bus 0, which the
  // system configurator takes out of reset at power-on.
  ASSERT_NE(host_.board.pmus[0], nullptr);
  EXPECT_EQ(host_.board.pmus[1], nullptr);
  EXPECT_TRUE(host_.board.pmus[0]->Answers());

  // Board revision 1 without an optical board is a two-PMU configuration.
  std::vector<uint32_t> arguments(14, 0);
  arguments[12] = 1;
  arguments[13] = UINT32_MAX;
  host_.Restart({.platform_id = 173, .arguments = arguments});
  EXPECT_NE(host_.board.pmus[1], nullptr);

  // A longer list, which names only argument 16, has the block's address filled in where it left
  // it 0, and keeps its own length.
  std::vector<uint32_t> longer(17, 0);
  longer[16] = 1u << 1;
  host_.Restart({.platform_id = 172, .arguments = longer});
  EXPECT_TRUE(HasLogged("Boot arguments entries : 17"));
  EXPECT_EQ(host_.board.pmus[1], nullptr);
  EXPECT_TRUE(host_.board.pmus[0]->Answers());
  // Its optical board 0 is taken as none: with board revision 1, two PMUs.
  longer[12] = 1;
  host_.Restart({.platform_id = 172, .arguments = longer});
  EXPECT_NE(host_.board.pmus[1], nullptr);

  // A board without PMUs keeps the arguments that it was given.
  host_.Restart({.platform_id = 16, .arguments = {1, 2}});
  EXPECT_TRUE(HasLogged("Boot arguments entries : 2"));
  EXPECT_FALSE(host_.board.HasCameraPmus());
}

TEST_F(IriskImage, EachColdStartDrawsAStackGuardOfItsOwn) {
  constexpr uint64_t kBuiltInGuard = 0x5ec0'de0a'ff0d'7a00;
  const uint64_t address = host_.board.core.firmware().AddressOf("__stack_chk_guard");
  const auto guard = [&] { return host_.board.ram.Load<uint64_t>(address); };
  host_.board.Load();
  ASSERT_EQ(guard(), kBuiltInGuard);

  host_.Boot();
  const uint64_t first = guard();
  EXPECT_NE(first, kBuiltInGuard);
  EXPECT_EQ(first & 0xff, 0u);
  host_.Restart();
  EXPECT_NE(guard(), first);
  EXPECT_NE(guard(), kBuiltInGuard);
}

// Without the MMU all memory is device memory, where their unaligned accesses fault on the chip.
TEST_F(IriskImage, NoStringRoutineRunsBeforeTheMmuIsOn) {
  Core& core = host_.board.core;
  bool mmu_is_on = false;
  core.Watch(core.firmware().AddressOf("vrm::MMUActivate"), [&] { mmu_is_on = true; });
  for (const char* name : {"memset", "memcpy", "memmove", "strncpy", "strlen", "strnlen"}) {
    if (const Firmware::Symbol* routine = core.firmware().FindSymbol(name)) {
      core.Watch(routine->address, [&, name] {
        EXPECT_TRUE(mmu_is_on) << name << " from " << core.firmware().Describe(core.cpu().X(30));
      });
    }
  }
  host_.Boot();
}

TEST_F(IriskImage, DebugAgentShowsObjectsTasksAndPools) {
  host_.Boot();
  DebugClient& debug = host_.debug;
  const std::string tree = debug.ObjectReport(eDebugRequest::kObjectTree, debug.HandleOf("Dovel"));
  for (const char* name : {"MMUManager", "GPIO", "ISRManager", "IPIManager", "DovelChMan03",
                           "SharedMemoryManager", "DEBUG AGENT", "IPSynchro", "FSMMan"}) {
    EXPECT_THAT(tree, HasSubstr(name));
  }
  const std::string tasks = debug.Report(eDebugRequest::kTaskList);
  EXPECT_THAT(tasks, HasSubstr("DovelChMan00"));
  EXPECT_THAT(tasks, testing::Not(HasSubstr("MAIN")));
  EXPECT_THAT(debug.Report(eDebugRequest::kKernelObjects), HasSubstr("Semaphores: Total: 2304"));
  EXPECT_THAT(debug.Info("DovelChMan03"), HasSubstr("[0001]: SHAREDMALLOC"));
  EXPECT_THAT(debug.Info("RTOSTimer"), HasSubstr("cur period [ns] = 1000000"));
}

// The firmware stops writing a report where its room ends; a caller that needs the whole of it is
// told so rather than handed the part that fitted.
TEST_F(IriskImage, AReportThatFillsItsRoomIsNotTakenForTheWhole) {
  host_.Boot();
  DebugClient& debug = host_.debug;
  const uint32_t root = debug.Call<vrm::sDebugWellKnownObject>(eDebugRequest::kRoot).object.handle;
  const std::string whole = debug.WholeObjectReport(eDebugRequest::kObjectTree, root);
  EXPECT_THAT(whole, testing::EndsWith("---\n\n"));
  const uint32_t room = static_cast<uint32_t>(whole.size()) / 2;
  EXPECT_EQ(debug.ObjectReport(eDebugRequest::kObjectTree, root, room).size(), room - 1);
  try {
    debug.WholeObjectReport(eDebugRequest::kObjectTree, root, room);
    ADD_FAILURE() << "a tree cut at " << room << " bytes was taken whole";
  } catch (const Error& error) {
    EXPECT_EQ(
        std::string(error.what()),
        fmt::format("debug report 8 fills its room of {} bytes, so its end may be cut", room));
  }
  // One byte more than the whole tree and its terminator is room enough.
  EXPECT_EQ(debug.WholeObjectReport(eDebugRequest::kObjectTree, root,
                                    static_cast<uint32_t>(whole.size()) + 2),
            whole);
}

TEST_F(IriskImage, TraceShowsTheHandshakeAndEachSlotBothWaysWithItsTime) {
  chip_.clock().SetTracing(true);
  testing::internal::CaptureStderr();
  host_.Boot();
  host_.debug.HandleOf("Dovel");
  chip_.clock().SetTracing(false);
  const std::string trace = testing::internal::GetCapturedStderr();

  EXPECT_THAT(trace, HasSubstr("host: boot request: 7 channels, a table of 44864 bytes"));
  EXPECT_THAT(trace, ContainsRegex(R"(\[ +0\.[0-9]{6}\] host: handshake done)"));
  EXPECT_THAT(trace, ContainsRegex("host: DEBUG <- 0x[0-9a-f]+ "));
  EXPECT_THAT(trace, ContainsRegex("host: DEBUG -> 0x[0-9a-f]+ "));
  EXPECT_THAT(trace, ContainsRegex("irisk: IRQ"));
  // The terminal's slots are the log, which has lines of its own.
  EXPECT_THAT(trace, Not(HasSubstr("TERMINAL")));
}

TEST_F(IriskImage, PerformanceCountersCountWhileStarted) {
  host_.Boot();
  host_.debug.Call(eDebugRequest::kCountersStart,
                   vrm::sDebugCountersStart{.events = {0, 0, CounterBlock::kInstructionEvent}});
  chip_.RunFor(10 * kMillisecond);
  const auto counters = host_.debug.Call<vrm::sDebugCountersStop>(eDebugRequest::kCountersStop);
  EXPECT_NEAR(counters.cycles, 10 * kMillisecond, 0.01 * 10 * kMillisecond);
  EXPECT_THAT(counters.values,
              testing::Contains(testing::AllOf(testing::Gt(1000u), testing::Lt(counters.cycles))));
}

TEST_F(IriskImage, LogsIntoTheHostsBufferWhenGivenOne) {
  host_.Boot({.extra_heap_bytes = 0, .log_buffer_bytes = 100 * 128 + 50});
  EXPECT_EQ(host_.board.mailbox.rings(0), 0u);
  EXPECT_TRUE(HasLogged("ExtraHeapAdd():0"));
}

TEST_F(IriskImage, FaultGivesTheRegisterReportAndACoreDump) {
  host_.Boot();
  const size_t boot_lines = Log().size();
  channels_.Post("DEBUG", {0x100, 16, 16});
  const vrm::sCoreDump dump = host_.CollectCoreDump();

  const std::vector<std::string> report(Log().begin() + boot_lines, Log().end());
  ASSERT_EQ(report.size(), 3u + 38 + 3);
  EXPECT_EQ(report[1], "  Type: 0 (Synchronous)");
  EXPECT_THAT(report[3], HasSubstr("  LINK: 0x"));
  EXPECT_EQ(report[5], fmt::format("    LR: 0x{:016X}", dump.lr));
  EXPECT_THAT(report[8], HasSubstr("   FAR: 0x00000000000001"));
  EXPECT_EQ(report[40], fmt::format("   X29: 0x{:016X}", dump.x[29]));
  EXPECT_THAT(report[41], HasSubstr("Possible Exception TASK = DEBUG AGENT"));
  EXPECT_THAT(host_.board.core.firmware().Describe(dump.pc), HasSubstr("CDebugAgent"));
  EXPECT_EQ(dump.sp, dump.x[29] - 16);
  // The report's words, as the host reads them back; LR is not ELR's tail.
  EXPECT_EQ(host_.ReportedWord("LR"), dump.lr);
  EXPECT_EQ(host_.ReportedWord("X29"), dump.x[29]);
}

TEST_F(IriskImage, CoreDumpInterruptStopsItOnlyOnRequest) {
  host_.Boot();
  host_.board.mailbox.RingTarget(0);
  EXPECT_NE(host_.debug.HandleOf("GPIO"), 0u);
  EXPECT_FALSE(channels_.HasCoreDump());
  channels_.RequestCoreDump();
  EXPECT_EQ(host_.CollectCoreDump().hostMemoryBase, 0x1'0000'0000u);
}

TEST(IriskHostless, RunsWithoutAHostAndPrintsOnTheUart) {
  Chip chip;
  IriskBoard board(chip, "irisk_hostless");
  board.uart.speed_up = 100;
  board.Load();
  board.Start();
  chip.RunUntil("the start-up report",
                [&] { return board.core.HasLogged("mmu logger : enabled"); });
  chip.RunUntilIdle();
  EXPECT_THAT(board.uart.output(), HasSubstr("mode = HOST"));
  EXPECT_THAT(board.uart.output(), HasSubstr("ExtraHeapAdd():61\n"));
  EXPECT_EQ(board.mailbox.Scratch(vrm::handshake::kState), 0u);
}

}  // namespace
}  // namespace sim
