// The IMX314's tuning answers: its sensor id, by which consumers find it for a frame, its
// total-gain cap, exposure-value factors, statistics decimation, the ISP configuration by mode, the
// static colour table's boards, the noise-model scale and its lens-shading polynomials by mode.
// Every other answer is the generic one until tables measured on this module exist.

#pragma once

#include <cstdint>

#include "irisk/bases/CSensorTuningParam.h"

namespace irisk {

class CSensorTuningParamIMX314 : public CSensorTuningParam {
 public:
  CSensorTuningParamIMX314(const char* name, vrm::CObject* parent);

  /// Never fails.
  static CSensorTuningParam* Create(const char* name, vrm::CObject* parent);

  /// 96x in every mode.
  int MaxGainCap(int mode, uint32_t* cap) override;
  uint32_t EVMinusGet(eImageFlowConnectionType connection) override;
  /// The first output decimates in the binned mode 4; the second never.
  void StatDecimationGet(uint16_t mode, uint16_t, uint8_t* first, uint8_t* second, bool) override;
  int EnableSBS(uint16_t) override { return 1; }
  const uint32_t* IspConfigurationParamGet(uint16_t mode) override;
  int EnableStaticCLUT() override;
  uint32_t NoiseModelScaleFactorGet(bool, bool, uint16_t) override { return 256; }
  const sLSCPolynomialCoeff* LSCPolynomialCoeffGet(uint16_t mode) override;

 private:
  uint32_t configuration_[3] = {0, 0, 1};
};

}  // namespace irisk
