// The depth projector's emitter chip on the simulator's model, for the capture tests: the emitter
// at its address on the ISP's SMBus master model, the test driver on it through the real bus
// controller, the host's end of "IO_T2H" for the error reports, and an IR sensor whose strobe
// output fires the emitter once a frame for as long as it exposes.
//
// The sensor applies an exposure at the frame after the one it was written in, as a sensor with
// an exposure delay of one does; so the pulse of a frame is as wide as the filter asked for it one
// frame ahead. What the tests judge is what the model fired: its timeline of pulses. The checks
// that the capture core's and the generation-6 filter's tests share run through three steps that
// each fixture gives for its own filter.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "irisk/abi/back_channel.h"
#include "irisk/abi/projector_module.h"
#include "irisk/bases/CMotionCaptureBase.h"
#include "irisk/capture/tests/projector_doubles.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/strobes/CStrobeFenn.h"
#include "irisk/services/CMotionService.h"
#include "irisk/services/motion_records.h"
#include "sim/core/clock.h"
#include "sim/devices/projector/fenn.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk::testing {

/// A link to the always-on processor that takes the Doppler subscription and signals; the module's
/// temperature chip is not behind it.
class CSilentLink final : public CMotionCaptureBase {
 public:
  CSilentLink() : CMotionCaptureBase("Link", nullptr, 10, 0) {}
  int SendDrusaCmdToLUMO(uint32_t) override { return 0; }
  int SendDrusaSignalToDoppler(uint32_t, uint32_t, uint32_t) override { return 0; }
  int SendI2CReadMsgToLUMO(uint32_t, uint8_t, uint8_t, uint16_t, uint8_t, uint8_t*) override {
    return -1;
  }
};

class ProjectorOnTheModel : public SmbOnTheModel {
 protected:
  static constexpr int kFrameMs = 33;
  static constexpr sim::Time kFramePeriod = kFrameMs * sim::kMillisecond;

  ProjectorOnTheModel() : SmbOnTheModel({.channels = true}) {
    master_.Attach(projector::fenn::kBusAddress, fenn_);
    driver_.reset(CStrobeFenn::IsAttached(smb_, "Projector", nullptr, 0));
    frameStart_ = machine_.clock.Now() + sim::kMillisecond;
    strobeRise_.StartAt(frameStart_);
  }
  ~ProjectorOnTheModel() override {
    strobeRise_.Cancel();
    strobeFall_.Cancel();
    driver_.reset();
  }

  /// A mode of the look-up table at `index`, and the frames in a row that the sequence fires it.
  struct sSlot {
    uint16_t index;
    ProjectorMode mode;
    uint16_t count;
  };
  // What each filter's fixture does for the shared checks: the slots' modes and sequence set and
  // the stream started, or its standard pattern; frames with the filter's per-frame control; and
  // the projector's stop.
  virtual void SequenceAndStart(std::initializer_list<sSlot> slots) = 0;
  virtual void SequenceAndStart() = 0;
  virtual void Frames(int count) = 0;
  virtual void ProjectorStop(bool hard) = 0;
  /// The filter's link to the always-on processor, or none.
  virtual void Link(CMotionCaptureBase* link) = 0;

  /// The standard pattern fires one mode a frame, `pattern` in turn, with each mode's currents and
  /// width, a pulse every frame; the start saw the chip ready.
  void ExpectThePatternFiresOneModeAFrame(const std::vector<ProjectorMode>& pattern) {
    SequenceAndStart();
    const size_t first = PulseCount();
    Frames(12);
    const auto pulses = PulsesFrom(first);
    EXPECT_GE(pulses.size(), 11u) << "a pulse every frame";
    ExpectPattern(pulses, pattern);
    EXPECT_TRUE(StartSawTheChipReady());
    ProjectorStop(false);
  }

