// A pair of main cameras that stream in lock-step: the sync master's sensor drives the hardware
// frame sync and the other camera's follows it. At each of the sync master's frame ends the
// follower's exposure, frame timing and white balance are derived from the exposure master's, a
// bracketed capture is mirrored onto both, and zoom changes take effect on both at one frame. The
// slave's frame sync is held until the sync master's, so that the two frames of a pair are
// processed in order. The pair shares one distortion model and a master/slave focus estimator.
//
// Roles: the sync master (property 1333) is the camera whose sensor drives the sync, the other is
// the slave of the state machines; the exposure master (property 1334) is the camera whose
// exposure and white balance the other follows. Camera indexes are 0 and 1 within the pair.
//
// Threads: everything runs on the wrapper's task; the cameras' interrupt handlers only signal.

#pragma once

#include <cstdint>

#include "irisk/capture/gen12/CImageCaptureWexaStub.h"
#include "irisk/capture/gen12/CImageCaptureWrapper.h"
#include "irisk/exposure/ae_results.h"
#include "irisk/focus/MasterSlaveAFEstimator.h"
#include "irisk/records/ae_metadata.h"
#include "irisk/records/distortion_records.h"
#include "vrm/fsm/CFSM.h"

namespace irisk {

class CDistDrv;
class CImageSensor;
struct sCICCmdDistortionData;
struct sCICCmdDistortionInfo;
struct sMetaData;

class CImageCaptureWexaDualPrime : public CImageCaptureWrapper {
 public:
  static constexpr uint64_t kCameras = 2;
  static constexpr int kMachineRing = 32;
  static constexpr int kMachineDebugLevel = 10;
  static constexpr float kDefaultAERatio = 2.8286f;

  enum eEvent : int {
    evSyncCaptureFrame = 0,
    evSyncMasterFrame = 2,
    evSyncMasterRising = 3,
    evSyncSlaveFrame = 12,
    evSyncSlaveRising = 13,
    evSyncSlaveResync = 15,
    evSyncMasterExit = 19,
    evSyncSlaveExit = 20,
    evSyncHwTrigger = 21,
  };
  enum eState : int {
    stSyncIdle = 0,
    stSyncRunning = 4,
    stSyncWaitRising = 6,
  };

  static constexpr uint64_t kCmdConfiguration = 4;
  static constexpr uint64_t kCmdCaptureStart = 7;
  static constexpr uint64_t kCmdCaptureStop = 9;
  static constexpr uint64_t kCmdPropertyWrite = 90;
  static constexpr uint64_t kCmdPropertyRead = 91;
  static constexpr uint64_t kCmdCaptureNow = 155;
  static constexpr uint64_t kCmdDistortionInfo = 179;
  static constexpr uint64_t kCmdDistortionData = 184;
  static constexpr uint32_t kPropSifInterface = 1288;
  static constexpr uint32_t kPropSlaveMode = 1289;
  static constexpr uint32_t kPropSyncMode = 1331;
  static constexpr uint32_t kPropAERatio = 1332;
  static constexpr uint32_t kPropSyncMaster = 1333;
  static constexpr uint32_t kPropAEMaster = 1334;
  static constexpr uint32_t kPropSplitRatio = 1336;
  static constexpr uint32_t kPropMaxGain = 1338;
  static constexpr uint32_t kPropExposureLimit = 1339;
  static constexpr uint32_t kPropLongExposureFlag = 1341;
  static constexpr uint32_t kPropIgnored = 1349;

  /// Bracket types of a capture request with a meaning of their own here.
  static constexpr uint8_t kBracketSingle = 'e';      // one frame, no skip
  static constexpr uint8_t kBracketMultiCamera = 17;  // per-camera parameter blocks
  static constexpr uint64_t kHistoryEntries = 64;

  /// One entry of a camera's focus-estimator history.
  struct sFocusHistoryEntry {
    float elapsedSeconds;
    uint32_t timeLow;
    uint32_t timeHigh;
    float position[2];   // this camera's, then its partner's
    float corrected[2];  // temperature-corrected to 25 degrees
    float calibrated[2];
    int16_t temperature[2];
    uint16_t deviceValue[2];
    float slope;
    float offset;
    float offsetCovariance;
    uint32_t status;
  };
  static_assert(sizeof(sFocusHistoryEntry) == 60);

