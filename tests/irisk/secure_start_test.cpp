// The secure start-up of the sensors that have one, in the product image, judged by the sensors'
// models: board 6's IMX514, board 16's IMX614 and board 172's infrared VD56G0, each made a
// provisioned part whose factory identity only the model is given. An IMX part runs only once the
// host has sent its public key and uploaded a boot image for that part: the firmware carries both
// to the sensor (the host key's 64 bytes into the key window before the image's boot triggers),
// polls the part's state word until it reads booted, and the frames then come a frame length times
// a line length apart; the host reads the part's public key back. A key that the part was not
// paired with, or no upload at all, leaves the part dark, with the driver's complaint in the log
// and no frame.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>
#include <set>
#include <vector>

#include "irisk/abi/channel_commands.h"
#include "irisk/abi/command_ids.h"
#include "irisk/abi/sensor_imx414.h"
#include "irisk/abi/sensor_imx614.h"
#include "irisk/abi/sensor_vd56g0.h"
#include "sim/devices/sensor/imx414.h"
#include "sim/devices/sensor/vd56g0.h"
#include "sim/host/irisk/irisk_streams.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

namespace reg = irisk::imx414;

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kBoard = 6;
constexpr uint32_t kBuffersPerPool = 3;
constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr uint32_t kSecureBootFile = 5;  // the data-file type of a sensor's boot image
// Mode 0: 3608 lines of 4712 clocks at 1.02 GHz.
constexpr uint32_t kModeFrameLength = 3608;
constexpr Time kFramePeriod = Time{kModeFrameLength} * 4712 * kSecond / Imx514::kPixelClockHz;

SecureSensorIdentity FactoryIdentity() {
  SecureSensorIdentity identity;
  std::iota(identity.unique_id.begin(), identity.unique_id.end(), 0x41);
  std::iota(identity.host_key.begin(), identity.host_key.end(), 0x90);
  std::iota(identity.sensor_key.begin(), identity.sensor_key.end(), 0x07);
  return identity;
}

class IriskSecureStart : public IriskImage {
 protected:
  /// Boots board 6 with its IMX514 given `identity` at its factory, or none.
  void Boot(const std::optional<SecureSensorIdentity>& identity) {
    host_.board.on_sensor_fitted = [identity](std::string_view name, RegisterSensor& sensor) {
      if (name == "imx514" && identity) {
        static_cast<Imx414Family&>(sensor).Provision(*identity);
      }
    };
    host_.Boot({.platform_id = kBoard});
    streams_.emplace(host_.channels);
    sensor_ = static_cast<Imx414Family*>(host_.board.Sensor("imx514"));
    ASSERT_NE(sensor_, nullptr);
  }

