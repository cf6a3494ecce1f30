// The generation-6 capture filter: one camera channel's module (image sensor, focus actuator,
// strobe or projector, stabilisation device, calibration memory, indicator LED), its main state
// machine and seven secondary ones, the turning of sensor interrupts into machine events, the
// per-frame flow from start of frame to frame done, and the capture command set. The generation-12
// filter derives from it and supplies the front-end units, the interrupts and the arming of the
// sensor interface (the pure operations below).
//
// Threads: every machine action, command handler and signal handler runs on the filter's task (or
// on the wrapper's task that serves it). Interrupt and timer callbacks only store status words and
// raise one of the wait signals. Two auxiliary tasks call in concurrently: "Capture_start" runs
// CaptureDataStartExecute and "SensorBootTask" boots the sensor; each ends by raising its signal.
// State that those tasks share with the filter's task is guarded by `lock_`.
//
// The class is spread over files named for their concern: construction and task (this class's
// own .cpp), the main machine (FSM), signals and input pins (Signals), the per-frame steps
// (Frame), device discovery and calibration memory (Discovery). The operations declared pure
// below and marked "with <concern>" belong to the concern that defines them.

#pragma once

#include <cstdint>
#include <initializer_list>

#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/capture/gen6/quil_fsm.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/buses/CSMBusController.h"
#include "irisk/records/awb_metadata.h"
#include "irisk/records/capture_modes.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/port/kernel.h"

namespace vrm {
class CBuffer;
class CBufferPool;
class CFifo;
class CMsgQueue;
class CPool;
struct sFSM;
}  // namespace vrm

namespace irisk {

class CAutoFocusDevice;
class CISPTimer;
class CDeviceDriver;
class CDeviceDriverPeripheral;
class CImageCaptureAEMultiQ;
class CImageSensorDummy;
class CLEDDriver;
class COisDevice;
class COisModelDrv;
class CSensorTuningParam;
class CSMBusController;
class CStrobeDriver;
class CNVStorageSerialNumber;
class CNVStorageColorCal;
class CNVStorageLscCal;
class CNVStorageDpc;
class CNVStorageCilCal;
class CNVStorageRegion;
struct sAEMetaDataExt;
struct sCIspMetaDataShared;
struct sSensorHDRInfo;
struct sCImageSensorConfig;
struct sCImageSensorStaticDefecTableInfo;

/// A focus position that must reach the frame being captured.
struct sTimeSensitiveUpdate {
  uint16_t position;
  uint16_t reserved;
};
struct sAEMetaData;
struct sUpdateUnit;
struct sUpdateFrameRecord;
struct sZoomParam;

/// The roles of the filter's 31 wait signals, in the order in which SignalProcessor tests them.
/// The entries from kQuilSignalGeneration12 on are raised only by the generation-12 filter.
enum eQuilSignal : uint32_t {
  kQuilSignalFallingVsync = 0,
  kQuilSignalSifSecondDone,  // the sensor interface's second completion: ignored
  kQuilSignalFrameDone,
  kQuilSignalRisingVsync,
  kQuilSignalSifArmCheck,
  kQuilSignalMipiError,
  kQuilSignalFlash,
  kQuilSignalFocusTimer,
  kQuilSignalOisTimer,
  kQuilSignalOisDevice,
  kQuilSignalApsTimer,
  kQuilSignalApsDevice,
  kQuilSignalSifError,
  kQuilSignalFrameDoneTimeout,
  kQuilSignalAxiError,
  kQuilSignalAckReady,
  kQuilSignalOisLoopRate,
  kQuilSignalCapturePrepDone,
  kQuilSignalSensorBootDone,
  kQuilSignalProjector,
  kQuilSignalSifrFrame,
  kQuilSignalGeneration12,
  kQuilSignals = 31,
};

/// The stream-pause state that the exposure control word drives.
enum eQuilPauseState : uint8_t {
  kPauseStreaming = 0,
  kPauseRequested = 1,
  kPauseCountdown1 = 2,
  kPauseCountdown2 = 3,
  kPausePaused = 4,
};

/// The capture-preparation task and the sensor boot.
enum eQuilTaskState : uint8_t { kQuilTaskIdle = 0, kQuilTaskRunning = 1, kQuilTaskDone = 2 };

/// What the frame in flight tells the sensor-interface path: the record, the frame's number and
/// size, and the signals that its arming and the next frame raise.
struct sQuilFrameDescriptor {
  sMetaData* record;
  uint32_t frameNumber;
  uint16_t width;
  uint16_t height;
  vrm::Semaphore ackReady;
  vrm::Semaphore next;
};

/// A delayed focus move: applied to the metadata when its frame countdown runs out.
struct sQuilDelayedFocus {
  uint16_t countdown;  // frames
  uint16_t position;
};

class CImageCaptureQuil : public CICBase {
 public:
  static constexpr uint64_t kChannels = 6;
  static constexpr uint64_t kInputPins = 12;
  static constexpr uint64_t kOutputPins = 14;
  static constexpr uint64_t kPoolSlots = 14;
  static constexpr int kExtraPools = 13;
  static constexpr int kCommandEntries = 12;
  static constexpr int kCommandQueueDepth = 8;
  static constexpr int kDelayedFocusEntries = 8;
  static constexpr int kUpdateQueues = 9;
  static constexpr int kUpdateQueueDepth = 64;
  static constexpr int kFsmRing = 8;
  static constexpr int kFsmDebugLevel = 10;
  static constexpr uint64_t kTaskStack = 6144;
  static constexpr uint64_t kAuxTaskStack = 1536;
  static constexpr uint16_t kWatchdogMultiplier = 4;
  static constexpr uint16_t kWatchdogReplay = 0xFFFF;
  static constexpr int kHostMetaSections = 63;
  static constexpr int kHostMetaSideEntries = 13;
  static constexpr int kHostMetaReportEntries = 64;
  static constexpr uint32_t kTicksPerMicrosecond = 6;  // ISP time code
  static constexpr uint16_t kPauseNoMinimum = 0xFFFF;
  static constexpr uint32_t kFakeSensorPlaceholder = 0xBEEF;
  static constexpr uint32_t kStrobeProjector = 4;  // and 5: the strobe is an IR projector
  static constexpr uint32_t kStrobeProjectorAlt = 5;
  static constexpr uint32_t kStrobeTof = 12;
  static constexpr int kProjectorStopRequested = 2;  // the projector run state
  // The sideband-streaming word.
  static constexpr uint16_t kSidebandStreams = 0x7;
  static constexpr uint16_t kSidebandSplitPdActive = 1u << 14;
  static constexpr uint16_t kSidebandSifPath = 1u << 15;
  // The debug option word.
  static constexpr uint32_t kDebugSplitPdMeta = 1u << 1;
  static constexpr uint32_t kDebugDoppler = 1u << 3;
  static constexpr uint32_t kDebugRawToSensor = 1u << 14;
  static constexpr uint32_t kDebugPauseLog = 1u << 31;

