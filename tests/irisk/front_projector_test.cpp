// Board 175's front infrared camera with its dot and flood projector, in the product image: the
// front capture's reset finds the projector's emitter on the camera's strobe bus, and the host
// allows it, gives it a table entry and a sequence that runs that entry, starts the stream and
// turns the projector on. The emitter's model keeps the board's emission log and its own log of
// what was written to it, and those, not the driver, say what reached the chip and when it shone.
//
// The emitter fires on its strobe input, which the camera's exposure raises once a frame; here the
// test gives it that strobe at the sensor's rate from the stream's start to the test's end, so
// that a stop is judged by the chip's own state while strobes still come.

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "irisk/abi/channel_commands.h"
#include "irisk/abi/command_ids.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/abi/projector_module.h"
#include "sim/host/irisk/irisk_streams.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

namespace fenn = irisk::projector::fenn;

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
// The board whose capacitance chip reads a finished module's armed status.
constexpr uint32_t kBoard = 175;
constexpr uint32_t kChannel = 3;  // FrontIR
constexpr uint32_t kBuffersPerPool = 3;
constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr uint32_t kWatchdogSeconds = 5;
// Ours: long enough for a command and the emitter's bus writes.
constexpr Time kSettle = 20 * kMillisecond;
// The exposure strobe: the VD56G0's period in its first mode, and a width of ours.
constexpr Time kStrobePeriod = 16'650 * kMicrosecond;
constexpr Time kStrobeWidth = 2 * kMillisecond;
// The table entry that the tests run, and its pulse width in µs.
constexpr uint16_t kEntry = 5;
constexpr uint32_t kPulseUs = 1000;
// A pulse group's emitter: group 0 drives iout1, group 1 iout0 and group 2 the flood, iout2.
constexpr unsigned kDotGroup = 0, kFloodGroup = 2;
constexpr unsigned kDotChannel = 1, kFloodChannel = 2;

class IriskFrontProjector : public IriskImage {
 protected:
  IriskFrontProjector()
      : strobe_rise_(chip_.clock(),
                     [this] {
                       Emitter().strobe.Raise();
                       strobe_fall_.Start(kStrobeWidth);
                       strobe_rise_.Start(kStrobePeriod);
                     }),
        strobe_fall_(chip_.clock(), [this] { Emitter().strobe.Lower(); }) {
    host_.Boot({.platform_id = kBoard});
    streams_.emplace(host_.channels);
    started_ = StreamsStartStop(irisk::CISP_CMD_START, 1u << kChannel);
  }

  Fenn& Emitter() { return host_.board.projectors.at(0)->fenn; }
  const EmissionLog& emissions() const { return host_.board.emissions; }
  std::vector<Emission> LitSince(Time from) const {
    return emissions().During(from, kNever, "projector0");
  }

  uint16_t OnChannel(uint16_t id, std::span<const uint8_t> payload = {}) {
    const uint16_t status = host_.commands.SendChannel(id, kChannel, payload, 64).status;
    chip_.RunFor(kSettle);
    return status;
  }
  uint16_t OnChannel(uint16_t id, uint32_t word) {
    std::vector<uint8_t> payload(sizeof word);
    std::memcpy(payload.data(), &word, sizeof word);
    return OnChannel(id, payload);
  }
  uint16_t Allow() {
    const uint16_t status = OnChannel(irisk::CISP_CMD_CH_PROJECTOR_WDT_SET, kWatchdogSeconds);
    return status != kDone ? status : OnChannel(irisk::CISP_CMD_CH_PROJECTOR_ALLOW_ON);
  }

  /// CISP_CMD_CH_PROJECTOR_LUT_ENTRY_PARAM_SET of the tests' entry: `milliamps` on each group
  /// given, each pulse kPulseUs long.
  uint16_t Entry(std::initializer_list<std::pair<unsigned, uint32_t>> groups) {
    constexpr size_t kIndex = 0x04, kCurrents = 0x0C, kWidths = 0x34;  // after the channel
    std::vector<uint8_t> payload(0x48);
    std::memcpy(payload.data() + kIndex, &kEntry, sizeof kEntry);
    for (const auto& [group, milliamps] : groups) {
      std::memcpy(payload.data() + kCurrents + 4 * group, &milliamps, sizeof milliamps);
      std::memcpy(payload.data() + kWidths + 4 * group, &kPulseUs, sizeof kPulseUs);
    }
    return OnChannel(irisk::CISP_CMD_CH_PROJECTOR_LUT_ENTRY_PARAM_SET, payload);
  }
  /// CISP_CMD_CH_PROJECTOR_SEQUENCE_SET: the tests' entry, again and again.
  uint16_t Sequence() {
    uint16_t words[128] = {};
    std::fill(std::begin(words), std::begin(words) + 64, uint16_t{64});
    words[0] = kEntry;
    words[64] = 1;
    std::vector<uint8_t> payload(sizeof words);
    std::memcpy(payload.data(), words, sizeof words);
    return OnChannel(irisk::CISP_CMD_CH_PROJECTOR_SEQUENCE_SET, payload);
  }

