// The exposure engine's setters and getters. All run on the filter's task between frames.
// Three side effects recur: the exposure program's ranges are recomputed, the companion
// exposure's turn-off EIT is marked for recomputation, and `forceUpdate` makes the next frame
// send a new exposure.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/exposure/CAEAFE.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

using base::DivideOrZero;

/// A gain product (1/65536) split into an analogue part up to `maxAnalog` and an extra part.
void SplitGain(uint64_t product, uint32_t maxAnalog, uint16_t* analog, uint32_t* extra) {
  // With a maximum of 2048 (8.0), a product of 1048576 (16.0) gives 4096 after the division, so
  // the analogue part is 2048 and the extra part 1048576 / 2048 = 512 (2.0). A product within the
  // maximum leaves the extra part at 256, which is unity.
  if (product / 256 > maxAnalog) {
    *analog = static_cast<uint16_t>(maxAnalog);
    *extra = static_cast<uint32_t>(DivideOrZero(product & ~uint64_t{0xFF}, uint64_t{maxAnalog}));
  } else {
    *analog = static_cast<uint16_t>(product / 256);
    *extra = 256;
  }
}

}  // namespace

// The weights come row by row with across as the stride. Everything is checked before the first
// write, so a refused call leaves the table unchanged, and a null pointer passes only for an empty
// grid. Tiles outside the given rectangle keep their former weights.
bool CAEAFE::SetTileWeights(uint32_t across, uint32_t down, const uint8_t* weights) {
  if (across > kAETileColumns || down > kAETileRows || (weights == nullptr && across * down > 0)) {
    return false;
  }
  for (uint32_t row = 0; row < down; ++row) {
    for (uint32_t column = 0; column < across; ++column) {
      tileWeights[row][column] = weights[row * across + column];
    }
  }
  customTileWeights = 1;
  return true;
}

// Sets both limits, so a different go-in range must be set with SetStabilityToStable after this
// call, not before it.
void CAEAFE::SetStabilityToUnstable(const uint32_t* range) {
  stableRangeGoIn = stableRangeGoOut = *range;
}
void CAEAFE::GetStabilityToUnstable(uint32_t* range) const { *range = stableRangeGoOut; }
void CAEAFE::SetStabilityToStable(const uint32_t* range) { stableRangeGoIn = *range; }
void CAEAFE::GetStabilityToStable(uint32_t* range) const { *range = stableRangeGoIn; }

// A cap above the sensor's analogue maximum is split into that maximum and a digital factor: a cap
// of 4096 with a maximum of 2048 is kept as 2048 and 512 (2.0).
void CAEAFE::SetGainCap(const uint32_t* cap) {
  const uint32_t m = sensorMaxAnalogGain;
  if (*cap > m) {
    maxHighAGC = m;
    gainCapDigitalPart = static_cast<uint32_t>(DivideOrZero(uint64_t{*cap} * 256, uint64_t{m}));
  } else {
    maxHighAGC = *cap;
    gainCapDigitalPart = 256;
  }
  // The limit is only ever lowered here: raising the cap later does not bring an earlier, higher
  // maxAGC back.
  maxAGC = std::min(maxAGC, maxHighAGC);
  InitExposureModeRanges(&exposureModeRanges);
  sifrTurnoffDirty = sifrState != 0;
}

// Multiplies the two parts back together. Both divisions round down, so the answer can be slightly
// below the cap that was set: 1000 with a maximum of 768 is kept as 768 and 333, and reads back as
// 999.
void CAEAFE::GetGainCap(uint32_t* cap) const {
  *cap = static_cast<uint32_t>(uint64_t{maxHighAGC} * gainCapDigitalPart / 256);
}

void CAEAFE::SetGainCapMin(size_t channel, const uint32_t* gain) {
  // The floor of 256 is applied last and so wins over a maxAGC that is lower still.
  minAG = std::max(256u, std::min(*gain, maxAGC));
  InitExposureModeRanges(&exposureModeRanges);
  ExposureGainTableSet(channel, static_cast<eCAETableType>(4), 0, nullptr, 0);
}

