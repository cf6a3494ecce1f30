// "compass" on the magnetometer behind the I2C sequencer: the field followed at the requested
// rate and batch, the corrections that the host sets, and the packets that the chip gets wrong.

#include <algorithm>

#include "lumo/abi/operations.h"
#include "lumo/abi/samples.h"
#include "lumo/abi/sensor.h"
#include "tests/lumo/lumo_test.h"

namespace sim {
namespace {

using namespace lumo;

struct Compass : Lumo {
  void SetUp() override {
    ASSERT_TRUE(MotionSource::FromScript("turn", board.motion));
    host.Boot();
    host.Take(mailbox::kCompass);
  }

  uint32_t Set(uint32_t property, std::span<const uint8_t> value) {
    return SetProperty(mailbox::kCompass, property, value);
  }
  uint32_t Set(uint32_t property, uint32_t value) { return Set(property, Pack(value)); }
  LumoHost::Response Get(uint32_t property) { return GetProperty(mailbox::kCompass, property); }

  std::vector<std::pair<uint64_t, AxisSample>> Samples() {
    return AxisSamples(mailbox::kCompass, kRecordCompass);
  }

  /// Streams for a while at a steady field and gives the last sample.
  AxisSample SteadySample(const std::array<double, 3>& field) {
    board.compass.forced_field = field;
    board.compass.forced_packets = 1000;
    chip.RunFor(200 * kMillisecond);
    const auto samples = Samples();
    EXPECT_FALSE(samples.empty());
    return samples.empty() ? AxisSample{} : samples.back().second;
  }
};

// The chip counts 0.15 µT and sees the field through its cross-axis matrix, which the driver
// undoes; the motion service asks for 10 ms as well, so the quicker request wins.
TEST_F(Compass, FollowsTheFieldAtTheRequestedRateAndBatch) {
  ASSERT_EQ(Set(sensor::kBatchInterval, 40000), KALP_ST_OK);
  ASSERT_EQ(Set(sensor::kInterval, 5000), KALP_ST_OK);
  EXPECT_EQ(Get(sensor::kInterval).data, Pack(5000u));
  // 40 ms of 5 ms packets per burst.
  EXPECT_EQ(board.compass.reg(0x16), 0x40 | 8);
  EXPECT_EQ(board.compass.reg(0x17) & 0x0F, 0x08);
  chip.RunFor(1000 * kMillisecond);
  const auto samples = Samples();
  ASSERT_GE(samples.size(), 150u);
  for (size_t i = 1; i < samples.size(); ++i) {
    const auto& [t, sample] = samples[i];
    EXPECT_EQ(t - samples[i - 1].first, 5000u) << i;
    EXPECT_EQ(static_cast<uint16_t>(sample.sequence - samples[i - 1].second.sequence), 1) << i;
    const auto truth = board.motion.At(static_cast<Time>(t) * kMicrosecond).magnetic;
    const int32_t got[] = {sample.x, sample.y, sample.z};
    for (size_t axis = 0; axis < 3; ++axis) {
      EXPECT_NEAR(got[axis] / kQ16, truth[axis], 0.15) << i << " axis " << axis;
    }
    EXPECT_NEAR(sample.temperature / kQ16, 25, 1.0 / 32);
  }
  EXPECT_EQ(board.compass.packets_lost(), 0u);

  // Raw mode gives the chip's counts.
  ASSERT_EQ(Set(sensor::kRawOutput, 1), KALP_ST_OK);
  const AxisSample raw = SteadySample({30, 0, 0});
  EXPECT_EQ(raw.x, 200 * 65536);
  EXPECT_EQ(raw.y, static_cast<int32_t>(std::lround(30 * 6 * 0.0005 / 0.15)) * 65536);
}

// The FIFO's watermark is the batch over the interval, at least one packet and at most 32. The
// motion service's 10 ms makes the interval; the batch is the host's, but never below the host's
// own 20 ms, and without one it is the interval.
TEST_F(Compass, TheWatermarkIsTheBatchOverTheInterval) {
  struct Case {
    uint32_t batch;
    uint8_t watermark;
  };
  const Case cases[] = {{40000, 4}, {5000, 2}, {1000000, 32}, {0, 1}};
  ASSERT_EQ(Set(sensor::kInterval, 20000), KALP_ST_OK);
  for (const Case& c : cases) {
    ASSERT_EQ(Set(sensor::kBatchInterval, c.batch), KALP_ST_OK);
    EXPECT_EQ(board.compass.reg(0x16), 0x40 | c.watermark) << c.batch;
  }
  // The host's samples keep coming at its own 20 ms after the changes of depth.
  host.Take(mailbox::kCompass);
  chip.RunFor(300 * kMillisecond);
  const auto samples = Samples();
  ASSERT_GE(samples.size(), 12u);
  for (size_t i = 1; i < samples.size(); ++i) {
    EXPECT_EQ(samples[i].first - samples[i - 1].first, 20000u) << i;
  }
}

TEST_F(Compass, TheHostsCorrectionsApplyInOrderAndShortRecordsAreRefused) {
  ASSERT_EQ(Set(sensor::kInterval, 10000), KALP_ST_OK);
  struct Refusal {
    const char* what;
    uint32_t property;
    std::vector<uint8_t> value;
  };
  const Refusal refusals[] = {
      {"a hard-iron offset of 8 bytes", 215, Pack(1, 2)},
      {"a hard-iron offset of 16 bytes", 215, Pack(1, 2, 3, 4)},
      {"a remap without its matrix", 29, Pack(2u, 1, 2, 3)},
      {"a sensitivity of 15 bytes", 24, std::vector<uint8_t>(15)},
      {"a load compensation of 12 bytes", 217, std::vector<uint8_t>(12)},
      {"a load compensation of mode 1 without B", 217, std::vector<uint8_t>(16, 1)},
  };
  for (const Refusal& refusal : refusals) {
    EXPECT_EQ(Set(refusal.property, refusal.value), KALP_ST_BAD_ARGUMENT) << refusal.what;
  }

  // A hard-iron offset of (10, -5, 2) µT comes off.
  ASSERT_EQ(Set(215, Pack(10 * 65536, -5 * 65536, 2 * 65536)), KALP_ST_OK);
  AxisSample sample = SteadySample({30, 20, -40});
  EXPECT_NEAR(sample.x / kQ16, 20, 0.2);
  EXPECT_NEAR(sample.y / kQ16, 25, 0.2);
  EXPECT_NEAR(sample.z / kQ16, -42, 0.2);
  ASSERT_EQ(Set(215, Pack(0, 0, 0)), KALP_ST_OK);

  // A quarter turn about z, in mode 1, turns the sample by its transpose; mode 3 leaves it.
  const std::vector<uint8_t> rotation = Pack(0, -65536, 0, 65536, 0, 0, 0, 0, 65536);
  std::vector<uint8_t> remap = Pack(1u);
  remap.insert(remap.end(), rotation.begin(), rotation.end());
  ASSERT_EQ(Set(29, remap), KALP_ST_OK);
  EXPECT_EQ(Get(29).data, rotation);
  // Mode 1 also leaves out the cross-axis correction, which is worth 0.5 µT here.
  sample = SteadySample({30, 20, -40});
  EXPECT_NEAR(sample.x / kQ16, 20, 0.6);
  EXPECT_NEAR(sample.y / kQ16, -30, 0.6);
  EXPECT_NEAR(sample.z / kQ16, -40, 0.6);
  remap[0] = 3;
  ASSERT_EQ(Set(29, remap), KALP_ST_OK);
  sample = SteadySample({30, 20, -40});
  EXPECT_NEAR(sample.x / kQ16, 30, 0.3);
  EXPECT_NEAR(sample.y / kQ16, 20, 0.3);

  // Sensitivity bytes of 0xFF are -1.
  std::vector<uint8_t> sensitivity(16, 0);
  for (const size_t at : {4, 9, 14}) {
    sensitivity[at] = 0xFF;
  }
  ASSERT_EQ(Set(24, sensitivity), KALP_ST_OK);
  EXPECT_EQ(Get(24).data, (std::vector<uint8_t>{0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF}));

  // While locked the post-correction stays as it is.
  ASSERT_EQ(Set(219, Pack(uint8_t{1})), KALP_ST_OK);
  ASSERT_EQ(Set(223, Pack(uint8_t{1})), KALP_ST_OK);
  EXPECT_EQ(Set(219, Pack(uint8_t{0})), KALP_ST_BUSY);
  EXPECT_EQ(Get(219).data, Pack(uint8_t{1}));
  // The charger's coefficient exists only for its version 2.
  EXPECT_EQ(Get(213).status, KALP_ST_UNSUPPORTED);
  ASSERT_EQ(Set(212, Pack(uint8_t{2})), KALP_ST_OK);
  EXPECT_EQ(Get(213).data, Pack(0));
}

TEST_F(Compass, NineBadPacketsAreCountedAndTheTenthInARowStopsTheFirmware) {
  ASSERT_EQ(Set(sensor::kInterval, 10000), KALP_ST_OK);
  chip.RunFor(200 * kMillisecond);
  Samples();
  board.compass.invalid_packets = 9;
  chip.RunFor(400 * kMillisecond);
  const auto after = Samples();
  ASSERT_FALSE(after.empty());
  EXPECT_FALSE(host.HasCrashed());
  // The host's I/O report has the count, under the part and its bus address.
  // The IMU's driver has a counter of that name too, in its own group.
  const Report report = host.UlmexHost::reports.Refresh();
  const auto invalid = std::find_if(report.groups.begin(), report.groups.end(), [](const auto& g) {
    return g.name.starts_with("Invalid_Packet") && g.group == "HSCDTD602A_0xc";
  });
  ASSERT_NE(invalid, report.groups.end());
  EXPECT_EQ(invalid->value(), 9u);
  EXPECT_EQ(report["Rsvd_Bad_Bytes"].value(), 0u);

  host.ExpectCrash();
  board.compass.invalid_packets = 10;
  const CrashLog& log = host.WaitForCrash();
  EXPECT_TRUE(log.Says("lurven: bad data"));
}

// An unanswered address makes the sequencer recover its bus, which ends the read that waits on it
// at once, as cancelled, rather than at its time limit; the next read finds the chip again.
TEST_F(Compass, AReadThatTheChipDoesNotAnswerIsCancelledAndTheNextOneWorks) {
  const auto read_id = [&] {
    return host.RequestWithBuffers(mailbox::kCompass, 0, sensor::kReadRegisters,
                                   Pack(uint16_t{0x01}, uint8_t{1}), 16);
  };
  board.peripherals.smbus[lumo::board::kCompassSequencer].addresses_to_refuse = 1;
  const Time asked = chip.clock().Now();
  EXPECT_EQ(read_id().status, KALP_ST_CANCELLED);
  EXPECT_LT(chip.clock().Now() - asked, 30 * kMillisecond);
  const LumoHost::Response again = read_id();
  ASSERT_EQ(again.status, KALP_ST_OK);
  EXPECT_EQ(again.data, Pack(uint8_t{0x40}));
  EXPECT_FALSE(host.HasCrashed());
}

// A jump of over 500 µT to a field of 2400 µT or more is a spike, and is dropped; the sample after
// it is not compared with anything.
TEST_F(Compass, ASpikeIsDroppedAndTheNextSampleStandsAlone) {
  ASSERT_EQ(Set(sensor::kBatchInterval, 10000), KALP_ST_OK);
  ASSERT_EQ(Set(sensor::kInterval, 10000), KALP_ST_OK);
  SteadySample({30, 20, -40});
  board.compass.forced_field = {3000, 0, 0};
  board.compass.forced_packets = 1;
  chip.RunFor(100 * kMillisecond);
  const auto samples = Samples();
  ASSERT_GE(samples.size(), 5u);
  for (const auto& [t, sample] : samples) {
    EXPECT_LT(sample.x / kQ16, 100) << t;
  }
  // The dropped packet never reaches the sensor's count.
  uint32_t gaps = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    gaps += static_cast<uint16_t>(samples[i].second.sequence - samples[i - 1].second.sequence) - 1;
  }
  EXPECT_EQ(gaps, 0u);
  // The spike was a jump as well; the largest jump is the spike's strongest axis, in Q16.16 µT.
  const Report report = host.UlmexHost::reports.Refresh();
  EXPECT_EQ(report["Sample_Spikes"].value(), 1u);
  EXPECT_EQ(report["Sample_Value_Jump"].value(), 1u);
  EXPECT_NEAR(static_cast<double>(report["Jump_Max_AxisVal"].value()) / kQ16, 3000, 0.15);
  EXPECT_EQ(report["Sample_Saturation"].value(), 0u);
}

// The self-test's coil adds its field while the test runs, the other way with the alternate
// pattern; the request must be whole, and ending the test mode stops it.
TEST_F(Compass, TheSelfTestDrivesTheChipsCoilUntilTheTestModeEnds) {
  ASSERT_EQ(Set(sensor::kBatchInterval, 10000), KALP_ST_OK);
  ASSERT_EQ(Set(sensor::kInterval, 10000), KALP_ST_OK);
  const std::array<double, 3> field{30, 20, -40};
  const AxisSample before = SteadySample(field);

  std::vector<uint8_t> request(73);
  request[0] = sensor::kTestSelfTest;
  EXPECT_EQ(Set(sensor::kTestMode, std::span(request).first(72)), KALP_ST_BAD_ARGUMENT);
  EXPECT_EQ(board.compass.reg(0x12), 0);
  ASSERT_EQ(Set(sensor::kTestMode, request), KALP_ST_OK);
  EXPECT_EQ(board.compass.reg(0x12), 1);
  const AxisSample driven = SteadySample(field);
  const int32_t shift[] = {driven.x - before.x, driven.y - before.y, driven.z - before.z};
  for (size_t axis = 0; axis < 3; ++axis) {
    EXPECT_NEAR(shift[axis] / kQ16, lumo_compass::kSelfTestField[axis], 0.3) << axis;
  }

  ASSERT_EQ(Set(sensor::kTestMode, Pack(uint32_t{sensor::kTestNone})), KALP_ST_OK);
  EXPECT_EQ(board.compass.reg(0x12), 0);
  request[4] = 1;
  ASSERT_EQ(Set(sensor::kTestMode, request), KALP_ST_OK);
  EXPECT_EQ(board.compass.reg(0x12), 3);
  const AxisSample reversed = SteadySample(field);
  EXPECT_NEAR((reversed.x - before.x) / kQ16, -lumo_compass::kSelfTestField[0], 0.3);
  ASSERT_EQ(Set(sensor::kTestMode, Pack(uint32_t{sensor::kTestNone})), KALP_ST_OK);
  EXPECT_EQ(board.compass.reg(0x12), 0);
}

// The chip's diagnostic registers, as the host's register dump lists them.
TEST_F(Compass, TheRegisterDumpListsTheDiagnosticRegisters) {
  const LumoHost::Response dump = Get(sensor::kRegisterDump);
  ASSERT_EQ(dump.status, KALP_ST_OK);
  ASSERT_EQ(dump.data.size(), 4u + 14u * 4u);
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(dump.data.data()), 14u);
  const auto id = base::LoadUnaligned<sensor::RegisterValue>(dump.data.data() + 4 + 4);
  EXPECT_EQ(id.address, 0x01);
  EXPECT_EQ(id.value, 0x40);
  const auto control = base::LoadUnaligned<sensor::RegisterValue>(dump.data.data() + 4 + 7 * 4);
  EXPECT_EQ(control.address, 0x17);
  EXPECT_EQ(control.value, board.compass.reg(0x17));
}

