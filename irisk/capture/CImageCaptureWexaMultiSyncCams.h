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

#include <cstdint>

#include "base/layout.h"
#include "irisk/capture/CImageCaptureMultiCamWrapper.h"
#include "irisk/capture/distortion_calibration.h"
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
    uint64_t rvsyncTime;
    uint64_t previousRvsyncTime;
    uint32_t skipCount;
    uint8_t exposurePending;
    uint8_t started;
  };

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
  void StartOfFrameDone(uint64_t camera) override { DistortionMetaUpdate(camera); }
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
  /// What the lens model needs of a camera's core.
  sDistortionFrameCamera DistortionCamera(uint64_t camera) const;

  vrm::sFSM* fsm_ = nullptr;
  int32_t clockMaster_ = 0;
  int32_t master_ = 0;
  int32_t requestedMaster_ = 0;
  int32_t statsMaster_ = 0;
  uint8_t masterSwitchPending_ = 0;
  uint8_t syncTagSub_ = 0;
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
  int32_t lowestValue_ = 0x7FFFFFFF;
  uint32_t lastCropPair_ = 0x7FFFFFFF;
  // What this object made and deletes: the sensor interfaces and receivers.
  CSensorInterface* ownSif_[kCameras] = {};
  CMipiCsi2* ownMipi_[kCameras] = {};
};

}  // namespace irisk
