// The sensors while the host sleeps: with a historical queue for the accelerometer its samples are
// kept, the other sensors' go, and a scheduled wake brings the host back to the kept ones in order.

#include "lumo/abi/loader_tags.h"
#include "lumo/abi/operations.h"
#include "lumo/abi/samples.h"
#include "lumo/abi/sensor.h"
#include "lumo/board.h"
#include "tests/lumo/lumo_test.h"

namespace sim {
namespace {

using namespace lumo;

constexpr uint16_t kScheduleWake = 33;
constexpr uint32_t kIntervalUs = 5000;
constexpr uint32_t kSensorEndpoints[] = {mailbox::kAccel, mailbox::kGyro, mailbox::kCompass,
                                         mailbox::kPressure};

struct SleepHold : Lumo {
  void SetUp() override {
    ASSERT_TRUE(MotionSource::FromScript("turn", board.motion));
    host.loader.SetParameter(tag::kAccelHistory, 0x8000);
    host.Boot();
    for (const uint32_t endpoint : {mailbox::kAccel, mailbox::kGyro}) {
      ASSERT_EQ(Set(endpoint, sensor::kBatchInterval, 40000), KALP_ST_OK);
      ASSERT_EQ(Set(endpoint, sensor::kInterval, kIntervalUs), KALP_ST_OK);
    }
    ASSERT_EQ(Set(mailbox::kCompass, sensor::kBatchInterval, 40000), KALP_ST_OK);
    ASSERT_EQ(Set(mailbox::kCompass, sensor::kInterval, 10000), KALP_ST_OK);
    ASSERT_EQ(Set(mailbox::kPressure, sensor::kInterval, 40000), KALP_ST_OK);
  }

  uint32_t Set(uint32_t endpoint, uint32_t property, uint32_t value) {
    return host.Request(endpoint, 0, KALP_OP_SET_PROPERTY, Pack(property, value)).status;
  }

  /// The stamps of the reports of one type that have come so far.
  std::vector<uint64_t> Stamps(uint32_t endpoint, uint16_t type) {
    std::vector<uint64_t> stamps;
    for (const LumoHost::Record& record : host.Take(endpoint)) {
      if (record.header.type == type) {
        stamps.push_back(record.header.timestamp);
      }
    }
    return stamps;
  }

  void SetAsleep(bool asleep) {
    for (const uint32_t endpoint : kSensorEndpoints) {
      host.SetEndpointAsleep(endpoint, asleep);
    }
    host.SetEndpointAsleep(mailbox::kMisc, asleep);
  }
};

TEST_F(SleepHold, AccelSamplesWaitForAScheduledWakeAndTheOthersAreDropped) {
  chip.RunFor(300 * kMillisecond);
  ASSERT_EQ(AskApp(kScheduleWake, Pack(1u)).status, KALP_ST_OK);
  const auto asleep_from = static_cast<uint64_t>(ToSeconds(chip.Now()) * 1e6);
  SetAsleep(true);
  std::vector<uint64_t> accel = Stamps(mailbox::kAccel, kRecordAccel);
  const std::vector<uint64_t> gyro_before = Stamps(mailbox::kGyro, kRecordGyro);
  ASSERT_FALSE(accel.empty());
  ASSERT_FALSE(gyro_before.empty());
  ASSERT_FALSE(Stamps(mailbox::kCompass, kRecordCompass).empty());
  host.Take(mailbox::kPressure);

  chip.RunFor(1100 * kMillisecond);
  // Nothing sampled during the sleep reaches the report queues. A batch sent just before it may
  // still be read from there.
  for (const uint32_t endpoint : {mailbox::kGyro, mailbox::kCompass, mailbox::kPressure}) {
    EXPECT_TRUE(host.Take(endpoint).empty()) << endpoint;
  }
  for (const uint64_t t : Stamps(mailbox::kAccel, kRecordAccel)) {
    EXPECT_LT(t, asleep_from);
    accel.push_back(t);
  }
  const uint64_t slept_at = accel.back();
  // The scheduled wake asks for the host.
  EXPECT_TRUE(board.peripherals.force_wake.request(board::kWakeAp).IsRaised());

  SetAsleep(false);
  chip.RunFor(100 * kMillisecond);
  // The held accelerometer samples wait in its historical queue: every interval of the sleep,
  // oldest first, straight on from the last one before it and up to the live ones.
  for (const LumoHost::Record& record : host.TakeHistorical(mailbox::kAccel)) {
    if (record.header.type == kRecordAccel) {
      accel.push_back(record.header.timestamp);
    }
  }
  const std::vector<uint64_t> live = Stamps(mailbox::kAccel, kRecordAccel);
  ASSERT_FALSE(live.empty());
  accel.insert(accel.end(), live.begin(), live.end());
  for (size_t i = 1; i < accel.size(); ++i) {
    ASSERT_EQ(accel[i] - accel[i - 1], kIntervalUs) << i << " of " << accel.size();
  }
  EXPECT_GT(live.front() - slept_at, 1000 * 1000u);

  // The gyro's and the compass's samples of the sleep are gone: after what they sent before, they
  // start again only after the wake.
  for (const auto& [endpoint, type] :
       {std::pair{mailbox::kGyro, kRecordGyro}, std::pair{mailbox::kCompass, kRecordCompass}}) {
    EXPECT_TRUE(host.TakeHistorical(endpoint).empty()) << endpoint;
    const std::vector<uint64_t> after = Stamps(endpoint, type);
    ASSERT_FALSE(after.empty()) << endpoint;
    EXPECT_GT(after.back(), asleep_from + 1000 * 1000) << endpoint;
    for (const uint64_t t : after) {
      EXPECT_TRUE(t < asleep_from || t > asleep_from + 1000 * 1000) << endpoint << ": " << t;
    }
  }
  for (const uint32_t endpoint : {mailbox::kAccel, mailbox::kGyro, mailbox::kCompass}) {
    EXPECT_EQ(Set(endpoint, sensor::kInterval, 0), KALP_ST_OK);
  }
  EXPECT_EQ(Set(mailbox::kPressure, sensor::kInterval, 0), KALP_ST_OK);
}

}  // namespace
}  // namespace sim
