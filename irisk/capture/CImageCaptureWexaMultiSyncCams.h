// The synchronised group of rear cameras on the generation-12 ISP: four capture cores (wide,
// tele, super-wide and depth on channels 0, 1, 4 and 5) on the wrapper's one task. It gives each
// camera its sensor interface and receiver, and keeps the group's roles: the master, whose
// exposure and frame timing the others follow; the clock master, whose sensor drives the
// hardware frame-sync signal; and the statistics master, whose white balance the others take.
//
// Sync modes: 0 off; 1 hardware sync to the group's own clock master; 3 synchronised without a
// hardware trigger; 4 hardware sync to an external clock. The host's property 1331 selects them
// by values 2, 3, 1 and 4 in that order.
//
// The state machine "MASTER" has two states: idle until a hardware-sync trigger, synchronised
// until the group leaves sync.

#pragma once

#include <algorithm>
#include <cstdint>

#include "base/layout.h"
#include "irisk/capture/CImageCaptureMultiCamWrapper.h"
#include "irisk/capture/distortion_calibration.h"
#include "irisk/exposure/ae_results.h"
#include "irisk/records/distortion_records.h"
#include "vrm/fsm/CFSM.h"

namespace irisk {

class CDistMultiDrv;
class CMipiCsi2;
class CSensorInterface;
struct sCICCmdDistortionData;
struct sCICCmdDistortionInfo;

class CImageCaptureWexaMultiSyncCams : public CImageCaptureMultiCamWrapper {
 public:
  static constexpr uint64_t kCameras = 4;
  static constexpr uint8_t kOutsideCamera = 5;  // channel 2: a clock master outside the group
  static constexpr int32_t kNoCamera = -1;
  /// The system channel of each camera: wide, tele, super-wide and depth.
  static constexpr uint64_t kGroupChannels[kCameras] = {0, 1, 4, 5};
  // Roles in a core's role block: its own exposure and timing, a follower of an external clock,
  // and the slave mode that 0 stands for.
  static constexpr uint32_t kRoleIndependent = 1;
  static constexpr uint32_t kRoleExternal = 3;
  static constexpr uint32_t kDefaultSlaveMode = 3;
  // A camera's inputs that carry a frame's principal offset for the distortion drivers.
  static constexpr uint64_t kInputPrincipalOffset = 9;
  static constexpr uint64_t kInputPrincipalOffset2 = 10;
  static constexpr uint64_t kPrincipalOffsetSize = 40;

  enum eSyncMode : uint32_t {
    kSyncOff = 0,
    kSyncClockMaster = 1,
    kSyncNoTrigger = 3,
    kSyncExternal = 4,
  };
  enum eMasterState : int { kMasterIdle = 0, kMasterSynchronised = 1 };
  enum eMasterEvent : int { kEventCaptureFrame = 0, kEventExit = 1, kEventHwSyncTrigger = 2 };

  // Properties of code 90 and 91 that the group answers.
  static constexpr uint32_t kPropSifInterface = 1288;
  static constexpr uint32_t kPropSlaveMode = 1289;
  static constexpr uint32_t kPropSyncMode = 1331;
  static constexpr uint32_t kPropAERatio = 1332;
  static constexpr uint32_t kPropClockMaster = 1333;
  static constexpr uint32_t kPropMaster = 1334;
  static constexpr uint32_t kPropSplitRatio = 1336;
  static constexpr uint32_t kPropCoreFlag = 1348;
  static constexpr uint32_t kPropStatsMaster = 1349;
  static constexpr uint32_t kProp1446 = 1446;

  /// One camera's master/slave configuration, copied into its core at each role switch.
  struct PACKED sMasterSlaveConfig {
    struct PACKED sSlave {
      uint16_t channel;
      uint16_t reserved;
      uint32_t value;
    };
    uint8_t valid;
    uint8_t slave;
    uint16_t count;  // slaves + 1
    uint16_t masterChannel;
    uint16_t reserved;
    uint32_t zero;
    sSlave slaves[3];
  };
  static_assert(sizeof(sMasterSlaveConfig) == 36);

