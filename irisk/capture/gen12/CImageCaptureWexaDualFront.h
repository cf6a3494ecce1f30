// The two front cameras as one synchronised pair: camera 0 on the wrapper's first channel drives
// the hardware frame sync (the clock master) and leads the pair's frame handshake, camera 1 on the
// next channel follows it; either can be the exposure master. Camera 1 is started as a slave at
// camera 0's first synchronised frame done, and each synchronised frame of camera 0 is paired with
// an infrared exposure update of camera 1. A master machine and one slave machine per camera
// follow the frames; a watchdog of three of camera 1's frame times catches a lost slave frame end.
//
// Threads: everything runs on the wrapper's task. The watchdog timer only signals its semaphore.

#pragma once

#include <cstdint>

#include "irisk/capture/gen12/CImageCaptureWexaStub.h"
#include "irisk/capture/gen12/CImageCaptureWrapper.h"
#include "irisk/exposure/ae_ir_results.h"
#include "irisk/records/distortion_records.h"
#include "vrm/fsm/CFSM.h"

namespace irisk {

struct sCICCmdDistortionData;
struct sCICCmdDistortionInfo;

class CImageCaptureWexaDualFront : public CImageCaptureWrapper {
 public:
  static constexpr uint64_t kCameras = 2;
  static constexpr int kCorePriority = 60;
  static constexpr int kMachineRing = 32;
  static constexpr int kMachineDebugLevel = 10;
  static constexpr uint32_t kWatchdogFrames = 3;

  // Events of both kinds of machine.
  enum eEvent : int {
    kEvCaptureFrame = 0,
    kEvMasterFrameDone = 2,
    kEvMasterRisingVsync = 3,
    kEvSlaveFrameEndWaiting = 6,
    kEvSlaveFrameEndAfterMaster = 7,
    kEvMasterFrameEndFree = 8,
    kEvSlaveFirstRising = 9,
    kEvSlaveIdleOrTimer = 10,
    kEvSlaveFrameEnd = 12,
    kEvSlaveRisingVsync = 13,
    kEvSlaveStarting = 15,
    kEvMasterProcessed = 16,
    kEvMasterDoneSlaveWaits = 17,
    kEvSlaveFrameEndFree = 18,
    kEvMasterSyncExit = 19,
    kEvSlaveSyncExit = 20,
    kEvHardwareSyncTrigger = 21,
  };
  enum eMasterState : int {
    kMasterIdle = 0,
    kMasterArmed = 1,
    kMasterSynchronised = 4,
    kMasterDone = 5,
    kMasterSlaveFirst = 6,
    kMasterError = 7,
  };
  enum eSlaveState : int {
    kSlaveIdle = 0,
    kSlaveSynchronised = 4,
    kSlaveArmed = 6,
    kSlaveWaiting = 7,
    kSlaveMasterProcessed = 8,
    kSlaveError = 9,
  };

  // Commands and properties of the pair.
  static constexpr uint64_t kCmdCaptureStart = 7;
  static constexpr uint64_t kCmdCaptureStop = 9;
  static constexpr uint64_t kCmdPropertyWrite = 90;
  static constexpr uint64_t kCmdPropertyRead = 91;
  static constexpr uint64_t kCmdCaptureNow = 155;
  static constexpr uint64_t kCmdDistortionInfo = 179;
  static constexpr uint64_t kCmdDistortionData = 184;
  static constexpr uint32_t kPropSifInterface = 1288;
  static constexpr uint32_t kPropFrameSkip = 1289;
  static constexpr uint32_t kPropSyncMode = 1331;
  static constexpr uint32_t kPropExposureRatio = 1332;
  static constexpr uint32_t kPropClockMaster = 1333;
  static constexpr uint32_t kPropExposureMaster = 1334;
  static constexpr uint32_t kPropSplitRatio = 1336;
  static constexpr uint32_t kPropIrRequestA = 1338;
  static constexpr uint32_t kPropIrRequestB = 1339;
  static constexpr uint32_t kPropIrFlag = 1341;
  static constexpr uint32_t kPropIgnored = 1349;

