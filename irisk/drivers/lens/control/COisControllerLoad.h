// The stabiliser's configurable controller for one axis: integral action and state feedback over
// an observer of the actuator's resonance modes, with an optional notch on the command, an
// optional disturbance observer and an optional feed-forward of the target with a temperature
// model of the resonance. Its gains come from a tuning table and are adapted to the module's
// measured resonance. It also keeps the filters of the electrostatic-oscillation detection near
// the hard stops, the safe state that lets the lens go after a thermal shutdown, and the slow
// ramp of the recovery from an electrostatic oscillation.
//
// Two ways to run the same law: `run`, one state-space product over at most seven states, and
// `runBlocks`, the observer, notch, disturbance observer and feed-forward as separate blocks. A
// controller runs with one of them until it is reset. Positions and commands are floats in Q8 µm;
// the period is 1 ms. Design runs only while configuring (double precision where it matters);
// the run calls allocate nothing. One task.
#pragma once

#include <cstdint>

#include "irisk/drivers/lens/control/lens_filters.h"
#include "irisk/drivers/lens/control/ois_tuning.h"
#include "vrm/core/CObject.h"

namespace irisk {

/// The electrostatic-oscillation detection's parameters and state, shared by the model and the
/// two controllers' filters. Lengths Q8 µm, lengths of time in samples.
struct sLCOisEsDetection {
  int32_t state;
  int32_t countdown;
  int32_t triggerMagnitude;
  int32_t sectionLength;
  int32_t quietLength;
  int32_t minimumErrorEnergyFactor;
  int32_t errorEnergyLimitFactor;
  int32_t targetEnergyLimitFactor;
  int32_t crossingCountLimit;
  int32_t boundMargin;
  int32_t nearZoneWidth;
  int32_t bufferStep;
  int32_t bufferMaximum;
  uint32_t oscillationEnergyRatio;
  uint32_t nearZoneEnergyRatio;
  float highPass[5];  // b0, b1, b2, a1, a2, feedback added
  float lowPass[5];
  uint32_t occurrences;
  uint32_t sections;
};

/// How one axis leaves its safe state: the drive decays to 0 while the expected position moves
/// from `target` (the last good position) to `start` (the gravity offset estimate).
struct sControllerSafeModeParams {
  float decay;
  uint16_t flag;  // 0 geometric decay, 1 linear ramp
  int32_t target;
  int32_t start;
};

class COisControllerLoad : public vrm::CObject {
 public:
  enum eState : int32_t {
    kUnconfigured = 0,
    kConfigured = 1,
    kRunningPlain = 2,
    kRunningBlocks = 3,
    kSafeState = 4,
    kEsdRecovery = 5,
  };

  // Configuration warnings.
  static constexpr uint32_t kWarnFrequencyBand = 0x01;
  static constexpr uint32_t kWarnQBand = 0x02;
  static constexpr uint32_t kWarnApsFrequencyBand = 0x04;
  static constexpr uint32_t kWarnApsQBand = 0x08;
  static constexpr uint32_t kWarnFrequencyMode = 0x10;
  static constexpr uint32_t kWarnQMode = 0x20;
  static constexpr uint32_t kWarnApsFrequencyMode = 0x40;
  static constexpr uint32_t kWarnApsQMode = 0x80;
  static constexpr uint32_t kWarnConfigureWhileRunning = 0x100;
  static constexpr uint32_t kWarnSafeStateEntered = 0x200;
  static constexpr uint32_t kWarnSafeStateDecay = 0x400;
  static constexpr uint32_t kWarnSafeStateUnloaded = 0x800;
  static constexpr uint32_t kWarnImplausiblePlant = 0x1000;
  // Run-time errors.
  static constexpr uint32_t kErrNvmOutsideConfigured = 0x01;
  static constexpr uint32_t kErrRunUnconfigured = 0x02;
  static constexpr uint32_t kErrRunBlocksUnconfigured = 0x04;
  static constexpr uint32_t kErrTableIndex = 0x08;
  static constexpr uint32_t kErrStepMethod = 0x10;

  static constexpr float kTs = 0.001f;
  static constexpr float kSampleRate = 999.99994f;

