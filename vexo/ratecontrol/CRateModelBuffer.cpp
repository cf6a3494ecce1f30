// The virtual buffer, which holds the bits produced beyond the bit rate, and changes of that rate.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/arithmetic.h"
#include "vexo/ratecontrol/CRateModel.h"

namespace vexo {

using base::SaturatingCast;

// Stamps are kept in display order, so the one at the encode index is the time that the stream has
// reached, whichever frame is being coded.
float CRateModel::Elapsed(const sDecision& frame) const {
  return HasTimeStamp() ? SecondsSinceBase(clock_.PtsAt(frame.encodeIndex))
                        : static_cast<float>(frame.encodeIndex - clock_.indexBase) / frameRate;
}

// The longer a stream has run, the more patiently a debt is paid back. At least 1.
float CRateModel::BufferAge(const sDecision& frame) const {
  if (IsHevc() && savedParams.fixedBufferScale) {
    return 1;
  }
  const float age =
      HasTimeStamp() ? Elapsed(frame) : static_cast<float>(frame.encodeIndex) / frameRate;
  return std::max(1.0f, age);
}

float CRateModel::ExpectedBits(const sDecision& frame) const {
  return run_.targetBitRate * Elapsed(frame);
}

float CRateModel::Debt(const sDecision& frame) const {
  return run_.bitsProduced - (externalBitTarget ? run_.externalTarget : ExpectedBits(frame));
}

float CRateModel::MeasureFullness(const sDecision& frame) {
  float size = BufferBits();
  if (!drlEnabled) {
    size *= std::sqrt(BufferAge(frame)) * (externalBitTarget ? run_.externalFactor : 1);
  }
  const float overshoot = drlEnabled ? run_.limits.Excess() : Debt(frame);
  run_.overshootNum = std::max(0.0, 0.5 * run_.overshootNum + 1 + overshoot / size);
  run_.overshootDen = 0.5 * run_.overshootDen + 1;
  const float ratio = run_.overshootNum / run_.overshootDen;
  const float fullness = std::clamp(ratio, 0.5f, 2.0f);
  if (softLimits) {
    MoveSoftLimits(frame, ratio);
    ForgiveDebt(frame, fullness);
  }
  return fullness;
}

// Each limit gives way in eighths: the lower when bits are to spare, the upper when in debt.
void CRateModel::MoveSoftLimits(const sDecision& frame, float ratio) {
  const int32_t lowest = qpBdOffset + kSoftLowestQp;
  const int32_t highest = qpBdOffset + kSoftHighestQp;
  const int32_t spare = std::clamp(SaturatingCast<int32_t>(20 * ratio - 20), -8, 0);
  run_.curMinQp = minQp + spare * (minQp - lowest) / 8;

  const float debt =
      (run_.bitsProduced - ExpectedBits(frame)) / (run_.targetBitRate * BufferAge(frame));
  const int32_t owing = std::clamp(SaturatingCast<int32_t>(20 * debt - 12), 0, 8);
  run_.softMaxQp = std::clamp(maxQp + (owing * (highest - maxQp) + 4) / 8, lowest, highest);
  run_.curMaxQp = run_.softMaxQp;
}

// A stream that has been paying a debt back at a high QP for several I frames is let off the rest.
void CRateModel::ForgiveDebt(const sDecision& frame, float fullness) {
  if (frame.encodeIndex != 0) {
    if (!frame.IsIntra() || IsAllIntra()) {
      return;
    }
    const bool paying =
        run_.intraFullness - fullness > 0.03f && NearestQp(AverageQscale()) >= qpBdOffset + 40;
    if (paying && ++run_.recoveringIntraFrames >= kIntraFramesToForgive) {
      Trace("vbv reset to 0");
      run_.bitsProduced = ExpectedBits(frame);
      if (run_.model.complexityPow > 0) {
        run_.model.rateFactor = run_.bitsProduced * run_.lastQscale / run_.model.complexityPow;
      }
      run_.overshootNum = run_.overshootDen = 1;
    }
    if (fullness >= 1.6f) {
      run_.recoveringIntraFrames = 0;
    }
  }
  run_.intraFullness = fullness;
}

bool CRateModel::TakeBitRateRequest(const sDecision& frame) {
  const int64_t wanted = frameInfo.bitRate;
  if (wanted == 0 || wanted == run_.targetBitRate || run_.ramp.rampPending) {
    return false;
  }
  if (frame.onIntraOnly) {
    if (!frame.IsIntra()) {
      return false;
    }
    const int64_t percent = std::abs(wanted - run_.lastIntraRequest) * 100 / wanted;
    run_.lastIntraRequest = wanted;
    if (percent <= 2) {
      return false;
    }
  }
  if (frame.gradualRateChange) {
    run_.ramp = {.rampTarget = static_cast<int32_t>(wanted),
                 .rampCurrent = static_cast<int32_t>(run_.targetBitRate),
                 .rampStep = static_cast<int32_t>((wanted - run_.targetBitRate + 5) / 10),
                 .rampArmed = true,
                 .rampActive = false,
                 .rampPending = true};
  } else {
    JumpToBitRate(frame, wanted);
  }
  return true;
}

void CRateModel::JumpToBitRate(const sDecision& frame, uint32_t bitRate) {
  run_.targetBitRate = bitRate;
  if (drlEnabled) {
    run_.bufferRatio = run_.limits.CapBitRate(&run_.targetBitRate, MinimumWindow());
  }
  if (!frame.onIntraOnly) {
    clock_.ptsBase = clock_.PtsAt(frame.encodeIndex);
    clock_.indexBase = frame.encodeIndex;
  }
  // On the new time base, so that the buffer is on target.
  if (!externalBitTarget) {
    run_.bitsProduced = bitRate * Elapsed(frame);
    run_.overshootNum = run_.overshootDen;
  }
}

// One QP step for each eighth that the rate has moved, after the first.
int32_t CRateModel::QpAfterJump(const sDecision& frame, int32_t base) {
  const auto [low, high] = std::minmax(frameInfo.bitRate, frame.entryBitRate);
  int32_t steps = 0;
  for (uint64_t rate = (9 * uint64_t{low} + 4) / 8; rate < high && steps < maxQpLimit; ++steps) {
    rate = (9 * rate + 4) / 8;
  }
  run_.staticFlag = frame.forceStatic != 0;
  run_.staticFrames = run_.staticFlag;
  run_.countedFrames = 1;
  return frameInfo.bitRate > frame.entryBitRate ? base - steps : base + steps;
}

// Returns which way the rate moved: 1, -1, or 0 without a ramp.
int32_t CRateModel::StepRamp() {
  sRamp& ramp = run_.ramp;
  if (!ramp.rampActive) {
    return 0;
  }
  const int64_t remaining = int64_t{ramp.rampTarget} - ramp.rampCurrent;
  if (ramp.rampStep == 0 || std::abs(remaining) <= std::abs(ramp.rampStep)) {
    ramp.rampCurrent = ramp.rampTarget;
    ramp.rampActive = ramp.rampPending = false;
  } else {
    ramp.rampCurrent = base::WrappingAdd(ramp.rampCurrent, ramp.rampStep);
  }
  run_.targetBitRate = ramp.rampCurrent;
  return remaining > 0 ? 1 : -1;
}

}  // namespace vexo
