// The AD5844 driver against the simulator's chip and lens plant: the probe at either address set,
// the register image of the bring-up and the inner-loop download, the two drive paths with their
// ringing control and loop states, the focus estimate read against the plant's true height with a
// calibration measured on the plant (open loop, and with the chip's own loop holding the lens),
// the open-loop and velocity moves, landing and wake, the stabilisation model and round trip, and
// the learned end-stop clamp.

#include <gmock/gmock.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "irisk/drivers/actuators/CAutoFocusAD5844.h"
#include "irisk/drivers/actuators/tests/delta_model_bench.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::Not;
using testing::Pair;

const sim::StabiliserChip::Kind& Chip() { return sim::StabiliserChip::kAd5844; }

/// The model's members that no operation reports.
class Exposed : public CAutoFocusAD5844 {
 public:
  using CAutoFocusAD5844::CAutoFocusAD5844;
  using CAutoFocusDeltaModel::bottomStopPosition;
  using CAutoFocusDeltaModel::dualHeightN;
  using CAutoFocusDeltaModel::focusOffset;
  using CAutoFocusDeltaModel::gravitySag;
  using CAutoFocusDeltaModel::sfrChartDistanceInf;
  using CAutoFocusDeltaModel::sfrChartDistanceMacro;
};

class FocusAD5844 : public DeltaModelOnTheModel {
 protected:
  FocusAD5844() : DeltaModelOnTheModel(Chip(), 0x17, CAutoFocusAD5844::IsAttached) {}
  CAutoFocusAD5844* Driver() { return static_cast<CAutoFocusAD5844*>(device_); }
};

TEST_F(FocusAD5844, ProbeFindsEitherAddressSetAndNoOtherChip) {
  ProbeFindsEitherAddressSet(0x0400, 0x5844);
}

TEST_F(FocusAD5844, BringUpWritesTheRegisterImageAndTheInnerLoopDownload) {
  const size_t first = Writes();
  ASSERT_NE(Attach(CAutoFocusAD5844::IsAttached), nullptr);
  const auto writes = WritesFrom(first);
  EXPECT_THAT(writes.front(), Pair(0x02u, 0x0800u));
  for (const auto& [reg, value] : std::vector<std::pair<uint32_t, uint32_t>>{{0x02, 0x07BF},
                                                                             {0x56, 0xD7FF},
                                                                             {0x0E, 0x0A02},
                                                                             {0x0F, 0x040F},
                                                                             {0x10, 0x0018},
                                                                             {0x13, 0x75D5},
                                                                             {0x16, 0x73E5},
                                                                             {0x19, 0x0111},
                                                                             {0x0C, 0x2121},
                                                                             {0x0D, 0x0C0C},
                                                                             {0x11, 0x06E4},
                                                                             {0x12, 0x019F},
                                                                             {0x1B, 0x0204},
                                                                             {0x1B, 0x0000},
                                                                             {0x55, 0x0006},
                                                                             {0x54, 0x0006},
                                                                             {0x43, 0x0005}}) {
    EXPECT_THAT(writes, Contains(Pair(reg, value))) << std::hex << reg;
  }
  // The default gain pair A = 61830, B = 390719: bits 3-18 of each, then the low three bits.
  for (const uint32_t base : {0x28u, 0x35u, 0x47u}) {
    EXPECT_EQ(Register(base), 0x1E30u);
    EXPECT_EQ(Register(base + 1), 0xBEC7u);
    EXPECT_EQ(Register(base + 2), 6u << 13 | 7u << 5);
  }
  // Notches disabled with c0 = 1.0.
  for (const uint32_t base : {0x2Bu, 0x30u, 0x38u, 0x3Du, 0x4Au, 0x4Fu}) {
    EXPECT_EQ(Register(base), 0x4000u);
    EXPECT_EQ(Register(base + 4), 0u);
  }

  // Parameters reach the chip at the next reset; a disabled notch keeps the one it had.
  sInnerLoopParams p{};
  p.gain = 3.7738f;
  p.coefficient = -0.5095f;
  p.notch1 = {.enabled = 1, .c = {1.0f, -0.3f, 0.3f, 0.1f}};
  p.notch2 = {.enabled = 1, .c = {0.5f, 0, 0, 0}};
  device_->ApsInnerLoopParamSet(&p);
  p.notch2.enabled = 0;
  p.notch2.c[0] = 0.25f;
  device_->ApsInnerLoopParamSet(&p);
  device_->Reset();
  EXPECT_THAT((std::vector<uint32_t>{Register(0x47), Register(0x48), Register(0x49)}),
              ElementsAre(0x1E30u, 0xBEC8u, 5u << 13 | 6u << 5));
  EXPECT_THAT((std::vector<uint32_t>{Register(0x4A), Register(0x4B), Register(0x4C), Register(0x4D),
                                     Register(0x4E)}),
              ElementsAre(0x4000u, 0xECCCu, 0x1333u, 0x0666u, 0x0D36u));
  EXPECT_EQ(Register(0x4F), 0x2000u) << "notch 2 as the first call gave it";
  // The gain alone goes out at once, the second coefficient kept.
  device_->ApsInnerLoopGainSet(5.0f);
  EXPECT_EQ(Register(0x47), 0x2800u);
  EXPECT_EQ(Register(0x49), 0u << 13 | 6u << 5);
  // Notch 2 in use: the enable word is 0x25.
  EXPECT_EQ(device_->ApsInnerLoopEnable(true), 0);
  EXPECT_EQ(Register(0x55), 0x25u);
}

