// The model-based focus controllers for actuators with their own inner position loop: a fixed
// three-state feedback (versions 21 and 22) with feed-forward and a disturbance observer built
// from a plant model of the actuator, its inner loop and the visco-elastic creep; and the pure
// feed-forward model controller (versions 18 to 20).
#pragma once

#include <cstdint>

#include "irisk/drivers/lens/control/CApsController.h"
#include "irisk/drivers/lens/control/aps_feedforward.h"
#include "irisk/drivers/lens/control/lens_filters.h"

namespace irisk {

/// A Kq8X version's constant data.
struct sKq8xVersion {
  float aRows[3][3];
  float b[3];  // first column of B; the second is its negative
  float c[3];
  float d[2];
  float q1, q2;        // Q breakpoints of the inner-loop gain
  float fallbackGain;  // when the breakpoints coincide
  float minimumGain, maximumGain;
};

class CApsControllerPositionStabilizationKq8X : public CApsController {
 public:
  float run(float reference, float measurement) override;
  float run(float reference, float measurement, float* feedForward) override;
  void reset() override;
  void getInnerLoopParam(sInnerLoopParams* out) const override;
  void setNVMParameters(const CNVMAPSControllerParam* p) override;
  float getILGain(float position) const override;
  void setControlArch(uint32_t arch) override;
  void setPlantModel(const abrunModel_t* m) override;
  void updatePlantModel(const abrunModel_t* m) override;
  bool isFFWDEnabled() const override { return arch_.feedForward; }
  void setZTarget(float position) override;
  void setFFWDLPF(float frequencyHz, float zeta);
  void setDOBLPF(float b, float a);

 protected:
  explicit CApsControllerPositionStabilizationKq8X(const sKq8xVersion& version);

 private:
  /// The actuator with its inner loop, from the kept plant model.
  sBicubePoles InnerLoopPlant() const;

  const sKq8xVersion& version_;
  // Feedback, column by column: A 3 x 3, B 3 x 2.
  float a_[9] = {};
  float b_[6] = {};
  float x_[3] = {};
  sApsArchitecture arch_;
  float innerLoopGain_;
  abrunModel_t model_{0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  float referenceLowPassHz_ = 0.0f;
  sBiquadFilter referenceLowPass_{};
  sBiquadPoles referenceRoots_{};
  sBiquadPoles observerRoots_{};
  sBicubeFilter inverseModel_{};
  sBicubeFilter observerInverseModel_{};
  sLeadFilter leads_[4] = {};  // 1 and 2 on the reference, 3 and 4 on the measurement
  sLpf1Tustin creepLowPass_{};
  sLpf1Tustin commandLowPass_{};
  float delayed_[2] = {};  // the filtered reference, one and two samples late
  float commandHistory_[3] = {};
  float disturbance_ = 0.0f;
  float lastZ_ = -200.0f;
};

/// Feed-forward only: a 70 Hz low-pass of the reference through the plant's inverse, plus the
/// creep leads. The measurement is not used.
class CApsControllerAbrun : public CApsController {
 public:
  CApsControllerAbrun();
  float run(float reference, float measurement) override;
  using CApsController::run;
  const char* getName() const override { return "ABRUN Controller"; }
  void reset() override;
  void setPlantModel(const abrunModel_t* m) override;
  void updatePlantModel(const abrunModel_t* m) override { setPlantModel(m); }

 private:
  abrunModel_t model_{0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  sBiquadFilter preFilter_{};
  sBiquadFilter inverse_{};
  sLeadFilter leads_[2] = {};
};

/// The version's model-based controller (18 to 22), or null. The caller owns it.
CApsController* CreateApsModelController(uint32_t version);

}  // namespace irisk