  uint16_t OnChannel(uint16_t id, uint32_t word = 0) {
    return ChannelCommand(id, channel_, word, 10 * kSecond);
  }
  /// CISP_CMD_CH_SENSOR_PUBLIC_KEY: request 1 sets the host's key, request 0 reads the sensor's
  /// into the message itself.
  irisk::sCIspCmdChSensorPublicKey PublicKey(uint32_t request, std::span<const uint8_t> key,
                                             uint16_t* status) {
    irisk::sCIspCmdChSensorPublicKey command{};
    command.header.header.id = irisk::CISP_CMD_CH_SENSOR_PUBLIC_KEY;
    command.header.channel = channel_;
    command.request = request;
    command.length = request == 1 ? static_cast<uint32_t>(key.size()) : sizeof command.data;
    std::ranges::copy(key, command.data);
    const uint32_t address = host_.commands.Post(
        {reinterpret_cast<const uint8_t*>(&command), sizeof command}, sizeof command);
    const IriskCommands::Answer answer = host_.commands.Await(address);
    *status = answer.status;
    const auto reply = answer.As<irisk::sCIspCmdChSensorPublicKey>();
    return reply;
  }
  /// The boot image as a host data file in host memory.
  uint16_t Upload(const std::vector<uint8_t>& image) {
    const uint32_t address = chip_.host_allocator().Allocate(static_cast<uint32_t>(image.size()));
    std::memcpy(chip_.host_memory().Bytes(address, image.size()).data(), image.data(),
                image.size());
    const uint32_t words[] = {kSecureBootFile, address, static_cast<uint32_t>(image.size())};
    std::vector<uint8_t> payload(sizeof words);
    std::memcpy(payload.data(), words, sizeof words);
    return host_.commands.SendChannel(irisk::CISP_CMD_CH_DATA_FILE_LOAD, channel_, payload).status;
  }
  /// The channel's set-up in `config` and its start, then the frames that come within a few
  /// periods each.
  std::vector<IriskStreams::Frame> StartAndStream(size_t count, uint32_t config = 0) {
    std::vector<IriskStreams::Frame> frames;
    EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, config), kDone);
    uint16_t status = 0;
    uint32_t meta_bytes = 0;
    for (const auto& pool : streams_->Pools(channel_, &status)) {
      if (pool.poolId == IriskStreams::PoolId(channel_, IriskStreams::kMetaDataKind)) {
        meta_bytes = pool.size;
      }
    }
    EXPECT_EQ(status, kDone);
    EXPECT_TRUE(
        PreviewStreamPrepare(*streams_, channel_, meta_bytes, kWidth, kHeight, kBuffersPerPool));
    EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_START), kDone);
    while (frames.size() < count && streams_->AwaitFrames(1, 10 * kFramePeriod + kSecond)) {
      frames.push_back(FrameTakeAndRelend(*streams_));
    }
    return frames;
  }
  /// The bytes that the sensor took at these registers, in order.
  std::vector<uint8_t> Taken(uint16_t first, uint32_t count) const {
    std::vector<uint8_t> bytes;
    for (const RegisterFileChip::Write& write : sensor_->writes()) {
      if (!write.refused && write.reg >= first && write.reg < first + count) {
        bytes.push_back(static_cast<uint8_t>(write.value));
      }
    }
    return bytes;
  }

  std::optional<IriskStreams> streams_;
  Imx414Family* sensor_ = nullptr;
  uint32_t channel_ = 0;
};

TEST_F(IriskSecureStart, AProvisionedPartBootsFromTheHostsImageAndKeyThenStreamsAtItsRate) {
  const SecureSensorIdentity identity = FactoryIdentity();
  Boot(identity);
  ASSERT_TRUE(HasLogged("IMX514: fref 0000 TN fuse 08 Provisioned"));
  // The capture takes the key and the image once the channel's graph is built: the key first,
  // since the upload frames it.
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << channel_), kDone);
  uint16_t status = 0;
  PublicKey(1, identity.host_key, &status);
  EXPECT_EQ(status, kDone);
  EXPECT_EQ(Upload(Imx414Family::BootImage(identity.unique_id)), kDone);

  const std::vector<IriskStreams::Frame> frames = StartAndStream(5);
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(sensor_->boot_state(), uint32_t{reg::kBootedProvisioned});
  EXPECT_TRUE(HasLogged("IMX514 bootseq syscfg 0802000000000213")) << "booted, bit 49 with it";
  EXPECT_FALSE(HasLogged("IMX514 timeout!"));
  // The host key reached the key window whole, and the triggers came after it.
  const std::vector<uint8_t> key = Taken(reg::kHostKey, 64);
  ASSERT_GE(key.size(), 64u);
  EXPECT_TRUE(std::equal(identity.host_key.begin(), identity.host_key.end(), key.begin()));
  // Each frame the host got came a frame length that the sensor was written times the mode's line
  // of 4712 clocks after the one before it: the 6 MHz time code keeps a start to a sixth of a
  // microsecond, the simulator a line to some 2 ns.
  std::set<uint32_t> frame_lengths = {kModeFrameLength};
  uint32_t written = 0;
  for (const RegisterFileChip::Write& write : sensor_->writes()) {
    if (!write.refused && write.reg >= reg::kFrameLength && write.reg < reg::kFrameLength + 3u) {
      written = (written << 8 | write.value) & 0xFFFFFF;
      if (write.reg == reg::kFrameLength + 2u) {
        frame_lengths.insert(written);
      }
    }
  }
  int steps = 0;
  for (size_t n = 1; n < frames.size(); ++n) {
    ASSERT_TRUE(frames[n].StartCode() && frames[n - 1].StartCode());
    if (frames[n].meta->frameCount != frames[n - 1].meta->frameCount + 1) {
      continue;
    }
    const double step_us =
        static_cast<double>(*frames[n].StartCode() - *frames[n - 1].StartCode()) / 6;
    EXPECT_TRUE(std::ranges::any_of(frame_lengths,
                                    [step_us](uint32_t lines) {
                                      const double period_us = lines * 4712 / 1020.0;
                                      return std::abs(step_us - period_us) < period_us * 1e-3 + 1;
                                    }))
        << "frame " << n << " came " << step_us << " us after the one before";
    ++steps;
  }
  EXPECT_GE(steps, 2);
  // The part's own key, as it showed it once its firmware ran.
  const irisk::sCIspCmdChSensorPublicKey reply = PublicKey(0, {}, &status);
  EXPECT_EQ(status, kDone);
  EXPECT_EQ(reply.length, 128u);
  EXPECT_TRUE(std::equal(identity.sensor_key.begin(), identity.sensor_key.end(), reply.data));
}

