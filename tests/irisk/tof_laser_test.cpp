// The time-of-flight camera's laser in the product image, on board 172 with the development
// optical card 10: the capture finds the laser module on the camera's strobe bus at the
// controller's start, and the host's commands light it and put it out. The laser's own model keeps
// the board's emission log, and that log, not the driver, says when it shone.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "irisk/abi/channel_commands.h"
#include "irisk/abi/command_ids.h"
#include "irisk/abi/tof_records.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kChannel = 5;  // BackIvek
constexpr uint32_t kDevelopmentCard = 10;
constexpr size_t kOpticalCardArgument = 13;
// The laser's driver: command 0 of its torch control lights it, 6 stops it.
constexpr uint32_t kLaserOn = 0, kLaserStop = 6;
// The start reads the module's whole calibration memory through the sensor's page window.
constexpr Time kStartTimeout = 5 * kSecond;
// Ours: long enough for a command and the laser's bus writes.
constexpr Time kSettle = 20 * kMillisecond;
constexpr const char* kLaser = "gosk";
constexpr uint8_t kBankIntensity = 0xB2;  // the module's bank 0, as its one-time memory holds it

class IriskTofLaser : public IriskImage {
 protected:
  IriskTofLaser() {
    std::vector<uint32_t> arguments(kOpticalCardArgument + 1, 0);
    arguments[kOpticalCardArgument] = kDevelopmentCard;
    host_.Boot({.platform_id = 172, .arguments = arguments});
    const uint32_t word = 1u << (4 + kChannel) | 1;  // mode 1: the streams named
    std::vector<uint8_t> payload(sizeof word);
    std::memcpy(payload.data(), &word, sizeof word);
    started_ = host_.commands.Send(irisk::CISP_CMD_START, payload, 0, kStartTimeout).status;
    // No stream runs here: the laser's strobe is held high, as a sensor that integrated all
    // along would hold it, so that an enabled laser counts as lit.
    laser().strobe.Raise();
  }

  uint16_t OnChannel(uint16_t id, uint32_t word = 0) {
    std::vector<uint8_t> payload(sizeof word);
    std::memcpy(payload.data(), &word, sizeof word);
    const uint16_t status = host_.commands.SendChannel(id, kChannel, payload, 64).status;
    chip_.RunFor(kSettle);
    return status;
  }
  uint16_t Allow(uint32_t watchdog_seconds) {
    const uint16_t status = OnChannel(irisk::CISP_CMD_CH_PROJECTOR_WDT_SET, watchdog_seconds);
    return status != kDone ? status : OnChannel(irisk::CISP_CMD_CH_PROJECTOR_ALLOW_ON);
  }
  /// The torch control's command. Its intensity is the one that a stream's bank leaves in the
  /// chip: no stream runs here, and the model lights only at an intensity above 0.
  uint16_t Torch(uint32_t command) {
    laser().chip().SetValue(gosk::kIntensity, kBankIntensity);
    return OnChannel(irisk::CISP_CMD_CH_LED_TORCH_ON, command);
  }

  /// CISP_CMD_CH_PROJECTOR_TEMPERATURE_GET: the laser's own readings, which its driver judges.
  uint16_t TemperaturesGet() {
    const uint16_t status = host_.commands
                                .SendChannel(irisk::CISP_CMD_CH_PROJECTOR_TEMPERATURE_GET, kChannel,
                                             {}, sizeof(irisk::sCIspCmdChProjectorTemperature))
                                .status;
    chip_.RunFor(kSettle);
    return status;
  }

  Gosk& laser() { return host_.board.laser->laser; }
  const EmissionLog& emissions() const { return host_.board.emissions; }
  bool Lit() const { return emissions().Emitting(kLaser); }
  uint32_t Enable() { return laser().chip().Value(gosk::kEnable); }
  size_t Emissions() const { return emissions().During(0, kNever, kLaser).size(); }

  uint16_t started_ = 0;
};

