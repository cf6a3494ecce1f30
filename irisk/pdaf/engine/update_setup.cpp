/*
 * Fills a pixel-engine context in stages: the header shared by all input types, then either the
 * plane settings or the shift-map settings, then the mini-map placement. The order matters,
 * because PlaneJob reads back the input type and pattern that CommonHeader stored, and the fit
 * check at the end judges the finished context. Tuning that changes from frame to frame is read
 * from curves over motion or over noise, the product of noise coefficient, sensor gain and gain
 * factor. A plane job also writes the update's noise table and zero-shift defocus.
 */
#include "irisk/pdaf/engine/update_setup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/arithmetic.h"
#include "irisk/pdaf/engine/context_setup.h"
#include "irisk/pdaf/engine/pixel_engine.h"
#include "irisk/records/pdaf_curves.h"

namespace irisk::PDAF {
namespace {

using base::DivideOrZero;
using PixelEngine::Context;

// Gain-error limit in percent over the frame's motion value.
constexpr CurvePoint kGainErrorCurve[] = {{0, 20}, {50, 15}, {75, 6}, {100, 3}, {200, 2}};
// The bin estimator's gain over the frame's noise level.
constexpr CurvePoint kEstimatorGainCurve[] = {
    {0.1f, 0.25f}, {0.2f, 0.4f}, {0.5f, 0.55f}, {0.9f, 0.7f}, {2.6f, 0.85f},
    {3.7f, 1},     {4.4f, 1},    {6.1f, 1},     {8.9f, 1},    {10, 1}};

// One row for each pattern from 0 to 4, two tests in a row. PlaneJob indexes it directly, so a new
// pattern needs a row here, an entry in kBinCountFactor and a wider pattern check.
constexpr PixelEngine::NoiseTest kNoiseTests[5][2] = {
    {{1, 1, 256, 2048, 384}, {1, 1, 256, 1024, 200}},
    {{1, 1, 256, 2048, 384}, {1, 1, 256, 1024, 200}},
    {{1, 1, 768, 2048, 384}, {1, 1, 768, 1024, 200}},
    {{1, 2, 256, 2048, 384}, {1, 2, 256, 1024, 200}},
    {{1, 2, 768, 2048, 384}, {1, 2, 768, 1024, 200}},
};
constexpr float kBinCountFactor[5] = {3, 3, 0.5f, 6, 1};

template <size_t N>
float Curve(const CurvePoint (&points)[N], float x) {
  return EstimateCurve(points, N, x);
}

// Converts the crop and the tile from sensor pixels to focus sites by dividing by the grid step: a
// crop 400 pixels wide with a step of 8 gives 50 sites. The tile counts are narrowed to 16 bits,
// so the tile rectangle must stay below 65536 in each direction.
void CommonHeader(const SensorDescr& d, unsigned inputType, const Update& u, Context& c) {
  c.version = PixelEngine::kContextVersion;
  c.inputType = inputType;
  c.useNeon = 0;
  c.lensPosition = u.frameInfo.lensPosition;
  c.pattern = static_cast<uint32_t>(d.pattern);
  const int32_t px = d.focusGrid.stepX;
  const int32_t py = d.focusGrid.stepY;
  c.cropWidth = DivideOrZero(u.sensorRect.width, px);
  c.cropHeight = DivideOrZero(u.sensorRect.height, py);
  c.tileWidth = DivideOrZero(u.tilePixels[0], px);
  c.tileHeight = DivideOrZero(u.tilePixels[1], py);
  c.tilesX = static_cast<uint16_t>(u.tileRect.width);
  c.tilesY = static_cast<uint16_t>(u.tileRect.height);
}

// Scales the fusion curves by the frame's noise level P: the weight curve by a (capped at 1)
// and the far exponent curve by b.
void FusionTuning(const SensorDescr& d, const FrameInfo& f, Context& c) {
  const FocusTuning::Engine& e = d.tuning.engine;
  c.sensorTuning = e.sensorTuning;
  if (c.sensorTuning.blendEnabled == 0) {
    return;
  }
  const float noise = f.noiseCoefficient * f.sensorGain * f.gainFactor;
  // Below light level 16 the weight curve is not scaled, whatever the noise. Otherwise a = 1.5
  // would turn a weight of 0.8 into 1.2, which the cap below brings back to 1.
  const float a = f.lightLevel < 16 ? 1.0f : Curve(e.scaleCurveA, noise);
  const float b = Curve(e.scaleCurveB, noise);
  for (auto& p : c.sensorTuning.confidenceCurve) {
    p.y = std::min(a * p.y, 1.0f);
  }
  for (auto& p : c.sensorTuning.exponentCurveFar) {
    p.y = b * p.y;
  }
  // A threshold of 0 turns this off, rather than making every frame need correlation.
  c.sensorTuning.blendNeedsCorrelation = e.gainThreshold != 0 && noise >= e.gainThreshold;
}

void PlaneJob(const Sensor& sensor, bool correlation, uint8_t preference, RoiType roiType,
              Update& u, Context& c) {
  const SensorDescr& d = *sensor.descr;
  const FrameInfo& f = u.frameInfo;
  // A job of one focus-engine plane has no second plane for a second window to lie in: the focus
  // engine reports its whole focus area as its second window, and read as a second plane it would
  // send part of the chunk to sites that were never written.
  const bool twoPlanes =
      c.inputType == PixelEngine::kInputFpcAfeDual || c.inputType == PixelEngine::kInputAfeDual;
  const Rect afe[2] = {f.afe.windowA, twoPlanes ? f.afe.windowB : Rect{}};
  const Rect fpc[2] = {f.fpc.windowA, twoPlanes ? f.fpc.windowB : Rect{}};
  GetPixelEngineInputGeometryForCrop(d, c.inputType, static_cast<uint32_t>(f.afe.roiType),
                                     u.sensorRect, afe, fpc, c.afe);
  const FocusTuning::Engine& e = d.tuning.engine;
  c.correlationEnable = e.correlation != 0 && correlation;
  if (c.correlationEnable != 0) {
    PixelEngine::BuildLineFilters(c);
  }
  PixelEngine::SetupBuffers(&c);

  c.shiftOffset = d.shiftOffset;
  c.shiftGain = d.shiftGain;
  c.defocusGain = d.defocusFactor[0] * d.defocusFactor[1];
  c.reservedWord = 1;

  // A positive rate0 is taken as it is; otherwise the sign of rate1 counts. With rate0 = 0, rate1
  // = -50 gives max(50, 12.5) = 50 and a limit of 15 percent, or 0.15, while rate1 = 50 gives
  // max(-50, 12.5) = 12.5. The quarter term keeps the motion from going negative.
  const float motion = std::max(f.rate0 > 0 ? f.rate0 : -f.rate1, std::fabs(f.rate1) / 4);
  const float gainErrorLimit = Curve(kGainErrorCurve, motion) / 100;
  PixelEngine::BuildNoiseTable(f.noiseModel0, f.noiseModel1, f.noiseCoefficient, f.sensorGain,
                               u.noiseTable);
  // Kept in 64 bits so that the squares below are not cut to 32 bits.
  const uint64_t n32 = u.noiseTable[32];
  c.preference = preference;
  const uint32_t pattern = c.pattern;
  // The guard keeps the index within the five rows of the tables. A higher pattern leaves these
  // fields as the cleared context has them.
  if (pattern <= 4) {
    c.lowContrastCheck = 1;
    c.rangeCheck = 1;
    c.rangeMin = 5;
    c.rangeMax = std::numeric_limits<int32_t>::max();
    c.noiseTest[0] = kNoiseTests[pattern][0];
    c.noiseTest[1] = kNoiseTests[pattern][1];
    c.gainErrorCheck = 1;
    c.gainErrorLimit = gainErrorLimit;
    c.gainErrorLimitFlare = 0.075f;
  }
  FusionTuning(d, f, c);
  c.estimatorGain =
      f.camera == 0 ? Curve(kEstimatorGainCurve, f.noiseCoefficient * f.sensorGain * f.gainFactor)
                    : 0.0f;
  c.weightShift = 4;
  const float gain = d.shiftGain / 2.5f;
  // With a shiftGain of 2.5 the gain is 1, so n32 = 128 gives 16384 / 8192 = 2, and pattern 0
  // multiplies that by 3 to give 6.
  c.binCountScale = static_cast<float>(n32 * n32) / 8192.0f * gain * gain *
                    (pattern <= 4 ? kBinCountFactor[pattern] : 1.0f);
  u.zeroShiftDefocus = -(c.shiftOffset * c.shiftGain * c.defocusGain);
  c.windowSize[0] = e.sizeA;
  c.windowSize[1] = e.sizeB;
  const bool fineSteps = pattern == 3 || pattern == 4;
  c.contrastClasses[0] = {static_cast<uint16_t>(fineSteps ? 2 : 5), 200};
  c.contrastClasses[1] = {static_cast<uint16_t>(fineSteps ? 5 : 10), 50};
  c.contrastClasses[2] = {static_cast<uint16_t>(fineSteps ? 10 : 20), 10};
  c.contrastClasses[3] = {65535, 3};
  // The bits above the lowest four are the category of the ROI type, so the types 0x10 to 0x2F set
  // ignoreStatus.
  const uint32_t category = roiType >> 4;
  c.ignoreStatus = category == 1 || category == 2;

  const uint8_t checks = e.option >= 1;
  c.shiftMin = -8;
  c.shiftLimit = 7;
  c.varianceNorm = static_cast<int32_t>(n32 * n32 / 1024);
  c.saturationCheck = checks;
  c.estimatorOption = checks;
  c.requireValidEntries = checks;
  c.saturationLevel = 56000;
  c.saturationLimit = 4;
  c.estimatorLimits[0] = -0.005f;
  c.estimatorLimits[1] = 0.01f;
  c.estimatorLimits[2] = 0.009f;
  c.estimatorLimits[3] = 0.02f;
  c.tileWindow = e.windowLength;
  c.contrastWeight = e.windowLength == 3 ? 8263 : 2867;
  c.entryMinContrast = 450;
  c.entryMinConfidence = 0.7f;
  c.tileContrastHigh = 1000;
  c.tileContrastLow = 640;
  c.tileMinConfidence = 0.6f;

  c.flareSettings.flareEnable = 1;
  const uint8_t ranks[5] = {10, 25, 50, 75, 90};
  std::memcpy(c.flareSettings.flarePercentiles, ranks, sizeof ranks);
  PixelEngine::SetFlareThresholds(f.lightLevel, c.flareSettings);
}

// Writes all its settings even when the region cannot be placed on the map, and reports that
// through the result. Offset and gain are constants here, not the descriptor's, and the bias is
// stored with its sign reversed.
bool ShiftMapJob(const Sensor& sensor, Update& u, Context& c) {
  const FrameInfo::ShiftMap& m = u.frameInfo.shiftMap;
  const PixelEngine::ShiftMapFrame map{.x = m.x,
                                       .y = m.y,
                                       .width = m.width,
                                       .height = m.height,
                                       .mapWidth = m.mapWidth,
                                       .mapHeight = m.mapHeight,
                                       .stride = m.stride};
  const bool placed = PixelEngine::PlaceOnShiftMap(
      map, u.regionRect.x, u.regionRect.y, u.regionRect.width, u.regionRect.height, u.tilePixels[0],
      u.tilePixels[1], u.regionTiles.x, u.regionTiles.y, c);
  c.shiftOffset = 0.15f;
  c.shiftGain = 2.5f;
  c.defocusGain = sensor.binX >= 2 && sensor.binY >= 2 ? 3.8f : 3.7f;
  c.shiftMapEnable = 1;
  c.shiftMapOption = 0;
  c.shiftMapMinCount = 24;
  c.shiftMapKeepPercent = 85;
  c.shiftMapBias = static_cast<int16_t>(-m.bias);
  c.shiftMapScale = m.scale;
  c.shiftMapWindow = 3;
  return placed;
}

void MiniMapPart(const MiniMap& m, const Update& u, Context& c) {
  // Sizes reach this as signed values but are stored unsigned: a negative one becomes 0 instead of
  // a huge count.
  const auto cells = [](int64_t v) {
    return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, UINT32_MAX));
  };
  // The row size is capped before the cast to signed, since a value above the signed 64-bit range
  // would turn negative and then be clamped to 0.
  PixelEngine::PlaceOnMiniMap(
      {.width = cells(m.size.x),
       .height = cells(m.size.y),
       .stride = cells(static_cast<int64_t>(std::min<uint64_t>(m.rowBytes, UINT32_MAX))),
       .x = m.rect.x,
       .y = m.rect.y,
       .rectWidth = m.rect.width,
       .rectHeight = m.rect.height,
       .low = m.low,
       .high = m.high,
       .cells = m.data},
      u.sensorRect.x, u.sensorRect.y, u.tilePixels[0], u.tilePixels[1], c);
}

}  // namespace

bool UpdateSetup(const Sensor& sensor, unsigned inputType, RoiType roiType, bool correlation,
                 uint8_t preference, const MiniMap& miniMap, Update& update) {
  if (sensor.descr == nullptr) {
    return false;
  }
  Context& c = ContextOf(update);
  CommonHeader(*sensor.descr, inputType, update, c);
  bool runnable = false;
  if (inputType <= PixelEngine::kInputAfeDual) {
    PlaneJob(sensor, correlation, preference, roiType, update, c);
    runnable = true;
  } else if (inputType == PixelEngine::kInputShiftMap) {
    runnable = ShiftMapJob(sensor, update, c);
  }
  MiniMapPart(miniMap, update, c);
  return runnable && PixelEngine::ContextFitsEngine(c);
}

}  // namespace irisk::PDAF
