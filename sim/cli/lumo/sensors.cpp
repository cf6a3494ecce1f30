// `fwsim lumo sensors`: the host asks for the accelerometer, gyro, compass and barometer while the
// device moves as a script or a file says, and each sample that comes back is set against what the
// chip felt.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>

#include "base/layout.h"
#include "lumo/abi/mailbox.h"
#include "lumo/abi/operations.h"
#include "lumo/abi/samples.h"
#include "lumo/abi/sensor.h"
#include "lumo/abi/status.h"
#include "sim/cli/lumo/motion_input.h"
#include "sim/cli/scenario.h"
#include "sim/core/error.h"
#include "sim/core/files.h"
#include "sim/host/lumo/lumo_host.h"

namespace sim::cli {
namespace {

using namespace lumo;

constexpr double kQ16 = 65536;
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180;

struct Stream {
  const char* name;
  uint32_t endpoint;
  uint16_t type;
  uint32_t interval;  // µs; 0 takes the one asked for
  const char* unit;
};

constexpr uint32_t kCompassInterval = 10000;

constexpr Stream kStreams[] = {
    {"accel", mailbox::kAccel, kRecordAccel, 0, "m/s²"},
    {"gyro", mailbox::kGyro, kRecordGyro, 0, "rad/s"},
    {"compass", mailbox::kCompass, kRecordCompass, kCompassInterval, "µT"},
};
constexpr Stream kPressureStream{"pressure", mailbox::kPressure, kRecordEvent};
constexpr uint32_t kPressureInterval = 40000;  // the barometer's quickest

/// How long after its first sample a stream is judged: the accelerometer's low-pass settles.
constexpr uint64_t kSettlingUs = 100000;

/// The accelerometer's chip interval at its rate cap, and its low-pass, here in double precision.
constexpr uint64_t kAccelChipUs = 1250;
constexpr double kLowPassB[] = {0.0299545825, 0.0599091649, 0.0299545825};
constexpr double kLowPassA[] = {-1.45424354, 0.574061930};

/// The specific force at `t` as the accelerometer's low-pass gives it: the filter run over the
/// chip's samples from a steady start 200 ms before.
std::array<double, 3> LowPassedForce(const MotionSource& motion, uint64_t t) {
  constexpr uint64_t kRunUp = 160;
  const uint64_t first = t > kRunUp * kAccelChipUs ? t - kRunUp * kAccelChipUs : t % kAccelChipUs;
  std::array<double, 3> out{};
  for (size_t axis = 0; axis < 3; ++axis) {
    const double start = motion.At(static_cast<Time>(first) * kMicrosecond).force[axis];
    double x1 = start, x2 = start, y1 = start, y2 = start;
    for (uint64_t at = first; at <= t; at += kAccelChipUs) {
      const double x = motion.At(static_cast<Time>(at) * kMicrosecond).force[axis];
      const double y = kLowPassB[0] * x + kLowPassB[1] * x1 + kLowPassB[2] * x2 -
                       kLowPassA[0] * y1 - kLowPassA[1] * y2;
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
    }
    out[axis] = y1;
  }
  return out;
}

/// The usual time between a stream's samples.
template <class Sample>
uint64_t MedianGap(const std::map<uint64_t, Sample>& samples) {
  std::vector<uint64_t> gaps;
  for (auto it = samples.begin(); it != samples.end() && std::next(it) != samples.end(); ++it) {
    gaps.push_back(std::next(it)->first - it->first);
  }
  if (gaps.empty()) {
    return 0;
  }
  std::nth_element(gaps.begin(), gaps.begin() + static_cast<ptrdiff_t>(gaps.size() / 2),
                   gaps.end());
  return gaps[gaps.size() / 2];
}

/// How many samples are missing from a stream that should come at its usual spacing: a gap of
/// about n intervals stands for n - 1 lost.
template <class Sample>
uint64_t Lost(const std::map<uint64_t, Sample>& samples) {
  const uint64_t interval = MedianGap(samples);
  uint64_t lost = 0;
  for (auto it = samples.begin(); interval != 0 && std::next(it) != samples.end(); ++it) {
    lost += (std::next(it)->first - it->first + interval / 2) / interval - 1;
  }
  return lost;
}

/// A sample in the file's units and signs: the accelerometer reads an acceleration, the file a
/// specific force, so its sign turns; degrees per second become radians per second; the compass
/// already reads µT.
std::array<double, 3> InFileUnits(uint16_t type, const AxisSample& sample) {
  const double x = sample.x / kQ16;
  const double y = sample.y / kQ16;
  const double z = sample.z / kQ16;
  if (type == kRecordCompass) {
    return {x, y, z};
  }
  if (type == kRecordAccel) {
    // Adding 0 turns a negated 0 into a plain one.
    return {-x * kStandardGravity + 0.0, -y * kStandardGravity + 0.0, -z * kStandardGravity + 0.0};
  }
  return {x * kRadiansPerDegree, y * kRadiansPerDegree, z * kRadiansPerDegree};
}

class Sensors final : public Scenario {
  void Declare(Options& options) override {
    DeclareMotionOptions(options, input_, script_);
    options.OutputFile("--output", output_, "The samples that came back, as CSV in those units");
    options.Integer("--interval", interval_, 1250, 20000, "The sample interval in µs");
    options.Integer("--batch", batch_, 0, 1000000, "The batch interval in µs");
    options.Number("--seconds", seconds_, 0.1, 600, "How long to stream");
  }