TEST_F(FocusAD5844, RevisionZeroSendsNoStabilisationDriveAndTheTrackersStillStep) {
  chip_->registers.SetValue(0x01, 0);
  const size_t first = Writes();
  ASSERT_NE(Attach(CAutoFocusAD5844::IsAttached), nullptr);
  EXPECT_THAT(WritesFrom(first), Not(Contains(Pair(0x0Eu, 0x0A02u))));
  const size_t drives = chip_->drives().size();
  for (int i = 0; i < 200; ++i) {
    device_->OisSetRawActuatorValue(100, 100);
  }
  Drain();
  EXPECT_EQ(chip_->drives().size(), drives);
  EXPECT_GT(device_->OisGetMeanTorviCurrent(), 0u);
}

TEST_F(FocusAD5844, ControlStatusAndStart) {
  ASSERT_NE(Attach(CAutoFocusAD5844::IsAttached), nullptr);
  device_->ThermalShutdownEnableSet(false);
  device_->ControlRegSet();
  EXPECT_EQ(Register(0x02), 0x05BFu);
  EXPECT_EQ(device_->IsDeviceActive(), 1);
  EXPECT_EQ(device_->Start(), 0);
  EXPECT_EQ(Register(0x03), 0x00E3u);
  EXPECT_EQ(device_->GetThermalShutdownStatus(nullptr), 0);
  chip_->SetThermalShutdown(true);
  EXPECT_EQ(device_->GetThermalShutdownStatus(nullptr), 1);
  chip_->SetThermalShutdown(false);
  // The frame's temperature field: 1569 + 5.72 T.
  plant_.SetCelsius(40);
  int16_t x = 0;
  int16_t y = 0;
  device_->OisGetRawSensorMeasurement(&x, &y, true, nullptr, nullptr);
  EXPECT_NEAR(device_->GetLensTemperture(), 40.0f, 0.2f);
  // The stabiliser's temperature is the focus model's, whole degrees; one that is no number reads
  // 0, and one past the word's range its end.
  for (const auto& [celsius, whole] : std::vector<std::pair<float, int16_t>>{
           {36.75f, 36}, {-4.5f, -4}, {NAN, 0}, {1e6f, 32767}, {-INFINITY, -32768}}) {
    device_->SensorTemperatureSet(celsius);
    device_->OisGetRawSensorMeasurement(&x, &y, false, nullptr, nullptr);
    EXPECT_EQ(device_->OisLastTemperatureGet(), whole) << celsius;
  }
  // A placeholder bus is started without a word.
  CSMBusControllerDummy dummy("dummy", vrm::CRoot::Instance());
  CAutoFocusAD5844 placeholder("placeholder", vrm::CRoot::Instance(), &dummy, 0x3C, false);
  EXPECT_EQ(placeholder.Start(), 0);
}

