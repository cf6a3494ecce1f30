/*
 * Runs a four-state observer controller for the lens position and, in the Kq6X kind, adds
 * feed-forward and a disturbance estimate. setF0 or the fixed-matrix constructor fills a_, b_ and
 * c_, which the two-argument run applies to x_ once per sample. The three-argument run of Kq6X
 * picks its paths by arch_ and calls the two-argument one for feedback. Its inverse filters come
 * from setNVMParameters, which needs the low-pass roots that the constructor sets.
 */
#include "irisk/drivers/lens/control/CApsControllerKq.h"

#include <cmath>
#include <utility>

#include "irisk/drivers/lens/control/aps_feedforward.h"
#include "irisk/drivers/lens/control/blaslite.h"
#include "irisk/drivers/lens/control/lens_design.h"

namespace irisk {
namespace {

constexpr float kTs = kApsControllerTs;

// Element (i, j) of a 4-row matrix stored column by column.
constexpr int At(int i, int j) { return i + 4 * j; }

}  // namespace

// Keeps a reference to the schedule, so the table must outlive the controller.
CApsScheduledController::CApsScheduledController(const sApsSchedule& schedule, float sag)
    : schedule_(schedule), sag_(sag) {}

float CApsScheduledController::run(float reference, float measurement) {
  const float u[3] = {reference, measurement, GravityInput()};
  lastInputs_[0] = u[0];
  lastInputs_[1] = u[1];
  lastInputs_[2] = u[2];
  // The output comes from the state before the update: one sample of delay, by design.
  const float q = blaslite_dot<4>(c_, x_);
  // A separate buffer, because the first product needs the whole old x_; it starts at zero since
  // both calls add into it.
  float next[4] = {};
  blaslite_matrix_vector_mul_add<4, 4>(kBlasliteNoTranspose, a_, x_, next);
  blaslite_matrix_vector_mul_add<4, 3>(kBlasliteNoTranspose, b_, u, next);
  for (int i = 0; i < 4; ++i) {
    x_[i] = next[i];
  }
  lastOutput_ = q;
  return q;
}

// Drops the estimate, the last command and the error integral but keeps matrices, gravity and sag;
// the next output is 0.
void CApsScheduledController::reset() {
  for (float& v : x_) {
    v = 0.0f;
  }
}

// The sign is dropped, so -35 is stored as 35; 0 or NaN keeps the earlier sag.
void CApsScheduledController::setGravitySag(float sag) {
  if (std::fabs(sag) > 0.0f) {
    sag_ = std::fabs(sag);
  }
}

void CApsScheduledController::setF0(float f) {
  const sApsSchedule& s = schedule_;
  const float first = s.firstHz;
  const float last = s.firstHz + s.stepHz * static_cast<float>(s.points - 1);
  // Holds the gain lookup inside the grid, while the plant below still uses f. With a grid of 50
  // to 100 Hz, 40 becomes 50.1 and 130 becomes 99.9.
  float fc = f > first ? f : first + 0.1f;
  fc = fc < last ? fc : last - 0.1f;

  // The resonance behind a zero-order hold, from the measured frequency itself.
  const float w0 = 6.28318f * f;
  const float zeta = 0.5f / s.Q;
  const float beta = std::sqrt(1.0f - zeta * zeta);
  const float theta = w0 * kTs * beta;
  const float S = std::sin(theta);
  const float C = std::cos(theta);
  const float E = std::exp(-w0 * kTs * zeta);
  const float a11 = E * (beta * C + zeta * S) / beta;
  const float a12 = E * S / (w0 * beta);
  const float a21 = -w0 * E * S / beta;
  const float a22 = E * (beta * C - zeta * S) / beta;
  // b1 equals 1 - a11 and b2 equals -a21, which makes the DC gain 1: a held command of 100 settles
  // at position 100 with velocity 0.
  const float b1 = (beta - E * (beta * C + zeta * S)) / beta;
  const float b2 = w0 * E * S / beta;

  // The gains, interpolated on the grid.
  sApsGainRow g = s.rows[s.points - 1];
  // Finds the first grid point above fc and blends it with the one before. For points at 50, 60,
  // 70 and 80 Hz, fc = 73 stops at i = 3 with t = 0.3: 0.7 of row 2 plus 0.3 of row 3. A one-point
  // schedule skips the loop and uses its single row.
  for (int i = 1; i < s.points; ++i) {
    const float upper = s.firstHz + s.stepHz * static_cast<float>(i);
    if (fc < upper) {
      const float lower = upper - s.stepHz;
      const float t = (fc - lower) / (upper - lower);
      for (int k = 0; k < 4; ++k) {
        g.K[k] = (1.0f - t) * s.rows[i - 1].K[k] + t * s.rows[i].K[k];
      }
      for (int k = 0; k < 2; ++k) {
        g.L[k] = (1.0f - t) * s.rows[i - 1].L[k] + t * s.rows[i].L[k];
      }
      break;
    }
  }

  // The first two rows are the plant corrected by L (y - x_[0]). The third equals c_, so x_[2]
  // becomes the output just returned, and the fourth adds kTs (r - y) to the integral. Gravity
  // enters through b1 and b2 like an extra command of sag_ times the third input.
  const float aRows[4][4] = {{a11 - g.L[0], a12, b1, 0.0f},
                             {a21 - g.L[1], a22, b2, 0.0f},
                             {g.K[0], g.K[1], g.K[2], g.K[3]},
                             {0.0f, 0.0f, 0.0f, 1.0f}};
  const float bRows[4][3] = {
      {0.0f, g.L[0], b1 * sag_}, {0.0f, g.L[1], b2 * sag_}, {0.0f, 0.0f, 0.0f}, {kTs, -kTs, 0.0f}};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      a_[At(i, j)] = aRows[i][j];
    }
    for (int j = 0; j < 3; ++j) {
      b_[At(i, j)] = bRows[i][j];
    }
    c_[i] = g.K[i];
  }
}

