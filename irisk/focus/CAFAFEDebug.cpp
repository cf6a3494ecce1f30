// The focus engine's two host debug sections and its score-history prints.
//
// The state dumps of the debug sections (the adaptive-scan state, the blur-metric scan state) are
// written field after field in the order of the engine's members, each 16-bit value in 2 bytes,
// each byte flag widened to 4, each 64-bit value at the next multiple of 4; host tools read them in
// that order.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/abi/fe_stats.h"
#include "irisk/abi/host_metadata_focus.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/focus/CAFAFE.h"
#include "irisk/records/af_metadata.h"
#include "irisk/records/blur_metric_output.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

// Bounds both the entry count handed to the fill functions and the loop in HistoryBlock, so the
// host arrays filled there must hold at least this many elements.
constexpr unsigned kHistoryBlock = 16;
constexpr char kDashes[] = "----------------------------------------\n";

/// Writes values one after the other into a fixed range, and drops what would not fit.
class CStateDump {
 public:
  // Clearing the whole area first means that bytes the dump skips for alignment, or never reaches,
  // read as zero instead of as leftovers from an earlier frame.
  CStateDump(uint8_t* area, size_t size) : area_(area), size_(size) {
    std::memset(area_, 0, size_);
  }
  template <typename T>
  void Put(T value) {
    // One-byte values go through the 4-byte path, so a flag of 1 takes up four bytes. A signed
    // byte would be sign-extended by the conversion.
    if constexpr (sizeof(T) == 1) {
      Put<uint32_t>(value);
    } else {
      if constexpr (sizeof(T) == 8) {
        // Rounds the offset up to a multiple of 4: 6 becomes (6 + 3) / 4 * 4 = 8, while 8 stays 8.
        // Only 8-byte values do this by themselves; a 4-byte value that follows an odd number of
        // 2-byte ones is written unaligned unless Align() is called first.
        at_ = (at_ + 3) / 4 * 4;
      }
      // A value is written whole or not at all. The copy goes through memcpy because the offset
      // need not suit the alignment of the type.
      if (at_ + sizeof value <= size_) {
        std::memcpy(area_ + at_, &value, sizeof value);
      }
      // The offset advances even when the value was dropped. It then lies past the end, so no
      // later, smaller value can slip into the remaining bytes and be read as the wrong field.
      at_ += sizeof value;
    }
  }
  template <typename T, size_t N>
  void Put(const T (&values)[N]) {
    // Elements go through the scalar Put, so an array of byte flags also takes four bytes for each
    // element.
    for (const T& v : values) {
      Put(v);
    }
  }
  void Align() { at_ = (at_ + 3) / 4 * 4; }

 private:
  uint8_t* area_;
  size_t size_;
  // Byte offset of the next value from the start of the area; it may run past size_ once values
  // are dropped.
  size_t at_ = 0;
};

/// The first `used` entries of a history, then zeros.
template <typename Value, typename Entry>
void HistoryBlock(sHostWord64<Value>* block, uint32_t used, Entry entry) {
  for (uint32_t k = 0; k < kHistoryBlock; ++k) {
    block[k].Set(k < used ? entry(k) : Value{});
  }
}

}  // namespace

void CAFAFE::DumpAdaptiveScan(uint8_t* area, size_t size) const {
  // The order of the Put calls is the layout: inserting, removing or retyping a field moves what
  // follows it, and the host tools have to change with it.
  CStateDump d(area, size);
  d.Put(minStep);
  d.Put(midStep);
  d.Put(maxStep);
  d.Put(stepIncrement);
  d.Put(scanDirection);
  d.Put(scanStep);
  d.Put(stepHoldCount);
  // Pads the offset to a multiple of 4 after the run of fields above, so that the next value
  // starts on a 4-byte boundary; an offset of 14, for example, becomes 16.
  d.Align();
  d.Put(slowingDown);
  d.Put(blurMStepConstA);
  d.Put(blurMStepConstB);
  d.Put(blurMStepConstADbl);
  d.Put(blurMStepConstBDbl);
  d.Put(stepHoldLimit);
  d.Put(blurMScanStep);
  d.Put(stepPos);
  d.Put(stepPosDiff);
  d.Put(stepScoreA);
  d.Put(stepScoreB);
  d.Put(stepSlopeA);
  d.Put(stepSlopeB);
  d.Put(stepCurvA);
  d.Put(stepCurvB);
  d.Put(nearPeak);
  d.Put(peakPassed);
  d.Put(stepScoreBNow);
  d.Put(stepScoreBPrev);
  d.Put(stepScoreBMax);
  d.Put(stepScoreBDelta);
}