  /// One frame: the strobe of the frame's start has fired its pulse; then, in the frame's middle,
  /// the filter's per-frame control programs the next one.
  void Frames(int count, const std::function<void()>& control) {
    for (int i = 0; i < count; ++i) {
      const sim::Time middle = frameStart_ + kFramePeriod / 2;
      const sim::Time now = machine_.clock.Now();
      if (middle > now) {
        vrm::os::TaskDelay(
            static_cast<int>((middle - now + sim::kMillisecond - 1) / sim::kMillisecond));
      }
      frameStart_ += kFramePeriod;
      control();
    }
  }

  /// A module that is hot at the start, with the link to the always-on processor made: the frames'
  /// readings still measure it, and it is paced to safe dots from the first frame on. `full` asks
  /// for 1500 mA of iout1.
  void ExpectAHotModuleIsPacedWithTheLink(const ProjectorMode& full) {
    CSilentLink link;
    Link(&link);
    Heat(80);
    SequenceAndStart({{2, full, 1}});
    const size_t started = PulseCount();
    Frames(24);
    const auto pulses = PulsesFrom(started);
    EXPECT_GE(pulses.size(), 22u);
    for (size_t i = 0; i < pulses.size(); ++i) {
      EXPECT_LT(MilliAmps(pulses[i], 1), 400) << "pulse " << i << ": no full pulse while hot";
    }
    ProjectorStop(false);
    Link(nullptr);
  }

  /// The pulses fired from `first` on.
  std::vector<sim::Fenn::Pulse> PulsesFrom(size_t first) const {
    const auto& pulses = fenn_.pulses();
    return {pulses.begin() + static_cast<std::ptrdiff_t>(std::min(first, pulses.size())),
            pulses.end()};
  }
  size_t PulseCount() const { return fenn_.pulses().size(); }
  static bool Dark(const std::vector<sim::Fenn::Pulse>& pulses) {
    for (const sim::Fenn::Pulse& pulse : pulses) {
      if (pulse.Lit()) {
        return false;
      }
    }
    return true;
  }
  /// A pulse's current in mA on a channel, iout0 to iout4.
  static double MilliAmps(const sim::Fenn::Pulse& pulse, int channel) {
    return pulse.current_ua[channel] / 1000.0;
  }
  static double WidthUs(const sim::Fenn::Pulse& pulse) {
    return static_cast<double>(pulse.width) / sim::kMicrosecond;
  }

  /// The module's thermistor reads `degrees` as its active temperature.
  void Heat(float degrees) {
    sim::Fenn::Temperatures hot;
    hot.ntc_active = degrees;
    fenn_.SetTemperatures(hot);
  }
  /// Cooled to the default, in the filter's `frames`: after four frames the pulses fire at `full`
  /// mA of iout1 again.
  void ExpectBackOnOnceCool(const std::function<void(int)>& frames, double full) {
    fenn_.SetTemperatures({});
    frames(4);
    const size_t cooled = PulseCount();
    frames(5);
    const auto after = PulsesFrom(cooled);
    ASSERT_GE(after.size(), 4u);
    for (const sim::Fenn::Pulse& pulse : after) {
      EXPECT_NEAR(MilliAmps(pulse, 1), full, 10) << "back on at its own current";
    }
  }

  /// The always-on processor's latest Doppler state, as the motion link delivers it: in a pocket
  /// or not.
  void Pocket(bool in) {
    sDopplerState state = {};
    state.time = dopplerTime_ += 6000;
    state.flags = in ? 0x10 : 0;
    motion_.AddDopplerState(&state);
  }

  /// The start's wait for the enabled chip saw it ready, rather than polling out its time.
  static bool StartSawTheChipReady() {
    const std::string log = vrm::CNativeRig::LogTake();
    return log.find("Projector state invalid") == std::string::npos &&
           log.find("INVALID ProjectorState") == std::string::npos;
  }

