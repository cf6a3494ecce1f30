/*
 * Turns the lens calibration record into controllers and passes the servo loop's samples to the
 * selected one. SetCalibrationData fills three slots (main, inner-loop, feed-forward) and, with
 * valid creep data, a plant model; selected_ and abrun_ point into the slots. In operation
 * SetTemperature informs the model, ModifyControllerForTemperture redesigns the filters after a
 * large enough change, and Step runs one sample. Without a selected controller Step logs an error
 * and leaves its outputs alone.
 */
#include "irisk/drivers/lens/control/CApsModelDrv.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/drivers/lens/control/CApsAbrunModel.h"
#include "irisk/drivers/lens/control/CApsControllerKq.h"
#include "irisk/drivers/lens/control/CApsControllerKq8X.h"
#include "irisk/records/aps_calibration.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kLastVersion = 30;  // above: that part of the record names no controller
constexpr float kAdaptStep = 5.0f;     // target and temperature changes that redesign

// The record's peak codes as actuator currents (mA), for the blend positions.
constexpr float kMilliampsPerCode = 0.14655593f;

float CurrentToPosition(const sApsCalData& c, float current) {
  return c.aps_vcm_c0_ummA + c.aps_vcm_c1_ummA * current + c.aps_vcm_c2_ummA * current * current +
         c.aps_vcm_c3_ummA * current * current * current;
}

CNVMAPSControllerParam Parameters(const sApsCalData& c) {
  CNVMAPSControllerParam p{};
  p.veLowTau1 = c.VE_LowTemp_tau1;
  p.veLowTau2 = c.VE_LowTemp_tau2;
  p.veLowRho1 = c.VE_LowTemp_rho1;
  p.veLowRho2 = c.VE_LowTemp_rho2;
  p.veLowTemp = c.VE_LowTemp;
  p.afResFreq = c.afResFreq;
  p.afResQ = c.afResFreqQ;
  p.afResQSaddle = c.afResFreqQSaddle;
  p.afResPhaseSaddle = c.afResFreqPhaseSaddle;
  p.veHighTau1 = c.VE_HighTemp_tau1;
  p.veHighTau2 = c.VE_HighTemp_tau2;
  p.veHighRho1 = c.VE_HighTemp_rho1;
  p.veHighRho2 = c.VE_HighTemp_rho2;
  p.veHighTemp = c.VE_HighTemp;
  p.afResFreqHighTemp = c.afResFreqHTemp;
  p.afResQHighTemp = c.afResFreqQHTemp;
  p.afResQSaddleHighTemp = c.afResFreqQSaddleHTemp;
  // The limited macro peak carries an offset of 20 mA that the plain one does not.
  const float limited = (static_cast<float>(c.afPeakAux) - 1024.0f) * kMilliampsPerCode + 20.0f;
  // A code of 1524 gives 500 * 0.14655593 = 73.28 mA here and 93.28 mA as the limited peak.
  const float peak = (static_cast<float>(c.mcupPeak) - 1024.0f) * kMilliampsPerCode;
  p.veBlendPos1 = CurrentToPosition(c, limited);
  p.veBlendPos2 = CurrentToPosition(c, peak);
  p.carried = c.apsCalFlag2;
  p.veValid = c.veModelValid;
  p.veHighTempValid = c.veResFreqValid;
  const float scale = c.APS_Lin_C1;
  // With z = Lin_C0 + Lin_C1 x, the slope over z of a quadratic in x with the Delta coefficients
  // is deltaSlope + deltaCurvature z. For Lin_C0 = 10, Lin_C1 = 2, Delta_C1 = 4 and Delta_C2 = 1
  // they are -3 and 0.5, so the slope at z = 10 is 2.
  p.deltaSlope = c.APS_Delta_C1 / scale - 2.0f * c.APS_Delta_C2 * c.APS_Lin_C0 / (scale * scale);
  p.deltaCurvature = 2.0f * c.APS_Delta_C2 / (scale * scale);
  return p;
}

// False for NaN, infinity, 0 and negative values.
bool Positive(float v) { return std::isfinite(v) && v > 0.0f; }

// The resonance that the controllers are designed on divides by its frequency and Q.
bool ResonanceUsable(const CNVMAPSControllerParam& p) {
  return Positive(p.afResFreq) && Positive(p.afResQ);
}

// The plant model divides by its Q and, at high temperature, by the distance of the blend
// positions; its creep constants from module memory must be numbers.
bool ModelUsable(const CNVMAPSControllerParam& p) {
  if (!ResonanceUsable(p)) {
    return false;
  }
  const float creep[] = {p.veLowTau1,  p.veLowTau2,  p.veLowRho1,  p.veLowRho2,  p.veLowTemp,
                         p.veHighTau1, p.veHighTau2, p.veHighRho1, p.veHighRho2, p.veHighTemp};
  // With veValid set, the high-temperature constants must be finite too, even if veHighTempValid
  // is 0.
  if (p.veValid &&
      !std::all_of(std::begin(creep), std::end(creep), [](float v) { return std::isfinite(v); })) {
    return false;
  }
  if (p.veValid && p.veHighTempValid) {
    return Positive(p.afResFreqHighTemp) && Positive(p.afResQHighTemp) &&
           std::isfinite(p.veBlendPos1) && std::isfinite(p.veBlendPos2) &&
           p.veBlendPos1 != p.veBlendPos2;
  }
  return true;
}

}  // namespace

