// The load controller's disturbance observer and feed-forward, designed from the module's
// resonance: the inverse of the actuator's model (through its inner loop where it has one), the
// visco-elastic creep leads, and the feed-forward's model of the resonance over temperature.
#include <cmath>

#include "irisk/drivers/lens/control/COisControllerLoad.h"
#include "irisk/drivers/lens/control/lens_design.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr double kTwoPi = 6.283185307179586;
// The actuator's inner loop runs five times faster than this controller.
constexpr float kInnerLoopTs = 0.0002f;

// The inner loop's lead k (1 - z^-1) / (1 + c z^-1): its coefficient c is the denominator's term,
// so its pole, in the sign the lead filters add it with, is -c.
void InnerLoopLead(const sInnerLoopParams& loop, sLeadCoeff* out) {
  GetInvILLeadFilterCoeffs(loop.gain, -loop.coefficient, kInnerLoopTs, COisControllerLoad::kTs,
                           out);
}
constexpr float kHighestCelsius = 70.0f;

bool Positive(float v) { return std::isfinite(v) && v > 0.0f; }

// The argument dt is the distance from the reference temperature, not a temperature. At dt = 0
// only the constant and the offset remain.
float Law(const sTorviTemperatureLaw& law, float dt) {
  return law.constant + law.a1 * dt + law.a2 * dt * dt + law.offset;
}

// Leaves the filter's own state as it is; only the gain and pole change.
void SetLead(const sLeadCoeff& c, sLeadFilter* filter) {
  filter->k = c.k;
  filter->p = c.p;
}

}  // namespace

// The module's resonance where it lies in the operating point's bands, else the table's; the
// visco-elastic resonance when the module has one. A Q must be a positive number as well, since
// the designs divide by it.
void COisControllerLoad::ModuleResonance(const sNVMUpdateParams& nvm, float* f, float* q) const {
  *f = (nvm.resonanceHz >= bounds_.frequencyHz[0] && nvm.resonanceHz <= bounds_.frequencyHz[1])
           ? nvm.resonanceHz
           : observer_.mode1Hz;
  *q = (nvm.resonanceQ >= bounds_.q[0] && nvm.resonanceQ <= bounds_.q[1]) ? nvm.resonanceQ
                                                                          : observer_.mode1Q;
  // These values replace the ones chosen above without being held to the bands; being finite and
  // above zero is enough.
  if (nvm.viscoElasticTerms != 0 && nvm.viscoElasticValid && Positive(nvm.viscoElasticHz) &&
      Positive(nvm.viscoElasticQ)) {
    *f = nvm.viscoElasticHz;
    *q = nvm.viscoElasticQ;
  }
}

void COisControllerLoad::ReduceLeadsByViscoElasticTerms(const sNVMUpdateParams& nvm, uint8_t* lead1,
                                                        uint8_t* lead2) const {
  // Flags are only cleared here, never set: no terms turn both leads off, one term turns off the
  // second, and with more the flags stay as the table has them.
  if (nvm.viscoElasticTerms == 0) {
    *lead1 = 0;
    *lead2 = 0;
  } else if (nvm.viscoElasticTerms == 1) {
    *lead2 = 0;
  }
}