  /// What the pair keeps of each camera.
  struct sCameraRecord {
    uint64_t countdown;  // synchronised frames left of the current capture
    uint32_t camera;
    CImageCaptureWexaDualFront* owner;
    uint64_t slaveRisingVsyncTime;
    vrm::sFSM* machine;  // "SLAVE"
    uint8_t slaveStarting;
    uint8_t syncActive;
    uint8_t captureFrame;
    uint8_t firstRisingSeen;
    uint8_t irRequestPending;
    uint8_t following;
    // An exposure result held while a capture runs unsynchronised, handed to the camera at the
    // sync exit.
    sHeldResult held;
    uint16_t heldFlags;
    uint32_t sensorValue;  // the sensor's frame length sampled at its rising vsync
  };

  CImageCaptureWexaDualFront(const char* name, vrm::CObject* parent, int priority,
                             uint64_t firstChannel, uint64_t count);
  ~CImageCaptureWexaDualFront() override;

  void Info() const override;
  /// The camera's sync-active byte.
  uint8_t CameraStatusGet(uint64_t camera) override;
  void ChannelReset(uint64_t channel);

  int MasterState() const { return vrm::CFSM::Get(master_); }
  int SlaveState(uint64_t camera) const { return vrm::CFSM::Get(records_[camera].machine); }
  const sCameraRecord& Record(uint64_t camera) const { return records_[camera]; }
  uint64_t FramesPerCapture() const { return framesPerCapture_; }
  /// Whether a bracketed exposure result waits for the next synchronised frame.
  bool BracketRequestHeld() const { return bracketRequest_.payload != nullptr; }
  int32_t SlaveStarting() const { return slaveStarting_; }
  uint32_t ExposureMaster() const { return exposureMaster_; }
  /// The watchdog's period, in kernel ticks (ms): three of camera 1's frame times.
  uint32_t WatchdogPeriod() const;
  vrm::Semaphore WatchdogSignal() const { return watchdogSemaphore_; }
  /// How often the watchdog has run out since construction.
  uint32_t WatchdogExpiries() const { return watchdogExpiries_; }

  /// Publishes camera 0's lens model into its frame record at start of frame: its own lens, then
  /// its place as lens 1 of the front pair. Any other camera does nothing.
  void DistortionMetaUpdate(uint64_t camera);

  /// The host's distortion information of camera 0 or 1 from its primary (type 0) or secondary
  /// (type 1) calibration, with the static extrinsic matrix; all zero when the calibration cannot
  /// be read.
  void GetDistortionInfo(uint64_t camera, sCICCmdDistortionInfo* info, uint32_t type);
  /// The host's distortion data of camera 0 or 1: the calibration of the type, the extrinsic
  /// record in the host's frame, and the lens parameters with their centre in the binned frame.
  void GetDistortionData(uint64_t camera, sCICCmdDistortionData* data, uint32_t type);

