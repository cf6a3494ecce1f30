// Which ids the base channel command layer answers, and how it answers the ones that it ignores or
// does not know.

#include <gtest/gtest.h>

#include <set>

#include "irisk/abi/command_names.h"
#include "irisk/controller/channel_command_sets.h"
#include "irisk/controller/tests/base_commands_fixture.h"

namespace irisk::testing {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The ids that reach this layer and that no layer handles.
const std::set<uint32_t> kUnhandled = {
    0x0017, 0x0018, 0x0114, 0x0210, 0x0211, 0x0213, 0x0214, 0x0215, 0x0216, 0x021B, 0x021D,
    0x021E, 0x0302, 0x0303, 0x0306, 0x0308, 0x0309, 0x030A, 0x030B, 0x0311, 0x0408, 0x0409,
    0x0600, 0x0601, 0x0707, 0x0742, 0x0747, 0x078D, 0x078E, 0x0A00, 0x0A01, 0x0A02, 0x0A04,
    0x0A0D, 0x0A0E, 0x0A11, 0x0A12, 0x0A19, 0x0A1A, 0x0A1B, 0x0A22, 0x0B02, 0x0B03, 0x0B04,
    0x0B05, 0x0B13, 0x0B14, 0x0C00, 0x2000, 0x2001, 0x2004, 0x2007, 0x2008, 0x4600, 0x6000,
    0x6003, 0x8000, 0x8300, 0x8301, 0x8304, 0x8308, 0xC004, 0xC10E, 0xC10F, 0xC116,
};

// Accepted and ignored: 1, and the message untouched.
const std::set<uint32_t> kIgnored = {
    0x0112, 0x0786, 0x0802, 0x0803, 0x0A03, 0x0A05, 0x0A06,
    0x0A0B, 0x0A26, 0x0A29, 0x0A37, 0x0D0B, 0x6800, 0xC00D,
};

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

}  // namespace
}  // namespace irisk::testing
