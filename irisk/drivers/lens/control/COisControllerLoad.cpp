// The load controller's configuration: loading a tuning table's operating point, building the
// state-space matrices of both run methods from it, and adapting it to the module's resonance.
#include "irisk/drivers/lens/control/COisControllerLoad.h"

#include <cmath>
#include <cstring>

#include "irisk/drivers/lens/control/CComplex.h"
#include "irisk/drivers/lens/control/lens_design.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Both ends count as inside; a NaN counts as outside, because its comparisons are false.
bool Within(float v, const float band[2]) { return v >= band[0] && v <= band[1]; }

float Map(const sTorviNvmMap& map, float v) { return map.scale * v + map.offset; }

float Law(const sTorviQuadraticLaw& law, float v) { return law.c0 + law.c1 * v + law.c2 * v * v; }

}  // namespace

COisControllerLoad::COisControllerLoad(const char* name, vrm::CObject* parent)
    : vrm::CObject(name, parent) {}

COisControllerLoad::~COisControllerLoad() = default;

const char* COisControllerLoad::getTableName() const { return tableName_; }

void COisControllerLoad::getInnerLoopParam(sInnerLoopParams* out) const {
  if (out != nullptr) {
    *out = innerLoop_;
  }
}

// The table's values are copied into members, so adapting them later leaves the shared table as it
// is. While the controller runs, only a warning bit is set.
void COisControllerLoad::setDefaultControlParams(int table, const sNVMUpdateParams* nvm) {
  if (state_ != kUnconfigured && state_ != kConfigured) {
    warnings_ |= kWarnConfigureWhileRunning;
    return;
  }
  if (static_cast<uint32_t>(table) >= kOisTuningTableCount) {
    errors_ |= kErrTableIndex;
    return;
  }
  const sOisTuningTable& t = kOisTuningTables[table];
  table_ = &t;
  // The operating point whose band the module's resonance falls in.
  int32_t k = 0;
  const int32_t points =
      t.operatingPoints < kTorviOperatingPoints ? t.operatingPoints : kTorviOperatingPoints;
  if (points >= 2 && nvm != nullptr) {
    const float f = nvm->resonanceHz;
    if (f <= t.bounds[0].frequencyHz[0]) {
      k = 0;
    } else if (f >= t.bounds[points - 1].frequencyHz[1]) {
      k = points - 1;
    } else {
      k = points - 1;
      // The first band whose upper end reaches f wins, so a frequency in a gap goes to the band
      // above: with bands 50 to 60 and 65 to 80, 62 Hz gives point 1. This relies on the bands
      // rising with the index.
      for (int32_t i = 0; i < points; ++i) {
        if (t.bounds[i].frequencyHz[1] >= f) {
          k = i;
          break;
        }
      }
    }
  }
  operatingPoint_ = k;

  clearMatrices();
  tableName_ = t.name != nullptr ? t.name : "";
  bounds_ = t.bounds[k];
  lqi_ = t.lqi[k];
  observer_ = t.observer[k];
  notch_ = t.notch;
  safeStatePlant_ = t.safeStatePlant;
  std::memcpy(maps_, t.maps, sizeof(maps_));
  innerLoopFrequencyLaw_ = t.innerLoopFrequencyLaw;
  innerLoopQLaw_ = t.innerLoopQLaw;
  modes_ = t.modes;
  innerLoop_ = t.innerLoop;
  dobParams_ = t.dob;
  ffParams_ = t.feedForward;
  dobActive_ = 0;
  ffActive_ = 0;
  temperatureModelActive_ = 0;
  // Loading returns to the plain method until updateControlParamsWithNVM finds an optional block
  // enabled.
  blockMethod_ = 0;

  computeControllerMatrices();
  reset();
  nvmApplied_ = 1;
  state_ = kConfigured;
}

// The builders write only the entries they need; without this, a table with one mode would keep
// coefficients of an earlier one with two.
void COisControllerLoad::clearMatrices() {
  std::memset(A_, 0, sizeof(A_));
  std::memset(B_, 0, sizeof(B_));
  std::memset(K_, 0, sizeof(K_));
  std::memset(Ao_, 0, sizeof(Ao_));
  std::memset(Bo_, 0, sizeof(Bo_));
  std::memset(Co_, 0, sizeof(Co_));
  std::memset(L_, 0, sizeof(L_));
  std::memset(Kx_, 0, sizeof(Kx_));
  Ki_ = 0.0f;
  n_ = 0;
}