  COisControllerLoad(const char* name, vrm::CObject* parent);
  ~COisControllerLoad() override;

  /// The loaded tuning table's name; "" when none.
  virtual const char* getTableName() const;

  // --- Configuration ----------------------------------------------------------------------

  /// Loads table `table` and the operating point that `nvm` (may be null) falls in.
  void setDefaultControlParams(int table, const sNVMUpdateParams* nvm);
  /// Adapts the loaded point to the module.
  void updateControlParamsWithNVM(const sNVMUpdateParams* nvm);
  void reset();
  void getInnerLoopParam(sInnerLoopParams* out) const;
  void updateTemperatureModel(float celsius);
  void setUseVUVOverride(bool on);
  void setMotionRate(eLumoMotionRate rate) { motionRate_ = rate; }

  // --- Run --------------------------------------------------------------------------------

  float run(float r, float y);
  float runBlocks(float r, float y);
  bool queryUseRunBlocksStepMethod() const { return blockMethod_ != 0; }

  // --- Electrostatic oscillation ----------------------------------------------------------

  /// One sample of the axis's classification: 0 nothing, 1 too much energy, 2 and 3 repeated
  /// entries near the upper and lower stop, 4 and 5 oscillation at the upper and lower stop.
  int esFilterUpdateAndCheck(int q, int e, int p, sLCOisEsDetection rec, int hi, int lo,
                             bool useBuffer);
  void esFilterReset();
  void esFilterClearStatesAndReset();
  void setEsdRecoveryModeParmas(int start, int target);
  /// Back to the configured state from any other but unconfigured, the filter states kept.
  void endEsdRecovery();

  // --- Safe state -------------------------------------------------------------------------

  void setSafeStateParams(sControllerSafeModeParams params);
  float safeState();
  float getSafeStatePosEstimate() const { return positionEstimate_; }

  // --- Read-outs --------------------------------------------------------------------------

  int32_t state() const { return state_; }
  uint32_t warnings() const { return warnings_; }
  uint32_t errors() const { return errors_; }
  int32_t operatingPoint() const { return operatingPoint_; }
  int32_t stateCount() const { return n_; }
  float observerFrequency() const { return observer_.mode1Hz; }
  float observerQ() const { return observer_.mode1Q; }
  bool nvmApplied() const { return nvmApplied_ != 0; }

 private:
  struct sEsFilters {
    sBiquadFilter target;
    sBiquadFilter error;
    sBiquadFilter position;
    float targetEnergy;
    float errorEnergy;
    float previousLow;
    int32_t upperCrossings, lowerCrossings;
    int32_t upperEntries, lowerEntries;
  };

  void computeControllerMatrices();
  void updateMatricesWithLQIParams();
  void updateMatricesWithNotchFilter();
  void clearMatrices();
  /// The input column of mode i's block: the zero-order-hold sampling of its resonance.
  void ModeInputColumn(int mode, float* b1, float* b2) const;
  bool CheckPlausibility(const sNVMUpdateParams& nvm, float* fc, float* qc) const;
  bool AdaptParameters(const sNVMUpdateParams& nvm, bool plausible, float fc, float qc);
  void initializeDOB(const sNVMUpdateParams* nvm);
  void initializeVUV(const sNVMUpdateParams* nvm);
  void updateVUVFiltersWithTemperatureModel(float celsius);
  void ModuleResonance(const sNVMUpdateParams& nvm, float* f, float* q) const;
  void ReduceLeadsByViscoElasticTerms(const sNVMUpdateParams& nvm, uint8_t* lead1,
                                      uint8_t* lead2) const;
  float ShapeReference(float r, float* velocity, float* acceleration);
  float runBlocksLQI(float reference, float y, bool feedForwardInnovation);
  float DisturbanceEstimate(float y, float result);
  float EsdRecoveryReference();
  bool EnterRun(eState method, uint32_t unconfiguredError, float* r, float* output);
  void UpdatePositionEstimate(float y);

  // Identity and status.
  int32_t state_ = kUnconfigured;
  uint32_t warnings_ = 0;
  uint32_t errors_ = 0;
  uint8_t nvmApplied_ = 0;
  uint8_t blockMethod_ = 0;
  const char* tableName_ = "";