TEST_F(FocusAD5844, FocusWritePathRingingControlAndLoopStates) {
  ASSERT_NE(Attach(CAutoFocusAD5844::IsAttached), nullptr);
  CAutoFocusAD5844* d = Driver();
  // The ringing-control mode follows the step: up to 3 codes mode 1, to 7 mode 2, above mode 3.
  for (const auto& [step, value] : std::vector<std::pair<int16_t, uint16_t>>{
           {3, 0x019F}, {4, 0x029F}, {5, 0x029F}, {7, 0x029F}, {8, 0x039F}}) {
    EXPECT_EQ(d->UpdateARCControl(0, step, 0x019F), value) << step;
  }
  device_->Standby(false);
  size_t before = Writes();
  d->ApsDACWrite(100, false);
  d->ApsDACWrite(100, false);
  EXPECT_EQ(ValuesFrom(before, 0x06), (std::vector<uint32_t>{0x1000u | 100, 0x1000u | 100}))
      << "once 0x06 is written the same code is written again";
  EXPECT_EQ(ValuesFrom(before, 0x12), (std::vector<uint32_t>{0x039Fu, 0x019Fu}))
      << "a step of 100 codes, then none";
  // Closed loop: the code goes to the target register; with the flag clear, the same code is
  // no traffic.
  EXPECT_EQ(device_->ApsInnerLoopClose(true), 1) << "a disabled loop is not closed";
  EXPECT_EQ(device_->ApsInnerLoopEnable(true), 0);
  EXPECT_EQ(Register(0x55), 0x27u);
  EXPECT_EQ(device_->ApsInnerLoopClose(true), 0);
  EXPECT_EQ(Register(0x56) & 2, 0u);
  EXPECT_EQ(Register(0x55), 0x2Fu);
  before = Writes();
  EXPECT_EQ(device_->ApsInnerLoopEnable(false), 1) << "a closed loop is not disabled";
  EXPECT_EQ(Writes(), before);
  d->ApsDACWrite(-300, false);
  EXPECT_EQ(Register(0x09), 0x7FFu & static_cast<uint32_t>(-300));
  EXPECT_EQ(Register(0x06), 0x1000u) << "the PWM mode with code 0";
  device_->ControlRegSet();
  d->ApsDACWrite(-300, false);
  before = Writes();
  d->ApsDACWrite(-300, false);
  EXPECT_EQ(Writes(), before);
  EXPECT_EQ(device_->ApsInnerLoopSettled(39), 0);
  EXPECT_EQ(device_->ApsInnerLoopSettled(40), 1);
  // Ringing control switched off reaches the chip only while active.
  device_->EnableAFRingingControlSet(0);
  EXPECT_EQ(Register(0x12), 0u);
  uint8_t enabled = 1;
  device_->EnableAFRingingControlGet(&enabled);
  EXPECT_EQ(enabled, 0u);
}

