// The arithmetic of rate control, free of the kernel. The complexity model names the quantiser that
// would meet a frame's share of the bit rate; the bits produced so far, against bit rate times
// time, correct it; and floors, step limits and layer offsets shape the result.
//
// For each frame: updatePTS, the reference queries, setRateControlFrameInfo, DecideQp, StoreBits
// for each engine, AccountFrame. A QP in here is the standard's plus the bit depth's offset.
#pragma once

#include <cstdint>

#include "vexo/dpb/frame_records.h"
#include "vexo/ratecontrol/CComplexityModel.h"
#include "vexo/ratecontrol/CDataRateLimits.h"
#include "vexo/ratecontrol/CReferenceStructure.h"
#include "vexo/ratecontrol/records.h"

namespace vexo {

class CMultiPassControl;

class CRateModel : public CReferenceStructure {
 public:
  enum eMode : uint8_t {
    kModeOff = 0,
    kModeRate = 1,
    kModeFixedQp = 2,
    kModeLowBitRate = 3,  // like kModeRate here; the QP modulation holds back
  };

  virtual ~CRateModel() = default;

  /// Links the two objects to each other. Call it before Configure.
  void SetMultiPass(CMultiPassControl* control);

  /// Starts a stream.
  void Configure(const sCRCInitParams& params);

  /// Starts afresh at `FrameInfo`, or without one for the final pass.
  void Reset(const RCFrameInfo* FrameInfo);

  void updatePTS(const RCFrameInfo* frame) { clock_.updatePTS(*frame); }
  void calcFPSinstantaneous(const RCFrameInfo* frame, uint32_t frameNumber) {
    clock_.calcFPSinstantaneous(*frame, frameNumber);
  }
  void getFpsAndDuration(float* fps, float* duration) const;
  void SetFrame(const RCFrameInfo& frame, const _sVEXOFrameInfo& limits);
  /// The same, as the picture buffers call it.
  virtual void setRateControlFrameInfo(const RCFrameInfo* frame, const _sVEXOFrameInfo* record) {
    SetFrame(*frame, *record);
  }
  void updateTempID(uint16_t temporalId, uint16_t hierarchyLevel);

  /// `restart` begins a new sequence with this frame.
  uint32_t DecideQp(const sQpRequest& request, bool restart = false);

  /// False for an engine that there is not.
  bool StoreBits(uint32_t encodeOrder, const sCRCStatPerFrame& stats, Engine engine);
  void AccountFrame(const sFrameResult& result);

  _MultiPassControlRCParams getNeededRCParamsByMultipass() const;
  void QpUpdateByMultipass(qp_tuple_s tuple);

  // What the controllers and the QP modulation look at.
  eMode Mode() const { return rcModeActive; }
  int32_t InitialQp() const { return qpI; }
  int32_t FrameQp() const { return run_.frameQp; }
  int32_t CurMinQp() const { return run_.curMinQp; }
  int32_t CurMaxQp() const { return run_.curMaxQp; }
  int32_t Level() const { return run_.level; }
  uint32_t BlockCount8x8() const { return 4 * mbCount; }
  uint32_t TargetBitRate() const { return run_.targetBitRate; }
  float BitsPerPixel() const { return bitsPerPixel; }
  float Qscale() const { return run_.lastQscale; }
  float PreviousQscale() const { return run_.previousQscale; }
  const CComplexityModel& Complexity() const { return run_.model; }
  bool WasFrameDropped() const { return run_.droppedFlag; }
  /// 0 to 7: the pressure of the data-rate limits, or a multi-pass encode's quantiser mode.
  uint32_t QpModifier() const { return run_.qpModifier; }

 protected:
  /// Everything restarts but the clock and the anchors.
  void Initialise(const sCRCInitParams& params);

  virtual void Trace(const char* /*text*/) const {}

 private:
  static constexpr int32_t kDefaultFrameRate = 30;
  static constexpr int32_t kSoftLowestQp = 14;  // how far soft limits may move
  static constexpr int32_t kSoftHighestQp = 48;
  static constexpr uint32_t kIntraFramesToForgive = 3;

  /// The frame whose QP is being decided.
  struct sDecision : sQpRequest {
    bool IsIntra() const { return sliceType == kSliceI || sliceType == kSliceSI; }

    int32_t displayIndex;
    int32_t encodeIndex;
    uint32_t entryBitRate;  // the target before this frame changed it
    bool rateChanged;
    float fullness;  // the bits produced against those expected, 0.5 to 2
  };

  struct sFrameBits {
    uint32_t pipe;
    uint32_t transcode;
    uint32_t accounted;
  };

  struct sRamp {
    int32_t rampTarget;
    int32_t rampCurrent;
    int32_t rampStep;
    bool rampArmed;  // it starts with the next I frame
    bool rampActive;
    bool rampPending;  // armed or active: further requests wait
  };

  struct sRunningState {
    uint32_t targetBitRate;
    uint32_t lastIntraRequest;
    sRamp ramp;

