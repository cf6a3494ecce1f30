/*
 * Boots the kernel's images on a simulated chip and judges them from outside: by the figures their
 * cases report, the registers and memory they leave, the host's view of their services, and their
 * crash logs. Rig joins the chip, board, test port and host; RunCase selects a case, boots and
 * waits for the finish. Tests that must act while the image runs, or that expect a crash, select
 * and boot themselves and then call Finish or wait for the log. The parameterized tests run on the
 * images of both page sizes, while the plain ones at the end name their own image or kind of core.
 */
#include <gmock/gmock.h>

#include "base/bytes.h"
#include "sim/devices/test_port/test_port.h"
#include "sim/devices/uart/uart.h"
#include "sim/host/ulmex/ulmex_host.h"
#include "tests/images/ulmex_kernel/abi/cases.h"
#include "tests/images/ulmex_support/run_case.h"
#include "ulmex/abi/crashlog.h"
#include "ulmex/abi/wrapper_registers.h"
#include "ulmex/kernel/status.h"

namespace ulmex_kernel {
namespace {

using sim::kMicrosecond;

// A place for the data apart from the text. The start-up case gets the same address as its
// argument, to compare with where it finds itself.
constexpr uint64_t kElsewhereInRam = 0x1100'0000;

struct Rig {
  explicit Rig(const sim::UlmexBoardConfig& config) : board(chip, config) {}

  void RunCase(Case id, uint64_t argument = 0) {
    port.Select(id, argument);
    host.Boot();
    Finish();
  }

  // Kept apart from RunCase for tests that put the core to sleep and wake it between the boot and
  // the finish. The stack check comes last, when the case has used its stacks.
  void Finish() {
    port.RunToFinish(2 * sim::kSecond);
    host.CheckStacks();
  }

  /// With interrupts at random moments, some of them in close succession.
  void RunWithNoise(Case id, sim::Time longest_gap) {
    // Seeding with the case's number makes the moments of the interrupts the same on every run, so
    // a failure can be repeated.
    sim::Random random(id);
    sim::Signal& line = board.Interrupt(kNoiseLine);
    sim::Timer next(chip.clock(), [&] { line.Raise(); });
    size_t interrupts = 0;
    // The line falls as the handler is entered, and only then is the next interrupt timed, so at
    // most one is outstanding. One gap in five is drawn from within a microsecond, the others from
    // the whole longest gap.
    board.core.Watch(board.core.firmware().AddressOf("OnNoise"), [&] {
      line.Lower();
      next.Start(random.Below(random.Chance(0.2) ? kMicrosecond : longest_gap));
      ++interrupts;
    });
    // The first interrupt is due before the boot, and its line stays raised until the image takes
    // it.
    next.Start(0);
    RunCase(id);
    // Guards against a run that passes because hardly any interrupts arrived.
    EXPECT_GT(interrupts, 500u);
  }

  // The answer follows PlaceDataAt, so ask after the data has been placed.
  uint64_t DataAddress() const {
    return host.loader.PhysicalAddress(host.loader.descriptor().data_link_address);
  }

