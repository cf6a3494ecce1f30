// The GPU's interrupt and the thermal alarms, from the models' side.

#include <gmock/gmock.h>

#include "grenn/abi/messages.h"
#include "grenn/board.h"
#include "grenn/hardware/gpu_registers.h"
#include "sim/host/grenn/grenn_host.h"

namespace sim {
namespace {

namespace abi = grenn::abi;
using testing::HasSubstr;

// Each test finishes the configuration and calls Boot itself, so that it can still change host
// words before the firmware starts. Sensor 1 has the SoC hot role and sensor 0 the limiter role,
// so the sensor passed to RaiseAlarm picks the reaction under test.
struct GrennAlarms : testing::Test {
  void SetUp() override {
    host.hardware().power_enable_a = 1;
    host.hardware().power_enable_b = 1;
    abi::PowerStateBlock& block = host.power();
    // The sensor fields are masks with one bit per sensor, while soc_hot_alarm is an index: 0b10
    // is sensor 1, and alarm 2 shows up as bit 1u << 2 in fired_alarms[1].
    block.sensors_present = 0b11;
    block.soc_hot_sensors = 0b10;
    block.soc_hot_alarm = 2;
    block.soc_hot_threshold = 105;
    block.limiter_sensors = 0b01;
  }

  // Call it after Boot. The ASSERT leaves only this helper, so after a failure here the calling
  // test still runs on with the GPU off.
  void PowerUp() {
    host.Command(abi::MakeCommand(abi::Command::kKick, abi::kKickEvent(0) | abi::kKickCounter(4)));
    chip.RunFor(500 * kMicrosecond);
    ASSERT_EQ(host.power().current, 1u);
  }

