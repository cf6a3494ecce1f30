// The descriptors of the nine supported modules. The per-type lens-shift and focus-distance gain
// tables are each module's own calibration and are not known here: they stay zero, which leaves
// the phase-detection processor's lens and distance corrections without effect (its gains stay as
// the module's calibration gives them). Their calibration distances are the modules' own.

#include "irisk/records/pdaf/sensor_descr.h"

namespace irisk::PDAF {
namespace {

using Tuning = FocusTuning;

// Builds the nine descriptors at compile time. A maker function starts from Header, which zeroes
// the whole descriptor, then adds distance models and tuning where the module has them; whatever
// it leaves out stays zero, which often means "off" or "no limit". Shared tuning is laid down
// first and module values are written over it, so the order of calls matters: NoObjects before the
// object entries, and TapLikeOrdinary after the last change to the control curves.
struct LayoutRow {
  int32_t type;
  Grid grid;
};

// N comes from the row list, so count always matches the rows given, and the unused entries stay
// zero. More rows than the layout can hold would be an out-of-range write during constant
// evaluation, which does not compile.
template <int N>
constexpr FocusLayout Layout(const LayoutRow (&rows)[N]) {
  FocusLayout l{};
  l.count = N;
  for (int i = 0; i < N; ++i) {
    l.entries[i] = {rows[i].type, rows[i].grid};
  }
  return l;
}

// N is deduced from both arguments, so a list with too few or too many points fails to compile
// instead of leaving zero points at the end.
template <typename Point, unsigned N>
constexpr void Curve(Point (&out)[N], const CurvePoint (&in)[N]) {
  for (unsigned i = 0; i < N; ++i) {
    out[i] = {in[i].x, in[i].y};
  }
}

constexpr float kControlX[8] = {15, 24, 30, 60, 120, 240, 480, 960};

// Eight points at the controller's x values: `head` for the first three, `tail` for the rest.
constexpr void StepCurve(CurvePoint (&out)[8], float head, float tail) {
  for (int i = 0; i < 8; ++i) {
    out[i] = {kControlX[i], i < 3 ? head : tail};
  }
}

// The distance models of the two lens families.
constexpr void DistanceSetA(SensorDescr& d, int models) {
  // Points are {angle, slope, infinity}. At angle 0 and position 181 the law gives 2^24 / (1243 *
  // (181 - 81)), about 135. Only this model of the set varies with the angle; the other two repeat
  // one point, so interpolation changes nothing there.
  constexpr FocusDistanceModel kModel0{
      5, {{0, 1243, 81}, {45, 1268, 70}, {90, 1258, 41}, {135, 1276, 17}, {180, 1339, 10}}};
  constexpr FocusDistanceModel kModel1{
      5, {{0, 1074, 78}, {45, 1074, 78}, {90, 1074, 78}, {135, 1074, 78}, {180, 1074, 78}}};
  constexpr FocusDistanceModel kModel2{
      5, {{0, 1099, 85}, {45, 1099, 85}, {90, 1099, 85}, {135, 1099, 85}, {180, 1099, 85}}};
  const FocusDistanceModel models3[3] = {kModel0, kModel1, kModel2};
  for (int m = 0; m < models; ++m) {
    d.focusModel.distance[m] = models3[m];
  }
}

// As in set A, only model 0 depends on the angle. At angle 0 and position 222 it gives 2^24 / (487
// * (222 - 122)), about 344.
constexpr void DistanceSetB(SensorDescr& d) {
  d.focusModel.distance[0] = {
      5, {{0, 487, 122}, {45, 487, 110}, {90, 570, 84}, {135, 519, 54}, {180, 523, 42}}};
  d.focusModel.distance[1] = {
      5, {{0, 423, 71}, {45, 423, 71}, {90, 423, 71}, {135, 423, 71}, {180, 423, 71}}};
  d.focusModel.distance[2] = {
      5, {{0, 312, 110}, {45, 312, 110}, {90, 312, 110}, {135, 312, 110}, {180, 312, 110}}};
}

// Modules whose layout holds only H0 and H1 pass 2 for `types`, which leaves the remaining types
// at 0.
constexpr void DistanceRefs(SensorDescr& d, int16_t ref, int types) {
  for (int t = 0; t < types; ++t) {
    d.focusModel.types[t].distanceRef = ref;
  }
}

// The tuning that all modules but the VD56G0 share; the callers then set what differs.
constexpr void CommonTuning(Tuning& t) {
  t.minTileSize[0] = t.minTileSize[1] = 160;
  // Only window mode 0 is limited here. windows[1] stays zero, so MaxFocusPixelValues takes the
  // full sensor size for mode 1.
  t.windows[0] = {2560, 1920, 256};
  t.engine.sizeA = 1;
  t.engine.sizeB = 2;
  t.engine.sensorTuning.blendEnabled = 1;
  // The value is 0 up to 900, then climbs through 0.25 at 925 and 0.5 at 950 to reach 1 at 975.
  Curve(t.engine.sensorTuning.confidenceCurve,
        {{0, 0}, {850, 0}, {875, 0}, {900, 0}, {925, 0.25f}, {950, 0.5f}, {975, 1}, {1000, 1}});
  // The near and far curves share their x values and both start at -8, but the far one ends closer
  // to zero: -0.125 against -1 from x = 64 on.
  Curve(t.engine.sensorTuning.exponentCurveNear, {{1, -8},
                                                  {2, -3.25f},
                                                  {4, -2.75f},
                                                  {8, -2.25f},
                                                  {16, -1.75f},
                                                  {32, -1.25f},
                                                  {64, -1},
                                                  {128, -1}});
  Curve(t.engine.sensorTuning.exponentCurveFar, {{1, -8},
                                                 {2, -4},
                                                 {4, -2},
                                                 {8, -1},
                                                 {16, -0.5f},
                                                 {32, -0.25f},
                                                 {64, -0.125f},
                                                 {128, -0.125f}});
  // Scale curves A and B are given at the same x values and run in opposite directions: A rises
  // from 1 to 3 while B falls from 0.3 to 0.1.
  Curve(
      t.engine.scaleCurveA,
      {{0, 1}, {0.125f, 1}, {0.25f, 1}, {0.5f, 1}, {1, 1.5f}, {1.66f, 2}, {2.25f, 3}, {3.33f, 3}});
  Curve(t.engine.scaleCurveB, {{0, 0.3f},
                               {0.125f, 0.3f},
                               {0.25f, 0.3f},
                               {0.5f, 0.3f},
                               {1, 0.25f},
                               {1.66f, 0.2f},
                               {2.25f, 0.1f},
                               {3.33f, 0.1f}});
  t.engine.option = 1;
  t.engine.correlation = 1;
  t.engine.windowLength = 3;

  // The levels are listed by rising maxLensDelta, and levelCount must match the number filled in.
  // The noise threshold of this intent is not set here; the callers supply it. Its count stays 0,
  // so no curve-input word selects the override level.
  Tuning::Power& p0 = t.power[0];
  p0.enable = 1;
  p0.workloadThreshold = 16;
  p0.levelCount = 4;
  p0.levels[0] = {1, 72, 0, 0};
  p0.levels[1] = {8, 72, 0, 0};
  p0.levels[2] = {16, 72, 1, 0};
  p0.levels[3] = {256, 72, 1, 0};
  p0.override = {256, 56, 1, 0};
  Tuning::Power& p1 = t.power[1];
  p1.enable = 1;
  p1.workloadThreshold = 22;
  p1.levelCount = 4;
  p1.levels[0] = {1, 128, 0, 0};
  p1.levels[1] = {8, 128, 0, 0};
  p1.levels[2] = {16, 128, 1, 0};
  // 65535 is the largest workload the 16-bit field can hold.
  p1.levels[3] = {256, 65535, 1, 0};
  p1.noiseThreshold = 1;
  p1.override = {256, 72, 1, 0};
}

// Object kinds that a tuning does not list stay disabled.
constexpr void NoObjects(Tuning& t) {
  for (auto& kind : t.objects) {
    for (Tuning::Object& o : kind) {
      o = {};
      o.minArea = 0x7FFFFFFF;
    }
  }
}

// Writes kind 0 only and leaves the other kinds as they were. The size check is off, so the empty
// size curve has no role; the intents differ only in addDefault.
constexpr void FacesOnly(Tuning& t, int32_t minArea) {
  t.objects[0][0] = {minArea, 1, 0, 0, {}, 0, 0};
  t.objects[0][1] = {minArea, 0, 0, 0, {}, 0, 0};
}

// Turns the size check on, with a curve that is flat up to 333. Heights 105, 150 and 250 give {0,
// 105}, {333, 105}, {500, 150}, {1000, 250}. In units of 1/256, the visible fraction 204 is about
// 0.8 and the tolerance 25 about 0.1.
constexpr Tuning::Object SizedObject(int32_t minArea, uint8_t addDefault, uint8_t visibleScale,
                                     float y0, float y500, float y1000) {
  return {minArea, addDefault, 1, visibleScale, {{0, y0}, {333, y0}, {500, y500}, {1000, y1000}},
          204,     25};
}

// The two curve B arguments affect intent 0 only. Intent 0 reads the frame's curve input, hence x
// values of 15 to 960; intent 1 reads the noise product, hence the much smaller x values of its
// curve A.
constexpr void Controls(Tuning& t, float curveBHead, float curveBTail) {
  for (int intent = 0; intent < 2; ++intent) {
    Tuning::Control& c = t.control[intent];
    for (int i = 0; i < 8; ++i) {
      // The x values double from 1 to 128 and the y value is 1 throughout.
      c.passThrough[i] = {static_cast<float>(1 << i), 1};
    }
    if (intent == 0) {
      c.curveInputSelect = 0;
      StepCurve(c.curveA, 1.5f, 2);
      StepCurve(c.curveB, curveBHead, curveBTail);
      c.curveBFloor = 1;
      c.controlWord = 1;
    } else {
      c.curveInputSelect = 1;
      Curve(c.curveA, {{0, 0.666f},
                       {0.125f, 0.666f},
                       {0.25f, 0.666f},
                       {0.52f, 0.666f},
                       {1.34f, 0.666f},
                       {1.81f, 0.666f},
                       {2.59f, 0.5f},
                       {3.33f, 0.375f}});
      // Head and tail are equal, so the curve is flat at 128 and its x values make no difference.
      StepCurve(c.curveB, 128, 128);
      c.curveBFloor = 2;
      c.controlWord = 0;
    }
  }
}

// A tapped region uses the same curves as an ordinary one on every module.
constexpr void TapLikeOrdinary(Tuning& t) {
  t.tapControl[0] = t.control[0];
  t.tapControl[1] = t.control[1];
}

// The focus map of the 1x1HVD, 2x1HHC (IMX405) and 2x1HVC modules.
constexpr void FocusMap(Tuning& t, bool on) {
  t.focusMapCorrection = 1;
  t.focusMapWorkload = -1;
  if (on) {
    t.focusMapWidth = 4032;
    t.focusMapHeight = 3024;
    t.focusMapMode = 1;
    t.focusMapMergeMethod = 1;
  }
}

constexpr SensorDescr Header(SensorID id, int32_t sizeX, int32_t sizeY, FocusLayout layout,
                             Grid grid, int32_t samplesPerCell, int32_t pattern, float shiftOffset,
                             float shiftGain, float factor) {
  // Value initialisation zeroes every field. The makers rely on this for distance models, window
  // limits, power levels and region limits that they do not set.
  SensorDescr d{};
  d.id = id;
  d.sizeX = sizeX;
  d.sizeY = sizeY;
  d.focusLayout = layout;
  d.focusGrid = grid;
  d.samplesPerCell = samplesPerCell;
  d.pattern = pattern;
  d.shiftOffset = shiftOffset;
  d.shiftGain = shiftGain;
  d.defocusFactor[0] = factor;
  // The defocus gain is the product of both factors, so with 1 here it equals `factor`.
  d.defocusFactor[1] = 1;
  return d;
}

// IMX353 2x1HHC, and its Ulve-generation twin, which differs in its defocus factor, its smallest
// face and its curve B.
constexpr SensorDescr Imx353(SensorID id) {
  const bool ulve = id == kSensorRQ_IMX353_2x1HHC_Ulve;
  // H0 and H1 sit side by side at x = 2 and 3. Each has two entries, 8 rows apart with a step of
  // 16, which together give a row every 8 pixels. The four entries hold 4 * 528 * 189 = 399168
  // values, the same as the grid's 528 * 378 cells with 2 samples each.
  SensorDescr d = Header(id, 4224, 3024,
                         Layout<4>({{H0, {2, 3, 528, 189, 8, 16}},
                                    {H1, {3, 3, 528, 189, 8, 16}},
                                    {H0, {2, 11, 528, 189, 8, 16}},
                                    {H1, {3, 11, 528, 189, 8, 16}}}),
                         {2, 2, 528, 378, 8, 8}, 2, 2, 0.55f, 3.1f, ulve ? 5.5f : 6.3f);
  DistanceSetB(d);
  DistanceRefs(d, 193, 2);
  Tuning& t = d.tuning;
  CommonTuning(t);
  t.roiMinSize[0] = 1280;
  t.roiMinSize[1] = 960;
  t.roiMaxSize[0] = 2560;
  t.roiMaxSize[1] = 1920;
  t.activeMaxSize[0] = 1280;
  t.activeMaxSize[1] = 960;
  t.engine.gainThreshold = 2;
  t.power[0].noiseThreshold = 1.9f;
  NoObjects(t);
  if (ulve) {
    FacesOnly(t, 65536);
    Controls(t, 6.9841f, 3.4921f);
  } else {
    t.objects[0][0] = SizedObject(65536, 1, 102, 150, 150, 250);
    t.objects[0][1] = SizedObject(65536, 0, 128, 108, 108, 200);
    t.objects[2][0] = SizedObject(640000, 1, 102, 300, 350, 450);
    t.objects[2][1] = SizedObject(640000, 1, 128, 350, 350, 450);
    Controls(t, 8, 4);
  }
  TapLikeOrdinary(t);
  FocusMap(t, false);
  return d;
}

// The 1x1HVD (IMX403, its rotated mounting, IMX503) and 2x1HVC (IMX714) modules share one
// tuning.
constexpr void HvdTuning(Tuning& t) {
  // CommonTuning comes first because the lines below complete it, for example with the noise
  // threshold of intent 0.
  CommonTuning(t);
  t.roiMinSize[0] = 640;
  t.roiMinSize[1] = 480;
  t.roiMaxSize[0] = 2560;
  t.roiMaxSize[1] = 1920;
  t.activeMaxSize[0] = 1280;
  t.activeMaxSize[1] = 960;
  t.power[0].noiseThreshold = 2.4f;
  // The non-zero count lets intent 1 take its override level for curve-input words up to 6656.
  t.power[1].count = 6656;
  NoObjects(t);
  t.objects[0][0] = SizedObject(36864, 1, 102, 105, 150, 250);
  t.objects[0][1] = SizedObject(36864, 0, 128, 54, 100, 200);
  t.objects[2][0] = SizedObject(160000, 1, 102, 300, 350, 450);
  t.objects[2][1] = SizedObject(160000, 1, 128, 300, 350, 450);
  Controls(t, 8, 4);
  TapLikeOrdinary(t);
  FocusMap(t, true);
}

// H0 and H1 alternate every 8 pixels along a row, and V1 and V0 alternate every 4 rows. An 8 x 4
// grid cell therefore holds one H and one V value, which is the samplesPerCell of 2 passed in
// Imx403.
constexpr FocusLayout kLayoutImx403 = Layout<4>({{V1, {22, 13, 524, 394, 8, 8}},
                                                 {H0, {18, 15, 262, 788, 16, 4}},
                                                 {H1, {26, 15, 262, 788, 16, 4}},
                                                 {V0, {22, 17, 524, 394, 8, 8}}});

constexpr SensorDescr Imx403(SensorID id) {
  SensorDescr d =
      Header(id, 4224, 3176, kLayoutImx403, {18, 13, 524, 788, 8, 4}, 2, 3, 0.3f, 2.5f, 4.9f);
  DistanceSetA(d, 3);
  DistanceRefs(d, 435, 4);
  HvdTuning(d.tuning);
  return d;
}

constexpr SensorDescr MakeImx343() {
  // The H entries are sparse in x and the V entries sparse in y, so an 8 x 8 cell again holds one
  // of each: 524 * 374 * 2 = 391952 values, equal to the sum over the four entries.
  SensorDescr d = Header(kSensorIG_IMX343_1x1HVC, 4224, 3024,
                         Layout<4>({{H0, {18, 19, 262, 374, 16, 8}},
                                    {H1, {26, 19, 262, 374, 16, 8}},
                                    {V0, {22, 23, 524, 187, 8, 16}},
                                    {V1, {22, 31, 524, 187, 8, 16}}}),
                         {18, 18, 524, 374, 8, 8}, 2, 1, 0.3f, 2.5f, 3.4f);
  DistanceSetA(d, 3);
  DistanceRefs(d, 227, 4);
  Tuning& t = d.tuning;
  CommonTuning(t);
  // roiMaxSize is not set for this module, and 0 means no upper limit.
  t.roiMinSize[0] = 500;
  t.roiMinSize[1] = 300;
  t.activeMaxSize[0] = 1280;
  t.activeMaxSize[1] = 800;
  t.power[0].noiseThreshold = 3.4f;
  NoObjects(t);
  FacesOnly(t, 36864);
  Controls(t, 5.3333f, 2.6667f);
  TapLikeOrdinary(t);
  FocusMap(t, false);
  return d;
}

constexpr SensorDescr MakeVd56g0() {
  // A 16 x 16 cell holds one V0, one V1, four H0 and four H1 values, which makes 10 samples. The
  // shift and defocus arguments are 0, so the defocus gain is 0 as well.
  SensorDescr d = Header(kSensorQH_VD56G0_1x1HV, 1104, 1315,
                         Layout<4>({{V0, {6, 4, 69, 82, 16, 16}},
                                    {H0, {10, 6, 137, 164, 8, 8}},
                                    {H1, {9, 9, 137, 164, 8, 8}},
                                    {V1, {5, 11, 69, 82, 16, 16}}}),
                         {8, 18, 68, 80, 16, 16}, 10, 1, 0, 0, 0);
  // CommonTuning is not used, so what this function does not set stays zero: both intents' power
  // control is disabled, the correlation pass is off, and neither window mode has a limit.
  Tuning& t = d.tuning;
  t.minTileSize[0] = t.minTileSize[1] = 160;
  t.roiMinSize[0] = 500;
  t.roiMinSize[1] = 300;
  t.activeMaxSize[0] = 640;
  t.activeMaxSize[1] = 480;
  t.engine.sizeA = 1;
  t.engine.sizeB = 2;
  t.engine.windowLength = 5;
  NoObjects(t);
  FacesOnly(t, 36864);
  Controls(t, 5, 3);
  TapLikeOrdinary(t);
  FocusMap(t, false);
  return d;
}

constexpr SensorDescr MakeImx403Rot180() {
  // The layout is that of kLayoutImx403 turned by 180 degrees, with 0 and 1 swapped within a pair.
  // The last H0 column there is 18 + 261 * 16 = 4194, which becomes 4223 - 4194 = 29, the H1 start
  // here; its last row 15 + 787 * 4 = 3163 becomes 3175 - 3163 = 12.
  SensorDescr d = Header(kSensorYF_IMX403_1x1HVD_ROT180, 4224, 3176,
                         Layout<4>({{H0, {21, 12, 262, 788, 16, 4}},
                                    {H1, {29, 12, 262, 788, 16, 4}},
                                    {V1, {17, 14, 524, 394, 8, 8}},
                                    {V0, {17, 18, 524, 394, 8, 8}}}),
                         {16, 14, 524, 787, 8, 4}, 2, 3, 0.3f, 2.5f, 4.9f);
  HvdTuning(d.tuning);
  return d;
}

constexpr SensorDescr MakeImx405() {
  SensorDescr d =
      Header(kSensorEQ_IMX405_2x1HHC, 4224, 3176,
             Layout<2>({{H0, {18, 15, 524, 394, 8, 8}}, {H1, {19, 15, 524, 394, 8, 8}}}),
             {18, 14, 524, 394, 8, 8}, 2, 2, 0.428f, 2.5f, 5);
  // Only model 0 is filled, so run modes that select model 1 or 2 find no model and get distance
  // 0.
  DistanceSetA(d, 1);
  DistanceRefs(d, 122, 2);
  Tuning& t = d.tuning;
  // The shared tuning must come first, because the lines below replace parts of it. What they
  // leave alone, such as the focus map and the region limits, stays in force.
  HvdTuning(t);
  t.engine.gainThreshold = 1.1f;
  t.power[0].noiseThreshold = 1;
  // Clears the sized objects that HvdTuning entered for kinds 0 and 2, so that only kind 0 is
  // enabled again.
  NoObjects(t);
  FacesOnly(t, 36864);
  // Its own curves of intent 0, and its own curve A of intent 1.
  Tuning::Control& c0 = t.control[0];
  StepCurve(c0.curveA, 4, 7);
  StepCurve(c0.curveB, 8, 6);
  c0.controlWord = 2;
  Tuning::Control& c1 = t.control[1];
  Curve(c1.curveA, {{0, 1.25f},
                    {0.125f, 1.25f},
                    {0.25f, 1.25f},
                    {0.52f, 1.25f},
                    {1.34f, 1.125f},
                    {1.81f, 1},
                    {2.59f, 0.5f},
                    {3.33f, 0.375f}});
  c1.controlWord = 1;
  // HvdTuning already copied the control curves before they were changed above; without this
  // second copy a tapped region would keep the shared ones.
  TapLikeOrdinary(t);
  return d;
}

constexpr SensorDescr MakeImx714() {
  // V0 and V1 are neighbours in y, H0 and H1 neighbours in x, and all four repeat every 8 pixels
  // both ways, so a cell holds 4 samples.
  SensorDescr d = Header(kSensorEK_IMX714_2x1HVC, 4032, 3024,
                         Layout<4>({{V0, {16, 16, 500, 374, 8, 8}},
                                    {V1, {16, 17, 500, 374, 8, 8}},
                                    {H0, {20, 20, 500, 374, 8, 8}},
                                    {H1, {21, 20, 500, 374, 8, 8}}}),
                         {16, 16, 500, 374, 8, 8}, 4, 4, 0.55f, 3, 5);
  DistanceSetA(d, 3);
  HvdTuning(d.tuning);
  return d;
}

}  // namespace

// constinit makes the compiler reject a maker that cannot be evaluated at compile time, so the
// descriptors are complete before any dynamic initialisation runs. The extern declarations in the
// header give these const objects external linkage.
constinit const SensorDescr SENSORDESCR_IG_IMX343_1X1HVC = MakeImx343();
constinit const SensorDescr SENSORDESCR_RQ_IMX353_2X1HHC = Imx353(kSensorRQ_IMX353_2x1HHC);
constinit const SensorDescr SENSORDESCR_QH_VD56G0_1x1HV = MakeVd56g0();
constinit const SensorDescr SENSORDESCR_YF_IMX403_1X1HVD = Imx403(kSensorYF_IMX403_1x1HVD);
constinit const SensorDescr SENSORDESCR_YF_IMX403_1X1HVD_ROT180 = MakeImx403Rot180();
constinit const SensorDescr SENSORDESCR_EQ_IMX405_2X1HHC = MakeImx405();
constinit const SensorDescr SENSORDESCR_RQ_IMX353_2X1HHC_Ulve =
    Imx353(kSensorRQ_IMX353_2x1HHC_Ulve);
// Shares its maker with the IMX403 and differs from it only in the id, so a change to Imx403
// alters both modules.
constinit const SensorDescr SENSORDESCR_UX_IMX503_1X1HVD = Imx403(kSensorUX_IMX503_1x1HVD);
constinit const SensorDescr SENSORDESCR_EK_IMX714_2X1HVC = MakeImx714();

}  // namespace irisk::PDAF
