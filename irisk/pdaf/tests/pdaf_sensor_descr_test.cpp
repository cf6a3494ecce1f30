// The sensor descriptors: lookup, the tables that callers size their buffers and tile their
// regions with, and the dump.

#include <gtest/gtest.h>

#include <algorithm>

#include "irisk/pdaf/tests/log_capture.h"
#include "irisk/records/pdaf/sensor_descr.h"

namespace irisk::PDAF {
namespace {

// Ids run from 0 to kSensorDescriptors - 1, and a lookup just outside either end gives null. Each
// descriptor's own id must equal the index that finds it, so reordering the descriptors without
// renumbering them breaks the loop below.
TEST(PdafSensorDescr, GetKnowsTheNineIds) {
  EXPECT_EQ(SensorDescr::Get(-1), nullptr);
  EXPECT_EQ(SensorDescr::Get(9), nullptr);
  EXPECT_EQ(SensorDescr::Get(0), &SENSORDESCR_IG_IMX343_1X1HVC);
  for (SensorID id = 0; id < kSensorDescriptors; ++id) {
    // ASSERT rather than EXPECT: the next line dereferences the pointer, so a null must end the
    // test here.
    ASSERT_NE(SensorDescr::Get(id), nullptr);
    EXPECT_EQ(SensorDescr::Get(id)->id, id);
  }
}

TEST(PdafSensorDescr, HeadersAndConversionFactors) {
  struct Row {
    SensorID id;
    int sizeX, sizeY, entries, samplesPerCell, pattern;
    float shiftOffset, shiftGain, factor;
    int gridX, gridY, gridCountX, gridCountY;
  } rows[] = {
      {0, 4224, 3024, 4, 2, 1, 0.3f, 2.5f, 3.4f, 18, 18, 524, 374},
      {1, 4224, 3024, 4, 2, 2, 0.55f, 3.1f, 6.3f, 2, 2, 528, 378},
      {2, 1104, 1315, 4, 10, 1, 0, 0, 0, 8, 18, 68, 80},
      {3, 4224, 3176, 4, 2, 3, 0.3f, 2.5f, 4.9f, 18, 13, 524, 788},
      {4, 4224, 3176, 4, 2, 3, 0.3f, 2.5f, 4.9f, 16, 14, 524, 787},
      {5, 4224, 3176, 2, 2, 2, 0.428f, 2.5f, 5, 18, 14, 524, 394},
      {6, 4224, 3024, 4, 2, 2, 0.55f, 3.1f, 5.5f, 2, 2, 528, 378},
      {7, 4224, 3176, 4, 2, 3, 0.3f, 2.5f, 4.9f, 18, 13, 524, 788},
      {8, 4032, 3024, 4, 4, 4, 0.55f, 3, 5, 16, 16, 500, 374},
  };
  // Get is dereferenced unchecked, so each id in the rows must be a valid one.
  for (const Row& r : rows) {
    const SensorDescr& d = *SensorDescr::Get(r.id);
    EXPECT_EQ(d.sizeX, r.sizeX) << r.id;
    EXPECT_EQ(d.sizeY, r.sizeY) << r.id;
    EXPECT_EQ(d.focusLayout.count, r.entries) << r.id;
    // The entry after the last used one has a zero countX, so the array needs a slot beyond count:
    // with four entries, entries[4] is read.
    EXPECT_EQ(d.focusLayout.entries[r.entries].grid.countX, 0) << r.id;
    EXPECT_EQ(d.samplesPerCell, r.samplesPerCell) << r.id;
    EXPECT_EQ(d.pattern, r.pattern) << r.id;
    EXPECT_EQ(d.shiftOffset, r.shiftOffset) << r.id;
    EXPECT_EQ(d.shiftGain, r.shiftGain) << r.id;
    EXPECT_EQ(d.defocusFactor[0], r.factor) << r.id;
    // The second factor is 1 for each descriptor, even for id 2, whose first factor is 0.
    EXPECT_EQ(d.defocusFactor[1], 1.0f) << r.id;
    EXPECT_EQ(d.focusGrid.x, r.gridX) << r.id;
    EXPECT_EQ(d.focusGrid.y, r.gridY) << r.id;
    EXPECT_EQ(d.focusGrid.countX, r.gridCountX) << r.id;
    EXPECT_EQ(d.focusGrid.countY, r.gridCountY) << r.id;
  }
}

TEST(PdafSensorDescr, FocusPixelLatticesLieInsideTheSensorAndSortIntoRows) {
  for (SensorID id = 0; id < kSensorDescriptors; ++id) {
    const SensorDescr& d = *SensorDescr::Get(id);
    for (int e = 0; e < d.focusLayout.count; ++e) {
      const Grid& g = d.focusLayout.entries[e].grid;
      // The last column sits at x + (countX - 1) * stepX. For the IMX405's H1 entry that is 19 +
      // 523 * 8 = 4203, inside its width of 4224.
      EXPECT_LT(g.x + (g.countX - 1) * g.stepX, d.sizeX) << id << ":" << e;
      EXPECT_LT(g.y + (g.countY - 1) * g.stepY, d.sizeY) << id << ":" << e;
    }
  }
  // Sort reorders the layout it is given, so it works on a copy and the shared descriptor keeps
  // its order for the other tests.
  FocusLayout l = SENSORDESCR_IG_IMX343_1X1HVC.focusLayout;
  FocusLayout::Sort(l);
  EXPECT_EQ(l.entries[0].type, H0);
  EXPECT_EQ(l.entries[1].type, H1);
  EXPECT_EQ(l.entries[0].grid.y, 19);
  EXPECT_EQ(l.entries[1].grid.y, 19);
  int cx, cy;
  FocusLayout::GetCombinedCount(l, cx, cy);
  // H0 and H1 share row 19, yet the combined width stays 524, while 748 is twice the 374 rows of
  // this descriptor's focus grid.
  EXPECT_EQ(cx, 524);
  EXPECT_EQ(cy, 748);
}

// Partial steps count as whole ones: 1315 / 16 is 82.2 and gives 83 rows, so the last case is
// 57270 values. Rounding down would give 56580, too few for a buffer sized from it.
TEST(PdafSensorDescr, LargestFocusPixelCount) {
  // ceil(2560 / 8) x ceil(1920 / 8) x 2.
  EXPECT_EQ(SENSORDESCR_IG_IMX343_1X1HVC.MaxFocusPixelValues(0), 153600u);
  // Window mode 1 has no record: the whole sensor, ceil(4224 / 8) x ceil(3024 / 8) x 2.
  EXPECT_EQ(SENSORDESCR_IG_IMX343_1X1HVC.MaxFocusPixelValues(1), 528u * 378u * 2u);
  // The VD56G0 has no window records at all: 1104 x 1315 on 16-pixel steps, 10 values a cell.
  EXPECT_EQ(SENSORDESCR_QH_VD56G0_1x1HV.MaxFocusPixelValues(0), 69u * 83u * 10u);
}

TEST(PdafSensorDescr, TuningRowsThatDiffer) {
  const SensorDescr& imx343 = SENSORDESCR_IG_IMX343_1X1HVC;
  const SensorDescr& vd56 = SENSORDESCR_QH_VD56G0_1x1HV;
  const SensorDescr& imx405 = SENSORDESCR_EQ_IMX405_2X1HHC;
  const SensorDescr& ulve = SENSORDESCR_RQ_IMX353_2X1HHC_Ulve;
  EXPECT_EQ(imx343.tuning.activeMaxSize[1], 800);
  // The f suffix matters in these exact comparisons: 3.4 as a double is not the same number as
  // 3.4f.
  EXPECT_EQ(imx343.tuning.power[0].noiseThreshold, 3.4f);
  EXPECT_EQ(imx343.tuning.focusMapWidth, 0);
  EXPECT_EQ(vd56.tuning.engine.correlation, 0);
  EXPECT_EQ(vd56.tuning.engine.windowLength, 5);
  EXPECT_EQ(vd56.tuning.power[0].enable, 0);
  EXPECT_EQ(vd56.tuning.engine.sensorTuning.blendEnabled, 0);
  EXPECT_EQ(imx405.tuning.engine.gainThreshold, 1.1f);
  EXPECT_EQ(imx405.tuning.control[0].controlWord, 2);
  EXPECT_EQ(imx405.tuning.control[0].curveA[3].y, 7.0f);
  EXPECT_EQ(imx405.tuning.focusMapMergeMethod, 1);
  EXPECT_EQ(imx405.focusModel.distance[0].count, 5u);
  // A distance model with no points is allowed; PositionToDistance then returns 0.
  EXPECT_EQ(imx405.focusModel.distance[1].count, 0u);
  EXPECT_EQ(ulve.tuning.objects[0][0].minArea, 65536);
  EXPECT_EQ(ulve.tuning.control[0].curveB[0].y, 6.9841f);
  EXPECT_EQ(SENSORDESCR_RQ_IMX353_2X1HHC.tuning.objects[2][1].minArea, 640000);
  EXPECT_EQ(SENSORDESCR_EK_IMX714_2X1HVC.tuning.power[1].count, 6656);
  EXPECT_EQ(SENSORDESCR_EK_IMX714_2X1HVC.tuning.power[1].levels[3].workload, 65535);
  for (SensorID id = 0; id < kSensorDescriptors; ++id) {
    const FocusTuning& t = SensorDescr::Get(id)->tuning;
    // 0x7FFFFFFF is the largest 32-bit signed value, a minimum area that no real object reaches.
    // The ROI manager test uses the same value to disable faces.
    EXPECT_EQ(t.objects[3][0].minArea, 0x7FFFFFFF) << id;  // saliency is never tuned
    EXPECT_EQ(t.control[1].curveB[7].y, 128.0f) << id;
    EXPECT_EQ(t.tapControl[0].curveB[0].y, t.control[0].curveB[0].y) << id;
    EXPECT_EQ(t.control[0].passThrough[7].x, 128.0f) << id;
  }
}

TEST(PdafSensorDescr, LogPrintsLayoutEntriesAndEveryLensShiftTable) {
  testing::LogCapture log;
  SENSORDESCR_EQ_IMX405_2X1HHC.log(3);
  const auto lines = log.Lines();
  ASSERT_FALSE(lines.empty());
  // The printed name has a small x in 2x1, unlike the constant's name.
  EXPECT_EQ(lines[0], "CH3 SENSORDESCR id: EQ_IMX405_2x1HHC");
  EXPECT_EQ(lines[1], "CH3 SENSORDESCR sizeX:  4224");
  EXPECT_EQ(lines[4], "CH3 SENSORDESCR 00: [H0] @ (  18,   15),  524 x  394, [ 8,  8]");
  EXPECT_EQ(lines[5], "CH3 SENSORDESCR 01: [H1] @ (  19,   15),  524 x  394, [ 8,  8]");
  EXPECT_EQ(lines[6], "CH3 SENSORDESCR focusGrid: (  18,   14),  524 x  394, [ 8,  8]");
  // Four types, two tables each, 17 rows of two lines, and a heading per table.
  EXPECT_EQ(lines.size(), 7u + 4 * 2 * (1 + 17 * 2));
  EXPECT_EQ(lines[7], "CH3 SENSORDESCR focusModel.oisX[H0]:");
  EXPECT_EQ(lines[8],
            "CH3 SENSORDESCR 00:      +0     +0     +0     +0     +0     +0     +0     +0  "
            "   +0     +0     +0     +0");
  // A row holds 17 values, 12 on its numbered line and 5 on this continuation, which shows dashes
  // in place of the row number.
  EXPECT_EQ(lines[9], "CH3 SENSORDESCR --:      +0     +0     +0     +0     +0");
  // This sensor's layout has only H0 and H1 entries, but the tables of all four types are printed,
  // so V1 still gets its heading.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "CH3 SENSORDESCR focusModel.oisY[V1]:"), 1);
}

}  // namespace
}  // namespace irisk::PDAF
