// The focus actuator's visco-elastic plant model: its resonance and the two creep leads, at the
// lens temperature and blended along the lens position between a low- and a high-temperature
// parameter set. The model-based controllers take what it gives. Owned by the model driver; one
// task.
#pragma once

#include <cstdint>

#include "irisk/drivers/lens/control/CApsController.h"

namespace irisk {

/// One parameter set at its reference temperature: the resonance Q and the two leads (k, p).
struct abrunTempCompParams_t {
  float Q, k1, k2, p1, p2;
};

/// How a set's Q, k1 and k2 follow the temperature: value(T) = base + c (a t² + b t) with
/// t = min(T - Tref, tmax).
struct abrunTempCo_t {
  struct {
    float c, a, b;
  } laws[3];  // Q, k1, k2
  float Tref;
  float tmax;
};

class CApsAbrunModel {
 public:
  /// Versions 18 to 20 have a model.
  static bool HasVersion(uint32_t version) { return version >= 18 && version <= 20; }
  explicit CApsAbrunModel(uint32_t version);

  void setNVMParameters(const CNVMAPSControllerParam* p);
  void setTemperature(float temperature);
  /// The model at lens position z, into `out`.
  void useTemperature(float z, abrunModel_t* out);
  void getUpdatedModelCoeff(abrunModel_t* out) const { *out = model_; }
  bool HighTemperature() const { return highTemperature_; }

 private:
  struct sLaws {
    float Q[2], k1[2], k2[2];  // (a, b) of each law
  };
  void PrepareLaws(int set, const sLaws& laws);

  abrunModel_t model_{0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  uint32_t version_;
  float nominalF0_ = 0.0f;
  float nominalZeta_ = 0.0f;
  abrunTempCo_t laws_[2] = {};
  abrunTempCompParams_t base_[2] = {};
  abrunTempCompParams_t current_[2] = {};
  float blend_[2] = {};  // the positions between which the sets blend
  bool highTemperature_ = false;
};

}  // namespace irisk