  /// From the first pulse that carries the pattern's first mode on, each pulse carries the
  /// pattern's next mode: its iout1 and iout0 currents and its width.
  static void ExpectPattern(const std::vector<sim::Fenn::Pulse>& pulses,
                            const std::vector<ProjectorMode>& pattern) {
    const auto matches = [](const sim::Fenn::Pulse& pulse, const ProjectorMode& mode) {
      return std::abs(MilliAmps(pulse, 1) - mode.groups[0].current) < 10 &&
             std::abs(MilliAmps(pulse, 0) - mode.groups[1].current) < 10;
    };
    size_t first = 0;
    while (first < pulses.size() && !matches(pulses[first], pattern[0])) {
      ++first;
    }
    ASSERT_LT(first, pattern.size()) << "the pattern's first mode within the first pattern";
    for (size_t i = first; i < pulses.size(); ++i) {
      const ProjectorMode& mode = pattern[(i - first) % pattern.size()];
      EXPECT_TRUE(matches(pulses[i], mode)) << "pulse " << i << ": " << MilliAmps(pulses[i], 1);
      EXPECT_NEAR(WidthUs(pulses[i]), mode.groups[0].width, 1) << "pulse " << i;
    }
  }

  /// The driver's eye-safety budget of pulses for the mode that it fires now, at `frameRate` (8.8
  /// frames a second); small enough for a test to count out.
  uint32_t Budget(uint16_t frameRate) {
    bool flood = true;
    uint32_t budget = 0;
    EXPECT_TRUE(driver_->ProjectorIsFiring(frameRate, &flood, &budget));
    EXPECT_FALSE(flood);
    EXPECT_GT(budget, 2u);
    EXPECT_LT(budget, 40u);
    return budget;
  }

  /// After a hazard: as many pulses at `full` mA of iout1 as the budget allows; from then on dark
  /// but for one pulse in the safe dot mode every eleventh frame.
  static void ExpectBudgetThenSafeDots(const std::vector<sim::Fenn::Pulse>& pulses, uint32_t budget,
                                       double full) {
    size_t lit = 0;
    while (lit < pulses.size() && std::abs(MilliAmps(pulses[lit], 1) - full) < 10) {
      ++lit;
    }
    EXPECT_EQ(lit, budget) << "as many full pulses as the budget allows";
    ASSERT_GE(pulses.size(), lit + 22);
    for (size_t i = lit; i < lit + 22; ++i) {
      const bool safe = (i - lit) % 11 == 10;
      EXPECT_EQ(pulses[i].Lit(), safe) << "pulse " << i - lit << " after the limit";
      if (safe) {
        EXPECT_NEAR(MilliAmps(pulses[i], 1), 394, 10) << "the safe dot mode";
        EXPECT_EQ(MilliAmps(pulses[i], 0), 0);
      }
    }
  }

  /// A hazard that `cause` raises after two frames of `mode` alone, at the filter's `frameRate`
  /// (8.8 frames a second): as many pulses at the mode's iout1 as the driver's budget allows, then
  /// dark but for the safe dots.
  void ExpectAHazardSwitchesTheEmissionOff(const ProjectorMode& mode, uint16_t frameRate,
                                           const std::function<void(bool)>& cause) {
    SequenceAndStart({{2, mode, 1}});
    Frames(2);
    const uint32_t budget = Budget(frameRate);
    cause(true);
    const size_t reported = PulseCount();
    Frames(static_cast<int>(budget) + 30);
    ExpectBudgetThenSafeDots(PulsesFrom(reported), budget, mode.groups[0].current);
  }