  // Input pins (pin number modulo 12) and buffer-pool slots.
  static constexpr uint64_t kPinExposure = 0;
  static constexpr uint64_t kPinFocus = 1;
  static constexpr uint64_t kPinWhiteBalance = 2;
  static constexpr uint64_t kPinRawInput = 3;
  static constexpr uint64_t kPinLsc = 4;
  static constexpr uint64_t kPinLtm = 5;
  static constexpr uint64_t kPinMisc = 6;
  static constexpr uint64_t kPinMotion = 7;
  static constexpr uint64_t kPinProjectorSafety = 9;
  static constexpr uint64_t kPinDhp = 11;
  static constexpr uint64_t kPoolRaw = 0;
  static constexpr uint64_t kPoolRawFallback = 1;
  static constexpr uint64_t kPoolMeta = 4;
  static constexpr uint64_t kPoolHostMeta = 5;
  static constexpr uint64_t kPoolAfStatsA = 6;
  static constexpr uint64_t kPoolAfStatsB = 7;

  // Per image, per channel: where each discovery resumes, and what it found.
  static inline uint32_t sensorStartIndex[kChannels] = {};
  static inline uint32_t fakeSensorStartIndex[kChannels] = {};
  static inline uint32_t focusStartIndex[kChannels] = {};
  static inline uint32_t strobeStartIndex[kChannels] = {};
  static inline uint32_t nvStorageStartIndex[kChannels] = {};
  static inline uint32_t ledStartIndex[kChannels] = {};
  static inline CDeviceDriverPeripheral* nvStorageOfChannel[kChannels] = {};
  // The build identity that the host metadata reports.
  static inline char buildRelease[32] = {};
  static inline char buildLinkTime[32] = {};
  static inline char buildToolChain[32] = {};
  static inline char buildRepository[128] = {};

  CImageCaptureQuil(vrm::CObject* parent, const char* name, int priority, uint64_t channel);
  ~CImageCaptureQuil() override;

  // The object and its task.
  void Run() override;
  void Info() const override;
  void DMAInfo(uint64_t channel) override;
  CImageSensor* ImageSensorGet(uint64_t channel) override;
  void ChannelReset(uint64_t channel) override;
  /// The first of the 31 wait signals; `*count` takes 31. The caller takes them over for the
  /// task that serves the filter, which returns them to their pool when it ends.
  virtual const vrm::Semaphore* WaitSignalsGet(uint32_t* count) const;
  /// ORs `done` into the flash sequence's AF-done flag and tells the Flash machine.
  void SignalFlashAFDone(bool done);
  /// The payload address of the host-metadata section `n`.
  uint8_t* MetaDataOffsetGet(uint8_t* payload, uint32_t n) const;
  void SensorPowerOn();
  void SensorPowerOff();
  /// Interrupt callback of a simulated receiver: raises the MIPI-error signal of `context`.
  static void FakeMipiErrCallBack(uint32_t irq, void* context);
  /// Hands back every delayed focus entry and flushes both update queues.
  void PendingControlFlush();
  void MetaBufferRelease();

  // Stabilisation: the host's commands and the flash's mode switch.
  /// The manual drive of the actuator; starts the sampling loop when it was stopped.
  int CmdOisActuatorSet(int16_t x, int16_t y);
  int CmdOisParamSet();
  void TriggerOisModeSwitchEnter(uint32_t mode);
  void TriggerOisModeSwitchExit();
  /// -1 for a record too short to hold the alignment block.
  int CameraAlignmentCalibrationDataSet(const uint8_t* calibration, size_t length);
  void CameraOisExtendedStrokeSet(bool on);
  /// The three angles of a calibration record whose block matches the calibration memory's
  /// (`memory` null when it could not be read): all 0 otherwise.
  static void AlignmentAnglesDecode(const uint8_t* calibration, const uint8_t* memory,
                                    float (&angles)[3]);
  /// The last 250 hall samples of each axis, the oldest at `next`.
  struct sNoGelSamples {
    static constexpr int kSamples = 250;
    int16_t x[kSamples];
    int16_t y[kSamples];
    int next;
    uint32_t collected;
    uint32_t required;
    bool done;
  };
  /// Bins a static defect list in place for the sensor interface's binning: duplicates go, the
  /// rest is sorted by row and column. The new count.
  static uint32_t BinDefects(uint32_t* entries, uint32_t count);
  static int32_t DmaPixelFormatOf(uint32_t rawIndex);
  static uint32_t SidebandIdOf(uint64_t channel);
  /// The lines of the secondary readout window at `frameRate` (8.8).
  static uint32_t SifrReadoutLines(uint16_t frameRate, uint32_t pixelRate, uint16_t lineLength);
  /// Whether the samples show the oscillation of a module without its damping gel.
  static bool NoGelOscillates(const sNoGelSamples& samples);
  void NoGelDetection();
  const float* AlignmentAngles() const { return alignment_; }
  uint32_t OisDroppedSamples() const { return oisDroppedSamples_; }
  uint32_t OisState() const { return oisState_; }

  // Devices (discovery and attachment).
  virtual void AttachDevice(eDeviceType type, CDeviceDriver* driver);
  virtual uint32_t SensorDiscover();
  virtual uint32_t FakeSensorDiscover(uint32_t index, const char* name, const sSensorProbe* table,
                                      uint32_t id);
  virtual uint32_t AutoFocusDiscover(uint32_t index, const char* name, const DeviceProbe* table,
                                     uint32_t flags);
  virtual uint32_t StrobeDiscover(uint32_t index, const char* name);
  virtual uint32_t NVStorageDiscover(uint32_t index, const char* name);
  virtual uint32_t LEDDiscover(uint32_t index, const char* name);
  virtual void ProcessNVStorage();
  void InstallFakeSensor(uint32_t id);
  CDeviceDriver* Device(eDeviceType type) const { return devices_[type]; }
  CImageSensor* Sensor() const { return sensor_; }
  CAutoFocusDevice* FocusDevice() const { return focus_; }
  COisDevice* OisDevice() const { return ois_; }
  CStrobeDriver* Strobe() const { return strobe_; }
  CLEDDriver* Led() const { return led_; }
  CSensorTuningParam* TuningParameters() const { return tuning_; }
  CDeviceDriverPeripheral* NVStorage() const { return nvStorage_; }
  // The NV-storage sections, null when absent.
  CNVStorageSerialNumber* SerialNumberSection() const { return serialNumber_; }
  CNVStorageColorCal* ColorCalSection() const { return colorCal_; }
  CNVStorageLscCal* LscCalSection() const { return lscCal_; }
  CNVStorageDpc* DpcSection() const { return dpc_; }
  CNVStorageRegion* DisplayAlsRegion() const { return displayAls_; }
  CNVStorageCilCal* CilCalSection() const { return cilCal_; }