// The three-axis layer's calibration offset comes off the field; the compass has no ranges, so a
// calibration made for one is refused and leaves the samples as they were.
TEST_F(Compass, TheCalibrationOffsetAppliesAndARangedCalibrationIsRefused) {
  ASSERT_EQ(Set(sensor::kBatchInterval, 10000), KALP_ST_OK);
  ASSERT_EQ(Set(sensor::kInterval, 10000), KALP_ST_OK);
  const std::array<double, 3> field{30, 20, -40};
  const AxisSample before = SteadySample(field);

  const int32_t offset[] = {static_cast<int32_t>(5 * kQ16), 0, static_cast<int32_t>(-3 * kQ16)};
  std::vector<uint8_t> record(8);
  const auto* bytes = reinterpret_cast<const uint8_t*>(offset);
  record.insert(record.end(), bytes, bytes + sizeof offset);
  ASSERT_EQ(Set(26, record), KALP_ST_OK);
  const AxisSample shifted = SteadySample(field);
  EXPECT_NEAR((shifted.x - before.x) / kQ16, -5, 0.3);
  EXPECT_NEAR((shifted.y - before.y) / kQ16, 0, 0.3);
  EXPECT_NEAR((shifted.z - before.z) / kQ16, 3, 0.3);

  // Version 1 of a level-2 calibration: a range, then a matrix that would double every axis.
  std::vector<uint8_t> ranged = Pack(uint32_t{1}, uint32_t{8});
  for (size_t i = 0; i < 9; ++i) {
    const int32_t word = i % 4 == 0 ? 2 : 0;
    const auto* at = reinterpret_cast<const uint8_t*>(&word);
    ranged.insert(ranged.end(), at, at + 4);
  }
  EXPECT_EQ(Set(39, ranged), KALP_ST_UNSUPPORTED);
  const AxisSample after = SteadySample(field);
  EXPECT_NEAR((after.x - shifted.x) / kQ16, 0, 0.3);
}

}  // namespace
}  // namespace sim