void CAFAFE::DumpBlurMScan(uint8_t* area, size_t size) const {
  CStateDump d(area, size);
  // The dump joins two sources: the step trace first, then the quality and early-out results from
  // matrixDebug. It does not touch blurMStats, so it can run when no blur statistics are present.
  const sBlurMStepTrace& t = blurMTrace;
  d.Put(t.avgL1);
  d.Put(t.avgL2);
  d.Put(t.extentMinusConf);
  d.Put(t.slopeL1);
  d.Put(t.slopeL2);
  d.Put(t.slopeExtent);
  d.Put(t.curvL1);
  d.Put(t.curvL2);
  d.Put(t.curvExtent);
  d.Put(t.sharpness);
  d.Put(t.blurConf);
  d.Put(t.blurExtent);
  d.Put(t.maxSharpness);
  d.Put(t.fitSlope);
  d.Put(t.fitIntercept);
  d.Put(t.fitZeroCrossing);
  d.Put(t.blurNearPeak);
  d.Put(t.blurPeakPassed);
  d.Put(matrixDebug.blurQualityL1);
  d.Put(matrixDebug.blurQualityL2);
  d.Put(matrixDebug.blurQualityExtent);
  d.Put(matrixDebug.sharpnessEarlyOutL1);
  d.Put(matrixDebug.sharpnessEarlyOutL2);
  d.Put(matrixDebug.sharpnessDropCountL1);
  d.Put(matrixDebug.sharpnessDropCountL2);
  d.Put(matrixDebug.sharpnessLevelL1);
  d.Put(matrixDebug.sharpnessLevelL2);
}

// Gate for both debug sections. A null hostAF ends the call although nothing is written through it
// here, and the fill functions rely on these checks because they read the history buffers
// directly. Each section pointer may be null on its own; the blur section also needs blurOn, while
// tilesOn affects only the tile part of the contrast section.
void CAFAFE::GetNewStatsScanHistoryMetaData(sCIspMetaDataSharedAF* hostAF,
                                            sCIspMetaDataSharedCBAFDebug* cb,
                                            sCIspMetaDataSharedBlurAFDebug* bl,
                                            const sAFMetaData* m, bool flag, bool, bool,
                                            bool tilesOn, bool blurOn) const {
  if (hostAF == nullptr || historyBuffersAllocated == 0 || !HistoryExists()) {
    return;
  }
  // The host gets the oldest entries, not the latest: with 20 recorded, `used` is 16 and entries
  // 16 to 19 are left out.
  const uint32_t used = std::min<uint32_t>(historyCount, kHistoryBlock);
  if (cb != nullptr) {
    FillContrastDebug(cb, m, flag, used, tilesOn);
  }
  if (bl != nullptr && blurOn) {
    FillBlurDebug(bl, used);
  }
}