  // What tests and the wrappers read.
  uint64_t Channel() const { return channel_; }
  int32_t SifIndex() const { return sifIndex_; }
  void SifIndexSet(int32_t index) { sifIndex_ = index; }
  vrm::sFSM* MainMachine() const { return fsm_; }
  int MainState() const;
  vrm::Semaphore Signal(eQuilSignal role) const { return signals_[role]; }
  bool IsStreaming() const { return streaming_; }
  eQuilPauseState PauseState() const { return pauseState_; }
  uint16_t PauseMinimum() const { return pauseMinimum_; }
  uint16_t PauseLengthCount(int bucket) const { return pauseLengths_[bucket]; }
  uint32_t OutputFrames() const { return outputFrames_; }
  uint32_t DroppedFrames() const { return droppedFrames_; }
  uint32_t ProcessedFrames() const { return processedFrames_; }
  const sMetaData* CurrentMetaData() const { return meta_; }
  uint16_t FrameRate() const { return frameRate_; }
  eStreamingMode StreamingMode() const { return streamingMode_; }
  uint32_t SifErrors() const { return sifErrors_; }
  eQuilTaskState SensorBootState() const { return sensorBoot_; }

  // The command queues (the state machine runs what they hold).
  /// Takes an entry from the command pool; null when the pool is empty.
  sQuilCmdEntry* CmdEntryAcquire();
  void CmdEntryReturn(sQuilCmdEntry* entry);
  /// Moves the deferred entries into the run queue (the trigger command), as many as it has room
  /// for; the others stay held.
  void CmdDeferredRelease();
  /// Posts `evCommand` for `entry`, which becomes the current entry; the machine queues it.
  /// -1 when no state took it (the entry is then back in the pool).
  int CmdPost(sQuilCmdEntry* entry);
  uint64_t RunQueueCount() const;
  uint64_t DeferredQueueCount() const;

 protected:
  // The wrappers serve the filter on their own task and call its processors.
  friend class CImageCaptureWrapper;

  // Framework hooks.
  void SetupExecute() override;
  void TearDownExecute() override;
  void Started() override;
  void Stopped() override;
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  void DataProcessor(uint64_t input, uint64_t length, void* payload) override;
  int SignalProcessor(vrm::Semaphore signal) override;

  // Life cycle.
  /// Called once by the derived constructor, before Run.
  virtual void CommonInitialization();
  virtual void Initialization();
  virtual void DeInitialization();
  static void CapturePrepTask(void* record);
  static void SensorBootTask(void* filter);
  /// Spawns "SensorBootTask".
  void SensorBootStart();

  // The main machine's actions.
  static const vrm::sCFSMElem icFSMDefinition[];
  static void CmdRejected(void* filter, int result);
  int FSMPowerUp();
  int FSMTearDown();
  int FSMReset();
  int FSMStart();
  int FSMCmdMore(int repeat);
  int FSMCmdProcessor(int repeat);
  int FSMEventExeCmd();
  int FSMEventQueueCmd();
  int FSMEventQueueAndExeCmd();
  int FSMProcessOneFrame(int repeat);
  int FSMDMAModeGo();
  int FSMDMAOTFModeGo();
  int FSMOTFModeGo();
  int FSMStandbyModeGo();
  int FSMSIFDMAModeGo();
  int FSMSkipFrame();
  int FSMEventAckReady();
  int FSMEventAckReadyDMA();
  int FSMOneFrameDone(int repeat);
  int FSMRisingVsync();
  int FSMEventFVInIdle();
  int FSMEventMipiError();
  int FSMEventFrameDoneTimeout();
  int FSMEventMipiRecovery();
  int FSMEventAckReadyMIPIError();
  int FSMSifDMAInGO();
  int FSMReProcesingDone();
  int FSMEventStopInIdle();
  int FSMStopping();
  int FSMStoppedOTF();
  int FSMStopStreaming();
  int FSMEventStoppingFocusSettled();
  int FSMEventStoppingAckReady();
  int FSMStopped();
  int FSMAbort();
  /// Runs every entry of the run queue.
  void CmdRunQueueExecute();
  void CmdExecute(sQuilCmdEntry* entry);
  /// Posts to the main machine; -1 when its ring was full.
  int Post(quil::eEvent event);
  /// Posts `evFallingVsyncChannel3` on channel 3 while stopping, else `evFallingVsync`.
  void PostFallingVsync();
  /// Starts the lens park (or posts evFocusSettled when there is nothing to park).
  void FocusParkOrSettle();
  void WatchdogRestart(uint32_t multiplier);
  void WatchdogStop();
  /// Frame period in ms and in µs from the 8.8 frame rate; 0 for rate 0.
  uint32_t FramePeriodMs() const;
  uint32_t FramePeriodUs() const;
  /// The minimum length of a pause taken `sinceFrameStartUs` after the frame's start, in 100 µs;
  /// -1 when the pause came so late that the minimum stays as it was.
  static int32_t PauseMinimumCompute(int64_t sinceFrameStartUs, int64_t periodUs);
  /// Waits out the rest of a stream pause that was too short, then marks the minimum as spent.
  void PauseMinimumWait(const char* where);
  /// Holds the command being handled (the stop) until the stop is done.
  void StopDefer();
  /// Waits for the sensor interface's sources to go idle, at most 10 ms, and switches it off.
  void SifIdleWait();
  /// The discovery part of the reset action.
  void ResetDiscovery();
  void ErrorCountsReport();
  /// Posts `event` to a secondary machine that exists and is not in its state 0.
  static void SecondaryPost(vrm::sFSM* machine, int event);
  /// Posts `event` to a secondary machine that exists.
  static void MachinePost(vrm::sFSM* machine, int event);
  bool IsProjector() const;
  /// Spawns "Capture_start" to run CaptureDataStartExecute beside the filter's task.
  void CapturePrepStart(uint32_t rateOffset, bool restart);

  // Signals and inputs.
  void FVSyncProcess();
  void RVSyncProcess();
  void StreamPauseStep(uint64_t now);
  void SifArmCheckProcess();
  void MipiErrorProcess();
  void SifErrorProcess();
  void FrameDoneTimeoutProcess();
  void AxiErrorProcess();
  void CapturePrepDoneProcess();
  void SensorBootDoneProcess();
  void DebugHalt();
  void BandwidthRequest();
  /// The tunable manager's per-frame step for the channel's sensor interface.
  void TunablesFrameStep(bool active);
  /// The exposure filter's control word and the three words after it.
  void ExposureControlWord(const uint32_t* words);
  void StreamPauseRequest(uint32_t value);
  void WhiteBalanceInput(uint64_t count, vrm::CBuffer** buffers, void* payload, uint64_t length);
  void LscInput(uint64_t count, vrm::CBuffer** buffers, void* payload, uint64_t length);
  void MotionInput(const void* payload, uint64_t length);

