// The tuning decisions by sensor, mode and board, with the worked numbers of the sensors' tuning,
// and the generic tuning object answering them by its sensor id.

#include <gmock/gmock.h>

#include <vector>

#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/sensor_tuning_decisions.h"
#include "irisk/bases/sensor_tuning_records.h"
#include "irisk/bases/tests/sensor_stub.h"
#include "irisk/bases/tuning_sensor_ids.h"
#include "irisk/focus/MasterSlaveAFEstimator.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using namespace sensor_ids;
using testing::ElementsAre;

// An id that none of the rows below treat as a known sensor. A row with it shows the generic
// answer, the one a plain CSensorTuningParam is expected to give in the last test.
constexpr uint32_t kBase = 0;

// Rows sit on both sides of a mode where the cap changes: the IMX405 falls from 20480 in mode 8 to
// 4096 in mode 9, and the IMX505 has 20480 in mode 7 but 4096 in modes 6 and 8. An edit that
// shifts a table by one entry therefore fails here.
TEST(TuningDecisions, GainCapsByModeWithTheGenericCapBeyondEachTable) {
  struct Case {
    uint32_t sensor;
    // Signed, unlike the mode in the other tables of this test file, because the row with mode -1
    // must get the generic 4096 and not reach in front of the IMX343's table.
    int32_t mode;
    uint32_t cap;
  };
  for (const Case& c : {
           Case{kBase, 0, 4096},     Case{kIMX229, 3, 8192},  Case{kOV9762, 0, 8192},
           Case{kOV6211, 9, 24576},  Case{kIMX614, 0, 24576}, Case{kVD56G0, 0, 256},
           Case{kIMX248, 7, 16384},  Case{kIMX248, 2, 4096},  Case{kIMX343, 1, 20480},
           Case{kIMX343, 30, 4096},  Case{kIMX356, 1, 16384}, Case{kIMX372, 7, 4096},
           Case{kIMX405, 4, 4096},   Case{kIMX405, 8, 20480}, Case{kIMX405, 9, 4096},
           Case{kIMX503, 19, 20480}, Case{kIMX503, 20, 4096}, Case{kIMX503, 21, 4096},
           Case{kIMX505, 6, 4096},   Case{kIMX505, 7, 20480}, Case{kIMX505, 8, 4096},
           Case{kIMX343, -1, 4096},
       }) {
    // The hex flag stays set for the rest of the message, so the mode is printed in hexadecimal
    // too: mode 20 shows as 14 and mode -1 as ffffffff.
    EXPECT_EQ(tuning::MaxGainCap(c.sensor, c.mode), c.cap) << std::hex << c.sensor << " " << c.mode;
  }
}

TEST(TuningDecisions, ExposureValueOffsetsAndLimits) {
  EXPECT_EQ(tuning::EVMinus(kIMX229, 3), 362u);
  EXPECT_EQ(tuning::EVMinus(kIMX229, 1), 256u);
  // These four sensors give the same offsets: 0x16A, which is the 362 that the IMX229 gives for 3,
  // at 1, 3 and 4, and 256 at 0, 2 and 5. The IMX229 differs at 1, where it answers 256.
  for (uint32_t sensor : {kIMX343, kIMX356, kIMX614, kOV6211}) {
    EXPECT_THAT((std::vector<uint32_t>{tuning::EVMinus(sensor, 0), tuning::EVMinus(sensor, 1),
                                       tuning::EVMinus(sensor, 2), tuning::EVMinus(sensor, 3),
                                       tuning::EVMinus(sensor, 4), tuning::EVMinus(sensor, 5)}),
                ElementsAre(256, 0x16A, 0x100, 0x16A, 0x16A, 256))
        << std::hex << sensor;
  }
  // The others' 362 at index 3 is no general rule: the IMX248 stays at 256 there.
  EXPECT_EQ(tuning::EVMinus(kIMX248, 3), 256u);

  // Both start at 7, which is neither limit, so that an untouched output can be told from a
  // written one. For the IMX229 the call returns false and low keeps its 7; for the IMX372 it
  // returns true and writes 256 and 1024.
  int32_t low = 7;
  int32_t high = 7;
  EXPECT_FALSE(tuning::ExposureLimit(kIMX229, low, high));
  EXPECT_EQ(low, 7);
  EXPECT_TRUE(tuning::ExposureLimit(kIMX372, low, high));
  EXPECT_EQ(low, 256);
  EXPECT_EQ(high, 1024);
}

