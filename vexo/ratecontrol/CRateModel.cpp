// Setting rate control up, and telling it about the next frame.

#include "vexo/ratecontrol/CRateModel.h"

#include <algorithm>
#include <new>

#include "base/arithmetic.h"
#include "base/bits.h"
#include "vexo/ratecontrol/CMultiPassControl.h"
#include "vexo/ratecontrol/initial_qp.h"
#include "vexo/ratecontrol/qscale.h"

namespace vexo {
namespace {

constexpr int32_t kMaxStandardQp = 51;

}  // namespace

// Links the two both ways. It must come before a Configure that turns passes on, since Initialise
// then calls the control through this pointer.
void CRateModel::SetMultiPass(CMultiPassControl* control) {
  multiPass = control;
  control->Attach(this);
}

// Starts from a blank clock, whereas Reset restarts the clock and reuses the saved parameters.
void CRateModel::Configure(const sCRCInitParams& params) {
  clock_ = {};
  ClearAnchors();
  Initialise(params);
}

// Does nothing before the first Configure, because there are no saved parameters to start from.
void CRateModel::Reset(const RCFrameInfo* FrameInfo) {
  if (!initialised) {
    return;
  }
  clock_.Restart(FrameInfo);
  frameInfo = {};
  // A reset without frame information also sets the pass mode again: final if multi-pass is on,
  // otherwise none.
  if (FrameInfo == nullptr) {
    savedParams.mpMode = savedParams.multiPass ? kMultiPassFinal : kMultiPassNone;
  }
  Trace("+ CRateControl::ProcessInit");
  Initialise(savedParams);
  Trace("- CRateControl::ProcessInit");
  ClearAnchors();
}

void CRateModel::Initialise(const sCRCInitParams& params) {
  // Reset passes savedParams itself, in which case this is a self-assignment.
  savedParams = params;
  initialised = true;
  new (&run_) sRunningState();  // in place: a temporary would not fit the task's stack
  ClearSpacing();
  drlEnabled = externalBitTarget = softLimits = false;
  hierarchicalMode = kHierarchyNone;
  // Partial macroblocks count as whole ones: 1920 by 1080 is 120 by 68, or 8160.
  mbCount = base::DivideRoundingUp(params.width, 16) * base::DivideRoundingUp(params.height, 16);
  qpBdOffset = IsHevc() ? params.qpBdOffset : 0;
  // QPs are kept with the bit-depth offset included, so an offset of 12 raises the limit from 51
  // to 63.
  maxQpLimit = qpBdOffset + kMaxStandardQp;
  frameRate = params.frameRate > 0 ? params.frameRate : kDefaultFrameRate;
  clock_.fpsEstimate = frameRate;
  rcModeActive = static_cast<eMode>(params.rcMode);

  const bool passes = params.multiPass && params.mpMode != kMultiPassNone;
  if (passes || rcModeActive == kModeRate || rcModeActive == kModeLowBitRate) {
    InitFullRateControl();
  } else {
    // Without full rate control the caller's QPs are used as given. Any mode other than fixed QP
    // then becomes off.
    qpI = params.initialQpI;
    run_.frameQp = params.constantQp;
    run_.curMinQp = params.minQp;
    run_.curMaxQp = params.maxQp;
    rcModeActive = rcModeActive == kModeFixedQp ? kModeFixedQp : kModeOff;
  }
  if (rcModeActive != kModeOff) {
    hierarchicalMode = ChooseHierarchy();
    // One frame's length in time-scale units: 90,000 at 30 frames per second gives 3000.
    clock_.durationAvg = clock_.durationInst = frameInfo.timeScale / clock_.fpsEstimate;
  }
  // Comes last, so that the control finds the model's rates and limits already set up.
  if (passes) {
    multiPass->Initialize(params.mpMode, params.mpParam1, params.mpParam2, params.mpParam4);
  }
}

void CRateModel::InitFullRateControl() {
  const sCRCInitParams& params = savedParams;
  bitsPerPixel = static_cast<float>(params.bitRate) / frameRate / (params.width * params.height);
  // The mode is chosen afresh here, whichever of the two was configured. HEVC at 4 Mbit/s, 1920 by
  // 1080 and 30 frames per second has about 0.064 bits per pixel, so it gets the low bit rate
  // mode.
  const bool lowBitRate =
      IsHevc() && params.bitRate <= 5'000'000 && frameRate <= 90 && bitsPerPixel <= 0.12;
  rcModeActive = lowBitRate ? kModeLowBitRate : kModeRate;
  drlEnabled = params.dataRateLimitsEnabled;
  externalBitTarget = params.externalBitTarget;
  // The number of droppable frames for each one that must stay: 60 frames per second with 30
  // non-droppable give 1.
  droppableRatio = base::DivideOrZero<uint32_t>(frameRate, params.nonDroppableFrameRate) - 1;
  qpI = EstimateInitialQp(params, mbCount) + qpBdOffset;
  InitQpLimits();

  run_.targetBitRate = run_.lastIntraRequest = params.bitRate;
  run_.lastQp = run_.prevQp = qpI;
  run_.level = 1;
  run_.limits.SetLimits(params.drlWindow, params.drlBudget);
  run_.model.Init(mbCount, frameRate, params.bFrames, IsAllIntra());
  if (params.estimatedBitsMode && params.estimatedBitsDiscount) {
    run_.estimatedBitsFactor = 0.9f;
  }
}

void CRateModel::InitQpLimits() {
  const auto limit = [this](int32_t qp, uint32_t softMode) {
    return softMode == 1 ? std::clamp(qp, qpBdOffset + kSoftLowestQp, qpBdOffset + kSoftHighestQp)
                         : qpBdOffset + qp;
  };
  run_.curMinQp = minQp = limit(savedParams.minQp, savedParams.minQpSoftMode);
  run_.curMaxQp = maxQp = limit(savedParams.maxQp, savedParams.maxQpSoftMode);
  // The mode of the maximum alone decides this; the minimum's mode affects only its own limit.
  softLimits = savedParams.maxQpSoftMode == 1;
}

HIERARCHICAL_MODE CRateModel::ChooseHierarchy() const {
  const sCRCInitParams& params = savedParams;
  if (!IsHevc() || params.nonDroppableFrameRate == kNotGiven) {
    return params.allowFrameReordering && params.hierarchicalB ? kHierarchyB : kHierarchyNone;
  }
  if (params.numTemporalLayers != 0) {
    return params.numBTemporalLayers == 0 ? kHierarchyLayeredP : kHierarchyLayeredB;
  }
  // Equal rates mean that no frame may be dropped, which a B hierarchy without temporal layers
  // requires here.
  const bool noneDroppable = params.nonDroppableFrameRate == static_cast<uint32_t>(frameRate);
  return noneDroppable && params.hierarchicalB ? kHierarchyB : kHierarchyNone;
}

bool CRateModel::IsMultiPass() const {
  return savedParams.multiPass && savedParams.mpMode != kMultiPassNone;
}

void CRateModel::SetFrame(const RCFrameInfo& frame, const _sVEXOFrameInfo& limits) {
  frameInfo = frame;
  run_.limits.SetLimits(limits.drlWindow, limits.drlBudget);
  if (drlEnabled) {
    // A frame without a bit rate of its own is held to the stream's target.
    const uint32_t bitRate = frame.bitRate != 0 ? frame.bitRate : run_.targetBitRate;
    run_.bufferRatio = run_.limits.FitBuffer(bitRate, MinimumWindow());
  }
}

// A window must hold a whole group of frames, or its size would depend on where it begins.
float CRateModel::MinimumWindow() const {
  uint32_t frames;
  if (savedParams.allowFrameReordering && savedParams.bFrames != 0) {
    frames = savedParams.bFrames + 1;
  } else if (HasDroppableFrames()) {
    frames = droppableRatio + 1;
  } else {
    // Zero sets no minimum, as each frame is then a group by itself.
    return 0;
  }
  // Two B frames make a group of three, or 0.1 seconds at 30 frames per second. The window spans
  // at least two frames.
  return std::max(frames, 2u) / CurrentFrameRate();
}

float CRateModel::CurrentFrameRate() const {
  return HasTimeStamp() ? clock_.fpsEstimate : frameRate;
}

float CRateModel::SecondsSinceBase(int64_t pts) const {
  return static_cast<float>(base::WrappingSubtract(pts, clock_.ptsBase)) / frameInfo.timeScale;
}

void CRateModel::getFpsAndDuration(float* fps, float* duration) const {
  *fps = clock_.fpsEstimate;
  *duration = clock_.durationAvg;
}

void CRateModel::updateTempID(uint16_t temporalId, uint16_t hierarchyLevel) {
  run_.temporalId = temporalId;
  run_.hierarchyLevel = hierarchyLevel;
}

float CRateModel::QscaleOf(int32_t qp) const {
  // The table is indexed without the bit-depth offset: with an offset of 12, QP 42 has the
  // quantiser of plain QP 30.
  return QscaleAt(qp - qpBdOffset + kQscaleIndexOfQp0);
}

int32_t CRateModel::NearestQp(float qscale) const {
  // Written as a negation so that NaN also ends here, with QP 0.
  if (!(qscale >= QscaleOf(0))) {
    return 0;
  }
  for (int32_t qp = 0; qp < maxQpLimit - 1; ++qp) {
    if (const float above = QscaleOf(qp + 1); above >= qscale) {
      // Nearness is judged by ratio, as quantisers grow geometrically. Between 4 and 8, a value of
      // 5.5 goes down (1.38 against 1.45) and 6 goes up (1.5 against 1.33).
      return qscale / QscaleOf(qp) > above / qscale ? qp + 1 : qp;
    }
  }
  return maxQpLimit;
}

_MultiPassControlRCParams CRateModel::getNeededRCParamsByMultipass() const {
  Trace("Copy RC params that are needed for Multipass !!");
  // The measured frame rate is zero until the model is initialised, so the default stands in and
  // the control gets a rate it can divide by.
  return {.qpBdOffset = static_cast<uint32_t>(qpBdOffset),
          .fps = clock_.fpsEstimate != 0 ? clock_.fpsEstimate : kDefaultFrameRate,
          .bitRate = run_.targetBitRate,
          .mbCount = mbCount,
          .complexityPow = run_.model.complexityPow,
          .rateFactor = run_.model.rateFactor};
}

// Replaces the QP and the last quantiser together, so that the two keep describing the same
// decision.
void CRateModel::QpUpdateByMultipass(qp_tuple_s tuple) {
  run_.frameQp = tuple.qp;
  run_.qpModifier = tuple.mode;
  run_.lastQscale = tuple.qscale;
}

}  // namespace vexo
