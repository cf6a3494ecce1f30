// The three-axis chips and the calibration generated for them, judged by the plant: drive words
// on the streaming port move the stabiliser where its coils and springs put it, and the sensor
// frames, read back through the generated records as their fields define them, give the true
// positions within a micrometre across heights, temperatures, stabiliser offsets and poses.

#include "sim/devices/lens/stabiliser_chip.h"

#include <gmock/gmock.h>

#include <cmath>
#include <vector>

#include "sim/devices/buses/chip_bus.h"
#include "sim/devices/lens/calibration.h"

namespace sim {
namespace {

using testing::ElementsAre;
using testing_bus::Read;
using testing_bus::Write;

int Twelve(int value) { return value >= 0x800 ? value - 0x1000 : value; }

struct Frame {
  int h1, h2, west, east;
};

Frame Decode(const std::vector<uint8_t>& b) {
  return {Twelve(b[0] << 4 | b[1] >> 4), Twelve((b[1] & 0x0F) << 8 | b[2]),
          Twelve(b[3] << 4 | b[4] >> 4), Twelve((b[4] & 0x0F) << 8 | b[5])};
}

std::vector<uint8_t> DriveWord(int x, int y, int pwm = 2) {
  const unsigned ux = static_cast<unsigned>(x) & 0x7FF;
  const unsigned uy = static_cast<unsigned>(y) & 0x7FF;
  return {static_cast<uint8_t>(pwm << 6 | (ux >> 8) << 3 | uy >> 8), static_cast<uint8_t>(ux),
          static_cast<uint8_t>(uy)};
}

std::vector<uint8_t> Register(uint8_t reg, int value) {
  return {reg, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

// One side's position as the focus record defines it: the reading less the stabiliser's field,
// the coil's field beyond the holding drive and the temperature drift, then the side's
// polynomial, corrected once for the gain drift through the temperature polynomial.
double SidePosition(const irisk::sApsCalData& cal, bool west, double reading, double kelvin,
                    double ois_x, double ois_y, int focus_code, double height_guess) {
  const int16_t* c = west ? &cal.APS_West_C0 : &cal.APS_East_C0;
  const int16_t* a = west ? &cal.APS_West_A1 : &cal.APS_East_A1;
  const double beta = west ? cal.beta_W : cal.beta_E;
  const double rho = west ? cal.rho_W : cal.rho_E;
  const irisk::sApsTorviCalData& inter = west ? cal.oisInterW : cal.oisInterE;
  const double bz = west ? cal.w_Bz_emCoupling_p : cal.e_Bz_emCoupling_p;
  const auto poly = [c](double m) {
    return std::ldexp(c[3], -32) * m * m * m + std::ldexp(c[2], -24) * m * m +
           std::ldexp(c[1], -14) * m + std::ldexp(c[0], -6);
  };
  const auto temp_poly = [a](double p) {
    return std::ldexp(a[0], -10) * p + std::ldexp(a[1], -22) * p * p +
           std::ldexp(a[2], -30) * p * p * p;
  };
  const double interaction = std::ldexp(inter.c1, -8) * ois_x + std::ldexp(inter.c3, -8) * ois_y;
  const double holding_ma =
      cal.aps_vcm_c0 + cal.aps_vcm_c1 * height_guess;  // c2, c3 zero for this plant
  const double coil = bz * (focus_code - holding_ma / (1 / 8.9));
  double m = reading - interaction - coil - beta / 256 * kelvin;
  const double g = temp_poly(poly(m));
  m -= g * kelvin * rho / (1 << 20);
  return poly(m);
}

class Ad5842Test : public testing::Test {
 protected:
  Ad5842Test() {
    // The bring-up's sensor biases on.
    EXPECT_TRUE(Write(chip_.i2c(), Register(0x02, 0x05BF)));
  }
  Frame Sample() { return Decode(Read(chip_.stream(), {}, 6)); }

  Clock clock_;
  LensPlant plant_{clock_};
  StabiliserChip chip_{clock_, StabiliserChip::kAd5842, plant_};
};

TEST_F(Ad5842Test, IdentifiesItselfAndReadsTheCoilsResistance) {
  EXPECT_THAT(Read(chip_.i2c(), {0x00}, 4), ElementsAre(0x00, 0x03, 0x00, 0x02));
  plant_.SetCelsius(75);
  const std::vector<uint8_t> v = Read(chip_.i2c(), {0x1D}, 2);
  const double ohms = 2.0 * (v[0] << 8 | v[1]) / 4095.0 / 14.389051 * 1000;
  EXPECT_NEAR(ohms, 12 * (1 + 50 * 0.00393), 0.01);
}

TEST_F(Ad5842Test, DriveWordsMoveTheStabiliserAndItsHallsFollow) {
  ASSERT_TRUE(Write(chip_.stream(), DriveWord(-700, 400)));
  EXPECT_EQ(chip_.x_code(), -700);
  EXPECT_EQ(chip_.y_code(), 400);
  clock_.AdvanceTo(kSecond);
  const double x = plant_.x.Position();
  const double y = plant_.y.Position();
  const double coupling = plant_.parameters().cross_coupling;
  EXPECT_NEAR(x, (-700 + coupling * 400) * 100.0 / 1024 * 1.2, 1e-6);
  EXPECT_NEAR(y, (400 + coupling * -700) * 100.0 / 1024 * 1.2, 1e-6);
  const Frame frame = Sample();
  const irisk::sOisCalData ois = GenerateOisCalibration(
      {plant_.parameters(), chip_.hall_x, chip_.hall_y, StabiliserChip::kAd5842.ois_ma_per_code});
  EXPECT_NEAR((frame.h1 - ois.neutralHallPosition[0] / 256.0) * ois.hToMicrons[0] / 65536, x, 0.2);
  EXPECT_NEAR((frame.h2 - ois.neutralHallPosition[1] / 256.0) * ois.hToMicrons[1] / 65536, y, 0.2);
  // The newer formula, as every parser writes the record: no drive coupling to subtract.
  EXPECT_EQ(ois.oisFlags & irisk::kOisCalSecondFormula, irisk::kOisCalSecondFormula);
  EXPECT_EQ(ois.emCoupling[0], 0);
  EXPECT_EQ(ois.hardStopPX, 120 * 256);
  EXPECT_EQ(ois.hardStopNY, -120 * 256);
  EXPECT_NEAR(ois.micronsToB[0] / 256.0 * 1.2 * 100.0 / 1024, 1, 0.005);
}

TEST_F(Ad5842Test, SensorsReadZeroWithoutTheirBias) {
  ASSERT_TRUE(Write(chip_.i2c(), Register(0x06, 0x1000 | 300)));
  ASSERT_TRUE(Write(chip_.stream(), DriveWord(300, 300)));
  clock_.AdvanceTo(kSecond);
  ASSERT_TRUE(Write(chip_.i2c(), Register(0x02, 0x05BF & ~0x0110)));
  Frame frame = Sample();
  EXPECT_EQ(frame.west, 0);
  EXPECT_EQ(frame.east, 0);
  EXPECT_NE(frame.h1, 0);
  ASSERT_TRUE(Write(chip_.i2c(), Register(0x02, 0x05BF & ~0x00A0)));
  frame = Sample();
  EXPECT_EQ(frame.h1, 0);
  EXPECT_NE(frame.west, 0);
}

struct Condition {
  double celsius;
  double gz;         // the pose
  int ois_x, ois_y;  // drive codes
};

class FocusEstimate : public Ad5842Test, public testing::WithParamInterface<Condition> {
 protected:
  irisk::sApsCalData Calibrate() {
    return GenerateApsCalibration({plant_.parameters(), chip_.west, chip_.east, 1 / 8.9});
  }
  /// Puts the module in the row's temperature, pose and stabiliser drive; the kelvins above the
  /// calibration's.
  double Enter() {
    const Condition& row = GetParam();
    plant_.SetCelsius(row.celsius);
    plant_.SetGravity(0, 0, row.gz);
    EXPECT_TRUE(Write(chip_.stream(), DriveWord(row.ois_x, row.ois_y)));
    return row.celsius - plant_.parameters().reference_celsius;
  }
};

TEST_P(FocusEstimate, GeneratedRecordGivesTheTruePositionWithinAMicrometre) {
  const irisk::sApsCalData cal = Calibrate();
  const double kelvin = Enter();
  int estimated = 0;
  for (const int code : {-200, 0, 100, 250, 400, 560}) {
    ASSERT_TRUE(Write(chip_.i2c(), Register(0x06, 0x1000 | (code & 0x7FF))));
    clock_.AdvanceTo(clock_.Now() + kSecond);
    const LensPlant::Sample truth = plant_.Now();
    if (truth.z <= 0.5 || truth.z >= 199.5) {
      continue;  // on a stop: no height to estimate beyond the stop's
    }
    const Frame frame = Sample();
    const double west =
        SidePosition(cal, true, frame.west, kelvin, truth.x, truth.y, code, truth.z);
    const double east =
        SidePosition(cal, false, frame.east, kelvin, truth.x, truth.y, code, truth.z);
    EXPECT_NEAR((west + east) / 2, truth.z, 1.0) << "code " << code;
    ++estimated;
  }
  EXPECT_GE(estimated, 4);
}

// The difference model as its fields define it: half the West reading less the East one, less
// the stabiliser's field, the coil's field and the temperature drift, then the position cubic,
// corrected once for the gain drift through the temperature polynomial.
double DifferencePosition(const irisk::sApsCalData& cal, const Frame& frame, double kelvin,
                          double ois_x, double ois_y, int focus_code) {
  const auto poly = [&](double v) {
    return cal.APS_Delta_C0 + cal.APS_Delta_C1 * v + cal.APS_Delta_C2 * v * v +
           cal.APS_Delta_C3 * v * v * v;
  };
  const double r = cal.ois_inter_c1 * ois_x + cal.ois_inter_c3 * ois_y;
  const double u = (focus_code + 680) / 1703.0;
  const double t =
      (cal.Bz_emCoupling_p_Delta * u + cal.Bz_emCoupling_n_Delta * (1 - u)) * focus_code;
  const double v = (frame.west - frame.east) / 2.0 - r - t - kelvin * cal.beta_Delta -
                   kelvin * kelvin * cal.d2_Delta;
  const double k = poly(v);
  const double corrected = v - kelvin * cal.rho_Delta * (cal.APS_Delta_A1 * k);
  return poly(corrected);
}

TEST_P(FocusEstimate, TheDifferenceModelGivesTheTruePositionWithinAMicrometre) {
  const irisk::sApsCalData cal = Calibrate();
  const double kelvin = Enter();
  int estimated = 0;
  for (const int code : {0, 100, 250, 400, 560, 700}) {
    ASSERT_TRUE(Write(chip_.i2c(), Register(0x06, 0x1000 | (code & 0x7FF))));
    clock_.AdvanceTo(clock_.Now() + kSecond);
    const LensPlant::Sample truth = plant_.Now();
    if (truth.z >= 199.5) {
      continue;
    }
    const double z = DifferencePosition(cal, Sample(), kelvin, truth.x, truth.y, code);
    EXPECT_NEAR(z, truth.z, 1.0) << "code " << code;
    ++estimated;
  }
  EXPECT_GE(estimated, 4);
}

TEST(FocusCalibration, DifferenceReferencesAreTheReadingsAtTheirHeights) {
  Clock clock;
  LensPlant plant(clock);
  StabiliserChip chip(clock, StabiliserChip::kAd5842, plant);
  const irisk::sApsCalData cal =
      GenerateApsCalibration({plant.parameters(), chip.west, chip.east, 1 / 8.9});
  // Facing up without current the lens rests on its bottom stop: 20 - (-20) over 2.
  EXPECT_EQ(cal.endstop_MI_Delta, 20);
  EXPECT_EQ(cal.apsAuxShort, 20);
  // 20 and 180 um: 20 + 3.95 z.
  EXPECT_EQ(cal.deltaCode1, 99);
  EXPECT_EQ(cal.deltaCode2, 731);
  EXPECT_FLOAT_EQ(cal.ois_inter_c0_M, 810);
  EXPECT_FLOAT_EQ(cal.ois_inter_c1, 0.05f);
  EXPECT_FLOAT_EQ(cal.Bz_emCoupling_p_Delta, static_cast<float>(0.05 / 8.9));
  EXPECT_NEAR(cal.APS_Delta_C1, 1 / 3.95, 1e-6);
  // A driver carries each reference back as a West reading of twice its value, East 0: every one
  // must fit the signed 12-bit word.
  const double references[] = {static_cast<double>(cal.apsAuxShort),
                               static_cast<double>(cal.endstop_MI_Delta),
                               static_cast<double>(cal.deltaCode1),
                               static_cast<double>(cal.deltaCode2),
                               cal.ois_inter_c0,
                               cal.ois_inter_c0_M};
  for (const double v : references) {
    EXPECT_LE(std::fabs(2 * v), 2047) << v;
  }
}

// The AD5840 and AD5841: each takes its focus code in its own register and sends the module's
// temperature by its own law, as each chip's decode reads it back.
TEST(Ad584xChips, TheFirstTwoChipsTakeTheirFocusCodeAndSendTheirTemperature) {
  struct Row {
    const StabiliserChip::Kind* kind;
    uint8_t focus, setup;  // the focus register, and one that the bring-up fills with a set-up word
    double offset, per_kelvin;
  };
  for (const Row& row : {Row{&StabiliserChip::kAd5840, 0x0D, 0x06, 1953.76, 7.1917},
                         Row{&StabiliserChip::kAd5841, 0x06, 0x0D, 1948, 7.2}}) {
    Clock clock;
    LensPlant plant(clock);
    StabiliserChip chip(clock, *row.kind, plant);
    // The AD5841's bring-up word 0x03E9 in 0x0D drives nothing.
    ASSERT_TRUE(Write(chip.i2c(), Register(row.setup, 0x03E9)));
    clock.AdvanceTo(kSecond);
    EXPECT_EQ(chip.focus_code(), 0) << row.kind->name;
    EXPECT_EQ(plant.Now().focus_ma, 0) << row.kind->name;
    ASSERT_TRUE(Write(chip.i2c(), Register(row.focus, 300)));
    EXPECT_EQ(chip.focus_code(), 300) << row.kind->name;
    EXPECT_NEAR(plant.Now().focus_ma, 300 * 80.0 / 1023, 1e-9) << row.kind->name;
    for (const double celsius : {-10.0, 25.0, 60.0}) {
      plant.SetCelsius(celsius);
      const std::vector<uint8_t> bytes = Read(chip.stream(), {}, 5);
      const int t = (bytes[3] & 0x0F) << 8 | bytes[4];
      EXPECT_NEAR((t - row.offset) / row.per_kelvin, celsius, 0.1) << row.kind->name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AcrossTheModulesLife, FocusEstimate,
                         testing::Values(Condition{25, 1, 0, 0}, Condition{60, 1, 0, 0},
                                         Condition{-10, 1, 0, 0}, Condition{25, 0, 0, 0},
                                         Condition{40, -1, 0, 0}, Condition{25, 1, 853, -853},
                                         Condition{50, 0, -853, 853}));

// The AD5843 and AD5844: their ports, the drive registers, the frame with its temperature field,
// the thermal-shutdown status and their own bias bits.
TEST(Ad584xChips, FramesCarryTheFocusPairAndTheTemperatureAtTheirLength) {
  struct Row {
    const StabiliserChip::Kind* kind;
    uint8_t status;
    uint16_t focus_bias, stabiliser_bias;
    double offset, per_kelvin;
  };
  for (const Row& row : {Row{&StabiliserChip::kAd5843, 0x28, 0x0110, 0x00A0, 1579, 5.713},
                         Row{&StabiliserChip::kAd5844, 0xFF, 0x0120, 0x0090, 1569, 5.72}}) {
    Clock clock;
    LensPlant plant(clock);
    StabiliserChip chip(clock, *row.kind, plant, "", 0x1C);
    EXPECT_EQ(chip.stream_address(), 0x1D);
    EXPECT_EQ(StabiliserChip(clock, *row.kind, plant).address(), 0x3C);
    ASSERT_TRUE(Write(chip.i2c(), Register(0x02, row.focus_bias | row.stabiliser_bias)));
    ASSERT_TRUE(Write(chip.i2c(), {0x04, 0x11, 0x2C, 0x07, 0x00}));  // x = 300, y = -256
    EXPECT_EQ(chip.x_code(), 300);
    EXPECT_EQ(chip.y_code(), -256);
    ASSERT_TRUE(Write(chip.i2c(), Register(0x06, 0x1000 | 400)));
    plant.SetCelsius(47);
    clock.AdvanceTo(kSecond);
    const std::vector<uint8_t> bytes = Read(chip.stream(), {}, row.kind->frame_bytes);
    ASSERT_EQ(bytes.size(), row.kind->frame_bytes);
    const Frame frame = Decode(bytes);
    const LensPlant::Sample truth = plant.Now();
    EXPECT_NEAR(frame.h1, chip.hall_x.Ideal(truth.x, 0, 0, 0, 22), 1);
    EXPECT_NEAR(frame.west, chip.west.Ideal(truth.z, truth.x, truth.y, truth.focus_ma, 22), 1);
    const int t = (bytes[7] & 0x0F) << 8 | bytes[8];
    EXPECT_NEAR((t - row.offset) / row.per_kelvin, 47, 0.2) << row.kind->name;
    EXPECT_EQ(Read(chip.i2c(), {row.status}, 2)[1] & 0x40, 0);
    chip.SetThermalShutdown(true);
    EXPECT_EQ(Read(chip.i2c(), {row.status}, 2)[1] & 0x40, 0x40);
    chip.SetThermalShutdown(false);
    ASSERT_TRUE(Write(chip.i2c(), Register(0x02, row.stabiliser_bias)));
    EXPECT_EQ(Decode(Read(chip.stream(), {}, 6)).west, 0) << row.kind->name;
  }
}

// Overheated, the chip lets every coil go and its sensors read 0 until it has cooled; then the
// codes that it held drive again.
TEST(Ad584xChips, InThermalShutdownTheCoilsGoSlackAndTheSensorsReadZero) {
  Clock clock;
  LensPlant plant(clock);
  StabiliserChip chip(clock, StabiliserChip::kAd5843, plant);
  ASSERT_TRUE(Write(chip.i2c(), Register(0x02, 0x0110 | 0x00A0)));
  ASSERT_TRUE(Write(chip.i2c(), {0x04, 0x11, 0x2C, 0x07, 0x00}));  // x = 300, y = -256
  ASSERT_TRUE(Write(chip.i2c(), Register(0x06, 0x1000 | 400)));
  clock.AdvanceTo(kSecond);
  const LensPlant::Sample driven = plant.Now();
  ASSERT_GT(driven.z, 10);
  ASSERT_GT(driven.x, 10);

  chip.SetThermalShutdown(true);
  EXPECT_EQ(Read(chip.i2c(), {0x28}, 2)[1] & 0x40, 0x40);
  clock.AdvanceTo(2 * kSecond);
  const LensPlant::Sample slack = plant.Now();
  EXPECT_EQ(slack.focus_ma, 0);
  EXPECT_EQ(slack.x_ma, 0);
  EXPECT_EQ(slack.y_ma, 0);
  EXPECT_NEAR(slack.z, 0, 1e-6);  // facing up, on its bottom stop
  EXPECT_NEAR(slack.x, 0, 1e-6);
  const Frame frame = Decode(Read(chip.stream(), {}, 9));
  EXPECT_EQ(frame.h1, 0);
  EXPECT_EQ(frame.h2, 0);
  EXPECT_EQ(frame.west, 0);
  EXPECT_EQ(frame.east, 0);

  chip.SetThermalShutdown(false);
  EXPECT_EQ(Read(chip.i2c(), {0x28}, 2)[1] & 0x40, 0);
  clock.AdvanceTo(3 * kSecond);
  EXPECT_NEAR(plant.Now().z, driven.z, 1e-6);
  EXPECT_NEAR(plant.Now().x, driven.x, 1e-6);
}

// The AD5844's own loop: closed, the lens settles where the scaled focus reading meets the
// target; opened again, the open-loop code drives.
TEST(Ad584xChips, TheInnerLoopHoldsTheLensAtItsTarget) {
  Clock clock;
  LensPlant plant(clock);
  StabiliserChip chip(clock, StabiliserChip::kAd5844, plant);
  ASSERT_TRUE(Write(chip.i2c(), Register(0x02, 0x0120 | 0x0090)));
  ASSERT_TRUE(Write(chip.i2c(), Register(0x06, 0x1000 | 200)));
  // S = 2^17: the target counts half the half difference.
  ASSERT_TRUE(Write(chip.i2c(), {0x42, 0x20, 0x00, 0x00, 0x00}));
  ASSERT_TRUE(Write(chip.i2c(), Register(0x09, 300)));
  clock.AdvanceTo(kSecond);
  const double open_loop = plant.focus.Position();
  EXPECT_NEAR(open_loop, 200 * 0.14655593 * 2.5, 1e-6) << "the loop is not closed yet";
  ASSERT_TRUE(Write(chip.i2c(), Register(0x55, 0x0001)));
  ASSERT_TRUE(Write(chip.i2c(), Register(0x56, 0x0001)));  // focus loop closed
  plant.SetGravity(0, 0, 0);
  ASSERT_TRUE(Write(chip.i2c(), Register(0x09, 300)));
  clock.AdvanceTo(2 * kSecond);
  const Frame frame = Decode(Read(chip.stream(), {}, 14));
  EXPECT_NEAR((frame.west - frame.east) / 2.0 / 2, 300, 1.0);
  const double z = plant.focus.Position();
  // (w - e) / 2 = 20 + 3.95 z + 0.05 I, the coil holding z at 2.5 um a mA.
  EXPECT_NEAR(z, (600 - 20) / (3.95 + 0.05 / 2.5), 0.5);
  ASSERT_TRUE(Write(chip.i2c(), Register(0x56, 0x0003)));
  clock.AdvanceTo(3 * kSecond);
  EXPECT_NEAR(plant.focus.Position(), 200 * 0.14655593 * 2.5 + plant.focus.SagUm(), 1e-6);
}

TEST(FocusCalibration, PlantFiguresLandInTheirFields) {
  LensPlant::Parameters plant;
  plant.focus.resonance_hz = 62;
  const HallSensor west;
  const HallSensor east;
  const irisk::sApsCalData cal = GenerateApsCalibration({plant, west, east, 1 / 8.9});
  EXPECT_FLOAT_EQ(cal.afResFreq, 62);
  EXPECT_FLOAT_EQ(cal.afResFreqQ, 2);
  // The sag from facing up to facing down of a mass on a spring of this resonance: 2 g / w0^2.
  EXPECT_NEAR(cal.vcmSagUm, 2 * 9.80665 / std::pow(2 * M_PI * 62, 2) * 1e6, 1e-3);
  EXPECT_FLOAT_EQ(cal.vcmSensitivity, 2.5);
  EXPECT_EQ(cal.coil_res, 12 * 256);
  EXPECT_EQ(cal.ApsInitialTemp_E, 25 * 256);
  // The stops at 0 and 200 um, 2.5 um/mA and 1/8.9 mA a code.
  EXPECT_EQ(cal.Bottom_endStop_DAC, 1024);
  EXPECT_EQ(cal.Top_endStop_DAC, 1024 + 712);
  EXPECT_EQ(cal.aps_EFL, 4 << 16);
  // The linear range a tenth of the travel inside each stop, and the top stop's reading.
  EXPECT_EQ(cal.linear_zLaser_BottomLin, 20 * 256);
  EXPECT_EQ(cal.linear_zLaser_TopLin, 180 * 256);
  EXPECT_EQ(static_cast<int16_t>(cal.deltaCode3), std::lround(cal.ois_inter_c0_M));
  EXPECT_FLOAT_EQ(cal.deltaTemp3, 25);
  EXPECT_EQ(cal.apsCalByte3 & 1, 1) << "the difference model is West less East";
  EXPECT_EQ((cal.apsCalByte3 >> 1) & 1, 0);
  EXPECT_EQ(cal.apsCalFlag1, 1);
}

}  // namespace
}  // namespace sim
