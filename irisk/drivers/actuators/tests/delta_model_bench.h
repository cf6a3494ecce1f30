// A bench for the controllers whose focus height comes from the difference model of their Hall
// pair (the AD5843 and AD5844): the chip model at either address set, a calibration measured on
// the plant, the estimate from a fresh frame, and the checks that every such driver passes alike,
// judged by the chip's registers and drives and by where the plant's lens goes.
#pragma once

#include <gmock/gmock.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "irisk/drivers/actuators/CAutoFocusDeltaModel.h"
#include "irisk/drivers/actuators/tests/stabiliser_bench.h"

namespace irisk {

/// An 11-bit register field as a signed code.
inline int32_t Signed11(uint32_t value) {
  const auto code = static_cast<int32_t>(value & 0x7FF);
  return code >= 0x400 ? code - 0x800 : code;
}

class DeltaModelOnTheModel : public StabiliserOnTheModel {
 protected:
  /// The chip of `kind` at 0x3C; `module` the wide module whose record the station writes.
  DeltaModelOnTheModel(const sim::StabiliserChip::Kind& kind, uint8_t module, Probe probe)
      : kind_(kind), module_(module), probe_(probe) {
    PlaceAt(0x3C);
  }
  void PlaceAt(uint8_t address) {
    if (chip_ != nullptr) {
      delete device_;
      device_ = nullptr;
      master_.Detach(chip_->address());
      master_.Detach(chip_->stream_address());
    }
    chip_ = std::make_unique<sim::StabiliserChip>(machine_.clock, kind_, plant_,
                                                  std::string(kind_.name), address);
    master_.Attach(chip_->address(), chip_->i2c());
    master_.Attach(chip_->stream_address(), chip_->stream());
  }
  /// The factory station's record, taken as the difference (West - East) / 2.
  sApsCalData ApsCalibration() const {
    sApsCalData cal = sim::GenerateApsCalibration({.plant = plant_.parameters(),
                                                   .west = chip_->west,
                                                   .east = chip_->east,
                                                   .ma_per_code = kind_.focus_ma_per_code,
                                                   .per_side = false});
    cal.cameraModule = module_;
    return cal;
  }
  void BringUp() {
    ASSERT_NE(Attach(probe_), nullptr);
    const sApsCalData aps = ApsCalibration();
    device_->APSCalibrationDataSet(&aps);
    const sOisCalData ois = OisCalibration();
    ASSERT_EQ(device_->OisCalibrationDataSet(&ois), 0);
    device_->Standby(false);
    device_->UpdateZGravity(1.0f, false);
  }
  void Temperature(double celsius) {
    plant_.SetCelsius(celsius);
    device_->SensorTemperatureSet(static_cast<float>(celsius));
  }
  /// The estimate from a fresh frame, um.
  double Height(bool readNow = true) {
    int x = 0;
    int y = 0;
    device_->OisGetPosition(&x, &y, true);
    int z = 0;
    device_->APSDeltaGetPosition(&z, x, y, 0.0f, readNow, true);
    return z / 256.0;
  }
  /// A FIFO's worth queued on the bus already (20 writes of 6 entries): the trigger that adds to
  /// it refuses all of it.
  void Overfill() {
    for (int i = 0; i < 20; ++i) {
      smb_->EnqueueQuickWrite(0x50, 0, 1, 0, 4, 0x7FFFFFFF);
    }
  }

  /// The probe takes the chip at 0x3C and at 0x1C, with its drive on the stream port after each,
  /// and neither a chip of `otherIdentity` nor a missing one, which counts no bus error.
  void ProbeFindsEitherAddressSet(uint32_t otherIdentity, uint64_t id) {
    ASSERT_NE(Attach(probe_), nullptr);
    EXPECT_EQ(device_->IDGet(), id);
    device_->OisSetRawActuatorValue(100, -50);
    Drain();
    EXPECT_EQ(chip_->x_code(), 100) << "the drive goes to the stream port after 0x3C";
    chip_->registers.SetValue(0x00, otherIdentity);
    EXPECT_EQ(Attach(probe_), nullptr);
    chip_->registers.absent = true;
    const uint32_t errors = smb_->CounterGet();
    EXPECT_EQ(Attach(probe_), nullptr);
    EXPECT_EQ(smb_->CounterGet(), errors) << "a missing chip is no bus error";
    PlaceAt(0x1C);
    ASSERT_NE(Attach(probe_), nullptr);
    device_->OisSetRawActuatorValue(-200, 30);
    Drain();
    EXPECT_EQ(chip_->x_code(), -200) << "the alternate set's stream port is 0x1D";
  }