void CAFAFE::FillContrastDebug(sCIspMetaDataSharedCBAFDebug* cb, const sAFMetaData* m, bool flag,
                               uint32_t used, bool tilesOn) const {
  // The full count is reported, not the capped one, so a reader can tell that a history was cut
  // but must not use this as an index limit for the blocks.
  cb->historyCount = historyCount;
  // Positions are copied without regard to `used`, unlike the score blocks, so those at or past
  // the history count are whatever the member array holds.
  std::copy_n(historyPos, kHistoryBlock, cb->historyPos);
  for (unsigned f = 0; f < kFocusFilters; ++f) {
    cb->filterWeightedAFScore[f].Set(filterWeightedAFScore[f]);
    cb->finalFilterScore[f].Set(finalFilterScore[f]);
    HistoryBlock(cb->filterWeightedScoreHistory[f], used,
                 [&](uint32_t k) { return filterWeightedScoreHistory[f][k]; });
  }
  cb->contrastThreshold = matrixParams.contrastThreshold;
  // A window's history is stored among the valid windows only: j counts those before w.
  uint32_t j = 0;
  // Example: with windows 0 and 2 valid and window 1 not, numValidWindows is 2 and window 2 has j
  // = 1, so its score in entry 3 is at 3 * 2 + 1 = 7. Window 1 is written as zeros. Increasing j
  // before the reads would shift each window onto its neighbour's scores.
  for (unsigned w = 0; w < kFocusWindows; ++w) {
    const bool valid = windowValid[w] != 0;
    const uint32_t windowUsed = valid ? used : 0;
    for (unsigned f = 0; f < kFocusFilters; ++f) {
      HistoryBlock(cb->filterWindowHistory[f][w], windowUsed,
                   [&](uint32_t k) { return FilterHistoryScore(f, k, j); });
    }
    // Buffers 3 and 4 of the jitter history are reported here, with three entries per window. They
    // share the packing by valid windows, hence the same j.
    for (unsigned k = 0; k < 3; ++k) {
      cb->jitterWindowScoreA[w][k].Set(valid ? JitterHistoryScore(3, k, j) : 0);
      cb->jitterWindowScoreB[w][k].Set(valid ? JitterHistoryScore(4, k, j) : 0);
    }
    j += valid ? 1 : 0;
  }

  cb->searchMethod = matrixDebug.searchMethod;
  for (unsigned f = 0; f < kFocusFilters; ++f) {
    for (unsigned w = 0; w < kFocusWindows; ++w) {
      cb->filterQuality[f][w].Set(matrixDebug.filterQuality[f][w]);
    }
    cb->filterEarlyOutLevel[f].Set(matrixDebug.filterEarlyOutLevel[f]);
  }
  std::copy_n(matrixDebug.bestFilter, kFocusWindows, cb->bestFilter);
  std::copy_n(matrixDebug.filterEarlyOut, kFocusFilters, cb->filterEarlyOut);
  std::copy_n(matrixDebug.earlyOutDropCount, kFocusFilters, cb->earlyOutDropCount);
  cb->flag = flag ? 1 : 0;
  // Without metadata the focusDebug fields keep what the host buffer already held; they are not
  // cleared. The same goes for the statistics fields below when `stats` is null.
  if (m != nullptr) {
    cb->focusDebug0 = m->afDebug[0];
    std::copy_n(m->afDebug + 1, 3, cb->focusDebug1);
  }
  if (stats != nullptr) {
    cb->statsHorzFilterSet = stats->afHorzFilterSet;
    // The size comes from the destination, so the source array must hold at least as many bytes as
    // the host field. Raw bytes are copied, with no conversion of the elements.
    std::memcpy(&cb->statsBandPassIndex, stats->afBandPassIndex, sizeof cb->statsBandPassIndex);
    std::memcpy(&cb->statsIirIndex, stats->afIirIndex, sizeof cb->statsIirIndex);
  }
  cb->oneShotFlag = oneShotFlag;
  cb->scanStartTime.Set(scanStartTime);
  cb->scanEndTime.Set(scanEndTime);
  cb->scanDurationUs = scanDurationUs;
  std::copy_n(matrixModeWindowList, kFocusWindows, cb->matrixModeWindowList);
  std::copy_n(gravityX, kFocusGravitySamples, cb->gravityX);
  std::copy_n(gravityY, kFocusGravitySamples, cb->gravityY);
  std::copy_n(gravityZ, kFocusGravitySamples, cb->gravityZ);
  cb->maxScanAngle = maxScanAngle;
  cb->usedOverrideDefaultPosition = usedOverrideDefaultPosition;
  cb->overrideDefaultPosition = overrideDefaultPosition;

  cb->scanLevelLimit = matrixParams.scanLevelLimit;
  cb->searchTableLength = matrixParams.searchTableLength;
  // The host table sets the number of elements copied, whatever searchTableLength says; the
  // engine's table must be at least as long as the host's.
  std::copy_n(matrixParams.searchTable, std::size(cb->searchTable), cb->searchTable);
  std::copy_n(matrixParams.searchTableSlope, std::size(cb->searchTableSlope), cb->searchTableSlope);
  cb->qualityPercentile = matrixParams.qualityPercentile;
  cb->reportFlag = matrixParams.reportFlag;
  cb->mediumStepSelect = matrixParams.mediumStepSelect;

  cb->jitterPhase = jitterPhase;
  cb->jitterCurPos = jitterCurPos;
  cb->directionDecided = directionDecided;
  cb->startAtLowEnd = startAtLowEnd;
  cb->startAtHighEnd = startAtHighEnd;
  cb->continueFromJitterB = continueFromJitterB;
  cb->continueFromJitter = continueFromJitter;
  cb->skipNextUpdate = skipNextUpdate;
  cb->jitterStep = jitterStep;
  cb->jitterSpeedRatio = jitterSpeedRatio;
  cb->jitterDirection = jitterDirection;
  cb->jitterStartPos = jitterStartPos;
  std::copy_n(jitterPos, 3, cb->jitterPos);
  cb->jitterValue[0] = static_cast<int16_t>(numJitterPositions);
  cb->jitterValue[1] = jitterIndex;
  // Here the size comes from the source, so each row of jitterRecords must be at least as large as
  // its member. The four rows are told apart by their order alone.
  std::memcpy(cb->jitterRecords[0], jitterSlopeA, sizeof jitterSlopeA);
  std::memcpy(cb->jitterRecords[1], jitterSlopeB, sizeof jitterSlopeB);
  std::memcpy(cb->jitterRecords[2], jitterBlurSlopeL1, sizeof jitterBlurSlopeL1);
  std::memcpy(cb->jitterRecords[3], jitterBlurSlopeL2, sizeof jitterBlurSlopeL2);
  std::copy_n(jitterWeightA, kFocusWindows, cb->jitterWeightA);
  std::copy_n(jitterWeightB, kFocusWindows, cb->jitterWeightB);
  DumpAdaptiveScan(cb->adaptiveScan, sizeof cb->adaptiveScan);
  cb->useObjectTiles = useObjectTiles;
  cb->finalFallbackUsed = finalFallbackUsed;

  // FillTileDebug reads through `stats` without a test of its own, so the null check has to stay
  // here.
  if (tilesOn && stats != nullptr) {
    FillTileDebug(cb, used);
  }
}