TEST_F(IriskSecureStart, APartGivenAnotherHostsKeyStaysDarkAndTheDriverSaysSo) {
  const SecureSensorIdentity identity = FactoryIdentity();
  Boot(identity);
  std::array<uint8_t, 64> other = identity.host_key;
  other[63] ^= 0x5A;
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << channel_), kDone);
  uint16_t status = 0;
  PublicKey(1, other, &status);
  EXPECT_EQ(status, kDone);
  EXPECT_EQ(Upload(Imx414Family::BootImage(identity.unique_id)), kDone);
  EXPECT_TRUE(StartAndStream(1).empty());
  EXPECT_EQ(sensor_->boot_state(), Imx414Family::kLoading | Imx414Family::kCertificateAccepted |
                                       Imx414Family::kHostKeyRefused);
  EXPECT_TRUE(HasLogged("IMX514 timeout!"));
  EXPECT_TRUE(HasLogged("status dump:"));
}

TEST_F(IriskSecureStart, APartWhoseHostUploadsNothingIsRefusedItsBootAndStaysDark) {
  Boot(FactoryIdentity());
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << channel_), kDone);
  EXPECT_TRUE(StartAndStream(1).empty());
  EXPECT_EQ(sensor_->boot_state(), 0u);
  EXPECT_TRUE(HasLogged("IMX514: no boot sequence available!"));
}

// Board 16's front IMX614 on channel 2, made a provisioned part: each section of its image ends in
// the boot triggers, and the host key lands in the registers where the certificate was, after it.
// The firmware brings it to booted at the channel's start. (The front flow gives none of this
// channel's frames back to the host: the test judges the start-up alone.)
TEST_F(IriskSecureStart, BoardSixteensProvisionedImx614BootsFromTheHostsImageAndKey) {
  const SecureSensorIdentity identity = FactoryIdentity();
  channel_ = 2;
  host_.board.on_sensor_fitted = [identity](std::string_view name, RegisterSensor& sensor) {
    if (name == "imx614") {
      static_cast<Imx414Family&>(sensor).Provision(identity);
    }
  };
  host_.Boot({.platform_id = 16});
  streams_.emplace(host_.channels);
  auto* part = static_cast<Imx414Family*>(host_.board.Sensor("imx614"));
  ASSERT_NE(part, nullptr);
  ASSERT_TRUE(HasLogged("IMX614: fref 0000 TN fuse 00 Provisioned"));
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << channel_), kDone);
  uint16_t status = 0;
  PublicKey(1, identity.host_key, &status);
  EXPECT_EQ(status, kDone);
  EXPECT_EQ(Upload(Imx414Family::BootImage(identity.unique_id, irisk::imx614::kCertificate, true)),
            kDone);
  StartAndStream(0);
  EXPECT_EQ(part->boot_state(), uint32_t{reg::kBootedProvisioned});
  EXPECT_TRUE(HasLogged("IMX614 bootseq syscfg 0002000000000213")) << "booted, bit 49 with it";
  EXPECT_FALSE(HasLogged("IMX614 timeout!"));
  EXPECT_TRUE(HasLogged("LPDP full link training done. 77"));
  const irisk::sCIspCmdChSensorPublicKey reply = PublicKey(0, {}, &status);
  EXPECT_EQ(reply.length, 128u);
  EXPECT_TRUE(std::equal(identity.sensor_key.begin(), identity.sensor_key.end(), reply.data));
}

