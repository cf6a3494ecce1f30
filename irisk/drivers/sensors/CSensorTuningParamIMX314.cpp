// The IMX314's tuning answers.

#include "irisk/drivers/sensors/CSensorTuningParamIMX314.h"

#include "irisk/drivers/board/board_identity.h"
#include "irisk/drivers/sensors/CImageSensorIMX314.h"
#include "irisk/drivers/sensors/sensor_tuning_rules.h"

namespace irisk {
namespace {

constexpr uint32_t kGainCap = 24576;  // 8.8: 96x
constexpr uint16_t kBinnedMode = 4;

/// The lens-shading polynomials of the full array (mode 0), the 3120-wide window (mode 1) and the
/// other modes. Their values are ours: flat about the centre until the module is measured.
constexpr sLSCPolynomialCoeff kFlat = {
    .coefficient = {1.0, 0.0, 0.0, 0.0, 0.0}, .centreX = 0.5, .centreY = 0.5};
constexpr sLSCPolynomialCoeff kPolynomials[3] = {kFlat, kFlat, kFlat};

}  // namespace

CSensorTuningParamIMX314::CSensorTuningParamIMX314(const char* name, vrm::CObject* parent)
    : CSensorTuningParam(name, parent) {
  tuningId_ = CImageSensorIMX314::kSensorId;
}

CSensorTuningParam* CSensorTuningParamIMX314::Create(const char* name, vrm::CObject* parent) {
  return new CSensorTuningParamIMX314(name, parent);
}

int CSensorTuningParamIMX314::MaxGainCap(int, uint32_t* cap) {
  if (cap != nullptr) {
    *cap = kGainCap;
  }
  return 0;
}

uint32_t CSensorTuningParamIMX314::EVMinusGet(eImageFlowConnectionType connection) {
  return HalfStopEVMinus(connection);
}

void CSensorTuningParamIMX314::StatDecimationGet(uint16_t mode, uint16_t, uint8_t* first,
                                                 uint8_t* second, bool) {
  if (first != nullptr) {
    *first = mode == kBinnedMode ? 1 : 0;
  }
  if (second != nullptr) {
    *second = 0;
  }
}

const uint32_t* CSensorTuningParamIMX314::IspConfigurationParamGet(uint16_t mode) {
  const uint32_t flag = mode <= 3 ? 1 : 0;
  configuration_[0] = flag;
  configuration_[1] = flag;
  configuration_[2] = mode <= 4 ? 1 : 3;
  return configuration_;
}

int CSensorTuningParamIMX314::EnableStaticCLUT() {
  return StaticCLUTBoard(BoardIdentityGet().board) ? 1 : 0;
}

const sLSCPolynomialCoeff* CSensorTuningParamIMX314::LSCPolynomialCoeffGet(uint16_t mode) {
  return &kPolynomials[mode <= 1 ? mode : 2];
}

}  // namespace irisk
