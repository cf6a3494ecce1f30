// `fwsim lumo camera`: lumo and irisk's image on one chip, the camera held as a script or a file
// says. The host sets up lumo's end of the Torvi link into irisk and turns on the stabilisation's
// motion client; each fused report then lies in irisk's reader ring and rings irisk's line 103.
// The scenario reads that ring as irisk's reader would and sets every report against the truth:
// its accelerometer reading, an acceleration, against the specific force that the chips felt, and
// its rate, the gyro's less its learnt bias, against the true turn.

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <optional>

#include "base/layout.h"
#include "lumo/abi/mailbox.h"
#include "lumo/abi/operations.h"
#include "lumo/abi/record.h"
#include "lumo/abi/status.h"
#include "lumo/abi/torvi.h"
#include "sim/boards/irisk_lumo/irisk_lumo_link.h"
#include "sim/cli/lumo/motion_input.h"
#include "sim/cli/scenario.h"
#include "sim/core/error.h"
#include "sim/host/irisk/irisk_host.h"
#include "sim/host/lumo/host_queue.h"
#include "sim/host/lumo/lumo_host.h"

namespace sim::cli {
namespace {

using lumo::torvi::OisReport;

constexpr uint32_t kTorviControl = 1;  // its slot on "misc"
constexpr double kDegreesPerRadian = 180 / 3.14159265358979323846;

/// The worst and the root mean square of a run of errors.
struct Spread {
  double sum = 0;
  double worst = 0;
  size_t count = 0;
  void Add(double error) {
    sum += error * error;
    worst = std::max(worst, error);
    ++count;
  }
  double Rms() const { return count == 0 ? 0 : std::sqrt(sum / static_cast<double>(count)); }
};

class Camera final : public Scenario {
  void Declare(Options& options) override {
    DeclareMotionOptions(options, input_, script_);
    options.Number("--seconds", seconds_, 0.1, 3600,
                   "How long to run a script; a file runs to its end");
  }

  void Run(Chip& chip) override {
    IriskHost irisk(chip);
    LumoBoard board(chip);
    LoadMotion(input_, script_, board.motion);
    LumoHost lumo(board);
    IriskLumoLink link(irisk.board, board);
    lumo.Boot();
    irisk.Boot();
    SetUp(lumo, link);
    HostQueue ring(chip.host_memory(), link.to_irisk, IriskLumoLink::kRingBytes);
    const double seconds = input_.empty() ? seconds_ : board.motion.rows().back().time;
    Progress progress("streaming", seconds);
    const Time start = chip.Now();
    for (const Time end = FromSeconds(seconds); chip.Now() < end;) {
      chip.RunFor(std::min(end - chip.Now(), 50 * kMillisecond));
      Collect(ring, board.motion);
      progress.Update(ToSeconds(chip.Now() - start));
    }
    lumo.CheckStacks();
    Report(link);
  }

  static void SetUp(LumoHost& lumo, const IriskLumoLink& link) {
    if (const uint32_t status = lumo.SetUpTorvi(link.LumoSetup()); status != lumo::KALP_ST_OK) {
      Fail("lumo refused the link's set-up: status {:#x}", status);
    }
    const uint32_t client[] = {lumo::torvi::kMotionConfig, 0, 1};
    std::vector<uint8_t> input(sizeof client);
    std::memcpy(input.data(), client, sizeof client);
    const uint32_t status =
        lumo.Request(lumo::mailbox::kMisc, kTorviControl, lumo::KALP_OP_SET_PROPERTY, input).status;
    if (status != lumo::KALP_ST_OK) {
      Fail("lumo refused the stabilisation's motion client: status {:#x}", status);
    }
  }

  // A message is lumo's 16-byte buffer header and 24-byte record header, then the record.
  void Collect(HostQueue& ring, const MotionSource& motion) {
    constexpr size_t kHeaders = sizeof(lumo::BufferHeader) + sizeof(lumo::RecordHeader);
    while (const std::optional<HostQueue::Entry> entry = ring.Read()) {
      const std::vector<uint8_t>& bytes = entry->payload;
      if (bytes.size() != kHeaders + sizeof(OisReport)) {
        ++others_;
        continue;
      }
      const auto record =
          base::LoadUnaligned<lumo::RecordHeader>(bytes.data() + sizeof(lumo::BufferHeader));
      if (record.type != lumo::torvi::kDataRecord) {
        ++others_;
        continue;
      }
      // irisk takes the record's tag for the sample's sequence.
      if (last_sequence_ && record.tag != static_cast<uint16_t>(*last_sequence_ + 1)) {
        ++gaps_;
      }
      last_sequence_ = record.tag;
      Judge(base::LoadUnaligned<OisReport>(bytes.data() + kHeaders), motion);
    }
  }

  void Judge(const OisReport& report, const MotionSource& motion) {
    if (reports_ == 0) {
      first_ = report.gyroTimestamp;
    }
    last_ = report.gyroTimestamp;
    ++reports_;
    const Motion truth = motion.At(report.gyroTimestamp * kMicrosecond);
    bool finite = true;
    for (const float value : report.attitude) {
      finite = finite && std::isfinite(value);
    }
    if (!finite) {
      ++not_finite_;
    }
    if ((report.flags & OisReport::kHasAccelerometer) != 0) {
      double error = 0;
      for (size_t axis = 0; axis < 3; ++axis) {
        const double felt = truth.force[axis] / kStandardGravity;
        error += (report.accel[axis] + felt) * (report.accel[axis] + felt);
      }
      accelerometer_.Add(std::sqrt(error));
    }
    if ((report.mode & OisReport::kNotConverged) == 0) {
      double error = 0;
      for (size_t axis = 0; axis < 3; ++axis) {
        const double d = report.rate[axis] - truth.rotation[axis];
        error += d * d;
      }
      rate_.Add(std::sqrt(error) * kDegreesPerRadian);
    }
  }

  void Report(const IriskLumoLink& link) const {
    const double span = static_cast<double>(last_ - first_) / 1e6;
    fmt::print(
        "reports {:>7} at irisk's end, {:8.2f} Hz from {:.3f} s, sequence gaps {}, "
        "not finite {}, other messages {}\n",
        reports_, span > 0 ? static_cast<double>(reports_ - 1) / span : 0.0,
        static_cast<double>(first_) / 1e6, gaps_, not_finite_, others_);
    fmt::print("irisk's line 103 rung {} times\n", link.rings_of_irisk);
    fmt::print("accelerometer against the felt force: {:.4f} g RMS, worst {:.4f} g, {} readings\n",
               accelerometer_.Rms(), accelerometer_.worst, accelerometer_.count);
    fmt::print("rate against the true turn: {:.3f}°/s RMS, worst {:.3f}°/s, {} reports\n",
               rate_.Rms(), rate_.worst, rate_.count);
  }

  std::string input_;
  std::string script_ = "shake";
  double seconds_ = 10;
  size_t reports_ = 0;
  size_t gaps_ = 0;
  size_t not_finite_ = 0;
  size_t others_ = 0;
  uint64_t first_ = 0;
  uint64_t last_ = 0;
  std::optional<uint16_t> last_sequence_;
  Spread accelerometer_;
  Spread rate_;
};

const RegisterScenario kCamera("lumo", "camera",
                               "stream the stabilisation's motion to irisk's image on the chip",
                               Make<Camera>);

}  // namespace
}  // namespace sim::cli
