// irisk's own end of the motion link, with lumo's real image beside it on one chip: the host wires
// the motion endpoint with irisk's endpoint command, irisk's link reads lumo's reports from the
// ring, sets lumo's data rate through its writer ring, and counts and drops what a hostile peer
// puts beside the reports without reading outside the ring or falling silent; a channel's start and
// stop open and close the flow of reports to the lens controller; the gravity that the link decodes
// is the specific force that the lens feels.

#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "irisk/abi/commands.h"
#include "irisk/abi/global_commands.h"
#include "irisk/board.h"
#include "sim/host/irisk/neural_engine_server.h"
#include "tests/irisk/irisk_lumo.h"

namespace sim {
namespace {

/// A message as lumo frames it: the 40-byte header, then `body`.
std::vector<uint8_t> Framed(uint16_t type, uint16_t sequence, const void* body, size_t length,
                            uint32_t payloadLength) {
  std::vector<uint8_t> m(40 + length);
  m[0] = 2;
  std::memcpy(&m[16], &payloadLength, 4);
  std::memcpy(&m[22], &type, 2);
  std::memcpy(&m[24], &sequence, 2);
  if (length != 0) {
    std::memcpy(&m[40], body, length);
  }
  return m;
}

constexpr uint32_t kPlaceholderSensor = 0xBEEF;

class IrisksMotionLink : public IriskAndLumo {
 protected:
  explicit IrisksMotionLink(HandScript script = {.rest = 6}) : IriskAndLumo(std::move(script)) {}

  /// Both ends of the link, and the controller started with the placeholder on channel 0: the
  /// link's log flags are a channel property, which the controller takes once started.
  void WireAndStart() {
    SetUpLumo();
    ASSERT_EQ(Wire(), 0);
    ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, 0, kPlaceholderSensor),
              irisk::kCIspCmdStatusDone);
    ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1), irisk::kCIspCmdStatusDone);
  }
  /// The link's statistic `name` as its information print shows it (run mode 1).
  long Statistic(const std::string& name) {
    irisk::sCIspCmdRunMode command{};
    command.mode = 1;
    EXPECT_EQ(host_.commands.Send(irisk::CISP_CMD_FW_RUN_MODE, command).header.status, 0);
    const std::string prefix = name + " is ";
    long value = -1;
    for (const std::string& line : Log()) {
      const size_t at = line.find(prefix);
      if (at != std::string::npos) {
        value = std::stol(line.substr(at + prefix.size()));
      }
    }
    return value;
  }
  /// The gravity of each sample that the link decodes over `duration`, as its sample log shows it.
  std::vector<std::array<double, 3>> LoggedGravity(Time duration) {
    const size_t from = Log().size();
    EXPECT_EQ(ChannelPropertyWrite(0, kLogFlag, 2), irisk::kCIspCmdStatusDone);
    chip_.RunFor(duration);
    EXPECT_EQ(ChannelPropertyWrite(0, kLogFlag, 0), irisk::kCIspCmdStatusDone);
    std::vector<std::array<double, 3>> gravity;
    for (size_t i = from; i < Log().size(); ++i) {
      const size_t at = Log()[i].find("Gravity ");
      std::array<double, 3> g{};
      if (at != std::string::npos &&
          std::sscanf(Log()[i].c_str() + at, "Gravity ( %lf %lf %lf )", &g[0], &g[1], &g[2]) == 3) {
        gravity.push_back(g);
      }
    }
    return gravity;
  }

  static constexpr uint32_t kLogFlag = 0x901;  // the link's log flags: 2 logs each sample
};

// Wired by the host, irisk's link takes one report each 5 ms of lumo's, and lumo's data rate is
// set and read back through the link's writer ring.
TEST_F(IrisksMotionLink, TakesLumosReportsAndSetsItsRate) {
  SetUpLumo();
  ASSERT_EQ(Wire(), 0);
  chip_.RunFor(FromSeconds(3.5));
  const long received = Statistic("receivedFrames");
  // lumo reports once its gyro's bias is learnt, some 2 s after its boot.
  EXPECT_GT(received, 200);
  chip_.RunFor(FromSeconds(1));
  EXPECT_NEAR(static_cast<double>(Statistic("receivedFrames") - received), 200.0, 10.0);

  irisk::sCIspCmdMotionRate rate{};
  rate.rate = 10000;  // µs between reports
  EXPECT_EQ(host_.commands.Send(irisk::CISP_CMD_CH_MC_DATARATE_SET, rate).header.status, 0);
  irisk::sCIspCmdMotionRate read{};
  const irisk::sCIspCmdMotionRate answer =
      host_.commands.Send(irisk::CISP_CMD_CH_MC_DATARATE_GET, read);
  EXPECT_EQ(answer.header.status, 0);
  EXPECT_EQ(answer.rate, 10000u);
  const long before = Statistic("receivedFrames");
  chip_.RunFor(FromSeconds(1));
  EXPECT_NEAR(static_cast<double>(Statistic("receivedFrames") - before), 100.0, 10.0);

  // A second set-up of the live endpoint is refused and leaves it working.
  EXPECT_EQ(Wire(), 1);
  const long later = Statistic("receivedFrames");
  chip_.RunFor(FromSeconds(0.5));
  EXPECT_GT(Statistic("receivedFrames"), later + 40);
}