void CAEAFE::GetGainCapMin(uint32_t* gain) const { *gain = minAG; }

void CAEAFE::SetMaxGainCapInIntegration(const uint32_t* gain) {
  // Zero is stored as it is instead of being raised to the minimum. Other values are brought up to
  // at least minAG and 256: with minAG at 300, a gain of 200 becomes 300.
  maxGainCapInIntegration = *gain == 0 ? 0 : std::max(minAG, std::max(*gain, 256u));
  InitExposureModeRanges(&exposureModeRanges);
}

void CAEAFE::SetMinEITwGainCapInMicroSec(const uint32_t* microseconds) {
  minEITwGainCapInMicroSec = *microseconds;
  InitExposureModeRanges(&exposureModeRanges);
}

void CAEAFE::SetMaxFrameRateGainLimit(const uint32_t* gain) {
  maxAGC = *gain;
  InitExposureModeRanges(&exposureModeRanges);
}

void CAEAFE::GetMaxFrameRateGainLimit(uint32_t* gain) const { *gain = maxAGC; }
void CAEAFE::GetAGC(uint32_t* gain) const { *gain = currentUpdate.analogGain; }
void CAEAFE::SetOutlierClipCount(const uint32_t* count) { outlierClipCnt = *count; }
void CAEAFE::GetOutlierClipCount(uint32_t* count) const { *count = outlierClipCnt; }

// An absolute bias becomes the held one and is applied as 256, unity. A relative one is measured
// against the held bias without replacing it, so relative calls do not accumulate: with 200 held,
// a bias of 300 gives 384 (1.5). The floor of one avoids a division by zero before any bias is
// held.
void CAEAFE::SetExposureBiasInternal(uint16_t bias, uint32_t value, bool relative) {
  exposureBias = bias;
  if (relative) {
    exposureBiasApplied = bias * 256u / std::max(heldExposureBias, 1u);
  } else {
    heldExposureBias = bias;
    exposureBiasApplied = 256;
  }
  exposureBiasValue = value;
  forceUpdate = 1;
}

// Unlike SetExposureBiasInternal, this also changes exposureBiasSetting, the value that
// GetExposureBias and the metadata report.
void CAEAFE::SetExposureBias(uint16_t bias, uint32_t value, bool relative) {
  SetExposureBiasInternal(bias, value, relative);
  exposureBiasSetting = bias;
}

void CAEAFE::GetExposureBias(uint16_t* bias) const {
  *bias = static_cast<uint16_t>(exposureBiasSetting);
}

void CAEAFE::SetMaxIntegrationTime(const uint32_t* microseconds) {
  maxIntegrationTimeUsec = *microseconds;
  // Converts to pixel clocks: 10000 microseconds at 48 MHz are 480000. The product is formed in 64
  // bits, since it would overflow 32.
  const uint64_t t = uint64_t{*microseconds} * pixelClock / 1'000'000;
  maxEITOfOneFrame = std::min(t, minExposure + uint64_t{virtFrmHeight} * virtFrmWidth);
  // The long limit scales the one-frame limit by the ratio of the two frame heights, but never
  // beyond the requested time. With t at 480000, a one-frame limit of 300000 and a ratio of 3, the
  // 900000 is cut to 480000.
  maxExposureLongFrame =
      std::min(t, DivideOrZero(maxEITOfOneFrame * maxVirtFrmHeight, uint64_t{virtFrmHeight}));
  // From now on Configure keeps these limits as upper bounds when the frame size changes.
  maxIntegrationTimeActive = 1;
  InitExposureModeRanges(&exposureModeRanges);
  forceUpdate = 1;
  sifrTurnoffDirty = sifrState != 0;
}

void CAEAFE::GetMaxIntegrationTime(uint32_t* microseconds) const {
  // Half a clock is added to round to the nearest microsecond. The answer comes from the limit in
  // force, so it can be shorter than the time that was requested.
  const uint64_t clock = pixelClock;
  *microseconds =
      static_cast<uint32_t>(DivideOrZero(maxExposureLongFrame * 1'000'000 + clock / 2, clock));
}

