#include "sim/core/random.h"
#include "tests/enrik/enrik_test.h"

namespace sim {
namespace {

using namespace enrik::abi;
using namespace enrik::board;

TEST_F(Enrik, HelloSetUpAndTables) {
  EXPECT_EQ(host.Greet(), hello::kPmuLists(2) | hello::kPeakWindow(1) | hello::kSustainedWindow(1) |
                              hello::kMonitorFlags(1));
  host.PostRequest(request::kSetMode, 1);  // too early, so it is dropped
  EXPECT_EQ(parameter::kValue.Get(host.Call(Kind::kSetParameter)), parameter::kRefused);
  host.SetUp();

  const SharedBuffer& shared = host.shared();
  EXPECT_STREQ(shared.parameters.groups[0].name, "EHUB");
  EXPECT_STREQ(shared.parameters.groups[1].name, "PM");
  EXPECT_EQ(shared.parameters.groups[2].count, 9u);
  EXPECT_STREQ(shared.names.clusters[1].name, "DCS");
  EXPECT_STREQ(shared.names.clusters[1].points[2].name, "VMAX");
  EXPECT_EQ(shared.names.clusters[1].points[2].millivolts, 850u);
  EXPECT_THAT(shared.names.drivers[kVenc].clock_megahertz, testing::ElementsAre(360, 533, 712));
  EXPECT_STREQ(shared.pmu.names[1][0], "BAT_V");
  EXPECT_EQ(host.Parameter("pm-gpu-read-bw-threshold-soc-vmin-up-level"), 5000u);
  EXPECT_EQ(host.SetParameter("pm-gpu-read-bw-threshold-soc-vmin-up-level", 6500), 6500u);
  EXPECT_EQ(host.Parameter("pm-gpu-read-bw-threshold-soc-vmin-up-level"), 6500u);
  EXPECT_EQ(host.SetParameter("pm-device-sampling-mask", 0xffffffff), 0x7fffu);
  EXPECT_EQ(host.Parameter("pm-device-sampling-mask"), 0x7fffu);
  EXPECT_EQ(host.Call(Kind::kSetParameter, parameter::kIndex(200)),
            kKind(4) | parameter::kIndex(200) | parameter::kRefused);

  host.Post(kKind(0x35));
  host.Await(kKind.Mask(), kKind(0x06));
}

TEST_F(Enrik, LostRequestStopsTheImageIfTheLoaderSaysSo) {
  host.loader.SetParameter(tag::kStopOnLostRequest, 1);
  host.Greet();
  host.ExpectCrash();
  host.PostRequest(request::kSetMode, 1);
  EXPECT_TRUE(host.WaitForCrash().Says("pm_enqueue_message failed status 2147483655"));
}

// A board whose PMU takes "abcd" as its access code, booted with the loader's record `code`.
struct EnrikAccessCode : testing::Test {
  void BootWith(uint32_t code) {
    board.system_pmu.access_code = "abcd";
    host.loader.SetParameter(tag::kBoardId, 34);
    host.loader.SetParameter(tag::kPmuTelemetry, 1);
    host.loader.SetParameter(tag::kPmuAccessCode, code);
    host.Boot();
  }

  Chip chip;
  EnrikBoard board{chip, "enrik", 2};
  EnrikHost host{board};
};

TEST_F(EnrikAccessCode, ComesFromTheLoader) {
  BootWith(0x64636261);
  EXPECT_TRUE(board.system_pmu.IsInTestMode());
  EXPECT_TRUE(board.system_pmu.IsRunning(0));
}

TEST_F(EnrikAccessCode, OneThatThePmuRefusesLeavesItOutOfTestModeAndEnrikRunsOn) {
  BootWith(0x80000000);
  EXPECT_FALSE(board.system_pmu.IsInTestMode());
  EXPECT_TRUE(board.system_pmu.IsRunning(0));
  host.Post(kKind(Kind::kPing));
  host.Await(kKind.Mask(), kKind(base::ToUnderlying(Kind::kPing) + 1));
  EXPECT_FALSE(host.HasCrashed());
}

/// Only what names memory is kept valid.
uint64_t RandomWord(Random& random, uint64_t valid_page) {
  uint64_t word = kType.Set(random.Next() >> 8, random.Chance(0.5) ? 2 : random.Below(8));
  if (kType.Get(word) == 2 && random.Chance(0.9)) {
    using namespace request;
    word = kId.Set(word, random.Below(18));
    word = kCluster.Set(kDriver.Set(word, random.Below(18)), random.Below(6));
    word = kValueA.Set(word,
                       random.Chance(0.5) ? random.Below(4) : kDriverIds[random.Below(kDrivers)]);
    word = kValueB.Set(word, random.Below(random.Chance(0.5) ? 3 : 300));
  } else if (kType.Get(word) == 1) {
    word = buffer::kPage.Set(kSubtype.Set(word, random.Below(8)), valid_page);
    word = buffer::kEntries.Set(word, random.Below(300));
  } else if (kType.Get(word) != 4) {
    word = kSubtype.Set(word, random.Below(6));
  }
  return word;
}

TEST_F(Enrik, RandomWordsNeverFaultOrHang) {
  host.loader.SetParameter(tag::kSampler, 1);
  host.Boot();
  const uint64_t page = host.AllocatePages(0x4000) >> kPageShift;
  Random random(7);
  for (auto& source : host.shared().sampler.sources) {
    for (SamplerField& field : std::span(source).first(5)) {
      const uint32_t kind = random.Below(5);
      const uint32_t offset = kFabricCounters - kSoc.base + 8 * random.Below(30);
      field = {kind | offset / (kind == 1 ? 8 : 4) << 3, static_cast<uint32_t>(random.Next())};
    }
  }
  std::ranges::fill(host.shared().sampler.source_masks, 0xff);

  for (int round = 0; round < 3000; ++round) {
    host.Post(RandomWord(random, page));
    if (round % 8 == 0) {
      board.RequestState(DriverIndex(kEcpu + random.Below(3)), random.Below(20));
      for (const RequestRegister& where : host.shared().names.requests) {
        if (where.name[0] != '\0') {
          host.WriteAsPeer(where, random.Next() & 0x0fff'03ff);
        }
      }
      host.Call(Kind::kPing);
      chip.RunFor(200 * kMicrosecond);
    }
  }
  SleepAndWake();
  host.Call(Kind::kPing);
}

}  // namespace
}  // namespace sim