// A suspend takes the rings from the link, as the power takes their memory from irisk: after the
// resume lumo's reports are left in the ring until the host wires the endpoint again, which is then
// taken as a first set-up.
TEST_F(IrisksMotionLink, ASuspendLetsGoOfTheRingsUntilTheHostWiresThemAgain) {
  SetUpLumo();
  ASSERT_EQ(Wire(), 0);
  chip_.RunFor(FromSeconds(3.5));
  ASSERT_GT(Statistic("receivedFrames"), 200);
  const uint32_t suspend =
      host_.commands.Post(std::vector<uint8_t>{0, 0, 0, 0, irisk::CISP_CMD_SUSPEND, 0, 0, 0}, 8);
  EXPECT_EQ(host_.commands.Await(suspend).status, 0);
  host_.PowerDown();
  host_.Resume();
  const long resumed = Statistic("receivedFrames");
  chip_.RunFor(FromSeconds(0.5));
  EXPECT_EQ(Statistic("receivedFrames"), resumed);
  ASSERT_EQ(Wire(), 0);
  chip_.RunFor(FromSeconds(0.5));
  EXPECT_GT(Statistic("receivedFrames"), resumed + 40);
}

// The neural engine's link shares the status register in which irisk acknowledges lumo's
// doorbell: with both wired, each acknowledgement still reaches lumo's, and irisk, which would
// otherwise take the interrupt without end, goes on taking reports and answering.
TEST_F(IrisksMotionLink, TakesLumosReportsBesideTheNeuralEnginesLink) {
  NeuralEngineServer server(host_);
  irisk::sCIspCmdIpcEndpoint endpoint = server.Endpoint();
  ASSERT_EQ(host_.commands.Send(irisk::CISP_CMD_IPC_ENDPOINT_SET, endpoint).header.status, 0);
  SetUpLumo();
  ASSERT_EQ(Wire(), 0);
  chip_.RunFor(FromSeconds(3.5));
  EXPECT_GT(Statistic("receivedFrames"), 200);
  EXPECT_FALSE(host_.board.interrupts.PeerLatched(irisk::board::kLumoInterrupt));
  EXPECT_EQ(server.peer().Ping(), "hello DMBus ACK\n");
}

// Beside lumo's reports a hostile peer puts a report without its body, one whose header claims
// more than the ring holds, one with attitudes that are no number and one of a type nobody sends:
// each is counted, lumo's reports go on being taken, and irisk goes on answering.
TEST_F(IrisksMotionLink, CountsAndDropsWhatAHostilePeerSends) {
  SetUpLumo();
  ASSERT_EQ(Wire(), 0);
  chip_.RunFor(FromSeconds(3));
  ASSERT_GT(Statistic("receivedFrames"), 100);
  const long errors = Statistic("packetErrStat");

  lumo::torvi::OisReport report{};
  report.length = lumo::torvi::OisReport::kSize;
  report.attitude[0] = std::numeric_limits<float>::quiet_NaN();
  report.attitude[3] = 1.0f;
  ASSERT_TRUE(SendToIrisk(Framed(200, 0, nullptr, 0, 0)));
  ASSERT_TRUE(SendToIrisk(Framed(200, 0, &report, 8, 0x7FFFFFFF)));
  ASSERT_TRUE(SendToIrisk(Framed(200, 0, &report, sizeof report, sizeof report)));
  ASSERT_TRUE(SendToIrisk(Framed(77, 0, &report, 16, 16)));
  const long received = Statistic("receivedFrames");
  chip_.RunFor(FromSeconds(0.5));
  EXPECT_GE(Statistic("packetErrStat") - errors, 4);
  EXPECT_GT(Statistic("receivedFrames"), received + 80);
  EXPECT_EQ(host_.commands.ConfigGet().header.status, 0);
}