  void Run(Chip& chip) override {
    LumoBoard board(chip);
    LoadMotion(input_, script_, board.motion);
    LumoHost host(board);
    host.Boot();
    StartStreams(host, static_cast<uint32_t>(interval_), static_cast<uint32_t>(batch_));
    Progress progress("streaming", seconds_);
    const Time start = chip.Now();
    for (const Time end = start + FromSeconds(seconds_); chip.Now() < end;) {
      chip.RunFor(std::min(end - chip.Now(), 100 * kMillisecond));
      Collect(host);
      progress.Update(ToSeconds(chip.Now() - start));
    }
    for (const Stream& stream : kStreams) {
      SetProperty(host, stream, sensor::kInterval, 0);
    }
    SetProperty(host, kPressureStream, sensor::kInterval, 0);
    chip.RunFor(20 * kMillisecond);
    Collect(host);
    host.CheckStacks();
    Report(board, host);
    WriteOutput();
  }

  static void StartStreams(LumoHost& host, uint32_t interval, uint32_t batch) {
    for (const Stream& stream : kStreams) {
      host.Take(stream.endpoint);
      SetProperty(host, stream, sensor::kBatchInterval, batch);
      SetProperty(host, stream, sensor::kInterval,
                  stream.interval != 0 ? stream.interval : interval);
    }
    host.Take(kPressureStream.endpoint);
    SetProperty(host, kPressureStream, sensor::kInterval, kPressureInterval);
  }

  static void SetProperty(LumoHost& host, const Stream& stream, uint32_t id, uint32_t value) {
    std::vector<uint8_t> input(8);
    base::StoreUnaligned(input.data(), id);
    base::StoreUnaligned(input.data() + 4, value);
    const uint32_t status = host.Request(stream.endpoint, 0, KALP_OP_SET_PROPERTY, input).status;
    if (status != KALP_ST_OK) {
      Fail("{} refused property {} = {}: status {:#x}", stream.name, id, value, status);
    }
  }

  void Collect(LumoHost& host) {
    for (const Stream& stream : kStreams) {
      for (const LumoHost::Record& record : host.Take(stream.endpoint)) {
        if (record.header.type == stream.type && record.body.size() == sizeof(AxisSample)) {
          samples_[stream.type].emplace(record.header.timestamp,
                                        base::LoadUnaligned<AxisSample>(record.body.data()));
        }
      }
    }
    for (const LumoHost::Record& record : host.Take(kPressureStream.endpoint)) {
      if (record.header.type == kRecordEvent && record.body.size() == sizeof(PressureSample)) {
        pressures_.emplace(record.header.timestamp,
                           base::LoadUnaligned<PressureSample>(record.body.data()));
      }
    }
  }