TEST_F(FocusAD5844, ARefusedTriggerKeepsTheLastCodesAndTheNextCallSendsThemAgain) {
  ASSERT_NE(Attach(CAutoFocusAD5844::IsAttached), nullptr);
  CAutoFocusAD5844* d = Driver();
  device_->Standby(false);
  d->ApsDACWrite(0, true);
  ASSERT_EQ(Register(0x12), 0x019Fu);
  Overfill();
  EXPECT_NE(d->ApsDACWrite(100, false), 0u);
  int16_t code = 1;
  device_->APSGetRawActuatorValue(&code);
  EXPECT_EQ(code, 0) << "the code the chip has";
  EXPECT_EQ(Register(0x12), 0x019Fu);
  // The same step again: the ringing-control mode goes out with it.
  EXPECT_EQ(d->ApsDACWrite(100, false), 0u);
  EXPECT_EQ(Register(0x12), 0x039Fu);
  EXPECT_EQ(Register(0x06) & 0x7FF, 100u);
  // The stabilisation drive likewise keeps the drive the coils have.
  device_->OisSetRawActuatorValue(50, 50);
  Overfill();
  EXPECT_NE(device_->OisSetRawActuatorValue(200, -200), 0);
  int16_t x = 0;
  int16_t y = 0;
  device_->OisGetRawActuatorValue(&x, &y);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(device_->OisSetRawActuatorValue(200, -200), 0);
  Drain();
  EXPECT_EQ(chip_->x_code(), 200);
  EXPECT_EQ(chip_->y_code(), -200);
}

TEST_F(FocusAD5844, FocusEstimateIsThePlantsHeightWithinAMicrometre) {
  BringUp();
  EstimateFollowsThePlant();
}

TEST_F(FocusAD5844, InnerLoopHoldsTheLensAtHeightsTheEstimateReads) {
  BringUp();
  ASSERT_EQ(device_->ApsInnerLoopEnable(true), 0);
  ASSERT_EQ(device_->ApsInnerLoopClose(true), 0);
  double previous = -1e9;
  for (const int16_t target : {int16_t{3}, int16_t{8}, int16_t{14}}) {
    const size_t before = Writes();
    device_->ApsSetRawActuatorValue(target);
    EXPECT_THAT(ValuesFrom(before, 0x09), ElementsAre(0x7FFu & static_cast<uint32_t>(target)));
    Settle();
    const double truth = plant_.focus.Position();
    EXPECT_GT(truth, previous + 10) << "each target holds the lens higher";
    previous = truth;
    EXPECT_NEAR(Height(false), truth, 1.0) << target;
  }
}

TEST_F(FocusAD5844, OpenLoopAndVelocityMovesReachThePlantsHeight) {
  BringUp();
  OpenLoopAndVelocityMovesArrive();
  // Sideways and facing down the lens sags by one and two of the record's half sags.
  int drive = 0;
  for (const float g : {0.0f, -1.0f}) {
    plant_.SetGravity(0, 0, g);
    device_->UpdateZGravity(g, false);
    device_->APSMoveToPositionOL(100 * 256, &drive);
    Settle();
    EXPECT_NEAR(plant_.focus.Position(), 100.0, 1.0) << "gravity " << g;
  }
}

TEST_F(FocusAD5844, LandingAndWakeLoopsFinish) {
  BringUp();
  LandingAndWakeLoopsFinish();
}

TEST_F(FocusAD5844, OutOfRangeInputsNeverPutAnOutOfRangeCodeOnTheChip) {
  BringUp();
  OutOfRangeInputsStayInRange();
}

TEST_F(FocusAD5844, StabilisationRoundTripOnThePlant) {
  BringUp();
  StabilisationRoundTrip();
}

/// A record with the Part's worked numbers: coil axes at 0 and 90 degrees, four codes an um.
sOisCalData SquareRecord() {
  sOisCalData cal{};
  cal.micronsToB[0] = cal.micronsToB[1] = 1024;
  cal.radiansFromXtoB[1] = cal.radiansFromXtoH[1] = static_cast<float>(M_PI / 2);
  cal.hToMicrons[0] = cal.hToMicrons[1] = 1 << 16;
  cal.hToBScaling[0] = cal.hToBScaling[1] = 1;
  cal.calFudgeFactor = 1.25f;
  cal.signHx[0] = cal.signHx[1] = 1;
  cal.hardStopPX = 60000;
  cal.hardStopNX = -50000;
  cal.hardStopPY = 50000;
  cal.hardStopNY = -60000;
  return cal;
}