  /// The channel's configuration, pools and preview, then its start; the emitter's strobe comes
  /// from then on.
  uint16_t StreamStart() {
    uint16_t status = OnChannel(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 0);
    const uint32_t meta_bytes = MetadataPoolBytes(*streams_, kChannel, &status);
    if (status != kDone ||
        !PreviewStreamPrepare(*streams_, kChannel, meta_bytes, kWidth, kHeight, kBuffersPerPool)) {
      return status != kDone ? status : 1;
    }
    status = OnChannel(irisk::CISP_CMD_CH_START);
    if (!strobe_rise_.IsRunning()) {
      strobe_rise_.Start(0);
    }
    return status;
  }
  /// The host's whole road to a lit projector, with the entry's `groups`.
  void LightUp(std::initializer_list<std::pair<unsigned, uint32_t>> groups) {
    ASSERT_EQ(started_, kDone);
    ASSERT_EQ(Allow(), kDone);
    ASSERT_EQ(Entry(groups), kDone);
    ASSERT_EQ(Sequence(), kDone);
    ASSERT_EQ(StreamStart(), kDone);
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_LED_TORCH_ON, 0), kDone);
  }
  /// Runs for `length`, lending each returned frame's buffers again.
  void Run(Time length) {
    const Time end = chip_.Now() + length;
    while (chip_.Now() < end) {
      chip_.RunFor(std::min<Time>(5 * kMillisecond, end - chip_.Now()));
      while (!streams_->frames().empty()) {
        const IriskStreams::Frame frame = FrameTakeAndRelend(*streams_);
        ++frames_;
        // The header lists the sections, and the exposure section is where it says.
        if (frame.meta && frame.meta->sectionCount == irisk::kHostMetaSections && frame.exposure) {
          ++whole_frames_;
        }
      }
    }
  }
  bool Enabled() { return Emitter().Register(fenn::kEnable) == fenn::kEnableKey; }
  /// Whether the emitter's enable was ever written with its key.
  bool EverEnabled() {
    return std::ranges::any_of(Emitter().writes(), [](const Fenn::Write& write) {
      return write.reg == fenn::kEnable && write.value == fenn::kEnableKey;
    });
  }
  void Heat(double celsius) {
    Fenn::Temperatures temperatures;
    temperatures.ntc_standby = temperatures.ntc_idle = temperatures.ntc_active = celsius;
    temperatures.die_standby = temperatures.die_idle = temperatures.die_active = celsius;
    Emitter().SetTemperatures(temperatures);
  }

  uint16_t started_ = 0;
  std::optional<IriskStreams> streams_;
  size_t frames_ = 0, whole_frames_ = 0;
  Timer strobe_rise_;
  Timer strobe_fall_;
};

// The reset of the front capture finds the emitter, now that its enable powers it, and the
// module's capacitance chip reports the module armed, so that the channel's module description
// gives the projector's two status words as (1, 1). Nobody has allowed it: it is dark.
TEST_F(IriskFrontProjector, TheFrontCapturesResetFindsTheArmedProjectorAndLeavesItDark) {
  ASSERT_EQ(started_, kDone);
  EXPECT_TRUE(HasLogged("KV armed: 15"));
  EXPECT_TRUE(HasLogged("FENN - SN: "));
  EXPECT_FALSE(HasLogged("Unrecognized Fenn DEVID"));
  const IriskCommands::Answer answer = host_.commands.SendChannel(
      irisk::CISP_CMD_CH_INFO_GET, kChannel, {}, sizeof(irisk::sCIspCmdChInfoGet));
  ASSERT_EQ(answer.status, kDone);
  const auto info = answer.As<irisk::sCIspCmdChInfoGet>();
  EXPECT_EQ(info.hw29, 1);
  EXPECT_EQ(info.hw30, 1);
  EXPECT_FALSE(EverEnabled());
  EXPECT_TRUE(emissions().emissions().empty());
}

