// The ROHM64305 driver against the simulator's chip and lens plant: its probe, its bring-up, the
// landing and wake loops, the position it reads from the Hall pair with a calibration measured on
// the plant, and the inputs that must never put a code outside the chip's field.

#include <gmock/gmock.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "irisk/drivers/actuators/CAutoFocusROHM64305.h"
#include "irisk/drivers/actuators/tests/voice_coil_bench.h"
#include "sim/devices/lens/calibration.h"

namespace irisk {
namespace {

class FocusROHM64305 : public VoiceCoilOnTheModel {
 protected:
  FocusROHM64305() {
    Place(sim::FocusChip::kRohm64305);
    master_.Attach(sim::FocusChip::kRohm64305.hall_address, chip_->hall_port());
  }
  ~FocusROHM64305() override {
    delete device_;
    device_ = nullptr;
    master_.Detach(sim::FocusChip::kRohm64305.hall_address);
  }
  CAutoFocusROHM64305* Driver() { return static_cast<CAutoFocusROHM64305*>(device_); }
  /// The record a factory station would write for this plant and its sensors, of a module whose
  /// build uses the chip's own coil law.
  sApsCalData Calibration() const {
    sApsCalData cal =
        sim::GenerateApsCalibration({.plant = plant_.parameters(),
                                     .west = chip_->west,
                                     .east = chip_->east,
                                     .ma_per_code = sim::FocusChip::kRohm64305.law.ma_per_code,
                                     .per_side = false});
    cal.cameraBuild = 0x40;
    return cal;
  }
  /// Every code that reached register 0x03 since write `first`.
  std::vector<uint32_t> DacCodesFrom(size_t first) const {
    Drain();
    std::vector<uint32_t> codes;
    const auto& writes = chip_->registers.writes();
    for (size_t i = first; i < writes.size(); ++i) {
      if (writes[i].reg == 0x03) {
        codes.push_back(writes[i].value);
      }
    }
    return codes;
  }
  uint32_t Register(uint32_t reg) const {
    Drain();
    return chip_->registers.Value(reg);
  }
};

TEST_F(FocusROHM64305, ProbeTakesOnlyItsOwnChipAndAnAbsentOneIsNoBusError) {
  master_.Detach(0x0D);
  const uint32_t errors = smb_->CounterGet();
  EXPECT_EQ(Attach(CAutoFocusROHM64305::IsAttached), nullptr);
  EXPECT_EQ(smb_->CounterGet(), errors);
  master_.Attach(0x0D, chip_->hall_port());
  chip_->registers.SetValue(0x00, 0x0007);
  EXPECT_EQ(Attach(CAutoFocusROHM64305::IsAttached), nullptr);
  chip_->registers.SetValue(0x00, 0x0105);
  EXPECT_EQ(Attach(CAutoFocusROHM64305::IsAttached), nullptr);
  chip_->registers.SetValue(0x00, 0x0005);
  ASSERT_NE(Attach(CAutoFocusROHM64305::IsAttached), nullptr);
  EXPECT_EQ(device_->IDGet(), 0x64305u);
}

TEST_F(FocusROHM64305, ResetWritesTheSetUpAndTheCalibratedResonance) {
  ASSERT_NE(Attach(CAutoFocusROHM64305::IsAttached), nullptr);
  sApsCalData cal = Calibration();
  cal.afResFreq = 100.0f;
  Driver()->APSCalibrationDataSet(&cal);
  EXPECT_EQ(device_->Reset(), 0);
  EXPECT_EQ(Register(0x06), 0x2AFu);  // trunc(50.8 / 0.4 + 48) | 0x200
  EXPECT_EQ(Register(0x41), 0x0428u);
  EXPECT_EQ(Register(0x02), 0x0301u);
  EXPECT_EQ(Code(), 1024u);
  // No calibrated frequency: the resonance code would be negative, so the default stays.
  cal.afResFreq = 0.0f;
  Driver()->APSCalibrationDataSet(&cal);
  device_->Reset();
  EXPECT_EQ(Register(0x06), 0x0275u);
  // An old revision gets no set-up: only the ringing-suppression word that goes before the
  // revision is read.
  chip_->registers.SetValue(0x01, 0x00B0);
  const size_t before = Writes();
  device_->Reset();
  EXPECT_THAT(WritesFrom(before), testing::ElementsAre(0x0301u));
}

TEST_F(FocusROHM64305, LandingAndWakeLoopsFinishAlsoAfterADirectStandby) {
  ASSERT_NE(Attach(CAutoFocusROHM64305::IsAttached), nullptr);
  device_->Reset();
  device_->Standby(false);
  device_->NativeFocusLimitsSet(200, 1800);
  const auto wake = [&] {
    uint32_t delay = 0;
    int calls = 0;
    while (device_->StandbyToInfinity(&delay) == 0 && ++calls < 10) {
      Wait(delay);
    }
    return calls;
  };
  const auto land = [&] {
    uint32_t delay = 0;
    int calls = 0;
    while (device_->InfinityToStandby(&delay) == 0 && ++calls < 10) {
      Wait(delay);
    }
    return calls;
  };
  EXPECT_LT(wake(), 10);
  EXPECT_EQ(Code(), 200u);
  device_->MoveToPosition(200);
  EXPECT_LT(land(), 10);
  EXPECT_EQ(Code(), 1024u);
  // The capture's teardown puts it straight into standby; the next wake still lands on the
  // window's lower end.
  device_->Standby(false);
  device_->MoveToPosition(255);
  device_->Standby(true);
  EXPECT_FALSE(Driven()) << "standby stops the coil";
  device_->Standby(false);
  EXPECT_LT(wake(), 10);
  EXPECT_EQ(Code(), 200u);
  // Twice into standby sends the standby sequence once.
  device_->Standby(true);
  const size_t after = Writes();
  device_->Standby(true);
  EXPECT_EQ(Writes(), after);
}

TEST_F(FocusROHM64305, ReportedPositionIsThePlantsWithinAMicrometre) {
  ASSERT_NE(Attach(CAutoFocusROHM64305::IsAttached), nullptr);
  const sApsCalData cal = Calibration();
  Driver()->APSCalibrationDataSet(&cal);
  device_->Reset();
  device_->Standby(false);
  HallHeightFollowsThePlant({1024, 1150, 1300, 1500, 1700});
  device_->Info();
}

TEST_F(FocusROHM64305, OutOfRangeHostInputsNeverPutAnOutOfRangeCodeOnTheChip) {
  ASSERT_NE(Attach(CAutoFocusROHM64305::IsAttached), nullptr);
  const sApsCalData cal = Calibration();
  Driver()->APSCalibrationDataSet(&cal);
  device_->Reset();
  device_->Standby(false);
  device_->NativeFocusLimitsSet(0, 2047);
  const size_t first = Writes();
  // A position of 1000 from the host is past the top: the top of the window.
  device_->MoveToPosition(1000);
  EXPECT_EQ(Code(), 2047u);
  device_->MoveToPosition(128, 0);
  EXPECT_EQ(Code(), 1024u);
  // Limits whose minimum lies above the maximum are refused, in both scales.
  device_->FocusLimitsSet(900, 100);
  device_->NativeFocusLimitsSet(1800, 200);
  uint16_t low = 0;
  uint16_t high = 0;
  uint16_t bits = 0;
  device_->NativeFocusLimitsGet(&low, &high, &bits);
  EXPECT_EQ(low, 0u);
  EXPECT_EQ(high, 2047u);
  device_->FocusLimitsSet(100, 900);
  device_->FocusLimitsGet(&low, &high);
  EXPECT_EQ(low, 100u);
  EXPECT_EQ(high, 900u);
  device_->NativeFocusLimitsGet(&low, &high, &bits);
  EXPECT_EQ(low, 200u);
  EXPECT_EQ(high, 1800u);
  EXPECT_EQ(bits, 11u);
  device_->MoveToPosition(0xFFFF);
  device_->MoveToPosition(0);
  // Closed-loop targets far past the travel, and an accelerating module.
  int out = 0;
  device_->UpdateZGravity(-7.0f, true);
  device_->UpdateZGravity(std::numeric_limits<float>::quiet_NaN(), true);
  for (const int position : {-2000 * 256, 2000 * 256, std::numeric_limits<int>::max()}) {
    device_->APSMoveToPosition(position, &out);
    device_->APSMoveToPositionOL(position, &out);
    device_->APSMoveToPositionVelOL(position, &out);
    device_->APSMaintainDACVelOL();
  }
  for (const int16_t raw : {int16_t{-2000}, int16_t{2000}, int16_t{32767}}) {
    device_->ApsSetRawActuatorValue(raw);
  }
  for (const uint32_t code : DacCodesFrom(first)) {
    EXPECT_LE(code, 2047u);
  }
  EXPECT_LE(Code(), 2047u);
}

TEST_F(FocusROHM64305, ACalibrationWithZeroDivisorsIsRefusedAndTheModelStays) {
  ASSERT_NE(Attach(CAutoFocusROHM64305::IsAttached), nullptr);
  // Before any calibration a closed-loop move has no sensitivity to work with: nothing is sent.
  const size_t before = Writes();
  int out = 0;
  device_->APSMoveToPosition(50 * 256, &out);
  EXPECT_EQ(Writes(), before);

  const sApsCalData good = Calibration();
  Driver()->APSCalibrationDataSet(&good);
  device_->Reset();
  device_->Standby(false);
  device_->APSMoveToPosition(20 * 256, &out);
  const uint32_t code = Code();
  for (const auto spoil :
       {+[](sApsCalData& c) { c.vcmSensitivity = 0; }, +[](sApsCalData& c) { c.APS_Lin_C1 = 0; },
        +[](sApsCalData& c) { c.vcmSensitivity = INFINITY; },
        +[](sApsCalData& c) { c.APS_Delta_C1 = NAN; }}) {
    sApsCalData bad = good;
    spoil(bad);
    Driver()->APSCalibrationDataSet(&bad);
    sApsCalData kept{};
    device_->APSCalibrationDataGet(&kept);
    EXPECT_EQ(kept.vcmSensitivity, good.vcmSensitivity);
    EXPECT_EQ(kept.APS_Lin_C1, good.APS_Lin_C1);
    device_->APSMoveToPosition(0, &out);
    device_->APSMoveToPosition(20 * 256, &out);
    EXPECT_EQ(Code(), code);
  }
}

TEST_F(FocusROHM64305, AModuleWithoutAFocalLengthTakesItsNominalOne) {
  ASSERT_NE(Attach(CAutoFocusROHM64305::IsAttached), nullptr);
  sApsCalData cal = Calibration();
  cal.EFL = 0;
  cal.cameraModule = 24;
  Driver()->APSCalibrationDataSet(&cal);
  sApsCalData kept{};
  device_->APSCalibrationDataGet(&kept);
  EXPECT_EQ(kept.EFL, 0);
  EXPECT_EQ(device_->GetNominalEFL(), 393216u);  // 6.0 mm
  device_->Reset();
  device_->Standby(false);
  int out = 0;
  device_->APSMoveToPosition(40 * 256, &out);
  EXPECT_GT(Code(), 1024u) << "the closed loop runs on this record";
}

TEST_F(FocusROHM64305, TheVelocityFilterStartsFromRestOnItsInput) {
  ASSERT_NE(Attach(CAutoFocusROHM64305::IsAttached), nullptr);
  const sApsCalData cal = Calibration();
  Driver()->APSCalibrationDataSet(&cal);
  device_->Reset();
  device_->Standby(false);
  // A step from rest through y = 0.11216 (p + p_prev) + 0.77568 y_prev, whose output starts at
  // the target: the first output is 0.88784 of the step, the second 0.91301.
  const int target = 100 * 256;
  int out = 0;
  for (const double share : {0.88784, 0.91301}) {
    device_->APSMoveToPositionOL(static_cast<int>(target * share), &out);
    const uint32_t expected = Code();
    Driver()->APSCalibrationDataSet(&cal);  // the filter's state starts again
    device_->APSMoveToPositionVelOL(target, &out);
    if (share > 0.9) {
      device_->APSMoveToPositionVelOL(target, &out);
    }
    EXPECT_NEAR(Code(), expected, 1.0) << share;
    EXPECT_EQ(out, target) << "the move reports its target, not the filter's output";
  }
}

TEST_F(FocusROHM64305, AChipFoundOldAtALaterResetNoLongerFollowsGravity) {
  ASSERT_NE(Attach(CAutoFocusROHM64305::IsAttached), nullptr);
  sApsCalData cal = Calibration();
  cal.apsControllerParam = 100.0f;  // a macro limit at 100 mm narrows the window face down
  cal.infdPeak = 600;
  cal.mcupPeak = 1800;
  Driver()->APSCalibrationDataSet(&cal);
  device_->Reset();
  device_->Standby(false);
  device_->MoveToPosition(255);
  device_->UpdateZGravity(1.0f, true);
  const uint32_t faceUp = Code();
  device_->UpdateZGravity(-1.0f, true);
  const uint32_t faceDown = Code();
  ASSERT_LT(faceDown, faceUp) << "the window follows gravity";
  chip_->registers.SetValue(0x01, 0x00B0);
  device_->Reset();
  device_->Standby(false);
  device_->MoveToPosition(255);
  ASSERT_EQ(Code(), faceDown);
  device_->UpdateZGravity(1.0f, true);
  EXPECT_EQ(Code(), faceDown);
}

TEST_F(FocusROHM64305, GravityWindowAndRingingSuppression) {
  ASSERT_NE(Attach(CAutoFocusROHM64305::IsAttached), nullptr);
  device_->Reset();
  device_->Standby(false);
  // The window opens to [deltaInfMax, top] face up and [bottom, deltaMacMax] face down; without a
  // calibration the DAC limits are the full range.
  device_->MoveToPosition(255);
  device_->UpdateZGravity(1.0f, true);
  EXPECT_EQ(Code(), 2040u);
  device_->UpdateZGravity(-1.0f, true);
  EXPECT_EQ(Code(), 2040u);
  // ISRC: the same request twice writes once.
  const size_t before = Writes();
  device_->FocusISRCEnableSet(false);
  device_->FocusISRCEnableSet(false);
  EXPECT_EQ(Writes(), before + 1);
  EXPECT_EQ(Register(0x02), 0x0101u);
  device_->EnableAFRingingControlSet(0);
  device_->FocusISRCEnableSet(true);
  device_->FocusISRCEnableSet(true);
  EXPECT_EQ(Writes(), before + 4);
  EXPECT_EQ(Register(0x02), 0x0101u);
}

}  // namespace
}  // namespace irisk
