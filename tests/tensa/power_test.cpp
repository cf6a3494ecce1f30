// The engine's power domains as the firmware drives them.

#include <gmock/gmock.h>

#include "tensa/board.h"
#include "tests/tensa/tensa_test.h"

namespace sim {
namespace {

using namespace tensa;

uint16_t SetPmuBase(TensaRig& rig, uint64_t base) {
  sCPemvoCmdPmuBase2 command{};
  command.base = base;
  return rig.host.Command(kCmdSetPmuBase2, command).header.status;
}

TEST(TensaPower, APmuBaseOutsideTheEnginesBlockIsRefused) {
  TensaRig rig;
  EXPECT_EQ(SetPmuBase(rig, 0x12345678), kStatusFailed);
  EXPECT_EQ(SetPmuBase(rig, board::kPmu.base), kStatusDone);
  EXPECT_EQ(rig.board.domains.switches(), 0u);  // setting the base powers nothing by itself
}

TEST(TensaPower, AResumeResetsTheServiceWhichPowersTheEngineDown) {
  TensaRig rig;
  ASSERT_EQ(SetPmuBase(rig, board::kPmu.base), kStatusDone);
  // Something the domains lose, to see that they lost it.
  rig.board.dpe_ppt.Set(base::Register32{0x2F8}, 0xABCD);
  const Slot suspend = rig.host.Place(kCmdSuspend, sCPemvoCmdReset{});
  rig.host.channels.Post("IO", suspend);
  rig.host.PowerDown();
  rig.host.Resume();
  rig.host.channels.Await("IO", suspend.address);
  rig.host.channels.RunUntilQuiet();
  for (uint32_t domain = 1; domain < PowerDomains::kDomains; ++domain) {
    EXPECT_FALSE(rig.board.domains.IsOn(domain)) << domain;
  }
  EXPECT_TRUE(rig.board.domains.IsOn(0));
  EXPECT_EQ(rig.board.domains.switches(), 4u);
  EXPECT_EQ(rig.board.dpe_ppt.Get(base::Register32{0x2F8}), 0u);
  EXPECT_EQ(rig.Status(kCmdStart), kStatusDone);  // and the controller serves on
}

}  // namespace
}  // namespace sim
