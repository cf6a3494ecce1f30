// Dumps of tagged values, and the watch on a sensor's samples.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "lumo/kalp/check/component_check.h"
#include "lumo/kalp/check/dump.h"
#include "lumo/kalp/log.h"

namespace lumo {

void Kalp_assert_fail(const char* file, int line, uint64_t) {
  throw std::runtime_error(std::string(file) + ":" + std::to_string(line));
}

namespace {

TEST(Dump, ItemsAreTaggedAndOneByteAlwaysStaysFree) {
  uint8_t bytes[12] = {};
  DumpBuffer dump{bytes, sizeof bytes};
  dump_push_u32(dump, 0x04030201);
  dump_push_string(dump, "ab");
  EXPECT_EQ(dump.length, 9u);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 9),
            (std::vector<uint8_t>{kDumpU32, 1, 2, 3, 4, kDumpString, 'a', 'b', 0}));
  // Three more bytes would fill it; two leave one free, and then not even an end marker fits.
  dump_push_string(dump, "c");
  EXPECT_EQ(dump.length, 9u);
  dump_push(dump, kDumpString, "c", 1);
  EXPECT_EQ(dump.length, 11u);
  dump_push_end(dump);
  EXPECT_EQ(dump.length, 11u);
  EXPECT_EQ(bytes[10], 'c');
}

struct FakeSensor final : WatchedSensor {
  uint32_t mode() const override { return mode_; }
  bool enabled() const override { return enabled_; }
  uint32_t sampleInterval() const override { return 10'000; }
  uint32_t batchInterval() const override { return 20'000; }
  uint64_t lastSampleTime() const override { return last; }
  uint32_t sampleCount() const override { return samples; }
  uint32_t deliveredCount() const override { return 5; }

  uint32_t mode_ = 1;
  bool enabled_ = true;
  uint64_t last = 0;
  uint32_t samples = 0;
};

/// Records stay on the list for good, so each lives for the whole program.
ComponentCheck& Record(const char* name) {
  static ComponentCheck watched;
  static ComponentCheck unbound;
  static const bool listed = [] {
    component_check_init(watched, "watched");
    component_check_init(unbound, "unbound");
    return true;
  }();
  (void)listed;
  ComponentCheck& check = std::string(name) == "watched" ? watched : unbound;
  check.lastSample = 0;
  check.timedOut = false;
  check.skipInMode2 = false;
  return check;
}

struct ComponentChecks : testing::Test {
  void SetUp() override { ASSERT_EQ(component_check_find("watched", &sensor), &check); }

  ComponentCheck& check = Record("watched");
  FakeSensor sensor;
};

TEST_F(ComponentChecks, AGapOfTwiceTheLongerIntervalAndAQuarterSecondIsLate) {
  component_check_sample(check, 1'000'000);
  component_check_sample(check, 1'290'000);
  EXPECT_FALSE(check.timedOut);
  sensor.last = 1'290'000;
  sensor.samples = 40;
  component_check_sample(check, 1'580'001);
  EXPECT_TRUE(check.timedOut);
  EXPECT_EQ(check.recorders[ComponentCheck::kLockup].time, 1'580'001u);
  EXPECT_EQ(check.recorders[ComponentCheck::kLockup].samples, 40u);
  // The next sample ends the lockup.
  component_check_sample(check, 1'590'000);
  EXPECT_FALSE(check.timedOut);
  EXPECT_EQ(check.recorders[ComponentCheck::kRecover].time, 1'590'000u);

  uint8_t bytes[128] = {};
  DumpBuffer dump{bytes, sizeof bytes};
  component_check_notify(check, ComponentCheck::kLockup, dump);
  EXPECT_EQ(bytes[0], kDumpString);
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 1),
               "lockup: ts=1580001 samples=40/5 last=1290000");
  EXPECT_EQ(bytes[dump.length - 1], kDumpEnd);
}

TEST_F(ComponentChecks, ADisabledSensorOrItsSkippedModeIsNotWatched) {
  component_check_sample(check, 1'000);
  sensor.enabled_ = false;
  component_check_sample(check, 9'000'000);
  EXPECT_FALSE(check.timedOut);
  sensor.enabled_ = true;
  sensor.mode_ = 2;
  check.skipInMode2 = true;
  component_check_sample(check, 19'000'000);
  EXPECT_FALSE(check.timedOut);
}

TEST_F(ComponentChecks, ABadIndexOrAnUnboundRecordStops) {
  EXPECT_THROW(component_check_call(check, ComponentCheck::kEvents, 0), std::runtime_error);
  EXPECT_THROW(component_check_call(Record("unbound"), ComponentCheck::kNow, 0),
               std::runtime_error);
  EXPECT_EQ(component_check_find("nobody", &sensor), nullptr);
}

}  // namespace
}  // namespace lumo