// Reports whose attitude, prediction, acceleration, motion level or rate is no number are counted
// and go nowhere: every sample that the link decodes and hands on while they arrive, as its
// sample log shows them, is lumo's and wholly finite, so nothing that is no number reaches the
// motion history or the lens loops that read it.
TEST_F(IrisksMotionLink, NoValueThatIsNoNumberLeavesTheLink) {
  ASSERT_NO_FATAL_FAILURE(WireAndStart());
  chip_.RunFor(FromSeconds(3) - chip_.clock().Now());
  ASSERT_GT(Statistic("receivedFrames"), 100);
  const long errors = Statistic("packetErrStat");

  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  const size_t from = Log().size();
  ASSERT_EQ(ChannelPropertyWrite(0, kLogFlag, 2), irisk::kCIspCmdStatusDone);
  using lumo::torvi::OisReport;
  const auto hostile = [](auto spoil) {
    OisReport report{};
    report.mode = OisReport::kNormal;
    report.length = OisReport::kSize;
    report.attitude[3] = report.predicted[3] = 1.0f;
    report.flags = OisReport::kHasAccelerometer;
    report.accel[2] = -1.0f;
    spoil(report);
    return Framed(200, 0, &report, sizeof report, sizeof report);
  };
  const std::vector<uint8_t> spoilt[] = {
      hostile([&](OisReport& r) { r.attitude[1] = kNaN; }),
      hostile([&](OisReport& r) { r.predicted[0] = kInfinity; }),
      hostile([&](OisReport& r) { r.accel[2] = kNaN; }),
      hostile([&](OisReport& r) { r.motionLevel = -kInfinity; }),
      hostile([&](OisReport& r) { r.rate[2] = kNaN; }),
  };
  for (const std::vector<uint8_t>& message : spoilt) {
    ASSERT_TRUE(SendToIrisk(message));
    chip_.RunFor(2 * kMillisecond);
  }
  chip_.RunFor(50 * kMillisecond);
  ASSERT_EQ(ChannelPropertyWrite(0, kLogFlag, 0), irisk::kCIspCmdStatusDone);

  size_t samples = 0;
  for (size_t i = from; i < Log().size(); ++i) {
    const std::string& line = Log()[i];
    // The dump of a lost sample shows the raw attitude of the message that broke the sequence.
    if (line.find("Current: ") != std::string::npos ||
        line.find("Previous: ") != std::string::npos) {
      continue;
    }
    for (const char* group : {"Attitude   (", "Predicted  (", "Gravity    (", "Acceleration    (",
                              "Bias is", "Rotaion is"}) {
      if (line.find(group) == std::string::npos) {
        continue;
      }
      samples += std::string(group) == "Attitude   (" ? 1 : 0;
      EXPECT_EQ(line.find("nan"), std::string::npos) << line;
      EXPECT_EQ(line.find("inf"), std::string::npos) << line;
    }
  }
  EXPECT_GE(samples, 8u);  // lumo's own, one each 5 ms
  EXPECT_GE(Statistic("packetErrStat") - errors, 5);
}

// With the two clocks paired by the host, the sample log places each of lumo's samples on irisk's
// clock: irisk takes it a little after lumo stamped it, never before.
TEST_F(IrisksMotionLink, ThePairedClocksShowHowLongASampleWaited) {
  ASSERT_NO_FATAL_FAILURE(WireAndStart());
  chip_.RunFor(FromSeconds(3) - chip_.clock().Now());
  irisk::sCIspCmdClockPair pair{};
  pair.first = host_.board.isp.top_level.TimeCode();
  pair.second = chip_.clock().Now() / kMicrosecond;  // lumo's clock
  ASSERT_EQ(host_.commands.Send(irisk::CISP_CMD_MIRSK2_CLOCK_SET, pair).header.status, 0);
  const size_t from = Log().size();
  ASSERT_EQ(ChannelPropertyWrite(0, kLogFlag, 2), irisk::kCIspCmdStatusDone);
  chip_.RunFor(50 * kMillisecond);
  ASSERT_EQ(ChannelPropertyWrite(0, kLogFlag, 0), irisk::kCIspCmdStatusDone);
  std::vector<double> delays;
  for (size_t i = from; i < Log().size(); ++i) {
    const size_t at = Log()[i].find("Delay by ISP ");
    if (at != std::string::npos) {
      delays.push_back(std::stod(Log()[i].substr(at + 13)));
    }
  }
  EXPECT_GE(delays.size(), 8u);
  for (const double ms : delays) {
    EXPECT_GE(ms, 0.0);
    EXPECT_LT(ms, 10.0);
  }
}