  /// Per sensor: how many came, how far apart, how many of its intervals were missed, and the
  /// worst distance from the motion once it has settled. The accelerometer is set against the
  /// motion through its low-pass, the others against the motion itself.
  void Report(const LumoBoard& board, LumoHost& host) const {
    for (const Stream& stream : kStreams) {
      const auto& samples = samples_.count(stream.type) != 0 ? samples_.at(stream.type)
                                                             : std::map<uint64_t, AxisSample>{};
      double worst = 0;
      for (const auto& [t, sample] : samples) {
        if (t < samples.begin()->first + kSettlingUs) {
          continue;
        }
        const Motion truth = board.motion.At(static_cast<Time>(t) * kMicrosecond);
        const auto expected = stream.type == kRecordAccel  ? LowPassedForce(board.motion, t)
                              : stream.type == kRecordGyro ? truth.rotation
                                                           : truth.magnetic;
        const auto got = InFileUnits(stream.type, sample);
        for (size_t i = 0; i < 3; ++i) {
          worst = std::max(worst, std::abs(got[i] - expected[i]));
        }
      }
      const double span =
          samples.size() > 1 ? (samples.rbegin()->first - samples.begin()->first) / 1e6 : 0;
      fmt::print("{:<7} samples {:>6}, {:8.2f} Hz, lost {}, worst error {:.5f} {}\n", stream.name,
                 samples.size(), span > 0 ? (samples.size() - 1) / span : 0.0, Lost(samples), worst,
                 stream.unit);
    }
    double worst = 0;
    for (const auto& [t, sample] : pressures_) {
      const double truth = board.motion.At(static_cast<Time>(t) * kMicrosecond).pressure;
      worst = std::max(worst, std::abs(sample.pressure / kQ16 * 1000 - truth));
    }
    const double span =
        pressures_.size() > 1 ? (pressures_.rbegin()->first - pressures_.begin()->first) / 1e6 : 0;
    fmt::print("{:<7} samples {:>6}, {:8.2f} Hz, lost {}, worst error {:.5f} Pa\n", "press",
               pressures_.size(), span > 0 ? (pressures_.size() - 1) / span : 0.0, Lost(pressures_),
               worst);
    const bool imu_on = (board.imu.reg(lumo_imu::kMode) & lumo_imu::kModeMask) != 0;
    fmt::print("imu     {} after the host's 0{}\n", imu_on ? "still on" : "off",
               imu_on ? HeldBy(host, {&kStreams[0], &kStreams[1]}) : "");
    const bool compass_on =
        (board.compass.reg(lumo_compass::kControl) & lumo_compass::kModeMask) != 0;
    fmt::print("compass {} after the host's 0{}\n", compass_on ? "still on" : "off",
               compass_on ? HeldBy(host, {&kStreams[2]}) : "");
  }

  /// The clients that still ask for samples of the streams, as their client lists name them: a
  /// service by its name, another client by its address, which the image's symbols name.
  static std::string HeldBy(LumoHost& host, std::initializer_list<const Stream*> streams) {
    constexpr size_t kRecord = sizeof(sensor::ClientRecord);
    std::vector<std::string> holders;
    for (const Stream* stream : streams) {
      const LumoHost::Response list =
          host.RequestWithBuffers(stream->endpoint, 0, sensor::kListClients, {}, 0x1000);
      if (list.status != KALP_ST_OK) {
        holders.push_back(
            fmt::format("clients of {} unread (status {:#x})", stream->name, list.status));
        continue;
      }
      // The first record is the aggregate of them all.
      for (size_t at = kRecord; at + kRecord <= list.data.size(); at += kRecord) {
        const auto record = base::LoadUnaligned<sensor::ClientRecord>(list.data.data() + at);
        if (record.inUse == 0 || record.interval == 0) {
          continue;
        }
        std::string name(record.name, strnlen(record.name, sizeof record.name));
        if (name.starts_with("0x")) {
          name = host.core().firmware().Describe(std::stoull(name, nullptr, 16));
          if (name.ends_with("+0x0")) {
            name.resize(name.size() - 4);
          }
        }
        holders.push_back(fmt::format("{} ({} every {} µs)", name, stream->name, record.interval));
      }
    }
    return holders.empty() ? std::string(", though no client is left")
                           : fmt::format(": held by {}", fmt::join(holders, ", "));
  }