TEST(TuningDecisions, StatisticsDecimationWithAndWithoutForce) {
  // Both outputs start at 9, a value the function is not expected to give. A 0 in the result thus
  // proves that the function wrote a 0, and did not just leave the variable alone.
  auto decimation = [](uint32_t sensor, uint32_t mode, bool force) {
    uint8_t first = 9;
    uint8_t second = 9;
    tuning::StatDecimation(sensor, mode, force, first, second);
    return std::vector<int>{first, second};
  };
  // In mode 0 the force flag alone decides for these nine sensors: it turns on both decimations,
  // and without it both are off.
  for (uint32_t sensor :
       {kIMX303, kIMX343, kIMX403, kIMX353, kIMX356, kIMX372, kIMX405, kIMX505, kIMX503}) {
    EXPECT_THAT(decimation(sensor, 0, true), ElementsAre(1, 1)) << std::hex << sensor;
    EXPECT_THAT(decimation(sensor, 0, false), ElementsAre(0, 0)) << std::hex << sensor;
  }
  // Without force the mode decides, and the boundary differs by sensor: mode 30 decimates on the
  // IMX303 but not on the IMX353, and the IMX503 starts to differ between modes 20 and 21.
  EXPECT_THAT(decimation(kIMX303, 30, false), ElementsAre(1, 1));
  EXPECT_THAT(decimation(kIMX353, 30, false), ElementsAre(0, 0));
  EXPECT_THAT(decimation(kIMX503, 21, false), ElementsAre(1, 1));
  EXPECT_THAT(decimation(kIMX503, 20, false), ElementsAre(0, 0));
  EXPECT_THAT(decimation(kIMX405, 6, false), ElementsAre(1, 1));
  // The IMX314 and IMX354 decimate the first statistics in mode 4 only, force or not.
  EXPECT_THAT(decimation(kIMX314, 4, false), ElementsAre(1, 0));
  EXPECT_THAT(decimation(kIMX354, 0, true), ElementsAre(0, 0));
  // Force has no effect on these sensors: both outputs are written as 0 even when it is set.
  for (uint32_t sensor : {kOV6211, kIMX414, kIMX514, kIMX614, kBase}) {
    EXPECT_THAT(decimation(sensor, 3, true), ElementsAre(0, 0)) << std::hex << sensor;
  }
}

TEST(TuningDecisions, StagesBlackLevelSkippingAndLookUpTables) {
  EXPECT_TRUE(tuning::EnableSBS(kIMX229, 5));
  EXPECT_TRUE(tuning::EnableSBS(kIMX303, 6));
  EXPECT_FALSE(tuning::EnableSBS(kIMX303, 1));
  EXPECT_FALSE(tuning::EnableSBS(kIMX414, 2));
  EXPECT_FALSE(tuning::EnableSBS(kIMX514, 7));
  EXPECT_FALSE(tuning::EnableSBS(kIMX248, 0));
  EXPECT_TRUE(tuning::EnableFHS(kIMX372, 5));
  EXPECT_TRUE(tuning::EnableFHS(kIMX503, 11));
  EXPECT_FALSE(tuning::EnableFHS(kIMX405, 5));

  // Boards 90 and 91 switch the dynamic black level off for the IMX403 in each mode from 0 to 9.
  // The check of mode 5 on board 1 after the loop shows that the board is the cause, since the
  // same mode answers true there.
  for (uint32_t mode = 0; mode < 10; ++mode) {
    EXPECT_FALSE(tuning::DynamicBLC(kIMX403, mode, 90)) << mode;
    EXPECT_FALSE(tuning::DynamicBLC(kIMX403, mode, 91)) << mode;
  }
  EXPECT_TRUE(tuning::DynamicBLC(kIMX403, 5, 1));
  // Here the board works the other way round: in mode 4 the IMX343 needs board 174, and the
  // neighbouring number 173 already gives false.
  EXPECT_TRUE(tuning::DynamicBLC(kIMX343, 4, 174));
  EXPECT_FALSE(tuning::DynamicBLC(kIMX343, 4, 173));
  EXPECT_FALSE(tuning::DynamicBLC(kIMX372, 3, 0));
  EXPECT_TRUE(tuning::DynamicBLC(kIMX614, 30, 0));
  EXPECT_FALSE(tuning::DynamicBLC(kIMX405, 6, 0));
  EXPECT_TRUE(tuning::DynamicBLC(kIMX405, 8, 0));

  EXPECT_TRUE(tuning::AFFrameSkippingOverride(kIMX372, 1));
  EXPECT_TRUE(tuning::AFFrameSkippingOverride(kIMX403, 7));
  EXPECT_FALSE(tuning::AFFrameSkippingOverride(kIMX303, 7));
  EXPECT_TRUE(tuning::UseAlgoCtrlDecimation(kIMX356, 3));
  EXPECT_TRUE(tuning::UseAlgoCtrlDecimation(kIMX405, 6));
  EXPECT_FALSE(tuning::UseAlgoCtrlDecimation(kIMX405, 3));

  EXPECT_TRUE(tuning::EnableStaticCLUT(kIMX343, 157));
  EXPECT_FALSE(tuning::EnableStaticCLUT(kIMX353, 157));
  EXPECT_TRUE(tuning::EnableStaticCLUT(kIMX372, 145));
  EXPECT_FALSE(tuning::EnableStaticCLUT(kIMX614, 144));
  // The flag lowers the generic scale from 256 to 64, a quarter. The IMX356 keeps 256 with the
  // flag set, so a sensor can opt out of the reduction.
  EXPECT_EQ(tuning::NoiseModelScale(kBase, true), 64u);
  EXPECT_EQ(tuning::NoiseModelScale(kBase, false), 256u);
  EXPECT_EQ(tuning::NoiseModelScale(kIMX356, true), 256u);
}

