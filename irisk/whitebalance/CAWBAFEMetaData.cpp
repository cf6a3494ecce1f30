// The engine's result record and the host's white-balance section. The colour-calibration gains
// in use come from the host's module calibration at the current temperature (or the manual ones),
// and the calibrated gains are the white-balance gains through them.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/arithmetic.h"
#include "base/bounds.h"
#include "base/bytes.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/records/awb_metadata.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/whitebalance/CAWBAFE.h"
#include "irisk/whitebalance/fd_awb_metadata.h"

namespace irisk {
namespace {

/// A gain through a Q14 calibration gain, held at 16 bits.
uint16_t Calibrated(uint32_t gain, uint32_t cal) {
  // The product is formed in 64 bits and clamped only after the shift, so a large gain saturates
  // instead of wrapping. A cal of 16384 is unity: gain 4096 through cal 24576 gives 6144.
  return static_cast<uint16_t>(std::min<uint64_t>(65535, (uint64_t{gain} * cal) >> 14));
}

/// A float reported times `scale`, truncated and held to the range of `Field`; NaN reports 0.
template <typename Field>
Field Scaled(float v, float scale, float add = 0.0f) {
  // The addend goes in after scaling and before truncation, so 0.5 rounds a non-negative value to
  // nearest. Field has to be an integer type, because the limits used here start at its most
  // negative value.
  return base::ClampedCast<Field>(v * scale + add, std::numeric_limits<Field>::min(),
                                  std::numeric_limits<Field>::max(), 0);
}

/// A face-assist value in Q8; a negative one keeps its two's-complement low half.
uint16_t Q8(float v) { return static_cast<uint16_t>(Scaled<int32_t>(v, 256.0f)); }

/// Where the reprocessing section's fields lie, bytes from its start.
struct sAWBReprocessPlace {
  static constexpr uint32_t kOffsetWord = 48;  // in the host block
  // From here on the fields are packed 16-bit words without gaps: three gains (88 + 6 = 94), nine
  // matrix entries (94 + 18 = 112), two calibration gains, then three calibrated and three
  // normalised gains, ending at 128.
  static constexpr uint32_t kGains = 88;
  static constexpr uint32_t kMatrix = 94;
  static constexpr uint32_t kCal = 112;
  static constexpr uint32_t kCalibrated = 116;
  static constexpr uint32_t kNormalised = 122;
  static constexpr uint32_t kEnd = 128;
};

}  // namespace

// Besides filling the record, this updates the engine's own colorCalGain, colorCalGainInUse and
// calibratedGain, so it is more than a read-out. The record must exist; the shared section,
// frameMeta and fdMeta may each be null, and what depends on them is then zeroed or left as it
// was.
void CAWBAFE::GetMetaData(sAWBMetaData* m, sCIspMetaDataSharedAWB* shared) {
  m->zero0 = 0;
  m->cct = cct;
  m->displayCCT = displayCCT;
  for (unsigned k = 0; k < 4; ++k) {
    // The reciprocal of a Q14 gain, again in Q14, since 2^28 is unity squared: 16384 gives 16384
    // and 8192 gives 32768. A zero bias reports 0 rather than dividing by it.
    m->hostCalibration[k] =
        sensorCalBias[k] == 0 ? 0 : static_cast<uint16_t>((1u << 28) / sensorCalBias[k]);
  }

  // With manual calibration on, colorCalGain is left as it stands and only passed on below.
  if (manualColorCalEnable == 0) {
    // The clamp keeps both interpolation weights from going negative in unsigned arithmetic.
    // Entries 0 and 1 are the red and blue gains at 2500, entries 2 and 3 those at 5000. At a cct
    // of 3000 the weights are 2000 and 500, so red gains of 16000 and 18000 give 16400.
    const uint32_t k = std::clamp<uint32_t>(cct, 2500, 5000);
    colorCalGain[0] = static_cast<uint16_t>(
        ((5000 - k) * sensorCalBias[0] + (k - 2500) * sensorCalBias[2]) / 2500);
    colorCalGain[1] = static_cast<uint16_t>(
        ((5000 - k) * sensorCalBias[1] + (k - 2500) * sensorCalBias[3]) / 2500);
  }
  // Copied for the manual and the interpolated case alike; all gains calibrated further down use
  // this pair.
  colorCalGainInUse[0] = colorCalGain[0];
  colorCalGainInUse[1] = colorCalGain[1];
  const uint32_t calR = colorCalGainInUse[0];
  const uint32_t calB = colorCalGainInUse[1];
  m->calR = static_cast<uint16_t>(calR);
  m->calB = static_cast<uint16_t>(calB);

  const uint16_t r = Calibrated(wbGain[0], calR);
  // Green takes no calibration gain, as the calibration holds only a red and a blue one.
  const uint16_t g = static_cast<uint16_t>(wbGain[1]);
  const uint16_t b = Calibrated(wbGain[2], calB);
  // Four-entry gains in the record run red, green, green, blue, so blue is at index 3, while the
  // engine's own arrays have three entries with blue at index 2.
  m->wbGain[0] = static_cast<uint16_t>(wbGain[0]);
  m->wbGain[1] = m->wbGain[2] = static_cast<uint16_t>(wbGain[1]);
  m->wbGain[3] = static_cast<uint16_t>(wbGain[2]);
  m->calibratedGain[0] = r;
  m->calibratedGain[1] = m->calibratedGain[2] = g;
  m->calibratedGain[3] = b;
  // The spread is kept in 32 bits: gains apart by 16:1 or more would wrap a 16-bit ratio.
  const uint32_t lowest = std::min({r, g, b});
  const uint32_t highest = std::max({r, g, b});
  // Highest over lowest in Q12, so equal gains give 4096. A zero gain makes the spread 0, which
  // also marks the normalised gains as not computable.
  const uint32_t spread = lowest == 0 ? 0 : highest * 4096 / lowest;
  const auto normalised = [&](uint32_t v) {
    // Dividing by the spread brings the highest gain down to about the lowest. Gains 8192, 4096
    // and 6144 have a spread of 8192 and become 4096, 2048 and 3072. A nonzero spread is at least
    // 4096, so the result never exceeds the input and fits 16 bits.
    return spread == 0 ? uint16_t{0} : static_cast<uint16_t>(uint64_t{v} * 4096 / spread);
  };
  m->normalisedGain[0] = normalised(r);
  m->normalisedGain[1] = m->normalisedGain[2] = normalised(g);
  m->normalisedGain[3] = normalised(b);
  // Capped only for the report, after the normalisation has used the full value: a ratio of 16:1
  // is 65536 and is stored as 65535.
  m->gainSpread = static_cast<uint16_t>(std::min<uint32_t>(spread, 65535));
  m->unity = 16384;
  m->manualGainTag = manualGainTag;
  m->manualCCTTag = manualCCTTag;
  calibratedGain[0] = r;
  calibratedGain[1] = g;
  calibratedGain[2] = b;

  m->rgbColorspace = rgbColorspace;
  m->spatialOrSynced = spatialCCMEnable != 0 || syncedFrame != 0;
  // The skin gains go through the same red and blue calibration as the white-balance gains, which
  // keeps the two comparable.
  const uint16_t skin[4] = {Calibrated(skinGain[0], calR), static_cast<uint16_t>(skinGain[1]),
                            static_cast<uint16_t>(skinGain[1]), Calibrated(skinGain[2], calB)};
  std::memcpy(m->skinGain.value, skin, sizeof skin);
  m->syncedFrame = syncedFrame;
  // Copies the bit pattern of the weight without converting it; the size comes from the
  // destination field.
  std::memcpy(&m->flashWeight, &flashWeight, sizeof m->flashWeight);
  const uint16_t flash[4] = {
      Calibrated(flashWPGain[0], calR), static_cast<uint16_t>(flashWPGain[1]),
      static_cast<uint16_t>(flashWPGain[1]), Calibrated(flashWPGain[2], calB)};
  // Flash gains are published only for a synced frame. Otherwise the flash fields of both the
  // record and the shared section keep their earlier contents.
  if (syncedFrame != 0) {
    std::memcpy(m->flashGain, flash, sizeof flash);
    if (shared != nullptr) {
      shared->syncedOne = 1;
      shared->flashGain[0] = flash[0];
      shared->flashGain[1] = flash[1];
      shared->flashGain[2] = flash[3];
    }
  }

  // The colour-space conversion works on a local copy, so the engine's ccm stays unconverted. The
  // record gets the converted matrix and the shared section the unconverted one.
  int32_t converted[3][3];
  std::memcpy(converted, ccm, sizeof converted);
  RGBColorSpaceConversion(static_cast<eAWBColorspace>(rgbColorspace), converted);
  uint16_t matrix[9];
  for (unsigned k = 0; k < 9; ++k) {
    // Row by row, so k = 5 is row 1, column 2. Negative coefficients keep their low 16 bits in
    // two's complement.
    matrix[k] = static_cast<uint16_t>(converted[k / 3][k % 3]);
  }
  std::memcpy(m->ccm.value, matrix, sizeof matrix);
  m->engineStamp = 5;
  m->stable = stable;
  m->lowStatsDecided = internalParams.lowStatsDecided;
  m->sharedSection = shared != nullptr;
  // Signed Q12 values held as raw bits in unsigned words, 0.25 becoming 1024. The shared section
  // later copies these same words.
  m->reportValue[0] = static_cast<uint32_t>(Scaled<int32_t>(internalParams.histWPX, 4096.0f));
  m->reportValue[1] = static_cast<uint32_t>(Scaled<int32_t>(internalParams.histWPY, 4096.0f));
  m->frameFlags = 0;
  if (frameMeta != nullptr) {
    const sMetaWhiteBalanceInputs& wb = frameMeta->wb;
    // Bits 0 to 7 hold the low byte of the frame count, bit 8 flagA, bits 9 to 11 flagB, bit 12
    // flagC and bits 13 to 15 flagValue. Count 0x123 with flags 1, 2, 0 and 3 packs to 0x6523. The
    // masks keep a field from spilling into its neighbour.
    m->frameFlags = static_cast<uint16_t>((frameMeta->frameCount & 0xFF) | (wb.flagA & 1) << 8 |
                                          (wb.flagB & 7) << 9 | (wb.flagC & 1) << 12 |
                                          (wb.flagValue & 7) << 13);
    m->metaFrameNumber = frameMeta->frameCount;
  }

  // The main-face index is checked against both ends before it is used on the face array. When any
  // condition fails, the reported rectangle is all zeros.
  const bool faces = fdMeta != nullptr && fdMeta->faceCount != 0 && fdMeta->mainFace >= 0 &&
                     fdMeta->mainFace < static_cast<int32_t>(kFdAWBFaces);
  uint32_t mainFace[4] = {};
  if (faces) {
    const sFdAWBFace& f = fdMeta->face[fdMeta->mainFace];
    const uint32_t values[4] = {f.x, f.y, f.width, f.height};
    std::copy(values, values + 4, mainFace);
  }
  // Status and strength need only fdMeta, so they are reported even when no main face is usable.
  const uint16_t faceStatus = fdMeta != nullptr ? static_cast<uint16_t>(fdMeta->status) : 0;
  const uint32_t faceStrength =
      fdMeta != nullptr ? static_cast<uint32_t>(Scaled<int32_t>(fdMeta->appliedStrength, 256.0f))
                        : 0;

  if (shared != nullptr) {
    shared->valid = 1;
    shared->resetFlag = resetFlag;
    shared->stable = stable;
    shared->cct = cct;
    for (unsigned c = 0; c < 3; ++c) {
      // These are the gains before calibration; the host section receives calR and calB
      // separately.
      shared->wbGain[c] = static_cast<uint16_t>(wbGain[c]);
      shared->secondGain[c] = static_cast<uint16_t>(secondGain[c]);
      shared->grayWorldGain[c] = grayWorldGain[c];
      shared->cctRGB[c] = cctRGB[c];
    }
    for (unsigned k = 0; k < 9; ++k) {
      shared->ccm[k] = static_cast<uint16_t>(ccm[k]);
    }
    shared->calR = static_cast<uint16_t>(calR);
    shared->calB = static_cast<uint16_t>(calB);
    shared->sceneHintFlag = sceneHintFlag;
    shared->zero = 0;
    shared->klDivergence = klDivergence;
    shared->sceneLuxMean = sceneLux[0];
    shared->lowStatsDecided = internalParams.lowStatsDecided;
    shared->flashLevel0 = flashLevel[0];
    std::copy(std::begin(rawHistMean), std::end(rawHistMean), shared->rawHistMean);
    shared->externalWP = internalParams.externalWP;
    // Q8 in a signed 16-bit field, truncated: 1.5 becomes 384, and values outside roughly -128 to
    // 128 saturate.
    shared->auxRatioB = Scaled<int16_t>(auxRatioB, 256.0f);
    shared->auxRatioA = Scaled<int16_t>(auxRatioA, 256.0f);
    shared->faceStatus = faceStatus;
    shared->faceAppliedStrength = faceStrength;
    std::copy(mainFace, mainFace + 4, shared->mainFace);
    shared->one = 1;
    shared->sceneLuxQuartile[0] = sceneLux[1];
    shared->sceneLuxQuartile[1] = sceneLux[2];
    shared->flashLevel[0] = flashLevel[1];
    shared->flashLevel[1] = flashLevel[2];
    shared->rgbColorspace = static_cast<uint8_t>(rgbColorspace);
    shared->reportValue[0] = m->reportValue[0];
    shared->reportValue[1] = m->reportValue[1];
    std::copy(std::begin(sceneHintHistory), std::end(sceneHintHistory), shared->sceneHintHistory);
    shared->sceneHintIndex = sceneHintIndex;
    shared->flickerStatus = static_cast<uint8_t>(flickerStatus);
    for (unsigned k = 0; k < 3; ++k) {
      shared->flickerValue[k] = Scaled<int32_t>(flickerValue[k], 65536.0f, 0.5f);
    }
    // Unlike the auxiliary ratios, these add a half before truncating: 0.3 is 76.8 in Q8 and is
    // stored as 77, not 76.
    shared->externalWPX = Scaled<int16_t>(internalParams.externalWPX, 256.0f, 0.5f);
    shared->externalWPY = Scaled<int16_t>(internalParams.externalWPY, 256.0f, 0.5f);
    // This gate asks for a face count but not for a valid main-face index, so it can pass while
    // the rectangle above is zero. When it fails, the report fields are not touched.
    if (faceReportDisable == 0 && fdMeta != nullptr && fdMeta->faceCount != 0) {
      // The order of these ten words is the layout of faceReport. Signed values wrap into 16 bits,
      // -0.5 appearing as 0xFF80.
      const uint16_t report[10] = {fdMeta->valid,
                                   static_cast<uint16_t>(fdMeta->faceFrames),
                                   fdMeta->skinCount,
                                   Q8(fdMeta->skinSpread),
                                   Q8(fdMeta->minTableDistance),
                                   Q8(fdMeta->insideFraction),
                                   Q8(fdMeta->skinX),
                                   Q8(fdMeta->skinY),
                                   Q8(fdMeta->whiteX),
                                   Q8(fdMeta->whiteY)};
      std::copy(report, report + 10, shared->faceReport);
      shared->reportFace = Scaled<int16_t>(internalParams.reportValue, 256.0f, 0.5f);
      shared->skinGain[0] = skin[0];
      shared->skinGain[1] = skin[1];
      shared->skinGain[2] = skin[3];
    }
  }

  m->resetFlag = resetFlag;
  for (unsigned c = 0; c < 3; ++c) {
    m->wbGainRGB[c] = static_cast<uint16_t>(wbGain[c]);
    m->sceneLux[c] = sceneLux[c];
    m->flashLevel[c] = flashLevel[c];
    m->grayWorldGain[c] = grayWorldGain[c];
    m->cctRGB[c] = cctRGB[c];
  }
  std::copy(std::begin(rawHistMean), std::end(rawHistMean), m->rawHistMean);
  m->externalWP = internalParams.externalWP;
  m->auxRatioB = Scaled<int16_t>(auxRatioB, 256.0f);
  m->auxRatioA = Scaled<int16_t>(auxRatioA, 256.0f);
  m->faceStatus = faceStatus;
  m->faceAppliedStrength = faceStrength;
  std::copy(mainFace, mainFace + 4, m->mainFace);
}

// Copies gains and matrix from a record already filled by GetMetaData into the host's block. A
// null record, a block too short to hold the offset word, or a section that does not fit leaves
// the block unchanged.
void CAWBAFE::GetHostMetaData4Reprocess(const sAWBMetaData* m, std::span<uint8_t> block) {
  if (m == nullptr || block.size() < sAWBReprocessPlace::kOffsetWord + 4) {
    return;
  }
  // The block is plain bytes with no promised alignment, hence the unaligned load.
  const uint32_t offset =
      base::LoadUnaligned<uint32_t>(block.data() + sAWBReprocessPlace::kOffsetWord);
  // An offset of 0 would write over the block's own header; a section past the block, over
  // whatever follows it.
  const std::span<uint8_t> section = base::SectionWithin(block, offset, sAWBReprocessPlace::kEnd);
  if (section.empty()) {
    return;
  }
  uint16_t matrix[9];
  std::memcpy(matrix, m->ccm.value, sizeof matrix);
  // The order must follow sAWBReprocessPlace. Index 2 of each four-entry gain is skipped, being
  // the second green.
  const uint16_t words[] = {m->wbGain[0],
                            m->wbGain[1],
                            m->wbGain[3],
                            matrix[0],
                            matrix[1],
                            matrix[2],
                            matrix[3],
                            matrix[4],
                            matrix[5],
                            matrix[6],
                            matrix[7],
                            matrix[8],
                            m->calR,
                            m->calB,
                            m->calibratedGain[0],
                            m->calibratedGain[1],
                            m->calibratedGain[3],
                            m->normalisedGain[0],
                            m->normalisedGain[1],
                            m->normalisedGain[3]};
  // Twenty words make 40 bytes, which is 128 - 88. This catches a missing or extra word, but not
  // two swapped ones.
  static_assert(sizeof words == sAWBReprocessPlace::kEnd - sAWBReprocessPlace::kGains);
  std::memcpy(section.data() + sAWBReprocessPlace::kGains, words, sizeof words);
}

}  // namespace irisk
