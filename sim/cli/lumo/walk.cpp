// `fwsim lumo walk`: the host asks "wistra" for activity and step counts while the device is
// carried as a script or a file says, and prints each activity the hub reports, its step count and
// floors against the script's own truth. With --asleep the host sleeps whenever it can and arms an
// alarm, which must wake it.

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <string>

#include "base/layout.h"
#include "lumo/abi/mailbox.h"
#include "lumo/abi/motion.h"
#include "lumo/abi/status.h"
#include "lumo/board.h"
#include "sim/cli/lumo/motion_input.h"
#include "sim/cli/scenario.h"
#include "sim/core/error.h"
#include "sim/devices/lumo_motion/synthetic.h"
#include "sim/host/lumo/lumo_host.h"

namespace sim::cli {
namespace {

using namespace lumo;

// Configure sends a record of this many zeroed bytes, so a setting it doesn't name goes out as 0.
constexpr size_t kConfigureBytes = sizeof(motion::Configuration);
constexpr size_t kReportFlagByte = 28;  // the elevation's ascent reports
constexpr uint8_t kRecordAlarm = 5;

// Matches the whole value, not single bits, so 0x12 prints as "class 0x12" and not as "still" or
// "walking".
std::string ActivityName(uint32_t activity) {
  switch (activity) {
    case 0x2:
      return "still";
    case 0x4:
      return "resting";
    case 0x10:
      return "walking";
    case 0x40:
      return "running";
    case 0x80:
      return "moving at speed";
    case 0x1000:
      return "in a vehicle";
    default:
      return fmt::format("class {:#x}", activity);
  }
}

// Declare binds the options to the fields, Run moves simulated time on, Collect keeps the latest
// reports in the fields, and Summarise compares them with the script. The fields start at their
// defaults and nothing resets them, so one object serves one run.
class Walk final : public Scenario {
  void Declare(Options& options) override {
    DeclareMotionOptions(options, input_, script_);
    options.Number("--seconds", seconds_, 1, 3600,
                   "How long to run a script; a file runs to its end");
    options.Flag("--asleep", asleep_,
                 "The host sleeps whenever it can, with an alarm armed for 20 s of walking");
  }

  void Run(Chip& chip) override {
    LumoBoard board(chip);
    LoadMotion(input_, script_, board.motion);
    LumoHost host(board);
    host.Boot();
    // Whatever wistra sent during boot is taken and dropped here, before Configure, so that it
    // isn't shown as part of the walk.
    host.Take(mailbox::kWistra);
    Configure(host);
    if (asleep_) {
      // Armed while the endpoint is still awake. The duration is in microseconds: 20'000'000 is
      // the 20 s that the option's help promises.
      ArmAlarm(host, 2, 20'000'000);
      host.SetEndpointAsleep(mailbox::kWistra, true);
    }
    // A script stops at its last row at the latest: if that is at 100 s, "--seconds 300" runs 100
    // s. A file takes its length from its last row and ignores --seconds.
    const double seconds = input_.empty() ? std::min(seconds_, board.motion.rows().back().time)
                                          : board.motion.rows().back().time;
    Signal& wake = board.peripherals.force_wake.request(lumo::board::kWakeAp);
    Progress progress("walking", seconds);
    const Time start = chip.Now();
    for (const Time end = FromSeconds(seconds); chip.Now() < end;) {
      // The last slice is cut to what is left: 0.25 s runs as 100, 100 and 50 ms. The wake line is
      // looked at between slices, so a printed time can trail the event by up to a slice.
      chip.RunFor(std::min(end - chip.Now(), 100 * kMillisecond));
      if (asleep_ && wake.IsRaised()) {
        // The endpoint must be awake while the held reports are delivered and collected, and goes
        // back to sleep afterwards so that a later alarm finds it asleep again.
        host.SetEndpointAsleep(mailbox::kWistra, false);
        ++wakes_;
        fmt::print("{:7.2f} s  the hub woke the host\n", ToSeconds(chip.Now() - start));
        // The reports held while the host slept come once it is awake.
        chip.RunFor(500 * kMillisecond);
        Collect(host, chip.Now() - start);
        host.SetEndpointAsleep(mailbox::kWistra, true);
      } else if (!asleep_) {
        Collect(host, chip.Now() - start);
      }
      progress.Update(ToSeconds(chip.Now() - start));
    }
    if (asleep_) {
      // Without this, reports still held for the sleeping host would miss the last Collect.
      host.SetEndpointAsleep(mailbox::kWistra, false);
    }
    // Long enough for one more analysed window and its step count.
    chip.RunFor(3 * kSecond);
    Collect(host, chip.Now() - start);
    host.CheckStacks();
    Summarise();
  }

  // Turns on activity reports, step counting and the ascent reports. It must come before the timed
  // run, and any status but KALP_ST_OK stops at Fail.
  void Configure(LumoHost& host) {
    std::vector<uint8_t> record(kConfigureBytes);
    record[0] = motion::kConfigure;
    record[offsetof(motion::Configuration, enableActivity)] = 1;
    record[offsetof(motion::Configuration, enableStepCounting)] = 1;
    record[kReportFlagByte] = 1;
    const uint32_t status =
        host.Request(mailbox::kWistra, 0, motion::kCommandOperation, record).status;
    if (status != KALP_ST_OK) {
      Fail("wistra refused its configuration: status {:#x}", status);
    }
  }