TEST(TuningDecisions, TheIspConfigurationRecord) {
  struct Case {
    uint32_t sensor;
    uint32_t mode;
    // In the two IMX229 rows only the board differs, 7 against 9, and only the third word follows
    // it, 3 against 1.
    uint32_t board;
    std::vector<uint32_t> record;
  };
  for (const Case& c : {
           Case{kIMX343, 30, 0, {0, 0, 3}},
           Case{kIMX403, 30, 0, {0, 0, 3}},
           Case{kIMX503, 21, 0, {0, 0, 1}},
           Case{kIMX503, 16, 0, {0, 0, 3}},
           Case{kIMX303, 2, 0, {1, 1, 3}},
           Case{kIMX303, 4, 0, {0, 0, 1}},
           Case{kIMX343, 3, 0, {0, 0, 3}},
           Case{kIMX356, 8, 0, {0, 0, 3}},
           Case{kIMX414, 6, 0, {0, 0, 1}},
           Case{kIMX590, 0, 0, {0, 0, 3}},
           Case{kIMX614, 9, 0, {1, 1, 1}},
           Case{kIMX354, 4, 0, {0, 0, 1}},
           Case{kIMX354, 5, 0, {0, 0, 3}},
           // These two keep the first flag they find.
           Case{kIMX229, 2, 7, {7, 7, 3}},
           Case{kIMX229, 2, 9, {7, 7, 1}},
           Case{kOV6211, 0, 0, {7, 7, 3}},
           // The generic object leaves the record alone.
           Case{kBase, 0, 0, {7, 5, 9}},
       }) {
    // Three different start values show where each word of the result came from. For the IMX229
    // and the OV6211 the expected second word is 7 and not its own 5, so it is a copy of the first
    // word, which itself stays as it was. The generic row must come back as 7, 5, 9.
    uint32_t record[3] = {7, 5, 9};
    tuning::IspConfiguration(c.sensor, c.mode, c.board, record);
    EXPECT_THAT(record, ElementsAre(c.record[0], c.record[1], c.record[2]))
        << std::hex << c.sensor << std::dec << " mode " << c.mode;
  }
}

TEST(TuningDecisions, LensShadingSetsAndTheDefaultAboveEachList) {
  // Names for the set numbers 0, 1 and 2 that LSCPolynomialSet returns, to keep the table below
  // short.
  constexpr uint32_t kA = 0;
  constexpr uint32_t kB = 1;
  constexpr uint32_t kC = 2;
  // The first pair spells out its type so that the type of the whole list can be deduced from it;
  // the others then need only braces. Keep the type on whichever pair comes first.
  for (auto [sensor, set] : {std::pair{kIMX303, kB},
                             {kIMX403, kB},
                             {kIMX405, kB},
                             {kIMX414, kB},
                             {kIMX614, kA},
                             {kIMX343, kC},
                             {kIMX353, kC},
                             {kIMX354, kC},
                             {kIMX503, kC},
                             {kIMX505, kC},
                             {kOV6211, kC},
                             {kIMX314, kC}}) {
    EXPECT_EQ(tuning::LSCPolynomialSet(sensor, 30), set) << std::hex << sensor;
  }
  // Modes inside the lists, to compare with the default of mode 30 above. The IMX405 moves from B
  // to C in mode 8, the IMX614 from A to B in mode 2 and the IMX343 from C to A in mode 6, while
  // the IMX503 has C in mode 21 as well.
  EXPECT_EQ(tuning::LSCPolynomialSet(kIMX503, 21), kC);
  EXPECT_EQ(tuning::LSCPolynomialSet(kIMX405, 8), kC);
  EXPECT_EQ(tuning::LSCPolynomialSet(kIMX614, 2), kB);
  EXPECT_EQ(tuning::LSCPolynomialSet(kIMX343, 6), kA);

  const sLSCPolynomialCoeff* ov = tuning::LSCPolynomial(kOV6211, 0);
  ASSERT_NE(ov, nullptr);
  EXPECT_DOUBLE_EQ(ov->coefficient[0], 1.38816);
  EXPECT_DOUBLE_EQ(ov->coefficient[4], -1.01469);
  // From here on the sets are compared by address, not by content. Modes 2 and 30 of the IMX343
  // must yield the very same record, so the function has to hand out pointers to lasting tables
  // and not to copies made per call.
  EXPECT_NE(tuning::LSCPolynomial(kOV6211, 1), ov);
  EXPECT_EQ(tuning::LSCPolynomial(kIMX343, 2), tuning::LSCPolynomial(kIMX343, 30));
  EXPECT_EQ(tuning::LSCPolynomial(kIMX248, 0), nullptr);  // the generic set
}

