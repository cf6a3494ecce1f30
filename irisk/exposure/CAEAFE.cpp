// The exposure engine's life: construction, defaults, reset, the frame's statistics, properties.

#include "irisk/exposure/CAEAFE.h"

#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/fe_stats_view.h"
#include "irisk/exposure/ae_weight_tables.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CROIService.h"
#include "vrm/bsp/heap.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

/// The board on which the second built-in tables of types 2 and 3 are not used.
constexpr uint32_t kBoardWithOwnTables = 161;

constexpr uint32_t kSixtyHertz = 60u << 16;

}  // namespace

// Sets what Initialize does not: the tile grid, the lux calibration, the brightness levels, the
// board and the face block. The grid has to be set before Initialize runs, because numTilesX and
// numTilesY bound its copy of the weight tables.
CAEAFE::CAEAFE(const char* name, vrm::CObject* parent) : vrm::CObject(name, parent) {
  numTilesX = numTilesY = numTiles = 16;
  luxCalibration = 472;
  luxCalibrationShift = 5;
  const uint16_t levels[6] = {15, 30, 60, 92, 140, 184};
  std::memcpy(brightnessLevels, levels, sizeof levels);
  latencyCheckEnable = 1;
  debugFlags = 1;
  fdaeWeightMultiplier = activeFdaeWeightMultiplier = 1.0f;
  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  boardId = environment != nullptr ? environment->PlatformId() : 0;
  boardNot161 = boardId != kBoardWithOwnTables;
  fdAEState = static_cast<sCAEFDBlock*>(vrm::vrmCalloc(1, kAEFdStateBytes));
  // Without the block the engine still gets built. SetFDMeteringParams and GetFDMeteringParams
  // then return false, so code that uses fdAEState must test it for null.
  if (fdAEState != nullptr) {
    fdAEState->params = kFdParameterDefaults;
  } else {
    VRM_ERROR("%s: no memory for the face exposure state\n", Name());
  }
  BuildFlashFalloffTables();
  // A virtual call from a constructor cannot reach a derived class, so an override of Initialize
  // does not run here; a subclass must apply its own defaults in its own constructor.
  CAEAFE::Initialize();
}

CAEAFE::~CAEAFE() { vrm::vrmFree(fdAEState); }

