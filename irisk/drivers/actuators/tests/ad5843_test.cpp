// The AD5843 driver against the simulator's chip and lens plant: the probe at either address set,
// the register image of the bring-up, the control word, start and thermal status, the focus drive
// with its ringing control, the focus estimate read against the plant's true height with a
// calibration measured on the plant, the open-loop and velocity moves, landing and wake, inputs
// out of range, the stabilisation model and round trip, refused records, the calibration's
// derivations, the raw-offset recalibration and the learned end-stop clamp.

#include <gmock/gmock.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "irisk/drivers/actuators/CAutoFocusAD5843.h"
#include "irisk/drivers/actuators/tests/delta_model_bench.h"
#include "irisk/records/lens_control.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::Not;
using testing::Pair;

const sim::StabiliserChip::Kind& Chip() { return sim::StabiliserChip::kAd5843; }

/// The model's members that no operation reports.
class Exposed : public CAutoFocusAD5843 {
 public:
  using CAutoFocusAD5843::CAutoFocusAD5843;
  using CAutoFocusDeltaModel::apsBiasOn;
  using CAutoFocusDeltaModel::bzEffectiveLower;
  using CAutoFocusDeltaModel::bzEffectiveUpper;
  using CAutoFocusDeltaModel::bzLimitLower;
  using CAutoFocusDeltaModel::bzLimitUpper;
  using CAutoFocusDeltaModel::dacLimitLower;
  using CAutoFocusDeltaModel::dacLimitUpper;
  using CAutoFocusDeltaModel::dualHeightN;
  using CAutoFocusDeltaModel::endStopDacOption;
  using CAutoFocusDeltaModel::gravityLimitLower;
  using CAutoFocusDeltaModel::gravityLimitUpper;
  using CAutoFocusDeltaModel::gravitySag;
  using CAutoFocusDeltaModel::hallToPosition;
  using CAutoFocusDeltaModel::oisBiasOn;
  using CAutoFocusDeltaModel::sagSpan;
  using CAutoFocusDeltaModel::sfrChartDistanceInf;
  using CAutoFocusDeltaModel::sfrChartDistanceMacro;
};

// A wide module 0x19, whose stabiliser Hall pair reads X then Y as the chip model gives them.
class FocusAD5843 : public DeltaModelOnTheModel {
 protected:
  FocusAD5843() : DeltaModelOnTheModel(Chip(), 0x19, CAutoFocusAD5843::IsAttached) {}
  CAutoFocusAD5843* Driver() { return static_cast<CAutoFocusAD5843*>(device_); }
};

TEST_F(FocusAD5843, ProbeFindsEitherAddressSetAndNoOtherChip) {
  ProbeFindsEitherAddressSet(0x0003, 0x5843);  // an AD5842's identity
}

TEST_F(FocusAD5843, BringUpWritesTheRegisterImage) {
  const size_t first = Writes();
  ASSERT_NE(Attach(CAutoFocusAD5843::IsAttached), nullptr);
  const auto writes = WritesFrom(first);
  EXPECT_THAT(writes.front(), Pair(0x02u, 0x0800u));
  for (const auto& [reg, value] : std::vector<std::pair<uint32_t, uint32_t>>{{0x02, 0x05BF},
                                                                             {0x09, 0x2121},
                                                                             {0x0A, 0x0C0C},
                                                                             {0x0E, 0x0900},
                                                                             {0x0F, 0x019F},
                                                                             {0x0C, 0x040F},
                                                                             {0x07, 0x8080},
                                                                             {0x0D, 0x0018},
                                                                             {0x10, 0x12D5},
                                                                             {0x13, 0x11E3},
                                                                             {0x16, 0x0111},
                                                                             {0x0B, 0x0A02}}) {
    EXPECT_THAT(writes, Contains(Pair(reg, value))) << std::hex << reg;
  }
  EXPECT_THAT(writes.back(), Pair(0x07u, 0x0000u)) << "the Hall trims last";
  EXPECT_EQ(chip_->registers.WritesTo(0x08).size(), 0u) << "no AFE offset before a record";
  // A record's register values reach the chip at the next reset; 0 keeps the value in use.
  sApsCalData cal = ApsCalibration();
  cal.afeOffsetReg = 0x0123;
  cal.afeGainReg = 0x0456;
  device_->APSCalibrationDataSet(&cal);
  device_->Reset();
  EXPECT_EQ(Register(0x08), 0x0123u);
  EXPECT_EQ(Register(0x0E), 0x0456u);
  cal.afeGainReg = 0;
  device_->APSCalibrationDataSet(&cal);
  device_->Reset();
  EXPECT_EQ(Register(0x0E), 0x0456u);
}