  /// What the group keeps of each camera.
  struct sCameraRecord {
    uint32_t camera;
    CImageCaptureWexaMultiSyncCams* owner;
    uint8_t syncTriggerArmed;
    uint8_t captureFrame;
    uint8_t statsMaster;
    vrm::CBuffer* heldExposure;  // an exposure result held back, null when none
    // The frame synchronisation's state of the camera.
    uint8_t rvsyncSeen;         // the camera's frame has started in this group frame
    uint8_t frameDoneDeferred;  // its frame done waits for the master's; the master's is done
    uint8_t frameEndDeferred;   // its frame end waits for the master's frame done
    uint8_t goIssued;           // its frame is in flight in the ISP
    uint8_t skipCycle;          // a cycle of frames without a sensor update runs
    uint32_t skipCountdown;     // frames of the cycle left
    uint64_t previousRvsyncTime;
    uint64_t predictedRvsyncTime;
    uint8_t exposurePending;
    uint8_t started;
  };

  /// An exposure result that waits for the next start of frame of a synchronised group.
  struct sAECacheElement {
    uint64_t camera;
    uint64_t request;
    sAEMetaDataExt result;
  };
  static_assert(sizeof(sAECacheElement) == kAECacheBytes);

  CImageCaptureWexaMultiSyncCams(const char* name, vrm::CObject* parent, int priority,
                                 uint64_t firstChannel, uint64_t count);
  ~CImageCaptureWexaMultiSyncCams() override;

  /// The camera's sync-trigger-armed byte.
  uint8_t CameraStatusGet(uint64_t camera) override;
  /// Replaces the camera's sensor interface: types 0 to 4 a generation-12 interface, -1 the
  /// generation-neutral one, any other none. Returns the new one.
  virtual CSensorInterface* SelectSifInterface(uint64_t camera, int32_t type);
  /// Replaces the camera's receiver: mode 0 a CSI-2 receiver, any other none.
  virtual CMipiCsi2* SelectMIPIInterface(uint64_t camera, int32_t mode);
  /// Resets the capture line of the system channel's camera; a channel outside the group does
  /// nothing.
  virtual void ChannelReset(uint64_t channel);
  /// Fills the session entries: in sync mode 0 the camera's own, otherwise every camera's.
  void UpdateStatusInfo(uint64_t camera);

  /// The host's distortion information of a group camera: its calibration values in millionths
  /// and its static extrinsic matrix. Values that cannot be read are left as they were.
  void GetDistortionInfo(uint64_t camera, sCICCmdDistortionInfo* info);
  /// The host's distortion data of a group camera: its calibration record, its lens parameters
  /// with the static extrinsics, and its extrinsic record in the host's frame. A record that
  /// cannot be read is cleared.
  void GetDistortionData(uint64_t camera, sCICCmdDistortionData* data);

  /// Publishes the lens model of group camera 0 to 3, or of all four for 4 or more, into the
  /// cameras' frame records: each camera's own lens, then the lens pair that the master and the
  /// camera form.
  void DistortionMetaUpdate(uint64_t camera);
  /// The pair whose crop windows the group computed last; 0x7FFFFFFF for none.
  uint32_t LastCropPair() const { return lastCropPair_; }

  /// Makes the requested master the master of every camera's role block, and each other camera
  /// its slave; a master that differs from the requested one leaves the switch pending until the
  /// group frame is complete.
  void MasterSlaveSwitch();
  /// Starts each slave camera whose sensor is not streaming yet with the clock master's exposure,
  /// matched to the slave's sensor; counts the synchronisation step.
  void MasterSlaveSynchronousUpdate();
  /// The slave's exposure record `s` from the master's `m`, for an exposure ratio `ratio` of slave
  /// to master.
  void ExposureMatching(int masterCamera, CImageCaptureCore* slave, const sAEMetaData& m,
                        sAEMetaData* s, float ratio);
  /// The record's exposure and frame length in the slave sensor's units, for a frame as long as
  /// the reference camera's.
  void AdjustSlaveTiming(int referenceCamera, CImageCaptureCore* slave, sAEMetaData* record);
  /// The secondary integration at `ratio` times the main one, within `budget` and whole flicker
  /// periods `flicker` (exposure units).
  static void SetSifrParam(sAEMetaData* record, float ratio, uint32_t budget, uint32_t flicker);
  /// Lowers the clock master's maximum frame rate to what the slowest camera can follow.
  void AdjustClockMasterFrameRate();
  /// The group frame is complete: no exposure update is outstanding.
  void validateForFDTO() { aeTriggerMask_ = 0; }
  /// A queued exposure result of a synchronised group, for the camera and the slaves it lists.
  void MultiAeControl(uint64_t camera, uint64_t request, sAEMetaDataExt* result);

