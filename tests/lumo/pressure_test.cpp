// "pressure" on the barometer behind the SPI sequencer: the trimming's worked example, the outside
// pressure followed at the requested rate, the chip's rest between sleep and normal mode, the
// pressure offset, and the chip put to sleep after the last client.

#include "lumo/abi/operations.h"
#include "lumo/abi/samples.h"
#include "lumo/abi/sensor.h"
#include "lumo/board.h"
#include "tests/lumo/lumo_test.h"
#include "ulmex/drivers/scm/scm_registers.h"

namespace sim {
namespace {

using namespace lumo;

struct Pressure : Lumo {
  void SetUp() override {
    ASSERT_TRUE(MotionSource::FromScript("turn", board.motion));
    host.Boot();
    host.Take(mailbox::kPressure);
  }

  uint32_t Set(uint32_t property, uint32_t value) {
    return host.Request(mailbox::kPressure, 0, KALP_OP_SET_PROPERTY, Pack(property, value)).status;
  }

  /// Writes of the control register that change its mode bits: when, and to which mode.
  void RecordModes() {
    board.barometer.on_write = [this](uint8_t address, uint8_t value) {
      if (address == 0xF4 && (modes.empty() || modes.back().second != (value & 3))) {
        modes.emplace_back(chip.clock().Now(), value & 3);
      }
      if (address == 0xF5) {
        standby.emplace_back(chip.clock().Now(), value & 0xE0);
      }
    };
  }

  std::vector<std::pair<Time, uint8_t>> modes;
  std::vector<std::pair<Time, uint8_t>> standby;

