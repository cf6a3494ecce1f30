// The focus position controllers: each sample the APS servo loop hands the selected controller the
// commanded and the measured lens position and drives the actuator with what it returns. Every
// controller runs at Ts = 1 ms, in single precision, without allocating; design work happens only
// in the configuration calls. A controller is used by the one task that owns its model driver.
#pragma once

#include <cstdint>

#include "irisk/records/lens_control.h"

namespace irisk {

/// The controller's structure with feed-forward; the low four bits count.
enum APSControlArchTypes : uint32_t {
  kApsArchFeedback = 0,
  kApsArchFeedbackDob = 1,
  kApsArchFeedForward = 2,     // feedback on the filtered, delayed reference, plus feed-forward
  kApsArchFeedForwardDob = 3,  // as 2, with the disturbance observer
  kApsArchFeedForwardOnly = 4,
  kApsArchPassThrough = 5,  // the reference goes out as feed-forward, the command is 0
};

/// The actuator's calibration as the controllers take it, built by the model driver.
struct CNVMAPSControllerParam {
  float veLowTau1, veLowTau2;  // visco-elastic time constants, s
  float veLowRho1, veLowRho2;
  float veLowTemp;
  float afResFreq;  // Hz
  float afResQ;
  float afResQSaddle;
  float afResPhaseSaddle;
  float veHighTau1, veHighTau2, veHighRho1, veHighRho2, veHighTemp;
  float afResFreqHighTemp, afResQHighTemp;
  float afResQSaddleHighTemp;
  float reserved;
  float veBlendPos1, veBlendPos2;
  uint8_t carried;
  uint8_t veValid;
  uint8_t veHighTempValid;
  float deltaSlope, deltaCurvature;
};

/// The visco-elastic plant: resonance, the inner loop's gain ratio and two creep leads.
struct abrunModel_t {
  float f0;  // Hz
  float zeta;
  float gainRatio;
  float lead1K, lead1P;
  float lead2K, lead2P;
  float position;
};

class CApsController {
 public:
  virtual float run(float reference, float measurement) = 0;
  virtual const char* getName() const = 0;
  virtual void reset() = 0;
  virtual void init(float /*position*/) {}
  virtual void setF0(float /*resonanceHz*/) {}
  virtual void setGravity(float /*g*/) {}
  virtual void setGravitySag(float /*sag*/) {}
  virtual ~CApsController() = default;
  virtual void getInnerLoopParam(sInnerLoopParams* out) const;
  virtual void setNVMParameters(const CNVMAPSControllerParam* /*p*/) {}
  virtual float getILGain(float /*position*/) const { return 0.0f; }
  virtual void setControlArch(uint32_t /*arch*/) {}
  virtual void setPlantModel(const abrunModel_t* /*m*/) {}
  virtual void updatePlantModel(const abrunModel_t* /*m*/) {}
  /// The command; `feedForward` receives the feed-forward part where the controller has one.
  virtual float run(float reference, float measurement, float* feedForward);
  virtual bool isFFWDEnabled() const { return false; }
  virtual void setZTarget(float /*position*/) {}
};

/// The controller period, s.
inline constexpr float kApsControllerTs = 0.001f;

}  // namespace irisk