TEST_F(FocusAD5843, RevisionZeroSendsNoStabilisationDriveButFocusStillGoesOut) {
  chip_->registers.SetValue(0x01, 0);
  const size_t first = Writes();
  ASSERT_NE(Attach(CAutoFocusAD5843::IsAttached), nullptr);
  EXPECT_THAT(WritesFrom(first), Not(Contains(Pair(0x0Cu, 0x040Fu))));
  const size_t drives = chip_->drives().size();
  for (int i = 0; i < 200; ++i) {
    device_->OisSetRawActuatorValue(100, 100);
  }
  Drain();
  EXPECT_EQ(chip_->drives().size(), drives);
  EXPECT_GT(device_->OisGetMeanTorviCurrent(), 0u) << "the trackers still step";
  device_->ApsSetRawActuatorValue(77);
  EXPECT_EQ(Signed11(Register(0x06)), 77);
}

TEST_F(FocusAD5843, ControlWordStartAndThermalStatus) {
  Exposed d("AD5843", vrm::CRoot::Instance(), smb_, 0x3C, false);
  sApsCalData cal{};
  cal.APS_Lin_C1 = 1;
  cal.vcmSensitivity = 1;
  cal.cameraModule = 0x19;
  cal.cameraVersion = 0x11;
  cal.singleModulePFL = 4.2f;
  cal.PFL_chart_distance = 1000;
  d.APSCalibrationDataSet(&cal);
  d.ControlRegSet();
  EXPECT_EQ(Register(0x02), 0x07BFu);
  d.ThermalShutdownEnableSet(false);
  d.ControlRegSet();
  EXPECT_EQ(Register(0x02), 0x05BFu);
  d.apsBiasOn = d.oisBiasOn = 0;
  d.ControlRegSet();
  EXPECT_EQ(Register(0x02), 0x040Fu) << "0x05BF & 0x06AF & 0xFF1F";
  d.SetAPSBias(true);
  d.SetOISBias(true);
  EXPECT_EQ(Register(0x02), 0x040Fu | 0x0110u | 0x00A0u);
  EXPECT_EQ(d.Start(), 0);
  EXPECT_EQ(Register(0x03), 0x4F03u);
  cal.cameraModule = 0x17;
  cal.integratorPlantCode = 2;
  cal.cameraBuild = 0x50;
  d.APSCalibrationDataSet(&cal);
  d.Start();
  EXPECT_EQ(Register(0x03), 0x0703u);

  // Thermal status: module 0x19 version 0x11 only; the shutdown bit shows only when it is read.
  chip_->SetThermalShutdown(true);
  EXPECT_EQ(d.GetThermalShutdownStatus(nullptr), 0) << "module 0x17 is not checked";
  cal.cameraModule = 0x19;
  cal.cameraVersion = 0x11;
  d.APSCalibrationDataSet(&cal);
  d.Reset();
  sAFTSDDetectionVar var{};
  var.temperature = var.previousTemperature = 40.0f;
  const auto reads = [&](bool changing, float t1, int calls) {
    std::vector<int> at;
    for (int i = 0; i < calls; ++i) {
      if (changing) {
        var.values[0] = static_cast<int16_t>(i + 1);
        var.previous[0] = static_cast<int16_t>(i);
      } else {
        var.values[0] = var.previous[0] = 5;
      }
      var.temperature = t1;
      if (d.GetThermalShutdownStatus(&var) != 0) {
        at.push_back(i);
      }
    }
    return at;
  };
  EXPECT_THAT(reads(true, 40.0f, 44), ElementsAre(21, 43)) << "every 22nd call";
  EXPECT_EQ(reads(false, 40.0f, 5).size(), 5u) << "values standing still: every call";
  EXPECT_EQ(reads(true, 121.0f, 5).size(), 5u) << "above 120 C: every call";
  chip_->SetThermalShutdown(false);
  // The frame's temperature field: 1579 + 5.713 T.
  plant_.SetCelsius(40);
  int16_t x = 0;
  int16_t y = 0;
  d.OisGetRawSensorMeasurement(&x, &y, true, nullptr, nullptr);
  EXPECT_NEAR(d.GetLensTemperture(), 40.0f, 0.2f);
}