// The order matters: the flicker period needs pixelClock, aeModeReferenceEIT copies
// currentUpdate.eit, and the exposure ranges are built once the limits are in place. sensorConfigs
// and the exposure-gain tables are left as they are.
void CAEAFE::Initialize() {
  virtFrmWidth = 2348;
  virtFrmHeight = maxVirtFrmHeight = 1632;
  pixelClock = 46'700'000;
  pixelClockMHz = 47;
  // One full frame in pixel clocks: 2348 clocks a line x 1632 lines = 3,831,936. Adding
  // minExposure (157) gives the 3,832,093 used below, so these values must change together.
  maxFrameClocks = 3'831'936;
  minExposure = 157;
  maxEITOfOneFrame = maxExposureLongFrame = 3'832'093;
  blankingLines = frameLineMargin = sifrExtraLines = 0;
  maxAGC = 1920;
  maxHighAGC = 4096;
  minAG = 256;
  analogGainCap = 0;
  sensorMaxAnalogGain = 61'440;
  gainCapDigitalPart = digitalGainAllowance = maxDigitalGain = 256;
  maxGainCapInIntegration = minEITwGainCapInMicroSec = 0;
  preferredMaxExposureGain = 256;
  preferredMaxExposureUsec = 0;
  preferredMaxExposureClocks = 0;
  flickerFreq = kSixtyHertz;
  flickerFreqOverride = 0;
  // With 60 Hz in 16.16 (3,932,160) and a 46.7 MHz clock this is 46,700,000 / 120, rounded to
  // 389,167 clocks. The shift below then makes manualIntegrationTime 1520.
  flickerPeriod = FlickerPeriodOf(flickerFreq);
  manualIntegrationTime = static_cast<uint32_t>(flickerPeriod >> 8);
  photometerStatus = 4;
  photometerEntryCount = 1;
  photometerValue[0] = flickerFreq;
  inputTargetBrightness = savedTargetBrightness = 200;
  luxTargetEnable = 0;
  luxTargetNodeCount = 8;
  const uint16_t nodes[8] = {20, 80, 160, 320, 2600, 2600, 2600, 2600};
  const uint16_t scales[8] = {161, 222, 256, 296, 442, 442, 442, 442};
  std::memcpy(luxTargetNodes, nodes, sizeof nodes);
  std::memcpy(luxTargetScales, scales, sizeof scales);
  exposureBias = exposureBiasApplied = heldExposureBias = exposureBiasSetting = 256;
  stableRangeGoIn = stableRangeGoOut = 8;
  brightnessConvSpeed = gainConvSpeedL2S = gainConvSpeedS2L = 255;
  savedGainConvSpeeds = static_cast<uint16_t>(gainConvSpeedS2L << 8 | gainConvSpeedL2S);
  gainConvNormalization = fastConvergence = 0;
  outlierClipCnt = 0;
  // The three weights add up to 4096, so red, green and blue count 1/4, 5/8 and 1/8.
  lumaWeightR = 1024;
  lumaWeightG = 2560;
  lumaWeightB = 512;
  minTileLuma = 0;
  maxTileLuma = 1023;
  luxEstimate = 1000.0f;
  luxLevel = luxLevelP25 = luxLevelP75 = flashLuxLevel = 1000;
  luxOverride = 0;
  binningFactor = configBinningFactor = 256;
  meteringMode = kAEMeteringTiles;
  aeMode = 0;
  exposureMode = kAEExposureFlicker;
  sceneMeteringParams = {.centreWeight = 96,
                         .brightWeight = 48,
                         .normalWeight = 64,
                         .darkWeightBase = 96,
                         .darkDecrement = 12,
                         .innerRingOffset = 8,
                         .brightDivisor = 2,
                         .darkDivisor = 2,
                         .reserved = {0, 0}};

  // Clearing the whole record first also drops any pending mask. The fields set afterwards must
  // agree with each other: an exposure of 300,000 clocks at 1x analogue and 1x digital gain (256
  // each) is an EIT of 300,000.
  currentUpdate = {};
  currentUpdate.vFrameSize = 1632;
  currentUpdate.exposure = 300'000;
  currentUpdate.analogGain = currentUpdate.digitalGain = 256;
  currentUpdate.eit = 300'000;
  currentUpdate.sifrExposure = 300'000;
  currentUpdate.sifrBlend = 1.0f;
  currentUpdate.sifrLines = 816;
  currentUpdate.sifrAnalogGain = currentUpdate.sifrDigitalGain = 256;
  currentUpdate.extraGain = 256;
  aeModeEVHigh = 256;
  aeModeEVLow = -256;
  aeModeReferenceEIT = currentUpdate.eit;
  lastExposure = 300'000;
  lastAnalogGain = lastDigitalGain = 256;

  evMinusEnable = evMinusConverging = 0;
  evMinusFactor = 256;
  evMinusShortUsec = 2083;
  evMinusLongUsec = 7692;
  hdrExposureRatio = 362;
  sifrExposureRatio = 256;
  exposureLatency = 3;
  gainLatency = 2;
  sifrState = sifrMode = 0;
  sifrTurnoffEIT = 0;
  sifrTurnoffDirty = 0;
  contextSwitchMode = 0;
  currentSensorConfig = 0;
  // No switch is decided yet. Because the threshold is not 0xFFFFFFFF, the decision does not go by
  // EIT.
  contextSwitch = {.decision = -1, .threshold = 50, .state = 0, .settleCount = 0, .settleFlag = 0};
  const uint32_t fullCrop[4] = {0, 0, 1000, 1000};
  std::memcpy(cropKey, fullCrop, sizeof fullCrop);
  property103Value = 0xFFFFFFFF;
  preflashSaturationLimit = 0xFFFFFFFF;
  property10BValue = 0;
  property10FFactor = 1.0f;
  binningGainLuxThreshold = 0xFFFFFFFF;
  isStable = isOverTarget = isUnderTarget = 0;
  forceUpdate = atMaxFrameLength = atMaxGain = exposureAtFrameLimit = 0;
  inFlightUpdateValid = switchedToMaster = 0;
  noUpdateCount = 0;
  firstFrame = 1;
  fdAERestart = 1;
  masterSifrSkip = -1;
  exposureBiasValue = 0xDEADBEEF;
  // A configuration's timing is needed by the gain damping's frame-length normalisation.
  linesPerThirtieth = base::DivideOrZero(pixelClock, virtFrmWidth * 30) + 1;

  InitExposureModeRanges(&exposureModeRanges);

  // The weight tables are 16 x 16 while the engine's grid may be 32 columns wide, so the copy
  // stops at the smaller size. Weights outside that area keep their earlier values.
  const unsigned rows = numTilesY < kAECentreTiles ? numTilesY : kAECentreTiles;
  const unsigned columns = numTilesX < kAECentreTiles ? numTilesX : kAECentreTiles;
  for (unsigned r = 0; r < rows; ++r) {
    for (unsigned c = 0; c < columns; ++c) {
      // centerWeightFDAE and spatialFDAEWeights are not members of this class, so the write to the
      // first is not confined to this engine; tileWeights is the engine's own copy.
      centerWeightFDAE[r][c] = kAECentreWeights[r][c];
      tileWeights[r][c] = spatialFDAEWeights[r][c];
    }
  }
}