TEST_F(FocusAD5844, StabilisationModelLimitsBudgetAndSaturation) {
  ASSERT_NE(Attach(CAutoFocusAD5844::IsAttached), nullptr);
  int px = 0;
  int nx = 0;
  int py = 0;
  int ny = 0;
  device_->OisEndstopLimitsGet(&px, &nx, &py, &ny, true, false);
  EXPECT_THAT((std::vector<int>{px, nx, py, ny}), ElementsAre(25600, -25600, 25600, -25600));
  EXPECT_NE(device_->OisMoveToPosition(25600, 0, nullptr, nullptr), 0)
      << "no drive before a calibration";
  sOisCalData cal = SquareRecord();
  ASSERT_EQ(device_->OisCalibrationDataSet(&cal), 0);
  device_->OisEndstopLimitsGet(&px, &nx, &py, &ny, true, false);
  EXPECT_THAT((std::vector<int>{px, nx, py, ny}), ElementsAre(44800, -41040, 41040, -44800));
  int dx = 0;
  int dy = 0;
  for (const auto& [boost, x, code, drive] : std::vector<std::tuple<bool, int, int, int>>{
           {false, 25600, 400, 25600}, {false, 64000, 784, 50176}, {true, 64000, 1000, 64000}}) {
    device_->TorviBoostEnable(boost);
    device_->OisMoveToPosition(x, 0, &dx, &dy);
    Drain();
    EXPECT_EQ(chip_->x_code(), code) << x;
    EXPECT_EQ(dx, drive) << x;
  }
  // Saturation: 784 without boost, 1023 with it.
  for (const auto& [boost, x, y, saturated] :
       std::vector<std::tuple<bool, int16_t, int16_t, int>>{{false, 783, 0, 0},
                                                            {false, 784, 0, 1},
                                                            {true, 1022, 0, 0},
                                                            {true, 1023, 0, 1},
                                                            {true, 1000, 1022, 0},
                                                            {true, 1000, -1023, 1}}) {
    device_->TorviBoostEnable(boost);
    device_->OisSetRawActuatorValue(x, y);
    EXPECT_EQ(device_->OisGetActuatorIsSaturated(), saturated) << x << " " << y;
  }
  float ix = 0;
  float iy = 0;
  device_->OisSetRawActuatorValue(512, -512);
  EXPECT_EQ(device_->OisGetCurrentValue(&ix, &iy), 1);
  EXPECT_FLOAT_EQ(ix, 75.0f);
  EXPECT_FLOAT_EQ(iy, -75.0f);
  device_->OisGetPositionWoFudge(25600, -25600, &dx, &dy);
  EXPECT_EQ(dx, 20480);
  EXPECT_EQ(dy, -20480);
  // Contact stops with a 25 um margin.
  cal.oisFlags = 1u << 5;
  cal.oisLoopParam = 25;
  cal.contactHardStopPX = 40000;
  cal.contactHardStopPY = 60000;
  ASSERT_EQ(device_->OisCalibrationDataSet(&cal), 0);
  device_->OisEndstopLimitsGet(&px, &nx, &py, &ny, true, false);
  EXPECT_EQ(px, 33600);
  EXPECT_EQ(py, 44800);
}