  // The members are built in this order, and the later ones hold on to the earlier: the board
  // needs the chip, and the port and the host need the board.
  sim::Chip chip;
  sim::UlmexBoard board;
  sim::TestPort port{board.core};
  sim::UlmexHost host{board};
};

/// The host's word for a power state.
uint64_t CodeOf(uint32_t state) {
  // The state has to be one of the table's, because the search result is dereferenced as it is.
  return std::ranges::find(ulmex::kPowerCodes, state, &ulmex::PowerCode::state)->code;
}

class UlmexKernel : public testing::TestWithParam<const char*>, public Rig {
 protected:
  UlmexKernel() : Rig({.image = GetParam()}) {}
};

INSTANTIATE_TEST_SUITE_P(PageSizes, UlmexKernel,
                         testing::Values("ulmex_kernel_4k", "ulmex_kernel_16k"));

TEST_P(UlmexKernel, DescriptorLeadsToTheKernelsRecordsAndVersion) {
  EXPECT_EQ(uint32_t{host.loader.descriptor().parameter_block_size}, ULX_KERNEL_PARAMETER_BYTES);
  const uint64_t block =
      host.loader.PhysicalAddress(host.loader.descriptor().parameter_block_address);
  // Offsets such as 101 and 303 are not multiples of four, so the tags are compared as bytes and
  // not loaded as words.
  for (auto [offset, tag] : {std::pair{0, "GKTS"}, {101, "ZSTR"}, {303, "OTTR"}, {403, "ZSOI"}}) {
    EXPECT_EQ(memcmp(board.ram.Bytes(block + offset, 4).data(), tag, 4), 0) << tag;
  }
  EXPECT_TRUE(host.loader.KernelVersion().starts_with("Ulmex_Temra-1.0.0."));
  EXPECT_EQ(host.loader.ClientVersion(), "not set");
}

TEST_P(UlmexKernel, StartsAwayFromItsLinkAddressAndAtIt) {
  RunCase(kStartUp, DataAddress());
  // RAM that begins at 0 makes the link address and the load address the same. The data's address
  // is asked of this second rig, since the first one's differs.
  Rig at_link_address({.image = GetParam(), .ram_base = 0});
  at_link_address.RunCase(kStartUp, at_link_address.DataAddress());
}

TEST_P(UlmexKernel, StartsAtEl3WithItsDataElsewhere) {
  host.loader.PlaceDataAt(kElsewhereInRam);
  port.Select(kStartUp, kElsewhereInRam);
  // Start takes the exception level, here 3, and the two steps after it bring the power states up
  // by hand before the case can be waited for.
  host.Start(3);
  host.management.WaitForPowerState(ULX_POWER_ON);
  host.management.SetApPower(ULX_POWER_ON);
  Finish();
}

TEST_P(UlmexKernel, AnUnknownCoreOrAReturnFromMainStopsIt) {
  // The reason is read straight from RAM, because an image stopped this way reports nothing
  // through the port.
  const uint64_t reason =
      host.loader.PhysicalAddress(board.core.firmware().AddressOf("ulx_stop_reason"));
  host.ExpectCrash();
  port.Select(kMainReturns);
  host.Start();
  chip.RunUntilIdle();
  EXPECT_EQ(board.ram.Load<uint32_t>(reason), 2u);

  board.core.midr = 0x410fd070;
  // The first run has written to the image's memory, so it is loaded again before the second
  // start.
  host.loader.Load();
  host.Start();
  chip.RunUntilIdle();
  EXPECT_EQ(board.ram.Load<uint32_t>(reason), 4u);
}

TEST_P(UlmexKernel, MappingsBehaveAsTheProcessorSeesThem) {
  // The last offset, 0x4'0000, is a multiple of both 4 KiB and 16 KiB, so it keeps the address on
  // a page boundary for either image.
  const uint64_t page = sim::Chip::kHostMemoryBase + 0x1000'0000 + 0x4'0000;
  RunCase(kMemory, page);
  // What the image wrote through its mapping has to be found at the physical address in the host's
  // memory.
  EXPECT_EQ(chip.host_memory().Load<uint32_t>(page + 8), 0xc0ffeeu);
}

TEST_P(UlmexKernel, AFaultInsideAResolverIsFatal) {
  port.Select(kFaultInResolver);
  host.Boot();
  const sim::CrashLog& log = host.WaitForCrash();
  EXPECT_EQ(log.type, ULX_CRASH_DATA_ABORT);
  // The fault address is 8 and not 0, which tells this fault from a plain null read.
  EXPECT_EQ(log.frame->far, 8u);
  EXPECT_TRUE(log.in_handler);
  // The log has to trace the calls from inside the handler back through the exception to the
  // thread that was interrupted.
  EXPECT_TRUE(log.CallStackHas("FaultInResolver") && log.CallStackHas("main")) << log.Describe();
  host.CheckStacks();
}

TEST_P(UlmexKernel, AnInterruptTakenInsideAHandlerWaitsInItsSlotWithTheCause) {
  constexpr uint64_t kDataAbortHere = 0x25;
  // Three instructions of four bytes each; by then the registers watched below hold the cause.
  constexpr uint64_t kSpinAfterThreeReads = 12;
  // Argument 0 raises an ordinary interrupt, which the architecture vectors to 0x280 for the
  // current level on its own stack pointer; argument 1 brings a fast one, at 0x300.
  const struct {
    uint32_t argument;
    uint64_t slot;
  } kInterrupts[] = {{0, 0x280}, {1, 0x300}};
  for (const auto& [argument, slot] : kInterrupts) {
    Rig rig({.image = GetParam()});
    sim::Core& core = rig.board.core;
    // The interrupt is raised as the function in the handler is entered, so it is pending when
    // that function unmasks it.
    core.Watch(core.firmware().AddressOf("UnmaskInHandler"), [&rig, argument] {
      if (argument == 0) {
        rig.board.Interrupt(kSilentLine).Raise();
      } else {
        rig.board.wrapper.kic.RequestCrashLog();
      }
    });
    // Empty until the slot is reached, which is also what the run waits for.
    std::optional<std::array<uint64_t, 3>> cause;
    core.Watch(core.firmware().AddressOf("_ulx_arch_vectors") + slot + kSpinAfterThreeReads, [&] {
      cause = {core.cpu().X(28), core.cpu().X(29), core.cpu().X(30)};
    });
    rig.port.Select(kInterruptInHandler, argument);
    rig.host.Boot();
    rig.chip.RunUntil("the slot", [&] { return cause.has_value(); });
    const auto [syndrome, fault_address, return_address] = *cause;
    // The top six bits of the syndrome are the exception's class: 0x96000000 >> 26 is 0x25, a data
    // abort taken without a change of level.
    EXPECT_EQ(syndrome >> 26, kDataAbortHere) << slot;
    EXPECT_EQ(fault_address, 8u) << slot;
    // Finding the name at position 0 means that the description starts with it; an offset into the
    // function may follow.
    EXPECT_EQ(core.firmware().Describe(return_address).rfind("UnmaskInHandler", 0), 0u)
        << core.firmware().Describe(return_address);
  }
}

TEST_P(UlmexKernel, TheWatermarkCheckNamesAStackThatIsTooSmall) {
  // The stack check throws from within RunCase. The text stops after the first digit, so the exact
  // size may vary as long as it begins with 3.
  EXPECT_THAT([&] { RunCase(kDeepStack); }, testing::ThrowsMessage<std::exception>(
                                                testing::HasSubstr("the stack of deep has 3")));
}

TEST_P(UlmexKernel, SlicesInheritanceAndTimedWaitsHoldUnderInterrupts) {
  RunWithNoise(kScheduling, 40 * kMicrosecond);
}

TEST_P(UlmexKernel, ALineIsUnmaskedAgainOnlyIfItsHandlerWantsIt) {
  // Both lines are up before the boot and nothing on this side lowers them, so the handlers'
  // answers alone decide whether they are taken again.
  board.Interrupt(kNoiseLine).Raise();
  board.Interrupt(kSilentLine).Raise();
  RunCase(kInterrupts);
}

TEST_P(UlmexKernel, SimdStateSurvivesEverySwitch) { RunWithNoise(kRegisters, 40 * kMicrosecond); }

TEST_P(UlmexKernel, QueuesLocksAndTheHeapLoseNothingUnderInterrupts) {
  // The gaps are up to half as long as in the other noisy runs, which puts more interrupts inside
  // the short critical sections.
  RunWithNoise(kContention, 20 * kMicrosecond);
}

TEST_P(UlmexKernel, ThreadsAndTimersSurviveTheLossOfTheCore) {
  // The Corvo block forgets its words with the core, and the kernel writes them again.
  using namespace ulmex::corvo;
  sim::RegisterFile& corvo = board.wrapper.corvo;
  constexpr uint32_t kWordA = 0x1234'5678;
  constexpr uint32_t kWordB = 0x9abc'def0;
  corvo.Set(kControlA, kWordA);
  corvo.Set(kControlB, kWordB);
  corvo.Set(kSecondFamily.class_register, kSecondFamily.class_bit(1));
  port.Select(kSleep);
  host.Boot();
  // The host may take the core down only once the thread has reached its pause; an earlier sleep
  // would test the boot instead.
  chip.RunUntil("the thread", [&] { return board.core.HasLogged("pausing"); });
  // So is the mask of the host's side of the mailbox.
  sim::RegisterFile& host_side = board.wrapper.mailbox.ap_registers;
  host_side.Write(ulmex::mailbox::kMaskClear.offset, 4, 0x1100);
  // Read back rather than assumed, so the comparison after the wake is with what the mailbox
  // really held.
  const uint64_t host_mask = host_side.Read(ulmex::mailbox::kMaskSet.offset, 4);
  host.Sleep();
  // Fatal, because the checks after the wake prove nothing if the core kept its power.
  ASSERT_FALSE(board.core.IsPowered());
  // The word has to be gone while the core is down. Otherwise finding it again later would not
  // show that the kernel wrote it back.
  EXPECT_EQ(corvo.Get(kControlA), 0u);
  EXPECT_NE(host_side.Read(ulmex::mailbox::kMaskSet.offset, 4), host_mask);
  host.Wake();
  // Finish and not RunCase: the image is already booted and resumes its case.
  Finish();
  EXPECT_EQ(host_side.Read(ulmex::mailbox::kMaskSet.offset, 4), host_mask);
  // One greeting belongs to the boot and one to the wake.
  EXPECT_EQ(host.management.greetings(), 2u);
  EXPECT_EQ(corvo.Get(kControlA), kWordA);
  EXPECT_EQ(corvo.Get(kControlB), kWordB);
  EXPECT_EQ(kSecondFamily.class_bit.Get(corvo.Get(kSecondFamily.class_register)), 1u);
  EXPECT_EQ(kRunControl.Get(corvo.Get(kCoreControl)), 1u);
  EXPECT_EQ(kStopped.Get(corvo.Get(kCoreControl)), 0u);
  // The host kept its buffers through this sleep, and the counts went on.
  const sim::Report report = host.reports.Refresh();
  EXPECT_EQ(report["Sleep count"].value(), 1u);
  EXPECT_EQ(report["Wake count"].value(), 1u);
  // The time spent off is positive, and the second value counts the one entry into that state.
  EXPECT_GT(report["Power state"]["OFF"].value, 0u);
  EXPECT_EQ(report["Power state"]["OFF"].second_value, 1u);
}

TEST_P(UlmexKernel, TheWrapperConfigurationThatTheCoreLeftIsWrittenBackAfterItsLoss) {
  using namespace ulmex::wrapper;
  sim::RegisterFile& wrapper = board.wrapper.kic;
  // The comparison at the end covers these fields and leaves the register's other bits out.
  constexpr uint32_t kFields = kEnable.Mask() | kValueA.Mask() | kValueB.Mask();
  port.Select(kSleep);
  host.Boot();
  chip.RunUntil("the thread", [&] { return board.core.HasLogged("pausing"); });
  EXPECT_EQ(wrapper.Get(kPower, kPowerBit), 1u);
  // Whatever the fields hold as the core goes down is what comes back.
  const uint32_t left = kEnable(1) | kValueA(0x5a) | kValueB(0x9);
  wrapper.Set(kConfiguration, left);
  host.Sleep();
  ASSERT_FALSE(board.core.IsPowered());
  EXPECT_EQ(wrapper.Get(kConfiguration), 0u);
  host.Wake();
  Finish();
  // A value fixed at boot would not do here: the fields were changed after the image had started.
  EXPECT_EQ(wrapper.Get(kConfiguration) & kFields, left);
  EXPECT_EQ(wrapper.Get(kPower, kPowerBit), 1u);
  EXPECT_EQ(wrapper.Get(kGlobalControl) & kGlobalControlAwake, kGlobalControlAwake);
}

TEST_P(UlmexKernel, AfterASleepThatTakesTheBuffersTheServicesStartAgain) {
  port.Select(kSleep);
  host.Boot();
  chip.RunUntil("the thread", [&] { return board.core.HasLogged("pausing"); });
  // A suspend, unlike the plain sleep of the tests above, costs the services the host's buffers.
  host.Sleep(ULX_POWER_SUSPEND);
  ASSERT_FALSE(board.core.IsPowered());
  host.Wake();
  Finish();
  EXPECT_EQ(host.management.greetings(), 2u);
  // The second reset shows that the reports were set up anew, while the sleep count below shows
  // that the kernel's own numbers survived.
  EXPECT_EQ(host.reports.resets(), 2u);
  // One acknowledgement on the way down, and one of the state it came back to.
  EXPECT_THAT(host.management.power_history(),
              testing::ElementsAre(ULX_POWER_ON, ULX_POWER_SUSPEND, ULX_POWER_ON));
  const sim::Report report = host.reports.Refresh();
  EXPECT_EQ(report["Sleep count"].value(), 1u);
  EXPECT_EQ(host.management.Echo(1), 1u);
}

TEST_P(UlmexKernel, AwayFromItsLinkAddressItServesTheHost) {
  // If both addresses were the same, the test would run but show nothing about an image that was
  // moved.
  ASSERT_NE(host.loader.load_address(), board.core.firmware().FindSection(".text")->address);
  // Parameters have to be in place before the boot, when the image reads them.
  host.loader.SetParameter(ULX_TAG_SOC_REVISION, 0x21);
  RunCase(kServices);
  EXPECT_EQ(port.Figure("revision status"), ULX_ST_OK);
  EXPECT_EQ(port.Figure("revision"), 0x21u);
  EXPECT_EQ(port.Figure("group"), ULX_ST_OK);
  EXPECT_EQ(port.Figure("logged"), ULX_ST_OK);
  EXPECT_EQ(host.management.greetings(), 1u);
  EXPECT_THAT(host.management.endpoints(), testing::ElementsAre(0, 1, 2, 4, kTestEndpoint));
  host.Send(5, 0x1234);  // an endpoint that the image lacks: dropped
  // The echo comes after the stray word, so an answer means that the word did no harm.
  EXPECT_EQ(host.management.Echo(0xfeedbeef), 0xfeedbeefu);
  host.syslog.WaitFor("revision 0x21, and all is well");
  // The tag keeps the end of the file's name, as much as fits before the line.
  const std::string place = fmt::format(":{}", port.Figure("line"));
  const std::string file = "ulmex_kernel/cases/services.cpp";
  // 79 digits and the terminating zero make the 80 bytes.
  const std::string cut(79, '0');  // of the hundred digits, what fits an entry of 80 bytes
  host.syslog.WaitFor(cut);
  const std::vector<sim::SyslogReader::Line>& lines = host.syslog.lines();
  ASSERT_GE(lines.size(), 2u);
  // The cut entry is the last, so the one before it is the line with the file and line tag.
  const sim::SyslogReader::Line& line = lines[lines.size() - 2];
  // A tag has 23 characters. If the line were 87, ":87" would take three, and the last twenty of
  // the path would go before it: "l/cases/services.cpp:87".
  EXPECT_EQ(line.tag, file.substr(file.size() - (23 - place.size())) + place);
  EXPECT_EQ(line.type & 0x80000000, 0u);
  // The top bit of the type marks an entry whose text was cut, and is clear on the whole one
  // above.
  EXPECT_NE(lines.back().type & 0x80000000, 0u);
  EXPECT_EQ(lines.back().text, cut);
  // Each refresh counts once more.
  EXPECT_EQ(host.reports.Refresh()["Rounds"].value(), 2u);
  const sim::Report report = host.reports.Refresh();
  EXPECT_EQ(report["Rounds"].value(), 3u);
  // The power thread naps whenever nothing else runs, which is most of the time here.
  EXPECT_GT(report["Duty cycle"].value(), 0u);
  EXPECT_LT(report["Duty cycle"].value(), 100u);
  EXPECT_GT(report["Free heap"].value(), 0u);
  EXPECT_LT(report["Free heap"].value(), report["Total heap"].value());
  EXPECT_EQ(report["CPU count"].value(), 1u);
  EXPECT_EQ(report["Sleep count"].value(), 0u);
  EXPECT_GT(report["Power state"]["ON"].value, 0u);
  EXPECT_GT(report["Used stack"]["IRQ"].value, 0u);
  EXPECT_EQ(report["Total stack"]["IRQ"].value, 0x1000u);
  EXPECT_GT(report["Thread time"]["main"].value, 0u);
  EXPECT_GT(report["Thread time"]["SVC"].value, 0u);
  EXPECT_GT(report["IRQ disabled time"]["main"].value, 0u);
  host.CheckStacks();
}

TEST_P(UlmexKernel, TheHostsMessagesTakeASnapshotAndThenStopTheImage) {
  RunCase(kServices);
  // Kept by value, since the same image goes on to write a second log.
  const sim::CrashLog snapshot = host.Snapshot();
  EXPECT_EQ(snapshot.type, ULX_CRASH_SNAPSHOT);
  EXPECT_TRUE(snapshot.Says("Message Log")) << snapshot.Describe();
  // After a snapshot the image has to go on serving the host; the crash by message comes only
  // then.
  EXPECT_EQ(host.management.Echo(9), 9u);
  const sim::CrashLog& log = host.CrashByMessage();
  EXPECT_EQ(log.type, ULX_CRASH_HOST_MESSAGE);
  EXPECT_TRUE(log.Says("Message Log")) << log.Describe();
  host.CheckStacks();
}

TEST_P(UlmexKernel, AHostOfAnotherVersionIsRefused) {
  // Set before the start, because the versions are exchanged during the handshake. The test uses
  // Start and not Boot, as this handshake is not meant to succeed.
  host.management.versions = 0x000B000B;
  host.Start();
  EXPECT_TRUE(host.WaitForCrash().Says("st=8000000b"));
}

TEST_P(UlmexKernel, TheSameApStateTwiceStopsTheImage) {
  RunCase(kServices);
  // The boot has already brought the AP to this state, which makes this message the repeated one.
  host.management.Send(ulmex::management::Type::kApPower, CodeOf(ULX_POWER_ON));
  EXPECT_TRUE(host.WaitForCrash().Says("Invalid AP power: 33"));
}

TEST_P(UlmexKernel, AChipRevisionThatTheLoaderLeftUnsetIsNotFound) {
  host.loader.SetParameter(ULX_TAG_SOC_REVISION, 0xFFFF'FFFF);
  RunCase(kServices);
  EXPECT_EQ(port.Figure("revision status"), ULX_ST_NOT_FOUND);
}

TEST_P(UlmexKernel, AFullOutboxRefusesAtOnceOrWhenTheTimeIsUp) {
  port.Select(kOutbox);
  host.Boot();
  // The host can stall only after the boot, whose handshake needs the mailbox. The second
  // selection, with argument 1, then tells the waiting case to go on.
  board.wrapper.mailbox.StallHost(true);
  port.Select(kOutbox, 1);
  port.RunToFinish();
  // Released before the echo below, which has to travel through the same mailbox.
  board.wrapper.mailbox.StallHost(false);
  EXPECT_EQ(port.Figure("first"), ULX_ST_OK);
  EXPECT_EQ(port.Figure("filled"), ULX_ST_OK);
  EXPECT_EQ(port.Figure("full"), ULX_ST_FULL);
  EXPECT_EQ(port.Figure("timeout"), ULX_ST_TIMEOUT);
  // The timed wait may miss its 1000 by up to 100 either way, but it may not return early as the
  // refusal without a wait does.
  EXPECT_NEAR(static_cast<double>(port.Figure("waited")), 1000, 100);
  EXPECT_EQ(host.management.Echo(6), 6u);
  host.CheckStacks();
}

TEST_P(UlmexKernel, AnEndpointThatTheHostLeftStoppedRefusesAtOnce) {
  host.management.endpoints_left_stopped = {kTestEndpoint};
  // No stall is needed here, so the case gets its argument to go on before the boot.
  port.Select(kOutbox, 1);
  host.Boot();
  port.RunToFinish();
  EXPECT_EQ(port.Figure("first"), ULX_ST_NOT_READY);
}

TEST_P(UlmexKernel, AServiceThatTheHostLeftStoppedDoesNotHoldUpTheOthers) {
  struct Row {
    uint32_t endpoint;
    ULX_status logged;
    ULX_status group;
  };
  // A stopped crash log endpoint changes neither result, a stopped syslog fails just the logging,
  // and the last one just the report group.
  for (const Row& row :
       {Row{ULX_EP_CRASHLOG, ULX_ST_OK, ULX_ST_OK}, Row{ULX_EP_SYSLOG, ULX_ST_NOT_READY, ULX_ST_OK},
        Row{ULX_EP_ZORVIK, ULX_ST_OK, ULX_ST_NOT_READY}}) {
    SCOPED_TRACE(row.endpoint);
    Rig rig({.image = GetParam()});
    // Chosen before the boot, during which the host starts the endpoints.
    rig.host.management.endpoints_left_stopped = {row.endpoint};
    rig.RunCase(kServices);
    EXPECT_EQ(rig.port.Figure("logged"), row.logged);
    EXPECT_EQ(rig.port.Figure("group"), row.group);
    EXPECT_EQ(rig.host.management.Echo(7), 7u);
    // The power machine still answers the host.
    rig.host.Sleep(ULX_POWER_SUSPEND);
    // A full round of suspend and wake, with an echo after it, shows that the stopped endpoint
    // does not block the power changes.
    rig.host.Wake();
    rig.host.management.WaitForPowerState(ULX_POWER_ON);
    EXPECT_EQ(rig.host.management.Echo(8), 8u);
  }
}

TEST_P(UlmexKernel, ANinthUnreadMessageOverflowsItsEndpointsQueue) {
  RunCase(kServices);
  // The words 0 to 7 fill the queue of eight. The echo that follows shows that a full queue is
  // still no error, so it is the ninth word that stops the image.
  for (uint64_t word = 0; word < 8; ++word) {
    host.Send(kTestEndpoint, word);
  }
  EXPECT_EQ(host.management.Echo(8), 8u);
  host.Send(kTestEndpoint, 8);
  EXPECT_TRUE(host.WaitForCrash().Says("MBI queue overflow:test"));
}

TEST_P(UlmexKernel, AReportBufferOfNoSizeTakesNoGroups) {
  // With no room granted the service still starts and resets once, but adding a group fails for
  // want of memory, and the host reads an empty report.
  host.reports.grant_size = 0;
  RunCase(kServices);
  EXPECT_EQ(port.Figure("group"), ULX_ST_NO_MEMORY);
  EXPECT_EQ(host.reports.resets(), 1u);
  EXPECT_TRUE(host.reports.Read().groups.empty());
  EXPECT_EQ(host.management.Echo(5), 5u);
}

TEST_P(UlmexKernel, TheBootStackIsTheSizeOfItsSection) {
  RunCase(kStartUp, DataAddress());
  // The expected size comes from the image's own section, so the test holds when the section is
  // resized.
  const uint64_t size = board.core.firmware().FindSection("_ulx_init_stack")->size;
  const std::vector<sim::UlmexHost::StackUse> stacks = host.Stacks();
  const auto main = std::ranges::find(stacks, "main", &sim::UlmexHost::StackUse::name);
  ASSERT_NE(main, stacks.end());
  EXPECT_EQ(main->size, size);
}

TEST_P(UlmexKernel, AnAbortNamesItsMessageAndItsCallers) {
  // This core's family keeps two words of its own after the three that all share.
  using namespace ulmex::corvo;
  constexpr uint64_t kErrors[] = {0x11, 0x22, 0x33, 0x44, 0x55};
  // The first three values go into the shared words and the last two into the family's own. The
  // log has room for six, so its last word stays 0.
  for (uint32_t i = 0; i < kCacheErrorWords; ++i) {
    board.wrapper.corvo.Set(kCacheErrors[i], kErrors[i]);
  }
  board.wrapper.corvo.Set(kSecondFamily.errors[0], kErrors[3]);
  board.wrapper.corvo.Set(kSecondFamily.errors[1], kErrors[4]);
  port.Select(kAbort);
  host.Boot();
  const sim::CrashLog& log = host.WaitForCrash();
  const sim::CrashLog::Section* errors = log.Find(ulmex::crashlog::kCoreErrorSection.tag);
  ASSERT_NE(errors, nullptr) << log.Describe();
  ASSERT_GE(errors->payload.size(), sizeof(ulmex::crashlog::CoreErrors));
  // The payload is a run of bytes without a promised alignment, and its length was checked just
  // above.
  const auto words = base::LoadUnaligned<ulmex::crashlog::CoreErrors>(errors->payload.data());
  EXPECT_THAT(words.words, testing::ElementsAre(0x11, 0x22, 0x33, 0x44, 0x55, 0));
  // The message log of four kept the last four of the six words sent, the oldest first.
  ASSERT_EQ(log.messages.size(), 4u) << log.Describe();
  for (uint64_t i = 0; i < log.messages.size(); ++i) {
    const ulmex::crashlog::MailboxMessage& sent = log.messages[i];
    EXPECT_EQ(sent.endpoint, kTestEndpoint);
    // Six words were sent, numbered from 1, and four are kept: index 0 holds 3 and index 3 holds
    // 6.
    EXPECT_EQ(sent.message, 3 + i);
    // The flag is clear because the image sent these words itself.
    EXPECT_EQ(ulmex::crashlog::kMessageWasReceived.Get(sent.stamp), 0u);
    if (i > 0) {
      EXPECT_GE(sent.stamp, log.messages[i - 1].stamp);
    }
  }
  EXPECT_EQ(log.type, ULX_CRASH_ABORT);
  EXPECT_TRUE(log.Says("gave up for reason 7")) << log.Describe();
  EXPECT_TRUE(log.CallStackHas("AbortOnPurpose") && log.CallStackHas("GiveUp") &&
              log.CallStackHas("RunCase"))
      << log.Describe();
  host.CheckStacks();
}

TEST_P(UlmexKernel, ASmashedStackStopsTheImageWithItsReason) {
  port.Select(kSmashStack);
  host.Boot();
  const sim::CrashLog& log = host.WaitForCrash();
  EXPECT_EQ(log.type, ULX_CRASH_ABORT);
  EXPECT_TRUE(log.Says("stack smashed")) << log.Describe();
  // The trace has to name the function although its own frame was overwritten.
  EXPECT_TRUE(log.CallStackHas("SmashTheStack")) << log.Describe();
}

// A method that the device leaves out stops the image, naming the call; a slot that holds
// nothing fails the debug kernel's check, and stops the other kernel as a bad method. Neither
// jumps to 0.
TEST_P(UlmexKernel, AMissingMethodStopsTheImageBeforeTheCall) {
  // The 4k image holds the debug kernel, and the image's name is what tells the two apart here.
  const bool debug = std::string_view(GetParam()) == "ulmex_kernel_4k";
  // Argument 0 calls the method that was left out, and argument 1 the slot that holds nothing;
  // only the second has a message that depends on the kernel.
  const struct {
    uint64_t argument;
    const char* message;
  } kCases[] = {{0, "!Mthd:"}, {1, debug ? "_fn != 0" : "!Mthd:"}};
  for (const auto& [argument, message] : kCases) {
    Rig rig({.image = GetParam()});
    rig.port.Select(kMissingMethod, argument);
    rig.host.Boot();
    const sim::CrashLog& log = rig.host.WaitForCrash();
    EXPECT_EQ(log.type, ULX_CRASH_ABORT) << argument;
    EXPECT_TRUE(log.Says(message)) << log.Describe();
    EXPECT_TRUE(log.CallStackHas("CallAMissingMethod")) << log.Describe();
  }
}

// The address in the report of a left-out method is where its call returns to: the instruction
// after the call, which may be past the caller's end when the call is the caller's last. The
// instruction before it is a branch with link inside the caller, not some table of the caller's.
TEST_P(UlmexKernel, ALeftOutMethodNamesItsCaller) {
  port.Select(kMissingMethod, 0);
  host.Boot();
  const sim::CrashLog& log = host.WaitForCrash();
  ASSERT_FALSE(log.texts.empty()) << log.Describe();
  const size_t at = log.texts[0].find("!Mthd:");
  ASSERT_NE(at, std::string::npos) << log.Describe();
  // Six characters of "!Mthd:" are skipped, the hexadecimal address is read up to its first other
  // character, and one instruction of four bytes is taken off. After "!Mthd:1000" the call would
  // be at 0xffc.
  const uint64_t call = std::stoull(log.texts[0].substr(at + 6), nullptr, 16) - 4;
  const sim::Firmware& firmware = board.core.firmware();
  const sim::Firmware::Symbol* caller = firmware.FindSymbol("ulmex_kernel::CallAMissingMethod");
  ASSERT_NE(caller, nullptr);
  EXPECT_TRUE(caller->is_code);
  EXPECT_GE(call, caller->address) << firmware.Describe(call);
  EXPECT_LT(call, caller->address + caller->size) << firmware.Describe(call);
  const std::optional<uint32_t> instruction = firmware.InstructionAt(call);
  ASSERT_TRUE(instruction.has_value()) << firmware.Describe(call);
  // The mask drops the 26 bits of the branch's distance and keeps the operation.
  const bool bl = (*instruction & 0xFC000000) == 0x94000000;
  // The mask drops bits 5 to 9, the number of the register that holds the target: a call through
  // x8, 0xD63F0100, leaves 0xD63F0000.
  const bool blr = (*instruction & 0xFFFFFC1F) == 0xD63F0000;
  EXPECT_TRUE(bl || blr) << std::hex << *instruction;
}

TEST_P(UlmexKernel, ACrashLogTellsWhereTheTextAndTheDataLie) {
  port.Select(kAbort);
  host.Boot();
  const sim::CrashLog& log = host.WaitForCrash();
  const sim::CrashLog::Section* section = log.Find(base::FourCc("Ccdp"));
  ASSERT_NE(section, nullptr) << log.Describe();
  EXPECT_EQ(section->version, 0x100u);
  // The number of ranges follows from the payload's length. They are copied out as bytes, since
  // the payload need not be aligned for them.
  std::vector<ulmex::crashlog::MemoryRange> ranges(section->payload.size() /
                                                   sizeof(ulmex::crashlog::MemoryRange));
  std::memcpy(ranges.data(), section->payload.data(), ranges.size() * sizeof ranges[0]);
  ASSERT_GE(ranges.size(), 2u);
  const sim::Firmware& firmware = board.core.firmware();
  const uint64_t text = firmware.FindSection(".text")->address;
  // The first range may begin before the section, but has to reach past its first byte; the data's
  // range below has to begin exactly at its address.
  EXPECT_LE(ranges[0].virtual_address, text);
  EXPECT_EQ(ranges[0].physical_address, host.loader.PhysicalAddress(ranges[0].virtual_address));
  EXPECT_GT(ranges[0].virtual_address + ranges[0].size, text);
  const uint64_t data = host.loader.descriptor().data_link_address;
  EXPECT_EQ(ranges[1].virtual_address, data);
  EXPECT_EQ(ranges[1].physical_address, DataAddress());
  EXPECT_GT(ranges[1].size, 0u);
  // And then the windows that the kernel handed out, such as the host's buffers.
  EXPECT_GT(ranges.size(), 2u);
}

TEST_P(UlmexKernel, AnAbortWhileTheLogIsWrittenIsNotedInIt) {
  port.Select(kAbortWhileWriting);
  host.Boot();
  const sim::CrashLog& log = host.WaitForCrash();
  EXPECT_EQ(log.type, ULX_CRASH_ABORT);
  // The second abort is noted in a field of its own, while the message and the call stack remain
  // those of the first.
  EXPECT_EQ(log.second_type, ULX_CRASH_ABORT);
  EXPECT_TRUE(log.Says("gave up for reason 8")) << log.Describe();
  EXPECT_TRUE(log.CallStackHas("AbortOnPurpose")) << log.Describe();
  // The threads still being listed shows that the writing went on after the second abort.
  EXPECT_FALSE(log.threads.empty());
}

TEST_P(UlmexKernel, ANullReadStopsWhereItHappened) {
  port.Select(kNullRead);
  host.Boot();
  const sim::CrashLog& log = host.WaitForCrash();
  EXPECT_EQ(log.type, ULX_CRASH_DATA_ABORT);
  ASSERT_TRUE(log.frame.has_value());
  EXPECT_EQ(log.frame->far, 0u);
  EXPECT_FALSE(log.in_handler);
  ASSERT_FALSE(log.call_stack.empty());
  // Entry 0 is the innermost frame, so the trace has to begin at the load itself and not in the
  // handler.
  EXPECT_THAT(log.call_stack[0], testing::HasSubstr("LoadFrom")) << log.Describe();
  EXPECT_TRUE(log.CallStackHas("ReadNothing")) << log.Describe();
  host.CheckStacks();
}

TEST_P(UlmexKernel, OnlyALoneErrorOnTheHostsMemoryIsForgiven) {
  constexpr sim::SystemRegister kErrorStatus{3, 3, 15, 8, 0};
  constexpr uint64_t kRemoteError = 1 << 2;
  constexpr uint64_t kFurtherErrors = 1 << 4;
  constexpr uint32_t kErrorsAreFatal = 1;
  // The remote error is forgiven when it stands alone and the host's value is 0. A further error
  // beside it, or the host's bit that makes errors fatal, turns the same event into a crash.
  const struct {
    uint64_t status;
    uint32_t host_value;
    bool forgiven;
  } kErrors[] = {
      {kRemoteError, 0, true},
      {kRemoteError | kFurtherErrors, 0, false},
      {kRemoteError, kErrorsAreFatal, false},
  };
  for (const auto& [status, host_value, forgiven] : kErrors) {
    Rig rig({.image = GetParam()});
    rig.host.management.host_value = host_value;
    rig.RunCase(kServices);
    // The status has to be there before the error is raised, because the handler reads it to
    // decide.
    rig.board.core.implementation_registers[kErrorStatus] = status;
    rig.board.core.RaiseSError();
    if (forgiven) {
      EXPECT_EQ(rig.host.management.Echo(6), 6u);
      // Forgiving includes clearing the status; a bit left behind would be counted against the
      // next error.
      EXPECT_EQ(rig.board.core.implementation_registers[kErrorStatus], 0u);
    } else {
      EXPECT_EQ(rig.host.WaitForCrash().type, ULX_CRASH_SERROR) << status << " " << host_value;
    }
  }
}

TEST_P(UlmexKernel, TheHostsFastInterruptStopsARunningImage) {
  port.Select(kSpin);
  host.Boot();
  // Time for the case to reach its spin, which never ends and so never reports a finish.
  chip.RunFor(10 * sim::kMillisecond);
  const sim::CrashLog& log = host.CrashByFiq();
  EXPECT_EQ(log.type, ULX_CRASH_REQUESTED);
  EXPECT_TRUE(log.CallStackHas("WaitForTheHost")) << log.Describe();
  // The spin is one branch to itself, so the interrupted frame is at its very first byte.
  const sim::Firmware& firmware = board.core.firmware();
  EXPECT_THAT(
      log.call_stack,
      testing::Contains(firmware.Describe(firmware.AddressOf("ulmex_kernel::SpinUntilStopped"))))
      << log.Describe();
  host.CheckStacks();
}

TEST_P(UlmexKernel, ARequestThatArrivesWithAnotherIsNotLost) {
  using ulmex::management::Type;
  port.Select(kSleep);
  host.Boot();
  chip.RunUntil("the thread", [&] { return board.core.HasLogged("pausing"); });
  // Nothing runs between the two sends, so the second request is under way before the first has
  // been dealt with.
  host.management.Send(Type::kApPower, CodeOf(ULX_POWER_SUSPEND));
  host.management.Send(Type::kSetPower, CodeOf(ULX_POWER_SLEEP));
  chip.RunUntil("the core to lose its power", [&] { return !board.core.IsPowered(); });
  // The lost power proves that the second request was carried out, and this state that the first
  // one was.
  EXPECT_EQ(host.management.ap_state(), ULX_POWER_SUSPEND);
  host.Wake();
  host.management.SetApPower(ULX_POWER_ON);
  Finish();
  EXPECT_EQ(host.management.greetings(), 2u);
}

TEST_P(UlmexKernel, TheApsNewStateRaisesThePowerThreadAndNoOther) {
  port.Select(kSpin);
  host.Boot();
  chip.RunFor(10 * sim::kMillisecond);  // main now spins, and is what the message interrupts
  host.management.SetApPower(ULX_POWER_SUSPEND);
  const sim::CrashLog snapshot = host.Snapshot();
  const auto main = std::ranges::find(snapshot.threads, "main", &sim::CrashLog::Thread::name);
  ASSERT_NE(main, snapshot.threads.end()) << snapshot.Describe();
  // The thread that the message interrupted keeps its priority; a raise given to whichever thread
  // was running would show here.
  EXPECT_EQ(main->priority, ulmex_support::kMainPriority) << snapshot.Describe();
}

TEST_P(UlmexKernel, TheConsoleSpeaksAndListensOnItsUart) {
  sim::Uart uart(chip.clock(), kUartClockHz);
  // The device has to be on the bus and its interrupt connected before the boot.
  board.core.bus.Map(kUartBase, kUartSize, uart);
  uart.interrupt.Connect(board.Interrupt(kUartLine));
  std::string wire;
  uart.on_transmit = [&](uint8_t byte) {
    wire += static_cast<char>(byte);
    // Of the three lines expected, just the first ends in "wire", so the reply goes out once.
    if (wire.ends_with("wire\n")) {
      uart.Receive(std::vector<uint8_t>{'p', 'i', 'n', 'g'});
    }
  };
  bool went_down = false;
  // Runs as the image reaches this function, when both first lines must have left completely. The
  // device then loses its settings, so the last line can arrive only if the driver sets it up
  // again.
  board.core.Watch(board.core.firmware().AddressOf("UartPowerIsDown"), [&] {
    EXPECT_EQ(wire, "hello over the wire\nheard ping\n");
    uart.LosePower();
    went_down = true;
  });
  RunCase(kConsole, 1'250'000);
  // Without this check the test would also pass if the function were never reached.
  EXPECT_TRUE(went_down);
  EXPECT_EQ(wire, "hello over the wire\nheard ping\nagain\n");
  // At that rate the divider takes ten samples a bit, not the usual thirteen.
  EXPECT_NEAR(uart.baud_rate(), 1'250'000, 60'000);
}

TEST(UlmexSleep, ACoreWithoutRetentionResumesAsWell) {
  for (const char* image : {"ulmex_kernel_4k", "ulmex_kernel_16k"}) {
    // The image is the same as in the other sleep tests; the core alone differs, in announcing no
    // retention.
    Rig rig({.image = image, .core_has_retention = false});
    rig.port.Select(kSleep);
    rig.host.Boot();
    rig.chip.RunUntil("the thread", [&] { return rig.board.core.HasLogged("pausing"); });
    rig.host.Sleep();
    ASSERT_FALSE(rig.board.core.IsPowered());
    rig.host.Wake();
    rig.Finish();
    EXPECT_EQ(rig.host.management.greetings(), 2u);
  }
}

// The host's side of the mailbox is written back after a nap only where the nap may have lost it,
// which the mailbox learns from the core's retention capability.
TEST(UlmexSleep, TheMailboxRestoresTheHostsSideAfterANapOnlyOnACoreWithoutRetention) {
  for (const bool retention : {true, false}) {
    Rig rig({.image = "ulmex_kernel_16k", .core_has_retention = retention});
    size_t restores = 0;
    // Nothing else writes there, and what the restore writes matches what the model holds.
    rig.board.wrapper.mailbox.ap_registers.OnWrite(ulmex::mailbox::kMaskClear,
                                                   [&](uint64_t) { ++restores; });
    rig.RunCase(kServices);
    // With retention there must be no write at all, and without it at least one; how many depends
    // on the number of naps.
    EXPECT_EQ(restores != 0, !retention) << restores;
  }
}

// The simulated core is the one whose prefetcher is pulsed before every wait for an interrupt.
TEST(UlmexIdle, ThePrefetcherPulseLeavesItsSettingsAsItFoundThem) {
  constexpr sim::SystemRegister kPrefetchSettings{3, 0, 15, 10, 0};
  constexpr uint64_t kPrefetchStop = uint64_t{1} << 37;
  Rig rig({.image = "ulmex_kernel_4k"});
  sim::Core& core = rig.board.core;
  uint64_t settings = kPrefetchStop;  // as an earlier stage left them
  std::vector<uint64_t> written;
  // Reads return the last value written, so an image that changes the register and puts it back
  // sees its own changes, and each step lands in the list.
  core.on_register_read[kPrefetchSettings] = [&] { return settings; };
  core.on_register_write[kPrefetchSettings] = [&](uint64_t value) {
    settings = value;
    written.push_back(value);
  };
  rig.RunCase(kServices);
  ASSERT_GT(written.size(), 3u);  // the start-up's own setting, then at least one pulse
  // The stop bit was set from the beginning. A pulse that ended by clearing it, instead of writing
  // back what it had read, would leave a different value in the list.
  for (const uint64_t value : written) {
    EXPECT_EQ(value, written.front());
  }
  EXPECT_NE(written.front() & kPrefetchStop, 0u);
}

TEST(UlmexStartUp, CopiesDataThatTheLoaderLeftBehindTheText) {
  Rig rig({.image = "ulmex_kernel_4k"});
  const sim::Firmware::Section& data = *rig.board.core.firmware().FindSection(".data");
  // Asked before the data is placed elsewhere, because the same question gives the new place
  // afterwards.
  const uint64_t behind_text = rig.host.loader.PhysicalAddress(data.address);
  rig.host.loader.PlaceDataAt(kElsewhereInRam);
  rig.board.ram.CopyIn(behind_text, data.bytes);
  // The destination is filled with a pattern, so the image can start properly only if it copies
  // the data there itself.
  rig.board.ram.Fill(rig.host.loader.PhysicalAddress(data.address), data.size, 0xee);
  rig.host.loader.SetParameter(ULX_TAG_DATA_RELOCATE, 1);
  rig.RunCase(kStartUp, kElsewhereInRam);
}

TEST(UlmexStartUp, TheStackGuardDecidesWhereTheHeapLands) {
  const auto heap_address = [](uint64_t guard) {
    Rig rig({.image = "ulmex_kernel_4k"});
    rig.host.loader.SetParameter(ULX_TAG_STACK_GUARD, guard);
    rig.RunCase(kStartUp, rig.DataAddress());
    return rig.port.Figure("heap");
  };
  // Only the remainder by 64 moves the heap, by 0x1000 for each unit: 64005 leaves 5 and 64 leaves
  // 0, so the two heaps lie 0x5000 apart.
  EXPECT_EQ(heap_address(64 * 1000 + 5) - heap_address(64), 5 * 0x1000u);
}

TEST(UlmexCosts, StayWithinTheirBudgets) {
  Rig rig({.image = "ulmex_kernel_16k"});
  rig.RunCase(kBenchmarks);
  // These are upper limits, so a kernel that gets cheaper passes unchanged, and one that gets
  // dearer fails at the operation concerned.
  EXPECT_LE(rig.port.Figure("pingpong"), 900u);
  EXPECT_LE(rig.port.Figure("semaphore"), 34u);
  EXPECT_LE(rig.port.Figure("queue"), 200u);
  EXPECT_LE(rig.port.Figure("lock"), 60u);
}

}  // namespace
}  // namespace ulmex_kernel
