// The AD5840 and AD5841 drivers against the simulator's chips and lens plant: each probe takes
// only its own identity, the bring-up and focus words, landing and wake on the plant, the
// stabilisation budget and limits, and the position read back through the chip's Hall pair.

#include <gmock/gmock.h>

#include <cmath>
#include <cstdint>
#include <utility>

#include "irisk/drivers/actuators/CAutoFocusAD5840.h"
#include "irisk/drivers/actuators/CAutoFocusAD5842.h"
#include "irisk/drivers/actuators/tests/stabiliser_bench.h"

namespace irisk {
namespace {

using testing::Contains;
using testing::Pair;

class StabiliserAD5840 : public StabiliserOnTheModel {
 protected:
  StabiliserAD5840() { Place(sim::StabiliserChip::kAd5840); }
};

class StabiliserAD5841 : public StabiliserOnTheModel {
 protected:
  StabiliserAD5841() { Place(sim::StabiliserChip::kAd5841); }
};

TEST_F(StabiliserAD5840, EachProbeTakesOnlyItsOwnChip) {
  EXPECT_EQ(Attach(CAutoFocusAD5841::IsAttached), nullptr);
  ASSERT_NE(Attach(CAutoFocusAD5840::IsAttached), nullptr);
  EXPECT_EQ(device_->IDGet(), 0x5840u);
  // Register 0x00 reading 00 02 is the AD5841's identity.
  chip_->registers.SetValue(0x00, 0x0002);
  EXPECT_EQ(Attach(CAutoFocusAD5840::IsAttached), nullptr);
  // An absent chip is no bus error.
  chip_->registers.absent = true;
  const uint32_t errors = smb_->CounterGet();
  EXPECT_EQ(Attach(CAutoFocusAD5840::IsAttached), nullptr);
  EXPECT_EQ(Attach(CAutoFocusAD5841::IsAttached), nullptr);
  EXPECT_EQ(smb_->CounterGet(), errors);
}

TEST_F(StabiliserAD5841, EachProbeTakesOnlyItsOwnChip) {
  EXPECT_EQ(Attach(CAutoFocusAD5840::IsAttached), nullptr);
  ASSERT_NE(Attach(CAutoFocusAD5841::IsAttached), nullptr);
  EXPECT_EQ(device_->IDGet(), 0x5841u);
  chip_->registers.SetValue(0x01, 0x0002);
  EXPECT_EQ(Attach(CAutoFocusAD5841::IsAttached), nullptr);
}

TEST_F(StabiliserAD5840, FocusWordsLandingAndWakeOnThePlant) {
  ASSERT_NE(Attach(CAutoFocusAD5840::IsAttached), nullptr);
  EXPECT_EQ(Register(0x0A), 0x0268u);
  device_->Standby(false);
  device_->FocusDACLimitingEnable(false);
  device_->FocusLimitsSet(0, 1023);
  // Code 0 drives -1024, written as 0x400 in 11 bits.
  device_->MoveToPosition(0);
  EXPECT_EQ(Register(0x0D), 0x400u);
  // The drive budget that code 1023 leaves: trunc((262 - 1022 x 80 / 1023) x 10.24) = 1864.
  static_cast<CAutoFocusAD5840*>(device_)->sendBiDirPosition(1023);
  EXPECT_EQ(Register(0x0D), 1022u);
  device_->OisSetRawActuatorValue(932, 932);
  EXPECT_TRUE(device_->OisGetActuatorIsSaturated());
  device_->OisSetRawActuatorValue(931, 932);
  EXPECT_FALSE(device_->OisGetActuatorIsSaturated());
  // On the plant: 80 mA over 1023 codes, 2.5 um a mA.
  device_->MoveToPosition(200);
  Settle();
  const int32_t s = 2 * ((1024 * 200) >> 8) - 1024;
  EXPECT_NEAR(plant_.focus.Position(), s * 80.0 / 1023 * 2.5, 1.0);
  EXPECT_LT(Loop([&](uint32_t* d) { return device_->InfinityToStandby(d); }), 10);
  EXPECT_EQ(Register(0x0D), 0u);
  EXPECT_LT(Loop([&](uint32_t* d) { return device_->StandbyToInfinity(d); }), 10);
  EXPECT_EQ(Register(0x0D), 0x400u);
  device_->MoveToPosition(180);
  device_->Standby(true);
  EXPECT_EQ(Register(0x0D), 0u);
  EXPECT_EQ(Register(0x0A), 0x0368u) << "a jump of 100 codes or more takes mode 0x300";
  device_->Standby(false);
  EXPECT_LT(Loop([&](uint32_t* d) { return device_->StandbyToInfinity(d); }), 10);
}

TEST_F(StabiliserAD5840, DrivesAreLimitedAndThePlantFollows) {
  ASSERT_NE(Attach(CAutoFocusAD5840::IsAttached), nullptr);
  // With the built-in calibration 100 um on X asks -1196 of the first coil: held to -1023, so the
  // achieved position falls short.
  int ax = 0;
  int ay = 0;
  device_->OisMoveToPosition(25600, 0, &ax, &ay);
  Drain();
  EXPECT_EQ(chip_->x_code(), -1023);
  EXPECT_LT(std::hypot(ax, ay), 25600);
  // The host's +-2000 never wraps into a drive of the other sign.
  device_->OisSetRawActuatorValue(-2000, 2000);
  Drain();
  EXPECT_EQ(chip_->x_code(), -1023);
  EXPECT_EQ(chip_->y_code(), 1023);
  // The record as the calibration parsers write it, and as a station makes it of this plant:
  // 16.16 scales, the coupling in counts per drive code, neutral counts in 24.8.
  sOisCalData cal = OisCalibration();
  ASSERT_EQ(device_->OisCalibrationDataSet(&cal), 0);
  // The same lens in the chip's own units: counts to um x 256, the share of the reading that the
  // lens makes (all of it) x 256, neutral counts.
  sOisCalData own = cal;
  own.oisFlags &= ~kOisCalSecondFormula;
  for (int i = 0; i < 2; ++i) {
    own.hToMicrons[i] /= 256;
    own.emCoupling[i] = 256;
    own.neutralHallPosition[i] /= 256;
  }
  for (const sOisCalData* record : {&cal, &own}) {
    ASSERT_EQ(device_->OisCalibrationDataSet(record), 0);
    for (const auto& [tx, ty] : {std::pair{60, -50}, std::pair{-90, 20}, std::pair{0, 0}}) {
      device_->OisMoveToPosition(tx * 256, ty * 256, &ax, &ay);
      Settle();
      int x = 0;
      int y = 0;
      device_->OisGetPosition(&x, &y, true);
      EXPECT_NEAR(x / 256.0, plant_.x.Position(), 1.0) << (record == &cal) << " " << tx;
      EXPECT_NEAR(y / 256.0, plant_.y.Position(), 1.0) << (record == &cal) << " " << ty;
    }
  }
  // Each coil's own field in its Hall reading, which the parsers' coupling takes back out.
  chip_->hall_x.from_coil = 3;
  chip_->hall_y.from_coil = -2;
  cal = OisCalibration();
  ASSERT_EQ(device_->OisCalibrationDataSet(&cal), 0);
  for (const auto& [tx, ty] : {std::pair{80, 70}, std::pair{-60, -90}}) {
    device_->OisMoveToPosition(tx * 256, ty * 256, &ax, &ay);
    Settle();
    int x = 0;
    int y = 0;
    device_->OisGetPosition(&x, &y, true);
    EXPECT_NEAR(x / 256.0, plant_.x.Position(), 1.0) << tx;
    EXPECT_NEAR(y / 256.0, plant_.y.Position(), 1.0) << ty;
  }
  cal = own;
  // Constrained positions stay within the stops, limited to 100 um.
  int cx = 150 * 256;
  int cy = -150 * 256;
  device_->OisPositionConstrained(cx, cy);
  EXPECT_EQ(cx, 25600);
  EXPECT_EQ(cy, -25600);
  // A record without drive coupling to divide by is refused.
  cal.emCoupling[1] = 0;
  EXPECT_NE(device_->OisCalibrationDataSet(&cal), 0);
}

// The module's start step gives the infinity end of the window, the sensitivity its macro end;
// a start step below the minimum leaves the infinity end at the minimum and the macro end as it is.
TEST_F(StabiliserAD5840, TheStartStepAndTheSensitivityGiveTheGravityWindow) {
  ASSERT_NE(Attach(CAutoFocusAD5840::IsAttached), nullptr);
  device_->Standby(false);
  sOisCalData cal = OisCalibration();
  for (int i = 0; i < 2; ++i) {
    cal.hToMicrons[i] /= 256;
    cal.emCoupling[i] = 256;
    cal.neutralHallPosition[i] /= 256;
  }
  cal.vcmSensitivity = 2.2f;
  cal.vcmStartStepValid = 1;
  struct Row {
    uint16_t startStep;
    uint32_t faceDownTop;  // the top code at g = -1: 792 - trunc(512 / 2.2) / 2 = 676
    uint32_t faceUpBottom;
  };
  // At g = 1 the infinity end is the start step plus trunc(128 / 2.2) / 2 = 29, or the minimum.
  for (const Row row : {Row{400, 676, 429}, Row{100, 676, 267}}) {
    cal.vcmStartStepDAC = row.startStep;
    ASSERT_EQ(device_->OisCalibrationDataSet(&cal), 0);
    device_->UpdateZGravity(0.0f, true);
    device_->UpdateZGravity(-1.0f, true);
    device_->MoveToPosition(255);
    EXPECT_EQ(Register(0x0D), (2 * row.faceDownTop - 1024) & 0x7FF) << row.startStep;
    device_->UpdateZGravity(1.0f, true);
    device_->MoveToPosition(0);
    EXPECT_EQ(Register(0x0D), (2 * row.faceUpBottom - 1024) & 0x7FF) << row.startStep;
  }
}

TEST_F(StabiliserAD5841, BringUpBoostLimitsAndPositionOnThePlant) {
  ASSERT_NE(Attach(CAutoFocusAD5841::IsAttached), nullptr);
  EXPECT_EQ(Register(0x0C), 0x274u);
  EXPECT_EQ(Register(0x0D), 0x03E9u);
  device_->Standby(false);
  // Code 0 drives -1023 on this chip.
  device_->MoveToPosition(0);
  EXPECT_EQ(Register(0x06), 0x401u);
  // Landing and wake finish, also after the teardown's direct standby.
  device_->MoveToPosition(200);
  EXPECT_LT(Loop([&](uint32_t* d) { return device_->InfinityToStandby(d); }), 10);
  EXPECT_EQ(Register(0x06), 0u);
  EXPECT_LT(Loop([&](uint32_t* d) { return device_->StandbyToInfinity(d); }), 10);
  device_->MoveToPosition(180);
  device_->Standby(true);
  EXPECT_EQ(Register(0x06), 0u);
  device_->Standby(false);
  EXPECT_LT(Loop([&](uint32_t* d) { return device_->StandbyToInfinity(d); }), 10);
  EXPECT_EQ(Register(0x06), 0x401u);
  sOisCalData cal = OisCalibration();
  cal.focusActuatorId = 0x10;
  cal.hardStopPX = 60000;
  cal.hardStopNX = -30000;
  ASSERT_EQ(device_->OisCalibrationDataSet(&cal), 0);
  EXPECT_EQ(Register(0x0C), 0x29Fu) << "the actuator's ringing control";
  int px = 0;
  int nx = 0;
  int py = 0;
  int ny = 0;
  device_->OisEndstopLimitsGet(&px, &nx, &py, &ny, true, true);
  EXPECT_EQ(px, 44800);
  EXPECT_EQ(nx, -21040);
  device_->OisEndstopLimitsGet(&px, &nx, &py, &ny, true, false);
  EXPECT_EQ(px, 23040);
  // Without boost drives stop at 682 and anything above 681 counts as saturated.
  int ax = 0;
  int ay = 0;
  device_->OisMoveToPosition(100 * 256, 0, &ax, &ay);
  Drain();
  EXPECT_EQ(chip_->x_code(), 682);
  EXPECT_TRUE(device_->OisGetActuatorIsSaturated());
  device_->TorviBoostEnable(true);
  device_->OisMoveToPosition(50 * 256, -40 * 256, &ax, &ay);
  EXPECT_FALSE(device_->OisGetActuatorIsSaturated());
  Settle();
  int x = 0;
  int y = 0;
  device_->OisGetPosition(&x, &y, true);
  EXPECT_NEAR(x / 256.0, plant_.x.Position(), 1.0);
  EXPECT_NEAR(y / 256.0, plant_.y.Position(), 1.0);
  // The module's temperature comes with a long read.
  plant_.SetCelsius(45);
  device_->OisGetRawSensorMeasurement(nullptr, nullptr, true, nullptr, nullptr);
  EXPECT_EQ(device_->OisLastTemperatureGet(), 45);
  // An unknown actuator leaves the ringing control off.
  cal.focusActuatorId = 0x30;
  device_->OisCalibrationDataSet(&cal);
  EXPECT_EQ(Register(0x0C), 0u);
  // Disabled focus holds its code.
  device_->FocusEnable(false, 600);
  device_->MoveToPosition(255);
  EXPECT_EQ(Register(0x06), static_cast<uint32_t>(2 * 600 - 1024));
}

// The capture's teardown puts a lens that has just woken straight into standby, which rests the
// coil at no current; the next wake must take it back to the lower end, not report it awake there.
// Out-of-range limits and positions keep the focus word in its field on every chip.
class StabiliserFocus : public StabiliserOnTheModel {
 protected:
  /// The chip of `kind` in place of the one before, with no driver yet.
  void Swap(const sim::StabiliserChip::Kind& kind) {
    delete device_;
    device_ = nullptr;
    if (chip_ != nullptr) {
      Drain();  // the old driver's last writes reach its chip
      master_.Detach(chip_->address());
      master_.Detach(chip_->stream_address());
    }
    Place(kind);
  }
};

TEST_F(StabiliserFocus, TheWakeAfterADirectStandbyEndsOnTheLowerEnd) {
  struct Row {
    const sim::StabiliserChip::Kind* kind;
    Probe probe;
    uint32_t focusRegister;
    uint32_t lowerEnd;  // the focus word of the lowest code
  };
  const Row rows[] = {
      {&sim::StabiliserChip::kAd5840, CAutoFocusAD5840::IsAttached, 0x0D, (2 * 267 - 1024) & 0x7FF},
      {&sim::StabiliserChip::kAd5841, CAutoFocusAD5841::IsAttached, 0x06, 0x401},
      {&sim::StabiliserChip::kAd5842, CAutoFocusAD5842::IsAttached, 0x06, 0x1401},
  };
  for (const Row& row : rows) {
    Swap(*row.kind);
    ASSERT_NE(Attach(row.probe), nullptr) << row.kind->name;
    device_->Standby(false);
    device_->MoveToPosition(200);
    EXPECT_LT(Loop([&](uint32_t* d) { return device_->InfinityToStandby(d); }), 10);
    EXPECT_LT(Loop([&](uint32_t* d) { return device_->StandbyToInfinity(d); }), 10);
    EXPECT_EQ(Register(row.focusRegister), row.lowerEnd) << row.kind->name;
    Settle();
    const double awake = plant_.focus.Position();
    device_->Standby(true);
    device_->Standby(false);
    EXPECT_LT(Loop([&](uint32_t* d) { return device_->StandbyToInfinity(d); }), 10);
    EXPECT_EQ(Register(row.focusRegister), row.lowerEnd) << row.kind->name;
    Settle();
    EXPECT_NEAR(plant_.focus.Position(), awake, 1.0) << row.kind->name;
    // Limits whose ends cross are refused; a maximum past the field and positions past the
    // scale still give a word of the field.
    const size_t first = Writes();
    EXPECT_NE(device_->FocusLimitsSet(900, 100), 0) << row.kind->name;
    device_->FocusLimitsSet(0, 4000);
    for (const uint16_t position : {uint16_t{255}, uint16_t{1000}, uint16_t{0xFFFF}}) {
      device_->MoveToPosition(position);
    }
    EXPECT_EQ(Register(row.focusRegister) & 0x7FF, 1023u) << row.kind->name;
    for (const auto& [reg, value] : WritesFrom(first)) {
      if (reg == row.focusRegister) {
        EXPECT_NE(value & 0x7FF, 0x400u) << row.kind->name << ": the top code wrapped";
      }
    }
  }
}

}  // namespace
}  // namespace irisk