// Precondition: `stats` is not null and the tile history buffers exist. The offsets are in bytes
// from the start of the statistics, so a change to that structure's layout has to be carried over
// to them by hand.
void CAFAFE::FillTileDebug(sCIspMetaDataSharedCBAFDebug* cb, uint32_t used) const {
  // The focus-tile layout of the statistics header, copied as it stands.
  const uint8_t* header = reinterpret_cast<const uint8_t*>(stats);
  std::memcpy(cb->tileLayout, header + 0x218, sizeof cb->tileLayout);
  std::memcpy(cb->tileLayoutValid, header + 0x4034, sizeof cb->tileLayoutValid);
  // Five arrays lie back to back from 0x2FC, one every kHostFocusTileArrayBytes; the sixth is at a
  // separate offset and is copied after the loop.
  for (unsigned s = 0; s < 5; ++s) {
    std::memcpy(cb->tileArray[s], header + 0x2FC + kHostFocusTileArrayBytes * s,
                kHostFocusTileArrayBytes);
  }
  std::memcpy(cb->tileArrayLast, header + 0x4044, kHostFocusTileArrayBytes);
  for (unsigned o = 0; o < kFocusObjects; ++o) {
    for (unsigned f = 0; f < kFocusFilters; ++f) {
      for (unsigned t = 0; t < kFocusObjectTiles; ++t) {
        // Within an entry the objects are interleaved tile by tile, four slots per tile: tile 2 of
        // object 1 is at 4 * 2 + 1 = 9, and the next entry begins kFocusTileHistoryStride values
        // later.
        HistoryBlock(cb->tileScoreHistory[o][f][t], used, [&](uint32_t k) {
          return tileScoreHistory.filter[f][kFocusTileHistoryStride * k + 4 * t + o];
        });
      }
    }
  }
}