// A lumo that stops sending costs one error each 3 s of silence, and its reports are taken again
// as soon as it resumes.
TEST_F(IrisksMotionLink, ALumoThatFallsSilentIsCountedAndTakenBackWhenItResumes) {
  SetUpLumo();
  ASSERT_EQ(Wire(), 0);
  chip_.RunFor(FromSeconds(3));
  ASSERT_GT(Statistic("receivedFrames"), 100);
  SetLumoStreaming(false);
  chip_.RunFor(FromSeconds(0.1));
  const long errors = Statistic("packetErrStat");
  const long received = Statistic("receivedFrames");
  chip_.RunFor(FromSeconds(6.5));
  EXPECT_EQ(Statistic("receivedFrames"), received);
  EXPECT_EQ(Statistic("packetErrStat") - errors, 2);  // at 3 s and at 6 s of silence
  SetLumoStreaming(true);
  chip_.RunFor(FromSeconds(1));
  EXPECT_GT(Statistic("receivedFrames"), received + 150);
}

// lumo reports all along, but the link hands its reports on to the channel's lens controller only
// while the channel streams: from its start to its stop.
TEST_F(IrisksMotionLink, HandsReportsToTheLensFromAChannelsStartToItsStop) {
  constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
  SetUpLumo();
  ASSERT_EQ(Wire(), 0);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, 0, kPlaceholderSensor), kDone);
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1), kDone);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 0, 0), kDone);
  chip_.RunFor(FromSeconds(3.5) - chip_.clock().Now());
  ASSERT_GT(Statistic("receivedFrames"), 100);
  // The reports that the lens controller took from its motion pipe of channel 0.
  const std::string pipe = "FlowMotion2LensController0";
  EXPECT_THAT(host_.debug.Info(pipe), testing::HasSubstr("[FlowWexaLensController]"));
  const auto taken = [&] {
    const std::string info = host_.debug.Info(pipe);
    const size_t at = info.find("exchanged = ", info.find("messages:"));
    return at == std::string::npos ? -1L : std::stol(info.substr(at + 12));
  };

  // Configured but not started: reports arrive and go no further.
  EXPECT_EQ(Statistic("startReceiving"), 0);
  chip_.RunFor(FromSeconds(0.5));
  EXPECT_EQ(taken(), 0);

  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, 0), kDone);
  EXPECT_EQ(Statistic("startReceiving"), 1);
  long before = taken();
  chip_.RunFor(FromSeconds(1));
  // lumo's one report each 5 ms.
  EXPECT_NEAR(static_cast<double>(taken() - before), 200.0, 10.0);

  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_STOP, 0), kDone);
  EXPECT_EQ(Statistic("startReceiving"), 0);
  before = taken();
  const long received = Statistic("receivedFrames");
  chip_.RunFor(FromSeconds(1));
  EXPECT_EQ(taken(), before);
  EXPECT_GT(Statistic("receivedFrames"), received + 150);
}

constexpr double kTilt = 20;  // degrees about the body's x

class IrisksMotionLinkTilted : public IrisksMotionLink {
 protected:
  IrisksMotionLinkTilted()
      : IrisksMotionLink({.rest = 3.5, .tilt_degrees = {kTilt, 0, 0}, .turn = 0.5, .hold = 2}) {}

  /// Every sample's gravity over 50 ms against the specific force the lens feels then, in g.
  void ExpectGravityOfTheLens(const char* pose) {
    const Motion truth = hand_.At(ToSeconds(chip_.clock().Now()));
    const std::vector<std::array<double, 3>> gravity = LoggedGravity(50 * kMillisecond);
    EXPECT_GE(gravity.size(), 8u) << pose;
    for (const std::array<double, 3>& g : gravity) {
      for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(g[i], truth.force[i] / kStandardGravity, 0.01) << pose << ", axis " << i;
      }
    }
  }
};

// The gravity that irisk's own link decodes from lumo's reports, read back out of irisk: the
// specific force that the lens feels, lying flat (+1 g on z) and tilted by 20 degrees about x.
TEST_F(IrisksMotionLinkTilted, DecodesTheGravityTheLensFeelsFlatAndTilted) {
  ASSERT_NO_FATAL_FAILURE(WireAndStart());
  ASSERT_LT(ToSeconds(chip_.clock().Now()), 2.8);
  chip_.RunFor(FromSeconds(3) - chip_.clock().Now());
  ExpectGravityOfTheLens("flat");
  EXPECT_NEAR(hand_.At(ToSeconds(chip_.clock().Now())).force[2] / kStandardGravity, 1, 1e-9);
  chip_.RunFor(FromSeconds(hand_.HoldStart() + 0.3) - chip_.clock().Now());
  ExpectGravityOfTheLens("tilted");
  EXPECT_NEAR(std::abs(hand_.At(ToSeconds(chip_.clock().Now())).force[1]) / kStandardGravity,
              std::sin(kTilt * std::numbers::pi / 180), 1e-3);
}

}  // namespace
}  // namespace sim
