// The focus-actuator and strobe interfaces' own behaviour, on test drivers that record their moves.

#include <gmock/gmock.h>

#include <vector>

#include "irisk/bases/COisDevice.h"
#include "irisk/bases/CStrobeDriver.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Gives the tests a concrete actuator without hardware: the two overrides stand in for the lens,
// and the small setters write the base's protected state directly, bypassing any checks its public
// setters make.
class CTestActuator final : public CAutoFocusDevice {
 public:
  CTestActuator() : CAutoFocusDevice("Focus", nullptr, nullptr, 0x0C) {}

  // Records the request without touching currentPosition. The base has to update that itself,
  // which the step tests rely on when they read the position back or step twice.
  int MoveToPosition(uint16_t position) override {
    moves.push_back(position);
    return 0;
  }
  // The identity makes the lens position equal to the inverse distance, so the expected logical
  // positions can be worked out by hand.
  int APSGetPositionFromObjectDistance(int inverse) override { return inverse; }

  void At(uint16_t position, uint16_t step) {
    currentPosition = position;
    stepSize = step;
  }
  // The ends are raw 16.16 values: element 0 takes the macro end and element 1 the infinity end.
  void Optics(float sensitivity, float perCode, uint32_t macroEnd, uint32_t infinityEnd) {
    afSensitivity = sensitivity;
    dacToCurrent = perCode;
    closedLoopLimits[0] = macroEnd;
    closedLoopLimits[1] = infinityEnd;
  }
  void Linear(int first, int second) {
    linearEnds[0] = first;
    linearEnds[1] = second;
  }
  void Lens(float focal, uint32_t default0, uint32_t default1) {
    focalLength = focal;
    defaultPositions[0] = default0;
    defaultPositions[1] = default1;
  }
  void NeutralSet(uint32_t value) { neutralPosition = value; }
  float GravityZ() const { return gravityZOverrideValue; }
  bool GravityUpdatePending() const { return gravityUpdate != 0; }

  std::vector<uint16_t> moves;
};

TEST(FocusActuator, StepsStopAtBothEndsOfTheRange) {
  vrm::CNativeRig rig;
  CTestActuator focus;
  // 0xFFF8 + 10 is 65538, three more than 16 bits can hold. A wrapped sum would send the lens to
  // 2, the far end of its travel.
  focus.At(0xFFF8, 10);
  focus.MoveForward();
  EXPECT_EQ(focus.CurrentPositionGet(), 0xFFFF) << "saturates rather than wrapping";
  focus.MoveForward();
  // Two forward steps were made but one move is recorded: a step that would not change the
  // position must not reach the driver.
  EXPECT_THAT(focus.moves, ElementsAre(0xFFFF)) << "nothing at the top";

  focus.moves.clear();
  // 5 - 10 would be negative, so the first step back stops at 0 and the second records nothing.
  focus.At(5, 10);
  focus.MoveBackward();
  focus.MoveBackward();
  EXPECT_THAT(focus.moves, ElementsAre(0));
  // Away from the ends a step is the full 10 codes. The 0 from the previous steps is still at the
  // front of the list, as it was not cleared.
  focus.At(100, 10);
  focus.MoveForward();
  focus.MoveBackward();
  EXPECT_THAT(focus.moves, ElementsAre(0, 110, 100));
}

// The override is given in 1/256 g, so 256 is one g. 257 is refused with 1 and must leave both the
// stored value and the pending flag alone; -128 becomes -0.5.
TEST(FocusActuator, AGravityOverrideOutsideOneGIsRefused) {
  vrm::CNativeRig rig;
  CTestActuator focus;
  EXPECT_EQ(focus.FocusGravityZOverride(true, 257), 1);
  EXPECT_EQ(focus.GravityZ(), 0.0f);
  EXPECT_FALSE(focus.GravityUpdatePending());
  EXPECT_EQ(focus.FocusGravityZOverride(true, -128), 0);
  EXPECT_EQ(focus.GravityZ(), -0.5f);
  EXPECT_TRUE(focus.GravityUpdatePending());
  // The update consumes the pending flag that the accepted override raised.
  focus.UpdateZGravity(0.0f, true);
  EXPECT_FALSE(focus.GravityUpdatePending());
}

