// The actuator supply that a three-axis controller's probe switches for itself: the row of the
// camera's actuator rail, on for the probe when it is off, and a row that is on already left on
// whatever the probe finds, since the module's other chips are probed after it on the same rail.

#include <gmock/gmock.h>

#include <utility>
#include <vector>

#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/actuators/CAutoFocusAD5844.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using board_testing::CBootInfo;
using board_testing::CMappedConfigurator;
using board_testing::CPins;
using board_testing::CRegisterFile;

/// A board whose every camera has its actuator supply (token 8) on GPIO row 0.
class CActuatorRail final : public CPowerSupply {
 public:
  CActuatorRail() : CPowerSupply("Power", vrm::CRoot::Instance(), 0) { instance = this; }
  ~CActuatorRail() override { instance = nullptr; }
  bool GetPowerRail(uint32_t, uint32_t rail, const sPowerRailDescr** descriptor) override {
    static constexpr sPowerRailDescr kRail[] = {
        {0xAA550008, 0}, {sPowerRailDescr::kEndToken, sPowerRailDescr::kEndRow}};
    *descriptor = kRail;
    return rail == kRailActuator;
  }
  int Standby(bool) override { return 0; }
  bool CmdTurnOffDevicePower(uint32_t) override { return false; }
  uint32_t ConvertPowerRailBitfields(uint32_t, ePowerRail) override { return 0; }
};

class ActuatorRail : public testing::Test {
 protected:
  ActuatorRail() {
    CBootInfo::Set(3, {});
    configurator_.MapSet(rows_, 1, nullptr, 0);
  }

  CRegisterFile registers_;
  vrm::CNativeRig rig_;
  CPins pins_;
  const sGPIOMapEntry rows_[1] = {{CPins::Instance, 3, "actuator"}};
  CMappedConfigurator configurator_{"SysConfigurator", nullptr, false};
  CActuatorRail power_;
  CSMBusControllerDummy bus_{"Bus", vrm::CRoot::Instance()};
};

TEST_F(ActuatorRail, AProbeThatFindsNothingLeavesTheRailAsItFoundIt) {
  ASSERT_EQ(CSystemConfigurator::instance, &configurator_);
  // Off: switched on for the probe, and off again when no chip answers.
  EXPECT_EQ(CAutoFocusAD5844::IsAttached(&bus_, "Ois", vrm::CRoot::Instance(), nullptr, 0),
            nullptr);
  EXPECT_EQ(pins_.switches, (std::vector<std::pair<uint32_t, bool>>{{3, true}, {3, false}}));
  // On, as the power sequence leaves it for the module: not touched.
  pins_.level[3] = true;
  pins_.switches.clear();
  EXPECT_EQ(CAutoFocusAD5844::IsAttached(&bus_, "Ois", vrm::CRoot::Instance(), nullptr, 0),
            nullptr);
  EXPECT_TRUE(pins_.switches.empty());
  EXPECT_TRUE(pins_.level[3]);
}

}  // namespace
}  // namespace irisk