// --- Kq6X: feed-forward and the disturbance observer ---------------------------------------

namespace {

// The observer's low-pass, DC gain 2 in its Tustin form.
constexpr float kKq6xObserverB = 0.19812636f;
constexpr float kKq6xObserverA = 0.8018736f;

}  // namespace

CApsControllerPositionStabilizationKq6X::CApsControllerPositionStabilizationKq6X()
    : CApsScheduledController(kKq6xSchedule, 0.0f) {
  commandLowPass_ = {kKq6xObserverB, kKq6xObserverA, 0.0f, 0.0f};
  setDOBLPF(kKq6xObserverB, kKq6xObserverA);
  setFFWDLPF(80.0f, 0.9f);
}

// A zeta of 0.9 is a Q of 0.556. inverseModel_ keeps the former roots until setNVMParameters runs
// again.
void CApsControllerPositionStabilizationKq6X::setFFWDLPF(float frequencyHz, float zeta) {
  GetPlantRootsZOH(frequencyHz, 0.5f / zeta, kTs, &referenceRoots_);
  LowPassFromRoots(referenceRoots_, &referenceLowPass_);
}

void CApsControllerPositionStabilizationKq6X::setDOBLPF(float b, float a) {
  observerRoots_ = ObserverLowPassRoots(b, a);
}

// The low-pass over the actuator: the low-pass's poles and the actuator's zero as the model's
// zeros, the low-pass's zero and the actuator's poles as its poles; its inverse is the filter.
void CApsControllerPositionStabilizationKq6X::setNVMParameters(const CNVMAPSControllerParam* p) {
  sBiquadPoles plant{};
  GetPlantRootsZOH(p->afResFreq, p->afResQ, kTs, &plant);
  for (auto [lowPass, filter] : {std::pair{&referenceRoots_, &inverseModel_},
                                 std::pair{&observerRoots_, &observerInverseModel_}}) {
    // Three zeros against three poles, so the inverse needs no future sample.
    LoadInverse(plant.gain / lowPass->gain, {lowPass->poles[0], lowPass->poles[1], plant.zeros[0]},
                {lowPass->zeros[0], plant.poles[0], plant.poles[1]}, filter);
  }
}

void CApsControllerPositionStabilizationKq6X::setControlArch(uint32_t arch) { arch_.Set(arch); }

float CApsControllerPositionStabilizationKq6X::run(float r, float y, float* feedForward) {
  float v = 0.0f;
  float f = 0.0f;
  if (arch_.FiltersReference()) {
    const float filtered = CalculateBiquadFilter(r, &referenceLowPass_);
    if (arch_.arch != kApsArchFeedForwardOnly) {
      // Uses the filtered reference of the previous sample; storing the new one first would remove
      // that delay.
      v = run(delayed_, y);
    }
    delayed_ = filtered;
    // Takes the raw reference because the inverse model already contains the low-pass.
    f = CalculateBicubeFilter(r, &inverseModel_);
  } else if (arch_.arch == kApsArchPassThrough) {
    f = r;
  } else {
    v = run(r, y);
  }
  if (arch_.observer) {
    const float m = CalculateBicubeFilter(y, &observerInverseModel_);
    // The estimate is made from the command before correction. The correction goes into v, and f
    // goes out unchanged.
    disturbance_ = ObserverDisturbance(m, v + f, &commandLowPass_, commandHistory_);
    v -= disturbance_;
  }
  *feedForward = f;
  return v;
}

void CApsControllerPositionStabilizationKq6X::reset() {
  CApsScheduledController::reset();
  ResetBiquadFilter(&referenceLowPass_);
  ResetBicubeFilter(&inverseModel_);
  ResetBicubeFilter(&observerInverseModel_);
  ResetDOBLPFFilter(&commandLowPass_);
  delayed_ = 0.0f;
  commandHistory_[0] = commandHistory_[1] = commandHistory_[2] = 0.0f;
  disturbance_ = 0.0f;
}

// --- Kq7X ----------------------------------------------------------------------------------

CApsControllerPositionStabilizationKq7X::CApsControllerPositionStabilizationKq7X(
    const sApsSchedule& schedule, const sInnerLoopParams& innerLoop)
    : CApsScheduledController(schedule, 40.0f), innerLoop_(innerLoop) {}

// The third column of b_ stays 0, so gravity has no effect on a fixed version.
CApsControllerPositionStabilizationKq7X::CApsControllerPositionStabilizationKq7X(
    const sApsSchedule& schedule, const sInnerLoopParams& innerLoop, const float (&aRows)[4][4],
    const float (&b)[4], float outputGain)
    : CApsScheduledController(schedule, 0.0f), innerLoop_(innerLoop) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      a_[At(i, j)] = aRows[i][j];
    }
    b_[At(i, 0)] = b[i];
    b_[At(i, 1)] = -b[i];
  }
  c_[0] = outputGain;
}

void CApsControllerPositionStabilizationKq7X::setF0(float resonanceHz) {
  // Fixed versions have Q 0, which the base setF0 would divide by, and it would overwrite the
  // matrices that the constructor loaded.
  if (schedule_.Q != 0.0f) {
    CApsScheduledController::setF0(resonanceHz);
  }
}

void CApsControllerPositionStabilizationKq7X::getInnerLoopParam(sInnerLoopParams* out) const {
  if (out != nullptr) {
    *out = innerLoop_;
  }
}

}  // namespace irisk