CApsModelDrv::CApsModelDrv(const char* name, vrm::CObject* parent) : vrm::CObject(name, parent) {}

// The slots own the controllers; selected_ and abrun_ are second pointers to them and must not be
// deleted.
CApsModelDrv::~CApsModelDrv() {
  delete model_;
  for (CApsController* slot : slots_) {
    delete slot;
  }
}

CApsController* CApsModelDrv::CreateController(eAbsolutePositionSystemController version) {
  // Versions 0 and 3 to 7 are fixed controllers whose tables this image does not have: such a
  // module runs its open-loop backup.
  CApsController* controller = CreateApsScheduledController(version);
  if (controller == nullptr) {
    controller = CreateApsModelController(version);
  }
  if (controller == nullptr) {
    VRM_ERROR("%s: %s: Unsupported controller version %u", Name(), "CreateController", version);
  }
  return controller;
}

CApsAbrunModel* CApsModelDrv::CreateVeModel(eAbsolutePositionSystemController version) {
  if (!CApsAbrunModel::HasVersion(version)) {
    VRM_ERROR("%s: %s: Unsupported ABRUN controller version %u", Name(), "CreateVeModel", version);
    return nullptr;
  }
  return new CApsAbrunModel(version);
}

void CApsModelDrv::SetCalibrationData(const sApsCalData* cal) {
  if (cal == nullptr) {
    return;
  }
  cal_ = cal;
  const CNVMAPSControllerParam p = Parameters(*cal);
  if (p.veValid) {
    // Not cleared here for a later record without valid creep data.
    viscoElastic_ = true;
  }
  // A resonance that is no number, or not above 0, would design every filter into NaN: the part
  // that needs it stays empty, as for a version without a controller.
  const bool resonance = ResonanceUsable(p);
  const auto refuse = [&](const char* part, uint32_t version) {
    VRM_ERROR("%s: %s: Unsupported calibration for the %s controller version %u", Name(),
              "SetCalibrationData", part, version);
  };
  const uint32_t abrun = static_cast<uint32_t>(cal->controllerVersionInverseDamp);
  // This part goes first because the inner-loop part takes its plant model from model_. A version
  // field of -1 would become 4294967295 in the cast, so the part is skipped and its slot stays as
  // it was.
  if (abrun <= kLastVersion && viscoElastic_) {
    delete slots_[2];
    delete model_;
    slots_[2] = nullptr;
    model_ = nullptr;
    if (ModelUsable(p)) {
      slots_[2] = CreateController(abrun);
      model_ = CreateVeModel(abrun);
    } else {
      refuse("feed-forward", abrun);
    }
    SelectController(abrun);
    abrun_ = slots_[2];
    if (model_ != nullptr) {
      model_->setNVMParameters(&p);
      abrunModel_t m{};
      model_->getUpdatedModelCoeff(&m);
      if (slots_[2] != nullptr) {
        slots_[2]->setPlantModel(&m);
      }
    }
  }
  const uint32_t innerLoop = static_cast<uint32_t>(cal->controllerVersionIL);
  if (innerLoop <= kLastVersion) {
    delete slots_[1];
    slots_[1] = resonance ? CreateController(innerLoop) : nullptr;
    if (!resonance) {
      refuse("inner-loop", innerLoop);
    }
    // Selecting passes arch_ on, which can change the reference low-pass. It therefore precedes
    // setPlantModel, which builds the inverse filter from that low-pass.
    SelectController(innerLoop);
    if (CApsController* b = slots_[1]) {
      b->setF0(p.afResFreq);
      b->setGravitySag(cal->vcmSagUm);
      if (viscoElastic_) {
        // For versions 21 and 22 this sets the inner-loop gain that getInnerLoopParam reports and
        // setPlantModel designs with, so it comes before both.
        b->setNVMParameters(&p);
      }
      b->getInnerLoopParam(&innerLoopParams_);
      if (model_ != nullptr) {
        abrunModel_t m{};
        model_->getUpdatedModelCoeff(&m);
        b->setPlantModel(&m);
      }
    }
  }
  const uint32_t main = static_cast<uint32_t>(cal->controllerVersion);
  delete slots_[0];
  slots_[0] = resonance ? CreateController(main) : nullptr;
  if (!resonance) {
    refuse("main", main);
  }
  // The last selection stands. It runs whatever the version is, so selected_ does not keep
  // pointing at a controller deleted above.
  SelectController(main);
  if (CApsController* a = slots_[0]) {
    // Called without regard to viscoElastic_: the Kq6X kind builds its inverse filters from the
    // resonance and its Q alone.
    a->setNVMParameters(&p);
    a->setF0(p.afResFreq);
    a->setGravitySag(cal->vcmSagUm);
  }
}