void CAFAFE::FillBlurDebug(sCIspMetaDataSharedBlurAFDebug* bl, uint32_t used) const {
  DumpBlurMScan(bl->blurScanState, sizeof bl->blurScanState);
  // Without blur statistics the slot fields below are left as they were; the scan state and the
  // histories are still written.
  if (blurMStats != nullptr) {
    const sBlurMOutput& b = *blurMStats;
    for (unsigned s = 0; s < kBlurMLevels; ++s) {
      // The level record may be shorter than the host slot, so the slot is cleared first and its
      // tail reads as zero. The copy takes the record's size, which must not exceed the slot's.
      std::memset(bl->slotValues[s], 0, sizeof bl->slotValues[s]);
      std::memcpy(bl->slotValues[s], &b.level[s], sizeof b.level[s]);
    }
    bl->slotIndex = b.usedLevel;
    std::memcpy(&bl->slotWord[0], &b.thresholdSlope, sizeof bl->slotWord[0]);
    std::memcpy(&bl->slotWord[1], &b.thresholdIntercept, sizeof bl->slotWord[1]);
    bl->slotHalf = b.channel;
    bl->slotWord2 = b.frameNumber;
    bl->lensPosition = b.lensPosition;
    // The five values are brought to a common 16-bit width and identified only by their position,
    // so their order must be kept.
    const uint16_t trailer[5] = {b.lensUpdatePending, b.lux, b.isDefault, b.isFace, b.isTouch};
    std::copy_n(trailer, 5, bl->trailer);
  }
  // The jitter tile histories are copied for the full length of the host buffer, not limited by
  // `used`.
  for (unsigned buffer = 0; buffer < 2; ++buffer) {
    for (unsigned i = 0; i < std::size(bl->jitterBlurM[buffer]); ++i) {
      bl->jitterBlurM[buffer][i].Set(jitterBlurMTileHistory[buffer][i]);
    }
  }
  // The order must match the metric index of blurMTileScoreHistory (L1, L2, confidence, extent),
  // because one `c` selects both the tile history and its average.
  double* const averages[4] = {blurMAvgL1, blurMAvgL2, blurMAvgConf, blurMAvgExtent};
  for (unsigned c = 0; c < 4; ++c) {
    for (unsigned o = 0; o < kFocusObjects; ++o) {
      for (unsigned t = 0; t < kFocusObjectTiles; ++t) {
        HistoryBlock(bl->tileHistory[c][o][t], used, [&](uint32_t k) {
          return blurMTileScoreHistory.metric[c][kFocusTileHistoryStride * k + 4 * t + o];
        });
      }
      // Averages have one value per object and entry, four to an entry: object 2 in entry 3 is at
      // 4 * 3 + 2 = 14.
      HistoryBlock(bl->averageHistory[c][o], used,
                   [&](uint32_t k) { return averages[c][4 * k + o]; });
    }
  }
  bl->blurMUnusable = blurMUnusable;
  bl->blurMSyncLost = blurMSyncLost;
  bl->blurMEndSyncLost = blurMEndSyncLost;
  bl->blurMPositionMismatch = blurMPositionMismatch;
}

// Histories are packed as one row per entry with numValidWindows scores in it, so validIndex
// counts valid windows only and is not the window number. A missing buffer or an index past the
// end gives 0, which a caller cannot tell from a stored score of 0. `filter` itself is not
// range-checked.
uint64_t CAFAFE::FilterHistoryScore(unsigned filter, uint32_t entry, uint32_t validIndex) const {
  // Widening before the multiplication keeps a large entry number from wrapping around in 32 bits
  // and passing the range test below.
  const uint64_t index = uint64_t{entry} * numValidWindows + validIndex;
  const uint64_t* history = filterWindowScoreHistory.filter[filter];
  return history != nullptr && index < kFocusWindowHistory ? history[index] : 0;
}

// Same packing and same 0 result as FilterHistoryScore, but with the jitter history's own length
// as the limit. `buffer` is not checked.
uint64_t CAFAFE::JitterHistoryScore(unsigned buffer, uint32_t entry, uint32_t validIndex) const {
  const uint64_t index = uint64_t{entry} * numValidWindows + validIndex;
  const uint64_t* history = jitterWindowHistory[buffer];
  return history != nullptr && index < kFocusJitterWindowHistory ? history[index] : 0;
}

