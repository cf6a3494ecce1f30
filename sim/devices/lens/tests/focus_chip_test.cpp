// The focus chips judged from their bus and the plant: a code written as each chip's description
// words it moves the lens to where the coil law and the spring put it; a power-down word lets it
// fall back; the Hall port reads the true position back through the sensors' law.

#include "sim/devices/lens/focus_chip.h"

#include <gmock/gmock.h>

#include <vector>

#include "sim/devices/buses/chip_bus.h"
#include "sim/devices/lens/calibration.h"

namespace sim {
namespace {

using testing::ElementsAre;
using testing_bus::Read;
using testing_bus::Write;

struct MoveCase {
  const FocusChip::Kind* kind;
  std::vector<uint8_t> move;  // the bytes of one move, register address first where it has one
  uint32_t code;
  std::vector<uint8_t> power_down;  // empty: the chip has no such command
};

class FocusChipMoves : public testing::TestWithParam<MoveCase> {};

TEST_P(FocusChipMoves, ACodeMovesTheLensByTheCoilLawAndPowerDownLetsItFall) {
  const MoveCase& row = GetParam();
  Clock clock;
  LensPlant plant(clock);
  FocusChip chip(clock, *row.kind, plant);
  const FocusChip::CoilLaw& law = row.kind->law;
  ASSERT_TRUE(Write(chip.i2c(), row.move));
  EXPECT_EQ(chip.drive().code, row.code);
  const double milliamps = (static_cast<double>(row.code) - law.zero) * law.ma_per_code;
  EXPECT_DOUBLE_EQ(plant.focus_ma(), milliamps);
  clock.AdvanceTo(kSecond);
  EXPECT_NEAR(plant.focus.Position(),
              std::clamp(milliamps * plant.parameters().focus.um_per_ma, 0.0, 200.0), 1e-6);
  if (!row.power_down.empty()) {
    ASSERT_TRUE(Write(chip.i2c(), row.power_down));
    EXPECT_EQ(plant.focus_ma(), 0);
    clock.AdvanceTo(2 * kSecond);
    EXPECT_NEAR(plant.focus.Position(), 0, 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryWordForm, FocusChipMoves,
    testing::Values(
        MoveCase{&FocusChip::kAd5816, {0x03, 0x01, 0x90}, 0x190, {}},
        MoveCase{&FocusChip::kAd5820, {0x1E, 0xFF}, 495, {0x80, 0x01}},  // 0x1EFF, 0x8001
        MoveCase{&FocusChip::kAd5823, {0x04, 0x04, 0x60}, 96, {}},       // ringing bit 10 set
        MoveCase{&FocusChip::kDw9712, {0x1E, 0xFB}, 495, {0x80, 0x00}},
        MoveCase{&FocusChip::kDw9717a, {0x12, 0x84}, 0x128, {0x80, 0x00}},
        MoveCase{&FocusChip::kDw9718, {0x02, 0x03, 0xED}, 1005, {0x00, 0x01}},
        MoveCase{&FocusChip::kRohm64241, {0xC5, 0xEF}, 495, {0x40, 0x00}},
        MoveCase{&FocusChip::kRohm64241, {0xC8, 0x80}, 0x080, {0x40, 0x00}},
        MoveCase{&FocusChip::kSx8750, {0x00, 0x02, 0x6C}, 620, {}},
        MoveCase{&FocusChip::kRohm64293, {0xD6, 0x80}, 0x280, {0x52, 0x00}},  // 0x80 parks
        MoveCase{&FocusChip::kRohm64305, {0x03, 0x05, 0x00}, 0x500, {0x02, 0x00, 0x00}},
        MoveCase{&FocusChip::kRohm64303, {0x03, 0x04, 0x80}, 0x480, {0x02, 0x00, 0x00}}));

TEST(FocusChip, SettingsAreNoMovesAndAWakingMoveDrivesAgain) {
  Clock clock;
  LensPlant plant(clock);
  FocusChip rohm(clock, FocusChip::kRohm64241, plant);
  ASSERT_TRUE(Write(rohm.i2c(), {0xC0, 0x60}));
  for (const uint16_t word : {0xCC3B, 0xD401, 0xDC02, 0xE421, 0xF401}) {
    ASSERT_TRUE(Write(rohm.i2c(), {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)}));
  }
  // The 64742's three-byte ringing command leaves the drive as it was.
  ASSERT_TRUE(Write(rohm.i2c(), {0xCC, 0x04, 0x08}));
  EXPECT_EQ(rohm.drive().code, 0x060u);
  EXPECT_TRUE(rohm.drive().on);
  ASSERT_TRUE(Write(rohm.i2c(), {0x40, 0x00}));
  EXPECT_FALSE(rohm.drive().on);
  ASSERT_TRUE(Write(rohm.i2c(), {0xC0, 0x70}));
  EXPECT_TRUE(rohm.drive().on);

  Clock other;
  LensPlant second(other);
  FocusChip dw(other, FocusChip::kDw9717a, second);
  ASSERT_TRUE(Write(dw.i2c(), {0x41, 0xC0}));  // its set-up word
  EXPECT_EQ(dw.drive().code, 0u);
  EXPECT_EQ(second.focus_ma(), 0);
}

// The charge pulses of a move as its driver times them: a full discharge (500 and 4000 us), then
// a charge whose amplitude times length grows with the position.
TEST(FocusChip, StamfiPulsesChargeTheActuatorByAmplitudeTimesLength) {
  Clock clock;
  LensPlant plant(clock);
  FocusChip chip(clock, FocusChip::kStamfi, plant);
  EXPECT_THAT(Read(chip.i2c(), {0x00}, 2), ElementsAre(0x08, 0x00));
  const auto pulse = [&](uint8_t amplitude, unsigned length) {
    ASSERT_TRUE(Write(chip.i2c(), {0x11, amplitude, static_cast<uint8_t>(length),
                                   static_cast<uint8_t>(length > 255 ? 1 : 0)}));
    ASSERT_TRUE(Write(chip.i2c(), {0x0A, 0x00}));
  };
  const auto move = [&](uint8_t amplitude, unsigned length) {
    pulse(49, 39);  // discharge
    pulse(static_cast<uint8_t>(0x80 | amplitude), length);
    clock.AdvanceTo(clock.Now() + kSecond);
    return plant.focus.Position();
  };
  // Position 255 asks 241 x 2900; the amplitude's code 23 gives 240, so 6960 of the 7000 units.
  EXPECT_NEAR(move(23, 28), 6960.0 / 7000 * 200, 0.01);
  EXPECT_EQ(chip.drive().code, 6960u);
  // Position 0: 240 x 100.
  EXPECT_NEAR(move(23, 0), 240.0 / 7000 * 200, 0.01);
  pulse(49, 39);
  EXPECT_EQ(chip.drive().code, 0u);
}

TEST(FocusChip, Rohm64293AnswersItsProbeAndParksAtItsReference) {
  Clock clock;
  LensPlant plant(clock);
  FocusChip chip(clock, FocusChip::kRohm64293, plant);
  ASSERT_TRUE(Write(chip.i2c(), {0xC0}));
  EXPECT_THAT(Read(chip.i2c(), {}, 2), ElementsAre(0x00, 0x0C));
  ASSERT_TRUE(Write(chip.i2c(), {0x00}));
  for (const uint16_t word : {0xE002 | (7 << 3), 0xD880, 0xF821}) {
    ASSERT_TRUE(Write(chip.i2c(), {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)}));
  }
  EXPECT_EQ(plant.focus_ma(), 0);
  ASSERT_TRUE(Write(chip.i2c(), {0xD4, 0x00}));  // mode 4, code 1024 - 1024: 512 + 512
  EXPECT_EQ(chip.drive().code, 0u);
  EXPECT_NEAR(plant.focus_ma(), -512 / 8.525, 1e-9);
}

TEST(FocusChip, IdentitiesReadAndTakeNoWrite) {
  Clock clock;
  LensPlant plant(clock);
  FocusChip ad5816(clock, FocusChip::kAd5816, plant);
  EXPECT_THAT(Read(ad5816.i2c(), {0x00}, 2), ElementsAre(0x24, 0x06));
  ASSERT_TRUE(Write(ad5816.i2c(), {0x00, 0x11}));
  EXPECT_THAT(Read(ad5816.i2c(), {0x00}, 1), ElementsAre(0x24));

  FocusChip rohm(clock, FocusChip::kRohm64305, plant);
  EXPECT_THAT(Read(rohm.i2c(), {0x00}, 2), ElementsAre(0x00, 0x05));
  FocusChip sx(clock, FocusChip::kSx8750, plant);
  EXPECT_THAT(Read(sx.i2c(), {0x00}, 2), ElementsAre(0x01, 0x40));
}

TEST(FocusChip, HallFramesGiveTheTruePositionBackThroughTheSensorsLaw) {
  Clock clock;
  LensPlant plant(clock);
  FocusChip rohm(clock, FocusChip::kRohm64305, plant);
  ASSERT_TRUE(Write(rohm.i2c(), {0x03, 0x05, 0x80}));  // 384 codes above zero, 52.5 mA
  clock.AdvanceTo(kSecond);
  const double z = plant.focus.Position();
  ASSERT_GT(z, 40);
  const std::vector<uint8_t> frame = Read(rohm.hall_port(), {0x00}, 6);
  ASSERT_EQ(frame.size(), 6u);
  const int first = frame[0] << 8 | frame[1];
  const int second = frame[2] << 8 | frame[3];
  // Opposite senses: half the difference counts 8 an um, and the coil's own field cancels.
  EXPECT_NEAR((first - second) / 2.0, 8 * z, 1.0);

  Clock clock2;
  LensPlant plant2(clock2);
  FocusChip old(clock2, FocusChip::kRohm64303, plant2);
  ASSERT_TRUE(Write(old.i2c(), {0x03, 0x05, 0x00}));
  clock2.AdvanceTo(kSecond);
  const double z2 = plant2.focus.Position();
  const std::vector<uint8_t> bytes = Read(old.hall_port(), {}, 5);
  ASSERT_EQ(bytes.size(), 5u);
  const auto twelve = [](int hi, int lo) {
    const int raw = (hi & 0x0F) << 8 | lo;
    return raw >= 0x800 ? raw - 0x1000 : raw;
  };
  // Within the rounding and the half code of noise.
  EXPECT_NEAR(twelve(bytes[0], bytes[1]), old.west.Ideal(z2, 0, 0, plant2.focus_ma(), 0), 1.0);
  EXPECT_NEAR(twelve(bytes[2], bytes[3]), old.east.Ideal(z2, 0, 0, plant2.focus_ma(), 0), 1.0);
}

// The 64305's two sensors through the focus record's difference model as its fields define it:
// half their difference less the coil's field beyond mid-scale and the drifts, the position
// cubic, corrected once for the gain drift.
TEST(FocusChip, Rohm64305ReadsTheTruePositionThroughItsGeneratedRecord) {
  for (const double celsius : {-10.0, 25.0, 60.0}) {
    Clock clock;
    LensPlant plant(clock);
    FocusChip rohm(clock, FocusChip::kRohm64305, plant);
    const irisk::sApsCalData cal =
        GenerateApsCalibration({.plant = plant.parameters(),
                                .west = rohm.west,
                                .east = rohm.east,
                                .ma_per_code = FocusChip::kRohm64305.law.ma_per_code,
                                .per_side = false});
    plant.SetCelsius(celsius);
    plant.SetGravity(0, 0, 0.5);
    const double kelvin = celsius - plant.parameters().reference_celsius;
    const auto cubic = [&](double v) {
      return cal.APS_Delta_C0 + cal.APS_Delta_C1 * v + cal.APS_Delta_C2 * v * v +
             cal.APS_Delta_C3 * v * v * v;
    };
    for (const int dac : {1100, 1200, 1400, 1600}) {
      ASSERT_TRUE(
          Write(rohm.i2c(), {0x03, static_cast<uint8_t>(dac >> 8), static_cast<uint8_t>(dac)}));
      clock.AdvanceTo(clock.Now() + kSecond);
      const std::vector<uint8_t> frame = Read(rohm.hall_port(), {}, 6);
      const int s1 = static_cast<int16_t>(frame[0] << 8 | frame[1]);
      const int s2 = static_cast<int16_t>(frame[2] << 8 | frame[3]);
      const double b = cal.Bz_emCoupling_p_Delta * (dac - 1024);
      const double v = (s1 - s2) * 0.5 - b - kelvin * cal.beta_Delta;
      const double corrected = v - cal.APS_Delta_A1 * cubic(v) * kelvin * cal.rho_Delta;
      const double z = plant.focus.Position();
      EXPECT_NEAR(cubic(corrected), z, 1.0) << celsius << " C, DAC " << dac;
      EXPECT_NEAR(cal.APS_Lin_C0 + cal.APS_Lin_C1 * corrected, z, 1.0);
    }
  }
}

TEST(FocusChip, CoilVoltageIsCurrentTimesTheWarmCoilsResistance) {
  Clock clock;
  LensPlant plant(clock);
  FocusChip rohm(clock, FocusChip::kRohm64305, plant);
  ASSERT_TRUE(Write(rohm.i2c(), {0x03, 0x07, 0xFF}));  // 1023 codes above zero
  plant.SetCelsius(65);
  const std::vector<uint8_t> bytes = Read(rohm.i2c(), {0x0A}, 2);
  const double volts_mv = static_cast<int16_t>(bytes[0] << 8 | bytes[1]);
  EXPECT_NEAR(volts_mv, 1023 * 0.13678554 * 12 * (1 + 40 * 0.00393), 0.5);
}

TEST(FocusChip, WithoutPowerTheCoilIsSlackAndNothingAnswers) {
  Clock clock;
  LensPlant plant(clock);
  FocusChip rohm(clock, FocusChip::kRohm64305, plant);
  ASSERT_TRUE(Write(rohm.i2c(), {0x03, 0x06, 0x00}));
  EXPECT_GT(plant.focus_ma(), 0);
  rohm.SetPowered(false);
  EXPECT_EQ(plant.focus_ma(), 0);
  EXPECT_TRUE(Read(rohm.i2c(), {0x00}, 2).empty());
  EXPECT_TRUE(Read(rohm.hall_port(), {}, 6).empty());
  rohm.SetPowered(true);
  EXPECT_EQ(rohm.drive().code, 1024u);
  EXPECT_EQ(plant.focus_ma(), 0);
}

}  // namespace
}  // namespace sim