// Starts at unity gain, where the EIT equals the exposure in clocks; this is why one value fills
// both fields and frameStartEIT.
void CAEAFE::SetInitialEIT(uint32_t eit) {
  currentUpdate.exposure = eit;
  currentUpdate.analogGain = currentUpdate.digitalGain = 256;
  currentUpdate.vFrameSize = virtFrmHeight;
  frameStartEIT = currentUpdate.eit = eit;
}

void CAEAFE::SetTargetBrightness(uint32_t target) {
  inputTargetBrightness = savedTargetBrightness = target;
}
void CAEAFE::GetTargetBrightness(uint32_t* target) const { *target = inputTargetBrightness; }
void CAEAFE::SetOneFrameAEEnable(bool enable) { latencyCheckEnable = enable; }

// A clock of zero keeps the present one. The heights have to be chosen before Configure runs,
// because it derives the exposure limits from them.
void CAEAFE::SetVirtualFrameSize(uint32_t /*unused*/, uint32_t lines, uint32_t maxLines,
                                 uint32_t clock) {
  if (clock != 0) {
    pixelClock = clock;
    pixelClockMHz = clock / 1'000'000;
  }
  normalFrameHeight = lines;
  normalMaxFrameHeight = maxLines;
  // An index outside the current configurations falls back to the first.
  const sEITParams& config =
      sensorConfigs[currentSensorConfig < kAECurrentConfigs ? currentSensorConfig : 0];
  const bool splitCapable = config.splitPD != 0;
  // Both split heights are prepared even while the split is off, so they are ready when an update
  // turns it on. For example, 1000 lines of length 4000 become 800 lines of length 5000.
  if (splitCapable) {
    // The frame keeps its time: its lines scale inversely with the line length.
    splitPDFrameHeight = static_cast<uint32_t>(
        DivideOrZero(uint64_t{lines} * config.lineLength, uint64_t{config.splitPDLineLength}));
    splitPDMaxFrameHeight = static_cast<uint32_t>(
        DivideOrZero(uint64_t{maxLines} * config.lineLength, uint64_t{config.splitPDLineLength}));
  }
  // An update that was sent but is not yet reflected in the metadata decides whether the split
  // applies, because the coming frames will follow it. Once the counter has caught up, or without
  // metadata, currentUpdate decides.
  const bool inFlight = inFlightUpdateValid != 0 && metaData != nullptr &&
                        inFlightUpdateCounter > metaData->aeUpdateCounter;
  const EITUpdateParams& record = inFlight ? inFlightUpdate : currentUpdate;
  if (splitCapable && record.splitPD != 0) {
    virtFrmHeight = splitPDFrameHeight;
    maxVirtFrmHeight = splitPDMaxFrameHeight;
  } else {
    virtFrmHeight = lines;
    maxVirtFrmHeight = maxLines;
  }
  sifrTurnoffDirty = sifrState != 0;
  Configure();
}

// Derives the exposure limits and the flicker period from the frame size, so it has to run after
// the heights, width, minimum exposure or flicker frequency have changed.
void CAEAFE::Configure() {
  uint64_t a = minExposure + uint64_t{virtFrmHeight} * virtFrmWidth;
  uint64_t b = minExposure + uint64_t{maxVirtFrmHeight} * virtFrmWidth;
  // While a maximum integration time is active, the limits can only shrink here: an old limit of
  // 480000 stays when the new frame would allow 600000. SetMaxIntegrationTime computes them
  // afresh, and SetEITBoundaries ends the restriction.
  if (maxIntegrationTimeActive != 0) {
    a = std::min(maxEITOfOneFrame, a);
    b = std::min(maxExposureLongFrame, b);
  }
  maxEITOfOneFrame = a;
  maxExposureLongFrame = b;
  LogLowFlicker(flickerFreq);
  // Kept in 64 bits: a tiny frequency would wrap a 32-bit period.
  flickerPeriod = FlickerPeriodOf(flickerFreq);
  InitExposureModeRanges(&exposureModeRanges);
  maxFrameClocks = maxVirtFrmHeight * virtFrmWidth;
  forceUpdate = 1;
}