  uint32_t AETriggerMask() const { return aeTriggerMask_; }
  uint32_t GroupFrameCounter() const { return groupFrameCounter_; }
  uint8_t MasterSwitchPending() const { return masterSwitchPending_; }
  uint32_t LongExposure() const { return longExposure_; }

  /// Camera 0 to 3 of a channel, 5 for channel 2; -1 (logged) for any other.
  int CameraOfChannel(uint64_t channel) const;

  uint32_t SyncMode() const { return syncMode_; }
  int32_t ClockMaster() const { return clockMaster_; }
  int32_t Master() const { return master_; }
  int32_t RequestedMaster() const { return requestedMaster_; }
  int32_t StatsMaster() const { return statsMaster_; }
  float ExposureRatio(uint64_t camera) const { return exposureRatio_[camera]; }
  float SplitRatio() const { return exposureRatio_[kCameras]; }
  uint16_t GroupFrameRateLimit() const { return groupFrameRateLimit_; }
  uint32_t Value1446() const { return value1446_; }
  uint64_t CaptureRequest() const { return captureRequest_; }
  int MasterState() const { return vrm::CFSM::Get(fsm_); }
  const sCameraRecord& Record(uint64_t camera) const { return records_[camera]; }
  const sMasterSlaveConfig& MasterSlaveConfig(uint64_t camera) const { return configs_[camera]; }
  const cameraInterface& Interface(uint64_t camera) const { return interfaces_[camera]; }

  // The state machine's actions.
  int FSMMultiSyncHWSyncTrigger();
  int FSMMultiSyncCaptureFrame();
  int FSMMultiSyncExit();

