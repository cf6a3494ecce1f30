// The AF movement driver in the real image: the tele camera streams with the placeholder sensor,
// the host asks for a focus position straight to the actuator (property 0x710), the lens
// controller's AF driver sends the move to the board's focus chip, and the frames' focus section
// reports the new position and the host's tag once the move has settled.
//
// The placeholder sensor names no actuator, so the first probe that takes any answer at 0x0C
// wins: on this board that is the ROHM64241 driver, not the DW9718 that the tele camera carries.
// The test says which driver attached from the words the chip received, and judges that driver.

#include <gmock/gmock.h>

#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "irisk/abi/channel_commands.h"
#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_metadata_frame.h"
#include "sim/host/irisk/irisk_streams.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kPlaceholderSensor = 0xBEEF;
constexpr Time kFrameTime = 500 * kMillisecond;  // the placeholder's two frames a second
constexpr uint32_t kBoard = 172;
constexpr uint32_t kChannel = 1;  // the tele camera, whose DW9718 sits on bus 6
constexpr uint32_t kBuffersPerPool = 3;
constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr uint32_t kDirectFocus = 0x710;  // focus positions go straight to the actuator
constexpr uint32_t kTag = 0x5A5A0001;

/// What one frame's focus section said.
struct sFocusSeen {
  uint16_t lensPosition;
  uint16_t lensMoving;
  uint32_t tag;
};

class IriskFocusMove : public IriskImage {
 protected:
  IriskFocusMove() {
    host_.Boot({.platform_id = kBoard});
    streams_.emplace(host_.channels);
  }
  uint16_t OnChannel(uint16_t id, uint32_t word = 0, Time timeout = Chip::kDefaultTimeout) {
    return ChannelCommand(id, kChannel, word, timeout);
  }
  void SetUp() override {
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_SENSOR_INSTALL, kPlaceholderSensor), kDone);
    ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << kChannel), kDone);
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 0), kDone);
    uint16_t status = 0;
    for (const auto& pool : streams_->Pools(kChannel, &status)) {
      if (pool.poolId == IriskStreams::PoolId(kChannel, IriskStreams::kMetaDataKind)) {
        meta_bytes_ = pool.size;
      }
    }
    ASSERT_EQ(status, kDone);
    ASSERT_TRUE(
        PreviewStreamPrepare(*streams_, kChannel, meta_bytes_, kWidth, kHeight, kBuffersPerPool));
    ASSERT_EQ(ChannelPropertyWrite(kChannel, kDirectFocus, 1), kDone);
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_START), kDone);
  }

  /// The next frame's focus section, its buffers lent again after it was read.
  std::optional<sFocusSeen> NextFrame() {
    if (!streams_->AwaitFrames(1, 3 * kFrameTime)) {
      ADD_FAILURE() << "no frame";
      return std::nullopt;
    }
    IriskStreams::Frame frame = std::move(streams_->frames().front());
    streams_->frames().pop_front();
    std::optional<sFocusSeen> seen;
    for (const IriskStreams::Returned& buffer : frame.buffers) {
      if (IriskStreams::KindOf(buffer.pool) == IriskStreams::kMetaDataKind && frame.meta &&
          frame.meta->sectionOffset[irisk::kHostMetaFocus] != 0) {
        const auto section = chip_.host_memory().Load<irisk::sCIspMetaDataSharedAF>(
            buffer.planes[0] + frame.meta->sectionOffset[irisk::kHostMetaFocus]);
        seen = sFocusSeen{section.lensPosition, section.lensMoving, section.focusValue};
      }
    }
    for (const IriskStreams::Returned& buffer : frame.buffers) {
      streams_->Relend(buffer);
    }
    return seen;
  }
  uint16_t FocusPositionSet(uint8_t position, uint32_t tag) {
    irisk::sCIspCmdChFocusPosition command{};
    command.position = position;
    command.value = tag;
    std::vector<uint8_t> payload(sizeof command - sizeof command.header);
    std::memcpy(payload.data(), reinterpret_cast<const uint8_t*>(&command) + sizeof command.header,
                payload.size());
    return host_.commands.SendChannel(irisk::CISP_CMD_CH_FOCUS_POSITION_SET, kChannel, payload)
        .status;
  }

  /// A number that the tele camera's focus driver shows in its "DEBUG" information.
  int FocusInfoValue(const char* label) {
    const std::string info = host_.debug.Info("BackTeleAF");
    std::smatch match;
    if (!std::regex_search(info, match, std::regex(std::string(label) + " = (-?[0-9]+)"))) {
      ADD_FAILURE() << label << " missing from\n" << info;
      return -1;
    }
    return std::stoi(match[1]);
  }

  std::optional<IriskStreams> streams_;
  uint32_t meta_bytes_ = 0;
};