// Much narrower than Initialize: it forgets the update in flight and restarts the frame and face
// logic, but keeps the current exposure, the limits, the targets and the weights.
// maxIntegrationTimeUsec also keeps its value; only its active flag is cleared.
void CAEAFE::Reset() {
  inFlightUpdateValid = 0;
  switchedToMaster = 0;
  firstFrame = 1;
  fdAERestart = 1;
  masterSifrSkip = -1;
  property103Value = 0xFFFFFFFF;
  noUpdateCount = 0;
  maxIntegrationTimeActive = 0;
  aeMode = 0;
}

void CAEAFE::SetStats(const sMetaData* meta, const _FE_3A_Stats_Wexa* statistics, size_t length,
                      const void* /*aeawbElements*/, const uint16_t* motion,
                      uint32_t motionElements) {
  // Only the pointers are kept, so the caller's buffers must outlive the frame's processing. They
  // are replaced before the checks below, so after a rejected frame they already refer to the new
  // buffers while the grid still describes an earlier one.
  metaData = meta;
  stats = statistics;
  statsLength = length;
  motionData = motion;
  motionCount = motionElements;
  const CFEStatsReader reader(statistics, length);
  if (!reader.Valid()) {
    return;
  }
  const _FE_3A_Stats_Wexa& h = reader.Header();
  // A grid beyond the engine's arrays keeps the last good one; metering then skips the frame.
  const uint32_t across = h.tileColumns;
  const uint32_t down = h.tileRows;
  // The test for zero also protects the division by numTiles below.
  if (across == 0 || down == 0 || across > kAETileColumns || down > kAETileRows) {
    return;
  }
  numTilesX = across;
  numTilesY = down;
  numTiles = across * down;
  // Pixels per tile, divided by 16 and truncated. A 1920 x 1080 region on a 16 x 16 grid gives
  // 2,073,600 / 256 = 8100, then 506.
  numTilePixels = uint32_t{h.tileRegionWidth} * h.tileRegionHeight / numTiles / 16;
  if (meteringMode == kAEMeteringWindow) {
    floatingWindowEnabled = h.aeStatsValid;
  }
}

void CAEAFE::StoreFlickerMetaData(uint32_t status, uint16_t count, const uint32_t* values,
                                  const uint16_t* valuesB, const uint16_t* valuesC) {
  photometerStatus = status;
  // Two entries are all that the record holds.
  photometerEntryCount = count < kAEPhotometerEntries ? count : kAEPhotometerEntries;
  // A missing array is stored as zeros. Entries at or above the count are not cleared: a count of
  // 1 leaves the second entry from an earlier call, so readers must go by photometerEntryCount.
  for (unsigned i = 0; i < photometerEntryCount; ++i) {
    photometerValue[i] = values != nullptr ? values[i] : 0;
    photometerValueB[i] = valuesB != nullptr ? valuesB[i] : 0;
    photometerValueC[i] = valuesC != nullptr ? valuesC[i] : 0;
  }
}

// The HDR ratio is stored as given and without forcing an update, whereas property 0x105 raises it
// to at least 256 and forces one. Other modes change nothing.
void CAEAFE::SetExposureRatio(HDRexposureAdjustmentMode mode, uint32_t ratio) {
  if (mode == kHDRAdjustExposureRatio) {
    hdrExposureRatio = ratio;
  } else if (mode == kHDRAdjustSifrRatio) {
    sifrExposureRatio = static_cast<uint16_t>(ratio);
    forceUpdate = 1;
  }
}

