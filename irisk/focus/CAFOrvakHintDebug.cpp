// The focus-hint detector's working data, its bands and the search set-up, copied each frame into
// the host's contrast-focus and blur-focus debug sections. The host tools read these offsets.

#include <cstring>
#include <type_traits>

#include "irisk/abi/host_metadata_focus.h"
#include "irisk/focus/CAFOrvak.h"

namespace irisk {
namespace {

/// Writes little-endian values at byte offsets of one host section; 64-bit values go as two
/// words, low first, which is the machine's own order.
class CSectionWriter {
 public:
  explicit CSectionWriter(void* section) : base_(static_cast<uint8_t*>(section)) {}
  template <typename T>
  void Put(size_t at, T value) {
    std::memcpy(base_ + at, &value, sizeof value);
  }
  /// A byte or half-word in a 32-bit slot.
  void Word(size_t at, uint32_t value) { Put(at, value); }
  template <typename T>
  void Array(size_t at, const T* values, size_t count) {
    std::memcpy(base_ + at, values, count * sizeof(T));
  }

 private:
  uint8_t* base_;
};

constexpr unsigned kHostGravityLogShown = 16;
constexpr unsigned kHostSearchPositionsShown = 16;

}  // namespace

void CAFOrvak::UpdateFocusHintHostMetaData(sCIspMetaDataSharedAF* sharedAf,
                                           sCIspMetaDataSharedCBAFDebug* cbafDebug,
                                           sCIspMetaDataSharedBlurAFDebug* blurAfDebug,
                                           const sCAFCameraFocusState* state) {
  if (sharedAf == nullptr) {
    return;
  }
  const sCAFCameraFocusState& s = *state;
  constexpr unsigned n = kFocusRegionWindows;
  if (cbafDebug != nullptr) {
    CSectionWriter w(cbafDebug);
    w.Put(36, s.bandWindowCount);
    w.Put(40, s.bandUniformWeights);
    w.Array(44, s.gravityNow, 3);
    w.Array(56, s.gravityPrev, 3);
    w.Array(68, s.motionRing, kFocusMotionRing);
    w.Put(196, s.motionRingIndex);
    w.Array(200, s.orientationRing, kFocusOrientationRing);
    w.Put(208, s.orientationRingIndex);
    w.Put(212, s.orientationClass);
    w.Put(216, s.motionFactor);
    w.Array(220, s.gravityLogX, kHostGravityLogShown);
    w.Array(284, s.gravityLogY, kHostGravityLogShown);
    w.Array(348, s.gravityLogZ, kHostGravityLogShown);
    w.Put(412, s.maxScanAngle);
    w.Put(416, s.scanAngleLimit);
    w.Put(420, s.gravityLogCount);
    w.Put(424, s.bandLowPct);
    w.Put(432, s.bandHighPct);
    w.Array(440, s.fsBandLow, n);
    w.Array(568, s.fsBandHigh, n);
    w.Array(696, s.windowWeight, n);
    w.Put(824, s.hintArmed);
    w.Put(828, s.hintSettleCount);
    w.Put(832, s.hintWarmupCount);
    w.Put(836, uint32_t{0});
    w.Put(840, s.hintTriggerCount);
    w.Put(844, s.motionMin20);
    w.Put(848, s.motionMax3);
    w.Put(852, s.hintSettleLimit);
    w.Put(856, s.totalGain);
    w.Put(860, s.hintTriggerFrames);
    w.Put(864, s.hintWeightFraction);
    w.Put(868, s.hintWeightTotal);
    w.Put(876, s.hintWeightTriggered);
    const uint32_t search[] = {s.searchCount, s.searchMinPos, s.searchMaxPos,  s.scanStart,
                               s.scanEnd,     s.scanPhase,    s.scanStartFloor};
    w.Array(884, search, std::size(search));
    w.Put(912, s.scanFromStart);
    w.Array(914, s.matrixCfg, std::size(s.matrixCfg));
    w.Array(924, s.searchPositions, kHostSearchPositionsShown);
    w.Put(940, s.peakPredictionEnable);
    w.Put(944, s.lensKnee);
    w.Put(948, s.lensSlopeLow);
    w.Put(952, s.lensSlopeHigh);
    w.Word(956, s.focusHint);
    w.Put(1000, s.hintTuningCount);
    w.Put(25672, s.bandFloorPct);
    w.Put(25680, s.auxBandLowPct);
    w.Put(25684, s.auxBandHighPct);
    w.Put(25688, s.auxBandFloorPct);
    w.Array(25692, &s.scoreHist[0][0], n * kFocusBandSamples);
    w.Array(26588, s.fsCurMean, n);
    w.Array(26716, s.fsPrevMean, n);
    w.Put(26844, s.fsStablePct);
    w.Array(26848, &s.auxHist[0][0], n * kFocusBandSamples);
    w.Array(27296, s.auxCurMean, n);
    w.Array(27360, s.auxPrevMean, n);
    w.Put(27424, s.auxStablePct);
    w.Array(27428, s.fsMean, n);
    w.Array(27556, s.fsStd, n);
    w.Array(27684, s.auxMean, n);
    w.Array(27748, s.auxStd, n);
    w.Array(27812, s.auxBandLow, n);
    w.Array(27876, s.auxBandHigh, n);
    w.Put(27940, s.hintWarmupFrames);
    w.Put(27944, s.fsStableRun);
    w.Put(27948, s.auxStableRun);
    w.Word(27952, s.aeLevel);
    w.Put(27956, s.hintWeightFsStable);
    w.Put(27964, s.hintWeightAuxStable);
    w.Put(27972, s.tensorStepScale);
    w.Put(27976, s.tensorConfigured);
    w.Word(27980, s.pdafListTrim);
    w.Put(27984, s.motionLimit);
    w.Put(27992, s.restrictUpper);
    w.Put(27996, s.restrictLower);
    w.Word(28000, s.searchRestricted);
    w.Put(28004, s.scanTimeStart);
    w.Put(28012, s.scanTimeEnd);
    w.Put(28020, s.scanTimeCount);
    w.Put(28024, s.holdStartTime);
    w.Put(28032, s.holdNowTime);
    w.Put(28040, s.holdElapsedUs);
    // When focus was last blocked and how long after the last search's end; when continuous focus
    // last started, how long after the last hint and with what change flag.
    w.Put(28044, s.hintBlockTime);
    w.Put(28052, s.hintBlockElapsedUs);
    w.Put(28056, s.gravityLogCountAtArm);
    w.Word(28060, s.aeBrightness);
    w.Put(28064, s.hintFireTime);
    w.Put(28072, s.cafStartTime);
    w.Put(28080, s.cafStartElapsedUs);
    w.Put(28084, s.cafStartChangeFlag);
    w.Put(30144, s.objectSizeMatchPct);
    w.Put(30148, s.singleBandFactor);
    w.Put(30156, s.singleTriggerMult);
    w.Word(30160, s.objectSizeMatch);
  }
  if (blurAfDebug != nullptr && BE != 0) {
    CSectionWriter w(blurAfDebug);
    w.Put(0, uint32_t{1});
    w.Put(4, uint32_t{BMRTE});
    const double k[] = {s.beBandLowK, s.beBandHighK, s.shBandLowK, s.shBandHighK,
                        s.shBandFloorFactor};
    w.Array(8, k, std::size(k));
    w.Array(48, &s.beHist[0][0], n * kFocusBandSamples);
    w.Array(1200, &s.sh1Hist[0][0], n * kFocusBandSamples);
    w.Array(2352, &s.sh2Hist[0][0], n * kFocusBandSamples);
    w.Array(3504, s.beMean, n);
    w.Array(3632, s.beStd, n);
    w.Array(3760, s.sh1Mean, n);
    w.Array(3888, s.sh1Std, n);
    w.Array(4016, s.sh2Mean, n);
    w.Array(4144, s.sh2Std, n);
    w.Array(4272, s.beBandLow, n);
    w.Array(4400, s.beBandHigh, n);
    w.Array(4528, s.sh1BandLow, n);
    w.Array(4656, s.sh1BandHigh, n);
    w.Array(4784, s.sh2BandLow, n);
    w.Array(4912, s.sh2BandHigh, n);
    w.Array(944, s.beCurMean, n);
    w.Array(1072, s.bePrevMean, n);
    w.Array(2096, s.sh1CurMean, n);
    w.Array(2224, s.sh1PrevMean, n);
    w.Array(3248, s.sh2CurMean, n);
    w.Array(3376, s.sh2PrevMean, n);
    w.Put(5040, s.beStableRun);
    w.Put(5044, s.sh1StableRun);
    w.Put(5048, s.sh2StableRun);
    w.Put(5052, s.beTriggeredWeight);
    w.Put(5060, s.sh1TriggeredWeight);
    w.Put(5068, s.sh2TriggeredWeight);
    w.Put(5076, s.beStableWeight);
    w.Put(5084, s.sh1StableWeight);
    w.Put(5092, s.sh2StableWeight);
    w.Word(5100, s.motionSustained);
  }
}

}  // namespace irisk
