// The focus loop's controllers for one lens control driver: made from the module's calibration
// record (up to three controllers and the visco-elastic plant model), the one that runs chosen,
// stepped each servo sample in integer units, and adapted to the lens target and temperature.
// Used by the driver's servo task only.
#pragma once

#include <cstdint>

#include "irisk/drivers/lens/control/CApsController.h"
#include "irisk/records/lens_control.h"
#include "vrm/core/CObject.h"

namespace irisk {

struct sApsCalData;
class CApsAbrunModel;

/// A controller version; 31 means that there is none.
using eAbsolutePositionSystemController = uint32_t;
inline constexpr eAbsolutePositionSystemController kApsNoController = 31;

class CApsModelDrv : public vrm::CObject {
 public:
  CApsModelDrv(const char* name, vrm::CObject* parent);
  ~CApsModelDrv() override;

  /// Builds everything from the record, which the caller keeps alive. A null record does nothing.
  void SetCalibrationData(const sApsCalData* cal);
  /// Null, after a log line, for a version without a controller.
  CApsController* CreateController(eAbsolutePositionSystemController version);
  CApsAbrunModel* CreateVeModel(eAbsolutePositionSystemController version);
  void SelectController(eAbsolutePositionSystemController version);

  eAbsolutePositionSystemController SelectedControllerVer() const { return version_; }
  bool QueryFFWDEnabled() const { return feedForward_; }
  bool QueryUseWithInnerLoop() const { return innerLoop_; }
  void QueryInnerLoopParam(sInnerLoopParams* out) const;
  /// Whether a controller runs; without one the loop has nothing to step.
  bool HasController() const { return selected_ != nullptr; }
  /// Whether selecting `version` would give a controller to run, without selecting it.
  bool HasControllerFor(eAbsolutePositionSystemController version) const {
    return slots_[SlotOf(version)] != nullptr;
  }

  void ResetController();
  void InitController(float position);
  void SetGravity(float g);
  void SetControlArch(uint32_t arch);
  void SetMode(eLCAbsolutePositionSystemMode mode);
  /// One sample: the command and the feed-forward, truncated towards zero. Without a controller
  /// both stay as they are.
  void Step(int reference, int measurement, int* command, int* feedForward);
  /// Advances the feed-forward model controller's filters; its output is not used.
  void StepAbrun(int position);
  void SetTemperature(float temperature);
  /// Adapts the controllers to target position z; returns the inner-loop gain to apply.
  float ModifyControllerForTemperture(float z);
  void Info() const override;

 private:
  bool Selected(const char* operation) const;
  /// Where a version's controller is kept: 0 the main slot, 1 the inner loop's, 2 the
  /// feed-forward model's.
  static int SlotOf(eAbsolutePositionSystemController version);

  const sApsCalData* cal_ = nullptr;
  CApsController* selected_ = nullptr;
  CApsController* abrun_ = nullptr;
  CApsController* slots_[3] = {};  // main, inner loop, feed-forward model
  eLCAbsolutePositionSystemMode mode_ = kApsModeClosedLoop;
  CApsAbrunModel* model_ = nullptr;
  eAbsolutePositionSystemController version_ = kApsNoController;
  bool innerLoop_ = false;
  sInnerLoopParams innerLoopParams_{};
  uint32_t arch_ = kApsArchFeedbackDob;
  bool feedForward_ = false;
  bool viscoElastic_ = false;
  float lastTemperature_ = -200.0f;
  float temperatureApplied_ = -200.0f;
  float positionApplied_ = -200.0f;
};

}  // namespace irisk