  // The per-frame steps.
  virtual void NewFrameProcessing(eStreamingMode mode);
  virtual void OneFrameDone();
  void MetaBufferGet();
  /// 0 when a raw buffer was taken and the raw DMA armed, 1 otherwise.
  virtual int RawBufferRequest(bool fallback);
  void MiscBufferRequest();
  void BuffersRelease();
  void UpdateAFDelayedList();
  void UpdateCoolDownState();
  /// The record of the next frame in `record`: a copy of the last one, else a fresh one.
  void MetaRecordPrepare(sMetaData* record);
  void MetaRecordFresh(sMetaData* record);
  /// What every new record takes from the filter, copied or fresh.
  void MetaRecordRefresh(sMetaData* record);
  void SplitPdMetaCopy();
  void FullResolutionStep();
  void FrameHeaderFill();
  void SifrDecide();
  quil::eEvent ModeEvent(eStreamingMode mode) const;
  void SplitPdSwitch();
  void DmaOutputDisable(bool compressed);
  void CompleteRecordSend(sMetaData* record, vrm::CBuffer* buffer);
  void NextCycle();
  /// The filter's sensor-mode description of `configuration`; null without a sensor.
  const sCImageSensorConfig* SensorConfig() const;

  // Discovery helpers.
  void DevicesDiscover();
  void TuningDefaultsCreate();
  uint64_t HostSensorData();
  uint8_t ModuleConfigByte();
  void SensorInfoRead();
  /// Deletes the sections and clears their handles.
  void SectionsClear();

  // Generation hooks, overridden by the generation-12 filter.
  virtual int IsSifrFrameDisableInDMA() { return 0; }
  virtual void GetThumbOutputDMA(CDeviceDriver* /*frontEndPath*/) {}
  virtual uint32_t RawHeightGet(uint32_t height) { return height; }
  virtual void InitSifrBuffer() {}
  virtual int CheckBusyReplaySource() { return 0; }
  virtual void VisionResizeSetup() {}
  virtual void SifCompressedSizeProcess() {}
  virtual void AFEProcSetup() {}
  virtual void SensorInterfaceGo(int sif) = 0;
  virtual void SensorInterfaceUnArm() = 0;
  virtual void InstallDevices() = 0;
  virtual void InterruptsRegister() = 0;
  virtual void InterruptsControl(bool disable, int sif) = 0;
  virtual void InterruptsUnregister() = 0;
  virtual int CheckDestinations(unsigned mask) = 0;
  virtual int CheckBusySource() = 0;

  // With start, stop, input modes and streaming.
  virtual void CaptureDataStart(unsigned rateOffset, bool restart);
  virtual int CaptureDataStartExecute(unsigned rateOffset, bool restart);
  virtual void CaptureDataStop(bool keepQuadMode);
  virtual void CaptureDataReset();
  virtual void CaptureDataConfig();
  virtual int StartStreaming();
  /// Frame rates are 8.8 frames per second.
  virtual int StartStreamingSlaveVUpdate(uint32_t frameRate);
  virtual int StartStreamingSlave(uint32_t totalVSize, uint32_t exposure, uint32_t analogGain);
  virtual int StartDeviceStreaming(uint32_t totalVSize, uint32_t exposure, uint16_t analogGain);
  virtual void SifBinParamGet(uint32_t* hShift, uint32_t* vShift);
  virtual void SetOutputSize(const sCImageSensorConfig* mode, uint16_t width, uint16_t height);
  virtual void DMAModeGo();
  virtual void DMAOTFModeGo();
  virtual void OTFModeGo();
  virtual void StandbyModeGo();
  virtual void SifDMAModeGo();
  virtual void SkipOneFrameGo();
  virtual void ReadyToArm(bool dma);
  virtual void MipiErrorRecovery();
  void OutOfSyncErrorRecoverStart();
  /// The restart of a recovery: the start again without the first start's set-up, and streaming.
  void RecoveryRestart();
  /// Whether a stream start posts its own result to the machine.
  bool StartIsSignalled() const;
  /// Applies a time-sensitive focus update to the current record.
  void UpdateMetaData(const sTimeSensitiveUpdate* update);
  void SidebandStreamingConfig();
  /// Bins the static defect table in place (its entries are the filter's own copy).
  void UpdateDPCForSIFBinning(sCImageSensorStaticDefecTableInfo* table);
  /// The DMA (or SIF DMA) frame: the raw buffer, the statistics and AFE records, the arming.
  void DmaGo(bool full);
  void ArmOrMiss(bool dma);
  void SensorPowerRailOn();
  static void ProjectorTimerISRCallBack(uint64_t expiry, void* filter);

  // With frame output, black level, zoom and processing window.
  int BufferPool(uint64_t slot, vrm::CBufferPool* pool) override;
  virtual void CaptureDataSend(vrm::CBuffer* record);
  virtual void CaptureDataSend2Stat(vrm::CBuffer* record, vrm::CBuffer* second);
  virtual void CaptureDataSend2AFEProc(vrm::CBuffer* record);
  virtual void ProcessAtSOF();
  virtual void ComputeBLC();
  virtual void UpdateZoomParam();
  virtual void UpdateProcWindow();
  virtual void InitProcWindow(uint16_t width, uint16_t height);
  void HDRSlinCurveUpdate(const sSensorHDRInfo* info);
  /// Posts a buffer message on `output` without waiting; 0 when the pipe took it.
  int MessagePost(uint64_t output, std::initializer_list<vrm::CBuffer*> buffers);
  /// Waits `ticks` for a receiver's acknowledgement; logs a time-out under `what`.
  bool AckWait(int ticks, const char* what);
  /// The black-level history length of the configuration, 1 to 64.
  uint32_t BlackHistoryLength() const;
  /// The raw DMA's pixel format for the filter's raw pixel format index; -1 for none.
  int32_t DmaPixelFormat() const;
  /// The sensor mode's pixel format; 0 without a sensor.
  uint32_t SensorPixelFormat() const;

  // With the secondary machines: each concern gives the table of its machine.
  virtual const vrm::sCFSMElem* SecondaryMachineTable(quil::eMachine machine) const;
  virtual void ContextSwitchRecordCreate() = 0;
  virtual void ContextSwitchRecordDelete() = 0;
  /// The context-switch record's current context to none (-1), its flags cleared.
  virtual void ContextSwitchReset() = 0;