  /// The estimate within a micrometre of the plant at -10, 25 and 60 C, at three codes, with the
  /// stabiliser off centre either way.
  void EstimateFollowsThePlant() {
    for (const double celsius : {-10.0, 25.0, 60.0}) {
      Temperature(celsius);
      for (const int16_t code : {int16_t{0}, int16_t{150}, int16_t{350}}) {
        for (const int ois : {-40 * 256, 0, 40 * 256}) {
          device_->OisMoveToPosition(ois, -ois / 2, nullptr, nullptr);
          device_->ApsSetRawActuatorValue(code);
          Settle();
          const double truth = plant_.focus.Position();
          EXPECT_NEAR(Height(), truth, 1.0) << celsius << " C, code " << code << ", ois " << ois;
        }
      }
    }
  }

  /// Open-loop moves to three heights reach them; after a calibration the velocity move writes
  /// code 0 three times, then, at the lens controller's millisecond period, reaches its target.
  void OpenLoopAndVelocityMovesArrive() {
    int drive = 0;
    for (const double um : {40.0, 100.0, 160.0}) {
      device_->APSMoveToPositionOL(static_cast<int>(um * 256), &drive);
      Settle();
      EXPECT_NEAR(plant_.focus.Position(), um, 1.0);
    }
    const sApsCalData aps = ApsCalibration();
    device_->APSCalibrationDataSet(&aps);
    for (int i = 0; i < 3; ++i) {
      device_->APSMoveToPositionVelOL(120 * 256, &drive);
      int16_t code = 1;
      device_->APSGetRawActuatorValue(&code);
      EXPECT_EQ(code, 0) << i;
    }
    for (int i = 0; i < 100; ++i) {
      Height();
      device_->APSMoveToPositionVelOL(120 * 256, &drive);
      vrm::os::TaskDelay(1);
    }
    Settle();
    EXPECT_NEAR(plant_.focus.Position(), 120.0, 1.0);
  }

  /// Landing parks the focus at no current and the wake reaches the lower end, also after a
  /// direct standby; focus disabled holds the code it is given.
  void LandingAndWakeLoopsFinish() {
    device_->MoveToPosition(200);
    Settle();
    EXPECT_GT(plant_.focus.Position(), 50.0);
    EXPECT_LT(Loop([&](uint32_t* d) { return device_->InfinityToStandby(d); }), 10);
    EXPECT_EQ(Register(0x06) & 0x7FF, 0u) << "parked at no current";
    EXPECT_LT(Loop([&](uint32_t* d) { return device_->StandbyToInfinity(d); }), 10);
    EXPECT_EQ(device_->FocusDACPositionGet(), 0u);
    // The capture's teardown goes straight into standby; the wake after it still finishes.
    device_->Standby(false);
    device_->MoveToPosition(180);
    device_->Standby(true);
    EXPECT_EQ(Register(0x06) & 0x7FF, 0u);
    device_->Standby(false);
    EXPECT_LT(Loop([&](uint32_t* d) { return device_->StandbyToInfinity(d); }), 10);
    // The same from the lower end: the wake takes the lens back there from no current.
    device_->MoveToPosition(0);
    const uint32_t lowerEnd = Register(0x06) & 0x7FF;
    ASSERT_NE(lowerEnd, 0u);
    device_->Standby(true);
    EXPECT_EQ(Register(0x06) & 0x7FF, 0u);
    device_->Standby(false);
    EXPECT_LT(Loop([&](uint32_t* d) { return device_->StandbyToInfinity(d); }), 10);
    EXPECT_EQ(Register(0x06) & 0x7FF, lowerEnd) << "awake at the lower end, not at no current";
    device_->FocusEnable(false, 700);
    device_->MoveToPosition(10);
    EXPECT_EQ(Signed11(Register(0x06)), 2 * 700 - 1024);
  }

  /// The host's and the lens controllers' inputs out of range: limits whose minimum is above the
  /// maximum are refused, and no code outside the field nor a PWM bit changed reaches the chip,
  /// nor a stabilisation drive beyond +-1023 (+-784 for a move).
  void OutOfRangeInputsStayInRange() {
    const size_t first = Writes();
    device_->FocusLimitsSet(900, 100);
    uint16_t low = 0;
    uint16_t high = 0;
    device_->FocusLimitsGet(&low, &high);
    EXPECT_EQ(low, 0u);
    EXPECT_EQ(high, 1023u);
    device_->FocusLimitsSet(100, 900);
    uint16_t bits = 0;
    device_->NativeFocusLimitsGet(&low, &high, &bits);
    EXPECT_THAT((std::vector<uint16_t>{low, high, bits}), testing::ElementsAre(200, 1800, 11));
    device_->FocusLimitsSet(0, 0x7FFF);
    device_->NativeFocusLimitsGet(&low, &high, &bits);
    EXPECT_EQ(high, 2047u);
    device_->NativeFocusLimitsSet(1500, 400);
    device_->NativeFocusLimitsGet(&low, &high, &bits);
    EXPECT_EQ(low, 0u);
    device_->MoveToPosition(1000);
    device_->MoveToPosition(0xFFFF);
    device_->UpdateZGravity(-7.0f, true);
    device_->UpdateZGravity(std::numeric_limits<float>::quiet_NaN(), true);
    int out = 0;
    for (const int z : {-2000 * 256, 2000 * 256, std::numeric_limits<int>::max()}) {
      device_->APSMoveToPosition(z, &out);
      device_->APSMoveToPositionOL(z, &out);
      device_->APSMoveToPositionVelOL(z, &out);
    }
    for (const int16_t raw : {int16_t{-2000}, int16_t{2000}, int16_t{32767}}) {
      device_->ApsSetRawActuatorValue(raw);
    }
    const std::vector<uint32_t> codes = ValuesFrom(first, 0x06);
    ASSERT_FALSE(codes.empty());
    for (const uint32_t value : codes) {
      EXPECT_GE(Signed11(value), -1023);
      EXPECT_EQ(value >> 11, 2u) << "the PWM bits stay the mode's";
    }
    device_->OisSetRawActuatorValue(2000, -2000);
    Drain();
    EXPECT_EQ(chip_->x_code(), 1023);
    EXPECT_EQ(chip_->y_code(), -1023);
    device_->OisMoveToPosition(2000 * 256, -2000 * 256, &out, &out);
    Drain();
    EXPECT_LE(std::abs(chip_->x_code()), 784);
    EXPECT_LE(std::abs(chip_->y_code()), 784);
  }

