// The focus engine's construction, reset, history buffers, statistics intake, base window scoring
// and small settings.

#include "irisk/focus/CAFAFE.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/abi/fe_stats_view.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/records/blur_metric_output.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/pdaf_result.h"
#include "vrm/bsp/heap.h"
#include "vrm/bsp/processor.h"

namespace irisk {

namespace {

// Turns a frame's focus-window statistics into area-normalised contrast scores and keeps the state
// that the searches build on them. SetStats checks the blocks and derives the record pointers and
// window descriptors. ComputeWeightedAFScore must run after it, because it reads those members to
// fill the compacted score list, the weighted mean and the history entry at historyCount. Reset
// restores the settings and ends in Initialize, which clears only the working state. The large
// history buffers are allocated all together or not at all, and a flag apart from their pointers
// says whether they are in use.
constexpr uint16_t kDefaultScanPositions[] = {0, 32, 64, 96, 128, 160, 192, 224, 255};

// Sweep 13 and climb 25 at every speed; the last entry also caps both steps.
constexpr sFocusPeakTrackingSpeedTable kDefaultSpeedTable = {{{13, 25},
                                                              {13, 25},
                                                              {13, 25},
                                                              {13, 25},
                                                              {13, 25},
                                                              {13, 25},
                                                              {13, 25},
                                                              {13, 25},
                                                              {13, 25},
                                                              {13, 25},
                                                              {18, 25}}};

// The base scoring reads the two contrast sums at bytes 0x30 and 0x38 of a window's record: the
// second sum set's outputs 2 and 3.
constexpr unsigned kBaseSumA = 2;
constexpr unsigned kBaseSumB = 3;

}  // namespace

/// One history buffer: where its pointer lives, and its elements.
struct CAFAFE::sHistoryBuffer {
  // Address of the engine's own pointer member, so that allocating and freeing through this entry
  // change the member itself.
  void** pointer;
  size_t count;
  size_t size;
};

// The history flag is cleared before Reset, because Initialize reads it to decide whether there
// are buffers to zero. A failed score history allocation is only logged: the pointer stays null,
// and both Initialize and WindowHistoryAt test for that.
CAFAFE::CAFAFE(const char* name, vrm::CObject* parent) : vrm::CObject(name, parent) {
  historyBuffersAllocated = 0;
  windowScoreHistory =
      static_cast<uint64_t*>(vrm::vrmCalloc(kFocusWindowHistory, sizeof(uint64_t)));
  if (windowScoreHistory == nullptr) {
    VRM_ERROR("%s: no memory for the window score history\n", Name());
  }
  // Neither Reset nor Initialize touches this id. Initialize puts the same value in
  // reportedManualRequestId, so the two are equal after construction.
  manualRequestId = 0xDEADBEEF;
  speedTable = &kDefaultSpeedTable;
  Reset();
}

// FreeHistory runs whatever historyBuffersAllocated says, since a request of 0 clears that flag
// while the buffers are still held.
CAFAFE::~CAFAFE() {
  vrm::vrmFree(windowScoreHistory);
  windowScoreHistory = nullptr;
  FreeHistory();
}

const sFocusPeakTrackingSpeedTable& CAFAFE::DefaultSpeedTable() { return kDefaultSpeedTable; }

void CAFAFE::SetPeakTrackingSpeedTable(const sFocusPeakTrackingSpeedTable* table) {
  // A copy: the caller's record may be a command message that returns to the host.
  if (table == nullptr) {
    speedTable = &kDefaultSpeedTable;
    return;
  }
  // The copy is filled before the pointer is turned to it. A second call overwrites the same copy,
  // so a reference to the table in force sees the new values.
  speedTableCopy = *table;
  speedTable = &speedTableCopy;
}

// Restores the settings that Initialize leaves alone, such as window weights, scan positions,
// early-out parameters and window choice, then runs Initialize. The speed table, the tracking type
// and the statistics pointers are left as they are.
void CAFAFE::Reset() {
  numActiveWindows = 0;
  // Equal weights make the weighted mean a plain mean; 255 is the largest value the 8-bit weight
  // can hold.
  std::fill(std::begin(windowWeight), std::end(windowWeight), 255);
  earlyOutEnable = earlyOutAllowPeakAtStart = earlyOutDropFrames = earlyOutRatio = 0;
  std::fill(std::begin(jitterWeightA), std::end(jitterWeightA), 1.0f);
  std::fill(std::begin(jitterWeightB), std::end(jitterWeightB), 1.0f);
  // The whole list is zeroed first, so entries after the nine defaults do not keep positions of an
  // earlier, longer list.
  std::fill(std::begin(scanPos), std::end(scanPos), 0);
  std::copy(std::begin(kDefaultScanPositions), std::end(kDefaultScanPositions), scanPos);
  numScanPositions = std::size(kDefaultScanPositions);
  continuousFocusEnabled = 0;
  singleWindowDesc = 0;
  singleWindowExtent[0] = singleWindowExtent[1] = 0;
  singleWindowIndex = 0;
  secondaryWindowDesc = 0;
  // The scoring compares this with window numbers 0 to 15, so -1 sets no window apart.
  separateWindowIndex = -1;
  separateWindowScore = 0;
  separateWindowMeanScore = 0;
  separateWindowReserved = 0;
  std::fill(std::begin(filterSeparateWindowScore), std::end(filterSeparateWindowScore), 0);
  focusingMethod = lastActiveFocusingMethod = kFocusingNone;
  slaveWindowID = lastSlaveWindowID = -1;
  matrixDebug.resultWindow = static_cast<uint32_t>(-1);
  overrideDefaultPosition = -1;
  usedOverrideDefaultPosition = 0;
  singleAFRoiType = -1;
  Initialize();
}

// Clears what one search or mode leaves behind, without touching the scan list or the window
// weights. Some values with setters are cleared too: peak prediction, the position override, the
// focus mode and the matrix parameters. A caller that wants its own values there has to set them
// after this call.
void CAFAFE::Initialize() {
  maxScanAngle = 0.0f;
  scanStartTime = scanEndTime = 0;
  scanDurationUs = 0;
  blurMSyncStartTime = blurMSyncEndTime = 0;
  blurMSyncDurationUs = 0;
  peakPredictionEnabled = 0;

  bestScanPos = 0;
  std::fill(std::begin(filterPeakPos), std::end(filterPeakPos), 0);
  peakMeasurement = preMeasurement = 0;
  std::fill(std::begin(filterPeakMeasurement), std::end(filterPeakMeasurement), 0);
  std::fill(std::begin(filterPreMeasurement), std::end(filterPreMeasurement), 0);
  peakIndex = 0;
  dropCount = 0;
  std::fill(std::begin(filterPeakIndex), std::end(filterPeakIndex), 0);
  std::fill(std::begin(filterDropCount), std::end(filterDropCount), 0);
  std::fill(std::begin(score), std::end(score), 0);
  filterScore = {};

  reportedManualRequestId = 0xDEADBEEF;
  curScanPositionIndex = reportScanPositionIndex = kFocusNoIndex;
  blurMWaitIndex = -1;
  scanActive = 0;
  oneShotState = kOneShotIdle;
  std::fill(std::begin(matrixModeWindowList), std::end(matrixModeWindowList), 0);
  // One past the highest lens position, 255, so it cannot be mistaken for a real override.
  focusPosOverride = 256;
  peakTrackingState = kPeakTrackingIdle;
  finalScore = 0;
  std::fill(std::begin(finalFilterScore), std::end(finalFilterScore), 0);
  finalPosition = 0;
  focusMode = 0;

  // Zeroing the whole record first gives every parameter not named below a defined value.
  matrixParams = {};
  matrixParams.selectPercentile = 75;
  matrixParams.peakDropCount = 2;
  matrixParams.peakDropRatio = 56;
  matrixParams.contrastThreshold = 20;
  matrixParams.defaultPosition = 42;
  matrixParams.qualityThreshold = 1000.0f;
  matrixParams.bestPosSelectMode = kTensorBestPosPercentile;
  matrixParams.scanLevelLimit = 5;
  reserved[0] = 3;
  reserved[1] = 6;
  reserved[2] = 3;

  jitterIndex = sweepMeasuredIndex = jitterDir = -1;
  jitterOrigin = jitterTargetPos = 0;
  numJitterPositions = 3;
  InitializeSearchWorkingValues();

  std::fill(std::begin(windowScore), std::end(windowScore), 0);
  std::memset(filterWindowScore, 0, sizeof filterWindowScore);
  std::memset(objectScoreBlock, 0, sizeof objectScoreBlock);
  numValidWindows = 0;
  std::fill(std::begin(weightedScoreHistory), std::end(weightedScoreHistory), 0);
  if (windowScoreHistory != nullptr) {
    std::fill_n(windowScoreHistory, kFocusWindowHistory, 0);
  }
  // The next scored frame is entry 0 again; the histories are filled by this count, not by lens
  // position.
  historyCount = 0;

  pdafState = 0;
  pdafFocusing = 0;
  pdafConfidence = pdafRawPos = pdafFilteredPos = 0.0f;
  pdafTargetPos = -1;
  manualState = kPositionIdle;
  manualPos = 0;
  followState = kPositionIdle;
  followPos = 0;
  oneShotFlag = 0;

  // Tests the flag, not the pointers: buffers that are held but switched off are not zeroed here.
  if (historyBuffersAllocated != 0) {
    ClearHistory();
  }
}

// The working values of the searches and of peak tracking that Initialize gives a start: the sweep
// extremes (minima all ones, blur-metric minima 100.0) and the scan-planning records (zero).
void CAFAFE::InitializeSearchWorkingValues() {
  sweepMax = 0;
  std::fill(std::begin(sweepFilterMax), std::end(sweepFilterMax), 0);
  std::fill(std::begin(sweepBlurMax), std::end(sweepBlurMax), 0.0);
  // The minima start at the top of the range because an unsigned score could never fall below a
  // start of 0.
  sweepMin = ~uint64_t{0};
  std::fill(std::begin(sweepFilterMin), std::end(sweepFilterMin), ~uint64_t{0});
  std::fill(std::begin(sweepBlurMin), std::end(sweepBlurMin), 100.0);
  sweepMaxIndex = sweepMinIndex = 0;
  roiSnapshot = {};
  roiRestarted = 0;
  blurMSyncLost = blurMEndSyncLost = blurMPositionMismatch = blurMUnusable = 0;
  useObjectTiles = finalFallbackUsed = 0;
  std::fill(std::begin(blurMScanPos), std::end(blurMScanPos), 0);
  std::fill(std::begin(scanFrameId), std::end(scanFrameId), 0);
  std::fill(std::begin(blurMFrameId), std::end(blurMFrameId), 0);
}

// The history buffers: count x element size each, zero-filled.
size_t CAFAFE::HistoryBuffers(sHistoryBuffer* out) {
  size_t n = 0;
  const auto add = [&](void* pointer, size_t count, size_t size) {
    out[n++] = {static_cast<void**>(pointer), count, size};
  };
  // The loop variable is a reference to the pointer member, so &b is the member's address. A plain
  // copy would hand out the address of a variable that ends with the iteration.
  for (uint64_t*& b : filterWindowScoreHistory.filter) {
    add(&b, kFocusWindowHistory, sizeof(uint64_t));
  }
  for (uint32_t*& b : objectScoreHistory) {
    add(&b, kFocusWindowHistory, sizeof(uint32_t));
  }
  for (uint64_t*& b : jitterWindowHistory) {
    add(&b, kFocusJitterWindowHistory, sizeof(uint64_t));
  }
  for (uint64_t*& b : jitterTileHistory) {
    add(&b, kFocusWindowHistory, sizeof(uint64_t));
  }
  for (double*& b : jitterBlurMTileHistory) {
    add(&b, kFocusWindowHistory, sizeof(double));
  }
  for (double*& b : jitterBlurMAvg) {
    add(&b, kFocusJitterBlurMAvg, sizeof(double));
  }
  // Indexed at 4p + object: position 255 and object 3 give 1023, the last of 1024 entries.
  for (double** b : {&blurMAvgL1, &blurMAvgL2, &blurMAvgConf, &blurMAvgExtent}) {
    add(b, kFocusBlurMAvgHistory, sizeof(double));
  }
  // Indexed at 64p + 4 tile + object: position 255, tile 15 and object 3 give 16320 + 60 + 3 =
  // 16383, the last of 16384 entries.
  for (uint64_t*& b : tileScoreHistory.filter) {
    add(&b, kFocusTileHistory, sizeof(uint64_t));
  }
  for (double*& b : blurMTileScoreHistory.metric) {
    add(&b, kFocusTileHistory, sizeof(double));
  }
  return n;
}

// One pointer can stand for all 61 because AllocateAFHistoryBuffers frees the whole set when any
// one allocation fails.
bool CAFAFE::HistoryExists() const { return tileScoreHistory.filter[0] != nullptr; }

// Beyond being zero or not, the count does not affect the allocation: the sizes are fixed by
// HistoryBuffers.
void CAFAFE::AllocateAFHistoryBuffers(uint32_t count) {
  if (count == 0 || HistoryExists()) {
    // The value is a presence flag: a second request keeps the buffers it has, and 0 switches the
    // history and tensor modes off without freeing them.
    historyBuffersAllocated = HistoryExists() ? count : 0;
    return;
  }
  sHistoryBuffer buffers[kHistoryBufferCount];
  const size_t n = HistoryBuffers(buffers);
  for (size_t i = 0; i < n; ++i) {
    *buffers[i].pointer = vrm::vrmCalloc(buffers[i].count, buffers[i].size);
    if (*buffers[i].pointer == nullptr) {
      VRM_ERROR("%s: no memory for the focus history buffers\n", Name());
      // Nulls every pointer again, including those already filled, so HistoryExists stays false
      // and a later request starts from the first buffer.
      FreeHistory();
      historyBuffersAllocated = 0;
      return;
    }
  }
  // Set only once the whole set exists, since a nonzero value tells Initialize that there are
  // buffers to clear.
  historyBuffersAllocated = count;
}

// Each pointer is nulled after its release; HistoryExists relies on that, and a second call cannot
// free the same memory twice.
void CAFAFE::FreeHistory() {
  sHistoryBuffer buffers[kHistoryBufferCount];
  const size_t n = HistoryBuffers(buffers);
  for (size_t i = 0; i < n; ++i) {
    vrm::vrmFree(*buffers[i].pointer);
    *buffers[i].pointer = nullptr;
  }
}

// Zeroes the contents and keeps the memory, so a new search does not pay for another allocation.
void CAFAFE::ClearHistory() {
  sHistoryBuffer buffers[kHistoryBufferCount];
  const size_t n = HistoryBuffers(buffers);
  for (size_t i = 0; i < n; ++i) {
    if (*buffers[i].pointer != nullptr) {
      std::memset(*buffers[i].pointer, 0, buffers[i].count * buffers[i].size);
    }
  }
}

void CAFAFE::SetStats(const _FE_3A_Stats_Wexa* block, size_t length,
                      const _FE_3A_Stats_Wexa* block2, size_t length2) {
  // A block too short for its own header is no block: nothing of it is read.
  const bool whole = CFEStatsReader(block, length).Valid();
  const bool whole2 = block2 != nullptr && CFEStatsReader(block2, length2).Valid();
  // The mark belongs to the previous block. AfTilesStaleSet therefore has to be called after
  // SetStats; set before it, the mark is lost.
  afTilesStale = false;
  // A rejected block leaves a null pointer and length 0, so later calls find no statistics instead
  // of old ones.
  stats = whole ? block : nullptr;
  statsLength = whole ? length : 0;
  stats2 = whole2 ? block2 : nullptr;
  stats2Length = whole2 ? length2 : 0;
  afWindowStats = WindowRecords(stats, statsLength);
  afWindowStats2 = WindowRecords(stats2, stats2Length);
  tileStats = TileRecords(stats, statsLength);
  tileStats2 = TileRecords(stats2, stats2Length);
  numActiveWindows = 0;
  // On this return the active count is already 0, but the window descriptors below keep the values
  // of the last good block.
  if (!StatsReader().Valid()) {
    return;
  }
  const _FE_3A_Stats_Wexa& h = *stats;
  // A window counts as active when its packed size is nonzero.
  for (uint32_t size : h.afWindowSize) {
    numActiveWindows += size != 0 ? 1 : 0;
  }
  singleWindowIndex = h.faceAfWindowIndex;
  singleWindowDesc = h.faceAfWindowSize;
  singleWindowExtent[0] = h.faceAfWindowX;
  singleWindowExtent[1] = h.faceAfWindowY;
  secondaryWindowDesc = h.floatAfWindowSize;
  // Read as signed, so 0xFFFF becomes -1, which matches no window in the scoring.
  separateWindowIndex = static_cast<int16_t>(h.floatAfWindowIndex);
}

CFEStatsReader CAFAFE::StatsReader() const { return CFEStatsReader(stats, statsLength); }

// Does the cache maintenance at the first read of a frame's tiles, so frames whose tiles nobody
// reads do not pay for it. tileStats points into the same area but does not invalidate anything.
std::span<const uint8_t> CAFAFE::AfTilesFromMemory() {
  const std::span<const uint8_t> area = StatsReader().AfTileArea();
  if (afTilesStale && !area.empty()) {
    // Must come before the tiles are read, or the processor may see older cached bytes instead of
    // what memory holds.
    vrm::InvalidateDataCacheRange(area.data(), area.size());
  }
  afTilesStale = false;
  return area;
}

// The 16 window records, when the block holds all of them.
const uint8_t* CAFAFE::WindowRecords(const _FE_3A_Stats_Wexa* block, size_t length) {
  const CFEStatsReader reader(block, length);
  if (!reader.Valid()) {
    return nullptr;
  }
  const sFEStatsPlace first = reader.AfSlotPlace(0);
  // Asks for all 16 records as one range starting at slot 0, so a block that ends partway through
  // them yields null rather than a shorter list.
  const std::span<const uint8_t> all =
      reader.Area({first.offset, kFEStatsAfWindows * kAfSlotBytes});
  return all.empty() ? nullptr : all.data();
}

// Null for a block that fails its check or holds no tile area. Only the place is found; the tiles
// are not read or invalidated.
const uint8_t* CAFAFE::TileRecords(const _FE_3A_Stats_Wexa* block, size_t length) {
  const CFEStatsReader reader(block, length);
  if (!reader.Valid()) {
    return nullptr;
  }
  const std::span<const uint8_t> area = reader.AfTileArea();
  return area.empty() ? nullptr : area.data();
}

// Entries are packed by the number of valid windows: with 9 of them, entry 10 and window 4 are at
// 94. With all 16, entry 255 and window 15 reach 4095, the last place. Since numValidWindows is
// the row length, a change of it in the middle of a search moves where earlier entries are looked
// up.
uint64_t* CAFAFE::WindowHistoryAt(uint32_t p, uint32_t i) const {
  // Multiplied in 64 bits, so a large p cannot wrap round and pass the range check below.
  const uint64_t index = uint64_t{p} * numValidWindows + i;
  if (windowScoreHistory == nullptr || index >= kFocusWindowHistory) {
    return nullptr;
  }
  return windowScoreHistory + index;
}

bool CAFAFE::WindowRecord(unsigned window, _AF_Stat_Elem_Wexa* out) const {
  return StatsReader().Valid() && StatsReader().AfSlot(window, out);
}

// A blur sample is usable only if it was taken at the lens position that the frame's metadata
// reports. Without either record the answer is false.
bool CAFAFE::decideBlurMDataValid(const sMetaData* meta) const {
  if (blurMStats == nullptr || meta == nullptr) {
    return false;
  }
  return blurMStats->lensPosition == static_cast<uint16_t>(meta->ae.focusPosition);
}

bool CAFAFE::BlurMSlotValid() const {
  return blurMStats != nullptr && blurMStats->usedLevel < kBlurMLevels;
}

uint8_t CAFAFE::SetBlurMObjectIdForAf() {
  blurMObjectSource = 0;
  // A slot index beyond the three levels is no blur data.
  if (!BlurMSlotValid()) {
    return 0;
  }
  const sBlurMLevelDesc& slot = blurMStats->level[blurMStats->usedLevel];
  if (blurMStats->isTouch != 0 && slot.enabled[2] == 1) {
    blurMObjectSource = 2;
  }
  // Tested after touch so that face wins: when both are flagged and enabled, the source is first
  // set to 2, then overwritten with 1.
  if (blurMStats->isFace != 0 && slot.enabled[1] == 1) {
    blurMObjectSource = 1;
  }
  return static_cast<uint8_t>(blurMObjectSource);
}

// Scores each window by contrast per area, then averages by weight. Needs SetStats first. Without
// valid statistics every score is 0, and hostAF may be null. It writes the entry at historyCount
// but does not advance that count, so a repeated call overwrites the same entry.
void CAFAFE::ComputeWeightedAFScore(sCIspMetaDataSharedAF* hostAF, sMetaData*, bool,
                                    sCIspMetaDataSharedCBAFDebug*, bool, bool) {
  uint64_t weightedSum = 0;
  uint64_t weightSum = 0;
  uint64_t separateSum = 0;
  uint64_t separateCount = 0;
  uint32_t valid = 0;
  const bool haveStats = StatsReader().Valid();
  for (unsigned k = 0; k < kFocusWindows; ++k) {
    windowValid[k] = 0;
    const uint32_t size = haveStats ? stats->afWindowSize[k] : 0;
    // Without a single-window descriptor, every window with a nonzero size is scored. With one,
    // only the designated window is, and an index above 15 selects none.
    const bool scored = singleWindowDesc == 0 ? size != 0 : k == singleWindowIndex;
    uint64_t s = 0;
    if (scored) {
      _AF_Stat_Elem_Wexa record = {};
      // When the block does not hold the record, the score stays 0 and the window still takes part
      // in the mean with its weight.
      if (WindowRecord(k, &record)) {
        const uint64_t sum = record.secondSum[kBaseSumA] + record.secondSum[kBaseSumB];
        // Dropping 16 bits before multiplying by 4096 keeps the product inside 64 bits. A sum of
        // 104857600 gives 1600, then 6553600; a 64 by 32 window makes that 102400 and then 3200. A
        // sum below 65536 scores 0.
        s = base::DivideOrZero<uint64_t>((sum >> 16) * 4096, PackedWidth(size));
        s = base::DivideOrZero<uint64_t>(s, PackedHeight(size));
      }
      if (singleWindowDesc != 0) {
        objectWindowScore = s;  // the designated window, scored alone
      }
      // The separate window has its own score and stays out of the mean, the compacted list and
      // windowValid.
      if (static_cast<int>(k) == separateWindowIndex) {
        separateWindowScore = s;
        separateSum += s;
        ++separateCount;
      } else {
        if (valid < kFocusWindows) {
          // Compacted in window order: scored windows 0, 3 and 5 fill entries 0, 1 and 2, while
          // windowValid keeps the original numbers. Entries from numValidWindows on hold older
          // scores and must not be read.
          windowScore[valid++] = s;
        }
        windowValid[k] = 1;
        weightedSum += s * windowWeight[k];
        weightSum += windowWeight[k];
      }
    }
    if (hostAF != nullptr) {
      // The host array is indexed by the original window number, so windows left out, the separate
      // one included, are reported as 0 rather than skipped.
      const bool reported = scored && static_cast<int>(k) != separateWindowIndex;
      hostAF->windowFocusScore[k].Set(reported ? s : 0);
    }
  }
  if (hostAF != nullptr) {
    hostAF->newStatsValid = 1;
  }
  numValidWindows = valid;
  // Scores 1000 and 3000 with weights 255 and 85 give 510000 / 340 = 1500.
  weightedAFScore = base::DivideOrZero(weightedSum, weightSum);
  // At most one window can match the separate index, so this equals its score, or 0 when none
  // matched. separateWindowScore itself is not cleared in that case.
  separateWindowMeanScore = base::DivideOrZero(separateSum, separateCount);
  separateWindowReserved = 0;
  // This history has 16 entries, far fewer than a scan may have positions; frames after that are
  // not recorded here.
  if (historyCount < std::size(weightedScoreHistory)) {
    weightedScoreHistory[historyCount] = weightedAFScore;
  }
}

// Takes the scores already stored in filterScore at the current scan index, so that entry has to
// be filled first.
void CAFAFE::UpdateWeightedSumModeDataPerFilter() {
  const uint16_t i = curScanPositionIndex;
  if (i >= kFocusScanPositions) {
    return;
  }
  for (unsigned f = 0; f < kFocusFilters; ++f) {
    const uint64_t s = filterScore.score[f][i];
    // Strictly greater, so of equal peaks the earliest position is kept.
    if (s > filterPeakMeasurement[f]) {
      filterPeakMeasurement[f] = s;
      filterPeakIndex[f] = i;
      filterPeakPos[f] = scanPos[i];
      // The ratio counts 64ths of the peak: ratio 56 and a peak of 6400 give 56 x 100 = 5600.
      // Because the division comes first, a peak below 64 gives a threshold of 0.
      filterEarlyOutThreshold[f] = earlyOutRatio * (s / 64);
    }
  }
}

// Always copies 16 weights, so the caller's array must hold that many even if fewer windows are in
// use.
void CAFAFE::SetWindowWeight(const uint8_t* w) { std::copy_n(w, kFocusWindows, windowWeight); }

void CAFAFE::GetWindowWeight(uint8_t* w) const { std::copy_n(windowWeight, kFocusWindows, w); }

bool CAFAFE::SetOneShotJitterWinWeights(const float* a, const float* b, uint16_t n) {
  if (n > kFocusWindows) {
    return false;
  }
  // With fewer than 16 weights, the remaining windows keep what they had, which is 1.0 after
  // Reset.
  std::copy_n(a, n, jitterWeightA);
  std::copy_n(b, n, jitterWeightB);
  return true;
}

bool CAFAFE::SetSearchPosition(const uint8_t* pos, uint16_t n) {
  if (n > kFocusScanPositions) {
    return false;
  }
  // The count marks the end of the list: older positions beyond n stay in the array. An n of 0 is
  // accepted and leaves an empty list.
  numScanPositions = n;
  std::copy_n(pos, n, scanPos);
  return true;
}

// n is output only and says nothing of the room in pos, so the caller must provide for up to 256
// bytes.
void CAFAFE::GetSearchPosition(uint8_t* pos, uint16_t& n) const {
  n = numScanPositions;
  for (unsigned i = 0; i < n; ++i) {
    pos[i] = static_cast<uint8_t>(scanPos[i]);
  }
}

void CAFAFE::SetEarlyOutParam(const uint8_t* p1, const uint8_t* p2, const uint8_t* p3,
                              const uint8_t* p4) {
  earlyOutEnable = *p1;
  earlyOutAllowPeakAtStart = *p2;
  earlyOutDropFrames = *p3;
  earlyOutRatio = *p4;
}

void CAFAFE::GetEarlyOutParam(uint8_t* p1, uint8_t* p2, uint8_t* p3, uint8_t* p4) const {
  *p1 = earlyOutEnable;
  *p2 = earlyOutAllowPeakAtStart;
  *p3 = earlyOutDropFrames;
  *p4 = earlyOutRatio;
}

void CAFAFE::EnableContinuousFocus(bool on) {
  continuousFocusEnabled = on ? 1 : 0;
  if (!on) {
    // Switching off also drops a phase-detection move in progress; switching on leaves that state
    // alone.
    pdafState = 0;
    pdafFocusing = 0;
  }
}

// SetSearchPosition does not make this check itself, so the caller has to ask first to avoid
// changing the list under a running search.
bool CAFAFE::CanSetOneShotSearchPositions() const {
  return oneShotState == kOneShotIdle || oneShotState == kOneShotRequested;
}

bool CAFAFE::IsPDAFInProcess() const {
  return (pdafState == PDAF::kStatusTracking || pdafState == PDAF::kStatusPending) &&
         pdafFocusing != 0;
}

bool CAFAFE::IsFollowPositionInProcess() const {
  return followState == kPositionRequested || followState == kPositionSent;
}

bool CAFAFE::ResetPdafState(uint32_t status) {
  pdafState = status;
  // Any state below tracking also ends the move in progress; tracking and the states above it
  // leave pdafFocusing as it was.
  if (status < PDAF::kStatusTracking) {
    pdafFocusing = 0;
  }
  return true;
}

// Stops one-shot, tracking, phase-detection and follow focusing together. A manual move is not
// cancelled, and the scores and last positions stay readable.
bool CAFAFE::AbortFocus() {
  oneShotState = kOneShotIdle;
  pdafState = 0;
  peakTrackingState = kPeakTrackingIdle;
  followState = kPositionIdle;
  pdafFocusing = 0;
  oneShotFlag = 0;
  scanEndTime = IspTimeCodeGet();
  return true;
}

void CAFAFE::Info() const {
  vrm::CObject::Info();
  if (stats != nullptr) {
    InfoPrint("  windowSize=%d\n", static_cast<int>(stats->afWindowSize[0]));
  }
  InfoPrint("  numScanPositions=%d, bestScanPos=%d, curScanPositionIndex=%d.\n",
            static_cast<int>(numScanPositions), static_cast<int>(bestScanPos),
            static_cast<int>(curScanPositionIndex));
  InfoPrint("  peakMeasurement = %lld, preMeasurement=%lld\n",
            static_cast<long long>(peakMeasurement), static_cast<long long>(preMeasurement));
  // The second bound keeps the print inside the arrays whatever the count says. Scores are cut to
  // 32 bits here, so 0x100000005 prints as 5.
  for (unsigned i = 0; i < numScanPositions && i < kFocusScanPositions; ++i) {
    InfoPrint("  scanPos[%d]=%d, score[%d]\n", static_cast<int>(i), static_cast<int>(scanPos[i]),
              static_cast<int>(score[i]));
  }
  InfoPrint("\n");
  InfoPrint("  Focus States: oneShot %2d peakTracking %2d pdaf %2d manual %2d\n",
            static_cast<int>(oneShotState), static_cast<int>(peakTrackingState),
            static_cast<int>(pdafState), static_cast<int>(manualState));
  InfoPrint("  peakTrackingType %2d\n", static_cast<int>(peakTrackingType));
}

}  // namespace irisk