TEST_F(IriskTofLaser, TheStartFindsTheLaserOnTheCamerasStrobeBus) {
  ASSERT_EQ(started_, kDone);
  EXPECT_TRUE(HasLogged("Using Kq8x DEV Optical card 936-41582-02"));
  EXPECT_TRUE(HasLogged("IMX590: DID 0590"));
  EXPECT_TRUE(HasLogged("GOSK (Addr=0x33) ID=0xe75"));
  EXPECT_TRUE(HasLogged("Gosk state: ARMED"));
  // Found and brought up, but dark: nobody has allowed it on.
  EXPECT_FALSE(laser().chip().writes().empty());
  EXPECT_EQ(Emissions(), 0u);
  EXPECT_EQ(Enable(), 0u);
}

// On, off and on again, three times, as the time-of-flight sequencer drives it: the enable
// register reads 0 after every stop, and the log holds one emission for each time it was lit,
// each ended by its stop. The host's torch off then powers it down dark.
TEST_F(IriskTofLaser, OnAndOffThreeTimesLeavesTheEnableAtZeroAfterEveryStop) {
  ASSERT_EQ(started_, kDone);
  ASSERT_EQ(Allow(60), kDone);
  for (size_t cycle = 1; cycle <= 3; ++cycle) {
    ASSERT_EQ(Torch(kLaserOn), kDone) << cycle;
    EXPECT_TRUE(Lit()) << cycle;
    EXPECT_EQ(Emissions(), cycle);
    const Time asked = chip_.Now();
    ASSERT_EQ(Torch(kLaserStop), kDone) << cycle;
    EXPECT_FALSE(Lit()) << cycle;
    EXPECT_EQ(Enable(), 0u) << cycle;
    EXPECT_LE(emissions().DarkSince(kLaser), asked + kSettle) << cycle;
  }
  ASSERT_EQ(Torch(kLaserOn), kDone);
  ASSERT_TRUE(Lit());
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_LED_TORCH_OFF), kDone);
  EXPECT_FALSE(Lit());
  EXPECT_EQ(Enable(), 0u);
  EXPECT_EQ(Emissions(), 4u);
}

// Nothing lights it before the host allows it, whatever the command; the force-off puts it out at
// once and keeps it out until the host allows it again.
TEST_F(IriskTofLaser, TheForceOffStopsAtOnceAndNothingLightsItUntilItIsAllowed) {
  ASSERT_EQ(started_, kDone);
  for (const uint32_t command : {kLaserOn, 2u, kLaserOn}) {
    ASSERT_EQ(Torch(command), kDone);
  }
  EXPECT_EQ(Emissions(), 0u) << "lit before the host allowed it";
  ASSERT_EQ(Allow(60), kDone);
  ASSERT_EQ(Torch(kLaserOn), kDone);
  ASSERT_TRUE(Lit());
  const Time asked = chip_.Now();
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_PROJECTOR_FORCE_OFF), kDone);
  EXPECT_FALSE(Lit());
  EXPECT_LE(emissions().DarkSince(kLaser), asked + kSettle);
  EXPECT_EQ(Enable(), 0u);
  ASSERT_EQ(Torch(kLaserOn), kDone);
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_PROJECTOR_WDT_SET, 60), kDone);
  ASSERT_EQ(Torch(kLaserOn), kDone);
  EXPECT_EQ(Emissions(), 1u) << "lit after the force-off without a new allow";
}