// The states are the integrator, two per mode, then two for the notch. Two modes with the notch
// give 1 + 4 + 2 = 7, the full size of A_. The notch step comes last because it reads and then
// scales the gains set before it.
void COisControllerLoad::computeControllerMatrices() {
  clearMatrices();
  modeCount_ = observer_.mode2Hz > 0.0f ? 2 : 1;
  observerStates_ = 2 * modeCount_;
  n_ = modes_.notchEnable ? observerStates_ + 3 : observerStates_ + 1;
  // The integrator: z <- z + Ts (r - y).
  A_[0][0] = 1.0f;
  B_[0][0] = kTs;
  B_[0][1] = -kTs;
  updateMatricesWithLQIParams();
  if (modes_.notchEnable) {
    updateMatricesWithNotchFilter();
  }
}

// A resonance of static gain g behind a zero-order hold is (b1 z + b2) / (z² - 2 s c z + s²) with
// its zero where the hold puts it; in the real modal form with output [1 0] the input column is
// (b1, (b2 + b1 s c) / (s sin)).
void COisControllerLoad::ModeInputColumn(int mode, float* b1, float* b2) const {
  const float f = mode == 0 ? observer_.mode1Hz : observer_.mode2Hz;
  const float q = mode == 0 ? observer_.mode1Q : observer_.mode2Q;
  const double gain = lqi_.modalGain[mode];
  const double zeta = 1.0 / (2.0 * q);
  const double omega = kTwoPi * f;
  const double sigma = std::exp(-zeta * omega * kTs);
  const double theta = omega * std::sqrt(1.0 - zeta * zeta) * kTs;
  sBiquadPoles roots{};
  GetPlantRootsZOH(f, q, kTs, &roots);
  const double zero = roots.zeros[0].GetReal();
  // Both already contain sigma, so 2 * c is the 2 s c of the formula above and the last division
  // is by s alone.
  const double c = sigma * std::cos(theta);
  const double s = sigma * std::sin(theta);
  // At z = 1 the sampled resonance must equal the static gain; with b2 = -zero * b1 that fixes b1.
  const double first = gain * (1.0 - 2.0 * c + sigma * sigma) / (1.0 - zero);
  const double second = -zero * first;
  *b1 = static_cast<float>(first);
  *b2 = static_cast<float>((second + first * c) / s);
}

void COisControllerLoad::updateMatricesWithLQIParams() {
  const float hz[2] = {observer_.mode1Hz, observer_.mode2Hz};
  const float q[2] = {observer_.mode1Q, observer_.mode2Q};
  for (int i = 0; i < modeCount_; ++i) {
    // An empty table has no mode: its blocks stay zero, and so do the gains.
    if (!(hz[i] > 0.0f && q[i] > 0.5f)) {
      // At Q 0.5 theta would be 0 and ModeInputColumn would divide by 0; below it the square root
      // is NaN.
      continue;
    }
    const double zeta = 1.0 / (2.0 * q[i]);
    const double omega = kTwoPi * hz[i];
    const double sigma = std::exp(-zeta * omega * kTs);
    const double theta = omega * std::sqrt(1.0 - zeta * zeta) * kTs;
    const int r = 2 * i;
    // The block turns its two states by theta and shrinks them by sigma each sample. 100 Hz with Q
    // 5 gives zeta 0.1, sigma 0.939 and theta 0.625 rad, so the entries are about 0.76 and 0.55.
    Ao_[r][r] = static_cast<float>(sigma * std::cos(theta));
    Ao_[r][r + 1] = static_cast<float>(sigma * std::sin(theta));
    Ao_[r + 1][r] = -Ao_[r][r + 1];
    Ao_[r + 1][r + 1] = Ao_[r][r];
    ModeInputColumn(i, &Bo_[r], &Bo_[r + 1]);
    Co_[r] = 1.0f;
  }
  Ki_ = lqi_.integralGain;
  for (int j = 0; j < observerStates_; ++j) {
    Kx_[j] = lqi_.stateGains[j];
    L_[j] = lqi_.blockObserverGain[j];
  }
  // u = K x over (z, observer states).
  K_[0] = -Ki_;
  for (int j = 0; j < observerStates_; ++j) {
    K_[1 + j] = -Kx_[j];
  }
  // The observer of the plain method: x <- (Ao - l C) x + b u + l y, with u = K x.
  for (int j = 0; j < observerStates_; ++j) {
    const float l = lqi_.observerGain[j];
    // K_ still holds the gains before the notch here, so the observer is driven by the unfiltered
    // command. The target has no entry in these rows; it acts through the integrator.
    A_[1 + j][0] = Bo_[j] * K_[0];
    for (int c = 0; c < observerStates_; ++c) {
      A_[1 + j][1 + c] = Ao_[j][c] - l * Co_[c] + Bo_[j] * K_[1 + c];
    }
    B_[1 + j][1] = l;
  }
}

