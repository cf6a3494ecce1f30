// The load controller at run time: the plain and the block method, the recovery ramp after an
// electrostatic oscillation and the safe state.
#include <cmath>
#include <cstring>

#include "irisk/drivers/lens/control/COisControllerLoad.h"

namespace irisk {

// Clears the signals, flags and any loaded safe state, and is the way out of the safe state. It
// also lets either run method be used again.
void COisControllerLoad::reset() {
  std::memset(x_, 0, sizeof(x_));
  u_ = 0.0f;
  z_ = 0.0f;
  std::memset(xhat_, 0, sizeof(xhat_));
  ResetBiquadFilter(&notchFilter_);
  std::memset(dobRing_, 0, sizeof(dobRing_));
  ResetBiquadFilter(&dobInversePlant2_);
  ResetBicubeFilter(&dobInversePlant3_);
  ResetLeadFilter(&dobInnerLoopLead_);
  ResetLeadFilter(&dobLead1_);
  ResetLeadFilter(&dobLead2_);
  ResetDOBLPFFilter(&dobLowPass_);
  ResetBiquadFilter(&preFilter_[0]);
  ResetBiquadFilter(&preFilter_[1]);
  ResetLeadFilter(&ffInnerLoopLead_);
  ResetLeadFilter(&ffLead1_);
  ResetLeadFilter(&ffLead2_);
  std::memset(referenceHistory_, 0, sizeof(referenceHistory_));
  std::memset(shapedHistory_, 0, sizeof(shapedHistory_));
  previousShaped_ = 0.0f;
  previousReference_ = 0.0f;
  safeOutput_ = 0.0f;
  safeExpected_ = 0.0f;
  safeTarget_ = 0.0f;
  safeStart_ = 0.0f;
  safeLoaded_ = 0;
  warnings_ = 0;
  errors_ = 0;
  // The feed-forward is allowed again after each reset, so a caller that wants it off must say so
  // afterwards.
  override_ = 1;
  rateLimitStarted_ = 0;
  // A controller that was never configured must stay so, or EnterRun would let it run without
  // gains.
  if (state_ != kUnconfigured) {
    state_ = kConfigured;
  }
}

void COisControllerLoad::UpdatePositionEstimate(float y) {
  // A first-order low-pass of unit static gain: 2 x 0.13580 / (1 - 0.7285) = 1.0004.
  positionEstimate_ = 0.13580f * (y + previousY_) + 0.7285f * positionEstimate_;
  previousY_ = y;
}

// Each call covers a fiftieth of the remaining distance and drops the fraction. From 1000 towards
// 0 the reference goes 980, then 960 (960.4 truncated). The ramp does not end itself;
// endEsdRecovery() does that.
float COisControllerLoad::EsdRecoveryReference() {
  recoveryReference_ =
      std::trunc(recoveryReference_ + recoveryGain_ * (recoveryTarget_ - recoveryReference_));
  return recoveryReference_;
}

// What both methods do first: refuse a controller that is unconfigured or runs the other
// method, hand over to the safe state, or take the recovery ramp's reference.
bool COisControllerLoad::EnterRun(eState method, uint32_t unconfiguredError, float* r,
                                  float* output) {
  const eState other = method == kRunningPlain ? kRunningBlocks : kRunningPlain;
  if (state_ == kUnconfigured) {
    // The output is left alone on a refusal, so the caller returns the 0 it started with and the
    // error bit tells why.
    errors_ |= unconfiguredError;
    return false;
  }
  // The first successful run fixes the method. The two keep separate states, so changing over
  // needs a reset or the end of a recovery first.
  if (state_ == other) {
    errors_ |= kErrStepMethod;
    return false;
  }
  if (state_ == kSafeState) {
    *output = safeState();
    return false;
  }
  // The state stays in recovery here, so the ramp replaces the caller's reference on every sample
  // until it is ended.
  if (state_ == kEsdRecovery) {
    *r = EsdRecoveryReference();
  } else {
    state_ = method;
  }
  return true;
}

float COisControllerLoad::run(float r, float y) {
  float refused = 0.0f;
  if (!EnterRun(kRunningPlain, kErrRunUnconfigured, &r, &refused)) {
    return refused;
  }
  // The output is formed from the old state plus this sample's reference and position, before the
  // state moves on. Entries 7 and 8 of the gain row are the direct terms, which leaves room for at
  // most seven states.
  float u = K_[7] * r + K_[8] * y;
  for (int i = 0; i < n_; ++i) {
    u += K_[i] * x_[i];
  }
  // Each row needs the old value of every state, so the new ones are collected here and copied
  // only when all rows are done.
  float next[7];
  for (int i = 0; i < n_; ++i) {
    float v = B_[i][0] * r + B_[i][1] * y;
    for (int j = 0; j < n_; ++j) {
      v += A_[i][j] * x_[j];
    }
    next[i] = v;
  }
  std::memcpy(x_, next, sizeof(float) * static_cast<size_t>(n_));
  u_ = u;
  UpdatePositionEstimate(y);
  return u;
}

float COisControllerLoad::runBlocksLQI(float reference, float y, bool feedForwardInnovation) {
  // The command comes only from the integrator and the estimate left by the previous sample. This
  // sample's position therefore acts on the next command, not on this one.
  float u0 = -Ki_ * z_;
  for (int j = 0; j < observerStates_; ++j) {
    u0 -= Kx_[j] * xhat_[j];
  }
  const float un = modes_.notchEnable ? CalculateBiquadFilter(u0, &notchFilter_) : u0;
  const float e = reference - y;
  z_ += kTs * e;
  float innovation = y;
  for (int j = 0; j < observerStates_; ++j) {
    innovation -= Co_[j] * xhat_[j];
  }
  if (feedForwardInnovation) {
    innovation = -e;
  }
  float next[4];
  for (int i = 0; i < observerStates_; ++i) {
    // The observer is fed the command before the notch and the output gain, so its model is in
    // terms of u0.
    float v = Bo_[i] * u0 + L_[i] * innovation;
    for (int j = 0; j < observerStates_; ++j) {
      v += Ao_[i][j] * xhat_[j];
    }
    next[i] = v;
  }
  std::memcpy(xhat_, next, sizeof(float) * static_cast<size_t>(observerStates_));
  return un * outputGain_;
}

// Limits and filters the reference, derives its velocity and acceleration, and returns the shaped
// value delayed by ffDelay_ samples for the feedback.
float COisControllerLoad::ShapeReference(float r, float* velocity, float* acceleration) {
  if (ffParams_.rateLimitEnable) {
    const float limit = ffParams_.rateLimit * 256.0f;
    // The first sample after a reset has no predecessor and passes unlimited. After that, a rate
    // limit of 2 allows 512 counts per sample, so a jump from 1000 to 2000 gives 1512.
    if (rateLimitStarted_) {
      const float step = r - previousReference_;
      if (step > limit) {
        r = previousReference_ + limit;
      } else if (step < -limit) {
        r = previousReference_ - limit;
      }
    }
    rateLimitStarted_ = 1;
    previousReference_ = r;
  }
  // Both pre-filters run on every sample, though one result is used, so that a change of motion
  // rate switches to a filter with current history.
  const float first = CalculateBiquadFilter(r, &preFilter_[0]);
  const float second = CalculateBiquadFilter(r, &preFilter_[1]);
  const float s = motionRate_ == 0 ? first : second;
  // The mean of two successive steps gives the velocity, and their difference the acceleration,
  // both centred on the previous sample. Shaped values 0, 1, 3 give steps of 1 and 2: a velocity
  // of 1.5 and an acceleration of 1 before scaling by the sample rate.
  const float d1 = s - shapedHistory_[0];
  const float d2 = shapedHistory_[0] - shapedHistory_[1];
  *velocity = kSampleRate * (d1 + d2) / 2.0f;
  *acceleration = kSampleRate * kSampleRate * (d1 - d2);
  shapedHistory_[1] = shapedHistory_[0];
  shapedHistory_[0] = s;
  float reference = s;
  if (ffDelay_ > 0) {
    // Read before the history shifts, when slot 0 still holds the previous sample; a delay of 1
    // thus returns that one.
    reference = referenceHistory_[ffDelay_ - 1];
  }
  referenceHistory_[2] = referenceHistory_[1];
  referenceHistory_[1] = referenceHistory_[0];
  referenceHistory_[0] = s;
  return reference;
}

// The disturbance is what the plant's inverse says went in, less the command that did: the
// command of `delay` samples ago (0: this sample's result). Through the inner loop the inverse is
// the loop's lead plus the inverse of the resonance; otherwise the inverse of the whole
// third-order model.
float COisControllerLoad::DisturbanceEstimate(float y, float result) {
  // Stored before the read below, so that a delay of 0 finds this sample's result.
  dobRing_[0] = result;
  const float delayed = dobRing_[dobDelay_];
  float inverse = dobParams_.innerLoopPath ? CalculateLeadFilter(y, &dobInnerLoopLead_) +
                                                 CalculateBiquadFilter(y, &dobInversePlant2_)
                                           : CalculateBicubeFilter(y, &dobInversePlant3_);
  if (dobParams_.antidampingLead1) {
    inverse += CalculateLeadFilter(y, &dobLead1_);
  }
  if (dobParams_.antidampingLead2) {
    inverse += CalculateLeadFilter(y, &dobLead2_);
  }
  const float estimate = CalculateLpf1Tustin(inverse - delayed, &dobLowPass_);
  // Slot 2 must take the old slot 1 before that is overwritten. What goes into slot 1 is the
  // command with the disturbance removed but without the feed-forward, which runBlocks adds later.
  dobRing_[2] = dobRing_[1];
  dobRing_[1] = result - estimate;
  dobRing_[3] = estimate;
  return estimate;
}

float COisControllerLoad::runBlocks(float r, float y) {
  float refused = 0.0f;
  if (!EnterRun(kRunningBlocks, kErrRunBlocksUnconfigured, &r, &refused)) {
    return refused;
  }
  const bool feedForward = ffActive_ && override_;
  float reference = r;
  float velocity = 0.0f;
  float acceleration = 0.0f;
  // Taken before ShapeReference replaces it. The velocity and acceleration are centred on the
  // previous sample, so the position term uses that sample's shaped value too.
  const float shapedBefore = previousShaped_;
  if (feedForward) {
    reference = ShapeReference(r, &velocity, &acceleration);
    previousShaped_ = shapedHistory_[0];
  }
  const float result = runBlocksLQI(reference, y, feedForward);
  float command = result;
  if (dobActive_) {
    command = result - DisturbanceEstimate(feedForward ? -(reference - y) : y, result);
  }
  if (feedForward) {
    float term = positionCoefficient_ * shapedBefore + velocityCoefficient_ * velocity +
                 accelerationCoefficient_ * acceleration;
    if (ffParams_.innerLoopLeadEnable) {
      term += CalculateLeadFilter(shapedBefore, &ffInnerLoopLead_);
    }
    if (ffParams_.lead1Enable) {
      term += CalculateLeadFilter(shapedBefore, &ffLead1_);
    }
    if (ffParams_.lead2Enable) {
      term += CalculateLeadFilter(shapedBefore, &ffLead2_);
    }
    command += ffParams_.gain * term;
  }
  // setSafeStateParams takes this value as the drive from which the safe state starts.
  u_ = command;
  UpdatePositionEstimate(y);
  return command;
}

void COisControllerLoad::setEsdRecoveryModeParmas(int start, int target) {
  recoveryReference_ = static_cast<float>(start);
  recoveryTarget_ = static_cast<float>(target);
  recoveryGain_ = 0.02f;
  state_ = kEsdRecovery;
}

void COisControllerLoad::endEsdRecovery() {
  if (state_ != kUnconfigured) {
    state_ = kConfigured;
  }
}

// Has no effect until initializeVUV has made the feed-forward active.
void COisControllerLoad::setUseVUVOverride(bool on) {
  if (ffActive_) {
    override_ = on ? 1 : 0;
  }
}

// --- The safe state ------------------------------------------------------------------------

void COisControllerLoad::setSafeStateParams(sControllerSafeModeParams params) {
  // A decay outside 0 to 1, or NaN, keeps the earlier one and sets a warning; the other parameters
  // are loaded all the same.
  if (params.decay >= 0.0f && params.decay <= 1.0f) {
    safeDecay_ = params.decay;
  } else {
    warnings_ |= kWarnSafeStateDecay;
  }
  safeTarget_ = static_cast<float>(params.target);
  safeStart_ = static_cast<float>(params.start);
  safeMode_ = params.flag;
  // Captures the last drive, so this must be called after the last normal run and before the first
  // safe step. Loading does not itself enter the safe state.
  safeOutput_ = u_;
  safeInitialOutput_ = u_;
  safeLoaded_ = 1;
}

// Takes one step per call. The first call enters the state, and from then on run and runBlocks end
// up here as well. With nothing loaded it returns 0 and does not enter.
float COisControllerLoad::safeState() {
  if (!safeLoaded_) {
    warnings_ |= kWarnSafeStateUnloaded;
    return 0.0f;
  }
  const bool first = state_ != kSafeState;
  if (first) {
    state_ = kSafeState;
    warnings_ |= kWarnSafeStateEntered;
  }
  // A drive that shrinks by a factor only approaches zero, so below 0.001 it is cut to exactly 0
  // and the expected position set to the start.
  if (std::fabs(safeOutput_) > 0.001f) {
    const float span = safeTarget_ - safeStart_;
    if (safeMode_ == 1) {
      // A linear ramp of the drive; the expected position walks back to the start with it.
      safeOutput_ -= safeInitialOutput_ * (1.0f - safeDecay_);
      if (first) {
        safeExpected_ = safeTarget_;
      } else {
        safeExpected_ -= (1.0f - safeDecay_) * span;
        // The drive is expected to have the sign of the span, so opposite signs mean the ramp has
        // passed zero. With a drive of 10, a decay of 0.3 and a positive span it goes 3, then -4,
        // which becomes 0.
        if ((safeOutput_ > 0.0f && span < 0.0f) || (safeOutput_ < 0.0f && span > 0.0f)) {
          safeOutput_ = 0.0f;
          safeExpected_ = safeStart_;
        }
      }
    } else if (safeMode_ == 0) {
      safeOutput_ *= safeDecay_;
      // The distance from the start shrinks by the drive's own factor. With target 1000, start 200
      // and decay 0.5 the position goes 1000, 600, 400.
      safeExpected_ = first ? safeTarget_ : safeDecay_ * (safeExpected_ - safeStart_) + safeStart_;
    } else {
      safeOutput_ *= safeDecay_;
    }
  } else {
    safeOutput_ = 0.0f;
    safeExpected_ = safeStart_;
  }
  return safeOutput_;
}

}  // namespace irisk