// Reads the bounds, observer, inner-loop and observer-filter parameters, so these must be loaded
// before the call. A null argument changes nothing, not even whether the observer is active.
void COisControllerLoad::initializeDOB(const sNVMUpdateParams* nvm) {
  if (nvm == nullptr) {
    VRM_ERROR("%s: %s: Invalid NULL param", Name(), "initializeDOB");
    return;
  }
  float f = 0.0f;
  float q = 0.0f;
  ModuleResonance(*nvm, &f, &q);
  // DisturbanceEstimate uses this as an index into the ring of commands, where slots 0 to 2 hold
  // this sample's and the two earlier ones. Slot 3 holds an estimate, so the delay must stop at 2.
  dobDelay_ =
      dobParams_.delayIndex < 0 ? 0 : (dobParams_.delayIndex > 2 ? 2 : dobParams_.delayIndex);
  ReduceLeadsByViscoElasticTerms(*nvm, &dobParams_.antidampingLead1, &dobParams_.antidampingLead2);

  sBiquadPoles roots{};
  GetPlantRootsZOH(f, q, kTs, &roots);
  sBiquadCoeff inverse{};
  GetInvQuadFilterCoeffs(roots, &inverse);
  // Assigning the whole struct also zeroes what follows the coefficients, so the new inverse
  // starts from rest.
  dobInversePlant2_ = {inverse.b0, inverse.b1, inverse.b2, inverse.a1, inverse.a2, 0, 0, 0, 0};
  if (innerLoop_.enable) {
    sLeadCoeff lead{};
    InnerLoopLead(innerLoop_, &lead);
    SetLead(lead, &dobInnerLoopLead_);
    sBicubePoles cubic{};
    // Both forms of the inverse are prepared here, the resonance alone with the lead above and the
    // cubic with the loop folded in. The parameter innerLoopPath picks between them at run time.
    GetPlantRootsWithInnerLoop(f, q, innerLoop_.coefficient, innerLoop_.gain, kTs, &cubic);
    sBicubeCoeff c{};
    GetInvCubicFilterCoeffs(cubic, &c);
    dobInversePlant3_ = {c.b0, c.b1, c.b2, c.b3, c.a1, c.a2, c.a3, 0, 0, 0, 0, 0, 0};
  } else {
    dobParams_.innerLoopPath = 0;
  }
  sLeadCoeff lead{};
  if (dobParams_.antidampingLead1) {
    GetAntidampingLeadFilterCoeffs(nvm->rho1, nvm->tau1, kTs, &lead);
    SetLead(lead, &dobLead1_);
  }
  if (dobParams_.antidampingLead2) {
    GetAntidampingLeadFilterCoeffs(nvm->rho2, nvm->tau2, kTs, &lead);
    SetLead(lead, &dobLead2_);
  }
  sLpf1TustinCoeff lowPass{};
  GetFirstOrderLPFTustinFilterCoeffs(dobParams_.lowPassHz, dobParams_.lowPassGain, kTs, &lowPass);
  dobLowPass_.b = lowPass.b;
  dobLowPass_.a = lowPass.a;
  // runBlocks tests this flag before it subtracts an estimate, so it is set only after the filters
  // are designed.
  dobActive_ = 1;
}

void COisControllerLoad::initializeVUV(const sNVMUpdateParams* nvm) {
  if (nvm == nullptr) {
    VRM_ERROR("%s: %s: Invalid NULL param", Name(), "initializeVUV");
    return;
  }
  float f = 0.0f;
  float q = 0.0f;
  ModuleResonance(*nvm, &f, &q);
  if (innerLoop_.enable) {
    sLeadCoeff lead{};
    InnerLoopLead(innerLoop_, &lead);
    SetLead(lead, &ffInnerLoopLead_);
  } else {
    // With no inner loop no lead is designed, so its term must not be added in runBlocks.
    ffParams_.innerLoopLeadEnable = 0;
  }
  ReduceLeadsByViscoElasticTerms(*nvm, &ffParams_.lead1Enable, &ffParams_.lead2Enable);

  // The feed-forward inverts a resonance of unit static gain: x + (2 zeta / omega) x' + x'' /
  // omega². For 50 Hz and a Q of 5, omega is 314.16 and zeta 0.1, which gives about 0.000637 for
  // velocity and 0.0000101 for acceleration.
  const double omega = kTwoPi * f;
  const double zeta = 1.0 / (2.0 * q);
  // Zeroed so that a lead which is switched off has a gain and pole of 0 where they are used
  // below.
  sLeadCoeff lead1{};
  sLeadCoeff lead2{};
  if (ffParams_.lead1Enable) {
    GetAntidampingLeadFilterCoeffs(nvm->rho1, nvm->tau1, kTs, &lead1);
  }
  if (ffParams_.lead2Enable) {
    GetAntidampingLeadFilterCoeffs(nvm->rho2, nvm->tau2, kTs, &lead2);
  }
  if (ffParams_.temperatureModelEnable) {
    // Without a usable visco-elastic temperature the reference is taken, so dt is 0 and the laws'
    // slopes play no part in the shift.
    const float calibration = (nvm->viscoElasticTerms != 0 && nvm->viscoElasticCelsius > 0.0f)
                                  ? nvm->viscoElasticCelsius
                                  : ffParams_.referenceCelsius;
    // Move the laws' constant terms so that at the calibration temperature they give the
    // module's own resonance and leads.
    const float dt = calibration - ffParams_.referenceCelsius;
    omegaLaw_ = ffParams_.omega;
    zetaLaw_ = ffParams_.zeta;
    // Law() adds the offset, so it must be 0 while the table's own value is measured. If the table
    // gives 300 at the calibration temperature and the module has 314, the offset becomes 14 and
    // Law() then returns 314 there.
    omegaLaw_.offset = 0.0f;
    zetaLaw_.offset = 0.0f;
    omegaLaw_.offset = static_cast<float>(omega) - Law(omegaLaw_, dt);
    zetaLaw_.offset = static_cast<float>(zeta) - Law(zetaLaw_, dt);
    for (int i = 0; i < 3; ++i) {
      lead1GainLaw_[i] = ffParams_.lead1Gain[i];
      lead2GainLaw_[i] = ffParams_.lead2Gain[i];
    }
    for (int i = 0; i < 2; ++i) {
      lead1PoleLaw_[i] = ffParams_.lead1Pole[i];
      lead2PoleLaw_[i] = ffParams_.lead2Pole[i];
    }
    // The leads' laws have no offset field, so their constant term is solved for instead and the
    // table's own constant is discarded.
    lead1GainLaw_[0] = lead1.k - (lead1GainLaw_[1] * dt + lead1GainLaw_[2] * dt * dt);
    lead1PoleLaw_[0] = lead1.p - lead1PoleLaw_[1] * dt;
    lead2GainLaw_[0] = lead2.k - (lead2GainLaw_[1] * dt + lead2GainLaw_[2] * dt * dt);
    lead2PoleLaw_[0] = lead2.p - lead2PoleLaw_[1] * dt;
    temperatureModelActive_ = 1;
    updateVUVFiltersWithTemperatureModel(calibration);
    // Later temperatures are compared with this one, so the filters stay as they are until the
    // reading has moved away from calibration by the threshold.
    lastCelsius_ = calibration;
  } else {
    accelerationCoefficient_ = static_cast<float>(1.0 / (omega * omega));
    velocityCoefficient_ = static_cast<float>(2.0 * zeta / omega);
    SetLead(lead1, &ffLead1_);
    SetLead(lead2, &ffLead2_);
  }
  positionCoefficient_ = 1.0f;
  for (int i = 0; i < 2; ++i) {
    sBiquadCoeff c{};
    CopyBiquadCoeffsFromTFNumDen(ffParams_.preFilterNum[i], ffParams_.preFilterDen[i], &c);
    preFilter_[i] = {c.b0, c.b1, c.b2, c.a1, c.a2, 0, 0, 0, 0};
  }
  // ShapeReference reads slot ffDelay_ - 1 of a history of three, so 3 is the longest delay it can
  // serve.
  ffDelay_ = ffParams_.delayIndex < 0 ? 0 : (ffParams_.delayIndex > 3 ? 3 : ffParams_.delayIndex);
  ffActive_ = 1;
}

