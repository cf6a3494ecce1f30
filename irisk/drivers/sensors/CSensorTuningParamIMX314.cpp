// The IMX314's tuning object.

#include "irisk/drivers/sensors/CSensorTuningParamIMX314.h"

#include "irisk/bases/tuning_sensor_ids.h"

namespace irisk {

// Creates tuning objects that add nothing to the generic base but their sensor id, set once the
// base constructor has finished.
CSensorTuningParamIMX314::CSensorTuningParamIMX314(const char* name, vrm::CObject* parent)
    : CSensorTuningParam(name, parent) {
  tuningId_ = sensor_ids::kIMX314;
}

CSensorTuningParam* CSensorTuningParamIMX314::Create(const char* name, vrm::CObject* parent) {
  return new CSensorTuningParamIMX314(name, parent);
}

}  // namespace irisk