TEST_F(FocusAD5843, FocusDriveRingingControlFollowsTheStep) {
  ASSERT_NE(Attach(CAutoFocusAD5843::IsAttached), nullptr);
  CAutoFocusAD5843* d = Driver();
  device_->Standby(false);
  for (const auto& [step, mode] : std::vector<std::pair<int, uint32_t>>{
           {3, 0x100}, {4, 0x200}, {7, 0x200}, {8, 0x300}, {5, 0x200}}) {
    d->sendBiDirPosition(1024);
    const size_t before = Writes();
    d->sendBiDirPosition(static_cast<uint16_t>(1024 + step));
    EXPECT_EQ(Register(0x0F), 0x9Fu | mode) << step;
    EXPECT_EQ(ValuesFrom(before, 0x06).size(), 1u);
  }
  const size_t before = Writes();
  d->sendBiDirPosition(1029);
  d->sendBiDirPosition(1029);
  EXPECT_EQ(ValuesFrom(before, 0x06).size(), 2u) << "every call writes the focus drive";
  EXPECT_EQ(Signed11(Register(0x06)), 5);
  EXPECT_EQ(Register(0x06) >> 11, 2u) << "the focus PWM mode";
  EXPECT_FLOAT_EQ(d->GetAFCurrent(0), 5 * 0.14655593f);
  // A fractional logical move re-arms: the next write drops back to the bare timing.
  device_->MoveToPosition(128, 0);
  EXPECT_EQ(Register(0x0F), 0x9Fu);
  // Ringing control off reaches the chip at once while active, and stays off.
  device_->EnableAFRingingControlSet(0);
  EXPECT_EQ(Register(0x0F), 0u);
  d->sendBiDirPosition(1500);
  EXPECT_EQ(Register(0x0F), 0u);
  device_->EnableAFRingingControlSet(1);
  EXPECT_EQ(Register(0x0F), 0x19Fu) << "the requested state comes back";
  EXPECT_EQ(device_->ARCModeSet(2), 0);
  EXPECT_EQ(Register(0x0F), 0x39Fu);
  // PWM: both modes go out with the codes they carry.
  device_->SetPWM(1, 3);
  EXPECT_EQ(Register(0x06) >> 11, 3u);
  EXPECT_EQ(Register(0x04) >> 11, 1u);
}

TEST_F(FocusAD5843, ARefusedTriggerKeepsTheRingingModeTheChipHas) {
  ASSERT_NE(Attach(CAutoFocusAD5843::IsAttached), nullptr);
  CAutoFocusAD5843* d = Driver();
  device_->Standby(false);
  d->sendBiDirPosition(1024);
  ASSERT_EQ(Register(0x0F), 0x019Fu);
  Overfill();
  EXPECT_NE(d->sendBiDirPosition(1124), 0u);
  EXPECT_EQ(Register(0x0F), 0x019Fu);
  int16_t code = 0;
  device_->APSGetRawActuatorValue(&code);
  EXPECT_EQ(code, 100) << "the last code follows even a failed write";
  // The next step of the same size sends the mode again.
  EXPECT_EQ(d->sendBiDirPosition(1224), 0u);
  EXPECT_EQ(Register(0x0F), 0x039Fu);
}

TEST_F(FocusAD5843, FocusEstimateIsThePlantsHeightWithinAMicrometre) {
  BringUp();
  EstimateFollowsThePlant();
  // The metadata words of the estimate; 6 and 7 are the caller's.
  CAutoFocusApsMetaDataSample sample{};
  sample.words[6] = 66;
  sample.words[7] = 77;
  device_->APSInternalDataGet(&sample);
  EXPECT_EQ(sample.words[6], 66);
  EXPECT_EQ(sample.words[7], 77);
  EXPECT_EQ(sample.words[9], 0);
  EXPECT_NEAR(sample.words[4] / 256.0, plant_.focus.Position(), 3.0) << "the linearised height";
}