void COisControllerLoad::updateVUVFiltersWithTemperatureModel(float celsius) {
  // Keeps the quadratic laws from being extrapolated. A reading of 85 is treated as 70, which with
  // a reference of 25 gives dt = 45.
  const float clamped =
      celsius < 0.0f ? 0.0f : (celsius > kHighestCelsius ? kHighestCelsius : celsius);
  const float dt = clamped - ffParams_.referenceCelsius;
  const float omega = Law(omegaLaw_, dt);
  const float zeta = Law(zetaLaw_, dt);
  accelerationCoefficient_ = 1.0f / (omega * omega);
  velocityCoefficient_ = 2.0f * zeta / omega;
  if (ffParams_.lead1Enable) {
    // Only the gain and pole are written, so a running controller keeps its filter state through a
    // temperature update.
    ffLead1_.k = lead1GainLaw_[0] + lead1GainLaw_[1] * dt + lead1GainLaw_[2] * dt * dt;
    ffLead1_.p = lead1PoleLaw_[0] + lead1PoleLaw_[1] * dt;
  }
  if (ffParams_.lead2Enable) {
    ffLead2_.k = lead2GainLaw_[0] + lead2GainLaw_[1] * dt + lead2GainLaw_[2] * dt * dt;
    ffLead2_.p = lead2PoleLaw_[0] + lead2PoleLaw_[1] * dt;
  }
}

void COisControllerLoad::updateTemperatureModel(float celsius) {
  if (!temperatureModelActive_) {
    return;
  }
  // The comparison is with the last temperature applied, not the last one seen, so slow drift adds
  // up. With a threshold of 2 and 25 applied, 26.5 is passed over and 27 is taken. A NaN reading
  // fails the test and is ignored.
  if (std::fabs(celsius - lastCelsius_) >= ffParams_.thresholdCelsius) {
    updateVUVFiltersWithTemperatureModel(celsius);
    lastCelsius_ = celsius;
  }
}

}  // namespace irisk