// Prints one line per tile and entry with the score of filter 2 only. It returns silently for an
// object out of range or when the statistics or history are absent.
void CAFAFE::PrintAFTileScoreHistoryPerObj(uint16_t obj) const {
  if (obj >= kFocusObjects || stats == nullptr || !HistoryExists()) {
    return;
  }
  // The log is limited by the number of scan positions rather than by the 16 entries of the host
  // blocks, so it can show more of a long scan.
  const uint32_t n = std::min<uint32_t>(historyCount, kFocusScanPositions);
  // The cell count comes from the statistics, so it is capped to the tiles the history has room
  // for.
  const uint32_t tiles = std::min<uint32_t>(stats->regionCellCount[obj], kFocusObjectTiles);
  vrm::CLogger::Print("%s", kDashes);
  vrm::CLogger::Print("%s: AF TILE SCORES FOR objId %d\n", Name(), obj);
  for (uint32_t t = 0; t < tiles; ++t) {
    for (uint32_t k = 0; k < n; ++k) {
      vrm::CLogger::Print(
          "%s: %3d %3d %3d %lld\n", Name(), static_cast<int>(t), static_cast<int>(k), historyPos[k],
          static_cast<long long>(
              tileScoreHistory.filter[2][kFocusTileHistoryStride * k + 4 * t + obj]));
    }
    vrm::CLogger::Print("%s: bestScanPos %d\n\n", Name(), bestScanPos);
  }
  vrm::CLogger::Print("%s", kDashes);
}

uint32_t CAFAFE::BlurMObjectTiles(unsigned object) const {
  // The slot check has to come first, since the next statement follows blurMStats and indexes its
  // levels with usedLevel. A result of 0 makes the print loops run zero times.
  if (!BlurMSlotValid() || object >= kBlurMRegions) {
    return 0;
  }
  const sBlurMLevelDesc& slot = blurMStats->level[blurMStats->usedLevel];
  // A product that is not a number, negative or past the 16 tiles of the history is held to them.
  return base::ClampedCast<uint32_t>(slot.maxTilesX[object] * slot.maxTilesY[object], 0,
                                     kFocusObjectTiles, 0);
}

void CAFAFE::PrintBlurMScoreHistoryPerObj(uint16_t obj) const {
  if (obj >= kFocusObjects || !BlurMSlotValid() || !HistoryExists()) {
    return;
  }
  const uint32_t n = std::min<uint32_t>(historyCount, kFocusScanPositions);
  const uint32_t tiles = BlurMObjectTiles(obj);
  // Shared by the two printouts below, each of which pairs two metrics with their averages.
  // `title` is used as the format string itself, so it must contain exactly one %s for the name
  // and one %d for the object, in that order.
  const auto table = [&](const char* title, const double* a, const double* b, const double* avgA,
                         const double* avgB) {
    vrm::CLogger::Print("%s", kDashes);
    vrm::CLogger::Print(title, Name(), obj);
    for (uint32_t t = 0; t < tiles; ++t) {
      for (uint32_t k = 0; k < n; ++k) {
        const uint32_t at = kFocusTileHistoryStride * k + 4 * t + obj;
        const uint32_t avg = 4 * k + obj;
        // The average history has a length of its own, so its index is tested separately; an entry
        // beyond it prints 0.0 and is not read.
        const bool inAverages = avg < kFocusBlurMAvgHistory;
        vrm::CLogger::Print("%s: %3d %3d %3d %010.6f %010.6f %010.6f %010.6f\n", Name(),
                            static_cast<int>(t), static_cast<int>(k), historyPos[k], a[at], b[at],
                            inAverages ? avgA[avg] : 0.0, inAverages ? avgB[avg] : 0.0);
      }
      vrm::CLogger::Print("%s: bestScanPos %d\n\n", Name(), bestScanPos);
    }
    vrm::CLogger::Print("%s", kDashes);
  };
  // Metrics 0 and 1 go with the L1 and L2 averages, and metrics 2 and 3 in the next call with
  // confidence and extent, the same pairing FillBlurDebug uses.
  table("%s: BLURM (sharpness_L1_L2_avgL1_avgL2) SCORES FOR objId %d\n",
        blurMTileScoreHistory.metric[0], blurMTileScoreHistory.metric[1], blurMAvgL1, blurMAvgL2);
  table("%s: BLURM (blurConf blurExtent avgBC_BE) SCORES FOR objId %d\n",
        blurMTileScoreHistory.metric[2], blurMTileScoreHistory.metric[3], blurMAvgConf,
        blurMAvgExtent);
}

}  // namespace irisk