  std::vector<std::pair<uint64_t, PressureSample>> Samples() {
    std::vector<std::pair<uint64_t, PressureSample>> samples;
    for (const LumoHost::Record& record : host.Take(mailbox::kPressure)) {
      if (record.header.type == kRecordEvent) {
        EXPECT_EQ(record.body.size(), sizeof(PressureSample));
        samples.emplace_back(record.header.timestamp,
                             base::LoadUnaligned<PressureSample>(record.body.data()));
      }
    }
    return samples;
  }
};

// The datasheet's example: these readings are 100653.27 Pa and 25.08 °C.
TEST_F(Pressure, TheWorkedExampleComesOutAsTheDatasheetSays) {
  board.barometer.forced_raw = {{415148, 519888}};
  ASSERT_EQ(Set(sensor::kInterval, 40000), KALP_ST_OK);
  chip.RunFor(300 * kMillisecond);
  const auto samples = Samples();
  ASSERT_GE(samples.size(), 5u);
  for (const auto& [t, sample] : samples) {
    // Within the datasheet's rounding of its intermediate values, and one step of the record.
    EXPECT_NEAR(sample.pressure, 100.65327 * kQ16, 0.03 / 1000 * kQ16 + 1);
    EXPECT_NEAR(sample.temperature, 25.08 * kQ16, 0.005 * kQ16);
  }
  // Raw mode passes the readings through.
  ASSERT_EQ(Set(10, 1), KALP_ST_OK);
  chip.RunFor(100 * kMillisecond);
  const auto raw = Samples();
  ASSERT_FALSE(raw.empty());
  EXPECT_EQ(raw.back().second.pressure, 415148);
  EXPECT_EQ(raw.back().second.temperature, 519888);
  ASSERT_EQ(Set(sensor::kInterval, 0), KALP_ST_OK);
}

TEST_F(Pressure, FollowsTheOutsideAtTheRequestedRateAndSleepsAfterTheLastClient) {
  ASSERT_EQ(Set(sensor::kInterval, 100000), KALP_ST_OK);
  chip.RunFor(1200 * kMillisecond);
  const auto samples = Samples();
  ASSERT_GE(samples.size(), 10u);
  for (size_t i = 0; i < samples.size(); ++i) {
    const auto& [t, sample] = samples[i];
    if (i > 0) {
      EXPECT_NEAR(static_cast<double>(t - samples[i - 1].first), 100000, 50);
      EXPECT_EQ(static_cast<uint16_t>(sample.sequence - samples[i - 1].second.sequence), 1);
    }
    // A count of the chip is about 0.2 Pa here.
    const double pascals = board.motion.At(static_cast<Time>(t) * kMicrosecond).pressure;
    EXPECT_NEAR(sample.pressure / kQ16 * 1000, pascals, 0.5) << i;
    EXPECT_NEAR(sample.temperature / kQ16, 25, 0.01);
  }
  EXPECT_EQ(board.barometer.reg(0xF4) & 3, 3);        // normal mode
  EXPECT_EQ(board.barometer.reg(0xF5) & 0xE0, 0x20);  // 62.5 ms between conversions
  // The sequencer's own timer starts the reads, its period in 24 MHz ticks less one, and started
  // afresh as it was set.
  namespace scm = ulmex::scm;
  Sequencer& sequencer = board.peripherals.spi_sequencer;
  const uint64_t data = scm::ChannelBlock(lumo::board::kBarometerDataChannel);
  EXPECT_EQ(sequencer.Read(data + scm::channel::kPeriod.offset, 4),
            scm::period::kOn | (100000 * 24 - 1));
  EXPECT_EQ(scm::repeat::kRestartPeriod.Get(
                static_cast<uint32_t>(sequencer.Read(data + scm::channel::kRepeat.offset, 4))),
            1u);

  ASSERT_EQ(Set(sensor::kInterval, 0), KALP_ST_OK);
  EXPECT_EQ(board.barometer.reg(0xF0), 0);
  chip.RunFor(60 * kMillisecond);
  EXPECT_EQ(board.barometer.reg(0xF4) & 3, 0);
  host.Take(mailbox::kPressure);
  chip.RunFor(300 * kMillisecond);
  EXPECT_TRUE(Samples().empty());
}

// The standby time changes only while the part sleeps, and the part rests 50 ms between sleep and
// normal mode, however quickly the requests come.
TEST_F(Pressure, ANewRateSleepsThePartFiftyMillisecondsAndWakesItWithTheNewStandby) {
  RecordModes();
  ASSERT_EQ(Set(sensor::kInterval, 100000), KALP_ST_OK);
  chip.RunFor(300 * kMillisecond);
  ASSERT_EQ(Set(sensor::kInterval, 500000), KALP_ST_OK);
  chip.RunFor(1500 * kMillisecond);
  // On, off, on.
  ASSERT_EQ(modes.size(), 3u);
  EXPECT_EQ(modes[0].second, 3);
  EXPECT_EQ(modes[1].second, 0);
  EXPECT_EQ(modes[2].second, 3);
  EXPECT_GE(modes[2].first - modes[1].first, 50 * kMillisecond);
  EXPECT_LT(modes[2].first - modes[1].first, 52 * kMillisecond);
  ASSERT_EQ(standby.size(), 2u);  // one for each rate
  EXPECT_EQ(standby[1].second, 0x80);
  EXPECT_GT(standby[1].first, modes[1].first);
  EXPECT_LT(standby[1].first, modes[2].first);
  const auto samples = Samples();
  ASSERT_GE(samples.size(), 3u);
  EXPECT_NEAR(static_cast<double>(samples.back().first - samples[samples.size() - 2].first), 500000,
              50);
}

TEST_F(Pressure, EnableRequestsCloserThanFiftyMillisecondsAreSpacedOut) {
  RecordModes();
  ASSERT_EQ(Set(sensor::kInterval, 100000), KALP_ST_OK);
  chip.RunFor(5 * kMillisecond);
  ASSERT_EQ(Set(sensor::kInterval, 0), KALP_ST_OK);
  ASSERT_EQ(Set(sensor::kInterval, 200000), KALP_ST_OK);
  chip.RunFor(400 * kMillisecond);
  ASSERT_EQ(modes.size(), 3u);
  EXPECT_EQ(modes.back().second, 3);
  // The transitions are 50 ms apart; the mode is written after a few other registers of its
  // transition, which takes some tens of microseconds.
  for (size_t i = 1; i < modes.size(); ++i) {
    EXPECT_GE(modes[i].first - modes[i - 1].first, 49900 * kMicrosecond) << i;
  }
  EXPECT_EQ(board.barometer.reg(0xF0), 6);
  EXPECT_EQ(board.barometer.reg(0xF5) & 0xE0, 0x40);
  EXPECT_FALSE(Samples().empty());
}

// The offset comes as pascals × 256 at byte 12 of a record of at least 56 bytes.
TEST_F(Pressure, ACalibrationRecordMovesThePressureByItsOffset) {
  constexpr uint32_t kCalibration = 11;
  constexpr uint32_t kKind = 5;
  constexpr int32_t kOffset = 1000 * 256;
  std::vector<uint8_t> record(56);
  std::memcpy(record.data(), &kKind, 4);
  std::memcpy(record.data() + 12, &kOffset, 4);
  auto request = Pack(kCalibration);
  request.insert(request.end(), record.begin(), record.end() - 1);
  EXPECT_EQ(host.Request(mailbox::kPressure, 0, KALP_OP_SET_PROPERTY, request).status,
            KALP_ST_BAD_ARGUMENT);
  request.push_back(record.back());
  ASSERT_EQ(host.Request(mailbox::kPressure, 0, KALP_OP_SET_PROPERTY, request).status, KALP_ST_OK);

  board.barometer.forced_raw = {{415148, 519888}};
  ASSERT_EQ(Set(sensor::kInterval, 40000), KALP_ST_OK);
  chip.RunFor(300 * kMillisecond);
  const auto samples = Samples();
  ASSERT_FALSE(samples.empty());
  EXPECT_NEAR(samples.back().second.pressure, 99.65327 * kQ16, 0.03 / 1000 * kQ16 + 1);
}

// A register write that the sequencer never finishes is given up after 50 ms; the channel, still
// running, then does not stop either, and the hub stops, naming it.
TEST_F(Pressure, ARunThatTheSequencerNeverEndsStopsTheHubNamingItsChannel) {
  host.ExpectCrash();
  board.peripherals.spi_sequencer.hung = true;
  const Time asked = chip.clock().Now();
  std::vector<uint8_t> body = Pack(0u, sensor::kInterval, 100000u);
  host.PostBuffer(mailbox::kPressure, 0,
                  host.MakeBuffer(RecordKind::kRequest, KALP_OP_SET_PROPERTY, 0x5C5C, body));
  const CrashLog& log = host.WaitForCrash();
  EXPECT_TRUE(log.Says("SCMto:2")) << log.Describe();
  // The wait's 50 ms, then the sequencer's 20 ms for a channel to stop.
  EXPECT_GE(chip.clock().Now() - asked, 70 * kMillisecond);
  EXPECT_LT(chip.clock().Now() - asked, 75 * kMillisecond);
}

// A read that finds neither a pressure nor a temperature is no sample; the host's I/O report
// counts it.
TEST_F(Pressure, EmptyReadsAreDroppedAndCounted) {
  board.barometer.forced_raw = {{0, 0}};
  ASSERT_EQ(Set(sensor::kInterval, 100000), KALP_ST_OK);
  chip.RunFor(550 * kMillisecond);
  EXPECT_TRUE(Samples().empty());
  const Report report = host.UlmexHost::reports.Refresh();
  const ReportGroup& spurious = report["Spurious_ints"];
  EXPECT_EQ(spurious.group, "Bosch_BMP284");
  EXPECT_GE(spurious.value(), 4u);
  EXPECT_LE(spurious.value(), 6u);
}

// The part's other variant: its 22-byte trimming block and 24-bit readings.
struct PressureOtherVariant : Pressure {
  void SetUp() override {
    board.barometer.UseOtherVariant();
    Pressure::SetUp();
  }
};

TEST_F(PressureOtherVariant, FollowsTheOutsideThroughItsOwnTrimming) {
  ASSERT_EQ(Set(sensor::kInterval, 100000), KALP_ST_OK);
  chip.RunFor(800 * kMillisecond);
  const auto samples = Samples();
  ASSERT_GE(samples.size(), 5u);
  for (const auto& [t, sample] : samples) {
    const double pascals = board.motion.At(static_cast<Time>(t) * kMicrosecond).pressure;
    EXPECT_NEAR(sample.pressure / kQ16 * 1000, pascals, 0.5);
    EXPECT_NEAR(sample.temperature / kQ16, 25, 0.01);
  }
  // Raw mode gives the 24-bit readings as they are.
  ASSERT_EQ(Set(10, 1), KALP_ST_OK);
  chip.RunFor(300 * kMillisecond);
  const auto raw = Samples();
  ASSERT_FALSE(raw.empty());
  EXPECT_GT(raw.back().second.pressure, 1 << 20);
  EXPECT_GT(raw.back().second.temperature, 1 << 20);
}

// The rate read back from the chip's own standby code, and its registers as the host's tools
// list them.
TEST_F(Pressure, TheChipReportsItsOwnRateAndRegisters) {
  const auto Get = [this](uint32_t property) {
    return host.Request(mailbox::kPressure, 0, KALP_OP_GET_PROPERTY, Pack(property));
  };
  ASSERT_EQ(Set(sensor::kInterval, 200000), KALP_ST_OK);
  chip.RunFor(60 * kMillisecond);
  EXPECT_EQ(Get(sensor::kHardwareRate).data, Pack(200000u));
  // 40 ms has the shortest standby, which reads back as no rate of its own.
  ASSERT_EQ(Set(sensor::kInterval, 40000), KALP_ST_OK);
  chip.RunFor(120 * kMillisecond);
  EXPECT_EQ(board.barometer.reg(0xF5) & 0xE0, 0);
  EXPECT_EQ(Get(sensor::kHardwareRate).data, Pack(0u));

  const LumoHost::Response dump = Get(sensor::kRegisterDump);
  ASSERT_EQ(dump.status, KALP_ST_OK);
  ASSERT_EQ(dump.data.size(), 4u + 15u * 4u);
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(dump.data.data()), 15u);
  const uint8_t listed[] = {0x80, 0x81, 0xEF, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3,
                            0xF4, 0xF5, 0xFD, 0xFE, 0xA3, 0xA4, 0xA4};
  for (size_t i = 0; i < std::size(listed); ++i) {
    const auto value = base::LoadUnaligned<sensor::RegisterValue>(dump.data.data() + 4 + 4 * i);
    EXPECT_EQ(value.address, listed[i]) << i;
    EXPECT_EQ(value.value, board.barometer.reg(listed[i])) << i;
  }
  EXPECT_EQ(base::LoadUnaligned<sensor::RegisterValue>(dump.data.data() + 4).value, 0xE4);
}

}  // namespace
}  // namespace sim