TEST_F(FocusAD5843, OpenLoopAndVelocityMovesReachThePlantsHeight) {
  BringUp();
  int drive = 0;
  device_->APSMoveToPositionOL(100 * 256, &drive);
  EXPECT_EQ(drive, 100 * 256) << "a code within range reports its target";
  const size_t before = Writes();
  device_->APSMoveToPositionOL(100 * 256, &drive);
  EXPECT_EQ(Writes(), before) << "the same target writes nothing";
  device_->APSMoveToPosition(0, &drive);
  EXPECT_GT(Writes(), before) << "the closed-loop step writes every time";
  // Sideways and facing down the lens sags by one and two of the record's half sags.
  for (const float g : {0.0f, -1.0f}) {
    plant_.SetGravity(0, 0, g);
    device_->UpdateZGravity(g, false);
    device_->APSMoveToPositionOL(100 * 256, &drive);
    Settle();
    EXPECT_NEAR(plant_.focus.Position(), 100.0, 1.0) << "gravity " << g;
  }
  plant_.SetGravity(0, 0, 1);
  device_->UpdateZGravity(1.0f, false);
  OpenLoopAndVelocityMovesArrive();
}

TEST_F(FocusAD5843, MacroTermsThatSumToZeroTakeNoStabiliserInteraction) {
  BringUp();
  device_->OisMoveToPosition(40 * 256, 0, nullptr, nullptr);
  Settle();
  Height();
  CAutoFocusApsMetaDataSample sample{};
  device_->APSInternalDataGet(&sample);
  ASSERT_NE(sample.words[0], 0) << "the record's terms move the reading";
  // Terms that cancel in their sum count as none, the stabiliser's drive term included.
  sApsCalData cal = ApsCalibration();
  for (float* term :
       {&cal.ois_inter_c1_M, &cal.ois_inter_c2_M, &cal.ois_inter_c3_M, &cal.ois_inter_c4_M,
        &cal.ois_inter_c5_M, &cal.ois_inter_c1_M_Tele, &cal.ois_inter_c2_M_Tele,
        &cal.ois_inter_c3_M_Tele, &cal.ois_inter_c4_M_Tele, &cal.ois_inter_c5_M_Tele}) {
    *term = 0.0f;
  }
  cal.ois_inter_c1_M = 0.5f;
  cal.ois_inter_c2_M_Tele = -0.5f;
  device_->APSCalibrationDataSet(&cal);
  Height();
  device_->APSInternalDataGet(&sample);
  EXPECT_EQ(sample.words[0], 0);
}

TEST_F(FocusAD5843, LandingAndWakeLoopsFinish) {
  BringUp();
  LandingAndWakeLoopsFinish();
}

TEST_F(FocusAD5843, OutOfRangeInputsNeverPutAnOutOfRangeCodeOnTheChip) {
  BringUp();
  OutOfRangeInputsStayInRange();
  EXPECT_LE(std::abs(chip_->x_code()) + std::abs(chip_->y_code()), 2046);
}

TEST_F(FocusAD5843, MovesWithTheGravityWindowFlag) {
  Exposed d("AD5843", vrm::CRoot::Instance(), smb_, 0x3C, false);
  sApsCalData cal = ApsCalibration();
  cal.apsGainLow = 0.5f;
  cal.apsGainHigh = 2.0f;
  d.APSCalibrationDataSet(&cal);
  d.Standby(false);
  // A closed-loop step far beyond the drive: 1023 with or without the flag in a window of
  // (0, 2047), and the drive value of the code written.
  for (const uint8_t flag : {uint8_t{0}, uint8_t{1}}) {
    d.GravityWindowFlagSet(flag);
    int drive = 0;
    d.APSMoveToPosition(2000 * 256, &drive);
    EXPECT_EQ(Signed11(Register(0x06)), 1023) << int{flag};
    EXPECT_GT(drive, 0);
    EXPECT_LT(drive, 2000 * 256);
  }
  // The closed-loop step keeps to the window beyond 10 % of it.
  d.NativeFocusLimitsSet(400, 1600);
  d.APSMoveToPosition(2000 * 256, nullptr);
  EXPECT_EQ(Signed11(Register(0x06)), 1600 - 1024) << "above 1.1 x the upper limit";
  d.APSMoveToPosition(-2000 * 256, nullptr);
  EXPECT_EQ(Signed11(Register(0x06)), 400 - 1024) << "below 0.9 x the lower limit";
  // The open-loop move keeps to the window exactly.
  d.NativeFocusLimitsSet(1000, 1048);
  d.APSMoveToPositionOL(1000 * 256, nullptr);
  EXPECT_EQ(Signed11(Register(0x06)), 24);
  d.APSMoveToPositionOL(-1000 * 256, nullptr);
  EXPECT_EQ(Signed11(Register(0x06)), -24);
  d.GravityWindowFlagSet(0);
  d.APSMoveToPositionOL(-1000 * 256, nullptr);
  EXPECT_LT(Signed11(Register(0x06)), -24);
}