// Settings that must show in the next exposure even when the scene is stable set forceUpdate; the
// others are only stored for later use.
void CAEAFE::PropertyWrite(uint32_t code, uint32_t value) {
  switch (code) {
    case 0x100:
      preferredMaxExposureGain = value;
      InitExposureModeRanges(&exposureModeRanges);
      forceUpdate = 1;
      break;
    case 0x101: {
      preferredMaxExposureUsec = value;
      // The product needs 64 bits: at 46.7 MHz it passes 32 bits from 92 microseconds on. The
      // result uses the clock in force now, so it does not follow a later change of pixelClock by
      // itself.
      preferredMaxExposureClocks = uint64_t{pixelClock} * value / 1'000'000;
      // Whole flicker periods, rounded down with a 2 % allowance so that a request just short of a
      // multiple still counts. With a period of 389,167, a request of 16,600 us is 775,220 clocks;
      // adding 7,783 gives two periods, 778,334 clocks.
      const uint64_t n =
          base::DivideOrZero(preferredMaxExposureClocks + flickerPeriod / 50, flickerPeriod);
      preferredMaxExposureFlickerClocks = n * flickerPeriod;
      // A request of zero, or one too short for a single period, would come out as 0; it is stored
      // as 1 so that the limit is never zero.
      if (preferredMaxExposureFlickerClocks == 0) {
        preferredMaxExposureFlickerClocks = 1;
      }
      InitExposureModeRanges(&exposureModeRanges);
      forceUpdate = 1;
      break;
    }
    case 0x102:
      aeMode = value;
      forceUpdate = 1;
      // The held range is centred on the exposure at the moment of the write, so writing the same
      // mode again moves the reference.
      aeModeReferenceEIT = currentUpdate.eit;
      break;
    case 0x103:
      property103Value = value;
      break;
    case 0x104: {
      const uint8_t enable = value != 0;
      // Repeating the current setting does not force an update.
      if (enable != evMinusEnable) {
        forceUpdate = 1;
      }
      evMinusEnable = enable;
      break;
    }
    case 0x105:
      hdrExposureRatio = value <= 256 ? 256 : value;
      forceUpdate = 1;
      break;
    case 0x106:
      preflashSaturationLimit = value;
      break;
    case 0x10B:
      property10BValue = value;
      break;
    case 0x10C:
      slowSyncFlashEnable = value != 0;
      break;
    case 0x10F:
      // The value is 8.8 fixed point: 384 becomes 1.5.
      property10FFactor = static_cast<float>(value) / 256.0f;
      break;
    case 0x110:
      inputTargetBrightness = savedTargetBrightness = value;
      break;
    case 0x113:
      sifrExposureRatio = static_cast<uint16_t>(value);
      break;
    case 0x114:
      luxOverride = value;
      break;
    case 0x115:
      // The channel comes from the metadata of the last SetStats, so before the first frame the
      // request is dropped. Channel 3 is excluded.
      if (metaData != nullptr && metaData->channel != 3) {
        const uint8_t source = (value == 2 || value == 3) ? static_cast<uint8_t>(value) : 0;
        ExposureGainTableSet(metaData->channel, static_cast<eCAETableType>(4), 0, nullptr, source);
        // Table type 4 has just been replaced, so the turn-off EIT is marked as out of date.
        sifrTurnoffDirty = 1;
      }
      break;
    case 0x116:
      primarySplitEnable = value != 0;
      break;
    case 0x117:
      vrm::CLogger::Print("Change AE debug flags: 0x%x\n", value);
      debugFlags = value;
      if (CROIService::instance != nullptr) {
        CROIService::instance->DisplayEnable(DISPLAY_ID_AE_TRACKING, (value & 0x8) != 0);
      }
      break;
    case 0x118:
      // Modes above 2 are ignored, and the current mode stays.
      if (value < 3) {
        sifrMode = value;
        forceUpdate = 1;
      }
      break;
    case 0x119:
      flickerFreqOverride = value;
      break;
    default:
      // 0x107 to 0x10A, 0x10D, 0x10E, 0x111, 0x112 and unknown codes are accepted and ignored.
      break;
  }
}

// Reads back only some of the writable codes. For any other code *value is left untouched, so the
// caller should initialise it. Values come back as stored: 100 written to 0x105 reads as 256, and
// 0x101 returns the requested microseconds, not the flicker-rounded limit.
void CAEAFE::PropertyRead(uint32_t code, uint32_t* value) {
  if (value == nullptr) {
    return;
  }
  switch (code) {
    case 0x100:
      *value = preferredMaxExposureGain;
      break;
    case 0x101:
      *value = preferredMaxExposureUsec;
      break;
    case 0x102:
      *value = aeMode;
      break;
    case 0x103:
      *value = property103Value;
      break;
    case 0x104:
      *value = evMinusEnable;
      break;
    case 0x105:
      *value = hdrExposureRatio;
      break;
    case 0x106:
      *value = preflashSaturationLimit;
      break;
    case 0x117:
      *value = debugFlags;
      break;
    default:
      break;
  }
}

// The light flickers at twice the mains frequency, so a period is pixelClock / (2 f). With f in
// 16.16 that becomes pixelClock x 32768 / frequency, and adding half the divisor rounds to
// nearest: 50 Hz at 46.7 MHz gives 467,000 clocks.
uint64_t CAEAFE::FlickerPeriodOf(uint32_t frequency) const {
  return base::DivideOrZero(uint64_t{pixelClock} * 32768 + frequency / 2, uint64_t{frequency});
}

void CAEAFE::LogLowFlicker(uint32_t frequency) const {
  // Both sides are 16.16, so the limit is 2,621,440. The frequency is only reported, not
  // corrected.
  if (frequency < (40u << 16)) {
    VRM_ERROR("%s: flickerFreq %f < 40", Name(), static_cast<double>(frequency) / 65536.0);
  }
}

}  // namespace irisk