TEST(TuningGeometry, CropOptions) {
  // Flattens the option to enable, x step and y step of the first crop, then the same of the
  // second, so that each row below reads as six numbers.
  auto crop = [](uint32_t sensor, uint32_t mode, uint32_t board, tuning::sCropModeFacts facts) {
    const tuning::sCropOption o = tuning::CropOption(sensor, mode, board, facts);
    return std::vector<int>{o.firstEnable,  o.firstStepX,  o.firstStepY,
                            o.secondEnable, o.secondStepX, o.secondStepY};
  };
  const tuning::sCropModeFacts none{};
  EXPECT_THAT(crop(kBase, 0, 0, none), ElementsAre(0, 0, 0, 0, 0, 0));
  EXPECT_THAT(crop(kIMX303, 1, 0, none), ElementsAre(1, 0, 16, 1, 0, 8));
  // Board 174 alone turns both crops on for the IMX343 in mode 6; the next row has the same mode
  // on board 0 and gets none.
  EXPECT_THAT(crop(kIMX343, 6, 174, none), ElementsAre(1, 0, 16, 1, 0, 8));
  EXPECT_THAT(crop(kIMX343, 6, 0, none), ElementsAre(0, 0, 0, 0, 0, 0));
  EXPECT_THAT(crop(kIMX343, 3, 0, none), ElementsAre(0, 0, 0, 1, 8, 8));
  EXPECT_THAT(crop(kIMX356, 30, 0, none), ElementsAre(1, 0, 16, 1, 8, 8));
  EXPECT_THAT(crop(kIMX372, 10, 0, none), ElementsAre(1, 0, 16, 1, 16, 0));
  // On board 196 the mode still matters: mode 0 has no crop, mode 2 has both.
  EXPECT_THAT(crop(kIMX403, 0, 196, none), ElementsAre(0, 0, 0, 0, 0, 0));
  EXPECT_THAT(crop(kIMX403, 2, 196, none), ElementsAre(1, 0, 16, 1, 8, 8));
  EXPECT_THAT(crop(kIMX514, 5, 0, none), ElementsAre(1, 0, 8, 1, 16, 0));
  // Binning wins over SIFR: with both facts set the first crop is off and the second steps by 8
  // and 8. SIFR alone gives 16 and 0 for the second crop, and with neither fact the first crop
  // steps by 8 in y and not by 16.
  EXPECT_THAT(crop(kIMX614, 0, 0, {.binned = true, .sifr = true}), ElementsAre(0, 0, 0, 1, 8, 8));
  EXPECT_THAT(crop(kIMX614, 0, 0, {.binned = false, .sifr = true}),
              ElementsAre(1, 0, 16, 1, 16, 0));
  EXPECT_THAT(crop(kIMX614, 0, 0, none), ElementsAre(1, 0, 8, 1, 8, 8));
  EXPECT_TRUE(tuning::SensorCropUseCase(kIMX514));
  EXPECT_FALSE(tuning::SensorCropUseCase(kIMX343));
}