TEST_F(FocusAD5843, StabilisationRoundTripOnThePlant) {
  BringUp();
  StabilisationRoundTrip();
}

/// A record with coil and Hall axes at 0 and 90 degrees and four codes an um.
sOisCalData SquareRecord() {
  sOisCalData cal{};
  cal.micronsToB[0] = cal.micronsToB[1] = 1024;
  cal.radiansFromXtoB[1] = cal.radiansFromXtoH[1] = static_cast<float>(M_PI / 2);
  cal.hToMicrons[0] = cal.hToMicrons[1] = 1 << 16;
  cal.calFudgeFactor = 1.25f;
  cal.hardStopPX = 15360;  // 60 um
  cal.hardStopNX = -64000;
  cal.hardStopPY = 50000;
  cal.hardStopNY = -60000;
  return cal;
}

TEST_F(FocusAD5843, StabilisationModelLimitsBudgetSaturationAndModuleAxes) {
  ASSERT_NE(Attach(CAutoFocusAD5843::IsAttached), nullptr);
  // The placeholder model drives before any record.
  EXPECT_EQ(device_->OisMoveToPosition(2560, 0, nullptr, nullptr), 0);
  Drain();
  EXPECT_NE(chip_->x_code(), 0);
  sOisCalData cal = SquareRecord();
  ASSERT_EQ(device_->OisCalibrationDataSet(&cal), 0);
  int px = 0;
  int nx = 0;
  int py = 0;
  int ny = 0;
  device_->OisEndstopLimitsGet(&px, &nx, &py, &ny, true, false);
  EXPECT_THAT((std::vector<int>{px, nx, py, ny}), ElementsAre(6400, -44800, 41040, -44800))
      << "60 um gives 25, 250 gives 175";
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
  device_->TorviBoostEnable(true);
  device_->OisMoveToPosition(256000, 256000, &dx, &dy);
  Drain();
  EXPECT_EQ(std::abs(chip_->x_code()) + std::abs(chip_->y_code()), 2046) << "the budget";
  for (const auto& [boost, x, y, saturated] :
       std::vector<std::tuple<bool, int16_t, int16_t, int>>{{false, 783, 0, 0},
                                                            {false, 784, 0, 1},
                                                            {true, 1022, 0, 0},
                                                            {true, 1023, 0, 1},
                                                            {true, 1000, 1022, 0},
                                                            {true, 1000, -1046, 1}}) {
    device_->TorviBoostEnable(boost);
    device_->OisSetRawActuatorValue(x, y);
    EXPECT_EQ(device_->OisGetActuatorIsSaturated(), saturated) << x << " " << y;
  }
  device_->OisGetPositionWoFudge(25600, -25600, &dx, &dy);
  EXPECT_EQ(dx, 20480);
  // The module picks the Hall channels: 0x18 reads X as -A and Y as B, 0x17 X as B and Y as -A.
  device_->OisSetRawActuatorValue(300, -150);
  Settle();
  const auto decoded = [&](uint8_t module) {
    sApsCalData aps{};
    aps.APS_Lin_C1 = 1;
    aps.vcmSensitivity = 1;
    aps.cameraModule = module;
    device_->APSCalibrationDataSet(&aps);
    int16_t hx = 0;
    int16_t hy = 0;
    device_->OisGetRawSensorMeasurement(&hx, &hy, true, nullptr, nullptr);
    return std::pair<int, int>{hx, hy};
  };
  const auto [a, b] = decoded(0x19);
  ASSERT_GT(std::abs(a), 20);
  ASSERT_GT(std::abs(b), 20);
  for (const auto& [module, ex, ey] : std::vector<std::tuple<uint8_t, int, int>>{
           {0x18, -a, b}, {0x24, -a, b}, {0x17, b, -a}, {0x23, b, -a}}) {
    const auto [hx, hy] = decoded(module);
    EXPECT_NEAR(hx, ex, 2) << std::hex << int{module};
    EXPECT_NEAR(hy, ey, 2) << std::hex << int{module};
  }
}

