// vexo's start-up and its crash report, as the host sees them.

#include <gtest/gtest.h>

#include "platform/abi/crash_status.h"
#include "tests/vexo/vexo_test.h"
#include "ulmex/abi/management.h"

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

// vexo has no power thread to greet the host, so the host starts the kernel's endpoints itself;
// management then answers an echo, and stops the image on a word that only the image may send.
TEST(VexoBoot, ServesTheKernelsManagementEndpointThatTheHostStarted) {
  Vexo vexo;
  EXPECT_EQ(vexo.host.management.greetings(), 0u);
  EXPECT_EQ(vexo.host.management.Echo(0x5A5A), 0x5A5Au);
  vexo.host.management.Send(ulmex::management::Type::kEchoReply, 0x77);
  EXPECT_TRUE(vexo.host.WaitForCrash().Summary().starts_with("abort: MGMT msg=0x40000000000077"));
}

}  // namespace
}  // namespace sim