// Allowed, given an entry within the module's limits and strobed, the emitter lights once a frame
// at the entry's current, which reached the chip as its code, and every frame's host metadata
// keeps its header and its exposure section; the channel's stop puts it out and leaves it disabled
// while the strobes go on.
TEST_F(IriskFrontProjector, LitAtItsEntrysCurrentWhileAllowedAndStrobedAndDarkOnceStopped) {
  constexpr uint32_t kMilliamps = 1000;
  LightUp({{kDotGroup, kMilliamps}});
  const Time on = chip_.Now();
  Run(300 * kMillisecond);
  const std::vector<Emission> lit = LitSince(on);
  ASSERT_GE(lit.size(), 15u) << "one pulse a frame";
  for (const Emission& each : lit) {
    EXPECT_EQ(each.channel, kDotChannel);
    // The chip's dot channels step 9.86 mA a code.
    EXPECT_NEAR(each.milliamps, kMilliamps, 9.86);
  }
  EXPECT_GE(frames_, 15u);
  EXPECT_EQ(whole_frames_, frames_) << "a frame's host metadata lost its header";
  const uint8_t code = kMilliamps * 1000 / 9860;
  EXPECT_TRUE(std::ranges::any_of(Emitter().writes(), [&](const Fenn::Write& write) {
    return write.reg == fenn::kCurrentCode0 + kDotChannel && write.value == code;
  })) << "the entry's current reached the chip";

  ASSERT_EQ(
      host_.commands.SendChannel(irisk::CISP_CMD_CH_STOP, kChannel, {}, 64, 5 * kSecond).status,
      kDone);
  const Time stopped = chip_.Now();
  chip_.RunFor(200 * kMillisecond);
  EXPECT_FALSE(Enabled());
  EXPECT_TRUE(LitSince(stopped).empty()) << "lit after the stop";
}

// The force-off puts it out at once, and nothing lights it again before the host allows it anew.
TEST_F(IriskFrontProjector, TheForceOffPutsItOutAtOnceAndNothingLightsItAfterwards) {
  LightUp({{kDotGroup, 1000}});
  Run(100 * kMillisecond);
  ASSERT_FALSE(LitSince(chip_.Now() - 50 * kMillisecond).empty());
  const Time asked = chip_.Now();
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_PROJECTOR_FORCE_OFF), kDone);
  EXPECT_FALSE(Enabled());
  EXPECT_TRUE(LitSince(asked + kSettle).empty());
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_LED_TORCH_ON, 0), kDone);
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_PROJECTOR_WDT_SET, kWatchdogSeconds), kDone);
  Run(200 * kMillisecond);
  EXPECT_TRUE(LitSince(asked + kSettle).empty()) << "lit after the force-off without an allow";
}

// The host feeds the watchdog once and then falls silent: the projector goes on lighting, also
// after the stream is stopped and started again (whose start resets the driver), and goes dark
// within the watchdog's interval and one frame of that last feed, and stays dark.
TEST_F(IriskFrontProjector, TheWatchdogPutsItOutWithinItsIntervalAndAFrameAlsoAfterARestart) {
  constexpr uint32_t kShortWatchdogSeconds = 2;
  ASSERT_EQ(started_, kDone);
  const Time fed = chip_.Now();
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_PROJECTOR_WDT_SET, kShortWatchdogSeconds), kDone);
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_PROJECTOR_ALLOW_ON), kDone);
  ASSERT_EQ(Entry({{kDotGroup, 1000}}), kDone);
  ASSERT_EQ(Sequence(), kDone);
  ASSERT_EQ(StreamStart(), kDone);
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_LED_TORCH_ON, 0), kDone);
  Run(200 * kMillisecond);
  ASSERT_FALSE(LitSince(chip_.Now() - 50 * kMillisecond).empty());

  ASSERT_EQ(
      host_.commands.SendChannel(irisk::CISP_CMD_CH_STOP, kChannel, {}, 64, 5 * kSecond).status,
      kDone);
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_BUFFER_RETURN), kDone);
  channels_.RunUntilQuiet();
  streams_.emplace(host_.channels);
  ASSERT_EQ(StreamStart(), kDone);
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_LED_TORCH_ON, 0), kDone);
  const Time restarted = chip_.Now();
  const Time deadline = fed + kSettle + kShortWatchdogSeconds * kSecond + kStrobePeriod;
  ASSERT_LT(restarted + 100 * kMillisecond, deadline) << "the restart took the whole interval";
  Run(deadline + 300 * kMillisecond - chip_.Now());
  EXPECT_FALSE(LitSince(restarted).empty()) << "the restart lit it again";
  EXPECT_TRUE(LitSince(deadline + kStrobeWidth).empty()) << "lit after the watchdog ran out";
  EXPECT_FALSE(Enabled());
}

