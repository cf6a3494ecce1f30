/*
 * Runs the image's cases for pins, power, random numbers, logging and the loading of a second
 * processor, and checks what the host sees of them. Most tests arrange the host or the devices
 * first, run a case, and then compare the figures it reported. Where a crash is the expected end,
 * the test selects and boots by itself and waits for the crash. The loader tests go through
 * LoaderRig, which stages an image in memory and runs the loader case while it is being
 * constructed.
 */
#include "tests/ulmex_drivers/drivers_test.h"
#include "ulmex/abi/prng_parameters.h"
#include "ulmex/drivers/cpu/cpu_image.h"
#include "ulmex/kernel/status.h"

namespace ulmex_drivers {
namespace {

// Tests written with TEST_P for this fixture run once per image, so a test holds for both page
// sizes or fails under the name of one.
INSTANTIATE_TEST_SUITE_P(PageSizes, UlmexDrivers,
                         testing::Values("ulmex_drivers_4k", "ulmex_drivers_16k"));

TEST_P(UlmexDrivers, BouncingEdgeIsReportedOnce) {
  // An odd number of edges changes the level, and an even one ends where it began.
  std::deque<int> edges_per_cue = {7, 5, 2, 2};
  // Edges still to come in the current bounce. Seven of them flip the level at 0, 150, 300 and so
  // on up to 900 microseconds, and leave the button changed; two leave it as it was.
  int edges = 0;
  sim::Signal& button = peripherals.gpio[1].input(kButtonPin);
  sim::Timer bounce(chip.clock(), [&] {
    button.Set(!button.IsRaised());
    if (--edges > 0) {
      bounce.Start(150 * sim::kMicrosecond);
    }
  });
  // A change of the cue pin in either direction takes the next entry, so the case may change it
  // four times at most: front() needs an entry to be left.
  peripherals.gpio[1].output(kCuePin).OnChange([&](bool) {
    edges = edges_per_cue.front();
    edges_per_cue.pop_front();
    bounce.Start(0);
  });
  RunCase(kGpio);
  // The 7 edges make the press, the 5 edges the release, and the two pairs the glitches.
  EXPECT_EQ(port.Figure("press"), 1u);
  EXPECT_EQ(port.Figure("release"), 1u);
  EXPECT_EQ(port.Figure("glitch"), 2u);
  EXPECT_EQ(port.Figure("reset"), 1u);
}

TEST_P(UlmexDrivers, PinsShareGroupsByBankAndTenHaveInterrupts) { RunCase(kGpioRecords); }

TEST_P(UlmexDrivers, ForcedWakeCountsItsRequests) { RunCase(kForcedWake); }

TEST_P(UlmexDrivers, AHoldTakenOnTheWayIntoANapUndoesItAndKeepsTheCoreAwake) {
  RunCase(kHoldDuringNap);
  // The later callback goes first on the way down; it takes a hold, and is called back up alone.
  const uint64_t kDown = uint64_t{2} << 32 | ULX_POWER_ON << 16 | ULX_POWER_NAP;
  // The words carry the callback's number in the upper half, the state it leaves from bit 16 on,
  // and the state it enters in the low bits.
  const uint64_t kUp = uint64_t{2} << 32 | ULX_POWER_NAP << 16 | ULX_POWER_ON;
  EXPECT_EQ(port.Figure("calls"), 2u);
  EXPECT_EQ(port.Figure("first"), kDown);
  EXPECT_EQ(port.Figure("second"), kUp);
  EXPECT_EQ(port.Figure("calls while held"), 0u);
  // Without the hold it naps again, through both callbacks each way.
  EXPECT_GE(port.Figure("calls after"), 4u);
}

TEST_P(UlmexDrivers, WakeWatchdogStopsAnEndlessRequest) {
  port.Select(kWakeWatchdog);
  host.Boot();
  // The wait has to be longer than the 10000 ms of the limit itself.
  EXPECT_TRUE(host.WaitForCrash(11 * sim::kSecond).Says("DRAM wdog on>10000ms"));
  host.CheckStacks();
}

TEST_P(UlmexDrivers, WakeWatchdogStopsARequestHeldTooMuchOfTheTime) {
  port.Select(kWakeDutyCycle);
  host.Boot();
  EXPECT_TRUE(host.WaitForCrash().Says("DRAM wdog dc>50%"));
}

TEST_P(UlmexDrivers, RandomBytesFollowTheLoadersSeed) {
  // A new rig per seed, with the chip's identifier and the nonce held fixed, leaves the seed as
  // the one input that differs between the two draws.
  const auto draw = [](uint8_t seed) {
    Rig rig(GetParam());
    rig.host.loader.SetParameter(ULX_TAG_PRNG_SEED,
                                 std::vector<uint8_t>(sizeof(ULX_prng_seed), seed));
    rig.host.loader.SetParameter(ULX_TAG_CHIP_ID, 1);
    rig.host.loader.SetParameter(ULX_TAG_NONCE, 2);
    rig.RunCase(kRandomBytes);
    // Two draws of the same run have to differ as well, or a generator that repeats one block
    // would pass.
    EXPECT_NE(rig.port.Figure("first"), rig.port.Figure("second"));
    return rig.port.Figure("first");
  };
  EXPECT_NE(draw(1), draw(2));
}

TEST_P(UlmexDrivers, StructuredRecordsReachTheHostAndStrayWordsAreIgnored) {
  for (const bool ring_mode : {false, true}) {
    SCOPED_TRACE(ring_mode ? "ring mode" : "stream mode");
    Rig rig(GetParam());
    rig.host.bruvo.checksummed = !ring_mode;
    rig.RunCase(kStructuredLog, ring_mode);
    // Words for channels that the image never added.
    using namespace ulmex::bruvo;
    // These are sent after the case has finished, when the image's own channels are already set
    // up.
    for (const uint64_t channel : {1, 9, 15}) {
      rig.host.Send(ULX_EP_BRUVO, kChannel(channel) | kKind(Kind::kBuffer) | kBufferPage(0x4000));
      rig.host.Send(ULX_EP_BRUVO, kChannel(channel) | kKind(Kind::kPosition) | kPosition(64));
    }
    // An answer here shows that the image outlived the stray words.
    EXPECT_EQ(rig.host.management.Echo(3), 3u);
    rig.host.RunUntil("the records", [&] { return rig.host.bruvo.records().size() >= 3; });
    const auto& records = rig.host.bruvo.records();
    // Fatal, because the lines below index the records.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].text, "the spider has 8 legs");
    EXPECT_EQ(records[0].level, 5u);
    EXPECT_EQ(records[1].text, "and this is <null>");
    EXPECT_EQ(records[1].tag1, 1u);
    EXPECT_EQ(records[1].tag2, 2u);
    // The channel with a ring of its own waited for the flush.
    EXPECT_EQ(records[2].text, "kept for 2 moments");
    EXPECT_EQ(records[2].tag1, 3u);
    EXPECT_EQ(records[2].tag2, 4u);
    EXPECT_EQ(rig.host.bruvo.dropped_chunks(), 0u);
    // Two identifier chunks, before the first chunk and before the third, and then on request.
    const auto identifiers = [&] { return rig.host.bruvo.identifiers().size(); };
    EXPECT_EQ(identifiers(), 4u);
    rig.host.bruvo.RequestIdentifiers();
    rig.host.RunUntil("the identifiers", [&] { return identifiers() == 6; });
    for (size_t i = 0; i < identifiers(); ++i) {
      const Identifier& identifier = rig.host.bruvo.identifiers()[i];
      // The identifiers come in pairs: 0, 2 and 4 belong to tag 1, and 1, 3 and 5 to tag 3.
      EXPECT_EQ(identifier.tag1, i % 2 == 0 ? 1 : 3);
      EXPECT_EQ(identifier.uuid[13], i % 2 == 0 ? 0x1d : 0xfd);
      EXPECT_EQ(identifier.uuid[15], 0);
    }
    rig.host.CheckStacks();
  }
}

TEST_P(UlmexDrivers, RecordsThatFindTheHostsBufferFullWaitAndArriveOnceInOrder) {
  // Reads are held from before the boot, so the records pile up in the host's buffer until it has
  // no room.
  host.bruvo.HoldReads(true);
  RunCase(kStructuredLogFull);
  const uint64_t kept = port.Figure("kept");
  // The host's buffer had no room left for another chunk of the channel's ring.
  EXPECT_LT(port.Figure("room"), 512u);
  EXPECT_TRUE(host.bruvo.records().empty());
  EXPECT_FALSE(host.HasCrashed());

  host.bruvo.HoldReads(false);
  // The case reports how many records it kept, so the test does not depend on how many fit.
  host.RunUntil("the kept records", [&] { return host.bruvo.records().size() >= kept; });
  // The round trip gives a record delivered twice the time to arrive, and the exact count that
  // follows would catch it.
  EXPECT_EQ(host.management.Echo(3), 3u);
  const auto& records = host.bruvo.records();
  ASSERT_EQ(records.size(), kept);
  for (uint64_t i = 0; i < kept; ++i) {
    EXPECT_EQ(records[i].text, fmt::format("record {}", i));
    EXPECT_EQ(records[i].tag1, 5u);
  }
  EXPECT_EQ(host.bruvo.dropped_chunks(), 0u);
  host.CheckStacks();
}

/// Code with a header, and data that lies apart from it in memory.
struct SecondaryImage {
  // The first two bytes are a mark that the tests look for at the start of the second processor's
  // memory.
  uint8_t vectors[0x20] = {0xc0, 0xde};
  ULX_cpu_header header{.magic = ULX_CPU_HEADER_MAGIC,
                        .version = ULX_CPU_HEADER_VERSION,
                        .client_name_offset = offsetof(SecondaryImage, name),
                        .entry = kSecondaryOrigin + 0x10};
  char name[8] = "dsp";
  char data[16] = "fifteen letters";
  // The first segment is all that precedes the data. The second goes to an odd address, which a
  // copy that assumes alignment would get wrong, and claims 0x100 bytes of memory for its 16 bytes
  // of content.
  ULX_cpu_segment_entry table[2] = {
      {.target = kSecondaryOrigin, .size = offsetof(SecondaryImage, data)},
      {.target = kSecondaryOrigin + 0x1001,
       .offset = offsetof(SecondaryImage, data),
       .size = sizeof data,
       .memory_size = 0x100},
  };
  ULX_cpu_trailer trailer{ULX_CPU_TRAILER_MAGIC, ULX_CPU_TRAILER_VERSION,
                          offsetof(SecondaryImage, table), 2};
};

// Maps the memories, stages the image and runs the case in its constructor, so a test has just the
// results to look at.
struct LoaderRig : Rig {
  LoaderRig(const char* firmware, const SecondaryImage& image) : Rig(firmware) {
    board.core.bus.Map(memory);
    board.core.bus.Map(low_memory);
    board.core.bus.Map(staging);
    // The staging area begins with the image's size, and the bytes follow where StagedImage has
    // them. Both must be there before the case runs, as it gets the area's address as its
    // argument.
    board.core.bus.Store<uint64_t>(staging.base(), sizeof image);
    memcpy(staging.Bytes(staging.base() + offsetof(StagedImage, bytes), sizeof image).data(),
           &image, sizeof image);
    RunCase(kLoader, staging.base());
  }