// At 70 degrees the module's reading puts the laser out, and nothing lights it while it is hot; it
// comes back on as it cools only where it was lit and is still allowed.
TEST_F(IriskTofLaser, OffAt70AndOnAgainOnlyWhenCoolAndAllowed) {
  ASSERT_EQ(started_, kDone);
  ASSERT_EQ(Allow(60), kDone);
  ASSERT_EQ(Torch(kLaserOn), kDone);
  ASSERT_TRUE(Lit());
  laser().heat().SetCelsius(70.5);
  const Time read = chip_.Now();
  ASSERT_EQ(TemperaturesGet(), kDone);
  EXPECT_FALSE(Lit());
  EXPECT_LE(emissions().DarkSince(kLaser), read + kSettle);
  EXPECT_TRUE(HasLogged("NTC overheated"));
  ASSERT_EQ(Torch(kLaserOn), kDone);
  EXPECT_FALSE(Lit()) << "lit while hot";
  laser().heat().SetCelsius(63);  // below the limit, but not yet cool
  ASSERT_EQ(TemperaturesGet(), kDone);
  EXPECT_FALSE(Lit());
  laser().heat().SetCelsius(55);
  ASSERT_EQ(TemperaturesGet(), kDone);
  EXPECT_TRUE(Lit()) << "the cool-down brings back the laser that the heat put out";
  EXPECT_EQ(Emissions(), 2u);

  // Hot again, and the host withdraws its permission meanwhile: the cool-down lights nothing.
  laser().heat().SetCelsius(72);
  ASSERT_EQ(TemperaturesGet(), kDone);
  ASSERT_FALSE(Lit());
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_PROJECTOR_FORCE_OFF), kDone);
  laser().heat().SetCelsius(40);
  ASSERT_EQ(TemperaturesGet(), kDone);
  EXPECT_FALSE(Lit()) << "a cool laser that is not allowed came back on";
  EXPECT_EQ(Emissions(), 2u);
}

// A stop that meets a bus on which the laser does not answer still puts it out: the driver tries
// again within its attempts.
TEST_F(IriskTofLaser, AStopLandsWhileTheBusRefusesTheLasersWrites) {
  ASSERT_EQ(started_, kDone);
  ASSERT_EQ(Allow(60), kDone);
  for (const unsigned refused : {1u, 2u}) {
    ASSERT_EQ(Torch(kLaserOn), kDone);
    ASSERT_TRUE(Lit());
    laser().chip().starts_to_refuse = refused;
    ASSERT_EQ(Torch(kLaserStop), kDone);
    EXPECT_FALSE(Lit()) << refused << " writes refused";
    EXPECT_EQ(Enable(), 0u) << refused << " writes refused";
  }
  laser().chip().starts_to_refuse = 0;
}

// The camera streams: the host allows the laser with a watchdog, asks for the built-in four-bank
// sequence and starts the channel, then turns the laser's torch control on.
class IriskTofStream : public IriskTofLaser {
 protected:
  static constexpr uint32_t kWatchdogSeconds = 1;
  static constexpr uint32_t kBuiltinSequence = 101, kKeep = UINT32_MAX;

  IriskTofStream() : streams_(host_.channels) {
    laser().strobe.Lower();  // the sensor's frames strobe it now
  }