 protected:
  void ChannelStarted(uint64_t camera) override;
  void BufferProcessor(uint64_t pin, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  int SignalProcessor(vrm::Semaphore signal) override;

  // The machines' actions.
  static int FSMMasterHWSyncTrigger(void* pair);
  static int FSMMasterSyncTagUpdate(void* pair);
  static int FSMMasterSyncProcessFrame(void* pair);
  static int FSMMasterSyncingRising(void* pair);
  static int FSMMasterSyncExit(void* pair);
  static int FSMMasterCaptureFrame(void* pair);
  static int FSMMasterErrHandleRestart(void* pair);
  static int FSMSlaveHWSyncTrigger(void* record);
  static int FSMSlaveSyncingRising(void* record);
  static int FSMSlaveSyncExit(void* record);
  static int FSMSlaveSyncProcessFrame(void* record);
  static int FSMSlaveErrorHandling(void* record);
  static int FSMSlaveFirstSyncingRising(void* record);
  static const vrm::sCFSMElem kMasterMachine[];
  static const vrm::sCFSMElem kSlaveMachine[];

  void TriggerSyncStart();
  /// The number that the sync tag carries in bits 24-27; queues the infrared updates.
  uint32_t MasterSlaveSynchronousUpdate(uint64_t camera);
  /// Mirrors the frames of a bracketed exposure result of `camera` onto the slave's filter.
  void ProcessBracketingRequest(uint64_t camera, CImageCaptureWexaStub* slave,
                                sAEMetaDataExt* request);
  /// The slave's frame length, in its own lines, for a frame of `lines` lines of `camera`: as
  /// long as that frame less a margin, never shorter than the slave can run.
  static uint32_t SlaveFrameLength(const CImageCaptureWexaStub* camera,
                                   const CImageCaptureWexaStub* slave, uint32_t lines);
  /// The held bracketed result, as the exposure filter sent it.
  sAEMetaDataExt* BracketRequest() const {
    return reinterpret_cast<sAEMetaDataExt*>(bracketRequest_.payload);
  }
  void SyncTagStamp(uint32_t n);
  /// The stop sequence: slave exits, both roles back to 1, the master's exit.
  void SyncStop();
  void SessionEntryWrite(uint64_t camera);
  /// Runs camera 1's frame end that waited for camera 0's frame, if one did.
  void SlaveFrameEndRelease();
  /// Runs the end of camera 1's frame `frame` unless that frame has had one already; the camera's
  /// result, or 0.
  int SlaveFrameEndRun(uint32_t frame);
  void OutgoingFrameTag(uint64_t camera);
  void WatchdogStart();
  /// Hands camera 0's primary and secondary calibration and the pair's extrinsics to the
  /// distortion registry, unless channel 2's tuning disables the ultra-wide correction.
  void DistortionCalibrationHandOver();
  /// Channel 2's tuning set exists and turns the ultra-wide correction on.
  static bool UltraWideCorrection();
  int PropertyWrite(uint64_t camera, uint32_t id, uint32_t value, void* arguments, uint64_t type,
                    uint64_t length, uint64_t room);

  bool HasSensor(uint64_t camera) const;
  CImageCaptureWexaStub* A() const { return cameras_[kSyncMaster]; }
  CImageCaptureWexaStub* B() const { return cameras_[kSlave]; }
  static void Post(vrm::sFSM* machine, int event);

  static constexpr uint64_t kSyncMaster = 0;
  static constexpr uint64_t kSlave = 1;
  const uint32_t clockMaster_ = 0;  // camera 0 drives the frame sync, whatever is asked
  uint32_t exposureMaster_ = 0;
  int32_t slaveStarting_ = 0;
  uint64_t framesPerCapture_ = 0;
  uint32_t clearedAtExit_ = 0;
  float exposureRatio_ = 0.0f;  // 0: not set
  float splitRatio_ = 1.0f;
  uint8_t irFlag_ = 0;
  uint64_t masterRisingVsyncTime_ = 0;
  // Camera 1's frames, numbered at its rising vsync: the one that runs, the one whose end waits
  // for camera 0's next frame end (while the flag is set) and the last one whose end has run.
  uint32_t slaveFrame_ = 0;
  uint32_t slaveFrameHeld_ = 0;
  bool slaveFrameEndHeld_ = false;
  uint32_t slaveFrameEnded_ = UINT32_MAX;
  uint32_t watchdogExpiries_ = 0;
  vrm::sFSM* master_ = nullptr;
  vrm::Semaphore watchdogSemaphore_ = 0;
  vrm::Timer watchdog_ = 0;
  sCameraRecord records_[kCameras] = {};
  // A bracketed exposure result held for the next synchronised frame, and the two work records
  // that mirror it onto the slave, kept off the task's stack.
  sHeldResult bracketRequest_ = {};
  sAEMetaDataIR bracketInfrared_ = {};
  sAEMetaDataExt bracketResult_ = {};
  // Work records of the distortion hand-over and queries, kept off the task's stack.
  sDistortionCalData distCal_ = {};
  sDistortionCalData distCalSecondary_ = {};
  sExtBaseCalData distExt_ = {};
  sDistStatic distStatic_ = {};
};

}  // namespace irisk
