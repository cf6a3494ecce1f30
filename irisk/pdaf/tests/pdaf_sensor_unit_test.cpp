// The sensor unit: the crosstalk packings' bit order, the decode entry's guard and clean-up, the
// dump, and the focus-distance model.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "irisk/pdaf/tests/log_capture.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf/sensor_unit.h"

namespace irisk::PDAF {
namespace {

// A 2 x 2 table resampled onto its own points comes out as it went in.
constexpr Grid kFour = {0, 0, 2, 2, 4, 4};

std::vector<int16_t> Five(int phase, std::vector<uint8_t> data, bool reversed = false) {
  int16_t work[48] = {};
  int16_t out[4] = {};
  if (reversed) {
    SensorUnit::DecodeXtalk4(kFour, kFour, phase, data.data(), work, out);
  } else {
    SensorUnit::DecodeXtalk1(kFour, kFour, phase, data.data(), work, out);
  }
  return {out, out + 4};
}

TEST(PdafSensorUnit, FiveBitTablesReadMostSignificantBitFirstFromTheirPhase) {
  // Phase 4 starts at bit 4 of data[0]: its low nibble, then the top bit of data[1].
  EXPECT_EQ(Five(4, {0x08, 0x00, 0x00, 0x00}), (std::vector<int16_t>{-16, 0, 0, 0}));
  EXPECT_EQ(Five(4, {0x07, 0x80, 0x00, 0x00}), (std::vector<int16_t>{15, 0, 0, 0}));
  // Phase 7 starts at bit 3: the low five bits of data[0], and the next value at data[1].
  EXPECT_EQ(Five(7, {0x0F, 0x80, 0x00, 0x00}), (std::vector<int16_t>{15, -16, 0, 0}));
  // 00001 00010 11111 10000 from phase 0.
  EXPECT_EQ(Five(0, {0x08, 0xBF, 0x00, 0x00}), (std::vector<int16_t>{1, 2, -1, -16}));
  EXPECT_EQ(Five(0, {0x08, 0xBF, 0x00, 0x00}, true), (std::vector<int16_t>{-16, -1, 2, 1}));
  EXPECT_EQ(Five(8, {0xFF, 0xFF, 0xFF, 0xFF}), (std::vector<int16_t>{0, 0, 0, 0}));
}

TEST(PdafSensorUnit, ByteTablesAndTheirReversedForm) {
  const uint8_t data[] = {0x01, 0x02, 0x03, 0xFC};
  int16_t work[48] = {};
  int16_t out[4] = {};
  SensorUnit::DecodeXtalk0(kFour, kFour, data, work, out);
  EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{1, 2, 3, -4}));
  SensorUnit::DecodeXtalk3(kFour, kFour, data, work, out);
  EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{-4, 3, 2, 1}));
  EXPECT_EQ(work[0], -4);  // the last byte comes first in the work area
}

TEST(PdafSensorUnit, DecodeRefusesShortBlocksAndLeavesNoScratch) {
  const SensorDescr& d = SENSORDESCR_IG_IMX343_1X1HVC;
  std::vector<uint8_t> gain(576, 0x55);
  std::vector<uint8_t> xtalk(120, 0x21);
  auto unit = std::make_unique<SensorUnit>();
  SensorUnit::Decode(d, gain.data(), 576, xtalk.data(), 120, *unit);
  EXPECT_NE(unit->nvm.gain[H0][8][8], 0);
  for (const auto& row : unit->scratch) {
    for (int16_t v : row) {
      ASSERT_EQ(v, 0);
    }
  }
  testing::LogCapture log;
  SensorUnit::Decode(d, gain.data(), 575, xtalk.data(), 120, *unit);
  EXPECT_EQ(unit->nvm.gain[H0][8][8], 0);
  EXPECT_EQ(unit->nvm.xtalk[V1][BELOW][4][4], 0);
  EXPECT_NE(log.Text().find("IG_IMX343_1x1HVC calibration refused"), std::string::npos);
  SensorUnit::Decode(d, gain.data(), 576, xtalk.data(), 0, *unit);
  EXPECT_EQ(unit->nvm.gain[H0][8][8], 0);
}

TEST(PdafSensorUnit, LogPrintsEveryMap) {
  auto unit = std::make_unique<SensorUnit>();
  *unit = {};
  unit->nvm.gain[V0][2][16] = -12;
  unit->nvm.xtalk[H1][RIGHT][8][0] = 7;
  testing::LogCapture log;
  unit->log(1);
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 4u * 18 + 16u * 10);
  EXPECT_EQ(lines[0], "CH1 SENSORUNIT  nvm.gain[H0]:");
  EXPECT_EQ(lines[2 * 18 + 3],
            "CH1 SENSORUNIT  02:    0    0    0    0    0    0    0    0    0    0    0    0    0 "
            "   0    0    0  -12");
  EXPECT_EQ(lines[72 + 6 * 10], "CH1 SENSORUNIT  nvm.xtalk[H1][RIGHT]:");
  EXPECT_EQ(lines[72 + 6 * 10 + 9],
            "CH1 SENSORUNIT  08:   +7   +0   +0   +0   +0   +0   +0   +0   +0");
}

TEST(PdafFocusDistance, PositionToDistance) {
  const FocusDistanceModel& a = SENSORDESCR_IG_IMX343_1X1HVC.focusModel.distance[0];
  const FocusDistanceModel unitSlope = {2, {{0, 1, 10}, {180, 1, 10}}};
  const FocusDistanceModel none = {};
  struct Case {
    const FocusDistanceModel* model;
    int16_t angle, position, expected;
  } cases[] = {
      {&a, 0, 81, 32767},          // at the interpolated infinity position
      {&unitSlope, 0, 11, 32767},  // 2^24 / 1, clamped
      {&a, 200, 20, 1252},         // past the last angle: the last point exactly
      {&a, 90, 100, 226},          // on a tabulated angle
      {&a, 22, 200, 106},          // between 0 and 45: w = 125, infinity 75, slope 1255
      {&a, 0, 0, -166},            // nearer than infinity's far side
      {&a, -30, 100, 710},         // before the first angle: the first point
      {&none, 45, 100, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.model->PositionToDistance(c.angle, c.position), c.expected)
        << c.angle << " " << c.position;
  }
}

}  // namespace
}  // namespace irisk::PDAF
