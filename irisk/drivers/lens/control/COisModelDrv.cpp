/*
 * Chooses which pair of position controllers drives the two lens axes and steps it once per
 * sample. Calibration data is turned into per-axis parameters, and the version it names selects
 * either a fixed pair of controllers or the two load controllers with a tuning table each. Step()
 * sends both axes to whichever kind is selected and converts the results to integers. The safe
 * state, temperature, motion rate and feed-forward calls go to the load controllers whichever kind
 * is selected. Calibration must be stored before a load version is selected, since the selection
 * hands it on.
 */
#include "irisk/drivers/lens/control/COisModelDrv.h"

#include <cstdlib>

#include "base/arithmetic.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// The tuning tables of the load versions 9-25, X then Y.
constexpr int kLoadTables[][2] = {
    {0, 1},    // 9
    {2, 3},    // 10
    {20, 21},  // 11
    {20, 21},  // 12
    {20, 21},  // 13
    {10, 11},  // 14
    {10, 11},  // 15
    {14, 15},  // 16
    {14, 15},  // 17
    {18, 19},  // 18
    {18, 19},  // 19
    {22, 22},  // 20
    {23, 23},  // 21
    {24, 24},  // 22
    {25, 25},  // 23
    {26, 26},  // 24
    {27, 27},  // 25
};
constexpr eOpticalImageStabilizatioController kFirstLoadVersion = 9;
constexpr eOpticalImageStabilizatioController kFirstInnerLoopVersion = 20;

// The two tables that the constructor loads: both empty, so the controllers start with no gain.
constexpr int kStartTableX = 6;
constexpr int kStartTableY = 7;

// Distances are in counts of 256 per µm, so 15 µm is 3840. The filters list b0, b1, b2, a1, a2,
// with the a terms in the sign that is added: for the low-pass, the b terms sum to 0.04173 and 1 -
// a1 - a2 is also 0.04173, a static gain of 1.
sLCOisEsDetection EsDefaults() {
  return {
      .state = COisModelDrv::kEsInitial,
      .countdown = 0,
      .triggerMagnitude = 25600,
      .sectionLength = 600,
      .quietLength = 2000,
      .minimumErrorEnergyFactor = 240,
      .errorEnergyLimitFactor = 3200,
      .targetEnergyLimitFactor = 2000,
      .crossingCountLimit = 7,
      .boundMargin = 3840,    // 15 µm
      .nearZoneWidth = 6400,  // 25 µm
      .bufferStep = 2560,     // 10 µm
      .bufferMaximum = 7680,  // 30 µm
      .oscillationEnergyRatio = 3,
      .nearZoneEnergyRatio = 2,
      .highPass = {0.98238546f, -1.9647709f, 0.98238546f, 1.9644606f, -0.96508116f},
      .lowPass = {0.010432414f, 0.020864828f, 0.010432414f, 1.6909964f, -0.73272604f},
      .occurrences = 0,
      .sections = 0,
  };
}

// Gathers one axis's view of the calibration, with axis 0 for X and 1 for Y. The other axis's
// resonance goes along too, so swapping the index swaps both pairs.
sNVMUpdateParams Axis(const sOisCalData& cal, int axis) {
  const int other = 1 - axis;
  const sOisViscoElastic& ve = axis == 0 ? cal.viscoElasticX : cal.viscoElasticY;
  const float aps[2] = {cal.apsXResFreq, cal.apsYResFreq};
  const float apsQ[2] = {cal.apsXResQFactor, cal.apsYResQFactor};
  sNVMUpdateParams p{};
  p.resonanceHz = cal.zulpCoefA[axis];
  p.resonanceQ = cal.zulpCoefB[axis];
  p.apsHz = aps[axis];
  p.apsQ = apsQ[axis];
  p.otherApsHz = aps[other];
  p.otherApsQ = apsQ[other];
  p.hardStopPositive = axis == 0 ? cal.hardStopPX : cal.hardStopPY;
  p.hardStopNegative = axis == 0 ? cal.hardStopNX : cal.hardStopNY;
  p.viscoElasticTerms = cal.veModelVersion;
  p.viscoElasticValid = cal.veValid;
  p.rho1 = ve.rho1;
  p.tau1 = ve.tau1;
  p.rho2 = ve.rho2;
  p.tau2 = ve.tau2;
  p.viscoElasticHz = ve.resFreqHz;
  p.viscoElasticQ = ve.resFreqQ;
  p.viscoElasticCelsius = ve.temp;
  return p;
}