  /// A camera's focus-estimator history ring.
  struct sFocusHistory {
    sFocusHistoryEntry entries[kHistoryEntries];
    uint32_t writeIndex;  // mod 64
    uint32_t fill;        // at most 64
    uint16_t newEntry;
    uint16_t overrunIndex;  // 0 until the ring is full, then the write index
    uint64_t startTime;
  };

  /// What the pair keeps of each camera; the context of its slave machine.
  struct sCameraRecord {
    uint64_t skipCounter;  // frames still to skip after a capture request
    uint8_t skipping;
    uint32_t camera;
    CImageCaptureWexaDualPrime* owner;
    vrm::sFSM* machine;  // "SLAVE"
    uint8_t captureFrame;
    uint8_t firstRising;
    uint8_t resync;
    uint8_t holdCounter;  // 0 or 1: the slave's frame sync that waits for the sync master's
    // An exposure result held while a machine runs outside synchronisation.
    sHeldResult held;
    float frameTimeSample;  // the sensor's frame time at the rising vsync
  };

  CImageCaptureWexaDualPrime(const char* name, vrm::CObject* parent, int priority,
                             unsigned long firstChannel, unsigned long distortionUnsupported);
  ~CImageCaptureWexaDualPrime() override;

  void Info() const override;
  /// The camera's skipping byte.
  uint8_t CameraStatusGet(uint64_t camera) override;
  /// The sensors of camera 0 and 1, each only where the pointer is not null.
  void GetSensorHandles(CImageSensor** first, CImageSensor** second) const;
  void GetDistortionInfo(uint64_t camera, sCICCmdDistortionInfo* info);
  void GetDistortionData(uint64_t camera, sCICCmdDistortionData* data);

  int MasterState() const { return vrm::CFSM::Get(master_); }
  int SlaveState(uint64_t camera) const { return vrm::CFSM::Get(records_[camera].machine); }
  const sCameraRecord& Record(uint64_t camera) const { return records_[camera]; }
  const sFocusHistory& History(uint64_t camera) const { return history_[camera]; }
  uint32_t SyncMaster() const { return syncMaster_; }
  uint32_t AEMaster() const { return aeMaster_; }
  float AERatio() const { return aeRatio_; }
  uint32_t SlaveStartMark() const { return slaveStart_; }
  uint64_t PendingCaptures() const { return pendingCaptures_; }
  CDistDrv* DistortionDriver() const { return distortion_; }

  // The per-frame matching, on the wrapper's task.
  /// 0, 1 or 2: the number that the frame's sync tag carries in bits 24-27.
  uint32_t MasterSlaveSynchronousUpdate(uint64_t camera);
  void ExposureMatching(uint64_t camera, CImageCaptureWexaStub* follower, sAEMetaData* master,
                        sAEMetaData* record, bool enqueue, float ratio);
  void AdjustSlaveExposure(uint64_t camera, CImageCaptureWexaStub* follower, sAEMetaData* master,
                           sAEMetaData* record);
  void AdjustSlaveTiming(uint64_t reference, CImageCaptureWexaStub* camera, sAEMetaData* record);
  static void SetSifrParam(sAEMetaData* record, float limit, unsigned period, float x);
  void ProcessBracketingRequest(uint64_t camera, CImageCaptureWexaStub* follower,
                                sAEMetaDataExt* request);
  static void SlaveAWBMatching(sMetaData* follower, const sMetaData* master);
  void MasterSlaveSyncForAF(uint64_t camera);

