/*
 * CommandString must return the name of a listed id, and for any other id the fixed text UNKNOWN
 * ID, with an error logged only while the reporter's debug level admits errors.
 */
#include "irisk/controller/command_string.h"

#include <gtest/gtest.h>

#include <string>

#include "irisk/abi/command_ids.h"
#include "vrm/core/CObject.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

TEST(CommandString, NamesAListedIdAndReportsAnyOther) {
  vrm::CNativeRig rig;
  vrm::CObject reporter("ISP", nullptr);
  reporter.DbgLevelSet(vrm::kDebugLevelError);
  EXPECT_STREQ(CommandString(reporter, CISP_CMD_CH_START), "CISP_CMD_CH_START");
  // A listed id logs nothing, even with errors enabled.
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "");

  EXPECT_STREQ(CommandString(reporter, 0x0022), "UNKNOWN ID");
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("ERR: "), std::string::npos) << log;
  EXPECT_NE(log.find("ID 0x22 not supported!"), std::string::npos) << log;

  reporter.DbgLevelSet(vrm::kDebugLevelError - 1);
  EXPECT_STREQ(CommandString(reporter, 0x10000), "UNKNOWN ID");
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "");
}

}  // namespace
}  // namespace irisk