  // With exposure control and the sensor-update queue.
  virtual void AeControl(uint64_t tag, sAEMetaDataExt* result, bool repeat);
  void AeControlRegular(sAEMetaData* record, bool repeat);
  virtual int AEUpdateSplitAndEnque(sAEMetaData* result, bool flag, sUpdateUnit* flashUnit,
                                    unsigned* tag, sUpdateUnit* strobeUnit);
  /// A bracket frame that is dropped: its record and bracket only.
  int AEUpdateSplitAndEnqueDropBKT(sAEMetaData* record);
  virtual int AEUpdateTrigger(bool readoutSync);
  static void FrameRecordFill(sUpdateUnit* unit, const sAEMetaData& record);
  void FrameRecordApply(const sUpdateFrameRecord& record);
  /// A restore record from the applied state: all of it, the bracket cleared, the exposure,
  /// gains, frame length and binning requested, the current focus position; with `flags` bit 10
  /// the strobe too, at exposure `value`.
  void SaveEitParams(sAEMetaData* destination, const sAEMetaData& source, uint32_t flags,
                     uint32_t value);
  /// The same with the exposure, gain, frame-length, HDR, secondary-exposure and split fields only.
  void SaveExposureParams(sAEMetaData* destination, const sAEMetaData& source);
  virtual void CaptureRequestProcess();
  void EndStillRequest(bool supported);
  static uint32_t GetVBlankMarginCallback(void* context, eDeviceI2CUpdateType type);
  /// Microseconds left for a sensor update of `type` before the frame's latch point.
  uint32_t GetVBlankMargin(eDeviceI2CUpdateType type);
  uint32_t GetMinExposure(uint32_t configuration);
  uint32_t GetMaxExposure(uint32_t configuration);
  /// Fits an exposure (pixel clocks) into the frame and the sensor's steps; with `rescale` the
  /// gain keeps the exposure-gain product.
  void AdjustExposureHelper(uint32_t* exposure, uint16_t* gain, uint32_t frameLength, bool rescale,
                            uint16_t requestBits, bool splitPD);
  uint32_t AdjustExposure(uint32_t exposure, uint32_t frameLength);
  void AdjustExposure(sAEMetaData* record, bool allowRescale);
  /// Splits a gain over the analog stage and two digital ones (8.8 each); what the analog
  /// quantisation leaves, as a ratio.
  uint32_t AdjustAEGainsHelper(uint16_t* analog, uint16_t* digital1, uint16_t* digital2,
                               uint16_t minDigital1, uint32_t limit);
  void AdjustAEGains(sAEMetaData* record);
  void AdjustAEGains(sMetaData* record);

  // With host metadata.
  virtual void HostMetadataSectionInit();
  virtual void UpdateHostMetaData(vrm::CBuffer* buffer);
  /// Writes the header of a fresh host-metadata buffer and resets its per-frame fields.
  virtual void HostMetaHeaderInit(vrm::CBuffer* buffer);
  /// The frame section's strobe state and error flags at frame done.
  virtual void HostMetaFrameDone(vrm::CBuffer* buffer);
  /// Fills `meta` from a host buffer for raw reprocessing, relaying out and upgrading a buffer of
  /// another layout first; -1 for a buffer whose header cannot be trusted.
  virtual int HostMetaDataConvert(vrm::CBuffer* hostBuffer, sMetaData* meta);
  /// Upgrades in place a buffer written by an older layout version.
  void HostMetadataUpdate(sCIspMetaDataShared* header, uint64_t length);
  /// Moves the sections of a buffer of another layout to this filter's offsets; -1, the buffer
  /// untouched, when its header is not sound or the layout would not fit.
  int HostMetadataOffsetAdjust(sCIspMetaDataShared* header, uint64_t length);
  /// At most 63 sections, each listed offset past the header and inside `length`.
  static bool HostMetaHeaderValid(const sCIspMetaDataShared* header, uint64_t length);

  // With focus movement, flash, context switch, projector and stabilisation.
  virtual void AfControl(uint64_t tag, void* result) = 0;
  virtual int StartMoveToPosition(uint16_t position, bool sensitive) = 0;
  /// Makes and resets the multistep focus record when there is a focus device.
  virtual void FocusMultistepReset() = 0;
  virtual void FocusMultistepDelete() = 0;
  /// Keeps the actuator's position in the multistep focus record.
  virtual void FocusPositionRemember() = 0;
  virtual void FocusDeinit() = 0;
  virtual void OisStop();
  virtual void OisSignalProcess();
  virtual void ApsSignalProcess();
  virtual void OisLoopRateAdjust(uint32_t rate);
  virtual void NoGelDetectionStep();
  virtual void ProjectorReset() = 0;
  virtual void ProjectorInit() = 0;
  virtual void ProjectorRelease() = 0;
  virtual void ProjectorDeviceControl(bool on, uint32_t reason) = 0;
  virtual void ProjectorDopplerSignal(uint32_t value, uint32_t first, uint32_t second) = 0;
  virtual void PDESafetyUpdate(uint32_t first, uint32_t second, uint32_t third) = 0;
  virtual void ProjectorStartSequence() = 0;
  virtual void ProjectorMetaUpdate(bool full) = 0;
  virtual void ProjectorFrameDone() = 0;
  virtual void TorviBoostModeProcess();
  // The sampling machines of the stabilisation actuator and of the focus position sensor.
  static const vrm::sCFSMElem oisFSMDefinition[];
  static const vrm::sCFSMElem apsFSMDefinition[];
  int FSMSOisEventProcessNext();
  int FSMSOisEventNextDropped();
  int FSMSOisEventHallReady();
  int FSMSApsEventProcessNext();
  int FSMSApsEventNextDropped();
  int FSMSApsEventSensorReady();
  static void OisTimerISRCallBack(uint64_t expiry, void* filter);
  /// Runs the loop timer periodically at `rate` Hz; -1 without a timer or for rate 0.
  int OisLoopStart(uint32_t rate);
  void OisModeSwitchPost(uint32_t mode, bool enter);
  virtual bool OisModeMessagePost(const uint32_t* message, size_t bytes);
  virtual void TestMiscUpdate(bool init) = 0;
  virtual void ProjectorStart() = 0;
  virtual void ProjectorStop(bool device) = 0;
  virtual void FocusInit() = 0;
  virtual void FocusStart() = 0;

