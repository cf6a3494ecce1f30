// The generation-6 capture filter's machines and commands: its eight state machines, the command
// pool with its run and deferred queues, the commands held for a later answer, and what the capture
// commands store for the next start.

#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"
#include "irisk/capture/gen6/quil_fsm.h"
#include "irisk/records/capture_params.h"
#include "vrm/io/sCIOObjectCmd.h"

namespace vrm {
class CFifo;
class CPool;
struct sFSM;
}  // namespace vrm

namespace irisk {

struct sAEMetaData;

/// The machines, the command queues and the settings that commands leave.
struct sQuilCommandState {
  // The camera's calibration from the host, and its optical centre in the current configuration.
  sCameraCalibrationData cameraCal_ = {};
  bool cameraCalPresent_ = false;
  double derivedCal_[3] = {};  // g, and the centre cx', cy' in pixels of the configuration

  // Machines.
  vrm::sFSM* fsm_ = nullptr;
  vrm::sFSM* fsmFlash_ = nullptr;
  vrm::sFSM* fsmFocus_ = nullptr;
  vrm::sFSM* fsmCS_ = nullptr;
  vrm::sFSM* fsmContexts_ = nullptr;
  vrm::sFSM* fsmOis_ = nullptr;
  vrm::sFSM* fsmAps_ = nullptr;
  vrm::sFSM* fsmReplay_ = nullptr;

  // Commands.
  vrm::CPool* cmdPool_ = nullptr;
  vrm::CFifo* runQueue_ = nullptr;
  vrm::CFifo* deferredQueue_ = nullptr;
  sQuilCmdEntry* currentCmd_ = nullptr;
  vrm::sDeferredCmd stopCommand_;    // the stop being answered when the stop is done
  vrm::sDeferredCmd deferredStart_;  // a streaming start waiting for the preparation task
  static constexpr int kBootWaiters = 4;
  vrm::sDeferredCmd bootWaiters_[kBootWaiters];  // commands waiting for the sensor's boot
  vrm::sDeferredCmd flashCommand_;               // the flash command, answered at the flash signal
  bool flashAckPending_ = false;
  bool flashAFDone_ = false;
  bool cmdRejected_ = false;  // the last command posted found no state to take it
  uint32_t setfileInfo_[2] = {};

  uint64_t streamingStartTime_ = 0;   // ISP time code of the last streaming start
  vrm::sDeferredCmd prepareCommand_;  // a capture prepare answered when the flash sequence ends
  vrm::sDeferredCmd modeCommand_;     // a streaming-mode set answered when its handler ran
  bool prepareAckPending_ = false;
  bool flashRunning_ = false;
  bool captureConfigChanged_ = false;
  uint16_t captureConfig_[4] = {};  // width, height and the two scaled sizes
  sBTRect captureRect_ = {};
  sBTRect dataRegion_ = {};
  uint16_t outputOffset_[2] = {};
  uint8_t setfileCrop_[16] = {};
  uint32_t pendingFocusRequest_ = 0;
  uint32_t completedFocusRequest_ = 0;
  uint16_t requestedFocusPosition_ = 0;
  uint32_t manualExposureTime_ = 0;  // µs, for the next start
  uint32_t initExposureTime_ = 0;
  bool warmStartup_ = false;
  uint32_t sifSettings_[4] = {};  // pixel format, pack type and the two flags
  uint8_t lscTableSource_ = 0;
  int32_t imageOrientation_ = 0;
  uint32_t previewStream_ = 0;
  uint32_t quadraFullResMode_ = 0;
  bool statsUseSlinForBLC_ = false;
  bool quadraFullResConfig_ = false;
  bool afStatConfig_ = false;
  float fovDelta_[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  uint32_t bankOpMode_ = 0;
  bool sbsEnable_ = false;
  bool visionRawResize_ = false;
  bool vhdrRequested_ = false;
  bool vhdrApplied_ = false;
  uint8_t previewScaler_ = 0;
  uint16_t singleHeightBuffers_ = 0;
  sBTRect fesCrop1x_ = {};
  sBTRect controlRoi_ = {};
  uint32_t captureNowPending_ = 0;
  bool captureRequestActive_ = false;
  uint32_t manualGains_[3] = {};  // analog, sensor digital, ISP digital gain, for the next start
  uint32_t manualFrameRate_ = 0;
  uint16_t reportedFrameRate_ = 0;
  sAEMetaData* manualRecord_ = nullptr;  // the record a manual command builds
  uint32_t sensorBus_ = 0;               // the bus number that property 0x599 last gave the sensor
  static constexpr int kPropertyWords = 21;
  uint32_t propertyWords_[kPropertyWords] = {};  // the properties that other concerns read
};

}  // namespace irisk
