// The activity engine in the image: a person walking with the device in a pocket, as the host
// sees it through "wistra": the activity, the step count, an alarm that wakes a sleeping host,
// and the instructions that the motion work costs.

#include <cstring>

#include "lumo/abi/motion.h"
#include "lumo/board.h"
#include "sim/devices/lumo_motion/synthetic.h"
#include "tests/lumo/lumo_test.h"

namespace sim {
namespace {

using namespace lumo;
using namespace lumo::motion;

struct Walk : Lumo {
  void SetUp() override {
    ASSERT_TRUE(MotionSource::FromScript("walk", board.motion));
    host.Boot();
    host.Take(mailbox::kWistra);
    std::vector<uint8_t> configure(sizeof(Configuration));
    configure[0] = kConfigure;
    configure[offsetof(Configuration, enableActivity)] = 1;
    configure[offsetof(Configuration, enableStepCounting)] = 1;
    ASSERT_EQ(Command(configure), KALP_ST_OK);
  }

  uint32_t Command(std::span<const uint8_t> record) {
    return host.Request(mailbox::kWistra, 0, kCommandOperation, record).status;
  }

  /// Takes the motion records that came, noting the activities and the newest step count.
  void Collect() {
    for (const LumoHost::Record& record : host.Take(mailbox::kWistra)) {
      const std::vector<uint8_t>& body = record.body;
      if (record.header.type != kRecordEvent || body.empty()) {
        continue;
      }
      if (body[0] == kRecordActivity) {
        activities.push_back(base::LoadUnaligned<uint32_t>(body.data() + 4));
      } else if (body[0] == kRecordStepCount) {
        steps = base::LoadUnaligned<uint32_t>(body.data() + 4);
      } else if (body[0] == 5) {
        alarms.push_back(body);
      }
    }
  }

  std::vector<uint32_t> activities;
  uint32_t steps = 0;
  std::vector<std::vector<uint8_t>> alarms;
};

TEST_F(Walk, TheHostHearsOfTheWalkAndItsStepsWithinTheBudget) {
  chip.RunFor(10 * kSecond);
  // The engine's work comes in windows of 2.56 s: two of them, per second.
  const uint64_t before = board.core.instructions();
  chip.RunFor(5120 * kMillisecond);
  const uint64_t perSecond = (board.core.instructions() - before) * 1000 / 5120;
  EXPECT_LE(perSecond, 12'000'000u);
  for (int i = 0; i < 3; ++i) {
    chip.RunFor(kSecond);
    Collect();
  }
  EXPECT_NE(std::ranges::find(activities, 0x10u), activities.end());
  EXPECT_EQ(activities.back(), 0x10u);
  // Reported up to the last analysed window, which lags the walk by up to three seconds.
  const double walked = ToSeconds(chip.Now()) - kWalkStart;
  EXPECT_GE(steps, (walked - 3.5) * kWalkCadence * 0.97);
  EXPECT_LE(steps, walked * kWalkCadence * 1.03);
}

TEST_F(Walk, AnArmedAlarmWakesASleepingHost) {
  const SetAlarmCommand alarm{.command = kSetAlarm,
                              .clear = 0,
                              .reserved = {},
                              .trigger = 2,  // walking
                              .duration = 5'000'000};
  ASSERT_EQ(Command(Pack(alarm)), KALP_ST_OK);
  host.SetEndpointAsleep(mailbox::kWistra, true);
  Signal& wake = board.peripherals.force_wake.request(lumo::board::kWakeAp);
  // The change to walking wakes the host too; it goes back to sleep each time.
  Time woken = 0;
  while (alarms.empty() && chip.Now() < 30 * kSecond) {
    host.RunUntil(
        "the hub to wake the host", [&] { return wake.IsRaised(); }, 30 * kSecond);
    woken = chip.Now();
    host.SetEndpointAsleep(mailbox::kWistra, false);
    chip.RunFor(500 * kMillisecond);
    Collect();
    host.SetEndpointAsleep(mailbox::kWistra, true);
  }
  ASSERT_EQ(alarms.size(), 1u);
  EXPECT_EQ(alarms[0][1], 0);  // the host slept when it went off
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(alarms[0].data() + 4), 2u);
  EXPECT_GE(base::LoadUnaligned<uint64_t>(alarms[0].data() + 8), 5'000'000u);
  // Five seconds of walking after the walk began, and the analysis behind it.
  EXPECT_GT(ToSeconds(woken), kWalkStart + 5);
  EXPECT_LT(ToSeconds(woken), kWalkStart + 5 + 8);
}

// Nobody listens for activity or steps: only the armed alarm keeps the engine running.
struct AlarmAlone : Walk {
  void SetUp() override {
    ASSERT_TRUE(MotionSource::FromScript("walk", board.motion));
    host.Boot();
    host.Take(mailbox::kWistra);
  }

  uint32_t Arm(uint32_t trigger, uint64_t duration) {
    const SetAlarmCommand alarm{
        .command = kSetAlarm, .clear = 0, .reserved = {}, .trigger = trigger, .duration = duration};
    return Command(Pack(alarm));
  }
};

TEST_F(AlarmAlone, AnArmedAlarmKeepsTheEngineRunningAndReachesAHostThatWokeAfterIt) {
  ASSERT_EQ(Arm(2, 3'000'000), KALP_ST_OK);  // walking for 3 s
  host.SetEndpointAsleep(mailbox::kWistra, true);
  Signal& wake = board.peripherals.force_wake.request(lumo::board::kWakeAp);
  while (alarms.empty() && chip.Now() < 25 * kSecond) {
    host.RunUntil(
        "the hub to wake the host", [&] { return wake.IsRaised(); }, 25 * kSecond);
    host.SetEndpointAsleep(mailbox::kWistra, false);
    chip.RunFor(500 * kMillisecond);
    Collect();
    host.SetEndpointAsleep(mailbox::kWistra, true);
  }
  // It went off while the host slept; with the alarm spent the engine stopped, and the message
  // still came when the host woke.
  ASSERT_EQ(alarms.size(), 1u);
  EXPECT_EQ(alarms[0][1], 0);
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(alarms[0].data() + 4), 2u);
}

TEST_F(AlarmAlone, WithTheKeepAliveOffAnAlarmWaitsForSomebodyToListen) {
  ASSERT_EQ(Command(std::vector<uint8_t>{41, 0}), KALP_ST_OK);
  ASSERT_EQ(Arm(2, 3'000'000), KALP_ST_OK);
  chip.RunFor(20 * kSecond);
  Collect();
  EXPECT_TRUE(alarms.empty());
  ASSERT_EQ(Command(std::vector<uint8_t>{41, 1}), KALP_ST_OK);
  chip.RunFor(15 * kSecond);
  Collect();
  ASSERT_EQ(alarms.size(), 1u);
  EXPECT_EQ(alarms[0][1], 1);  // the host was awake
}

}  // namespace
}  // namespace sim
