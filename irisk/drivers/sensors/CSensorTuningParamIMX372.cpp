// The IMX372's tuning tables.

#include "irisk/drivers/sensors/CSensorTuningParamIMX372.h"

#include "irisk/bases/tuning_sensor_ids.h"

namespace irisk {
namespace {

constexpr sLSCLuxModulationTable kLSCLuxModulation = {
    .points = 2, .lux = {60.0f, 120.0f, 0.0f, 0.0f}, .factor = {0.05f, 1.0f, 0.0f, 0.0f}};

}  // namespace

CSensorTuningParamIMX372::CSensorTuningParamIMX372(const char* name, vrm::CObject* parent)
    : CSensorTuningParamIMX353(name, parent) {
  tuningId_ = sensor_ids::kIMX372;
}

CSensorTuningParam* CSensorTuningParamIMX372::Create(const char* name, vrm::CObject* parent) {
  return new CSensorTuningParamIMX372(name, parent);
}

const sLSCLuxModulationTable* CSensorTuningParamIMX372::LSCLuxModulationTable() {
  return &kLSCLuxModulation;
}

const sHRDConfig* CSensorTuningParamIMX372::HRDSetting(bool first) {
  return CSensorTuningParam::HRDSetting(first);
}

const sBCFPurpleFringeCoeff* CSensorTuningParamIMX372::BCFPurpleFringeCoeffGet() {
  return CSensorTuningParam::BCFPurpleFringeCoeffGet();  // all zero
}

}  // namespace irisk
