#include "base/bytes.h"
#include "enrik/abi/sampler.h"
#include "tests/enrik/enrik_test.h"

namespace sim {
namespace {

using namespace enrik::abi;
using namespace enrik::board;
using testing::ElementsAre;

TEST_F(Enrik, RailEnergyIsVoltsTimesAmpsTimesSeconds) {
  host.Boot();
  const uint32_t rail = host.CounterIndex("BUCK0");
  const uint32_t regulated = host.CounterIndex("BUCK1");
  board.SetRail(1.2, 0);
  const std::span<EnergySample> samples = host.AttachBuffer(rail, 4);
  host.energy().enabled |= base::Bit64(regulated);
  host.core().bus.Write(host.energy().doorbell_address, 4, host.energy().doorbell_bit);
  chip.RunFor(200 * kMillisecond);

  board.SetRail(1.2, 2.5);
  board.system_pmu.inputs[kRail1CurrentCode] += 10'000;  // an ampere, at the regulator's 800 mV
  chip.RunFor(kSecond);
  const EnergySample latest = samples[host.DetachBuffer(rail, samples)];
  EXPECT_THAT(latest,
              testing::FieldsAre(testing::_, testing::Gt(0u), 3000, ElementsAre(1200, 2500, 0)));
  const double seconds = latest.time_us / 1e6 - (ToSeconds(chip.Now()) - 1);
  EXPECT_NEAR(host.energy().values[rail] / 1e9, 3 * seconds, 0.02);
  EXPECT_NEAR(Reported("Energy Counters", "BUCK1").value(), 800 * seconds, 8);
}

TEST_F(Enrik, BuffersWithoutRoomOrASlotAreLeftAlone) {
  host.Boot();
  const uint32_t regulated = host.CounterIndex("BUCK1");
  board.system_pmu.inputs[kRail1CurrentCode] += 10'000;
  EXPECT_TRUE(host.AttachBuffer(regulated, 0).empty());
  chip.RunFor(600 * kMillisecond);
  EXPECT_EQ(host.energy().values[regulated], 0u);  // nothing was switched on

  EXPECT_THAT(host.HeldBuffers(), testing::IsEmpty());

  std::vector<std::span<EnergySample>> buffers;
  for (int count = 0; count < 5; ++count) {
    buffers.push_back(host.AttachBuffer(regulated, 2));
  }
  chip.RunFor(600 * kMillisecond);
  EXPECT_NE(buffers[3][0].time_us, 0u);
  EXPECT_EQ(buffers[4][0].time_us, 0u);  // a counter has four slots
  // The host reads the same from enrik's own table.
  const auto page = [&](std::span<EnergySample> buffer) {
    const Ram& ram = chip.host_memory();
    return (ram.base() + (reinterpret_cast<uint8_t*>(buffer.data()) - ram.data())) >> kPageShift;
  };
  const auto held = [&](size_t index) {
    return testing::FieldsAre(regulated, page(buffers[index]), 2u, testing::_);
  };
  EXPECT_THAT(host.HeldBuffers(), ElementsAre(held(0), held(1), held(2), held(3)));
  EXPECT_EQ(host.DetachBuffer(regulated, buffers[4]), 0u);
  EXPECT_EQ(host.DetachBuffer(regulated, buffers[0]), buffers[0][1].time_us != 0 ? 1u : 0u);
  EXPECT_THAT(host.HeldBuffers(), ElementsAre(held(1), held(2), held(3)));
}

TEST_F(Enrik, MeteredEnergySurvivesSleepAndModelledEnergyGrows) {
  host.loader.SetParameter(tag::kDeviceEnergy, 1);
  BootInMode();
  board.SetMeter(kGpuSramMeter, 2);
  chip.RunFor(500 * kMillisecond);
  SleepAndWake();
  chip.RunFor(100 * kMillisecond);
  EXPECT_NEAR(Reported("Energy Counters", "GPU SRAM").value(), 1240, 10);
  EXPECT_EQ(host.energy().values[host.CounterIndex("GPU SRAM")], MeterBase(kGpuSramMeter));
  EXPECT_GT(Reported("Energy Counters", "MEDIA").value(), 0u);
}

TEST_F(Enrik, BatteryReportsGoOnAfterSleep) {
  host.Boot();
  board.battery_pmu.volts = 4;
  board.battery_pmu.amperes = 0.5;
  host.Call(Kind::kBatterySwitch, battery::kOn(1) | 50'000);
  chip.RunFor(520 * kMillisecond);
  EXPECT_EQ(host.Take(Kind::kBatteryRecord).size(), 9u);
  EXPECT_THAT(host.shared().battery,
              testing::FieldsAre(ElementsAre(2400, 3000, 25), 4 << 16, 1 << 15, 9));
  EXPECT_NEAR(host.energy().values[host.CounterIndex("BAT")] / 1e9, 2 * 0.45, 0.001);

  SleepAndWake();
  host.Await(kKind.Mask(), kKind(Kind::kBatteryRecord));
  host.Call(Kind::kBatterySwitch);
  chip.RunFor(200 * kMillisecond);
  EXPECT_TRUE(host.Take(Kind::kBatteryRecord).empty());
}

TEST_F(Enrik, PowerMonitorRunsOnThePmusInterruptAndThrottles) {
  host.loader.SetParameter(tag::kNodeMask, 0xffffffff);  // so that the monitor is the only listener
  host.Boot();
  host.SetParameter("pmon-hid-report", 1);
  board.SetSupply(4, 1);
  chip.RunFor(kSecond);
  EXPECT_TRUE(host.Take(Kind::kThrottleLevel).empty());
  EXPECT_EQ(base::Low32(host.Take(Kind::kMonitorReadings).back()), 4000u << 16 | 1000);

  SleepAndWake();
  host.SetParameter("pmon-peak-target", 2 << 16);
  chip.RunFor(2 * kSecond);
  EXPECT_EQ(base::Low32(host.Take(Kind::kThrottleLevel).back()), 1u << 16);
  board.SetSupply(4, 0);
  chip.RunFor(4 * kSecond);
  EXPECT_EQ(base::Low32(host.Take(Kind::kThrottleLevel).back()), 0u);
}

TEST_F(Enrik, HostListenerGetsEventsAndBusErrorsAreOnlyLogged) {
  host.Boot();
  host.ambrel.Start();
  board.system_pmu.inputs[kTemperatureCode] = 61;
  host.shared().pmu.sampling_period_us[0] = 1500;
  host.shared().pmu.report_interval_us[0] = 10'000;
  const uint64_t start = pmu_list::kStart(1);
  EXPECT_EQ(kLongPayload.Get(host.Call(Type::kPmuList, start | pmu_list::kChannels(1 << 20))),
            start);
  EXPECT_EQ(kLongPayload.Get(host.Call(Type::kPmuList, start | pmu_list::kChannels(1))),
            start | pmu_list::kChannels(1));
  chip.RunFor(35 * kMillisecond);
  EXPECT_THAT(Events(host.shared().pmu.event_codes[0][0]), ElementsAre(61, 61));

  board.spmi.fault = SpmiBlock::Fault::kBadCheckBits;
  chip.RunFor(10 * kMillisecond);
  EXPECT_TRUE(host.core().HasLogged("PMU:pmu_adc_read_reg:SPMI: Ignoring parity error"));
}

TEST_F(Enrik, PeriodBeyondTheAdcsLongestTakesTheLongest) {
  host.loader.SetParameter(tag::kPowerMonitor, 0);
  host.loader.SetParameter(tag::kNodeMask, 0xffffffff);  // so that the host is the only listener
  host.Boot();
  host.ambrel.Start();
  board.system_pmu.inputs[kTemperatureCode] = 61;
  host.shared().pmu.sampling_period_us[0] = 100'000'000;
  host.shared().pmu.report_interval_us[0] = 100'000'000;
  host.Call(Type::kPmuList, pmu_list::kStart(1) | pmu_list::kChannels(1));
  chip.RunFor(200 * kMillisecond);
  // Passes at 64, 128 and 192 ms, of which the first only notes the time.
  EXPECT_THAT(Events(host.shared().pmu.event_codes[0][0]), ElementsAre(61, 61));
}

TEST_F(Enrik, SamplerReportsOnlyChangesAndComesBackAfterSleep) {
  using namespace sampler_code;
  using namespace sampler_format;
  host.loader.SetParameter(tag::kSampler, 1);
  host.Boot();
  host.ambrel.Start();
  const base::Register32 watched = kStateTrace[8];
  const SamplerField fields[] = {
      {sampler_code::kKind(kPmuRegister) | kOperand(0x1234),
       kShift(4) | kSampleWidth(127) | kOutputWidth(8)},
      {kOperand((kGates.base - kSoc.base + watched.offset) / 4),
       kSampleWidth(16) | kOutputWidth(16)},
  };
  const SamplerField unknown[] = {{kOperand(1) | 5, 0}};
  EXPECT_EQ(host.StartSampler(0, 1000, 2, unknown), sampler::kRefused);
  EXPECT_EQ(host.StartSampler(0, 1000, 2, fields, sampler::kMode(3)), sampler::kRefused);
  EXPECT_EQ(host.StartSampler(0, 1000, 2, fields, sampler::kMode(2) | sampler::kMeasureLatency(1)),
            1000u);

  board.system_pmu.registers[0x1234] = 0x70;
  // The field is wider than a slot; what lies past the slot's eight bytes must stay unread.
  std::fill(&board.system_pmu.registers[0x123c], &board.system_pmu.registers[0x1250], 0xff);
  for (const uint32_t value : {1, 1, 2, 0, 0}) {
    board.gates.Set(watched, value);
    value == 2 ? SleepAndWake() : void();
    chip.RunFor(5 * kMillisecond);
  }
  host.Call(Type::kSampler, 0);
  board.gates.Set(watched, 9);
  chip.RunFor(5 * kMillisecond);
  EXPECT_THAT(Events(event::kSamplerRecord + 2 * event::kClassStep),
              ElementsAre(0x107, 0x207, 0x007));
  EXPECT_NEAR(Reported("Read Latency", "SAMPLER").channels[0].value, 25, 2);
}

TEST_F(Enrik, DockedAccessoryGetsTheTelemetryAndLearnsOfLosses) {
  host.loader.SetParameter(tag::kDockLevel, 9);
  host.Boot();
  board.accessory.stalled = true;
  chip.RunFor(kSecond);
  board.accessory.stalled = false;
  chip.RunFor(100 * kMillisecond);
  const std::vector<uint8_t>& bytes = board.accessory.received(4);
  ASSERT_GT(bytes.size(), AccessoryFifo::kCapacity);
  EXPECT_GE(base::LoadUnaligned<AccessoryEvent>(&bytes[0]).code, event::kSamplerRecord);
  EXPECT_EQ(base::LoadUnaligned<AccessoryEvent>(&bytes[AccessoryFifo::kCapacity]).loss_mark,
            AccessoryEvent::kPreviousLost);
}

TEST_F(Enrik, ReportingAccessoryGetsThePower) {
  host.loader.SetParameter(tag::kAccessoryType, 4);
  board.SetSupply(5, 2);
  host.Boot();
  chip.RunFor(500 * kMillisecond);
  const std::vector<uint8_t>& bytes = board.accessory.received(3);
  const auto report =
      base::LoadUnaligned<AccessoryReport>(&bytes.at(bytes.size() - sizeof(AccessoryReport)));
  EXPECT_EQ(report.slots[AccessoryReport::kFirstMark], 0xcdd1);
  EXPECT_EQ(report.slots[24], 5000);
  EXPECT_EQ(report.milliwatts, 10'000u);
}

}  // namespace
}  // namespace sim
