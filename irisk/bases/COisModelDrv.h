// What the capture filters ask of the lens control's stabilisation model: the choice of its
// controller pair and their reset, and its calibration. The lens control implements it.
#pragma once

namespace irisk {

struct sOisCalData;

class COisModelDrv {
 public:
  virtual ~COisModelDrv() = default;

  /// Selects one of the model's controllers; 0 is the default pair.
  virtual void SelectController(int index) = 0;
  virtual void ResetController() = 0;
  virtual void SetCalibrationData(const sOisCalData* data) = 0;
};

}  // namespace irisk
