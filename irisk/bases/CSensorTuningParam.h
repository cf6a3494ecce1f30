// One camera module's tuning answers. The generic set answers for a sensor without a class of its
// own; a sensor's class overrides what differs. Only the answers that the services ask for are
// here so far.
#pragma once

#include <cstdint>

#include "vrm/core/CObject.h"

namespace irisk {

class CSensorTuningParam : public vrm::CObject {
 public:
  CSensorTuningParam(const char* name, vrm::CObject* parent) : CObject(name, parent) {}

  /// The tuning identifier, which names the sensor whose tuning this is.
  virtual uint32_t IDGet() const { return tuningId_; }
  /// Non-zero when the sensor's noise curve is merged from two curves.
  virtual uint8_t NoiseModelNonMonotonicGet() const { return 0; }

 protected:
  uint32_t tuningId_ = 0;
};

}  // namespace irisk