TEST_F(FocusAD5843, TeleModulesBendTheCrossTermsWithinTheirBounds) {
  Exposed d("AD5843", vrm::CRoot::Instance(), smb_, 0x3C, false);
  sApsCalData aps{};
  aps.APS_Lin_C1 = 1;
  aps.vcmSensitivity = 1;
  aps.cameraModule = 0x18;
  d.APSCalibrationDataSet(&aps);
  sOisCalData cal = SquareRecord();
  cal.radiansFromXtoH[0] = 0.3f;  // cross terms that are not zero
  cal.radiansFromXtoH[1] = 1.2f;
  cal.zulp_H0_quad_y[0] = 1000.0f;  // Hyx per um of y: far beyond its 2 % bound
  cal.zulp_H1_quad_x[0] = 1e-5f;
  ASSERT_EQ(d.OisCalibrationDataSet(&cal), 0);
  const float hyx = d.hallToPosition[1];
  const float hxy = d.hallToPosition[2];
  d.OisUpdateNonlinGains(0, 25600);
  EXPECT_FLOAT_EQ(d.hallToPosition[1], hyx * 1.02f);
  d.OisUpdateNonlinGains(25600, 0);
  EXPECT_NEAR(d.hallToPosition[2], hxy + 100 / 1.25f * 1e-5f, 1e-4f);
  EXPECT_GT(d.hallToPosition[2], hxy);
}

TEST_F(FocusAD5843, ACalibrationWithZeroDivisorsIsRefusedAndTheModelStays) {
  BringUp();
  device_->OisMoveToPosition(5120, 0, nullptr, nullptr);
  Drain();
  const int32_t code = chip_->x_code();
  for (const auto& spoil : std::vector<void (*)(sOisCalData&)>{
           [](sOisCalData& c) { c.micronsToB[0] = 0; },
           [](sOisCalData& c) { c.calFudgeFactor = 0; },
           [](sOisCalData& c) { c.radiansFromXtoB[1] = c.radiansFromXtoB[0]; },
           [](sOisCalData& c) {
             c.zulp_BzH_emCoupling_p[1] = std::numeric_limits<float>::quiet_NaN();
           }}) {
    sOisCalData bad = OisCalibration();
    spoil(bad);
    EXPECT_EQ(device_->OisCalibrationDataSet(&bad), 1);
  }
  device_->OisMoveToPosition(0, 0, nullptr, nullptr);
  device_->OisMoveToPosition(5120, 0, nullptr, nullptr);
  Drain();
  EXPECT_EQ(chip_->x_code(), code) << "the model in use stays";
  for (const auto& spoil : std::vector<void (*)(sApsCalData&)>{
           [](sApsCalData& c) { c.APS_Lin_C1 = 0; }, [](sApsCalData& c) { c.vcmSensitivity = 0; },
           [](sApsCalData& c) { c.EFL_Model_Temp_COE = std::numeric_limits<float>::infinity(); },
           [](sApsCalData& c) {
             c.Cross_AF_emCoupling_C1 = std::numeric_limits<float>::quiet_NaN();
           },
           [](sApsCalData& c) {
             c.cameraVersion = 0x11;  // the paired module divides by its PFL
             c.singleModulePFL = 0;
           }}) {
    sApsCalData bad = ApsCalibration();
    spoil(bad);
    device_->APSCalibrationDataSet(&bad);
  }
  device_->ApsSetRawActuatorValue(150);
  Settle();
  EXPECT_NEAR(Height(), plant_.focus.Position(), 1.0);
}

