// vexo's start-up and its crash report, as the host sees them.

#include <gtest/gtest.h>

#include "platform/abi/crash_status.h"
#include "tests/vexo/vexo_test.h"

namespace sim {
namespace {

TEST(VexoBoot, OffersTheCommandChannelsAndBothLogs) {
  Vexo vexo;
  for (const char* name : {"IO", "IO_T2H", "DEBUG", "TERMINAL"}) {
    EXPECT_NO_FATAL_FAILURE(vexo.host.channels.channel(name)) << name;
  }
  EXPECT_TRUE(vexo.board.core.HasLogged("Application : vexo"));
  EXPECT_EQ(vexo.board.encoder.Status(), 0u);
  vexo.host.CheckStacks();
}

TEST(VexoBoot, AFaultMarksTheStatusRegisterAndNamesWhereItHappened) {
  constexpr uint32_t kInPageZero = 0x100;
  Vexo vexo;
  vexo.host.ExpectCrash();
  vexo.host.channels.Post("DEBUG",
                          {kInPageZero, sizeof(vrm::sDebugReport), sizeof(vrm::sDebugReport)});
  vexo.host.RunUntil("the crash mark", [&] { return vexo.board.encoder.Status() != 0; });
  for (const char* text :
       {"!! Exception !! crash type 4", "[Call stack]", "far   0x0000000000000108"}) {
    EXPECT_TRUE(vexo.board.core.HasLogged(text)) << text;
  }
  EXPECT_EQ(vexo.board.encoder.Status() & (vrm::kStatusCrashed | vrm::kStatusAsserted),
            vrm::kStatusCrashed);
}

}  // namespace
}  // namespace sim
