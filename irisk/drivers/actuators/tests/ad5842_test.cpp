// The AD5842 driver against the simulator's chip and lens plant: its probe and bring-up, the focus
// code with its window, landing and wake, the stabilisation drive and position on the plant, the
// focus position both models read with a calibration measured on the plant, the learned end-stop
// clamp and the recalibration that takes a drifted sensor back to the plant's true height.

#include <gmock/gmock.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "irisk/drivers/actuators/CAutoFocusAD5842.h"
#include "irisk/drivers/actuators/tests/sectioned_records.h"
#include "irisk/drivers/actuators/tests/stabiliser_bench.h"

namespace irisk {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Not;
using ::testing::Pair;

class FocusAD5842 : public StabiliserOnTheModel {
 protected:
  FocusAD5842() { Place(sim::StabiliserChip::kAd5842); }
  CAutoFocusAD5842* Driver() { return static_cast<CAutoFocusAD5842*>(device_); }
  sApsCalData ApsCalibration() const {
    return sim::GenerateApsCalibration({.plant = plant_.parameters(),
                                        .west = chip_->west,
                                        .east = chip_->east,
                                        .ma_per_code = chip_->kind().focus_ma_per_code});
  }
  /// The driver as the lens controller brings it up: both records, the sensors' biases, active.
  void BringUp() { BringUp(ApsCalibration()); }
  void BringUp(const sApsCalData& aps) {
    ASSERT_NE(Attach(CAutoFocusAD5842::IsAttached), nullptr);
    device_->APSCalibrationDataSet(&aps);
    sOisCalData ois = OisCalibration();
    ois.focusActuatorId = 1;
    ASSERT_EQ(device_->OisCalibrationDataSet(&ois), 0);
    device_->SetAPSBias(true);
    device_->SetOISBias(true);
    device_->Standby(false);
  }
  /// Both estimates of the height now, read from the chip; the per-side one twice, as its
  /// coil-field term takes the last height.
  std::pair<double, double> Heights(int oisX = 0, int oisY = 0) {
    int delta = 0;
    int side = 0;
    device_->APSDeltaGetPosition(&delta, oisX, oisY, 0.0f, true, false);
    device_->APSGetPosition(&side, oisX, oisY, 0.0f, true);
    device_->APSGetPosition(&side, oisX, oisY, 0.0f, true);
    return {delta / 256.0, side / 256.0};
  }
};

TEST_F(FocusAD5842, ProbeTakesIdentities2To4AndAnAbsentChipIsNoBusError) {
  chip_->registers.absent = true;
  const uint32_t errors = smb_->CounterGet();
  EXPECT_EQ(Attach(CAutoFocusAD5842::IsAttached), nullptr);
  EXPECT_EQ(smb_->CounterGet(), errors);
  chip_->registers.absent = false;
  for (const uint32_t identity : {1u, 5u, 0x0200u}) {
    chip_->registers.SetValue(0x00, identity);
    EXPECT_EQ(Attach(CAutoFocusAD5842::IsAttached), nullptr) << identity;
  }
  for (const uint32_t identity : {2u, 3u, 4u}) {
    chip_->registers.SetValue(0x00, identity);
    ASSERT_NE(Attach(CAutoFocusAD5842::IsAttached), nullptr) << identity;
    EXPECT_EQ(device_->IDGet(), 0x5842u);
  }
}

TEST_F(FocusAD5842, BringUpByRevision) {
  sApsCalData aps = ApsCalibration();
  aps.afeOffsetReg = 0x0123;
  aps.oisBiasReg = 0x0456;
  const auto bringUp = [&](uint32_t revision) {
    chip_->registers.SetValue(0x01, revision);
    chip_->registers.SetValue(0xC5, 0x0003);
    const size_t first = Writes();
    EXPECT_NE(Attach(CAutoFocusAD5842::IsAttached), nullptr);
    device_->APSCalibrationDataSet(&aps);
    device_->Reset();
    return WritesFrom(first);
  };
  // Revision 2: both test-register sequences, the offset in 0x08 and the trim in 0x07.
  auto writes = bringUp(2);
  EXPECT_THAT(writes, Contains(Pair(0xA0u, 0x7D2Bu)));
  EXPECT_THAT(writes, Contains(Pair(0xB0u, 0x2000u)));
  EXPECT_THAT(writes, Contains(Pair(0xC5u, 0x0083u)));
  EXPECT_THAT(writes, Contains(Pair(0x08u, 0x0123u)));
  EXPECT_THAT(writes, Contains(Pair(0x0Au, 0x0456u)));
  EXPECT_EQ(Register(0xA0), 0u) << "the test registers end closed";
  // The biases whose flags are off end cleared.
  EXPECT_EQ(Register(0x02), 0x05BFu & ~0x01B0u);
  // Revision 1: no test registers, the offset in 0x07 and the trim in 0x08.
  writes = bringUp(1);
  EXPECT_THAT(writes, Not(Contains(Pair(0xA0u, 0x7D2Bu))));
  EXPECT_THAT(writes, Contains(Pair(0x07u, 0x0123u)));
  EXPECT_THAT(writes, Contains(Pair(0x08u, 0u)));
  // Revision 0: no set-up, and no stabilisation drive reaches the chip.
  writes = bringUp(0);
  EXPECT_THAT(writes, Not(Contains(Pair(0x02u, 0x05BFu))));
  const size_t drives = chip_->drives().size();
  device_->OisSetRawActuatorValue(100, 100);
  Drain();
  EXPECT_EQ(chip_->drives().size(), drives);
}

TEST_F(FocusAD5842, BiasesAndRingingControlWriteOnlyChanges) {
  ASSERT_NE(Attach(CAutoFocusAD5842::IsAttached), nullptr);
  size_t before = Writes();
  device_->SetAPSBias(true);
  device_->SetAPSBias(true);
  EXPECT_THAT(WritesFrom(before), ElementsAre(Pair(0x02u, 0x05BFu & ~0x00A0u)));
  device_->SetOISBias(true);
  EXPECT_EQ(Register(0x02), 0x05BFu);
  device_->SetAPSBias(false);
  EXPECT_EQ(Register(0x02), 0x05BFu & 0x1EEFu);
  // In standby the ringing control only takes the flag; the next bring-up writes it.
  before = Writes();
  device_->ARCOnOff(false);
  EXPECT_EQ(Writes(), before);
  device_->Reset();
  EXPECT_EQ(Register(0x0F), 0u);
  device_->FocusARCControlSet(0x300);
  device_->Standby(false);
  device_->ARCOnOff(true);
  EXPECT_EQ(Register(0x0F), 0x300u);
  // A control word that cannot be read is not written back from a stale buffer.
  chip_->registers.starts_to_refuse = 2;
  before = Writes();
  device_->SetOISBias(false);
  EXPECT_EQ(Writes(), before);
}

// The stabilisation record names the actuator as the module readers store it, the three upper
// bits of the module's byte: 1 and 2 choose the ringing-control word that the next bring-up
// writes, anything else none.
TEST_F(FocusAD5842, TheRecordsActuatorIdentifierChoosesTheRingingControlWord) {
  struct sCase {
    uint8_t identifier;
    uint32_t word;
  };
  for (const sCase& c :
       {sCase{1, 0x374}, sCase{2, 0x384}, sCase{0, 0}, sCase{3, 0}, sCase{1 << 5, 0}}) {
    ASSERT_NE(Attach(CAutoFocusAD5842::IsAttached), nullptr);
    sOisCalData ois = OisCalibration();
    ois.focusActuatorId = c.identifier;
    ASSERT_EQ(device_->OisCalibrationDataSet(&ois), 0);
    EXPECT_EQ(Register(0x0F), c.word) << int{c.identifier};
  }
}

TEST_F(FocusAD5842, FocusCodesLandingAndWakeOnThePlant) {
  BringUp();
  // Code 512 is no current, written with the focus PWM mode in bits 12-11.
  device_->MoveToPosition(128);
  EXPECT_EQ(Register(0x06), 0x1000u);
  device_->MoveToPosition(200);
  Settle();
  const double up = plant_.focus.Position();
  EXPECT_NEAR(up, (2 * 800 - 1024) / 8.9 * 2.5, 1.0);
  EXPECT_EQ(device_->FocusDACPositionGet(), 800u);
  EXPECT_LT(Loop([&](uint32_t* d) { return device_->InfinityToStandby(d); }), 10);
  EXPECT_EQ(Register(0x06), 0x1000u);
  EXPECT_LT(Loop([&](uint32_t* d) { return device_->StandbyToInfinity(d); }), 10);
  EXPECT_EQ(device_->FocusDACPositionGet(), 0u);
  // The capture's teardown goes straight into standby; the wake after it still finishes.
  device_->Standby(false);
  device_->MoveToPosition(180);
  device_->Standby(true);
  EXPECT_EQ(Register(0x06), 0x1000u);
  device_->Standby(false);
  EXPECT_LT(Loop([&](uint32_t* d) { return device_->StandbyToInfinity(d); }), 10);
  // Focus disabled holds the code it is given, whatever the moves ask.
  device_->FocusEnable(false, 700);
  device_->MoveToPosition(10);
  EXPECT_EQ(Register(0x06), 0x1000u | (2 * 700 - 1024));
}

TEST_F(FocusAD5842, OutOfRangeInputsNeverPutAnOutOfRangeCodeOnTheChip) {
  BringUp();
  const size_t first = Writes();
  device_->FocusLimitsSet(900, 100);  // ends crossed: refused
  uint16_t low = 0;
  uint16_t high = 0;
  device_->FocusLimitsGet(&low, &high);
  EXPECT_EQ(low, 0u);
  EXPECT_EQ(high, 1023u);
  device_->MoveToPosition(1000);
  device_->MoveToPosition(0xFFFF);
  EXPECT_EQ(Register(0x06) & 0x7FF, 1022u) << "the top code, 1023, drives 1022";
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
  for (const uint32_t value : ValuesFrom(first, 0x06)) {
    const int32_t code = static_cast<int32_t>(value & 0x7FF);
    const int32_t s = code >= 0x400 ? code - 0x800 : code;
    EXPECT_GE(s, -1023);
    EXPECT_EQ(value >> 11, 2u) << "the PWM bits stay the mode's";
  }
  // The host's raw drives of +-2000 reach the coils as +-1023, never wrapped to the other sign.
  device_->OisSetRawActuatorValue(2000, -2000);
  Drain();
  EXPECT_EQ(chip_->x_code(), 1023);
  EXPECT_EQ(chip_->y_code(), -1023);
}

TEST_F(FocusAD5842, StabilisationRoundTripOnThePlant) {
  BringUp();
  // 40 um on X and -30 um on Y: within the drive limit, so the achieved position is the request.
  int ax = 0;
  int ay = 0;
  device_->OisMoveToPosition(40 * 256, -30 * 256, &ax, &ay);
  EXPECT_NEAR(ax / 256.0, 40, 0.2);
  EXPECT_NEAR(ay / 256.0, -30, 0.2);
  Settle();
  int x = 0;
  int y = 0;
  device_->OisGetPosition(&x, &y, true);
  EXPECT_NEAR(x / 256.0, plant_.x.Position(), 1.0);
  EXPECT_NEAR(y / 256.0, plant_.y.Position(), 1.0);
  EXPECT_FALSE(device_->OisGetActuatorIsSaturated());
  // Without boost a drive is held to 784, and a request beyond it is saturated and falls short.
  device_->OisMoveToPosition(120 * 256, 0, &ax, &ay);
  Drain();
  EXPECT_EQ(chip_->x_code(), 784);
  EXPECT_LT(ax, 120 * 256);
  EXPECT_TRUE(device_->OisGetActuatorIsSaturated());
  device_->TorviBoostEnable(true);
  device_->OisMoveToPosition(110 * 256, 0, &ax, &ay);
  Drain();
  EXPECT_GT(chip_->x_code(), 784);
  device_->OisStandby();
  Drain();
  EXPECT_EQ(chip_->x_code(), 0);
  // The stops come from the record, each limited 35 um toward zero, or to 175 um from beyond
  // 210 um; outside video a limited stop is held within 90 um.
  int px = 0;
  int nx = 0;
  int py = 0;
  int ny = 0;
  device_->OisEndstopLimitsGet(&px, &nx, &py, &ny, true, true);
  EXPECT_EQ(px, (120 - 35) * 256);
  EXPECT_EQ(ny, -(120 - 35) * 256);
  sOisCalData wide = OisCalibration();
  wide.hardStopPX = 60000;
  wide.hardStopPY = 30000;
  wide.hardStopNY = 5000;  // inside the inset: stops at zero rather than crossing it
  device_->OisCalibrationDataSet(&wide);
  device_->OisEndstopLimitsGet(&px, &nx, &py, &ny, true, true);
  EXPECT_EQ(px, 44800);
  EXPECT_EQ(py, 21040);
  EXPECT_EQ(ny, 0);
  device_->OisEndstopLimitsGet(&px, &nx, &py, &ny, true, false);
  EXPECT_EQ(px, 23040);
  EXPECT_EQ(py, 21040);
  device_->OisEndstopLimitsGet(&px, &nx, &py, &ny, false, false);
  EXPECT_EQ(px, 60000);
}

TEST_F(FocusAD5842, ReportedHeightIsThePlantsWithinAMicrometre) {
  BringUp();
  struct Row {
    double celsius;
    double oisXUm;
  };
  for (const Row row : {Row{25, 0}, Row{-10, 0}, Row{60, 0}, Row{25, 40}, Row{25, -40}}) {
    plant_.SetCelsius(row.celsius);
    device_->SensorTemperatureSet(static_cast<float>(row.celsius));
    int ax = 0;
    int ay = 0;
    device_->OisMoveToPosition(static_cast<int>(row.oisXUm * 256), 0, &ax, &ay);
    for (const int16_t code : {60, 250, 450, 650}) {
      device_->ApsSetRawActuatorValue(code);
      Settle();
      const sim::LensPlant::Sample truth = plant_.Now();
      const int oisX = static_cast<int>(truth.x * 256);
      const int oisY = static_cast<int>(truth.y * 256);
      const auto [delta, side] = Heights(oisX, oisY);
      EXPECT_NEAR(delta, truth.z, 1.0)
          << row.celsius << " C, x " << row.oisXUm << ", code " << code;
      EXPECT_NEAR(side, truth.z, 1.0) << row.celsius << " C, x " << row.oisXUm << ", code " << code;
    }
  }
}

// The AD5842's difference set in a module's sectioned image, as the image writer measures it from
// the lens and the Kq8x and Wq218 wide cameras' IMX503 reads it (board 172's IMX403 module keeps
// the older layout, whose focus part no writer encodes): the height from the Hall pair over
// temperature and with the stabiliser off centre.
TEST_F(FocusAD5842, TheWritersDifferenceSetOfTheLensReportsThePlantsHeight) {
  if (!testing::HaveWriter()) {
    GTEST_SKIP() << "no python3";
  }
  sApsCalData aps{};
  ASSERT_NO_FATAL_FAILURE(FocusRecord("ad5842-sectioned", &aps));
  BringUp(aps);
  for (const auto& [celsius, oisXUm] :
       std::vector<std::pair<double, double>>{{25, 0}, {-10, 0}, {60, 0}, {25, 40}, {25, -40}}) {
    plant_.SetCelsius(celsius);
    device_->SensorTemperatureSet(static_cast<float>(celsius));
    int ax = 0;
    int ay = 0;
    device_->OisMoveToPosition(static_cast<int>(oisXUm * 256), 0, &ax, &ay);
    for (const int16_t code : {60, 250, 450, 650}) {
      device_->ApsSetRawActuatorValue(code);
      Settle();
      const sim::LensPlant::Sample truth = plant_.Now();
      EXPECT_NEAR(Heights(static_cast<int>(truth.x * 256), static_cast<int>(truth.y * 256)).first,
                  truth.z, 1.0)
          << celsius << " C, x " << oisXUm << ", code " << code;
    }
  }
}

TEST_F(FocusAD5842, ACalibrationWithZeroDivisorsIsRefusedAndTheModelStays) {
  ASSERT_NE(Attach(CAutoFocusAD5842::IsAttached), nullptr);
  // Before a focus calibration no height turns into a code: nothing is sent.
  const size_t before = Writes();
  int out = 0;
  device_->APSMoveToPosition(50 * 256, &out);
  EXPECT_EQ(Writes(), before);
  BringUp();
  device_->APSMoveToPosition(50 * 256, &out);
  const uint32_t code = Register(0x06);
  for (const auto spoil : {+[](sApsCalData& c) { c.vcmSensitivity = 0; },
                           +[](sApsCalData& c) { c.APS_Delta_C1 = NAN; },
                           +[](sApsCalData& c) {
                             c.cameraVersion = 10;
                             c.aps_PFL_chartDistance = 0;
                           }}) {
    sApsCalData bad = ApsCalibration();
    spoil(bad);
    device_->APSCalibrationDataSet(&bad);
    device_->APSMoveToPosition(0, &out);
    device_->APSMoveToPosition(50 * 256, &out);
    EXPECT_EQ(Register(0x06), code);
  }
  // A stabilisation record without Hall scale, with one coil axis or a fudge of no number.
  int ax = 0;
  int ay = 0;
  device_->OisMoveToPosition(20 * 256, 0, &ax, &ay);
  for (const auto spoil :
       {+[](sOisCalData& c) { c.hToMicrons[0] = 0; }, +[](sOisCalData& c) { c.micronsToB[1] = 0; },
        +[](sOisCalData& c) { c.radiansFromXtoB[1] = c.radiansFromXtoB[0]; },
        +[](sOisCalData& c) { c.calFudgeFactor = INFINITY; },
        +[](sOisCalData& c) {
          c.oisFlags &= ~kOisCalSecondFormula;
          c.emCoupling[0] = 0;
        }}) {
    sOisCalData bad = OisCalibration();
    spoil(bad);
    EXPECT_NE(device_->OisCalibrationDataSet(&bad), 0);
    int bx = 0;
    int by = 0;
    device_->OisMoveToPosition(20 * 256, 0, &bx, &by);
    EXPECT_EQ(bx, ax);
  }
}

TEST_F(FocusAD5842, EndStopClampLearnsEachStopOncePerArming) {
  BringUp();
  int out = 0;
  // Mode 0 passes the target through.
  device_->APSEndStopClampCompute(300 * 256, 0, &out);
  EXPECT_EQ(out, 300 * 256);
  device_->setEndStopClampFlag(1);
  device_->APSEndStopClampCompute(500 * 256, 500 * 256, &out);
  EXPECT_EQ(out, 115200) << "the default top stop";
  // A target held at 5000 while the drive stays at 8000: the lens sits some 3000 away from where
  // the drive's model puts it (8000, to a few parts in ten thousand), so after the settle count
  // the bottom stop is learned at the model's height, 10 um inside.
  for (int call = 0; call < 200; ++call) {
    device_->APSEndStopClampCompute(5000, 8000, &out);
  }
  EXPECT_NEAR(Driver()->ApsBottomEndStopGet(), 8000 + 2560, 5);
  EXPECT_EQ(out, Driver()->ApsBottomEndStopGet());
  const int learned = out;
  // A second episode does not move it until mode 2 re-arms the learning.
  for (int call = 0; call < 200; ++call) {
    device_->APSEndStopClampCompute(2000, 6000, &out);
  }
  EXPECT_EQ(Driver()->ApsBottomEndStopGet(), learned);
  device_->setEndStopClampFlag(2);
  EXPECT_EQ(device_->ApsValueHGet(), 2u) << "the mode as its base reports it";
  EXPECT_EQ(Driver()->ApsBottomEndStopGet(), -28160);
  EXPECT_EQ(Driver()->ApsTopEndStopGet(), 120320);
  for (int call = 0; call < 200; ++call) {
    device_->APSEndStopClampCompute(2000, 6000, &out);
  }
  EXPECT_NEAR(Driver()->ApsBottomEndStopGet(), 6000 + 2560, 5);
}

TEST_F(FocusAD5842, RecalibrationTakesADriftedSensorBackToTheTrueHeight) {
  BringUp();
  // After calibration the pair drifts apart by 40 codes: the difference model reads 20 codes,
  // some 2.5 um, high.
  chip_->west.offset += 30;
  chip_->east.offset -= 10;
  device_->ApsSetRawActuatorValue(400);
  Settle();
  EXPECT_GT(Heights().first - plant_.focus.Position(), 2.0);
  // The host's reading at the bottom stop, where the lens rests without current.
  const int16_t bottom = 0;
  device_->ApsSetRawActuatorValue(bottom);
  Settle();
  int16_t w = 0;
  int16_t e = 0;
  device_->OisGetRawSensorMeasurement(nullptr, nullptr, true, &w, &e);
  // A temperature of no number measures nothing.
  device_->SetRecalibratedApsRawOffsetValue(w, e, NAN, bottom, 0, 0, false);
  device_->ApsSetRawActuatorValue(400);
  Settle();
  EXPECT_GT(Heights().first - plant_.focus.Position(), 2.0);
  device_->SetRecalibratedApsRawOffsetValue(w, e, 25.0f, bottom, 0, 0, false);
  for (const int16_t code : {150, 400, 600}) {
    device_->ApsSetRawActuatorValue(code);
    Settle();
    const auto [delta, side] = Heights();
    EXPECT_NEAR(delta, plant_.focus.Position(), 1.0) << code;
    EXPECT_NEAR(side, plant_.focus.Position(), 1.0) << code;
  }
}

// A module without a focal length gives none, at any temperature; one with a focal length gives
// it with the temperature's small correction.
TEST_F(FocusAD5842, TheFocalLengthIsTheModulesOrNone) {
  ASSERT_NE(Attach(CAutoFocusAD5842::IsAttached), nullptr);
  EXPECT_EQ(device_->ApsGetEFL(), 0u);
  BringUp();
  const double mm = device_->ApsGetEFL() / 65536.0;
  EXPECT_NEAR(mm, ApsCalibration().aps_EFL / 65536.0, 0.05);
  EXPECT_GT(mm, 1.0);
}

TEST_F(FocusAD5842, FocusOffsetRecalibrationAddsSmallAndReplacesLargeOffsets) {
  BringUp();
  // With no offset the optical position of 0 is 0; 256000 adds to the offset, 256001 replaces it.
  EXPECT_EQ(device_->APSGetOpticalFocusPosition(0), 0);
  device_->SetRecalibratedOffsetValue(256000, false);
  device_->SetRecalibratedOffsetValue(256000, false);
  EXPECT_EQ(device_->APSGetOpticalFocusPosition(0), 512000 * 256 / 1000);
  device_->SetRecalibratedOffsetValue(256001, false);
  EXPECT_EQ(device_->APSGetOpticalFocusPosition(0), 256001 * 256 / 1000);
  // The far and the unreachable object distances.
  EXPECT_EQ(device_->GetNominalEFL(), 4u << 16);
  const int efl = static_cast<int>(device_->ApsGetEFL());
  EXPECT_EQ(device_->APSGetObjectDistance(efl), std::numeric_limits<int32_t>::max());
  device_->Info();
}

}  // namespace
}  // namespace irisk
