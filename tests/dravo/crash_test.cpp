/*
 * Provokes the firmware's fatal stops and checks what it leaves in the crash log: the summary
 * line, and the longer text with the state of endpoints and shims. The tests share one order:
 * bring the chip up as far as the case needs, announce the crash to the host model, trigger it,
 * then wait for the log. Stops that differ only in setup and message are rows of one table, run by
 * a single parameterized test. The last test stops the image through the management endpoint
 * rather than through a dravo word.
 */
#include "tests/dravo/dravo_test.h"

namespace sim {
namespace {

using dravo::Segment;
using enum dravo::Type;

/// MCA0's index among all shims: blocks 0 and 1 have 6 and 9.
constexpr uint32_t kMcaIndex = 15;

/// dravo's own text, which follows the kernel's message.
std::string Text(const CrashLog& log) {
  // The pieces are joined without separators, so an expected substring may span the boundary
  // between two of them.
  std::string text;
  for (const std::string& each : log.texts) {
    text += each;
  }
  return text;
}

TEST_F(Dravo, ShimTimeoutLeavesTheEndpointsInTheCrashLog) {
  host.Boot();
  Configure(kTx);
  const std::vector<uint8_t> sound = RandomBytes(40'000, 1);
  // The tag and the length come back in the log below: tag 5, and 40,000 bytes as 0x00009c40. Only
  // 5,000 bytes' worth of time passes before the timeout, so the buffer is still held by the
  // endpoint and has to be listed.
  Submit(kTx, 5, Pages(Place(sound), sound.size()));
  chip.RunFor(Playing(5000));
  host.ExpectCrash();
  board.Shim(kTx).InjectTimeout();

  const CrashLog& log = host.WaitForCrash();
  EXPECT_EQ(log.Summary(), fmt::format("abort: Shim MCA0_TX({}) Timeout!", kMcaIndex));
  const std::string text = Text(log);
  using testing::HasSubstr;
  // In the log lines that follow, an acknowledgement (O: 101) carries in D the O of the word it
  // answers: 5 for the configure, 6 for the submit. The submit and its answer have T:5, the
  // buffer's tag.
  EXPECT_THAT(text, HasSubstr("---Active Endpoints---\nEndpoint(40) : MCA0_TX\nEP Message Log\n"));
  // Its last words, oldest first: configure, submit and their acknowledgements, after twelve
  // empty slots. Then its buffer, whose pages are all cut and some of them moved.
  EXPECT_THAT(text, HasSubstr("T:0 O: 0 P: 0 D: 0x00000000\nT:0 O: 5 P: 0 D: 0x00000000\n"
                              "T:0 O: 101 P: 0 D: 0x00000005\nT:5 O: 6 P: 0 D: 0x00000040\n"
                              "T:5 O: 101 P: 0 D: 0x00000006\nEndpoint State kStateActive\n"
                              "Pending Buffers: 0\nSegmenting Buffer\nEmpty\n"
                              "Segmenting Buffers: 0\nRetiring Buffer\n\tSegmentLoc: 0x"));
  // Segment location and completion time depend on the run, so the expected strings break off
  // after their 0x.
  EXPECT_THAT(text, HasSubstr("\tLength: 0x00009c40\n\tCompTime: 0x"));
  EXPECT_THAT(text, HasSubstr("\tTag: 5\nCompleted Buffers: 0\nCompleted Pages: 0\n\n"
                              "---Inactive Endpoints---\nEndpoint(0) : Control\n"));
  EXPECT_THAT(text, HasSubstr("Endpoint(41) : MCA0_RX\nEP Message Log\nT:0 O: 0 P: 0"));
  EXPECT_THAT(text, HasSubstr("Shim states:\nIndex 0: M2D\nSPI0_TX : Disabled\nCurrent Page:\n"
                              "None\n\nIndex 0: D2M\nSPI0_RX : Disabled\n"));
  EXPECT_THAT(text, HasSubstr(fmt::format("Index {}: M2D\nMCA0_TX : Enabled\nCurrent Page:\n\n"
                                          "\tStyle: ",
                                          kMcaIndex)));
  EXPECT_THAT(text, HasSubstr("Index 27: M2D\nDPA0_TX : Disabled\n"));
  // The mailbox's own log of the words, in a section of its own.
  EXPECT_FALSE(log.messages.empty());
  // The section ends where the host's log buffer does.
  EXPECT_LE(text.size(), DravoHost::kTextLogBytes + 100);
}

TEST_F(Dravo, WithoutALogBufferTheSectionIsEmpty) {
  // The grants are made one by one here, because the size of the text log has to be 0.
  host.BootBare();
  host.GrantAreas(dravo::kEndpointCount * dravo::kMaxTag, /*text_log_bytes=*/0);
  host.GrantHardware();
  Configure(kTx);
  host.ExpectCrash();
  board.Shim(kTx).InjectTimeout();
  const CrashLog& log = host.WaitForCrash();
  // Compares the whole text, not a substring: any endpoint or shim dump after the message would
  // fail it.
  EXPECT_EQ(Text(log), fmt::format("Shim MCA0_TX({}) Timeout!\n", kMcaIndex));
}

TEST_F(Dravo, LongLinesAreCutWithoutLeavingAHole) {
  host.Boot();
  Configure(kTx);
  host.ExpectCrash();
  board.Shim(kTx).InjectUnavailable();
  const CrashLog& log = host.WaitForCrash();
  // Bit 15, the shim's index, is the only one set, so the two TX words read 0x00008000 and the
  // other four are zero. The first 63 characters end after the fourth word's "RAW ", and the
  // shim's line is expected directly behind that space.
  const std::string status = fmt::format(
      "MASK tx: 0x{0:08x} MASK rx: 0x{0:08x} RAW tx: 0x{1:08x} RAW rx: 0x{0:08x} MASKED tx: "
      "0x{1:08x} MASKED rx: 0x{0:08x}",
      0, 1u << kMcaIndex);
  EXPECT_EQ(log.Summary(), "abort: Shim DMA unavailable error: " + status);
  // At most 63 characters of a line are kept, and the next follows at once.
  EXPECT_THAT(Text(log), testing::HasSubstr(fmt::format("{}Shim MCA0_TX({}) Unavailable\n",
                                                        status.substr(0, 63), kMcaIndex)));
}

/// What leads a word outside of what the host has described stops the firmware, with a message.
struct Stop {
  const char* name;
  // A plain function pointer, so the table's lambdas can capture nothing; they reach the rig
  // through the argument. Each does its own boot and must announce the crash just before the fatal
  // word, so that an earlier stop is not taken for the expected one.
  void (*provoke)(Dravo& test);
  // Without the "abort: " prefix, which the test adds.
  const char* message;
};

// Lets GoogleTest show a failing parameter by its name rather than as raw bytes.
void PrintTo(const Stop& stop, std::ostream* out) { *out << stop.name; }

class DravoStops : public Dravo, public testing::WithParamInterface<Stop> {
 public:
  // The caller must have booted already. The word is posted rather than sent as a request, since a
  // firmware that stops never answers it.
  void SubmitAt(uint32_t unit) {
    Configure(kTx);
    host.ExpectCrash();
    host.Post({kTx, 1, kSubmit, 0, unit});
  }

  /// The table is applied before the grant is answered, so the last half goes without waiting.
  void Devices(const dravo::DeviceTypeTable& table) {
    using namespace dravo::board;
    host.BootBare();
    host.GrantAreas();
    host.GrantTable(dravo::Grant::kDeviceMap,
                    dravo::DeviceMap{kPowerManager, kShimBlocks[4].registers,
                                     kShimBlocks[3].registers, kControlBlock});
    host.GrantTable(dravo::Grant::kShimBlocks, kShimBlocks);
    const uint64_t address = host.AllocatePages(sizeof table);
    host.memory().Store(address, table);
    constexpr auto kGrant = base::ToUnderlying(dravo::Grant::kDeviceTypes);
    // A grant takes two words: first the page number of the table, then, under the next grant
    // number, its size in bytes. Dividing loses nothing, as the table starts on a page boundary.
    host.Command({dravo::kControlEndpoint, 0, dravo::Type::kGrant, kGrant,
                  static_cast<uint32_t>(address / dravo::kGrantPageSize)});
    host.ExpectCrash();
    host.Post({dravo::kControlEndpoint, 0, dravo::Type::kGrant, static_cast<uint8_t>(kGrant + 1),
               static_cast<uint32_t>(sizeof table)});
  }
};

// Anything longer than one unit that starts here runs past the area.
constexpr uint32_t kLastUnit = DravoHost::kAreaUnits - 1;

const Stop kStops[] = {
    {"ResponseSlotPastTheArea",
     [](Dravo& test) {
       test.host.BootBare();
       // Slots for endpoints 0 to 39 only, which makes endpoint 40, kTx, the first one without
       // any.
       test.host.GrantAreas(/*response_slots=*/40 * dravo::kMaxTag);
       test.host.GrantHardware();
       test.Configure(Dravo::kTx);
       test.host.ExpectCrash();
       test.host.Post(test.host.SubmitWord(Dravo::kTx, 1, std::vector<Segment>{}));
     },
     "Endpoint Index 40 Overflows Response Buffer."},
    {"TagAbove32",
     [](Dravo& test) {
       test.host.Boot();
       test.Configure(Dravo::kTx);
       test.host.ExpectCrash();
       // Tag 32 is still accepted, so 33 is the lowest that must stop the firmware.
       test.host.Post(test.host.SubmitWord(Dravo::kTx, 33, std::vector<Segment>{}));
     },
     "Endpoint Tag 33 Overflows Response Buffer."},
    {"ConfigurationPastTheArea",
     [](Dravo& test) {
       test.host.Boot();
       test.host.ExpectCrash();
       test.host.Post({Dravo::kTx, 0, kConfigure, 0, kLastUnit});
     },
     "Attempt to retrieve DMA buffer outside of segment list."},
    {"DescriptorPastTheArea",
     [](Dravo& test) {
       test.host.Boot();
       // The cast holds because the table is run only by the DravoStops fixture. Five units remain
       // from here to the end of the area, too few for a descriptor.
       static_cast<DravoStops&>(test).SubmitAt(kLastUnit - 4);
     },
     "Attempt to retrieve DMA buffer outside of segment list."},
    {"SegmentTablePastTheArea",
     [](Dravo& test) {
       test.host.Boot();
       // The descriptor itself fits, with room for one of its two segments.
       const uint32_t unit = kLastUnit - 6;
       test.host.memory().Store(test.host.UnitAddress(unit),
                                dravo::BufferDescriptor{.segment_count = 2});
       static_cast<DravoStops&>(test).SubmitAt(unit);
     },
     "Attempt to retrieve DMA buffer outside of segment list."},
    {"ShimIndexPastTheTables",
     [](Dravo& test) {
       // The message gives the entry's position, counted from 0, and its first number. Here the
       // first two entries pass and the third, entry 2, fails with its 1.
       static_cast<DravoStops&>(test).Devices({{{10, 22}, {12, 20}, {1, 0}}});
     },
     "Too many devices requested for type 2: 1"},
    {"SlotPastTheBlock",
     [](Dravo& test) {
       static_cast<DravoStops&>(test).Devices({{{5, 28}}});
     },
     "Too many devices requested for type 0: 5"},
    {"TooManyAudioPorts",
     [](Dravo& test) {
       static_cast<DravoStops&>(test).Devices({{{}, {}, {21, 0}}});
     },
     "Too many devices requested for type 2: 21"},
    {"FifoMemoryUsedUp",
     [](Dravo& test) {
       test.host.Boot();
       // Each FIFO asks for 0x6000, or 24,576 bytes. Two make 49,152 and fit in 65,536; the third
       // brings the sum to 73,728, so the crash is announced only before endpoint 44.
       for (const uint8_t endpoint : {40, 42, 44}) {
         if (endpoint == 44) {
           test.host.ExpectCrash();
         }
         test.host.Post(
             test.host.ConfigureWord(endpoint, DravoHost::StreamConfig(4, 8000, 0x6000)));
       }
     },
     "Fifo allocation overflow 73728:65536"},
    {"FifoResized",
     [](Dravo& test) {
       test.host.Boot();
       test.Configure(Dravo::kTx);
       test.host.ExpectCrash();
       // Frame size and rate may change on a channel that is already set up, but its FIFO size may
       // not.
       test.host.Post(test.host.ConfigureWord(Dravo::kTx, DravoHost::StreamConfig(4, 8000, 8192)));
     },
     "Attempt to reconfigure Shim MCA0_TX(15) fifo size"},
};

// The names become part of the test names, so they must be unique and contain only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Messages, DravoStops, testing::ValuesIn(kStops),
                         [](const testing::TestParamInfo<Stop>& info) { return info.param.name; });

TEST_P(DravoStops, StopsWithItsMessage) {
  GetParam().provoke(*this);
  EXPECT_EQ(host.WaitForCrash().Summary(), std::string("abort: ") + GetParam().message);
}

// The kernel fuzzer takes this stop for the image's answer to a repeated AP state.
TEST_F(Dravo, AnAPStateReportedTwiceStopsTheImage) {
  host.Boot();
  host.management.Send(ulmex::management::Type::kApPower, 16);
  // Gives the first report time to be handled before a crash is expected, so that only the repeat
  // may stop the image.
  chip.RunFor(kMillisecond);
  host.ExpectCrash();
  host.management.Send(ulmex::management::Type::kApPower, 16);
  EXPECT_EQ(host.WaitForCrash().Summary(), "abort: Invalid AP power: 32");
}

}  // namespace
}  // namespace sim
