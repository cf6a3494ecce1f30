// The AF movement driver in the real image: on board 174 the wide camera's IMX343 streams, its
// module names the AD5816 in its memory and discovery takes that chip, the host asks for a focus
// position straight to the actuator (property 0x710), the lens controller's AF driver sends the
// move to the chip, and the frames' focus section reports the new position and the host's tag once
// the move has settled.

#include <gmock/gmock.h>

#include <algorithm>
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
constexpr Time kFrameTime = 100 * kMillisecond;  // longer than any of the mode's frames
constexpr uint32_t kBoard = 174;
constexpr uint32_t kChannel = 0;        // the wide camera, whose AD5816 sits on bus 0
constexpr uint32_t kConfiguration = 3;  // a mode that streams at its own rate on this board
constexpr uint32_t kBuffersPerPool = 3;
constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr uint32_t kDirectFocus = 0x710;  // focus positions go straight to the actuator
constexpr uint32_t kTag = 0x5A5A0001;
constexpr uint32_t kFocusCode = 0x03;  // the AD5816's code register, high byte first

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
    ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << kChannel), kDone);
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, kConfiguration), kDone);
    uint16_t status = 0;
    meta_bytes_ = MetadataPoolBytes(*streams_, kChannel, &status);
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

  /// A number that the wide camera's focus driver shows in its "DEBUG" information.
  int FocusInfoValue(const char* label) {
    const std::string info = host_.debug.Info("BackWideAF");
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

TEST_F(IriskFocusMove, TheHostsFocusPositionReachesTheModulesChipAndItsFramesReportTheTag) {
  const IriskBoard::Lens* wide = nullptr;
  for (const IriskBoard::Lens& lens : host_.board.lenses) {
    if (lens.focus != nullptr && lens.focus->kind().name == "AD5816") {
      wide = &lens;
    }
  }
  ASSERT_NE(wide, nullptr);
  int described = 0;
  for (int i = 0; i < 20 && described < 2; ++i) {
    described += NextFrame().has_value() ? 1 : 0;
  }
  ASSERT_EQ(described, 2);
  const auto codes = [&] {
    size_t count = 0;
    for (const RegisterFileChip::Write& write : wide->focus->registers.writes()) {
      count += write.reg == kFocusCode && !write.refused ? 1 : 0;
    }
    return count;
  };
  // The AD5816's bring-up reached the chip: the module named it, and its probe took it.
  const std::vector<RegisterFileChip::Write>& writes = wide->focus->registers.writes();
  ASSERT_TRUE(std::ranges::any_of(writes, [](const RegisterFileChip::Write& write) {
    return write.reg == 0x02 && write.value == 0x0E && !write.refused;
  }));
  const size_t codesBefore = codes();
  ASSERT_EQ(FocusPositionSet(200, kTag), kDone);

  // At this mode's rate a frame now and then comes without host metadata (the host's buffers are
  // late): those say nothing of the focus.
  std::vector<sFocusSeen> seen;
  for (int i = 0; i < 40 && seen.size() < 6; ++i) {
    if (const std::optional<sFocusSeen> frame = NextFrame()) {
      seen.push_back(*frame);
    }
  }
  ASSERT_EQ(seen.size(), 6u);
  // The frames report the new position with the host's tag, at rest.
  EXPECT_EQ(seen.back().lensPosition, 200);
  EXPECT_EQ(seen.back().tag, kTag);
  EXPECT_EQ(seen.back().lensMoving, 0);
  // A position between the slewed bands is one move: one code reached the chip, the one that
  // position 200 gives over the driver's window, and the coil takes it.
  EXPECT_EQ(codes(), codesBefore + 1);
  const int low = FocusInfoValue("Min position");
  const int high = FocusInfoValue("Max");
  const int code = low + (high - low) * 200 / 255;
  EXPECT_EQ(FocusInfoValue("Current DAC"), code);
  EXPECT_EQ(wide->focus->drive().code, code);
  // No frame reports the tag before it reports the position.
  for (const sFocusSeen& frame : seen) {
    if (frame.tag == kTag) {
      EXPECT_EQ(frame.lensPosition, 200);
    }
  }
  // Both of the host's position readings give the position back from the camera's actuator.
  for (const uint16_t id :
       {irisk::CISP_CMD_CH_FOCUS_POSITION_GET, irisk::CISP_CMD_CH_AF_FOCUS_POS_GET}) {
    const IriskCommands::Answer answer = host_.commands.SendChannel(id, kChannel, {}, 64);
    ASSERT_EQ(answer.status, kDone) << id;
    EXPECT_EQ(answer.As<irisk::sCIspCmdChBytes>().value[0], 200) << id;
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
  EXPECT_TRUE(HasLogged("Script of ch 0 is running, cannot load new script."));
}

}  // namespace
}  // namespace sim