TEST_F(FocusAD5844, ACalibrationWithZeroDivisorsIsRefusedAndTheModelStays) {
  BringUp();
  device_->OisMoveToPosition(5120, 0, nullptr, nullptr);
  Drain();
  const int32_t code = chip_->x_code();
  for (const auto& spoil : std::vector<void (*)(sOisCalData&)>{
           [](sOisCalData& c) { c.micronsToB[0] = 0; },
           [](sOisCalData& c) { c.calFudgeFactor = 0; },
           [](sOisCalData& c) { c.radiansFromXtoB[1] = c.radiansFromXtoB[0]; },
           [](sOisCalData& c) { c.hToBScaling[0] = 0; },
           [](sOisCalData& c) { c.hToBScaling[1] = std::numeric_limits<float>::quiet_NaN(); }}) {
    sOisCalData bad = OisCalibration();
    spoil(bad);
    EXPECT_EQ(device_->OisCalibrationDataSet(&bad), 1);
  }
  device_->OisMoveToPosition(0, 0, nullptr, nullptr);
  device_->OisMoveToPosition(5120, 0, nullptr, nullptr);
  Drain();
  EXPECT_EQ(chip_->x_code(), code) << "the model in use stays";

  // The focus record likewise: the sensor scale on the chip and the estimate stay.
  const uint32_t scale = Register(0x42);
  ASSERT_NE(scale, 0u);
  for (const auto& spoil : std::vector<void (*)(sApsCalData&)>{
           [](sApsCalData& c) { c.APS_Lin_C1 = 0; },
           [](sApsCalData& c) { c.vcmHigherPrecision = 0; },
           [](sApsCalData& c) { c.vcmSensitivity = 0; },
           [](sApsCalData& c) { c.EFL_Model_Temp_COE = std::numeric_limits<float>::infinity(); },
           [](sApsCalData& c) { c.APS_Delta_C1 = std::numeric_limits<float>::quiet_NaN(); }}) {
    sApsCalData bad = ApsCalibration();
    spoil(bad);
    device_->APSCalibrationDataSet(&bad);
    device_->Reset();
    EXPECT_EQ(Register(0x42), scale);
  }
  device_->ApsSetRawActuatorValue(150);
  Settle();
  EXPECT_NEAR(Height(), plant_.focus.Position(), 1.0);
}

// With the stabilisation loop enabled and open the drive goes to registers 0x04 and 0x05; a
// negative X code keeps to its field and leaves the PWM mode above it as it was.
TEST_F(FocusAD5844, ANegativeDriveOnTheOpenLoopsRegistersKeepsThePwmMode) {
  BringUp();
  ASSERT_EQ(device_->OisInnerLoopEnable(true), 0);
  const size_t first = Writes();
  ASSERT_EQ(device_->OisSetRawActuatorValue(-100, -50), 0);
  EXPECT_THAT(ValuesFrom(first, 0x04), ElementsAre(2u << 11 | (0x800u - 100)));
  EXPECT_THAT(ValuesFrom(first, 0x05), ElementsAre(0x800u - 50));
}

// The stabiliser's pull on the focus sensor goes to the chip scaled by the stabilisation drive's
// microns-to-code factor: none is formed before a stabilisation record gives that factor.
TEST_F(FocusAD5844, StabiliserInteractionTermsWaitForAStabilisationRecord) {
  ASSERT_NE(Attach(CAutoFocusAD5844::IsAttached), nullptr);
  sApsCalData aps = ApsCalibration();
  aps.ois_inter_c1 = aps.ois_inter_c1_M = 0.02f;
  aps.ois_inter_c3 = aps.ois_inter_c3_M = -0.01f;
  device_->APSCalibrationDataSet(&aps);
  size_t first = Writes();
  int z = 0;
  device_->APSDeltaGetPosition(&z, 0, 0, 0.0f, true, true);
  EXPECT_THAT(ValuesFrom(first, 0x45), testing::IsEmpty());
  EXPECT_THAT(ValuesFrom(first, 0x46), testing::IsEmpty());
  const sOisCalData ois = OisCalibration();
  ASSERT_EQ(device_->OisCalibrationDataSet(&ois), 0);
  first = Writes();
  device_->APSDeltaGetPosition(&z, 0, 0, 0.0f, true, true);
  // 2 x 0.02 / (codes per um) x 2048 and its negative half for Y.
  const double perUm = ois.micronsToB[0] / 256.0;
  const auto x = static_cast<int16_t>(2 * 0.02 / perUm * 2048);
  EXPECT_THAT(ValuesFrom(first, 0x45), ElementsAre(static_cast<uint16_t>(x)));
  EXPECT_THAT(ValuesFrom(first, 0x46), testing::SizeIs(1));
}