  /// A fault that the chip latches, where it latches it, and the reports that follow the two error
  /// words for it.
  struct sLatchedFault {
    const char* what;
    sim::Fenn::Fault fault;
    unsigned which;
    int group;
    uint8_t bits;
    std::vector<uint32_t> kinds;
  };
  static constexpr uint32_t kCapacitanceReport = 6;
  static constexpr uint32_t kTemperatureChipReport = 5;
  static std::vector<sLatchedFault> LatchedFaults() {
    using Fault = sim::Fenn::Fault;
    return {
        {"over-current on iout1", Fault::kOverCurrent, 1, 0, 0x02, {}},
        {"throttle", Fault::kThrottle, 0, 1, 0x04, {}},
        {"photodiode current", Fault::kPhotoCurrent, 0, 1, 0x20, {}},
        {"capacitance alarm", Fault::kCapacitance, 0, 1, 0x40, {kCapacitanceReport}},
        {"temperature-chip alarm", Fault::kTemperatureChip, 0, 1, 0x80, {kTemperatureChipReport}},
        {"duty cycle", Fault::kDutyCycle, 1, 2, 0x40, {}},
        {"supply throttle", Fault::kSupplyThrottle, 0, 3, 0x10, {}},
        {"continuity short", Fault::kContinuity, 1, 4, 0x02, {}},
    };
  }
  /// The host had the fault's reports, each once, with `stream`; gives the second error word.
  uint32_t ExpectReported(const sLatchedFault& c, uint32_t stream) {
    const sCIspErrorNotification first = host_.Notification();
    EXPECT_EQ(first.header.id, CISP_CMD_CH_ERROR_NOTIFICATION) << c.what;
    EXPECT_EQ(first.kind, 3u) << c.what;
    // The first word holds groups 0 to 3, most significant first; the second starts with 4.
    EXPECT_EQ(first.value, c.group < 4 ? uint32_t{c.bits} << (24 - 8 * c.group) : 0) << c.what;
    EXPECT_EQ(first.stream, stream) << c.what;
    const sCIspErrorNotification second = host_.Notification();
    EXPECT_EQ(second.kind, 4u) << c.what;
    EXPECT_EQ(second.value >> 24, c.group == 4 ? c.bits : 0u) << c.what;
    EXPECT_EQ(second.stream, stream) << c.what;
    // A companion chip's report carries its status from the driver's record, high byte first.
    ProjectorError record = {};
    driver_->GetProjectorErrors(&record);
    for (uint32_t kind : c.kinds) {
      const size_t at = kind == kCapacitanceReport ? ProjectorError::kCompanionStatus
                                                   : ProjectorError::kTemperatureChipStatus;
      const sCIspErrorNotification report = host_.Notification();
      EXPECT_EQ(report.kind, kind) << c.what;
      EXPECT_EQ(report.value, uint32_t{record.bytes[at]} << 8 | record.bytes[at + 1]) << c.what;
    }
    EXPECT_FALSE(host_.t2h.Receive().has_value()) << c.what << ": reported once";
    return second.value;
  }
  /// Each fault that the chip latches reaches the host in the frame after it, with the stream
  /// word that `stream` gives then, the second word ending in the chip's state: the chip has shut
  /// itself down and the emitter stays dark.
  void ExpectEachLatchedFaultReachesTheHost(const std::function<uint32_t()>& stream) {
    for (const sLatchedFault& c : LatchedFaults()) {
      SequenceAndStart();
      Frames(2);
      fenn_.Inject(c.fault, c.which, 0x1234);
      Frames(1);
      EXPECT_EQ(ExpectReported(c, stream()) & 0xFF, sim::Fenn::kShutDown)
          << c.what << ": the chip's state";
      const size_t after = PulseCount();
      Frames(3);
      EXPECT_TRUE(Dark(PulsesFrom(after))) << c.what;
      ProjectorStop(false);
    }
  }

  sim::Fenn fenn_{machine_.clock, "fenn"};
  CMotionService motion_{"motion", nullptr, 16, 4};
  std::unique_ptr<CStrobeFenn> driver_;
  CExposureSensor sensor_;
  CErrorChannel host_;

 private:
  void Rise() {
    // The exposure written in the last frame is this frame's.
    const uint32_t width = applied_;
    if (!sensor_.exposures.empty()) {
      applied_ = sensor_.exposures.back();
    }
    fenn_.strobe.Raise();
    strobeFall_.StartAt(machine_.clock.Now() + width * sim::kMicrosecond);
    strobeRise_.StartAt(strobeRise_.deadline() + kFramePeriod);
  }

  uint64_t dopplerTime_ = 0;  // ISP time code
  sim::Time frameStart_ = 0;
  uint32_t applied_ = 1000;  // µs
  sim::Timer strobeRise_{machine_.clock, [this] { Rise(); }};
  sim::Timer strobeFall_{machine_.clock, [this] { fenn_.strobe.Lower(); }};
};

}  // namespace irisk::testing
