// The IMX354's tuning object.

#include "irisk/drivers/sensors/CSensorTuningParamIMX354.h"

#include "irisk/bases/tuning_sensor_ids.h"

namespace irisk {

CSensorTuningParamIMX354::CSensorTuningParamIMX354(const char* name, vrm::CObject* parent)
    : CSensorTuningParam(name, parent) {
  tuningId_ = sensor_ids::kIMX354;
}

CSensorTuningParam* CSensorTuningParamIMX354::Create(const char* name, vrm::CObject* parent) {
  return new CSensorTuningParamIMX354(name, parent);
}

}  // namespace irisk