// The notch mixes its input with an all-pass filter, weighted 1 - h and h. The all-pass is 1 at
// zero frequency and -1 at the centre, so the gains there are 1 and 1 - depth: depth 1 removes the
// centre, depth 0 passes everything unchanged.
void COisControllerLoad::updateMatricesWithNotchFilter() {
  const double t = std::tan(M_PI * notch_.widthHz * kTs);
  const float k = static_cast<float>((1.0 - t) / (1.0 + t));
  const float m = static_cast<float>(-(1.0 + k) * std::cos(kTwoPi * notch_.frequencyHz * kTs));
  const float h = notch_.depth / 2.0f;
  notchFilter_.b0 = 1.0f - h + h * k;
  notchFilter_.b1 = m;
  notchFilter_.b2 = h + (1.0f - h) * k;
  notchFilter_.a1 = -m;
  notchFilter_.a2 = -k;
  // Two states after the observer, in controllable form: n1 <- u0 - m n1 - k n2, n2 <- n1; the
  // command is b0 u0 plus the residue of the notch on them.
  const int n1 = observerStates_ + 1;
  const int n2 = n1 + 1;
  const float b0 = notchFilter_.b0;
  for (int c = 0; c < n1; ++c) {
    A_[n1][c] = K_[c];
  }
  A_[n1][n1] = -m;
  A_[n1][n2] = -k;
  A_[n2][n1] = 1.0f;
  // Row n1 had to copy K_ first: its input is the command before the notch, and this loop scales
  // those same gains.
  for (int c = 0; c < n1; ++c) {
    K_[c] *= b0;
  }
  K_[n1] = m * (1.0f - b0);
  K_[n2] = notchFilter_.b2 - b0 * k;
}

// --- Adapting to the module ----------------------------------------------------------------

bool COisControllerLoad::CheckPlausibility(const sNVMUpdateParams& nvm, float* fc,
                                           float* qc) const {
  // Finds the frequency and Q that the resonance would have with the inner loop closed, from the
  // three discrete poles.
  sBicubePoles roots{};
  GetPlantRootsWithInnerLoop(nvm.resonanceHz, nvm.resonanceQ, innerLoop_.coefficient,
                             innerLoop_.gain, kTs, &roots);
  // The dominant root: the complex pole of the resonance, or the slowest real one.
  int dominant = 0;
  for (int i = 1; i < 3; ++i) {
    const CComplex& p = roots.poles[i];
    const CComplex& best = roots.poles[dominant];
    // The strict comparisons keep the first of a conjugate pair. With poles 0.95 and 0.7 ± 0.4i
    // the pair wins, although 0.95 has the larger magnitude.
    if (std::fabs(p.GetImaginary()) > std::fabs(best.GetImaginary()) ||
        (std::fabs(p.GetImaginary()) == std::fabs(best.GetImaginary()) &&
         p.GetAbs() > best.GetAbs())) {
      dominant = i;
    }
  }
  CComplex s;
  GetAnalogFromDiscreteComplex(roots.poles[dominant], kTs, &s);
  GetFandQFromContinuousPole(s, fc, qc);
  const float f = nvm.resonanceHz;
  // For a module at 100 Hz and Q 5, fc has to lie between 90 and 130 Hz and qc between 0.3 and 5,
  // limits excluded.
  return std::isfinite(*fc) && std::isfinite(*qc) && *fc > 0.9f * f && *fc < 1.3f * f &&
         *qc<nvm.resonanceQ&& * qc> 0.3f;
}

