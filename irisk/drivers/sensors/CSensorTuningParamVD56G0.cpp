// The VD56G0's tuning answers.

#include "irisk/drivers/sensors/CSensorTuningParamVD56G0.h"

#include "irisk/drivers/sensors/CImageSensorVD56G0.h"

namespace irisk {
namespace {

constexpr uint32_t kGainCap = 256;  // 8.8: 1x

}  // namespace

CSensorTuningParamVD56G0::CSensorTuningParamVD56G0(const char* name, vrm::CObject* parent)
    : CSensorTuningParam(name, parent) {
  tuningId_ = CImageSensorVD56G0::kSensorId;
}

CSensorTuningParam* CSensorTuningParamVD56G0::Create(const char* name, vrm::CObject* parent) {
  return new CSensorTuningParamVD56G0(name, parent);
}

int CSensorTuningParamVD56G0::MaxGainCap(int, uint32_t* cap) {
  if (cap != nullptr) {
    *cap = kGainCap;
  }
  return 0;
}

}  // namespace irisk