 protected:
  void InstallDevices() override;
  void ChannelStarted(uint64_t camera) override;
  int SignalProcessor(vrm::Semaphore semaphore) override;
  /// Takes the principal-offset inputs; every other input goes to its camera's core.
  void BufferProcessor(uint64_t pin, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  void Info() const override;

  /// The group's handling of a property write; false when the base is to take it.
  bool PropertyWrite(int camera, void* arguments, int* result);
  /// -1 for a hardware sync without a clock master in the group.
  int SyncModeSet(uint32_t value);
  void MasterSet(int camera);
  void StatsMasterSet(int camera);
  int MasterSlaveParamsSet(void* arguments);
  /// The role of `core`, with its role-changed flag set when the role changes.
  static void RoleSet(CImageCaptureCore* core, uint32_t role);
  /// Gives the record's held exposure result to its core.
  void HeldExposureRelease(sCameraRecord& record);
  /// The lowest frame rate of the selected configurations of the board's cameras.
  uint16_t GroupFrameRateCompute() const;
  /// Hands a started camera's factory calibration to the distortion registry.
  void DistortionCalibrationHandOver(uint64_t camera);
  /// Gives the registry the sensor size of the camera's selected configuration.
  void DistortionSensorSizeSet(uint64_t camera);
  /// Resets the driver of the camera's first pair as lens 1, when it exists.
  void DistortionDriverReset(uint64_t camera);
  /// Gives a lens pair's driver the principal offset and focal-length scale of a frame.
  void PrincipalOffsetInput(uint64_t length, const void* payload);
  /// A camera's own lens into its frame record, and the pair parameters by the master.
  void DistortionLensUpdate(CDistMultiDrv* multi, uint64_t camera);
  void DistortionPairUpdate(CDistMultiDrv* multi, uint64_t camera);
  // The frame synchronisation, event by event.
  int SignalProcessorFree(vrm::Semaphore semaphore);
  int SignalProcessorSynchronised(vrm::Semaphore semaphore);
  int SyncRVSync(uint64_t camera, vrm::Semaphore semaphore);
  int SyncMasterFrameDone();
  int SyncMasterFrameEnd();
  int SyncSlaveFrameDone(uint64_t camera);
  int SyncSlaveFrameEnd(uint64_t camera);
  /// A slave's frame done and frame end that still wait for the master at its next start of
  /// frame, run then.
  void SlaveDeferredFrameRun(uint64_t camera);
  int SyncSourceDone(uint64_t camera, vrm::Semaphore semaphore);
  int SyncOtherSignal(vrm::Semaphore semaphore);
  /// The other cameras' exposure updates on the master's start of frame.
  void SyncMasterOthersUpdate();
  /// A camera's exposure update at this frame: its R-sync sets and sensor parameters.
  void ExposureUpdateNow(uint64_t camera);
  /// Gives the streaming cameras the sync tag of this step; the others 0.
  void SyncTagStamp();
  /// Whether camera `camera` takes no sensor update for the coming frames (a skip cycle starts).
  void SkipCycleDecide(uint64_t camera);
  /// The master frame's exposure block into the camera's frame.
  void MasterExposureCopy(uint64_t camera);
  /// Runs the core's handling of one of its own frame events.
  int CoreEvent(uint64_t camera, eCaptureSignal event);
  /// A camera of the group whose core exists.
  bool CameraValid(int camera) const {
    return camera >= 0 && static_cast<uint64_t>(camera) < std::min<uint64_t>(count_, kCameras) &&
           cores_[camera] != nullptr;
  }
  /// Whether the board lists a camera on the group camera's channel.
  bool BoardHasCamera(uint64_t camera) const;
  /// Keeps a copy of an exposure result for the next start of frame; a full cache drops it.
  void ExposureResultQueue(uint64_t camera, vrm::CBuffer* buffer);
  /// The focus and white-balance results' flash signals for the group.
  void FlashResultsSignal(uint64_t camera, uint64_t input, vrm::CBuffer* buffer);
  /// From the statistics master's white-balance result, each other camera's matched entry.
  void SlaveWhiteBalanceShare(uint64_t camera, vrm::CBuffer* buffer);
  CImageSensor* SensorOf(uint64_t camera) const;
  bool SensorStreams(uint64_t camera) const;
  uint64_t RvsyncTimeOf(uint64_t camera) const;
  /// What the lens model needs of a camera's core.
  sDistortionFrameCamera DistortionCamera(uint64_t camera) const;

  vrm::sFSM* fsm_ = nullptr;
  int32_t clockMaster_ = 0;
  int32_t master_ = 0;
  int32_t requestedMaster_ = 0;
  int32_t statsMaster_ = 0;
  uint8_t masterSwitchPending_ = 0;
  uint8_t syncTagSub_ = 0;  // cameras with a go issued at their start of frame since the last step
  uint32_t aeTriggerMask_ = 0;  // bit i: camera i's exposure update ran in this group frame
  uint32_t groupFrameCounter_ = 0;
  uint64_t slaveStartFlags_ = 0;  // non-zero: a slave starts with update flag 256
  uint32_t value1446_ = 0;
  uint64_t captureRequest_ = 0;
  uint32_t clearedOnExit_ = 0;
  float exposureRatio_[kCameras + 1] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  uint8_t longExposure_ = 0;
  uint16_t groupFrameRateLimit_ = 0;  // 8.8; 0 none
  sMasterSlaveConfig configs_[kCameras] = {};
  sCameraRecord records_[kCameras] = {};
  uint8_t distortionInput_[kPrincipalOffsetSize] = {};  // the last principal-offset input
  // Work records of the distortion hand-over and queries, kept off the task's stack.
  sDistortionCalData distCal_ = {};
  sExtBaseCalData distExt_ = {};
  sDistStatic distStatic_ = {};
  // Work records of the slave start and the bracket distribution, kept off the task's stack.
  sAEMetaData slaveStart_ = {};
  EITUpdateParams bracketTemplate_[kAEBracketSlots] = {};
  int32_t lowestValue_ = 0x7FFFFFFF;
  uint32_t lastCropPair_ = 0x7FFFFFFF;
  // What this object made and deletes: the sensor interfaces and receivers.
  CSensorInterface* ownSif_[kCameras] = {};
  CMipiCsi2* ownMipi_[kCameras] = {};
};

}  // namespace irisk