 protected:
  void ChannelStarted(uint64_t camera) override;
  void AllChannelsReady() override;
  void BufferProcessor(uint64_t pin, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  int SignalProcessor(vrm::Semaphore signal) override;
  /// Receiver 0 means none here.
  bool MipiReceiverWanted(int32_t receiver) const override { return receiver > 0; }

  static int FSMMasterHWSyncTrigger(void* pair);
  static int FSMMasterCaptureFrame(void* pair);
  static int FSMMasterSyncProcessFrame(void* pair);
  static int FSMMasterSyncingRising(void* pair);
  static int FSMMasterSyncExit(void* pair);
  static int FSMSlaveHWSyncTrigger(void* record);
  static int FSMSlaveSyncProcessFrame(void* record);
  static int FSMSlaveSyncingRising(void* record);
  static int FSMSlaveFirstSyncingRising(void* record);
  static int FSMSlaveSyncExit(void* record);
  static const vrm::sCFSMElem kMasterMachine[];
  static const vrm::sCFSMElem kSlaveMachine[];

  int PropertyWrite(uint64_t camera, uint32_t id, uint32_t value, void* arguments, uint64_t type,
                    uint64_t length, uint64_t room);
  void SyncControl(uint32_t value);
  void AEMasterSet(uint32_t value);
  bool HasSensor(uint64_t camera) const;
  bool SensorStreams(uint64_t camera) const;
  bool InSession(uint64_t camera) const;
  uint64_t Partner(uint64_t camera) const { return camera == 0 ? 1 : 0; }
  uint64_t Slave() const { return Partner(syncMaster_); }
  /// The exposure master, or camera 0 while the statistics-master mode is on without a master.
  uint64_t LeadingCamera() const;
  /// The ratio that ExposureMatching takes for an update led by `camera`.
  float RatioFor(uint64_t camera) const;
  /// Every frame for `lead`, the configured cycle (3 without one) for the other camera.
  void FrameCyclesUpdate(uint64_t lead);
  void SyncExit(sCameraRecord& record);
  /// Aligns the pair's distortion crops with the cameras' zoom at the sync master's frame end.
  void DistortionCropUpdate();
  void SlaveStart(uint64_t camera);
  void HistoryAppend(uint64_t camera, const sFocusHistoryEntry& entry);
  /// The distortion registry's camera of camera `camera` of this pair; kDistNone for none.
  uint32_t DistCamOf(uint64_t camera) const;
  /// The first lens pair of the camera's type, and its driver reset, with the pair's own driver.
  void LensPairReset(uint64_t camera);
  /// Lengthens every parameter set of the held request to what both sensors can run.
  void RequestRetime(CImageCaptureWexaStub* self, CImageCaptureWexaStub* other);
  /// Hands the held capture request's buffer back and forgets the request.
  void RequestRelease();
  static void Post(vrm::sFSM* machine, int event);
  /// A property word of the camera's filter; 0 (none) where the filter keeps none.
  static uint32_t FilterWord(CImageCaptureWexaStub* stub, uint32_t id);

  const bool distortionUnsupported_;
  uint32_t syncMaster_ = 0;
  uint32_t aeMaster_ = 0;
  float aeRatio_ = kDefaultAERatio;
  float splitRatio_ = 1.0f;
  uint8_t longExposureFlag_ = 0;  // property 1341
  uint64_t pendingCaptures_ = 0;
  uint32_t slaveStart_ = 0;
  uint32_t keptSifr_ = 0;  // the exposure master's SIFR value
  uint64_t estimatorStart_ = 0;
  float estimatorElapsed_ = 0.0f;
  float estimatorScale_ = 1.0f;
  MasterSlaveAFEstimatorConfigParams estimatorConfig_ = {};
  bool estimatorConfigured_ = false;  // the tuning gave the estimator's configuration
  uint64_t referenceTime_ = 0;
  uint8_t slaveSyncHeld_ = 0;  // the slave's frame sync waits for the sync master's
  uint8_t deferredSlaveFrameDone_ = 0;
  vrm::sFSM* master_ = nullptr;
  sCameraRecord records_[kCameras] = {};
  // The held capture request, an exposure result of the exposure filter.
  sAEMetaDataExt request_ = {};
  vrm::CBuffer* requestBuffer_ = nullptr;
  uint8_t requestHeld_ = 0;
  uint64_t requestChannel_ = 0;
  uint64_t requestTag_ = 0;  // the channel word of the request's buffer
  // The two work records of a bracketed request.
  sAEMetaData workFollower_ = {};
  sAEMetaData workReference_ = {};
  sFocusHistory history_[kCameras] = {};
  CDistDrv* distortion_ = nullptr;
  CAMSAFWrapper* estimator_ = nullptr;
  uint8_t principalOffset_[40] = {};
  uint32_t configuredCycle_[kCameras] = {};  // 0: none configured
  // Work records of the distortion calls, kept off the task's stack.
  sDistortionCalData distCal_ = {};
  sExtBaseCalData distExt_ = {};
  sDistStatic distStatic_ = {};
};

}  // namespace irisk