  // The order matters: the board is built on the chip and the host on the board, and they are
  // destroyed in reverse.
  Chip chip;
  GrennBoard board{chip};
  GrennHost host{board};
};

TEST_F(GrennAlarms, SocHotAlarmStopsAPoweredGpu) {
  host.Boot();
  PowerUp();
  host.ExpectCrash();
  // Sensor 1, alarm 2: the sensor's bit gives the mask 0x2 in the message, and the alarm's number
  // gives "Alarm2".
  board.RaiseAlarm(1, 2);
  EXPECT_THAT(host.WaitForCrash().Describe(),
              HasSubstr("ColthSoCHotHandleAlarmInterrupt: !!! Fatal Error: GPU SoCHot interrupt "
                        "received. Enabled sensor mask = 0x2. Alarm2 Threshold = 105 celcius"));
  // The fired alarm is kept for the host and disabled on the sensor.
  EXPECT_EQ(host.power().fired_alarms[1], 1u << 2);
  EXPECT_EQ(board.murno.state(), 1u);
}

TEST_F(GrennAlarms, SocHotAlarmWithTheGpuOffIsIgnored) {
  // These two let the idle GPU power down again within the 5 ms below; they are set before Boot.
  host.config().power_management = 1;
  host.config().idle_threshold = 2;
  host.Boot();
  PowerUp();  // the lines are enabled from the first power kick on
  chip.RunFor(5 * kMillisecond);
  // Without this check the test could pass on a GPU that was still on.
  ASSERT_EQ(host.power().current, 0u);
  board.RaiseAlarm(1, 2);
  chip.RunFor(kMillisecond);
  EXPECT_FALSE(host.HasCrashed());
  EXPECT_FALSE(board.Interrupt(grenn::board::kDrenkLine).IsRaised());  // acknowledged
}

TEST_F(GrennAlarms, LimiterAlarmEngagesTheLimiterAndClearsTheFiredBits) {
  host.Boot();
  PowerUp();
  board.RaiseAlarm(0, 0);
  chip.RunFor(kMillisecond);
  EXPECT_EQ(host.power().limiter_engaged, 1u);
  // Unlike the SoC hot alarm, which leaves its bit in fired_alarms for the host, the limiter's is
  // cleared again, in the host's block and in the sensor's status.
  EXPECT_EQ(host.power().fired_alarms[0], 0u);
  EXPECT_EQ(board.sensors.Get(grenn::sensors::kAlarmStatus), 0u);
}

// Without managed power the power thread leaves the alarms alone: no stop, no limiter.
TEST(GrennAlarmsUnmanaged, WithoutManagedPowerTheThermalAlarmsChangeNothing) {
  struct Case {
    const char* name;
    uint32_t sensor;
    uint32_t alarm;
  };
  // Each case gets its own chip, board and host, so nothing the first alarm did can reach the
  // second.
  for (const Case each : {Case{"SoC hot", 1, 2}, Case{"limiter", 0, 0}}) {
    Chip chip;
    GrennBoard board(chip);
    GrennHost host(board);
    host.hardware().power_enable_a = 1;  // the other flag is clear
    abi::PowerStateBlock& block = host.power();
    block.sensors_present = 0b11;
    block.soc_hot_sensors = 0b10;
    block.soc_hot_alarm = 2;
    block.limiter_sensors = 0b01;
    host.Boot();
    host.Command(abi::MakeCommand(abi::Command::kKick, abi::kKickEvent(0) | abi::kKickCounter(4)));
    chip.RunFor(500 * kMicrosecond);
    // The kick powers the GPU up even without managed power, so the alarm below meets a running
    // GPU and is not ignored merely because it is off.
    ASSERT_EQ(host.power().current, 1u) << each.name;
    board.RaiseAlarm(each.sensor, each.alarm);
    chip.RunFor(kMillisecond);
    EXPECT_FALSE(host.HasCrashed()) << each.name;
    EXPECT_EQ(host.power().limiter_engaged, 0u) << each.name;
  }
}

TEST_F(GrennAlarms, AnotherEventOnTheAlarmLineStopsTheFirmware) {
  host.Boot();
  PowerUp();
  host.ExpectCrash();
  board.RaiseAlarm(0, 0);
  // Replaces the event number after the alarm is raised but before the chip runs again, so the
  // firmware finds 0x19d when it takes the interrupt.
  board.event_number.Set(grenn::sensors::kEventNumber, 0x19d);
  EXPECT_THAT(host.WaitForCrash().Describe(),
              HasSubstr("colthDrenkInterruptHandler: !!! Fatal Error: Drenk unexpected interupt "
                        "received!"));
}

TEST_F(GrennAlarms, AlarmThatNoSensorShowsStopsTheFirmware) {
  host.Boot();
  PowerUp();
  host.ExpectCrash();
  board.event_number.Set(grenn::sensors::kEventNumber, grenn::sensors::kMtrAlarm);
  // The line is raised by hand instead of through RaiseAlarm: the event number says alarm, but no
  // sensor has one to show.
  board.Interrupt(grenn::board::kDrenkLine).Raise();
  EXPECT_THAT(host.WaitForCrash().Describe(),
              HasSubstr("Received MTR Alarm interrupt from GPU but no match found"));
}

TEST_F(GrennAlarms, GpuPageFaultGoesToRecoveryAndLeavesTheLineMasked) {
  host.Boot();
  PowerUp();
  board.gpu.RaiseStatus(uint64_t{1} << grenn::gpu::kPageFault);
  chip.RunFor(kMillisecond);
  // Drained, without any quiesce command from the host, shows that the fault itself led to
  // recovery.
  EXPECT_EQ(host.quiesce().state, abi::kQuiesceDrained);
  EXPECT_NE(board.gpu.status(), 0u);  // not acknowledged here
}

TEST_F(GrennAlarms, OtherGpuInterruptsAreAcknowledged) {
  host.Boot();
  PowerUp();
  // Bit 34 is a fault only on variant 2.
  board.gpu.RaiseStatus(uint64_t{1} << grenn::gpu::kTranslationFault | uint64_t{1} << 2);
  chip.RunFor(kMillisecond);
  // Still idle: neither bit started a recovery, in contrast to the page fault above.
  EXPECT_EQ(host.quiesce().state, abi::kQuiesceIdle);
  // Bit 34 is not enabled on this variant, so nobody reads or acknowledges it.
  EXPECT_EQ(board.gpu.status(), uint64_t{1} << grenn::gpu::kTranslationFault);
}

}  // namespace
}  // namespace sim