  // With commands, properties and special functions.
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  virtual int CmdProcessorCommon(uint64_t code, uint64_t size, uint64_t wait, void* args);
  virtual uint32_t PropertyAccess(uint32_t id, uint32_t value, bool write);
  uint32_t StrobePropertyAccess(uint32_t id, uint32_t value, bool write);
  uint64_t SpecialFn(uint64_t type, uint64_t kind, uint64_t a, uint64_t b) override;
  /// The stored word of a property that only keeps its value; null for other ids.
  uint32_t* PropertyWord(uint32_t id);
  /// The handler of a queued code; null for a code that is not queued.
  static QuilCmdHandler QueuedHandler(uint64_t code);
  /// Answers the command being handled with `status`.
  void CmdFail(int status);
  /// Runs an immediate code; false when the code is not one of them.
  bool CmdImmediate(uint64_t code, uint64_t size, void* args, int* status);
  int CmdCaptureStart();
  int CmdStreamingStart();
  int CmdCaptureStop();
  int CmdCaptureNow(uint64_t size, void* args);
  static int CmdTrigger(CImageCaptureQuil* filter, uint64_t code, uint64_t length, void* args);
  static int CmdReset(CImageCaptureQuil* filter, uint64_t code, uint64_t length, void* args);
  static int CmdConfigurationSet(CImageCaptureQuil* filter, uint64_t code, uint64_t length,
                                 void* args);
  static int CmdCaptureConfig(CImageCaptureQuil* filter, uint64_t code, uint64_t length,
                              void* args);
  static int CmdFocusPositionSet(CImageCaptureQuil* filter, uint64_t code, uint64_t length,
                                 void* args);
  static int CmdStreamingModeSet(CImageCaptureQuil* filter, uint64_t code, uint64_t length,
                                 void* args);
  static int CmdTestPatternConfig(CImageCaptureQuil* filter, uint64_t code, uint64_t length,
                                  void* args);
  static int CmdSifConfig(CImageCaptureQuil* filter, uint64_t code, uint64_t length, void* args);
  static int CmdCapturePrepare(CImageCaptureQuil* filter, uint64_t code, uint64_t length,
                               void* args);
  static int CmdStore(CImageCaptureQuil* filter, uint64_t code, uint64_t length, void* args);
  static int CmdManualExposure(CImageCaptureQuil* filter, uint64_t code, uint64_t length,
                               void* args);
  static int CmdFrameRateSet(CImageCaptureQuil* filter, uint64_t code, uint64_t length, void* args);
  /// A cleared exposure record with what the last frame applied, or unity without a frame;
  /// null while a flash runs, without a sensor or without its current configuration.
  sAEMetaData* ManualRecordPrepare();
  /// Lines per frame for an exposure (pixel clocks) at a requested rate (8.8 fps, 0 free).
  uint32_t ManualFrameLength(uint32_t exposure, uint32_t rate) const;
  static int CmdOisQueued(CImageCaptureQuil* filter, uint64_t code, uint64_t length, void* args);

  // What the commands store.
  static inline uint32_t setfileTable[kChannels][2] = {};  // each channel's two set-file words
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
  bool replaySifDma_ = false;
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
  static constexpr int kPropertyWords = 22;
  uint32_t propertyWords_[kPropertyWords] = {};  // the properties that other concerns read
  uint32_t dopplerDumpState_ = 0;
  uint32_t dopplerMinimumLead_ = 1020;  // µs + 1020, as stored
  uint32_t dopplerNextLead_ = 0;        // µs, of the next response window

  // With replay, raw reprocessing and time of flight.
  virtual void RawInputTrigger() = 0;
  virtual void RawProcessingDone() = 0;
  virtual void RawImageProcess(vrm::CBuffer* raw, vrm::CBuffer* meta, vrm::CBuffer* hostMeta,
                               vrm::CBuffer* extra) = 0;
  virtual void ReplayFrameMetaInputSetup() = 0;
  virtual void ReplayTriggerSIFRFrame() = 0;
  virtual void ReplayFrameDone() = 0;
  virtual void TofFrameSeqInit() = 0;
  virtual void TofFrameSeqCleanUp() = 0;
  virtual bool TofSequenceExists() const = 0;
  virtual bool TofDnlStepActive() const = 0;
  virtual void TofStartInternalFSyncTimer() = 0;
  /// Programs the sensor for the time-of-flight sequence when its hardware set-up is asked for.
  virtual void TofFrameSeqConfigureHW() = 0;
  /// Sets the filter's raw size up for the configuration of a host buffer to reprocess.
  virtual void RawImageProcessSizeSetup(uint32_t configuration) = 0;

  // Identity.
  const uint64_t channel_;
  int32_t sifIndex_;
  uint32_t debugOptions_ = 0;
  bool initialised_ = false;
  bool taskExists_ = false;
  bool devicesDiscovered_ = false;
  bool sensorPowered_ = false;
  bool noSifr_ = true;          // boot argument 16 without bit 2
  bool rawReplay_ = false;      // the raw-replay input mode
  bool errorReporting_ = true;  // SIF errors go to the host
  bool debugHalt_ = false;

  // Devices.
  CDeviceDriver* devices_[kDeviceTypes] = {};
  CImageSensor* sensor_ = nullptr;      // the current one
  CImageSensor* heldSensor_ = nullptr;  // the discovered or installed fake one
  bool heldSensorOwned_ = false;        // a probe made it: deleted when replaced
  bool hostDataWired_ = false;
  uint8_t moduleConfig_ = 0;
  uint8_t nvmFormat_ = 0;
  CImageSensorDummy* dummySensor_ = nullptr;
  CAutoFocusDevice* focus_ = nullptr;
  COisDevice* ois_ = nullptr;
  CStrobeDriver* strobe_ = nullptr;
  CLEDDriver* led_ = nullptr;
  CSensorTuningParam* tuning_ = nullptr;
  CDeviceDriverPeripheral* nvStorage_ = nullptr;
  CNVStorageSerialNumber* serialNumber_ = nullptr;
  CNVStorageColorCal* colorCal_ = nullptr;
  CNVStorageLscCal* lscCal_ = nullptr;
  CNVStorageDpc* dpc_ = nullptr;
  CNVStorageRegion* displayAls_ = nullptr;
  CNVStorageCilCal* cilCal_ = nullptr;
  sCImageSensorInfo sensorInfo_ = {};
  bool moduleFlags_[3] = {};
  eSensorType moduleType_ = {};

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
  vrm::sDeferredCmd bootWaiter_;     // a command waiting for the sensor's boot
  vrm::sDeferredCmd flashCommand_;   // the flash command, answered at the flash signal
  bool flashAckPending_ = false;
  bool flashAFDone_ = false;
  bool cmdRejected_ = false;  // the last command posted found no state to take it
  uint32_t setfileInfo_[2] = {};

  // Sensor updates.
  CImageCaptureAEMultiQ* updates_ = nullptr;
  CImageCaptureAEMultiQ* updates2_ = nullptr;
  vrm::CPool* delayedFocusPool_ = nullptr;
  vrm::CFifo* delayedFocus_ = nullptr;
  int32_t pendingUpdateSets_ = 0;
  uint32_t aeRequest_[2] = {1, 1};
  uint32_t lastAEUpdateRequest_ = 0;
  uint32_t lastAEUpdateCounter_ = 1;
  int32_t initialExposure_ = -1;
  int32_t initialAnalogGain_ = -1;
  uint16_t requestedFrameRate_ = 0;  // 8.8, for the next capture start
  uint8_t projectorStrobeType_ = 0;
  uint32_t floodFrameWords_[2] = {};
  uint8_t floodCount_ = 3;
  int32_t floodFrameParameter_ = -1;
  uint32_t dopplerValue_ = 0;
  uint8_t dopplerPair_[2] = {};
  sAWBMetaData wbCurrent_ = {};  // the white balance that the last result gave