// The zoom counts in units of 1/1024, so 3072 is 3x and 1792 is 1.75x. Each limit is half of the
// room w or h worked out in the rows, rounded down: 2285 gives 1142 and 1512 gives 756. At 1x
// there is no room and both limits are 0.
TEST(TuningGeometry, CropLimitsUnderZoom) {
  struct Case {
    uint32_t sensor;
    uint32_t mode;
    uint16_t zoom;
    uint16_t x;
    uint16_t y;
  };
  for (const Case& c : {
           Case{kIMX343, 1, 1024, 0, 0},
           // z = 3: w = 4032 - floor(1344 x 1.3) = 2285, h = 3024 - floor(1008 x 1.5) = 1512.
           Case{kIMX343, 1, 3072, 1142, 756},
           // z = 1.75: w = 4032 - max(2486, 2304) = 1546; t = 648, so h = 3024 - 2082 = 942.
           Case{kIMX343, 0, 1792, 773, 471}, Case{kIMX303, 1, 3072, 1142, 756},
           Case{kIMX303, 0, 3072, 0xFFFF, 0xFFFF}, Case{kIMX343, 2, 3072, 0xFFFF, 0xFFFF},
           Case{kIMX372, 6, 3072, 1008, 756}, Case{kIMX405, 0, 3072, 0xFFFF, 0xFFFF},
           Case{kIMX343, 1, 0, 0, 0},  // no zoom is 1x
       }) {
    // Starting at 1 makes the expected zeros meaningful, since they must have been written by the
    // call.
    uint16_t x = 1;
    uint16_t y = 1;
    // The call returns true for the rows with 0xFFFF as well, so a caller cannot tell them from
    // the computed limits by the return value.
    EXPECT_TRUE(tuning::SensorCropLimit(c.sensor, c.mode, 0, 4032, 3024, c.zoom, x, y));
    EXPECT_EQ(x, c.x) << std::hex << c.sensor << std::dec << " " << c.mode << " " << c.zoom;
    EXPECT_EQ(y, c.y) << std::hex << c.sensor << std::dec << " " << c.mode << " " << c.zoom;
  }
  // Up to 2x the IMX372 leaves the limits as they were.
  uint16_t x = 5;
  uint16_t y = 6;
  // A zoom of 2048 is exactly 2x, which still belongs to the range without a limit. The outputs
  // hold 5 and 6 beforehand to show that a false return leaves them alone.
  EXPECT_FALSE(tuning::SensorCropLimit(kIMX372, 0, 0, 4032, 3024, 2048, x, y));
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 6);
  // A narrow image gives a negative room between 1.5x and 2x, handed on as 16 bits.
  EXPECT_TRUE(tuning::SensorCropLimit(kIMX343, 0, 0, 1920, 1080, 1792, x, y));
  // The room is 1920 - 2486 = -566 and its half -283, which as 16 unsigned bits is 65253. Casting
  // back to a signed type recovers the -283.
  EXPECT_EQ(static_cast<int16_t>(x), (1920 - 2486) / 2);
}

TEST(TuningGeometry, FusionPadding) {
  struct Case {
    uint32_t sensor;
    uint32_t mode;
    uint32_t board;
    uint16_t width;
    uint16_t height;
    uint16_t zoom;
    uint16_t x;
    uint16_t y;
  };
  // The width is widened to 4:3 of the height only at the lower zooms. At 1.75x, 4/3 x 2082 would
  // be 2776, yet 2486 stands. That 2486 x 2082 and the 1747 x 1512 at 3x are the sizes subtracted
  // from the image in the crop limits above, so the two functions must stay in step. On board 162,
  // 1747 x 1.1 = 1921.7 is cut to 1921, and the IMX303 gets no such tenth.
  for (const Case& c : {
           // p = 4502, q = 3594, widened to floor(4/3 x 3594) = 4792, then held to the image.
           Case{kIMX343, 0, 0, 4032, 3024, 1024, 4032, 3024},
           // At 1.25x: p = 3225 + 470, q = 2419 + 570 = 2989; p is widened to 3985.
           Case{kIMX343, 1, 0, 4032, 3024, 1280, 3985, 2989},
           Case{kIMX343, 1, 0, 4032, 3024, 1792, 2486, 2082},
           Case{kIMX343, 1, 0, 4032, 3024, 3072, 1747, 1512},
           // Board 162 adds a tenth, within the image.
           Case{kIMX343, 1, 162, 4032, 3024, 3072, 1921, 1663},
           Case{kIMX303, 1, 162, 4032, 3024, 3072, 1747, 1512},
           Case{kIMX353, 0, 0, 4032, 3024, 1024, 0, 0},
           Case{kIMX343, 0, 0, 4032, 3024, 0, 4032, 3024},  // no zoom is 1x
           Case{kIMX343, 0, 0, 4032, 0, 1024, 0, 0},        // an empty image needs none
       }) {
    // As above, the start value 1 proves that the rows expecting 0 are written and not skipped.
    uint16_t x = 1;
    uint16_t y = 1;
    tuning::FusionPadding(c.sensor, c.mode, c.board, c.width, c.height, c.zoom, x, y);
    EXPECT_EQ(x, c.x) << std::hex << c.sensor << std::dec << " " << c.zoom << " " << c.board;
    EXPECT_EQ(y, c.y) << std::hex << c.sensor << std::dec << " " << c.zoom << " " << c.board;
  }
}