// A plain conversion of a float beyond the integer's range is undefined in C++, so large commands
// are held at the limits instead.
int32_t Truncate(float v) { return base::SaturatingCast<int32_t>(v); }

}  // namespace

COisModelDrv::COisModelDrv(const char* name, vrm::CObject* parent)
    : vrm::CObject(name, parent),
      positionX_(&members_.lqgV14X),
      positionY_(&members_.lqgV14Y),
      es_(EsDefaults()) {
  char buffer[kNameSize];
  loadX_ = new COisControllerLoad(NameAppend(buffer, "ControllerLoadX"), this);
  loadY_ = new COisControllerLoad(NameAppend(buffer, "ControllerLoadY"), this);
  loadX_->setDefaultControlParams(kStartTableX, nullptr);
  loadY_->setDefaultControlParams(kStartTableY, nullptr);
}

// The load controllers are children and go with the object tree.
COisModelDrv::~COisModelDrv() = default;

void COisModelDrv::SetCalibrationData(const sOisCalData* cal) {
  if (cal == nullptr) {
    return;
  }
  // Stored before any selection below, because SelectController passes these to the load
  // controllers.
  nvmX_ = Axis(*cal, 0);
  nvmY_ = Axis(*cal, 1);
  const auto innerLoopVersion = static_cast<uint32_t>(cal->oisControllerVersionIL);
  // As an unsigned number, a value below zero becomes very large and fails this test. The
  // inner-loop parameters then keep what they held.
  if (innerLoopVersion <= kOisLastVersion) {
    // This selection serves only to read the inner-loop parameters out of its tables. The one at
    // the end replaces it, so the order must stay.
    SelectController(innerLoopVersion);
    loadX_->getInnerLoopParam(&innerLoopX_);
    loadY_->getInnerLoopParam(&innerLoopY_);
  }
  SelectController(static_cast<uint32_t>(cal->oisControllerVersion));
}

bool COisModelDrv::LoadVersion(eOpticalImageStabilizatioController version) const {
  return version >= kFirstLoadVersion && version <= kOisLastLoadVersion;
}

// A fixed member or a tuning table that this image has the numbers of.
bool COisModelDrv::HasNumbers(eOpticalImageStabilizatioController version) {
  if (LoadVersion(version)) {
    // The rows start at version 9, so version 20 is row 11 and uses table 22 for both axes. Both
    // tables need an operating point for the version to count.
    const int* tables = kLoadTables[version - kFirstLoadVersion];
    return kOisTuningTables[tables[0]].operatingPoints > 0 &&
           kOisTuningTables[tables[1]].operatingPoints > 0;
  }
  COisPositionController* x = members_.ForVersion(version, 0);
  COisPositionController* y = members_.ForVersion(version, 1);
  // A version with no fixed member passes as well; SelectController then gives it the fallback
  // pair.
  return x == nullptr || (x->hasNumbers() && y->hasNumbers());
}

void COisModelDrv::SelectFallback() {
  positionX_ = &members_.lqgV14X;
  positionY_ = &members_.lqgV14Y;
}

// Returns 1 when the load controllers were set up and 0 when a fixed pair will run, including the
// fallback.
int COisModelDrv::SelectController(eOpticalImageStabilizatioController version) {
  // Cleared on every path first, so that leaving an inner-loop version cannot keep the flag set.
  useWithInnerLoop_ = 0;
  if (!HasNumbers(version)) {
    // Its gains are module tuning that this image does not carry: run the first fixed pair.
    VRM_ERROR("%s: %s: Unsupported controller version %u", Name(), "SelectController", version);
    version_ = 0;
    SelectFallback();
    return 0;
  }
  // Step() and Info() decide by this number which kind of controller is in use, so it is set on
  // each path together with the controllers.
  version_ = version;
  if (!LoadVersion(version)) {
    COisPositionController* x = members_.ForVersion(version, 0);
    if (x == nullptr) {
      SelectFallback();
    } else {
      positionX_ = x;
      positionY_ = members_.ForVersion(version, 1);
    }
    return 0;
  }
  // A running controller refuses a new table; the caller resets the controllers after the
  // selection anyway, so reset them first, or the old table would run under the new version.
  loadX_->reset();
  loadY_->reset();
  const int* tables = kLoadTables[version - kFirstLoadVersion];
  loadX_->setDefaultControlParams(tables[0], &nvmX_);
  loadY_->setDefaultControlParams(tables[1], &nvmY_);
  if (version >= kFirstInnerLoopVersion) {
    useWithInnerLoop_ = 1;
  }
  vrm::CLogger::Print("Initializing X-axis controller with NVM params:\n");
  loadX_->updateControlParamsWithNVM(&nvmX_);
  vrm::CLogger::Print("Initializing Y-axis controller with NVM params:\n");
  loadY_->updateControlParamsWithNVM(&nvmY_);
  return 1;
}