  /// One row per accelerometer sample, with the latest of the gyro, the compass and the barometer.
  void WriteOutput() const {
    if (output_.empty()) {
      return;
    }
    OutputFile file(output_);
    file.Write(std::string_view("t,gx,gy,gz,ax,ay,az,mx,my,mz,p\n"));
    const auto accel = samples_.find(kRecordAccel);
    if (accel != samples_.end()) {
      for (const auto& [t, sample] : accel->second) {
        const std::string rotation = Latest(kRecordGyro, t, 6);
        const std::string field = Latest(kRecordCompass, t, 3);
        std::string pressure;
        if (auto at = pressures_.upper_bound(t); at != pressures_.begin()) {
          pressure = fmt::format("{:.2f}", std::prev(at)->second.pressure / kQ16 * 1000);
        }
        const auto force = InFileUnits(kRecordAccel, sample);
        file.Write(fmt::format("{:.6f},{},{:.5f},{:.5f},{:.5f},{},{}\n", t / 1e6, rotation,
                               force[0], force[1], force[2], field, pressure));
      }
    }
    file.Commit();
  }

  /// A sensor's last sample at or before `t` in the file's units; empty columns before its first.
  std::string Latest(uint16_t type, uint64_t t, int digits) const {
    const auto samples = samples_.find(type);
    if (samples == samples_.end()) {
      return ",,";
    }
    const auto at = samples->second.upper_bound(t);
    if (at == samples->second.begin()) {
      return ",,";
    }
    const auto value = InFileUnits(type, std::prev(at)->second);
    return fmt::format("{:.{}f},{:.{}f},{:.{}f}", value[0], digits, value[1], digits, value[2],
                       digits);
  }

  std::string input_;
  std::string output_;
  std::string script_ = "turn";
  int64_t interval_ = 5000;
  int64_t batch_ = 40000;
  double seconds_ = 2;
  std::map<uint16_t, std::map<uint64_t, AxisSample>> samples_;
  std::map<uint64_t, PressureSample> pressures_;
};

/// Instructions in a second of streaming: accelerometer and gyro at 200 Hz in batches of 40 ms,
/// the compass at 100 Hz in the same batches, and the barometer at 25 Hz.
double MeasureSensors(Chip& chip) {
  LumoBoard board(chip);
  LumoHost host(board);
  host.Boot();
  for (const Stream& stream : kStreams) {
    std::vector<uint8_t> input(8);
    base::StoreUnaligned(input.data(), uint32_t{sensor::kBatchInterval});
    base::StoreUnaligned(input.data() + 4, uint32_t{40000});
    host.Request(stream.endpoint, 0, KALP_OP_SET_PROPERTY, input);
    base::StoreUnaligned(input.data(), uint32_t{sensor::kInterval});
    base::StoreUnaligned(input.data() + 4, stream.interval != 0 ? stream.interval : 5000);
    host.Request(stream.endpoint, 0, KALP_OP_SET_PROPERTY, input);
  }
  std::vector<uint8_t> input(8);
  base::StoreUnaligned(input.data(), uint32_t{sensor::kInterval});
  base::StoreUnaligned(input.data() + 4, kPressureInterval);
  host.Request(kPressureStream.endpoint, 0, KALP_OP_SET_PROPERTY, input);
  chip.RunFor(200 * kMillisecond);
  const uint64_t before = board.core.instructions();
  chip.RunFor(kSecond);
  host.CheckStacks();
  return static_cast<double>(board.core.instructions() - before);
}

const RegisterBenchmark kSensorsBudget("lumo.sensors", MeasureSensors);

const RegisterScenario kSensors("lumo", "sensors", "stream the sensors while the device moves",
                                Make<Sensors>);

}  // namespace
}  // namespace sim::cli