TEST_F(FocusAD5843, CalibrationDerivesChartsSagLimitsAndOptics) {
  Exposed d("AD5843", vrm::CRoot::Instance(), smb_, 0x3C, false);
  sApsCalData cal = ApsCalibration();
  cal.cameraModule = 0x31;
  cal.vcmSagUm = -20;
  cal.EFL = 0;
  const int32_t dual = d.dualHeightN;
  d.APSCalibrationDataSet(&cal);
  EXPECT_EQ(d.dualHeightN, dual) << "a module of neither set keeps its dual heights";
  EXPECT_FLOAT_EQ(d.sfrChartDistanceInf, 3600.0f);
  EXPECT_FLOAT_EQ(d.sfrChartDistanceMacro, 100.0f);
  EXPECT_EQ(d.gravitySag, 2560u);
  float k = 0;
  d.GetHyperFocalObjectDistance(0x40000, &k, nullptr);
  EXPECT_FLOAT_EQ(k, 0.00244f * 1.8f);
  EXPECT_EQ(d.GetNominalEFL(), 262144u);
  cal.cameraModule = 0x24;
  cal.vcmSagUm = 0;
  cal.apsControllerParam = 0;
  d.APSCalibrationDataSet(&cal);
  EXPECT_EQ(d.GetNominalEFL(), 393216u);
  EXPECT_FLOAT_EQ(d.sfrChartDistanceInf, 7500.0f);
  EXPECT_EQ(d.gravitySag, 11008u);
  EXPECT_EQ(d.dacLimitLower, 0u) << "no closest focus distance: no limiting";
  EXPECT_EQ(d.dacLimitUpper, 2047u);
  // The Bz correction: below -448 the n coefficient, above the module's upper limit the p one,
  // interpolated between.
  cal.Bz_emCoupling_n_Delta = 0.01f;
  cal.Bz_emCoupling_p_Delta = 0.03f;
  cal.cameraModule = 0x17;
  d.APSCalibrationDataSet(&cal);
  EXPECT_FLOAT_EQ(d.ApsBzCorrection(-500), 0.01f * -500);
  EXPECT_FLOAT_EQ(d.ApsBzCorrection(900), 0.03f * 900);
  cal.cameraModule = 0x18;
  d.APSCalibrationDataSet(&cal);
  const float t = (900.0f + 448) / (960 + 448);
  EXPECT_FLOAT_EQ(d.ApsBzCorrection(900), (0.03f * t + 0.01f * (1 - t)) * 900);
  // With the end-stop option on, every gravity update of a tele module resets its Bz limits and
  // moves them by the sag span's share.
  d.endStopDacOption = 1;
  for (const float g : {1.0f, -1.0f, 0.0f, -1.0f}) {
    d.UpdateZGravity(g, false);
    const float shift = (1 - g) / 2 * d.sagSpan;
    EXPECT_FLOAT_EQ(d.bzLimitLower, -448 + shift) << g;
    EXPECT_FLOAT_EQ(d.bzLimitUpper, 960 + shift) << g;
  }
  // Optics: the object distance of an image distance just beyond the focal length, and an image
  // at the focal length, whose object is at infinity.
  sApsCalData optics = ApsCalibration();
  optics.EFL = 4 << 16;
  optics.EFL_Temp_Delta = 25;
  d.APSCalibrationDataSet(&optics);
  d.SensorTemperatureSet(25);
  EXPECT_EQ(d.ApsGetEFL(), 4u << 16);
  const double x = 1 / 1024.0 - 1 / (262406 / 256.0);
  EXPECT_NEAR(d.APSGetObjectDistance(262406), 0.1 / x, 0.1 / x * 0.01);
  EXPECT_EQ(d.APSGetObjectDistance(4 << 16), std::numeric_limits<int>::max());
  // A reference reading beyond the sensor's word reads as the word's end.
  sApsCalData far = ApsCalibration();
  far.ois_inter_c0 = 16383.5f;
  d.APSCalibrationDataSet(&far);
  const int32_t atEnd = d.dualHeightN;
  far.ois_inter_c0 = 1e9f;
  d.APSCalibrationDataSet(&far);
  EXPECT_EQ(d.dualHeightN, atEnd);
}

TEST_F(FocusAD5843, RecalibrationTakesADriftedSensorBackToTheTrueHeight) {
  BringUp();
  RecalibrationTakesADriftBack();
}

TEST_F(FocusAD5843, EndStopClampTakesTheTargetAsItIsAndLearnsTheBottomOnce) {
  BringUp();
  int out = 0;
  device_->APSEndStopClampCompute(900 * 256, 0, &out);
  EXPECT_EQ(out, 900 * 256) << "mode 0 gives the target unchanged, outside the stops too";
  EndStopClampLearnsTheBottomOnce(*Driver());
  device_->APSEndStopClampCompute(900 * 256, 0, &out);
  EXPECT_EQ(out, 120320) << "the target limited to the clamps";
}

TEST_F(FocusAD5843, DumpRunsWithTheChipsDistortionLines) {
  BringUp();
  const std::string dump = vrm::CNativeRig::InfoOf(*device_);
  EXPECT_NE(dump.find("***** Distortion"), std::string::npos);
  EXPECT_EQ(dump.find("EFL_Temp_Delta_Offset"), std::string::npos);
}

}  // namespace
}  // namespace irisk