TEST(TuningGeometry, HighQualityRegionAndUltraWideCorrection) {
  // Four distinct values, so that a partly written rectangle would show. While the function
  // returns false the caller's rectangle must stay as it is, which the check of x below confirms.
  sBTRect region{1, 2, 3, 4};
  EXPECT_FALSE(tuning::HighQualityRawRegion(kIMX614, 0, 1, region));
  EXPECT_FALSE(tuning::HighQualityRawRegion(kIMX614, 4, 7, region));
  EXPECT_EQ(region.x, 1u);
  EXPECT_TRUE(tuning::HighQualityRawRegion(kIMX614, 2, 16, region));
  EXPECT_THAT((std::vector<uint32_t>{region.x, region.y, region.width, region.height}),
              ElementsAre(158, 106, 1540, 1300));
  EXPECT_TRUE(tuning::HighQualityRawRegion(kIMX614, 3, 8, region));
  EXPECT_EQ(region.width, 3096u);
  EXPECT_TRUE(tuning::EnableUltraWideGDC(kIMX505));
  EXPECT_FALSE(tuning::EnableUltraWideGDC(kIMX343));
}

/// The override pairs P1 to P13 of a record, as {value, valid}; 0 where nothing was written.
std::vector<int> Pairs(const sIspNrSharpeningTuning& record) {
  // Reads the record as a plain array of value and valid pairs. This holds only while
  // sIspNrSharpeningTuning consists of such pairs from its start, without other members between
  // them.
  const auto* pairs = reinterpret_cast<const sIspNrTuningValue*>(&record);
  std::vector<int> values;
  for (int p = 1; p <= 13; ++p) {
    // Three pairs come before P1, so Pn is at index n + 2 and P13 at index 15. A pair that is not
    // marked valid is reported as -1, which keeps it apart from a written value of 0.
    values.push_back(pairs[p + 2].valid != 0 ? pairs[p + 2].value : -1);
  }
  return values;
}

TEST(TuningGeometry, NoiseReductionAndSharpeningOverrides) {
  struct Case {
    uint32_t sensor;
    uint32_t first;
    uint32_t second;
    float ratio;
    std::vector<int> pairs;
  };
  // Stands for a pair that must not be marked valid, the same -1 that Pairs reports. It is a local
  // number and not the gmock wildcard, so a pair that is written by mistake fails the comparison.
  constexpr int _ = -1;
  for (const Case& c : {
           Case{kIMX229, 0, 0, 1, {_, _, 160, 160, 160, _, 140, 140, _, _, _, _, 132}},
           Case{kIMX229, 1, 0, 1, {_, _, 192, 192, 192, _, 140, 140, 140, 140, _, 180, 250}},
           Case{kIMX343, 0, 0, 1, {_, _, _, _, _, _, 179, _, _, _, _, _, 144}},
           Case{kIMX343, 0, 2, 1, {166, 166, 166, 166, _, _, 217, _, _, _, _, 153, 249}},
           // k = 128 at a ratio of 0.55: 128 and 217.6 rounded.
           Case{kIMX354, 0, 0, 0.55f, {_, _, _, _, _, _, 218, 128, 128, _, _, _, 96}},
           // At a ratio of 0.1, k x 1.7 passes 255: the strength is held at 255.
           Case{kIMX354, 0, 0, 0.1f, {_, _, _, _, _, _, 255, 170, 170, _, _, _, 96}},
           Case{kIMX354, 1, 1, 0.55f, {_, _, _, _, _, _, _, _, _, _, _, _, _}},
           Case{kIMX514, 0, 0, 1.0f, {_, _, _, _, _, _, _, 86, 86, _, _, _, 96}},
           Case{kIMX372, 1, 0, 1, {_, _, _, _, _, _, _, _, _, _, _, _, 88}},
           Case{kIMX372, 1, 1, 1, {_, _, _, _, _, _, _, _, _, _, _, _, _}},
           Case{kIMX614, 0, 0, 1, {_, _, _, _, _, 140, 140, 140, 140, _, _, _, 136}},
           Case{kIMX614, 3, 0, 1, {_, _, _, _, _, _, _, _, _, _, _, _, 144}},
           Case{kIMX405, 0, 0, 1, {_, _, _, _, _, _, _, _, _, _, _, _, _}},
       }) {
    // A fresh zeroed record for each row, so no pair is valid before the call and none carries
    // over from the row before.
    sIspNrSharpeningTuning record{};
    tuning::IspNrSharpening(c.sensor, record, false, false, c.first, c.second, c.ratio);
    EXPECT_EQ(Pairs(record), c.pairs) << std::hex << c.sensor << std::dec << " " << c.first;
  }
  sIspNrSharpeningTuning record{};
  // Either flag alone suppresses the overrides. The first IMX229 row has the same remaining
  // arguments with both flags false and sets six pairs, so the flags are what keeps all thirteen
  // unset here.
  tuning::IspNrSharpening(kIMX229, record, true, false, 0, 0, 1);
  tuning::IspNrSharpening(kIMX229, record, false, true, 0, 0, 1);
  EXPECT_EQ(Pairs(record), std::vector<int>(13, -1));
}

