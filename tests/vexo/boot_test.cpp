// vexo's start-up and its crash report, as the host sees them.

#include <gtest/gtest.h>

#include "platform/abi/crash_status.h"
#include "sim/host/vexo/vexo_host.h"

namespace sim {
namespace {

struct Vexo {
  Vexo() { host.Boot(); }

  Chip chip;
  VexoBoard board{chip};
  VexoHost host{board};
};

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
  const CrashLog& log = vexo.host.WaitForCrash();
  vexo.chip.RunFor(kMillisecond);
  EXPECT_NE(log.Describe().find("CDebugAgent"), std::string::npos) << log.Describe();
  EXPECT_TRUE(vexo.board.core.HasLogged("!! Exception !! crash type"));
  EXPECT_EQ(vexo.board.encoder.Status() & (vrm::kStatusCrashed | vrm::kStatusAsserted),
            vrm::kStatusCrashed);
}

}  // namespace
}  // namespace sim
