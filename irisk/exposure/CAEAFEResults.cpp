// The exposure engine's results of a frame: the exposure record that the capture side turns into
// sensor updates, the host's exposure section, and the tile colours for tone mapping. Handing out
// the record consumes the update: a second call for the same frame reports none.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/abi/host_metadata_processing.h"
#include "irisk/exposure/CAEAFE.h"
#include "irisk/records/frame_metadata.h"

namespace irisk {

namespace {

using base::DivideOrZero;

// The low word goes first: 0x100000002 is stored as {2, 1}.
void StoreWide(uint32_t (&halves)[2], uint64_t value) {
  halves[0] = static_cast<uint32_t>(value);
  halves[1] = static_cast<uint32_t>(value >> 32);
}

}  // namespace

// Tiles are packed row by row without gaps, so tile (r, c) lands at r times the clamped column
// count plus c. Entries past the last tile are not written and keep what they held. The
// static_assert in WriteFlashTileArrays bounds the full map by kAEMaxTiles, so k cannot run past
// the array.
void CAEAFE::PackFlashTileGain(uint16_t (&packed)[kAEMaxTiles]) const {
  unsigned k = 0;
  for (unsigned r = 0; r < numTilesY && r < kAETileRows; ++r) {
    for (unsigned c = 0; c < numTilesX && c < kAETileColumns; ++c) {
      packed[k++] = flashTileGain[r][c];
    }
  }
}

// Only ae is required; meta, host, flash and ctm may each be null. The order matters: the flash
// estimate overwrites the ordinary luxLevel, so it has to come after that field is set, and the
// host section reads flashLuxLevel, so it has to come after the estimate.
void CAEAFE::GetMetaData(const sMetaData* meta, sAEMetaData* ae, sCIspMetaDataSharedAE* host,
                         const sFlashMetaData* flash, sCIspMetaDataSharedCTMStats* ctm) {
  if (ae == nullptr) {
    return;
  }
  const EITUpdateParams& u = currentUpdate;
  ae->eit = u.eit;
  ae->exposureClocks = u.exposure;
  ae->analogGain = u.analogGain;
  ae->sensorDigitalGain = u.digitalGain;
  ae->frameLengthLines = u.vFrameSize;
  ae->sifrActive = u.sifrSkip;
  ae->sifrTurnOff = u.sifrTurnOff;
  ae->sifrBlend = u.sifrBlend;
  ae->sifrFrameBudget = u.sifrLines;
  ae->sifrExposureClocks = u.sifrExposure;
  ae->sifrAnalogGain = u.sifrAnalogGain;
  ae->sifrDigitalGain = u.sifrDigitalGain;
  ae->splitPdOn = u.splitPD;
  ae->extraGain = u.extraGain;
  // The capture side knows the share of the gain that the sensor's analogue gain cannot give only
  // as the ISP gain, which it spreads over the ISP and the sensor's digital gains.
  ae->ispGain = static_cast<uint16_t>(std::min<uint32_t>(u.extraGain, UINT16_MAX));
  ae->sifrActiveState = sifrState != 0;
  ae->exposureBiasSetting = static_cast<uint16_t>(exposureBiasSetting);

  // The mask is ORed in, so bits that the caller has already put in flags survive. Clearing it
  // afterwards is what keeps the same change from being announced twice.
  ae->flags |= u.updateMask;
  currentUpdate.updateMask = 0;

  ae->luxEstimate = luxEstimate;
  ae->luxLevel = static_cast<uint16_t>(luxLevel);
  ae->luxLevelP25 = static_cast<uint16_t>(luxLevelP25);
  ae->luxLevelP75 = static_cast<uint16_t>(luxLevelP75);
  ae->ratioB = binningFactor;
  ae->isStable = isStable;
  // The flash target counts only with a flash record whose frame count is not zero and a target
  // that is itself not zero; otherwise the scene target is reported.
  const bool flashTarget = flash != nullptr && flash->frameCount != 0 && flashTargetBrightness != 0;
  ae->aeTarget = flashTarget ? flashTargetBrightness : targetSceneBrightness;
  ae->atMaxGain = atMaxGain;
  ae->numTilesX = static_cast<uint16_t>(numTilesX);
  ae->numTilesY = static_cast<uint16_t>(numTilesY);
  ae->contextSwitchSettled = contextSwitch.settleFlag;
  ae->flickerFreq = flickerFreq;
  ae->flashLTMActive = flashLTMEnable;
  ae->evMinusSettled = evMinusConverging == 0;

  // The record's tile grid holds 16 x 16.
  const unsigned rows = std::min(numTilesY, kAECentreTiles);
  const unsigned columns = std::min(numTilesX, kAECentreTiles);
  for (unsigned r = 0; r < rows; ++r) {
    for (unsigned c = 0; c < columns; ++c) {
      // Bright tiles are pinned rather than wrapped: 70000 is recorded as 65535, where a plain
      // cast would give 4464.
      ae->tileLuma[r][c] = static_cast<uint16_t>(std::min<uint32_t>(tileLuma[r][c], UINT16_MAX));
    }
  }
  ae->flashLTMAdjustment = (meta != nullptr && meta->flashFrame == 1) ? flashLTMAdjustment : 1.0f;
  // Without valid statistics the gains in the record stay as the caller left them.
  if (meta != nullptr && meta->statsValid != 0) {
    PackFlashTileGain(ae->flashTileGain);
  }
  // The estimate is written to the record and then kept in flashLuxLevel, from where
  // GetHostMetaData and GetCrossChannelMetaData report it later.
  if (mainFlashActive != 0) {
    EstimateFlashLux(ae);
    flashLuxLevel = ae->luxLevel;
  }
  if (host != nullptr) {
    GetHostMetaData(meta, host);
  }
  if (ctm != nullptr) {
    ctm->numTilesX = static_cast<uint16_t>(numTilesX);
    ctm->numTilesY = static_cast<uint16_t>(numTilesY);
    // The section has room for 256 tiles.
    const uint32_t tiles = std::min<uint32_t>(numTilesX * numTilesY, std::size(ctm->tileRGB));
    // One 32-bit word is copied per tile, so a grid of 192 tiles copies 768 bytes. A grid larger
    // than the section is cut off at its end.
    std::memcpy(ctm->tileRGB, tileRGB, tiles * sizeof(uint32_t));
  }
  // An update that changes something, outside main flash and bracketing, is remembered as under
  // way. SetVirtualFrameSize compares this counter with that of the newest metadata to decide
  // whether the remembered update or currentUpdate determines the frame height.
  if (ae->flags != 0 && mainFlashActive == 0 && ae->bracketingOneShot == 0 &&
      ae->bracketingMarker == 0) {
    inFlightUpdateValid = 1;
    inFlightUpdateCounter = static_cast<uint16_t>(updateCounter + 1);
    // This copy is taken after the mask was cleared, so it holds the exposure values but an empty
    // updateMask.
    inFlightUpdate = currentUpdate;
  }
}

// The host pointer must not be null, while meta may be. Fields that are skipped for lack of
// statistics, such as isStable and the flash tile arrays, keep their previous contents in the host
// section.
void CAEAFE::GetHostMetaData(const sMetaData* meta, sCIspMetaDataSharedAE* host) {
  const bool valid = meta != nullptr && meta->statsValid != 0;
  host->curSceneBrightnessEstimate = curSceneBrightnessEstimate;
  host->targetSceneBrightness = targetSceneBrightness;
  host->exposureMode = exposureMode;
  host->flickerFreq = flickerFreq;
  host->rangesChanged = exposureRangesChanged;
  const unsigned entries = std::min<unsigned>(photometerEntryCount, kAEPhotometerEntries);
  host->photometerStatus = static_cast<int16_t>(photometerStatus);
  for (unsigned i = 0; i < entries; ++i) {
    host->photometerValue[i] = photometerValue[i];
    host->photometerValueB[i] = photometerValueB[i];
    host->photometerValueC[i] = photometerValueC[i];
  }
  // Flash frames report the level stored by the last flash estimate, since the ordinary luxLevel
  // does not include it.
  host->luxLevel = (meta != nullptr && meta->flashFrame != 0) ? flashLuxLevel : luxLevel;
  if (valid) {
    host->isStable = isStable;
  }
  host->sceneCenterBrightness = sceneCenterBrightness;
  host->sceneBrightness = sceneBrightness;
  host->sceneMeanBrightness = sceneMeanBrightness;
  host->sceneBrightWeight = sceneBrightWeight;
  host->sceneBrightRegionMask = sceneBrightRegionMask;
  host->exposureBiasSetting = static_cast<int16_t>(exposureBiasSetting);
  host->exposureAtFrameLimit = exposureAtFrameLimit;
  host->atMaxFrameLength = atMaxFrameLength;
  host->atMaxGain = atMaxGain;
  StoreWide(host->frameStartEIT, frameStartEIT);
  StoreWide(host->aeModeReferenceEIT, aeModeReferenceEIT);
  host->rangeMode = static_cast<uint16_t>(aeMode);
  // The ratio has 8 fraction bits: a frame EIT equal to the reference gives 256, and one of half
  // the reference gives 128.
  host->aeModeRatio = static_cast<uint16_t>(DivideOrZero(frameStartEIT * 256, aeModeReferenceEIT));
  host->maxTileLumaChange = maxTileLumaChange;
  // This copy has to precede the fallback below, which reads entry 9 back from the host section.
  std::memcpy(host->fdAEDebugParam, fdAEDebugParam, sizeof host->fdAEDebugParam);
  if (!valid) {
    // Without statistics the face target stands for the target.
    host->targetSceneBrightness = host->fdAEDebugParam[9];
  }
  host->prevSceneBrightnessEstimate = prevSceneBrightnessEstimate;
  // Adding a half rounds to the nearest integer: 99.5 becomes 100.
  host->meanBrightness = base::SaturatingCast<uint32_t>(meanBrightness + 0.5f);
  host->luxLevelP25 = luxLevelP25;
  host->luxLevelP75 = luxLevelP75;

  const uint32_t tiles = std::min(numTilesX * numTilesY, kAEMaxTiles);
  // The flat index is turned back into a row and a column: with 16 columns, k = 35 is row 2,
  // column 3. If numTilesX is zero, tiles is zero too, so the loop never runs and the division by
  // zero never happens.
  for (unsigned k = 0; k < tiles; ++k) {
    host->sceneTileWeights[k] =
        static_cast<uint8_t>(sceneTileWeights[k / numTilesX][k % numTilesX]);
  }
  host->numTilesX = static_cast<uint8_t>(numTilesX);
  host->numTilesY = static_cast<uint8_t>(numTilesY);
  host->meteringMode = static_cast<uint16_t>(meteringMode);
  host->tileLumaValid = tileLumaExport;
  // Cleared on each call, so neither old tiles nor an old histogram remain when the export or the
  // debug flag is off.
  std::memset(host->tileLuma, 0, sizeof host->tileLuma);
  if (tileLumaExport != 0) {
    for (unsigned k = 0; k < tiles; ++k) {
      host->tileLuma[k] = static_cast<uint16_t>(tileLuma[k / numTilesX][k % numTilesX]);
    }
  }
  // The luma histogram follows the tiles when both fit the 512 entries.
  if ((debugFlags & 0x10) != 0 && tiles <= kAEMaxTiles - 256) {
    // The offset depends on the tile count alone, even if tile export is off and those slots are
    // zero. With 192 tiles the histogram takes entries 192 to 447.
    uint16_t* histogram = host->tileLuma + tiles;
    const uint32_t largest = *std::max_element(fdHistogram, fdHistogram + 256);
    for (unsigned i = 0; i < 256; ++i) {
      // Counts that fit 16 bits are copied as they are. Otherwise all bins are scaled so that the
      // largest becomes 1024: with a largest bin of 100000, a bin of 50000 becomes 512. The 64-bit
      // product keeps the multiplication from wrapping.
      histogram[i] = static_cast<uint16_t>(
          largest <= 0xFFFF ? fdHistogram[i] : uint64_t{fdHistogram[i]} * 1024 / largest);
    }
  }
  if (valid) {
    PackFlashTileGain(host->flashTileGain);
    WriteFlashTileArrays(host);
  }
  host->motionValueA = motionParams[0] * 2;
  host->motionValueB = motionParams[1] * 64 / 24;
  // A suppressed frame leaves the host's field as it was. WriteFlashHostMetaData applies the same
  // condition to exposureRatio.
  if (meta == nullptr || meta->flashFieldsSuppress == 0) {
    host->flashLTMActive = flashLTMEnable;
  }
  WriteFlashHostMetaData(meta, host);
  host->aeValid = 1;
}

// Converts the flash diagnostics to the integers the host section holds. Entries 0 and 1 of
// slowSync turn clocks into microseconds: 480000 clocks at 48 MHz give 10000.
void CAEAFE::WriteFlashHostMetaData(const sMetaData* meta, sCIspMetaDataSharedAE* host) const {
  const sSlowSyncDiagnostics& d = slowSync.diag;
  // The floor of one keeps the divisions below defined while no pixel clock is set.
  const uint64_t clock = std::max<uint32_t>(pixelClock, 1);
  // Fractions are kept as thousandths, so 1.25 becomes 1250.
  const auto thousand = [](float v) { return base::SaturatingCast<int32_t>(v * 1000.0f); };
  host->slowSync[0] = base::SaturatingCast<int32_t>(slowSyncFlash * 1e6f / clock);
  host->slowSync[1] = base::SaturatingCast<int32_t>(slowSyncExposure * 1e6f / clock);
  host->slowSync[2] = static_cast<int32_t>(slowSyncGain);
  // The host's order is not that of the array: entries 3 to 6 take smoothed elements 1, 3, 0 and
  // 2.
  host->slowSync[3] = thousand(d.smoothed[1]);  // A1
  host->slowSync[4] = thousand(d.smoothed[3]);  // A2
  host->slowSync[5] = thousand(d.smoothed[0]);  // F1
  host->slowSync[6] = thousand(d.smoothed[2]);  // F2
  host->slowSync[7] = base::SaturatingCast<int32_t>(d.decision[0]);
  host->slowSync[8] = base::SaturatingCast<int32_t>(d.decision[1]);
  host->slowSync[9] = base::SaturatingCast<int32_t>(d.a);
  host->slowSync[10] = base::SaturatingCast<int32_t>(d.b);
  host->faceRatio = base::SaturatingCast<int16_t>(ltmFaceAdjustRatio * 1000.0f);
  host->faceAmbient = thousand(d.faceAmbient);
  host->facePreflash = thousand(d.facePreflash);
  host->slowSyncTag = d.tag;
  host->flashValue = base::SaturatingCast<int32_t>(flashDominance);
  if (meta == nullptr || meta->flashFieldsSuppress == 0) {
    // Here 256 stands for 1.0, so 1.5 becomes 384, and factors from 128 upwards reach the 16-bit
    // limit.
    host->exposureRatio = base::SaturatingCast<int16_t>(flashFactor * 256.0f);
  }
  host->flashLevels[0] = static_cast<int32_t>(d.la);
  host->flashLevels[1] = static_cast<int32_t>(d.lb);
  host->flashLevels[2] = d.faceLevel;
  host->flashLevels[3] = d.levelFromA2F2;
  host->flashLevels[4] = d.levelFromA1F1;
  host->flashLTMBrightness = static_cast<int32_t>(flashLTMBrightness);
}

// Both maps are flattened with the clamped column count as the stride, the same layout as
// PackFlashTileGain, so one index means the same tile in the gain, ambient and preflash arrays.
void CAEAFE::WriteFlashTileArrays(sCIspMetaDataSharedAE* host) const {
  const unsigned rows = std::min<unsigned>(numTilesY, kAETileRows);
  const unsigned columns = std::min<unsigned>(numTilesX, kAETileColumns);
  // The maps' own rows and columns never fill more than the arrays, so each row is written whole,
  // and each array in a loop of its own, which the compiler can run four tiles at a time.
  static_assert(kAETileRows * kAETileColumns <= kAEMaxTiles);
  for (unsigned r = 0; r < rows; ++r) {
    int16_t* diff = host->flashDiffTileLuma + r * columns;
    for (unsigned c = 0; c < columns; ++c) {
      diff[c] = base::SaturatingCast<int16_t>(ambientMap_[r][c]);
    }
  }
  for (unsigned r = 0; r < rows; ++r) {
    int16_t* ref = host->flashRefTileLuma + r * columns;
    for (unsigned c = 0; c < columns; ++c) {
      ref[c] = base::SaturatingCast<int16_t>(preflashMap_[r][c]);
    }
  }
}

// The flags and the new exposure are read from ae, so that record must already be filled, as
// GetMetaData does. With an old EIT of 1000 clocks at unit gain and a new one of 3000, the
// midpoint is 2000 and the gain is 2000 * 256 / 1000 = 512, twice unity.
void CAEAFE::GetIntermediateGain(const sMetaData* meta, sAEMetaData* ae) {
  if (meta == nullptr || ae == nullptr || (ae->flags & ae_update::kIntegration) == 0) {
    return;
  }
  // The frame between a longer integration time being sent and its taking effect still has the
  // old one: a gain on it meets the midpoint of the old and the new EIT.
  const sAEMetaData& frame = meta->ae;
  const double old = frame.analogGain / 256.0 * frame.exposureClocks *
                     (frame.sensorDigitalGain / 256.0) * (frame.ispGain / 256.0);
  const double next = ae->analogGain / 256.0 * ae->exposureClocks;
  const uint64_t mid = base::SaturatingCast<uint64_t>((old + next) * 0.5);
  const uint64_t ef = frame.exposureClocks;
  // This rules out a division by zero and also any gain of 1.0 or less, which would not brighten
  // the frame.
  if (ef == 0 || !(ef < mid)) {
    return;
  }
  // The gain may be capped, in which case the frame falls short of the midpoint.
  const uint64_t gain = std::min<uint64_t>(mid * 256 / ef, maxHighAGC);
  ae->flags |= ae_update::kIntermediateGain;
  ae->gainAux = static_cast<int16_t>(std::min<uint64_t>(gain, INT16_MAX));
  // Worked out from the capped gain, so it is the EIT aimed at within the cap and not the midpoint
  // itself. Multiplication binds tighter than the shift, so evMinusFactor is applied before the
  // last shift, and a factor of 256 changes nothing.
  intermediateEIT = ((gain * ef) >> 8) * evMinusFactor >> 8;
}

// Outside main flash only the stability is passed on. During it, the lux level is the one that
// GetMetaData stored in flashLuxLevel, so that call has to come first. The host may be null, but
// ae may not.
void CAEAFE::GetCrossChannelMetaData(sAEMetaData* ae, sCIspMetaDataSharedAE* host) {
  ae->isStable = isStable;
  if (mainFlashActive == 0) {
    return;
  }
  if (numTilesY != 0) {
    PackFlashTileGain(ae->flashTileGain);
    if (host != nullptr) {
      PackFlashTileGain(host->flashTileGain);
      WriteFlashTileArrays(host);
    }
  }
  ae->luxLevel = static_cast<uint16_t>(flashLuxLevel);
  if (host != nullptr) {
    host->luxLevel = flashLuxLevel;
  }
}

// Estimates the light level under main flash from the rise between ambient and preflash. The
// result goes only into ae->luxLevel; the caller keeps it. A preflash darker than the ambient
// light gives no usable rise, so flashOffBrightness[0] is reported instead.
void CAEAFE::EstimateFlashLux(sAEMetaData* ae) {
  const float ambient = flashAmbientLux;
  const float preflash = flashPreflashLux;
  if (preflash < ambient) {
    ae->luxLevel = static_cast<uint16_t>(flashOffBrightness[0]);
    return;
  }
  // The shift drops the ratio's fraction, so 0x0580 counts as 5. With ambient 10, preflash 30,
  // that ratio and one flash, d is 20 * 5 = 100.
  float d = (preflash - ambient) * static_cast<float>(flashMainToPreflashRatio >> 8) *
            static_cast<float>(flashCount);
  float result;
  if (flashLTMEnable == 0) {
    result = ambient + 0.8f * d;
  } else {
    const float a = ambient;
    float w;
    // The brighter the ambient light, the less of the rise counts. The pieces meet at their
    // limits, so the estimate does not jump there: ambient 15 gives 1 - 0.7 * 5 / 10 = 0.65.
    if (a < 10) {
      w = 1.0f;
    } else if (a < 20) {
      w = 1.0f - 0.7f * (a - 10) / 10;
    } else if (a < 800) {
      w = 0.3f;
    } else if (a < 1000) {
      w = 0.3f - 0.3f * (a - 800) / 200;
    } else {
      w = 0.0f;
    }
    d *= w;
    const bool board174 = boardId == 174;
    uint32_t lux = base::SaturatingCast<uint32_t>(ambient + d + 0.5f);
    if (board174) {
      // This board takes only 0.3 of the estimate, but never less than the preflash level already
      // measured.
      lux = base::SaturatingCast<uint32_t>(std::max(0.3f * static_cast<float>(lux), preflash));
    }
    ae->luxLevel = static_cast<uint16_t>(lux);
    // Without a stored flash-off frame the second weighting has no input, so the value just
    // written is final.
    if (flashOffStoredFrames < 1) {
      return;
    }
    // The brighter of the flash-off and preflash levels selects the second weight.
    const float l = std::max(EstimateLuxLevel(static_cast<float>(flashOffParams.weightedBrightness),
                                              flashOffParams.binningFactor, flashOffParams.eit),
                             EstimateLuxLevel(static_cast<float>(preflashParams.weightedBrightness),
                                              preflashParams.binningFactor, preflashParams.eit));
    float w2;
    if (board174) {
      w2 = l < 5     ? 1.0f
           : l < 10  ? 1.0f - 0.7f * (l - 5) / 5
           : l < 20  ? 0.3f - 0.15f * (l - 10) / 10
           : l < 100 ? 0.15f - 0.1f * (l - 20) / 80
                     : 0.05f;
    } else {
      // As on the other board, the pieces join without a jump. A level of 70 gives 1 - 0.7 * 30 /
      // 60 = 0.65.
      w2 = l < 40    ? 1.0f
           : l < 100 ? 1.0f - 0.7f * (l - 40) / 60
           : l < 300 ? 0.3f - 0.2f * (l - 100) / 200
                     : 0.1f;
    }
    // Here d already carries the first weight, so the two weights multiply. The result replaces
    // the value written above, including the one specific to board 174.
    result = d * w2 + ambient;
  }
  ae->luxLevel = static_cast<uint16_t>(base::SaturatingCast<uint32_t>(result + 0.5f));
}

// Copies just the brightness, mode, flicker and validity fields. The rest of dst, including lux
// levels, tiles and flash values, keeps its contents. A null on either side makes the call do
// nothing.
void CAEAFE::CopyHostMetaData(sCIspMetaDataSharedAE* dst, const sCIspMetaDataSharedAE* src) {
  if (dst == nullptr || src == nullptr) {
    return;
  }
  dst->curSceneBrightnessEstimate = src->curSceneBrightnessEstimate;
  dst->targetSceneBrightness = src->targetSceneBrightness;
  dst->prevSceneBrightnessEstimate = src->prevSceneBrightnessEstimate;
  dst->meanBrightness = src->meanBrightness;
  dst->exposureMode = src->exposureMode;
  dst->flickerFreq = src->flickerFreq;
  dst->rangesChanged = src->rangesChanged;
  dst->aeValid = src->aeValid;
}

}  // namespace irisk