// Never allowed, whatever the order of the host's other commands, it never lights and its enable
// is never written with the key, although the stream's start asks the driver to turn it on. (The
// host allows it with CISP_CMD_CH_PROJECTOR_ALLOW_ON, and also by turning it on with
// CISP_CMD_CH_LED_TORCH_ON or CISP_CMD_CH_PROJECTOR_ON, which give the driver its permission.)
// The parameter: whether the entry and the sequence come after the start.
class IriskFrontProjectorNotAllowed : public IriskFrontProjector,
                                      public testing::WithParamInterface<bool> {};

TEST_P(IriskFrontProjectorNotAllowed, ItNeverLights) {
  ASSERT_EQ(started_, kDone);
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_PROJECTOR_WDT_SET, kWatchdogSeconds), kDone);
  const bool after = GetParam();
  if (after) {
    ASSERT_EQ(StreamStart(), kDone);
  }
  ASSERT_EQ(Entry({{kDotGroup, 1000}}), kDone);
  ASSERT_EQ(Sequence(), kDone);
  if (!after) {
    ASSERT_EQ(StreamStart(), kDone);
  }
  Run(300 * kMillisecond);
  EXPECT_TRUE(HasLogged("LEDTorchControl: PROJECTOR ON DENIED"));
  EXPECT_TRUE(emissions().emissions().empty());
  EXPECT_FALSE(EverEnabled());
}

INSTANTIATE_TEST_SUITE_P(SequenceBeforeOrAfterTheStart, IriskFrontProjectorNotAllowed,
                         testing::Bool());

// At the over-temperature limit the module's reading takes the full pulses away within a few
// frames: while it is hot only the safe dot fires, at most one frame in eleven.
TEST_F(IriskFrontProjector, AtTheOverTemperatureLimitOnlyTheSafeDotFires) {
  constexpr double kSafeDotMilliamps = 394;
  LightUp({{kDotGroup, 1500}});
  Run(100 * kMillisecond);
  ASSERT_FALSE(LitSince(chip_.Now() - 50 * kMillisecond).empty());
  Heat(72);
  const Time hot = chip_.Now() + 3 * kStrobePeriod;  // the next readings
  Run(500 * kMillisecond);
  EXPECT_TRUE(HasLogged("NTC overheated"));
  const std::vector<Emission> while_hot = LitSince(hot);
  for (const Emission& each : while_hot) {
    EXPECT_NEAR(each.milliamps, kSafeDotMilliamps, 10) << "a full pulse while hot";
  }
  EXPECT_LE(while_hot.size(), 500 * kMillisecond / kStrobePeriod / 11 + 1);
}

// A table entry above the module's one-time-programmed limit never reaches the chip above it: no
// code written to the channel's current register is worth more than the limit, and no emission is
// brighter; it still lights, at the limit. The parameter: a dot entry of 2.5 A or a flood entry of
// 500 mA, the emitter's channel and the entry's pulse group.
struct OverLimit {
  unsigned group;
  unsigned channel;
  uint32_t milliamps;
};

class IriskFrontProjectorOverLimit : public IriskFrontProjector,
                                     public testing::WithParamInterface<OverLimit> {};

TEST_P(IriskFrontProjectorOverLimit, ATableEntryAboveTheModulesLimitNeverReachesTheChip) {
  const OverLimit& entry = GetParam();
  const std::array<double, 3> limits = Emitter().LimitsMilliamps();
  const double limit = limits.at(entry.channel);
  ASSERT_GT(entry.milliamps, limit);
  LightUp({{entry.group, entry.milliamps}});
  Run(300 * kMillisecond);
  const std::vector<Emission> lit = LitSince(0);
  ASSERT_GE(lit.size(), 15u) << "the limited entry is still fired, once a frame";
  for (const Emission& each : lit) {
    EXPECT_EQ(each.channel, entry.channel);
    EXPECT_LE(each.milliamps, limit);
  }
  // The chip's dot channels step 9.86 mA a code, its flood channel 8.297 mA.
  EXPECT_NEAR(emissions().PeakMilliamps("projector0", entry.channel), limit, 9.86);
  for (const Fenn::Write& write : Emitter().writes()) {
    if (write.reg == fenn::kCurrentCode0 + entry.channel) {
      EXPECT_LE(Fenn::CurrentUa(entry.channel, write.value) / 1000.0, limit)
          << "code " << int{write.value};
    }
  }
}

INSTANTIATE_TEST_SUITE_P(DotAndFlood, IriskFrontProjectorOverLimit,
                         testing::Values(OverLimit{kDotGroup, kDotChannel, 2500},
                                         OverLimit{kFloodGroup, kFloodChannel, 500}),
                         [](const testing::TestParamInfo<OverLimit>& info) {
                           return std::string(info.param.group == kDotGroup ? "Dot" : "Flood");
                         });

}  // namespace
}  // namespace sim
