// The engine's power domains as the firmware drives them.

#include <gmock/gmock.h>

#include "tensa/abi/engine_registers.h"
#include "tensa/board.h"
#include "tests/tensa/tensa_test.h"

namespace sim {
namespace {

using namespace tensa;

uint16_t SetPmuBase(TensaRig& rig, uint64_t base) {
  sCPemvoCmdPmuBase2 command{};
  command.base = base;
  return rig.host.Command(SET_PEMVO_PMU_BASE2, command).header.status;
}

bool EngineOn(const TensaRig& rig) {
  for (uint32_t domain = 1; domain < TensaBoard::kPowerDomains; ++domain) {
    if (!rig.board.domains.IsOn(domain)) {
      return false;
    }
  }
  return true;
}

uint16_t PowerProperty(TensaRig& rig, uint32_t value) {
  return rig.host.WriteProperty(0xC0, value);
}

TEST(TensaPower, SettingThePmuBasePowersTheEngineDownAndAPropertyUp) {
  TensaRig rig;
  EXPECT_EQ(SetPmuBase(rig, 0x12345678), kStatusFailed);
  EXPECT_EQ(rig.board.domains.switches(), 0u);
  EXPECT_EQ(SetPmuBase(rig, board::kPmu.base), kStatusDone);
  EXPECT_FALSE(EngineOn(rig));
  EXPECT_TRUE(rig.board.domains.IsOn(0));  // the task manager's stays
  EXPECT_EQ(PowerProperty(rig, 1), kStatusDone);
  EXPECT_TRUE(EngineOn(rig));
  EXPECT_EQ(PowerProperty(rig, 1), kStatusDone);  // already on: nothing more
  EXPECT_EQ(rig.board.domains.switches(), 8u);
  EXPECT_EQ(PowerProperty(rig, 0), kStatusDone);
  EXPECT_FALSE(EngineOn(rig));
  EXPECT_EQ(rig.Status(STOP), kStatusDone);  // waits for an idle engine, which it is
}

TEST(TensaPower, TheDataStreamIdReachesEveryOneOfTheEnginesFields) {
  TensaRig rig;
  sCPemvoCmdDsid dsid{};
  dsid.dsid = 5;
  EXPECT_EQ(rig.host.Command(DSID_SET, dsid).header.status, kStatusDone);
  EXPECT_EQ(rig.board.engine.Stored(engine::kDsidA.offset) & 0xFF, 5u);
  EXPECT_EQ(rig.board.engine.Stored(engine::kDsidGroupD[7].offset) & 0xFF, 5u);
  EXPECT_EQ(rig.board.engine.Stored(engine::kDsidControl.offset), 5u << 10);
}

TEST(TensaPower, AResumeResetsTheServiceWhichPowersTheEngineDown) {
  TensaRig rig;
  ASSERT_EQ(SetPmuBase(rig, board::kPmu.base), kStatusDone);
  // Something the domains lose, to see that they lost it.
  rig.board.dpe_ppt.Set(base::Register32{0x2F8}, 0xABCD);
  const Slot suspend = rig.host.Place(SUSPEND, sCPemvoCmdReset{});
  rig.host.channels.Post("IO", suspend);
  rig.host.PowerDown();
  rig.host.Resume();
  rig.host.channels.Await("IO", suspend.address);
  rig.host.channels.RunUntilQuiet();
  for (uint32_t domain = 1; domain < TensaBoard::kPowerDomains; ++domain) {
    EXPECT_FALSE(rig.board.domains.IsOn(domain)) << domain;
  }
  EXPECT_TRUE(rig.board.domains.IsOn(0));
  EXPECT_EQ(rig.board.domains.switches(), 8u);  // off at the base, and off again after resume
  EXPECT_EQ(rig.board.dpe_ppt.Get(base::Register32{0x2F8}), 0u);
  EXPECT_EQ(rig.Status(START), kStatusDone);  // and the controller serves on
}

}  // namespace
}  // namespace sim