TEST(FocusActuator, PositionArithmetic) {
  vrm::CNativeRig rig;
  CTestActuator focus;
  // A span of 256 codes starting at 100. The sensitivity and the default positions below are both
  // worked out against it.
  focus.FocusLimitsSet(100, 356);
  // 5 um per mA x 0.1 mA per code x 256 codes / 256 positions = 0.5 um per position.
  focus.Optics(5.0f, 0.1f, 3 << 16, 1 << 16);
  float sensitivity = 0;
  focus.GetAFSensitivityUmPerFwDac(0, &sensitivity);
  EXPECT_FLOAT_EQ(sensitivity, 0.5f);
  // The second selector reads the closed-loop ends: 3 - 1 in 16.16 gives 2.0. The linear ends give
  // 5 - 1 = 4.0 in the same way.
  focus.GetAFSensitivityUmPerFwDac(10, &sensitivity);
  EXPECT_FLOAT_EQ(sensitivity, 2.0f) << "closed-loop limits";
  focus.Linear(5 << 16, 1 << 16);
  focus.GetAFSensitivityUmPerFwDac(6, &sensitivity);
  EXPECT_FLOAT_EQ(sensitivity, 4.0f);

  // The test's model puts an object at distance d at position 2^32 / d: from 2^16 at d = 2^16 to
  // 2^17 at d = 2^15, the two ends of the closed-loop range.
  focus.ClosedLoopFocusSearchLimitsSet(1 << 17, 1 << 16);
  // Starts at -1 so that a call which writes nothing cannot pass for an answer of 0.
  int logical = -1;
  focus.APSGetZLogicalFocusPosFromObjectDist(1 << 16, 1, &logical);
  EXPECT_EQ(logical, 0);
  focus.APSGetZLogicalFocusPosFromObjectDist(1 << 15, 1, &logical);
  EXPECT_EQ(logical, 255);
  // The same distance over the wider linear range comes to 63.75, and the fraction is dropped.
  focus.APSGetZLogicalFocusPosFromObjectDist(1 << 15, 6, &logical);
  EXPECT_EQ(logical, 63) << "(131072 - 65536) x 255 / (327680 - 65536) over the linear ends";
  focus.APSGetZLogicalFocusPosFromObjectDist(1 << 15, 3, &logical);
  EXPECT_EQ(logical, 0);
  // A null result pointer must be reported in the log instead of being written through.
  focus.APSGetZLogicalFocusPosFromObjectDist(65536, 1, nullptr);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Invalid NULL param"));

  // A 4 mm lens focused at 2 mm behind its principal plane; defaults a quarter and past the end.
  focus.Lens(4.0f, 164, 999);
  float distance = 0;
  float first = 0;
  float second = 0;
  focus.GetDefaultFocusPositionInfo(2 << 16, 0.0f, 1000.0f, &distance, &first, &second);
  EXPECT_FLOAT_EQ(distance, -2.0f);  // f = 2 x 4 / (4 - 2) = 4 mm; (2 - 4) x 1000 / 1000
  // Default positions are reported relative to the lower limit: 164 - 100 = 64, while 999 lies
  // beyond the range and is held at 255.
  EXPECT_FLOAT_EQ(first, 64.0f);
  EXPECT_FLOAT_EQ(second, 255.0f);

  // 21760 is the fallback for a neutral position that is unset or implausible. 41000 falls back to
  // it and 6000 is accepted.
  EXPECT_EQ(focus.ApsGetNeutralPositionValue(false), 21760u);
  focus.NeutralSet(41000);
  EXPECT_EQ(focus.ApsGetNeutralPositionValue(false), 21760u) << "implausible";
  focus.NeutralSet(6000);
  EXPECT_EQ(focus.ApsGetNeutralPositionValue(false), 6000u);
}

TEST(FocusActuator, SlewRateRecordAndInformation) {
  vrm::CNativeRig rig;
  CTestActuator focus;
  CAutoFocusSoftwareSlewRateConfigGet fast{};
  CAutoFocusSoftwareSlewRateConfigGet slow{};
  focus.SoftwareSlewRateControlConfigGet(&fast, true);
  focus.SoftwareSlewRateControlConfigGet(&slow, false);
  EXPECT_EQ(fast.limit, 255);
  EXPECT_EQ(slow.limit, 0);
  EXPECT_EQ(fast.slrLimit, 80);
  EXPECT_EQ(slow.slrLimit, 200);
  EXPECT_EQ(fast.stepDelay, 1000u);
  EXPECT_EQ(fast.maxStep, 3);
  EXPECT_EQ(fast.stepControl, 0);

  // Starts at 7 to show that the call writes the delay even though it returns 1.
  uint32_t delay = 7;
  EXPECT_EQ(focus.InfinityToStandby(&delay), 1);
  EXPECT_EQ(delay, 0u);
  EXPECT_EQ(focus.ControllerVersionGet(), 31u);
  EXPECT_EQ(focus.PowerStateGet(), CDeviceDriver::kPowerStandby);
  EXPECT_EQ(focus.CameraPositionGet(), -1);
  const std::string info = vrm::CNativeRig::InfoOf(focus);
  EXPECT_THAT(info, HasSubstr("  Min position = 0, Max = 0, Step = 10\n"));
  EXPECT_THAT(info, HasSubstr("  Slew Rate Control = YES\n"));
}

