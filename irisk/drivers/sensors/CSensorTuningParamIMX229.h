// The IMX229's tuning answers: its sensor id, by which consumers find it for a frame, its lux
// calibration, its lens-shading modulation, white-balance, defect-correction, temporal-noise,
// highlight-recovery, false-colour and focus tables, and its black-level offset by gain. Every
// table holds neutral values of ours until tables measured on this module exist.

#pragma once

#include "irisk/bases/CSensorTuningParam.h"

namespace irisk {

class CSensorTuningParamIMX229 final : public CSensorTuningParam {
 public:
  CSensorTuningParamIMX229(const char* name, vrm::CObject* parent);

  /// Never fails.
  static CSensorTuningParam* Create(const char* name, vrm::CObject* parent);

  const sLuxCalcParams* LuxCalcParams() override;
  const sLSCModulationTable* LSCModulationTable() override;
  const sAWBParameters* AWBParameters() override;
  /// The offset at the frame's sensor gain: from the curve that the host loaded while it is in
  /// use, else from the sensor's own.
  int16_t BLCOffsetAdjustmentGet(const sMetaData* metadata) override;
  const sDPCSettings* DPCH7Settings() override;
  /// The first table for index 0, the second for any other.
  const sTNRCoreParam* TNRCoreParam(uint32_t index, bool) override;
  const sHRDConfig* HRDSetting(bool first) override;
  const sRVFConfig* RVFSetting() override;
  /// One table whatever the arguments.
  const sTuningTable* FSCLSetting(uint32_t, uint16_t) override;
  const sFocusPeakTrackingSpeedTable* PeakTrackingSpeedTable() override;
  /// The class's own configuration, shared by every object of the class and writable.
  sAfStatsConfig* GetAfStatsConfig() override;
  void SetAfStatsConfigBayer2YCoeff(const int16_t* r, const int16_t* g, const int16_t* b) override;
};

}  // namespace irisk
