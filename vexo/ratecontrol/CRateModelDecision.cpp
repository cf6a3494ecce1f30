// Choosing the QP of the next frame.

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "vexo/ratecontrol/CMultiPassControl.h"
#include "vexo/ratecontrol/CRateModel.h"
#include "vrm/log/report.h"

namespace vexo {
namespace {

using base::SaturatingCast;

// An I frame is coded finer than the average, and counts into it as if it were not.
constexpr float intraQscaleRatio = 1.5f;
constexpr int32_t intraQpOffset = 3;

// Six steps multiply to about 2, so a doubled quantiser scale is six QP higher.
constexpr double kQpStep = 1.122462058823529;  // of the quantiser scale
// The weights of past frames add up to at most 1 / (1 - 0.95) = 20, so the average reflects
// roughly the last twenty frames.
constexpr float kQpAverageDecay = 0.95f;
constexpr int32_t kLongGapQp = 22;

/// How far the frame's hint raises the floor.
int32_t HintRaise(int32_t hint) {
  // The steps join without a jump: -2 gives 2, -5 gives 3, -6 gives 4, and from there each further
  // unit adds one.
  return hint > 0 ? 0 : hint == 0 ? 1 : hint >= -2 ? 2 : hint >= -5 ? 3 : -2 - hint;
}

}  // namespace

uint32_t CRateModel::DecideQp(const sQpRequest& request, bool restart) {
  const uint32_t display_order = request.displayOrder;
  uint32_t& m_iFirstFrameNumber = clock_.m_iFirstFrameNumber;
  // Must come before the assertion and before the display index is taken, both of which depend on
  // the first frame number.
  if (restart) {
    m_iFirstFrameNumber = display_order;
  }
  VRM_ASSERT(display_order >= m_iFirstFrameNumber);
  // The bit rate is captured before a request can change it, since QpAfterJump compares old with
  // new. A fullness of 1 is neutral and stays if the buffer is not measured.
  sDecision frame{request,
                  clock_.DisplayIndex(display_order),
                  clock_.EncodeIndex(request.encodeOrder),
                  run_.targetBitRate,
                  false,
                  1};
  run_.previousQscale = run_.lastQscale;
  // Multi-pass takes precedence over the mode, and skips the frame statistics, the buffer and the
  // limits below.
  if (IsMultiPass()) {
    return run_.prevFrameQp = MultiPassQp(frame);
  }
  ObserveFrame(frame);
  switch (rcModeActive) {
    case kModeOff:
      return savedParams.constantQp;
    case kModeFixedQp:
      return run_.frameQp = FixedQp(frame);
    default:
      return ControlledQp(frame);
  }
}

// No QP is computed here: frameQp holds it, and the controller is called at the first frame and at
// scene starts. lastQp takes the value before the layer offset is passed on, and frameQp is read
// again afterwards.
int32_t CRateModel::MultiPassQp(const sDecision& frame) {
  const bool finalPass = multiPass->PassMode() == kMultiPassFinal;
  if (frame.displayIndex == 0) {
    ResetTimeBase();
    if (finalPass) {
      multiPass->finalPassSequenceLevel();
    }
  } else if (finalPass && multiPass->IsSceneDue(frame.displayOrder)) {
    multiPass->finalPassSceneLevel();
  }
  run_.prevQp = run_.lastQp;
  run_.lastQp = run_.frameQp;
  if (hierarchicalMode != kHierarchyNone) {
    if (const int32_t offset = TemporalLayerOffset(frame, run_.frameQp); offset != 0) {
      multiPass->TranslateQpOffset(offset);
    }
  }
  return run_.frameQp;
}

int32_t CRateModel::FixedQp(const sDecision& frame) const {
  if (frame.intraRefresh || frame.displayIndex == 0 || frame.IsIntra()) {
    return savedParams.initialQpI;
  }
  return frame.sliceType == kSliceB ? savedParams.initialQpB : savedParams.initialQpP;
}

void CRateModel::ResetTimeBase() {
  if (clock_.tsValid) {
    clock_.ptsBase = frameInfo.pts;
  } else {
    clock_.indexBase = 0;
  }
}

void CRateModel::ObserveFrame(const sDecision& frame) {
  if (frame.displayIndex == 0) {
    ResetTimeBase();
    run_.staticFlag = frame.staticFrame;
    run_.staticFrames = run_.countedFrames = 0;
  }
  run_.staticFrames += frame.staticFrame;
  ++run_.countedFrames;

  // When frames come at about half their rate, they do not get all the bits that this frees.
  if (externalBitTarget) {
    // At a nominal 30 frames per second, slow means an estimate of 20 or less. Each slow frame
    // divides the factor by 1.1, so it falls from 1 to its lower bound in five frames for
    // 1920x1080, or nine for other sizes, and climbs back at the same pace.
    const bool slow = frameRate / 2 + 5 >= SaturatingCast<int32_t>(clock_.fpsEstimate);
    const bool fullHd = std::max(savedParams.width, savedParams.height) == 1920 &&
                        std::min(savedParams.width, savedParams.height) == 1080;
    const float factor = slow ? run_.externalFactor / 1.1 : run_.externalFactor * 1.1;
    run_.externalFactor = std::clamp(factor, fullHd ? 0.66f : 0.45f, 1.0f);
  }
}

int32_t CRateModel::ControlledQp(sDecision& frame) {
  frame.rateChanged = TakeBitRateRequest(frame);
  int32_t qp = frame.displayIndex == 0 ? qpI : SteeredQp(frame);
  qp = RaiseUnderPressure(qp);
  // The floor is applied last and so wins over maxQpLimit. The result is remembered before the
  // long-gap QP and the layer offset, so neither carries over into the next frame's starting
  // point.
  qp = std::max(std::min(qp, maxQpLimit), FloorQp(frame));
  RememberQp(frame, qp);
  Trace("- CRateControl::ProcessRateControl");
  if (FollowsLongGap(frame)) {
    qp = qpBdOffset + kLongGapQp;
  }
  return FinalQp(frame, AddLayerOffset(frame, qp));
}

int32_t CRateModel::SteeredQp(sDecision& frame) {
  const int32_t base = frame.sliceType == kSliceB && frame.nonB == 0
                           ? std::max(run_.lastQp, run_.prevQp)
                           : run_.lastQp;
  int32_t qp;
  if (frame.rateChanged && !frame.gradualRateChange) {
    qp = QpAfterJump(frame, base);
  } else {
    frame.fullness = MeasureFullness(frame);
    qp = frame.IsIntra() && !IsAllIntra() ? IntraQp() : InterQp(frame, base);
    if (frame.fullness < 1 && run_.ramp.rampStep != 0) {
      --qp;
    }
  }
  if (frame.rateChanged) {
    // A jump from 1 to 4 Mbit/s asks for 11 steps down, but from a base of 30 the frame gets 25,
    // not 19.
    return std::clamp(qp, base - 5, base + 5);
  }
  const bool starting = drlEnabled && frame.encodeIndex <= 3;
  // With data-rate limits, the QP may rise by just one step a frame up to encode index 3, though
  // it may still fall by three.
  return std::clamp(qp, base - 3, base + (starting ? 1 : 3));
}

float CRateModel::AverageQscale() const {
  // The weight is at least 1 once RememberQp has run, which the first frame sees to.
  return QscaleOf(SaturatingCast<int16_t>(run_.qpAvgSum / run_.qpAvgWeight));
}

int32_t CRateModel::IntraQp() {
  if (run_.ramp.rampArmed) {
    run_.ramp.rampArmed = false;
    run_.ramp.rampActive = true;
  }
  // ObserveFrame has counted this frame, so the divisor is not zero. 38 static frames out of 50
  // make the scene static. Counting then restarts with this frame as the first.
  run_.staticFlag = static_cast<float>(run_.staticFrames) / run_.countedFrames > 0.75f;
  run_.staticFrames = run_.staticFlag;
  run_.countedFrames = 1;

  int32_t qp = run_.lastQp;
  if (!run_.staticFlag || hierarchicalMode == kHierarchyNone) {
    qp = NearestQp(AverageQscale() / intraQscaleRatio);
    if (drlEnabled) {
      // FloorQp runs later in the decision, so this is the floor that an earlier frame left.
      qp = std::max(qp + 1, run_.qpFloor);
    }
  }
  // Three QP finer while the rate climbs, three coarser while it falls.
  return qp - 3 * StepRamp();
}

int32_t CRateModel::InterQp(const sDecision& frame, int32_t base) {
  StepRamp();
  const CComplexityModel& model = run_.model;
  int32_t qp;
  if (model.IsTrustworthy()) {
    float budget = frame.entryBitRate / CurrentFrameRate();
    if (externalBitTarget) {
      budget *= run_.externalFactor;
    }
    // Quality rises by one step a frame, or by three where delay matters.
    double finest = QscaleOf(base) / kQpStep;
    if (drlEnabled || savedParams.realTime) {
      // Bounds just the finer side: the scale is now three steps below the base. The coarser side
      // is left to the clamp in SteeredQp.
      finest = finest / kQpStep / kQpStep;
    }
    qp = NearestQp(
        std::max<float>(model.rateFactor * frame.fullness * model.complexityPow / budget, finest));
  } else {
    // Until the model can be trusted, fullness alone steers, damped by the root: at 2 the QP rises
    // by about three, at 0.5 it falls by as much.
    qp = std::max(NearestQp(QscaleOf(base) * std::sqrt(frame.fullness)), qpBdOffset + 20);
  }
  return std::max(qp, minQp);
}

int32_t CRateModel::RaiseUnderPressure(int32_t qp) const {
  if (!drlEnabled || !run_.limits.IsUnderPressure(BufferBits())) {
    return qp;
  }
  // The coarser the QP already is, the smaller the push: 29 becomes 32, 35 becomes 37 and 40
  // becomes 41, before the bit depth's offset.
  return qp + (qp < qpBdOffset + 30 ? 3 : qp < qpBdOffset + 36 ? 2 : 1);
}

int32_t CRateModel::FloorQp(const sDecision& frame) {
  int32_t floor = 0;
  if (!savedParams.realTime) {
    // For 8160 macroblocks at 30 frames per second, 200 bits each is about 49 Mbit/s; HEVC gets
    // there at 0.7 of that.
    const double bitsPerMb = frame.entryBitRate / (IsHevc() ? 0.7 : 1.0) / frameRate / mbCount;
    floor = qpBdOffset + (bitsPerMb < 200 ? 4 : 0);
  }
  const uint32_t ratePerMb = base::DivideOrZero(run_.targetBitRate + mbCount / 2, mbCount);
  if (ratePerMb < StarvedRatePerMb() && frame.displayIndex != 0) {
    run_.qpFloor = StarvedFloor(frame);
    floor = std::max(floor, run_.qpFloor);
  }
  return floor + (savedParams.extraMinQp ? HintRaise(frame.qpHint) : 0);
}

// At a low bit rate, a plain scene must not be coded so finely that the next busy one finds the QP
// far too low. Complex pictures and saved bits relax the floor.
int32_t CRateModel::StarvedFloor(const sDecision& frame) const {
  const int32_t threshold = StarvedRatePerMb();
  const float slope = (savedParams.realTime ? 15 : 29) * (IsHevc() ? 2 : 1);
  const float intercept = savedParams.realTime ? 90000 : 348000;
  const float rate = run_.targetBitRate;
  // The line reaches zero where the starved range begins, as 29 * 12000 = 348000 and 15 * 6000 =
  // 90000; for HEVC, at half that rate. At 1000 bits per second per macroblock, without realTime
  // or HEVC, it gives 324999 / 12000 = 27, and a complexityPow of 190 lowers that to 17.
  const int32_t scaled =
      SaturatingCast<int32_t>(intercept - (slope * rate + mbCount / 2) / mbCount + threshold / 2);
  int32_t floor =
      SaturatingCast<int16_t>(scaled / threshold - (run_.model.complexityPow + 10) / 20);

  const int32_t savedSeconds = std::min(SaturatingCast<int32_t>(-Debt(frame) / rate), 3);
  if (savedSeconds > 0) {
    // Each whole second of saved bits takes off three steps, nine at most: two seconds turn 17
    // into 11.
    floor = std::max(floor - 3 * savedSeconds, 0);
  }
  return qpBdOffset + std::clamp(floor, savedParams.realTime ? -qpBdOffset : 0, 26);
}

void CRateModel::RememberQp(const sDecision& frame, int32_t qp) {
  run_.prevQp = run_.lastQp;
  run_.lastQp = qp;
  run_.qpAvgWeight = kQpAverageDecay * run_.qpAvgWeight + 1;
  run_.qpAvgSum = kQpAverageDecay * run_.qpAvgSum + qp + (frame.IsIntra() ? intraQpOffset : 0);
}

bool CRateModel::FollowsLongGap(const sDecision& frame) const {
  constexpr int64_t kSeconds = 2;
  return frameInfo.holdQp && (HasTimeStamp() ? SecondsSinceBase(frameInfo.pts) > kSeconds
                                             : frame.encodeIndex > kSeconds * frameRate);
}

int32_t CRateModel::FinalQp(const sDecision& frame, int32_t qp) {
  qp = qp <= run_.curMinQp ? run_.curMinQp : std::min(qp, run_.curMaxQp);
  if (softLimits && run_.recoveringIntraFrames >= kIntraFramesToForgive) {
    // Taken from softMaxQp rather than from curMaxQp, so the cut of four does not add up from
    // frame to frame.
    run_.curMaxQp = run_.softMaxQp - 4;
    if (frame.sliceType != kSliceB) {
      qp = run_.curMaxQp;
    }
  }
  run_.lastQscale = QscaleOf(std::min(qp, run_.curMaxQp));
  // The old value moves on before it is overwritten; ApplyLimits needs it to step back after a
  // drop.
  run_.prevFrameQp = run_.frameQp;
  return run_.frameQp = qp;
}

}  // namespace vexo
