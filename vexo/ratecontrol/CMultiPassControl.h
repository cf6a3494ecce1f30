// Multi-pass control. The first pass steers the quantiser gently, with leaky buckets, and writes a
// record about each frame. The final pass shares the sequence's bits out among its scenes by their
// complexity, starts each scene at the quantiser that should meet its share, and corrects what is
// left with the same buckets.
#pragma once

#include <array>
#include <cstdint>

#include "vexo/abi/multipass_stats.h"
#include "vexo/ratecontrol/MPQueue.h"
#include "vexo/ratecontrol/MpBucket.h"
#include "vexo/ratecontrol/records.h"

namespace vexo {

class CRateModel;
struct sCommonParams;

class CMultiPassControl {
 public:
  struct sCodedFrame {
    uint32_t displayOrder;
    SliceType type;  // P, B or I
    uint32_t bits;
    int32_t correction;  // of an earlier frame's estimate
  };

  /// CRateModel::SetMultiPass calls it.
  void Attach(CRateModel* rateControl) { rc = rateControl; }

  /// Any mode but the three passes leaves the object idle.
  void Initialize(eMultiPassMode mode, int32_t qp, int32_t quantiserMode, uint32_t options);
  eMultiPassMode PassMode() const { return passMode; }
  uint32_t ConstantMode() const { return constantMode; }

  /// Gives rate control the quantiser `level` QP steps from the current one.
  void TranslateQpOffset(int32_t level);

  /// Runs the one of the next three that belongs to the pass.
  void Accumulate(const sCodedFrame& frame);
  float MpConstantQpAccumulate(const sCodedFrame& frame);
  void MpFirstPassAccumulate(const sCodedFrame& frame);
  void MpFinalPassAccumulate(const sCodedFrame& frame);

  // The final pass's input.
  /// Queues the first-pass records that come with frame `frameNumber`, after those of the frames
  /// before it, and the scene summaries that they carry.
  void QueueFirstPassRecords(const _S_VEXO_MultiPassStats* records, uint32_t count,
                             uint32_t frameNumber, LookAheadQueue& queue, SceneRing& scenes);
  void FirstPassStatsLookahead(const _S_VEXO_MultiPassStats* record);
  void SetSequenceSummary(const sSequenceSummary& summary) { seqSummary = summary; }
  void SetSceneSummary(const sFrameSummary& summary) { sceneSummary = summary; }

  void finalPassSequenceLevel();
  void finalPassSceneLevel();
  bool IsSceneDue(uint32_t displayOrder) const {
    return displayOrder >= sceneSummary.startDisplayOrder;
  }

  // Each fills its share of the record in the coded-data header of context `ctx`. The last needs
  // the micro-CPUs' share, and the frame accumulated.
  void CollectMultiPassStats_LRME(const sCommonParams* params, uint32_t ctx) const;
  void CollectMultiPassStats_MCPUs_HEVC(const sCommonParams* params, uint32_t l0Distance,
                                        uint32_t l1Distance, uint32_t ctx) const;
  void CollectMultiPassStats_MCPUs_AVC(const sCommonParams* params, uint32_t ctx) const;
  void CollectMultiPassStats_RC(const sCommonParams* params, SliceType sliceType, uint32_t width,
                                uint32_t height, uint32_t ctx) const;

  /// What this object knows of the frame accumulated last. The record's identity, slice type and
  /// entropy counts must be in place.
  void DescribeFrame(_S_VEXO_MultiPassStats* record) const;

 private:
  static constexpr uint32_t kNoScene = 0xFFFFFFFF;
  static constexpr float kLowRateQscale = 2;
  static constexpr float shortRateFactor = 0.7f;

  // What each bucket holds, at its own rate.
  static constexpr float kSequenceSeconds = 300;
  static constexpr float kLongSeconds = 30;
  static constexpr float kShortSeconds = 1;
  static constexpr float kPeakSeconds = 5;

  using Histogram = std::array<uint32_t, kComplexityBins>;
  using ClassCounts = std::array<uint32_t, kComplexityClasses>;

  /// Frames, or their shares, in three classes of complexity.
  struct sClassMix {
    float Total() const { return low + mid + high; }

    float low;
    float mid;
    float high;
  };

  // CMultiPassControl.cpp
  void FollowFrameRate();
  void NoteFrame(const sCodedFrame& frame);
  void Steer(const sCodedFrame& frame, int64_t correction, bool holdState);
  eBucketState NextState();
  float SteeringQscale() const;
  void Publish(float qscale);
  void PublishConstantQp();
  static float Bounded(float qscale);
  void Summarise(_S_VEXO_MultiPassStats* record) const;

  // CMultiPassFinalPass.cpp
  void InitCplxHistQuant();
  ClassCounts QuantizeCplxHist(const Histogram& hist) const;
  sClassMix MixOf(const ClassCounts& counts) const;
  ClassCounts ClassifySequence();
  uint32_t PlanBudget(float seconds, float window);
  void MpFinalPassUpdateSeqRcInfo();
  void MpFinalPassSceneBitrates(float fps, bool sequenceStart);
  void PlanClassRates(float fps);
  float SceneRateOf(const sClassMix& shares, float midRate) const;
  float PlanScene(float fps);
  float SceneQscale(float sceneRate, float fps) const;
  int64_t ExtraIntraBits(float averageQscale) const;
  void InitSceneBuckets(float sceneRate, float fps);
  int64_t BudgetCorrection() const;

  CRateModel* rc = nullptr;
  eMultiPassMode passMode = kMultiPassNone;
  int32_t constantQp = 0;
  uint32_t constantMode = 0;
  uint32_t flags = 0;
  float lastFps = 0;
  float lowRateBits = 0;  // per second
  float sceneRatioLow = 0;
  float sceneRatioHigh = 0;
  float peakRateFactor = 0;

  MpBucket seqBucket;
  MpBucket longBucket;
  MpBucket shortBucket;
  MpBucket peakBucket;
  eBucketState activeBucket = kBucketLong;
  int64_t seqInitialFullness = 0;
  float curQscale = 0;
  float avgRate = 0;

  // Of the frame accumulated last.
  uint32_t frameBits = 0;
  int32_t bitsCorrection = 0;
  float frameQscale = 0;
  float complexityPow = 0;
  float rateFactor = 0;
  float cplxLog = 0;

  // An I frame is expected to take iCplxEstimate / qscale + iHeaderEstimate bits.
  bool intraSeen_ = false;
  float iCplxEstimate = 0;
  float iHeaderEstimate = 0;

  sSequenceSummary seqSummary = {};
  sFrameSummary sceneSummary = {};
  float classWeight[kComplexityBins][kComplexityClasses] = {};
  int64_t seqBudget = 0;
  uint32_t targetRate = 0;
  uint32_t maxSceneRate = 0;
  uint32_t halfWindowFrames = 0;
  uint32_t rateLow = 0;
  uint32_t rateMid = 0;
  uint32_t rateHigh = 0;
};

}  // namespace vexo