  // `duration` is in microseconds, the unit in which Collect reads the alarm's held time back.
  void ArmAlarm(LumoHost& host, uint32_t trigger, uint64_t duration) {
    const motion::SetAlarmCommand alarm{.command = motion::kSetAlarm,
                                        .clear = 0,
                                        .reserved = {},
                                        .trigger = trigger,
                                        .duration = duration};
    std::vector<uint8_t> record(sizeof alarm);
    std::memcpy(record.data(), &alarm, sizeof alarm);
    host.Request(mailbox::kWistra, 0, motion::kCommandOperation, record);
  }

  // `now` is the time of collection, not of the event: reports held during a sleep all print with
  // the same time. The first body byte tells the kind of record, and each size test covers the
  // loads below it; a record that is too short is passed over.
  void Collect(LumoHost& host, Time now) {
    for (const LumoHost::Record& record : host.Take(mailbox::kWistra)) {
      if (record.header.type != kRecordEvent || record.body.empty()) {
        continue;
      }
      const std::vector<uint8_t>& body = record.body;
      const double at = ToSeconds(now);
      if (body[0] == motion::kRecordActivity && body.size() >= 8) {
        const auto activity = base::LoadUnaligned<uint32_t>(body.data() + 4);
        // A repeated activity prints nothing, so the output holds one line per change.
        if (activity != activity_) {
          activity_ = activity;
          fmt::print("{:7.2f} s  {}\n", at, ActivityName(activity));
        }
      } else if (body[0] == motion::kRecordStepCount && body.size() >= 24) {
        // Counts are overwritten, not added up: each record replaces the one before, and the last
        // one collected is what Summarise prints.
        steps_ = base::LoadUnaligned<uint32_t>(body.data() + 4);
        floorsUp_ = base::LoadUnaligned<uint32_t>(body.data() + 8);
        floorsDown_ = base::LoadUnaligned<uint32_t>(body.data() + 12);
        ascent_ = base::LoadUnaligned<uint32_t>(body.data() + 16);
      } else if (body[0] == kRecordAlarm && body.size() >= 16) {
        const auto trigger = base::LoadUnaligned<uint32_t>(body.data() + 4);
        const auto held = base::LoadUnaligned<uint64_t>(body.data() + 8);
        fmt::print("{:7.2f} s  alarm {} after {:.1f} s, host {}\n", at, trigger, held / 1e6,
                   body[1] != 0 ? "awake" : "asleep");
      }
    }
  }

  void Summarise() const {
    const bool script = input_.empty() && script_ == "walk";
    fmt::print("steps {}", steps_);
    // Negative means that the true count is unknown, as for a file. Zero is a known truth: a run
    // that ended before the first step.
    double truth = -1;
    if (script) {
      truth = std::max(std::min(seconds_, kWalkEnd) - kWalkStart, 0.0) * kWalkCadence;
    } else if (input_.empty() && script_ == "run") {
      // Walking from 5 s to 45 s at 2 steps a second, then running to 85 s at 2.8.
      truth = std::clamp(seconds_ - 5, 0.0, 40.0) * 2 + std::clamp(seconds_ - 45, 0.0, 40.0) * 2.8;
    }
    // A truth of 0 prints +0.0% in place of a division by zero.
    if (truth >= 0) {
      fmt::print(" (the script took {:.0f}: {:+.1f}%)", truth,
                 truth > 0 ? 100 * (steps_ - truth) / truth : 0.0);
    }
    // The ascent is counted in centimetres.
    fmt::print("\nfloors up {}, down {}, ascent {:.2f} m", floorsUp_, floorsDown_, ascent_ / 100.0);
    // The climb is compared only if the run outlasts the stairs, whose end is their start plus
    // height over rate. A shorter run would have climbed just part of the height.
    if (script && seconds_ > kStairsStart + kStairsHeight / kStairsRate) {
      fmt::print(" (the script climbed {:.1f} m)", kStairsHeight);
    }
    fmt::print("\n");
    if (asleep_) {
      fmt::print("the hub woke the host {} times\n", wakes_);
    }
  }

  std::string input_;
  std::string script_ = "walk";
  double seconds_ = kWalkScriptSeconds;
  bool asleep_ = false;
  // No activity has been seen yet. The value differs from those ActivityName knows, so the first
  // report prints.
  uint32_t activity_ = ~0u;
  uint32_t steps_ = 0;
  uint32_t floorsUp_ = 0;
  uint32_t floorsDown_ = 0;
  uint32_t ascent_ = 0;
  unsigned wakes_ = 0;
};

// Its constructor runs at start-up without a call from main; Program then finds the scenario in
// the registry under "lumo".
const RegisterScenario kWalk("lumo", "walk", "count steps and floors and tell the activity",
                             Make<Walk>);

}  // namespace
}  // namespace sim::cli
