// The generation-52 driver's life and its frame: the engine's input from the statistics and the
// metadata, the choice between live, filtered and held results, and the output buffer.
#include "irisk/tone/CLTMDrvLTM52.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/records/clr_hith_stats.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/ltm_metadata.h"
#include "irisk/services/CMotionService.h"
#include "irisk/services/COverlayService.h"
#include "irisk/services/overlay_records.h"
#include "irisk/tone/CLTMComputeLTM52.h"

namespace irisk {

namespace {

constexpr uint32_t kExposureModeFixed = 6;  // the mode gain applies and the input is frozen
constexpr uint32_t kLtmModeHdr = 1;
constexpr uint32_t kLtmModeUniform = 2;
// The ratio is in 1/4096, so 8192 means 2.0. The limit sits just below 16, and the lower bound of
// 1 is applied where the limit is used.
constexpr double kHdrRatioLimit = 15.99899959564209;

// A ratio or level that the engine divides by: 1 when the frame gives none that is usable.
float UsableDivisor(float v) { return std::isfinite(v) && v > 0.0f ? v : 1.0f; }

// Used by `computeExposureRatio` only. A type that is not listed leaves the still gain out of the
// ratio.
bool StillGainApplies(uint8_t stillCaptureType) {
  switch (stillCaptureType) {
    case 1:
    case 6:
    case 15:
    case 16:
    case 17:
      return true;
    default:
      return false;
  }
}

}  // namespace

// `Reset` is virtual, but called from here it runs this class's version even when a further class
// derives from it. It replaces the base's initial strength of 192 with 128.
CLTMDrvLTM52::CLTMDrvLTM52(const char* name, vrm::CObject* parent) : CLTMDrv(name, parent) {
  char engineName[kNameSize];
  compute = new CLTMComputeLTM52(NameAppend(engineName, "LTM52Compute"));
  Reset();
}

// The header only forward-declares the engine, so the destructor must stay here, where the type is
// complete.
CLTMDrvLTM52::~CLTMDrvLTM52() { delete compute; }

// Clears the history but leaves `blockGrid`, so the image size given by `ResetParams` outlasts a
// reset. The gains start at 1 rather than 0 because they are factors: a zero `residualGain` would
// wipe the previous global curve when the filter rescales it. Strength 128 gives old and new
// results half the weight each.
void CLTMDrvLTM52::ResetLtm52() {
  faceData = {};
  filteredInput = {};
  filteredOutput = {};
  filteredInput.gainB = 1.0f;
  filteredInput.gainC = 1.0f;
  filteredOutput.residualGain = 1.0f;
  gridWarpEnable = false;
  warpAllowed = false;
  iirStrength = kStrengthReset;
  savedIirStrength = kStrengthReset;
  firstFrame = true;
  motionMapValid = false;
  frameIirBank = nullptr;
}

// The base goes first, so that for the fields both of them set, such as the strength, the values
// of `ResetLtm52` win.
int CLTMDrvLTM52::Reset() {
  const int result = CLTMDrv::Reset();
  ResetLtm52();
  return result;
}

// The size and mode are ignored and the base is not called, so the update, suspend and HLG
// settings stay as they were. The block grid still needs `ResetParams`.
int CLTMDrvLTM52::InitParamsSet(uint16_t, uint16_t, eLTMMode) {
  ResetLtm52();
  compute->Reset();
  return 0;
}

int CLTMDrvLTM52::ResetParams(uint16_t width, uint16_t height) {
  const int result = CLTMDrv::ResetParams(width, height);
  blockGrid = CLTMComputeLTM52::GetLTMBlockSize(width, height, 0, 0);
  return result;
}

int CLTMDrvLTM52::DeInit() { return 0; }

// The gains are in 1/256, so 256 is 1.0. With gains of 512, 256 and 256 and a digital gain of 256
// the ratio starts at 2.0, and the optional factors below multiply it.
float CLTMDrvLTM52::computeExposureRatio(const sMetaData* md) {
  const sMetaToneInputs& t = md->tone;
  float r = (static_cast<float>(t.exposureGain[4]) / 256.0f) *
            (static_cast<float>(t.exposureGain[2]) / 256.0f) *
            (static_cast<float>(t.exposureGain[3]) / 256.0f) *
            (static_cast<float>(t.digitalGain) / 256.0f);
  // Zero means that there is no such gain; multiplying by it would turn the whole ratio into 0.
  if (t.extraGain != 0) {
    r = r * static_cast<float>(t.extraGain) / 256.0f;
  }
  if (t.referenceExposureValid != 0) {
    // A reference without exposure cannot scale the frame.
    const float reference =
        static_cast<float>(t.referenceIntegrationTime) * static_cast<float>(t.referenceGain);
    if (reference != 0.0f) {
      r = r * (static_cast<float>(md->ae.exposureTimeUs) * static_cast<float>(t.exposureGain[0])) /
          reference;
    }
  }
  if (t.singleFrame != 0 && t.ltmProcessingMode != kLtmModeHdr &&
      StillGainApplies(t.stillCaptureType)) {
    r = r * static_cast<float>(t.stillGain) / 256.0f;
  }
  if (t.exposureMode == kExposureModeFixed) {
    r = static_cast<float>(static_cast<double>(r) *
                           static_cast<double>(std::max(t.modeGain, 1.0f)));
  }
  // The factor is kept from 1 to just under 16: a field of 8192 doubles the ratio, while 2048
  // would be 0.5 and counts as 1.
  if (t.hdrRatioValid != 0) {
    const double ratio = static_cast<double>(t.hdrExposureRatio) / 4096.0;
    r = static_cast<float>(static_cast<double>(r) * std::max(1.0, std::min(ratio, kHdrRatioLimit)));
  }
  return r;
}

// Example: 10000 us with both gains at 256, a statistics gain of 1 and an HDR ratio of 2 gives
// 10000 x 256 x 256 / 2 = 327680000. The product is formed in float, so large values are
// approximate.
uint64_t CLTMDrvLTM52::computeExposureIndex(const sMetaData* md) {
  const sMetaToneInputs& t = md->tone;
  const float T = static_cast<float>(md->ae.exposureTimeUs);
  const float G1 = t.exposureGain[0];
  const float G2 = t.exposureGain[1];
  const float s = t.statsGain;
  const float H = t.hdrRatioValid != 0 ? static_cast<float>(t.hdrExposureRatio) / 4096.0f : 1.0f;
  return base::ClampedCast<uint64_t>(T * G2 * G1 * s / H, 0, UINT64_MAX, 0);
}

void CLTMDrvLTM52::updateLocalMetaData(sLtmDriverMetaData* dm, const sMetaData* md) const {
  const sMetaToneInputs& t = md->tone;
  // Bit 7 is carried over from the previous frame; the other bits are rebuilt from this frame's
  // metadata.
  uint8_t flags = dm->flags & 0x80;
  if (t.hdrRatioValid != 0) {
    flags |= kLtmFlagHdrRatioValid;
  }
  if (md->toneColour.spatialCcmEnable != 0) {
    flags |= kLtmFlagSpatialCcm;
  }
  // The channel has three bits here, so channel 9 would be stored as 1.
  flags |= static_cast<uint8_t>((md->channel & 7) << kLtmFlagCameraShift);
  if (t.ltmProcessingMode == kLtmModeHdr && t.singleFrame == 0) {
    flags |= kLtmFlagReferenceLevel;
  }
  if (t.ltmProcessingMode == kLtmModeUniform) {
    flags |= kLtmFlagUniformCurves;
  }
  dm->frameNumber = md->frameCount;
  dm->flags = flags;
  dm->hdrRatio = t.hdrRatioValid != 0 ? static_cast<float>(t.hdrExposureRatio) / 4096.0f : 1.0f;
  dm->exposureGain = static_cast<float>(t.exposureGain[3]) / 256.0f;
  dm->brightnessValue = t.brightnessValue;
  // Packs bit 0 from A, bits 1 to 3 from B, bit 4 from C and bits 5 to 7 from D. A = 1, B = 5, C =
  // 1, D = 2 gives 1 + 10 + 16 + 64 = 91.
  dm->flags2 =
      static_cast<uint8_t>((t.passThroughBitA & 1) | ((t.passThroughFieldB & 7) << 1) |
                           ((t.passThroughBitC & 1) << 4) | ((t.passThroughFieldD & 7) << 5));
}

void CLTMDrvLTM52::PrepareEngineInput(const sCLRProcHITHStat* stats, const sMetaData* md) {
  const sMetaToneInputs& t = md->tone;
  sLtmComputeInput& in = currentInput;
  const float s = t.statsGain;
  in.exposureIndex = computeExposureIndex(md);
  // Seconds of exposure times the linear gain, from an exact 64-bit product.
  const uint64_t exposure =
      uint64_t{t.exposureGain[2]} * md->ae.exposureTimeUs * t.exposureGain[0] * t.exposureGain[3];
  // The divisor is 10^6 x 256^3: microseconds to seconds, and three gains in 1/256. 10000 us with
  // the gains at 256 gives 0.01; a zero exposure becomes 1.
  in.exposureLevel = UsableDivisor(static_cast<float>(exposure) / 1.6777216e13f);
  in.sceneLevel = std::max<float>(md->ae.luxLevel, 1.0f);
  // The weight is 1 up to a brightness of 12 and falls linearly to 0 at 32; at 22 it is 0.5.
  in.flareWeight = 1.0f - std::min(1.0f, std::max(0.0f, t.brightnessValue - 12.0f) / 20.0f);
  in.exposureRatio = UsableDivisor(computeExposureRatio(md) / s);
  in.gainB = static_cast<float>(t.toneGain) / 256.0f;
  in.halfExposureLevel = std::max(1.0f, 0.5f * in.exposureLevel);
  in.gainC =
      gridWarpEnable || t.exposureMode == kExposureModeFixed ? 1.0f : std::max(t.modeGain, 1.0f);
  const uint32_t ramp = t.digitalGain * uint32_t{t.exposureGain[2]};
  // The ramp is 0 up to a combined gain of 16 and reaches 1 at 96; a gain of 56 gives about 0.5.
  // It has no upper limit.
  in.gainRamp = std::max(0.0f, static_cast<float>(ramp) / 65535.0f - 16.0f) / 80.0f;

  computeLumaFromThumbnail(stats, t.statsHalfRange != 0, t.statsGain, t.statsLumaGain, &in);
  // Reads `exposureRatio`, so it must come after that field is set above.
  computeThumbnailHistogram(stats, false, t.statsLumaGain, in.exposureRatio, &in);
}

// The map counts as valid only if this frame's attitude was found, the homography could be
// computed, the latch is set and the grid mapped. Otherwise `UpdateFilteredOutput` falls back to
// the plain temporal filter.
void CLTMDrvLTM52::UpdateMotion(const sMetaData* md, bool quaternionFound) {
  deltaQuaternion = GVSMultiplyByInverseOfQuaternion(previousQuaternion, currentQuaternion);
  motionMapValid = quaternionFound;
  if (computeHomography(&deltaQuaternion, md, homography) != 0 || !warpAllowed) {
    motionMapValid = false;
  } else if (motionMapValid &&
             mapCurrentLTMGridToPreviousLTMGrid(homography, md, gridPoints, currentWeights) != 0) {
    // A grid that does not map this time is filtered in place.
    motionMapValid = false;
  }
}

void CLTMDrvLTM52::UpdateFilteredOutput() {
  if (motionMapValid) {
    applySpatialFilter(&filteredOutput, &currentOutput, gridPoints, currentWeights);
  } else {
    if (nShotCount != 0) {
      // During an N-shot update the held tables are filtered alongside the live ones. This must
      // precede `ApplySuspension`, which counts the shot off.
      applyIIRFilter(&heldOutput, &currentOutput, frameIirBank);
    }
    applyIIRFilter(&filteredOutput, &currentOutput, frameIirBank);
  }
  // Saved with the warp off too, so the next rotation is measured from the last frame that entered
  // the history.
  previousQuaternion = currentQuaternion;
  usedOutput = &filteredOutput;
  usedDriverMeta = &driverMeta;
}

void CLTMDrvLTM52::ApplySuspension() {
  // The snapshot is a copy, since the filtered state goes on changing while the held one is sent
  // out. It is taken once per request.
  if (captureOnSuspend) {
    heldOutput = filteredOutput;
    heldInput = *usedInput;
    heldDriverMeta = driverMeta;
    captureOnSuspend = false;
  }
  if (!ltmUpdateSuspended) {
    nShotCount = 0;
    return;
  }
  // While suspended the held tables go out, new only for the frames of an N-shot update.
  if (nShotCount != 0) {
    // With a count of 2, two suspended frames send their tables as new. From the third on, the
    // table-valid bits of the held output are cleared.
    --nShotCount;
  } else {
    heldOutput.validFlags &= static_cast<uint8_t>(~kLtmValidAll);
  }
  usedOutput = &heldOutput;
  usedInput = &heldInput;
  usedDriverMeta = &heldDriverMeta;
}

int CLTMDrvLTM52::Process(const sCLRProcHITHStat* stats, const sMetaData* md,
                          sLTMMetaDataBuffer* out) {
  if (md == nullptr || out == nullptr) {
    return 0;
  }
  // A frame without statistics keeps the filtered ones of the frames before it.
  static const sCLRProcHITHStat kNoStatistics = {};
  if (stats == nullptr) {
    stats = &kNoStatistics;
  }
  const sMetaToneInputs& t = md->tone;
  // Starting from zero keeps a field that no step fills in from carrying over the last frame's
  // value.
  currentInput = {};
  currentOutput = {};
  computeMeta = {};
  std::fill(std::begin(homography), std::end(homography), 0.0f);
  // A latch: one frame that allows the warp allows it until the next reset.
  warpAllowed = warpAllowed || t.warpAllowFlag != 0;
  motionMapValid = false;
  const bool quaternionFound =
      CMotionService::instance != nullptr &&
      CMotionService::instance->GetQuaternionByTs(md->timestamp, &currentQuaternion, false) == 0;
  iirBank.strength = iirStrength;
  // Must run before the engine's options are set below, as two of them are read from the flags
  // that it builds.
  updateLocalMetaData(&driverMeta, md);

  computeLocalHistograms(stats, &currentInput);
  computeGlobalHistogram(stats, &currentInput);
  updateColorInformation(&currentInput, stats, md);

  computeMeta.levelSmoothPasses = 1;
  computeMeta.levelSmoothWeight = 2.0f;
  computeMeta.hlgEncoding = hlgGammaEnable ? 1 : 0;
  computeMeta.hdrMode = t.ltmProcessingMode == kLtmModeHdr ? 1 : 0;
  computeMeta.spatialCcmEnable = (driverMeta.flags & kLtmFlagSpatialCcm) != 0 ? 1 : 0;
  computeMeta.referenceLevelEnable = (driverMeta.flags & kLtmFlagReferenceLevel) != 0 ? 1 : 0;

  PrepareEngineInput(stats, md);
  // Runs before the first-frame check, which can still withdraw the motion map.
  if (gridWarpEnable) {
    UpdateMotion(md, quaternionFound);
  }
  frameIirBank = &iirBank;
  if (firstFrame) {
    // The first frame is its own history.
    filteredInput.exposureIndex = currentInput.exposureIndex;
    filteredOutput.exposureIndex = currentInput.exposureIndex;
    motionMapValid = false;
    firstFrame = false;
    frameIirBank = nullptr;
  }
  if (t.temporalFilterFlag == 0 && t.singleFrame == 0) {
    frameIirBank = nullptr;
  }
  // The engine still runs, in bypass, and the driver metadata is set to neutral values.
  // `updateLocalMetaData` builds them anew on the next frame, so nothing has to be restored when
  // updates start again.
  if (!ltmUpdateStarted) {
    computeMeta.bypass = 1;
    computeMeta.spatialCcmEnable = 0;
    driverMeta.flags &= static_cast<uint8_t>(~(kLtmFlagHdrRatioValid | kLtmFlagSpatialCcm));
    driverMeta.hdrRatio = 1.0f;
    driverMeta.exposureGain = 1.0f;
    driverMeta.brightnessValue = 1.0f;
  }

  // A single frame must not depend on earlier ones, and a warped frame gets its smoothing from the
  // carried curves. In both cases `filteredInput` is left untouched.
  if (t.singleFrame != 0 || motionMapValid) {
    usedInput = &currentInput;
  } else {
    // In this mode `filteredInput` is not updated, so the engine keeps working on the input from
    // before.
    if (t.exposureMode != kExposureModeFixed) {
      applyIIRFilter(&filteredInput, &currentInput, frameIirBank);
    }
    usedInput = &filteredInput;
  }
  compute->Process(usedInput, &computeMeta, &currentOutput);

  // A single frame takes the engine's result directly. It neither enters the filtered output nor
  // moves the saved attitude, and suspension does not apply to it.
  if (t.singleFrame != 0) {
    usedOutput = &currentOutput;
    usedDriverMeta = &driverMeta;
  } else {
    UpdateFilteredOutput();
    ApplySuspension();
  }
  assembleOutputBuffer(usedOutput, usedInput, usedDriverMeta, out);
  ShowOverlay(md, out);
  return 0;
}

// Called after the buffer is packed, so the overlay shows what is sent, including held tables.
void CLTMDrvLTM52::ShowOverlay(const sMetaData* md, const sLTMMetaDataBuffer* out) const {
  COverlayService* overlay = COverlayService::GetOrCreate();
  if (overlay != nullptr && (overlay->overlayFlags & OVERLAY_FLAG_TONE_CURVES) != 0) {
    const uint32_t camera = md->channel;
    overlay->setLTMData(camera, out);
  }
}

}  // namespace irisk
