// What every sensor answers, seen on "accel" and "gyro": the host's test modes and test lock, the
// register commands, the client list, ranges and bandwidths, motion detection, the latency
// watchdog, the host's ping-pong buffers and the chip's rate calibration. Judged by the IMU model's
// registers and by what the host receives.

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>

#include "lumo/abi/operations.h"
#include "lumo/abi/samples.h"
#include "lumo/abi/sensor.h"
#include "sim/devices/lumo_imu/lumo_imu.h"
#include "tests/lumo/lumo_test.h"

namespace sim {
namespace {

using namespace lumo;
using mailbox::kAccel;
using mailbox::kGyro;

constexpr double kAccelCount = 8.0 / 32768 * kQ16;  // at 8 g

struct SensorBase : Lumo {
  void SetUp() override {
    ASSERT_TRUE(MotionSource::FromScript("turn", board.motion));
    host.Boot();
  }

  LumoHost::Response Ask(uint32_t endpoint, uint16_t op, const std::vector<uint8_t>& input,
                         uint32_t capacity = 0x1000) {
    return host.RequestWithBuffers(endpoint, 0, op, input, capacity);
  }
  uint32_t Set(uint32_t endpoint, uint32_t property, const std::vector<uint8_t>& value) {
    return SetProperty(endpoint, property, value);
  }
  uint32_t Set(uint32_t endpoint, uint32_t property, uint32_t value) {
    return Set(endpoint, property, Pack(value));
  }
  std::vector<uint8_t> Get(uint32_t endpoint, uint32_t property, uint32_t capacity = 0x1000) {
    const LumoHost::Response response =
        Ask(endpoint, KALP_OP_GET_PROPERTY, Pack(property), capacity);
    EXPECT_EQ(response.status, KALP_ST_OK) << "property " << property;
    return response.data;
  }
  uint32_t Word(uint32_t endpoint, uint32_t property) {
    const std::vector<uint8_t> data = Get(endpoint, property);
    return data.size() >= 4 ? base::LoadUnaligned<uint32_t>(data.data()) : 0xDEAD;
  }
  std::vector<std::pair<uint64_t, AxisSample>> Samples(uint32_t endpoint, uint16_t type) {
    std::vector<std::pair<uint64_t, AxisSample>> samples;
    for (const LumoHost::Record& record : host.Take(endpoint)) {
      if (record.header.type == type && record.body.size() == sizeof(AxisSample)) {
        samples.emplace_back(record.header.timestamp,
                             base::LoadUnaligned<AxisSample>(record.body.data()));
      }
    }
    return samples;
  }
  /// The texts of a tagged dump, end to end.
  static std::string Text(const std::vector<uint8_t>& dump) {
    std::string text;
    for (size_t i = 0; i < dump.size();) {
      const uint8_t tag = dump[i++];
      if (tag == 2) {
        const size_t end = std::find(dump.begin() + i, dump.end(), 0) - dump.begin();
        text.append(dump.begin() + i, dump.begin() + end);
        i = end + 1;
      } else if (tag == 0) {
        i += 4;
      }
    }
    return text;
  }
  uint8_t Mode() { return board.imu.reg(lumo_imu::kMode) & lumo_imu::kModeMask; }
};

// Test mode 4 runs the chip for a pseudo-client, 10 ms without an interval; a second mode is
// refused while one is on; ending the mode withdraws exactly that client.
TEST_F(SensorBase, TestModesRunTheChipForTheirOwnClientAndEndCleanly) {
  ASSERT_EQ(Set(kGyro, sensor::kTestMode, sensor::kTestActive), KALP_ST_OK);
  EXPECT_EQ(Word(kGyro, sensor::kTestMode), sensor::kTestActive);
  EXPECT_EQ(Word(kGyro, sensor::kInterval), 10000u);
  EXPECT_EQ(Mode(), lumo_imu::kModeAccelGyro);
  EXPECT_EQ(Set(kGyro, sensor::kTestMode, sensor::kTestLevel), KALP_ST_IN_USE);

  // A host client at 5 ms joins; ending the test leaves it running at its own rate.
  ASSERT_EQ(Set(kGyro, sensor::kInterval, 5000), KALP_ST_OK);
  EXPECT_EQ(Word(kGyro, sensor::kInterval), 5000u);
  ASSERT_EQ(Set(kGyro, sensor::kTestMode, sensor::kTestNone), KALP_ST_OK);
  EXPECT_EQ(Word(kGyro, sensor::kInterval), 5000u);
  ASSERT_EQ(Set(kGyro, sensor::kInterval, 0), KALP_ST_OK);
  EXPECT_EQ(Mode(), 0);

  struct Refusal {
    std::vector<uint8_t> request;
    uint32_t status;
  };
  const Refusal refusals[] = {
      {Pack(uint32_t{sensor::kTestOperatingMode}), KALP_ST_BAD_ARGUMENT},  // needs the mode
      {Pack(uint32_t{3}), KALP_ST_UNSUPPORTED},
      {Pack(uint32_t{sensor::kTestInjection}), KALP_ST_BAD_ARGUMENT},  // needs its record
      {Pack(uint16_t{1}), KALP_ST_BAD_ARGUMENT},
  };
  for (const Refusal& refusal : refusals) {
    EXPECT_EQ(Set(kGyro, sensor::kTestMode, refusal.request), refusal.status);
    EXPECT_EQ(Word(kGyro, sensor::kTestMode), 0u);
  }
  // Idle (5) lets no client's request count: the chip stays off until the mode ends.
  ASSERT_EQ(Set(kGyro, sensor::kTestMode, sensor::kTestIdle), KALP_ST_OK);
  ASSERT_EQ(Set(kGyro, sensor::kInterval, 5000), KALP_ST_OK);
  EXPECT_EQ(Mode(), 0);
  ASSERT_EQ(Set(kGyro, sensor::kTestMode, sensor::kTestNone), KALP_ST_OK);
  EXPECT_EQ(Mode(), lumo_imu::kModeAccelGyro);
  ASSERT_EQ(Set(kGyro, sensor::kInterval, 0), KALP_ST_OK);
}

// Test mode 8 replaces calibrated samples by the test level (constant) or by noise within it; mode
// 7 replaces an axis by a constant signal.
TEST_F(SensorBase, TestLevelsAndInjectedSignalsReplaceTheSamples) {
  // 0x8000 counts at 2000 degrees per second: 3997 × 0x8000 / 65536 in Q16.16.
  const int32_t level = 1998;
  ASSERT_EQ(Set(kGyro, sensor::kTestMode, Pack(uint32_t{sensor::kTestLevel}, 0u, 0x8000u)),
            KALP_ST_OK);
  host.Take(kGyro);
  ASSERT_EQ(Set(kGyro, sensor::kInterval, 10000), KALP_ST_OK);
  chip.RunFor(200 * kMillisecond);
  auto samples = Samples(kGyro, kRecordGyro);
  ASSERT_GE(samples.size(), 5u);
  for (const auto& [t, s] : samples) {
    EXPECT_EQ(s.x, level);
    EXPECT_EQ(s.y, level);
    EXPECT_EQ(s.z, level);
  }
  ASSERT_EQ(Set(kGyro, sensor::kTestMode, sensor::kTestNone), KALP_ST_OK);

  // A 73-byte record: no seed, the timestamp stage off, x replaced by 5.0, y and z off.
  struct PACKED Stage {
    uint32_t kind, combination;
    int32_t first, second;
  };
  struct PACKED Injection {
    uint32_t mode;
    uint8_t seeded;
    uint32_t seed;
    Stage timestamp, x, y, z;
  };
  static_assert(sizeof(Injection) == 73);
  const Stage off{2, 0, 0, 0};
  const Injection injection{7, 0, 0, off, {5, 0, 5 << 16, 0}, off, off};
  ASSERT_EQ(Set(kGyro, sensor::kTestMode, Pack(injection)), KALP_ST_OK);
  host.Take(kGyro);
  chip.RunFor(200 * kMillisecond);
  samples = Samples(kGyro, kRecordGyro);
  ASSERT_GE(samples.size(), 5u);
  for (const auto& [t, s] : samples) {
    EXPECT_NEAR(s.x, 5 * kQ16, level);                                  // within the dither
    EXPECT_NEAR(s.z, 0.25 * 180 / 3.14159265358979 * kQ16, 3 * level);  // the turn, untouched
  }
  ASSERT_EQ(Set(kGyro, sensor::kTestMode, sensor::kTestNone), KALP_ST_OK);
  ASSERT_EQ(Set(kGyro, sensor::kInterval, 0), KALP_ST_OK);
}

// The test lock takes the sensor from its clients: every write but the lock's own is refused, and
// no samples go out until it is released.
TEST_F(SensorBase, TheTestLockRefusesWritesUntilReleased) {
  ASSERT_EQ(Set(kAccel, sensor::kInterval, 5000), KALP_ST_OK);
  ASSERT_EQ(Set(kAccel, sensor::kTestLock, 1), KALP_ST_OK);
  EXPECT_EQ(Word(kAccel, sensor::kTestLock), 1u);
  EXPECT_EQ(Set(kAccel, sensor::kInterval, 5000), KALP_ST_NOT_READY);
  EXPECT_EQ(Set(kAccel, sensor::kBatchInterval, 5000), KALP_ST_NOT_READY);
  EXPECT_EQ(Set(kAccel, 6, 16), KALP_ST_NOT_READY);
  EXPECT_EQ(Set(kAccel, sensor::kTestMode, sensor::kTestActive), KALP_ST_NOT_READY);
  EXPECT_EQ(board.imu.reg(lumo_imu::kInterrupts), 0);  // no more streaming
  host.Take(kAccel);
  chip.RunFor(100 * kMillisecond);
  EXPECT_TRUE(Samples(kAccel, kRecordAccel).empty());
  // Released, the sensor serves its clients' requests again.
  ASSERT_EQ(Set(kAccel, sensor::kTestLock, 0), KALP_ST_OK);
  EXPECT_EQ(Word(kAccel, sensor::kInterval), 1250u);
  EXPECT_EQ(board.imu.reg(lumo_imu::kInterrupts), lumo_imu::kInterruptsOn);
  chip.RunFor(100 * kMillisecond);
  EXPECT_FALSE(Samples(kAccel, kRecordAccel).empty());
  ASSERT_EQ(Set(kAccel, sensor::kInterval, 0), KALP_ST_OK);
  EXPECT_EQ(Mode(), 0);
}

// The lock holds what each sensor adds of its own as well: the compass's corrections and the
// barometer's output and calibration stay as they were until it is released.
TEST_F(SensorBase, TheTestLockAlsoHoldsEachSensorsOwnProperties) {
  const std::vector<uint8_t> offset = Pack(1 << 16, 2 << 16, 3 << 16);
  std::vector<uint8_t> calibration = Pack(5u, 0u, 0u, 256 * 100);  // 100 Pa
  calibration.resize(56);
  struct Case {
    uint32_t endpoint;
    uint32_t property;
    std::vector<uint8_t> value;
  };
  const Case cases[] = {
      {mailbox::kCompass, 215, offset},                        // hard-iron offset
      {mailbox::kCompass, 24, std::vector<uint8_t>(16, 2)},    // sensitivity
      {mailbox::kCompass, 214, offset},                        // the chip's charger offset
      {mailbox::kPressure, 10, Pack(1u)},                      // raw readings
      {mailbox::kPressure, 11, calibration},                   // the chip's pressure offset
      {mailbox::kPressure, sensor::kInterval, Pack(100000u)},  // and the base's own
  };
  for (const uint32_t endpoint : {mailbox::kCompass, mailbox::kPressure}) {
    ASSERT_EQ(Set(endpoint, sensor::kTestLock, 1), KALP_ST_OK);
  }
  for (const Case& c : cases) {
    EXPECT_EQ(Set(c.endpoint, c.property, c.value), KALP_ST_NOT_READY) << c.property;
  }
  EXPECT_EQ(Get(mailbox::kCompass, 215), std::vector<uint8_t>(12, 0));
  EXPECT_EQ(Get(mailbox::kCompass, 24), (std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(Get(mailbox::kCompass, 214), std::vector<uint8_t>(12, 0));
  EXPECT_EQ(Word(mailbox::kPressure, 10), 0u);

  for (const uint32_t endpoint : {mailbox::kCompass, mailbox::kPressure}) {
    ASSERT_EQ(Set(endpoint, sensor::kTestLock, 0), KALP_ST_OK);
  }
  for (const Case& c : cases) {
    EXPECT_EQ(Set(c.endpoint, c.property, c.value), KALP_ST_OK) << c.property;
  }
  EXPECT_EQ(Get(mailbox::kCompass, 215), offset);
  EXPECT_EQ(Word(mailbox::kPressure, 10), 1u);
  ASSERT_EQ(Set(mailbox::kPressure, sensor::kInterval, 0), KALP_ST_OK);
}

// The barometer's watch sees its samples: a second without a reading is a lockup, and the next
// reading its recovery.
TEST_F(SensorBase, TheBarometersWatchNoticesReadingsThatStop) {
  const auto stamp = [](const std::string& text, const std::string& line) {
    const size_t at = text.find(line + ": ts=");  // names padded to 6
    return at == std::string::npos ? 0 : std::stoull(text.substr(at + line.size() + 5));
  };
  ASSERT_EQ(Set(mailbox::kPressure, sensor::kInterval, 40000), KALP_ST_OK);
  chip.RunFor(300 * kMillisecond);
  std::string text = Text(Get(mailbox::kPressure, sensor::kCheckLockup));
  EXPECT_EQ(stamp(text, "lockup"), 0u) << text;
  EXPECT_THAT(Text(Get(mailbox::kPressure, sensor::kCheckNow)),
              testing::Not(testing::HasSubstr("last=0")));

  board.barometer.forced_raw = {{0, 0}};  // empty reads, which are dropped
  chip.RunFor(1000 * kMillisecond);
  const uint64_t resumed = chip.clock().Now() / kMicrosecond;
  board.barometer.forced_raw.reset();
  chip.RunFor(200 * kMillisecond);
  text = Text(Get(mailbox::kPressure, sensor::kCheckLockup));
  EXPECT_GE(stamp(text, "lockup"), resumed) << text;
  EXPECT_GE(stamp(text, "recvr "), stamp(text, "lockup")) << text;
  ASSERT_EQ(Set(mailbox::kPressure, sensor::kInterval, 0), KALP_ST_OK);
}

TEST_F(SensorBase, RegisterCommandsAndTheDumpReachTheChip) {
  LumoHost::Response read = Ask(kAccel, sensor::kReadRegisters, Pack(uint16_t{0}, uint8_t{3}));
  ASSERT_EQ(read.status, KALP_ST_OK);
  EXPECT_EQ(read.data, (std::vector<uint8_t>{0xE4, 8, 0}));  // manufacturer, id, revision

  ASSERT_EQ(
      Ask(kAccel, sensor::kWriteRegisters, Pack(uint16_t{0x1C}, uint8_t{1}, uint8_t{0x21})).status,
      KALP_ST_OK);
  EXPECT_EQ(board.imu.reg(0x1C), 0x21);
  // Fewer data bytes than the length says, and lengths beyond 128, are refused.
  EXPECT_EQ(
      Ask(kAccel, sensor::kWriteRegisters, Pack(uint16_t{0x1C}, uint8_t{2}, uint8_t{1})).status,
      KALP_ST_BAD_ARGUMENT);
  EXPECT_EQ(Ask(kAccel, sensor::kReadRegisters, Pack(uint16_t{0}, uint8_t{129})).status,
            KALP_ST_BAD_ARGUMENT);
  EXPECT_EQ(Ask(kAccel, sensor::kReadRegisters, Pack(uint16_t{0}, uint8_t{16}), 8).status,
            KALP_ST_BAD_ARGUMENT);

  const std::vector<uint8_t> dump = Get(kAccel, sensor::kRegisterDump);
  ASSERT_EQ(dump.size(), 4u + 12 * 4);
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(dump.data()), 12u);
  const auto value = [&](size_t i) {
    return base::LoadUnaligned<sensor::RegisterValue>(&dump[4 + 4 * i]);
  };
  EXPECT_EQ(value(0).address, 0);
  EXPECT_EQ(value(0).value, 0xE4);
  EXPECT_EQ(value(9).address, 0x1C);
  EXPECT_EQ(value(9).value, 0x21);
  EXPECT_EQ(Ask(kAccel, KALP_OP_GET_PROPERTY, Pack(uint32_t{sensor::kRegisterDump}), 51).status,
            KALP_ST_BAD_ARGUMENT);

  // The power mode: normal, and with room for them the averaging codes.
  EXPECT_EQ(Get(kAccel, sensor::kPowerMode, 4), Pack(1u));
  EXPECT_EQ(Get(kAccel, sensor::kPowerMode, 12), Pack(1u, 0u, 0u));
}

// The list begins with the aggregate of the clients, then has a record per slot: the host's
// endpoint by its address, a service by its name.
TEST_F(SensorBase, TheClientListShowsEveryClientAndTheirAggregate) {
  ASSERT_EQ(Set(kGyro, sensor::kBatchInterval, 40000), KALP_ST_OK);
  ASSERT_EQ(Set(kGyro, sensor::kInterval, 10000), KALP_ST_OK);
  // The driver's client test asks for 20 ms as the client "bmi262".
  ASSERT_EQ(Set(kGyro, 240, Pack(1u, 20000u)), KALP_ST_OK);
  EXPECT_EQ(Set(kGyro, 240, Pack(2u, 20000u)), KALP_ST_BAD_ARGUMENT);

  const LumoHost::Response list = Ask(kGyro, sensor::kListClients, {});
  ASSERT_EQ(list.status, KALP_ST_OK);
  ASSERT_EQ(list.data.size(), 9 * sizeof(sensor::ClientRecord));
  std::vector<sensor::ClientRecord> records(9);
  std::memcpy(records.data(), list.data.data(), list.data.size());
  EXPECT_EQ(std::string(records[0].name, 11), "<aggregate>");
  EXPECT_EQ(records[0].interval, 10000u);
  EXPECT_EQ(records[0].batch, 40000u);  // the host's; the client test's has none
  EXPECT_EQ(records[0].inUse, 1);
  std::set<std::string> names;
  for (size_t i = 1; i < records.size(); ++i) {
    names.insert(std::string(records[i].name, strnlen(records[i].name, 12)));
  }
  EXPECT_TRUE(names.contains("bmi262"));
  EXPECT_TRUE(names.contains("(null)"));
  EXPECT_GE(names.size(), 3u);  // and the host, by its address

  EXPECT_EQ(Ask(kGyro, sensor::kListClients, {}, 43).status, KALP_ST_NO_MEMORY);
  EXPECT_EQ(Ask(kGyro, sensor::kListClients, Pack(9u)).status, KALP_ST_BAD_ARGUMENT);
  const LumoHost::Response tail = Ask(kGyro, sensor::kListClients, Pack(7u));
  EXPECT_EQ(tail.status, KALP_ST_OK);
  EXPECT_EQ(tail.data.size(), sizeof(sensor::ClientRecord));

  ASSERT_EQ(Set(kGyro, 240, Pack(1u, 0u)), KALP_ST_OK);
  ASSERT_EQ(Set(kGyro, sensor::kInterval, 0), KALP_ST_OK);
  EXPECT_EQ(Mode(), 0);
}

// A range change keeps the calibration made for the nominal range and scales the counts to it;
// the chip's registers follow the range and the bandwidth.
TEST_F(SensorBase, RangesAndBandwidthsReachTheChipAndKeepTheUnits) {
  EXPECT_EQ(Get(kAccel, 54), Pack(2u, 4u, 8u, 16u));
  EXPECT_EQ(Get(kAccel, 55), Pack(0u, 25u, 50u, 100u, 200u, 400u));
  EXPECT_EQ(Get(kGyro, 54), Pack(250u, 500u, 1000u, 2000u));
  ASSERT_EQ(Set(kAccel, 6, 12), KALP_ST_OK);  // the next range up
  EXPECT_EQ(Word(kAccel, 6), 16u);
  EXPECT_EQ(board.imu.reg(lumo_imu::kAccelRange) & 3, 0);
  ASSERT_EQ(Set(kAccel, 4, 100), KALP_ST_OK);
  EXPECT_EQ(Word(kAccel, 4), 100u);
  EXPECT_EQ(board.imu.reg(lumo_imu::kAccelBandwidth) & 0x17, 2);

  host.Take(kAccel);
  ASSERT_EQ(Set(kAccel, sensor::kInterval, 20000), KALP_ST_OK);
  chip.RunFor(300 * kMillisecond);
  const auto samples = Samples(kAccel, kRecordAccel);
  ASSERT_GE(samples.size(), 5u);
  // Lying flat, still -1 g, at half the resolution.
  EXPECT_NEAR(samples.back().second.z, -kQ16, 3 * kAccelCount);
  // The client asked for no batch: the chip rings once for each of its 20 ms, 16 of its records.
  EXPECT_EQ(board.imu.reg(lumo_imu::kFifoControl) & lumo_imu::kBurstMask, 16);
  ASSERT_EQ(Set(kAccel, sensor::kInterval, 0), KALP_ST_OK);
}

// Lying flat the z axis feels 1 g: over a threshold of half a g it is motion, and after the
// duration each such sample also goes out as an event.
TEST_F(SensorBase, MotionDetectionSendsEventsOverTheThreshold) {
  ASSERT_EQ(Set(kAccel, 85, Pack(1u, 0x8000u, 20000u)), KALP_ST_OK);
  EXPECT_EQ(Get(kAccel, 85), Pack(1u, 0x8000u, 20000u));
  host.Take(kAccel);
  ASSERT_EQ(Set(kAccel, sensor::kInterval, 20000), KALP_ST_OK);
  chip.RunFor(200 * kMillisecond);
  const auto samples = Samples(kAccel, kRecordAccel);
  const auto events = std::count_if(samples.begin(), samples.end(),
                                    [](const auto& s) { return s.second.isEvent == 1; });
  EXPECT_GE(events, 20);  // at the chip's 800 Hz
  EXPECT_LT(events, static_cast<long>(samples.size()));
  // The component check's reports: the driver's and the base's lines, then the detector's.
  EXPECT_THAT(
      Text(Get(kAccel, sensor::kCheckPower)),
      testing::AllOf(testing::HasSubstr("[accel: pm=1, dc=1]"), testing::HasSubstr("raw=[")));
  EXPECT_THAT(Text(Get(kAccel, sensor::kCheckNow)),
              testing::AllOf(testing::HasSubstr("power=[1]lockup=[255]opmode=[0]"),
                             testing::HasSubstr("motion-det: 1 hw=0 thr=32768 time=20000")));

  // A threshold of 0 turns detection off.
  ASSERT_EQ(Set(kAccel, 85, Pack(1u, 0u, 0u)), KALP_ST_OK);
  EXPECT_EQ(Get(kAccel, 85), Pack(0u, 0u, 0u));
  EXPECT_EQ(Set(kAccel, 85, Pack(3u, 0u, 0u)), KALP_ST_UNSUPPORTED);
  host.Take(kAccel);
  chip.RunFor(100 * kMillisecond);
  for (const auto& [t, s] : Samples(kAccel, kRecordAccel)) {
    EXPECT_EQ(s.isEvent, 0u);
  }
  ASSERT_EQ(Set(kAccel, sensor::kInterval, 0), KALP_ST_OK);
}

// The gyro's records are stamped 1600 µs before the accelerometer's of the same FIFO record.
TEST_F(SensorBase, GyroStampsLeadTheAccelerometersOfTheSameRecord) {
  host.Take(kAccel);
  host.Take(kGyro);
  ASSERT_EQ(Set(kGyro, sensor::kInterval, 1250), KALP_ST_OK);
  ASSERT_EQ(Set(kAccel, sensor::kInterval, 1250), KALP_ST_OK);
  chip.RunFor(300 * kMillisecond);
  std::set<uint64_t> accel;
  for (const auto& [t, s] : Samples(kAccel, kRecordAccel)) {
    accel.insert(t);
  }
  const auto gyro = Samples(kGyro, kRecordGyro);
  ASSERT_GE(gyro.size(), 100u);
  size_t matched = 0;
  for (const auto& [t, s] : gyro) {
    matched += accel.contains(t + 1600);
  }
  EXPECT_GE(matched, gyro.size() - 40);  // the first ones, before the accelerometer settled
  ASSERT_EQ(Set(kAccel, sensor::kInterval, 0), KALP_ST_OK);
  ASSERT_EQ(Set(kGyro, sensor::kInterval, 0), KALP_ST_OK);
}

// A ping-pong buffer of the host's gets every accelerometer sample, unfiltered, while the sensor
// runs for any client.
TEST_F(SensorBase, AHostBufferGetsTheAccelerometersSamples) {
  EXPECT_EQ(Word(kAccel, 81), sizeof(ExternalAccelRecord));
  const uint64_t page = host.AllocatePages(0x1000);
  const BufferAttachment attachment{.id = 77,
                                    .kind = kBufferKindPingPong,
                                    .address = page,
                                    .size = 0x1000,
                                    .payloadSize = sizeof(ExternalAccelRecord)};
  ASSERT_EQ(host.Request(kAccel, 0, KALP_OP_BUFFER_ATTACH, Pack(attachment)).status, KALP_ST_OK);
  ASSERT_EQ(Set(kAccel, sensor::kInterval, 20000), KALP_ST_OK);
  chip.RunFor(200 * kMillisecond);
  const uint32_t newest = base::LoadUnaligned<uint32_t>(host.memory().Bytes(page, 4).data());
  ASSERT_TRUE(newest == 64 || newest == 128);
  const std::span<const uint8_t> half = host.memory().Bytes(page + newest, 12 + 34);
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(&half[8]), sizeof(ExternalAccelRecord));
  const auto record = base::LoadUnaligned<ExternalAccelRecord>(&half[12]);
  EXPECT_EQ(record.type, kRecordAccelUnfiltered);
  EXPECT_EQ(record.noDeadline, INT64_MAX);
  EXPECT_NEAR(record.sample.z, -kQ16, 2 * kAccelCount);
  ASSERT_EQ(host.Request(kAccel, 0, KALP_OP_BUFFER_DETACH, Pack(uint64_t{77})).status, KALP_ST_OK);
  ASSERT_EQ(Set(kAccel, sensor::kInterval, 0), KALP_ST_OK);
}

TEST_F(SensorBase, TheSeventeenthHostBufferStopsTheFirmware) {
  const uint64_t page = host.AllocatePages(0x1000);
  for (uint64_t id = 1; id <= 16; ++id) {
    const BufferAttachment attachment{id, 1, page, 0x1000, 34};
    ASSERT_EQ(host.Request(kAccel, 0, KALP_OP_BUFFER_ATTACH, Pack(attachment)).status, KALP_ST_OK);
  }
  host.ExpectCrash();
  host.PostBuffer(kAccel, 0,
                  host.MakeBuffer(RecordKind::kRequest, KALP_OP_BUFFER_ATTACH, 99,
                                  Pack(0u, BufferAttachment{17, 1, page, 0x1000, 34})));
  EXPECT_TRUE(host.WaitForCrash().Says("External client table full"));
}

TEST_F(SensorBase, ALatencyOverTheLimitStopsTheFirmware) {
  ASSERT_EQ(Set(kAccel, 225, 100000), KALP_ST_OK);
  EXPECT_EQ(Word(kAccel, 225), 100000u);
  ASSERT_EQ(Set(kAccel, sensor::kInterval, 20000), KALP_ST_OK);
  chip.RunFor(100 * kMillisecond);
  EXPECT_FALSE(host.HasCrashed());
  host.ExpectCrash();
  ASSERT_EQ(Set(kAccel, 225, 1), KALP_ST_OK);
  EXPECT_TRUE(host.WaitForCrash().Says("latency too large"));
}

// The rate calibration corrects the chip's clock: base × scale must stay near a million µs, and a
// type only replaces an older one.
TEST_F(SensorBase, TheRateCalibrationIsCheckedAndOnlyRises) {
  EXPECT_EQ(Get(kAccel, 25), Pack(10000u, 10000u));
  EXPECT_EQ(Set(kAccel, 25, Pack(2u, 5000u, 300u)), KALP_ST_BAD_ARGUMENT);
  EXPECT_EQ(Set(kAccel, 25, Pack(2u, 5000u)), KALP_ST_BAD_ARGUMENT);
  EXPECT_EQ(Set(kAccel, 25, Pack(5u, 5000u, 200u)), KALP_ST_BAD_ARGUMENT);
  ASSERT_EQ(Set(kAccel, 25, Pack(2u, 5000u, 201u)), KALP_ST_OK);
  EXPECT_EQ(Get(kAccel, 25), Pack(10050u, 10050u));
  ASSERT_EQ(Set(kAccel, 25, Pack(1u, 5100u)), KALP_ST_OK);  // older type: ignored
  EXPECT_EQ(Get(kGyro, 25), Pack(10050u, 10050u));
  // Type 4 runs the accelerometer at 16 g.
  ASSERT_EQ(Set(kAccel, 25, Pack(4u, 5000u, 200u, 5000u)), KALP_ST_OK);
  EXPECT_EQ(Word(kAccel, 6), 16u);
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// Each sensor reports the time it spends on and off, in each power mode, and at each interval and
// batch, through the reporting endpoint.
TEST_F(SensorBase, TheReportingChannelsFollowTheSensorsPower) {
  ASSERT_EQ(Set(kGyro, sensor::kInterval, 10000), KALP_ST_OK);
  chip.RunFor(200 * kMillisecond);
  ASSERT_EQ(Set(kGyro, sensor::kInterval, 0), KALP_ST_OK);
  const Report report = static_cast<UlmexHost&>(host).reports.Refresh();
  const ReportGroup* power = nullptr;
  const ReportGroup* interval = nullptr;
  for (const ReportGroup& group : report.groups) {
    if (group.name == "gyro" && group.group == "Lumo Sensors") {
      power = &group;
    }
    if (group.name == "sample interval" && group.group == "gyro power") {
      interval = &group;
    }
  }
  ASSERT_NE(power, nullptr);
  ASSERT_NE(interval, nullptr);
  ASSERT_EQ(power->channels.size(), 2u);
  EXPECT_EQ(power->channels[1].name, "ON");
  EXPECT_GE(power->channels[1].value, 200000u);    // µs on
  EXPECT_EQ(power->channels[1].second_value, 1u);  // entered once
  // One state per interval the chip offers, then "off".
  ASSERT_EQ(interval->channels.size(), 6u);
  EXPECT_EQ(interval->channels[1].name, "10000");
  EXPECT_GE(interval->channels[1].value, 200000u);
  EXPECT_EQ(interval->channels[5].name, "off");
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// A BMI282 averages a service that asks for low power (wake mode 2) down to its own interval: the
// accelerometer at 20 ms beside a gyro at 800 Hz is decimated 16 times in the chip's low-power
// mode.
TEST_F(Lumo, ABmi282AveragesALowPowerClientDownToItsRate) {
  board.imu.SetIdentity(12, 0);
  ASSERT_TRUE(MotionSource::FromScript("turn", board.motion));
  host.Boot();
  const auto set = [&](uint32_t endpoint, uint32_t property, uint32_t value) {
    return host.Request(endpoint, 0, KALP_OP_SET_PROPERTY, Pack(property, value)).status;
  };
  ASSERT_EQ(set(kAccel, sensor::kRateCap, 0), KALP_ST_OK);
  ASSERT_EQ(set(kAccel, sensor::kWakeMode, sensor::kWakeModeLowPower), KALP_ST_OK);
  ASSERT_EQ(set(kAccel, sensor::kInterval, 20000), KALP_ST_OK);
  ASSERT_EQ(set(kGyro, sensor::kInterval, 1250), KALP_ST_OK);
  EXPECT_EQ(board.imu.reg(lumo_imu::kMode) & 0xC0, 0x40);        // the accelerometer in low power
  EXPECT_EQ((board.imu.reg(lumo_imu::kAveraging) >> 4) & 3, 3);  // 16 samples
  const LumoHost::Response mode = host.RequestWithBuffers(kAccel, 0, KALP_OP_GET_PROPERTY,
                                                          Pack(uint32_t{sensor::kPowerMode}), 12);
  EXPECT_EQ(mode.data, Pack(2u, 3u, 0u));
  EXPECT_EQ(
      host.Request(kAccel, 0, KALP_OP_GET_PROPERTY, Pack(uint32_t{sensor::kDecimatedInterval}))
          .data,
      Pack(20000u));
  ASSERT_EQ(set(kGyro, sensor::kInterval, 0), KALP_ST_OK);
  ASSERT_EQ(set(kAccel, sensor::kInterval, 0), KALP_ST_OK);
}

}  // namespace
}  // namespace sim
