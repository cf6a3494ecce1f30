// What the whole-image tests of the lens actuators share: a camera's preview streamed with the
// host's focus positions going straight to the actuator, its stop, which answers once the lens
// controller has landed the lens, and the host's lens commands, those out of range among them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "irisk/abi/channel_commands.h"
#include "irisk/abi/command_ids.h"
#include "irisk/abi/lens_channel_commands.h"
#include "sim/host/irisk/irisk_streams.h"
#include "tests/irisk/fixtures.h"

namespace sim {

class IriskLensImage : public IriskImage {
 protected:
  static constexpr Time kFrameTime = 100 * kMillisecond;  // longer than any of the modes' frames
  static constexpr uint32_t kDirectFocus = 0x710;  // focus positions go straight to the actuator
  static constexpr uint32_t kManualMode = 0;

  uint16_t OnChannel(uint16_t id, uint32_t word = 0, Time timeout = Chip::kDefaultTimeout) {
    return ChannelCommand(id, channel_, word, timeout);
  }
  /// A channel command with the payload of `command` after its header.
  template <typename Command>
  uint16_t Send(uint16_t id, const Command& command) {
    std::vector<uint8_t> payload(sizeof command - sizeof command.header);
    std::memcpy(payload.data(), reinterpret_cast<const uint8_t*>(&command) + sizeof command.header,
                payload.size());
    return host_.commands.SendChannel(id, channel_, payload, 64).status;
  }

  /// Streams the camera's preview in `configuration`, its buffers lent again as they come back,
  /// positions going straight to the actuator.
  void StreamStart(uint32_t configuration) {
    constexpr uint32_t kBuffersPerPool = 3;
    constexpr uint32_t kWidth = 640, kHeight = 480;
    streams_.emplace(host_.channels);
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, configuration),
              irisk::kCIspCmdStatusDone);
    uint16_t status = 0;
    const uint32_t meta_bytes = MetadataPoolBytes(*streams_, channel_, &status);
    ASSERT_EQ(status, irisk::kCIspCmdStatusDone);
    ASSERT_TRUE(
        PreviewStreamPrepare(*streams_, channel_, meta_bytes, kWidth, kHeight, kBuffersPerPool));
    ASSERT_EQ(ChannelPropertyWrite(channel_, kDirectFocus, 1), irisk::kCIspCmdStatusDone);
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_START), irisk::kCIspCmdStatusDone);
  }
  void Frames(int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(streams_->AwaitFrames(1, 3 * kFrameTime)) << "frame " << i;
      FrameTakeAndRelend(*streams_);
    }
  }
  /// The stop answers only once the lens controller has landed the lens.
  void StreamStop() {
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 4 * kFrameTime), irisk::kCIspCmdStatusDone);
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_BUFFER_RETURN), irisk::kCIspCmdStatusDone);
    channels_.RunUntilQuiet();
    chip_.RunFor(50 * kMillisecond);  // the landing's last transfer and the lens coming to rest
  }
  uint16_t FocusPositionSet(uint16_t position) {
    irisk::sCIspCmdChFocusPosition command{};
    command.position = static_cast<uint8_t>(position);  // as a host writing it into 16 bits does
    command.reserved[0] = static_cast<uint8_t>(position >> 8);
    command.value = position;
    return Send(irisk::CISP_CMD_CH_FOCUS_POSITION_SET, command);
  }
  /// Limits with their ends crossed, by either form, which are refused; then limits in order, a
  /// position past every window and raw stabiliser drives of +-2000, which a camera with a
  /// stabiliser takes.
  void OutOfRangeSend(bool stabilised) {
    irisk::sCIspCmdChHalfPair limits{};
    limits.first = 900;
    limits.second = 100;
    EXPECT_EQ(Send(irisk::CISP_CMD_CH_FOCUS_LIMITS_SET, limits), irisk::kCIspCmdStatusFailed);
    irisk::sCIspCmdChNativeFocusLimits native{};
    native.low = 2000;
    native.high = 10;
    EXPECT_EQ(Send(irisk::CISP_CMD_CH_FOCUS_NATIVE_LIMITS_SET, native),
              irisk::kCIspCmdStatusFailed);
    limits.first = 100;
    limits.second = 900;
    EXPECT_EQ(Send(irisk::CISP_CMD_CH_FOCUS_LIMITS_SET, limits), irisk::kCIspCmdStatusDone)
        << "limits in order";
    FocusPositionSet(1000);
    for (const int16_t x : {2000, -2000}) {
      irisk::sCIspCmdChOisActuator drive{};
      drive.x = x;
      drive.y = static_cast<int16_t>(-x);
      const uint16_t status = Send(irisk::CISP_CMD_CH_OIS_ACTUATOR_SET, drive);
      if (stabilised) {
        EXPECT_EQ(status, irisk::kCIspCmdStatusDone);
      }
    }
  }
  /// In the manual mode the host places the lens: it stands where it was asked, and the image's
  /// reading of the chip's Hall pair is where it stands, within a micrometre.
  void PlaceAndRead(LensPlant& plant) {
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_OIS_RUN_MODE_SET, kManualMode),
              irisk::kCIspCmdStatusDone);
    for (const auto& [x_um, y_um] : {std::pair{40, -30}, std::pair{-70, 55}, std::pair{0, 0}}) {
      std::vector<uint8_t> payload(8);
      const int32_t target[2] = {x_um * 256, y_um * 256};
      std::memcpy(payload.data(), target, sizeof target);
      ASSERT_EQ(host_.commands
                    .SendChannel(irisk::CISP_CMD_CH_OIS_POSITION_SET, channel_, payload,
                                 sizeof(irisk::sCIspCmdChHeader))
                    .status,
                irisk::kCIspCmdStatusDone);
      chip_.RunFor(300 * kMillisecond);  // the axes' ringing (Q 6 at 60 Hz) dies away
      const IriskCommands::Answer answer =
          host_.commands.SendChannel(irisk::CISP_CMD_CH_OIS_POSITION_GET, channel_, {},
                                     sizeof(irisk::sCIspCmdChOisPositionGet));
      ASSERT_EQ(answer.status, irisk::kCIspCmdStatusDone);
      const auto& reported = answer.As<irisk::sCIspCmdChOisPositionGet>();
      const LensPlant::Sample now = plant.Now();
      // The drive is open loop: the plant's other coil pushes each axis by 2 % of its own travel.
      EXPECT_NEAR(now.x, x_um, 0.03 * std::abs(y_um) + 0.5) << x_um;
      EXPECT_NEAR(now.y, y_um, 0.03 * std::abs(x_um) + 0.5) << y_um;
      EXPECT_NEAR(reported.x / 256.0, now.x, 1.0) << x_um;
      EXPECT_NEAR(reported.y / 256.0, now.y, 1.0) << y_um;
    }
  }

  uint32_t channel_ = 0;
  std::optional<IriskStreams> streams_;
};

}  // namespace sim
