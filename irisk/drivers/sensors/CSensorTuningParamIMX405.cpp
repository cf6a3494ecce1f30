// The IMX405's and the IMX505's tuning objects.

#include "irisk/drivers/sensors/CSensorTuningParamIMX405.h"

#include "irisk/bases/tuning_sensor_ids.h"

namespace irisk {

CSensorTuningParamIMX405::CSensorTuningParamIMX405(const char* name, vrm::CObject* parent)
    : CSensorTuningParam(name, parent) {
  tuningId_ = sensor_ids::kIMX405;
}

CSensorTuningParam* CSensorTuningParamIMX405::Create(const char* name, vrm::CObject* parent) {
  return new CSensorTuningParamIMX405(name, parent);
}

CSensorTuningParamIMX505::CSensorTuningParamIMX505(const char* name, vrm::CObject* parent)
    : CSensorTuningParam(name, parent) {
  tuningId_ = sensor_ids::kIMX505;
}

CSensorTuningParam* CSensorTuningParamIMX505::Create(const char* name, vrm::CObject* parent) {
  return new CSensorTuningParamIMX505(name, parent);
}

}  // namespace irisk
