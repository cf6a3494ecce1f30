// A channel's life in the product image as the host drives it: the controller's start, the
// configuration selection, the channel's start and stop, and the controller's stop, each
// answered once, round after round.

#include <optional>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint16_t kNotAccepted = irisk::kCIspCmdStatusNotAccepted;

class IriskChannelLifecycle : public IriskImage {
 protected:
  IriskChannelLifecycle() { host_.Boot(); }

  uint16_t StartStop(uint16_t id, uint32_t streams) {
    irisk::sCIspCmdStart command{};
    command.word = streams << 4 | 1;
    return host_.commands.Send(id, command).header.status;
  }
  uint16_t OnChannel(uint16_t id, uint32_t channel, uint32_t word = 0) {
    std::vector<uint8_t> payload(4);
    std::memcpy(payload.data(), &word, sizeof word);
    return host_.commands.SendChannel(id, channel, payload, 64).status;
  }

  IriskCommands& commands_ = host_.commands;
};

// Each command waits for its own answer; none comes twice and none is left over. Until the
// capture core finds a sensor on a camera, the stream is not set up at the start: its
// configuration selection fails and its start is not taken.
TEST_F(IriskChannelLifecycle, EachStepOfAChannelsLifeIsAnsweredOnce) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(StartStop(irisk::CISP_CMD_START, 1u << 0), kDone);
    const uint16_t select = OnChannel(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 0, 0);
    const uint16_t start = OnChannel(irisk::CISP_CMD_CH_START, 0);
    const uint16_t stop = OnChannel(irisk::CISP_CMD_CH_STOP, 0);
    if (HasLogged("ch[0] sensor not available")) {
      EXPECT_NE(select, kDone);
      EXPECT_EQ(start, kNotAccepted);
    } else {
      EXPECT_EQ(select, kDone);
      EXPECT_EQ(start, kDone);
      EXPECT_EQ(stop, kDone);
    }
    EXPECT_EQ(StartStop(irisk::CISP_CMD_STOP, 1u << 0), kDone);
    EXPECT_EQ(commands_.StrayAnswers(), 0u);
  }
  EXPECT_TRUE(HasLogged("[ISP] CTRL READY"));
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// Channel 1 streams the placeholder sensor, whose frames carry no statistics.
class IriskPlaceholderStream : public IriskImage {
 protected:
  static constexpr uint32_t kPlaceholderSensor = 0xBEEF;

  IriskPlaceholderStream() { host_.Boot(); }
  uint16_t OnChannel(uint16_t id, uint32_t channel, uint32_t word = 0) {
    return ChannelCommand(id, channel, word, 5 * kSecond);
  }
  uint16_t StopEverything() {
    const uint32_t all = 0;
    return host_.commands
        .Send(irisk::CISP_CMD_STOP, {reinterpret_cast<const uint8_t*>(&all), sizeof all}, 0,
              5 * kSecond)
        .status;
  }
  /// Sets every stream up, gives channel 1 the placeholder and starts it streaming.
  void StreamPlaceholder() {
    IriskStreams& streams = streams_.emplace(host_.channels);
    ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 0x3F), kDone);
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_SENSOR_INSTALL, 1, kPlaceholderSensor), kDone);
    ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << 1), kDone);  // sets it up
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 1, 0), kDone);
    uint16_t status = 0;
    const uint32_t meta = MetadataPoolBytes(streams, 1, &status);
    ASSERT_EQ(status, kDone);
    ASSERT_TRUE(PreviewStreamPrepare(streams, 1, meta, 640, 480, 2));
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_START, 1), kDone);
    chip_.RunFor(600 * kMillisecond);
  }

  std::optional<IriskStreams> streams_;  // once the image has booted
};

// Raw reprocessing switched on for an idle channel, then for one that streams the placeholder: the
// second is refused, and after the stops that channel's capture takes a sensor again. Before, the
// switch turned the running capture into a raw input, whose stop left it streaming, so that the
// placeholder could no longer be installed after a stop of everything.
TEST_F(IriskPlaceholderStream, AStreamingChannelIsNotSwitchedToRawAndStopsWhole) {
  ASSERT_NO_FATAL_FAILURE(StreamPlaceholder());
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_RAW_FRAME_PROCESS_START, 0), kDone);
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_RAW_FRAME_PROCESS_START, 1), irisk::kCIspCmdStatusFailed);
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0), kDone);
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 1), kDone);
  EXPECT_EQ(StopEverything(), kDone);
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_SENSOR_INSTALL, 1, kPlaceholderSensor), kDone);
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
}

// The statistics filter programs a gamma table with the next frame, and only then answers; no
// frame of the placeholder reaches it, so the table is refused after two seconds, and the
// controller, which waited for it, takes the channel's stop and a stop of everything. Before, the
// controller waited for ever and answered nothing more.
TEST_F(IriskPlaceholderStream, AGammaTableThatNoFrameProgramsIsRefusedAndTheControllerGoesOn) {
  ASSERT_NO_FATAL_FAILURE(StreamPlaceholder());
  std::vector<uint8_t> gamma(257 * sizeof(uint16_t));
  for (uint32_t k = 0; k < 257; ++k) {
    const auto value = static_cast<uint16_t>(k * 16);
    std::memcpy(gamma.data() + 2 * k, &value, sizeof value);
  }
  const Time sent = chip_.Now();
  const IriskCommands::Answer answer =
      host_.commands.SendChannel(irisk::CISP_CMD_ORVAK_CH_CSC_GAMMA_SET, 1, gamma, 0, 3 * kSecond);
  EXPECT_EQ(answer.status, irisk::kCIspCmdStatusFailed);
  EXPECT_GE(chip_.Now() - sent, 2 * kSecond);
  EXPECT_TRUE(HasLogged("no frame ran the 1 deferred commands in 2000 ms"));
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 1), kDone);
  EXPECT_EQ(StopEverything(), kDone);
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
}

}  // namespace
}  // namespace sim