    int32_t frameQp;  // what the last frame got
    int32_t prevFrameQp;
    int32_t olderFrameQp;
    int32_t lastQp;  // the same before its layer's offset: the next frame starts from it
    int32_t prevQp;
    float lastQscale;
    float previousQscale;
    float qpAvgSum;
    float qpAvgWeight;
    int32_t curMinQp;
    int32_t curMaxQp;
    int32_t softMaxQp;
    int32_t qpFloor;
    uint32_t qpModifier;

    float bitsProduced;
    float bufferRatio = 0.5f;  // seconds of the bit rate
    float overshootNum;
    float overshootDen;
    float intraFullness;  // at the last I frame
    uint32_t recoveringIntraFrames;
    float externalTarget;
    float externalFactor = 1;
    float estimatedBitsFactor = 1;
    sFrameBits history[CFrameClock::kHistory];
    CComplexityModel model;
    CDataRateLimits limits;
    bool droppedFlag;

    bool staticFlag;
    uint32_t staticFrames;
    uint32_t countedFrames;

    int32_t level;  // what frames that nothing refers to add to their QP
    uint16_t temporalId;
    uint16_t hierarchyLevel;
    bool collectingHints;
    uint32_t hintSum;
    uint32_t hintCount;
    int32_t droppablePosition;
    int32_t activity;
  };

  // CRateModel.cpp
  void InitFullRateControl();
  void InitQpLimits();
  HIERARCHICAL_MODE ChooseHierarchy() const;
  bool IsMultiPass() const;
  bool IsHevc() const { return savedParams.codecType == VEXO_VIDEO_CODEC_HEVC; }
  bool IsAllIntra() const { return savedParams.idrPeriod == 1; }
  bool HasTimeStamp() const { return frameInfo.timeScale != 0; }
  bool HasDroppableFrames() const {
    return savedParams.nonDroppableFrameRate < static_cast<uint32_t>(frameRate);
  }
  float CurrentFrameRate() const;
  float MinimumWindow() const;
  float BufferBits() const { return run_.bufferRatio * static_cast<float>(run_.targetBitRate); }
  float SecondsSinceBase(int64_t pts) const;
  float QscaleOf(int32_t qp) const;
  int32_t NearestQp(float qscale) const;

  // CRateModelDecision.cpp
  int32_t MultiPassQp(const sDecision& frame);
  int32_t ControlledQp(sDecision& frame);
  int32_t FixedQp(const sDecision& frame) const;
  void ObserveFrame(const sDecision& frame);
  void ResetTimeBase();
  int32_t SteeredQp(sDecision& frame);
  int32_t IntraQp();
  int32_t InterQp(const sDecision& frame, int32_t base);
  int32_t RaiseUnderPressure(int32_t qp) const;
  int32_t FloorQp(const sDecision& frame);
  uint32_t StarvedRatePerMb() const { return savedParams.realTime ? 6000 : 12000; }
  int32_t StarvedFloor(const sDecision& frame) const;
  void RememberQp(const sDecision& frame, int32_t qp);
  bool FollowsLongGap(const sDecision& frame) const;
  int32_t FinalQp(const sDecision& frame, int32_t qp);
  float AverageQscale() const;

  // CRateModelBuffer.cpp
  float Elapsed(const sDecision& frame) const;
  float BufferAge(const sDecision& frame) const;
  float ExpectedBits(const sDecision& frame) const;
  float Debt(const sDecision& frame) const;
  float MeasureFullness(const sDecision& frame);
  void MoveSoftLimits(const sDecision& frame, float ratio);
  void ForgiveDebt(const sDecision& frame, float fullness);
  bool TakeBitRateRequest(const sDecision& frame);
  void JumpToBitRate(const sDecision& frame, uint32_t bitRate);
  int32_t QpAfterJump(const sDecision& frame, int32_t base);
  int32_t StepRamp();

  // CRateModelLayers.cpp
  int32_t AddLayerOffset(const sDecision& frame, int32_t qp);
  int32_t DroppableFrameOffset(const sDecision& frame);
  int32_t TemporalLayerOffset(const sDecision& frame, int32_t qp);

  // CRateModelAccounting.cpp
  bool ApplyLimits(const sFrameResult& result, uint32_t bits, float time);
  uint32_t EstimatedBits(const sCRCStatPerFrame& stats) const;
  int32_t CorrectEarlierEstimate(int32_t encodeIndex);
  void CountBits(uint32_t bits, int32_t encodeIndex, float time);
  void LearnFrom(const sFrameResult& result, uint32_t bits);

  bool initialised = false;
  CMultiPassControl* multiPass = nullptr;
  RCFrameInfo frameInfo = {};

  // Fixed by Initialise.
  eMode rcModeActive = kModeOff;
  bool drlEnabled = false;
  bool externalBitTarget = false;
  int32_t frameRate = kDefaultFrameRate;
  uint32_t mbCount = 0;
  float bitsPerPixel = 0;
  int32_t droppableRatio = 0;  // droppable frames between two references
  int32_t qpBdOffset = 0;
  int32_t maxQpLimit = 0;
  int32_t qpI = 0;  // also the first QP under rate control
  int32_t minQp = 0;
  int32_t maxQp = 0;
  bool softLimits = false;

  sRunningState run_ = {};
};

}  // namespace vexo