class CTestStrobe final : public CStrobeDriver {
 public:
  CTestStrobe() : CStrobeDriver("Strobe", nullptr, nullptr, nullptr, 0x63) {}
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  void PowerOff() override {}
  int SetStrobe(uint32_t) override { return 0; }
  int DurationGet(uint32_t*, uint32_t*) override { return 0; }
  uint32_t MainFlashMaxGet() const { return currentLimit_[kMainFlashMax]; }
};

// Allow and deny can be switched back and forth until LockDown, which is final: neither AllowOn
// nor DenyOn may replace the locked state, not even with plain denied.
TEST(Strobe, ALockedDownStrobeStaysLockedDown) {
  vrm::CNativeRig rig;
  CTestStrobe strobe;
  EXPECT_EQ(strobe.OnPermissionGet(), CStrobeDriver::kDenied);
  strobe.DenyOn();
  EXPECT_EQ(strobe.OnPermissionGet(), CStrobeDriver::kDenied);
  strobe.AllowOn();
  EXPECT_EQ(strobe.OnPermissionGet(), CStrobeDriver::kAllowed);
  strobe.DenyOn();
  EXPECT_EQ(strobe.OnPermissionGet(), CStrobeDriver::kDenied);
  strobe.LockDown();
  strobe.AllowOn();
  strobe.DenyOn();
  EXPECT_EQ(strobe.OnPermissionGet(), CStrobeDriver::kLockedDown);
}

TEST(Strobe, AWatchdogWithoutAnIntervalNeverExpires) {
  vrm::CNativeRig rig;
  CTestStrobe strobe;
  // Checked before any interval has been set and again after an explicit 0; both must mean no
  // watchdog.
  EXPECT_FALSE(strobe.WDTExpired());
  strobe.SetWDTInterval(0);
  EXPECT_FALSE(strobe.WDTExpired());
}

TEST(Strobe, CurrentsAndLimits) {
  vrm::CNativeRig rig;
  CTestStrobe strobe;
  strobe.StrobeCurrentSet(300, 200);
  uint16_t cool = 0;
  uint16_t warm = 0;
  strobe.StrobeCurrentGet(&cool, &warm);
  EXPECT_EQ(cool, 300);
  EXPECT_EQ(warm, 200);
  // A main-flash override of 0.5 A + 0.25 A in 8.8: 192 x 1000 in two scales.
  strobe.LEDTotalStrobeOverrideSet(0, 128 << 16 | 64);
  // The override replaces the 300 and 200 set above. Its halves add up to 128 + 64 = 192, and 192
  // x 1000 is divided by 128 for the first current (1500) and by 256 for the second (750).
  strobe.StrobeCurrentGet(&cool, &warm);
  EXPECT_EQ(cool, 1500);
  EXPECT_EQ(warm, 750);

  EXPECT_EQ(strobe.MainFlashLimitGet(), 0x10000u);
  // The return value matches the low byte of the argument both here (16) and for 0x180 below
  // (0x80), so the getter is what shows whether a limit was taken.
  EXPECT_EQ(strobe.LEDMainFlashCurrentLimitSet(1, 16), 16u);
  EXPECT_EQ(strobe.MainFlashLimitGet(), 0x10000u) << "16 and below are refused";
  // The limit arrives in 8.8 and is kept in 16.16: 0x180, or 1.5, becomes 0x18000.
  EXPECT_EQ(strobe.LEDMainFlashCurrentLimitSet(1, 0x180), 0x80u);
  EXPECT_EQ(strobe.MainFlashLimitGet(), 0x18000u);
  // With 0 as first argument the value goes to the maximum instead, 0x200 becoming 0x20000, and
  // the limit reads as its initial 0x10000 again.
  strobe.LEDMainFlashCurrentLimitSet(0, 0x200);
  EXPECT_EQ(strobe.MainFlashMaxGet(), 0x20000u);
  EXPECT_EQ(strobe.MainFlashLimitGet(), 0x10000u);

  sExternalFlashParams params{};
  strobe.GetExtFlashParams(&params);
  EXPECT_EQ(params.enable, 1);
  EXPECT_EQ(params.onLatency, 1800);
  EXPECT_EQ(params.offLatency, 2400);
  EXPECT_EQ(CStrobeDriver::strobe_hi_period_frames, 2);
}

}  // namespace
}  // namespace irisk