  /// Two stabilisation moves: the position read back within 1 um of the plant, the plant within
  /// 2.5 um of the target (the plant's own cross-coupling).
  void StabilisationRoundTrip() {
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{15360, -7680}, {-7680, 12800}}) {
      int dx = 0;
      int dy = 0;
      ASSERT_EQ(device_->OisMoveToPosition(x, y, &dx, &dy), 0);
      Settle();
      int mx = 0;
      int my = 0;
      ASSERT_EQ(device_->OisGetPosition(&mx, &my, true), 0);
      EXPECT_NEAR(mx / 256.0, plant_.x.Position(), 1.0);
      EXPECT_NEAR(my / 256.0, plant_.y.Position(), 1.0);
      EXPECT_NEAR(plant_.x.Position(), x / 256.0, 2.5);
      EXPECT_NEAR(plant_.y.Position(), y / 256.0, 2.5);
    }
  }

  /// A sensor drifted by 10 codes reads more than 2 um off; the raw-offset recalibration at the
  /// bottom stop (refused for a temperature that is no number) takes it back within 1 um.
  void RecalibrationTakesADriftBack() {
    device_->ApsSetRawActuatorValue(200);
    Settle();
    const double truth = plant_.focus.Position();
    ASSERT_NEAR(Height(), truth, 1.0);
    chip_->west.offset += 20;  // the half difference moves by 10 codes, some 2.5 um
    EXPECT_GT(std::fabs(Height() - truth), 2.0);
    device_->ApsSetRawActuatorValue(-1023);
    Settle();
    int16_t x = 0;
    int16_t y = 0;
    int16_t w = 0;
    int16_t e = 0;
    device_->OisGetRawSensorMeasurement(&x, &y, true, &w, &e);
    device_->SetRecalibratedApsRawOffsetValue(w, e, std::numeric_limits<float>::quiet_NaN(), -1023,
                                              0, 0, true);
    EXPECT_GT(std::fabs(Height() - plant_.focus.Position()), 2.0) << "no number measures nothing";
    device_->SetRecalibratedApsRawOffsetValue(w, e, 25.0f, -1023, 0, 0, true);
    device_->SensorTemperatureSet(25.0f);
    device_->ApsSetRawActuatorValue(200);
    Settle();
    EXPECT_NEAR(Height(), plant_.focus.Position(), 1.0);
  }

  /// With the clamp on, the lens held at 10 um while the drive asks 4 um more (a steady error of
  /// -1024) teaches a bottom stop where the lens stands less the error, 10 um above, once;
  /// mode 2 re-arms with its own stops.
  void EndStopClampLearnsTheBottomOnce(const CAutoFocusDeltaModel& model) {
    int out = 0;
    device_->setEndStopClampFlag(1);
    for (int i = 0; i < 100; ++i) {
      device_->APSEndStopClampCompute(2560, 3584, &out);
    }
    const int32_t bottom = model.ApsBottomEndStopGet();
    EXPECT_NEAR(bottom, 2560 + 1024 + 2560, 4);
    EXPECT_EQ(out, bottom);
    for (int i = 0; i < 100; ++i) {
      device_->APSEndStopClampCompute(2560, 3000, &out);
    }
    EXPECT_EQ(model.ApsBottomEndStopGet(), bottom) << "learned once while armed";
    device_->setEndStopClampFlag(2);
    EXPECT_EQ(device_->ApsValueHGet(), 2u) << "the mode as its base reports it";
    EXPECT_EQ(model.ApsBottomEndStopGet(), -28160);
    EXPECT_EQ(model.ApsTopEndStopGet(), 120320);
  }

  const sim::StabiliserChip::Kind& kind_;
  uint8_t module_;
  Probe probe_;
};

}  // namespace irisk
