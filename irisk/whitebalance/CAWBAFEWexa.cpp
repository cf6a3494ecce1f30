// The generation-12 engine's frame: resets, the frame's inputs, the schemes and the colour that
// follows the white point.

#include "irisk/whitebalance/CAWBAFEWexa.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/whitebalance/fd_awb_metadata.h"

namespace irisk {
namespace {

// InitialReset puts this model and the list entry below back, so models set by command do not
// outlast a full reset.
constexpr sCIspCmdOrvakChAWBSlaveCameraColorMatchingModelSetEntry
    slaveCameraColorMatchingModelDefault = {{7761, 56417, -317},
                                            {21081, -2348, 53785},
                                            2,
                                            {{0x12141, 65536, 65536}, {0x12341, 65536, 65536}}};
constexpr sCIspCmdOrvakChAWBSlaveCameraListColorMatchingModelSetEntry
    slaveCameraListColorMatchingModelDefault = {
        0x12141, {7761, 56417, -317}, {21081, -2348, 53785}};

/// What settling assumes of a frame's gain and exposure words.
constexpr uint32_t kSettleGainWord = 256;
constexpr uint32_t kSettleExposureWord = 180;

}  // namespace

// The engine owns both photometer objects. The record is made before InitialReset, which passes
// over a null one.
CAWBAFEWexa::CAWBAFEWexa(const char* name, vrm::CObject* parent) : CAWBAFE(name, parent) {
  photometerAssist = new CAWBAFEPhotometerAssist;
  photometerMeta = new sPhotometerAWBMetadata{};
  InitialReset(true);
}

CAWBAFEWexa::~CAWBAFEWexa() {
  delete photometerAssist;
  delete photometerMeta;
}

void CAWBAFEWexa::InitialReset(bool flag) {
  MinimalReset();
  CAWBAFE::InitialReset(flag);
  flashWeight = 0.0f;
  slaveColorModel = slaveCameraColorMatchingModelDefault;
  slaveColorModelListCount = 0;
  slaveColorModelListSet = 0;
  std::fill(std::begin(slaveColorModelList), std::end(slaveColorModelList),
            slaveCameraListColorMatchingModelDefault);
  for (unsigned k = 0; k < kAWBChromaSide; ++k) {
    // Twice the bin's centre, so that it is a whole number: 1 for bin 0 (0.5) and 63 for bin 31
    // (31.5). The core sums in integers with these and halves the sum afterwards; a change here
    // must be matched there.
    binCentre[k] = static_cast<float>(2 * k + 1);
  }
  if (photometerMeta != nullptr) {
    // Every slot and the diagnostics; the counters went with the minimal reset.
    sPhotometerAWBMetadata& m = *photometerMeta;
    const sPhotometerAWBMetadata counters = m;
    m = {};
    m.newSample = counters.newSample;
    m.slot = counters.slot;
    m.sampleCount = counters.sampleCount;
  }
}

// Restarts the photometer's counters and weights but leaves the values in its sample slots;
// InitialReset clears those too.
void CAWBAFEWexa::MinimalReset() {
  CAWBAFE::MinimalReset();
  oneFrameWPX = oneFrameWPY = 0.0f;
  digitalFlashWP = {};
  if (photometerMeta != nullptr) {
    sPhotometerAWBMetadata& m = *photometerMeta;
    m.newSample = m.slot = m.sampleCount = m.outputsValid = 0;
    m.detectionWeight = m.stabilityWeight = m.changeWeight = 0.0f;
  }
}

void CAWBAFEWexa::SetSlaveCameraColorMatchingModel(
    const sCIspCmdOrvakChAWBSlaveCameraColorMatchingModelSetEntry* entry) {
  if (entry != nullptr) {
    slaveColorModel = *entry;
  }
}

void CAWBAFEWexa::SetSlaveCameraListColorMatchingModel(
    uint32_t count, const sCIspCmdOrvakChAWBSlaveCameraListColorMatchingModelSetEntry* entries) {
  // A refused list leaves the earlier one whole. A count of 0 passes even without entries: it
  // empties the list yet still marks it as set. Entries past the count keep older values, so a
  // reader has to stop at the count.
  if (count > kAWBColorMatchingEntries || (count != 0 && entries == nullptr)) {
    return;  // the command reports the refusal
  }
  std::copy(entries, entries + count, slaveColorModelList);
  slaveColorModelListCount = count;
  slaveColorModelListSet = 1;
}

void CAWBAFEWexa::SetFlickerDetectionResult(uint32_t status, int32_t value0, int32_t value1,
                                            int32_t count, const uint32_t* extra) {
  flickerStatus = status;
  flickerValue[0] = value0 / 65536.0f;
  flickerValue[1] = value1 / 65536.0f;
  flickerValue[2] = count / 65536.0f;
  if (photometerMeta == nullptr || extra == nullptr) {
    return;
  }
  // The detector's result is also the photometer's next sample.
  sPhotometerAWBMetadata& m = *photometerMeta;
  // The slot is not advanced here, so a second result before the next frame replaces the first.
  // Process adds the lux value to the same slot before it runs the assist.
  const unsigned s = std::min<unsigned>(m.slot, kPhotometerSlots - 1);
  m.sampleA[s] = static_cast<float>(std::min<uint32_t>(extra[0], 65536));
  m.sampleB[s] = count / 65536.0f;
  m.sampleFlicker[s] = static_cast<float>(extra[1]) / 256.0f;
  m.sampleC[s] = static_cast<float>(extra[2]);
  m.sampleD[s] = status == 3 ? 1.0f : status == 1 ? -0.5f : 0.0f;
  m.newSample = 1;
}

void CAWBAFEWexa::TakeMatchedWhitePoint(const sMetaData& meta) {
  if (meta.wb.useMatchedWhitePoint == 0 || holdFlag != 0) {
    return;
  }
  const uint32_t n = std::clamp<uint32_t>(xToCCTLutCount, 1, kAWBXToCCTEntries);
  const float v = meta.matchedWhitePoint.x;
  // The table's x falls from the first entry to the last, hence the swapped ends. Both limits are
  // exclusive, so a table of one entry accepts nothing, and the negated form refuses a NaN as
  // well.
  if (!(v > xToCCTLut[n - 1][0] / 256.0f && v < xToCCTLut[0][0] / 256.0f)) {
    return;
  }
  // Another camera of the group has settled: adopt its point at once and ignore history.
  frameCount = frameCountMax;
  // Lasts for this frame only, as Process clears it at the end. Until then the core does not
  // average with earlier frames, and the skin-only gains stay at those of the committed point.
  holdFlag = 1;
  wpFinalX = wpX = v;
  wpFinalY = wpY = meta.matchedWhitePoint.y;
  internalParams.externalWP = 1;
  internalParams.masterDetection = meta.matchedWhitePoint.daylight;
  internalParams.mixScore = internalParams.tint = internalParams.reportValue = 0.0f;
  internalParams.priorX = internalParams.priorY = 0.0f;
  internalParams.externalWPX = v;
  internalParams.externalWPY = wpY;
  GainsFromWhitePoint(wpX, wpY);
  cct = GetCCTFromColorRatio(wpFinalX);
  if (photometerMeta != nullptr) {
    sPhotometerAWBMetadata& m = *photometerMeta;
    // Samples gathered so far are discarded, including one still waiting for this frame; the other
    // camera's daylight value stands in for the detection.
    m.newSample = m.slot = m.sampleCount = 0;
    m.outputsValid = 1;
    m.detectionWeight = meta.matchedWhitePoint.daylight;
    m.stabilityWeight = 0.0f;
  }
}

void CAWBAFEWexa::TakeLuxAndExposure(const sMetaData& meta) {
  const sAEMetaData& ae = meta.ae;
  const auto takeLux = [&] {
    sceneLuxF = ae.luxEstimate;
    sceneLux[0] = ae.luxLevel;
    sceneLux[1] = ae.luxLevelP25;
    sceneLux[2] = ae.luxLevelP75;
  };
  if (frameCount > settleFrames) {
    if (flashState > 1) {
      EstimateCurrentSceneLuxLevel();
    } else {
      takeLux();
    }
    internalParams.gainWord =
        static_cast<uint32_t>((uint32_t{ae.analogGain} * ae.sensorDigitalGain + 128) / 256);
    internalParams.exposureWord = ae.aeValueB;
    return;
  }
  // While settling, the scene counts as dark with fixed gain and exposure words, whatever the
  // meter reports, unless an exposure change below brings in the measured lux.
  sceneLuxF = 1.0f;
  std::fill(std::begin(sceneLux), std::end(sceneLux), uint16_t{1});
  internalParams.gainWord = kSettleGainWord;
  internalParams.exposureWord = kSettleExposureWord;
  if (meta.wb.settleEnd[0] != 0 || meta.wb.settleEnd[1] != 0) {
    // The next Process increments the count before comparing it: with settleFrames at 5, a count
    // set to 5 here becomes 6 and passes the test for a settled frame.
    frameCount = settleFrames;  // the settling ends after this frame
    return;
  }
  // A change of exposure while settling ends it too.
  const uint64_t e =
      (uint64_t{ae.exposureTimeUs} * ae.analogGain * ae.sensorDigitalGain * ae.ispGain) >> 16;
  // The first frame only records its exposure; later ones are compared with it.
  if (frameCount == 1) {
    settleExposure = e;
  } else if (e != settleExposure) {
    frameCount = settleFrames;
    const unsigned n = std::clamp<unsigned>(zoneCount, 3, kAWBLuxZones);
    // Above this threshold the measured lux already serves the present frame; otherwise the
    // placeholder of 1 stays for one more. With 3 zones the threshold is entry 0, with 6 it is
    // entry 3.
    if (ae.luxLevel > zoneLux[n - 3]) {
      takeLux();
    }
  }
}

void CAWBAFEWexa::Process(sMetaData* meta) {
  if (meta == nullptr) {
    return;
  }
  frameMeta = meta;
  camera = meta->channel;
  if (fdMeta != nullptr) {
    fdMeta->camera = meta->channel;
  }
  frameFlag = meta->wb.oneFrameRequest[0];
  // The count stops at frameCountMax; the core and the skin gains take reaching it as leave to use
  // history.
  frameCount = std::min<uint16_t>(frameCount + 1, frameCountMax);
  // A frozen engine keeps its last gains, matrix and temperature, and does not look at a matched
  // white point either.
  if (frameCount > settleFrames && freezeAfterSettle != 0) {
    return;
  }
  // Has to come before the lux step: adopting a point raises frameCount, which decides there
  // whether the frame is still settling.
  TakeMatchedWhitePoint(*meta);
  TakeLuxAndExposure(*meta);
  if (flickerAWBEnable != 0 && photometerMeta != nullptr && photometerMeta->newSample != 0) {
    sPhotometerAWBMetadata& m = *photometerMeta;
    // The square root compresses the lux range: a level of 99 is stored as 10.
    m.sampleValue[std::min<unsigned>(m.slot, kPhotometerSlots - 1)] =
        base::SaturatingCast<uint16_t>(std::min(65535.0f, std::sqrt(meta->ae.luxLevel + 1.0f)));
    photometerAssist->updatePhotometerDetectionOutput(&m);
  }
  syncedFrame = meta->wb.synchronisedCapture != 0 && flashState == 3 &&
                meta->wb.threeARun[0] == meta->wb.threeARun[1];

  switch (scheme) {
    case kAWBSchemeAuto:
      stable = ComputeAWBGains(sceneLux[0], static_cast<uint16_t>(internalParams.gainWord));
      // Leaves the latest automatic gains in manualGain when the scheme changes.
      for (unsigned c = 0; c < 3; ++c) {
        manualGain[c] = static_cast<uint16_t>(wbGain[c]);
      }
      break;
    case kAWBSchemeGrayWorld:
      ProcessSchemeGrayworld(0);
      break;
    case kAWBSchemeTapToWB:
      ProcessSchemeTapToWB(0);
      break;
    case kAWBSchemeManual:
      // The manual scheme takes the metered lux even while settling or under flash, replacing what
      // TakeLuxAndExposure chose.
      sceneLux[0] = meta->ae.luxLevel;
      ProcessSchemeManualWB(0);
      break;
    default:
      break;
  }

  photometerLuxMean = meta->ae.luxLevel;
  int32_t matrix[3][3];
  // The interpolation works on a copy, and ccm is replaced once the result is complete.
  std::memcpy(matrix, ccm, sizeof matrix);
  InterpCCMfromBases(wpFinalX, wpFinalY, sceneLuxF, matrix, &ccmStrengthCurve, ccm2DCoef,
                     ccmStrengthScale);
  std::memcpy(ccm, matrix, sizeof matrix);
  std::fill(std::begin(secondGain), std::end(secondGain), 4096u);
  ProcessRawHistogram();
  ComputeAWBGainsGrayworld(128, 128);
  // Capped before narrowing: 70000 would otherwise wrap to 4464.
  displayCCT = static_cast<uint16_t>(std::min<uint32_t>(cct, 65535));
  calculateRGBFromCCT(cct, cctRGB);
  if (spatialCCMEnable != 0) {
    // The core pulls toward a face's white only while spatialCCMEnable is 0, so the face acts
    // either on the white point or on these separate gains, not on both.
    calculateSkinOnlyWBGain(sceneLux[0]);
  }
  // Cleared last, since the steps above still read it.
  holdFlag = 0;
}

}  // namespace irisk
