#include "tests/enrik/enrik_test.h"

namespace sim {
namespace {

using namespace enrik::abi;
using namespace enrik::board;
using testing::ElementsAre;

TEST_F(Enrik, HostRequestsMoveOneStepAtATimeAndAreAnsweredOnArrival) {
  BootInMode();
  host.Request(request::kHostLevel, 2, 0, kDcsCluster);
  EXPECT_THAT(Steps(kDcsCluster), ElementsAre(1, 2));

  host.Request(request::kHostRange, 0, 1, kDcsCluster);
  chip.RunFor(kMillisecond);
  EXPECT_EQ(board.domains.level(kDcsCluster), 1u);
  EXPECT_EQ(host.shared().names.top_offsets[kDcsCluster], 1u);

  host.Request(request::kHostRange, 0, 1, kSocCluster);
  host.Request(request::kHostRange, 2, 2, 4);  // no such cluster, so nothing is stored
  host.Request(request::kHostLevel, 2, 0, 15);
  EXPECT_THAT(host.shared().names.top_offsets, ElementsAre(1, 1, 0, 0));
  EXPECT_THAT(Steps(kSocCluster), ElementsAre());
  host.SetMode(Mode::kUncappedOnly);
  chip.RunFor(kMillisecond);
  EXPECT_EQ(board.domains.level(kDcsCluster), 0u);
}

TEST_F(Enrik, LeavingUncappedOnlyModeBringsTheOtherWishesBackAtOnce) {
  BootInMode(Mode::kUncappedOnly);
  host.Request(request::kHostLevel, 2, 0, kDcsCluster);  // answered, but it does not count
  chip.RunFor(kMillisecond);
  EXPECT_THAT(Steps(kDcsCluster), ElementsAre());
  host.SetMode(Mode::kOn);
  chip.RunFor(kMillisecond);
  EXPECT_THAT(Steps(kDcsCluster), ElementsAre(1, 2));
}

TEST_F(Enrik, LoadRaisesAndLowersALevelAfterTheDebounce) {
  BootInMode();
  host.SetParameter("pm-vdec-bw-threshold-soc-vmin-up-level", 1000);
  host.SetParameter("pm-vdec-bw-threshold-soc-vmin-up-debounce", 5);
  host.SwitchDriver(kVdec, true);
  board.SetTraffic(kVdec, 600, 300, 0);
  chip.RunFor(20 * kMillisecond);
  EXPECT_THAT(Steps(kSocCluster), ElementsAre());

  const auto milliseconds_until = [&](unsigned level) {
    const Time start = chip.Now();
    host.RunUntil("the level", [&] { return board.domains.level(kSocCluster) == level; });
    return ToSeconds(chip.Now() - start) * 1000;
  };
  board.SetTraffic(kVdec, 1500, 500, 0);
  EXPECT_NEAR(milliseconds_until(1), 6, 1.1);
  board.SetTraffic(kVdec, 5000, 2000, 0);
  EXPECT_NEAR(milliseconds_until(2), 3, 1.1);
  board.SetTraffic(kVdec, 0, 0, 0);
  EXPECT_NEAR(milliseconds_until(0), 10, 1.1);
  EXPECT_THAT(Steps(kSocCluster), ElementsAre(1, 2, 1, 0));
  EXPECT_NEAR(Reported("Bandwidth", "VDEC RD").channels[4].value, 3, 1);
}

TEST_F(Enrik, DramLoadAndHardwareRequestsHaveTheirSay) {
  BootInMode();
  board.RequestState(kGpu, 8);
  board.SetDramTraffic(5000, 3000);
  chip.RunFor(30 * kMillisecond);
  EXPECT_EQ(board.domains.level(kSocCluster), 2u);
  EXPECT_EQ(board.domains.level(kDcsCluster), 1u);
  EXPECT_NEAR(Reported("DRAM Bandwidth", "F2 RD").value() / (5000.0 * base::kMiB), 0.030, 0.002);

  host.SwitchDriver(kDisplay, true);
  host.PostRequest(request::kConstraint, 1, 0, kDisplayCluster, kDisplay);
  board.RequestState(kGpu, 0);
  host.SwitchDriver(kGpu, true);  // only its hardware may
  board.SetDramTraffic(0, 0);
  chip.RunFor(30 * kMillisecond);
  EXPECT_EQ(board.domains.level(kSocCluster) + board.domains.level(kDcsCluster), 0u);
  EXPECT_EQ(board.domains.level(kDisplayCluster), 1u);
}

TEST_F(Enrik, PerfDriversSumsToTheTimeAboveLevelZero) {
  BootInMode();
  host.Request(request::kHostLevel, 1, 0, kSocCluster);
  chip.RunFor(70 * kMillisecond);
  board.RequestState(kGpu, 4);
  chip.RunFor(30 * kMillisecond);
  host.Request(request::kHostLevel, 0, 0, kSocCluster);
  chip.RunFor(50 * kMillisecond);
  board.RequestState(kGpu, 0);
  chip.RunFor(200 * kMillisecond);

  std::map<std::string, double> milliseconds;
  double total = 0;
  for (const ReportGroup::Channel& bucket : Reported("Perf Drivers", "SOC").channels) {
    total += milliseconds[bucket.name] = bucket.value * 2048 / 24e3;
  }
  EXPECT_NEAR(total, ToSeconds(board.domains.TimeAt(kSocCluster, 1)) * 1000, 0.3);
  EXPECT_NEAR(milliseconds["_H____"], 70, 0.5);
  EXPECT_NEAR(milliseconds["_____G"], 50, 0.5);
}

TEST_F(Enrik, PeersBandwidthRequestsIgnoreTheHostsCap) {
  BootInMode(Mode::kRealTimeOnly);
  const RequestRegister isp = host.RegisterPeer(kIsp, RequestKind::kBandwidth, 40);
  EXPECT_THROW(host.RegisterPeer(kDisplay, RequestKind::kBandwidth, 0x65), Error);  // the mailbox's
  host.Request(request::kHostRange, 0, 2, kDcsCluster);
  for (const auto& [read, write, level] : {std::tuple{1500, 1600, 1u}, {6000, 0, 2u}, {0, 0, 0u}}) {
    host.WriteAsPeer(isp, read | write << 16);
    chip.RunFor(kMillisecond);
    EXPECT_EQ(board.domains.level(kDcsCluster), level);
  }
  EXPECT_EQ(Reported("BW Req. Delay", "RT").channels[0].value, 3u);
}

TEST_F(Enrik, DitheringGivesTheRequestedMeanClock) {
  BootInMode();
  const RequestRegister isp = host.RegisterPeer(kIsp, RequestKind::kClock, 41);
  const auto megacycles = [&] {
    const auto& clocks = host.shared().names.drivers[kIsp].clock_megahertz;
    return ToSeconds(clocks[0] * board.domains.TimeAt(kSocCluster, 0) +
                     clocks[1] * board.domains.TimeAt(kSocCluster, 1) +
                     clocks[2] * board.domains.TimeAt(kSocCluster, 2));
  };
  for (const auto& [wanted, period, mean] : {std::tuple{400, 0, 427},
                                             {340, 2000, 340},
                                             {490, 1000, 490},
                                             {900, 1000, 533},
                                             {100, 0, 300}}) {
    host.WriteAsPeer(isp, wanted | period << 16);
    chip.RunFor(kMillisecond);
    const double before = megacycles();
    chip.RunFor(100 * kMillisecond);
    EXPECT_NEAR((megacycles() - before) / 0.1, mean, 1) << wanted;
  }
}

TEST_F(Enrik, PowerLimitReachesTheCluster) {
  using namespace enrik::cpu_cluster;
  // 1 V at 1.2 GHz, for four cores, comes to 60.68 mW a step.
  board.cpu_clusters[0].Set(Level(1, 9), kVoltageCode(200) | kUsesPll(1) | kMultiplier(100));
  BootInMode();
  host.PostRequest(request::kPowerLimit, 0, 3050);
  chip.RunFor(kMillisecond);
  EXPECT_EQ(board.cpu_clusters[0].Get(kLimits[1]), 0xffff'ffff'ffff'32ffu);
  EXPECT_EQ(board.cpu_clusters[0].Get(kLimitControl), kLimitEnable(1));
}

TEST_F(Enrik, ModeAndHostLevelsComeBackAfterSleepButPeersRequestsDoNot) {
  BootInMode();
  host.Request(request::kHostLevel, 2, 0, kDisplayCluster);
  const RequestRegister clock = host.RegisterPeer(kVenc, RequestKind::kClock, 50);
  host.WriteAsPeer(clock, 700);
  host.WriteAsPeer(host.RegisterPeer(kIsp, RequestKind::kBandwidth, 51), 9000);
  host.SwitchDriver(kJpeg, true);
  chip.RunFor(5 * kMillisecond);

  SleepAndWake();
  chip.RunFor(5 * kMillisecond);
  EXPECT_THAT(Steps(kDisplayCluster), ElementsAre(1, 2, 1, 0, 1, 2));
  EXPECT_THAT(Steps(kVexoCluster), ElementsAre(1, 2, 1, 0));
  EXPECT_THAT(Steps(kDcsCluster), ElementsAre(1, 2, 1, 0));
  host.WriteAsPeer(clock, 500);
  chip.RunFor(kMillisecond);
  EXPECT_EQ(board.domains.level(kVexoCluster), 1u);
}

TEST_F(Enrik, AfterEveryStateThatItResumesFromTheHostsLevelsComeBackAndRequestsAreServed) {
  BootInMode();
  host.Request(request::kHostLevel, 2, 0, kDisplayCluster);
  for (const uint32_t state :
       {ULX_POWER_SUSPEND, ULX_POWER_HIBERNATE, ULX_POWER_HIBERNATE_SHARED}) {
    host.Request(request::kHostLevel, 0, 0, kDcsCluster);
    host.Sleep(state);
    ASSERT_FALSE(board.core.IsPowered()) << state;
    chip.RunFor(20 * kMillisecond);
    host.Wake();
    chip.RunFor(5 * kMillisecond);
    EXPECT_EQ(board.domains.level(kDisplayCluster), 2u) << state;
    // Answered only once the cluster is there, which takes the domains' interrupts.
    host.Request(request::kHostLevel, 2, 0, kDcsCluster);
    EXPECT_EQ(board.domains.level(kDcsCluster), 2u) << state;
  }
}

}  // namespace
}  // namespace sim