// Each value is decided on its own by `take`; a rejected one sets a warning bit and leaves the
// earlier value. True means that at least one was accepted, so the matrices need rebuilding.
bool COisControllerLoad::AdaptParameters(const sNVMUpdateParams& nvm, bool plausible, float fc,
                                         float qc) {
  const bool innerLoop = innerLoop_.enable != 0;
  bool accepted = false;
  auto take = [&](int32_t mode, bool known, float value, const float band[2], uint32_t rangeBit,
                  uint32_t modeBit, float* into) {
    if (mode == 0) {
      return;
    }
    if (!known) {
      warnings_ |= modeBit;
      return;
    }
    if (!Within(value, band)) {
      warnings_ |= rangeBit;
      return;
    }
    *into = value;
    accepted = true;
  };

  // The observer's first mode: frequency, then Q.
  int32_t mode = innerLoop ? modes_.innerLoopFrequency : modes_.resonanceFrequency;
  float value = 0.0f;
  bool known = true;
  if (innerLoop) {
    const float law = Law(innerLoopFrequencyLaw_, nvm.resonanceHz);
    known = mode == 1 || mode == 2;
    // Mode 2 falls back to the quadratic law when the plant check failed.
    value = (mode == 2 && plausible) ? fc : law;
  } else {
    known = mode == 1 || mode == 2;
    value = mode == 1 ? nvm.resonanceHz : Map(maps_[kMapFrequency], nvm.resonanceHz);
  }
  take(mode, known, value, bounds_.frequencyHz, kWarnFrequencyBand, kWarnFrequencyMode,
       &observer_.mode1Hz);
  // The safe-state plant follows the observer's frequency; `take` writes one destination only, so
  // its tests are repeated here.
  if (mode != 0 && known && Within(value, bounds_.frequencyHz)) {
    safeStatePlant_.frequencyHz = value;
  }
  selections_[0] = mode;

  mode = innerLoop ? modes_.innerLoopQ : modes_.resonanceQ;
  if (innerLoop) {
    const float law = Law(innerLoopQLaw_, nvm.resonanceQ);
    known = mode == 1 || mode == 2;
    value = (mode == 2 && plausible) ? qc : law;
  } else {
    known = mode == 1 || mode == 3;
    value = mode == 1 ? nvm.resonanceQ : Map(maps_[kMapQ], nvm.resonanceQ);
  }
  take(mode, known, value, bounds_.q, kWarnQBand, kWarnQMode, &observer_.mode1Q);
  selections_[1] = mode;

  // The focus sensor's resonance seen on this axis.
  mode = modes_.apsFrequency;
  known = mode == 1 || mode == 2 || mode == 4;
  value = mode == 1   ? nvm.apsHz
          : mode == 2 ? Map(maps_[kMapApsFrequency], nvm.apsHz)
                      : Map(maps_[kMapApsFrequency], nvm.otherApsHz);
  take(mode, known, value, bounds_.apsFrequencyHz, kWarnApsFrequencyBand, kWarnApsFrequencyMode,
       &apsHz_);
  selections_[2] = mode;

  mode = modes_.apsQ;
  known = mode == 1 || mode == 3 || mode == 5 || mode == 6;
  // A power law in apsHz_, which therefore has to be settled first; if its new value was rejected,
  // the earlier one is used. Offset 1, scale -0.5 and 100 Hz give 10 * 0.1 = 1.
  if (mode == 6) {
    const sTorviNvmMap& map = maps_[kMapApsQ];
    value = static_cast<float>(std::pow(10.0, map.offset) * std::pow(apsHz_, map.scale));
  } else {
    value = mode == 1   ? nvm.apsQ
            : mode == 3 ? Map(maps_[kMapApsQ], nvm.apsQ)
                        : Map(maps_[kMapApsQ], nvm.otherApsQ);
  }
  take(mode, known, value, bounds_.apsQ, kWarnApsQBand, kWarnApsQMode, &apsQ_);
  selections_[3] = mode;

  // This mode sets the safe state's Q. It shares the band and warning bits of the observer's Q, so
  // a set bit does not tell which one was rejected.
  mode = modes_.innerLoopRecompute;
  known = mode == 1 || mode == 3;
  value = mode == 1 ? nvm.resonanceQ : Map(maps_[kMapSafeStateQ], nvm.resonanceQ);
  take(mode, known, value, bounds_.q, kWarnQBand, kWarnQMode, &safeStatePlant_.q);
  selections_[4] = mode;
  return accepted;
}

// Needs a loaded table and a controller that is not running. The state is tested first, so even a
// null pointer sets the error bit in a wrong state.
void COisControllerLoad::updateControlParamsWithNVM(const sNVMUpdateParams* nvm) {
  if (state_ != kConfigured) {
    errors_ |= kErrNvmOutsideConfigured;
    return;
  }
  if (nvm == nullptr) {
    return;
  }
  // The plain matrices have no states for the feed-forward or the disturbance observer, so
  // enabling either one selects the block method.
  if (ffParams_.enable) {
    initializeVUV(nvm);
    blockMethod_ = 1;
  }
  if (dobParams_.enable) {
    initializeDOB(nvm);
    blockMethod_ = 1;
  }
  float fc = 0.0f;
  float qc = 0.0f;
  const bool plausible = CheckPlausibility(*nvm, &fc, &qc);
  // The adaptation still goes on, with the quadratic laws in place of fc and qc.
  if (!plausible) {
    warnings_ |= kWarnImplausiblePlant;
  }
  if (AdaptParameters(*nvm, plausible, fc, qc)) {
    computeControllerMatrices();
    nvmApplied_ = 1;
  }
}

}  // namespace irisk