  /// The host's part of a stream before its sequence: its buffers and the laser allowed with a
  /// watchdog.
  uint16_t StreamPrepare() {
    uint16_t status = OnChannel(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 0);
    uint32_t meta_bytes = 0;
    for (const auto& pool : streams_.Pools(kChannel, &status)) {
      if (pool.poolId == IriskStreams::PoolId(kChannel, IriskStreams::kMetaDataKind)) {
        meta_bytes = pool.size;
      }
    }
    if (status != kDone || !PreviewStreamPrepare(streams_, kChannel, meta_bytes, 640, 480, 3)) {
      return status != kDone ? status : 1;
    }
    return Allow(kWatchdogSeconds);
  }
  /// The channel's start and the laser's torch control.
  uint16_t ChannelStart() {
    const uint16_t status = OnChannel(irisk::CISP_CMD_CH_START);
    return status != kDone ? status : OnChannel(irisk::CISP_CMD_CH_LED_TORCH_ON, kLaserOn);
  }
  /// The host's part of a stream: its buffers, the laser allowed with a watchdog, the built-in
  /// sequence, the channel's start and the laser's torch control.
  uint16_t StreamStart() {
    uint16_t status = StreamPrepare();
    if (status != kDone) {
      return status;
    }
    const uint32_t words[] = {kBuiltinSequence, kKeep, kKeep, kKeep};
    std::vector<uint8_t> payload(sizeof words);
    std::memcpy(payload.data(), words, sizeof words);
    status =
        host_.commands.SendChannel(irisk::CISP_CMD_CH_TOF_BUILTIN_SEQUENCE_SET, kChannel, payload)
            .status;
    return status != kDone ? status : ChannelStart();
  }
  /// Runs for `length`, lending each returned frame's buffers again, and feeding the watchdog
  /// every quarter of a second unless `fed` is false.
  void Run(Time length, bool fed) {
    const Time end = chip_.Now() + length;
    Time next_feed = chip_.Now();
    while (chip_.Now() < end) {
      if (fed && chip_.Now() >= next_feed) {
        last_fed_ = chip_.Now();
        ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_PROJECTOR_WDT_SET, kWatchdogSeconds), kDone);
        next_feed = chip_.Now() + kFeedEvery;
      }
      chip_.RunFor(std::min<Time>(5 * kMillisecond, end - chip_.Now()));
      while (!streams_.frames().empty()) {
        FrameTakeAndRelend(streams_);
      }
    }
  }
  void Feed(Time length) { Run(length, true); }
  /// The longest frame of the sensor so far: its period.
  Time LongestFrame() const {
    Time longest = 0;
    const auto& frames = host_.board.tof_sensor->frames();
    for (size_t n = 1; n < frames.size(); ++n) {
      longest = std::max(longest, frames[n].start - frames[n - 1].start);
    }
    return longest;
  }
  static constexpr Time kFeedEvery = 250 * kMillisecond;
  IriskStreams streams_;
  Time last_fed_ = 0;  // when the host last sent the watchdog's interval
};

// The first start trains the sensor's link, and the sequence runs on cycle after cycle, the
// laser lit only while a frame strobes it.
TEST_F(IriskTofStream, TheSequenceRunsOnAndTheLaserLightsOnlyWithItsFrames) {
  ASSERT_EQ(started_, kDone);
  ASSERT_EQ(StreamStart(), kDone);
  Feed(500 * kMillisecond);
  EXPECT_TRUE(HasLogged("CaptureDataStartExecute: sensW: 256, sensH: 256"));
  EXPECT_TRUE(HasLogged("New Frame Rate 120.000000 tbcnum 4"));
  EXPECT_FALSE(HasLogged("Frame done timeout!"));
  const auto& frames = host_.board.tof_sensor->frames();
  ASSERT_GE(frames.size(), 40u) << "the sequence stopped after its first cycles";
  const std::vector<Emission> lit = emissions().During(0, kNever, kLaser);
  ASSERT_FALSE(lit.empty());
  // Every frame from the torch command on lights it once.
  const auto after = std::ranges::count_if(
      frames, [&](const auto& f) { return f.start + kMicrosecond >= lit.front().start; });
  EXPECT_GE(lit.size() + 1, static_cast<size_t>(after));
  // Each emission lies within a frame: from its start to the next frame's.
  for (const Emission& each : lit) {
    const auto frame = std::ranges::find_if(frames, [&](const auto& f) {
      return f.start <= each.start + kMicrosecond && each.start < f.start + f.period;
    });
    EXPECT_NE(frame, frames.end()) << "lit at " << ToSeconds(each.start) << " s with no frame";
  }
}

// A host that stops feeding the watchdog has the laser dark within the watchdog's interval and
// one frame, whether it never fed it after the stream's start or fed it for a while.
// The parameter: whether the host feeds the watchdog for a while after the start.
class IriskTofWatchdog : public IriskTofStream, public testing::WithParamInterface<bool> {};

