// The OV9762's tuning answers: its sensor id, by which consumers find it for a frame, its lux
// calibration and zero bias, and its lens-shading modulation, tone-curve, white-balance, noise,
// defect-correction, demosaic, chroma-noise, lux-adaptation and temporal-noise tables. Every table
// holds neutral values of ours until tables measured on this module exist.

#pragma once

#include "irisk/bases/CSensorTuningParam.h"

namespace irisk {

class CSensorTuningParamOV9762 final : public CSensorTuningParam {
 public:
  CSensorTuningParamOV9762(const char* name, vrm::CObject* parent);

  /// Never fails.
  static CSensorTuningParam* Create(const char* name, vrm::CObject* parent);

  const sLuxCalcParams* LuxCalcParams() override;
  const sLSCModulationTable* LSCModulationTable() override;
  const sToneCurveLuxAdaptationTable* ToneCurveLuxAdapationTable() override;
  const sAWBParameters* AWBParameters() override;
  const sSNFSettings* SNFSettings() override;
  const sDPCSettings* DPCH6Settings() override;
  const sDemosaicParam* DemosaicParam() override;
  const sTuningTable* CNRParam() override;
  /// One table for scale 0, another for every other scale.
  const sLuxAdaptationTable* LuxAdaptationTable(eLuxScale scale) override;
  void ZeroBiasGet(uint16_t* bias, uint32_t* range) override;
  /// The first table for index 0, the second for any other.
  const sTNRCoreParam* TNRCoreParam(uint32_t index, bool) override;
};

}  // namespace irisk