  // The loaded table's parts.
  const sOisTuningTable* table_ = nullptr;
  int32_t operatingPoint_ = 0;
  int32_t selections_[6] = {};
  sTorviLQIGainParams lqi_{};
  sTorviObserverModalParams observer_{};
  sTorviNotchModalParams notch_{};
  sTorviSafeStatePlant safeStatePlant_{};
  sTorviOperatingBounds bounds_{};
  sTorviNvmMap maps_[7] = {};
  sTorviQuadraticLaw innerLoopFrequencyLaw_{};
  sTorviQuadraticLaw innerLoopQLaw_{};
  sTorviSelectionModes modes_{};
  sInnerLoopParams innerLoop_{};
  sTorviDobParams dobParams_{};
  sTorviFeedForwardParams ffParams_{};
  float apsHz_ = 0.0f;
  float apsQ_ = 0.0f;

  // The plain method: n states, A row by row, B columns r and y, K over the states then r, y.
  int32_t n_ = 0;
  int32_t modeCount_ = 1;
  int32_t observerStates_ = 2;
  float A_[7][7] = {};
  float B_[7][2] = {};
  float K_[9] = {};
  float x_[7] = {};
  float u_ = 0.0f;

  // The block method.
  float z_ = 0.0f;
  float xhat_[4] = {};
  float Ao_[4][4] = {};
  float Bo_[4] = {};
  float Co_[4] = {};
  float L_[4] = {};
  float Ki_ = 0.0f;
  float Kx_[4] = {};
  sBiquadFilter notchFilter_{};
  float outputGain_ = 1.0f;

  // The safe state.
  float safeDecay_ = 0.99f;
  uint16_t safeMode_ = 0;
  float safeTarget_ = 0.0f;
  float safeStart_ = 0.0f;
  float safeOutput_ = 0.0f;
  float safeInitialOutput_ = 0.0f;
  float safeExpected_ = 0.0f;
  uint8_t safeLoaded_ = 0;
  uint8_t estimateCheck_ = 0;
  float estimateCheckLimit_ = 20.0f;
  float previousY_ = 0.0f;
  float positionEstimate_ = 0.0f;

  sEsFilters es_{};

  // Recovery from an electrostatic oscillation.
  float recoveryGain_ = 0.02f;
  float recoveryReference_ = 0.0f;
  float recoveryTarget_ = 0.0f;

  // The disturbance observer.
  uint8_t dobActive_ = 0;
  sBiquadFilter dobInversePlant2_{};
  sBicubeFilter dobInversePlant3_{};
  sLeadFilter dobInnerLoopLead_{};
  sLeadFilter dobLead1_{};
  sLeadFilter dobLead2_{};
  sLpf1Tustin dobLowPass_{};
  int32_t dobDelay_ = 0;
  float dobRing_[4] = {};  // command, the two before it, the last estimate

  // The feed-forward.
  uint8_t ffActive_ = 0;
  uint8_t temperatureModelActive_ = 0;
  sBiquadFilter preFilter_[2] = {};
  sLeadFilter ffInnerLoopLead_{};
  sLeadFilter ffLead1_{};
  sLeadFilter ffLead2_{};
  int32_t ffDelay_ = 0;
  float referenceHistory_[3] = {};
  float shapedHistory_[2] = {};  // s-1, s-2 of the selected pre-filter
  float previousShaped_ = 0.0f;
  float previousReference_ = 0.0f;
  uint8_t rateLimitStarted_ = 0;
  float positionCoefficient_ = 1.0f;
  float velocityCoefficient_ = 0.0f;
  float accelerationCoefficient_ = 0.0f;
  sTorviTemperatureLaw omegaLaw_{};
  sTorviTemperatureLaw zetaLaw_{};
  float lead1GainLaw_[3] = {};
  float lead1PoleLaw_[2] = {};
  float lead2GainLaw_[3] = {};
  float lead2PoleLaw_[2] = {};
  float lastCelsius_ = 0.0f;
  uint8_t override_ = 1;
  eLumoMotionRate motionRate_ = 0;
};

}  // namespace irisk
