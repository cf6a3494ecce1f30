// The depth filter in the product image: made with the process back end at the controller's
// start, it takes the host's depth properties and answers its calibration query, which before any
// calibration file says that none is loaded, and refuses a calibration set that would have nothing
// to replace.

#include <cstring>
#include <vector>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint16_t kFailed = irisk::kCIspCmdStatusFailed;
// The query's answer reaches the depth configuration's end; a set carries the whole record.
constexpr uint32_t kQueryRoom = 13556;
constexpr uint32_t kRecordBytes = 13128;
// The calibration is the filter's, whichever stream asks: this board streams channel 0.
constexpr uint32_t kDepthChannel = 0;

class IriskDepth : public IriskImage {
 protected:
  IriskDepth() { host_.Boot(); }

  uint16_t StartStop(uint16_t id) { return StreamsStartStop(id, 1u << kDepthChannel); }
  uint16_t PropertyWrite(uint32_t property, uint32_t value) {
    return ChannelPropertyWrite(kDepthChannel, property, value);
  }

  IriskCommands& commands_ = host_.commands;
};

TEST_F(IriskDepth, TheCalibrationCommandsReachTheDepthFilterOfTheBackEnd) {
  EXPECT_NE(PropertyWrite(0x4014, 8), kDone);  // no back end, no depth filter
  ASSERT_EQ(StartStop(irisk::CISP_CMD_START), kDone);
  EXPECT_EQ(PropertyWrite(0x4014, 8), kDone);
  const IriskCommands::Answer query =
      commands_.SendChannel(irisk::CISP_CMD_CH_PDE_CALDATA_GET, kDepthChannel, {}, kQueryRoom);
  EXPECT_EQ(query.status, kDone);
  ASSERT_GT(query.bytes.size(), 12u);
  EXPECT_EQ(query.bytes[12], 0u);  // no calibration loaded
  // Without the room for the whole answer, the query touches nothing.
  EXPECT_EQ(
      commands_.SendChannel(irisk::CISP_CMD_CH_PDE_CALDATA_GET, kDepthChannel, {}, kQueryRoom - 1)
          .status,
      kFailed);
  const std::vector<uint8_t> record(kRecordBytes, 0x5A);
  EXPECT_EQ(commands_.SendChannel(irisk::CISP_CMD_CH_PDE_CALDATA_SET, kDepthChannel, record).status,
            kFailed);
  EXPECT_TRUE(HasLogged("calibration set without a loaded calibration"));
  EXPECT_EQ(commands_
                .SendChannel(irisk::CISP_CMD_CH_PDE_CALDATA_SET, kDepthChannel,
                             std::span(record).first(kRecordBytes - 1))
                .status,
            kFailed);
  ASSERT_EQ(StartStop(irisk::CISP_CMD_STOP), kDone);
  // The back end and its depth filter are gone with the stop.
  EXPECT_EQ(commands_.SendChannel(irisk::CISP_CMD_CH_PDE_CALDATA_GET, kDepthChannel, {}, kQueryRoom)
                .status,
            kFailed);
  EXPECT_EQ(commands_.StrayAnswers(), 0u);
}

TEST_F(IriskDepth, TheOutputConfigurationAndTheOutOfBoundSwitchReachTheDepthFilterWhileItLives) {
  // kind 1, width 320, 4 lines of 640 bytes, no flags
  std::vector<uint8_t> output(12);
  const uint16_t fields[] = {1, 320, 4, 640};
  std::memcpy(output.data(), fields, sizeof fields);
  const std::vector<uint8_t> enable = {1};
  const auto send = [&] {
    return std::pair(
        commands_.SendChannel(irisk::CISP_CMD_CH_PDE_OUTPUT_CONFIG, kDepthChannel, output).status,
        commands_.SendChannel(irisk::CISP_CMD_CH_OUT_OF_BOUND_DEPTH_ENABLE, kDepthChannel, enable)
            .status);
  };
  ASSERT_EQ(StartStop(irisk::CISP_CMD_START), kDone);
  EXPECT_EQ(send(), std::pair(kDone, kDone));
  ASSERT_EQ(StartStop(irisk::CISP_CMD_STOP), kDone);
  // The depth filter is gone with the back end.
  EXPECT_EQ(send(), std::pair(kFailed, kFailed));
  EXPECT_EQ(commands_.StrayAnswers(), 0u);
}

TEST_F(IriskDepth, AHostRegisterWriteReachesTheDepthEngine) {
  ASSERT_EQ(StartStop(irisk::CISP_CMD_START), kDone);
  const DepthEngine& engine = host_.board.isp.depth;
  ASSERT_TRUE(engine.powered());
  EXPECT_EQ(PropertyWrite(0x400A, 0x90B0), kDone);
  EXPECT_EQ(PropertyWrite(0x400B, 0x01230456), kDone);
  EXPECT_EQ(engine.Peek(0x90B0), 0x01230456u);
  // Without a pending offset, or with one outside the window, nothing is written.
  EXPECT_EQ(PropertyWrite(0x400B, 7), kDone);
  EXPECT_EQ(PropertyWrite(0x400A, 0x23400), kDone);
  EXPECT_EQ(PropertyWrite(0x400B, 7), kDone);
  EXPECT_EQ(engine.Peek(0x90B0), 0x01230456u);
  EXPECT_TRUE(HasLogged("register write at offset 0x23400 refused"));
  ASSERT_EQ(StartStop(irisk::CISP_CMD_STOP), kDone);
}

/// A spot database of one block of one list (108 dots of 20 chips at the origin) naming the first
/// word of each of the image's code books: 0x01F for probing type 0, 0x3E0 for type 1.
std::vector<uint8_t> SpotDatabase(uint32_t version) {
  std::vector<uint8_t> db(9 + 5 + 2 + 6 * 2160);
  const uint32_t codes = 0x01F | 0x3E0 << 10;
  const uint16_t entries = 2160;
  std::memcpy(db.data(), &version, 4);
  std::memcpy(db.data() + 4, &codes, 4);
  db[8] = 1;      // blocks
  db[9 + 4] = 1;  // lists of pattern type 0
  std::memcpy(db.data() + 14, &entries, 2);
  return db;
}

TEST_F(IriskDepth, TheSpotDatabaseReachesTheProbingPatternDetector) {
  ASSERT_EQ(StartStop(irisk::CISP_CMD_START), kDone);
  const auto load = [this](const std::vector<uint8_t>& db) {
    const uint32_t address = chip_.host_allocator().Allocate(db.size());
    chip_.host_memory().CopyIn(address, db);
    const uint32_t file[3] = {19, address, static_cast<uint32_t>(db.size())};
    std::vector<uint8_t> payload(sizeof file);
    std::memcpy(payload.data(), file, sizeof file);
    return commands_.SendChannel(irisk::CISP_CMD_CH_DATA_FILE_LOAD, kDepthChannel, payload).status;
  };
  EXPECT_EQ(load(SpotDatabase(1)), kDone);
  EXPECT_TRUE(HasLogged("[PDE] PPD v1.51: Spot DB v1 loaded!"));
  EXPECT_EQ(load(SpotDatabase(3)), kDone);  // refused, which the log says
  EXPECT_TRUE(HasLogged("Spot DB loading failed! (3)"));
  ASSERT_EQ(StartStop(irisk::CISP_CMD_STOP), kDone);
  EXPECT_EQ(commands_.StrayAnswers(), 0u);
}

}  // namespace
}  // namespace sim