TEST_P(IriskTofWatchdog, TheWatchdogStopsTheLaserWithinItsIntervalAndOneFrame) {
  ASSERT_EQ(started_, kDone);
  ASSERT_EQ(StreamStart(), kDone);
  Time fed = chip_.Now() - 2 * kSettle;  // the watchdog's set, before the start and the torch
  ASSERT_TRUE(Lit() || !emissions().During(fed, chip_.Now(), kLaser).empty());
  if (GetParam()) {
    Feed(300 * kMillisecond);
    ASSERT_FALSE(emissions().During(chip_.Now() - 50 * kMillisecond, chip_.Now(), kLaser).empty());
    fed = last_fed_;
  }
  Run(kWatchdogSeconds * kSecond + 200 * kMillisecond, false);
  EXPECT_LE(emissions().DarkSince(kLaser),
            fed + kWatchdogSeconds * kSecond + LongestFrame() + kSettle);
  EXPECT_FALSE(Lit());
  EXPECT_EQ(Enable(), 0u);
  // The stream itself goes on: its frames still come one after another.
  const auto& frames = host_.board.tof_sensor->frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_GE(frames.back().start + 2 * LongestFrame(), chip_.Now());
}

INSTANTIATE_TEST_SUITE_P(FedOrNot, IriskTofWatchdog, testing::Bool());

// A stop whose three attempts the laser refuses: the laser goes dark all the same, within a frame
// of its bus answering again, and nothing lights it afterwards.
TEST_F(IriskTofStream, AStopThatTheLaserRefusesThreeTimesStillLeavesItDark) {
  ASSERT_EQ(started_, kDone);
  ASSERT_EQ(StreamStart(), kDone);
  Feed(100 * kMillisecond);
  ASSERT_FALSE(emissions().During(chip_.Now() - 20 * kMillisecond, chip_.Now(), kLaser).empty());
  laser().chip().starts_to_refuse = 3;
  const Time asked = chip_.Now();
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_LED_TORCH_ON, kLaserStop), kDone);
  EXPECT_TRUE(HasLogged("stop not taken by the chip"));
  Feed(200 * kMillisecond);
  EXPECT_FALSE(Lit());
  EXPECT_EQ(Enable(), 0u);
  EXPECT_LE(emissions().DarkSince(kLaser), asked + kSettle + LongestFrame());
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_LED_TORCH_ON, kLaserOn), kDone);
  Feed(100 * kMillisecond);
  EXPECT_TRUE(emissions().During(asked + kSettle + LongestFrame(), kNever, kLaser).empty());
}

// The laser's stop (its torch command 6) while its bus refuses the first writes, just before, at
// and just after a frame boundary: the laser is dark and its enable 0 whenever the stop comes.
TEST_F(IriskTofStream, AStopLandsWhileTheBusRefusesWritesAtAFrameBoundary) {
  ASSERT_EQ(started_, kDone);
  ASSERT_EQ(StreamStart(), kDone);
  const auto& frames = host_.board.tof_sensor->frames();
  for (const Time offset : {-200 * kMicrosecond, Time{0}, 200 * kMicrosecond}) {
    SCOPED_TRACE(ToSeconds(offset));
    Feed(50 * kMillisecond);
    ASSERT_FALSE(emissions().During(chip_.Now() - 20 * kMillisecond, chip_.Now(), kLaser).empty());
    const Time boundary = frames.back().start + frames.back().period;
    ASSERT_GT(boundary + offset, chip_.Now());
    chip_.RunFor(boundary + offset - chip_.Now());
    laser().chip().starts_to_refuse = 2;
    const Time asked = chip_.Now();
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_LED_TORCH_ON, kLaserStop), kDone);
    chip_.RunFor(50 * kMillisecond);
    EXPECT_FALSE(Lit());
    EXPECT_EQ(Enable(), 0u);
    EXPECT_TRUE(emissions().During(asked + kSettle, chip_.Now(), kLaser).empty())
        << "lit after the stop";
    laser().chip().starts_to_refuse = 0;
    // Lit again for the next stop.
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_LED_TORCH_ON, kLaserOn), kDone);
  }
}

