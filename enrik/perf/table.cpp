// This board's drivers. The thresholds, constraints, periods and energy figures are ours.

#include "enrik/perf/table.h"

#include <algorithm>

namespace enrik {
namespace {

using namespace board;
using Shape = HistogramShape;

constexpr MetricHistogram Gigabytes(Metric metric, const char* name, uint32_t buckets,
                                    uint32_t slot) {
  return {metric, {name, "GB/s", Shape::Linear(buckets, 1).Shifted(10).InSlot(slot)}};
}
constexpr MetricHistogram Percent(Metric metric, const char* name, uint32_t slot) {
  return {metric, {name, "%", Shape::Linear(10, 10).InSlot(slot)}};
}
constexpr MetricHistogram Megahertz(Metric metric, const char* name, uint32_t buckets,
                                    uint32_t slot) {
  return {metric, {name, "MHz", Shape::Linear(buckets, 200).InSlot(slot)}};
}
constexpr MetricHistogram Power(const char* name, uint32_t slot) {
  return {kDevicePower, {name, "mW", Shape::Linear(20, 250).InSlot(slot)}};
}
constexpr MetricHistogram Rate(Metric metric, const char* name, uint32_t slot) {
  return {metric, {name, "", Shape::Linear(10, 1000).InSlot(slot)}};
}

constexpr MetricHistogram kCpuHistograms[] = {
    Gigabytes(kReadBandwidth, "CPU RD", 20, 5), Gigabytes(kWriteBandwidth, "CPU WR", 20, 6),
    Gigabytes(kDramBandwidth, "CPU DCS", 30, 7), Percent(kMissRatio, "CPU MC", 8)};
constexpr MetricHistogram kEcpuHistograms[] = {
    Power("ECPU", 9), Megahertz(kStallFrequency, "ECPU L1C", 20, 10),
    Percent(kStallRatio, "ECPU L1C", 11), Rate(kFillRate, "ECPU FILL", 12),
    Rate(kRequestRate, "ECPU REQ", 13)};
constexpr MetricHistogram kPcpuHistograms[] = {
    Power("PCPU", 14), Megahertz(kStallFrequency, "PCPU L1C", 20, 15),
    Percent(kStallRatio, "PCPU L1C", 16), Rate(kFillRate, "PCPU FILL", 17),
    Rate(kRequestRate, "PCPU REQ", 18)};
constexpr MetricHistogram kGpuHistograms[] = {Gigabytes(kReadBandwidth, "GPU RD", 25, 19),
                                              Gigabytes(kWriteBandwidth, "GPU WR", 25, 20),
                                              Gigabytes(kDramBandwidth, "GPU DCS", 20, 21),
                                              Percent(kMissRatio, "GPU MC", 22), Power("GPU", 23)};
constexpr MetricHistogram kIspHistograms[] = {
    Gigabytes(kReadBandwidth, "ISP RD", 10, 24), Gigabytes(kWriteBandwidth, "ISP WR", 10, 25),
    Gigabytes(kDramBandwidth, "ISP DCS", 10, 26), Percent(kMissRatio, "ISP MC", 27)};
constexpr Histogram kIspRequests[] = {Gigabytes({}, "ISP RD", 10, 28).histogram,
                                      Gigabytes({}, "ISP WR", 10, 29).histogram};
constexpr Histogram kIspClock{"ISP", "MHz", Shape::Linear(24, 10).From(300).InSlot(30)};
constexpr MetricHistogram kDisplayHistograms[] = {
    Gigabytes(kReadBandwidth, "DISP RD", 10, 31), Gigabytes(kWriteBandwidth, "DISP WR", 10, 32),
    Gigabytes(kDramBandwidth, "DISP DCS", 10, 33), Percent(kMissRatio, "DISP MC", 34)};
constexpr Histogram kDisplayRequests[] = {Gigabytes({}, "DISP RD", 10, 35).histogram,
                                          Gigabytes({}, "DISP WR", 10, 36).histogram};
constexpr MetricHistogram kVencHistograms[] = {
    Gigabytes(kReadBandwidth, "VENC RD", 10, 37), Gigabytes(kWriteBandwidth, "VENC WR", 10, 38),
    Gigabytes(kDramBandwidth, "VENC DCS", 10, 39), Percent(kMissRatio, "VENC MC", 40)};
constexpr MetricHistogram kVdecHistograms[] = {
    Gigabytes(kReadBandwidth, "VDEC RD", 10, 41), Gigabytes(kWriteBandwidth, "VDEC WR", 10, 42),
    Gigabytes(kDramBandwidth, "VDEC DCS", 10, 43), Percent(kMissRatio, "VDEC MC", 44),
    Power("VDEC", 45)};
constexpr MetricHistogram kJpegHistograms[] = {Gigabytes(kReadBandwidth, "JPEG RD", 10, 46),
                                               Gigabytes(kWriteBandwidth, "JPEG WR", 10, 47)};
constexpr MetricHistogram kMsrHistograms[] = {
    Gigabytes(kReadBandwidth, "MSR RD", 10, 48), Gigabytes(kWriteBandwidth, "MSR WR", 10, 49),
    Gigabytes(kDramBandwidth, "MSR DCS", 10, 50), Percent(kMissRatio, "MSR MC", 51)};
constexpr MetricHistogram kTensaHistograms[] = {
    Gigabytes(kReadBandwidth, "TENSA RD", 30, 52),
    Gigabytes(kWriteBandwidth, "TENSA WR", 30, 53),
    Gigabytes(kDramBandwidth, "TENSA DCS", 20, 54),
    Percent(kMissRatio, "TENSA MC", 55),
    Megahertz(kStallFrequency, "TENSA RD", 25, 56),
    Megahertz(kSecondStallFrequency, "TENSA WR", 25, 57),
    Percent(kStallRatio, "TENSA RD", 58),
    Percent(kSecondStallRatio, "TENSA WR", 59)};

/// Rises after three samples, and falls after five at a quarter below where it rose.
constexpr Threshold Rising(uint32_t to_nominal, uint32_t to_maximum) {
  return {{{to_nominal, 2, 0, 0},
           {to_maximum, 2, to_nominal * 3 / 4, 4},
           {0, 0, to_maximum * 3 / 4, 4}}};
}
constexpr ClusterPolicy ByBandwidth(uint32_t to_nominal, uint32_t to_maximum) {
  return {.bandwidth = {Rising(to_nominal, to_maximum)}};
}

/// A CPU cluster or the GPU is on with the number of its own performance state.
constexpr ClusterPolicy::Constraint kByOwnState{{0, 0, 0, 0, 1, 1, 1, 2, 2, 2}};
constexpr ClusterPolicy kSetByHost{.constraint = ClusterPolicy::Constraint{.is_resettable = true}};

constinit ModelledDevice vdec_model[] = {
    {.name = "VDEC", .leakage = 8, .weight = 900, .gate = kDriverIds[kVdec]}};
constinit ModelledDevice dram_controller_model[] = {{.name = "DCS", .leakage = 10, .weight = 0}};

constexpr PerformanceTable WithOwnCounters(PerformanceTable result) {
  constexpr uint8_t kNone = DriverRecord::kNoCounter;
  for (uint8_t index = 0; index < kDrivers; ++index) {
    const uint8_t read = ReadCounter(DriverIndex{index});
    const uint8_t write = WriteCounter(DriverIndex{index});
    std::ranges::copy(std::array{read, kNone, write, kNone, read, write},
                      result.drivers[index].counters);
  }
  return result;
}

}  // namespace

constinit PerformanceTable
    table =
        WithOwnCounters(
            PerformanceTable{
                .drivers =
                    {
                        {.name = "CPU",
                         .kind = DriverRecord::kCpuGroup,
                         .letter = 'C',
                         .event_index = 0,
                         .policies = {ByBandwidth(4000, 9000), ByBandwidth(3000, 8000)},
                         .histograms = kCpuHistograms},
                        {.name = "ECPU",
                         .kind = DriverRecord::kFirstCpu,
                         .event_index = 1,
                         .group = kCpu,
                         .input = kEcpuInput,
                         .energy_source = EnergySource::kEcpu,
                         .meter = kEcpuMeter,
                         .policies = {{.stall = Rising(400, 900)}, {.stall = Rising(3000, 7000)}},
                         .histograms = kEcpuHistograms},
                        {.name = "PCPU",
                         .kind = DriverRecord::kSecondCpu,
                         .event_index = 2,
                         .group = kCpu,
                         .input = kPcpuInput,
                         .energy_source = EnergySource::kPcpu,
                         .meter = kPcpuMeter,
                         .policies = {{.stall = Rising(600, 1400), .constraint = kByOwnState},
                                      {.stall = Rising(3000, 7000)}},
                         .histograms = kPcpuHistograms},
                        {.name = "GPU",
                         .kind = DriverRecord::kGpu,
                         .letter = 'G',
                         .event_index = 3,
                         .input = kGpuInput,
                         .energy_source = EnergySource::kGpu,
                         .meter = kGpuMeter,
                         .policies = {{.bandwidth = {Rising(6000, 14000), Rising(5000, 12000),
                                                     Rising(3000, 7000)},
                                       .constraint = kByOwnState},
                                      ByBandwidth(4000, 10000)},
                         .histograms = kGpuHistograms},
                        {.name = "ISP",
                         .letter = 'I',
                         .event_index = 4,
                         .may_request_bandwidth = true,
                         .group = kVddVexo,
                         .clock_cluster = kSocCluster,
                         .clocks = {300, 427, 533},
                         .histograms = kIspHistograms,
                         .request_histograms = kIspRequests,
                         .clock_histogram = &kIspClock},
                        {.name = "VDD_VEXO",
                         .event_index = 15,
                         .may_request_bandwidth = true,
                         .policies = {{}, {}, {}, kSetByHost}},
                        {.name = "DISP0",
                         .event_index = 5,
                         .may_request_bandwidth = true,
                         .policies = {{}, {}, kSetByHost},
                         .histograms = kDisplayHistograms,
                         .request_histograms = kDisplayRequests},
                        {.name = "VENC",
                         .letter = 'E',
                         .event_index = 6,
                         .has_statistics = false,
                         .clock_cluster = kVexoCluster,
                         .clocks = {360, 533, 712},
                         .histograms = kVencHistograms},
                        {.name = "VDEC",
                         .event_index = 7,
                         .energy_source = EnergySource::kVdec,
                         .model = vdec_model,
                         .policies = {ByBandwidth(2000, 5000)},
                         .histograms = kVdecHistograms},
                        {.name = "JPEG", .event_index = 8, .histograms = kJpegHistograms},
                        {.name = "MSR", .event_index = 9, .histograms = kMsrHistograms},
                        {.name = "TENSA",
                         .kind = DriverRecord::kStalling,
                         .letter = 'N',
                         .event_index = 10,
                         .policies = {{}, ByBandwidth(5000, 12000)},
                         .histograms = kTensaHistograms},
                        {.name = "PCIE", .event_index = 12},
                        {.name = "SBR", .event_index = 13},
                        {.name = "ROVLA", .event_index = 14},
                    },
                .sampling_period_us = 1000,
                .request_queue_depth = 256,
                .sampling_mask = 0,
                .counter_mask = base::Bit(kCpu) | base::Bit(kEcpu) | base::Bit(kPcpu) |
                                base::Bit(kGpu) | base::Bit(kIsp) | base::Bit(kDisplay) |
                                base::Bit(kVdec) | base::Bit(kMsr),
                .dram_load = Rising(6000, 15000),
                .dram_controller = dram_controller_model,
                .real_time = {RealTimeLevels{{{}, {3000, 3000, 5000}, {7000, 7000, 11000}}},
                              RealTimeLevels{{{}, {2000, 2000, 3000}, {6000, 6000, 9000}}}},
                .urgent_driver = kDisplay,
                .urgent_read = 5000,
            });

void UseAlternativeGpuCounters() {
  table.drivers[kGpu].counters[1] = ReadCounter(kVddVexo);
  table.drivers[kGpu].counters[3] = WriteCounter(kVddVexo);
}

}  // namespace enrik
