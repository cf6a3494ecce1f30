#include <utility>

#include "enrik/abi/loader_tags.h"
#include "enrik/abi/sampler.h"
#include "sim/cli/ulmex/ulmex_scenarios.h"
#include "sim/host/enrik/enrik_host.h"

namespace sim::cli {
namespace {

using namespace enrik::abi;
namespace soc = enrik::board;

class Telemetry final : public Scenario {
  void Declare(Options& options) override {
    options.Number("--seconds", seconds_, 0.2, 3600, "How long the load is on");
    options.Number("--volts", volts_, 0.1, 20, "The rail's voltage");
    options.Number("--amps", amperes_, 0, 50, "The load's current");
  }

  void Run(Chip& chip) override {
    EnrikBoard board(chip);
    EnrikHost host(board);
    host.Boot();
    board.SetRail(volts_, 0);
    const uint32_t counter = host.CounterIndex("BUCK0");
    samples_ = host.AttachBuffer(counter, kRingEntries);
    host.RunUntil(
        "the first sample", [this] { return samples_[0].time_us != 0; }, kSecond);

    fmt::print("seconds,volts,amps,watts,joules\n");
    start_us_ = chip.Now() / kMicrosecond;
    samples_[next_++] = {};
    board.SetRail(volts_, amperes_);
    Progress progress("measuring", seconds_);
    const Time start = chip.Now();
    for (const Time end = start + FromSeconds(seconds_); chip.Now() < end;) {
      chip.RunFor(std::min(end - chip.Now(), kSecond));
      PrintNewSamples();
      progress.Update(ToSeconds(chip.Now() - start));
    }

    board.SetRail(volts_, 0);
    host.RunUntil(
        "the last sample", [this] { return samples_[next_].time_us != 0; }, kSecond);
    PrintNewSamples();
    host.CheckStacks();
    fmt::print("energy_joules,{:.6g}\n", host.energy().values[counter] / 1e9);
  }

  void PrintNewSamples() {
    for (; samples_[next_].time_us != 0; next_ = (next_ + 1) % kRingEntries) {
      const EnergySample sample = std::exchange(samples_[next_], {});
      fmt::print("{:.3f},{:.3f},{:.3f},{:.3f},{:.6f}\n", (sample.time_us - start_us_) / 1e6,
                 sample.details[0] / 1e3, sample.details[1] / 1e3, sample.milliwatts / 1e3,
                 sample.nanojoules / 1e9);
    }
  }

  static constexpr uint32_t kRingEntries = 128;

  double seconds_ = 2;
  double volts_ = 0.85;
  double amperes_ = 1.5;
  std::span<EnergySample> samples_;
  uint32_t next_ = 0;
  uint64_t start_us_ = 0;
};

/// Instructions a second with everything running.
double MeasureSampling(Chip& chip) {
  EnrikBoard board(chip);
  EnrikHost host(board);
  host.loader.SetParameter(tag::kSampler, 1);
  host.loader.SetParameter(tag::kPmuTelemetry, 1);
  host.loader.SetParameter(tag::kPowerMonitor, 0);
  for (const ULX_pmgr_device block : soc::kDriverIds) {
    board.gates.SetState(block, ulmex::pmgr::power_state::kOn);
  }
  host.Boot();
  host.ambrel.Start();
  host.SetMode(Mode::kOn);

  std::vector<SamplerField> fields;
  for (uint8_t index = 0; index < 16; ++index) {
    using namespace sampler_format;
    board.SetTraffic(soc::DriverIndex(index / 2), 300, 200, 100);
    fields.push_back(
        {sampler_code::kKind(sampler_code::kRegister64) |
             sampler_code::kOperand((soc::kFabricCounters - soc::kSoc.base) / 8 + index),
         kSampleWidth(32) | kDifference(1) | kOutputWidth(8)});
  }
  host.StartSampler(0, 1000, 0, fields);
  for (unsigned list = 0; list < kPmuLists; ++list) {
    host.shared().pmu.sampling_period_us[list] = 1000;
    host.shared().pmu.report_interval_us[list] = 256'000;
    host.Call(Type::kPmuList,
              pmu_list::kList(list) | pmu_list::kStart(true) | pmu_list::kChannels.Mask());
  }

  const uint64_t before = board.core.instructions();
  chip.RunFor(kSecond);
  host.CheckStacks();
  return board.core.instructions() - before;
}

const RegisterImage kImage("enrik", "power manager", "telemetry");
const RegisterUlmexScenarios<EnrikBoard, EnrikHost> kCommon("enrik");
const RegisterScenario kTelemetry(
    "enrik", "telemetry", "put a load on a rail and print what the firmware measures, as CSV",
    Make<Telemetry>);
const RegisterBenchmark kSampling("enrik.sampling", MeasureSampling);

}  // namespace
}  // namespace sim::cli
