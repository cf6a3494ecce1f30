// What the capture core keeps of the host's settings: the values that the deferred commands store
// (the manual exposure among them, which waits for the stream start), and those that the
// immediate commands keep for the frames and for the host to read back. All of it is used on the
// serving task.

#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/records/ae_metadata.h"
#include "irisk/records/capture_params.h"
#include "irisk/records/sensor_noise_model.h"

namespace irisk {

/// The capture core's settings state; the core takes it in as a base.
struct sCaptureCoreSettingsState {
 protected:
  // What the deferred commands store. The manual values wait for the stream start.
  int cmdStatus_ = 0;  // of the last deferred execution that ran
  uint32_t captureConfig_[6] = {};
  bool captureConfigured_ = false;
  uint32_t pixelFormatWord_ = 0;
  sBTRect dataRegion_ = {};
  uint16_t maxFrameRate_ = 0;        // 8.8
  uint32_t manualExposureTime_ = 0;  // µs
  uint16_t manualSecondGain_ = 0;
  uint16_t manualThirdGain_ = 0;
  uint32_t manualFrameRate_ = 0;
  uint16_t manualAnalogGain_ = 0;
  sAEMetaData manualRecord_ = {};  // the record that a manual setting queues
  uint32_t initExposureTime_ = 0;
  uint32_t initFrameRate_ = 0;
  bool warmStart_ = false;
  uint8_t lscTableSource_ = 0;
  int32_t imageOrientation_ = 0;
  uint32_t previewStream_ = 0;
  uint32_t quadraFullResMode_ = 0;
  bool statsUseSlinForBLC_ = false;
  int32_t testPattern_ = -1;
  uint64_t sifWord_ = 0;
  float fovDelta_[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // x, 1/x, y, 1/y
  bool flashSequence_ = false;
  bool flashOutRaised_ = false;  // the flash sequence raised the sensor's strobe request

  // What the immediate commands keep.
  static constexpr int kCharacterisations = 13;
  struct sCharacterisation {
    sSensorNoiseModel model;
    uint32_t iso[2];
  };
  sCharacterisation characterisation_[kCharacterisations] = {};
  bool dynamicBLC_ = false;
  uint8_t blcMode_ = 0;
  uint8_t blcAveraging_ = 1;  // frames, 1 to 64
  bool sensorBLCRead_ = false;
  bool torchOn_ = false;
  uint64_t torchOnTime_ = 0;  // time codes of the torch's last switching
  uint64_t torchOffTime_ = 0;
  bool carryNvm_ = false;  // the frames carry the sensor's calibration memory
  uint16_t carryNvmBytes_ = 0;
  uint32_t bankOpMode_ = 0;
  int32_t blackLevelOverride_ = -1;
  uint16_t pedestal_ = 0;
  bool sbsEnable_ = false;
  bool visionRawResize_ = false;
  bool replaySifDma_ = false;
  uint8_t previewScaler_ = 0;
  bool vhdr_ = false;
  sBTRect controlRoi_ = {};
  sCameraCalibrationData calibration_ = {};
  bool calibrationValid_ = false;
  uint8_t ubFrameProperties_[kUBCaptureFrames] = {};
  sAWBReflowParam ubReflow_[kUBCaptureFrames] = {};
  uint8_t ubCount_ = 0;

 public:
  uint32_t ManualExposureTime() const { return manualExposureTime_; }
  uint32_t InitExposureTime() const { return initExposureTime_; }
  const sCharacterisation& Characterisation(int index) const { return characterisation_[index]; }
  int32_t BlackLevelOverride() const { return blackLevelOverride_; }
  uint16_t Pedestal() const { return pedestal_; }
  bool CalibrationValid() const { return calibrationValid_; }
  const sCameraCalibrationData& Calibration() const { return calibration_; }
  uint8_t BLCAveraging() const { return blcAveraging_; }
};

}  // namespace irisk