  // Frame buffers in flight.
  vrm::CBuffer* raw_ = nullptr;
  vrm::CBuffer* rawSecond_ = nullptr;
  vrm::CBuffer* sifrRaw_ = nullptr;
  vrm::CBuffer* thumbnail_ = nullptr;
  vrm::CBuffer* fepOutput_ = nullptr;
  vrm::CBuffer* metaCurrent_ = nullptr;
  vrm::CBuffer* metaPrevious_ = nullptr;
  sMetaData* meta_ = nullptr;
  vrm::CBuffer* hostMeta_ = nullptr;
  vrm::CBuffer* hrLtm_ = nullptr;  // "currSettingHRLTM"
  bool hrOn_ = false;
  vrm::CBuffer* lsc_ = nullptr;
  vrm::CBuffer* lscApplied_ = nullptr;
  vrm::CBuffer* ltm_ = nullptr;
  vrm::CBuffer* misc_ = nullptr;
  vrm::CBuffer* ispJob_ = nullptr;
  vrm::CBuffer* afStatsA_ = nullptr;
  vrm::CBuffer* afStatsB_ = nullptr;
  uint32_t rawStride_ = 0;
  bool stopReady_ = false;  // the stop-ready flag byte
  uint64_t afFlashMarker_ = 0;
  uint64_t afFlashPending_ = 0;  // the AF-flash value that a delayed focus entry hands over
  sQuilFrameDescriptor* descriptor_ = nullptr;
  sQuilFrameDescriptor descriptorRecord_ = {};

  // Host-metadata sections: enabled, offset, size.
  struct sHostMetaSection {
    uint32_t enabled;
    uint32_t offset;
    uint32_t size;
  };
  sHostMetaSection* hostSections_ = nullptr;  // kHostMetaSections
  uint32_t* hostSideTable_ = nullptr;         // kHostMetaSideEntries
  uint32_t hostReport_[kHostMetaReportEntries] = {};
  uint8_t* testScript_ = nullptr;

  // Counters.
  uint32_t outputFrames_ = 0xFFFFFFFF;  // -1: the first frame becomes frame 0
  uint32_t droppedFrames_ = 0;
  uint32_t droppedFrameBase_ = 0;
  uint32_t missedArmCount_ = 0;
  uint32_t sifErrors_ = 0;
  uint32_t motionErrors_ = 0;
  uint32_t lpdpErrors_ = 0;
  uint32_t projectorErrors_ = 0;
  uint32_t throttleEvents_ = 0;
  uint32_t rvsyncCount_ = 0;
  uint32_t processedFrames_ = 0;
  uint32_t lscCounter_ = 0;
  uint32_t lscCalibration_[2] = {};
  bool lscPending_ = false;
  bool lscSent_ = false;
  uint32_t ltmCounter_ = 0;
  int32_t startupFrames_ = 3;
  int32_t sidebandEvents_ = -1;
  uint16_t frameErrorFlags_ = 0;   // what the host metadata's frame section reports
  uint32_t strobeFaultState_ = 0;  // bit 0: the strobe's fault line is latched
  uint16_t motionSamples_ = 0;     // in this frame's host metadata
  uint32_t recoveryFrames_ = 0;    // left in a receiver-error recovery

  // Times, ISP time code.
  uint64_t lastRisingVsync_ = 0;
  uint64_t lastFallingVsync_ = 0;
  uint64_t lastSifArm_ = 0;
  uint64_t pauseStart_ = 0;
  uint64_t frameTime_ = 0;
  uint64_t timeOffset_ = 0;
  uint64_t hostMetaTimes_[2] = {};

  // Stream configuration.
  uint32_t configuration_ = 0;
  uint16_t width_ = 0;
  uint16_t height_ = 0;
  eStreamingMode streamingMode_ = kStreamingDma;
  uint16_t frameSkipInterval_ = 1;
  uint16_t frameSkipCounter_ = 0;
  uint32_t frameRate_ = 0;  // 1/256 fps
  uint16_t sideband_ = 0x8000;
  uint8_t splitPdRequest_ = 0;
  bool splitPdActive_ = false;
  eQuilPauseState pauseState_ = kPauseStreaming;
  uint16_t pauseMinimum_ = 0;  // units of 100 µs
  uint16_t pauseLengths_[4] = {};
  uint8_t dataPath_ = 3;  // low nibble: the receiver path is live; high nibble: frames in standby
  bool streaming_ = false;
  bool frameStarted_ = false;
  bool fvSeen_ = false;
  bool zoomStandby_ = false;
  bool binned_ = false;
  bool sifrActive_ = false;
  bool sifrSecondFrame_ = false;
  uint8_t sifrMode_ = 0;
  bool sifrRequest_ = false;
  uint8_t quadFullRes_ = 0;
  uint8_t fullResRequestState_ = 0;
  bool flashOwnsFocus_ = false;
  bool explicitProcWindow_ = false;
  uint16_t procWindow_[4] = {};  // x, y, width, height of the stored window
  bool captureEnabled_ = true;
  uint16_t forcedFrameRate_ = 0;  // 8.8; 0 none
  bool replayCompressed_ = false;
  uint8_t hdrBytes_[4] = {};
  float hdrFloat_ = 0.0f;
  uint32_t rawPixelFormat_ = 0;
  uint8_t readoutWord_ = 0;
  uint8_t compression_ = 0;
  uint64_t formatWord_ = 0;
  uint16_t stopTimeoutMultiplier_ = kWatchdogMultiplier;  // frame periods

  // Task and timing.
  vrm::Semaphore signals_[kQuilSignals] = {};
  mutable bool signalsHandedOver_ = false;
  vrm::Semaphore captureSemaphore_ = 0;
  vrm::Resource lock_ = 0;
  vrm::Timer watchdog_ = 0;
  vrm::Timer secondTimer_ = 0;
  CISPTimer* ispTimers_[3] = {};  // focus, projector, spare
  eQuilTaskState capturePrep_ = kQuilTaskIdle;
  uint64_t prepRecord_[3] = {};  // "Capture_start"'s start record
  eQuilTaskState sensorBoot_ = kQuilTaskIdle;
  bool deferredStreamingStart_ = false;
  bool stopPending_ = false;
  bool useCapturePrepTask_ = true;
  uint16_t oisRate_ = 1000;
  bool oisRunning_ = false;
  bool oisRateChange_ = false;
  uint8_t oisMode_ = 0;
  int projectorRunState_ = 0;
  bool boostModeRequest_ = false;
  uint32_t axiErrors_[7] = {};
  uint32_t sifStatus_ = 0;