void CAEAFE::SetSensorBlanking(uint32_t blanking, uint32_t margin) {
  blankingLines = blanking;
  frameLineMargin = margin;
}
void CAEAFE::SetFixedSifrRDOffset(uint32_t lines) { sifrExtraLines = lines; }
// Stores both limits as given, with no clamping and no rebuilding of the ranges. It leaves
// gainCapDigitalPart alone, which GetGainCap still multiplies by.
void CAEAFE::SetAGCs(uint32_t maxAgc, uint32_t maxHighAgc) {
  maxAGC = maxAgc;
  maxHighAGC = maxHighAgc;
}
void CAEAFE::SetVirtualFrameOffsets(uint32_t /*first*/, uint32_t /*second*/) {}
void CAEAFE::SetMinimumEIT(uint32_t clocks) { minExposure = clocks; }

// Does not touch flickerPeriod, which Configure derives from the frequency stored here.
void CAEAFE::SetFlickerDetectionData(uint32_t frequency, uint32_t clock) {
  flickerFreq = frequency;
  pixelClock = clock;
  pixelClockMHz = clock / 1'000'000;
}

void CAEAFE::EVMinusMinMaxSet(uint16_t shortUsec, uint16_t longUsec) {
  evMinusShortUsec = shortUsec;
  evMinusLongUsec = longUsec;
}
void CAEAFE::EVMinusMinMaxGet(uint16_t* shortUsec, uint16_t* longUsec) const {
  *shortUsec = evMinusShortUsec;
  *longUsec = evMinusLongUsec;
}

// The parameters are copied, so the caller need not keep them. Clearing the flag lets the next
// Configure take its limits from the frame size alone.
bool CAEAFE::SetEITBoundaries(uint32_t configuration, const sEITParams* params) {
  if (configuration >= kAESensorConfigs || params == nullptr) {
    return false;
  }
  sensorConfigs[configuration] = *params;
  maxIntegrationTimeActive = 0;
  return true;
}

// The pointer leads into the engine's own table, so a later SetEITBoundaries for the same
// configuration changes what it shows. An index out of range gives null.
const sEITParams* CAEAFE::GetEITBoundaries(uint32_t configuration) const {
  return configuration < kAESensorConfigs ? &sensorConfigs[configuration] : nullptr;
}

void CAEAFE::ConfigureContextSwitch(eContextSwitchMode mode) {
  contextSwitchMode = mode;
  forceUpdate = 1;
}
void CAEAFE::SetContextSwitchTransitionPoint(uint32_t point) { contextSwitch.threshold = point; }
void CAEAFE::SetBinningGainLuxThreshold(uint32_t low, uint32_t high) {
  // The high threshold takes the upper 32 bits and the low one the lower 32. The cast has to come
  // before the shift, which would otherwise be done in 32 bits.
  binningGainLuxThreshold = uint64_t{high} << 32 | low;
}

void CAEAFE::SetPreFrame(uint32_t* /*frames*/) {
  vrm::CLogger::Print("%s: TO BE IMPLEMENTED!\n", "SetPreFrame");
}
void CAEAFE::GetPreFrame(uint32_t* /*frames*/) {
  vrm::CLogger::Print("%s: TO BE IMPLEMENTED!\n", "GetPreFrame");
}

