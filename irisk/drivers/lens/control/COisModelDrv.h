// The stabilisation loop's controllers for one lens control driver: one controller per axis turns
// the OIS target and the measured lens position into the drive, chosen by a controller version
// from the module's calibration or the host. Versions 0-8 are fixed position controllers, 9-25
// load controllers configured from a tuning table and adapted to the module; any other version
// runs the first fixed pair. The model also watches the lens near its hard stops for
// electrostatic oscillation, grows the hard-stop buffer and starts the recovery, and runs the
// safe state that lets the lens go after a thermal shutdown.
//
// Positions and targets are Q8 µm; the drive is in the unit of the device's move (Q8 µm). All of
// it runs on the lens controller's task, without locks; a capture filter may own a model of its
// own.
#pragma once

#include <cstdint>

#include "irisk/drivers/lens/control/COisControllerLoad.h"
#include "irisk/drivers/lens/control/COisPositionController.h"
#include "irisk/drivers/lens/control/ois_tuning.h"
#include "irisk/records/lens_control.h"
#include "vrm/core/CObject.h"

namespace irisk {

struct sOisCalData;

class COisModelDrv : public vrm::CObject {
 public:
  /// What `EsDetection` returns: its state after the sample.
  enum eEsState : int32_t {
    kEsRestart = 0,
    kEsArmed = 1,
    kEsChecking = 2,
    kEsQuiet = 3,
    kEsDetected = 4,
    kEsCheckingBuffered = 5,
    kEsInitial = 6,
  };

  COisModelDrv(const char* name, vrm::CObject* parent);
  ~COisModelDrv() override;

  /// Takes both axes' calibration and selects the record's versions. A null record is ignored.
  void SetCalibrationData(const sOisCalData* cal);
  /// 1 when a load controller was configured, else 0. A version whose numbers this image does
  /// not carry is refused with a log line and runs the first fixed pair.
  int SelectController(eOpticalImageStabilizatioController version);
  eOpticalImageStabilizatioController SelectedControllerVer() const { return version_; }
  void ResetController();
  /// For modes 0 and 4 the controllers are also reset.
  void SetMode(eLCOpticalImageStabilizationMode mode);
  /// One sample: targets r, measurements y, drives u (truncated towards zero).
  void Step(int rx, int ry, int yx, int yy, int* ux, int* uy);

  /// One sample of the electrostatic-oscillation watch: T the OIS target, q the requested
  /// target, e the position error plus the saturation feedback, p the measured position. With
  /// `buffer` the hard-stop buffer grows on repeated contact. Returns the state; 4 when an
  /// oscillation was classified in this sample.
  int EsDetection(int tx, int ty, int qx, int qy, int ex, int ey, int px, int py,
                  sLCDynamicEsBuffer* buffer);
  void ResetEsDetection();
  void SetOisEsdRecoveryMode(int x, int y, int tx, int ty);
  /// Copies each non-null counter and clears it.
  void GetEsDetectionCounters(unsigned* occurrences, unsigned* sections);

  void LoadSafeStateParams(sOisSafeModeParams params);
  /// The safe state's drives u and the positions it expects s.
  void SafeStateStep(int* sx, int* sy, int* ux, int* uy);

  bool QueryUseWithInnerLoop() const { return useWithInnerLoop_ != 0; }
  /// Both pointers must be given.
  void QueryInnerLoopParam(sInnerLoopParams* x, sInnerLoopParams* y) const;
  void UpdateTemperatureModel(float celsius);
  void SetMotionDataRate(eLumoMotionRate rate);
  void SetUseVUVOverride(bool on);

  void Info() const override;

  COisControllerLoad* LoadController(int axis) const { return axis == 0 ? loadX_ : loadY_; }
  const sNVMUpdateParams& NvmParams(int axis) const { return axis == 0 ? nvmX_ : nvmY_; }
  const sLCOisEsDetection& EsDetectionRecord() const { return es_; }
  eLCOpticalImageStabilizationMode Mode() const { return mode_; }

 private:
  bool LoadVersion(eOpticalImageStabilizatioController version) const;
  bool HasNumbers(eOpticalImageStabilizatioController version);
  void SelectFallback();
  int EsCheckingStep(int classX, int classY, sLCDynamicEsBuffer* buffer);

  sOisPositionControllers members_;
  COisPositionController* positionX_;
  COisPositionController* positionY_;
  COisControllerLoad* loadX_ = nullptr;
  COisControllerLoad* loadY_ = nullptr;
  eLCOpticalImageStabilizationMode mode_ = OisModeStill;
  eOpticalImageStabilizatioController version_ = 0;
  uint8_t useWithInnerLoop_ = 0;
  sInnerLoopParams innerLoopX_{};
  sInnerLoopParams innerLoopY_{};
  sNVMUpdateParams nvmX_{};
  sNVMUpdateParams nvmY_{};
  sLCOisEsDetection es_;
  uint32_t esOccurrences_ = 0;
  uint32_t esSections_ = 0;
};

}  // namespace irisk