// Board 172's infrared camera, a VD56G0 of the B0 revision on channel 3, made a provisioned part:
// it starts only from a boot image that the host uploaded for that part, and streams securely
// only once the host has sent the 56-byte key that the part trusts.
class IriskSecureInfraredStart : public IriskSecureStart {
 protected:
  static constexpr uint32_t kInfraredBoard = 172;
  static constexpr uint32_t kInfraredChannel = 3;
  static constexpr uint32_t kSecureMode = 2;

  static Vd56g0::Identity InfraredIdentity() {
    Vd56g0::Identity identity;
    std::iota(identity.unique_id.begin(), identity.unique_id.end(), 0x71);
    std::iota(identity.host_key.begin(), identity.host_key.end(), 0x33);
    std::iota(identity.sensor_key.begin(), identity.sensor_key.end(), 0xA0);
    identity.key_check = {0x03, 0x5A, 0x6B, 0x7C};
    return identity;
  }
  void BootInfrared(const Vd56g0::Identity& identity) {
    channel_ = kInfraredChannel;
    host_.board.on_sensor_fitted = [identity](std::string_view name, RegisterSensor& sensor) {
      if (name == "vd56g0") {
        static_cast<Vd56g0&>(sensor).Provision(identity);
      }
    };
    host_.Boot({.platform_id = kInfraredBoard});
    streams_.emplace(host_.channels);
    infrared_ = static_cast<Vd56g0*>(host_.board.Sensor("vd56g0"));
    ASSERT_NE(infrared_, nullptr);
    ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << channel_), kDone);
  }

  Vd56g0* infrared_ = nullptr;
};

// Mode 2, the secure one: the key exchange runs inside the boot, the part takes the host's key and
// then the epoch, and the stream starts securely.
TEST_F(IriskSecureInfraredStart, AProvisionedPartStartsFromTheHostsImageAndKeyThenStreamsSecurely) {
  const Vd56g0::Identity identity = InfraredIdentity();
  BootInfrared(identity);
  uint16_t status = 0;
  PublicKey(1, identity.host_key, &status);
  EXPECT_EQ(status, kDone);
  EXPECT_EQ(Upload(Vd56g0::BootImage(identity.unique_id)), kDone);
  EXPECT_EQ(StartAndStream(3, kSecureMode).size(), 3u);
  EXPECT_EQ(infrared_->state(), irisk::vd56g0::kStateStreaming);
  EXPECT_TRUE(HasLogged("VD56G0 chip status: b0500b09 provisioned"));
  EXPECT_FALSE(HasLogged("Wait for host public keys time out"));
  EXPECT_TRUE(HasLogged("VD56G0 S streaming"));
}

// The plain modes skip the key exchange: the part's certificate is enough to start it.
TEST_F(IriskSecureInfraredStart, APlainModeStartsAProvisionedPartFromItsImageAlone) {
  const Vd56g0::Identity identity = InfraredIdentity();
  BootInfrared(identity);
  EXPECT_EQ(Upload(Vd56g0::BootImage(identity.unique_id)), kDone);
  EXPECT_EQ(StartAndStream(3).size(), 3u);
  EXPECT_FALSE(HasLogged("VD56G0 S streaming"));
}

TEST_F(IriskSecureInfraredStart, APartGivenAnotherHostsKeyStaysInItsPrebootAndSendsNoFrame) {
  const Vd56g0::Identity identity = InfraredIdentity();
  BootInfrared(identity);
  std::array<uint8_t, irisk::vd56g0::kPublicKeyBytes> other = identity.host_key;
  other[0] ^= 0x01;
  uint16_t status = 0;
  PublicKey(1, other, &status);
  EXPECT_EQ(Upload(Vd56g0::BootImage(identity.unique_id)), kDone);
  EXPECT_TRUE(StartAndStream(1, kSecureMode).empty());
  EXPECT_EQ(infrared_->state(), irisk::vd56g0::kStatePrebootDone);
  EXPECT_TRUE(HasLogged("Wait for host public keys time out"));
}

}  // namespace
}  // namespace sim