void CAEAFE::GetControlParam(sAEControlParam* out) const {
  out->brightnessConvSpeed = brightnessConvSpeed;
  out->stableRangeGoOut = stableRangeGoOut;
  out->outlierClipCnt = outlierClipCnt;
  // This limit is given in milliseconds, not clocks: 480000 clocks at 48 MHz are reported as 10.
  out->maxEITOfOneFrame =
      static_cast<uint32_t>(DivideOrZero(maxEITOfOneFrame * 1000, uint64_t{pixelClock}));
  out->virtFrmWidth = virtFrmWidth;
  out->virtFrmHeight = virtFrmHeight;
  out->maxVirtFrmHeight = maxVirtFrmHeight;
  out->maxAGC = maxAGC;
  out->maxHighAGC = maxHighAGC;
  out->flickerFreq = flickerFreq;
  out->meteringMode = meteringMode;
  out->luxCalibration = luxCalibration;
  out->luxCalibrationShift = luxCalibrationShift;
}

void CAEAFE::GetStability(bool& stable, bool& over, bool& under) const {
  stable = isStable != 0;
  over = isOverTarget != 0;
  under = isUnderTarget != 0;
}

void CAEAFE::EnableTilesMatrixMetaData(uint32_t enable) { tileLumaExport = enable != 0; }

void CAEAFE::SetPseudoYWeight(uint16_t r, uint16_t g, uint16_t b) {
  lumaWeightR = r;
  lumaWeightG = g;
  lumaWeightB = b;
}

void CAEAFE::SetGainConvergenceNormalization(uint8_t enable) {
  gainConvNormalization = enable != 0;
}
void CAEAFE::GetGainConvergenceNormalization(uint8_t* enable) const {
  *enable = gainConvNormalization;
}

// The estimate can be seeded only while the first frame is pending; later calls are ignored, so
// they cannot overwrite a running estimate.
void CAEAFE::SetPreSceneBrightness(uint32_t brightness) {
  if (firstFrame != 0) {
    curSceneBrightnessEstimate = brightness;
  }
}

// Takes over the exposure described by a metadata record, which must not be null. The gains are
// multiplied into one product and split again by this sensor's own analogue maximum, so the parts
// may differ from the record's. A gain of zero is logged and then counts as 256.
void CAEAFE::SetCurrentEITUpdateParam(const sAEMetaData* meta) {
  const uint32_t g1 = meta->analogGain;
  const uint32_t g2 = meta->sensorDigitalGain;
  const uint32_t g3 = meta->ispGain;
  const uint32_t g4 = meta->extraGain;
  if (g1 == 0 || g2 == 0 || g3 == 0 || g4 == 0) {
    VRM_WARNING("%s: zero gain values in meta data (%d, %d, %d, %d)!", Name(), g1, g2, g3, g4);
  }
  // Each gain has 256 as unity and is raised to at least that. Every product but the last is
  // divided by 256, so m has 65536 as unity: gains of 512, 384, 256 and 256 give 768 * 256 =
  // 196608, which is 3.0.
  const uint64_t m = uint64_t{std::max(256u, g4)} *
                     ((uint64_t{std::max(256u, g2)} *
                       ((uint64_t{std::max(256u, g1)} * std::max(256u, g3)) / 256)) /
                      256);
  const uint64_t scale = meta->ratioB;
  EITUpdateParams& u = currentUpdate;
  u.exposure = meta->exposureClocks;
  // An exposure of 1000 with m at 196608 and a ratio of 256 gives 1000 * 768 / 256 = 3000.
  const auto eitOf = [&](uint64_t exposure) {
    return scale * ((exposure * (m / 256)) / 256) / 256;
  };
  u.eit = eitOf(u.exposure);
  SplitGain(m, sensorMaxAnalogGain, &u.analogGain, &u.extraGain);
  // An exposure of zero, or one whose EIT comes out below one clock, cannot be continued from.
  // Four lines' worth of clocks replace it, and the EIT is computed again to match.
  if (scale * u.exposure * (m / 256) / 256 < 256 || u.exposure == 0) {
    VRM_WARNING("%s: input meta is invalid! Exp (%d)", Name(), u.exposure);
    u.exposure = 4 * virtFrmWidth;
    u.eit = eitOf(u.exposure);
  }
  // Set after the replacement above, so that both EITs agree.
  frameStartEIT = u.eit;
  u.sifrSkip = meta->sifrActive;
  u.sifrLines = meta->sifrFrameBudget;
  u.sifrExposure = meta->sifrExposureClocks;
  u.sifrTurnOff = 0;
  // The gains are rewritten only when this exposure is active; otherwise the former ones remain.
  if (u.sifrSkip != 0) {
    const uint32_t s1 = meta->sifrAnalogGain;
    const uint32_t s2 = meta->sifrDigitalGain;
    const uint32_t s3 = meta->sifrIspGain;
    if (s1 == 0 || s2 == 0 || s3 == 0) {
      VRM_WARNING("%s: zero sifr gain values in meta data (%d, %d, %d)!", Name(), s1, s2, s3);
    }
    const uint64_t sm =
        uint64_t{std::max(256u, s2)} * ((uint64_t{std::max(256u, s1)} * std::max(256u, s3)) / 256);
    uint32_t sifrExtra = 256;
    uint16_t sifrAnalog = 0;
    SplitGain(sm, sensorMaxAnalogGain, &sifrAnalog, &sifrExtra);
    u.sifrAnalogGain = sifrAnalog;
    // The part beyond the analogue maximum goes into the digital gain, pinned to 16 bits so that a
    // large value does not wrap to a small one.
    u.sifrDigitalGain = static_cast<uint16_t>(std::min<uint32_t>(sifrExtra, 0xFFFF));
  }
}