// The host's own sequence: a frame on each of the four banks, each bank with a period of its own,
// played in order cycle after cycle. At every frame the sequencer steps the pattern: the next frame
// goes into its bank, the frame's block of configuration and bias is written behind its data, the
// bias loop takes the frame's temperature and the laser takes the intensity of the coming frame's
// bank.
class IriskTofSequence : public IriskTofStream {
 protected:
  static constexpr uint16_t kFirstId = 100;
  // Modulation units of 48 clock periods at 1.2 GHz: 25,000 units are a millisecond.
  static constexpr uint8_t kMultiplier = 48;
  static constexpr uint32_t kPeriods[irisk::kTofBanks] = {125000, 150000, 175000, 200000};
  // Where the sensor's stream information puts the block: behind the frame's data.
  static constexpr uint64_t kBlockOffset = 63088;

  static irisk::sCIspTofFrameConfig Frame(unsigned bank) {
    irisk::sCIspTofFrameConfig frame{};
    frame.v = 6;
    // A scan pattern inside the sensor's address ranges: columns 7 apart, rows 9 apart.
    for (unsigned spot = 0; spot < irisk::kTofScanRows; ++spot) {
      frame.bank.spCfg.spx[spot] = static_cast<uint8_t>(7 * (spot % 12));
      frame.bank.spCfg.spy[spot] = static_cast<uint8_t>(1 + 9 * (spot / 12));
    }
    frame.bank.maskMode[0] = frame.bank.maskMode[1] = 3;
    for (unsigned table = 0; table < irisk::kTofMaskTables; ++table) {
      for (unsigned row = 0; row < irisk::kTofScanRows; ++row) {
        frame.bank.masks[table][row] = 0x0FFF;
      }
    }
    frame.bank.periodCount = kPeriods[bank];
    frame.bank.exposureCount = kPeriods[bank] / 10 * 9;
    frame.global.modulation.entriesMinusOne = 0;
    frame.global.modulation.entries[0] = {.reserved = 0, .multiplier = kMultiplier, .count = 1};
    frame.global.intensity = static_cast<uint16_t>(100 + bank);
    return frame;
  }
  /// The four frames and their sequence, then the channel's start and the laser's torch control.
  uint16_t SequenceStart() {
    uint16_t status = StreamPrepare();
    if (status != kDone) {
      return status;
    }
    for (unsigned bank = 0; bank < irisk::kTofBanks; ++bank) {
      irisk::sCIspCmdChTofFrame command{};
      command.bank[0] = command.bank[1] = static_cast<uint8_t>(bank);
      const irisk::sCIspTofFrameConfig frame = Frame(bank);
      std::memcpy(command.frame, &frame, sizeof frame);
      command.index = kFirstId + bank;
      const auto* bytes = reinterpret_cast<const uint8_t*>(&command);
      const std::vector<uint8_t> payload(bytes + offsetof(irisk::sCIspCmdChTofFrame, bank),
                                         bytes + sizeof command);
      status =
          host_.commands.SendChannel(irisk::CISP_CMD_CH_TOF_FRAME_SET, kChannel, payload).status;
      if (status != kDone) {
        return status;
      }
    }
    irisk::sCIspTofFrameSequences sequences{};
    sequences.count = 1;
    sequences.tbc = irisk::kTofBanks;
    sequences.sequences[0] = {.first = kFirstId, .last = kFirstId + 3, .repeat = 1};
    std::vector<uint8_t> payload(sizeof sequences);
    std::memcpy(payload.data(), &sequences, sizeof sequences);
    status =
        host_.commands.SendChannel(irisk::CISP_CMD_CH_TOF_FRAME_SEQUENCE_SET, kChannel, payload)
            .status;
    return status != kDone ? status : ChannelStart();
  }

