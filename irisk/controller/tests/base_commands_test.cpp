// Which ids the base channel command layer answers, and how it answers the ones that it ignores or
// does not know.

#include <gtest/gtest.h>

#include <set>

#include "irisk/abi/command_names.h"
#include "irisk/controller/channel_command_sets.h"
#include "irisk/controller/tests/base_commands_fixture.h"
#include "irisk/controller/tests/unhandled_ids.h"

namespace irisk::testing {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(BaseCommands, TheTableHoldsEveryBaseIdAndNoUnhandledOne) {
  const auto rows = CBaseLayerController::BaseCommands().Rows();
  EXPECT_EQ(rows.size(), 477u);
  for (const auto& row : rows) {
    EXPECT_NE(GetString_eCIspCmdID(row.id), nullptr) << std::hex << row.id;
    EXPECT_EQ(kUnhandled.count(row.id), 0u) << std::hex << row.id;
  }
  for (uint32_t id : kIgnored) {
    EXPECT_NE(CBaseLayerController::BaseCommands().Find(id), nullptr) << std::hex << id;
  }
}

TEST_F(BaseCommands, UnknownIdsFailWithTheirErrorAndIgnoredOnesAnswerOneUntouched) {
  for (const sCIspCmdName& entry : kCIspCmdNames) {
    const uint32_t id = entry.id;
    if (CBaseLayerController::BaseCommands().Find(id) != nullptr && kIgnored.count(id) == 0) {
      continue;
    }
    SCOPED_TRACE(entry.name);
    sMessage message(id, 1);
    message.Put<uint32_t>(0x0C, 0xA5A5A5A5);
    const sMessage before = message;
    const int result = Run(message);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(std::memcmp(message.bytes + 8, before.bytes + 8, sizeof message.bytes - 8), 0);
    const std::string log = vrm::CNativeRig::LogTake();
    if (InCommandSet(kWhiteBalanceSet, id) || InCommandSet(kFocusSet, id)) {
      // Channel 1 has neither: the validity check answers before the layer looks the id up.
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(Contains(log, "is not valid for channel 1")) << log;
    } else if (kIgnored.count(id) != 0) {
      EXPECT_EQ(result, 1);
      EXPECT_FALSE(Contains(log, "UNKNOWN COMMAND"));
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_TRUE(Contains(log, "UNKNOWN COMMAND")) << log;
    }
  }
}

TEST_F(BaseCommands, ACommandWhoseTargetIsMissingFailsBeforeItsHandler) {
  sMessage message(CISP_CMD_CH_CAMERA_MIPI_FREQ_CURRENT_GET, 2);  // needs the capture filter
  EXPECT_EQ(Run(message), -1);
  EXPECT_EQ(status, 0u);
  EXPECT_TRUE(Contains(vrm::CNativeRig::LogTake(), "no capture filter"));
}

TEST_F(BaseCommands, AWhiteBalanceCommandOnAChannelWithoutWhiteBalanceDoesNothingAndSucceeds) {
  Info(3)->awbFilter = nullptr;
  sMessage message(CISP_CMD_CH_AWB_START, 3);
  EXPECT_EQ(Run(message), 0);
  EXPECT_EQ(status, 0u);
  EXPECT_TRUE(Contains(vrm::CNativeRig::LogTake(), "Cmd 768 is not valid for channel 3"));
}

// A flash table whose count the message does not hold fails, and the strobe is not asked.
TEST_F(BaseCommands, AFlashTableLongerThanItsMessageFailsBeforeTheFilter) {
  struct sTable {
    uint32_t id;
    uint32_t countAt;
    uint32_t entriesAt;
    uint32_t entryBytes;
  };
  CaptureAttach(2);
  for (const sTable& table : {sTable{CISP_CMD_CH_LED_COLOR_CONFIG_PARAMS_SET, 0x10, 0x12, 14},
                              sTable{CISP_CMD_CH_LED_LUMA_CONFIG_PARAMS_SET, 0x0E, 0x10, 6}}) {
    SCOPED_TRACE(GetString_eCIspCmdID(table.id));
    sMessage message(table.id, 2);
    message.Put<uint16_t>(table.countAt, 3);
    const uint32_t whole = table.entriesAt + 3 * table.entryBytes;
    capture.calls.clear();
    EXPECT_EQ(Run(message, whole - 1, whole - 1), -1);
    EXPECT_TRUE(capture.calls.empty());
    EXPECT_EQ(Run(message, whole, whole), 0);
    EXPECT_EQ(capture.calls.size(), 1u);
  }
}

}  // namespace
}  // namespace irisk::testing