// Resets both kinds, so a later change between them does not meet an old state. For the load
// controllers this also ends a safe state and drops its parameters.
void COisModelDrv::ResetController() {
  positionX_->reset();
  positionY_->reset();
  loadX_->reset();
  loadY_->reset();
}

void COisModelDrv::SetMode(eLCOpticalImageStabilizationMode mode) {
  mode_ = mode;
  // Other modes leave the controllers' states alone, so changing between them does not interrupt
  // the control.
  if (mode == OisModeManual || mode == OisModeOff) {
    ResetController();
  }
}

void COisModelDrv::Step(int rx, int ry, int yx, int yy, int* ux, int* uy) {
  float cx = 0.0f;
  float cy = 0.0f;
  if (LoadVersion(version_)) {
    const float r[2] = {static_cast<float>(rx), static_cast<float>(ry)};
    const float y[2] = {static_cast<float>(yx), static_cast<float>(yy)};
    COisControllerLoad* load[2] = {loadX_, loadY_};
    float out[2];
    for (int axis = 0; axis < 2; ++axis) {
      // Each load controller says which method its table is meant for. The call must match, since
      // a controller that is running one method refuses the other and returns 0.
      out[axis] = load[axis]->queryUseRunBlocksStepMethod()
                      ? load[axis]->runBlocks(r[axis], y[axis])
                      : load[axis]->run(r[axis], y[axis]);
    }
    cx = out[0];
    cy = out[1];
  } else {
    cx = positionX_->run(static_cast<float>(rx), static_cast<float>(yx));
    cy = positionY_->run(static_cast<float>(ry), static_cast<float>(yy));
  }
  *ux = Truncate(cx);
  *uy = Truncate(cy);
}

void COisModelDrv::LoadSafeStateParams(sOisSafeModeParams p) {
  COisControllerLoad* load[2] = {loadX_, loadY_};
  for (int axis = 0; axis < 2; ++axis) {
    // An axis already in the safe state is skipped. Loading again would restart its ramp from the
    // last normal command, which safe steps do not update, and the drive would jump back up.
    if (load[axis]->state() != COisControllerLoad::kSafeState) {
      load[axis]->setSafeStateParams({p.decay, p.flag, p.target[axis], p.start[axis]});
    }
  }
}

// The drives come first because safeState() also advances the expected position; read earlier, the
// positions would be one step behind the drives.
void COisModelDrv::SafeStateStep(int* sx, int* sy, int* ux, int* uy) {
  *ux = Truncate(loadX_->safeState());
  *uy = Truncate(loadY_->safeState());
  *sx = Truncate(loadX_->getSafeStatePosEstimate());
  *sy = Truncate(loadY_->getSafeStatePosEstimate());
}

void COisModelDrv::QueryInnerLoopParam(sInnerLoopParams* x, sInnerLoopParams* y) const {
  // With either pointer null neither is written, so the caller gets both axes or none.
  if (x == nullptr || y == nullptr) {
    return;
  }
  *x = innerLoopX_;
  *y = innerLoopY_;
}

// Can be called whatever is selected: a load controller without an active temperature model
// ignores it.
void COisModelDrv::UpdateTemperatureModel(float celsius) {
  loadX_->updateTemperatureModel(celsius);
  loadY_->updateTemperatureModel(celsius);
}

// The rate decides which of the two reference pre-filters a load controller uses.
void COisModelDrv::SetMotionDataRate(eLumoMotionRate rate) {
  loadX_->setMotionRate(rate);
  loadY_->setMotionRate(rate);
}

void COisModelDrv::SetUseVUVOverride(bool on) {
  loadX_->setUseVUVOverride(on);
  loadY_->setUseVUVOverride(on);
}

void COisModelDrv::Info() const {
  vrm::CObject::Info();
  const bool load = LoadVersion(version_);
  InfoPrint("  controller [x]: %s\n", load ? loadX_->getTableName() : positionX_->name());
  InfoPrint("  controller [y]: %s\n", load ? loadY_->getTableName() : positionY_->name());
}

}  // namespace irisk