  /// The sensor's frame of each block that the firmware wrote behind a frame's data, read from the
  /// host's memory soon after the frame arrived there, before its buffer is lent again.
  struct Block {
    uint32_t frame;  // the sensor's number
    irisk::sTofFrameMetadata metadata;
  };
  std::vector<Block> RunReadingBlocks(Time length) {
    std::vector<Block> blocks;
    const auto& written = host_.board.isp.front_end.written();
    size_t next = written.size();
    const Time end = chip_.Now() + length;
    while (chip_.Now() < end) {
      Feed(2 * kMillisecond);
      for (; next < written.size(); ++next) {
        const IspFrontEnd::Written& data = written[next];
        Block block{.frame = 0, .metadata = {}};
        const std::span<const uint8_t> bytes =
            chip_.host_memory().Bytes(data.address + kBlockOffset, sizeof block.metadata);
        std::memcpy(&block.metadata, bytes.data(), sizeof block.metadata);
        // The frame's data begins with the sensor's header, which names the frame's bank.
        block.frame = static_cast<uint32_t>(
            std::ranges::find_if(host_.board.tof_sensor->frames(),
                                 [&](const auto& frame) {
                                   return frame.start < data.time &&
                                          data.time < frame.start + frame.period;
                                 }) -
            host_.board.tof_sensor->frames().begin());
        blocks.push_back(block);
      }
    }
    return blocks;
  }

  /// The intensity of each bank that the laser's driver read from the chip's one-time memory, as
  /// its last report gives them.
  std::array<uint32_t, irisk::kTofBanks> BankIntensities() const {
    std::array<uint32_t, irisk::kTofBanks> codes{};
    for (const std::string& line : Log()) {
      const size_t at = line.find("Gosk OTP Bank intensity: ");
      if (at != std::string::npos) {
        std::sscanf(line.c_str() + at,
                    "Gosk OTP Bank intensity: B0=0x%x, B1=0x%x, B2=0x%x, B3=0x%x", &codes[0],
                    &codes[1], &codes[2], &codes[3]);
      }
    }
    return codes;
  }
};

TEST_F(IriskTofSequence, EachFrameComesFromItsBankAtItsPeriodAndTheBanksAreReloaded) {
  ASSERT_EQ(started_, kDone);
  ASSERT_EQ(SequenceStart(), kDone);
  const size_t commits_at_start = host_.board.tof_sensor->commits().size();
  Feed(300 * kMillisecond);
  const auto& frames = host_.board.tof_sensor->frames();
  ASSERT_GE(frames.size(), 40u);
  // Past the first cycles, frame k of each cycle comes from bank k, tagged with its frame's id,
  // and lasts its bank's period, in whole lines of the sensor: the sequence's rate.
  for (size_t n = 8; n + 1 < frames.size(); ++n) {
    SCOPED_TRACE(n);
    const auto& frame = frames[n];
    EXPECT_EQ(frame.bank, frame.slot);
    EXPECT_EQ(frame.tag, kFirstId + frame.bank);
    const Time period = Time{kPeriods[frame.bank]} * kMultiplier * kSecond / 1'200'000'000;
    const Time lines = (period + Imx590::kLineTime - 1) / Imx590::kLineTime;
    EXPECT_EQ(frames[n + 1].start - frame.start, lines * Imx590::kLineTime);
  }
  // Every frame done loads the coming frame into its bank, each load checked by the sensor.
  const auto& commits = host_.board.tof_sensor->commits();
  ASSERT_GE(commits.size() - commits_at_start, frames.size() - 8);
  std::array<size_t, irisk::kTofBanks> loads{};
  for (size_t n = commits_at_start; n < commits.size(); ++n) {
    EXPECT_TRUE(commits[n].accepted) << n;
    ++loads.at(commits[n].bank);
  }
  for (const size_t count : loads) {
    EXPECT_GE(count, (frames.size() - 8) / 4);
  }
  EXPECT_FALSE(HasLogged("Frame done timeout!"));
}