  // Stabilisation.
  static constexpr uint32_t kOisStopped = 4;
  static constexpr uint32_t kOisManual = 0;
  static constexpr uint64_t kOutputLensControl = 9;
  CISPTimer* oisTimer_ = nullptr;
  COisModelDrv* oisController_ =
      nullptr;  // the lens control's stabilisation model, when it has one
  uint32_t oisState_ = kOisStopped;
  uint32_t oisDroppedSamples_ = 0;
  uint32_t apsDroppedSamples_ = 0;
  uint64_t oisTimingReference_ = 0;
  bool oisEnabled_ = false;
  bool oisExtendedStroke_ = false;
  bool boostState_ = false;
  bool boostRequested_ = false;
  float alignment_[3] = {};
  sNoGelSamples noGel_ = {};

  // Start and stop.
  uint32_t startStatistics_[6] = {};
  bool floodFrameRequest_ = false;
  uint16_t outputWidth_ = 0;
  uint16_t outputHeight_ = 0;
  bool nvmLoadRequested_ = false;
  bool nvmLoaded_ = false;
  uint32_t nvmLoadArgument_ = 0;
  int32_t appliedConfiguration_ = -1;
  int32_t testPattern_ = -1;       // none
  uint16_t currentFrameRate_ = 0;  // 8.8
  uint16_t initialFrameRate_ = 0;  // 8.8, set by command
  bool keepExposureOverRestart_ = false;
  bool restoreExposure_ = false;
  struct sRestartStore {
    uint32_t exposureLines;
    uint32_t exposureTimeUs;
    uint16_t analogGain;
    uint16_t sensorDigitalGain;
    uint16_t ispGain;
    uint16_t wbGain[4];
    uint16_t colour[3][4];
    uint16_t flashLevel;
  };
  sRestartStore restartStore_ = {};
  uint32_t sifrReadoutOffset_ = 0;
  uint32_t startCounters_[3] = {};
  uint16_t startGain_ = 256;
  uint32_t recoveryCount_ = 0;
  uint32_t frameRateWord_ = 1;
  uint16_t frameRequestCode_ = 14;
  uint8_t recordModeIndex_ = 1;
  uint32_t binningMode_ = 0;
  bool armMissed_ = false;  // the sensor interface refused the last arm
  bool visionResize_ = false;
  int projectorStartState_ = 0;
  uint8_t streamBytes_[4] = {};
  bool inSync_ = false;
  bool tofHardwareRequest_ = false;  // the time-of-flight sequence asks for its set-up

  // Exposure limits.
  uint16_t maxAnalogGain_ = 256;
  uint32_t digital1Max_ = 16 * 256;  // the ISP's digital gain
  uint32_t digital2Max_ = 8 * 256;   // the sensor's digital gain
  uint32_t projectorMinimumExposure_ = 0;
  bool updateWindows_ = false;  // the sensor's I2C updates are timed to its blanking
  bool shortMargin_ = false;
  bool halfHeightMargin_ = false;
  uint8_t stillRequestState_ = 0;  // the full-resolution still request, 0 to 3
  uint32_t stillRequestCounter_ = 0;
  bool stillFrame_ = false;
  bool irBracket_ = false;  // an IR bracket runs on the exposure queue
  bool irMode_ = false;     // sensor write failures are logged and the set goes on
  uint16_t lastHdrRatio_ = 256;
  uint32_t watchdogFrames_ = 4;  // frames the watchdog waits after a frame-length change

  // Frame output.
  static constexpr size_t kLscKeyBytes = 16;
  static constexpr size_t kHostMetaHdrByte = 461;      // of the frame section
  static constexpr size_t kHostMetaBlackOffset = 224;  // of section 7: 15 measured black levels
  uint64_t messageSequence_ = 0;
  uint16_t focusValue_ = 0;
  uint8_t lscKey_[kLscKeyBytes] = {};
  uint32_t descriptorPhase_ = 0;
  bool frameSent_ = false;
  uint32_t statsInterval_ = 1;
  float sensorTemperature_ = 0.0f;
  uint64_t framePeriodTicks_ = 0;
  uint32_t hdrGains_[2] = {256, 256};
  uint32_t hdrKneeProduct_ = 0;
  uint32_t hdrLongKnee_ = 0;

  // Black level.
  static constexpr uint32_t kBlackHistory = 64;
  int32_t blcHistory_[kBlackHistory][3][5] = {};  // normal, second exposure, second normal set
  uint32_t blcWrite_ = 0;
  uint32_t blcCount_ = 0;
  uint16_t blcLastGain_ = 0;
  int32_t blackOverride_ = -1;
  bool blcSingleValue_ = false;
  bool blackClamp_ = true;
  uint32_t blackCurrentSifr_[4] = {};
  uint16_t blackLevel16_ = 0;

  // Zoom windows: 0 the sensor crop, 1 the frame window, 2 the processing window, 3 the back-end
  // crops, 4 the thumbnails, 5 the distortion crop.
  static constexpr int kWindowSensorCrop = 0;
  static constexpr int kWindowFrame = 1;
  static constexpr int kWindowProcessing = 2;
  static constexpr int kZoomWindows = 6;
  struct sZoomState {
    uint32_t window[3][4];
    bool changed[kZoomWindows];
    uint32_t procSize[2];
    uint32_t backEndCrop[3][4];
    uint32_t backEndOutput[3][4];
    uint32_t backEndSize[3][2];
    uint32_t thumbnail[2][4];
    uint32_t distortionCrop[4];
    uint32_t distortionSize[2];
    uint32_t further[2][4];
    int32_t offset[2];
    uint32_t scale[2];  // 1000 = 1.0
    bool saved;         // a zoom update came while stopped
    bool savedReplay;   // the saved update is being applied
    uint8_t splitPdWindow;
  };
  sZoomState zoom_ = {};
  uint16_t frameWidth_ = 0;  // the frame rectangle
  uint16_t frameHeight_ = 0;
  uint32_t sensorCrop_[4] = {};
  uint32_t sifrSkipRatio_ = 0;
  uint16_t readOutOffset_[2] = {};

  // Host metadata.
  static uint32_t HostMetaTableLayOut(sHostMetaSection* table);
  uint32_t hostMetaEnd_ = 0;            // the end of the last enabled section
  uint32_t hostFrameSize_ = 0;          // width | height << 16 of the last converted host buffer
  uint32_t frameCounter_ = 0xFFFFFFFF;  // frames converted from host buffers

  // Defaults that other concerns read.
  float floatParameters_[2] = {25.0f, 25.0f};
  uint32_t zoomScale_[2] = {1024, 1024};
  uint32_t zoomFactor_ = 256;
  uint32_t zoomFactors_[2] = {256, 256};
  float zoomGains_[2] = {1.0f, 1.0f};
  uint8_t lscDefaultIndex_ = 255;
  float scalerGains_[3][2] = {{2.0f, 0.5f}, {2.0f, 0.5f}, {2.0f, 0.5f}};
  uint32_t frameRequests_[2] = {};
  uint32_t sidebandControl_[2] = {};
};

}  // namespace irisk
