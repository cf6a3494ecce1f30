// Setting the stabilisation library up, and building its per-frame input.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/records/GVSProcess.h"

namespace irisk {
namespace {

constexpr float kDefaultMarginRatio = 0.05f;
constexpr float kDefaultStrength = 0.7808f;
constexpr int kDefaultMode = 5;
constexpr int kDefaultRows = 6;
constexpr int kDefaultRowStep = 32;

// Only some modes change the warp: in GVSComputeTransforms, 0, 2 and 3 drop the perspective terms
// and 5 limits the vertical skew.
bool ModeKnown(int mode) { return mode >= 0 && mode <= 5; }

}  // namespace

// Has to run before the other setup calls, because the clear wipes what they store. Defaults go in
// first and the options then replace some of them. On -1 the core already holds the caller's
// options, but the transform keeps the default rows and row step.
int GVSProessInitCore(sGVSStorageCore* core, const sGVSOptionIn* options) {
  std::memset(static_cast<void*>(core), 0, sizeof(*core));
  // A ratio of 0 counts as unset and takes the default.
  core->marginRatio = options->marginRatio != 0.0f ? options->marginRatio : kDefaultMarginRatio;
  core->maxCorrectionCos = 0.99;
  // While this is set, DelayedTimes fills its whole delay line with the current frame's times, and
  // SampleLensPositions takes a new average lens position.
  core->reset = 1;
  core->transform.limitEnable = 1;
  core->adaptive = 1;
  core->baseStrength = kDefaultStrength;
  core->appliedStrength = kDefaultStrength;
  core->strengthStep = 0.005f;
  core->stillThreshold = 0.00034641016;
  core->strengthFloor = 0.4f;
  core->frameRateRatio = 1.0;
  core->transform.mode = kDefaultMode;
  core->transform.one = 1;
  core->transform.rows = kDefaultRows;
  core->transform.rowStep = kDefaultRowStep;
  // At 1 the band warps are used unmixed; below 1 GVSComputeTransforms may blend them with a plain
  // zoom.
  core->transform.blend = 1.0f;
  // The clear left all-zero quaternions, which are not rotations.
  for (int k = 0; k < kGVSRowSlots; ++k) {
    core->smoothed[k] = kQuaternionIdentity;
    core->fast[k] = kQuaternionIdentity;
    core->correction[k] = kQuaternionIdentity;
  }

  core->options = *options;
  core->focalScale = options->binning ? options->focalScale / 2 : options->focalScale;
  core->delayOff = static_cast<uint8_t>(options->delayOff);
  core->transform.limitEnable = options->limitEnable;
  core->captureTimeOffset = options->captureTimeOffsetMs / 1000.0;
  // Percent to fraction, so 78 gives 0.78. The applied strength still starts from the default.
  core->baseStrength = options->strengthPercent / 100.0f;
  core->bypassWhenEnabled = static_cast<uint8_t>(options->disable) != 0 ? 1 : 0;
  core->motion.found = 1;
  core->previousFound = 1;
  // Checked before they are stored: the per-row arrays hold 7 entries, and a band height below 1
  // would never end the band loop.
  if (options->rows > kGVSMaxRows || options->rowStep < kGVSMinRowStep ||
      options->rowStep > kGVSMaxRowStep) {
    return -1;
  }
  core->transform.rows = options->rows;
  core->transform.rowStep = options->rowStep;
  if (!ModeKnown(core->transform.mode)) {
    return -2;
  }
  core->hallEnable = options->hallEnable;
  return 0;
}

void GVSSetupParameters(sGVSStorageCore* core, int width, int height, int cropWidth,
                        int cropHeight) {
  // The caller's crop size counts only in crop mode 1 without margins from the ratio. Otherwise
  // 1920x1080 at ratio 0.05 is divided by 1.1 and rounded down to multiples of 16 and 8, giving
  // 1744x976 and margins of 88 and 52.
  if (core->options.marginsFromRatio || core->options.cropMode != 1) {
    const float scale = 1.0f + 2.0f * core->marginRatio;
    cropWidth = base::SaturatingCast<int>(width / scale) & ~15;
    cropHeight = base::SaturatingCast<int>(height / scale) & ~7;
  }
  sTransformContext& t = core->transform;
  t.width = width;
  t.height = height;
  core->marginX = (width - cropWidth) >> 1;
  core->marginY = (height - cropHeight) >> 1;
  t.marginX = core->marginX;
  t.marginY = core->marginY;
  // Recomputed from the halved margins, so an odd difference makes the crop one pixel larger than
  // asked and keeps both margins equal.
  core->cropWidth = width - 2 * core->marginX;
  core->cropHeight = height - ((height - cropHeight) & ~1);
  // Rounded up so that a partial last band counts: 976 rows in steps of 32 make 31 bands.
  core->bandCount = base::DivideOrZero(core->cropHeight + t.rowStep - 1, t.rowStep);
  core->panningNormaliser = std::max(core->marginX, core->marginY) * 0.5f / 10.0f;
}

// Needs the margin ratio, options and row step that GVSProessInitCore stored.
int GVSProessInitCore2(sGVSStorageCore* core, const sGVSOptionIn* options) {
  GVSSetupParameters(core, options->inputWidth, options->inputHeight, options->cropWidth,
                     options->cropHeight);
  core->setupDone = 1;
  return 0;
}

// LimitVerticalSkew takes y to y + height - 1 as the usable input rows.
void GVSSetupValidInputRect(sGVSStorageCore* core, int x, int y, int width, int height) {
  core->transform.validInput = {x, y, width, height};
}

void GVSInitHallContext(sGVSStorageCore* core) { GVSUpdateHallContext(core, true, true); }

// In raw mode samples are stored unchanged. Otherwise the first sample after a reset becomes the
// rest position subtracted from the later ones.
void GVSUpdateHallContext(sGVSStorageCore* core, bool reset, bool raw) {
  core->hall.reset = reset ? 1 : 0;
  core->hall.raw = raw ? 1 : 0;
}

void GVSGetPicIn(const sGVSPicInSource* source, sGVSPicInData* picIn) {
  picIn->width = source->width;
  picIn->height = source->height;
  picIn->extraMarginX = source->extraMarginX;
  picIn->extraMarginY = source->extraMarginY;
  // The first used row is read firstRow row times after the frame starts.
  const double rowOffset = source->rowCount != 0 ? static_cast<double>(source->readoutUs) *
                                                       source->firstRow / (source->rowCount * 1e6)
                                                 : 0.0;
  // In seconds: with a readout of 20000 us over 4000 rows, first row 400 adds 0.002.
  picIn->frameTime = source->frameStart + source->nanosecondOffset / 1e9 + rowOffset;

  // Gravity along the optical axis sags the lens: the focus position it reports is corrected
  // before it selects the focal length.
  const sGVSLensCharacterisation& lens = source->lens;
  picIn->focusPosition[0] = source->focusPosition;
  const float compensated =
      std::round(source->focusPosition - source->meanGravity * lens.gravityCoefficient);
  // Clamped after the correction, which can push the position outside 0 to 255.
  const int position = std::clamp(base::SaturatingCast<int>(compensated), 0, 255);
  picIn->focusPosition[1] = position;
  // A zero denominator makes the focal length 0 too, and GVSComputeTransformFromCameraMotion then
  // applies no rotation.
  picIn->scaleRatio = source->scaleDenominator != 0
                          ? static_cast<float>(source->scaleNumerator) / source->scaleDenominator
                          : 0.0f;
  // The focal length is piecewise linear in the position; the breakpoint itself belongs to the
  // upper piece.
  const bool lower = position < lens.focalBreakpoint;
  const float a = lower ? lens.lowerA : lens.upperA, b = lower ? lens.lowerB : lens.upperB;
  picIn->focalLength = lens.focalScale * (a + b * position) * picIn->scaleRatio;

  picIn->exposure = source->exposure;
  picIn->readout = source->readoutUs / 1e6;
  picIn->zoom = source->zoom;
  picIn->motionCount = std::clamp(source->motionCount, 0, kGVSMaxMotionSamples);
  // Copies by the clamped count, not the source's, so a negative or oversized count cannot
  // overrun.
  std::copy(source->motion, source->motion + picIn->motionCount, picIn->motion);
  picIn->hallCount = std::clamp(source->hallCount, 0, kGVSMaxHallSamples);
  std::copy(source->hall, source->hall + picIn->hallCount, picIn->hall);
}

void GVSPrintOptionIn(const sGVSOptionIn*) {}

}  // namespace irisk