// Behind each frame's data the firmware writes the block of the configuration that made the frame,
// the intensity that lit it and the bias in force; the bias loop takes each frame's temperature.
TEST_F(IriskTofSequence, EachFrameCarriesTheBlockOfItsBankAndFeedsTheBiasLoop) {
  ASSERT_EQ(started_, kDone);
  ASSERT_EQ(SequenceStart(), kDone);
  Feed(100 * kMillisecond);
  host_.board.tof_sensor->SetTemperature(42.0);
  const std::vector<Block> blocks = RunReadingBlocks(200 * kMillisecond);
  const auto& frames = host_.board.tof_sensor->frames();
  const std::array<uint32_t, irisk::kTofBanks> intensity = BankIntensities();
  ASSERT_GE(blocks.size(), 20u);
  for (const Block& block : blocks) {
    SCOPED_TRACE(block.frame);
    ASSERT_LT(block.frame, frames.size());
    const auto& frame = frames[block.frame];
    const irisk::sTofFrameMetadata& metadata = block.metadata;
    EXPECT_EQ(metadata.version, irisk::sTofFrameMetadata::kVersion);
    EXPECT_EQ(metadata.bank, frame.bank);
    EXPECT_EQ(metadata.config.bank.frameTag, frame.tag);
    EXPECT_EQ(metadata.config.bank.periodCount, kPeriods[frame.bank]);
    EXPECT_EQ(metadata.config.global.intensity, intensity[frame.bank]);
    EXPECT_EQ(metadata.bankForm, 1);
    EXPECT_EQ(metadata.pllMultiplier, 800);
    EXPECT_LT(metadata.vspad, -17.0f);
  }
  // The loop's last report: the frame's raw temperature (hundredths of a degree above -50) and
  // its code's degrees, which the model's 42 degrees gives within a code's step.
  std::string last;
  for (const std::string& line : Log()) {
    if (line.find("VBD D=") != std::string::npos) {
      last = line;
    }
  }
  unsigned debug = 0, raw = 0;
  float degrees = 0, mean = 0, volts = 0;
  ASSERT_EQ(std::sscanf(last.c_str() + last.find("VBD D="), "VBD D=%x RAW=%u TEMP=%f,%f V=%f",
                        &debug, &raw, &degrees, &mean, &volts),
            5)
      << last;
  EXPECT_EQ(raw, 9200u);
  EXPECT_NEAR(degrees, 42.0, 0.25);
}

// The laser takes the intensity of each frame's bank: every emission lies in a frame and has the
// intensity that the laser's memory gives that frame's bank.
TEST_F(IriskTofSequence, TheLasersIntensityFollowsTheBanks) {
  ASSERT_EQ(started_, kDone);
  ASSERT_EQ(SequenceStart(), kDone);
  Feed(300 * kMillisecond);
  const auto& frames = host_.board.tof_sensor->frames();
  const std::array<uint32_t, irisk::kTofBanks> intensity = BankIntensities();
  ASSERT_NE(intensity[2], intensity[0]) << "the module's banks should differ";
  const std::vector<Emission> lit = emissions().During(0, kNever, kLaser);
  ASSERT_GE(lit.size(), 30u);
  std::array<size_t, irisk::kTofBanks> seen{};
  for (size_t n = 4; n < lit.size(); ++n) {
    const Emission& each = lit[n];
    const auto frame = std::ranges::find_if(frames, [&](const auto& f) {
      return f.start <= each.start + kMicrosecond && each.start < f.start + f.period;
    });
    ASSERT_NE(frame, frames.end()) << "lit at " << ToSeconds(each.start) << " s with no frame";
    EXPECT_EQ(each.code, intensity[frame->bank]) << "frame " << frame->number;
    ++seen.at(frame->bank);
  }
  for (unsigned bank = 0; bank < irisk::kTofBanks; ++bank) {
    EXPECT_GT(seen[bank], 0u) << bank;
  }
}

}  // namespace
}  // namespace sim