TEST_F(FocusAD5844, CalibrationDerivesRegistersChartsSagAndOffsets) {
  Exposed d("AD5844", vrm::CRoot::Instance(), smb_, 0x3C, false);
  sApsCalData cal = ApsCalibration();
  cal.afeOffsetReg = 0x0123;
  cal.vcmSagUm = -20;
  cal.cameraModule = 0x3C;
  cal.EFL = 0;
  d.APSCalibrationDataSet(&cal);
  d.Reset();
  EXPECT_EQ(Register(0x0B), 0x0123u);
  cal.afeOffsetReg = 0;
  d.APSCalibrationDataSet(&cal);
  d.Reset();
  EXPECT_EQ(Register(0x0B), 0x0123u) << "0 in the record keeps the value";
  EXPECT_FLOAT_EQ(d.sfrChartDistanceInf, 7500.0f);
  EXPECT_FLOAT_EQ(d.sfrChartDistanceMacro, 400.0f);
  EXPECT_EQ(d.gravitySag, 2560u);
  cal.cameraModule = 0x31;
  d.APSCalibrationDataSet(&cal);
  EXPECT_FLOAT_EQ(d.sfrChartDistanceInf, 3600.0f);
  EXPECT_EQ(d.GetNominalEFL(), 278528u);
  cal.cameraModule = 0x36;
  d.APSCalibrationDataSet(&cal);
  EXPECT_EQ(d.GetNominalEFL(), 409600u);
  const int32_t offset = d.focusOffset;
  d.SetRecalibratedOffsetValue(1000, false);
  EXPECT_EQ(d.focusOffset, offset + 1000);
  d.SetRecalibratedOffsetValue(300000, false);
  EXPECT_EQ(d.focusOffset, 300000);
  // The ringing timing of an 80 Hz resonance: 1 / (80 x 5.12e-5) - 128 = 116.
  EXPECT_EQ(Register(0x12) & 0xFF, 116u);
}

// The calibration's reference readings are taken without the offset estimate that the lens
// controller may have set, and the estimate is there again afterwards.
TEST_F(FocusAD5844, CalibrationReferencesLeaveTheOffsetEstimateOut) {
  Exposed d("AD5844", vrm::CRoot::Instance(), smb_, 0x3C, false);
  const sApsCalData cal = ApsCalibration();
  d.APSCalibrationDataSet(&cal);
  const int32_t bottom = d.bottomStopPosition;
  const int32_t height = d.dualHeightN;
  d.ApsOffsetEstimateSet(5.0f);
  d.APSCalibrationDataSet(&cal);
  EXPECT_EQ(d.bottomStopPosition, bottom);
  EXPECT_EQ(d.dualHeightN, height);
  EXPECT_FLOAT_EQ(d.ApsOffsetEstimateGet(), 5.0f);
}

TEST_F(FocusAD5844, RecalibrationTakesADriftedSensorBackToTheTrueHeight) {
  BringUp();
  RecalibrationTakesADriftBack();
}

TEST_F(FocusAD5844, EndStopClampLearnsTheBottomOnce) {
  BringUp();
  int out = 0;
  device_->APSEndStopClampCompute(300 * 256, 0, &out);
  EXPECT_EQ(out, 200 * 256) << "mode 0 gives the target within the calibrated stops";
  EndStopClampLearnsTheBottomOnce(*Driver());
}

TEST_F(FocusAD5844, DumpRunsWithTheChipsDistortionLines) {
  BringUp();
  const std::string dump = vrm::CNativeRig::InfoOf(*device_);
  EXPECT_NE(dump.find("***** Distortion"), std::string::npos);
  EXPECT_NE(dump.find("EFL_Temp_Delta_Offset"), std::string::npos);
}

}  // namespace
}  // namespace irisk