TEST(TuningGeometry, TheNoiseFilterKnobFollowsTheFramesGain) {
  auto knob = [](uint32_t sensor, uint16_t a, bool flag, uint8_t special, uint8_t kind) {
    sMetaData frame{};
    frame.frameGainA = a;
    // With B and C fixed, the total gain is A x 1024 x 256 / 65536, or 4 x A. An A of 2048 thus
    // stands for 8192, as the notes on the rows below say.
    frame.frameGainB = 1024;
    frame.frameGainC = 256;
    frame.flashFrame = special;
    frame.captureKind = kind;
    // The mark for an unchanged knob: a result of 7 below means that the function wrote nothing.
    uint8_t value = 7;
    tuning::SNFKnobAdjust(sensor, frame, flag, value);
    return int{value};
  };
  EXPECT_EQ(knob(kIMX353, 2048, true, 0, 0), 140);  // a total gain of 8192
  EXPECT_EQ(knob(kIMX356, 3072, true, 0, 0), 160);  // 12288
  EXPECT_EQ(knob(kIMX372, 4096, true, 0, 0), 180);  // 16384
  EXPECT_EQ(knob(kIMX372, 1024, true, 0, 0), 140);
  EXPECT_EQ(knob(kIMX353, 3072, false, 0, 0), 7);  // no flag: unchanged
  // A flash frame bypasses the steps by gain. With capture kind 7 it gets a fixed 128, and with
  // kind 5 the knob is left alone, though the gain is the same in both.
  EXPECT_EQ(knob(kIMX353, 3072, true, 1, 7), 128);
  EXPECT_EQ(knob(kIMX353, 3072, true, 1, 5), 7);
  EXPECT_EQ(knob(kIMX343, 3072, true, 0, 0), 7);
  EXPECT_EQ(knob(kIMX353, 65535, true, 0, 0), 180);
  // Three gains of 128x multiply to 2^45: a 32-bit product would wrap to 0 and give 140.
  sMetaData frame{};
  frame.frameGainA = frame.frameGainB = frame.frameGainC = 0x8000;
  uint8_t value = 7;
  tuning::SNFKnobAdjust(kIMX372, frame, true, value);
  EXPECT_EQ(value, 180);
}

TEST(TuningGeometry, FocusEstimatorDefaultsByBoard) {
  float value = 0;
  EXPECT_FALSE(tuning::MSEstimatorSlope(kIMX248, value));
  EXPECT_TRUE(tuning::MSEstimatorSlope(kIMX503, value));
  EXPECT_FLOAT_EQ(value, 2.72f);
  // Which boards get -4.8 depends on the sensor: the IMX343 has it on board 162 but not on 164,
  // the IMX403 has it on 164, and the IMX303 stays at -4.2 even on 162. The first tuple spells out
  // its type for the same reason as the first pair of the lens shading list.
  for (auto [sensor, board, offset] : {std::tuple{kIMX343, 162u, -4.8f},
                                       {kIMX343, 164u, -4.2f},
                                       {kIMX353, 162u, -4.8f},
                                       {kIMX403, 164u, -4.8f},
                                       {kIMX503, 162u, -4.8f},
                                       {kIMX303, 162u, -4.2f},
                                       {kIMX403, 0u, -4.2f}}) {
    EXPECT_TRUE(tuning::MSEstimatorOffset(sensor, board, value));
    EXPECT_FLOAT_EQ(value, offset) << std::hex << sensor << std::dec << " " << board;
  }
  MasterSlaveAFEstimatorConfigParams config{};
  ASSERT_TRUE(tuning::MSEstimatorConfig(kIMX343, 0, config));
  EXPECT_EQ(config.reservedWord, 1u);
  EXPECT_EQ(config.modePolicy, 1u);
  // A variance, hence the square of a deviation: 0.0025 x 0.0025 = 6.25e-6.
  EXPECT_FLOAT_EQ(config.masterMeasurementVariance, 6.25e-6f);
  EXPECT_FLOAT_EQ(config.masterMax, 4.08f);
  EXPECT_FLOAT_EQ(config.slaveMin, 6.51f);
  EXPECT_FLOAT_EQ(config.slaveMax, 6.75f);
  EXPECT_FLOAT_EQ(config.initialOffset, -4.2f);
  EXPECT_EQ(config.windowSize, 3u);
  EXPECT_FLOAT_EQ(config.windowVarianceScale, 2.0f);
  // The same record is filled again, so these checks show that the slave range of the IMX343, 6.51
  // to 6.75, is replaced by the IMX403's own.
  ASSERT_TRUE(tuning::MSEstimatorConfig(kIMX403, 162, config));
  EXPECT_FLOAT_EQ(config.slaveMin, 5.95f);
  EXPECT_FLOAT_EQ(config.slaveMax, 6.15f);
  EXPECT_FALSE(tuning::MSEstimatorConfig(kIMX405, 162, config));
}