  sim::Ram memory{kSecondaryMemory, kSecondarySize};
  sim::Ram low_memory{kSecondaryLowMemory, kSecondarySize};
  sim::Ram staging{kSecondaryMemory + 0x10'0000, 0x4000};
};

TEST_P(UlmexDrivers, SegmentsLandInTheSecondProcessorsMemory) {
  LoaderRig rig(GetParam(), {});
  EXPECT_EQ(rig.port.Figure("status"), ULX_ST_OK);
  EXPECT_EQ(rig.port.Figure("started"), 1u);
  EXPECT_EQ(rig.port.Figure("entry"), kSecondaryOrigin + 0x10);
  EXPECT_EQ(rig.port.Figure("initial"), uint64_t{'d'});
  EXPECT_THAT(rig.memory.Bytes(kSecondaryMemory, 2), testing::ElementsAre(0xc0, 0xde));
  // Sixteen bytes are the fifteen letters and their terminating zero.
  EXPECT_EQ(memcmp(rig.memory.Bytes(kSecondaryMemory + 0x1001, 16).data(), "fifteen letters", 16),
            0);
}

TEST_P(UlmexDrivers, AnImageWithoutSegmentTableLandsWholeAtZero) {
  SecondaryImage image;
  // Without its magic the trailer no longer announces a table, and the image is copied in one
  // piece, trailer included.
  image.trailer.magic = 0;
  LoaderRig rig(GetParam(), image);
  EXPECT_EQ(rig.port.Figure("status"), ULX_ST_OK);
  EXPECT_EQ(rig.port.Figure("started"), 1u);
  EXPECT_EQ(rig.port.Figure("initial"), uint64_t{'d'});
  EXPECT_EQ(
      memcmp(rig.low_memory.Bytes(kSecondaryLowMemory, sizeof image).data(), &image, sizeof image),
      0);
}

TEST_P(UlmexDrivers, MalformedSecondaryImageIsNeverStarted) {
  // Each row damages one field of a good image. An offset of 0xffff'fff8 plus the size of 16 would
  // wrap to 8 in 32 bits and look harmless, and a memory size of 8 is less than the 16 bytes to
  // copy. The moved target is well formed but outside the memory, hence the different status.
  const struct {
    void (*spoil)(SecondaryImage&);
    ULX_status status;
  } kCases[] = {
      {[](SecondaryImage& image) { image.trailer.version = 2; }, ULX_ST_IO_ERROR},
      {[](SecondaryImage& image) { image.trailer.segment_count = 1000; }, ULX_ST_IO_ERROR},
      {[](SecondaryImage& image) { image.table[1].offset = 0xffff'fff8; }, ULX_ST_IO_ERROR},
      {[](SecondaryImage& image) { image.table[1].memory_size = 8; }, ULX_ST_IO_ERROR},
      {[](SecondaryImage& image) { image.header.parameters_size = 0x1000; }, ULX_ST_IO_ERROR},
      {[](SecondaryImage& image) { image.table[1].target += kSecondarySize; }, ULX_ST_NOT_FOUND},
  };
  for (const auto& [spoil, status] : kCases) {
    SecondaryImage image;
    spoil(image);
    LoaderRig rig(GetParam(), image);
    EXPECT_EQ(rig.port.Figure("status"), status);
    // The status alone is not enough: the second processor must not have been started either.
    EXPECT_EQ(rig.port.Figure("started"), 0u);
  }
}

}  // namespace
}  // namespace ulmex_drivers