int CApsModelDrv::SlotOf(eAbsolutePositionSystemController version) {
  switch (version) {
    case 16:
    case 17:
    case 21:
    case 22:
      return 1;
    case 18:
    case 19:
    case 20:
      return 2;
    default:
      return 0;
  }
}

void CApsModelDrv::SelectController(eAbsolutePositionSystemController version) {
  // Cleared first, so that a version without a case below leaves both off.
  innerLoop_ = false;
  feedForward_ = false;
  version_ = version;
  selected_ = slots_[SlotOf(version)];
  switch (version) {
    case 16:
    case 17:
      innerLoop_ = true;
      break;
    case 21:
    case 22:
      innerLoop_ = true;
      if (selected_ != nullptr) {
        // A newly created controller does not know arch_ yet, and the answer of isFFWDEnabled
        // depends on it, hence this order.
        selected_->setControlArch(arch_);
        feedForward_ = selected_->isFFWDEnabled();
      }
      break;
    case 10:
      if (selected_ != nullptr) {
        selected_->setControlArch(arch_);
      }
      break;
    default:
      break;
  }
}

void CApsModelDrv::QueryInnerLoopParam(sInnerLoopParams* out) const {
  if (out != nullptr) {
    *out = innerLoopParams_;
  }
}

bool CApsModelDrv::Selected(const char* operation) const {
  if (selected_ == nullptr) {
    VRM_ERROR("%s: %s: Controller not selected.", Name(), operation);
    return false;
  }
  return true;
}

void CApsModelDrv::ResetController() {
  if (Selected("ResetController")) {
    selected_->reset();
  }
}

void CApsModelDrv::InitController(float position) {
  if (Selected("InitController")) {
    selected_->init(position);
  }
}

void CApsModelDrv::SetGravity(float g) {
  if (Selected("SetGravity")) {
    selected_->setGravity(g);
  }
}

void CApsModelDrv::SetControlArch(uint32_t arch) {
  // Kept even without a controller, for SelectController to apply later.
  arch_ = arch;
  if (Selected("SetControlArch")) {
    selected_->setControlArch(arch);
  }
}

void CApsModelDrv::SetMode(eLCAbsolutePositionSystemMode mode) {
  mode_ = mode;
  // Switching off clears the controller's state, so the next start does not continue from old
  // samples.
  if (mode == kApsModeOff && selected_ != nullptr) {
    selected_->reset();
  }
}

void CApsModelDrv::Step(int reference, int measurement, int* command, int* feedForward) {
  if (!Selected("Step")) {
    return;
  }
  // Starts at 0 because a controller without feed-forward does not write it. Both results go
  // through SaturatingCast, as a plain conversion of a float outside the range of int is undefined
  // in C++.
  float f = 0.0f;
  const float c =
      selected_->run(static_cast<float>(reference), static_cast<float>(measurement), &f);
  if (feedForward != nullptr) {
    *feedForward = base::SaturatingCast<int>(f);
  }
  *command = base::SaturatingCast<int>(c);
}

void CApsModelDrv::StepAbrun(int position) {
  if (abrun_ != nullptr) {
    abrun_->run(static_cast<float>(position), 0.0f);
  }
}

void CApsModelDrv::SetTemperature(float temperature) {
  // Compared with the last accepted value, so slow drift adds up: from 25, a reading of 29 is
  // ignored and 30 is taken.
  if (model_ != nullptr && std::fabs(lastTemperature_ - temperature) >= kAdaptStep) {
    lastTemperature_ = temperature;
    model_->setTemperature(temperature);
  }
}

float CApsModelDrv::ModifyControllerForTemperture(float z) {
  if (selected_ != nullptr) {
    // Comes before updatePlantModel, which builds the inverse filter from the low-pass chosen
    // here.
    selected_->setZTarget(z);
  }
  // The applied values move on when a redesign runs, so small steps add up: with 100 applied and
  // the temperature steady, a target of 104 changes nothing and 106 redesigns.
  if (model_ != nullptr && (std::fabs(positionApplied_ - z) > kAdaptStep ||
                            std::fabs(lastTemperature_ - temperatureApplied_) > kAdaptStep)) {
    abrunModel_t m{};
    model_->useTemperature(z, &m);
    if (selected_ != nullptr) {
      selected_->updatePlantModel(&m);
    }
    if (abrun_ != nullptr) {
      abrun_->updatePlantModel(&m);
    }
    temperatureApplied_ = lastTemperature_;
    positionApplied_ = z;
  }
  // The result is 0 when no controller is selected or the selected one has no inner-loop gain.
  return selected_ != nullptr ? selected_->getILGain(z) : 0.0f;
}

void CApsModelDrv::Info() const {
  vrm::CObject::Info();
  InfoPrint("  controller [z]: %s\n", selected_ != nullptr ? selected_->getName() : "Unknown");
}

}  // namespace irisk