/// A tuning object of a given sensor id, as a sensor's tuning class would be.
class CTuningOf final : public CSensorTuningParam {
 public:
  // The id is a member of the base class, so it can only be set in the body, after the base
  // constructor has run.
  explicit CTuningOf(uint32_t id) : CSensorTuningParam("SensorTuning", nullptr) { tuningId_ = id; }
};

class CSifrSensor final : public stubs::CSensorStub<CImageSensor> {
 public:
  CSifrSensor() : CSensorStub("Sensor", nullptr, nullptr, nullptr, 0x10, nullptr, false) {}
  // SIFR is on in mode 1 only, so one sensor object serves both the case with it and the case
  // without.
  int IsSifrOnGet(uint32_t mode) override { return mode == 1; }
};

TEST(TuningDecisions, TheTuningObjectAnswersByItsSensorId) {
  // Declared first, and so destroyed last: the rig outlives the tuning objects and the sensor made
  // after it, as it does in the Tuning fixture.
  vrm::CNativeRig rig;
  CSensorTuningParam plain("SensorTuning", nullptr);
  CTuningOf imx356(kIMX356);
  uint32_t cap = 0;
  EXPECT_EQ(imx356.MaxGainCap(1, &cap), 0);
  EXPECT_EQ(cap, 16384u);
  EXPECT_EQ(plain.MaxGainCap(1, &cap), 0);
  EXPECT_EQ(cap, 4096u);
  int low = 0;
  int high = 0;
  // The object turns the decision's true into 0 and its false into 0xFFFFFFFF, which is -1 as an
  // unsigned number.
  EXPECT_EQ(imx356.ExposureLimit(&low, &high), 0u);
  EXPECT_EQ(high, 1024);
  EXPECT_EQ(plain.ExposureLimit(&low, &high), 0xFFFFFFFFu);
  // The two calls give the begin and the end of one range, so they must return the same array. If
  // the method handed out a new array for each call, this would no longer be a valid range.
  EXPECT_THAT((std::vector<uint32_t>(imx356.IspConfigurationParamGet(8),
                                     imx356.IspConfigurationParamGet(8) + 3)),
              ElementsAre(0, 0, 3));
  // For the generic id the free function leaves its record alone, so the 0, 0, 1 has to come from
  // the object itself.
  EXPECT_THAT((std::vector<uint32_t>(plain.IspConfigurationParamGet(8),
                                     plain.IspConfigurationParamGet(8) + 3)),
              ElementsAre(0, 0, 1));
  EXPECT_EQ(plain.EnableSBS(0), 0);
  EXPECT_EQ(imx356.EnableSBS(0), 1);
  EXPECT_EQ(imx356.NoiseModelScaleFactorGet(true, false, 0), 256u);
  EXPECT_EQ(plain.NoiseModelScaleFactorGet(true, false, 0), 64u);

  // The IMX614's crop follows its driver's SIFR readout.
  CTuningOf imx614(kIMX614);
  CSifrSensor sensor;
  imx614.SetImageSensorHandle(&sensor);
  bool first = false;
  bool second = false;
  uint16_t steps[4] = {};
  // The steps come back as x and y of the first crop, then x and y of the second. Mode 1 must give
  // the SIFR row of the CropOptions test and mode 0 the row without facts, which shows that the
  // object asks the sensor about the mode it was given.
  imx614.CropOptionGet(1, &first, &second, &steps[0], &steps[1], &steps[2], &steps[3]);
  EXPECT_TRUE(first);
  EXPECT_THAT(steps, ElementsAre(0, 16, 16, 0));
  imx614.CropOptionGet(0, &first, &second, &steps[0], &steps[1], &steps[2], &steps[3]);
  EXPECT_THAT(steps, ElementsAre(0, 8, 8, 8));

  // The generic region is cleared; the IMX614 leaves it where it has none.
  sBTRect region{1, 2, 3, 4};
  // The method returns 0 here although the IMX614 has no region for mode 0, so the return value
  // does not tell a caller whether the rectangle was filled.
  EXPECT_EQ(imx614.GetHighQualitySensorRawRegion(0, &region), 0);
  EXPECT_EQ(region.x, 1u);
  EXPECT_EQ(plain.GetHighQualitySensorRawRegion(0, &region), 0);
  EXPECT_EQ(region.x, 0u);
  EXPECT_EQ(imx614.LSCPolynomialCoeffGet(2), tuning::LSCPolynomial(kIMX614, 2));
  // The free function answers null for a sensor on the generic set; the object must replace that
  // with a set of its own, so that its callers get coefficients.
  EXPECT_NE(plain.LSCPolynomialCoeffGet(2), nullptr);
}

}  // namespace
}  // namespace irisk
