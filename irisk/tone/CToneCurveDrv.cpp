/*
 * Turns colour histograms, a lux value and a gain into a tone curve that follows the scene in
 * small steps. BuildHistogram comes first in a frame and keeps filtered cumulative histograms;
 * Process then chooses the parameters, derives a target from the histograms and, if the target is
 * far enough from the current state or a move is unfinished, steps the state and rebuilds the
 * curve. The flag firstFrame bypasses both the filter and the steps, and updatePending keeps a
 * move going. The metadata getters copy out what Process left. Nothing here takes a lock, so calls
 * must not overlap.
 */
#include "irisk/tone/CToneCurveDrv.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/stats/CLuxAdaptiveController.h"
#include "irisk/whitebalance/curve_evaluators.h"

namespace irisk {

namespace {

using base::ClampedCast;
using base::DivideOrZero;
using base::SaturatingCast;

using Table = sToneCurveLuxAdapationTable;

// The lux points are on the tables' log scale (EstimateLog2 of the linear level).
constexpr Table kResetTables[kToneCurveParams] = {
    {3, {0, 160, 256}, {0, 12, 16}},    // black level
    {3, {0, 160, 256}, {128, 80, 80}},  // white weight
    {2, {0, 256}, {192, 192}},          // linearity white
    {2, {0, 256}, {260, 260}},          // maximum adjustment
    {3, {0, 160, 256}, {128, 72, 72}},  // linearity black
};
// Each entry is a point count, the lux points and their values. Unlisted points are zero.
constexpr Table kOrdinaryTables[kToneCurveParams] = {
    {3, {0, 160, 256}, {6, 12, 12}}, {3, {0, 160, 256}, {80, 112, 128}}, {2, {0, 256}, {256, 256}},
    {2, {0, 256}, {260, 260}},       {3, {0, 160, 256}, {128, 112, 96}},
};
// The white weight's fourth point has no value of its own: it keeps what the table held.
constexpr Table kAlternativeTables[kToneCurveParams] = {
    {4, {0, 64, 160, 256}, {0, 6, 12, 12}},
    {4, {0, 64, 160, 256}, {255, 224, 128, 0}},
    {2, {0, 256}, {192, 192}},
    {2, {0, 256}, {260, 260}},
    {3, {0, 160, 256}, {112, 88, 72}},
};

// Starting values in the order black, white weight, linearity white, maximum adjustment, linearity
// black. Without manual control the first ParamsForFrame replaces them with table values.
constexpr CToneCurveDrv::sCurveParams kResetParams = {12, 160, 192, 260, 72};
constexpr CToneCurveDrv::sCurveParams kOrdinaryParams = {12, 160, 256, 260, 96};

constexpr const char* kParamNames[kToneCurveParams] = {
    "TONE_CURVE_PARAM_BLACKLEVEL",     "TONE_CURVE_PARAM_WHITEWEIGHT",
    "TONE_CURVE_PARAM_LINEARITYWHITE", "TONE_CURVE_PARAM_MAXADJUSTMENT",
    "TONE_CURVE_PARAM_LINEARITYBLACK",
};

// Where the black and white points may lie, as fractions of 2^24.
constexpr int64_t kBlackPointMax = 94372;
// About 0.63 of full scale, against about 0.0056 for the highest black point. The gap keeps white
// above black even for an empty histogram, so the scale's divisor stays positive.
constexpr int64_t kWhitePointMin = 10568984;
// Slopes are in 1/256, so these limits are about 0.1 and 1.2.
constexpr int kSlopeMin = 25;
constexpr int kSlopeMax = 307;

/// ITU-R BT.709's transfer function.
double Bt709(double x) { return x < 0.018 ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099; }

/// The point where a cumulative histogram first reaches `level`, searching from bin `from`, in
/// 1/256 of a code.
int64_t Percentile(const int32_t (&cdf)[256], int64_t level, int from, int* bin) {
  int w = from;
  while (w < 255 && cdf[w] < level) {
    ++w;
  }
  *bin = w;
  // Interpolates inside the bin found. With cdf[9] = 100, cdf[10] = 300 and level 150, the result
  // is 10 * 256 + 50 * 256 / 200 = 2624, or code 10.25. An empty bin adds 0.
  const int64_t before = w == 0 ? 0 : cdf[w - 1];
  const int64_t count = cdf[w] - before;
  return int64_t{w} * 256 + DivideOrZero<int64_t>((level - before) * 256, count);
}

/// 4096 x (v / 2^24)^(1/2.2), rounded: a point encoded by the gamma, in 12 bits.
int32_t Gamma12(int64_t point) {
  const float v = static_cast<float>(point / 4096) / 4096.0f;
  return ClampedCast<int32_t>(4096.0f * std::pow(v, 0.45454544f) + 0.5f, 0, 1 << 20, 0);
}

// Moves by at most `step` and never overshoots: from 100 with step 4, a goal of 110 gives 104 and
// a goal of 102 gives 102.
int16_t Toward(int16_t current, int16_t goal, int step) {
  const int moved = std::clamp<int>(goal, current - step, current + step);
  return static_cast<int16_t>(moved);
}

}  // namespace

CToneCurveDrv::CToneCurveDrv(const char* name, vrm::CObject* parent) : CObject(name, parent) {
  for (unsigned i = 0; i <= 256; ++i) {
    // 65280 is 255 * 256, so an entry is an 8-bit code with 8 fraction bits. CurveBuild relies on
    // that when it splits entries into index and fraction.
    _baseGammaTable1[i] =
        ClampedCast<uint16_t>(std::floor(65280.0 * Bt709(i / 256.0) + 0.5), 0, 65535, 0);
  }
  Reset();
}

void CToneCurveDrv::TablesSet(const Table (&set)[kToneCurveParams]) {
  // Must be read before the copy overwrites it. The alternative set is recognised by its address,
  // so passing a copy of that table would lose the kept value.
  const int16_t kept = tables[TONE_CURVE_PARAM_WHITEWEIGHT].value[3];
  std::memcpy(tables, set, sizeof tables);
  if (&set == &kAlternativeTables) {
    tables[TONE_CURVE_PARAM_WHITEWEIGHT].value[3] = kept;
  }
}

// Sets both copies, so that under manual control ParamsForFrame puts the same values back in
// force.
void CToneCurveDrv::ParamsInForceSet(const sCurveParams& params) {
  inForce = params;
  manual = params;
}

// Goes further than Initialize: it also ends manual control, restores the logarithmic lux scale
// and clears the biases. The curve state is left alone, because firstFrame makes StateMove
// overwrite it.
void CToneCurveDrv::Reset() {
  TablesSet(kResetTables);
  ParamsInForceSet(kResetParams);
  manualControl = false;
  luxScale = kLuxScaleLog2;
  for (sToneCurveLuxAdapationTableBias& bias : biases) {
    bias = {};
  }
  firstFrame = true;
  updatePending = false;
}

void CToneCurveDrv::Initialize(int mode) {
  updatePending = false;
  firstFrame = true;
  if (mode == 1) {
    TablesSet(kAlternativeTables);
    ParamsInForceSet(kResetParams);
  } else {
    TablesSet(kOrdinaryTables);
    ParamsInForceSet(kOrdinaryParams);
  }
}

// A null `stats` leaves everything from the previous frame. With `histogramOnly` just the summed
// histogram is renewed, which is all MakeRGBYHistogram needs, and the running sums that feed the
// curve stay.
void CToneCurveDrv::BuildHistogram(const sRGBHistStats* stats, eHistSelSrc source,
                                   bool histogramOnly) {
  if (stats == nullptr) {
    return;
  }
  // In passes, each of which the compiler can run several entries at a time: the histogram, the
  // two running sums, and their filter.
  for (unsigned i = 0; i < 256; ++i) {
    rgbHistogram[i] = stats->red[i] + stats->green[i] + stats->blue[i];
  }
  if (histogramOnly) {
    return;
  }
  int32_t rgb[256];
  int32_t luma[256];
  uint32_t s = 0;
  uint32_t t = 0;
  for (unsigned i = 0; i < 256; ++i) {
    s += rgbHistogram[i];
    // With the RGB source green is added a second time, giving red + 2 * green + blue as the luma
    // weighting. Otherwise the fourth histogram is used directly.
    t += source == kHistSelRgb ? rgbHistogram[i] + stats->green[i] : stats->fourth[i];
    rgb[i] = static_cast<int32_t>(s);
    luma[i] = static_cast<int32_t>(t);
  }
  // Process clears firstFrame later in the frame, so the first histogram is taken whole and no
  // older sums mix in.
  if (firstFrame) {
    std::copy(std::begin(rgb), std::end(rgb), cdfRgb);
    std::copy(std::begin(luma), std::end(luma), cdfLuma);
    return;
  }
  // A slow temporal filter: 11/16 of the old, 5/16 of the new.
  for (unsigned i = 0; i < 256; ++i) {
    // The 64-bit product keeps 11 times a large count from overflowing. An old 1000 and a new 2000
    // give 21004 >> 4 = 1312, while a steady 1000 stays 1000.
    cdfRgb[i] = static_cast<int32_t>((11 * int64_t{cdfRgb[i]} + 5 * int64_t{rgb[i]} + 4) >> 4);
    cdfLuma[i] = static_cast<int32_t>((11 * int64_t{cdfLuma[i]} + 5 * int64_t{luma[i]} + 4) >> 4);
  }
}

uint16_t CToneCurveDrv::EstimateLog2(uint32_t x) {
  // The lux controller's estimate: the tables of both are on the same scale.
  return CLuxAdaptiveController::EstimateLog2(x);
}

int16_t CToneCurveDrv::InterpolateSetting(const Table* table, uint16_t lux) {
  return LuxTableSetting(table->count, table->lux, table->value, lux);
}

// Finds one parameter for a lux value. Bias modes 1 and 2 shift or scale the level before the
// lookup, 3 and 4 shift or scale the value after it, and other modes do nothing. Scales are in
// 1/256: in mode 4 a bias of 320 turns 128 into 160.
int16_t CToneCurveDrv::ParamLookup(eToneCurveParam param, uint16_t lux) const {
  const Table& table = tables[param];
  const sToneCurveLuxAdapationTableBias& bias = biases[param];
  int32_t level = luxScale == kLuxScaleLog2 ? EstimateLog2(lux) : lux;
  if (bias.mode == 1) {
    level = std::clamp<int32_t>(level + bias.value, 0, 65535);
  } else if (bias.mode == 2) {
    level = std::min<int32_t>((level * static_cast<uint16_t>(bias.value)) >> 8, 65535);
  }
  // Limits the index to the table's storage; a count of 0 is treated as one point instead of
  // wrapping below zero.
  const unsigned last = std::clamp<unsigned>(table.count, 1, kToneCurveLuxPoints) - 1;
  int32_t value;
  // Levels at or beyond the end points take the end values, so interpolation only sees levels
  // strictly between them.
  if (level <= table.lux[0]) {
    value = table.value[0];
  } else if (level >= table.lux[last]) {
    value = table.value[last];
  } else {
    value = InterpolateSetting(&table, static_cast<uint16_t>(level));
  }
  if (bias.mode == 3) {
    value = std::clamp<int32_t>(value + bias.value, -32768, 32767);
  } else if (bias.mode == 4) {
    value = (value * bias.value) >> 8;
  }
  return static_cast<int16_t>(value);
}

void CToneCurveDrv::ParamsForFrame(uint16_t lux, uint16_t gain) {
  if (manualControl) {
    inForce = manual;
  } else {
    inForce.black = ParamLookup(TONE_CURVE_PARAM_BLACKLEVEL, lux);
    inForce.whiteWeight = ParamLookup(TONE_CURVE_PARAM_WHITEWEIGHT, lux);
    inForce.linearityWhite = ParamLookup(TONE_CURVE_PARAM_LINEARITYWHITE, lux);
    inForce.maxAdjustment = ParamLookup(TONE_CURVE_PARAM_MAXADJUSTMENT, lux);
    inForce.linearityBlack = ParamLookup(TONE_CURVE_PARAM_LINEARITYBLACK, lux);
  }
  // The gain correction goes into blackUsed only, so GetCurveParam still reports the uncorrected
  // black. Manual black is used as given.
  blackUsed = inForce.black;
  if (!manualControl) {
    // More gain lifts the noise floor: take 4 codes of black off per doubling. A gain of 0 has no
    // logarithm and counts as unity.
    const float g = gain == 0 ? 1.0f : static_cast<float>(gain) / 256.0f;
    // A gain of 256 is unity. A gain of 1024 is two doublings, so a black of 12 drops to 4; a gain
    // below 256 raises black instead.
    const float stops = std::log(g) / std::log(2.0f);
    const int32_t lift = ClampedCast<int32_t>(4.0f * stops + 0.5f, -4096, 4096, 0);
    blackUsed = static_cast<int16_t>(std::max<int32_t>(0, inForce.black - lift));
  }
}

void CToneCurveDrv::TargetsCompute() {
  // The black and white points from the extremes of the colour histogram.
  const int64_t n = cdfRgb[255];
  int wLow = 0;
  // The low level is about 1/1024 of the count and the high one leaves about 15/1024 above it. The
  // second search can start at wLow because the high level is not below the low one.
  const int64_t low = Percentile(cdfRgb, (n + 511) >> 10, 0, &wLow);
  int wHigh = 0;
  const int64_t high = Percentile(cdfRgb, n - ((n * 15) >> 10), wLow, &wHigh);
  // A position in 1/256 of a code times a weight in 1/256 gives a fraction of 2^24. A black of 12
  // with the percentile at code 10 gives 12 * 2560 = 30720, under the cap.
  const int64_t b = std::min<int64_t>(blackUsed * low, kBlackPointMax);
  const int64_t ww = inForce.whiteWeight;
  // Blends the percentile with full white: a weight of 0 keeps the percentile and 256 gives 2^24.
  // For code 200 and weight 128 the result is 14942208, about 0.89 of full scale.
  const int64_t w = std::max<int64_t>((256 - ww) * high + ww * 65536, kWhitePointMin);
  // The mid point lies 23/128, about 18%, of the way from black to white.
  const int64_t f = b + (((w - b) * 23) >> 7);

  // Contrast around the mid point, from the luma histogram.
  const int64_t total = cdfLuma[255];
  // Bins around the mid point, each roughly eight times the next lower one before clamping. With f
  // at bin 46 they are i1 = 129, i2 = 255, i3 = 16 and i4 = 2. The order i4 <= i3 <= i1 <= i2
  // keeps the shares below from going negative.
  const auto i1 = static_cast<int>(std::min<int64_t>(255, (45 * f + (1 << 19)) >> 20));
  const auto i2 = static_cast<int>(std::min<int64_t>(255, (45 * f + 0xFFFF) >> 17));
  const auto i3 = static_cast<int>(std::min<int64_t>(255, (90 * f + 0x7FFFFF) >> 24));
  const auto i4 = static_cast<int>(std::min<int64_t>(255, (11 * f + 0x7FFFFF) >> 24));
  auto q = [&](int from, int to) {
    return DivideOrZero<int64_t>((int64_t{cdfLuma[from]} - cdfLuma[to]) * 256, total);
  };
  // Slopes fall as pixels crowd together. Half the pixels between i3 and i1 give a = 307 - 128 =
  // 179, and a quarter between i1 and i2 then makes aHigh 115. An empty histogram leaves 307.
  const int64_t a = 307 - q(i1, i3);
  const int64_t aHigh = a - q(i2, i1);
  const int64_t aLow = a - q(i3, i4);
  auto slope = [](int64_t linearity, int64_t contrast) {
    // Linearity pulls the slope toward 256, which is slope 1: 0 keeps the contrast value and 256
    // ignores it. Linearity 128 with contrast 115 gives 185.
    return static_cast<int16_t>(std::clamp<int64_t>(
        ((256 - linearity) * contrast + linearity * 256) >> 8, kSlopeMin, kSlopeMax));
  };
  target.slope0 = slope(inForce.linearityBlack, aLow);
  target.slope1 = slope(inForce.linearityWhite, aHigh);

  const int32_t b12 = Gamma12(b);
  const int32_t w12 = Gamma12(w);
  target.black = static_cast<int16_t>((b12 + 7) >> 4);
  // A scale of 256 is unity, reached with b12 = 0 and w12 = 4096. A narrower range gives a larger
  // scale.
  target.scale = static_cast<int16_t>(DivideOrZero<int32_t>(1 << 20, w12 - b12));
}

// A dead band that stops small histogram changes from moving the curve. The scale is compared by
// cross-multiplication, about 2.3% either way: from 256, targets 251 to 262 count as unchanged.
// Either flag overrides the band.
bool CToneCurveDrv::ChangeTest() const {
  const int64_t scale = target.scale;
  const int64_t current = state.scale;
  return std::abs(target.black - state.black) > 6 || scale * 256 > current * 262 ||
         scale * 262 < current * 256 || std::abs(target.slope0 - state.slope0) > 6 ||
         std::abs(target.slope1 - state.slope1) > 6 || firstFrame || updatePending;
}

void CToneCurveDrv::StateMove() {
  if (firstFrame) {
    state = target;
    return;
  }
  sCurveState moved;
  moved.slope0 = Toward(state.slope0, target.slope0, 4);
  moved.slope1 = Toward(state.slope1, target.slope1, 4);
  moved.black = Toward(state.black, target.black, 2);
  const int64_t current = state.scale;
  const int64_t u = std::max(inForce.maxAdjustment, kMinMaxAdjustment);
  // The ratio of target to current scale in 1/256, limited to u upward and to its reciprocal
  // downward. With current 256 and u = 260, a target of 300 gives 260, 250 gives 252, and 253 is
  // reached at once.
  const int64_t r = DivideOrZero<int64_t>(target.scale * int64_t{256}, current);
  if (r > u) {
    moved.scale = static_cast<int16_t>((current * u) >> 8);
  } else if (r * u > 65535) {
    moved.scale = target.scale;
  } else {
    moved.scale = static_cast<int16_t>(current * 256 / u);
  }
  // Keeps later frames stepping inside the dead band until the target is met exactly. With a fixed
  // target, black goes from 10 to 17 as 12, 14, 16, 17.
  updatePending = moved.black != target.black || moved.scale != target.scale ||
                  moved.slope0 != target.slope0 || moved.slope1 != target.slope1;
  state = moved;
}

void CToneCurveDrv::CurveBuild() {
  const int64_t s0 = state.slope0;
  const int64_t s1 = state.slope1;
  for (int64_t i = 0; i < 256; ++i) {
    // The cubic from (0, 0) with slope s0/256 to (256, 65536) with slope s1/256.
    const int64_t u = std::clamp<int64_t>((state.scale * i + 128) / 255 - state.black, 0, 256);
    // With both slopes 256 the inner terms cancel, k is 65536 and the output is u * 256, a
    // straight line. The end value 65536 is clamped to 65535.
    const int64_t k =
        (s0 * 65536 + ((s0 + s1 - 512) * u - 256 * s1 - 512 * s0 + 196608) * u + 127) >> 8;
    curveLut[i] = static_cast<uint16_t>(std::clamp<int64_t>((u * k + 127) >> 8, 0, 65535));
  }
  // Chains the two curves: the gamma entry's high byte picks a point of curveLut and its low byte
  // interpolates to the next. A fraction of 64 between 32768 and 33024 gives 32832.
  for (unsigned j = 0; j < 256; ++j) {
    const unsigned g = gammaTable[j];
    const unsigned at = std::min(g >> 8, 255u);
    const unsigned f = g & 0xFF;
    const unsigned c = curveLut[at];
    const unsigned next = at < 255 ? curveLut[at + 1] : c;
    toneCurve[j] =
        f != 0 && next != c ? static_cast<uint16_t>(((256 - f) * c + f * next + 128) >> 8) : c;
  }
}

// Returns 1 when the curve was rebuilt and 0 when the earlier one still stands. The histograms
// must already have been built for this frame.
int CToneCurveDrv::Process(uint16_t lux, uint16_t gain) {
  std::memcpy(gammaTable, _baseGammaTable1, sizeof gammaTable);
  ParamsForFrame(lux, gain);
  TargetsCompute();
  const bool pendingOnEntry = updatePending;
  const bool fired = ChangeTest();
  updatePending = false;
  // Repeats the test with the pending flag down, to learn whether the target itself calls for a
  // change or only an unfinished move does. The flag is then put back.
  const bool changedWithoutPending = ChangeTest();
  updatePending = pendingOnEntry;
  snapshot.blackLevel = blackUsed;
  snapshot.curve = target;
  if (fired) {
    // StateMove returns early on a first frame without writing this flag, so it is cleared
    // beforehand.
    updatePending = false;
    StateMove();
    CurveBuild();
    firstFrame = false;
    snapshot.curve = state;
  }
  // Differs from the return value on the last step of a move: the curve is rebuilt and 1 returned,
  // but `changed` is 0 if the target is met and was within the dead band.
  snapshot.changed = changedWithoutPending || updatePending ? 1 : 0;
  return fired ? 1 : 0;
}

void CToneCurveDrv::GetMetaData(sToneCurveMetaData* out) const {
  std::memcpy(out->curve, toneCurve, sizeof toneCurve);
  // The closing point lies one past the 256 computed entries and is fixed at full scale.
  out->curve[256] = 0xFFFF;
}

// The level and curve values come from the snapshot taken in Process, but the last four come from
// inForce, so a parameter command in between would show here.
void CToneCurveDrv::GetHostMetaData(sCIspMetaDataSharedToneCurve* out) const {
  if (out == nullptr) {
    return;
  }
  out->changed = snapshot.changed;
  out->blackLevel = static_cast<uint16_t>(snapshot.blackLevel);
  out->black = static_cast<uint16_t>(snapshot.curve.black);
  out->scale = static_cast<uint16_t>(snapshot.curve.scale);
  out->slope0 = static_cast<uint16_t>(snapshot.curve.slope0);
  out->slope1 = static_cast<uint16_t>(snapshot.curve.slope1);
  out->whiteWeight = static_cast<uint16_t>(inForce.whiteWeight);
  out->linearityWhite = static_cast<uint16_t>(inForce.linearityWhite);
  out->maxAdjustment = static_cast<uint16_t>(inForce.maxAdjustment);
  out->linearityBlack = static_cast<uint16_t>(inForce.linearityBlack);
}

void CToneCurveDrv::MakeRGBYHistogram(const sRGBHistStats* stats, sCIspHistMetaData* out) const {
  out->tag = kCIspHistMetaDataTag;
  std::memcpy(out->red, stats->red, sizeof out->red);
  std::memcpy(out->green, stats->green, sizeof out->green);
  std::memcpy(out->blue, stats->blue, sizeof out->blue);
  // The sum is the one BuildHistogram stored, so that must have run on the same statistics first.
  std::memcpy(out->sum, rgbHistogram, sizeof out->sum);
}

// Lasting only under manual control: otherwise the next frame's lookup replaces the values in
// force, while the manual copy waits until manual control is switched on.
void CToneCurveDrv::SetCurveParam(int16_t black, int16_t whiteWeight, int16_t linearityWhite,
                                  int16_t maxAdjustment, int16_t linearityBlack) {
  ParamsInForceSet({black, whiteWeight, linearityWhite, maxAdjustment, linearityBlack});
}

void CToneCurveDrv::GetCurveParam(int16_t* black, int16_t* whiteWeight, int16_t* linearityWhite,
                                  int16_t* maxAdjustment, int16_t* linearityBlack) const {
  *black = inForce.black;
  *whiteWeight = inForce.whiteWeight;
  *linearityWhite = inForce.linearityWhite;
  *maxAdjustment = inForce.maxAdjustment;
  *linearityBlack = inForce.linearityBlack;
}

int CToneCurveDrv::SetLuxAdaptationTable(eToneCurveParam param, const Table* table,
                                         const sToneCurveLuxAdapationTableBias* bias) {
  // Checks the count but not the order of the lux points, which ParamLookup expects to ascend. A
  // refused call changes nothing.
  if (param >= kToneCurveParams || table == nullptr || table->count == 0 ||
      table->count > kToneCurveLuxPoints) {
    return -1;
  }
  tables[param] = *table;
  if (bias != nullptr) {
    biases[param] = *bias;
  }
  return 0;
}

int CToneCurveDrv::GetLuxAdaptationTable(eToneCurveParam param, Table* table,
                                         sToneCurveLuxAdapationTableBias* bias) const {
  if (param >= kToneCurveParams) {
    return -1;
  }
  if (table != nullptr) {
    *table = tables[param];
  }
  if (bias != nullptr) {
    *bias = biases[param];
  }
  return 0;
}

void CToneCurveDrv::Info() const {
  vrm::CObject::Info();
  InfoPrint("  state.black=%d, state.scale=%d, state.slope0=%d state.slope1=%d\n", state.black,
            state.scale, state.slope0, state.slope1);
  for (unsigned p = 0; p < kToneCurveParams; ++p) {
    InfoPrint("\n");
    const unsigned count = std::min<unsigned>(tables[p].count, kToneCurveLuxPoints);
    for (unsigned i = 0; i < count; ++i) {
      InfoPrint("  %s %4d  %8d  %8d\n", kParamNames[p], static_cast<int>(i),
                static_cast<int>(tables[p].lux[i]), static_cast<int>(tables[p].value[i]));
    }
  }
}

}  // namespace irisk