void CAEAFE::SetPreviousEITUpdate(int32_t skip) { masterSifrSkip = skip; }

void CAEAFE::SetIntegrationTime(uint32_t microseconds, bool update) {
  const uint64_t ticks = uint64_t{microseconds} * pixelClock / 1'000'000;
  manualIntegrationTime = static_cast<uint32_t>(ticks);
  // Without the update flag only the manual time changes and the current EIT stays. Otherwise two
  // factors with 256 as unity remain, which the division by 65536 removes: 480000 ticks at an
  // analogue gain of 512, with the others at 256, give 960000.
  if (update) {
    currentUpdate.eit =
        ticks * evMinusFactor * (uint64_t{lastAnalogGain} * lastDigitalGain / 256) / 65536;
  }
  forceUpdate = 1;
}

// The gain itself is not stored; it only enters the EIT, together with the last exposure and
// digital gain. It is first capped at maxHighAGC, so a larger request gives the EIT of the cap.
void CAEAFE::SetGain(uint16_t gain) {
  const uint64_t capped = std::min<uint32_t>(gain, maxHighAGC);
  currentUpdate.eit =
      uint64_t{evMinusFactor} * lastExposure * (capped * lastDigitalGain / 256) / 65536;
}

// A mode other than 0 or 1 leaves exposureMode as it is but still forces an update.
void CAEAFE::SetManualMode(eAEManualMode mode) {
  if (mode == 0) {
    exposureMode = kAEExposureFlicker;
  } else if (mode == 1) {
    exposureMode = kAEExposureManual;
  }
  forceUpdate = 1;
}

void CAEAFE::SetLuxCalcParams(const sLuxCalcParams* params) {
  luxCalibration = params->calibration;
  luxCalibrationShift = params->calibrationShift;
}

void CAEAFE::SetMeteringMode(MeteringMode mode) {
  meteringMode = mode;
  // These measures were taken under the former mode, and GetHostMetaData would go on reporting
  // them if they were not cleared.
  sceneCenterBrightness = sceneBrightness = sceneMeanBrightness = sceneBrightWeight = 0;
  sceneBrightRegionMask = 0;
}

void CAEAFE::SetSlowSyncFlash(bool enable) { slowSyncFlashEnable = enable; }
bool CAEAFE::GetSlowSyncFlash() const { return slowSyncFlashEnable != 0; }
void CAEAFE::StageDetectEnableSet(bool enable) { stageDetectEnable = enable; }
bool CAEAFE::StageDetectEnableGet() const { return stageDetectEnable != 0; }

}  // namespace irisk