TEST_F(IriskFocusMove, TheHostsFocusPositionReachesTheTeleChipAndItsFramesReportTheTag) {
  const IriskBoard::Lens* tele = nullptr;
  for (const IriskBoard::Lens& lens : host_.board.lenses) {
    if (lens.focus != nullptr && lens.focus->kind().name == "DW9718") {
      tele = &lens;
    }
  }
  ASSERT_NE(tele, nullptr);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(NextFrame().has_value());
  }
  // The chip's one-byte register file stores each two-byte word as register = high byte. The
  // words so far are the ROHM64241's wake sequence: that driver attached.
  const auto word = [](const RegisterFileChip::Write& write) {
    return (write.reg << 8) | write.value;
  };
  const std::vector<RegisterFileChip::Write> woken = tele->focus->registers.writes();
  std::vector<uint32_t> words;
  for (const RegisterFileChip::Write& write : woken) {
    words.push_back(word(write));
  }
  ASSERT_THAT(words, testing::ElementsAre(0xCC3B, 0xD401, 0xDC02, 0xE421));
  const uint32_t driveBefore = tele->focus->drive().code;
  const size_t writesBefore = woken.size();
  ASSERT_EQ(FocusPositionSet(200, kTag), kDone);

  std::vector<sFocusSeen> seen;
  for (int i = 0; i < 6; ++i) {
    const std::optional<sFocusSeen> frame = NextFrame();
    ASSERT_TRUE(frame.has_value());
    seen.push_back(*frame);
  }
  // The frames report the new position with the host's tag, at rest.
  EXPECT_EQ(seen.back().lensPosition, 200);
  EXPECT_EQ(seen.back().tag, kTag);
  EXPECT_EQ(seen.back().lensMoving, 0);
  // A move of more than two codes is one step: one word reached the tele camera's chip, the
  // 64241's slewed move (0xC400) with the code that position 200 gives in the driver's range.
  const std::vector<RegisterFileChip::Write>& writes = tele->focus->registers.writes();
  ASSERT_EQ(writes.size(), writesBefore + 1);
  const int low = FocusInfoValue("Min position");
  const int high = FocusInfoValue("Max");
  const int code = low + ((high - low + 1) * 200 >> 8);
  EXPECT_EQ(FocusInfoValue("Current DAC"), code);
  EXPECT_EQ(word(writes.back()), 0xC400u | static_cast<uint32_t>(code));
  // The DW9718 takes its code only in its registers 2 and 3, so the 64241's words leave its drive
  // and the tele lens where they were: the frames' position is the driver's own.
  EXPECT_EQ(tele->focus->drive().code, driveBefore);
  // No frame reports the tag before it reports the position.
  for (const sFocusSeen& frame : seen) {
    if (frame.tag == kTag) {
      EXPECT_EQ(frame.lensPosition, 200);
    }
  }

  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 4 * kFrameTime), kDone);
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_BUFFER_RETURN), kDone);
  channels_.RunUntilQuiet();
  EXPECT_EQ(StreamsStartStop(irisk::CISP_CMD_STOP, 1u << kChannel), kDone);
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
}

// A focus test script comes as a host data file: type 16 loads it in place of what the channel's
// lens driver held, 512-544 append to it, and the driver's property 0x730 starts it.
TEST_F(IriskFocusMove, AFocusTestScriptFileLoadsIntoTheChannelsLensDriver) {
  const auto load = [&](uint32_t type, const std::string& text) {
    const uint32_t address = chip_.host_allocator().Allocate(static_cast<uint32_t>(text.size()));
    std::memcpy(chip_.host_memory().Bytes(address, text.size()).data(), text.data(), text.size());
    const uint32_t words[] = {type, address, static_cast<uint32_t>(text.size())};
    std::vector<uint8_t> payload(sizeof words);
    std::memcpy(payload.data(), words, sizeof words);
    return host_.commands.SendChannel(irisk::CISP_CMD_CH_DATA_FILE_LOAD, kChannel, payload).status;
  };
  EXPECT_EQ(load(16, "1 0 0 100\n# a comment\n1 -1000 -1000 200\n"), kDone);
  EXPECT_TRUE(HasLogged("CHA-CmdAFTestScriptSet: 2 commands loaded (total commands 2)."));
  EXPECT_EQ(load(512, "3 -1000 -1000 5 0 0 7 0"), kDone);
  EXPECT_TRUE(HasLogged("CHA-CmdAFTestScriptSet: 1 commands loaded (total commands 3)."));

  EXPECT_EQ(ChannelPropertyWrite(kChannel, 0x730, 1), kDone);
  // The script runs, so it is not replaced.
  EXPECT_NE(load(16, "1 0 0 50 "), kDone);
  EXPECT_TRUE(HasLogged("Script of ch 1 is running, cannot load new script."));
}

}  // namespace
}  // namespace sim
